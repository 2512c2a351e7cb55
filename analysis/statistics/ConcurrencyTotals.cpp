/*
 * Adds up, for each product, the observed seconds spent at each concurrency level and marks which
 * levels were held at an observed instant. settle() charges the time since settledAt_ to the
 * product's current level, and at() finds that level's entry. levels() then turns the held entries
 * into a list running from level 1 up, with cumulative seconds at or above each level.
 */
#include "ConcurrencyTotals.h"

namespace zkv {

ConcurrencyTotals::ConcurrencyTotals(std::size_t products)
    : low_(products), high_(products), settledAt_(products, 0) {}

// A product's current nonzero level counts as held here even if it lasts no time.
void ConcurrencyTotals::stretchBegan(const TimelineState& s) {
    for (std::uint32_t p = 0; p < s.productCount(); ++p) {
        if (s.level[p] > 0) {
            at(p, s.level[p]).held = true;
        }
    }
}

// Charges each product's remaining time up to s.observed; levels() is complete only after this.
void ConcurrencyTotals::finished(const TimelineState& s) {
    for (std::uint32_t p = 0; p < s.productCount(); ++p) {
        settle(s, p);
    }
}

std::vector<std::vector<ConcurrencyLevel>> ConcurrencyTotals::levels() const {
    std::vector<std::vector<ConcurrencyLevel>> result(low_.size());
    for (std::size_t p = 0; p < low_.size(); ++p) {
        std::vector<ConcurrencyLevel>& levels = result[p];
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
        // Summing from the highest held level down: seconds 10, 5, 2 at levels 1, 2, 3 give
        // secondsAtLeast 17, 7, 2.
        for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
            above += level->seconds;
            level->secondsAtLeast = above;
        }
    }
    return result;
}

// Resizing to level + 1 keeps the table no longer than the highest level asked for; levels of
// tableLevels and above go to the map.
ConcurrencyTotals::LevelTime& ConcurrencyTotals::grow(std::uint32_t product, std::uint32_t level) {
    if (level >= tableLevels) {
        return high_[product][level];
    }
    low_[product].resize(level + 1);
    return low_[product][level];
}

} // namespace zkv
