/*
 * Derives each product's whole-log figures from UsageStatistics. productTotals folds every
 * period's row into one ProductTotals per product. Those totals then feed chartedProducts, which
 * picks the products that get charts, and glanceRow, which formats one product's totals as text
 * cells and two highlight flags, together with its concurrency levels and user count.
 */
#include "GlanceFigures.h"

#include "DurationText.h"
#include "StatisticsRows.h"

#include <algorithm>
#include <numeric>

namespace zkv {

std::vector<ProductTotals> productTotals(const UsageStatistics& statistics) {
    std::vector<ProductTotals> totals(statistics.productCount());
    for (std::size_t period = 0; period < statistics.periods().size(); ++period) {
        for (std::size_t p = 0; p < totals.size(); ++p) {
            const ProductPeriodStats& row = statistics.at(period, p);
            ProductTotals& total = totals[p];
            // Owned and peak are levels, so the whole-log value is the largest over all periods;
            // the second-based fields and the counts are summed.
            total.owned = std::max(total.owned, row.owned);
            total.peak = std::max(total.peak, row.peak);
            total.levelSeconds += row.levelSeconds;
            total.levelSecondsOwned += row.levelSecondsOwned;
            total.ownedSeconds += row.ownedSeconds;
            total.capacitySeconds += row.capacitySeconds;
            total.checkouts += row.checkouts;
            total.denials += row.denials;
            total.trueDenials += row.trueDenials;
        }
    }
    return totals;
}

std::vector<std::size_t> chartedProducts(const std::vector<ProductTotals>& totals,
                                         std::size_t limit) {
    std::vector<std::size_t> order(totals.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // With no more products than the limit, every position is kept in its original order and
    // nothing is sorted.
    if (order.size() > limit) {
        // Stable sort by license-seconds, highest first, so that ties keep Summary order; the kept
        // positions are then sorted back into that order. Example: license-seconds 5, 9, 9, 1 with
        // limit 2 keep positions 1 and 2.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return totals[a].levelSeconds > totals[b].levelSeconds;
        });
        order.resize(limit);
        std::sort(order.begin(), order.end());
    }
    return order;
}

namespace {

std::string quotient(std::int64_t numerator, std::int64_t denominator, unsigned decimals) {
    std::string text;
    appendQuotient(std::uint64_t(numerator), std::uint64_t(denominator), decimals, text);
    return text;
}

} // namespace

GlanceRow glanceRow(const UsageStatistics& statistics, const ChartData& charts,
                    const ProductTotals& total, std::size_t product, bool reportLog) {
    const std::int64_t observed = statistics.observedSeconds();
    GlanceRow row;
    // Shares are compared in integers: with highlightPercent 1 and 2,592,000 observed seconds,
    // 25,920 seconds at capacity is enough to set the flag.
    row.atCapacity = total.capacitySeconds > 0 && std::uint64_t(total.capacitySeconds) * 100 >=
                                                      std::uint64_t(observed) * highlightPercent;
    row.turnedAway =
        total.trueDenials > 0 &&
        total.trueDenials * 100 >= (total.checkouts + total.trueDenials) * highlightPercent;
    if (reportLog) {
        row.owned = std::to_string(total.owned);
        // The level-seconds counted while licenses were owned, as a percent of owned seconds with
        // one decimal.
        row.utilisation = total.ownedSeconds > 0
                              ? quotient(total.levelSecondsOwned * 100, total.ownedSeconds, 1)
                              : std::string();
        row.capacity = durationText(total.capacitySeconds);
    }
    row.peak = std::to_string(total.peak);
    row.average = observed > 0 ? quotient(total.levelSeconds, observed, 2) : std::string();
    const auto levels = statistics.concurrency(product);
    row.covered95 = std::to_string(coveringLicenses(levels, observed, 5));
    row.covered99 = std::to_string(coveringLicenses(levels, observed, 1));
    row.checkouts = std::to_string(total.checkouts);
    row.users = std::to_string(charts.product(product).users);
    row.denials = std::to_string(total.denials);
    row.trueDenials = std::to_string(total.trueDenials);
    return row;
}

} // namespace zkv
