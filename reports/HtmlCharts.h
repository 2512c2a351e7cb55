// The report's charts as inline SVG, drawn from plain figures: a step chart of
// licenses in use, bars per period and a 7 x 24 hour-of-week heat map. Sizes
// follow the figures handed in (buckets, periods, cells), never the events.
// Colours are CSS classes, so the page's light and dark themes both apply;
// every value a colour stands for is also written as text, so print and
// readers who cannot tell the colours apart lose nothing.
#pragma once

#include "ChartData.h"
#include "LevelSeries.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
    // Observed time over the nominal length of the bar's periods. Below 1 the
    // bar is partial: drawn that share of its width and outlined, and
    // `observed` (its observed time) written under its label where it fits,
    // so that a short last week never looks like a full one.
    double share = 1;
    std::string observed;
};

struct HeatCell {
    double value = 0;
    bool observed = false; // a cell without observed time stays blank
    std::string text;      // the value as written in the cell; none: nothing written
    std::string tip;       // none: no tooltip
};

using HeatCells = std::array<HeatCell, hoursOfWeek>; // Monday 00:00 first, by the hour

void appendStepChart(std::string& out, const StepChart& chart);
void appendBarChart(std::string& out, std::span<const ChartBar> bars, std::string_view title);
// The map carries its colour scale: the colour of "not observed", of 0 and of
// a few values up to the highest, each written with `decimals`.
void appendHeatMap(std::string& out, const HeatCells& cells, std::string_view title,
                   unsigned decimals);

// A labelled tick of a time axis.
struct TimeTick {
    std::int64_t time = 0;
    std::string label;
};

// Ticks a time axis has room for.
inline constexpr std::size_t maxTimeTicks = 10;

// The calendar boundaries from `first` to `last` (both counted times, both
// included) a time axis ticks at: the finest of whole minutes, hours,
// midnights, Mondays, month starts and year starts that gives at most
// `maxTicks`. Clock times are labelled "hh:mm", days "mm/dd", months
// "mm/yyyy", years "yyyy"; the first tick, and a day tick that opens a year,
// also carry the date or the year the others leave out. A span that holds no
// minute boundary gets one tick, at its start.
std::vector<TimeTick> calendarTicks(std::int64_t first, std::int64_t last,
                                    std::size_t maxTicks = maxTimeTicks);

// "mm/dd/yyyy hh:mm:ss" cut to what a label needs: `from` and `length` in it.
std::string timeLabel(std::int64_t time, std::size_t from, std::size_t length);

} // namespace zkv
