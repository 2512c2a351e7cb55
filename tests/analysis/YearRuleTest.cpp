// The year that completes report-log dates: set by START lines and two-token
// date lines, advanced by a "01/01" row at 00:00, at most once per new year;
// the rows before the first full date take theirs from it.
#include "AnalysisTestSupport.h"
#include "EventTime.h"
#include "Summary.h"
#include "UsageTableRows.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zkv {
namespace {

using test::raisedBy;

// Each builder below puts its date and time as the last two tokens. The tokens named t… are
// fillers, and ann, alpha 1.0 and handle h1 pair the OUT with its IN.
std::string out(const std::string& date, const std::string& time) {
    return "OUT alpha 1.0 t3 ann hosta t6 t7 1 t9 h1 t11 t12 t13 t14 t15 " + date + " " + time;
}
std::string in(const std::string& date, const std::string& time) {
    return "IN t1 alpha 1.0 ann hosta t6 t7 0 t9 h1 " + date + " " + time;
}
std::string deny(const std::string& date, const std::string& time) {
    return "DENY alpha 1.0 cy hostc t5 t6 t7 t8 " + date + " " + time;
}
std::string shutdown(const std::string& date, const std::string& time) {
    return "SHUTDOWN admin ws " + date + " " + time;
}
std::string start(const std::string& date, const std::string& time) {
    return "START srv " + date + " " + time;
}

// A non-empty error means the case expects the analysis to raise exactly that text, and then dates
// and year are not checked.
struct YearCase {
    const char* name;
    std::vector<std::string> lines; // after the report header
    std::vector<std::string> dates; // column 1 of every event row, in order
    std::string year;               // logYear at the end
    std::string error = {};         // when the analysis fails instead
};

// Each case after the report header: its rows' dates and the year at the end, or its error.
void checkYears(const std::vector<YearCase>& cases) {
    for (const YearCase& row : cases) {
        SCOPED_TRACE(row.name);
        // The format line is put first so the case lines are read as a report log. No START is
        // implied, so a case without one begins with an empty year.
        std::vector<std::string> lines{"ZKV Report Log Format 3"};
        lines.insert(lines.end(), row.lines.begin(), row.lines.end());
        if (!row.error.empty()) {
            EXPECT_EQ(raisedBy([&] { test::analyzeLines(lines); }), row.error);
            continue;
        }
        const auto analyzer = test::analyzeLines(lines);
        std::vector<std::string> dates;
        for (std::size_t i = 0; i < analyzer->events().rows().size(); ++i) {
            // Column 1 of each row's text is its date as completed. Rows that carry no date, such
            // as PRODUCT, show their own second cell instead.
            dates.push_back(analyzer->events().rowText(i).at(1));
        }
        EXPECT_EQ(dates, row.dates);
        EXPECT_EQ(analyzer->events().year(), row.year);
    }
}

TEST(YearRule, SequencesOfDatedRows) {
    // Trace of the first case: the START sets 2012; "12/31" becomes "12/31/2012"; "01/01" at
    // 00:00:30 advances the year, giving "01/01/2013". The date and hour must match exactly:
    // "1/1", "01/01/", "0:00:10" and "000:00:10" advance nothing and get "/2012" appended
    // verbatim, hence "01/01//2012". An empty year turns into "1" at the first new year. A time of
    // "00" with no minutes on 01/01 raises, even when the year was already set that day.
    const std::vector<YearCase> cases = {
        {"01/01 at 00:00 advances the year",
         {start("06/01/2012", "08:00:00"), out("12/31", "23:59:00"), out("01/01", "00:00:30")},
         {"06/01/2012", "12/31/2012", "01/01/2013"},
         "2013"},
        {"a second 01/01 row at 00:00 is the same new year",
         {start("06/01/2012", "08:00:00"), out("12/31", "23:59:00"), out("01/01", "00:00:30"),
          in("01/01", "00:00:45")},
         {"06/01/2012", "12/31/2012", "01/01/2013", "01/01/2013"},
         "2013"},
        {"01/01 at 00:01:00 does not advance",
         {start("06/01/2012", "08:00:00"), deny("01/01", "00:01:00")},
         {"06/01/2012", "01/01/2012"},
         "2012"},
        {"the hour must be exactly 00",
         {start("06/01/2012", "08:00:00"), deny("01/01", "0:00:10"), deny("01/01", "000:00:10")},
         {"06/01/2012", "01/01/2012", "01/01/2012"},
         "2012"},
        {"the date must be exactly 01/01",
         {start("06/01/2012", "08:00:00"), deny("1/1", "00:00:10"), deny("01/01/", "00:00:10")},
         {"06/01/2012", "1/1/2012", "01/01//2012"},
         "2012"},
        {"hours and minutes are enough",
         {start("06/01/2012", "08:00:00"), deny("01/01", "00:00")},
         {"06/01/2012", "01/01/2013"},
         "2013"},
        {"no year yet leaves a bare slash", {deny("03/14", "09:00:00")}, {"03/14/"}, ""},
        {"an empty year becomes 1 at a new year",
         {deny("12/31", "23:59:00"), deny("01/01", "00:00:30"), deny("01/01", "00:00:40")},
         {"12/31/", "01/01/1", "01/01/1"},
         "1"},
        {"an empty year becomes 1 on the first date", {in("01/01", "00:00:30")}, {"01/01/1"}, "1"},
        {"an empty year stays empty after an earlier 01/01 date",
         {deny("01/01", "08:00:00"), deny("01/01", "00:00:30")},
         {"01/01/", "01/01/"},
         ""},
        {"a START on new year's day already holds the new year",
         {start("01/01/2013", "00:00:05"), out("01/01", "00:00:30")},
         {"01/01/2013", "01/01/2013"},
         "2013"},
        {"a two-token date line on new year's day holds it too",
         {"01/01/2013 STAMP", deny("01/01", "00:00:30")},
         {"01/01/2013"},
         "2013"},
        {"a two-token date line sets the year",
         {start("12/30/2012", "08:00:00"), "01/15/2014 STAMP", deny("03/01", "10:00:00")},
         {"12/30/2012", "03/01/2014"},
         "2014"},
        {"other lines with dates do not",
         {start("12/30/2012", "08:00:00"), "01/15/2014 A B", "01/15 STAMP", "01/15/2014/9 STAMP",
          "2014 01/15/2014", deny("03/01", "10:00:00")},
         {"12/30/2012", "03/01/2012"},
         "2012"},
        {"every new year advances once",
         {start("12/30/2012", "08:00:00"), deny("12/31", "23:00:00"), deny("01/01", "00:00:10"),
          deny("06/30", "12:00:00"), deny("01/01", "00:00:20"), deny("01/01", "00:00:30")},
         {"12/30/2012", "12/31/2012", "01/01/2013", "06/30/2013", "01/01/2014", "01/01/2014"},
         "2014"},
        {"a SHUTDOWN date counts as the previous date",
         {start("12/30/2012", "08:00:00"), shutdown("01/01", "00:00:10"), in("01/01", "00:00:20")},
         {"12/30/2012", "01/01/2013", "01/01/2013"},
         "2013"},
        {"a 01/01 date later in the day counts as well",
         {start("12/30/2012", "08:00:00"), deny("01/01", "12:00:00"), deny("01/01", "00:00:20")},
         {"12/30/2012", "01/01/2012", "01/01/2012"},
         "2012"},
        {"a START date of four parts gives its third",
         {start("03/14/2012/9", "08:00:00"), deny("03/15", "09:00:00")},
         {"03/14/2012/9", "03/15/2012"},
         "2012"},
        {"a later START sets the year again",
         {start("12/30/2012", "08:00:00"), deny("01/01", "00:00:10"),
          start("05/05/2012", "08:00:00"), deny("05/06", "09:00:00")},
         {"12/30/2012", "01/01/2013", "05/05/2012", "05/06/2012"},
         "2012"},
        {"the year's numeric value is its leading digits",
         {start("12/30/2012x", "08:00:00"), deny("12/31", "09:00:00"), deny("01/01", "00:00:01")},
         {"12/30/2012x", "12/31/2012x", "01/01/2013"},
         "2013"},
        {"00 without minutes on another day needs no split",
         {start("12/30/2012", "08:00:00"), deny("03/01", "00")},
         {"12/30/2012", "03/01/2012"},
         "2012"},
        {"01/01 at 00 without minutes",
         {start("12/30/2012", "08:00:00"), deny("01/01", "00")},
         {},
         "",
         test::subscriptError},
        {"the time is split before the previous date is looked at",
         {start("01/01/2013", "00:00:05"), deny("01/01", "00")},
         {},
         "",
         test::subscriptError},
        {"01/01 with an empty time",
         {start("12/30/2012", "08:00:00"), deny("01/01", "\"\"")},
         {},
         "",
         test::subscriptError},
    };
    // Every case runs separately on a fresh analysis behind the header.
    checkYears(cases);
}

// A rotated log begins with rows whose dates carry no year: they take the year
// that leads to the first full date's by the rule, a new year lying wherever
// the rule advances or a date comes before the one ahead of it.
TEST(YearRule, RowsBeforeTheFirstFullDateTakeTheirYearFromIt) {
    // Trace of a back-filled case: "12/30" before "01/02/2027" falls after 01/02 in the calendar,
    // so it is of the year before, 2026. In a run 12/30, 12/31, 01/01, the 01/01 comes before the
    // day ahead of it, so a new year begins there. Rows before the first full date take the
    // numeric year, e.g. 2025 and 2026 from "2026x", while the full date's own row keeps "2026x".
    // Without any full date, a checkout still fails the range check.
    const std::vector<YearCase> cases = {
        {"a checkout and its checkin the day before a date line",
         {out("03/14", "10:00:00"), in("03/14", "11:00:00"), "03/15/2026 00:00"},
         {"03/14/2026", "03/14/2026"},
         "2026"},
        {"a date after the full date's day is of the year before",
         {deny("12/30", "10:00:00"), "01/02/2027 00:00"},
         {"12/30/2026"},
         "2027"},
        {"the day that comes before the one ahead of it begins the new year",
         {deny("12/30", "10:00:00"), deny("12/31", "10:00:00"), deny("01/01", "10:00:00"),
          "01/02/2027 00:00"},
         {"12/30/2026", "12/31/2026", "01/01/2027"},
         "2027"},
        {"a new year of the rule among them counts once",
         {out("12/31", "23:59:00"), in("01/01", "00:00:30"), in("01/01", "00:00:40"),
          "01/02/2027 00:00"},
         {"12/31/2026", "01/01/2027", "01/01/2027"},
         "2027"},
        {"the rule's new year alone, where a date cannot tell",
         {deny("06/01x", "10:00:00"), deny("01/01", "00:00:10"), "01/02/2027 00:00"},
         {"06/01x/2026", "01/01/2027"},
         "2027"},
        {"two new years back",
         {deny("06/01", "10:00:00"), deny("12/31", "10:00:00"), deny("01/01", "00:00:10"),
          deny("12/31", "11:00:00"), deny("01/01", "00:00:20"), "01/02/2028 00:00"},
         {"06/01/2026", "12/31/2026", "01/01/2027", "12/31/2027", "01/01/2028"},
         "2028"},
        {"a date line of new year's midnight",
         {deny("12/31", "23:59:59"), "01/01/2027 00:00", deny("01/01", "00:00:30")},
         {"12/31/2026", "01/01/2027"},
         "2027"},
        {"a START as the first full date",
         {deny("03/13", "08:30:00"), shutdown("03/13", "08:40:00"),
          start("03/13/2026", "09:00:00")},
         {"03/13/2026", "03/13/2026", "03/13/2026"},
         "2026"},
        {"a later day on the full date's own day",
         {deny("03/15", "10:00:00"), "03/15/2026 06:00"},
         {"03/15/2026"},
         "2026"},
        {"a date in another form takes the year of the row after it",
         {deny("12/30", "10:00:00"), deny("xx", "10:00:00"), "01/02/2027 00:00"},
         {"12/30/2026", "xx/2027"},
         "2027"},
        {"the full date's own year text, the years before by its value",
         {deny("12/31", "10:00:00"), deny("03/14", "10:00:00"), "03/15/2026x STAMP"},
         {"12/31/2025", "03/14/2026x"},
         "2026x"},
        {"only the first full date settles them; the rows after follow the rule",
         {deny("03/14", "10:00:00"), "03/15/2026 00:00", deny("12/31", "10:00:00"),
          deny("01/01", "00:00:05"), "06/01/2030 00:00", deny("06/01", "10:00:00")},
         {"03/14/2026", "12/31/2026", "01/01/2027", "06/01/2030"},
         "2030"},
        {"PRODUCT rows take no year",
         {"PRODUCT alpha 1.0 floating 4", deny("03/14", "10:00:00"), "03/15/2026 00:00"},
         {"alpha", "03/14/2026"},
         "2026"},
        {"no full date: a denial keeps its bare slash",
         {deny("03/14", "09:00:00")},
         {"03/14/"},
         ""},
        {"no full date: a checkout fails as it always did",
         {out("03/14", "10:00:00"), in("03/14", "11:00:00")},
         {},
         "",
         "out_of_range: Year is out of valid range: 1400..9999"},
    };
    // The same checker applies here, with the rows' dates now settled backwards from the first
    // full date.
    checkYears(cases);
}

// The Summary's dates of leading denials and shutdowns carry the settled year.
TEST(YearRule, TheSummaryDatesLeadingRowsWithTheirYear) {
    // A shutdown and a denial come before the first date line. Their Summary lines should show the
    // years 2026 and 2027 settled from "01/02/2027".
    const auto analyzer =
        test::analyzeLines({"ZKV Report Log Format 3", shutdown("12/31", "23:00:00"),
                            deny("01/01", "08:30:00"), "01/02/2027 00:00"});
    std::ostringstream summary;
    writeSummary(summary, analyzer->events(), analyzer->inputPaths());
    // The Summary is written with CR LF endings. Both leading rows appear with their completed
    // dates, and no START or product is counted.
    EXPECT_EQ(summary.str(), "Log Data Summary For:\r\nC:\\logs\\t.log\r\n\r\nServer Name: \r\n\r\n"
                             "Server Start(s): (0 Total)\r\n\r\n"
                             "Server Shutdown(s): (1 Total)\r\n12/31/2026 23:00:00 \r\n\r\n"
                             "Product(s): (0 Total)\r\n\r\nUsers(s): (0 Total)\r\n\r\n"
                             "Denials(s): (1 Total)\r\n01/01/2027 08:30:00 alpha 1.0 cy \r\n");
}

// The checkout periods, usage over time and the statistics read the settled
// year too: the log of one checkout before its first date line.
TEST(YearRule, EveryStageReadsTheSettledYear) {
    // Statistics and the HTML report are switched on. The test then reads statistics() and
    // charts() from the same analyzer.
    AnalysisOptions options;
    options.statistics.enabled = true;
    options.htmlReport = true;
    const LogAnalyzer analyzer(
        LogText::fromBytes(test::joinLines({"ZKV Report Log Format 3", out("03/14", "10:00:00"),
                                            in("03/14", "11:00:00"), "03/15/2026 00:00"})),
        "t.log", "out", options);
    std::ostringstream durations;
    writeTable(durations,
               UsageDurationRows(analyzer.events(), analyzer.checkoutPeriods().durations), ",");
    EXPECT_EQ(durations.str(),
              "Checkout Date/Time,Checkin Date/Time,Product,Version,User,Duration (HH:MM:SS)\r\n"
              "03/14/2026 10:00:00,03/14/2026 11:00:00,alpha,1.0,ann,01:00:00\r\n");
    std::ostringstream usage;
    writeTable(usage, UsageOverTimeRows(analyzer.events(), analyzer.usageOverTime()), ",");
    EXPECT_NE(usage.str().find("\r\n03/14/2026 10:00:00,1,1,0\r\n"), std::string::npos);
    const UsageStatistics& statistics = *analyzer.statistics();
    // The first time is the 10:00 checkout. 3600 seconds is the hour from 10:00 to 11:00, and the
    // single period starts at midnight of 03/14/2026, all in the back-filled year.
    EXPECT_EQ(statistics.firstTime(), eventTime("03/14/2026", "10:00:00"));
    EXPECT_EQ(statistics.observedSeconds(), 3600);
    ASSERT_EQ(statistics.periods().size(), 1u);
    EXPECT_EQ(statistics.periods()[0].start, eventTime("03/14/2026", "00:00:00"));
    EXPECT_EQ(analyzer.charts()->firstTime(), eventTime("03/14/2026", "10:00:00"));
}

// In an ISV log, the "01/01" and "03/14" rows keep their bare month/day even after a daemon start
// with a full date and a two-token date line.
TEST(YearRule, IsvDatesAreNeverCompleted) {
    const auto analyzer = test::analyzeLines({
        "12/30/2012 07:59:58 (vend) ISV daemon started (pid 42)",
        "01/01 00:00:10 (vend) OUT: alpha v1.0 floating ann@hosta",
        "01/01/2013 STAMP",
        "03/14 00:00:20 (vend) Shutdown requested",
    });
    // Only two event rows result, and the test reads the OUT and shutdown dates from them.
    ASSERT_EQ(analyzer->events().rows().size(), 2u);
    EXPECT_EQ(analyzer->events().rowText(0).at(1), "01/01");
    EXPECT_EQ(analyzer->events().rowText(1).at(1), "03/14");
}

// The shipped example crosses a new year with two checkins at 00:00.
TEST(YearRule, TheReportExampleCrossesOneNewYear) {
    // Reads the example report log from the folder given by ZKV_EXAMPLES_DIR, with "out" as the
    // output folder.
    const LogAnalyzer analyzer(ZKV_EXAMPLES_DIR "/report.log", "out");
    std::vector<std::string> newYearRows;
    for (std::size_t i = 0; i < analyzer.events().rows().size(); ++i) {
        const std::vector<std::string> cells = analyzer.events().rowText(i);
        // Collects each row dated 01/01 as its kind, date and time, so the expected list shows
        // which rows the rule moved into the new year.
        if (cells.at(1).starts_with("01/01")) {
            newYearRows.push_back(cells.at(0) + " " + cells.at(1) + " " + cells.at(2));
        }
    }
    // Both checkins at 00:00 on 01/01 fall in 2013, with one advance only, and a later checkout
    // that morning stays in the same year.
    EXPECT_EQ(newYearRows,
              (std::vector<std::string>{"IN 01/01/2013 00:00:20", "IN 01/01/2013 00:00:50",
                                        "OUT 01/01/2013 09:12:00"}));
    EXPECT_EQ(analyzer.events().year(), "2013");
}

} // namespace
} // namespace zkv
