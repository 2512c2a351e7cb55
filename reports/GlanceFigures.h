// The whole-log figures of each product, as the HTML report's "At a glance"
// table and the window's results table both show them: one computation and
// one rendering of the numbers, so the two never disagree.
#pragma once

#include "ChartData.h"
#include "UsageStatistics.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zkv {

// One product's figures summed over the reported periods.
struct ProductTotals {
    std::uint32_t owned = 0;
    std::uint32_t peak = 0;
    std::int64_t levelSeconds = 0;
    std::int64_t levelSecondsOwned = 0;
    std::int64_t ownedSeconds = 0;
    std::int64_t capacitySeconds = 0;
    std::uint64_t checkouts = 0;
    std::uint64_t denials = 0;
    std::uint64_t trueDenials = 0;
};

std::vector<ProductTotals> productTotals(const UsageStatistics& statistics);

// Summary positions of the products that get charts, at most `limit`: all of
// them, or those with the most license-hours; in Summary order.
std::vector<std::size_t> chartedProducts(const std::vector<ProductTotals>& totals,
                                         std::size_t limit);

// A product is highlighted when it was at capacity for at least this share of
// the observed time, or when its true denials were at least this share of its
// checkouts and true denials: one second or one denial in a month is no signal.
inline constexpr unsigned highlightPercent = 1;

// One product's row as text. The owned, utilisation and capacity cells are for
// report logs; elsewhere they stay empty.
struct GlanceRow {
    std::string owned;
    std::string peak;
    std::string average;     // blank without observed time
    std::string utilisation; // blank where nothing was owned
    std::string capacity;    // time at capacity, HH:MM:SS
    std::string covered95;
    std::string covered99;
    std::string checkouts;
    std::string users;
    std::string denials;
    std::string trueDenials;
    bool atCapacity = false; // at capacity at least highlightPercent of the observed time
    bool turnedAway = false; // true denials at least highlightPercent of checkouts and them
};

GlanceRow glanceRow(const UsageStatistics& statistics, const ChartData& charts,
                    const ProductTotals& total, std::size_t product, bool reportLog);

} // namespace zkv
