// The point in time a report-log date and time name, in whole seconds on the
// date library's day count. Dates are read month/day/year by the date library;
// its errors pass through unchanged. Time parts are not range-checked.
#pragma once

#include <cstdint>
#include <string_view>

namespace zkv {

std::int64_t eventTime(std::string_view date, std::string_view time);
// The seconds of a time of day in the usual "hh:mm:ss" of digits, as eventTime
// adds them to its date; -1 for a time in any other form.
std::int64_t digitClockSeconds(std::string_view time);

// Whether a completed date ("mm/dd/yyyy") and a time ("hh:mm:ss") already read
// without error are in the one form that appendDateTimeOf gives back from their
// point in time, byte for byte: two-digit month and day, four-digit year, and a
// time of day within its ranges.
bool isPlainDateTime(std::string_view completedDate, std::string_view time);
// Appends "mm/dd/yyyy hh:mm:ss" for a point in time eventTime gave.
void appendDateTimeOf(std::int64_t time, std::string& out);

} // namespace zkv
