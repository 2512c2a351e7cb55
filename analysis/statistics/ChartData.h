// What the report's charts draw, and the window's results view with them,
// gathered on the statistics' walk over the events (Timeline.h owns the rules
// of counted time, downtime, level and owned):
// per product the licenses in use and the owned count as series reduced for a
// chart, the hour-of-week sums behind the heat maps and the distinct users of
// the whole log; for the log its merged downtime and, apart, the time of
// missing logs. Its size follows products,
// users and the chart's width, never the number of events.
#pragma once

#include "LevelSeries.h"
#include "Timeline.h"
#include "UsageStatistics.h"
#include "UsageTables.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace zkv {

struct ChartInterval {
    std::int64_t start = 0; // first second
    std::int64_t end = 0;   // first second after it
};

// Hours of the week, Monday 00:00 to 01:00 first.
inline constexpr std::size_t hoursOfWeek = 7 * 24;
using HourOfWeek = std::array<std::int64_t, hoursOfWeek>;

struct ProductChart {
    // Licenses in use at observed instants; downtime and missing logs hold 0.
    LevelSeries levels{0};
    // The owned count (report logs), also through downtime and missing logs,
    // where it still holds.
    LevelSeries owned{0};
    HourOfWeek levelSeconds{}; // integral of the level over observed time, per hour
    HourOfWeek denials{};      // observed denials, every one of them, per hour
    std::uint64_t users = 0;   // distinct users of observed checkouts, whole log
};

class ChartData {
public:
    // Columns a chart of licenses in use has: its series is reduced to them, and
    // downtime shorter than half a column apart is merged.
    static constexpr std::size_t columns = 700;

    // What the accumulator makes, handed over whole.
    struct Parts {
        bool hasDatedEvents = false;
        std::int64_t firstTime = 0;
        std::int64_t lastTime = 0;
        std::vector<ChartInterval> downtime;
        std::vector<ChartInterval> noData; // missing logs
        HourOfWeek observedSeconds{};
        std::vector<ProductChart> products;
    };

    ChartData() = default;
    explicit ChartData(Parts parts) : parts_(std::move(parts)) {}

    bool hasDatedEvents() const { return parts_.hasDatedEvents; }
    // The observed span, counted times of the first and last dated events.
    std::int64_t firstTime() const { return parts_.firstTime; }
    std::int64_t lastTime() const { return parts_.lastTime; }
    std::span<const ChartInterval> downtime() const { return parts_.downtime; }
    // The time of missing logs, merged as the downtime is.
    std::span<const ChartInterval> noData() const { return parts_.noData; }
    // Observed seconds per hour of the week, all products alike.
    const HourOfWeek& observedSeconds() const { return parts_.observedSeconds; }
    std::size_t productCount() const { return parts_.products.size(); }
    const ProductChart& product(std::size_t p) const;

private:
    Parts parts_;
};

struct ChartSink;

// Gathers the chart data as one more accumulator of the statistics' timeline
// (UsageStatistics::Builder hands it every change); finish() once the
// timeline has finished.
class ChartAccumulator {
public:
    ChartAccumulator(std::size_t products, std::size_t users);
    ~ChartAccumulator();
    ChartAccumulator(const ChartAccumulator&) = delete;
    ChartAccumulator& operator=(const ChartAccumulator&) = delete;

    void began(const TimelineState& s);
    void advancing(const TimelineState& s, std::int64_t to);
    void stretchBegan(const TimelineState& s);
    void downtimeBegan(const TimelineState& s);
    void levelChanging(const TimelineState& s, std::uint32_t product, std::uint32_t to);
    void ownedChanging(const TimelineState& s, std::uint32_t product, std::uint32_t to);
    void checkout(const TimelineState& s, const TimelineEvent& event);
    void denial(const TimelineState& s, const TimelineEvent& event);
    void finished(const TimelineState& s);

    ChartData finish();

private:
    std::unique_ptr<ChartSink> sink_;
};

// The hour of the week that holds a counted time, 0 to 167.
std::size_t hourOfWeek(std::int64_t time);

// The fewest licenses k for which the observed time with more than k in use is
// at most `percent` % of `observedSeconds`, from a product's concurrency levels.
std::uint32_t coveringLicenses(std::span<const ConcurrencyLevel> levels,
                               std::int64_t observedSeconds, unsigned percent);

// A user's summed checkout time over all products (report logs).
struct UserTime {
    std::uint32_t user = 0; // position in the users
    std::int64_t seconds = 0;
    std::uint32_t products = 0; // products with checkout time
};
// The `count` users with the most checkout time above 0, most first; ties in
// the users' order.
std::vector<UserTime> topUsersByTime(const TotalDurations& totals, std::size_t count);

// A user's denials over all products, every denial counted, as in the denials report.
struct UserDenials {
    std::string_view user;
    std::uint64_t denials = 0;
    std::uint64_t trueDenials = 0;
    std::int64_t first = 0; // counted times
    std::int64_t last = 0;
    std::vector<std::string_view> products; // those with true denials, in byte order
};
// The `count` users with the most true denials above 0, most first; ties in
// byte order of the names.
std::vector<UserDenials> topUsersByTrueDenials(std::span<const DenialTotals> denials,
                                               std::size_t count);

} // namespace zkv
