// The point in time a report-log date and time name, in whole seconds on the
// date library's day count. Dates are read month/day/year by the date library;
// its errors pass through unchanged. Time parts are not range-checked.
#pragma once

#include <cstdint>
#include <string_view>

namespace zkv {

std::int64_t eventTime(std::string_view date, std::string_view time);

// The two halves of it: the day number of a date (uncached), and the seconds a
// time of day names, read h:m:s with runs of ":" as one separator.
std::int64_t dayNumberOf(std::string_view date);
std::int64_t secondsOfDay(std::string_view time);

} // namespace zkv
