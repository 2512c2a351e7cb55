// Checkout periods. Each OUT ends at the first later IN with its handle or the
// first later SHUTDOWN. One pass finds every ending in linear time; the times
// are read apart from it, in log order and in blocks that two threads share,
// keeping any failure aside; the last step takes the times in the order a
// per-checkout search reads them, reading a failed one again so that the first
// bad date or time raises the same error.
#include "CheckoutPeriods.h"

#include "CheckedAccess.h"
#include "EventTime.h"
#include "OpenHandles.h"

#include <algorithm>
#include <array>
#include <optional>

namespace zkv {

CheckoutInputs::CheckoutInputs(const EventLog& events, bool everyTime, const SharedSpill& spill)
    : events_(events), everyTime_(everyTime), spill_(spill), endings_(spill), times_(spill),
      plain_(spill) {
    times_.resizeForOverwrite(events.rows().size());
    plain_.resizeForOverwrite(events.rows().size());
}

void CheckoutInputs::findEndings(const JobShare& share) {
    const EventRows& rows = events_.rows();
    // Only the handles out at the moment are held, each with its checkouts
    // chained through `nextOut`.
    SpillVector<std::uint32_t>& endings = endings_;
    constexpr std::uint32_t none = OpenHandles::none;
    SpillVector<std::uint32_t> nextOut(spill_);
    OpenHandles open(spill_);
    const auto endAll = [&](std::uint32_t first, std::uint32_t ending) {
        for (std::uint32_t out = first; out != none; out = nextOut[out]) {
            endings[out] = ending;
        }
    };
    // Handles are hashed some events ahead and their slots fetched, so that a
    // table of many open handles does not stall every checkout.
    constexpr std::size_t ahead = 16;
    std::array<std::uint64_t, ahead> hashes{};
    const auto lookAhead = [&](std::size_t k) {
        if (k >= rows.size()) {
            return;
        }
        const EventRow& event = rows[k];
        if ((event.kind == EventKind::Out || event.kind == EventKind::In) &&
            event.columnCount > column::handle) {
            hashes[k % ahead] = hashText(events_.uncheckedField(event, column::handle));
            open.prefetch(hashes[k % ahead]);
        }
    };
    // Half way, the slot is in: its holder's handle text is fetched next.
    const auto lookAtHolder = [&](std::size_t k) {
        if (k < rows.size() && rows[k].kind == EventKind::In &&
            rows[k].columnCount > column::handle) {
            open.prefetchHolder(hashes[k % ahead]);
        }
    };
    for (std::size_t k = 0; k < ahead; ++k) {
        lookAhead(k);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i % JobShare::eventInterval == 0) {
            share.reached(i);
        }
        const EventRow& event = rows[i];
        const auto index = static_cast<std::uint32_t>(i);
        if (event.kind == EventKind::Out) {
            const auto out = static_cast<std::uint32_t>(endings.size());
            endings.push_back(CheckoutPeriod::stillOut);
            const std::string_view handle = events_.field(event, column::handle);
            nextOut.push_back(open.replace(handle, hashes[i % ahead], out));
        } else if (event.kind == EventKind::In) {
            const std::string_view handle = events_.field(event, column::handle);
            if (const std::uint32_t holder = open.erase(handle, hashes[i % ahead]);
                holder != none) {
                endAll(holder, index);
            }
        } else if (event.kind == EventKind::Shutdown) {
            open.takeAll([&](std::uint32_t holder) { endAll(holder, index); });
        }
        lookAhead(i + ahead);
        lookAtHolder(i + ahead / 2);
    }
}

void CheckoutInputs::readTimes(const JobShare& share) {
    const EventRows& rows = events_.rows();
    const std::size_t count = rows.size();
    while (true) {
        const std::size_t begin = nextBlock_.fetch_add(blockSize);
        if (begin >= count || !share.advance(begin)) {
            return;
        }
        const std::size_t end = std::min(count, begin + blockSize);
        for (std::size_t i = begin; i < end; ++i) {
            const EventRow& event = rows[i];
            times_[i] = unread;
            plain_[i] = false;
            const bool periodTime = event.kind == EventKind::Out || event.kind == EventKind::In ||
                                    event.kind == EventKind::Shutdown;
            if (!periodTime && (event.kind == EventKind::Product || !everyTime_)) {
                continue;
            }
            try {
                bool isPlain = false;
                times_[i] = events_.eventTimeOf(i, periodTime ? &isPlain : nullptr);
                plain_[i] = isPlain;
            } catch (...) {
                // Raised again, in the order it would have come, by the last
                // step; unless the log was cut short, when every time after
                // the cut would fail in turn, each a throw: the job fails at
                // once as the log could not be read (LogInput::whileRead).
                if (events_.logCut()) {
                    abandon();
                    throw;
                }
            }
        }
    }
}

void CheckoutInputs::abandon() {
    nextBlock_.store(events_.rows().size());
}

CheckoutPeriods CheckoutInputs::periods(const JobShare& share) const {
    const EventRows& rows = events_.rows();
    CheckoutPeriods result;
    result.totals = TotalDurations(events_.users().size(), events_.products().size(), spill_);
    SpillVector<CheckoutPeriod>& periods = result.durations.periods;
    periods = SpillVector<CheckoutPeriod>(spill_);
    std::optional<std::int64_t> lastEventTime;
    periods.reserve(endings_.size());
    // A row past the end (a bad last-event position) raises from eventTimeOf.
    const auto timeOf = [&](std::size_t i) {
        return i < rows.size() && times_[i] != unread ? times_[i] : events_.eventTimeOf(i);
    };
    for (std::size_t i = 0, out = 0; i < rows.size(); ++i) {
        if (i % JobShare::eventInterval == 0) {
            share.reached(i);
        }
        const EventRow& event = rows[i];
        if (event.kind != EventKind::Out) {
            continue;
        }
        CheckoutPeriod period;
        period.checkout = static_cast<std::uint32_t>(i);
        period.checkin = endings_[out++];
        const std::int64_t start = timeOf(i);
        std::int64_t end = 0;
        if (period.checkin != CheckoutPeriod::stillOut) {
            end = timeOf(period.checkin);
            if (plain_[period.checkin]) {
                period.plainCheckinTime = end;
            }
        } else {
            if (!lastEventTime) {
                lastEventTime = timeOf(events_.lastEventIndex());
            }
            end = *lastEventTime;
        }
        period.seconds = end - start;
        result.totals.add(event.user, event.product, period.seconds);
        periods.push_back(period);
    }
    return result;
}

} // namespace zkv
