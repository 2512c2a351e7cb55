/*
 * Builds the per-period, per-product rows as time passes. began() opens the first period, and
 * crossBoundaries() closes and opens periods whenever time reaches end_. close() settles every
 * product and, if the period held observed seconds, appends its span, its rows and its ordinal to
 * the spill vectors. keptOrdinals_ therefore grows in increasing order, which lets addTrueDenial()
 * later find a kept period by binary search. checkRows() throws before the row count would pass
 * maxRows_.
 */
#include "PeriodTotals.h"

#include "Errors.h"

#include <algorithm>

namespace zkv {
namespace {

// Names the period in the row-limit error; any other value reads as "periods".
std::string_view pluralOf(StatisticsPeriod period) {
    switch (period) {
    case StatisticsPeriod::Hour:
        return "hours";
    case StatisticsPeriod::Day:
        return "days";
    case StatisticsPeriod::Week:
        return "weeks";
    case StatisticsPeriod::Month:
        return "months";
    }
    return "periods";
}

} // namespace

PeriodTotals::PeriodTotals(StatisticsPeriod period, std::size_t products, std::uint64_t maxRows,
                           const SharedSpill& spill)
    : period_(period), maxRows_(maxRows), open_(products), settledAt_(products, 0), periods_(spill),
      rows_(spill), keptOrdinals_(spill) {}

void PeriodTotals::began(const TimelineState& s) {
    spanStart_ = s.now;
    // ordinal_ starts at 0, so the first period opened is ordinal 1, with observed clock 0.
    open(periodStart(s.now, period_), 0);
}

void PeriodTotals::crossBoundaries(const TimelineState& s, std::int64_t to) {
    // Values carried from a boundary at the previous instant are taken before any period closes.
    flushCarry(s);
    // Observed, every period the step closes is kept: counted before the first is made.
    if (!s.downtime) {
        checkRows(periods_.size() + std::uint64_t(periodsBetween(start_, to, period_)), to);
    }
    while (to >= end_) {
        // close() charges each product up to this clock, and the new period's openedAt_ starts
        // from it.
        const std::int64_t clock = s.observedAt(end_);
        close(s, clock);
        // Periods wholly inside downtime hold no observed time: skipped at once.
        open(s.downtime ? periodStart(to, period_) : end_, clock);
        // If to is past the new period's start, the current values were held at an observed
        // instant of it; if the boundary is the current instant, holding waits on carryPending_.
        if (start_ < to) {
            if (!s.downtime) {
                holdAll(s);
            }
        } else {
            carryPending_ = !s.downtime;
        }
    }
}

void PeriodTotals::finished(const TimelineState& s) {
    if (s.started) {
        flushCarry(s);
        close(s, s.observed);
    }
}

void PeriodTotals::addTrueDenial(std::uint64_t period, std::uint32_t product) {
    // Denials of the open period count directly; others are looked up among kept periods, and one
    // whose period was not kept is dropped.
    if (period == ordinal_) {
        ++open_[product].trueDenials;
        return;
    }
    const auto kept = std::lower_bound(keptOrdinals_.begin(), keptOrdinals_.end(), period);
    if (kept != keptOrdinals_.end() && *kept == period) {
        const auto index = std::size_t(kept - keptOrdinals_.begin());
        // rows_ holds open_.size() rows per kept period, in kept order.
        ++rows_[index * open_.size() + product].trueDenials;
    }
}

void PeriodTotals::holdAll(const TimelineState& s) {
    for (std::uint32_t p = 0; p < open_.size(); ++p) {
        holdLevel(p, s.level[p]);
        holdOwned(p, s.owned[p]);
    }
}

void PeriodTotals::flushCarry(const TimelineState& s) {
    if (carryPending_) {
        carryPending_ = false;
        holdAll(s);
    }
}

void PeriodTotals::close(const TimelineState& s, std::int64_t clock) {
    for (std::uint32_t p = 0; p < open_.size(); ++p) {
        settle(s, p, clock);
    }
    // A period with no observed seconds, such as one wholly in downtime, adds no span, no rows and
    // no ordinal.
    if (const std::int64_t observed = clock - openedAt_; observed > 0) {
        checkRows(periods_.size() + 1, s.now);
        periods_.push_back({start_, observed});
        for (const ProductPeriodStats& row : open_) {
            rows_.push_back(row);
        }
        keptOrdinals_.push_back(ordinal_);
    }
    // settledAt_ needs no reset here, since settle() already moved it to clock.
    std::fill(open_.begin(), open_.end(), ProductPeriodStats());
}

void PeriodTotals::checkRows(std::uint64_t periods, std::int64_t to) const {
    // For example, 1000 periods of 50 products make 50000 rows, which is refused when maxRows_ is
    // 40000.
    if (periods * open_.size() > maxRows_) {
        throw TooManyStatisticsRowsException(spanStart_, to, pluralOf(period_), periods,
                                             open_.size(), maxRows_);
    }
}

void PeriodTotals::open(std::int64_t start, std::int64_t clock) {
    checkCalendarRange(start); // the first week of the calendar begins before it
    start_ = start;
    end_ = nextPeriodStart(start, period_);
    // Ordinals rise by one for each period opened, so a downtime skip over many calendar periods
    // uses only one ordinal.
    ++ordinal_;
    openedAt_ = clock;
    carryPending_ = false;
}

} // namespace zkv
