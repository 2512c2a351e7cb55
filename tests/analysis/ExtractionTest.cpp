// Event extraction from both log formats: the rows and lists it fills, the
// lines it passes over, and the errors it raises with their line numbers.
#include "AnalysisTestSupport.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zkv {
namespace {

using test::raisedBy;
using Cells = std::vector<std::string>;

// Collects the text cells of every row, in row order, so a whole table compares at once.
std::vector<Cells> allRows(const LogAnalyzer& analyzer) {
    std::vector<Cells> rows;
    for (std::size_t i = 0; i < analyzer.events().rows().size(); ++i) {
        rows.push_back(analyzer.events().rowText(i));
    }
    return rows;
}

// Copies the list in its own order, which the tests check as the order of first appearance.
std::vector<std::string> names(const NameList& list) {
    return {list.begin(), list.end()};
}

TEST(Extraction, ReportLogFixture) {
    const LogAnalyzer analyzer(ZKV_ANALYSIS_DATA_DIR "/report_events.log", "out");
    ASSERT_EQ(analyzer.format(), LogFormat::ReportLog);
    // The same checkout appears twice in the rows, at positions 2 and 5, so one value serves both.
    const Cells firstBeta = {"OUT", "03/14/2012", "09:00:00", "beta", "2.0",
                             "bob", "hostb",      "c8",       "h10"};
    EXPECT_EQ(allRows(analyzer),
              (std::vector<Cells>{
                  {"PRODUCT", "alpha", "1.0", "4"},
                  {"START", "03/14/2012", "08:00:00", "srv-a"},
                  firstBeta,
                  {"OUT", "03/14/2012", "09:05:00", "alpha", "1.0", "ann", "hosta", "c8", "h11"},
                  {"DENY", "03/14/2012", "09:10:00", "gamma", "3.0", "cy", "hostc", "t6"},
                  firstBeta,
                  {"IN", "03/14/2012", "10:00:00", "alpha", "1.0", "ann", "hosta", "c8", "h11"},
                  {"PRODUCT", "delta", "4.0", "2"},
                  {"SHUTDOWN", "03/14/2012", "20:00:00"},
                  {"OUT", "03/14/2012", "21:00:00", "alpha", "1.0", "dee", "hostd", "c8", "h12"},
                  {"START", "03/15/2013", "07:00:00", "srv-b"},
                  {"PRODUCT", "epsilon", "5.0", "1"},
              }));
    // DENY adds no product; PRODUCT lines add theirs where they stand.
    EXPECT_EQ(names(analyzer.events().products()),
              (std::vector<std::string>{"alpha", "beta", "delta", "epsilon"}));
    EXPECT_EQ(names(analyzer.events().users()), (std::vector<std::string>{"bob", "ann", "dee"}));
    // These are indexes into the rows above, counted from 0, and not line numbers.
    EXPECT_EQ(analyzer.events().startRows(), (std::vector<std::uint32_t>{1, 10}));
    EXPECT_EQ(analyzer.events().shutdownRows(), (std::vector<std::uint32_t>{8}));
    EXPECT_EQ(analyzer.events().denialRows(), (std::vector<std::uint32_t>{4}));
    EXPECT_EQ(analyzer.events().serverName(), "srv-b");
    // The year comes from the last START, dated 03/15/2013.
    EXPECT_EQ(analyzer.events().year(), "2013");
    // The last START moves it in a report log; the PRODUCT after it does not.
    EXPECT_EQ(analyzer.events().lastEventIndex(), 10u);
    // There are 12 rows, so index 12 is one past the end.
    EXPECT_EQ(raisedBy([&] { analyzer.events().rowText(12); }), test::subscriptError);
}

TEST(Extraction, IsvLogFixture) {
    const LogAnalyzer analyzer(ZKV_ANALYSIS_DATA_DIR "/isv_events.log", "out");
    ASSERT_EQ(analyzer.format(), LogFormat::IsvLog);
    EXPECT_EQ(allRows(analyzer),
              (std::vector<Cells>{
                  {"START", "12/30/2012", "08:00:00", "srv-i"},
                  {"OUT", "12/30/2012", "08:15:02", "alpha", "1.0", "ann", "hosta", "1"},
                  {"OUT", "12/30/2012", "08:31:47", "beta", "2.0", "bob", "hostb", "3"},
                  {"DENY", "12/30/2012", "09:05:33", "gamma", "3.0", "cy", "hostc"},
                  {"DENY", "12/30/2012", "09:06:00", "delta", "4.0", "eve", "hoste"},
                  {"IN", "12/30/2012", "11:40:10", "alpha", "1.0", "ann", "hosta", "1"},
                  {"IN", "12/30/2012", "12:30:00", "beta", "2.0", "bob", "hostb", "3"},
                  // Already the keyword: taken as it stands, without any repair.
                  {"OUT", "12/30/2012", "13:00:01", "alpha", "v1.0", "dee@hostd", "x", "y"},
                  {"SHUTDOWN", "12/30/2012", "20:00:00"},
                  {"START", "12/31/2012", "08:00:00", "srv-j"},
              }));
    EXPECT_EQ(names(analyzer.events().products()), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(names(analyzer.events().users()),
              (std::vector<std::string>{"ann", "bob", "dee@hostd"}));
    // The ISV START rows are at 0 and 9. The header line adds no row before them.
    EXPECT_EQ(analyzer.events().startRows(), (std::vector<std::uint32_t>{0, 9}));
    EXPECT_EQ(analyzer.events().shutdownRows(), (std::vector<std::uint32_t>{8}));
    EXPECT_EQ(analyzer.events().denialRows(), (std::vector<std::uint32_t>{3, 4}));
    EXPECT_EQ(analyzer.events().serverName(), "srv-j");
    // Unlike a report log, an ISV START leaves the year empty.
    EXPECT_EQ(analyzer.events().year(), "");
    // An ISV START does not move it.
    EXPECT_EQ(analyzer.events().lastEventIndex(), 8u);
}

// Only the PRODUCT line makes a row. Server name, year, users and the last event index keep their
// empty or zero values.
TEST(Extraction, NothingBeforeTheFirstEventLeavesTheDefaults) {
    const auto analyzer = test::analyzeLines({"ZKV Report Log Format 3", "", "PRODUCT p 1 x 2"});
    EXPECT_EQ(analyzer->events().rows().size(), 1u);
    EXPECT_EQ(analyzer->events().lastEventIndex(), 0u);
    EXPECT_EQ(analyzer->events().serverName(), "");
    EXPECT_EQ(analyzer->events().year(), "");
    EXPECT_TRUE(analyzer->events().users().empty());
}

const std::string reportHeader = "ZKV Report Log Format 3";
const std::string isvHeader = "12/30/2012 07:59:58 (vend) ISV daemon started (pid 42)";
const std::string isvPrefix = "12/30/2012 08:00:00 (vend) ";

// Builds an 18-token report OUT whose date is the 17th token and whose time is the last. The "17
// tokens" case below is this line without its time.
std::string reportOut(const std::string& date) {
    return "OUT alpha 1.0 t3 ann hosta t6 t7 1 t9 h1 t11 t12 t13 t14 t15 " + date + " 09:00:00";
}

std::vector<std::string> lineOnLine(std::size_t lineNumber, const std::string& line) {
    std::vector<std::string> lines{reportHeader};
    lines.resize(lineNumber - 1, "# filler");
    lines.push_back(line);
    return lines;
}

struct FailureCase {
    const char* name;
    std::vector<std::string> lines;
    std::string expected;
};

TEST(Extraction, BadLinesRaiseTheirErrorWithTheLineNumber) {
    const std::string missing = "EventDataException: Missing data on line ";
    const std::string version =
        "InvalidProductVersionException: Invalid product version formatting on line ";
    const std::string details = "INEventDetailException: Unexpected IN event details on line ";
    const std::vector<FailureCase> cases = {
        {"report OUT with 17 tokens",
         {reportHeader, "OUT alpha 1.0 t3 ann hosta t6 t7 1 t9 h1 t11 t12 t13 t14 t15 03/14"},
         missing + "2"},
        {"report IN with 12 tokens",
         {reportHeader, "IN t1 alpha 1.0 ann hosta t6 t7 0 t9 h1 03/14"},
         missing + "2"},
        {"report DENY with 10 tokens",
         {reportHeader, "DENY alpha 1.0 cy hostc t5 t6 t7 t8 03/14"},
         missing + "2"},
        {"report START with 3 tokens", {reportHeader, "START srv 03/14/2012"}, missing + "2"},
        {"report SHUTDOWN with 4 tokens", {reportHeader, "SHUTDOWN a b 03/14"}, missing + "2"},
        {"report PRODUCT with 4 tokens", {reportHeader, "PRODUCT p 1 x"}, missing + "2"},
        {"keyword alone", {reportHeader, "OUT"}, missing + "2"},
        {"empty lines count", {reportHeader, "", "", "SHUTDOWN a b 03/14"}, missing + "4"},
        {"line 1000", lineOnLine(1000, "START srv 03/14/2012"), missing + "1000"},
        {"report START date in 2 parts",
         {reportHeader, "START srv 03/14 08:00:00"},
         test::subscriptError},
        {"report START date with dashes",
         {reportHeader, "START srv 03-14-2012 08:00:00"},
         test::subscriptError},
        {"ISV keyword OUT with 9 tokens",
         {isvHeader, isvPrefix + "OUT alpha v1.0 x ann@h y"},
         missing + "2"},
        {"ISV Server with 6 tokens", {isvHeader, isvPrefix + "Server started on"}, missing + "2"},
        {"ISV version without v on line 1",
         {isvPrefix + "OUT: alpha 1.0 floating ann@h (pid 1)"},
         version + "1"},
        {"ISV denial version without v",
         {isvHeader, isvPrefix + "DENIED: request no good gamma 3.0 floating cy@h"},
         version + "2"},
        {"ISV checkin version without v",
         {isvHeader, isvPrefix + "IN: (INACTIVE) alpha V1.0 floating ann@h"},
         version + "2"},
        {"ISV unclosed checkin details",
         {isvHeader, "", isvPrefix + "IN: (USER CLOSED alpha v1.0 floating ann@h"},
         details + "3"},
        {"ISV parenthesis in the checkin product",
         {isvHeader, isvPrefix + "IN: alpha(2) v1.0 floating ann@h"},
         details + "2"},
        {"ISV user token ending in @",
         {isvHeader, isvPrefix + "OUT: alpha v1.0 floating ann@"},
         test::subscriptError},
        {"ISV user token without @",
         {isvHeader, isvPrefix + "OUT: alpha v1.0 floating ann"},
         test::subscriptError},
        {"ISV checkout without a version",
         {isvHeader, isvPrefix + "OUT: alpha"},
         test::subscriptError},
        {"ISV PRODUCT line",
         {isvHeader, isvPrefix + "PRODUCT alpha 1.0 x 4"},
         test::subscriptError},
        {"ISV checkin with 4 tokens", {isvHeader, isvPrefix + "IN:"}, test::subscriptError},
        {"ISV denial with 5 tokens",
         {isvHeader, isvPrefix + "DENIED: request"},
         test::subscriptError},
        {"ISV denial with no at 5 and 6 tokens",
         {isvHeader, isvPrefix + "DENIED: request no"},
         test::subscriptError},
        {"ISV count group with an empty number",
         {isvHeader, isvPrefix + "OUT: alpha v1.0 floating ann@h \"\" licenses)"},
         test::stringPositionError},
    };
    // The analysis is built inside raisedBy, so any error is compared as text, whatever its class.
    for (const FailureCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(raisedBy([&] { test::analyzeLines(row.lines); }), row.expected);
    }
}

std::vector<FailureCase> errorOrderCases() {
    return {
        {"report: the first failing line wins",
         {reportHeader, "IN t1 alpha", "START srv 03/14 08:00:00", "PRODUCT p"},
         "EventDataException: Missing data on line 2"},
        {"report: an out-of-range line before a missing-data line",
         {reportHeader, "START srv 03/14 08:00:00", "IN t1 alpha"},
         test::subscriptError},
        {"report: extraction fails before any date is read",
         {reportHeader, reportOut("13/14/2012"), "SHUTDOWN a b"},
         "EventDataException: Missing data on line 3"},
        {"ISV: a later rewrite error wins over an earlier missing-data line",
         {isvHeader, isvPrefix + "Server started", "", isvPrefix + "OUT: alpha 1.0 x ann@h"},
         "InvalidProductVersionException: Invalid product version formatting on line 4"},
        {"ISV: a later rewrite error wins over an earlier out-of-range line",
         {isvHeader, isvPrefix + "PRODUCT alpha", isvPrefix + "IN: (open alpha v1 x a@h"},
         "INEventDetailException: Unexpected IN event details on line 3"},
        {"ISV: a later out-of-range rewrite wins over an earlier missing-data line",
         {isvHeader, isvPrefix + "Server started", isvPrefix + "DENIED: x"},
         test::subscriptError},
        {"ISV: of two rewrite errors the first wins",
         {isvHeader, isvPrefix + "OUT: alpha 1.0 x a@h", isvPrefix + "IN: (open alpha v1 x a@h"},
         "InvalidProductVersionException: Invalid product version formatting on line 2"},
        {"ISV: the first extraction error wins when every line rewrites",
         {isvHeader, isvPrefix + "Server started", isvPrefix + "PRODUCT alpha",
          isvPrefix + "OUT: alpha v1 x a@h"},
         "EventDataException: Missing data on line 2"},
    };
}

TEST(Extraction, ErrorOrder) {
    for (const FailureCase& row : errorOrderCases()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(raisedBy([&] { test::analyzeLines(row.lines); }), row.expected);
    }
}

// Lines are tokenized in batches of thousands, ahead of the extraction: the same
// cases with empty lines before each line after the header put the lines that
// matter in different batches, and the same error must still win.
TEST(Extraction, ErrorOrderHoldsAcrossBatchesOfLines) {
    // 5000 empty lines between the lines that matter put them in different batches.
    constexpr std::size_t filler = 5000;
    for (const FailureCase& row : errorOrderCases()) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> spread{row.lines.front()};
        for (std::size_t i = 1; i < row.lines.size(); ++i) {
            spread.insert(spread.end(), filler, "");
            spread.push_back(row.lines[i]);
        }
        std::string expected = row.expected;
        if (const auto at = expected.rfind("line "); at != std::string::npos) {
            const std::size_t line = std::stoul(expected.substr(at + 5));
            expected.replace(at + 5, std::string::npos,
                             std::to_string((line - 1) * (filler + 1) + 1));
        }
        EXPECT_EQ(raisedBy([&] { test::analyzeLines(spread); }), expected);
    }
}

// Counts of every size reach the running in-use figure as the count rule reads
// them: signs, bytes after the digits, values past 32 bits clamped.
TEST(Extraction, CountsOfEverySizeReachUsageOverTime) {
    // Each value is the running in-use figure after that OUT, not the count alone. 32767 and 32768
    // add in full. -40000 subtracts. "0x10" adds 0, because reading stops at the x. 99999999999
    // adds 2147483647, which gives 95537 + 2147483647 = 2147579184.
    const std::vector<std::pair<std::string, std::uint32_t>> counts = {
        {"2", 2},
        {"32767", 32769},
        {"32768", 65537},
        {"70000", 135537},
        {"-40000", 95537},
        {"0x10", 95537},
        {"99999999999", 2147579184u},
    };
    std::vector<std::string> lines = {isvHeader};
    for (const auto& [count, inUse] : counts) {
        lines.push_back(isvPrefix + "OUT: alpha v1.0 floating ann@h (" + count + " licenses)");
    }
    const auto analyzer = test::analyzeLines(lines);
    // Each OUT line makes one step, so the steps line up with the counts by index.
    const auto steps = analyzer->usageOverTime().steps();
    ASSERT_EQ(steps.size(), counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        SCOPED_TRACE(counts[i].first);
        EXPECT_EQ(steps[i].inUse, counts[i].second);
    }
}

} // namespace
} // namespace zkv
