/*
 * Escapes arbitrary log bytes for HTML text or attribute values, so the output is well-formed
 * UTF-8 that carries no markup. appendEscaped walks the bytes once. ASCII specials become
 * entities, and C0 controls and DEL become visible control pictures. Bytes from 0x80 up are
 * checked by utf8SequenceLength: a valid sequence is copied whole, while an invalid one, or a C1
 * control, becomes U+FFFD. The public functions differ only in the attribute flag and in appending
 * versus returning a new string.
 */
#include "HtmlText.h"

#include <cstdint>

namespace zkv {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD

// U+2400 + byte for C0 controls, U+2421 for DEL: visible, and no parse error.
void appendControlPicture(std::string& out, unsigned char byte) {
    // Maps the byte to a code point in U+2400..U+2421, which always needs the three-byte UTF-8
    // form. For example, tab 0x09 gives U+2409, written E2 90 89.
    const unsigned code = byte == 0x7F ? 0x2421 : 0x2400 + byte;
    out.push_back(char(0xE0 | (code >> 12)));
    out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(char(0x80 | (code & 0x3F)));
}

// Reserves at least the input size, since the output is never shorter except where replacement
// collapses invalid bytes.
void appendEscaped(std::string& out, std::string_view bytes, bool attribute) {
    out.reserve(out.size() + bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x80) {
            std::size_t bad = 0;
            // On failure, `bad` counts the bytes to drop.
            const std::size_t length = utf8SequenceLength(bytes, i, bad);
            // C1 controls are well formed but invisible, and a parse error.
            if (length == 0 || (byte == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0)) {
                out.append(replacement);
                // Skipping `bad` bytes drops the lead and any valid continuations but not the byte
                // that broke the sequence. For example, E2 41 yields U+FFFD followed by "A".
                i += length == 0 ? bad : length;
            } else {
                out.append(bytes.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (byte) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '"':
            // Quotes are escaped only for attribute values; in text they are kept literally, which
            // keeps text output readable.
            out.append(attribute ? "&quot;" : "\"");
            break;
        case '\'':
            out.append(attribute ? "&#39;" : "'");
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                appendControlPicture(out, byte);
            } else {
                out.push_back(char(byte));
            }
        }
        ++i;
    }
}

} // namespace

// Requires i < text.size(). Returns the length of a well-formed sequence starting at i, or 0 with
// `bad` set. A stray continuation byte, 0xC0, 0xC1 and 0xF5 or above give bad = 1. A missing or
// out-of-range continuation at offset k gives bad = k.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i, std::size_t& bad) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= text.size()) {
            bad = k;
            return 0;
        }
        const auto next = static_cast<unsigned char>(text[i + k]);
        // Only the first continuation has the narrowed range; later ones take any value from 0x80
        // to 0xBF. For example, ED A0 80 fails at k = 1 because it would encode a surrogate.
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
            bad = k;
            return 0;
        }
    }
    return length;
}

void appendHtmlText(std::string& out, std::string_view bytes) {
    appendEscaped(out, bytes, false);
}

void appendHtmlAttribute(std::string& out, std::string_view bytes) {
    appendEscaped(out, bytes, true);
}

std::string htmlText(std::string_view bytes) {
    std::string out;
    appendHtmlText(out, bytes);
    return out;
}

std::string htmlAttribute(std::string_view bytes) {
    std::string out;
    appendHtmlAttribute(out, bytes);
    return out;
}

} // namespace zkv
