/*
 * Copies out of a finished analysis what the window shows once the analyzer is freed.
 * collectResults returns default results when statistics or charts are missing. Otherwise it fills
 * the observed span, downtime and HTML report path, and the glance figures of every product. Only
 * when events are dated do the charted products also get their level series, plus owned series for
 * report logs, reduced to the chart's column count.
 */
#include "JobResults.h"

#include "HtmlReport.h"
#include "LogAnalyzer.h"
#include "ReportSet.h"

JobResults collectResults(const zkv::LogAnalyzer& analyzer, const zkv::ReportSet& reports) {
    JobResults results;
    const zkv::UsageStatistics* statistics = analyzer.statistics();
    const zkv::ChartData* charts = analyzer.charts();
    // Without either, the results keep their defaults: no products, and reportLog true.
    if (statistics == nullptr || charts == nullptr) {
        return results;
    }
    results.reportLog = analyzer.format() == zkv::LogFormat::ReportLog;
    results.hasDatedEvents = charts->hasDatedEvents();
    results.firstTime = charts->firstTime();
    results.lastTime = charts->lastTime();
    results.downtime.assign(charts->downtime().begin(), charts->downtime().end());
    if (reports.has(zkv::ReportKind::Html)) {
        results.htmlReport = reports.path(zkv::ReportKind::Html);
    }

    const std::vector<zkv::ProductTotals> totals = zkv::productTotals(*statistics);
    const std::vector<std::size_t> charted = zkv::chartedProducts(totals, zkv::maxChartedProducts);
    results.products.resize(totals.size());
    for (std::size_t p = 0; p < totals.size(); ++p) {
        ProductResult& product = results.products[p];
        // Both the totals and the event log's product names are indexed by p here.
        product.name = analyzer.events().products()[p];
        product.figures = zkv::glanceRow(*statistics, *charts, totals[p], p, results.reportLog);
    }
    if (!results.hasDatedEvents) {
        return results;
    }
    for (const std::size_t p : charted) {
        ProductResult& product = results.products[p];
        const zkv::ProductChart& chart = charts->product(p);
        product.charted = true;
        // Reduced to ChartData::columns buckets, so the copy's size follows the chart's width,
        // never the log's length.
        product.levels = chart.levels.reduced(zkv::ChartData::columns);
        if (results.reportLog) {
            product.owned = chart.owned.reduced(zkv::ChartData::columns);
        }
    }
    return results;
}
