// The checkout-periods stage. Each OUT ends at the first later IN with its
// handle or the first later SHUTDOWN. One pass finds every ending in linear
// time; the times are read apart from it, in log order and in blocks that
// several threads share, keeping any failure aside; the last step takes the
// times in the order a per-checkout search reads them, reading a failed one
// again so that the first bad date or time raises the same error.
#pragma once

#include "EventLog.h"
#include "JobControl.h"
#include "SpillFile.h"
#include "SpillVector.h"
#include "UsageTables.h"

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zkv {

struct CheckoutPeriods {
    UsageDurationTable durations;
    TotalDurations totals;
};

// What the periods are made of, made by steps that threads share: the
// endings, and the events' own times, which the statistics read too.
class CheckoutInputs {
public:
    static constexpr std::int64_t unread = INT64_MIN; // no real time comes near it

    // With `everyTime`, the times of every dated event are read, not only the periods'.
    CheckoutInputs(const EventLog& events, bool everyTime, const SharedSpill& spill);
    CheckoutInputs(const CheckoutInputs&) = delete;
    CheckoutInputs& operator=(const CheckoutInputs&) = delete;

    void findEndings(const JobShare& share);
    // Reads the times of blocks not yet taken; any number of threads at once.
    // A time that fails is left for the last step to raise, in its order; at a
    // stop the blocks left stay unread. It raises only once the log was cut
    // short: what the time raised, every block left unread.
    void readTimes(const JobShare& share);
    // No block is taken from now on.
    void abandon();
    // Own times by event, as read (or unread).
    std::span<const std::int64_t> times() const { return {times_.data(), events_.rows().size()}; }

    // The periods, once the endings are found and the times read; raises the
    // first bad date or time a per-checkout search meets.
    CheckoutPeriods periods(const JobShare& share) const;

private:
    static constexpr std::size_t blockSize = 65536;

    const EventLog& events_;
    bool everyTime_;
    SharedSpill spill_;
    SpillVector<std::uint32_t> endings_; // per OUT, in log order
    SpillVector<std::int64_t> times_;    // per event, or unread
    SpillVector<bool> plain_;            // per event
    std::atomic<std::size_t> nextBlock_ = 0;
};

} // namespace zkv
