// Checkout periods. Each OUT ends at the first later IN with its handle or the
// first later SHUTDOWN. One pass finds every ending in linear time and reads
// the times in log order, keeping any failure aside; a second takes the times
// in the order a per-checkout search reads them, reading a failed one again so
// that the first bad date or time raises the same error.
#include "CheckedAccess.h"
#include "EventTime.h"
#include "LogAnalyzer.h"
#include "OpenHandles.h"

#include <array>
#include <climits>
#include <optional>

namespace zkv {

std::int64_t LogAnalyzer::eventTimeOf(std::size_t eventIndex, bool* plain) const {
    const EventRow& event = at(eventRows_, eventIndex);
    thread_local std::string completed;
    completed.clear();
    appendColumn(event, column::date, completed);
    const std::string_view time = field(event, column::time); // checked before the date is read
    const std::int64_t result = eventTime(completed, time);
    if (plain) {
        *plain = isPlainDateTime(completed, time);
    }
    return result;
}

void LogAnalyzer::computeUsageDurations() {
    totalDurations_ = TotalDurations(users_.size(), products_.size());
    std::vector<CheckoutPeriod>& periods = usageDurationTable_.periods;

    // Pass 1: the ending of every checkout. Only the handles out at the moment
    // are held, each with its checkouts chained through `nextOut`. The times are
    // read here, in log order: the second pass would jump to each ending's row
    // and text, far apart on a large log.
    std::vector<std::uint32_t> endings;        // per OUT, in log order
    constexpr std::int64_t unread = INT64_MIN; // no real time comes near it
    std::vector<std::int64_t> times(eventRows_.size(), unread);
    std::vector<bool> plain(eventRows_.size(), false);
    const auto readTime = [&](std::size_t i) {
        try {
            bool isPlain = false;
            times[i] = eventTimeOf(i, &isPlain);
            plain[i] = isPlain;
        } catch (...) {
            // Raised again, in the order it would have come, by the second pass.
        }
    };
    {
        constexpr std::uint32_t none = OpenHandles::none;
        std::vector<std::uint32_t> nextOut;
        OpenHandles open;
        const auto endAll = [&](std::uint32_t first, std::uint32_t ending) {
            for (std::uint32_t out = first; out != none; out = nextOut[out]) {
                endings[out] = ending;
            }
        };
        // Handles are hashed some events ahead and their slots fetched, so
        // that a table of many open handles does not stall every checkout.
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
        for (std::size_t k = 0; k < ahead; ++k) {
            lookAhead(k);
        }
        for (std::size_t i = 0; i < eventRows_.size(); ++i) {
            const EventRow& event = eventRows_[i];
            const auto index = static_cast<std::uint32_t>(i);
            if (event.kind == EventKind::Out || event.kind == EventKind::In ||
                event.kind == EventKind::Shutdown) {
                readTime(i);
            }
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
        }
    }

    // Pass 2: the times, read in the order a per-checkout search reads them.
    std::optional<std::int64_t> lastEventTime;
    periods.reserve(endings.size());
    // A row past the end (a bad last-event position) raises from eventTimeOf.
    const auto timeOf = [&](std::size_t i) {
        return i < times.size() && times[i] != unread ? times[i] : eventTimeOf(i);
    };
    for (std::size_t i = 0, out = 0; i < eventRows_.size(); ++i) {
        const EventRow& event = eventRows_[i];
        if (event.kind != EventKind::Out) {
            continue;
        }
        CheckoutPeriod period;
        period.checkout = static_cast<std::uint32_t>(i);
        period.checkin = endings[out++];
        const std::int64_t start = timeOf(i);
        std::int64_t end = 0;
        if (period.checkin != CheckoutPeriod::stillOut) {
            end = timeOf(period.checkin);
            if (plain[period.checkin]) {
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
