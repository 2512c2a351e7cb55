// Usage over time: the events replayed in log order. Each OUT, IN and SHUTDOWN
// becomes one step that records what its snapshot row shows; the cells
// themselves are rendered by the writer.
#include "UsageOverTime.h"

#include "FirstError.h"
#include "SecondThread.h"
#include "TextOps.h"

#include <algorithm>
#include <unordered_map>

namespace zkv {
namespace {

// Checkouts not yet matched by a checkin, per user and product. Dense while the
// pairs fit in a modest table, sparse beyond; a reset touches only the pairs
// used since the last one, so frequent shutdowns stay cheap.
class HoldCounts {
public:
    HoldCounts(std::size_t users, std::size_t products) : products_(products) {
        if (users * products <= denseLimit) {
            dense_.assign(users * products, 0);
        }
    }
    std::uint32_t& operator()(std::uint32_t user, std::uint32_t product) {
        const std::uint64_t slot = std::uint64_t(user) * products_ + product;
        if (dense_.empty()) {
            return sparse_[slot];
        }
        std::uint32_t& count = dense_[slot];
        if (count == 0) {
            touched_.push_back(slot);
        }
        return count;
    }
    void reset() {
        for (const std::uint64_t slot : touched_) {
            dense_[slot] = 0;
        }
        touched_.clear();
        for (auto entry = sparse_.begin(); entry != sparse_.end();) {
            entry = sparse_.erase(entry); // clear() would sweep every bucket
        }
    }

private:
    static constexpr std::size_t denseLimit = std::size_t(1) << 22;
    std::uint64_t products_;
    std::vector<std::uint32_t> dense_;
    std::vector<std::uint64_t> touched_;
    std::unordered_map<std::uint64_t, std::uint32_t> sparse_;
};

// The running ISV in-use count stays within 0 and the counter's maximum:
// a checkin of licenses taken out before the log began must not wrap it.
std::uint32_t movedCount(std::uint32_t count, std::int64_t delta) {
    const std::int64_t moved = std::int64_t(count) + delta;
    return std::uint32_t(std::clamp<std::int64_t>(moved, 0, UINT32_MAX));
}

struct UsageReplay {
    std::size_t stepCount = 0;
    std::size_t snapshotCount = 0;
};

// Each product's counts depend on its own events alone (a shutdown clears them
// all), so the replay can be shared out by product: every share reads every
// event, keeps the step positions, and makes the steps of its own products.
// Whatever fails, on either thread, is kept with where it failed.
UsageReplay replayUsage(const EventLog& events, GrowingBuffer& store, std::size_t share,
                        std::size_t shares, const JobShare& progress, FirstError& error) {
    UsageReplay result;
    const bool reportLog = events.format() == LogFormat::ReportLog;
    const EventRows& rows = events.rows();
    const std::size_t productCount = events.products().size();
    std::size_t next = 0;
    std::size_t i = 0;
    try {
        std::vector<std::uint32_t> inUseCount(productCount, 0);
        std::vector<std::uint32_t> uniqueUsers(productCount, 0);
        HoldCounts holds(events.users().size(), productCount);
        for (; i < rows.size(); ++i) {
            if (i % JobShare::eventInterval == 0) {
                progress.reached(i);
            }
            const EventRow& event = rows[i];
            UsageStep step;
            step.event = static_cast<std::uint32_t>(i);
            step.product = event.product;
            const std::uint32_t p = event.product;
            const bool mine = p % shares == share;
            switch (event.kind) {
            case EventKind::Out: {
                if (!mine) {
                    break;
                }
                step.kind = UsageStepKind::Out;
                if (!reportLog) {
                    inUseCount[p] =
                        movedCount(inUseCount[p], integerValue(events.field(event, column::count)));
                    step.inUse = inUseCount[p];
                }
                if (++holds(event.user, p) == 1) {
                    ++uniqueUsers[p];
                }
                step.users = uniqueUsers[p];
                UsageOverTimeTable::put(store, next, step);
                break;
            }
            case EventKind::In: {
                if (!mine) {
                    break;
                }
                step.kind = UsageStepKind::In;
                std::int64_t inUseValue = 0;
                if (reportLog) {
                    inUseValue = integerValue(events.field(event, column::count));
                } else {
                    inUseCount[p] = movedCount(inUseCount[p],
                                               -integerValue(events.field(event, column::count)));
                    inUseValue = step.inUse = inUseCount[p];
                }
                std::uint32_t& held = holds(event.user, p);
                if (held > 0) {
                    --held;
                }
                if (held == 0 && uniqueUsers[p] > 0) {
                    --uniqueUsers[p];
                }
                step.users = uniqueUsers[p];
                if (inUseValue >= 1 && uniqueUsers[p] == 0) {
                    step.users = 1;
                    step.usersShownOnlyInRow = true;
                }
                UsageOverTimeTable::put(store, next, step);
                break;
            }
            case EventKind::Shutdown:
                step.kind = UsageStepKind::Shutdown;
                std::fill(inUseCount.begin(), inUseCount.end(), 0);
                std::fill(uniqueUsers.begin(), uniqueUsers.end(), 0);
                holds.reset();
                if (share == 0) {
                    UsageOverTimeTable::put(store, next, step);
                }
                break;
            case EventKind::Product:
                step.kind = UsageStepKind::Product;
                if (share == 0) {
                    UsageOverTimeTable::put(store, next, step);
                }
                ++next;
                continue;
            case EventKind::Start:
            case EventKind::Deny:
                continue;
            }
            ++next;
            ++result.snapshotCount;
        }
    } catch (...) {
        error.keepCurrent(i);
    }
    result.stepCount = next;
    return result;
}

} // namespace

UsageOverTimeTable computeUsageOverTime(const EventLog& events, const SharedSpill& spill,
                                        JobControl* control, const JobShare& share) {
    // At most one step per event; room made up front is only touched where used.
    GrowingBuffer store = UsageOverTimeTable::makeRoom(events.rows().size(), spill);
    // A report log's checkout periods take the second core meanwhile; an ISV
    // log has none, so its replay is shared out.
    constexpr std::size_t sharedFrom = 16384;
    const std::size_t shares =
        events.format() == LogFormat::IsvLog && events.rows().size() >= sharedFrom ? 2 : 1;
    // The error of the first failing event, as one replay in log order meets it.
    FirstError error;
    UsageReplay first;
    {
        SecondThread helper;
        if (shares == 2) {
            helper = SecondThread(
                [&] { replayUsage(events, store, 1, 2, JobShare::stopOnly(control), error); });
        }
        first = replayUsage(events, store, 0, shares, share, error);
    }
    error.raise();
    return UsageOverTimeTable(std::move(store), first.stepCount, first.snapshotCount);
}

} // namespace zkv
