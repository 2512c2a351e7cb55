// Packed event fields: every text comes back as it went in, whether it was
// packed as an offset into the log or kept aside (a fixed word, or a text too
// long for the packed length).
#include "PackedText.h"

#include <string>

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

TEST(PackedText, EveryTextComesBackUnchanged) {
    constexpr std::size_t longest = (std::size_t(1) << 24) - 2; // the longest packed length
    std::string log(longest + 10, 'x');
    log.replace(0, 5, "OUT a");
    log.back() = 'z';
    PackedTexts texts(log);
    const std::string_view view(log);
    const std::string_view fixedWord = "1";
    const std::string elsewhere = "same bytes elsewhere";

    const struct {
        const char* name;
        std::string_view text;
    } cases[] = {
        {"empty", {}},
        {"empty inside the log", view.substr(3, 0)},
        {"first byte", view.substr(0, 1)},
        {"inside", view.substr(4, 1)},
        {"last byte", view.substr(view.size() - 1)},
        {"longest packed length", view.substr(1, longest)},
        {"one byte longer", view.substr(1, longest + 1)},
        {"the whole log", view},
        {"fixed word", fixedWord},
        {"text elsewhere", elsewhere},
    };
    std::vector<PackedText> packed;
    for (const auto& c : cases) {
        packed.push_back(texts.pack(c.text));
    }
    // Later packs must not disturb earlier ones.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string_view back = texts.unpack(packed[i]);
        EXPECT_EQ(back.size(), cases[i].text.size());
        EXPECT_TRUE(back == cases[i].text);
    }
    EXPECT_EQ(texts.unpack(texts.pack(fixedWord)), "1");
}

// Texts just outside the log's bytes, in the same buffer, are kept aside too.
TEST(PackedText, TextsAtTheLogsEdgesComeBackUnchanged) {
    const std::string buffer = "before|the log|after";
    const std::string_view all(buffer);
    PackedTexts texts(all.substr(7, 7));
    const std::string_view cases[] = {
        all.substr(0, 6),  // wholly before
        all.substr(5, 4),  // from before into the log
        all.substr(7, 7),  // the log
        all.substr(10, 6), // from the log past its end
        all.substr(14, 6), // wholly after
    };
    for (const std::string_view text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(texts.unpack(texts.pack(text)), text);
    }
}

// More distinct fixed words than the packer remembers, of equal lengths, in turn.
TEST(PackedText, FixedWordsInTurnComeBackUnchanged) {
    const std::string log = "OUT IN";
    PackedTexts texts(log);
    const std::string_view words[] = {"IN", "ON", "UP", "1", "2", "IN", "OUT", "DENY"};
    for (int round = 0; round < 3; ++round) {
        for (const std::string_view word : words) {
            SCOPED_TRACE(word);
            EXPECT_EQ(texts.unpack(texts.pack(word)), word);
        }
    }
}

TEST(PackedText, DefaultTextsKeepEverythingAside) {
    PackedTexts texts;
    const std::string word = "IN";
    EXPECT_EQ(texts.unpack(texts.pack(word)), "IN");
    EXPECT_EQ(texts.unpack(texts.pack({})), "");
}

} // namespace
} // namespace zkv::test
