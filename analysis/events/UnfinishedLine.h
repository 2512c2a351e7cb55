// A log read while its server writes it may end inside a line, since a server
// writes a line in more than one write. Such a last line, one with no LF after
// it, that would stop the analysis is taken as not yet written and left out;
// one that would not is analysed like any other line.
#pragma once

#include "EventRow.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zkv {

class EventKindSet {
public:
    constexpr EventKindSet() = default;
    constexpr EventKindSet(std::initializer_list<EventKind> kinds) {
        for (const EventKind kind : kinds) {
            bits_ = std::uint8_t(bits_ | bit(kind));
        }
    }
    constexpr bool contains(EventKind kind) const { return (bits_ & bit(kind)) != 0; }

private:
    static constexpr std::uint8_t bit(EventKind kind) { return std::uint8_t(1u << unsigned(kind)); }
    std::uint8_t bits_ = 0;
};

// The kinds whose rows carry a date and a time.
inline constexpr EventKindSet datedKinds{EventKind::Out, EventKind::In, EventKind::Deny,
                                         EventKind::Start, EventKind::Shutdown};

// Whether a last line whose date or time cannot be read would stop the job
// depends on which times the job reads. A report log's checkout periods read
// every checkout's time and, while a checkout is open, that of the event that
// ends it or of the log's last dated event; the rule follows them by itself.
// Kinds whose times a job reads whatever else the log holds come on top, as an
// EventKindSet: a plain job reads none.

class UnfinishedLine {
public:
    UnfinishedLine() = default;
    // Looks at the log's last byte only, unless it is no LF. A log that cannot
    // end unfinished has no such line.
    UnfinishedLine(std::string_view log, bool mayEndUnfinished);

    bool exists() const { return !line_.empty(); }
    // The log up to and with its last LF when the last line has none after
    // it, else the whole log: what is analysed before the last line is weighed.
    std::string_view before() const { return before_; }
    std::string_view line() const { return line_; }

    void leaveOut() { leftOut_ = true; }
    bool leftOut() const { return leftOut_; }

    // What the job says when the line was left out; `log` as the path was given.
    static std::string warning(std::string_view log);

private:
    std::string_view before_;
    std::string_view line_;
    bool leftOut_ = false;
};

} // namespace zkv
