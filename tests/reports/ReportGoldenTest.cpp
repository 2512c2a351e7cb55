// Every folder under the report fixtures is one case: `server.log` goes in, and
// every other file of the folder is a report that must come out byte for byte,
// with nothing else written.
#include "LogAnalyzer.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

const fs::path casesDir = ZKV_REPORT_CASES_DIR;

std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(casesDir)) {
        if (entry.is_directory()) {
            names.push_back(entry.path().filename().string());
        }
    }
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
    analyzer.writeReports();

    std::vector<std::string> expected = entryNames(caseDir);
    std::erase(expected, "server.log");
    ASSERT_EQ(entryNames(out.path()), expected);
    for (const std::string& name : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(out.path() / name), readFile(caseDir / name));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReportGolden, testing::ValuesIn(caseNames()),
                         [](const testing::TestParamInfo<std::string>& param) {
                             return param.param;
                         });

} // namespace
} // namespace zkv::test
