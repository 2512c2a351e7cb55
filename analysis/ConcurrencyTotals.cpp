/*
 * Accumulates, for each product, the seconds spent at each positive concurrency level, then turns
 * them into per-level totals. Callers report a stretch's start, each level change and the end.
 * Each report settles the seconds since that product's last settlement onto the level the state
 * then shows, and marks levels reached as held. Levels below tableLevels sit in a vector indexed
 * by level; higher ones sit in high_.
 */
#include "ConcurrencyTotals.h"

namespace zkv {

ConcurrencyTotals::ConcurrencyTotals(std::size_t products)
    : low_(products), high_(products), settledAt_(products, 0) {}

void ConcurrencyTotals::stretchBegan(const TimelineState& s) {
    for (std::uint32_t p = 0; p < s.productCount(); ++p) {
        if (s.level[p] > 0) {
            at(p, s.level[p]).held = true;
        }
    }
}

void ConcurrencyTotals::levelChanging(const TimelineState& s, std::uint32_t product,
                                      std::uint32_t to) {
    settle(s, product);
    if (!s.downtime && to > 0) {
        at(product, to).held = true;
    }
}

void ConcurrencyTotals::finished(const TimelineState& s) {
    for (std::uint32_t p = 0; p < s.productCount(); ++p) {
        settle(s, p);
    }
}

std::vector<std::vector<ConcurrencyLevel>> ConcurrencyTotals::levels() const {
    std::vector<std::vector<ConcurrencyLevel>> result(low_.size());
    for (std::size_t p = 0; p < low_.size(); ++p) {
        std::vector<ConcurrencyLevel>& levels = result[p];
        // Only held levels are reported: time credited to a level never marked held is dropped.
        const auto keep = [&](std::uint32_t level, const LevelTime& time) {
            if (time.held) {
                levels.push_back({level, time.seconds, 0});
            }
        };
        for (std::uint32_t level = 1; level < low_[p].size(); ++level) {
            keep(level, low_[p][level]);
        }
        for (const auto& [level, time] : high_[p]) {
            keep(level, time);
        }
        // Every level that lasts was held, so the sum from the top is complete.
        std::int64_t above = 0;
        // Running sum from the last entry: levels 1, 2 and 3 listed in that order with 100, 30 and
        // 5 seconds get 135, 35 and 5 seconds at least.
        for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
            above += level->seconds;
            level->secondsAtLeast = above;
        }
    }
    return result;
}

ConcurrencyTotals::LevelTime& ConcurrencyTotals::at(std::uint32_t product, std::uint32_t level) {
    if (level >= tableLevels) {
        return high_[product][level];
    }
    std::vector<LevelTime>& table = low_[product];
    if (level >= table.size()) {
        table.resize(level + 1);
    }
    return table[level];
}

void ConcurrencyTotals::settle(const TimelineState& s, std::uint32_t product) {
    // For example, settled at 1000 and observed at 1060 while at level 2: 60 seconds go to level 2
    // and the mark moves to 1060. Level 0 earns nothing.
    const std::int64_t seconds = s.observed - settledAt_[product];
    settledAt_[product] = s.observed;
    if (seconds > 0 && s.level[product] > 0) {
        at(product, s.level[product]).seconds += seconds;
    }
}

} // namespace zkv
