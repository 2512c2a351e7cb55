#include "TextOps.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zkv {

namespace {

// The rules byte by byte, quotes included.
void splitPlainly(char separator, std::string_view text, Tokens& out) {
    out.clear();
    const std::size_t end = text.size();
    std::size_t p = 0;
    while (true) {
        std::size_t s = p;
        while (s < end && text[s] == separator) {
            ++s;
        }
        if (s == end) {
            return;
        }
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

#if defined(__SSE2__)
// Which of 32 bytes at `at` are `separator`, and which are quotes. A block
// that ends past the text is read only if it stays inside the text's last page,
// so it cannot fault; the bytes past the end are dropped from the masks.
__attribute__((no_sanitize("address"), no_sanitize("thread"))) void
maskBlock(const char* at, std::size_t left, char separator, std::uint64_t& separators,
          std::uint64_t& quotes) {
    constexpr std::uintptr_t page = 4096;
    if (left >= 32 || (reinterpret_cast<std::uintptr_t>(at) & (page - 1)) <= page - 32) {
        const __m128i wanted = _mm_set1_epi8(separator);
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
        const auto bits = [](__m128i equal) {
            return std::uint64_t(unsigned(_mm_movemask_epi8(equal)));
        };
        separators = bits(_mm_cmpeq_epi8(low, wanted)) | bits(_mm_cmpeq_epi8(high, wanted)) << 16;
        quotes = bits(_mm_cmpeq_epi8(low, quote)) | bits(_mm_cmpeq_epi8(high, quote)) << 16;
    } else {
        separators = quotes = 0;
        for (std::size_t i = 0; i < left; ++i) {
            separators |= std::uint64_t(at[i] == separator) << i;
            quotes |= std::uint64_t(at[i] == '"') << i;
        }
    }
}
#endif

} // namespace

// Lines are split 32 bytes at a time: a token starts where a separator run
// ends and ends where the next begins, so the tokens are the edges of the
// separator mask. A quote anywhere sends the line to the byte rules.
void splitText(char separator, std::string_view text, Tokens& out) {
#if defined(__SSE2__)
    out.clear();
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::uint64_t before = 1; // the text starts after a separator
    std::size_t start = 0;
    for (std::size_t base = 0; base < size; base += 32) {
        const std::size_t left = size - base;
        std::uint64_t separators = 0;
        std::uint64_t quotes = 0;
        maskBlock(data + base, left, separator, separators, quotes);
        if (left < 32) {
            const std::uint64_t inside = (std::uint64_t(1) << left) - 1;
            quotes &= inside;
            separators |= ~inside;
        }
        if (quotes != 0) {
            splitPlainly(separator, text, out);
            return;
        }
        separators &= 0xFFFFFFFFu;
        std::uint64_t edges = separators ^ (((separators << 1) | before) & 0xFFFFFFFFu);
        before = separators >> 31;
        while (edges != 0) {
            const unsigned at = unsigned(std::countr_zero(edges));
            edges &= edges - 1;
            if ((separators >> at) & 1) {
                out.emplace_back(data + start, base + at - start);
            } else {
                start = base + at;
            }
        }
    }
    if (before == 0) {
        out.emplace_back(data + start, size - start);
    }
#else
    splitPlainly(separator, text, out);
#endif
}

std::int64_t integerValue(std::string_view text) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    std::size_t i = 0;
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
        std::memcpy(&chunk, text.data() + i, text.size() - i);
        hash = (hash ^ chunk) * mix;
        hash ^= hash >> 29;
    }
    return hash * mix;
}

std::size_t findWord(std::string_view text, std::string_view word) {
    const std::size_t n = word.size();
    std::size_t at = 0;
#if defined(__SSE2__)
    // Its first and last bytes at their distance apart: few places pass both.
    if (n >= 2) {
        const __m128i first = _mm_set1_epi8(word.front());
        const __m128i last = _mm_set1_epi8(word.back());
        for (; at + n - 1 + 16 <= text.size(); at += 16) {
            const char* const p = text.data() + at;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 1));
            auto mask = unsigned(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            while (mask != 0) {
                const auto k = unsigned(std::countr_zero(mask));
                if (std::memcmp(p + k + 1, word.data() + 1, n - 2) == 0) {
                    return at + k;
                }
                mask &= mask - 1;
            }
        }
    }
#endif
    const std::size_t found = text.substr(at).find(word);
    return found == std::string_view::npos ? found : at + found;
}

} // namespace zkv
