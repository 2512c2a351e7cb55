// The usage statistics as a stage: with them on, every dated event's time must
// be readable, and the first that is not raises the error eventTime gives for
// it, after the errors of the other stages; without them nothing of this is
// read. Calendar periods on counted time.
#include "AnalysisTestSupport.h"
#include "ReportSet.h"
#include "StatisticsCalendar.h"
#include "UsageStatistics.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <gtest/gtest.h>

namespace zkv::test {
namespace {

const std::string header = "ZKV Report Log Format 3, written by srv";
const std::string start = "START srv 03/04/2024 08:00:00";
const std::string out =
    "OUT alpha 1.0 floating ann ws /dev/pts/1 1 1 0 h1 0 0 0 0 0 03/04 09:00:00";
const std::string in = "IN USER_CHECKIN alpha 1.0 ann ws /dev/pts/1 1 0 0 h1 03/04 10:00:00";
const std::string shutdown = "SHUTDOWN admin ws 03/04 11:00:00";
const std::string isvStart = "03/04/2024 08:00:00 (vend) Server started on srv for: alpha";
const std::string isvOut = "03/04/2024 09:00:00 (vend) OUT: alpha v1.0 floating ann@ws";

std::string deny(const std::string& date, const std::string& time) {
    return "DENY alpha 1.0 bob ws /dev/pts/2 -4 1 0 " + date + " " + time;
}

const std::string monthError = "out_of_range: Month number is out of range 1..12";
const std::string dayError = "out_of_range: Day of month value is out of range 1..31";
const std::string yearError = "out_of_range: Year is out of valid range: 1400..9999";

std::string outcome(const std::vector<std::string>& lines, bool statistics) {
    AnalysisOptions options;
    options.statistics.enabled = statistics;
    return raisedBy([&] {
        const LogAnalyzer analyzer(LogText::fromBytes(joinLines(lines)), "t.log", "out", options);
        EXPECT_EQ(analyzer.statistics() != nullptr, statistics);
    });
}

TEST(Statistics, NeedReadableTimesAndRaiseAfterTheOtherStages) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::string plain;
        std::string withStatistics;
    } cases[] = {
        {"a denial's date is read only for the statistics",
         {header, start, out, deny("13/04", "09:30:00"), in, shutdown},
         "nothing raised",
         monthError},
        {"a START's time is read only for the statistics",
         {header, start, out, "START srv 03/04/2024 0930", in, shutdown},
         "nothing raised",
         subscriptError},
        {"the checkout periods' error wins over an earlier bad denial",
         {header, start, deny("13/04", "08:30:00"), out,
          "IN USER_CHECKIN alpha 1.0 ann ws /dev/pts/1 1 0 0 h1 03/45 10:00:00"},
         dayError,
         dayError},
        {"of two bad times the first in log order raises",
         {header, start, out, deny("03/45", "09:10:00"), deny("13/04", "09:20:00"), in},
         "nothing raised",
         dayError},
        {"an ISV log's times are read only for the statistics",
         {isvStart, isvOut, "03/45/2024 10:00:00 (vend) IN: alpha v1.0 floating ann@ws"},
         "nothing raised",
         dayError},
        {"a counted time past the calendar's last year",
         {"12/31/9999 23:00:00 (vend) Server started on srv for: alpha",
          "12/31/9999 23:59:59 (vend) OUT: alpha v1.0 floating ann@ws",
          "12/31/9999 24:00:00 (vend) IN: alpha v1.0 floating ann@ws"},
         "nothing raised",
         yearError},
        {"a first time before the calendar's first year",
         {"01/01/1400 -1:00:00 (vend) Server started on srv for: alpha", isvOut},
         "nothing raised",
         yearError},
        {"an own time before the calendar counts at the time before it",
         {isvStart, isvOut, "01/01/1400 -1:00:00 (vend) IN: alpha v1.0 floating ann@ws"},
         "nothing raised",
         "nothing raised"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.lines, false), c.plain);
        EXPECT_EQ(outcome(c.lines, true), c.withStatistics);
    }
}

TEST(Statistics, WriteThreeMoreReportsOnlyWhenAsked) {
    const std::string log = joinLines({header, start, out, in, shutdown});
    for (const bool statistics : {false, true}) {
        AnalysisOptions options;
        options.statistics.enabled = statistics;
        const LogAnalyzer analyzer(LogText::fromBytes(log), "t.log", "out", options);
        std::vector<std::string> expected = {"out/t_Summary.txt", "out/t_AllEventData.txt",
                                             "out/t_UsageOverTime.csv", "out/t_UsageDuration.csv",
                                             "out/t_TotalDuration.csv"};
        if (statistics) {
            expected.insert(expected.end(), {"out/t_UsageStatistics.csv", "out/t_Concurrency.csv",
                                             "out/t_Denials.csv"});
        }
        EXPECT_EQ(zkv::ReportSet(analyzer).paths(), expected);
    }
}

// An ISV log's line at `date` ("mm/dd/yyyy hh:mm:ss") of event `what`.
std::string isvAt(const std::string& date, const std::string& what) {
    return date + " (vend) " + what;
}
const std::string started = "Server started on srv for: alpha";
const std::string annOut = "OUT: alpha v1.0 floating ann@ws";
const std::string annIn = "IN: alpha v1.0 floating ann@ws";
const std::string bobOut = "OUT: beta v1.0 floating bob@ws";
const std::string stopped = "Shutdown requested by admin@ws";

std::vector<std::string> warningsOf(const std::vector<std::string>& lines) {
    AnalysisOptions options;
    options.statistics.enabled = true;
    options.statistics.period = StatisticsPeriod::Month;
    return LogAnalyzer(LogText::fromBytes(joinLines(lines)), "t.log", "out", options).warnings();
}

const std::string forwards = ": the time runs forwards by more than a year; the usage statistics "
                             "count all the time between as observed";
const std::string backwards = ": the time runs backwards by more than an hour; the usage "
                              "statistics count such events at the time before them";

// A year read wrong, or a date thousands of years on, makes all the time
// between observed; gaps of a real log (a server down for a year, two logs a
// year apart) are downtime and no jump.
TEST(Statistics, WarnOfTimeRunningForwardsByMoreThanAYearWhileObserved) {
    const std::string first = "03/04/2024 08:00:00";
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> warnings;
    } cases[] = {
        {"366 days on", {isvAt(first, started), isvAt("03/05/2025 08:00:00", annOut)}, {}},
        {"366 days and a second on",
         {isvAt(first, started), isvAt("03/05/2025 08:00:01", annOut)},
         {"line 2" + forwards}},
        {"a date thousands of years on, then back",
         {isvAt(first, started), isvAt("03/04/2024 09:00:00", annOut),
          isvAt("12/30/9999 08:00:00", annIn), isvAt("03/04/2024 10:00:00", annOut),
          isvAt("12/30/9999 09:00:00", annIn)},
         {"line 3" + forwards, "line 4" + backwards}},
        {"back first, then on",
         {isvAt(first, started), isvAt("03/04/2024 06:00:00", annOut),
          isvAt("01/01/2113 00:00:00", annIn)},
         {"line 2" + backwards, "line 3" + forwards}},
        {"a server down for years",
         {isvAt(first, started), isvAt("03/04/2024 09:00:00", stopped),
          isvAt("03/04/2030 08:00:00", started), isvAt("03/04/2030 09:00:00", annOut)},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(warningsOf(c.lines), c.warnings);
    }
}

TEST(Statistics, AJoinOfTwoLogsYearsApartIsNoJump) {
    const ScratchDir dir;
    const std::vector<std::string> paths = {
        dir.write("a.log", joinLines({isvAt("03/04/2020 08:00:00", started),
                                      isvAt("03/04/2020 09:00:00", annOut), ""})),
        dir.write("b.log", joinLines({isvAt("03/04/2024 08:00:00", started),
                                      isvAt("03/04/2024 09:00:00", annIn), ""}))};
    AnalysisOptions options;
    options.statistics.enabled = true;
    const LogAnalyzer analyzer(paths, dir.path().string(), options);
    EXPECT_EQ(analyzer.warnings(), std::vector<std::string>{});
    ASSERT_NE(analyzer.statistics(), nullptr);
    EXPECT_EQ(analyzer.statistics()->periods().size(), 2u);
}

// The builder takes events from any source: a denial whose names were first
// seen without positions, then with them, still settles its burst when the
// pair checks out.
TEST(Statistics, BuilderKeepsOneDenialRecordPerPairOfNames) {
    StatisticsOptions options;
    options.enabled = true;
    UsageStatistics::Builder builder(options, 1, 1, true);
    const auto event = [](EventKind kind, std::int64_t time, std::uint32_t product,
                          std::uint32_t user) {
        TimelineEvent e;
        e.kind = kind;
        e.time = 2460311LL * 86400 + time;
        e.product = product;
        e.user = user;
        e.value = kind == EventKind::Out ? 1 : 0;
        if (kind == EventKind::Deny) {
            e.deniedProduct = "alpha";
            e.deniedUser = "ann";
        }
        return e;
    };
    constexpr std::uint32_t none = TimelineEvent::none;
    builder.add(event(EventKind::Deny, 0, none, none), 0);
    builder.add(event(EventKind::Deny, 100, 0, 0), 1);
    builder.add(event(EventKind::Out, 105, 0, 0), 2);
    builder.add(event(EventKind::In, 200, 0, 0), 3);
    const UsageStatistics statistics = builder.finish();
    ASSERT_EQ(statistics.denials().size(), 1u);
    EXPECT_EQ(statistics.denials()[0].denials, 2u);
    EXPECT_EQ(statistics.denials()[0].trueDenials, 1u); // the first burst; the second is folded
}

std::int64_t timeOf(unsigned short year, unsigned short month, unsigned short day,
                    std::int64_t seconds = 0) {
    return std::int64_t(boost::gregorian::date(year, month, day).day_number()) * 86400 + seconds;
}

TEST(StatisticsCalendar, SpansTheDateLibrarysYears) {
    EXPECT_EQ(calendarFirstTime, timeOf(1400, 1, 1));
    EXPECT_EQ(calendarEndTime, timeOf(9999, 12, 31) + 86400);
}

TEST(StatisticsCalendar, NamesEachPeriodByItsNominalStart) {
    using P = StatisticsPeriod;
    const std::int64_t lastSecond = 86399;
    const struct {
        const char* name;
        P period;
        std::int64_t time;
        std::int64_t start;
        std::int64_t next;
    } cases[] = {
        {"an hour", P::Hour, timeOf(2024, 3, 4, 8 * 3600 + 59 * 60), timeOf(2024, 3, 4, 8 * 3600),
         timeOf(2024, 3, 4, 9 * 3600)},
        {"a day's last second", P::Day, timeOf(2024, 3, 4, lastSecond), timeOf(2024, 3, 4),
         timeOf(2024, 3, 5)},
        {"a Monday starts its own week", P::Week, timeOf(2024, 4, 29), timeOf(2024, 4, 29),
         timeOf(2024, 5, 6)},
        {"a Sunday night ends the week of the Monday before", P::Week,
         timeOf(2024, 5, 5, lastSecond), timeOf(2024, 4, 29), timeOf(2024, 5, 6)},
        {"a week across a year end", P::Week, timeOf(2025, 1, 1), timeOf(2024, 12, 30),
         timeOf(2025, 1, 6)},
        {"February of a leap year", P::Month, timeOf(2024, 2, 29, lastSecond), timeOf(2024, 2, 1),
         timeOf(2024, 3, 1)},
        {"December", P::Month, timeOf(2023, 12, 31), timeOf(2023, 12, 1), timeOf(2024, 1, 1)},
        {"the calendar's last month", P::Month, timeOf(9999, 12, 31), timeOf(9999, 12, 1),
         INT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(periodStart(c.time, c.period), c.start);
        EXPECT_EQ(nextPeriodStart(c.start, c.period), c.next);
    }
}

} // namespace
} // namespace zkv::test
