// The generated logs against the analysis itself: every line the generator
// counts as an event must become an event row, and the mix must be the one the
// benchmarks claim to measure; a log with the rhythm must show it, and a
// rotated log must be the whole log cut as a server cuts it.
#include "LogGenerator.h"

#include "EventTime.h"
#include "GzipLog.h"
#include "LogAnalyzer.h"
#include "TestFiles.h"
#include "TextOps.h"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

namespace {

using zkv::EventKind;
using zkv::LogAnalyzer;
using zkv::LogFormat;
using zkv::LogText;
using zkv::bench::GeneratedFormat;
using zkv::bench::generateLog;
using zkv::bench::LogOptions;
using zkv::bench::LogShape;
using zkv::bench::LogStats;
namespace column = zkv::column;

struct GeneratedCase {
    const char* name;
    GeneratedFormat format;
    LogShape shape;
    std::uint64_t bytes;
    std::size_t products; // expected in the analysis
    std::size_t users;    // 0: as many as the generator reports
};

const GeneratedCase generatedCases[] = {
    {"report_busy", GeneratedFormat::ReportLog, LogShape::Busy, 1500000, 20, 500},
    {"isv_busy", GeneratedFormat::IsvLog, LogShape::Busy, 1500000, 20, 500},
    {"report_never_checked_in", GeneratedFormat::ReportLog, LogShape::NeverCheckedIn, 1000000, 20,
     500},
    {"isv_never_checked_in", GeneratedFormat::IsvLog, LogShape::NeverCheckedIn, 1000000, 20, 500},
    {"report_many_names", GeneratedFormat::ReportLog, LogShape::ManyNames, 1000000, 2000, 0},
    {"isv_many_names", GeneratedFormat::IsvLog, LogShape::ManyNames, 1000000, 2000, 0},
};

void PrintTo(const GeneratedCase& c, std::ostream* out) {
    *out << c.name;
}

std::size_t countKind(const LogAnalyzer& analyzer, EventKind kind) {
    const auto& rows = analyzer.events().rows();
    return std::size_t(
        std::count_if(rows.begin(), rows.end(), [&](const auto& row) { return row.kind == kind; }));
}

class GeneratedLogTest : public testing::TestWithParam<GeneratedCase> {};

TEST_P(GeneratedLogTest, AnalysisTakesEveryEventLine) {
    const GeneratedCase& c = GetParam();
    LogOptions options;
    options.format = c.format;
    options.shape = c.shape;
    options.targetBytes = c.bytes;
    LogStats stats;
    std::string log = generateLog(options, &stats);
    ASSERT_EQ(log.size(), stats.bytes);

    const LogAnalyzer analyzer(LogText::fromBytes(std::move(log)), "generated.log", "out");
    const bool report = c.format == GeneratedFormat::ReportLog;
    EXPECT_EQ(analyzer.format(), report ? LogFormat::ReportLog : LogFormat::IsvLog);
    EXPECT_EQ(analyzer.input().text().lineCount(),
              stats.lines + 1); // the last LF ends an empty line
    EXPECT_EQ(analyzer.events().rows().size(), stats.events);
    EXPECT_EQ(countKind(analyzer, EventKind::Out), stats.checkouts);
    EXPECT_EQ(countKind(analyzer, EventKind::In), stats.checkins);
    EXPECT_EQ(countKind(analyzer, EventKind::Product), stats.productLines);
    EXPECT_EQ(analyzer.events().denialRows().size(), stats.denials);
    EXPECT_EQ(analyzer.events().startRows().size(), stats.starts);
    EXPECT_EQ(analyzer.events().shutdownRows().size(), stats.shutdowns);
    EXPECT_EQ(analyzer.events().products().size(), c.products);
    EXPECT_EQ(analyzer.events().products().size(), stats.distinctProducts);
    EXPECT_EQ(analyzer.events().users().size(), stats.distinctUsers);
    if (c.users > 0) {
        EXPECT_EQ(analyzer.events().users().size(), c.users);
    }
    EXPECT_EQ(analyzer.events().serverName(), "zkvserv1");

    // Denials among the license requests and returns: declarations do not count.
    const double denialShare =
        double(stats.denials) / double(stats.checkouts + stats.checkins + stats.denials);
    EXPECT_GE(denialShare, 0.01);
    EXPECT_LE(denialShare, 0.03);
    EXPECT_EQ(stats.newYears, 1u);

    if (c.shape == LogShape::NeverCheckedIn) {
        EXPECT_EQ(stats.checkins, 0u);
        EXPECT_EQ(stats.shutdowns, 0u);
        EXPECT_EQ(stats.stillOutAtEnd, stats.checkouts);
    } else {
        EXPECT_EQ(stats.shutdowns, 3u);
        EXPECT_EQ(stats.starts, 4u);
        EXPECT_GT(stats.reusedHandles, 0u);
        EXPECT_GT(stats.neverCheckedIn, 0u);
        EXPECT_GT(stats.stillOutAtEnd, 0u);
    }
    if (c.shape == LogShape::Busy) {
        // In balance: past the first minutes most checkouts come back.
        EXPECT_GT(stats.checkins, stats.checkouts * 8 / 10);
    }
    if (report) {
        EXPECT_EQ(analyzer.events().year(), "2013");
        EXPECT_EQ(analyzer.checkoutPeriods().durations.periods.size(), stats.checkouts);
        const auto& periods = analyzer.checkoutPeriods().durations.periods;
        const auto stillOut = std::size_t(std::count_if(periods.begin(), periods.end(), [](auto p) {
            return p.checkin == zkv::CheckoutPeriod::stillOut;
        }));
        EXPECT_EQ(stillOut, stats.stillOutAtEnd);
    } else if (c.shape != LogShape::NeverCheckedIn) {
        EXPECT_GT(stats.countGroups, 0u);
        EXPECT_GT(stats.detailGroups, 0u);
        EXPECT_GT(stats.noGoodDenials, 0u);
        // A count group reaches the count column; without one the count is 1.
        std::size_t counted = 0;
        for (const auto& row : analyzer.events().rows()) {
            if ((row.kind == EventKind::Out || row.kind == EventKind::In) &&
                analyzer.events().field(row, column::count) != "1") {
                ++counted;
            }
        }
        EXPECT_EQ(counted, stats.countGroups);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, GeneratedLogTest, testing::ValuesIn(generatedCases),
                         [](const auto& shape) { return std::string(shape.param.name); });

// The in-use figure of a report log is the server's: what a checkout adds, its
// checkin (found by handle) takes back; a restart starts from nothing; the
// declared total is never exceeded. The log is long enough for several chunks
// of event rows, so rows in chunks made ahead on the tokenizer's thread are
// read back too.
TEST(GeneratedReportLog, InUseFiguresFollowTheCheckouts) {
    LogOptions options;
    options.targetBytes = 16000000;
    options.seed = 3;
    const LogAnalyzer analyzer(LogText::fromBytes(generateLog(options)), "generated.log", "out");

    std::vector<std::int64_t> inUse(analyzer.events().products().size(), 0);
    std::vector<std::int64_t> total(analyzer.events().products().size(), 0);
    std::map<std::string_view, std::int64_t> openHandles; // handle -> licenses it holds
    std::size_t reused = 0;
    std::map<std::string_view, int> timesOut;
    for (const auto& row : analyzer.events().rows()) {
        switch (row.kind) {
        case EventKind::Product:
            total[row.product] =
                zkv::integerValue(analyzer.events().field(row, column::declaredCount));
            break;
        case EventKind::Shutdown:
            std::fill(inUse.begin(), inUse.end(), 0);
            openHandles.clear();
            break;
        case EventKind::Out: {
            const std::int64_t now = zkv::integerValue(analyzer.events().field(row, column::count));
            const std::int64_t taken = now - inUse[row.product];
            ASSERT_GE(taken, 1);
            ASSERT_LE(taken, 4);
            ASSERT_LE(now, total[row.product]);
            ASSERT_TRUE(
                openHandles.emplace(analyzer.events().field(row, column::handle), taken).second)
                << "a handle that is still out is given again";
            reused += timesOut[analyzer.events().field(row, column::handle)]++ > 0 ? 1u : 0u;
            inUse[row.product] = now;
            break;
        }
        case EventKind::In: {
            const auto held = openHandles.find(analyzer.events().field(row, column::handle));
            ASSERT_NE(held, openHandles.end()) << "a checkin of nothing";
            const std::int64_t now = zkv::integerValue(analyzer.events().field(row, column::count));
            ASSERT_EQ(inUse[row.product] - now, held->second);
            inUse[row.product] = now;
            openHandles.erase(held);
            break;
        }
        case EventKind::Deny:
        case EventKind::Start:
            break;
        }
    }
    EXPECT_GT(reused, 0u);
}

// The year rolls over through the 00:00 rule: the first row of 01/01 comes
// right after a row of 12/31, in the first minute of the day.
TEST(GeneratedReportLog, NewYearIsCarriedByTheFirstMinute) {
    LogOptions options;
    options.targetBytes = 500000;
    const LogAnalyzer analyzer(LogText::fromBytes(generateLog(options)), "generated.log", "out");
    const auto& rows = analyzer.events().rows();
    std::string previousDate;
    for (const auto& row : rows) {
        if (row.kind == EventKind::Product || row.kind == EventKind::Start) {
            continue;
        }
        const std::string date = analyzer.events().columnText(row, column::date);
        if (analyzer.events().field(row, column::date) == "01/01") {
            EXPECT_EQ(date, "01/01/2013");
            EXPECT_EQ(analyzer.events().field(row, column::time).substr(0, 5), "00:00");
            EXPECT_EQ(previousDate, "12/31/2012");
            return;
        }
        previousDate = date;
    }
    FAIL() << "no row of 01/01";
}

TEST(GeneratedLog, SameOptionsGiveTheSameBytes) {
    for (const bool rhythm : {false, true}) {
        SCOPED_TRACE(rhythm ? "rhythm" : "even");
        LogOptions options;
        options.format = GeneratedFormat::IsvLog;
        options.targetBytes = 200000;
        options.seed = 7;
        options.rhythm = rhythm;
        const std::string first = generateLog(options);
        std::string blocks;
        generateLog(options, [&](std::string_view block) { blocks.append(block); });
        EXPECT_EQ(first, generateLog(options));
        EXPECT_EQ(first, blocks);
        EXPECT_EQ(zkv::bench::generateRotatedLog(options, 3),
                  zkv::bench::generateRotatedLog(options, 3));
        options.seed = 8;
        EXPECT_NE(first, generateLog(options));
    }
}

TEST(GeneratedLog, EndsAtTheTarget) {
    struct Target {
        const char* name;
        GeneratedFormat format;
        std::uint64_t bytes;
        std::uint64_t lines;
    };
    const Target targets[] = {
        {"one report line", GeneratedFormat::ReportLog, 0, 1},
        {"inside the product lines", GeneratedFormat::ReportLog, 0, 12},
        {"report lines", GeneratedFormat::ReportLog, 0, 5000},
        {"isv lines", GeneratedFormat::IsvLog, 0, 5000},
        {"report bytes", GeneratedFormat::ReportLog, 300000, 0},
        {"isv bytes", GeneratedFormat::IsvLog, 300001, 0},
        {"lines before bytes", GeneratedFormat::IsvLog, 10000000, 100},
    };
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        LogOptions options;
        options.format = target.format;
        options.targetBytes = target.bytes;
        options.targetLines = target.lines;
        LogStats stats;
        const std::string log = generateLog(options, &stats);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), '\n');
        EXPECT_EQ(std::uint64_t(std::count(log.begin(), log.end(), '\n')), stats.lines);
        if (target.lines > 0) {
            EXPECT_EQ(stats.lines, target.lines);
        } else {
            // The line that reaches the target is the last one.
            const std::size_t lastLineStart = log.rfind('\n', log.size() - 2) + 1;
            EXPECT_GE(log.size(), target.bytes);
            EXPECT_LT(lastLineStart, target.bytes);
        }
        EXPECT_NO_THROW(LogAnalyzer(LogText::fromBytes(log), "generated.log", "out"));
    }
}

TEST(GeneratedLog, NeedsATarget) {
    EXPECT_THROW(generateLog(LogOptions{}), std::invalid_argument);
    LogOptions options;
    options.targetDays = 1;
    EXPECT_FALSE(generateLog(options).empty());
}

TEST(GeneratedLog, RhythmNeedsCheckins) {
    LogOptions options;
    options.targetBytes = 1000;
    options.shape = LogShape::NeverCheckedIn;
    options.rhythm = true;
    EXPECT_THROW(generateLog(options), std::invalid_argument);
}

// ---- the rhythm ----

// Where a dated row of a log with the rhythm falls: its day since the log's
// first (a Monday), its weekday (0 Monday) and its second of the day.
struct When {
    std::int64_t day;
    std::int64_t weekday;
    std::int64_t second;
};

When whenOf(const zkv::EventLog& events, std::size_t eventIndex) {
    static const std::int64_t monday = zkv::eventTime("03/02/2026", "00:00:00");
    const std::int64_t since = events.eventTimeOf(eventIndex) - monday;
    return {since / 86400, since / 86400 % 7, since % 86400};
}

// Two weeks, the second the busier one.
const LogAnalyzer& twoWeeks() {
    static const auto* analyzer = [] {
        LogOptions options;
        options.targetDays = 14;
        options.rhythm = true;
        options.seed = 5;
        return new LogAnalyzer(LogText::fromBytes(generateLog(options)), "week.log", "out");
    }();
    return *analyzer;
}

struct RhythmCase {
    const char* name;
    GeneratedFormat format;
    LogShape shape;
};

class RhythmLogTest : public testing::TestWithParam<RhythmCase> {};

TEST_P(RhythmLogTest, AnalysisTakesEveryEventLine) {
    LogOptions options;
    options.format = GetParam().format;
    options.shape = GetParam().shape;
    options.targetDays = 3;
    options.rhythm = true;
    LogStats stats;
    std::string log = generateLog(options, &stats);
    const LogAnalyzer analyzer(LogText::fromBytes(std::move(log)), "week.log", "out");
    EXPECT_TRUE(analyzer.warnings().empty());
    EXPECT_EQ(analyzer.events().rows().size(), stats.events);
    EXPECT_EQ(countKind(analyzer, EventKind::Out), stats.checkouts);
    EXPECT_EQ(countKind(analyzer, EventKind::In), stats.checkins);
    EXPECT_EQ(analyzer.events().denialRows().size(), stats.denials);
    EXPECT_EQ(analyzer.events().shutdownRows().size(), stats.shutdowns);
    EXPECT_EQ(analyzer.events().users().size(), stats.distinctUsers);
    EXPECT_EQ(stats.shutdowns, 2u); // the nights after a quarter and half of the log
    EXPECT_GT(stats.retries, 0u);
    EXPECT_GT(stats.gaveUp, 0u);
    EXPECT_GT(stats.overnight, 0u);
    EXPECT_GT(stats.batchJobs, 0u);
    if (GetParam().format == GeneratedFormat::ReportLog) {
        // Sessions held overnight and the batch jobs count as still out too.
        const auto& periods = analyzer.checkoutPeriods().durations.periods;
        EXPECT_EQ(std::size_t(std::count_if(
                      periods.begin(), periods.end(),
                      [](auto p) { return p.checkin == zkv::CheckoutPeriod::stillOut; })),
                  stats.stillOutAtEnd);
    }
    // The last line is of the third day.
    const auto& rows = analyzer.events().rows();
    const std::string last = analyzer.events().columnText(rows[rows.size() - 1], column::date);
    EXPECT_EQ(last.substr(0, 5), "03/04");
}

const RhythmCase rhythmCases[] = {
    {"report", GeneratedFormat::ReportLog, LogShape::Busy},
    {"isv", GeneratedFormat::IsvLog, LogShape::Busy},
    {"report_many_names", GeneratedFormat::ReportLog, LogShape::ManyNames},
};

void PrintTo(const RhythmCase& c, std::ostream* out) {
    *out << c.name;
}

INSTANTIATE_TEST_SUITE_P(Formats, RhythmLogTest, testing::ValuesIn(rhythmCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(RhythmLog, DemandFollowsTheWorkingWeek) {
    const LogAnalyzer& analyzer = twoWeeks();
    const zkv::EventLog& events = analyzer.events();
    // Requests (checkouts and denials) by user, hour by hour.
    std::array<double, 2> workHours{};   // Monday to Friday, 09:00 to 17:00, by week
    std::array<double, 2> nights{};      // Monday to Friday, 00:00 to 05:00
    std::array<double, 2> weekendDays{}; // Saturday and Sunday, 09:00 to 17:00
    std::array<std::size_t, 2> denials{};
    std::map<std::int64_t, int> batchNights; // the day each batch night began
    for (std::size_t i = 0; i < events.rows().size(); ++i) {
        const auto& row = events.rows()[i];
        if (row.kind != EventKind::Out && row.kind != EventKind::Deny) {
            continue;
        }
        const When when = whenOf(events, i);
        const std::size_t week = std::size_t(when.day / 7);
        const std::int64_t hour = when.second / 3600;
        if (events.field(row, column::user) == "batch") {
            ASSERT_TRUE(hour >= 22 || hour < 6) << "a batch job at " << when.second;
            ++batchNights[hour >= 22 ? when.day : when.day - 1];
            continue;
        }
        if (row.kind == EventKind::Deny) {
            ++denials[week];
        }
        const bool weekday = when.weekday < 5;
        if (hour >= 9 && hour < 17) {
            (weekday ? workHours : weekendDays)[week] += 1;
        } else if (weekday && hour < 5) {
            nights[week] += 1;
        }
    }
    for (std::size_t week = 0; week < 2; ++week) {
        SCOPED_TRACE(week);
        const double perWorkHour = workHours[week] / (5 * 8);
        EXPECT_GT(perWorkHour, 10 * nights[week] / (5 * 5));
        EXPECT_GT(perWorkHour, 4 * weekendDays[week] / (2 * 8));
    }
    EXPECT_GT(workHours[1], 1.2 * workHours[0]);
    EXPECT_GT(denials[1], 2 * denials[0]);
    EXPECT_GT(denials[0], 0u);
    EXPECT_EQ(batchNights.size(), 14u); // every night
}

TEST(RhythmLog, RefusedUsersRetryEveryFewSecondsAndSomeGiveUp) {
    const zkv::EventLog& events = twoWeeks().events();
    // The last denial of each user and product, until their next request.
    std::map<std::pair<std::string_view, std::string_view>, std::int64_t> refused;
    std::size_t retriedSoon = 0;  // asked again 3 to 10 seconds after a denial
    std::size_t retriedLater = 0; // asked again within a minute, but not so
    std::size_t denials = 0;
    for (std::size_t i = 0; i < events.rows().size(); ++i) {
        const auto& row = events.rows()[i];
        if (row.kind != EventKind::Out && row.kind != EventKind::Deny) {
            continue;
        }
        const std::pair key{events.field(row, column::user), events.field(row, column::product)};
        const std::int64_t time = events.eventTimeOf(i);
        if (const auto last = refused.find(key); last != refused.end()) {
            const std::int64_t gap = time - last->second;
            retriedSoon += gap >= 3 && gap <= 10 ? 1 : 0;
            retriedLater += (gap < 3 || gap > 10) && gap <= 60 ? 1 : 0;
            refused.erase(last);
        }
        if (row.kind == EventKind::Deny) {
            ++denials;
            refused.emplace(key, time);
        }
    }
    ASSERT_GT(denials, 1000u);
    EXPECT_GT(retriedSoon, denials * 7 / 10);
    EXPECT_LT(retriedLater, retriedSoon / 20);
    // Those never asked for again within a minute gave up.
    const std::size_t gaveUp = denials - retriedSoon - retriedLater;
    EXPECT_GT(gaveUp, denials / 20);
}

// Sessions taken in working hours and given back on the next working morning.
TEST(RhythmLog, SomeSessionsSpanANight) {
    const LogAnalyzer& analyzer = twoWeeks();
    const zkv::EventLog& events = analyzer.events();
    std::size_t overnight = 0;
    for (const auto& period : analyzer.checkoutPeriods().durations.periods) {
        if (period.checkin == zkv::CheckoutPeriod::stillOut ||
            events.rows()[period.checkin].kind != EventKind::In ||
            events.field(events.rows()[period.checkout], column::user) == "batch") {
            continue;
        }
        const When out = whenOf(events, period.checkout);
        const When in = whenOf(events, period.checkin);
        overnight += out.weekday < 5 && out.second >= 9 * 3600 && out.second < 18 * 3600 &&
                             in.day - out.day == (out.weekday == 4 ? 3 : 1) &&
                             in.second >= 7 * 3600 + 1800 && in.second < 10 * 3600
                         ? 1
                         : 0;
    }
    EXPECT_GE(overnight, 40u); // of about ten a night
}

// ---- rotation ----

struct RotationCase {
    const char* name;
    GeneratedFormat format;
    bool rhythm;
    std::uint64_t bytes;
    std::uint32_t days;
    std::uint32_t parts;
};

const RotationCase rotationCases[] = {
    {"report_rhythm_by_size", GeneratedFormat::ReportLog, true, 3000000, 0, 6},
    {"report_rhythm_by_days", GeneratedFormat::ReportLog, true, 0, 4, 4},
    {"report_even", GeneratedFormat::ReportLog, false, 1000000, 0, 3},
    {"isv_rhythm", GeneratedFormat::IsvLog, true, 2000000, 0, 5},
    {"one_part", GeneratedFormat::ReportLog, true, 300000, 0, 1},
};

void PrintTo(const RotationCase& c, std::ostream* out) {
    *out << c.name;
}

class RotatedLogTest : public testing::TestWithParam<RotationCase> {};

std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t lf = std::min(text.find('\n'), text.size() - 1);
        lines.push_back(text.substr(0, lf + 1));
        text.remove_prefix(lf + 1);
    }
    return lines;
}

zkv::Tokens tokensOf(std::string_view line) {
    zkv::Tokens tokens;
    zkv::splitText(' ', line.substr(0, line.find('\n')), tokens);
    return tokens;
}

bool isFullDate(std::string_view token) {
    return token.size() == 10 && token[2] == '/' && token[5] == '/';
}

// A report-log line that gives a whole date: a START line or a date and one word.
bool givesFullDate(std::string_view line) {
    const zkv::Tokens tokens = tokensOf(line);
    return (tokens.size() == 2 && isFullDate(tokens[0])) ||
           (!tokens.empty() && tokens[0] == "START");
}

TEST_P(RotatedLogTest, PartsAreTheLogAsAServerRotatesIt) {
    const RotationCase& c = GetParam();
    LogOptions options;
    options.format = c.format;
    options.rhythm = c.rhythm;
    options.targetBytes = c.bytes;
    options.targetDays = c.days;
    options.seed = 11;
    LogStats wholeStats;
    const std::string whole = generateLog(options, &wholeStats);
    const bool report = c.format == GeneratedFormat::ReportLog;

    const zkv::test::ScratchDir dir;
    const std::string path = dir / "lic.log";
    // What a rotation into more parts left goes, up to the first gap.
    zkv::test::writeFile(path + "." + std::to_string(c.parts), "old");
    zkv::test::writeFile(path + "." + std::to_string(c.parts + 1) + ".gz", "old");
    zkv::test::writeFile(path + "." + std::to_string(c.parts + 3) + ".gz", "kept");
    const LogStats stats = zkv::bench::writeRotatedLog(options, c.parts, path);
    EXPECT_EQ(zkv::bench::statsText(stats), zkv::bench::statsText(wholeStats));

    std::vector<std::string> expectedNames{"lic.log"};
    for (std::uint32_t k = 1; k < c.parts; ++k) {
        expectedNames.push_back("lic.log." + std::to_string(k) + (k >= 2 ? ".gz" : ""));
    }
    expectedNames.push_back("lic.log." + std::to_string(c.parts + 3) + ".gz");
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(zkv::test::entryNames(dir.path()), expectedNames);

    // The parts, oldest first, as the server wrote them.
    const std::vector<std::string> paths = zkv::bench::rotatedLogPaths(path, c.parts);
    ASSERT_EQ(paths.size(), c.parts);
    std::vector<std::string> parts;
    for (std::size_t k = paths.size(); k-- > 0;) {
        std::string bytes = zkv::test::readFile(paths[k]);
        EXPECT_EQ(zkv::isGzip(bytes), k >= 2) << paths[k];
        if (k >= 2) {
            // Raises for anything but whole gzip data, checksums and lengths right.
            const zkv::LogText text = zkv::inflateLog(bytes, paths[k]);
            bytes = std::string(text.bytes());
        }
        parts.push_back(std::move(bytes));
    }
    EXPECT_EQ(parts, zkv::bench::generateRotatedLog(options, c.parts));

    // Less the header lines that begin the later parts of a report log, the
    // parts are the whole log and, in the newest, the start of one more line.
    std::string joined = parts[0];
    for (std::size_t k = 1; k < parts.size(); ++k) {
        std::string_view part = parts[k];
        if (report) {
            ASSERT_TRUE(part.starts_with("ZKV Report Log Format 3, written by zkvserv1\n"));
            part.remove_prefix(part.find('\n') + 1);
        }
        joined.append(part);
    }
    ASSERT_GT(joined.size(), whole.size());
    EXPECT_EQ(joined.substr(0, whole.size()), whole);
    const std::string_view unfinished = std::string_view(joined).substr(whole.size());
    EXPECT_EQ(unfinished.find('\n'), std::string_view::npos) << unfinished;
    EXPECT_NE(parts.back().back(), '\n');

    // Equal shares of the target, to a line; every part holds events.
    for (std::size_t k = 0; k < parts.size(); ++k) {
        SCOPED_TRACE(k);
        const std::vector<std::string_view> lines = linesOf(parts[k]);
        ASSERT_GE(lines.size(), 3u);
        if (c.bytes > 0) {
            const std::size_t share = c.bytes / c.parts;
            const std::size_t own = parts[k].size() - (report && k > 0 ? lines[0].size() : 0) -
                                    (k + 1 == parts.size() ? unfinished.size() : 0);
            EXPECT_NEAR(double(own), double(share), 200.0);
        }
        if (k == 0 || !report) {
            continue;
        }
        // A later report-log part begins with events whose dates carry no year.
        std::size_t yearless = 0;
        for (std::size_t n = 1; n < lines.size() && !givesFullDate(lines[n]); ++n) {
            const zkv::Tokens tokens = tokensOf(lines[n]);
            EXPECT_EQ(std::count_if(tokens.begin(), tokens.end(), isFullDate), 0) << lines[n];
            ++yearless;
        }
        EXPECT_GT(yearless, 0u);
    }

    // All the parts analysed as one: the whole log's events, nothing of the
    // unfinished line.
    // Oldest first: a part without a whole date keeps the order given.
    const LogAnalyzer rotated(std::vector<std::string>(paths.rbegin(), paths.rend()), dir / "out");
    const LogAnalyzer single(LogText::fromBytes(whole), "whole.log", dir / "out");
    ASSERT_EQ(rotated.events().rows().size(), single.events().rows().size());
    for (std::size_t i = 0; i < single.events().rows().size(); ++i) {
        ASSERT_EQ(rotated.events().rowText(i), single.events().rowText(i)) << "row " << i;
    }
}

// Seconds since 03/02/2026 00:00 of a dated report-log line of March 2026,
// or -1 for a line without a date.
std::int64_t secondsOfLine(std::string_view line) {
    const zkv::Tokens tokens = tokensOf(line);
    if (tokens.size() < 2 || !tokens[tokens.size() - 2].starts_with("03/")) {
        return -1;
    }
    std::string date(tokens[tokens.size() - 2].substr(0, 5));
    std::string time(tokens.back());
    if (time.size() == 5) {
        time += ":00"; // the date line's time
    }
    return zkv::eventTime(date + "/2026", time) - zkv::eventTime("03/02/2026", "00:00:00");
}

// Rotated by days, each later part begins with the first line at its cut.
TEST(RotatedLog, PartsByDaysBeginAtTheirCut) {
    struct Cuts {
        const char* name;
        std::uint32_t days;
        std::uint32_t parts;
        std::int64_t first;  // seconds since the log's start of the first cut
        std::int64_t period; // and between cuts
    };
    const Cuts cases[] = {
        {"at 06:25 of every other day", 4, 2, 2 * 86400 + 6 * 3600 + 25 * 60, 2 * 86400},
        {"half way into shares of six hours", 1, 4, 6 * 3600 + 3 * 3600, 6 * 3600},
    };
    for (const Cuts& c : cases) {
        SCOPED_TRACE(c.name);
        LogOptions options;
        options.targetDays = c.days;
        options.rhythm = true;
        const std::vector<std::string> parts = zkv::bench::generateRotatedLog(options, c.parts);
        ASSERT_EQ(parts.size(), c.parts);
        std::int64_t last = -1; // the last dated line of the part before
        for (std::size_t k = 0; k < parts.size(); ++k) {
            SCOPED_TRACE(k);
            const std::int64_t cut = c.first + (std::int64_t(k) - 1) * c.period;
            std::int64_t first = -1;
            for (const std::string_view line : linesOf(parts[k])) {
                const std::int64_t seconds = secondsOfLine(line);
                if (seconds >= 0 && first < 0) {
                    first = seconds;
                }
                if (seconds >= 0 && line.back() == '\n') {
                    last = seconds;
                }
            }
            if (k > 0) {
                EXPECT_GE(first, cut);
                EXPECT_LT(first, cut + 300); // a pause of a quiet night at most
            }
            if (k + 1 < parts.size()) {
                EXPECT_LT(last, cut + c.period);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RotatedLogTest, testing::ValuesIn(rotationCases),
                         [](const auto& c) { return std::string(c.param.name); });

} // namespace
