/*
 * Parses the range bounds into counted seconds. number() and separator() consume the text from the
 * front. read() checks the month, the day, a four-digit year and an optional " hh:mm:ss", then
 * multiplies the Gregorian day number by 86400 and adds the time of day. readRangeFrom keeps the
 * instant as read, while readRangeTo moves a bare date to the next day's start and refuses
 * 12/31/9999 given alone.
 */
#include "RangeDate.h"

#include <boost/date_time/gregorian/gregorian.hpp>

namespace zkv {
namespace {

constexpr std::int64_t day = 86400;
constexpr unsigned firstYear = 1400;
constexpr unsigned lastYear = 9999;

// Reads 1 to `most` digits (exactly `most` when `exact`) and what follows them.
std::optional<unsigned> number(std::string_view& text, std::size_t most, bool exact = false) {
    std::size_t digits = 0;
    unsigned value = 0;
    // Reading stops at `most` digits, so "123" with most 2 yields 12 and leaves "3", which then
    // fails the separator check.
    while (digits < text.size() && digits < most && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + unsigned(text[digits] - '0');
        ++digits;
    }
    // With exact, minutes "5" are refused where "05" is read.
    if (digits == 0 || (exact && digits != most)) {
        return std::nullopt;
    }
    text.remove_prefix(digits);
    return value;
}

bool separator(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) {
        return false;
    }
    text.remove_prefix(1);
    return true;
}

struct Reading {
    std::int64_t time = 0;
    bool hasTime = false;
};

std::optional<Reading> read(std::string_view text) {
    const auto month = number(text, 2);
    if (!month || !separator(text, '/')) {
        return std::nullopt;
    }
    const auto dayOfMonth = number(text, 2);
    if (!dayOfMonth || !separator(text, '/')) {
        return std::nullopt;
    }
    const auto year = number(text, 4, true);
    // A four-digit year never passes 9999, so only the lower bound needs checking; the day's upper
    // bound depends on the month, so 02/29/2025 is refused and 02/29/2024 read.
    if (!year || *year < firstYear || *month < 1 || *month > 12 || *dayOfMonth < 1) {
        return std::nullopt;
    }
    using Calendar = boost::gregorian::gregorian_calendar;
    const auto y = static_cast<unsigned short>(*year);
    const auto m = static_cast<unsigned short>(*month);
    if (*dayOfMonth > Calendar::end_of_month_day(y, m)) {
        return std::nullopt;
    }
    Reading reading;
    reading.time =
        std::int64_t(Calendar::day_number({y, m, static_cast<unsigned short>(*dayOfMonth)})) * day;
    // A date alone leaves hasTime false, which readRangeTo uses to add a day.
    if (text.empty()) {
        return reading;
    }
    if (!separator(text, ' ')) {
        return std::nullopt;
    }
    const auto hours = number(text, 2);
    std::optional<unsigned> minutes;
    std::optional<unsigned> seconds;
    // Each part is read only after the previous one and its colon, so "7:05" without seconds
    // leaves seconds empty and is refused.
    if (hours && separator(text, ':')) {
        minutes = number(text, 2, true);
    }
    if (minutes && separator(text, ':')) {
        seconds = number(text, 2, true);
    }
    // hours and minutes are dereferenced only once seconds exist, which implies both were read.
    if (!seconds || !text.empty() || *hours > 23 || *minutes > 59 || *seconds > 59) {
        return std::nullopt;
    }
    // For example, 07:05:09 adds 25200 + 300 + 9 = 25509 seconds.
    reading.time += std::int64_t(*hours) * 3600 + std::int64_t(*minutes) * 60 + *seconds;
    reading.hasTime = true;
    return reading;
}

} // namespace

std::optional<std::int64_t> readRangeFrom(std::string_view text) {
    const auto reading = read(text);
    if (!reading) {
        return std::nullopt;
    }
    return reading->time;
}

namespace {

// The last day of the calendar has no next day to end at.
bool endsPastLastYear(const Reading& reading) {
    // A date with a time on 12/31/9999 still ends inside the calendar, so only the bare date
    // matches.
    return !reading.hasTime &&
           reading.time / day ==
               std::int64_t(boost::gregorian::date(lastYear, 12, 31).day_number());
}

} // namespace

std::optional<std::int64_t> readRangeTo(std::string_view text) {
    const auto reading = read(text);
    if (!reading || endsPastLastYear(*reading)) {
        return std::nullopt;
    }
    // A bare 03/31/2026 becomes the first second of 04/01/2026.
    return reading->hasTime ? reading->time : reading->time + day;
}

bool rangeToEndsPastLastYear(std::string_view text) {
    const auto reading = read(text);
    // True only for readable text that readRangeTo refuses for this reason, never for unreadable
    // text.
    return reading && endsPastLastYear(*reading);
}

} // namespace zkv
