// The usage statistics as a stage: with them on, every dated event's time must
// be readable, and the first that is not raises the error eventTime gives for
// it, after the errors of the other stages; without them nothing of this is
// read. Calendar periods on counted time.
#include "AnalysisTestSupport.h"
#include "MappingOf.h"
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

// Builds a DENY line for bob with the given date and time, so a case can put a denial with a bad
// month (13) or day (45) anywhere in a log without touching the other lines.
std::string deny(const std::string& date, const std::string& time) {
    return "DENY alpha 1.0 bob ws /dev/pts/2 -4 1 0 " + date + " " + time;
}

// The exact texts raisedBy is expected to return for an out-of-range month, day or year. The cases
// compare them word for word, so any change in that wording fails these tests.
const std::string monthError = "out_of_range: Month number is out of range 1..12";
const std::string dayError = "out_of_range: Day of month value is out of range 1..31";
const std::string yearError = "out_of_range: Year is out of valid range: 1400..9999";

// Runs the whole analysis of the joined lines with the statistics stage on or off, and returns
// what raisedBy reports ("nothing raised" when the constructor returns). The inner check, which
// runs only if construction succeeds, confirms that statistics() is non-null exactly when the
// stage was enabled.
std::string outcome(const std::vector<std::string>& lines, bool statistics) {
    AnalysisOptions options;
    options.statistics.enabled = statistics;
    return raisedBy([&] {
        const LogAnalyzer analyzer(LogText::fromBytes(joinLines(lines)), "t.log", "out", options);
        EXPECT_EQ(analyzer.statistics() != nullptr, statistics);
    });
}

// Each case runs twice. The plain run shows which error the other stages raise on their own; the
// run with statistics shows that the statistics stage adds its error only after them. For example,
// in the third case the IN line's day 45 breaks the checkout periods either way, so dayError wins
// over the earlier month-13 denial even with statistics on.
TEST(Statistics, NeedReadableTimesAndRaiseAfterTheOtherStages) {
    // The plain column is what the log gives without statistics. Most rows differ only with
    // statistics on, because only that stage reads the denial, START and ISV times. The last row
    // shows that an own time before 1400 raises nothing: it is counted at the time before it and
    // is never turned into a calendar date.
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
        // Tags any failure with the case name, so the failing row can be told apart from the
        // others.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.lines, false), c.plain);
        EXPECT_EQ(outcome(c.lines, true), c.withStatistics);
    }
}

// With statistics off the set holds five paths. Turning them on appends the three statistics
// reports after those five, in that order, because paths() is compared as an ordered vector. Each
// path is the output folder, then the log's stem "t", then a fixed suffix.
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
            // Inserted at the end, so the test also fixes the order: the statistics reports come
            // after every plain report.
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

// Runs a monthly statistics analysis and returns its warnings in the order they were raised. Each
// warning begins with "line N", naming the line that caused it.
std::vector<std::string> warningsOf(const std::vector<std::string>& lines) {
    AnalysisOptions options;
    options.statistics.enabled = true;
    options.statistics.period = StatisticsPeriod::Month;
    return LogAnalyzer(LogText::fromBytes(joinLines(lines)), "t.log", "out", options).warnings();
}

// Endings that the cases append to a "line N" prefix. The first marks a forward jump of more than
// a year; the second marks a backward step of more than an hour.
const std::string forwards = ": the time runs forwards by more than a year; the usage statistics "
                             "count all the time between as observed";
const std::string backwards = ": the time runs backwards by more than an hour; the usage "
                              "statistics count such events at the time before them";

// A year read wrong, or a date thousands of years on, makes all the time
// between observed; gaps of a real log (a server down for a year, two logs a
// year apart) are downtime or a missing log, and no jump.
TEST(Statistics, WarnOfTimeRunningForwardsByMoreThanAYearWhileObserved) {
    // From 03/04/2024 to 03/05/2025 is exactly 366 days, since the leap day of 2024 lies before
    // the start. That span raises no warning, and one second more does.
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
    // Every case compares the full warning list, so an extra or missing warning fails just as a
    // wrong text does.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(warningsOf(c.lines), c.warnings);
    }
}

// The first log ends at 03/04/2020 09:00 and the second starts at 03/04/2024 08:00. The gap is
// warned about as uncovered time, not as a forward jump, and it adds no periods of its own.
TEST(Statistics, AJoinOfTwoLogsYearsApartIsAMissingLogAndNoJump) {
    const ScratchDir dir;
    const std::vector<std::string> paths = {
        dir.write("a.log", joinLines({isvAt("03/04/2020 08:00:00", started),
                                      isvAt("03/04/2020 09:00:00", annOut), ""})),
        dir.write("b.log", joinLines({isvAt("03/04/2024 08:00:00", started),
                                      isvAt("03/04/2024 09:00:00", annIn), ""}))};
    AnalysisOptions options;
    options.statistics.enabled = true;
    // This constructor reads the listed files as one log and writes to the scratch folder.
    const LogAnalyzer analyzer(paths, dir.path().string(), options);
    // 2024 is a leap year: 1461 days from 03/04/2020 to 03/04/2024.
    EXPECT_EQ(analyzer.warnings(),
              std::vector<std::string>{"no log covers 03/04/2020 09:00:00 \u2013 03/04/2024 "
                                       "08:00:00 (1460 days 23:00:00): it counts as not observed"});
    ASSERT_NE(analyzer.statistics(), nullptr);
    // Only the two observed stretches give periods, so the four years between them add none.
    EXPECT_EQ(analyzer.statistics()->periods().size(), 2u);
}

// A period's rows are final once the next one opens, so the rows of a log
// that spans a century do not stay in the job's memory: past the budget they
// live in the spill file in the output folder, and read the same.
TEST(Statistics, KeepTheRowsOfAFarDateInTheSpillFile) {
    // From 03/04/2013 to 03/04/2113 is 100 × 365 days plus 24 leap days (2016 to 2112, without
    // 2100), which is 36524 days. Counting both the first and the last day gives the 36525 periods
    // asserted below.
    const std::string log =
        joinLines({isvAt("03/04/2013 08:00:00", started), isvAt("03/04/2013 09:00:00", annOut),
                   isvAt("03/04/2113 09:00:00", bobOut), isvAt("03/04/2113 10:00:00", annIn)});
    const ScratchDir spilled;
    const ScratchDir inMemory;
    std::string reports[2];
    // Runs once with a 1 MiB budget and once with the default, each into its own folder. The two
    // usage-statistics reports can then be compared byte for byte. reports[1] holds the budget
    // run.
    for (const bool budget : {true, false}) {
        SCOPED_TRACE(budget ? "a budget of a MiB" : "the default budget");
        const ScratchDir& folder = budget ? spilled : inMemory;
        AnalysisOptions options;
        options.statistics.enabled = true;
        if (budget) {
            options.memoryBudget = std::size_t(1) << 20;
        }
        const LogAnalyzer analyzer(LogText::fromBytes(log), "t.log", folder.path().string(),
                                   options);
        const UsageStatistics* statistics = analyzer.statistics();
        ASSERT_NE(statistics, nullptr);
        // A century of days for two products: 5.8 MB of rows.
        ASSERT_EQ(statistics->periods().size(), 36525u);
        // Under the budget, both the last period's row for product 1 and the start of the period
        // array must lie in a mapping whose name contains the output folder. That shows the rows
        // are read from the spill file there.
        if (budget) {
            for (const void* at : {static_cast<const void*>(&statistics->at(36524, 1)),
                                   static_cast<const void*>(statistics->periods().data())}) {
                EXPECT_NE(mappingOf(at).find(folder.path().string() + "/"), std::string::npos)
                    << mappingOf(at);
            }
        }
        ReportSet(analyzer).writeAll();
        std::ifstream written(folder.path() / "t_UsageStatistics.csv", std::ios::binary);
        // The whole report is read as binary, so line endings are compared unchanged.
        reports[budget].assign(std::istreambuf_iterator<char>(written), {});
    }
    // More than 50 bytes for each of the 36525 × 2 rows guards against both reports being empty
    // and so trivially equal. EXPECT_TRUE on == avoids printing megabytes of text when they
    // differ.
    EXPECT_GT(reports[1].size(), 36525u * 2 * 50);
    EXPECT_TRUE(reports[0] == reports[1]);
}

// The builder takes events from any source: a denial whose names were first
// seen without positions, then with them, still settles its burst when the
// pair checks out.
TEST(Statistics, BuilderKeepsOneDenialRecordPerPairOfNames) {
    StatisticsOptions options;
    options.enabled = true;
    // Fed with TimelineEvents directly, with no log parsing, so a denial can be given with and
    // then without product and user indices.
    UsageStatistics::Builder builder(options, 1, 1, true);
    // Times are a fixed day count × 86400 plus the offset, on the same scale as timeOf. Only Out
    // carries value 1. Deny events also carry their names as text, which lets the builder pair a
    // denial whose indices are none with one that has them.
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
    // The first denial, at 0, has no indices. The second, at 100, has indices 0 and 0. The
    // checkout at 105 and checkin at 200 follow for that same pair.
    builder.add(event(EventKind::Deny, 0, none, none), 0);
    builder.add(event(EventKind::Deny, 100, 0, 0), 1);
    builder.add(event(EventKind::Out, 105, 0, 0), 2);
    builder.add(event(EventKind::In, 200, 0, 0), 3);
    const UsageStatistics statistics = builder.finish();
    ASSERT_EQ(statistics.denials().size(), 1u);
    // The index-less denial and the indexed one share one record, so its count is 2.
    EXPECT_EQ(statistics.denials()[0].denials, 2u);
    EXPECT_EQ(statistics.denials()[0].trueDenials, 1u); // the first burst; the second is folded
}

// Seconds on the scale of boost's day_number, the Julian day number: 86400 per day plus the
// seconds into the day. boost::gregorian::date throws for a year outside 1400..9999.
std::int64_t timeOf(unsigned short year, unsigned short month, unsigned short day,
                    std::int64_t seconds = 0) {
    return std::int64_t(boost::gregorian::date(year, month, day).day_number()) * 86400 + seconds;
}

TEST(StatisticsCalendar, SpansTheDateLibrarysYears) {
    EXPECT_EQ(calendarFirstTime, timeOf(1400, 1, 1));
    // The end is exclusive: the first second after 12/31/9999.
    EXPECT_EQ(calendarEndTime, timeOf(9999, 12, 31) + 86400);
}

// Weeks start on Monday. 01/01/2025 is a Wednesday, so its week opened on 12/30/2024. The last
// month's next start is INT64_MAX, because no month follows it in the calendar.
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
        // periodStart rounds a time down to the start of its period; nextPeriodStart is applied to
        // that start, not to the time.
        EXPECT_EQ(periodStart(c.time, c.period), c.start);
        EXPECT_EQ(nextPeriodStart(c.start, c.period), c.next);
    }
}

// A job whose rows (periods with observed time, times products) would pass
// the bound is refused, naming the span; the rows are counted as time moves
// on, before any is made.
TEST(Statistics, RefuseAJobOfMoreRowsThanTheBound) {
    const std::string first = "03/04/2024 08:00:00";
    const std::string betaOut = "OUT: beta v1.0 floating bob@ws";
    // Builds the exact refusal text: the span, the limit, and the period count with its unit and
    // product count.
    const auto refusal = [](const std::string& from, const std::string& to, std::uint64_t limit,
                            std::int64_t periods, const std::string& products) {
        return "TooManyStatisticsRowsException: The usage statistics from " + from + " to " + to +
               " would have more than " + std::to_string(limit) + " rows (" +
               std::to_string(periods) + " " + products +
               "): limit the time with --from and --to, or choose a longer --period";
    };
    // Whole hours between two 08:00 times, so the division is exact. This is the count the refusal
    // must name without walking through the hours.
    const std::int64_t farHours =
        (timeOf(9999, 12, 30, 8 * 3600) - timeOf(2024, 3, 4, 8 * 3600)) / 3600;
    // In the first case, 08:00 to 17:59:59 covers hours 8 through 17, ten rows, which equals the
    // limit of 10 and passes. In the downtime case, only the 03/04 08 hour and the 03/05 08 and 09
    // hours are observed, three rows within a limit of 3.
    const struct {
        const char* name;
        StatisticsPeriod period;
        std::uint64_t maxRows;
        std::vector<std::string> lines;
        std::string raised;
    } cases[] = {
        {"ten hours for one product, ten rows",
         StatisticsPeriod::Hour,
         10,
         {isvAt(first, started), isvAt("03/04/2024 08:30:00", annOut),
          isvAt("03/04/2024 17:59:59", annIn)},
         "nothing raised"},
        {"a second into an eleventh hour",
         StatisticsPeriod::Hour,
         10,
         {isvAt(first, started), isvAt("03/04/2024 08:30:00", annOut),
          isvAt("03/04/2024 18:00:01", annIn)},
         refusal("03/04/2024 08:00:00", "03/04/2024 18:00:01", 10, 11, "hours for 1 product")},
        {"a date thousands of years on, refused before its hours are walked",
         StatisticsPeriod::Hour,
         StatisticsOptions::defaultMaxRows,
         {isvAt(first, started), isvAt("03/04/2024 08:30:00", annOut),
          isvAt("12/30/9999 08:00:00", annIn)},
         refusal("03/04/2024 08:00:00", "12/30/9999 08:00:00", StatisticsOptions::defaultMaxRows,
                 farHours, "hours for 1 product")},
        {"six hours for two products",
         StatisticsPeriod::Hour,
         10,
         {isvAt(first, started), isvAt("03/04/2024 08:30:00", annOut),
          isvAt("03/04/2024 09:00:00", betaOut), isvAt("03/04/2024 13:59:59", annIn)},
         refusal("03/04/2024 08:00:00", "03/04/2024 13:59:59", 10, 6, "hours for 2 products")},
        {"hours of downtime make no rows",
         StatisticsPeriod::Hour,
         3,
         {isvAt(first, started), isvAt("03/04/2024 08:30:00", annOut),
          isvAt("03/04/2024 09:00:00", stopped), isvAt("03/05/2024 08:00:00", started),
          isvAt("03/05/2024 08:30:00", annOut), isvAt("03/05/2024 09:30:00", annIn)},
         "nothing raised"},
        {"ten years of months",
         StatisticsPeriod::Month,
         100,
         {isvAt(first, started), isvAt("03/04/2024 08:30:00", annOut),
          isvAt("03/04/2034 09:00:00", annIn)},
         refusal("03/04/2024 08:00:00", "03/04/2034 09:00:00", 100, 120, "months for 1 product")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysisOptions options;
        options.statistics.enabled = true;
        options.statistics.period = c.period;
        // maxRows is set per case, and the far-date case uses the default bound.
        options.statistics.maxRows = c.maxRows;
        EXPECT_EQ(raisedBy([&] {
                      const LogAnalyzer analyzer(LogText::fromBytes(joinLines(c.lines)), "t.log",
                                                 "out", options);
                  }),
                  c.raised);
    }
}

// walked counts the period starts after the nominal start that fall at or before to.
// periodsBetween must reach the same count directly. For the calendar's months, January 1400 to
// December 9999 gives 8599 × 12 + 11 = 103199, and the loop ends because December 9999's next
// start is INT64_MAX. When from equals to, both counts are 0.
TEST(StatisticsCalendar, CountsPeriodsWithoutWalkingThem) {
    using P = StatisticsPeriod;
    const struct {
        const char* name;
        P period;
        std::int64_t from;
        std::int64_t to;
    } cases[] = {
        {"hours across a day", P::Hour, timeOf(2024, 3, 4, 3600), timeOf(2024, 3, 6, 1800)},
        {"days across a leap day", P::Day, timeOf(2024, 2, 27, 600), timeOf(2024, 3, 2)},
        {"a century of days", P::Day, timeOf(2013, 3, 4), timeOf(2113, 3, 4, 36000)},
        {"weeks across a year end", P::Week, timeOf(2024, 12, 20), timeOf(2025, 2, 3)},
        {"months across year ends", P::Month, timeOf(2023, 11, 30), timeOf(2026, 2, 28)},
        {"the calendar's months to its last", P::Month, timeOf(1400, 1, 1), timeOf(9999, 12, 31)},
        {"the time the period starts at", P::Day, timeOf(2024, 3, 4), timeOf(2024, 3, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The nominal start can lie before from. For example, 02/27/2024 00:10 starts its day at
        // midnight.
        const std::int64_t nominal = periodStart(c.from, c.period);
        std::int64_t walked = 0;
        for (std::int64_t s = nominal; nextPeriodStart(s, c.period) <= c.to;
             s = nextPeriodStart(s, c.period)) {
            ++walked;
        }
        EXPECT_EQ(periodsBetween(nominal, c.to, c.period), walked);
    }
}

} // namespace
} // namespace zkv::test
