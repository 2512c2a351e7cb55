// Usage statistics of one log: per period and product the peak, average and
// capacity figures, per product the time at each level of use (concurrency),
// per product and user the denials and true denials. Results are numbers; the
// report writers render them. Every figure counts observed time and observed
// events only, except the denial totals, which count every denial.
//
// The events are handed over one at a time in log order (see Timeline.h for
// the rules of time, downtime, level and owned), so the log may stream; a
// period's rows are final once the next period opens, but for the true
// denials of bursts still open then, which are added when the burst ends.
// The rows grow with the time the log spans, and go to the job's spill file
// once large; a job whose rows would pass StatisticsOptions::maxRows is
// refused before they are made.
#pragma once

#include "SpillVector.h"
#include "StatisticsOptions.h"
#include "Timeline.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zkv {

class ChartAccumulator;

// One product in one period. Seconds are observed seconds of the period.
struct ProductPeriodStats {
    std::uint32_t owned = 0;            // highest owned count at an observed instant
    std::uint32_t peak = 0;             // highest level at an observed instant
    std::int64_t timeAtPeak = 0;        // seconds at that level
    std::int64_t levelSeconds = 0;      // integral of the level
    std::int64_t levelSecondsOwned = 0; // the same, only where owned > 0
    std::int64_t ownedSeconds = 0;      // integral of the owned count
    std::int64_t capacitySeconds = 0;   // seconds with owned > 0 and level >= owned
    std::uint64_t checkouts = 0;
    std::uint64_t users = 0; // distinct users of those checkouts
    std::uint64_t denials = 0;
    std::uint64_t trueDenials = 0; // bursts that began in the period, not followed by a checkout
};

// A period with more than 0 observed seconds.
struct StatisticsPeriodSpan {
    std::int64_t start = 0; // nominal start, counted time
    std::int64_t observedSeconds = 0;
};

// Observed seconds a product spent at one level; levels held at an observed
// instant only, ascending, from 1.
struct ConcurrencyLevel {
    std::uint32_t level = 0;
    std::int64_t seconds = 0;        // at exactly this level
    std::int64_t secondsAtLeast = 0; // at this level or above
};

// One product and user with a denial. The names view the texts of the log.
struct DenialTotals {
    std::string_view product;
    std::string_view user;
    std::uint64_t denials = 0;
    std::uint64_t trueDenials = 0;
    std::int64_t first = 0; // counted times
    std::int64_t last = 0;
};

class UsageStatistics {
public:
    // Takes the events in log order. `products` is the Summary's product count;
    // `hasOwned` whether the log declares owned counts (report logs).
    class Builder {
    public:
        // `charts`, if given, is handed every change of the walk too. The
        // periods' rows go to `spill` once large. Raises
        // TooManyStatisticsRowsException once the rows would pass the
        // options' bound.
        Builder(const StatisticsOptions& options, std::size_t products, std::size_t users,
                bool hasOwned, ChartAccumulator* charts = nullptr,
                const SharedSpill& spill = nullptr);
        ~Builder();
        Builder(const Builder&) = delete;
        Builder& operator=(const Builder&) = delete;

        // `position` only names the event in firstBackwards and firstForwards.
        void add(const TimelineEvent& event, std::uint64_t position);
        // A hint: a checkout of this product by this user comes a few events on.
        void expectCheckout(std::uint32_t product, std::uint32_t user);
        // The events come from `logs` logs analysed as one, in which no two
        // dated events of one log lie more than `longestGap` seconds apart.
        void joiningLogs(std::size_t logs, std::int64_t longestGap);
        // The events after this are those of the next of several logs.
        void joinLogs();
        UsageStatistics finish();

    private:
        struct Walk;
        std::unique_ptr<Walk> walk_;
    };

    bool hasOwned() const { return hasOwned_; }
    std::size_t productCount() const { return productCount_; }

    // The observed span: counted times of the first and last dated events.
    bool hasDatedEvents() const { return hasDatedEvents_; }
    std::int64_t firstTime() const { return firstTime_; }
    std::int64_t lastTime() const { return lastTime_; }
    std::int64_t observedSeconds() const { return observedSeconds_; }
    // Of the span not observed: the time of missing logs, and the rest.
    std::int64_t noDataSeconds() const { return noDataSeconds_; }
    std::int64_t downtimeSeconds() const {
        return lastTime_ - firstTime_ - observedSeconds_ - noDataSeconds_;
    }
    // Gaps between two logs that no log covers, in time order, in the range or
    // not: from the last dated event of one log to the first of the next.
    std::span<const TimeSpan> missingLogs() const { return missingLogs_; }

    // The reported periods in time order, and each one's rows in Summary order.
    std::span<const StatisticsPeriodSpan> periods() const { return periods_; }
    const ProductPeriodStats& at(std::size_t period, std::size_t product) const;

    std::span<const ConcurrencyLevel> concurrency(std::size_t product) const;

    // Sorted by product, then user, in unsigned byte order.
    std::span<const DenialTotals> denials() const { return denials_; }

    // The position of the first event whose own time lies more than an hour
    // before the counted time before it.
    std::optional<std::uint64_t> firstBackwards() const { return firstBackwards_; }
    // The position of the first event whose own time lies more than a year
    // after the counted time before it, while observed: all the time between
    // counts as observed.
    std::optional<std::uint64_t> firstForwards() const { return firstForwards_; }

private:
    bool hasOwned_ = false;
    std::size_t productCount_ = 0;
    bool hasDatedEvents_ = false;
    std::int64_t firstTime_ = 0;
    std::int64_t lastTime_ = 0;
    std::int64_t observedSeconds_ = 0;
    std::int64_t noDataSeconds_ = 0;
    std::vector<TimeSpan> missingLogs_;
    SpillVector<StatisticsPeriodSpan> periods_;
    SpillVector<ProductPeriodStats> rows_; // period by period, products in order
    std::vector<std::vector<ConcurrencyLevel>> concurrency_;
    std::vector<DenialTotals> denials_;
    std::optional<std::uint64_t> firstBackwards_;
    std::optional<std::uint64_t> firstForwards_;
};

} // namespace zkv
