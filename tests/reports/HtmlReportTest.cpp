// The HTML report of a tiny log, byte for byte, its write failing like every
// report's, and the page of logs with one missing between them.
#include "HtmlReport.h"

#include "Errors.h"
#include "LogAnalyzer.h"
#include "ReportSet.h"
#include "TestFiles.h"

#include <initializer_list>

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

// The page of a log analysed from memory with the statistics and the page.
std::string pageOf(const std::string& log, StatisticsPeriod period = StatisticsPeriod::Day) {
    AnalysisOptions options = htmlOptions();
    options.statistics.period = period;
    const ScratchDir out;
    const LogAnalyzer analyzer(LogText::fromBytes(log), "server.log", out.path().string(), options);
    zkv::ReportSet(analyzer).writeAll();
    return readFile(out.path() / "server_Report.html");
}

// The highlight rule: at capacity 1 % of the observed time, or true denials 1 %
// of checkouts and true denials. Observed: 08:00:00 to 10:46:40, 10 000 s.
TEST(HtmlReport, HighlightsAProductAtOnePercent) {
    std::string log = "ZKV Report Log Format 3, written by srv\nSTART srv 01/07/2013 08:00:00\n"
                      "PRODUCT cap99 1 floating 1\nPRODUCT cap100 1 floating 1\n"
                      "PRODUCT deny100 1 floating 500\nPRODUCT deny101 1 floating 500\n";
    const auto clock = [](int seconds) {
        std::string text = "01/07 ";
        for (const int part : {seconds / 3600, seconds / 60 % 60, seconds % 60}) {
            text += (part < 10 ? "0" : "") + std::to_string(part) + ':';
        }
        text.pop_back();
        return text;
    };
    // Lines in time order: OUT and IN of the products given, each checkout `seconds` long.
    int handle = 0;
    const auto checkouts = [&](std::initializer_list<const char*> products, int from, int seconds) {
        const int first = handle;
        for (const char* product : products) {
            log += "OUT " + std::string(product) + " 1 floating u ws t 1 1 0 h" +
                   std::to_string(++handle) + " 0 0 0 0 0 " + clock(from) + '\n';
        }
        int h = first;
        for (const char* product : products) {
            log += "IN USER_CHECKIN " + std::string(product) + " 1 u ws t 1 0 0 h" +
                   std::to_string(++h) + ' ' + clock(from + seconds) + '\n';
        }
    };
    // One true denial beside 99 checkouts (1 of 100) and beside 100 (1 of 101).
    for (int i = 0; i < 99; ++i) {
        checkouts({"deny100", "deny101"}, 8 * 3600 + 60 * i, 10);
    }
    checkouts({"deny101"}, 8 * 3600 + 60 * 99, 10);
    // At capacity (1 owned, 1 in use) for 99 s and for 100 s.
    checkouts({"cap99"}, 10 * 3600, 99);
    checkouts({"cap100"}, 10 * 3600 + 300, 100);
    log += "DENY deny100 1 zed ws t -4 1 0 01/07 10:20:00\n"
           "DENY deny101 1 zed ws t -4 1 0 01/07 10:20:00\n"
           "SHUTDOWN admin ws 01/07 10:46:40\n";
    const std::string page = pageOf(log);
    ASSERT_NE(page.find("<dt>Observed time</dt><dd>02:46:40</dd>"), std::string::npos);
    struct Row {
        const char* product;
        bool highlighted;
        const char* figure; // the cell that meets the rule, or would
    };
    const Row rows[] = {{"cap99", false, "<td>00:01:39</td>"},
                        {"cap100", true, "<td class=\"alert\">00:01:40</td>"},
                        {"deny100", true, "<td class=\"alert\">1</td>"},
                        {"deny101", false, "<td>1</td>"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.product);
        const std::string start = std::string(row.highlighted ? "<tr class=\"alert\">" : "<tr>") +
                                  "<td>" + row.product + "</td>";
        const std::size_t at = page.find(start);
        ASSERT_NE(at, std::string::npos);
        const std::string cells = page.substr(at, page.find("</tr>", at) - at);
        EXPECT_NE(cells.find(row.figure), std::string::npos) << cells;
    }
    EXPECT_NE(page.find("Highlighted: products at capacity (every owned license in use) for at "
                        "least 1&nbsp;% of the observed time, or whose true denials are at "
                        "least 1&nbsp;% of their checkouts and true denials"),
              std::string::npos);
}

// A last week of 2 days is drawn as partial: a week from Monday 01/07/2013
// 00:00:00 in full (one license for 8 hours: average 28 800 / 604 800 = 0.05),
// then 2 days to the shutdown on Wednesday 01/16 00:00:00 (one license for a
// day: 86 400 / 172 800 = 0.50, the higher average). Its bar is 2/7 of the
// full width: the peak 245 x 2 / 7 = 70 wide at 394 + 52.5 + 87.5 = 534, the
// average 40 wide at 549 and 65 high (0.5 of 130); "2.0 days" under it.
TEST(HtmlReport, DrawsAShortLastWeekAsPartial) {
    const std::string log = "ZKV Report Log Format 3, written by srv\n"
                            "START srv 01/07/2013 00:00:00\n"
                            "PRODUCT alpha 1.0 floating 2\n"
                            "OUT alpha 1.0 floating ann ws1 t1 1 1 0 a1 0 0 0 0 0 01/08 09:00:00\n"
                            "IN USER_CHECKIN alpha 1.0 ann ws1 t1 1 0 0 a1 01/08 17:00:00\n"
                            "OUT alpha 1.0 floating ann ws1 t1 1 1 0 a2 0 0 0 0 0 01/14 09:00:00\n"
                            "IN USER_CHECKIN alpha 1.0 ann ws1 t1 1 0 0 a2 01/15 09:00:00\n"
                            "SHUTDOWN admin ws0 01/16 00:00:00\n";
    const std::string page = pageOf(log, StatisticsPeriod::Week);
    const char* const expected[] = {
        "<g><title>01/07/2013 00:00:00: peak 1, average 0.05, true denials 0</title>"
        "<rect class=\"peak\" x=\"96.5\" y=\"20\" width=\"245\" height=\"130\"/>",
        "<g class=\"partial\"><title>01/14/2013 00:00:00: peak 1, average 0.50, true denials 0; "
        "partial: 48:00:00 (2.0 days) observed of 168:00:00 (7.0 days)</title>"
        "<rect class=\"peak\" x=\"534\" y=\"20\" width=\"70\" height=\"130\"/>"
        "<rect class=\"avg\" x=\"549\" y=\"85\" width=\"40\" height=\"65\"/></g>",
        "<text x=\"569\" y=\"168\" text-anchor=\"middle\">01/14</text>"
        "<text class=\"partial\" x=\"569\" y=\"182\" text-anchor=\"middle\">2.0 days</text>",
        "its observed time under it: 01/14: 2.0 days</p>",
    };
    for (const char* fragment : expected) {
        EXPECT_NE(page.find(fragment), std::string::npos) << fragment;
    }
    // The full week is not partial: one partial group only.
    EXPECT_EQ(page.find("<g class=\"partial\">"), page.rfind("<g class=\"partial\">"));
}

} // namespace
} // namespace zkv::test
