// Usage over time: the events replayed in log order. Each OUT, IN and SHUTDOWN
// becomes one step that records what its snapshot row shows; the cells
// themselves are rendered by the writer.
#include "LogAnalyzer.h"
#include "SecondThread.h"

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

} // namespace

// Each product's counts depend on its own events alone (a shutdown clears them
// all), so the replay can be shared out by product: every share reads every
// event, keeps the step positions, and makes the steps of its own products.
LogAnalyzer::UsageReplay LogAnalyzer::replayUsage(std::size_t share, std::size_t shares,
                                                  const JobShare& progress) {
    UsageReplay result;
    const bool reportLog = format_ == LogFormat::ReportLog;
    const std::size_t productCount = products_.size();
    std::size_t next = 0;
    std::size_t i = 0;
    // Whatever fails, on either thread, is handed back with where it failed.
    try {
        std::vector<std::uint32_t> inUseCount(productCount, 0);
        std::vector<std::uint32_t> uniqueUsers(productCount, 0);
        HoldCounts holds(users_.size(), productCount);
        for (; i < eventRows_.size(); ++i) {
            if (i % JobShare::eventInterval == 0) {
                progress.reached(i);
            }
            const EventRow& event = eventRows_[i];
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
                        movedCount(inUseCount[p], integerValue(field(event, column::count)));
                    step.inUse = inUseCount[p];
                }
                if (++holds(event.user, p) == 1) {
                    ++uniqueUsers[p];
                }
                step.users = uniqueUsers[p];
                usageOverTimeTable_.put(next, step);
                break;
            }
            case EventKind::In: {
                if (!mine) {
                    break;
                }
                step.kind = UsageStepKind::In;
                std::int64_t inUseValue = 0;
                if (reportLog) {
                    inUseValue = integerValue(field(event, column::count));
                } else {
                    inUseCount[p] =
                        movedCount(inUseCount[p], -integerValue(field(event, column::count)));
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
                usageOverTimeTable_.put(next, step);
                break;
            }
            case EventKind::Shutdown:
                step.kind = UsageStepKind::Shutdown;
                std::fill(inUseCount.begin(), inUseCount.end(), 0);
                std::fill(uniqueUsers.begin(), uniqueUsers.end(), 0);
                holds.reset();
                if (share == 0) {
                    usageOverTimeTable_.put(next, step);
                }
                break;
            case EventKind::Product:
                step.kind = UsageStepKind::Product;
                if (share == 0) {
                    usageOverTimeTable_.put(next, step);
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
        result.failedAt = i;
        result.error = std::current_exception();
    }
    result.stepCount = next;
    return result;
}

void LogAnalyzer::computeUsageOverTime(const JobShare& share) {
    // At most one step per event; room made up front is only touched where used.
    usageOverTimeTable_.makeRoom(eventRows_.size(), spill_);
    // A report log's checkout periods take the second core meanwhile; an ISV
    // log has none, so its replay is shared out.
    constexpr std::size_t sharedFrom = 16384;
    const std::size_t shares =
        format_ == LogFormat::IsvLog && eventRows_.size() >= sharedFrom ? 2 : 1;
    UsageReplay second;
    SecondThread helper;
    if (shares == 2) {
        helper =
            SecondThread([&] { second = replayUsage(1, 2, JobShare::stopOnly(options_.control)); });
    }
    const UsageReplay first = replayUsage(0, shares, share);
    if (helper.joinable()) {
        helper.join();
    }
    // The error of the first failing event, as one replay in log order meets it.
    if (first.error || second.error) {
        std::rethrow_exception(first.failedAt <= second.failedAt ? first.error : second.error);
    }
    usageOverTimeTable_.stepCount_ = first.stepCount;
    usageOverTimeTable_.snapshotCount_ = first.snapshotCount;
}

} // namespace zkv
