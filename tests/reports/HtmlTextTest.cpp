// Log bytes escaped for the HTML report: markup characters become references,
// control bytes their visible pictures, and ill-formed UTF-8 one U+FFFD per
// maximal subpart, as a browser's decoder would show it; nothing is dropped.
#include "HtmlText.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace zkv {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

struct EscapeCase {
    const char* name;
    std::string bytes;
    std::string text;      // between tags, and in SVG
    std::string attribute; // inside a quoted attribute
};

const EscapeCase escapeCases[] = {
    {"plain names pass", "cad_modeler-2024.1", "cad_modeler-2024.1", "cad_modeler-2024.1"},
    {"markup characters", "a<b>&c", "a&lt;b&gt;&amp;c", "a&lt;b&gt;&amp;c"},
    {"a script element cannot open", "<script>alert(1)</script>",
     "&lt;script&gt;alert(1)&lt;/script&gt;", "&lt;script&gt;alert(1)&lt;/script&gt;"},
    {"an svg cannot close", "</svg><svg onload=x>", "&lt;/svg&gt;&lt;svg onload=x&gt;",
     "&lt;/svg&gt;&lt;svg onload=x&gt;"},
    {"quotes close no attribute", "\"x' y", "\"x' y", "&quot;x&#39; y"},
    {"a reference stays text", "&amp;", "&amp;amp;", "&amp;amp;"},
    {"control bytes as pictures", std::string("a\0b\tc\x1b\x7f", 7),
     "a\xE2\x90\x80"
     "b\xE2\x90\x89"
     "c\xE2\x90\x9B\xE2\x90\xA1",
     "a\xE2\x90\x80"
     "b\xE2\x90\x89"
     "c\xE2\x90\x9B\xE2\x90\xA1"},
    {"line ends as pictures", "a\r\nb",
     "a\xE2\x90\x8D\xE2\x90\x8A"
     "b",
     "a\xE2\x90\x8D\xE2\x90\x8A"
     "b"},
    {"well-formed UTF-8 of every length passes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"the highest code point passes", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"C1 controls are replaced",
     "a\xC2\x85"
     "b\xC2\xA0",
     "a" + fffd + "b\xC2\xA0", "a" + fffd + "b\xC2\xA0"},
    {"Latin-1 bytes each replaced", "caf\xE9 m\xFC", "caf" + fffd + " m" + fffd,
     "caf" + fffd + " m" + fffd},
    {"a lone continuation byte",
     "a\x80"
     "b",
     "a" + fffd + "b", "a" + fffd + "b"},
    {"a truncated sequence is one replacement", "\xE2\x82<", fffd + "&lt;", fffd + "&lt;"},
    {"a sequence cut at the end", "x\xF0\x9F\x98", "x" + fffd, "x" + fffd},
    {"overlong forms", "\xC0\xAF\xE0\x80\xAF", fffd + fffd + fffd + fffd + fffd,
     fffd + fffd + fffd + fffd + fffd},
    {"surrogates", "\xED\xA0\x80", fffd + fffd + fffd, fffd + fffd + fffd},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80\xF5", fffd + fffd + fffd + fffd + fffd,
     fffd + fffd + fffd + fffd + fffd},
    {"a lead byte before markup", "\xC3<b>", fffd + "&lt;b&gt;", fffd + "&lt;b&gt;"},
    {"empty", "", "", ""},
};

TEST(HtmlText, EscapesEveryByteForWhereItLands) {
    for (const EscapeCase& row : escapeCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(htmlText(row.bytes), row.text);
        EXPECT_EQ(htmlAttribute(row.bytes), row.attribute);
        std::string svg = "<title>";
        appendSvgText(svg, row.bytes);
        EXPECT_EQ(svg, "<title>" + row.text);
    }
}

// Whatever the bytes, the result is well-formed UTF-8 without a markup
// character or a control byte, so no name can end its element or attribute.
TEST(HtmlText, AnyBytesGiveInertWellFormedText) {
    std::string all;
    for (int pass = 0; pass < 2; ++pass) {
        for (int byte = 0; byte < 256; ++byte) {
            all.push_back(char(byte));
            all.push_back(char(255 - byte));
        }
    }
    const std::string attribute = htmlAttribute(all);
    for (const char c : attribute) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(c != '<' && c != '>' && c != '"' && c != '\'' && byte >= 0x20 && byte != 0x7F)
            << int(byte);
    }
    // Escaping the escaped text again touches only its references' ampersands.
    const std::string once = htmlText(all);
    const auto ampersands = std::size_t(std::count(once.begin(), once.end(), '&'));
    EXPECT_EQ(htmlText(once).size(), once.size() + 4 * ampersands);
}

} // namespace
} // namespace zkv
