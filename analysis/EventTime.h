// The point in time a report-log date and time name, in whole seconds on the
// date library's day count. Dates are read month/day/year by the date library;
// its errors pass through unchanged. Time parts are not range-checked.
#pragma once

#include <cstdint>
#include <string_view>

namespace zkv {

std::int64_t eventTime(std::string_view date, std::string_view time);

} // namespace zkv
