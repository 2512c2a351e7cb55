// The report files of one job, named by kind in the order they are written:
// the four classic reports of the log (three of an ISV log), then with the
// statistics their three reports, then the HTML page; of these, the groups
// the job chose. Callers ask for a file by its kind, never by its position.
#pragma once

#include "CsvCell.h"
#include "LogAnalyzer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zkv {

enum class ReportKind : std::uint8_t {
    Summary,
    AllEventData, // named, and asked about, but never written
    UsageOverTime,
    UsageDuration, // report logs
    TotalDuration, // report logs
    UsageStatistics,
    Concurrency,
    Denials,
    Html,
};

// The groups of a job's reports that it writes, as the command line's
// --reports names them; by default every report the analysis made for.
struct ReportGroups {
    bool classic = true;    // those of the log, AllEventData's path among them
    bool statistics = true; // UsageStatistics, Concurrency and Denials
    bool html = true;

    // Whether the report of `kind` is of a group chosen.
    bool takes(ReportKind kind) const;
    bool any() const { return classic || statistics || html; }
};

// How a job's reports are written, beyond what the analysis made: none of it
// changes what is analysed, so it is the report set's and not the analysis's.
struct ReportOptions {
    // The cells of every CSV report; the text report and the page stay as
    // they are. Plain, the CSV reports are byte for byte what they always were.
    CsvCells csvCells = CsvCells::Plain;
    // Which of the reports are named, asked about and written; a group the
    // analysis made nothing for has none.
    ReportGroups groups;
};

class ReportSet {
public:
    struct Report {
        ReportKind kind;
        std::string path;
    };

    // The reports of `analysis` in the groups `options` choose; the analysis
    // must outlive the set.
    explicit ReportSet(const LogAnalyzer& analysis, ReportOptions options = {});

    // Every report the job names, in order.
    const std::vector<Report>& reports() const { return reports_; }
    std::vector<std::string> paths() const;
    bool has(ReportKind kind) const { return find(kind) != nullptr; }
    // The path of the report of `kind`; "invalid vector<T> subscript" when
    // the job has none.
    const std::string& path(ReportKind kind) const;
    // Whether the report of `kind` is written (every one named but AllEventData).
    static bool isWritten(ReportKind kind) { return kind != ReportKind::AllEventData; }

    // The report paths that can already be opened for reading, in order.
    std::vector<std::string> existing() const;
    // Appends each of them, and "\n".
    void listExisting(std::string& list) const;
    // The lines of every report written, which size the writing stage's progress.
    std::uint64_t lineCount() const;
    // Writes the reports in order; the first failure ends it, earlier files stay.
    // A log found cut short ends it before a report replaces the old one. Jobs
    // writing the same reports take turns (WritingLock.h).
    void writeAll() const;

private:
    const Report* find(ReportKind kind) const;

    const LogAnalyzer& analysis_;
    ReportOptions options_;
    std::vector<Report> reports_;
};

} // namespace zkv
