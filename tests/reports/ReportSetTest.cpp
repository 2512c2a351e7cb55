// ReportSet: a job's report files by kind, in the order they are written,
// for each format and with or without the statistics and the page.
#include "ReportSet.h"

#include "CheckedAccess.h"
#include "LogAnalyzer.h"
#include "TestFiles.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

// Each folder under this root holds a server.log that the tests below analyse.
const fs::path casesDir = ZKV_REPORT_CASES_DIR;

TEST(ReportSet, NamesTheReportsOfAJobByKind) {
    using enum ReportKind;
    struct Case {
        const char* name;
        const char* caseName;
        bool statistics;
        bool html;
        std::vector<ReportKind> kinds;
    };
    // worked_example gives all five classic reports and isv_running_sums only three. The
    // statistics reports follow the classic ones. Html comes last, and only when statistics are on
    // as well: the last row asks for the page alone and gets none.
    const std::vector<Case> cases = {
        {"report log",
         "worked_example",
         false,
         false,
         {Summary, AllEventData, UsageOverTime, UsageDuration, TotalDuration}},
        {"ISV log", "isv_running_sums", false, false, {Summary, AllEventData, UsageOverTime}},
        {"report log with statistics",
         "worked_example",
         true,
         false,
         {Summary, AllEventData, UsageOverTime, UsageDuration, TotalDuration, UsageStatistics,
          Concurrency, Denials}},
        {"ISV log with statistics and page",
         "isv_running_sums",
         true,
         true,
         {Summary, AllEventData, UsageOverTime, UsageStatistics, Concurrency, Denials, Html}},
        {"a page without statistics is none",
         "worked_example",
         false,
         true,
         {Summary, AllEventData, UsageOverTime, UsageDuration, TotalDuration}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        AnalysisOptions options;
        options.statistics.enabled = row.statistics;
        options.htmlReport = row.html;
        // The report name replaces the log's own name as the prefix of every path, so "month"
        // gives out/month_…. The default gives out/server_…, as checked further down.
        options.reportName = "month";
        const LogAnalyzer analyzer(
            LogText::fromBytes(readFile(casesDir / row.caseName / "server.log")), "server.log",
            "out", options);
        const ReportSet reports(analyzer);
        std::vector<ReportKind> kinds;
        // For each listed report, has() and path() must agree with the list itself.
        for (const ReportSet::Report& report : reports.reports()) {
            kinds.push_back(report.kind);
            EXPECT_TRUE(reports.has(report.kind));
            EXPECT_EQ(reports.path(report.kind), report.path);
            EXPECT_TRUE(report.path.starts_with("out/month_"));
        }
        EXPECT_EQ(kinds, row.kinds);
        // paths() holds one entry per listed report, no more.
        EXPECT_EQ(reports.paths().size(), row.kinds.size());
    }
}

// The groups chosen leave out the others' reports, from the names, the
// question and the writing alike; a group the analysis made nothing for has none.
TEST(ReportSet, NamesAndWritesOnlyTheGroupsChosen) {
    using enum ReportKind;
    const std::vector<ReportKind> classic = {Summary, AllEventData, UsageOverTime, UsageDuration,
                                             TotalDuration};
    const std::vector<ReportKind> statistics = {UsageStatistics, Concurrency, Denials};
    struct Case {
        const char* name;
        ReportGroups groups;
        bool html; // whether the analysis made the page's charts
        std::vector<ReportKind> kinds;
    };
    // Builds the ReportGroups value for a row with designated initializers, in the order classic,
    // statistics, page.
    const auto groups = [](bool classicChosen, bool statisticsChosen, bool htmlChosen) {
        return ReportGroups{
            .classic = classicChosen, .statistics = statisticsChosen, .html = htmlChosen};
    };
    // In the row where the analysis made no charts, asking for the page adds nothing: only the
    // statistics reports are listed.
    const std::vector<Case> cases = {
        {"all",
         groups(true, true, true),
         true,
         {Summary, AllEventData, UsageOverTime, UsageDuration, TotalDuration, UsageStatistics,
          Concurrency, Denials, Html}},
        {"classic", groups(true, false, false), true, classic},
        {"statistics", groups(false, true, false), true, statistics},
        {"the page alone", groups(false, false, true), true, {Html}},
        {"classic and the page",
         groups(true, false, true),
         true,
         {Summary, AllEventData, UsageOverTime, UsageDuration, TotalDuration, Html}},
        {"the page the analysis did not make", groups(false, true, true), false, statistics},
        {"none", groups(false, false, false), true, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const ScratchDir out;
        AnalysisOptions options;
        options.statistics.enabled = true;
        options.htmlReport = row.html;
        const LogAnalyzer analyzer(
            LogText::fromBytes(readFile(casesDir / "worked_example" / "server.log")), "server.log",
            out.path().string(), options);
        // Every report of the job exists already: the question names the chosen alone.
        const ReportSet all(analyzer);
        for (const ReportSet::Report& report : all.reports()) {
            // Every report of the full set starts with the same old text, so after writeAll any
            // file whose text changed was written by this run.
            writeFile(report.path, "old\r\n");
        }
        // The chosen groups narrow the set, and a chosen report keeps the same path it has in the
        // full set.
        const ReportSet reports(analyzer, {.csvCells = CsvCells::Plain, .groups = row.groups});
        std::vector<ReportKind> kinds;
        for (const ReportSet::Report& report : reports.reports()) {
            kinds.push_back(report.kind);
            EXPECT_EQ(reports.path(report.kind), all.path(report.kind));
        }
        EXPECT_EQ(kinds, row.kinds);
        // All the files were pre-written, so existing() returns exactly the chosen paths, in the
        // same order as paths().
        EXPECT_EQ(reports.existing(), reports.paths());
        reports.writeAll();
        for (const ReportSet::Report& report : all.reports()) {
            SCOPED_TRACE(report.path);
            // A file must change only if its kind is one that writeAll writes and it belongs to
            // the chosen groups; every other file keeps "old".
            const bool rewritten = ReportSet::isWritten(report.kind) && reports.has(report.kind);
            EXPECT_EQ(readFile(report.path) != "old\r\n", rewritten);
        }
    }
}

// An ISV log has no total-duration report, so asking for that kind has no entry to return.
TEST(ReportSet, AsksForAReportTheJobHasNot) {
    const LogAnalyzer analyzer(
        LogText::fromBytes(readFile(casesDir / "isv_running_sums" / "server.log")), "server.log",
        "out");
    const ReportSet reports(analyzer);
    EXPECT_EQ(reports.path(ReportKind::UsageOverTime), "out/server_UsageOverTime.csv");
    EXPECT_FALSE(reports.has(ReportKind::TotalDuration));
    try {
        (void)reports.path(ReportKind::TotalDuration);
        FAIL() << "no total-duration report for an ISV log";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid vector<T> subscript");
    }
}

// AllEventData is listed among the reports, but writeAll creates no file for it; every other
// listed kind gets its file.
TEST(ReportSet, WritesEveryReportButTheOneNeverWritten) {
    const ScratchDir out;
    AnalysisOptions options;
    options.statistics.enabled = true;
    options.htmlReport = true;
    const LogAnalyzer analyzer(
        LogText::fromBytes(readFile(casesDir / "worked_example" / "server.log")), "server.log",
        out.path().string(), options);
    const ReportSet reports(analyzer);
    reports.writeAll();
    for (const ReportSet::Report& report : reports.reports()) {
        SCOPED_TRACE(report.path);
        EXPECT_EQ(fs::exists(report.path), ReportSet::isWritten(report.kind));
    }
    EXPECT_FALSE(ReportSet::isWritten(ReportKind::AllEventData));
}

} // namespace
} // namespace zkv::test
