/*
 * Builds the whole HTML report as one string, then writes it out line by line. A Page holds the
 * input, the per-product totals and the indices of the charted products. html() appends in a fixed
 * order: page start, header, the at-a-glance table, a section per charted product with its step
 * chart, period bars and heat maps, the people tables, footer and page end. Bytes from the log
 * pass through the HTML text escape, while headings and fixed markup are appended as they stand.
 * writeHtmlReport then splits the finished page at each newline and hands the lines to a
 * LineWriter.
 */
#include "HtmlReport.h"

#include "DurationText.h"
#include "EventTime.h"
#include "GlanceFigures.h"
#include "HtmlCharts.h"
#include "HtmlPage.h"
#include "HtmlText.h"
#include "ReportStream.h"
#include "StatisticsCalendar.h"
#include "StatisticsRows.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <numeric>
#include <ostream>

namespace zkv {
namespace {

// Bars a chart of periods has room for; more periods share a bar.
constexpr std::size_t maxBars = 120;

// As the statistics reports write their quotients.
std::string quotient(std::int64_t numerator, std::int64_t denominator, unsigned decimals) {
    // appendQuotient takes unsigned operands, so both figures are converted to uint64 before the
    // quotient is written with `decimals` places.
    std::string text;
    appendQuotient(std::uint64_t(numerator), std::uint64_t(denominator), decimals, text);
    return text;
}

// Returns the text appendDateTimeOf writes, as a string so it can be concatenated into header
// items, tooltips and table cells.
std::string dateTime(std::int64_t time) {
    std::string text;
    appendDateTimeOf(time, text);
    return text;
}

// HH:MM:SS, and for a day or more also in days with one decimal.
std::string longDuration(std::int64_t seconds) {
    // From 86400 seconds on, the days are added with one decimal. For example, 90000 seconds give
    // durationText(90000) followed by " (1.0 days)".
    std::string text = durationText(seconds);
    if (seconds >= 86400) {
        text += " (" + quotient(seconds, 86400, 1) + " days)";
    }
    return text;
}

// A partial period's observed time under its bar: in days from a day on.
std::string observedText(std::int64_t seconds) {
    // Under a day the clock form is kept. From a day on only the days are written, which is
    // shorter under a narrow bar: 172800 seconds give "2.0 days".
    return seconds >= 86400 ? quotient(seconds, 86400, 1) + " days" : durationText(seconds);
}

// Partial periods a bar chart's note names; more are counted.
constexpr std::size_t listedPartials = 8;

const char* periodName(StatisticsPeriod period) {
    switch (period) {
    case StatisticsPeriod::Hour:
        return "hour";
    case StatisticsPeriod::Day:
        return "day";
    case StatisticsPeriod::Week:
        return "week";
    case StatisticsPeriod::Month:
        return "month";
    }
    // Reached only for a value outside the four enumerators.
    return "day";
}

// Holds one page while it is being built. The members are read-only views of the input plus out_,
// the buffer every method appends to. totals_ is declared before charted_, and the initialiser
// list depends on that order because charted_ is chosen from totals_.
class Page {
public:
    explicit Page(const HtmlReportInput& input)
        : in_(input), stats_(input.statistics), totals_(productTotals(input.statistics)),
          charted_(chartedProducts(totals_, maxChartedProducts)) {}

    // Appends the sections in page order. out_ is moved out at the end, so a Page yields its page
    // once; writeHtmlReport builds a fresh Page for each call.
    std::string html() {
        std::string title = "License usage of ";
        // Without a server name, the log path names the page.
        title += in_.serverName.empty() ? std::string_view(in_.logPath) : in_.serverName;
        // The no-data styles are included only when some no-data interval exists. This is the same
        // test that later adds the no-data key under each step chart, so the key never refers to a
        // missing class.
        appendPageStart(out_, title, {.noData = !in_.charts.noData().empty()});
        header(title);
        glance();
        productSections();
        people();
        // ZKV_VERSION is pasted between adjacent literals, so it must expand to a string literal.
        out_ += "<footer><p class=\"note\">Made by ZKV Log Reader " ZKV_VERSION
                ". Figures as in the usage statistics, concurrency and denials reports.</p>"
                "</footer>\n";
        appendPageEnd(out_);
        return std::move(out_);
    }

private:
    // The owned columns, the utilisation and capacity columns, the owned line and its key all
    // depend on this format test.
    bool reportLog() const { return in_.format == LogFormat::ReportLog; }

    void text(std::string_view bytes) { appendHtmlText(out_, bytes); }
    // Only the cell text is escaped. The class name is written as it stands, and the callers pass
    // fixed names or an empty view, which gives a plain <td>.
    void cell(std::string_view plain, std::string_view className = {}) {
        out_ += className.empty() ? "<td>" : "<td class=\"" + std::string(className) + "\">";
        text(plain);
        out_ += "</td>";
    }
    // Names are written unescaped so that the heading literals can carry entities such as &nbsp;.
    void headCells(std::initializer_list<std::string_view> names) {
        out_ += "<thead><tr>";
        for (const std::string_view name : names) {
            out_ += "<th>";
            out_ += name;
            out_ += "</th>";
        }
        out_ += "</tr></thead>\n";
    }
    // The term is fixed markup. The value can be log bytes, such as the log path or server name,
    // so it is escaped.
    void item(std::string_view term, std::string_view value) {
        out_ += "<dt>";
        out_ += term;
        out_ += "</dt><dd>";
        text(value);
        out_ += "</dd>\n";
    }

    void header(const std::string& title) {
        out_ += "<header>\n<h1>";
        text(title);
        out_ += "</h1>\n<dl>\n";
        item("Log", in_.logPath);
        item("Format", reportLog() ? "report log" : "ISV debug log");
        item("Server", in_.serverName);
        if (stats_.hasDatedEvents()) {
            item("Observed span",
                 dateTime(stats_.firstTime()) + " to " + dateTime(stats_.lastTime()));
        } else {
            item("Observed span", "no dated events");
        }
        // With both bounds the range reads "from A until B". With one bound only that part is
        // written, and the joining space appears only when both bounds exist.
        if (in_.options.hasRange()) {
            const StatisticsOptions& range = in_.options;
            item("Range", (range.from ? "from " + dateTime(*range.from) : std::string()) +
                              (range.from && range.to ? " " : "") +
                              (range.to ? "until " + dateTime(*range.to) : std::string()));
        }
        item("Observed time", longDuration(stats_.observedSeconds()));
        item("Downtime", longDuration(stats_.downtimeSeconds()));
        // The no-data line is listed only when some time has no log covering it.
        if (stats_.noDataSeconds() > 0) {
            item("No data", longDuration(stats_.noDataSeconds()) + ", no log covers it");
        }
        item("Period", periodName(in_.options.period));
        item("Denial window", std::to_string(in_.options.denialWindow) + " seconds");
        item("Program", "ZKV Log Reader " ZKV_VERSION);
        out_ += "</dl>\n";
        // The navigation links only to charted products. It uses p + 1 so the anchors match the
        // section ids that productSection writes.
        if (!charted_.empty()) {
            out_ += "<nav><p>Products:";
            for (const std::size_t p : charted_) {
                out_ += " <a href=\"#product-" + std::to_string(p + 1) + "\">";
                text(in_.products[p]);
                out_ += "</a>";
            }
            out_ += "</p></nav>\n";
        }
        out_ += "</header>\n";
    }

    void glance() {
        out_ += "<h2>At a glance</h2>\n<div class=\"scroll\"><table id=\"glance\">\n";
        // Report logs add the owned, utilisation and time-at-capacity columns. The cells in the
        // loop below use the same test, so columns and headings line up.
        if (reportLog()) {
            headCells({"Product", "Owned", "Peak in use", "Average in use", "Utilisation (%)",
                       "Time at capacity", "95&nbsp;% covered by", "99&nbsp;% covered by",
                       "Checkouts", "Users", "Denials", "True denials"});
        } else {
            headCells({"Product", "Peak in use", "Average in use", "95&nbsp;% covered by",
                       "99&nbsp;% covered by", "Checkouts", "Users", "Denials", "True denials"});
        }
        out_ += "<tbody>\n";
        // Every product gets a row, charted or not. glanceRow supplies the figures as finished
        // text.
        for (std::size_t p = 0; p < totals_.size(); ++p) {
            const GlanceRow row = glanceRow(stats_, in_.charts, totals_[p], p, reportLog());
            // A row is highlighted when either rule holds, but only the cell that meets its rule
            // gets the alert class.
            out_ += row.atCapacity || row.turnedAway ? "<tr class=\"alert\">" : "<tr>";
            cell(in_.products[p]);
            if (reportLog()) {
                cell(row.owned);
            }
            cell(row.peak);
            cell(row.average);
            if (reportLog()) {
                cell(row.utilisation);
                cell(row.capacity, row.atCapacity ? "alert" : "");
            }
            cell(row.covered95);
            cell(row.covered99);
            cell(row.checkouts);
            cell(row.users);
            cell(row.denials);
            cell(row.trueDenials, row.turnedAway ? "alert" : "");
            out_ += "</tr>\n";
        }
        out_ += "</tbody></table></div>\n<p class=\"note\">Figures of the whole observed time. "
                "Highlighted: products at capacity (every owned license in use) for at least " +
                std::to_string(highlightPercent) +
                "&nbsp;% of the observed time, or whose true denials are at least " +
                std::to_string(highlightPercent) +
                "&nbsp;% of their checkouts and true denials (a true denial: a denial, with "
                "its retries, that no checkout of the product by the user followed within "
                "the denial window); the figure that meets the rule is in bold. "
                "&ldquo;95&nbsp;% covered by&rdquo;: the fewest licenses that would have met "
                "the demand during 95&nbsp;% of the observed time.</p>\n";
        // The note appears only when the chart limit left products out. For example, if 30 of 45
        // products are charted, it reads "the 30 products … the other 15".
        if (charted_.size() < totals_.size()) {
            out_ += "<p class=\"note\">Charts are drawn for the " +
                    std::to_string(charted_.size()) +
                    " products with the most license-hours; the other " +
                    std::to_string(totals_.size() - charted_.size()) +
                    " have their row in the table only.</p>\n";
        }
    }

    void productSections() {
        if (charted_.empty()) {
            return;
        }
        out_ += "<h2>Per product</h2>\n";
        for (const std::size_t p : charted_) {
            productSection(p);
        }
    }

    // The section id matches the navigation link. Without dated events there is no time axis, so
    // the section holds only a sentence.
    void productSection(std::size_t p) {
        const std::string& name = in_.products[p];
        const ProductChart& chart = in_.charts.product(p);
        out_ += "<section class=\"product\" id=\"product-" + std::to_string(p + 1) + "\">\n<h3>";
        text(name);
        out_ += "</h3>\n";
        if (!stats_.hasDatedEvents()) {
            out_ += "<p>No dated events: nothing to draw.</p>\n</section>\n";
            return;
        }
        // Both series are reduced to the chart's column count before drawing, so the chart's size
        // follows the columns rather than the number of events.
        const std::vector<LevelBucket> levels = chart.levels.reduced(ChartData::columns);
        // For debug logs owned stays empty, which the step chart treats as no owned line.
        std::vector<LevelBucket> owned;
        if (reportLog()) {
            owned = chart.owned.reduced(ChartData::columns);
        }
        out_ += "<h4>Licenses in use</h4>\n";
        // Every product's chart spans the same charted time and shows the same downtime and
        // no-data intervals, so the charts can be compared.
        appendStepChart(out_, {.start = in_.charts.firstTime(),
                               .end = in_.charts.lastTime(),
                               .levels = levels,
                               .owned = owned,
                               .downtime = in_.charts.downtime(),
                               .title = "Licenses in use of " + name,
                               .noData = in_.charts.noData()});
        // The key repeats the peak as text and names only the series actually drawn on this chart.
        out_ += "<p class=\"note\"><span class=\"key level-key\"></span>in use (peak " +
                std::to_string(totals_[p].peak) + ")";
        if (reportLog()) {
            out_ += "<span class=\"key owned-key\"></span>owned";
        }
        out_ += "<span class=\"key down-key\"></span>server down";
        if (!in_.charts.noData().empty()) {
            out_ += "<span class=\"key nodata-key\"></span>no data: no log";
        }
        out_ += "</p>\n";
        periodBars(p);
        heatMaps(p);
        out_ += "</section>\n";
    }

    // Bars are drawn per period, or per group of periods when there are more than maxBars. The
    // note under the chart explains grouping and partial bars.
    void periodBars(std::size_t p) {
        const auto periods = stats_.periods();
        if (periods.empty()) {
            return;
        }
        // The group size is the ceiling of periods / maxBars. For example, 250 periods give groups
        // of 3 and 84 bars, the last holding one period.
        const std::size_t group = (periods.size() + maxBars - 1) / maxBars;
        const StatisticsPeriod kind = in_.options.period;
        std::vector<ChartBar> bars;
        std::vector<std::string> partials; // "label: observed" of each partial bar
        for (std::size_t first = 0; first < periods.size(); first += group) {
            // The last group is clipped to the final period.
            const std::size_t last = std::min(first + group, periods.size()) - 1;
            std::uint32_t peak = 0;
            std::int64_t levelSeconds = 0;
            std::int64_t observed = 0;
            std::int64_t nominal = 0;
            std::uint64_t trueDenials = 0;
            // Within a group the peak is the highest one. Level seconds, observed and nominal time
            // and true denials are summed, so the inner bar is the time-weighted average over the
            // group.
            for (std::size_t i = first; i <= last; ++i) {
                const ProductPeriodStats& row = stats_.at(i, p);
                peak = std::max(peak, row.peak);
                levelSeconds += row.levelSeconds;
                observed += periods[i].observedSeconds;
                // A period's nominal length runs to the next period start, capped at
                // calendarEndTime so the calendar's last period counts only up to that end.
                nominal += std::min(nextPeriodStart(periods[i].start, kind), calendarEndTime) -
                           periods[i].start;
                trueDenials += row.trueDenials;
            }
            ChartBar bar;
            // The tooltip's average is the reports' two-decimal quotient text, while the bar's
            // inner height uses the unrounded double.
            const std::string average = quotient(levelSeconds, observed, 2);
            bar.high = peak;
            bar.inner = double(levelSeconds) / double(observed);
            bar.mark = trueDenials;
            const std::int64_t start = periods[first].start;
            // Labels are cut from "mm/dd/yyyy hh:mm:ss". Hours give "mm/dd hh:mm", months give
            // "mm/yyyy" from offsets 0 and 6, and days and weeks give "mm/dd".
            bar.label = kind == StatisticsPeriod::Hour
                            ? timeLabel(start, 0, 5) + ' ' + timeLabel(start, 11, 5)
                        : kind == StatisticsPeriod::Month
                            ? timeLabel(start, 0, 2) + '/' + timeLabel(start, 6, 4)
                            : timeLabel(start, 0, 5);
            bar.tip = dateTime(start);
            // A grouped bar's tooltip names both the first and the last period start.
            if (last != first) {
                bar.tip += " to " + dateTime(periods[last].start);
            }
            bar.tip += ": peak " + std::to_string(peak) + ", average " + average +
                       ", true denials " + std::to_string(trueDenials);
            // A bar observed for less than its nominal length is partial. share narrows it: 3 days
            // observed of a 7-day week gives about 0.43. Its label and observed time then join the
            // note's list.
            if (observed < nominal) {
                bar.share = double(observed) / double(nominal);
                bar.observed = observedText(observed);
                bar.tip += "; partial: " + longDuration(observed) + " observed of " +
                           longDuration(nominal);
                partials.push_back(bar.label + ": " + bar.observed);
            }
            bars.push_back(std::move(bar));
        }
        out_ += "<h4>Peak and average in use per ";
        out_ += periodName(kind);
        out_ += "</h4>\n";
        appendBarChart(out_, bars, "Peak and average in use per period of " + in_.products[p]);
        out_ += "<p class=\"note\"><span class=\"key peak-key\"></span>peak"
                "<span class=\"key avg-key\"></span>average"
                "<span class=\"key deny-key\"></span>true denials, above the bar";
        // The note says how grouped bars combine their periods, matching the sums and maximum
        // taken above.
        if (group > 1) {
            out_ += "; each bar holds " + std::to_string(group) + " periods: its highest peak, " +
                    "their average and their true denials";
        }
        // Only the first listedPartials partial bars are named, and the rest are counted. For
        // example, 11 partial bars give eight names followed by "; 3 more".
        if (!partials.empty()) {
            out_ += ". <span class=\"key partial-key\"></span>Partial: observed for less than "
                    "its length (the log's start or end, downtime or the range), drawn that much "
                    "narrower, its observed time under it: ";
            for (std::size_t i = 0; i < std::min(partials.size(), listedPartials); ++i) {
                out_ += i == 0 ? "" : "; ";
                text(partials[i]);
            }
            if (partials.size() > listedPartials) {
                out_ += "; " + std::to_string(partials.size() - listedPartials) + " more";
            }
        }
        out_ += "</p>\n";
    }

    // Fills two hour-of-week maps from the product's level seconds and denials and the shared
    // observed seconds. Index h is day h / 24 counted from Monday and hour h % 24.
    void heatMaps(std::size_t p) {
        static constexpr std::string_view days[] = {"Mon", "Tue", "Wed", "Thu",
                                                    "Fri", "Sat", "Sun"};
        const ProductChart& chart = in_.charts.product(p);
        const HourOfWeek& observed = in_.charts.observedSeconds();
        HeatCells use;
        HeatCells denials;
        std::uint64_t denialCount = 0;
        for (std::size_t h = 0; h < hoursOfWeek; ++h) {
            const auto clock = [](std::size_t hour) {
                return (hour < 10 ? "0" : "") + std::to_string(hour) + ":00";
            };
            // Builds the tooltip prefix. For example, h = 25 gives "Tue 01:00–02:00: ", and the
            // last hour of a day ends at "24:00".
            const std::string hour = std::string(days[h / 24]) + ' ' + clock(h % 24) + "\u2013" +
                                     clock(h % 24 + 1) + ": ";
            // A cell counts as observed only when its hour has observed seconds. The heat map
            // leaves unobserved cells blank on both maps.
            use[h].observed = observed[h] > 0;
            denials[h].observed = observed[h] > 0;
            denials[h].value = double(chart.denials[h]);
            denialCount += std::uint64_t(chart.denials[h]);
            // Hours without denials get no written value and no tooltip.
            if (chart.denials[h] > 0) {
                denials[h].text = std::to_string(chart.denials[h]);
                denials[h].tip = hour + "denials " + denials[h].text;
            }
            // Average in use is level seconds over observed seconds: the cell shows one decimal
            // and the tooltip two. An hour with nothing in use keeps its tooltip but shows no
            // value.
            if (observed[h] > 0) {
                const std::string average = quotient(chart.levelSeconds[h], observed[h], 2);
                use[h].value = double(chart.levelSeconds[h]) / double(observed[h]);
                if (chart.levelSeconds[h] > 0) {
                    use[h].text = quotient(chart.levelSeconds[h], observed[h], 1);
                }
                use[h].tip = hour + "average " + average + " in use over " +
                             durationText(observed[h]) + " observed";
            }
        }
        out_ += "<h4>Average in use by hour of the week</h4>\n";
        appendHeatMap(out_, use, "Average in use by hour of the week of " + in_.products[p], 1);
        out_ += "<h4>Denials by hour of the week</h4>\n";
        // When no hour has a denial, the second map is replaced by a note.
        if (denialCount == 0) {
            out_ += "<p class=\"note\">No observed denials.</p>\n";
            return;
        }
        // The deny wrapper switches the map's hot colour to the alert colour through the page
        // styles.
        out_ += "<div class=\"deny\">";
        appendHeatMap(out_, denials, "Denials by hour of the week of " + in_.products[p], 0);
        out_ += "</div>\n<p class=\"note\">Every observed denial, retries included.</p>\n";
    }

    void people() {
        out_ += "<h2>People</h2>\n<h3>Most license time</h3>\n";
        // A null totalDurations stands for ISV debug logs, which hold no checkout periods.
        if (in_.totalDurations == nullptr) {
            out_ += "<p class=\"note\">ISV debug logs record no checkout periods.</p>\n";
        } else {
            const std::vector<UserTime> users = topUsersByTime(*in_.totalDurations, topUsers);
            if (users.empty()) {
                out_ += "<p class=\"note\">No checkout time.</p>\n";
            } else {
                out_ += "<div class=\"scroll\"><table id=\"time-users\">\n";
                headCells({"User", "License time (HH:MM:SS)", "Products"});
                out_ += "<tbody>\n";
                for (const UserTime& user : users) {
                    out_ += "<tr>";
                    // Here user.user indexes the user name list, whereas in the denials table
                    // below it is already the name.
                    cell(in_.users[user.user]);
                    cell(longDuration(user.seconds));
                    cell(std::to_string(user.products));
                    out_ += "</tr>\n";
                }
                // Checkout time is summed over the whole log, so when a range is set the note says
                // the table ignores it.
                out_ += "</tbody></table></div>\n<p class=\"note\">The top " +
                        std::to_string(topUsers) +
                        ": summed checkout periods of every product, as in the total duration "
                        "report" +
                        (in_.options.hasRange() ? ", over the whole log, not only the range" : "") +
                        ".</p>\n";
            }
        }
        out_ += "<h3>Most true denials</h3>\n";
        // Denials are taken from the statistics as the denials report counts them, downtime
        // included.
        const std::vector<UserDenials> denied = topUsersByTrueDenials(stats_.denials(), topUsers);
        if (denied.empty()) {
            out_ += "<p class=\"note\">No true denials.</p>\n";
            return;
        }
        out_ += "<div class=\"scroll\"><table id=\"denied-users\">\n";
        headCells({"User", "True denials", "Denials", "First denial", "Last denial", "Products"});
        out_ += "<tbody>\n";
        for (const UserDenials& user : denied) {
            out_ += "<tr>";
            cell(user.user);
            cell(std::to_string(user.trueDenials), "alert");
            cell(std::to_string(user.denials));
            cell(dateTime(user.first), "when");
            cell(dateTime(user.last), "when");
            out_ += "<td class=\"wrap\">";
            // Product names are escaped one by one and joined by ", ".
            for (std::size_t i = 0; i < user.products.size(); ++i) {
                out_ += i == 0 ? "" : ", ";
                text(user.products[i]);
            }
            out_ += "</td></tr>\n";
        }
        out_ += "</tbody></table></div>\n<p class=\"note\">The top " + std::to_string(topUsers) +
                ", every denial counted, also those in downtime, as in the denials report.</p>\n";
    }

    const HtmlReportInput& in_;
    const UsageStatistics& stats_;
    std::vector<ProductTotals> totals_;
    std::vector<std::size_t> charted_;
    std::string out_;
};

} // namespace

// The page always ends with the newline that appendPageEnd writes, so every find meets one and the
// loop stops after the last line. Each line is handed to the LineWriter, whose endLine ends it.
void writeHtmlReport(std::ostream& out, const HtmlReportInput& input) {
    const std::string html = Page(input).html();
    LineWriter lines(out);
    std::size_t start = 0;
    while (start < html.size()) {
        const std::size_t end = html.find('\n', start);
        lines << std::string_view(html).substr(start, end - start);
        lines.endLine();
        start = end + 1;
    }
}

} // namespace zkv
