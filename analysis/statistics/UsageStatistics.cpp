/*
 * Builds the usage statistics by feeding each event to a Timeline whose sink is the Walk, which
 * forwards every change to the period totals, the concurrency totals, the denial bursts and, when
 * given, the chart accumulator. On each checkout the period totals and the denial bursts share the
 * marks of one product-user pair. True denials settled by the bursts are drained into the periods
 * after every checkout and denial, and once more at the end. The Builder's calls come in log
 * order: joiningLogs before the events when there are several logs, joinLogs at each log boundary,
 * and finish once after the last add. finish then moves the figures into a UsageStatistics, whose
 * at() indexes one flat row table, period by period.
 */
#include "UsageStatistics.h"

#include "ChartData.h"
#include "CheckedAccess.h"
#include "ConcurrencyTotals.h"
#include "DenialBursts.h"
#include "Errors.h"
#include "PairTable.h"
#include "PeriodTotals.h"

namespace zkv {

// The timeline's sink: every change goes to each accumulator in turn. A new
// consumer of the timeline becomes one more member here.
struct UsageStatistics::Builder::Walk {
    // The timeline is declared after the accumulators, so they are built before it holds this Walk
    // as its sink. charts stays null here; the Builder sets it afterwards.
    Walk(const StatisticsOptions& options, std::size_t products, std::size_t users,
         const SharedSpill& spill)
        : pairs(products, users), periods(options.period, products, options.maxRows, spill),
          concurrency(products), denials(options.denialWindow),
          timeline(products, *this, options.from, options.to) {}

    void began(const TimelineState& s) {
        // The span's start is the first dated event in the range, or the range's start. lastTime
        // follows it until ended or finished moves it.
        firstTime = s.now;
        lastTime = s.now;
        periods.began(s);
        if (charts) {
            charts->began(s);
        }
    }
    void advancing(const TimelineState& s, std::int64_t to) {
        periods.advancing(s, to);
        if (charts) {
            charts->advancing(s, to);
        }
    }
    void stretchBegan(const TimelineState& s) {
        periods.stretchBegan(s);
        concurrency.stretchBegan(s);
        if (charts) {
            charts->stretchBegan(s);
        }
    }
    void downtimeBegan(const TimelineState& s) {
        periods.downtimeBegan(s);
        if (charts) {
            charts->downtimeBegan(s);
        }
    }
    void levelChanging(const TimelineState& s, std::uint32_t product, std::uint32_t to) {
        periods.levelChanging(s, product, to);
        concurrency.levelChanging(s, product, to);
        if (charts) {
            charts->levelChanging(s, product, to);
        }
    }
    void ownedChanging(const TimelineState& s, std::uint32_t product, std::uint32_t to) {
        periods.ownedChanging(s, product, to);
        if (charts) {
            charts->ownedChanging(s, product, to);
        }
    }
    void checkout(const TimelineState& s, const TimelineEvent& event) {
        // One pair's marks go first to the periods, then to the bursts. A checkout may settle a
        // burst, so its true denials are drained right after.
        PairMarks& marks = pairs(event.product, event.user);
        periods.checkout(s, event, marks);
        denials.checkout(s, marks);
        countTrueDenials();
        if (charts) {
            charts->checkout(s, event);
        }
    }
    void denial(const TimelineState& s, const TimelineEvent& event) {
        periods.denial(s, event);
        // Only a denial naming both a known product and a known user gets pair marks. The others
        // still reach the bursts, with nullptr.
        const bool named =
            event.product != TimelineEvent::none && event.user != TimelineEvent::none;
        denials.denial(s, event, periods.openPeriod(),
                       named ? &pairs(event.product, event.user) : nullptr);
        countTrueDenials();
        if (charts) {
            charts->denial(s, event);
        }
    }
    // The range's end: the charts end with the span, the periods and the
    // concurrency take what follows as downtime, and bursts may still be
    // folded by the checkouts after it.
    void ended(const TimelineState& s) {
        lastTime = s.now;
        spanEnded = true;
        // After the range's end the periods count what follows as downtime. If the span is already
        // down, they were told when that downtime began.
        if (!s.downtime) {
            periods.downtimeBegan(s);
        }
        // The charts end with the span. Clearing the pointer makes every later `if (charts)` skip
        // them, so they are never finished twice.
        if (charts) {
            charts->finished(s);
            charts = nullptr;
        }
    }
    void finished(const TimelineState& s) {
        // Once the range's end has been reached, lastTime keeps that end rather than the last
        // event's time.
        if (!spanEnded) {
            lastTime = s.now;
        }
        // Open bursts are closed and their true denials handed to the periods before
        // periods.finished, so that they land in the rows.
        denials.finished();
        countTrueDenials();
        periods.finished(s);
        concurrency.finished(s);
        if (charts) {
            charts->finished(s);
        }
    }

    void countTrueDenials() {
        std::vector<DenialBursts::TrueDenial>& settled = denials.settled();
        if (settled.empty()) {
            return;
        }
        for (const DenialBursts::TrueDenial& denial : settled) {
            periods.addTrueDenial(denial.period, denial.product);
        }
        // Clearing the settled list means each true denial is added once, not again on the next
        // drain.
        settled.clear();
    }

    PairTable<PairMarks> pairs;
    PeriodTotals periods;
    ConcurrencyTotals concurrency;
    DenialBursts denials;
    Timeline<Walk> timeline;
    std::int64_t firstTime = 0;
    std::int64_t lastTime = 0; // where the span ends
    bool spanEnded = false;    // at the range's end, before the last event
    bool hasOwned = false;
    ChartAccumulator* charts = nullptr; // the HTML report's, when asked for
    StatisticsOptions range;            // whose bounds, if any, limit the span
    std::size_t logs = 1;               // analysed as one
};

UsageStatistics::Builder::Builder(const StatisticsOptions& options, std::size_t products,
                                  std::size_t users, bool hasOwned, ChartAccumulator* charts,
                                  const SharedSpill& spill)
    : walk_(std::make_unique<Walk>(options, products, users, spill)) {
    walk_->range = options;
    walk_->hasOwned = hasOwned;
    walk_->charts = charts;
}

UsageStatistics::Builder::~Builder() = default;

void UsageStatistics::Builder::add(const TimelineEvent& event, std::uint64_t position) {
    walk_->timeline.add(event, position);
}

void UsageStatistics::Builder::expectCheckout(std::uint32_t product, std::uint32_t user) {
    walk_->pairs.prefetch(product, user);
}

void UsageStatistics::Builder::joiningLogs(std::size_t logs, std::int64_t longestGap) {
    // setMissingLogGap raises the gap to at least an hour, so a short longestGap still needs an
    // hour's silence to make a missing log.
    walk_->logs = logs;
    walk_->timeline.setMissingLogGap(longestGap);
}

void UsageStatistics::Builder::joinLogs() {
    walk_->timeline.joinLogs();
}

UsageStatistics UsageStatistics::Builder::finish() {
    Walk& walk = *walk_;
    walk.timeline.finish();
    const TimelineState& state = walk.timeline.state();
    // Only a job with a range fails when no time is observed. A whole log with no observed time
    // still yields a result.
    if (walk.range.hasRange() && state.observed == 0) {
        const std::optional<TimeSpan> covered = walk.timeline.covered();
        throw NoObservedTimeException(walk.range.from, walk.range.to,
                                      covered ? std::optional(std::pair(covered->from, covered->to))
                                              : std::nullopt,
                                      walk.logs);
    }
    UsageStatistics result;
    result.hasOwned_ = walk.hasOwned;
    result.productCount_ = state.productCount();
    result.hasDatedEvents_ = state.started;
    result.firstTime_ = walk.firstTime;
    result.lastTime_ = walk.lastTime;
    result.observedSeconds_ = state.observed;
    result.noDataSeconds_ = walk.timeline.noDataSeconds();
    result.missingLogs_ = walk.timeline.missingLogs();
    // The periods and rows are moved out, so the walk's accumulators must not be read after this.
    result.periods_ = std::move(walk.periods.periods());
    result.rows_ = std::move(walk.periods.rows());
    result.concurrency_ = walk.concurrency.levels();
    result.denials_ = walk.denials.totals();
    result.firstBackwards_ = walk.timeline.firstBackwards();
    result.firstForwards_ = walk.timeline.firstForwards();
    return result;
}

const ProductPeriodStats& UsageStatistics::at(std::size_t period, std::size_t product) const {
    // The product is checked on its own because the flat index could still land on a real row.
    // With 3 products, period 0 product 4 gives index 4, which is period 1's product 1.
    if (product >= productCount_) {
        throwSubscriptError();
    }
    return zkv::at(rows_, period * productCount_ + product);
}

std::span<const ConcurrencyLevel> UsageStatistics::concurrency(std::size_t product) const {
    return zkv::at(concurrency_, product);
}

} // namespace zkv
