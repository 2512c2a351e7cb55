// The usage statistics fed from the event rows, in log order: each row's own
// time, the level its usage-over-time step shows, and the names of a denial. A
// report log's times were read with the checkout periods'; an ISV log's are
// read here, a few blocks ahead of the walk by a second thread. A time that
// cannot be read is read again in log order, raising the error eventTime gives.
#include "UsageStatisticsFeed.h"

#include "CheckedAccess.h"
#include "CheckoutPeriods.h"
#include "EventTime.h"
#include "FirstError.h"
#include "JobControl.h"
#include "SecondThread.h"
#include "TextOps.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <optional>
#include <string>

namespace zkv {
namespace {

// A count as the integer conversion reads it, below 0 counting as 0.
std::uint32_t countOf(std::int64_t value) {
    return std::uint32_t(std::max<std::int64_t>(value, 0));
}

// What the walk needs of an event row but a denial's names, which are taken
// from the row again: a few words instead of the whole row.
struct FedEvent {
    std::int64_t time = 0; // own time, or unread
    std::uint32_t product = TimelineEvent::none;
    std::uint32_t user = TimelineEvent::none;
    std::uint32_t value = 0;
    EventKind kind = EventKind::Out;
};

// Events fed by a second thread into a ring of a few small blocks, a short
// way ahead of the walk: the rows it reads are still in the cache when the
// walk takes their names, and the events of a whole log are never held. The
// feeder looks for a stop as the walk does; when it ends early, at a stop or
// an error, the walk is told so at the first block it did not feed.
class FeedAhead {
public:
    static constexpr std::size_t blockSize = 8192;
    static_assert(JobShare::eventInterval % blockSize == 0);

    template <class Feed>
    FeedAhead(std::size_t events, Feed feed, const JobShare& stopOnly)
        : ring_(slots * blockSize),
          feeder_([this, events, feed, stopOnly]() mutable { run(events, feed, stopOnly); }) {}
    ~FeedAhead() {
        stop_.store(true);
        consumed_.fetch_add(1); // wakes a feeder that waits for a slot
        consumed_.notify_one();
        feeder_.join();
    }
    FeedAhead(const FeedAhead&) = delete;
    FeedAhead& operator=(const FeedAhead&) = delete;

    // The events of block `b`, once fed, valid until `release(b)`; nullptr
    // when the feeder ended before it.
    const FedEvent* take(std::size_t b) {
        std::uint64_t state = state_.load();
        while ((state & fedMask) <= b && (state & endedBit) == 0) {
            state_.wait(state);
            state = state_.load();
        }
        return (state & fedMask) > b ? ring_.data() + b % slots * blockSize : nullptr;
    }
    void release(std::size_t b) {
        consumed_.store(b + 1);
        consumed_.notify_one();
    }
    // What ended the feeder early: its error, else nothing (it saw a stop).
    std::exception_ptr error() const { return error_; }

private:
    static constexpr std::size_t slots = 4;
    // The blocks fed so far, and whether the feeder ended, in one word that
    // the walk waits on.
    static constexpr std::uint64_t endedBit = std::uint64_t(1) << 63;
    static constexpr std::uint64_t fedMask = endedBit - 1;

    template <class Feed> void run(std::size_t events, Feed& feed, const JobShare& stopOnly) {
        try {
            for (std::size_t b = 0, begin = 0; begin < events; ++b, begin += blockSize) {
                // The slot is free once the walk is done with the block slots before.
                for (std::size_t done = consumed_.load(); !stop_.load() && b >= done + slots;
                     done = consumed_.load()) {
                    consumed_.wait(done);
                }
                if (stop_.load() ||
                    (begin % JobShare::eventInterval == 0 && !stopOnly.advance(begin))) {
                    break;
                }
                FedEvent* slot = ring_.data() + b % slots * blockSize;
                for (std::size_t i = begin; i < std::min(events, begin + blockSize); ++i) {
                    *slot++ = feed(i);
                }
                state_.store(b + 1);
                state_.notify_one();
            }
        } catch (...) {
            error_ = std::current_exception();
        }
        state_.fetch_or(endedBit);
        state_.notify_one();
    }

    std::vector<FedEvent> ring_;
    std::atomic<std::uint64_t> state_ = 0;
    std::atomic<std::size_t> consumed_ = 0;
    std::atomic<bool> stop_ = false;
    std::exception_ptr error_; // written before the ended bit
    SecondThread feeder_;      // last: it runs as soon as it is made
};

// Own times read in log order, or unread where they cannot be read (raised
// again by the walk, in log order), but for a log cut short since it was
// read, where every time after the cut would fail in turn: the job fails at
// once (LogInput::whileRead). Most events bear the date text of the one
// before: its day is taken again.
class OwnTimes {
public:
    explicit OwnTimes(const EventLog& events) : events_(&events) {}

    std::int64_t operator()(std::size_t i, const EventRow& row) {
        const std::string_view date = events_->uncheckedField(row, column::date);
        const std::int64_t seconds =
            row.columnCount > column::time && row.year == EventRow::noYear
                ? digitClockSeconds(events_->uncheckedField(row, column::time))
                : -1;
        if (seconds >= 0 && !lastDate_.empty() && date == lastDate_) {
            return lastDay_ * 86400 + seconds;
        }
        try {
            const std::int64_t time = events_->eventTimeOf(i);
            if (seconds >= 0) {
                lastDate_ = date;
                lastDay_ = (time - seconds) / 86400;
            }
            return time;
        } catch (...) {
            if (events_->logCut()) {
                throw;
            }
            return CheckoutInputs::unread;
        }
    }

private:
    const EventLog* events_;
    std::string_view lastDate_;
    std::int64_t lastDay_ = 0;
};

// The first event of each log after the first; a log without events begins
// where the next one does.
std::vector<std::size_t> firstEventsOf(const EventLog& events, std::span<const std::size_t> joins) {
    std::vector<std::size_t> firsts;
    std::size_t from = 0;
    for (const std::size_t join : joins) {
        std::size_t low = from;
        std::size_t high = events.rows().size();
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (events.offsetOf(middle) < join) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        firsts.push_back(low);
        from = low;
    }
    return firsts;
}

// The own time of event `i`, or unread.
std::int64_t ownTimeOf(const EventLog& events, std::span<const std::int64_t> times, std::size_t i) {
    if (!times.empty()) {
        return times[i];
    }
    try {
        return events.eventTimeOf(i);
    } catch (...) {
        return CheckoutInputs::unread;
    }
}

// How long a gap between two logs can be at most: counted time before the
// first dated event of a log is at least the own time of the last one before
// it. Without a readable time, as long as any.
std::int64_t longestJoinGap(const EventLog& events, std::span<const std::int64_t> times,
                            std::span<const std::size_t> firstEvents) {
    const EventRows& rows = events.rows();
    std::int64_t longest = 0;
    for (const std::size_t first : firstEvents) {
        std::size_t before = first;
        while (before > 0 && rows[before - 1].kind == EventKind::Product) {
            --before;
        }
        std::size_t after = first;
        while (after < rows.size() && rows[after].kind == EventKind::Product) {
            ++after;
        }
        if (before == 0 || after == rows.size()) {
            continue; // no dated event on one side: no gap
        }
        const std::int64_t from = ownTimeOf(events, times, before - 1);
        const std::int64_t to = ownTimeOf(events, times, after);
        if (from == CheckoutInputs::unread || to == CheckoutInputs::unread) {
            return INT64_MAX;
        }
        longest = std::max(longest, to - from);
    }
    return longest;
}

// The longest time between two dated events of one log, in counted time, or
// `enough` once it reaches that: a gap between two logs must be longer to be
// a missing log, which is known only once every log is read. Times that
// cannot be read are left out; the walk raises at the first. A report log's
// times were read with the checkout periods', an ISV log's are read here.
std::int64_t longestGapInside(const EventLog& events, std::span<const std::int64_t> times,
                              std::span<const std::size_t> firstEvents, std::int64_t enough,
                              const JobShare& stopOnly) {
    const EventRows& rows = events.rows();
    OwnTimes read(events);
    std::int64_t longest = 0;
    std::optional<std::int64_t> counted;
    bool inLog = false; // a dated event of this log came before
    std::size_t next = 0;
    for (std::size_t i = 0; i < rows.size() && longest < enough; ++i) {
        if (i % JobShare::eventInterval == 0) {
            stopOnly.reached(i);
        }
        while (next < firstEvents.size() && firstEvents[next] <= i) {
            inLog = false;
            ++next;
        }
        std::int64_t time = CheckoutInputs::unread;
        if (!times.empty()) {
            time = times[i];
        } else if (const EventRow& row = rows[i]; row.kind != EventKind::Product) {
            time = read(i, row);
        }
        if (time == CheckoutInputs::unread) {
            continue;
        }
        if (counted && time > *counted) {
            if (inLog) {
                longest = std::max(longest, time - *counted);
            }
            counted = time;
        } else if (!counted) {
            counted = time;
        }
        inLog = true;
    }
    return longest;
}

} // namespace

StatisticsResults computeUsageStatistics(const EventLog& events, const UsageOverTimeTable& usage,
                                         std::span<const std::int64_t> times,
                                         std::span<const std::size_t> joins,
                                         const StatisticsOptions& options, bool withCharts,
                                         const SharedSpill& spill, JobControl* control,
                                         const JobShare& share) {
    const bool reportLog = events.format() == LogFormat::ReportLog;
    const EventRows& rows = events.rows();
    const NameList& products = events.products();
    const NameList& users = events.users();
    const std::span<const UsageStep> steps = usage.steps();
    // Reads nothing that can raise but a time, which is then left unread. Most
    // events bear the date text of the one before: its day is taken again.
    auto feed = [&events, &rows, &products, &users, times, reportLog, steps, step = std::size_t(0),
                 read = OwnTimes(events)](std::size_t i) mutable {
        const EventRow& row = rows[i];
        FedEvent event;
        event.kind = row.kind;
        switch (row.kind) {
        case EventKind::Out:
        case EventKind::In:
            event.product = row.product;
            event.user = row.user;
            if (reportLog) {
                event.value = countOf(integerValue(events.uncheckedField(row, column::count)));
            } else {
                // This row's step; its cell is the decimal text of the count,
                // which the integer conversion reads up to the 32-bit maximum.
                while (step < steps.size() && steps[step].event < i) {
                    ++step;
                }
                event.value =
                    step < steps.size() ? std::min<std::uint32_t>(steps[step].inUse, INT32_MAX) : 0;
            }
            break;
        case EventKind::Product:
            event.product = row.product;
            event.value = countOf(integerValue(events.uncheckedField(row, column::declaredCount)));
            return event;
        case EventKind::Deny:
            event.product = products.find(events.uncheckedField(row, column::product));
            event.user = users.find(events.uncheckedField(row, column::user));
            break;
        case EventKind::Start:
        case EventKind::Shutdown:
            break;
        }
        event.time = i < times.size() ? times[i] : read(i, row);
        return event;
    };

    // The HTML report's charts are one more accumulator of the same walk.
    std::optional<ChartAccumulator> charts;
    if (withCharts) {
        charts.emplace(products.size(), users.size());
    }
    UsageStatistics::Builder builder(options, products.size(), users.size(), reportLog,
                                     charts ? &*charts : nullptr, spill);
    // Where the next of several logs begins; a log without events joins none.
    const std::vector<std::size_t> firstEvents = firstEventsOf(events, joins);
    if (!joins.empty()) {
        // Logs a rotation apart, as most are, leave no gap of an hour: then
        // the gaps inside them need not be read.
        const std::int64_t joinGap = longestJoinGap(events, times, firstEvents);
        builder.joiningLogs(joins.size() + 1,
                            joinGap <= missingLogLimit
                                ? 0
                                : longestGapInside(events, times, firstEvents, joinGap,
                                                   JobShare::stopOnly(control)));
    }
    std::size_t nextJoin = 0;
    const auto walk = [&](std::size_t i, const FedEvent& fed) {
        if (nextJoin < firstEvents.size() && firstEvents[nextJoin] <= i) {
            builder.joinLogs();
            while (nextJoin < firstEvents.size() && firstEvents[nextJoin] <= i) {
                ++nextJoin;
            }
        }
        TimelineEvent event;
        event.kind = fed.kind;
        event.product = fed.product;
        event.user = fed.user;
        event.value = fed.value;
        if (fed.kind != EventKind::Product) {
            event.time = fed.time != CheckoutInputs::unread ? fed.time : events.eventTimeOf(i);
        }
        if (fed.kind == EventKind::Deny) {
            const EventRow& row = rows[i];
            event.deniedProduct = events.field(row, column::product);
            event.deniedUser = events.field(row, column::user);
        }
        builder.add(event, i);
    };
    // A checkout's product and user entry is asked for a few events ahead.
    // Blocks divide the interval of the stop checks.
    const auto walkBlock = [&](std::size_t begin, const FedEvent* block, std::size_t count) {
        if (begin % JobShare::eventInterval == 0) {
            share.reached(begin);
        }
        constexpr std::size_t ahead = 16;
        for (std::size_t k = 0; k < count; ++k) {
            if (k + ahead < count && block[k + ahead].kind == EventKind::Out) {
                builder.expectCheckout(block[k + ahead].product, block[k + ahead].user);
            }
            walk(begin + k, block[k]);
        }
    };
    // A report log's times are read, and its checkout periods take the other
    // core: the walk feeds itself. An ISV log's times are read while it walks,
    // but for a log of one block or in a build of one thread.
    const std::size_t eventCount = rows.size();
    if (!times.empty() || oneThread || eventCount <= FeedAhead::blockSize) {
        std::vector<FedEvent> block(std::min(eventCount, FeedAhead::blockSize));
        for (std::size_t begin = 0; begin < eventCount; begin += FeedAhead::blockSize) {
            const std::size_t count = std::min(eventCount - begin, FeedAhead::blockSize);
            for (std::size_t k = 0; k < count; ++k) {
                block[k] = feed(begin + k);
            }
            walkBlock(begin, block.data(), count);
        }
    } else {
        FeedAhead ahead(eventCount, feed, JobShare::stopOnly(control));
        for (std::size_t begin = 0, b = 0; begin < eventCount; begin += FeedAhead::blockSize, ++b) {
            const FedEvent* block = ahead.take(b);
            if (block == nullptr) {
                if (ahead.error()) {
                    std::rethrow_exception(ahead.error());
                }
                share.reached(begin);          // raises at the stop the feeder saw
                throw JobCancelledException(); // which cannot have been taken back
            }
            walkBlock(begin, block, std::min(eventCount - begin, FeedAhead::blockSize));
            ahead.release(b);
        }
    }
    StatisticsResults results{builder.finish(), std::nullopt};
    if (charts) {
        results.charts = charts->finish();
    }
    return results;
}

} // namespace zkv
