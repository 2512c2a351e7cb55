// Calendar arithmetic on counted time: whole seconds on the date library's day
// count, as eventTime gives them, with no time zone or daylight saving. Only
// the years the date library knows (1400 to 9999) have a calendar.
#pragma once

#include "StatisticsOptions.h"

#include <cstdint>

namespace zkv {

// Counted times of the calendar's first and past its last second.
constexpr std::int64_t calendarFirstTime = 2232400LL * 86400; // 01/01/1400 00:00:00
constexpr std::int64_t calendarEndTime = 5373485LL * 86400;   // 01/01/10000 00:00:00

[[noreturn]] void throwCalendarRange();
// Raises the date library's year error for a time outside its years.
inline void checkCalendarRange(std::int64_t time) {
    if (time < calendarFirstTime || time >= calendarEndTime) {
        throwCalendarRange();
    }
}

// The nominal start of the period that holds `time`.
std::int64_t periodStart(std::int64_t time, StatisticsPeriod period);
// The start of the period after the one starting at `start`; INT64_MAX past the
// last year of the calendar.
std::int64_t nextPeriodStart(std::int64_t start, StatisticsPeriod period);
// How many periods lie from the one starting at `start` up to the one that
// holds `time` (not counted), `time` >= `start`: counted without walking them.
std::int64_t periodsBetween(std::int64_t start, std::int64_t time, StatisticsPeriod period);

} // namespace zkv
