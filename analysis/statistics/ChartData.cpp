#include "ChartData.h"

#include "CheckedAccess.h"
#include "PairTable.h"
#include "StatisticsCalendar.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

namespace zkv {
namespace {

constexpr std::int64_t hour = 3600;
constexpr std::int64_t week = std::int64_t(hoursOfWeek) * hour;

// The hour of the week last asked for: most spans lie inside one hour, and
// finding a time's hour of the week takes divisions.
struct HourCache {
    std::int64_t start = INT64_MIN;
    std::size_t cell = 0;
};

// Adds `weight` for every second of [from, to) to the hour that holds it.
void spread(HourOfWeek& cells, std::int64_t from, std::int64_t to, std::int64_t weight,
            HourCache& cache) {
    if (to <= from || weight == 0) {
        return;
    }
    if (from >= cache.start && to <= cache.start + hour) {
        cells[cache.cell] += weight * (to - from);
        return;
    }
    const std::int64_t weeks = (to - from) / week;
    if (weeks > 0) {
        for (std::int64_t& cell : cells) {
            cell += weight * hour * weeks;
        }
        from += weeks * week;
    }
    std::size_t cell = hourOfWeek(from);
    cache = {from - from % hour, cell};
    while (from < to) {
        const std::int64_t next = std::min(from - from % hour + hour, to);
        cells[cell] += weight * (next - from);
        from = next;
        cell = (cell + 1) % hoursOfWeek;
    }
}

} // namespace

std::size_t hourOfWeek(std::int64_t time) {
    return std::size_t((time - periodStart(time, StatisticsPeriod::Week)) / hour);
}

struct ChartSink {
    ChartSink(std::size_t products, std::size_t users)
        : capacity(std::clamp(bucketBudget / std::max<std::size_t>(products, 1), minimumCapacity,
                              LevelSeries::defaultCapacity)),
          since(products, 0), seenUsers(products, users, 0) {
        data.products.resize(products);
        pending.assign(products, false);
    }

    // The level of `p` has counted since `since[p]`; it is added up to `now`.
    void flushLevel(const TimelineState& s, std::size_t p) {
        spread(data.products[p].levelSeconds, since[p], s.now, s.level[p], hours);
        since[p] = s.now;
    }

    void began(const TimelineState& s) {
        data.hasDatedEvents = true;
        data.firstTime = s.now;
        observedSince = s.now;
        std::fill(since.begin(), since.end(), s.now);
        // A range may begin with levels carried in, known once the rows of its
        // first instant have passed: a series starts at its first observed
        // level, so the chart never shows a level the range did not hold.
        levelsStarted.assign(data.products.size(), s.downtime);
        if (s.downtime) {
            downtimeStart = s.now;
            downtimeIsNoData = s.noData;
            for (ProductChart& chart : data.products) {
                chart.levels = LevelSeries(s.now, capacity);
            }
        }
        owned = s.owned;
        ownedStarted = false;
    }
    void startLevels(std::size_t p, std::uint32_t level) {
        data.products[p].levels = LevelSeries(data.firstTime, capacity, level);
        levelsStarted[p] = true;
    }
    // The owned count an instant shows is the one after all its rows: a
    // declaration holds from the dated event before it on.
    void settleOwned(const TimelineState& s) {
        if (!ownedStarted) {
            for (std::size_t p = 0; p < data.products.size(); ++p) {
                data.products[p].owned = LevelSeries(data.firstTime, capacity, owned[p]);
            }
            ownedStarted = true;
        } else {
            for (const std::uint32_t p : ownedChanged) {
                data.products[p].owned.set(s.now, owned[p]);
                pending[p] = false;
            }
        }
        ownedChanged.clear();
    }
    void advancing(const TimelineState& s, std::int64_t) { settleOwned(s); }
    // Time not observed ends at s.now; what follows counts.
    void observeFrom(const TimelineState& s) {
        if (downtimeStart) {
            if (s.now > *downtimeStart) {
                (downtimeIsNoData ? data.noData : data.downtime).push_back({*downtimeStart, s.now});
            }
            downtimeStart.reset();
        }
        observedSince = s.now;
        std::fill(since.begin(), since.end(), s.now);
    }
    void stretchBegan(const TimelineState& s) {
        observeFrom(s);
        for (std::size_t p = 0; p < data.products.size(); ++p) {
            // Rows in downtime moved the level unseen; from here on it counts.
            if (!levelsStarted[p]) {
                startLevels(p, s.level[p]);
            } else if (s.level[p] != 0) {
                data.products[p].levels.set(s.now, s.level[p]);
            }
        }
    }
    void downtimeBegan(const TimelineState& s) {
        spread(data.observedSeconds, observedSince, s.now, 1, hours);
        // A shutdown has set every level to 0 already; a missing log holds
        // no level.
        for (std::size_t p = 0; p < data.products.size(); ++p) {
            if (s.level[p] != 0) {
                flushLevel(s, p);
                if (levelsStarted[p]) {
                    data.products[p].levels.set(s.now, 0);
                }
            }
        }
        downtimeStart = s.now;
        downtimeIsNoData = s.noData;
    }
    void levelChanging(const TimelineState& s, std::uint32_t p, std::uint32_t to) {
        if (!s.downtime) {
            // The rows that end a missing log count before its stretch begins.
            if (downtimeStart) {
                observeFrom(s);
            }
            flushLevel(s, p);
            if (!levelsStarted[p]) {
                startLevels(p, to);
            } else {
                data.products[p].levels.set(s.now, to);
            }
        }
    }
    void ownedChanging(const TimelineState&, std::uint32_t p, std::uint32_t to) {
        if (owned[p] == to) {
            return;
        }
        if (ownedStarted && !pending[p]) {
            pending[p] = true;
            ownedChanged.push_back(p);
        }
        owned[p] = to;
    }
    void checkout(const TimelineState& s, const TimelineEvent& event) {
        if (s.downtime || event.user == TimelineEvent::none) {
            return;
        }
        std::uint8_t& seen = seenUsers(event.product, event.user);
        if (seen == 0) {
            seen = 1;
            ++data.products[event.product].users;
        }
    }
    void denial(const TimelineState& s, const TimelineEvent& event) {
        if (!s.downtime && event.product != TimelineEvent::none) {
            ++data.products[event.product].denials[hourOfWeek(s.now)];
        }
    }
    void finished(const TimelineState& s) {
        if (!s.started) {
            return;
        }
        data.lastTime = s.now;
        for (std::size_t p = 0; p < data.products.size(); ++p) {
            if (!levelsStarted[p]) {
                startLevels(p, s.level[p]);
            }
        }
        settleOwned(s);
        // Downtime to the end takes the last second with it; a shutdown as
        // the last event begins none.
        if (downtimeStart) {
            if (*downtimeStart < s.now) {
                (downtimeIsNoData ? data.noData : data.downtime)
                    .push_back({*downtimeStart, s.now + 1});
            }
        } else {
            spread(data.observedSeconds, observedSince, s.now, 1, hours);
            for (std::size_t p = 0; p < data.products.size(); ++p) {
                flushLevel(s, p);
            }
        }
        for (ProductChart& chart : data.products) {
            chart.levels.finish(s.now);
            chart.owned.finish(s.now);
        }
        merge(data.downtime);
        merge(data.noData);
    }

    // Downtime closer than half a column to the next is drawn as one: the
    // shading stays as short as the chart is wide, however often the server
    // restarted. So are missing logs.
    void merge(std::vector<ChartInterval>& intervals) const {
        const std::int64_t span = data.lastTime + 1 - data.firstTime;
        const std::int64_t gap = span / std::int64_t(2 * ChartData::columns);
        std::size_t kept = 0;
        for (const ChartInterval& interval : intervals) {
            if (kept > 0 && interval.start - intervals[kept - 1].end <= gap) {
                intervals[kept - 1].end = interval.end;
            } else {
                intervals[kept++] = interval;
            }
        }
        intervals.resize(kept);
    }

    // Buckets of all series of one kind together: a log of thousands of
    // products gets coarser series, not hundreds of megabytes of them.
    static constexpr std::size_t bucketBudget = std::size_t(1) << 19;
    static constexpr std::size_t minimumCapacity = 256;

    ChartData::Parts data;
    std::size_t capacity; // buckets per series
    std::vector<std::int64_t> since;
    PairTable<std::uint8_t> seenUsers; // whether a checkout of the pair was counted
    HourCache hours;
    std::int64_t observedSince = 0;
    std::optional<std::int64_t> downtimeStart;
    bool downtimeIsNoData = false;           // the time from downtimeStart is a missing log's
    std::vector<std::uint32_t> owned;        // after the rows so far
    std::vector<std::uint32_t> ownedChanged; // products whose count changed at `now`
    std::vector<bool> pending;               // in ownedChanged
    bool ownedStarted = false;               // the first instant is settled
    std::vector<bool> levelsStarted;         // a product's series holds its first level
};

ChartAccumulator::ChartAccumulator(std::size_t products, std::size_t users)
    : sink_(std::make_unique<ChartSink>(products, users)) {}

ChartAccumulator::~ChartAccumulator() = default;

void ChartAccumulator::began(const TimelineState& s) {
    sink_->began(s);
}

void ChartAccumulator::advancing(const TimelineState& s, std::int64_t to) {
    sink_->advancing(s, to);
}

void ChartAccumulator::stretchBegan(const TimelineState& s) {
    sink_->stretchBegan(s);
}

void ChartAccumulator::downtimeBegan(const TimelineState& s) {
    sink_->downtimeBegan(s);
}

void ChartAccumulator::levelChanging(const TimelineState& s, std::uint32_t product,
                                     std::uint32_t to) {
    sink_->levelChanging(s, product, to);
}

void ChartAccumulator::ownedChanging(const TimelineState& s, std::uint32_t product,
                                     std::uint32_t to) {
    sink_->ownedChanging(s, product, to);
}

void ChartAccumulator::checkout(const TimelineState& s, const TimelineEvent& event) {
    sink_->checkout(s, event);
}

void ChartAccumulator::denial(const TimelineState& s, const TimelineEvent& event) {
    sink_->denial(s, event);
}

void ChartAccumulator::finished(const TimelineState& s) {
    sink_->finished(s);
}

ChartData ChartAccumulator::finish() {
    return ChartData(std::move(sink_->data));
}

const ProductChart& ChartData::product(std::size_t p) const {
    return at(parts_.products, p);
}

std::uint32_t coveringLicenses(std::span<const ConcurrencyLevel> levels,
                               std::int64_t observedSeconds, unsigned percent) {
    // Between two held levels the time above k is that of the next held level:
    // the first held level whose time at or above it is small enough bounds k
    // from above by one level below it, the level held before.
    std::uint32_t below = 0;
    for (const ConcurrencyLevel& level : levels) {
        if (level.secondsAtLeast * 100 <= observedSeconds * std::int64_t(percent)) {
            return below;
        }
        below = level.level;
    }
    return below;
}

namespace {

// Leaves the first `count` of `items` in the order `before`, the rest dropped.
template <class Item, class Before>
void keepFirst(std::vector<Item>& items, std::size_t count, Before before) {
    const std::size_t kept = std::min(count, items.size());
    std::partial_sort(items.begin(), items.begin() + std::ptrdiff_t(kept), items.end(), before);
    items.resize(kept);
}

} // namespace

std::vector<UserTime> topUsersByTime(const TotalDurations& totals, std::size_t count) {
    std::vector<UserTime> users;
    for (std::size_t u = 0; u < totals.userCount(); ++u) {
        UserTime user{std::uint32_t(u), 0, 0};
        for (std::size_t p = 0; p < totals.productCount(); ++p) {
            const std::int64_t seconds = totals.at(u, p);
            user.seconds += seconds;
            user.products += seconds > 0 ? 1 : 0;
        }
        if (user.seconds > 0) {
            users.push_back(user);
        }
    }
    const auto more = [](const UserTime& a, const UserTime& b) {
        return a.seconds != b.seconds ? a.seconds > b.seconds : a.user < b.user;
    };
    keepFirst(users, count, more);
    return users;
}

std::vector<UserDenials> topUsersByTrueDenials(std::span<const DenialTotals> denials,
                                               std::size_t count) {
    std::vector<UserDenials> users;
    std::unordered_map<std::string_view, std::size_t> index;
    for (const DenialTotals& row : denials) {
        const auto [found, added] = index.try_emplace(row.user, users.size());
        if (added) {
            users.push_back({row.user, 0, 0, row.first, row.last, {}});
        }
        UserDenials& user = users[found->second];
        user.denials += row.denials;
        user.trueDenials += row.trueDenials;
        user.first = std::min(user.first, row.first);
        user.last = std::max(user.last, row.last);
        if (row.trueDenials > 0) {
            user.products.push_back(row.product);
        }
    }
    std::erase_if(users, [](const UserDenials& user) { return user.trueDenials == 0; });
    const auto more = [](const UserDenials& a, const UserDenials& b) {
        return a.trueDenials != b.trueDenials ? a.trueDenials > b.trueDenials : a.user < b.user;
    };
    keepFirst(users, count, more);
    return users;
}

} // namespace zkv
