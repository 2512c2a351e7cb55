// Every folder under the report fixtures is one case: `server.log` goes in, and
// every other file of the folder is a report that must come out byte for byte,
// with nothing else written. With the statistics on, those reports stay the
// same and the three statistics reports come after them.
//
// Every folder under the statistics fixtures is one case too: `server.log` goes
// in with the options of `options` (lines `period=P`, `denial-window=S`,
// `from=DATE`, `to=DATE`), the three statistics reports of the folder must come
// out byte for byte, the other reports exactly as a plain run writes them, and
// the warnings as the lines of `warnings` (none without it). A folder with an
// `error` instead must fail with its text and write nothing.
#include "LogAnalyzer.h"
#include "RangeDate.h"
#include "ReportSet.h"
#include "TestFiles.h"

#include <map>
#include <sstream>

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

const fs::path casesDir = ZKV_REPORT_CASES_DIR;
const fs::path statisticsCasesDir = ZKV_STATISTICS_CASES_DIR;
const std::vector<std::string> statisticsReports = {"server_Concurrency.csv", "server_Denials.csv",
                                                    "server_UsageStatistics.csv"};

std::vector<std::string> caseNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.is_directory()) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> caseNames() {
    return caseNames(casesDir);
}

// The statistics cases that write their reports, or those that fail.
std::vector<std::string> statisticsCaseNames(bool failing) {
    std::vector<std::string> names = caseNames(statisticsCasesDir);
    std::erase_if(names, [&](const std::string& name) {
        return fs::exists(statisticsCasesDir / name / "error") != failing;
    });
    return names;
}

std::string caseName(const testing::TestParamInfo<std::string>& param) {
    return param.param;
}

// The log is read from memory so that the summary names it without a folder.
LogAnalyzer analyzeCase(const fs::path& caseDir, const ScratchDir& out,
                        AnalysisOptions options = {}) {
    return LogAnalyzer(LogText::fromBytes(readFile(caseDir / "server.log")), "server.log",
                       out.path().string(), options);
}

std::vector<std::string> sortedNames(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

class ReportGolden : public testing::TestWithParam<std::string> {};

TEST_P(ReportGolden, WritesExactlyTheExpectedFiles) {
    const fs::path caseDir = casesDir / GetParam();
    const ScratchDir out;
    // The log is read from memory so that the summary names it without a folder.
    const LogAnalyzer analyzer(LogText::fromBytes(readFile(caseDir / "server.log")), "server.log",
                               out.path().string());
    zkv::ReportSet(analyzer).writeAll();

    std::vector<std::string> expected = entryNames(caseDir);
    std::erase(expected, "server.log");
    ASSERT_EQ(entryNames(out.path()), expected);
    for (const std::string& name : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(out.path() / name), readFile(caseDir / name));
    }
}

TEST_P(ReportGolden, StatisticsAddThreeReportsAndChangeNoOther) {
    const fs::path caseDir = casesDir / GetParam();
    const ScratchDir out;
    AnalysisOptions options;
    options.statistics.enabled = true;
    zkv::ReportSet(analyzeCase(caseDir, out, options)).writeAll();

    std::vector<std::string> classic = entryNames(caseDir);
    std::erase(classic, "server.log");
    std::vector<std::string> expected = classic;
    expected.insert(expected.end(), statisticsReports.begin(), statisticsReports.end());
    ASSERT_EQ(entryNames(out.path()), sortedNames(expected));
    for (const std::string& name : classic) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(out.path() / name), readFile(caseDir / name));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReportGolden, testing::ValuesIn(caseNames()), caseName);

StatisticsOptions statisticsOptionsOf(const fs::path& caseDir) {
    StatisticsOptions options;
    options.enabled = true;
    if (!fs::exists(caseDir / "options")) {
        return options;
    }
    const std::map<std::string, StatisticsPeriod> periods = {{"hour", StatisticsPeriod::Hour},
                                                             {"day", StatisticsPeriod::Day},
                                                             {"week", StatisticsPeriod::Week},
                                                             {"month", StatisticsPeriod::Month}};
    std::istringstream lines(readFile(caseDir / "options"));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        const std::string key = line.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        if (key == "period" && periods.contains(value)) {
            options.period = periods.at(value);
        } else if (key == "denial-window") {
            options.denialWindow = std::uint32_t(std::stoul(value));
        } else if (key == "from" && readRangeFrom(value)) {
            options.from = readRangeFrom(value);
        } else if (key == "to" && readRangeTo(value)) {
            options.to = readRangeTo(value);
        } else {
            ADD_FAILURE() << "unknown option line: " << line;
        }
    }
    return options;
}

std::vector<std::string> expectedWarnings(const fs::path& caseDir) {
    std::vector<std::string> warnings;
    if (fs::exists(caseDir / "warnings")) {
        std::istringstream lines(readFile(caseDir / "warnings"));
        for (std::string line; std::getline(lines, line);) {
            warnings.push_back(line);
        }
    }
    return warnings;
}

class StatisticsGolden : public testing::TestWithParam<std::string> {};

TEST_P(StatisticsGolden, WritesTheExpectedStatisticsAndTheSameOtherReports) {
    const fs::path caseDir = statisticsCasesDir / GetParam();
    const ScratchDir plainOut;
    const LogAnalyzer plain = analyzeCase(caseDir, plainOut);
    zkv::ReportSet(plain).writeAll();
    EXPECT_TRUE(plain.warnings().empty());

    const ScratchDir out;
    AnalysisOptions options;
    options.statistics = statisticsOptionsOf(caseDir);
    const LogAnalyzer analyzer = analyzeCase(caseDir, out, options);
    zkv::ReportSet(analyzer).writeAll();
    EXPECT_EQ(analyzer.warnings(), expectedWarnings(caseDir));

    const std::vector<std::string> classic = entryNames(plainOut.path());
    std::vector<std::string> expected = classic;
    expected.insert(expected.end(), statisticsReports.begin(), statisticsReports.end());
    ASSERT_EQ(entryNames(out.path()), sortedNames(expected));
    for (const std::string& name : classic) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(out.path() / name), readFile(plainOut.path() / name));
    }
    for (const std::string& name : statisticsReports) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(out.path() / name), readFile(caseDir / name));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StatisticsGolden, testing::ValuesIn(statisticsCaseNames(false)),
                         caseName);

class StatisticsGoldenError : public testing::TestWithParam<std::string> {};

TEST_P(StatisticsGoldenError, FailsWithTheExpectedTextAndWritesNothing) {
    const fs::path caseDir = statisticsCasesDir / GetParam();
    std::string expected = readFile(caseDir / "error");
    ASSERT_TRUE(expected.ends_with('\n'));
    expected.pop_back();
    const ScratchDir out;
    AnalysisOptions options;
    options.statistics = statisticsOptionsOf(caseDir);
    options.htmlReport = true;
    try {
        zkv::ReportSet(analyzeCase(caseDir, out, options)).writeAll();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
        EXPECT_EQ(error.what(), expected);
    }
    EXPECT_TRUE(entryNames(out.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StatisticsGoldenError,
                         testing::ValuesIn(statisticsCaseNames(true)), caseName);

} // namespace
} // namespace zkv::test
