// A deliberately plain second reading of the analysis rules: every token row
// held as strings, names searched linearly, each checkout searching the rest of
// the log, tables built as text, durations printed by the date library. Slow
// and simple on purpose, so that the fast core can be compared against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zkv::reference {

struct Outcome {
    std::string error;                        // the error's text, when one was raised
    std::map<std::string, std::string> files; // report suffix -> bytes, when none was
    std::vector<std::string> warnings;
};

// The usage statistics asked for: "hour", "day", "week" or "month", the
// denial window in seconds, and the range of counted time they cover (from
// included, to excluded; the whole log without).
struct StatisticsRequest {
    std::string period = "day";
    std::int64_t window = 10;
    // Lines (from 1, ascending) at which the next of several logs begins, when
    // the log is their join: the time from the last dated event before such a
    // line to the first dated event after it is observed, unless it is longer
    // than an hour and than every such time inside one log (a missing log).
    std::vector<std::size_t> joinLines{};
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
};

// With `statistics`, the three statistics reports too.
Outcome analyse(const std::string& bytes, const std::string& inputPath,
                const StatisticsRequest* statistics = nullptr);
// Both outcomes of one analysis: without the statistics, and with them.
std::pair<Outcome, Outcome> analyseTwice(const std::string& bytes, const std::string& inputPath,
                                         const StatisticsRequest& statistics);

} // namespace zkv::reference
