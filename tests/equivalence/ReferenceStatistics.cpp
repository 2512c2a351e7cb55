/*
 * Builds the three usage statistics reports (usage per period, concurrency and denials) from log
 * rows that have already been parsed, using plain linear passes. A first pass finds the longest
 * gap between dated rows inside one log. The main pass turns every row into an Event that carries
 * its counted time, whether it is observed, and each product's in-use level and owned count.
 * Consecutive events become Stretches of constant values, cut at the requested range, and the
 * instants where a value counts are collected as Held entries. Periods, denial bursts and
 * concurrency levels are then computed from these time-ordered lists, and warnings are appended
 * only after the no-observed-time check has passed.
 */
#include "ReferenceStatistics.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include <boost/date_time/gregorian/gregorian.hpp>

namespace zkv::reference {
namespace {

namespace greg = boost::gregorian;
// Counted time is a day number times this plus the seconds into that day, so t / daySeconds gives
// the day and t % daySeconds gives the time of day.
constexpr std::int64_t daySeconds = 86400;
// Marks an absent product index or row index.
constexpr std::size_t none = SIZE_MAX;

// Bounds-checked cell access: a row too short for the index throws std::out_of_range instead of
// reading past its end, which makes the whole analysis fail.
const std::string& cell(const Row& row, std::size_t i) {
    if (i >= row.size()) {
        throw std::out_of_range("invalid vector<T> subscript");
    }
    return row[i];
}

// Only these kinds carry a date in cell 1 and a time in cell 2; every other row takes the counted
// time of the row before it.
bool isDated(const std::string& kind) {
    return kind == "OUT" || kind == "IN" || kind == "DENY" || kind == "START" || kind == "SHUTDOWN";
}

// Parses the date with the library's month/day/year reader and the time as hours:minutes with
// optional seconds. Example: 13:05 on a day with day number D gives D * 86400 + 47100. An
// unreadable date or a missing minutes cell throws.
std::int64_t ownTime(const Row& event) {
    const greg::date day = greg::from_us_string(cell(event, 1));
    Row parts;
    split(":", cell(event, 2), parts);
    const std::int64_t hours = integerValue(cell(parts, 0));
    const std::int64_t minutes = integerValue(cell(parts, 1));
    const std::int64_t seconds = parts.size() > 2 ? integerValue(parts[2]) : 0;
    return std::int64_t(day.day_number()) * daySeconds + hours * 3600 + minutes * 60 + seconds;
}

// Counted times outside these days, inclusive, are refused by checkRange.
const greg::date calendarFirst(1400, 1, 1);
const greg::date calendarLast(9999, 12, 31);

// Throws the date library's bad year error when t falls before the first second of calendarFirst,
// or at or after the end of calendarLast.
void checkRange(std::int64_t t) {
    if (t < std::int64_t(calendarFirst.day_number()) * daySeconds ||
        t >= (std::int64_t(calendarLast.day_number()) + 1) * daySeconds) {
        throw greg::bad_year();
    }
}

// Rebuilds the date by adding whole days to calendarFirst.
greg::date dateOf(std::int64_t t) {
    return calendarFirst + greg::days(long(t / daySeconds - calendarFirst.day_number()));
}

// Returns the first second of the hour, day, Monday-based week or month that holds t. For a week,
// day_of_week counts Sunday as 0, so (n + 6) % 7 is the number of days since Monday: a Wednesday
// (3) steps back 2 days and a Sunday (0) steps back 6. Any period other than the first three is
// treated as a month.
std::int64_t startOf(std::int64_t t, const std::string& period) {
    if (period == "hour") {
        return t - t % 3600;
    }
    const std::int64_t midnight = t - t % daySeconds;
    if (period == "day") {
        return midnight;
    }
    const greg::date date = dateOf(t);
    if (period == "week") {
        return midnight - (date.day_of_week().as_number() + 6) % 7 * daySeconds;
    }
    return std::int64_t(greg::date(date.year(), date.month(), 1).day_number()) * daySeconds;
}

// Returns the start of the period after the one beginning at start. For months the step is added
// to start's date and lands on that date's midnight a month later, so start should itself be a
// month start.
std::int64_t nextOf(std::int64_t start, const std::string& period) {
    if (period == "hour") {
        return start + 3600;
    }
    if (period == "day") {
        return start + daySeconds;
    }
    if (period == "week") {
        return start + 7 * daySeconds;
    }
    const greg::date date = dateOf(start);
    // Adding a month to December 9999 would pass calendarLast, so the last month ends at
    // INT64_MAX, which also ends the period loop.
    if (date.year() == 9999 && date.month() == 12) {
        return INT64_MAX;
    }
    return std::int64_t((date + greg::months(1)).day_number()) * daySeconds;
}

// Formats as MM/DD/YYYY HH:MM:SS, the form used for period starts, denial times and messages.
std::string dateText(std::int64_t t) {
    const greg::date date = dateOf(t);
    const std::int64_t second = t % daySeconds;
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", int(date.month()),
                  int(date.day()), int(date.year()), int(second / 3600), int(second / 60 % 60),
                  int(second % 60));
    return text;
}

// Never negative here: hours of at least two digits, minutes, seconds.
std::string durationText(std::int64_t seconds) {
    char text[48];
    // Hours are not wrapped at 24, so a week of observed time prints as 168:00:00.
    std::snprintf(text, sizeof text, "%02lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                  int(seconds / 60 % 60), int(seconds % 60));
    return text;
}

// Prints numerator / denominator rounded half up, to two decimals, or to one for any other
// decimals value, using only integers: the doubled scaled numerator plus the denominator, over the
// doubled denominator. Example: 2/3 with two decimals gives (400 + 3) / 6 = 67, printed 0.67; 5/8
// with one decimal gives 108 / 16 = 6, printed 0.6. The denominator must not be zero.
std::string quotient(std::uint64_t numerator, std::uint64_t denominator, int decimals) {
    const std::uint64_t scale = decimals == 2 ? 100 : 10;
    const std::uint64_t rounded = (2 * numerator * scale + denominator) / (2 * denominator);
    char text[48];
    std::snprintf(text, sizeof text, "%llu.%0*llu",
                  static_cast<unsigned long long>(rounded / scale), decimals,
                  static_cast<unsigned long long>(rounded % scale));
    return text;
}

// Orders strings by their bytes taken as unsigned, so bytes above 127 sort after ASCII whatever
// the signedness of char.
bool bytesBefore(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

// One per log row, in log order. Stretches hold pointers into its level and owned vectors, so
// events must not grow once stretches exist.
struct Event {
    const Row* row = nullptr;
    std::int64_t t = 0;    // counted time; an undated row takes that of the one before
    bool observed = false; // outside downtime
    bool downtimeAfter = false;
    bool stretchStart = false; // observed time begins at this row
    std::size_t product = none;
    std::vector<std::uint32_t> levelBefore, level, owned; // owned after the row
};

// Values constant over [from, to).
struct Stretch {
    std::int64_t from, to;
    bool observed;
    // These are the values of the event that opens the stretch, as they stand after that row.
    const std::vector<std::uint32_t>* level;
    const std::vector<std::uint32_t>* owned;
};

// A value that counts at an observed instant.
struct Held {
    std::int64_t t;
    std::size_t product;
    // True for an in-use level, false for an owned count; both kinds share one list and are told
    // apart by this flag.
    bool isLevel;
    std::uint32_t value;
};

// Negative counts read from the log become zero.
std::uint32_t countOf(long long value) {
    return std::uint32_t(std::max(value, 0LL));
}

} // namespace

// Needs log.events and log.eventLines to run in parallel, and needs one usageOverTime row after
// the first for each OUT, IN and SHUTDOWN row, in order. Throws on unreadable dated rows, missing
// cells, times outside the calendar, and a range with no observed time.
std::map<std::string, std::string> statisticsReports(const LogData& log,
                                                     const StatisticsRequest& request,
                                                     std::vector<std::string>& warnings) {
    const std::size_t n = log.products.size();
    // With reportLog each product takes three cells of a usage row, otherwise two; the in-use
    // level is the first of them, read at 1 + p * cellsPerProduct.
    const std::size_t cellsPerProduct = log.reportLog ? 3 : 2;
    // Linear search; a name not found among log.products gives none.
    const auto productIndex = [&](const std::string& name) {
        const auto found = std::find(log.products.begin(), log.products.end(), name);
        return found == log.products.end() ? none : std::size_t(found - log.products.begin());
    };

    // Counted time, downtime and every product's values, row by row.
    const auto inRange = [&](std::int64_t t) {
        return (!request.from || t >= *request.from) && (!request.to || t < *request.to);
    };
    // Which log each row is of, and the longest time between two dated rows
    // of one log, in counted time; rows whose time cannot be read left out.
    const auto logOf = [&](std::size_t i) {
        return std::size_t(std::upper_bound(request.joinLines.begin(), request.joinLines.end(),
                                            log.eventLines[i]) -
                           request.joinLines.begin());
    };
    std::int64_t longestInside = 0;
    {
        std::optional<std::int64_t> last;
        std::size_t lastLog = none;
        for (std::size_t i = 0; i < log.events.size(); ++i) {
            if (!isDated(log.events[i][0])) {
                continue;
            }
            std::int64_t t = 0;
            try {
                t = ownTime(log.events[i]);
            } catch (const std::exception&) {
                continue;
            }
            // Times are clamped so that they never go down, as in the main pass, so a backwards
            // jump adds no gap.
            t = last ? std::max(t, *last) : t;
            // Gaps that cross a join are left out, because those are the gaps later tested against
            // longestInside.
            if (last && logOf(i) == lastLog) {
                longestInside = std::max(longestInside, t - *last);
            }
            last = t;
            lastLog = logOf(i);
        }
    }
    std::vector<Event> events;
    std::vector<std::uint32_t> level(n, 0);
    std::vector<std::uint32_t> owned(n, 0);
    bool started = false;
    bool downtime = false;
    std::int64_t counted = 0;
    // Row 0 of usageOverTime is never read; each OUT, IN or SHUTDOWN row takes the next row.
    std::size_t usageRow = 1;
    // Index of the first row that lies more than an hour behind the counted time; only that first
    // one is warned about.
    std::size_t backwards = none;
    std::size_t nextJoin = 0;
    bool joined = false; // a log began and has had no dated row yet
    std::vector<std::pair<std::int64_t, std::int64_t>> missing; // gaps no log covers
    for (std::size_t i = 0; i < log.events.size(); ++i) {
        const Row& row = log.events[i];
        Event event;
        event.row = &row;
        const std::string& kind = row[0];
        while (nextJoin < request.joinLines.size() &&
               log.eventLines[i] >= request.joinLines[nextJoin]) {
            // A join before any dated row marks nothing, since there is no earlier time to measure
            // a gap from.
            joined = started;
            ++nextJoin;
        }
        if (isDated(kind)) {
            // Unlike the first pass, this pass does not skip an unreadable time: the exception
            // leaves the function.
            const std::int64_t t = ownTime(row);
            // A long gap before the next log's first dated row is a missing
            // log, unless the server was down.
            if (joined && !downtime && t - counted > std::max<std::int64_t>(3600, longestInside)) {
                // Marking the previous row as followed by downtime leaves the stretch from counted
                // to t unobserved; events.back() exists because joined is set only after a dated
                // row was seen. Example: with longestInside at 1800, a two-hour gap after a join
                // is missing, but a 50-minute gap is not.
                events.back().downtimeAfter = true;
                missing.emplace_back(counted, t);
            }
            joined = false;
            if (!started) {
                // The first dated row and the start of its period must both lie in the calendar,
                // since the period loop starts from the latter.
                checkRange(t);
                checkRange(startOf(t, request.period));
                counted = t;
                event.stretchStart = true;
                started = true;
            } else {
                if (t < counted - 3600 && backwards == none) {
                    backwards = i;
                }
                // A time earlier than counted leaves counted unchanged, so the row is counted at
                // the time before it.
                if (t > counted) {
                    checkRange(t);
                    counted = t;
                }
            }
        }
        event.t = counted;
        // Only a START after a SHUTDOWN ends downtime; a START while the server is up changes
        // nothing.
        if (kind == "START" && downtime) {
            downtime = false;
            event.stretchStart = true;
        }
        // Taken before a SHUTDOWN sets downtime, so the SHUTDOWN row itself is observed and only
        // the time after it is not.
        event.observed = !downtime;
        if (kind == "SHUTDOWN") {
            downtime = true;
        }
        event.downtimeAfter = downtime;
        // These are the levels before this row's usage row is applied; a stretch start records
        // them, while OUT and IN add their own change separately.
        event.levelBefore = level;
        if (kind == "OUT" || kind == "IN" || kind == "SHUTDOWN") {
            // at() throws when the usage rows run out before these rows do.
            const Row& cells = log.usageOverTime.at(usageRow++);
            for (std::size_t p = 0; p < n; ++p) {
                level[p] = countOf(integerValue(cells.at(1 + p * cellsPerProduct)));
            }
        }
        if (kind == "OUT" || kind == "IN" || kind == "DENY") {
            // DENY rows change no level but carry their product for the denial counts.
            event.product = productIndex(cell(row, 3));
        } else if (kind == "PRODUCT") {
            event.product = productIndex(cell(row, 1));
            // A PRODUCT row sets the owned count from cell 3, from this row on.
            owned[event.product] = countOf(integerValue(cell(row, 3)));
        }
        event.level = level;
        event.owned = owned;
        events.push_back(std::move(event));
    }
    // Given only when the reports are made: a range without observed time fails.
    std::vector<std::string> own;
    if (backwards != none) {
        own.push_back("line " + std::to_string(log.eventLines[backwards]) +
                      ": the time runs backwards by more than an hour; the usage statistics "
                      "count such events at the time before them");
    }
    // Counted time of the first dated row, or 0 when there is none.
    std::int64_t first = 0;
    for (const Event& event : events) {
        if (isDated((*event.row)[0])) {
            first = event.t;
            break;
        }
    }
    for (Event& event : events) {
        if (isDated((*event.row)[0])) {
            break;
        }
        event.t = first; // PRODUCT rows before any dated one hold from the first
    }
    // Outside the range nothing is observed, as in downtime.
    for (Event& event : events) {
        // Cuts observation to the requested range: an event whose time lies outside [from, to)
        // counts as unobserved.
        event.observed = event.observed && inRange(event.t);
    }
    // After a missing log the values held are those after the rows at its end.
    std::vector<Held> resumed;
    for (const auto& [from, to] : missing) {
        const Event* last = nullptr;
        for (const Event& event : events) {
            // The last observed row at the gap's end holds the values carried in at that time,
            // because the gap's own stretch is not observed.
            last = event.t == to && event.observed ? &event : last;
        }
        for (std::size_t p = 0; last != nullptr && p < n; ++p) {
            resumed.push_back({to, p, true, last->level[p]});
            resumed.push_back({to, p, false, last->owned[p]});
        }
    }

    std::vector<Stretch> whole;
    // A stretch joins each pair of rows with different times, running from the earlier time to the
    // later and holding the values after the earlier row. Rows that share a time make no stretch,
    // so only the last of them gives values over time.
    for (std::size_t i = 1; i < events.size(); ++i) {
        if (events[i].t > events[i - 1].t) {
            whole.push_back({events[i - 1].t, events[i].t, !events[i - 1].downtimeAfter,
                             &events[i - 1].level, &events[i - 1].owned});
        }
    }
    // Stretches cut at the range's bounds; the parts outside are not observed.
    std::vector<Stretch> stretches;
    for (const Stretch& stretch : whole) {
        std::vector<std::int64_t> cuts = {stretch.from};
        for (const auto bound : {request.from, request.to}) {
            // Only bounds strictly inside the stretch cut it; the cuts are sorted so the pieces
            // stay in time order.
            if (bound && *bound > stretch.from && *bound < stretch.to) {
                cuts.push_back(*bound);
            }
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.push_back(stretch.to);
        for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
            // Each piece is observed only if its stretch was observed and the piece begins inside
            // the range.
            stretches.push_back({cuts[c], cuts[c + 1], stretch.observed && inRange(cuts[c]),
                                 stretch.level, stretch.owned});
        }
    }
    // Events, stretches and held values are in time order: a period's own are
    // found by searching.
    const auto eventsFrom = [&](std::int64_t t) {
        // These partition points rely on events being ordered by t: counted time never goes down,
        // and rows before the first dated one take its time.
        return std::partition_point(events.begin(), events.end(),
                                    [&](const Event& event) { return event.t < t; });
    };
    const auto stretchesFrom = [&](std::int64_t t) {
        return std::partition_point(stretches.begin(), stretches.end(),
                                    [&](const Stretch& stretch) { return stretch.to <= t; });
    };
    std::vector<Held> held = resumed;
    for (const Event& event : events) {
        const std::string& kind = (*event.row)[0];
        // When observed time begins, every product's level before the row and its owned count
        // after the row count at that instant.
        if (event.stretchStart && event.observed) {
            for (std::size_t p = 0; p < n; ++p) {
                held.push_back({event.t, p, true, event.levelBefore[p]});
                held.push_back({event.t, p, false, event.owned[p]});
            }
        }
        // A checkout or return counts the level it leaves behind for its product, so a peak
        // reached and left at one time is still seen.
        if (event.observed && (kind == "OUT" || kind == "IN")) {
            held.push_back({event.t, event.product, true, event.level[event.product]});
        }
        if (event.observed && kind == "PRODUCT") {
            held.push_back({event.t, event.product, false, event.owned[event.product]});
        }
    }
    // What each period carries in: the values after the last observed row at
    // its start, or those of the observed stretch it falls in.
    // The range's start carries in the same way, from the stretch it cuts.
    const auto carryIn = [&](std::int64_t s, const std::vector<Stretch>& cut) {
        const Event* last = nullptr;
        for (auto event = eventsFrom(s); event != events.end() && event->t == s; ++event) {
            if (event->observed) {
                last = &*event;
            }
        }
        const std::vector<std::uint32_t>* levels = last ? &last->level : nullptr;
        const std::vector<std::uint32_t>* owns = last ? &last->owned : nullptr;
        const auto stretch = std::partition_point(
            cut.begin(), cut.end(), [&](const Stretch& piece) { return piece.to <= s; });
        // With no observed row exactly at s, the values come from a stretch that began before s
        // and covers it, provided that stretch is observed and s is in range; a period starting
        // inside downtime carries nothing in.
        if (!last && stretch != cut.end() && stretch->observed && stretch->from < s && inRange(s)) {
            levels = stretch->level;
            owns = stretch->owned;
        }
        for (std::size_t p = 0; levels && p < n; ++p) {
            held.push_back({s, p, true, (*levels)[p]});
            held.push_back({s, p, false, (*owns)[p]});
        }
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> periods; // start, end
    if (started) {
        // Periods run from the one holding the first dated time to the one holding the last
        // counted time, and each ends where the next begins.
        for (std::int64_t s = startOf(first, request.period); s <= counted;
             s = nextOf(s, request.period)) {
            periods.push_back({s, nextOf(s, request.period)});
            carryIn(s, stretches);
        }
        if (request.from) {
            // The range start is looked up in the uncut stretches, because among the cut ones a
            // piece begins exactly at from, so none begins before it.
            carryIn(*request.from, whole);
        }
    }

    // Held values are ordered by time for the partition searches below; the sort is stable, so
    // entries at one time keep their insertion order.
    std::stable_sort(held.begin(), held.end(),
                     [](const Held& a, const Held& b) { return a.t < b.t; });

    // Bursts of denials per product and user name.
    std::map<std::pair<std::string, std::string>, std::vector<std::int64_t>> checkouts;
    std::map<std::pair<std::string, std::string>, std::vector<const Event*>> denials;
    for (const Event& event : events) {
        const Row& row = *event.row;
        if (row[0] == "OUT") {
            // Both maps key on the product from cell 3 and the user from cell 5; denials keep
            // pointers into events.
            checkouts[{cell(row, 3), cell(row, 5)}].push_back(event.t);
        } else if (row[0] == "DENY") {
            denials[{cell(row, 3), cell(row, 5)}].push_back(&event);
        }
    }
    struct PairTotals {
        std::string product, user;
        std::size_t denials = 0, trueDenials = 0;
        std::int64_t first = 0, last = 0;
    };
    std::vector<PairTotals> pairs;
    std::map<std::pair<std::int64_t, std::size_t>, std::uint64_t> trueByPeriod;
    for (const auto& [names, list] : denials) {
        PairTotals totals{names.first, names.second};
        for (const Event* denial : list) {
            if (inRange(denial->t)) {
                totals.last = denial->t;
                // Only denials inside the range are counted and dated; first is set by the first
                // of them.
                totals.first = totals.denials++ == 0 ? denial->t : totals.first;
            }
        }
        const std::vector<std::int64_t>& outs = checkouts[names];
        for (std::size_t b = 0; b < list.size();) {
            std::size_t e = b;
            // Denials at most window seconds apart form one burst. Example: with window 10,
            // denials at 100, 105 and 120 give the bursts {100, 105} and {120}, and the first
            // burst spans 100 to 115.
            while (e + 1 < list.size() && list[e + 1]->t - list[e]->t <= request.window) {
                ++e;
            }
            const std::int64_t from = list[b]->t;
            const std::int64_t to = list[e]->t + request.window;
            // A burst is folded, and so is not a true denial, when the same product and user had a
            // checkout anywhere from its first denial to window seconds after its last.
            const bool folded = std::any_of(outs.begin(), outs.end(),
                                            [&](std::int64_t t) { return from <= t && t <= to; });
            // A burst is kept or dropped by the time of its first denial alone.
            if (!folded && inRange(from)) {
                ++totals.trueDenials;
                if (list[b]->observed && list[b]->product != none) {
                    // Per-period true denials go to the period of the burst's first denial, and
                    // only when that denial is observed and names a known product.
                    ++trueByPeriod[{startOf(from, request.period), list[b]->product}];
                }
            }
            b = e + 1;
        }
        if (totals.denials > 0) {
            pairs.push_back(totals);
        }
    }

    const auto overlap = [](const Stretch& stretch, std::int64_t from, std::int64_t to) {
        return std::max<std::int64_t>(0, std::min(stretch.to, to) - std::max(stretch.from, from));
    };
    std::string usage = "Period,Product,Licenses owned,Peak in use,Time at peak (HH:MM:SS),"
                        "Average in use,Utilisation (%),Time at capacity (HH:MM:SS),"
                        "Time observed (HH:MM:SS),Checkouts,Users,Denials,True denials\r\n";
    for (const auto& [s, end] : periods) {
        // Finds, by partition point, the stretches that overlap [s, end), and the held values and
        // events whose t lies in [s, end).
        const auto firstStretch = stretchesFrom(s);
        const auto endStretch =
            std::partition_point(firstStretch, stretches.end(),
                                 [&](const Stretch& stretch) { return stretch.from < end; });
        const std::vector<Stretch> inPeriod(firstStretch, endStretch);
        const auto firstHeld = std::partition_point(held.begin(), held.end(),
                                                    [&](const Held& value) { return value.t < s; });
        const std::vector<Held> heldInPeriod(
            firstHeld, std::partition_point(firstHeld, held.end(),
                                            [&](const Held& value) { return value.t < end; }));
        const auto firstEvent = eventsFrom(s);
        const auto endEvent = std::partition_point(
            firstEvent, events.end(), [&](const Event& event) { return event.t < end; });
        std::int64_t observed = 0;
        for (const Stretch& stretch : inPeriod) {
            observed += stretch.observed ? overlap(stretch, s, end) : 0;
        }
        // A period with no observed second gets no rows at all, for any product.
        if (observed == 0) {
            continue;
        }
        std::vector<std::uint32_t> peaks(n, 0);
        std::vector<std::uint32_t> mosts(n, 0);
        // Peaks and owned maxima also take observed instants, so a level held for zero seconds
        // still counts as a peak.
        for (const Held& value : heldInPeriod) {
            std::uint32_t& best = value.isLevel ? peaks[value.product] : mosts[value.product];
            best = std::max(best, value.value);
        }
        std::vector<std::size_t> outs(n, 0);
        std::vector<std::size_t> denied(n, 0);
        std::vector<std::set<std::string>> users(n);
        for (auto event = firstEvent; event != endEvent; ++event) {
            const Row& row = *event->row;
            if (event->observed && event->product != none) {
                if (row[0] == "OUT") {
                    ++outs[event->product];
                    users[event->product].insert(cell(row, 5));
                } else if (row[0] == "DENY") {
                    ++denied[event->product];
                }
            }
        }
        for (std::size_t p = 0; p < n; ++p) {
            std::uint32_t peak = peaks[p];
            std::uint32_t most = mosts[p];
            std::int64_t levelSeconds = 0, ownedSeconds = 0, levelOwned = 0, capacity = 0;
            for (const Stretch& stretch : inPeriod) {
                const std::int64_t seconds = stretch.observed ? overlap(stretch, s, end) : 0;
                const std::int64_t l = (*stretch.level)[p];
                const std::int64_t o = (*stretch.owned)[p];
                // Unobserved pieces add nothing to the sums and cannot raise the peak.
                if (seconds > 0) {
                    peak = std::max(peak, std::uint32_t(l));
                    most = std::max(most, std::uint32_t(o));
                }
                levelSeconds += l * seconds;
                ownedSeconds += o * seconds;
                // Utilisation uses only the time when licenses are owned; capacity is observed
                // time whose level reaches a positive owned count. Example: owned 4 for a whole
                // observed hour and level 2 for half of it gives an average of 3600 / 3600 = 1.00,
                // a utilisation of 100 * 3600 / 14400 = 25.0 and a capacity of 00:00:00.
                levelOwned += o > 0 ? l * seconds : 0;
                capacity += o > 0 && l >= o ? seconds : 0;
            }
            std::int64_t atPeak = 0;
            for (const Stretch& stretch : inPeriod) {
                // Time at peak sums the observed time whose level equals the final peak, so a peak
                // seen only at an instant gives 00:00:00.
                if (stretch.observed && (*stretch.level)[p] == peak) {
                    atPeak += overlap(stretch, s, end);
                }
            }
            const auto perPeriod = trueByPeriod.find({s, p});
            // The owned, utilisation and capacity columns stay empty unless reportLog is set;
            // utilisation is also empty when nothing was owned in the period.
            usage +=
                dateText(s) + "," + log.products[p] + "," +
                (log.reportLog ? std::to_string(most) : "") + "," + std::to_string(peak) + "," +
                durationText(atPeak) + "," +
                quotient(std::uint64_t(levelSeconds), std::uint64_t(observed), 2) + "," +
                (log.reportLog && ownedSeconds > 0
                     ? quotient(100 * std::uint64_t(levelOwned), std::uint64_t(ownedSeconds), 1)
                     : "") +
                "," + (log.reportLog ? durationText(capacity) : "") + "," + durationText(observed) +
                "," + std::to_string(outs[p]) + "," + std::to_string(users[p].size()) + "," +
                std::to_string(denied[p]) + "," +
                std::to_string(perPeriod == trueByPeriod.end() ? 0 : perPeriod->second) + "\r\n";
        }
    }

    std::string concurrency =
        "Product,Licenses in use (at least),Time (HH:MM:SS),Share of time observed (%)\r\n";
    std::int64_t total = 0;
    // Total observed seconds over all stretches, the base for every share in this report.
    for (const Stretch& stretch : stretches) {
        total += stretch.observed ? stretch.to - stretch.from : 0;
    }
    // Without a range, a log with no observed time still gives reports, just without usage or
    // concurrency rows; with a range, it fails here with this message.
    if ((request.from || request.to) && total == 0) {
        std::string text = "No observed time ";
        if (request.from && request.to) {
            text += "between " + dateText(*request.from) + " and " + dateText(*request.to);
        } else if (request.from) {
            text += "from " + dateText(*request.from) + " on";
        } else {
            text += "before " + dateText(*request.to);
        }
        const bool several = !request.joinLines.empty();
        if (started) {
            text += std::string(several ? "; the logs cover " : "; the log covers ") +
                    dateText(first) + " \u2013 " + dateText(counted);
        } else {
            text += several ? "; the logs hold no dated event" : "; the log holds no dated event";
        }
        throw std::runtime_error(text);
    }
    std::vector<std::set<std::uint32_t>> levels(n);
    std::vector<std::map<std::uint32_t, std::int64_t>> secondsAt(n);
    for (const Held& value : held) {
        // Levels reached only at an instant, with no time held, are listed too, with zero time.
        if (value.isLevel && value.value > 0) {
            levels[value.product].insert(value.value);
        }
    }
    for (const Stretch& stretch : stretches) {
        for (std::size_t p = 0; stretch.observed && p < n; ++p) {
            if ((*stretch.level)[p] > 0) {
                levels[p].insert((*stretch.level)[p]);
                secondsAt[p][(*stretch.level)[p]] += stretch.to - stretch.from;
            }
        }
    }
    // The total > 0 test keeps the share from dividing by zero.
    for (std::size_t p = 0; total > 0 && p < n; ++p) {
        for (const std::uint32_t k : levels[p]) {
            std::int64_t seconds = 0;
            // Time at k or more licenses sums the time at every level from k upward. Example: 600
            // s at level 1 and 300 s at level 3, out of 1800 observed, give 1 → 00:15:00, 50.0 and
            // 3 → 00:05:00, 16.7.
            for (auto at = secondsAt[p].lower_bound(k); at != secondsAt[p].end(); ++at) {
                seconds += at->second;
            }
            concurrency += log.products[p] + "," + std::to_string(k) + "," + durationText(seconds) +
                           "," + quotient(100 * std::uint64_t(seconds), std::uint64_t(total), 1) +
                           "\r\n";
        }
    }

    // Orders rows by product, then by user, comparing unsigned bytes.
    std::sort(pairs.begin(), pairs.end(), [](const PairTotals& a, const PairTotals& b) {
        return a.product != b.product ? bytesBefore(a.product, b.product)
                                      : bytesBefore(a.user, b.user);
    });
    std::string denialReport = "Product,User,Denials,True denials,First denial,Last denial\r\n";
    for (const PairTotals& pair : pairs) {
        denialReport += pair.product + "," + pair.user + "," + std::to_string(pair.denials) + "," +
                        std::to_string(pair.trueDenials) + "," + dateText(pair.first) + "," +
                        dateText(pair.last) + "\r\n";
    }
    // The backwards-time warning comes before the missing-log warnings, and neither is added when
    // the function has thrown earlier.
    warnings.insert(warnings.end(), own.begin(), own.end());
    for (const auto& [from, to] : missing) {
        const std::int64_t seconds = to - from;
        const std::int64_t days = seconds / daySeconds;
        // Example: a gap of 93600 seconds reads 1 day 02:00:00; a gap under a day leaves out the
        // day part.
        warnings.push_back("no log covers " + dateText(from) + " \u2013 " + dateText(to) + " (" +
                           (days == 0   ? std::string()
                            : days == 1 ? std::string("1 day ")
                                        : std::to_string(days) + " days ") +
                           durationText(seconds % daySeconds) + "): it counts as not observed");
    }
    // Keys are the suffixes attached to the report names.
    return {{"_UsageStatistics.csv", usage},
            {"_Concurrency.csv", concurrency},
            {"_Denials.csv", denialReport}};
}

} // namespace zkv::reference
