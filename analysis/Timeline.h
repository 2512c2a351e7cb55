// The one forward walk over a log's events that the statistics share: it
// settles counted time, observed time and downtime, and each product's level
// (licenses in use) and owned count, and hands every change to a sink. State
// is per product only; nothing of the events is kept, so the log may stream.
//
// Rules it owns, so that no sink repeats them:
// - Counted time: each dated event counts at the later of its own time and the
//   counted time before it; time never runs backwards.
// - Downtime: from a SHUTDOWN to the first START after it, by log order; its
//   length by counted time. Between logs analysed as one, the time that
//   neither log covers, from the last dated event of one to the first of the
//   next, is downtime too; levels and owned counts carry across it. Observed time runs from the
//   first dated event to the last, without downtime.
// - A PRODUCT row's count holds from the counted time of the dated event before
//   it (from the first dated event if there is none).
#pragma once

#include "EventRow.h"
#include "StatisticsCalendar.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zkv {

// One event of the log as the walk reads it.
struct TimelineEvent {
    static constexpr std::uint32_t none = UINT32_MAX;

    EventKind kind = EventKind::Out;
    std::int64_t time = 0;          // its own time; dated kinds only
    std::uint32_t product = none;   // position in the Summary's products (DENY: none if absent)
    std::uint32_t user = none;      // position in the users (DENY: none if absent)
    std::uint32_t value = 0;        // OUT, IN: the product's level after it; PRODUCT: its count
    std::string_view deniedProduct; // DENY: the names as logged
    std::string_view deniedUser;
};

// What a sink may read while it is called. Before a change is handed over, the
// state still shows the value before it.
struct TimelineState {
    bool started = false;      // a dated event has been met
    bool downtime = false;     // after a SHUTDOWN, before the next START
    std::int64_t now = 0;      // counted time of the latest dated event
    std::int64_t observed = 0; // observed seconds from the first dated event to `now`
    std::vector<std::uint32_t> level;
    std::vector<std::uint32_t> owned;

    std::size_t productCount() const { return level.size(); }
    // Observed seconds up to `time`, for `now` <= `time` <= the time being reached.
    std::int64_t observedAt(std::int64_t time) const {
        return downtime ? observed : observed + (time - now);
    }
};

// A sink has these members, each taking the state first:
//   began(s)                  the first dated event, at s.now, before its row
//   advancing(s, to)          counted time moves on from s.now to `to` > s.now
//   stretchBegan(s)           observed time begins: the first dated event, or a
//                             START that ends downtime; every value now counts
//   downtimeBegan(s)          a SHUTDOWN outside downtime, after its row
//   levelChanging(s, p, to)   product p's level becomes `to` (differs from s.level[p])
//   ownedChanging(s, p, to)   product p's owned count becomes `to` (differs)
//   checkout(s, event)        an OUT, after its level change
//   denial(s, event)          a DENY
//   finished(s)               after the last event
// A row is observed exactly when !s.downtime at its call.
template <class Sink> class Timeline {
public:
    Timeline(std::size_t products, Sink& sink) : sink_(sink) {
        state_.level.assign(products, 0);
        state_.owned.assign(products, 0);
    }

    const TimelineState& state() const { return state_; }
    // The position given with the first event whose own time lies more than an
    // hour before the counted time before it.
    std::optional<std::uint64_t> firstBackwards() const { return firstBackwards_; }

    void add(const TimelineEvent& event, std::uint64_t position) {
        if (event.kind != EventKind::Product) {
            countTime(event.time, position);
            if (betweenLogs_) {
                betweenLogs_ = false;
                state_.downtime = false;
                sink_.stretchBegan(state_);
            }
        }
        switch (event.kind) {
        case EventKind::Out:
            changeLevel(event.product, event.value);
            sink_.checkout(state_, event);
            break;
        case EventKind::In:
            changeLevel(event.product, event.value);
            break;
        case EventKind::Deny:
            sink_.denial(state_, event);
            break;
        case EventKind::Start:
            if (state_.downtime) {
                state_.downtime = false;
                sink_.stretchBegan(state_);
            }
            break;
        case EventKind::Shutdown:
            for (std::uint32_t p = 0; p < state_.productCount(); ++p) {
                changeLevel(p, 0);
            }
            if (!state_.downtime) {
                state_.downtime = true;
                sink_.downtimeBegan(state_);
            }
            break;
        case EventKind::Product:
            if (!state_.started) {
                state_.owned[event.product] = event.value;
            } else if (state_.owned[event.product] != event.value) {
                sink_.ownedChanging(state_, event.product, event.value);
                state_.owned[event.product] = event.value;
            }
            break;
        }
    }

    // The events that follow are those of the next of several logs.
    void joinLogs() {
        if (state_.started && !state_.downtime) {
            state_.downtime = true;
            betweenLogs_ = true;
            sink_.downtimeBegan(state_);
        }
    }

    void finish() { sink_.finished(state_); }

private:
    static constexpr std::int64_t backwardsLimit = 3600;

    void countTime(std::int64_t time, std::uint64_t position) {
        if (!state_.started) {
            checkCalendarRange(time);
            state_.started = true;
            state_.now = time;
            sink_.began(state_);
            sink_.stretchBegan(state_);
            return;
        }
        if (time <= state_.now) {
            if (time < state_.now - backwardsLimit && !firstBackwards_) {
                firstBackwards_ = position;
            }
            return;
        }
        checkCalendarRange(time);
        sink_.advancing(state_, time);
        state_.observed = state_.observedAt(time);
        state_.now = time;
    }

    void changeLevel(std::uint32_t product, std::uint32_t level) {
        if (state_.level[product] != level) {
            sink_.levelChanging(state_, product, level);
            state_.level[product] = level;
        }
    }

    Sink& sink_;
    TimelineState state_;
    std::optional<std::uint64_t> firstBackwards_;
    bool betweenLogs_ = false; // in the downtime of a join, until the next dated event
};

} // namespace zkv
