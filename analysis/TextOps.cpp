/*
 * Splits log lines into tokens, reads clamped integers and hashes short texts.
 */
#include "TextOps.h"

#include <cstring>
#include <limits>

namespace zkv {

void splitText(char separator, std::string_view text, Tokens& out) {
    out.clear();
    const std::size_t end = text.size();
    std::size_t p = 0;
    while (true) {
        std::size_t s = p;
        // Runs of separators are skipped whole, so no unquoted token is empty.
        while (s < end && text[s] == separator) {
            ++s;
        }
        if (s == end) {
            return;
        }
        // A quoted token keeps its separators and may be empty; one with no closing quote runs to
        // the end. Example with spaces: a  "b c"d gives a, then b c, then d.
        if (text[s] == '"') {
            ++s;
            const std::size_t close = text.find('"', s);
            if (close == std::string_view::npos) {
                out.push_back(text.substr(s));
                return;
            }
            out.push_back(text.substr(s, close - s));
            p = close + 1;
        } else {
            // Tokens are short: a plain scan beats a library search call here.
            std::size_t e = s + 1;
            while (e < end && text[e] != separator) {
                ++e;
            }
            out.push_back(text.substr(s, e - s));
            p = e;
        }
        if (p == end) {
            return;
        }
    }
}

std::int64_t integerValue(std::string_view text) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    std::size_t i = 0;
    // Leading spaces and \t through \r are skipped. Reading stops at the first non-digit, so "
    // 12ab" gives 12.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Digits stop adding once the value passes the int32 maximum, so the int64 never
        // overflows. The result is clamped: -99999999999 gives the int32 minimum, and text with no
        // digits gives 0.
        if (value <= highest) {
            value = value * 10 + (text[i] - '0');
        }
    }
    value = negative ? -value : value;
    return value < lowest ? lowest : (value > highest ? highest : value);
}

std::uint64_t hashText(std::string_view text) {
    // Names and handles are short: eight bytes at a time, mixed by multiplication.
    constexpr std::uint64_t mix = 0x9E3779B97F4A7C15u;
    std::uint64_t hash = text.size() * mix;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, text.data() + i, 8);
        hash = (hash ^ chunk) * mix;
        hash ^= hash >> 29;
    }
    if (i < text.size()) {
        std::uint64_t chunk = 0;
        // The last partial chunk is padded with zeros. Seeding with the length keeps apart texts
        // that differ only by trailing zero bytes.
        std::memcpy(&chunk, text.data() + i, text.size() - i);
        hash = (hash ^ chunk) * mix;
        hash ^= hash >> 29;
    }
    return hash * mix;
}

} // namespace zkv
