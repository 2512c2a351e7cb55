// The usage statistics per period and product, as a timeline sink. One period
// is open at a time; a product is settled (its time at its level and owned
// count added up) when one of them changes and when the period closes, so
// time passing costs nothing per product. A period is kept when it holds more
// than 0 observed seconds; kept rows go to the job's spill file once large,
// and a job whose rows would pass the options' bound is refused before they
// are made (a date thousands of years on makes millions of periods).
#pragma once

#include "PairTable.h"
#include "SpillVector.h"
#include "Timeline.h"
#include "UsageStatistics.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zkv {

class PeriodTotals {
public:
    PeriodTotals(StatisticsPeriod period, std::size_t products, std::uint64_t maxRows,
                 const SharedSpill& spill);

    // The calls for every event are inline; a period boundary is rare.
    void began(const TimelineState& s);
    void advancing(const TimelineState& s, std::int64_t to) {
        if (carryPending_ || to >= end_) {
            crossBoundaries(s, to);
        }
    }
    void stretchBegan(const TimelineState& s) { holdAll(s); }
    void downtimeBegan(const TimelineState& s) { flushCarry(s); }
    void levelChanging(const TimelineState& s, std::uint32_t product, std::uint32_t to) {
        settle(s, product, s.observed);
        if (!s.downtime) {
            holdLevel(product, to);
        }
    }
    void ownedChanging(const TimelineState& s, std::uint32_t product, std::uint32_t to) {
        settle(s, product, s.observed);
        if (!s.downtime) {
            holdOwned(product, to);
        }
    }
    void checkout(const TimelineState& s, const TimelineEvent& event, PairMarks& marks) {
        if (s.downtime) {
            return;
        }
        ProductPeriodStats& row = open_[event.product];
        ++row.checkouts;
        // Without a branch: a user new in the period is too common to guess.
        row.users += marks.countedIn != ordinal_;
        marks.countedIn = ordinal_;
    }
    void denial(const TimelineState& s, const TimelineEvent& event) {
        if (!s.downtime && event.product != TimelineEvent::none) {
            ++open_[event.product].denials;
        }
    }
    void finished(const TimelineState& s);

    // Names the open period, for a burst of denials that begins in it.
    std::uint64_t openPeriod() const { return ordinal_; }
    // One true denial of `product` in the period so named, open or kept.
    void addTrueDenial(std::uint64_t period, std::uint32_t product);

    SpillVector<StatisticsPeriodSpan>& periods() { return periods_; }
    SpillVector<ProductPeriodStats>& rows() { return rows_; }

private:
    void crossBoundaries(const TimelineState& s, std::int64_t to);
    void settle(const TimelineState& s, std::uint32_t product, std::int64_t clock) {
        const std::int64_t seconds = clock - settledAt_[product];
        settledAt_[product] = clock;
        if (seconds > 0) {
            addSeconds(s.level[product], s.owned[product], seconds, open_[product]);
        }
    }
    static void addSeconds(std::int64_t level, std::int64_t owned, std::int64_t seconds,
                           ProductPeriodStats& row) {
        row.levelSeconds += level * seconds;
        row.ownedSeconds += owned * seconds;
        if (owned > 0) {
            row.levelSecondsOwned += level * seconds;
            if (level >= owned) {
                row.capacitySeconds += seconds;
            }
        }
        // Every value that lasts was held at an observed instant first, so the peak knows it.
        if (level == row.peak) {
            row.timeAtPeak += seconds;
        }
    }
    void holdLevel(std::uint32_t product, std::uint32_t level) {
        ProductPeriodStats& row = open_[product];
        if (level > row.peak) {
            row.peak = level;
            row.timeAtPeak = 0;
        }
    }
    void holdOwned(std::uint32_t product, std::uint32_t owned) {
        ProductPeriodStats& row = open_[product];
        row.owned = std::max(row.owned, owned);
    }
    // Every product's values count at an observed instant of the open period.
    void holdAll(const TimelineState& s);
    void flushCarry(const TimelineState& s);
    void close(const TimelineState& s, std::int64_t clock);
    void open(std::int64_t start, std::int64_t clock);
    // Raises when `periods` kept periods would make more rows than allowed;
    // `to` is where the span would then reach.
    void checkRows(std::uint64_t periods, std::int64_t to) const;

    StatisticsPeriod period_;
    std::uint64_t maxRows_;
    std::int64_t spanStart_ = 0;
    std::int64_t start_ = 0;
    std::int64_t end_ = 0;
    // Of the open period, from 1; a calendar of hours holds fewer than 2^32.
    std::uint32_t ordinal_ = 0;
    std::int64_t openedAt_ = 0; // the observed clock when the period opened
    // The period began at the current instant while observed: what it carries
    // in are the values after the rows of that instant, taken when time moves
    // on or downtime begins.
    bool carryPending_ = false;
    std::vector<ProductPeriodStats> open_;
    std::vector<std::int64_t> settledAt_; // observed clock per product
    SpillVector<StatisticsPeriodSpan> periods_;
    SpillVector<ProductPeriodStats> rows_;
    SpillVector<std::uint64_t> keptOrdinals_;
};

} // namespace zkv
