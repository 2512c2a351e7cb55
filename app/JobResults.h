// What the window shows of a job with the statistics once the analyzer is
// gone: per product the figures of the results table and the reduced series of
// its chart, the same the HTML report draws. Its size follows products and the
// chart's width, never the log.
#pragma once

#include "ChartData.h"
#include "GlanceFigures.h"
#include "LevelSeries.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zkv {
class LogAnalyzer;
class ReportSet;
} // namespace zkv

struct ProductResult {
    std::string name; // bytes of the log
    zkv::GlanceRow figures;
    bool charted = false; // the products the HTML report charts get a series here too
    std::vector<zkv::LevelBucket> levels;
    std::vector<zkv::LevelBucket> owned; // report logs
};

struct JobResults {
    bool reportLog = true;
    bool hasDatedEvents = false;
    std::int64_t firstTime = 0; // the observed span, counted times
    std::int64_t lastTime = 0;
    std::vector<zkv::ChartInterval> downtime;
    std::vector<ProductResult> products; // in the Summary's order
    std::string htmlReport;              // its path, empty when none was written
};

// From an analyzer that made the statistics and their charts.
JobResults collectResults(const zkv::LogAnalyzer& analyzer, const zkv::ReportSet& reports);
