// The usage statistics of several logs are those of the one log they join
// into: the time between two logs is observed as between two lines, levels
// and owned counts carried, a shutdown before it downtime. A gap longer than
// an hour and than any inside the logs is a missing log: no data, named by a
// warning, and observed again after the rows at its end. Every figure below
// was worked out by hand (period day, product cad).
#include "AnalysisTestSupport.h"
#include "RangeDate.h"
#include "StatisticsRows.h"
#include "Table.h"

#include <sstream>

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

const std::string header = "ZKV Report Log Format 3, written by srv";

std::string start(const std::string& when) {
    return "START srv " + when;
}
// A line of a date and one word: the year of the events after it.
std::string dateLine(const std::string& date) {
    return date + " 00:00";
}
std::string declared(const std::string& count) {
    return "PRODUCT cad 1.0 floating " + count;
}
std::string out(const std::string& user, const std::string& handle, const std::string& count,
                const std::string& when) {
    return "OUT cad 1.0 floating " + user + " ws /dev/pts/1 1 " + count + " 0 " + handle +
           " 0 0 0 0 0 " + when;
}
std::string in(const std::string& user, const std::string& handle, const std::string& count,
               const std::string& when) {
    return "IN USER_CHECKIN cad 1.0 " + user + " ws /dev/pts/1 1 " + count + " 0 " + handle + " " +
           when;
}
std::string shutdown(const std::string& when) {
    return "SHUTDOWN admin ws " + when;
}

std::string logText(const std::vector<std::string>& lines) {
    std::string text = header + "\n";
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// The three statistics reports as they are written.
std::string reportsOf(const LogAnalyzer& analyzer) {
    const UsageStatistics& statistics = *analyzer.statistics();
    const NameList& products = analyzer.events().products();
    std::ostringstream text;
    writeTable(text, UsageStatisticsRows(statistics, products), ",");
    writeTable(text, ConcurrencyRows(statistics, products), ",");
    writeTable(text, DenialRows(statistics), ",");
    return text.str();
}

// Of each period: its start, and cad's owned count, peak, time at peak and
// average, then the time observed, as the usage statistics write them.
std::vector<std::string> periodFigures(const LogAnalyzer& analyzer) {
    std::vector<std::string> figures;
    const auto rows =
        collectRows(UsageStatisticsRows(*analyzer.statistics(), analyzer.events().products()));
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string>& cells = rows[i];
        figures.push_back(cells.at(0) + " owned " + cells.at(2) + " peak " + cells.at(3) + " for " +
                          cells.at(4) + " average " + cells.at(5) + " over " + cells.at(8));
    }
    return figures;
}

// Each level held and the seconds at it or above.
std::vector<std::pair<std::uint32_t, std::int64_t>> concurrencyOf(const UsageStatistics& s) {
    std::vector<std::pair<std::uint32_t, std::int64_t>> levels;
    for (const ConcurrencyLevel& level : s.concurrency(0)) {
        levels.emplace_back(level.level, level.secondsAtLeast);
    }
    return levels;
}

// The logs written under their names in a scratch folder, given in the order added.
struct Logs {
    ScratchDir dir;
    std::vector<std::string> paths;

    void add(const std::string& name, const std::string& bytes) {
        paths.push_back(dir.write(name, bytes));
    }
    std::unique_ptr<LogAnalyzer> analyse(const AnalysisOptions& options) const {
        return std::make_unique<LogAnalyzer>(paths, dir.file("out"), options);
    }
};

struct JoinCase {
    const char* name;
    std::vector<std::vector<std::string>> logs; // in time order, each after the header line
    std::vector<std::string> warnings;
    std::int64_t observed;
    std::int64_t downtime;
    std::int64_t noData;
    std::vector<std::pair<std::uint32_t, std::int64_t>> concurrency;
    std::vector<std::string> periods;
    const char* from = nullptr; // a range, as --from and --to take it
    const char* to = nullptr;
};

const std::string missingLog = ": it counts as not observed";

const JoinCase joinCases[] = {
    {.name = "a rotation a second apart is observed, levels and owned count carried across it",
     .logs = {{start("03/04/2024 20:00:00"), declared("2"), out("ann", "h1", "1", "03/04 22:00:00"),
               out("bob", "h2", "2", "03/04 23:59:59")},
              {dateLine("03/05/2024"), in("ann", "h1", "1", "03/05 00:00:00"),
               in("bob", "h2", "0", "03/05 02:00:00")}},
     .warnings = {},
     // 20:00 to 02:00; 1 from 22:00 to 02:00, 2 for the second between the logs.
     .observed = 6 * 3600,
     .downtime = 0,
     .noData = 0,
     .concurrency = {{1, 4 * 3600}, {2, 1}},
     // 03/04: 7199 s at 1 and 1 s at 2 in 14 400 s: 7201 / 14 400 = 0.50; 03/05
     // carries in the level after the rows at 00:00:00, 1, for two hours.
     .periods = {"03/04/2024 00:00:00 owned 2 peak 2 for 00:00:01 average 0.50 over 04:00:00",
                 "03/05/2024 00:00:00 owned 2 peak 1 for 02:00:00 average 1.00 over 02:00:00"}},
    {.name = "a shutdown at the end of one log and a start in the next is downtime",
     .logs = {{start("03/04/2024 08:00:00"), out("ann", "h1", "1", "03/04 09:00:00"),
               shutdown("03/04 10:00:00")},
              {start("03/06/2024 08:00:00"), out("bob", "h2", "1", "03/06 08:30:00")}},
     .warnings = {},
     // 08:00 to 10:00 and 08:00 to 08:30; down 46 hours between, however long.
     .observed = 2 * 3600 + 1800,
     .downtime = 46 * 3600,
     .noData = 0,
     .concurrency = {{1, 3600}},
     .periods = {"03/04/2024 00:00:00 owned 0 peak 1 for 01:00:00 average 0.50 over 02:00:00",
                 "03/06/2024 00:00:00 owned 0 peak 1 for 00:00:00 average 0.00 over 00:30:00"}},
    {.name = "an hour between two logs is observed",
     .logs = {{start("03/04/2024 22:50:00"), out("ann", "h1", "1", "03/04 23:00:00")},
              {dateLine("03/05/2024"), in("ann", "h1", "0", "03/05 00:00:00"),
               out("bob", "h2", "1", "03/05 00:10:00")}},
     .warnings = {},
     .observed = 80 * 60,
     .downtime = 0,
     .noData = 0,
     .concurrency = {{1, 3600}},
     // 03/04: 3600 / 4200 = 0.857; 03/05 begins after ann's checkin at 00:00:00.
     .periods = {"03/04/2024 00:00:00 owned 0 peak 1 for 01:00:00 average 0.86 over 01:10:00",
                 "03/05/2024 00:00:00 owned 0 peak 1 for 00:00:00 average 0.00 over 00:10:00"}},
    {.name = "an hour and a second between two logs is a missing log",
     .logs = {{start("03/04/2024 22:50:00"), out("ann", "h1", "1", "03/04 22:59:59")},
              {dateLine("03/05/2024"), in("ann", "h1", "0", "03/05 00:00:00"),
               out("bob", "h2", "1", "03/05 00:10:00")}},
     .warnings = {"no log covers 03/04/2024 22:59:59 \u2013 03/05/2024 00:00:00 (01:00:01)" +
                  missingLog},
     // 22:50:00 to 22:59:59 and 00:00 to 00:10; ann's level is held for no time.
     .observed = 599 + 600,
     .downtime = 0,
     .noData = 3601,
     .concurrency = {{1, 0}},
     .periods = {"03/04/2024 00:00:00 owned 0 peak 1 for 00:00:00 average 0.00 over 00:09:59",
                 "03/05/2024 00:00:00 owned 0 peak 1 for 00:00:00 average 0.00 over 00:10:00"}},
    {.name = "after a missing log the level counts after the rows at its end",
     .logs = {{start("03/04/2024 08:00:00"), out("ann", "h1", "1", "03/04 08:00:00"),
               out("bob", "h2", "2", "03/04 08:30:00")},
              {dateLine("03/05/2024"), in("bob", "h2", "1", "03/05 10:00:00"),
               in("ann", "h1", "0", "03/05 11:00:00")}},
     .warnings = {"no log covers 03/04/2024 08:30:00 \u2013 03/05/2024 10:00:00 (1 day 01:30:00)" +
                  missingLog},
     // Level 2 is held at 08:30:00 only; 03/05 begins at 1, after bob's checkin.
     .observed = 1800 + 3600,
     .downtime = 0,
     .noData = 25 * 3600 + 1800,
     .concurrency = {{1, 5400}, {2, 0}},
     .periods = {"03/04/2024 00:00:00 owned 0 peak 2 for 00:00:00 average 1.00 over 00:30:00",
                 "03/05/2024 00:00:00 owned 0 peak 1 for 01:00:00 average 1.00 over 01:00:00"}},
    {.name = "a gap no longer than one inside a later log is observed",
     .logs = {{start("03/04/2024 08:00:00"), out("ann", "h1", "1", "03/04 08:00:00"),
               in("ann", "h1", "0", "03/04 09:00:00")},
              {dateLine("03/05/2024"), out("bob", "h2", "1", "03/05 06:00:00"),
               in("bob", "h2", "0", "03/06 06:00:00")}},
     .warnings = {},
     // 21 hours between the logs, 24 between bob's two lines: 46 hours observed.
     .observed = 46 * 3600,
     .downtime = 0,
     .noData = 0,
     .concurrency = {{1, 25 * 3600}},
     // 3600 / 57 600 = 0.0625; 64 800 / 86 400 = 0.75.
     .periods = {"03/04/2024 00:00:00 owned 0 peak 1 for 01:00:00 average 0.06 over 16:00:00",
                 "03/05/2024 00:00:00 owned 0 peak 1 for 18:00:00 average 0.75 over 24:00:00",
                 "03/06/2024 00:00:00 owned 0 peak 1 for 06:00:00 average 1.00 over 06:00:00"}},
    {.name = "a gap longer than every one inside the logs is a missing log",
     .logs = {{start("03/04/2024 08:00:00"), out("ann", "h1", "1", "03/04 08:00:00"),
               in("ann", "h1", "0", "03/04 09:00:00")},
              {dateLine("03/05/2024"), out("bob", "h2", "1", "03/05 06:00:00"),
               in("bob", "h2", "0", "03/06 02:00:00")}},
     .warnings = {"no log covers 03/04/2024 09:00:00 \u2013 03/05/2024 06:00:00 (21:00:00)" +
                  missingLog},
     .observed = 3600 + 20 * 3600,
     .downtime = 0,
     .noData = 21 * 3600,
     .concurrency = {{1, 21 * 3600}},
     .periods = {"03/04/2024 00:00:00 owned 0 peak 1 for 01:00:00 average 1.00 over 01:00:00",
                 "03/05/2024 00:00:00 owned 0 peak 1 for 18:00:00 average 1.00 over 18:00:00",
                 "03/06/2024 00:00:00 owned 0 peak 1 for 02:00:00 average 1.00 over 02:00:00"}},
    {.name = "days of a missing log",
     .logs = {{start("03/12/2026 08:00:00"), out("ann", "h1", "1", "03/12 14:05:10")},
              {dateLine("03/17/2026"), in("ann", "h1", "0", "03/17 03:05:02"),
               out("bob", "h2", "1", "03/17 04:00:00")}},
     .warnings = {"no log covers 03/12/2026 14:05:10 \u2013 03/17/2026 03:05:02 (4 days 12:59:52)" +
                  missingLog},
     // 08:00:00 to 14:05:10 and 03:05:02 to 04:00:00.
     .observed = 21910 + 3298,
     .downtime = 0,
     .noData = 4 * 86400 + 12 * 3600 + 59 * 60 + 52,
     .concurrency = {{1, 0}},
     .periods = {"03/12/2026 00:00:00 owned 0 peak 1 for 00:00:00 average 0.00 over 06:05:10",
                 "03/17/2026 00:00:00 owned 0 peak 1 for 00:00:00 average 0.00 over 00:54:58"}},
    {.name = "a range that begins in a missing log",
     .logs = {{start("03/04/2024 08:00:00"), out("ann", "h1", "1", "03/04 08:00:00"),
               out("bob", "h2", "2", "03/04 08:30:00")},
              {dateLine("03/05/2024"), in("bob", "h2", "1", "03/05 10:00:00"),
               in("ann", "h1", "0", "03/05 11:00:00")}},
     .warnings = {"no log covers 03/04/2024 08:30:00 \u2013 03/05/2024 10:00:00 (1 day 01:30:00)" +
                  missingLog},
     // From 12:00:00 no data to 10:00:00 the next day; level 2 is never held in it.
     .observed = 3600,
     .downtime = 0,
     .noData = 22 * 3600,
     .concurrency = {{1, 3600}},
     .periods = {"03/05/2024 00:00:00 owned 0 peak 1 for 01:00:00 average 1.00 over 01:00:00"},
     .from = "03/04/2024 12:00:00"},
    {.name = "a range that ends in a missing log",
     .logs = {{start("03/04/2024 08:00:00"), out("ann", "h1", "1", "03/04 08:00:00"),
               out("bob", "h2", "2", "03/04 08:30:00")},
              {dateLine("03/05/2024"), in("bob", "h2", "1", "03/05 10:00:00"),
               in("ann", "h1", "0", "03/05 11:00:00")}},
     .warnings = {"no log covers 03/04/2024 08:30:00 \u2013 03/05/2024 10:00:00 (1 day 01:30:00)" +
                  missingLog},
     // 08:00 to 08:30 observed, then no data to the range's end at 12:00:00.
     .observed = 1800,
     .downtime = 0,
     .noData = 3 * 3600 + 1800,
     .concurrency = {{1, 1800}, {2, 0}},
     .periods = {"03/04/2024 00:00:00 owned 0 peak 2 for 00:00:00 average 1.00 over 00:30:00"},
     .to = "03/04/2024 12:00:00"},
};

TEST(JoinedStatistics, RotationsAndMissingLogsWorkedOutByHand) {
    for (const JoinCase& c : joinCases) {
        SCOPED_TRACE(c.name);
        Logs logs;
        std::vector<std::string> oneLog;
        for (std::size_t k = 0; k < c.logs.size(); ++k) {
            logs.add("lic.log." + std::to_string(c.logs.size() - 1 - k), logText(c.logs[k]));
            oneLog.insert(oneLog.end(), c.logs[k].begin(), c.logs[k].end());
        }
        AnalysisOptions options;
        options.statistics.enabled = true;
        if (c.from != nullptr) {
            options.statistics.from = readRangeFrom(c.from);
        }
        if (c.to != nullptr) {
            options.statistics.to = readRangeTo(c.to);
        }
        const auto analyzer = logs.analyse(options);
        const UsageStatistics& statistics = *analyzer->statistics();
        EXPECT_EQ(analyzer->warnings(), c.warnings);
        EXPECT_EQ(statistics.observedSeconds(), c.observed);
        EXPECT_EQ(statistics.downtimeSeconds(), c.downtime);
        EXPECT_EQ(statistics.noDataSeconds(), c.noData);
        EXPECT_EQ(concurrencyOf(statistics), c.concurrency);
        EXPECT_EQ(periodFigures(*analyzer), c.periods);
        // Without a missing log, the logs are the one log of their lines.
        if (c.warnings.empty()) {
            const LogAnalyzer one(LogText::fromBytes(logText(oneLog)), "lic.log", "out", options);
            EXPECT_EQ(reportsOf(*analyzer), reportsOf(one));
        }
    }
}

// A range without observed time says what the logs cover, from the first
// dated event of the earliest to the last of the newest.
TEST(JoinedStatistics, ARangeWithoutObservedTimeSaysWhatTheLogsCover) {
    const struct {
        const char* name;
        const char* from;
        const char* to;
        std::string error;
    } cases[] = {
        {"after the logs", "04/01/2024", nullptr,
         "NoObservedTimeException: No observed time from 04/01/2024 00:00:00 on; the logs cover "
         "03/04/2024 08:00:00 \u2013 03/05/2024 11:00:00"},
        {"inside a missing log", "03/04/2024 12:00:00", "03/04/2024 13:00:00",
         "NoObservedTimeException: No observed time between 03/04/2024 12:00:00 and 03/04/2024 "
         "13:00:00; the logs cover 03/04/2024 08:00:00 \u2013 03/05/2024 11:00:00"},
    };
    Logs logs;
    logs.add("lic.log.1",
             logText({start("03/04/2024 08:00:00"), out("ann", "h1", "1", "03/04 08:00:00"),
                      out("bob", "h2", "2", "03/04 08:30:00")}));
    logs.add("lic.log", logText({dateLine("03/05/2024"), in("bob", "h2", "1", "03/05 10:00:00"),
                                 in("ann", "h1", "0", "03/05 11:00:00")}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysisOptions options;
        options.statistics.enabled = true;
        options.statistics.from = readRangeFrom(c.from);
        if (c.to != nullptr) {
            options.statistics.to = readRangeFrom(c.to);
        }
        EXPECT_EQ(raisedBy([&] { logs.analyse(options); }), c.error);
    }
}

} // namespace
} // namespace zkv::test
