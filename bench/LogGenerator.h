// Synthetic logs of a busy license server, in either log format, for the
// benchmarks and for checking that the analysis accepts what a server writes.
// The same options and seed give the same bytes on every platform; the lines
// imitate the shapes the analysis reads, not every quirk of a real server.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
    std::uint32_t targetDays = 0;  // ends before the first line after this many days; 0: no limit
    std::uint64_t seed = 1;
    // The demand of a working week instead of an even one: busy working hours,
    // quiet nights and weekends, every fourth week (from the second) busier, a
    // batch account at night, users who retry a refused checkout every few
    // seconds and sometimes give up, a few sessions left out overnight, and
    // restarts at night. The log starts on Monday 03/02/2026 at midnight and
    // writes its date line every six hours, as "03/02/2026 06:00". Does not go
    // with NeverCheckedIn.
    bool rhythm = false;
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
    // Of a log with the rhythm only.
    bool rhythm = false;
    std::uint64_t retries = 0;   // checkouts asked for again after a denial
    std::uint64_t gaveUp = 0;    // refused requests not asked for again
    std::uint64_t overnight = 0; // sessions left out until the next working morning
    std::uint64_t batchJobs = 0; // checkouts of the night's batch account
};

// Hands the log to `sink` in blocks of about a megabyte. Raises
// std::invalid_argument when no target is set, or for the rhythm with a shape
// that does not go with it.
LogStats generateLog(const LogOptions& options, const std::function<void(std::string_view)>& sink);
std::string generateLog(const LogOptions& options, LogStats* stats = nullptr);

// The same log cut into `parts` (1 to maxParts) as a server rotates it:
// part k (from 0, the oldest) begins with the first line at or after k /
// parts of the target (of every target given, the one reached first), of
// the days at 06:25 of the day reached (half way into a share shorter than
// 13 hours), when a daily job would rotate it.
// A report log's later parts begin with its header line again; an ISV log's
// lines all carry their whole date, so its parts are cut between lines and
// nothing more. The newest part goes on with one more line and ends inside
// it, before anything of it could be read, as a server leaves the log it is
// still writing. So the parts, less the header lines added, are the log with
// `generateLog` and one unfinished line after it; the stats are the log's.
// Blocks go to `sink` with their part, the parts in order.
inline constexpr std::uint32_t maxParts = 1000;
LogStats generateRotatedLog(const LogOptions& options, std::uint32_t parts,
                            const std::function<void(std::uint32_t, std::string_view)>& sink);
std::vector<std::string> generateRotatedLog(const LogOptions& options, std::uint32_t parts,
                                            LogStats* stats = nullptr);

// The files of a log at `path` rotated into `parts`, the newest first, named
// as logrotate names them with delayed compression: `path`, `path.1`, then
// `path.2.gz` and on, gzip-compressed.
std::vector<std::string> rotatedLogPaths(const std::string& path, std::uint32_t parts);
// Writes the rotated log to those files and removes parts of an earlier
// rotation beyond them (`path.N`, `path.N.gz` and on, while one exists), so
// that `path*` names this log alone. Raises std::runtime_error naming a file
// that cannot be written.
LogStats writeRotatedLog(const LogOptions& options, std::uint32_t parts, const std::string& path);

// One "name value" line per counter.
std::string statsText(const LogStats& stats);

} // namespace zkv::bench
