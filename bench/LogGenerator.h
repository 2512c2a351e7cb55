// Synthetic logs of a busy license server, in either log format, for the
// benchmarks and for checking that the analysis accepts what a server writes.
// The same options and seed give the same bytes on every platform; the lines
// imitate the shapes the analysis reads, not every quirk of a real server.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zkv::bench {

enum class GeneratedFormat { ReportLog, IsvLog };

enum class LogShape {
    Busy,           // checkouts and checkins in balance, a few restarts
    NeverCheckedIn, // nothing is ever checked in and the server never shuts down
    ManyNames,      // 100 000 users on 40 000 hosts, 2 000 products
};

struct LogOptions {
    GeneratedFormat format = GeneratedFormat::ReportLog;
    LogShape shape = LogShape::Busy;
    std::uint64_t targetBytes = 0; // ends with the line that reaches it; 0: no limit
    std::uint64_t targetLines = 0; // exactly this many lines; 0: no limit
    std::uint64_t seed = 1;
};

// What was written, counted by the generator itself.
struct LogStats {
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
    std::uint64_t events = 0; // lines that make one event row each
    std::uint64_t checkouts = 0;
    std::uint64_t checkins = 0;
    std::uint64_t denials = 0;
    std::uint64_t noGoodDenials = 0;
    std::uint64_t starts = 0;
    std::uint64_t shutdowns = 0;
    std::uint64_t productLines = 0;
    std::uint64_t dateLines = 0;    // report log: lines of a date and one word
    std::uint64_t countGroups = 0;  // ISV: "(n licenses)" after user and host
    std::uint64_t detailGroups = 0; // ISV: "(INACTIVE)" and the like after "IN:"
    std::uint64_t reusedHandles = 0;
    std::uint64_t neverCheckedIn = 0; // checkouts left out on purpose
    std::uint64_t stillOutAtEnd = 0;  // checkouts open when the log ends
    std::uint64_t newYears = 0;
    std::uint64_t distinctUsers = 0;
    std::uint64_t distinctProducts = 0; // named by checkouts or declarations
    int firstYear = 0;
    int lastYear = 0;
};

// Hands the log to `sink` in blocks of about a megabyte. Raises
// std::invalid_argument when neither target is set.
LogStats generateLog(const LogOptions& options, const std::function<void(std::string_view)>& sink);
std::string generateLog(const LogOptions& options, LogStats* stats = nullptr);

// One "name value" line per counter.
std::string statsText(const LogStats& stats);

} // namespace zkv::bench
