// What a job asks of the usage statistics: their periods, the denial window
// and the range they cover.
#pragma once

#include <cstdint>
#include <optional>

namespace zkv {

// Calendar periods of the usage statistics: weeks start on Monday, months on the 1st.
enum class StatisticsPeriod : std::uint8_t { Hour, Day, Week, Month };

// The usage statistics, concurrency and denials reports, written after the others.
struct StatisticsOptions {
    static constexpr std::uint32_t maxDenialWindow = 31536000; // a year of seconds
    // Rows of the usage statistics (periods times products) past which a job
    // is refused: a real log never comes near (a year of hours for a thousand
    // products is 8.8 million), a date thousands of years off does.
    static constexpr std::uint64_t defaultMaxRows = 10'000'000;

    bool enabled = false;
    StatisticsPeriod period = StatisticsPeriod::Day;
    // Denials of one product to one user at most this far apart form one burst.
    std::uint32_t denialWindow = 10;
    // The range the statistics cover, in counted time: from `from` on, before
    // `to`; the whole log where a bound is not given.
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
    std::uint64_t maxRows = defaultMaxRows;

    bool hasRange() const { return from || to; }
};

} // namespace zkv
