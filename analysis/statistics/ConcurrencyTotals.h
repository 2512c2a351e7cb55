// Observed seconds per product and level over the whole log, as a timeline
// sink, and which levels were held at an observed instant at all (a level that
// lasts no time still counts as held). Low levels are kept in a table, rare
// high ones in a map, so a stray count in the log costs one entry.
#pragma once

#include "Timeline.h"
#include "UsageStatistics.h"

#include <cstdint>
#include <map>
#include <vector>

namespace zkv {

class ConcurrencyTotals {
public:
    explicit ConcurrencyTotals(std::size_t products);

    void stretchBegan(const TimelineState& s);
    void levelChanging(const TimelineState& s, std::uint32_t product, std::uint32_t to) {
        settle(s, product);
        if (!s.downtime && to > 0) {
            at(product, to).held = true;
        }
    }
    void finished(const TimelineState& s);

    // Per product, the held levels from 1 up, with the seconds at and above each.
    std::vector<std::vector<ConcurrencyLevel>> levels() const;

private:
    struct LevelTime {
        std::int64_t seconds = 0;
        bool held = false;
    };
    static constexpr std::uint32_t tableLevels = 1024;

    LevelTime& at(std::uint32_t product, std::uint32_t level) {
        std::vector<LevelTime>& table = low_[product];
        return level < table.size() ? table[level] : grow(product, level);
    }
    LevelTime& grow(std::uint32_t product, std::uint32_t level);
    void settle(const TimelineState& s, std::uint32_t product) {
        const std::int64_t seconds = s.observed - settledAt_[product];
        settledAt_[product] = s.observed;
        if (seconds > 0 && s.level[product] > 0) {
            at(product, s.level[product]).seconds += seconds;
        }
    }

    std::vector<std::vector<LevelTime>> low_;
    std::vector<std::map<std::uint32_t, LevelTime>> high_;
    std::vector<std::int64_t> settledAt_; // observed clock per product
};

} // namespace zkv
