// Checkout periods. Each OUT ends at the first later IN with its handle or the
// first later SHUTDOWN. One backward pass finds every ending in linear time; the
// forward pass then reads the times in the order a per-checkout search would,
// so the first bad date or time raises the same error.
#include "CheckedAccess.h"
#include "EventTime.h"
#include "LogAnalyzer.h"

#include <optional>
#include <unordered_map>

namespace zkv {

std::int64_t LogAnalyzer::eventTimeOf(std::size_t eventIndex) const {
    const EventRow& event = at(eventRows_, eventIndex);
    thread_local std::string date;
    date.clear();
    appendColumn(event, column::date, date);
    return eventTime(date, event.field(column::time));
}

void LogAnalyzer::computeUsageDurations() {
    totalDurations_ = TotalDurations(users_.size(), products_.size());
    std::vector<CheckoutPeriod>& periods = usageDurationTable_.periods;

    std::vector<std::uint32_t> endings;
    {
        std::unordered_map<std::string_view, std::uint32_t> nextCheckin;
        std::uint32_t nextShutdown = CheckoutPeriod::stillOut;
        for (std::size_t i = eventRows_.size(); i-- > 0;) {
            const EventRow& event = eventRows_[i];
            const auto index = static_cast<std::uint32_t>(i);
            if (event.kind == EventKind::Shutdown) {
                nextShutdown = index;
            } else if (event.kind == EventKind::In) {
                nextCheckin[event.field(column::handle)] = index;
            } else if (event.kind == EventKind::Out) {
                std::uint32_t ending = nextShutdown;
                if (const auto found = nextCheckin.find(event.field(column::handle));
                    found != nextCheckin.end() && found->second < ending) {
                    ending = found->second;
                }
                endings.push_back(ending);
            }
        }
    }

    std::optional<std::int64_t> lastEventTime;
    for (std::size_t i = 0, out = endings.size(); i < eventRows_.size(); ++i) {
        const EventRow& event = eventRows_[i];
        if (event.kind != EventKind::Out) {
            continue;
        }
        CheckoutPeriod period;
        period.checkout = static_cast<std::uint32_t>(i);
        period.checkin = endings[--out];
        const std::int64_t start = eventTimeOf(i);
        std::int64_t end = 0;
        if (period.checkin != CheckoutPeriod::stillOut) {
            end = eventTimeOf(period.checkin);
        } else {
            if (!lastEventTime) {
                lastEventTime = eventTimeOf(lastEventIndex_);
            }
            end = *lastEventTime;
        }
        period.seconds = end - start;
        totalDurations_.add(event.user, event.product, period.seconds);
        periods.push_back(period);
    }
}

} // namespace zkv
