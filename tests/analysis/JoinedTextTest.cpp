// Several logs joined into one text: each part's bytes where its slot begins,
// LF bytes up to the next part, the pages of a mapped log moved there rather
// than copied, and a cut still told by the part it happened to.
#include "AnalysisTestSupport.h"
#include "GzipFiles.h"
#include "LogText.h"
#include "MappingOf.h"

#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

// Whether the byte at `at` is mapped from a file named `name`.
bool mappedFrom(const char* at, const std::string& name) {
    return mappingOf(at).ends_with("/" + name);
}

std::string linesOf(std::size_t size, char seed) {
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) {
        text += std::string(1 + i % 37, char(seed + char(i % 7))) + "\n";
    }
    text.resize(size);
    return text;
}

} // namespace

TEST(JoinedText, EachPartFollowedByLineEndsToTheNextPage) {
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const ScratchDir dir;
    const struct {
        const char* name;
        std::string bytes; // as the file holds them
        std::string text;  // as the part reads
        bool mapped;
    } parts[] = {
        {"small.log", linesOf(100, 'a'), linesOf(100, 'a'), true},
        {"page-without-lf.log", linesOf(page, 'b').substr(0, page - 1) + "x",
         linesOf(page, 'b').substr(0, page - 1) + "x", true},
        {"page-with-lf.log", linesOf(page - 1, 'c') + "\n", linesOf(page - 1, 'c') + "\n", true},
        {"pages.log", linesOf(5 * page + 7, 'd'), linesOf(5 * page + 7, 'd'), true},
        {"cr.log", "a\r\n" + linesOf(3 * page, 'e'), "a\n" + linesOf(3 * page, 'e'), false},
        {"gzip.log", gzipMember(linesOf(2 * page + 3, 'f')), linesOf(2 * page + 3, 'f'), false},
        {"last.log", linesOf(page + 1, 'g'), linesOf(page + 1, 'g'), true},
    };
    std::vector<LogText> texts;
    for (const auto& part : parts) {
        texts.push_back(readLines(dir.write(part.name, part.bytes)));
    }
    // A text given in memory is copied.
    texts.insert(texts.begin() + 1, LogText::fromBytes("in memory"));
    const LogText joined = LogText::join(std::move(texts));

    const std::string_view bytes = joined.bytes();
    const std::vector<std::size_t>& begins = joined.partBegins();
    ASSERT_EQ(begins.size(), std::size(parts) + 1);
    std::vector<std::string> expected;
    for (const auto& part : parts) {
        expected.push_back(part.text);
    }
    expected.insert(expected.begin() + 1, "in memory");
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(begins[k] % page, 0u);
        EXPECT_EQ(bytes.substr(begins[k], expected[k].size()), expected[k]);
        if (k + 1 == expected.size()) {
            EXPECT_EQ(bytes.size(), begins[k] + expected[k].size());
            break;
        }
        const std::string_view between = bytes.substr(
            begins[k] + expected[k].size(), begins[k + 1] - begins[k] - expected[k].size());
        EXPECT_FALSE(between.empty());
        EXPECT_EQ(between.find_first_not_of('\n'), std::string_view::npos);
    }
    // A mapped part's whole pages are still the file's; its last page, a copy.
    for (std::size_t k = 0, part = 0; k < expected.size(); ++k) {
        if (k == 1) {
            continue;
        }
        const auto& given = parts[part++];
        if (given.mapped && given.text.size() >= page) {
            EXPECT_TRUE(mappedFrom(bytes.data() + begins[k], given.name)) << given.name;
        }
        if (given.text.size() % page != 0) {
            EXPECT_FALSE(mappedFrom(bytes.data() + begins[k] + given.text.size() - 1, given.name))
                << given.name;
        }
    }
    EXPECT_TRUE(joined.mayEndUnfinished());
    EXPECT_FALSE(joined.wasCut());
}

TEST(JoinedText, APartCutShortIsTheOneNamed) {
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const ScratchDir dir;
    std::vector<LogText> texts;
    std::vector<std::string> paths;
    for (const char* name : {"a.log", "b.log", "c.log"}) {
        paths.push_back(dir.write(name, linesOf(4 * page + 10, name[0])));
        texts.push_back(readLines(paths.back()));
    }
    const LogText joined = LogText::join(std::move(texts));
    EXPECT_FALSE(joined.cutPart().has_value());
    std::filesystem::resize_file(paths[1], page);
    const std::string seen(joined.bytes());
    EXPECT_EQ(joined.cutPart(), std::optional<std::size_t>(1));
    // Zeros from the cut on, the other parts whole.
    const std::size_t b = joined.partBegins()[1];
    EXPECT_EQ(seen.substr(b, page), linesOf(4 * page + 10, 'b').substr(0, page));
    EXPECT_EQ(seen.substr(b + page, page), std::string(page, '\0'));
    EXPECT_EQ(seen.substr(joined.partBegins()[2]), linesOf(4 * page + 10, 'c'));
}

} // namespace zkv::test
