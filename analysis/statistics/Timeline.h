// The one forward walk over a log's events that the statistics share: it
// settles counted time, observed time and downtime, and each product's level
// (licenses in use) and owned count, and hands every change to a sink. State
// is per product only; nothing of the events is kept, so the log may stream.
// A new statistic is one more sink of this walk, never a pass of its own.
//
// Rules it owns, so that no sink repeats them:
// - Counted time: each dated event counts at the later of its own time and the
//   counted time before it; time never runs backwards.
// - Downtime: from a SHUTDOWN to the first START after it, by log order; its
//   length by counted time. Observed time runs from the first dated event to
//   the last, without downtime and without missing logs.
// - Logs analysed as one are one log: the time from the last dated event of
//   one to the first of the next is observed like any other. But for a missing
//   log: such a gap longer than an hour and than every gap between two dated
//   events inside any of the logs (setMissingLogGap) is no data, not observed
//   like downtime but counted apart; observation resumes after the rows at its
//   end, as at the range's start. A gap that is downtime stays downtime.
// - A PRODUCT row's count holds from the counted time of the dated event before
//   it (from the first dated event if there is none); at the top of a later
//   log of several, before its first dated event, from that event, as at the
//   top of one log.
// - Level: a product's licenses in use after its latest OUT or IN, the row's
//   count in a report log and the usage replay's running count in an ISV log
//   (UsageStatisticsFeed.cpp); a SHUTDOWN sets every level to 0.
// - A range [from, to) of counted time, when given, is all that is observed:
//   the sinks' span begins at its start (or the first dated event after it)
//   with the level and owned values carried in, and ends at its end (or the
//   last dated event before it). Outside it time counts as downtime does, but
//   levels and owned counts go on changing, and checkouts and denials are
//   still handed over, unobserved, for the bursts of denials.
#pragma once

#include "EventRow.h"
#include "StatisticsCalendar.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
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

// A rotation leaves seconds between two logs, a quiet night hours: a missing
// log is more than an hour at least.
inline constexpr std::int64_t missingLogLimit = 3600;

// From one counted time to another.
struct TimeSpan {
    std::int64_t from = 0;
    std::int64_t to = 0;
};

// What a sink may read while it is called. Before a change is handed over, the
// state still shows the value before it.
struct TimelineState {
    bool started = false;      // the span has begun: a dated event in the range has been met
    bool downtime = false;     // not observed: after a SHUTDOWN, before the next START,
                               // in a missing log, or outside the range
    bool noData = false;       // the time not observed is a missing log's (with downtime)
    bool inRange = true;       // counted time lies in the range (the span), downtime or not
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
//   began(s)                  the span begins at s.now: the first dated event,
//                             before its row, or the range's start with the
//                             values carried in; s.downtime if the server is down
//   advancing(s, to)          counted time moves on from s.now to `to` > s.now
//   stretchBegan(s)           observed time begins: the first dated event, a
//                             START that ends downtime, the range's start or
//                             the end of a missing log (those two after the
//                             rows dated exactly then, as a period's carried-in
//                             values); every value now counts
//   downtimeBegan(s)          a SHUTDOWN outside downtime, after its row; or
//                             a missing log's gap (s.noData), before the row
//                             that ends it. Once it ends, rows may be observed
//                             before stretchBegan follows them
//   levelChanging(s, p, to)   product p's level becomes `to` (differs from s.level[p])
//   ownedChanging(s, p, to)   product p's owned count becomes `to` (differs)
//   checkout(s, event)        an OUT, after its level change
//   denial(s, event)          a DENY
//   ended(s)                  the span ends at the range's end, s.now; no time
//                             is observed after it, the levels and owned counts
//                             still change, unobserved
//   finished(s)               after the last event
// A row is observed exactly when !s.downtime at its call. Before began only
// checkout and denial are called, with the state's values not yet handed over.
template <class Sink> class Timeline {
public:
    // `from` and `to` bound the range, when given: from included, to excluded.
    Timeline(std::size_t products, Sink& sink, std::optional<std::int64_t> from = std::nullopt,
             std::optional<std::int64_t> to = std::nullopt)
        : sink_(sink), from_(from), to_(to) {
        state_.level.assign(products, 0);
        state_.owned.assign(products, 0);
        leadingMost_.assign(products, 0);
    }

    const TimelineState& state() const { return state_; }
    // The position given with the first event whose own time lies more than an
    // hour before the counted time before it.
    std::optional<std::uint64_t> firstBackwards() const { return firstBackwards_; }
    // The position given with the first event whose own time lies more than
    // forwardsLimit after the counted time before it, while observed.
    std::optional<std::uint64_t> firstForwards() const { return firstForwards_; }
    // The gaps judged missing logs, in counted time, in the range or not.
    const std::vector<TimeSpan>& missingLogs() const { return missingLogs_; }
    // Seconds of the span in missing logs.
    std::int64_t noDataSeconds() const { return noDataSeconds_; }
    // Counted times of the first and last dated events, in the range or not.
    std::optional<TimeSpan> covered() const {
        return dated_ ? std::optional<TimeSpan>({firstDated_, state_.now}) : std::nullopt;
    }

    void add(const TimelineEvent& event, std::uint64_t position) {
        if (event.kind != EventKind::Product) {
            if (joinPending_) {
                joinPending_ = false;
                judgeJoin(event.time);
            }
            countTime(event.time, position);
            if (topOfLog_) {
                topOfLog_ = false;
                for (const auto& [product, owned] : heldOwned_) {
                    changeOwned(product, owned);
                }
                heldOwned_.clear();
            }
            if (inMissingLog_) {
                inMissingLog_ = false;
                if (phase_ == Phase::Inside) {
                    state_.downtime = false;
                    state_.noData = false;
                    stretchPending_ = true;
                }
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
            if (serverDown_) {
                serverDown_ = false;
                if (phase_ == Phase::Inside) {
                    state_.downtime = false;
                    sink_.stretchBegan(state_);
                }
            }
            break;
        case EventKind::Shutdown:
            for (std::uint32_t p = 0; p < state_.productCount(); ++p) {
                changeLevel(p, 0);
            }
            if (!serverDown_) {
                serverDown_ = true;
                if (phase_ == Phase::Inside) {
                    flushStretch();
                    state_.downtime = true;
                    sink_.downtimeBegan(state_);
                }
            }
            break;
        case EventKind::Product:
            if (!dated_) {
                state_.owned[event.product] = event.value;
                leadingMost_[event.product] = std::max(leadingMost_[event.product], event.value);
            } else if (topOfLog_) {
                heldOwned_.emplace_back(event.product, event.value);
            } else {
                changeOwned(event.product, event.value);
            }
            break;
        }
    }

    // The events that follow are those of the next of several logs: the time
    // until its first dated event is a missing log when it lasts longer than
    // `gap` seconds (and than an hour).
    void setMissingLogGap(std::int64_t gap) { missingLogGap_ = std::max(gap, missingLogLimit); }
    void joinLogs() {
        topOfLog_ = dated_;
        joinPending_ = dated_;
    }

    void finish() {
        flushStretch();
        sink_.finished(state_);
    }

private:
    static constexpr std::int64_t backwardsLimit = 3600;
    // More than a leap year: nights, weekends, a server down for weeks and
    // months between rotated logs stay below it; a year read wrong (a date line
    // of 2113 in a log of 2013) or a date thousands of years on does not. Only
    // a jump while observed is one, as its time counts; downtime, a missing
    // log and what lies outside the range count nothing.
    static constexpr std::int64_t forwardsLimit = 366 * 86400;

    // Where counted time stands against the range; Inside throughout without one.
    enum class Phase : std::uint8_t { Before, Inside, After };

    void countTime(std::int64_t time, std::uint64_t position) {
        if (!dated_) {
            checkCalendarRange(time);
            dated_ = true;
            firstDated_ = time;
            state_.now = time;
            if (to_ && time >= *to_) {
                leaveRange();
            } else if (from_ && time < *from_) {
                phase_ = Phase::Before;
                state_.downtime = true;
                state_.inRange = false;
            } else {
                state_.started = true;
                sink_.began(state_);
                sink_.stretchBegan(state_);
                reachLeadingCounts();
            }
            leadingMost_ = {};
            return;
        }
        if (time <= state_.now) {
            if (time < state_.now - backwardsLimit && !firstBackwards_) {
                firstBackwards_ = position;
            }
            return;
        }
        checkCalendarRange(time);
        if (time - state_.now > forwardsLimit && !state_.downtime && !firstForwards_) {
            firstForwards_ = position;
        }
        if (phase_ == Phase::Before && time >= *from_) {
            enterRange(time);
        }
        if (phase_ == Phase::Inside && time > state_.now) {
            flushStretch();
            if (to_ && time >= *to_) {
                advanceTo(*to_);
                sink_.ended(state_);
                leaveRange();
            }
        }
        if (phase_ == Phase::Inside) {
            advanceTo(time);
        } else {
            state_.now = time;
        }
    }

    void advanceTo(std::int64_t time) {
        if (time > state_.now) {
            sink_.advancing(state_, time);
            state_.observed = state_.observedAt(time);
            if (state_.noData) {
                noDataSeconds_ += time - state_.now;
            }
            state_.now = time;
        }
    }

    // The first dated event of the next log is counted at `time`: the gap
    // before it is a missing log unless it is short or downtime.
    void judgeJoin(std::int64_t time) {
        const std::int64_t end = std::max(time, state_.now);
        if (serverDown_ || end - state_.now <= missingLogGap_) {
            return;
        }
        missingLogs_.push_back({state_.now, end});
        inMissingLog_ = true;
        if (phase_ == Phase::Inside) {
            flushStretch();
            state_.downtime = true;
            state_.noData = true;
            sink_.downtimeBegan(state_);
        }
    }

    // The span begins at the range's start, reached by an event at `time`.
    void enterRange(std::int64_t time) {
        phase_ = Phase::Inside;
        state_.now = *from_;
        state_.inRange = true;
        state_.started = true;
        const bool down = serverDown_ || inMissingLog_;
        state_.downtime = down;
        state_.noData = inMissingLog_;
        sink_.began(state_);
        if (!down) {
            // Values carried in are those after the rows at the start, as a period's.
            if (time > *from_) {
                sink_.stretchBegan(state_);
            } else {
                stretchPending_ = true;
            }
        }
    }

    void leaveRange() {
        phase_ = Phase::After;
        state_.downtime = true;
        state_.noData = false;
        state_.inRange = false;
    }

    void flushStretch() {
        if (stretchPending_) {
            stretchPending_ = false;
            sink_.stretchBegan(state_);
        }
    }

    // The PRODUCT rows above the first dated event all hold from it, one after
    // the other: a count that a later one replaces lasts no time, yet is reached.
    void reachLeadingCounts() {
        for (std::uint32_t p = 0; p < state_.productCount(); ++p) {
            const std::uint32_t latest = state_.owned[p];
            if (leadingMost_[p] > latest) {
                sink_.ownedChanging(state_, p, leadingMost_[p]);
                state_.owned[p] = leadingMost_[p];
                sink_.ownedChanging(state_, p, latest);
                state_.owned[p] = latest;
            }
        }
    }

    void changeOwned(std::uint32_t product, std::uint32_t owned) {
        if (!state_.started) {
            state_.owned[product] = owned;
        } else if (state_.owned[product] != owned) {
            sink_.ownedChanging(state_, product, owned);
            state_.owned[product] = owned;
        }
    }

    void changeLevel(std::uint32_t product, std::uint32_t level) {
        if (state_.level[product] != level) {
            if (state_.started) {
                sink_.levelChanging(state_, product, level);
            }
            state_.level[product] = level;
        }
    }

    Sink& sink_;
    TimelineState state_;
    std::optional<std::int64_t> from_;
    std::optional<std::int64_t> to_;
    Phase phase_ = Phase::Inside;
    bool dated_ = false;      // a dated event has been met
    bool serverDown_ = false; // after a SHUTDOWN, before the next START
    bool stretchPending_ = false;
    std::optional<std::uint64_t> firstBackwards_;
    std::optional<std::uint64_t> firstForwards_;
    std::vector<std::uint32_t> leadingMost_; // highest count of the PRODUCT rows above
                                             // the first dated event
    // After a join, until the next dated event: the PRODUCT rows met meanwhile,
    // product and count, in log order.
    bool topOfLog_ = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> heldOwned_;
    std::int64_t firstDated_ = 0;
    std::int64_t missingLogGap_ = INT64_MAX; // one log: none
    bool joinPending_ = false;               // a log has begun and met no dated event yet
    bool inMissingLog_ = false;              // its first dated event ends a missing log
    std::vector<TimeSpan> missingLogs_;
    std::int64_t noDataSeconds_ = 0;
};

} // namespace zkv
