#include "HtmlCharts.h"

#include "EventTime.h"
#include "HtmlText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace zkv {
namespace {

constexpr double chartWidth = 760;
constexpr double plotLeft = 44;
constexpr double plotRight = plotLeft + double(stepChartColumns);
constexpr double plotTop = 8;

// Coordinates with one decimal: finer than a pixel, and short.
void appendCoordinate(std::string& out, double value) {
    char digits[32];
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
        if (bucket.low == held && bucket.high == held && bucket.last == held) {
            flat = true;
            continue;
        }
        if (flat) {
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
        if (bucket.low < std::min(held, bucket.last)) {
            appendCommand(out, 'V', y(bucket.low));
            at = bucket.low;
        }
        if (bucket.last != at) {
            appendCommand(out, 'V', y(bucket.last));
        }
        appendCommand(out, 'H', x(bucket.end));
        held = bucket.last;
    }
    appendCommand(out, 'H', x(end + 1));
}

} // namespace

std::string timeLabel(std::int64_t time, std::size_t from, std::size_t length) {
    std::string text;
    appendDateTimeOf(time, text);
    return text.substr(from, length);
}

void appendStepChart(std::string& out, const StepChart& chart) {
    constexpr double height = 200;
    constexpr double bottom = 176;
    const std::int64_t span = std::max<std::int64_t>(chart.end + 1 - chart.start, 1);
    const auto x = [&](std::int64_t time) {
        time = std::clamp(time, chart.start, chart.start + span);
        return plotLeft + double(time - chart.start) * (plotRight - plotLeft) / double(span);
    };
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

    std::string line;
    appendLevelPath(line, chart.levels, chart.start, chart.end, x, y);
    out.append("<path class=\"area\" d=\"");
    out.append(line);
    appendCommand(out, 'V', bottom);
    out.append("Z\"/><path class=\"level\" d=\"");
    out.append(line);
    out.append("\"/>");
    if (!chart.owned.empty()) {
        out.append("<path class=\"owned\" d=\"");
        appendLevelPath(out, chart.owned, chart.start, chart.end, x, y);
        out.append("\"/>");
    }

    // Five dates along the time axis; the time of day too for spans under a week.
    const bool withTime = span < 7 * 86400;
    for (int tick = 0; tick <= 4; ++tick) {
        const std::int64_t time = chart.start + span * tick / 4;
        const std::string label = withTime ? timeLabel(time, 0, 5) + ' ' + timeLabel(time, 11, 5)
                                           : timeLabel(time, 0, 10);
        appendText(out, {x(time), height - 6},
                   tick == 0   ? "start"
                   : tick == 4 ? "end"
                               : "middle",
                   label);
    }
    out.append("</svg>");
}

void appendBarChart(std::string& out, std::span<const ChartBar> bars, std::string_view title) {
    constexpr double height = 180;
    constexpr double bottom = 150;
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
        const double gap = slot > 4 ? slot * 0.15 : 0;
        out.append("<g><title>");
        appendSvgText(out, bar.tip);
        out.append("</title>");
        struct Part {
            double value;
            std::string_view className;
            double inset;
        };
        for (const Part& part : {Part{bar.high, "peak", gap}, Part{bar.inner, "avg", slot * 0.3}}) {
            const auto& [value, className, inset] = part;
            out.append("<rect class=\"");
            out.append(className);
            out.append("\" x=\"");
            appendCoordinate(out, left + inset);
            out.append("\" y=\"");
            appendCoordinate(out, bottom - value * scale);
            out.append("\" width=\"");
            appendCoordinate(out, std::max(slot - 2 * inset, 0.2));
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
            appendText(out, {left + slot / 2, height - 12}, "middle", bar.label);
        }
    }
    out.append("</svg>");
}

void appendHeatMap(std::string& out, const HeatCells& cells, std::string_view title) {
    constexpr double cellHeight = 16;
    constexpr double height = 7 * cellHeight + 24;
    constexpr double cellWidth = (plotRight - plotLeft) / 24;
    static constexpr std::string_view days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    double highest = 0;
    for (const HeatCell& cell : cells) {
        highest = std::max(highest, cell.observed ? cell.value : 0);
    }
    appendSvgStart(out, height, "heat", title);
    for (std::size_t day = 0; day < 7; ++day) {
        appendText(out, {plotLeft - 6, plotTop + double(day) * cellHeight + 12}, "end", days[day]);
        for (std::size_t hour = 0; hour < 24; ++hour) {
            const HeatCell& cell = cells[day * 24 + hour];
            out.append("<rect class=\"");
            out.append(!cell.observed ? "none" : cell.value > 0 ? "hot" : "cold");
            out.append("\" x=\"");
            appendCoordinate(out, plotLeft + double(hour) * cellWidth);
            out.append("\" y=\"");
            appendCoordinate(out, plotTop + double(day) * cellHeight);
            out.append("\" width=\"");
            appendCoordinate(out, cellWidth - 1);
            out.append("\" height=\"");
            appendCoordinate(out, cellHeight - 1);
            if (cell.observed && cell.value > 0) {
                // Never fainter than a fifth, so that a small value still shows.
                out.append("\" fill-opacity=\"");
                char digits[8];
                const double opacity = 0.2 + 0.8 * cell.value / highest;
                out.append(digits, std::to_chars(digits, digits + sizeof digits, opacity,
                                                 std::chars_format::fixed, 2)
                                       .ptr);
            }
            // Cells without a tip stay bare: thousands of titles slow the page.
            if (cell.tip.empty()) {
                out.append("\"/>");
            } else {
                out.append("\"><title>");
                appendSvgText(out, cell.tip);
                out.append("</title></rect>");
            }
        }
    }
    for (std::size_t hour = 0; hour < 24; hour += 3) {
        const std::string label = (hour < 10 ? "0" : "") + std::to_string(hour);
        appendText(out, {plotLeft + double(hour) * cellWidth, height - 4}, "start", label);
    }
    out.append("</svg>");
}

} // namespace zkv
