// Log text made safe for the place it lands in the HTML report. Log names are
// bytes in no known encoding: valid UTF-8 passes, every ill-formed part becomes
// one U+FFFD (the maximal-subpart rule browsers decode by), and control bytes
// are shown as their Unicode control pictures, so nothing is ever dropped.
#pragma once

#include <string>
#include <string_view>

namespace zkv {

// Text between tags: & < > are character references.
void appendHtmlText(std::string& out, std::string_view bytes);
// A quoted attribute value (either quote): also " and '.
void appendHtmlAttribute(std::string& out, std::string_view bytes);
// Inline SVG is read by the HTML parser, so its text and <title>s take the
// same form as HTML text; named apart so that each call says where it lands.
inline void appendSvgText(std::string& out, std::string_view bytes) {
    appendHtmlText(out, bytes);
}

std::string htmlText(std::string_view bytes);
std::string htmlAttribute(std::string_view bytes);

// Length of the well-formed UTF-8 sequence that starts at `text[i]`, or 0
// with `bad` set to the bytes that make one ill-formed subpart.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i, std::size_t& bad);

} // namespace zkv
