/*
 * Carries out the period sink. Advancing closes each period whose end is reached and opens the
 * next. A level or owned change first settles that product's time at its old values, then, if
 * observed, raises the period's peak or owned maximum. Closing settles every product. A period
 * with observed seconds appends its span, one row per product to rows_, and its ordinal to
 * keptOrdinals_; ordinals only grow, so that list stays sorted for addTrueDenial.
 */
#include "PeriodTotals.h"

#include <algorithm>

namespace zkv {

PeriodTotals::PeriodTotals(StatisticsPeriod period, std::size_t products, std::size_t users)
    : period_(period), open_(products), settledAt_(products, 0),
      userCountedIn_(products, users, 0) {}

void PeriodTotals::began(const TimelineState& s) {
    open(periodStart(s.now, period_), 0);
}

void PeriodTotals::advancing(const TimelineState& s, std::int64_t to) {
    // A period that began at the current instant takes its values from after that instant's rows,
    // before time moves on.
    flushCarry(s);
    while (to >= end_) {
        // During downtime observedAt gives s.observed, so the closing period gains no seconds
        // there.
        const std::int64_t clock = s.observedAt(end_);
        close(s, clock);
        // Periods wholly inside downtime hold no observed time: skipped at once.
        open(s.downtime ? periodStart(to, period_) : end_, clock);
        // start_ equals "to" only when the new period begins exactly at the instant being reached;
        // then its values are taken after that instant's rows. Example with daily periods,
        // observed, from 10:00 of day 1 to 05:00 of day 3: day 1 and day 2 close, and day 3 opens
        // and holds the values at once.
        if (start_ < to) {
            if (!s.downtime) {
                holdAll(s);
            }
        } else {
            carryPending_ = !s.downtime;
        }
    }
}

void PeriodTotals::levelChanging(const TimelineState& s, std::uint32_t product, std::uint32_t to) {
    settle(s, product, s.observed);
    if (!s.downtime) {
        holdLevel(product, to);
    }
}

void PeriodTotals::ownedChanging(const TimelineState& s, std::uint32_t product, std::uint32_t to) {
    settle(s, product, s.observed);
    if (!s.downtime) {
        holdOwned(product, to);
    }
}

void PeriodTotals::checkout(const TimelineState& s, const TimelineEvent& event) {
    if (s.downtime) {
        return;
    }
    ProductPeriodStats& row = open_[event.product];
    ++row.checkouts;
    // The table keeps the ordinal of the period that last counted the pair. Ordinals start at 1
    // and the table at 0, so each user counts once per period without any clearing.
    std::uint64_t& countedIn = userCountedIn_(event.product, event.user);
    if (countedIn != ordinal_) {
        countedIn = ordinal_;
        ++row.users;
    }
}

void PeriodTotals::denial(const TimelineState& s, const TimelineEvent& event) {
    if (!s.downtime && event.product != TimelineEvent::none) {
        ++open_[event.product].denials;
    }
}

void PeriodTotals::finished(const TimelineState& s) {
    if (s.started) {
        flushCarry(s);
        close(s, s.observed);
    }
}

void PeriodTotals::addTrueDenial(std::uint64_t period, std::uint32_t product) {
    if (period == ordinal_) {
        ++open_[product].trueDenials;
        return;
    }
    // A period that closed with no observed seconds was not kept, so its denial is dropped.
    const auto kept = std::lower_bound(keptOrdinals_.begin(), keptOrdinals_.end(), period);
    if (kept != keptOrdinals_.end() && *kept == period) {
        const auto index = std::size_t(kept - keptOrdinals_.begin());
        ++rows_[index * open_.size() + product].trueDenials;
    }
}

void PeriodTotals::settle(const TimelineState& s, std::uint32_t product, std::int64_t clock) {
    const std::int64_t seconds = clock - settledAt_[product];
    settledAt_[product] = clock;
    // During downtime the clock passed in is s.observed, which stops, so nothing accrues. Example:
    // level 3 with owned 2 for 10 seconds adds 30 level seconds, 20 owned seconds, 30
    // level-while-owned seconds and 10 capacity seconds.
    if (seconds <= 0) {
        return;
    }
    ProductPeriodStats& row = open_[product];
    const std::int64_t level = s.level[product];
    const std::int64_t owned = s.owned[product];
    row.levelSeconds += level * seconds;
    row.ownedSeconds += owned * seconds;
    if (owned > 0) {
        row.levelSecondsOwned += level * seconds;
        if (level >= owned) {
            row.capacitySeconds += seconds;
        }
    }
    // Every value that lasts was held at an observed instant first, so the peak knows it.
    if (s.level[product] == row.peak) {
        row.timeAtPeak += seconds;
    }
}

void PeriodTotals::holdLevel(std::uint32_t product, std::uint32_t level) {
    ProductPeriodStats& row = open_[product];
    // A new peak restarts its time; settle has already credited the time spent at the old level.
    if (level > row.peak) {
        row.peak = level;
        row.timeAtPeak = 0;
    }
}

void PeriodTotals::holdOwned(std::uint32_t product, std::uint32_t owned) {
    ProductPeriodStats& row = open_[product];
    row.owned = std::max(row.owned, owned);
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
    if (const std::int64_t observed = clock - openedAt_; observed > 0) {
        periods_.push_back({start_, observed});
        rows_.insert(rows_.end(), open_.begin(), open_.end());
        keptOrdinals_.push_back(ordinal_);
    }
    // settledAt_ is left as it is, because the next period opens at this same clock.
    std::fill(open_.begin(), open_.end(), ProductPeriodStats());
}

void PeriodTotals::open(std::int64_t start, std::int64_t clock) {
    checkCalendarRange(start); // the first week of the calendar begins before it
    start_ = start;
    end_ = nextPeriodStart(start, period_);
    ++ordinal_;
    openedAt_ = clock;
    carryPending_ = false;
}

} // namespace zkv
