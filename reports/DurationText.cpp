/*
 * Renders a signed number of seconds as text: a minus sign for negative values, hours padded to at
 * least two digits, then two-digit minutes and seconds. durationText wraps the appending form in a
 * new string. Example: -90 gives "-00:01:30".
 */
#include "DurationText.h"

#include <charconv>

namespace zkv {

void appendDurationText(std::int64_t seconds, std::string& out) {
    // Magnitude in unsigned arithmetic, so that the most negative value has one.
    std::uint64_t magnitude = std::uint64_t(seconds);
    if (seconds < 0) {
        out.push_back('-');
        magnitude = 0 - magnitude;
    }
    const std::uint64_t hours = magnitude / 3600;
    const auto minutes = unsigned(magnitude / 60 % 60);
    const auto secs = unsigned(magnitude % 60);
    // One pad digit is enough: 7 hours gives "07", while 123 hours stays "123".
    if (hours < 10) {
        out.push_back('0');
    }
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, hours).ptr);
    const char tail[] = {':', char('0' + minutes / 10), char('0' + minutes % 10),
                         ':', char('0' + secs / 10),    char('0' + secs % 10)};
    out.append(tail, sizeof tail);
}

std::string durationText(std::int64_t seconds) {
    std::string text;
    appendDurationText(seconds, text);
    return text;
}

} // namespace zkv
