/*
 * Writes the report's charts as inline SVG text: a step chart of license levels over time, a bar
 * chart and a seven-day by 24-hour heat map. All three share one coordinate frame, a 760-wide view
 * box with the plot between x 44 and 44 plus stepChartColumns. They also share the helpers for
 * coordinates, text and a value axis with a 1-2-5 grid. Time axes come from calendarTicks, which
 * tries calendar steps from one minute up to millennia and keeps the finest one that fits the tick
 * limit. Every function appends to the caller's string.
 */
#include "HtmlCharts.h"

#include "EventTime.h"
#include "HtmlText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include <boost/date_time/gregorian/gregorian.hpp>

namespace zkv {
namespace {

constexpr double chartWidth = 760;
constexpr double plotLeft = 44;
// Each step-chart column gets one unit of width; the 44 units to the left hold the value labels.
constexpr double plotRight = plotLeft + double(stepChartColumns);
constexpr double plotTop = 8;

// Coordinates with one decimal: finer than a pixel, and short.
void appendCoordinate(std::string& out, double value) {
    char digits[32];
    // Rounds to tenths. A whole result prints without a decimal, and a rounded negative zero
    // prints as 0, so -0.04 gives "0" and 12.04 gives "12".
    const double rounded = std::round(value * 10) / 10;
    const auto result =
        std::to_chars(digits, digits + sizeof digits, rounded == 0 ? 0 : rounded,
                      std::chars_format::fixed, rounded == std::trunc(rounded) ? 0 : 1);
    out.append(digits, result.ptr);
}

void appendInteger(std::string& out, std::uint64_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

struct Point {
    double x;
    double y;
};

void appendPoint(std::string& out, char command, Point point) {
    out.push_back(command);
    appendCoordinate(out, point.x);
    out.push_back(',');
    appendCoordinate(out, point.y);
}

void appendCommand(std::string& out, char command, double value) {
    out.push_back(command);
    appendCoordinate(out, value);
}

// A tick step of 1, 2 or 5 times a power of ten giving at most five steps.
std::uint64_t tickStep(std::uint64_t top) {
    std::uint64_t step = 1;
    // Tries 1, 2, 5, 10, 20, 50 and so on, returning the first step that divides top into at most
    // five. Top 37 gives 10, because 37 / 5 is 7 but 37 / 10 is 3.
    while (true) {
        for (const std::uint64_t factor : {1u, 2u, 5u}) {
            if (top / (step * factor) <= 5) {
                return step * factor;
            }
        }
        step *= 10;
    }
}

void appendSvgStart(std::string& out, double height, std::string_view className,
                    std::string_view title) {
    // With role img, the title element gives the image its accessible name; the title passes
    // through appendSvgText like all other text.
    out.append("<svg class=\"chart ");
    out.append(className);
    out.append("\" viewBox=\"0 0 ");
    appendCoordinate(out, chartWidth);
    out.push_back(' ');
    appendCoordinate(out, height);
    out.append("\" role=\"img\"><title>");
    appendSvgText(out, title);
    out.append("</title>");
}

void appendText(std::string& out, Point at, std::string_view anchor, std::string_view text) {
    out.append("<text x=\"");
    appendCoordinate(out, at.x);
    out.append("\" y=\"");
    appendCoordinate(out, at.y);
    out.append("\" text-anchor=\"");
    out.append(anchor);
    out.append("\">");
    appendSvgText(out, text);
    out.append("</text>");
}

// Horizontal grid lines and their labels from 0 to `top`.
void appendValueAxis(std::string& out, std::uint64_t top, double bottom, double scale) {
    const std::uint64_t step = tickStep(top);
    out.append("<g class=\"axis\">");
    // Lines sit at each multiple of the step up to top, so top gets a line of its own only when
    // the step divides it; top 37 gives lines at 0, 10, 20 and 30.
    for (std::uint64_t value = 0; value <= top; value += step) {
        const double y = bottom - double(value) * scale;
        out.append("<path d=\"");
        appendPoint(out, 'M', {plotLeft, y});
        appendCommand(out, 'H', plotRight);
        out.append("\"/>");
        appendText(out, {plotLeft - 6, y + 4}, "end", std::to_string(value));
    }
    out.append("</g>");
}

// Each bucket rises to its highest and falls to its lowest level where it
// starts, then holds its last one: every peak keeps its full height. Runs of
// buckets that hold one level are one line.
template <class X, class Y>
void appendLevelPath(std::string& out, std::span<const LevelBucket> buckets, std::int64_t start,
                     std::int64_t end, const X& x, const Y& y) {
    // The first bucket begins at its lowest level: 0 for licenses in use, the
    // first declared count for the owned line.
    std::uint32_t held = buckets.empty() ? 0 : buckets.front().low;
    bool flat = false; // a horizontal run waits to be written
    appendPoint(out, 'M', {x(start), y(held)});
    for (const LevelBucket& bucket : buckets) {
        // A bucket that stays at the held level throughout adds nothing yet; a run of such buckets
        // becomes one H, written when the next changing bucket or the final H arrives.
        if (bucket.low == held && bucket.high == held && bucket.last == held) {
            flat = true;
            continue;
        }
        if (flat) {
            // The flat run ends where this bucket starts, so the bucket's vertical moves are drawn
            // at its start x.
            appendCommand(out, 'H', x(bucket.start));
            flat = false;
        }
        // Up to the highest level, down to the lowest where neither end of
        // the bucket reaches it, then to the last.
        std::uint32_t at = held;
        if (bucket.high != at) {
            appendCommand(out, 'V', y(bucket.high));
            at = bucket.high;
        }
        // Example: held 3, high 6, low 1, last 2 gives V to 6, V to 1 (below both 3 and 2), then V
        // to 2. With low 2 the dip is skipped, because the path already reaches 2 on its way to
        // last.
        if (bucket.low < std::min(held, bucket.last)) {
            appendCommand(out, 'V', y(bucket.low));
            at = bucket.low;
        }
        if (bucket.last != at) {
            appendCommand(out, 'V', y(bucket.last));
        }
        // The bucket's last level is held to its end and becomes the level the next bucket starts
        // from.
        appendCommand(out, 'H', x(bucket.end));
        held = bucket.last;
    }
    // end is the last covered second, so end + 1 reaches the right edge of the span; this also
    // closes a flat run still pending.
    appendCommand(out, 'H', x(end + 1));
}

// Width of a label in the charts' 11px type, generously: digits and slashes.
double labelWidth(std::string_view text) {
    // Example: a 10-character label counts as 62 units wide.
    return double(text.size()) * 6.2;
}

// A label centred on `x`, moved inside the chart where it would run out of it.
void appendAxisLabel(std::string& out, Point at, std::string_view text) {
    const double half = labelWidth(text) / 2;
    // Example: a 10-character label at x 20 has a half-width of 31 and would start at -11, so it
    // is start-anchored and runs right from x 20 instead.
    appendText(out, at,
               at.x - half < 0            ? "start"
               : at.x + half > chartWidth ? "end"
                                          : "middle",
               text);
}

constexpr std::int64_t minuteSeconds = 60;
constexpr std::int64_t hourSeconds = 3600;
constexpr std::int64_t daySeconds = 86400;

// The calendar units a time axis ticks at, finest first. Months and years
// count months from the calendar's epoch: a year is 12 of them, starting in
// January.
enum class TickUnit : std::uint8_t { Clock, Day, Month };
struct TickStep {
    TickUnit unit;
    std::int64_t length; // seconds of a clock or day step, months of a month step
};
// Ordered finest to coarsest; calendarTicks takes the first step that yields at most maxTicks
// boundaries. Clock and day steps are plain multiples of seconds, so they land on whole minutes,
// hours and days of the day-number time scale.
constexpr TickStep tickSteps[] = {
    {TickUnit::Clock, minuteSeconds},
    {TickUnit::Clock, 5 * minuteSeconds},
    {TickUnit::Clock, 10 * minuteSeconds},
    {TickUnit::Clock, 15 * minuteSeconds},
    {TickUnit::Clock, 30 * minuteSeconds},
    {TickUnit::Clock, hourSeconds},
    {TickUnit::Clock, 2 * hourSeconds},
    {TickUnit::Clock, 3 * hourSeconds},
    {TickUnit::Clock, 6 * hourSeconds},
    {TickUnit::Clock, 12 * hourSeconds},
    {TickUnit::Day, daySeconds},
    {TickUnit::Day, 2 * daySeconds},
    // Day numbers divisible by 7 are Mondays, so weeks are multiples of 7 days.
    {TickUnit::Day, 7 * daySeconds},
    {TickUnit::Month, 1},
    {TickUnit::Month, 3},
    {TickUnit::Month, 6},
    {TickUnit::Month, 12},
    {TickUnit::Month, 24},
    {TickUnit::Month, 60},
    {TickUnit::Month, 120},
    {TickUnit::Month, 240},
    {TickUnit::Month, 600},
    {TickUnit::Month, 1200},
    {TickUnit::Month, 2400},
    {TickUnit::Month, 6000},
    {TickUnit::Month, 12000},
    {TickUnit::Month, 24000},
    {TickUnit::Month, 60000}};

std::int64_t monthIndexOf(std::int64_t time) {
    // Time divided by a day is taken as the calendar's day number; the index is year times 12 plus
    // the zero-based month, so March of year Y is 12Y + 2.
    const auto ymd = boost::gregorian::gregorian_calendar::from_day_number(
        static_cast<unsigned>(time / daySeconds));
    return std::int64_t(ymd.year) * 12 + std::int64_t(ymd.month) - 1;
}

// The first second of a month by its index; past the calendar's last year
// none, as INT64_MAX.
std::int64_t monthStart(std::int64_t index) {
    const std::int64_t year = index / 12;
    // 9999 is the last year boost::gregorian dates accept. The INT64_MAX result ends the loop in
    // boundaries for any last below INT64_MAX.
    if (year > 9999) {
        return INT64_MAX;
    }
    return std::int64_t(boost::gregorian::date(static_cast<unsigned short>(year),
                                               static_cast<unsigned short>(index % 12 + 1), 1)
                            .day_number()) *
           daySeconds;
}

// The boundaries of `step` from `first` to `last`, at most `limit` + 1 of them.
std::vector<std::int64_t> boundaries(std::int64_t first, std::int64_t last, TickStep step,
                                     std::size_t limit) {
    std::vector<std::int64_t> times;
    if (step.unit != TickUnit::Month) {
        // Rounds first up to a multiple of the step: a 900-second step with first 1000 starts at
        // 1800. The size check lets one boundary beyond the limit in, so that calendarTicks can
        // tell a step that is too fine from one that just fits.
        for (std::int64_t t = (first + step.length - 1) / step.length * step.length;
             t <= last && times.size() <= limit; t += step.length) {
            times.push_back(t);
        }
        return times;
    }
    std::int64_t index = monthIndexOf(first);
    // A month that began before first does not count. The index is then rounded up to a multiple
    // of the step, so 3-month steps fall on January, April, July and October, and 24-month steps
    // on January of even years.
    if (monthStart(index) < first) {
        ++index;
    }
    index = (index + step.length - 1) / step.length * step.length;
    for (std::int64_t t = monthStart(index); t <= last && times.size() <= limit;
         index += step.length, t = monthStart(index)) {
        times.push_back(t);
    }
    return times;
}

std::string tickLabel(std::int64_t time, TickStep step, bool first) {
    std::string text;
    appendDateTimeOf(time, text); // mm/dd/yyyy hh:mm:ss
    const std::string_view all = text;
    // In mm/dd/yyyy hh:mm:ss, mm/dd starts at 0, the year at 6 and hh:mm at 11.
    const std::string_view date = all.substr(0, 5);
    const std::string_view year = all.substr(6, 4);
    const std::string_view clock = all.substr(11, 5);
    switch (step.unit) {
    case TickUnit::Clock:
        // A clock tick at midnight shows the date instead of 00:00; the axis's first tick also
        // carries the date, or the full date with the year at midnight.
        if (time % daySeconds == 0) {
            return std::string(first ? all.substr(0, 10) : date);
        }
        return first ? std::string(date) + ' ' + std::string(clock) : std::string(clock);
    case TickUnit::Day:
        // Day ticks show mm/dd, with the year added on the first tick and on every January 1.
        return std::string(first || date == "01/01" ? all.substr(0, 10) : date);
    case TickUnit::Month:
        // Month steps shorter than a year show mm/yyyy; longer ones show the year alone.
        return step.length < 12 ? std::string(all.substr(0, 2)) + '/' + std::string(year)
                                : std::string(year);
    }
    return text;
}

} // namespace

std::vector<TimeTick> calendarTicks(std::int64_t first, std::int64_t last, std::size_t maxTicks) {
    std::vector<TimeTick> ticks;
    // A span that ends before it starts gets no ticks.
    if (last < first) {
        return ticks;
    }
    for (const TickStep& step : tickSteps) {
        const std::vector<std::int64_t> times = boundaries(first, last, step, maxTicks);
        // A step that yields more boundaries than maxTicks is too fine, so the next coarser step
        // is tried.
        if (times.size() > maxTicks) {
            continue;
        }
        // When the first step that fits yields no boundary at all, one tick at first is labelled
        // mm/dd hh:mm.
        if (times.empty()) {
            // Within one minute: the start alone says when.
            ticks.push_back({first, timeLabel(first, 0, 5) + ' ' + timeLabel(first, 11, 5)});
            return ticks;
        }
        for (const std::int64_t time : times) {
            // Only the first tick sees an empty list, so only it gets the fuller label from
            // tickLabel.
            ticks.push_back({time, tickLabel(time, step, ticks.empty())});
        }
        return ticks;
    }
    // Reached only when even the coarsest step yields too many boundaries, so no ticks are drawn.
    return ticks;
}

// Cuts a field out of the mm/dd/yyyy hh:mm:ss text; (0, 5) gives mm/dd and (11, 5) gives hh:mm.
std::string timeLabel(std::int64_t time, std::size_t from, std::size_t length) {
    std::string text;
    appendDateTimeOf(time, text);
    return text.substr(from, length);
}

void appendStepChart(std::string& out, const StepChart& chart) {
    constexpr double height = 200;
    constexpr double bottom = 176;
    // The span includes the second chart.end and is at least 1, so x never divides by zero; x also
    // clamps outside times to the plot's edges. Example: start 0 and end 86399 place 43200 at 44
    // plus half of stepChartColumns.
    const std::int64_t span = std::max<std::int64_t>(chart.end + 1 - chart.start, 1);
    const auto x = [&](std::int64_t time) {
        time = std::clamp(time, chart.start, chart.start + span);
        return plotLeft + double(time - chart.start) * (plotRight - plotLeft) / double(span);
    };
    // The axis runs from 0 to the highest level of either line, never below 1, so the scale stays
    // finite when nothing was used.
    std::uint64_t top = 1;
    for (const LevelBucket& bucket : chart.levels) {
        top = std::max<std::uint64_t>(top, bucket.high);
    }
    for (const LevelBucket& bucket : chart.owned) {
        top = std::max<std::uint64_t>(top, bucket.high);
    }
    const double scale = (bottom - plotTop) / double(top);
    const auto y = [&](std::uint64_t level) { return bottom - double(level) * scale; };

    appendSvgStart(out, height, "steps", chart.title);
    // Downtime and no-data intervals are shaded first, so the grid and lines are drawn over them.
    // Each rectangle is at least half a unit wide, so a one-second gap still shows.
    for (const auto& [intervals, className] :
         {std::pair(chart.downtime, "down"), std::pair(chart.noData, "nodata")}) {
        for (const ChartInterval& down : intervals) {
            out.append("<rect class=\"");
            out.append(className);
            out.append("\" x=\"");
            appendCoordinate(out, x(down.start));
            out.append("\" y=\"");
            appendCoordinate(out, plotTop);
            out.append("\" width=\"");
            appendCoordinate(out, std::max(x(down.end) - x(down.start), 0.5));
            out.append("\" height=\"");
            appendCoordinate(out, bottom - plotTop);
            out.append("\"/>");
        }
    }
    appendValueAxis(out, top, bottom, scale);

    // The level path is built once and used twice: once closed by a drop to the baseline and Z as
    // the filled area, and once open as the line on top of it.
    std::string line;
    appendLevelPath(line, chart.levels, chart.start, chart.end, x, y);
    out.append("<path class=\"area\" d=\"");
    out.append(line);
    appendCommand(out, 'V', bottom);
    out.append("Z\"/><path class=\"level\" d=\"");
    out.append(line);
    out.append("\"/>");
    // The owned line comes last, above the usage area, and only when owned buckets exist.
    if (!chart.owned.empty()) {
        out.append("<path class=\"owned\" d=\"");
        appendLevelPath(out, chart.owned, chart.start, chart.end, x, y);
        out.append("\"/>");
    }

    // Ticks at calendar boundaries, a faint line up through the plot at each.
    const std::vector<TimeTick> ticks = calendarTicks(chart.start, chart.end);
    // Tick lines run from the plot top to 4 units below the baseline; their labels come after the
    // group, 6 units above the chart's lower edge.
    out.append("<g class=\"axis\">");
    for (const TimeTick& tick : ticks) {
        out.append("<path d=\"");
        appendPoint(out, 'M', {x(tick.time), plotTop});
        appendCommand(out, 'V', bottom + 4);
        out.append("\"/>");
    }
    out.append("</g>");
    for (const TimeTick& tick : ticks) {
        appendAxisLabel(out, {x(tick.time), height - 6}, tick.label);
    }
    out.append("</svg>");
}

void appendBarChart(std::string& out, std::span<const ChartBar> bars, std::string_view title) {
    // A share below 1 marks a partial bar; any such bar makes the chart 14 units taller for the
    // line at y 182.
    const bool anyPartial =
        std::any_of(bars.begin(), bars.end(), [](const ChartBar& bar) { return bar.share < 1; });
    // Partial bars write their observed time on a line of its own.
    const double height = anyPartial ? 194 : 180;
    constexpr double bottom = 150;
    // Bars scale to the highest peak rounded up, at least 1, with 12 units subtracted from the
    // plot height, so the tallest bar stops 12 units below plotTop.
    double highest = 1;
    for (const ChartBar& bar : bars) {
        highest = std::max(highest, bar.high);
    }
    const auto top = std::uint64_t(std::ceil(highest));
    const double scale = (bottom - plotTop - 12) / double(top);
    const double slot = (plotRight - plotLeft) / double(std::max<std::size_t>(bars.size(), 1));
    // About one label per 60 units of width.
    const std::size_t labelEvery = std::max<std::size_t>(1, std::size_t(std::ceil(60 / slot)));

    appendSvgStart(out, height, "bars", title);
    appendValueAxis(out, top, bottom, scale);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const ChartBar& bar = bars[i];
        const double left = plotLeft + double(i) * slot;
        // Slots wider than 4 units leave 15% of the slot free on each side of the peak; narrower
        // ones touch their neighbours.
        const double gap = slot > 4 ? slot * 0.15 : 0;
        const double share = std::clamp(bar.share, 0.0, 1.0);
        out.append(share < 1 ? "<g class=\"partial\"><title>" : "<g><title>");
        appendSvgText(out, bar.tip);
        out.append("</title>");
        struct Part {
            double value;
            std::string_view className;
            double inset;
        };
        // Each bar is two rects: the peak, at slot width less the gap, and the average, inset by
        // 30% of the slot on each side and drawn over it.
        for (const Part& part : {Part{bar.high, "peak", gap}, Part{bar.inner, "avg", slot * 0.3}}) {
            const auto& [value, className, inset] = part;
            // A partial bar keeps its middle and loses width as it lost time.
            const double full = std::max(slot - 2 * inset, 0.2);
            const double width = std::max(full * share, 0.2);
            out.append("<rect class=\"");
            out.append(className);
            out.append("\" x=\"");
            appendCoordinate(out, left + inset + (full - width) / 2);
            out.append("\" y=\"");
            appendCoordinate(out, bottom - value * scale);
            out.append("\" width=\"");
            appendCoordinate(out, width);
            out.append("\" height=\"");
            appendCoordinate(out, value * scale);
            out.append("\"/>");
        }
        if (bar.mark != 0) {
            out.append("<text class=\"mark\" x=\"");
            appendCoordinate(out, left + slot / 2);
            out.append("\" y=\"");
            appendCoordinate(out, bottom - bar.high * scale - 3);
            out.append("\" text-anchor=\"middle\">");
            appendInteger(out, bar.mark);
            out.append("</text>");
        }
        out.append("</g>");
        if (i % labelEvery == 0) {
            appendText(out, {left + slot / 2, 168}, "middle", bar.label);
        }
        // The observed-time line is written only where labelWidth says it fits within the slot.
        if (share < 1 && labelWidth(bar.observed) <= slot) {
            out.append("<text class=\"partial\" x=\"");
            appendCoordinate(out, left + slot / 2);
            out.append("\" y=\"182\" text-anchor=\"middle\">");
            appendSvgText(out, bar.observed);
            out.append("</text>");
        }
    }
    out.append("</svg>");
}

namespace {

// A value as the heat map's scale writes it.
std::string scaleText(double value, unsigned decimals) {
    char digits[32];
    // Fixed notation with exactly decimals digits, so 0 with one decimal reads 0.0.
    return {digits, std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed,
                                  int(decimals))
                        .ptr};
}

// Never fainter than a fifth, so that a small value still shows.
double heatOpacity(double value, double highest) {
    // Divides by highest; it is only called with a positive value no larger than highest, so
    // highest is above zero.
    return 0.2 + 0.8 * value / highest;
}

void appendOpacity(std::string& out, double opacity) {
    char digits[8];
    out.append(
        digits,
        std::to_chars(digits, digits + sizeof digits, opacity, std::chars_format::fixed, 2).ptr);
}

} // namespace

void appendHeatMap(std::string& out, const HeatCells& cells, std::string_view title,
                   unsigned decimals) {
    constexpr double cellHeight = 16;
    // Seven rows of 16 units hold the days; the hour labels sit just above scaleTop and the swatch
    // row below it.
    constexpr double scaleTop = 7 * cellHeight + 24;
    constexpr double height = scaleTop + 22;
    constexpr double cellWidth = (plotRight - plotLeft) / 24;
    static constexpr std::string_view days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    double highest = 0;
    std::string_view highestText; // the scale's top, written as its cell is
    // Only observed cells set the maximum; its text is kept so that the scale's top swatch reads
    // exactly as that cell does.
    for (const HeatCell& cell : cells) {
        if (cell.observed && cell.value > highest) {
            highest = cell.value;
            highestText = cell.text;
        }
    }
    appendSvgStart(out, height, "heat", title);
    std::string values; // written over the cells, after them
    for (std::size_t day = 0; day < 7; ++day) {
        appendText(out, {plotLeft - 6, plotTop + double(day) * cellHeight + 12}, "end", days[day]);
        for (std::size_t hour = 0; hour < 24; ++hour) {
            // cells is read as 7 rows of 24, Monday first, so it must hold at least 168 entries;
            // day 2 at hour 5 is index 53.
            const HeatCell& cell = cells[day * 24 + hour];
            const Point at{plotLeft + double(hour) * cellWidth, plotTop + double(day) * cellHeight};
            const bool hot = cell.observed && cell.value > 0;
            // A cell at half the highest gets 0.2 + 0.4 = 0.6, the threshold for light text.
            // Unobserved and zero cells get no fill-opacity and use the none and cold classes.
            const double opacity = hot ? heatOpacity(cell.value, highest) : 0;
            out.append("<rect class=\"");
            out.append(!cell.observed ? "none" : hot ? "hot" : "cold");
            out.append("\" x=\"");
            appendCoordinate(out, at.x);
            out.append("\" y=\"");
            appendCoordinate(out, at.y);
            out.append("\" width=\"");
            appendCoordinate(out, cellWidth - 1);
            out.append("\" height=\"");
            appendCoordinate(out, cellHeight - 1);
            if (hot) {
                out.append("\" fill-opacity=\"");
                appendOpacity(out, opacity);
            }
            // Cells without a tip stay bare: thousands of titles slow the page.
            if (cell.tip.empty()) {
                out.append("\"/>");
            } else {
                out.append("\"><title>");
                appendSvgText(out, cell.tip);
                out.append("</title></rect>");
            }
            if (cell.observed && !cell.text.empty()) {
                // Light text on the darker cells.
                values.append(opacity >= 0.6 ? "<text class=\"on\" x=\"" : "<text x=\"");
                appendCoordinate(values, at.x + (cellWidth - 1) / 2);
                values.append("\" y=\"");
                appendCoordinate(values, at.y + 11);
                values.append("\">");
                appendSvgText(values, cell.text);
                values.append("</text>");
            }
        }
    }
    if (!values.empty()) {
        out.append("<g class=\"values\" text-anchor=\"middle\">");
        out.append(values);
        out.append("</g>");
    }
    // An hour label is written every third hour, zero-padded and starting at its column's left
    // edge.
    for (std::size_t hour = 0; hour < 24; hour += 3) {
        const std::string label = (hour < 10 ? "0" : "") + std::to_string(hour);
        appendText(out, {plotLeft + double(hour) * cellWidth, scaleTop - 4}, "start", label);
    }

    // The scale: a swatch and its value for "not observed", 0 and up to four
    // steps to the highest, each rounded as written and coloured as a cell
    // of that value would be.
    struct Swatch {
        std::string_view className;
        double opacity;
        std::string text;
    };
    std::vector<Swatch> swatches = {{"none", 0, "not observed"},
                                    {"cold", 0, scaleText(0, decimals)}};
    // factor is 10 raised to decimals, so the scale values are rounded at the precision they are
    // printed with.
    double factor = 1;
    for (unsigned d = 0; d < decimals; ++d) {
        factor *= 10;
    }
    double previous = 0;
    for (int step = 1; step <= 4 && highest > 0; ++step) {
        // Example: highest 7 with no decimals gives 1.75, 3.5, 5.25 and 7, rounded to 2, 4, 5 and
        // 7. For highest 1 only 1 is kept, since 0.25 rounds to 0 and the later steps repeat 1.
        const double value = std::round(highest * step / 4 * factor) / factor;
        if (value <= previous || value <= 0) {
            continue;
        }
        previous = value;
        // Rounding up can pass the highest value, so the colour uses the value clamped to it; the
        // top swatch uses the highest cell's own text when that cell has one.
        swatches.push_back({"hot", heatOpacity(std::min(value, highest), highest),
                            step == 4 && !highestText.empty() ? std::string(highestText)
                                                              : scaleText(value, decimals)});
    }
    out.append("<g class=\"scale\">");
    double x = plotLeft;
    for (const Swatch& swatch : swatches) {
        out.append("<rect class=\"");
        out.append(swatch.className);
        out.append("\" x=\"");
        appendCoordinate(out, x);
        out.append("\" y=\"");
        appendCoordinate(out, scaleTop + 4);
        out.append("\" width=\"12\" height=\"12");
        if (swatch.className == "hot") {
            out.append("\" fill-opacity=\"");
            appendOpacity(out, swatch.opacity);
        }
        out.append("\"/>");
        appendText(out, {x + 16, scaleTop + 14}, "start", swatch.text);
        // Swatches run left to right, each one advancing by its 16-unit swatch and gap, its
        // label's estimated width and 12 more units.
        x += 16 + labelWidth(swatch.text) + 12;
    }
    out.append("</g></svg>");
}

} // namespace zkv
