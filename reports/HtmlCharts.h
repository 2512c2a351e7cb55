// The report's charts as inline SVG, drawn from plain figures: a step chart of
// licenses in use, bars per period and a 7 x 24 hour-of-week heat map. Sizes
// follow the figures handed in (buckets, periods, cells), never the events.
// Colours are CSS classes, so the page's light and dark themes both apply.
#pragma once

#include "ChartData.h"
#include "LevelSeries.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zkv {

struct StepChart {
    std::int64_t start = 0;
    std::int64_t end = 0; // the last second shown
    std::span<const LevelBucket> levels;
    std::span<const LevelBucket> owned; // none: no owned line
    std::span<const ChartInterval> downtime;
    std::string_view title;                  // bytes from the log, escaped here
    std::span<const ChartInterval> noData{}; // missing logs, shaded apart
};

// Plot columns a step chart has room for: the width its series are reduced to.
inline constexpr std::size_t stepChartColumns = ChartData::columns;

struct ChartBar {
    double high = 0;        // the bar
    double inner = 0;       // a narrower bar inside it
    std::uint64_t mark = 0; // shown above the bar when not 0
    std::string label;      // under the axis, where there is room
    std::string tip;        // the bar's tooltip
};

struct HeatCell {
    double value = 0;
    bool observed = false; // a cell without observed time stays blank
    std::string tip;       // none: no tooltip
};

using HeatCells = std::array<HeatCell, hoursOfWeek>; // Monday 00:00 first, by the hour

void appendStepChart(std::string& out, const StepChart& chart);
void appendBarChart(std::string& out, std::span<const ChartBar> bars, std::string_view title);
void appendHeatMap(std::string& out, const HeatCells& cells, std::string_view title);

// "mm/dd/yyyy hh:mm:ss" cut to what a label needs: `from` and `length` in it.
std::string timeLabel(std::int64_t time, std::size_t from, std::size_t length);

} // namespace zkv
