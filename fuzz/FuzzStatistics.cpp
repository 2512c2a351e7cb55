// The whole analysis with the usage statistics on, in memory: the first byte
// picks the period, the second the denial window, the rest is the log. A log
// whose span holds more periods than a fuzz run can list is taken by month.
// Besides a reportable outcome, the figures must agree with each other.
#include "FuzzTarget.h"
#include "LogAnalyzer.h"
#include "StatisticsRows.h"
#include "Table.h"

#include <array>
#include <sstream>

namespace {

void expect(bool holds, const char* what) {
    if (!holds) {
        zkv::fuzz::unexpectedError(what);
    }
}

// Walks the periods in order, adding up their observed seconds and checking each period and
// product cell against its period. It then checks the concurrency and denial figures; any failed
// check aborts.
void checkFigures(const zkv::UsageStatistics& statistics) {
    std::int64_t observed = 0;
    const auto periods = statistics.periods();
    for (std::size_t k = 0; k < periods.size(); ++k) {
        expect(periods[k].observedSeconds > 0, "a period without observed time is listed");
        expect(k == 0 || periods[k - 1].start < periods[k].start, "periods out of order");
        observed += periods[k].observedSeconds;
        for (std::size_t p = 0; p < statistics.productCount(); ++p) {
            const zkv::ProductPeriodStats& row = statistics.at(k, p);
            expect(row.timeAtPeak <= periods[k].observedSeconds, "time at peak beyond the period");
            expect(row.capacitySeconds <= periods[k].observedSeconds, "capacity beyond the period");
            expect(row.levelSecondsOwned <= row.levelSeconds, "owned use beyond all use");
            // The peak is widened to 64 bits before multiplying. With peak 3 over a 3600 s period,
            // levelSeconds may reach at most 10800.
            expect(row.levelSeconds <= std::int64_t(row.peak) * periods[k].observedSeconds,
                   "use beyond the peak");
            expect(row.users <= row.checkouts, "more users than checkouts");
        }
    }
    expect(observed == statistics.observedSeconds(), "periods miss observed time");
    for (std::size_t p = 0; p < statistics.productCount(); ++p) {
        // Starting at INT64_MAX lets the first level pass. After that, each level's seconds may
        // not exceed those of the level below it.
        std::int64_t above = INT64_MAX;
        for (const zkv::ConcurrencyLevel& level : statistics.concurrency(p)) {
            expect(level.secondsAtLeast <= above, "concurrency grows with the level");
            above = level.secondsAtLeast;
        }
    }
    for (const zkv::DenialTotals& pair : statistics.denials()) {
        expect(pair.trueDenials <= pair.denials && pair.first <= pair.last, "denial totals");
    }
}

// The length is only used to estimate how many periods a span holds. A month counts as 28 days,
// the shortest, so the estimate never comes out low.
std::int64_t periodSeconds(zkv::StatisticsPeriod period) {
    switch (period) {
    case zkv::StatisticsPeriod::Hour:
        return 3600;
    case zkv::StatisticsPeriod::Day:
        return 86400;
    case zkv::StatisticsPeriod::Week:
        return 7 * 86400;
    case zkv::StatisticsPeriod::Month:
        break;
    }
    return 28 * 86400;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The second byte modulo 8 picks a window; for example, byte 10 gives 10 % 8 = 2, a window of
    // 7.
    static constexpr std::array<std::uint32_t, 8> windows{0, 1, 7, 10, 45, 600, 3600, 31536000};
    zkv::AnalysisOptions options;
    options.statistics.enabled = true;
    // The first analysis always runs by month, so the log's span is known before the wanted period
    // is tried.
    options.statistics.period = zkv::StatisticsPeriod::Month;
    options.statistics.denialWindow = windows[data[1] % windows.size()];
    // Values 0 to 3 are cast straight to the enum.
    const auto wanted = static_cast<zkv::StatisticsPeriod>(data[0] % 4);
    // The log is copied once into a string that outlives both analyses, because analyse may run
    // twice.
    const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    const auto analyse = [&] {
        return std::make_unique<zkv::LogAnalyzer>(zkv::LogText::fromBytes(bytes), "fuzz.log",
                                                  "fuzz-out", options);
    };
    zkv::fuzz::expectReportableOutcome([&] {
        std::unique_ptr<zkv::LogAnalyzer> analyzer = analyse();
        const zkv::UsageStatistics* statistics = analyzer->statistics();
        constexpr std::int64_t mostPeriods = 20000;
        // The log is re-analysed only for a period other than month whose count stays under 20000.
        // For example, a three-year span of 94608000 s gives 26280 hours and stays by month, while
        // by day it gives 1095 and is re-run.
        if (wanted != options.statistics.period &&
            (statistics->lastTime() - statistics->firstTime()) / periodSeconds(wanted) <
                mostPeriods) {
            options.statistics.period = wanted;
            // Assigning the pointer frees the first analyzer, so the statistics pointer has to be
            // fetched again from the new one.
            analyzer = analyse();
            statistics = analyzer->statistics();
        }
        checkFigures(*statistics);
        std::ostringstream out;
        // The rendered tables are thrown away; writing them only exercises the row builders and
        // writers on these figures.
        zkv::writeTable(out, zkv::UsageStatisticsRows(*statistics, analyzer->events().products()),
                        ",");
        zkv::writeTable(out, zkv::ConcurrencyRows(*statistics, analyzer->events().products()), ",");
        zkv::writeTable(out, zkv::DenialRows(*statistics), ",");
    });
    return 0;
}
