/*
 * Maps counted seconds to period starts and period counts. Hours, days and weeks use remainder
 * arithmetic on seconds, which rounds down for the non-negative times inside the calendar. Months
 * go through the Gregorian library's conversion between day numbers and year, month and day.
 * nextPeriodStart gives INT64_MAX after December 9999, since no later month exists.
 */
#include "StatisticsCalendar.h"

#include <climits>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/throw_exception.hpp>

namespace zkv {
namespace {

constexpr std::int64_t day = 86400;
constexpr unsigned lastYear = 9999;

// The day number of the given month's first day.
std::int64_t firstDayOf(unsigned year, unsigned month) {
    return std::int64_t(boost::gregorian::date(static_cast<unsigned short>(year),
                                               static_cast<unsigned short>(month), 1)
                            .day_number());
}

// Months from the calendar's epoch to the one that holds `time`.
std::int64_t monthOrdinal(std::int64_t time) {
    const auto ymd =
        boost::gregorian::gregorian_calendar::from_day_number(static_cast<unsigned>(time / day));
    // March 2026 gives 2026 × 12 + 2 = 24314, so subtracting two ordinals counts months apart.
    return std::int64_t(ymd.year) * 12 + std::int64_t(ymd.month) - 1;
}

} // namespace

void throwCalendarRange() {
    boost::throw_exception(boost::gregorian::bad_year());
}

std::int64_t periodStart(std::int64_t time, StatisticsPeriod period) {
    switch (period) {
    case StatisticsPeriod::Hour:
        // For example, 7265 becomes 7265 − 65 = 7200.
        return time - time % 3600;
    case StatisticsPeriod::Day:
        return time - time % day;
    case StatisticsPeriod::Week: {
        // Day numbers divisible by 7 are Mondays.
        const std::int64_t days = time / day;
        // Day number 15 falls in the week starting at day 14.
        return (days - days % 7) * day;
    }
    case StatisticsPeriod::Month: {
        const auto ymd = boost::gregorian::gregorian_calendar::from_day_number(
            static_cast<unsigned>(time / day));
        return firstDayOf(ymd.year, ymd.month) * day;
    }
    }
    // Reached only for a value outside the listed periods.
    return time;
}

std::int64_t nextPeriodStart(std::int64_t start, StatisticsPeriod period) {
    switch (period) {
    case StatisticsPeriod::Hour:
        return start + 3600;
    case StatisticsPeriod::Day:
        return start + day;
    case StatisticsPeriod::Week:
        return start + 7 * day;
    case StatisticsPeriod::Month: {
        const auto ymd = boost::gregorian::gregorian_calendar::from_day_number(
            static_cast<unsigned>(start / day));
        if (ymd.month == 12) {
            // December 9999 has no next month in the calendar.
            return ymd.year == lastYear ? INT64_MAX : firstDayOf(ymd.year + 1u, 1) * day;
        }
        return firstDayOf(ymd.year, ymd.month + 1u) * day;
    }
    }
    return INT64_MAX;
}

std::int64_t periodsBetween(std::int64_t start, std::int64_t time, StatisticsPeriod period) {
    switch (period) {
    case StatisticsPeriod::Hour:
        // Start 7200 and time 18100 give periodStart 18000 and (18000 − 7200) / 3600 = 3 periods.
        return (periodStart(time, period) - start) / 3600;
    case StatisticsPeriod::Day:
        return (periodStart(time, period) - start) / day;
    case StatisticsPeriod::Week:
        return (periodStart(time, period) - start) / (7 * day);
    case StatisticsPeriod::Month:
        // Counts whole months without walking them, even though months differ in length.
        return monthOrdinal(time) - monthOrdinal(start);
    }
    return 0;
}

} // namespace zkv
