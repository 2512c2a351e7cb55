// The data the HTML report draws, dumped one figure a line and compared with
// figures worked out by hand: the reduced series keep every peak, the hours of
// the week hold the right integrals, the covering licenses come from the
// concurrency levels. One folder per case (see the fixtures' README).
#include "ChartData.h"

#include "DurationText.h"
#include "EventTime.h"
#include "LogAnalyzer.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

const fs::path casesDir = ZKV_CHART_CASES_DIR;

std::string dateTime(std::int64_t time) {
    std::string text;
    appendDateTimeOf(time, text);
    return text;
}

std::string hourName(std::size_t h) {
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    return std::string(days[h / 24]) + ' ' + (h % 24 < 10 ? "0" : "") + std::to_string(h % 24) +
           ":00";
}

void dumpSeries(std::string& out, const char* name, const LevelSeries& series) {
    for (const LevelBucket& bucket : series.reduced(4)) {
        out += std::string(name) + ' ' + dateTime(bucket.start) + " low " +
               std::to_string(bucket.low) + " high " + std::to_string(bucket.high) + " last " +
               std::to_string(bucket.last) + '\n';
    }
}

std::string dump(const LogAnalyzer& analyzer) {
    const ChartData& charts = *analyzer.charts();
    const UsageStatistics& statistics = *analyzer.statistics();
    std::string out =
        "span " + dateTime(charts.firstTime()) + " to " + dateTime(charts.lastTime()) + '\n';
    for (const ChartInterval& down : charts.downtime()) {
        out += "downtime " + dateTime(down.start) + " to " + dateTime(down.end) + '\n';
    }
    const HourOfWeek& observed = charts.observedSeconds();
    for (std::size_t h = 0; h < hoursOfWeek; ++h) {
        if (observed[h] > 0) {
            out += "observed " + hourName(h) + ' ' + std::to_string(observed[h]) + '\n';
        }
    }
    const bool reportLog = analyzer.format() == LogFormat::ReportLog;
    for (std::size_t p = 0; p < charts.productCount(); ++p) {
        const ProductChart& chart = charts.product(p);
        out += "product " + analyzer.events().products()[p] + '\n';
        out += "users " + std::to_string(chart.users) + '\n';
        for (const unsigned percent : {5u, 1u}) {
            out += "covered " + std::to_string(100 - percent) + "% " +
                   std::to_string(coveringLicenses(statistics.concurrency(p),
                                                   statistics.observedSeconds(), percent)) +
                   '\n';
        }
        dumpSeries(out, "levels", chart.levels);
        if (reportLog) {
            dumpSeries(out, "owned", chart.owned);
        }
        for (std::size_t h = 0; h < hoursOfWeek; ++h) {
            if (observed[h] > 0) {
                out += "in use " + hourName(h) + ' ' + std::to_string(chart.levelSeconds[h]) + '\n';
            }
        }
        for (std::size_t h = 0; h < hoursOfWeek; ++h) {
            if (chart.denials[h] > 0) {
                out += "denials " + hourName(h) + ' ' + std::to_string(chart.denials[h]) + '\n';
            }
        }
    }
    if (reportLog) {
        for (const UserTime& user : topUsersByTime(analyzer.checkoutPeriods().totals, 20)) {
            out += "time " + analyzer.events().users()[user.user] + ' ' +
                   durationText(user.seconds) + " products " + std::to_string(user.products) + '\n';
        }
    }
    for (const UserDenials& user : topUsersByTrueDenials(statistics.denials(), 20)) {
        out += "denied " + std::string(user.user) + " true " + std::to_string(user.trueDenials) +
               " of " + std::to_string(user.denials) + " first " + dateTime(user.first) + " last " +
               dateTime(user.last) + " products";
        for (const std::string_view product : user.products) {
            out += ' ' + std::string(product);
        }
        out += '\n';
    }
    return out;
}

class ChartDataGolden : public testing::TestWithParam<std::string> {};

TEST_P(ChartDataGolden, HoldsTheFiguresWorkedOutByHand) {
    const fs::path caseDir = casesDir / GetParam();
    AnalysisOptions options;
    options.statistics.enabled = true;
    options.htmlReport = true;
    const LogAnalyzer analyzer(LogText::fromBytes(readFile(caseDir / "server.log")), "server.log",
                               "out", options);
    ASSERT_NE(analyzer.charts(), nullptr);
    EXPECT_EQ(dump(analyzer), readFile(caseDir / "charts.txt"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ChartDataGolden,
                         testing::Values("levels_and_owned", "week_wrap"),
                         [](const testing::TestParamInfo<std::string>& param) {
                             return param.param;
                         });

// A chart without the HTML report costs nothing: no data is gathered.
TEST(ChartData, IsGatheredOnlyForTheHtmlReport) {
    AnalysisOptions options;
    options.statistics.enabled = true;
    const LogAnalyzer analyzer(
        LogText::fromBytes(readFile(casesDir / "levels_and_owned" / "server.log")), "server.log",
        "out", options);
    EXPECT_EQ(analyzer.charts(), nullptr);
}

} // namespace
} // namespace zkv::test
