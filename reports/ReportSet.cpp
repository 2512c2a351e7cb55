/*
 * Names a job's report files from the analysis and the chosen groups, and writes them. The
 * constructor lists the kinds in write order: Summary, AllEventData and UsageOverTime always; two
 * duration reports only for report logs; and, when statistics are enabled, their three reports
 * plus the page if it was asked for. It then keeps only the kinds of the chosen groups. lineCount
 * sizes the writing stage before any file is begun. writeAll then hands each written report's
 * renderer to writeReportFile, all while the log is read and under the writing lock.
 */
#include "ReportSet.h"

#include "CheckedAccess.h"
#include "HtmlReport.h"
#include "JobControl.h"
#include "ReportStream.h"
#include "StatisticsRows.h"
#include "Summary.h"
#include "Table.h"
#include "TotalDuration.h"
#include "UsageTableRows.h"
#include "WritingLock.h"

#include <algorithm>
#include <functional>
#include <ostream>

namespace zkv {

namespace {

// Gives the tail added to the stem; for example, stem "out/job" with Denials gives
// "out/job_Denials.csv".
std::string_view suffixOf(ReportKind kind) {
    switch (kind) {
    case ReportKind::Summary:
        return "_Summary.txt";
    case ReportKind::AllEventData:
        return "_AllEventData.txt";
    case ReportKind::UsageOverTime:
        return "_UsageOverTime.csv";
    case ReportKind::UsageDuration:
        return "_UsageDuration.csv";
    case ReportKind::TotalDuration:
        return "_TotalDuration.csv";
    case ReportKind::UsageStatistics:
        return "_UsageStatistics.csv";
    case ReportKind::Concurrency:
        return "_Concurrency.csv";
    case ReportKind::Denials:
        return "_Denials.csv";
    case ReportKind::Html:
        return "_Report.html";
    }
    // Reached only for a value outside the enumerators, giving an empty tail and so a path that is
    // just the stem.
    return {};
}

// Dereferences statistics() and charts() without a check; the constructor names the page only when
// statistics are enabled.
void writePage(std::ostream& out, const LogAnalyzer& analysis) {
    // Several logs are named in time order.
    std::string logs;
    for (const std::string& path : analysis.inputPaths()) {
        // The first append sees an empty string and adds no separator, so two logs give "a.log,
        // b.log".
        logs.append(logs.empty() ? "" : ", ").append(path);
    }
    const EventLog& events = analysis.events();
    // Only report logs have checkout totals for the page; for any other format the field is null.
    const bool reportLog = events.format() == LogFormat::ReportLog;
    writeHtmlReport(out,
                    {.logPath = logs,
                     .format = events.format(),
                     .serverName = events.serverName(),
                     .products = events.products(),
                     .users = events.users(),
                     .options = analysis.options().statistics,
                     .statistics = *analysis.statistics(),
                     .charts = *analysis.charts(),
                     .totalDurations = reportLog ? &analysis.checkoutPeriods().totals : nullptr});
}

} // namespace

// Sorts each kind into its group, so turning a group off drops all of its kinds together.
bool ReportGroups::takes(ReportKind kind) const {
    switch (kind) {
    case ReportKind::Summary:
    case ReportKind::AllEventData:
    case ReportKind::UsageOverTime:
    case ReportKind::UsageDuration:
    case ReportKind::TotalDuration:
        return classic;
    case ReportKind::UsageStatistics:
    case ReportKind::Concurrency:
    case ReportKind::Denials:
        return statistics;
    case ReportKind::Html:
        return html;
    }
    return false;
}

ReportSet::ReportSet(const LogAnalyzer& analysis, ReportOptions reportOptions)
    : analysis_(analysis), options_(reportOptions) {
    // This order is the order of reports_, and so of paths(), existing() and the writing.
    std::vector<ReportKind> kinds{ReportKind::Summary, ReportKind::AllEventData,
                                  ReportKind::UsageOverTime};
    if (analysis.format() == LogFormat::ReportLog) {
        kinds.insert(kinds.end(), {ReportKind::UsageDuration, ReportKind::TotalDuration});
    }
    const AnalysisOptions& options = analysis.options();
    if (options.statistics.enabled) {
        kinds.insert(kinds.end(),
                     {ReportKind::UsageStatistics, ReportKind::Concurrency, ReportKind::Denials});
        if (options.htmlReport) {
            kinds.push_back(ReportKind::Html);
        }
    }
    // Every path shares one stem and differs only by the kind's suffix.
    const std::string stem = analysis.outputDir() + "/" + analysis.baseName();
    for (const ReportKind kind : kinds) {
        // A kind the analysis made no report for never reaches this test, so a chosen group can
        // still end up empty.
        if (reportOptions.groups.takes(kind)) {
            reports_.push_back({kind, stem + std::string(suffixOf(kind))});
        }
    }
}

std::vector<std::string> ReportSet::paths() const {
    std::vector<std::string> paths;
    for (const Report& report : reports_) {
        paths.push_back(report.path);
    }
    return paths;
}

const ReportSet::Report* ReportSet::find(ReportKind kind) const {
    const auto found = std::find_if(reports_.begin(), reports_.end(),
                                    [kind](const Report& report) { return report.kind == kind; });
    // Each kind is pushed at most once, so the first match is the only one.
    return found == reports_.end() ? nullptr : &*found;
}

const std::string& ReportSet::path(ReportKind kind) const {
    const Report* report = find(kind);
    if (report == nullptr) {
        throwSubscriptError();
    }
    return report->path;
}

std::vector<std::string> ReportSet::existing() const {
    std::vector<std::string> paths;
    for (const Report& report : reports_) {
        // Readability is tested now, so a file from an earlier run counts as well.
        if (canOpenForReading(report.path)) {
            paths.push_back(report.path);
        }
    }
    return paths;
}

void ReportSet::listExisting(std::string& list) const {
    for (const std::string& path : existing()) {
        list.append(path).append("\n");
    }
}

// Sums the lines each named report will have, header included, in the same units that the writers'
// progress adds.
std::uint64_t ReportSet::lineCount() const {
    const EventLog& events = analysis_.events();
    const std::size_t products = events.products().size();
    const std::size_t users = events.users().size();
    std::uint64_t lines = 0;
    for (const Report& report : reports_) {
        switch (report.kind) {
        case ReportKind::Summary:
            // Counts 14 fixed lines plus one line per start, shutdown, product, user and denial
            // row.
            lines += 14 + events.startRows().size() + events.shutdownRows().size() + products +
                     users + events.denialRows().size();
            break;
        case ReportKind::UsageOverTime:
            lines += 1 + analysis_.usageOverTime().snapshotCount();
            break;
        case ReportKind::UsageDuration:
            lines += 1 + analysis_.checkoutPeriods().durations.periods.size();
            break;
        case ReportKind::TotalDuration:
            lines += 1 + users;
            break;
        case ReportKind::UsageStatistics:
            // Counts one row per period for each product; for example, 12 periods and 3 products
            // give 1 + 36 = 37.
            lines += 1 + analysis_.statistics()->periods().size() * products;
            break;
        case ReportKind::Concurrency:
            lines += 1;
            for (std::size_t p = 0; p < products; ++p) {
                lines += analysis_.statistics()->concurrency(p).size();
            }
            break;
        case ReportKind::Denials:
            lines += 1 + analysis_.statistics()->denials().size();
            break;
        case ReportKind::AllEventData:
        // AllEventData is never written, and the page is written without progress, so neither adds
        // to the stage's work.
        case ReportKind::Html:
            break;
        }
    }
    return lines;
}

void ReportSet::writeAll() const {
    // The whole writing runs inside whileLogRead, so the lock and every report fall within the
    // time the log is read.
    analysis_.whileLogRead([this] {
        JobControl* const control = analysis_.options().control;
        // A second job writing the same reports waits for this one's to be
        // whole: refused, it would fail where it succeeds alone.
        const WritingLock lock(analysis_.outputDir(), analysis_.baseName(), control);
        // Reports are made of the log's bytes, which stay mapped: once the log
        // is found cut short, no report replaces its old one, nor is one begun.
        const LogInput& input = analysis_.input();
        // Checks before the first report, so a log already cut short leaves every old report
        // untouched.
        input.throwIfCut();
        // Passed as beforeReplacing, so the check runs again just before each finished report
        // takes the place of its old one.
        const std::function<void()> refuseIfCut = [&input] { input.throwIfCut(); };
        // Leaves out AllEventData, so the total given to beginReport matches the files actually
        // begun.
        const std::size_t count =
            std::size_t(std::count_if(reports_.begin(), reports_.end(),
                                      [](const Report& report) { return isWritten(report.kind); }));
        if (control != nullptr) {
            // The stage's work is the reports' lines, each counted before it is written.
            control->beginStage(JobStage::Writing, lineCount());
        }
        const EventLog& events = analysis_.events();
        const UsageStatistics* const statistics = analysis_.statistics();
        // Copied once here, so every CSV table uses the same cell form.
        const CsvCells cells = options_.csvCells;
        for (const Report& report : reports_) {
            if (!isWritten(report.kind)) {
                continue;
            }
            const std::string& path = report.path;
            if (control != nullptr) {
                control->beginReport(path, count);
            }
            const auto write = [&](const std::function<void(std::ostream&)>& render,
                                   JobControl* progress) {
                // Asks for an unnamed temporary file, which stays invisible in the folder until
                // the commit.
                writeReportFile(path, render, progress, ReportTemporary::Unnamed, refuseIfCut);
            };
            const auto table = [&](const TableSource& rows) {
                write([&](std::ostream& out) { writeTable(out, rows, ",", cells); }, control);
            };
            switch (report.kind) {
            case ReportKind::Summary:
                write([&](std::ostream& out) { writeSummary(out, events, analysis_.inputPaths()); },
                      control);
                break;
            case ReportKind::UsageOverTime:
                table(UsageOverTimeRows(events, analysis_.usageOverTime()));
                break;
            case ReportKind::UsageDuration:
                table(UsageDurationRows(events, analysis_.checkoutPeriods().durations));
                break;
            case ReportKind::TotalDuration:
                write(
                    [&](std::ostream& out) {
                        writeTotalDuration(out, events, analysis_.checkoutPeriods().totals, cells);
                    },
                    control);
                break;
            case ReportKind::UsageStatistics:
                table(UsageStatisticsRows(*statistics, events.products()));
                break;
            case ReportKind::Concurrency:
                table(ConcurrencyRows(*statistics, events.products()));
                break;
            case ReportKind::Denials:
                table(DenialRows(*statistics));
                break;
            case ReportKind::Html:
                // Passes null progress, matching lineCount, which counts no lines for the page.
                write([this](std::ostream& out) { writePage(out, analysis_); }, nullptr);
                break;
            case ReportKind::AllEventData:
                // This case is never reached, since such reports are skipped above; it keeps the
                // switch covering every kind.
                break;
            }
        }
    });
}

} // namespace zkv
