#include "EventTime.h"

#include "CheckedAccess.h"
#include "TextOps.h"

#include <array>
#include <string>
#include <typeinfo>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/throw_exception.hpp>

namespace zkv {
namespace {

bool isDateSeparator(char c) {
    return c == ',' || c == '-' || c == '.' || c == ' ' || c == '/';
}

bool isNumberPart(std::string_view part) {
    if (!part.empty() && part.front() == '+') {
        part.remove_prefix(1);
    }
    if (part.empty()) {
        return false;
    }
    for (const char c : part) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The library's number conversion misbehaves (signed overflow) on some bytes
// before it rejects them, so a part it would reject is rejected here first,
// with the library's own error. Parts are taken month, day, year, as it does;
// a month that does not begin with a digit is a month name and stays its own.
void rejectBadNumberParts(std::string_view date) {
    std::size_t i = 0;
    for (std::size_t part = 0; part < 3; ++part) {
        while (i < date.size() && isDateSeparator(date[i])) {
            ++i;
        }
        if (i == date.size()) {
            return;
        }
        const std::size_t start = i;
        while (i < date.size() && !isDateSeparator(date[i])) {
            ++i;
        }
        const std::string_view text = date.substr(start, i - start);
        const bool monthName = part == 0 && !(text.front() >= '0' && text.front() <= '9');
        if (!monthName && !isNumberPart(text)) {
            boost::throw_exception(
                boost::bad_lexical_cast(typeid(std::string), typeid(unsigned short)));
        }
    }
}

// The common m/d/y of plain digits, read without the library's tokenizer and
// lexical conversions; the library still validates the values. Anything else
// is left to the library's own reading, errors included.
std::int64_t dayNumber(std::string_view date) {
    std::array<unsigned short, 3> values{};
    std::size_t found = 0;
    std::size_t i = 0;
    bool plain = true;
    while (found < 3 && plain) {
        while (i < date.size() && isDateSeparator(date[i])) {
            ++i;
        }
        if (i == date.size()) {
            break;
        }
        std::size_t digits = 0;
        unsigned value = 0;
        while (i < date.size() && !isDateSeparator(date[i])) {
            const char c = date[i++];
            if (c < '0' || c > '9' || ++digits > 4) {
                plain = false;
                break;
            }
            value = value * 10 + unsigned(c - '0');
        }
        values[found++] = static_cast<unsigned short>(value);
    }
    if (plain && found == 3) {
        return boost::gregorian::date(values[2], values[0], values[1]).day_number();
    }
    rejectBadNumberParts(date);
    return boost::gregorian::from_us_string(std::string(date)).day_number();
}

// Events come in date order, so most share the date of the one before.
std::int64_t cachedDayNumber(std::string_view date) {
    thread_local std::string lastDate;
    thread_local std::int64_t lastDay = 0;
    thread_local bool known = false;
    if (known && date == lastDate) {
        return lastDay;
    }
    const std::int64_t day = dayNumber(date); // a date that raises is never kept
    lastDate.assign(date);
    lastDay = day;
    known = true;
    return day;
}

bool twoDigitsAt(std::string_view text, std::size_t at) {
    return text[at] >= '0' && text[at] <= '9' && text[at + 1] >= '0' && text[at + 1] <= '9';
}

int twoDigitValue(std::string_view text, std::size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// "hh:mm:ss" of digits, without range checks.
bool isDigitClock(std::string_view time) {
    return time.size() == 8 && time[2] == ':' && time[5] == ':' && twoDigitsAt(time, 0) &&
           twoDigitsAt(time, 3) && twoDigitsAt(time, 6);
}

// The seconds a time of day names, read h:m:s with runs of ":" as one separator.
std::int64_t secondsOfDay(std::string_view time) {
    // The usual hh:mm:ss, read directly; it is what the general reading gives.
    if (isDigitClock(time)) {
        return twoDigitValue(time, 0) * 3600 + twoDigitValue(time, 3) * 60 + twoDigitValue(time, 6);
    }
    thread_local Tokens parts;
    splitText(':', time, parts);
    const std::int64_t hours = integerValue(at(parts, 0));
    const std::int64_t minutes = integerValue(at(parts, 1));
    const std::int64_t seconds = parts.size() > 2 ? integerValue(parts[2]) : 0;
    return hours * 3600 + minutes * 60 + seconds;
}

} // namespace

std::int64_t eventTime(std::string_view date, std::string_view time) {
    const std::int64_t day = cachedDayNumber(date);
    return day * 86400 + secondsOfDay(time);
}

std::int64_t digitClockSeconds(std::string_view time) {
    return isDigitClock(time) ? secondsOfDay(time) : -1;
}

bool isPlainDateTime(std::string_view completedDate, std::string_view time) {
    return completedDate.size() == 10 && completedDate[2] == '/' && completedDate[5] == '/' &&
           twoDigitsAt(completedDate, 0) && twoDigitsAt(completedDate, 3) &&
           twoDigitsAt(completedDate, 6) && twoDigitsAt(completedDate, 8) && isDigitClock(time) &&
           twoDigitValue(time, 0) < 24 && twoDigitValue(time, 3) < 60 &&
           twoDigitValue(time, 6) < 60;
}

void appendDateTimeOf(std::int64_t time, std::string& out) {
    // Consecutive checkins mostly share a day: its text is made once.
    thread_local std::int64_t lastDay = -1;
    thread_local std::array<char, 11> dayText{};
    const std::int64_t day = time / 86400;
    const auto second = unsigned(time % 86400);
    if (day != lastDay) {
        const auto ymd =
            boost::gregorian::gregorian_calendar::from_day_number(static_cast<unsigned>(day));
        const unsigned month = ymd.month;
        const unsigned dayOfMonth = ymd.day;
        const unsigned year = ymd.year;
        dayText = {char('0' + month / 10),
                   char('0' + month % 10),
                   '/',
                   char('0' + dayOfMonth / 10),
                   char('0' + dayOfMonth % 10),
                   '/',
                   char('0' + year / 1000),
                   char('0' + year / 100 % 10),
                   char('0' + year / 10 % 10),
                   char('0' + year % 10),
                   ' '};
        lastDay = day;
    }
    const unsigned hours = second / 3600;
    const unsigned minutes = second / 60 % 60;
    const unsigned seconds = second % 60;
    const char clock[] = {char('0' + hours / 10),   char('0' + hours % 10),   ':',
                          char('0' + minutes / 10), char('0' + minutes % 10), ':',
                          char('0' + seconds / 10), char('0' + seconds % 10)};
    out.append(dayText.data(), dayText.size());
    out.append(clock, sizeof clock);
}

} // namespace zkv
