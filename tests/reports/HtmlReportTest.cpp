// The HTML report of a tiny log, byte for byte, its write failing like every
// report's, and the page of logs with one missing between them.
#include "HtmlReport.h"

#include "Errors.h"
#include "LogAnalyzer.h"
#include "ReportSet.h"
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
    zkv::ReportSet(analyzer).writeAll();
    EXPECT_EQ(zkv::ReportSet(analyzer).paths().back(), out / "server_Report.html");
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
        zkv::ReportSet(analyzer).writeAll();
        ADD_FAILURE() << "no error for a full disk";
    } catch (const CannotWriteFileException& error) {
        EXPECT_EQ(std::string(error.what()), CannotWriteFileException(page).what());
    }
    // Every other report was written before it.
    EXPECT_TRUE(fs::exists(out.path() / "server_Denials.csv"));
}

// With more products than get charts, those with the most license-hours get
// them, in the Summary's order, and the page says so; every product keeps its row.
TEST(HtmlReport, ChartsTheProductsWithTheMostLicenseHours) {
    std::string log = "ZKV Report Log Format 3, written by srv\nSTART srv 01/07/2013 08:00:00\n";
    const std::size_t products = maxChartedProducts + 2;
    // Product p is checked out for p minutes: p0 and p1 have the fewest license-hours.
    for (std::size_t p = 0; p < products; ++p) {
        log += "OUT p" + std::to_string(p) + " 1 floating u ws t 1 1 0 h" + std::to_string(p) +
               " 0 0 0 0 0 01/07 09:00:00\n";
    }
    for (std::size_t p = 0; p < products; ++p) {
        const std::size_t minutes = p + 1;
        log += "IN USER_CHECKIN p" + std::to_string(p) + " 1 u ws t 1 0 0 h" + std::to_string(p) +
               " 01/07 " + (minutes < 60 ? "09:" : "10:") + (minutes % 60 < 10 ? "0" : "") +
               std::to_string(minutes % 60) + ":00\n";
    }
    const ScratchDir out;
    const LogAnalyzer analyzer(LogText::fromBytes(log), "server.log", out.path().string(),
                               htmlOptions());
    zkv::ReportSet(analyzer).writeAll();
    const std::string page = readFile(out.path() / "server_Report.html");
    std::size_t sections = 0;
    for (std::size_t at = page.find("<section"); at != std::string::npos;
         at = page.find("<section", at + 1)) {
        ++sections;
    }
    EXPECT_EQ(sections, maxChartedProducts);
    EXPECT_EQ(page.find("id=\"product-1\""), std::string::npos);
    EXPECT_EQ(page.find("id=\"product-2\""), std::string::npos);
    EXPECT_NE(page.find("id=\"product-3\""), std::string::npos);
    EXPECT_LT(page.find("id=\"product-3\""), page.find("id=\"product-32\""));
    EXPECT_NE(page.find("Charts are drawn for the 30 products with the most license-hours; the "
                        "other 2 have their row in the table only."),
              std::string::npos);
    EXPECT_NE(page.find("<td>p0</td>"), std::string::npos);
}

// Three logs with a downtime in the first and a log missing between the second
// and the third (see the fixture's README): the header gives both apart, the
// chart shades them apart, and a page without a missing log stays as it was.
TEST(HtmlReport, ShadesAMissingLogApartFromDowntime) {
    const fs::path logs = casesDir / "missing_log";
    const std::vector<std::string> paths = {
        (logs / "lic.log.2").string(), (logs / "lic.log.1").string(), (logs / "lic.log").string()};
    const std::int64_t march5 = 2460375LL * 86400; // 03/05/2024 00:00:00
    const struct {
        const char* name;
        std::optional<std::int64_t> from;
        std::optional<std::int64_t> to;
        std::vector<std::string> shown;
        bool noData;
    } cases[] = {
        // 21:30 to 22:00 down, 03/05 01:00:00 to 03/06 00:00:00 no log; a span
        // of 29 hours, 104 401 s drawn: x = 44 + 700 * seconds / 104 401.
        {"the whole logs",
         std::nullopt,
         std::nullopt,
         {"<dt>Observed time</dt><dd>05:30:00</dd>\r\n<dt>Downtime</dt><dd>00:30:00</dd>\r\n"
          "<dt>No data</dt><dd>23:00:00, no log covers it</dd>\r\n<dt>Period</dt>",
          "<rect class=\"down\" x=\"80.2\" y=\"8\" width=\"12.1\" height=\"168\"/><rect "
          "class=\"nodata\" x=\"164.7\" y=\"8\" width=\"555.2\" height=\"168\"/><g",
          "<span class=\"key down-key\"></span>server down<span class=\"key nodata-key\"></span>"
          "no data: no log</p>",
          ".nodata{fill:var(--nodata)"},
         true},
        // From 03/05 12:00:00, 13 hours: 46 801 s drawn, 43 200 of them no data.
        {"from inside the missing log",
         march5 + 12 * 3600,
         std::nullopt,
         {"<dt>Observed time</dt><dd>01:00:00</dd>\r\n<dt>Downtime</dt><dd>00:00:00</dd>\r\n"
          "<dt>No data</dt><dd>12:00:00, no log covers it</dd>\r\n<dt>Period</dt>",
          "<rect class=\"nodata\" x=\"44\" y=\"8\" width=\"646.1\" height=\"168\"/><g"},
         true},
        {"up to 03/05/2024 00:30:00",
         std::nullopt,
         march5 + 1800,
         {"<dt>Downtime</dt><dd>00:30:00</dd>\r\n<dt>Period</dt>"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysisOptions options = htmlOptions();
        options.reportName = "server";
        options.statistics.from = c.from;
        options.statistics.to = c.to;
        const ScratchDir out;
        const LogAnalyzer analyzer(paths, out.path().string(), options);
        zkv::ReportSet(analyzer).writeAll();
        const std::string page = readFile(out.path() / "server_Report.html");
        for (const std::string& text : c.shown) {
            EXPECT_NE(page.find(text), std::string::npos) << text;
        }
        EXPECT_EQ(page.find("nodata") != std::string::npos, c.noData);
        EXPECT_EQ(page.find("No data") != std::string::npos, c.noData);
    }
}

} // namespace
} // namespace zkv::test
