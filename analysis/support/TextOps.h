// Small text operations on 8-bit byte strings. Bytes are never decoded and
// comparisons are exact: no case folding, no trimming, no locale.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zkv {

// Tokens are views into the split text, or into nothing for an empty quoted pair.
using Tokens = std::vector<std::string_view>;

// Splits at `separator`: runs of it count as one, and a double quote at a token's
// first byte makes the token run to the next double quote (or to the end).
void splitText(char separator, std::string_view text, Tokens& out);

// Leading white space, an optional sign, then decimal digits; 0 without digits.
// Values beyond the 32-bit range saturate at its ends.
std::int64_t integerValue(std::string_view text);

// Where `word` (at least two bytes) first stands in `text`, or npos: for a
// word rarely met in gigabytes of log, 16 bytes at a time.
std::size_t findWord(std::string_view text, std::string_view word);

// A fast 64-bit hash of the bytes, for the indexes of names and handles.
std::uint64_t hashText(std::string_view text);

inline bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

inline bool contains(std::string_view text, char part) {
    return text.find(part) != std::string_view::npos;
}

inline bool beginsWith(std::string_view text, char first) {
    return !text.empty() && text.front() == first;
}

} // namespace zkv
