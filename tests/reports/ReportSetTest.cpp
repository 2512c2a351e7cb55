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
        options.reportName = "month";
        const LogAnalyzer analyzer(
            LogText::fromBytes(readFile(casesDir / row.caseName / "server.log")), "server.log",
            "out", options);
        const ReportSet reports(analyzer);
        std::vector<ReportKind> kinds;
        for (const ReportSet::Report& report : reports.reports()) {
            kinds.push_back(report.kind);
            EXPECT_TRUE(reports.has(report.kind));
            EXPECT_EQ(reports.path(report.kind), report.path);
            EXPECT_TRUE(report.path.starts_with("out/month_"));
        }
        EXPECT_EQ(kinds, row.kinds);
        EXPECT_EQ(reports.paths().size(), row.kinds.size());
    }
}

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
