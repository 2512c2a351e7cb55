// The HTML report of a tiny log, byte for byte, and its write failing like
// every report's.
#include "Errors.h"
#include "LogAnalyzer.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

const fs::path casesDir = ZKV_HTML_CASES_DIR;

AnalysisOptions htmlOptions() {
    AnalysisOptions options;
    options.statistics.enabled = true;
    options.htmlReport = true;
    return options;
}

TEST(HtmlReport, PageOfATinyLogIsExact) {
    const ScratchDir out;
    const LogAnalyzer analyzer(LogText::fromBytes(readFile(casesDir / "tiny" / "server.log")),
                               "server.log", out.path().string(), htmlOptions());
    analyzer.writeReports();
    EXPECT_EQ(analyzer.outputFiles().back(), out / "server_Report.html");
    EXPECT_EQ(readFile(out.path() / "server_Report.html"),
              readFile(casesDir / "tiny" / "server_Report.html"));
}

TEST(HtmlReport, IsWrittenLastAndAFailedWriteRaises) {
    const ScratchDir out;
    const LogAnalyzer analyzer(LogText::fromBytes(readFile(casesDir / "tiny" / "server.log")),
                               "server.log", out.path().string(), htmlOptions());
    const std::string page = out / "server_Report.html";
    fs::create_symlink("/dev/full", page);
    try {
        analyzer.writeReports();
        ADD_FAILURE() << "no error for a full disk";
    } catch (const CannotWriteFileException& error) {
        EXPECT_EQ(std::string(error.what()), CannotWriteFileException(page).what());
    }
    // Every other report was written before it.
    EXPECT_TRUE(fs::exists(out.path() / "server_Denials.csv"));
}

} // namespace
} // namespace zkv::test
