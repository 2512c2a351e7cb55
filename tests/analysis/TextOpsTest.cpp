// Splitting texts into tokens, integer values, and the ordered name lists.
#include "TextOps.h"

#include "AnalysisTestSupport.h"
#include "NameList.h"

#include <memory>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace zkv {
namespace {

using test::raisedBy;

// One row per case: the separator, the text, and the tokens it must give.
struct SplitCase {
    const char* name;
    char separator;
    std::string text;
    std::vector<std::string> tokens;
};

TEST(SplitText, TokensFollowSeparatorsAndQuotes) {
    const std::vector<SplitCase> cases = {
        {"runs of separators count as one", ' ', "  a   b ", {"a", "b"}},
        {"empty text", ' ', "", {}},
        {"only separators", ' ', "   ", {}},
        {"quoted group keeps its blanks", ' ', "x \"two  words\" y", {"x", "two  words", "y"}},
        {"empty quoted pair", ' ', "\"\"", {""}},
        {"empty quoted pair between tokens", ' ', "a \"\" b", {"a", "", "b"}},
        {"unclosed quote runs to the end", ' ', "a \"b c", {"a", "b c"}},
        {"lone quote at the end", ' ', "x \"", {"x", ""}},
        {"text right after a closing quote", ' ', "\"ab\"cd", {"ab", "cd"}},
        {"quoted token right after a quoted token", ' ', "\"a\"\"b c\"", {"a", "b c"}},
        {"quote inside a token is a byte", ' ', "a\"b c\"", {"a\"b", "c\""}},
        {"tab is a token byte", ' ', "a\tb c\t", {"a\tb", "c\t"}},
        {"trailing blanks after a quoted group", ' ', "\"a\"  ", {"a"}},
        {"date at slash", '/', "12/31/2012", {"12", "31", "2012"}},
        {"slash inside quotes", '/', "\"1/2\"/3", {"1/2", "3"}},
        {"time at colon", ':', "00:00:30", {"00", "00", "30"}},
        {"user token ending in @", '@', "ann@", {"ann"}},
        {"user token starting with @", '@', "@host", {"host"}},
        {"two @", '@', "a@b@c", {"a", "b", "c"}},
        {"doubled @", '@', "a@@b", {"a", "b"}},
        {"blank is an ordinary byte for other separators", '@', " a @ b ", {" a ", " b "}},
    };
    // out starts with a stale token, so every call must clear it before filling. If it did not,
    // the first case would still hold "left over".
    Tokens out{"left over"};
    for (const SplitCase& row : cases) {
        SCOPED_TRACE(row.name);
        // out is reused across the rows, as a caller would reuse it line after line.
        splitText(row.separator, row.text, out);
        EXPECT_EQ(std::vector<std::string>(out.begin(), out.end()), row.tokens);
    }
}

// Without quotes the tokens are the runs of other bytes. Lines are read 32 bytes
// at a time: every length and alignment, each text ending where a page ends
// and the next page cannot be read, so a block read past the text would fault.
TEST(SplitText, AnyLengthAndAlignmentUpToAnUnreadablePage) {
    // Maps two pages and makes the second unreadable. Each text is then placed so that its last
    // byte is the last readable byte, and a length of 0 puts it right at the guard page.
    const long page = ::sysconf(_SC_PAGESIZE);
    auto* pages = static_cast<char*>(::mmap(nullptr, std::size_t(2 * page), PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(::mprotect(pages + page, std::size_t(page), PROT_NONE), 0);
    // A fixed seed makes the random texts the same on every run.
    std::mt19937 random(7);
    Tokens out;
    for (const char separator : {' ', '/', '@'}) {
        // The separator appears twice among five bytes, and no quote appears, so the quote rules
        // never apply here.
        const std::string bytes = std::string(1, separator) + "ab" + separator + "\t";
        for (std::size_t length = 0; length <= 100; ++length) {
            char* const text = pages + page - length;
            std::vector<std::string> expected;
            bool inToken = false;
            // A reference split: a token opens at each byte that is not the separator and follows
            // a separator or the start of the text, and the bytes that follow are added to it.
            for (std::size_t i = 0; i < length; ++i) {
                text[i] = bytes[random() % bytes.size()];
                if (text[i] == separator) {
                    inToken = false;
                } else {
                    if (!inToken) {
                        expected.emplace_back();
                    }
                    expected.back() += text[i];
                    inToken = true;
                }
            }
            SCOPED_TRACE(std::string(text, length));
            splitText(separator, std::string_view(text, length), out);
            EXPECT_EQ(std::vector<std::string>(out.begin(), out.end()), expected);
        }
    }
    ::munmap(pages, std::size_t(2 * page));
}

// A quote in any block of a line sends the whole line to the quote rules.
TEST(SplitText, AQuoteFarIntoTheLineStillGroups) {
    Tokens out;
    // The quote sits after 2 × pairs bytes, from byte 0 up to byte 80, so it moves across the
    // first three 32-byte blocks.
    for (std::size_t pairs = 0; pairs <= 40; ++pairs) {
        std::string text;
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < pairs; ++i) {
            text += "a ";
            expected.emplace_back("a");
        }
        text += "\"x  y\" z";
        expected.insert(expected.end(), {"x  y", "z"});
        SCOPED_TRACE(text);
        splitText(' ', text, out);
        EXPECT_EQ(std::vector<std::string>(out.begin(), out.end()), expected);
    }
}

// A quoted token starts after its opening quote: offset 4 is 'c' in `ab "cd"`. Because the tokens
// point into the text, they must not outlive it.
TEST(SplitText, TokensAreViewsIntoTheText) {
    const std::string text = "ab \"cd\"";
    Tokens out;
    splitText(' ', text, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].data(), text.data());
    EXPECT_EQ(out[1].data(), text.data() + 4);
}

// The word wherever it stands in a long text, as find would find it: in the
// first or last bytes, across the 16-byte blocks, after near misses.
TEST(FindWord, FindsWhatFindFinds) {
    // The filler is full of near misses such as "STAR", "SSTAR", "S4ART", "Serve" and "Serveo".
    // "Sx" appears only where it is inserted.
    std::string filler;
    while (filler.size() < 200) {
        filler += "STAR Serve SSTAR Serveo S4ART ";
    }
    for (const std::string_view word : {"START", "Server", "Sx"}) {
        for (std::size_t at = 0; at + word.size() <= filler.size() + word.size(); ++at) {
            std::string text = filler;
            text.insert(std::min(at, text.size()), word);
            // Three ends for each placement: the whole text, just after the word, and one byte
            // before the word ends. The last cuts the word, so only a match found earlier may
            // count.
            for (const std::size_t size : {text.size(), at + word.size(), at + word.size() - 1}) {
                const std::string_view within(text.data(), std::min(size, text.size()));
                ASSERT_EQ(findWord(within, word), within.find(word))
                    << "word " << word << " at " << at << " of " << within.size();
            }
        }
        // A text shorter than the word, and an empty text, must both give npos.
        EXPECT_EQ(findWord(filler.substr(0, 3), word), filler.substr(0, 3).find(word));
        EXPECT_EQ(findWord("", word), std::string_view::npos);
    }
}

TEST(IntegerValue, LeadingBlanksSignAndDigits) {
    // Parsing skips leading blanks, takes one sign and then digits up to the first other byte, and
    // gives 0 when no digit follows. Results are clamped to the 32-bit range, so "99999999999"
    // gives 2147483647.
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"42", 42},
        {"  7x", 7},
        {"\t\n9", 9},
        {"-3", -3},
        {"+5", 5},
        {"x1", 0},
        {"", 0},
        {"- 3", 0},
        {"(3", 0},
        {"007", 7},
        {"3 4", 3},
        {"--1", 0},
        {"2147483647", 2147483647},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483648},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(integerValue(text), value);
    }
}

TEST(NameList, KeepsFirstAppearanceOrderAndMatchesExactly) {
    // appendUnique returns the existing index only for an exact repeat. Case, a trailing blank and
    // the empty name each make a new entry.
    NameList names;
    EXPECT_EQ(names.appendUnique("Alpha"), 0u);
    EXPECT_EQ(names.appendUnique("beta"), 1u);
    EXPECT_EQ(names.appendUnique("Alpha"), 0u);
    EXPECT_EQ(names.appendUnique("alpha"), 2u);
    EXPECT_EQ(names.appendUnique("Alpha "), 3u);
    EXPECT_EQ(names.appendUnique(""), 4u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
              (std::vector<std::string>{"Alpha", "beta", "alpha", "Alpha ", ""}));
    EXPECT_EQ(names.indexOfName("alpha"), 2u);
    EXPECT_EQ(names.indexOfName(""), 4u);
    EXPECT_EQ(names.at(1), "beta");
    EXPECT_EQ(raisedBy([&] { names.indexOfName("ALPHA"); }),
              "InvalidIndexException: No index to 'ALPHA'");
    // at() checks its index: 5 is one past the five names.
    EXPECT_EQ(raisedBy([&] { names.at(5); }), test::subscriptError);
}

TEST(NameList, StoredNamesOutliveTheTextTheyCameFrom) {
    NameList names;
    // Each name is a temporary destroyed at the end of its iteration, so the list must keep its
    // own copies to find them later.
    for (int i = 0; i < 2000; ++i) {
        std::string name = "user" + std::to_string(i);
        names.appendUnique(name);
    }
    EXPECT_EQ(names.indexOfName("user0"), 0u);
    EXPECT_EQ(names.indexOfName("user1999"), 1999u);
    EXPECT_EQ(names[1234], "user1234");
    EXPECT_EQ(raisedBy([&] { names.indexOfName("user2000"); }),
              "InvalidIndexException: No index to 'user2000'");
}

TEST(NameList, CopiesAndMovesFindTheirNamesAfterTheOriginalIsGone) {
    auto original = std::make_unique<NameList>();
    // The long name cannot fit a small-string buffer, so a copy that only pointed into the
    // original's storage would fail once original is reset.
    original->appendUnique("a name too long for any small-string buffer");
    original->appendUnique("b");
    const NameList copy(*original);
    NameList assigned;
    assigned.appendUnique("old");
    // Assignment must replace "old", which is then no longer found.
    assigned = *original;
    original.reset();
    NameList moved(std::move(assigned));
    for (const NameList* names : {&copy, static_cast<const NameList*>(&moved)}) {
        EXPECT_EQ(names->indexOfName("a name too long for any small-string buffer"), 0u);
        EXPECT_EQ(names->indexOfName("b"), 1u);
        EXPECT_EQ(raisedBy([&] { names->indexOfName("old"); }),
                  "InvalidIndexException: No index to 'old'");
    }
    // The moved list keeps counting from its two names.
    EXPECT_EQ(moved.appendUnique("c"), 2u);
    EXPECT_EQ(moved.size(), 3u);
}

} // namespace
} // namespace zkv
