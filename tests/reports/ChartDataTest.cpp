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
    for (const ChartInterval& gap : charts.noData()) {
        out += "no data " + dateTime(gap.start) + " to " + dateTime(gap.end) + '\n';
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

// Rotated logs with one missing between them (the HTML report's fixture
// `missing_log`): a rotation is observed, the downtime and the missing log are
// kept apart, the missing log holds no level and no observed time, and the
// hour after it counts from the rows at its end. 03/04/2024 is a Monday.
TEST(ChartData, KeepsAMissingLogApartFromDowntime) {
    const fs::path logs = fs::path(ZKV_HTML_CASES_DIR) / "missing_log";
    AnalysisOptions options;
    options.statistics.enabled = true;
    options.htmlReport = true;
    const LogAnalyzer analyzer(std::vector<std::string>{(logs / "lic.log.2").string(),
                                                        (logs / "lic.log.1").string(),
                                                        (logs / "lic.log").string()},
                               "out", options);
    ASSERT_NE(analyzer.charts(), nullptr);
    // 104 401 instants in buckets of 64 s (1632 of them), reduced to 4 of 408
    // (26 112 s): the two in the missing log hold 0. Observed 19 800 s, of
    // which 14 400 with 1 or more in use and 1 s (23:59:59) with 2: 1 license
    // covers 99 %. Ann's checkouts: 21:00 to the shutdown, 30 minutes, and
    // 22:30 to 03/06 01:00:00, 26.5 hours.
    EXPECT_EQ(dump(analyzer), "span 03/04/2024 20:00:00 to 03/06/2024 01:00:00\n"
                              "downtime 03/04/2024 21:30:00 to 03/04/2024 22:00:00\n"
                              "no data 03/05/2024 01:00:00 to 03/06/2024 00:00:00\n"
                              "observed Mon 20:00 3600\n"
                              "observed Mon 21:00 1800\n"
                              "observed Mon 22:00 3600\n"
                              "observed Mon 23:00 3600\n"
                              "observed Tue 00:00 3600\n"
                              "observed Wed 00:00 3600\n"
                              "product cad\n"
                              "users 3\n"
                              "covered 95% 1\n"
                              "covered 99% 1\n"
                              "levels 03/04/2024 20:00:00 low 0 high 2 last 0\n"
                              "levels 03/05/2024 03:15:12 low 0 high 0 last 0\n"
                              "levels 03/05/2024 10:30:24 low 0 high 0 last 0\n"
                              "levels 03/05/2024 17:45:36 low 0 high 1 last 0\n"
                              "owned 03/04/2024 20:00:00 low 2 high 2 last 2\n"
                              "owned 03/05/2024 03:15:12 low 2 high 2 last 2\n"
                              "owned 03/05/2024 10:30:24 low 2 high 2 last 2\n"
                              "owned 03/05/2024 17:45:36 low 2 high 2 last 2\n"
                              "in use Mon 20:00 0\n"
                              "in use Mon 21:00 1800\n"
                              "in use Mon 22:00 1800\n"
                              "in use Mon 23:00 3601\n"
                              "in use Tue 00:00 3600\n"
                              "in use Wed 00:00 3600\n"
                              "time ann 27:00:00 products 1\n"
                              "time cy 23:00:00 products 1\n"
                              "time bob 00:00:01 products 1\n");
}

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
