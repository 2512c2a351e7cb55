// The one text form of a duration: sign, hours of at least two digits and no
// upper bound, then two-digit minutes and seconds, as the date library prints it.
#pragma once

#include <cstdint>
#include <string>

namespace zkv {

std::string durationText(std::int64_t seconds);
void appendDurationText(std::int64_t seconds, std::string& out);

} // namespace zkv
