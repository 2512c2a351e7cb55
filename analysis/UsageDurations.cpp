// Checkout periods. Each OUT ends at the first later IN with its handle or the
// first later SHUTDOWN. One pass finds every ending in linear time; the times
// are read apart from it, in log order and in blocks that two threads share,
// keeping any failure aside; the last step takes the times in the order a
// per-checkout search reads them, reading a failed one again so that the first
// bad date or time raises the same error.
#include "CheckedAccess.h"
#include "EventTime.h"
#include "LogAnalyzer.h"
#include "OpenHandles.h"

#include <algorithm>
#include <array>
#include <optional>

namespace zkv {

std::int64_t LogAnalyzer::eventTimeOf(std::size_t eventIndex, bool* plain) const {
    const EventRow& event = at(eventRows_, eventIndex);
    // A date without a year to complete (a START's, an ISV log's) is read in place.
    thread_local std::string completed;
    std::string_view date = field(event, column::date);
    if (event.year != EventRow::noYear) {
        completed.assign(date).append(years_[std::size_t(event.year)]);
        date = completed;
    }
    const std::string_view time = field(event, column::time); // checked before the date is read
    const std::int64_t result = eventTime(date, time);
    if (plain) {
        *plain = isPlainDateTime(date, time);
    }
    return result;
}

LogAnalyzer::DurationInputs::DurationInputs(std::size_t events, const SharedSpill& spill)
    : endings(spill), times(spill), plain(spill) {
    times.resizeForOverwrite(events);
    plain.resizeForOverwrite(events);
}

void LogAnalyzer::findCheckoutEndings(DurationInputs& inputs, const JobShare& share) const {
    // Only the handles out at the moment are held, each with its checkouts
    // chained through `nextOut`.
    SpillVector<std::uint32_t>& endings = inputs.endings;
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
        if (k >= eventRows_.size()) {
            return;
        }
        const EventRow& event = eventRows_[k];
        if ((event.kind == EventKind::Out || event.kind == EventKind::In) &&
            event.columnCount > column::handle) {
            hashes[k % ahead] = hashText(uncheckedField(event, column::handle));
            open.prefetch(hashes[k % ahead]);
        }
    };
    // Half way, the slot is in: its holder's handle text is fetched next.
    const auto lookAtHolder = [&](std::size_t k) {
        if (k < eventRows_.size() && eventRows_[k].kind == EventKind::In &&
            eventRows_[k].columnCount > column::handle) {
            open.prefetchHolder(hashes[k % ahead]);
        }
    };
    for (std::size_t k = 0; k < ahead; ++k) {
        lookAhead(k);
    }
    for (std::size_t i = 0; i < eventRows_.size(); ++i) {
        if (i % JobShare::eventInterval == 0) {
            share.reached(i);
        }
        const EventRow& event = eventRows_[i];
        const auto index = static_cast<std::uint32_t>(i);
        if (event.kind == EventKind::Out) {
            const auto out = static_cast<std::uint32_t>(endings.size());
            endings.push_back(CheckoutPeriod::stillOut);
            const std::string_view handle = field(event, column::handle);
            nextOut.push_back(open.replace(handle, hashes[i % ahead], out));
        } else if (event.kind == EventKind::In) {
            const std::string_view handle = field(event, column::handle);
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

void LogAnalyzer::readEventTimes(DurationInputs& inputs, const JobShare& share) const {
    const std::size_t count = eventRows_.size();
    while (true) {
        const std::size_t begin = inputs.nextBlock.fetch_add(DurationInputs::blockSize);
        if (begin >= count || !share.advance(begin)) {
            return;
        }
        const std::size_t end = std::min(count, begin + DurationInputs::blockSize);
        for (std::size_t i = begin; i < end; ++i) {
            const EventRow& event = eventRows_[i];
            inputs.times[i] = DurationInputs::unread;
            inputs.plain[i] = false;
            const bool periodTime = event.kind == EventKind::Out || event.kind == EventKind::In ||
                                    event.kind == EventKind::Shutdown;
            if (!periodTime && (event.kind == EventKind::Product || !options_.statistics.enabled)) {
                continue;
            }
            try {
                bool isPlain = false;
                inputs.times[i] = eventTimeOf(i, periodTime ? &isPlain : nullptr);
                inputs.plain[i] = isPlain;
            } catch (...) {
                // Raised again, in the order it would have come, by the last step.
            }
        }
    }
}

void LogAnalyzer::computeUsageDurations(const DurationInputs& inputs, const JobShare& share) {
    totalDurations_ = TotalDurations(users_.size(), products_.size(), spill_);
    SpillVector<CheckoutPeriod>& periods = usageDurationTable_.periods;
    periods = SpillVector<CheckoutPeriod>(spill_);
    std::optional<std::int64_t> lastEventTime;
    periods.reserve(inputs.endings.size());
    // A row past the end (a bad last-event position) raises from eventTimeOf.
    const auto timeOf = [&](std::size_t i) {
        return i < eventRows_.size() && inputs.times[i] != DurationInputs::unread ? inputs.times[i]
                                                                                  : eventTimeOf(i);
    };
    for (std::size_t i = 0, out = 0; i < eventRows_.size(); ++i) {
        if (i % JobShare::eventInterval == 0) {
            share.reached(i);
        }
        const EventRow& event = eventRows_[i];
        if (event.kind != EventKind::Out) {
            continue;
        }
        CheckoutPeriod period;
        period.checkout = static_cast<std::uint32_t>(i);
        period.checkin = inputs.endings[out++];
        const std::int64_t start = timeOf(i);
        std::int64_t end = 0;
        if (period.checkin != CheckoutPeriod::stillOut) {
            end = timeOf(period.checkin);
            if (inputs.plain[period.checkin]) {
                period.plainCheckinTime = end;
            }
        } else {
            if (!lastEventTime) {
                lastEventTime = timeOf(lastEventIndex_);
            }
            end = *lastEventTime;
        }
        period.seconds = end - start;
        totalDurations_.add(event.user, event.product, period.seconds);
        periods.push_back(period);
    }
}

} // namespace zkv
