// The bounds of the statistics' range as a person types them: "mm/dd/yyyy" or
// "mm/dd/yyyy hh:mm:ss" (24-hour; month, day and hour may have one digit), in
// counted time. A date alone means its whole day: `from` its first second,
// `to` the next day's start, so "to 03/31/2026" includes March 31.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zkv {

// Nothing for a text that is no such date and time, or names one outside the calendar.
std::optional<std::int64_t> readRangeFrom(std::string_view text);
std::optional<std::int64_t> readRangeTo(std::string_view text);

// Whether readRangeTo refuses `text` although it is a date: the calendar's
// last day, alone, whose end is past the last year.
bool rangeToEndsPastLastYear(std::string_view text);

} // namespace zkv
