// The usage statistics per period and product, as a timeline sink. One period
// is open at a time; a product is settled (its time at its level and owned
// count added up) when one of them changes and when the period closes, so
// time passing costs nothing per product. A period is kept when it holds more
// than 0 observed seconds.
#pragma once

#include "PairTable.h"
#include "Timeline.h"
#include "UsageStatistics.h"

#include <cstdint>
#include <vector>

namespace zkv {

class PeriodTotals {
public:
    PeriodTotals(StatisticsPeriod period, std::size_t products, std::size_t users);

    void began(const TimelineState& s);
    void advancing(const TimelineState& s, std::int64_t to);
    void stretchBegan(const TimelineState& s) { holdAll(s); }
    void downtimeBegan(const TimelineState& s) { flushCarry(s); }
    void levelChanging(const TimelineState& s, std::uint32_t product, std::uint32_t to);
    void ownedChanging(const TimelineState& s, std::uint32_t product, std::uint32_t to);
    void checkout(const TimelineState& s, const TimelineEvent& event);
    void denial(const TimelineState& s, const TimelineEvent& event);
    void finished(const TimelineState& s);

    // Names the open period, for a burst of denials that begins in it.
    std::uint64_t openPeriod() const { return ordinal_; }
    // One true denial of `product` in the period so named, open or kept.
    void addTrueDenial(std::uint64_t period, std::uint32_t product);

    std::vector<StatisticsPeriodSpan>& periods() { return periods_; }
    std::vector<ProductPeriodStats>& rows() { return rows_; }

private:
    void settle(const TimelineState& s, std::uint32_t product, std::int64_t clock);
    void holdLevel(std::uint32_t product, std::uint32_t level);
    void holdOwned(std::uint32_t product, std::uint32_t owned);
    // Every product's values count at an observed instant of the open period.
    void holdAll(const TimelineState& s);
    void flushCarry(const TimelineState& s);
    void close(const TimelineState& s, std::int64_t clock);
    void open(std::int64_t start, std::int64_t clock);

    StatisticsPeriod period_;
    std::int64_t start_ = 0;
    std::int64_t end_ = 0;
    std::uint64_t ordinal_ = 0; // of the open period, from 1
    std::int64_t openedAt_ = 0; // the observed clock when the period opened
    // The period began at the current instant while observed: what it carries
    // in are the values after the rows of that instant, taken when time moves
    // on or downtime begins.
    bool carryPending_ = false;
    std::vector<ProductPeriodStats> open_;
    std::vector<std::int64_t> settledAt_;    // observed clock per product
    PairTable<std::uint64_t> userCountedIn_; // the period that counted the pair's user
    std::vector<StatisticsPeriodSpan> periods_;
    std::vector<ProductPeriodStats> rows_;
    std::vector<std::uint64_t> keptOrdinals_;
};

} // namespace zkv
