// The generated logs against the analysis itself: every line the generator
// counts as an event must become an event row, and the mix must be the one the
// benchmarks claim to measure.
#include "LogGenerator.h"

#include "LogAnalyzer.h"
#include "TextOps.h"

#include <algorithm>
#include <map>
#include <stdexcept>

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
    LogOptions options;
    options.format = GeneratedFormat::IsvLog;
    options.targetBytes = 200000;
    options.seed = 7;
    const std::string first = generateLog(options);
    std::string blocks;
    generateLog(options, [&](std::string_view block) { blocks.append(block); });
    EXPECT_EQ(first, generateLog(options));
    EXPECT_EQ(first, blocks);
    options.seed = 8;
    EXPECT_NE(first, generateLog(options));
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
}

} // namespace
