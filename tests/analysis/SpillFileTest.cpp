// Tables beyond the job's memory budget live in an unnamed file of the output
// folder, keep their bytes as they grow or move there, go to the fallback
// folder wherever the output folder cannot take them, and stay in memory where
// neither can; nothing is ever left in a folder.
#include "SpillFile.h"

#include "ChunkedList.h"
#include "GrowingBuffer.h"
#include "LogAnalyzer.h"
#include "MappingOf.h"
#include "PrivateMount.h"
#include "SpillVector.h"
#include "TestFiles.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Whether the bytes at `at` are a mapping of a file in `folder` (an unnamed
// file shows there as removed).
bool mappedFromFolder(const void* at, const fs::path& folder) {
    return zkv::test::mappingOf(at).find(folder.string() + "/") != std::string::npos;
}

bool folderIsEmpty(const fs::path& folder) {
    return fs::is_empty(folder);
}

std::shared_ptr<zkv::SpillFile> spillInto(const fs::path& folder, std::size_t budget,
                                          const fs::path& fallback = {}) {
    return std::make_shared<zkv::SpillFile>(folder.string(), budget, fallback.string());
}

void fill(char* at, std::size_t size, char seed) {
    for (std::size_t i = 0; i < size; ++i) {
        at[i] = static_cast<char>(seed + char(i % 251));
    }
}

bool holds(const char* at, std::size_t size, char seed) {
    for (std::size_t i = 0; i < size; ++i) {
        if (at[i] != static_cast<char>(seed + char(i % 251))) {
            return false;
        }
    }
    return true;
}

// Buffers take the budget in turn; one that no longer fits goes to the file,
// and what a freed buffer gives back can be taken again.
TEST(SpillFile, BuffersBeyondTheBudgetLiveInTheFolder) {
    const zkv::test::ScratchDir dir;
    const auto spill = spillInto(dir.path(), 1 << 20);
    struct Case {
        std::size_t size;
        bool inFile;
    };
    std::vector<zkv::GrowingBuffer> kept;
    for (const Case c : {Case{512 << 10, false}, Case{1 << 20, true}, Case{256 << 10, false},
                         Case{256 << 10, false}, Case{4096, true}, Case{5 << 20, true}}) {
        SCOPED_TRACE(c.size);
        zkv::GrowingBuffer& buffer = kept.emplace_back(c.size, spill);
        fill(buffer.data(), c.size, 3);
        EXPECT_EQ(buffer.spilled(), c.inFile);
        EXPECT_EQ(mappedFromFolder(buffer.data(), dir.path()), c.inFile);
        EXPECT_TRUE(holds(buffer.data(), c.size, 3));
    }
    kept.erase(kept.begin()); // the first 512 KiB come back
    EXPECT_FALSE(zkv::GrowingBuffer(512 << 10, spill).spilled());
    EXPECT_TRUE(zkv::GrowingBuffer((512 << 10) + 4096, spill).spilled());
    EXPECT_TRUE(folderIsEmpty(dir.path()));
}

// A buffer moves into the file when it grows beyond the budget, then grows
// there; its bytes stay, and shrinking gives the rest back.
TEST(SpillFile, GrowingKeepsTheBytes) {
    const zkv::test::ScratchDir dir;
    zkv::GrowingBuffer buffer(64 << 10, spillInto(dir.path(), 1 << 20));
    fill(buffer.data(), 64 << 10, 7);
    ASSERT_FALSE(buffer.spilled());
    buffer.grow(3 << 20);
    ASSERT_TRUE(buffer.spilled());
    EXPECT_TRUE(mappedFromFolder(buffer.data(), dir.path()));
    EXPECT_TRUE(holds(buffer.data(), 64 << 10, 7));
    fill(buffer.data(), 3 << 20, 9);
    buffer.grow(40 << 20);
    EXPECT_TRUE(holds(buffer.data(), 3 << 20, 9));
    EXPECT_EQ(buffer.data()[(40 << 20) - 1], 0);
    buffer.shrink(1 << 20);
    EXPECT_EQ(buffer.capacity(), std::size_t(1) << 20);
    EXPECT_TRUE(holds(buffer.data(), 1 << 20, 9));
    zkv::GrowingBuffer moved = std::move(buffer);
    EXPECT_TRUE(moved.spilled());
    EXPECT_TRUE(holds(moved.data(), 1 << 20, 9));
}

// A buffer growing in place never moves: its steps within the budget are
// memory, those after it the file's, over the same address space; shrinking
// gives back exactly the memory it counted.
TEST(SpillFile, GrowingInPlaceNeverMoves) {
    const zkv::test::ScratchDir dir;
    const auto spill = spillInto(dir.path(), 3 << 20);
    {
        zkv::GrowingBuffer buffer = zkv::GrowingBuffer::inPlace(1 << 20, 64 << 20, spill);
        char* const at = buffer.data();
        EXPECT_EQ(buffer.limit(), std::size_t(64) << 20);
        fill(at, 1 << 20, 5);
        buffer.grow(2 << 20); // within the budget
        buffer.grow(8 << 20); // beyond it
        EXPECT_EQ(buffer.data(), at);
        EXPECT_EQ(buffer.capacity(), std::size_t(8) << 20);
        EXPECT_FALSE(mappedFromFolder(at + (1 << 20), dir.path()));
        EXPECT_TRUE(mappedFromFolder(at + (2 << 20), dir.path()));
        fill(at + (1 << 20), 7 << 20, 6);
        EXPECT_TRUE(holds(at, 1 << 20, 5));
        EXPECT_TRUE(holds(at + (1 << 20), 7 << 20, 6));
        buffer.grow(65 << 20); // up to the limit, no further
        EXPECT_EQ(buffer.capacity(), std::size_t(64) << 20);
        EXPECT_EQ(buffer.data(), at);
        EXPECT_THROW(buffer.grow(65 << 20), std::bad_alloc);
        buffer.shrink(1 << 20);
        EXPECT_EQ(buffer.capacity(), std::size_t(1) << 20);
        EXPECT_TRUE(holds(at, 1 << 20, 5));
        // 1 MiB of the 3 is still counted, and the file is no longer asked for.
        EXPECT_TRUE(spill->keepInMemory(2 << 20));
        EXPECT_FALSE(spill->keepInMemory(1));
        spill->givenBack(2 << 20);
    }
    EXPECT_TRUE(spill->keepInMemory(3 << 20));
    EXPECT_TRUE(folderIsEmpty(dir.path()));
}

// Where neither the output folder nor the fallback can hold a file, the
// tables stay in memory, where they work as they always did, and the job
// says why; without a folder there is no file and nothing to say.
TEST(SpillFile, FoldersWithoutRoomLeaveTablesInMemory) {
    const zkv::test::ScratchDir dir;
    zkv::test::writeFile(dir / "plain-file", "x");
    const std::string missing = dir / "missing";
    const struct {
        std::string folder;
        std::string fallback;
        std::string warning;
    } rows[] = {
        {missing, dir / "plain-file",
         "the output folder " + missing +
             " cannot hold the job's tables beyond its memory budget (No such file or "
             "directory), nor can " +
             dir / "plain-file" + " (Not a directory): they were kept in memory"},
        {missing, missing,
         "the output folder " + missing +
             " cannot hold the job's tables beyond its memory budget (No such file or "
             "directory): they were kept in memory"},
        {"", dir.path().string(), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder + " then " + row.fallback);
        const auto spill = spillInto(row.folder, 0, row.fallback);
        EXPECT_EQ(spill->map(4096), nullptr);
        zkv::SpillVector<std::uint64_t> values(spill);
        for (std::uint64_t i = 0; i < 100000; ++i) {
            values.push_back(i * 3);
        }
        EXPECT_FALSE(values.spilled());
        EXPECT_EQ(values[99999], 299997u);
        EXPECT_EQ(spill->warning(), row.warning);
    }
}

// An output folder that cannot hold the tables (missing, no folder, full, out
// of inodes) hands them to the fallback folder, and the job says why; a folder
// that holds them says nothing.
TEST(SpillFile, AFolderWithoutRoomHandsTheTablesOn) {
    const zkv::test::ScratchDir dir;
    const zkv::test::ScratchDir fallback;
    zkv::test::writeFile(dir / "plain-file", "x");
    const struct {
        const char* name;
        std::string folder;
        std::optional<zkv::test::MountKind> mount;
        const char* reason; // none: the folder holds them
    } rows[] = {
        {"a folder with room", dir / "roomy", std::nullopt, nullptr},
        {"a missing folder", dir / "missing", std::nullopt, "No such file or directory"},
        {"a file", dir / "plain-file", std::nullopt, "Not a directory"},
        {"a full file system", dir / "full", zkv::test::MountKind::FullAfterOnePage,
         "No space left on device"},
        {"a file system without a free inode", dir / "no-inode", zkv::test::MountKind::NoInodeLeft,
         "No space left on device"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.mount || row.reason == nullptr) {
            fs::create_directory(row.folder);
        }
        std::optional<zkv::test::PrivateMount> mount;
        if (row.mount) {
            mount.emplace(row.folder, *row.mount);
            if (!mount->mounted()) {
                GTEST_SKIP() << "cannot mount a small file system here: " << mount->error();
            }
        }
        const fs::path expected = row.reason == nullptr ? fs::path(row.folder) : fallback.path();
        {
            const auto spill = spillInto(row.folder, 0, fallback.path());
            zkv::GrowingBuffer buffer(1 << 20, spill);
            fill(buffer.data(), 1 << 20, 4);
            EXPECT_TRUE(mappedFromFolder(buffer.data(), expected));
            void* chunk = spill->map(64 << 10);
            ASSERT_NE(chunk, nullptr);
            EXPECT_TRUE(mappedFromFolder(chunk, expected));
            zkv::SpillFile::unmap(chunk, 64 << 10);
            EXPECT_TRUE(holds(buffer.data(), 1 << 20, 4));
            EXPECT_EQ(spill->warning(),
                      row.reason == nullptr
                          ? ""
                          : "the output folder " + row.folder +
                                " cannot hold the job's tables beyond its memory budget (" +
                                row.reason + "): they were kept in " + fallback.path().string() +
                                " instead");
        }
        EXPECT_TRUE(folderIsEmpty(fallback.path()));
        if (row.mount || row.reason == nullptr) {
            EXPECT_TRUE(folderIsEmpty(row.folder));
        }
    }
}

// Tables already in the output folder when it fills up move on with their
// bytes: a buffer of its own file is copied into the fallback's, the steps of
// one growing in place map the fallback's from where the folder's end.
TEST(SpillFile, TablesMoveOnWhenTheFolderFillsUp) {
    const zkv::test::ScratchDir dir;
    const zkv::test::ScratchDir fallback;
    const zkv::test::PrivateMount full(dir.path(), zkv::test::MountKind::FullAfterOnePage);
    if (!full.mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here: " << full.error();
    }
    {
        zkv::GrowingBuffer buffer(4096, spillInto(dir.path(), 0, fallback.path()));
        fill(buffer.data(), 4096, 1);
        EXPECT_TRUE(mappedFromFolder(buffer.data(), dir.path()));
        buffer.grow(1 << 20);
        EXPECT_TRUE(buffer.spilled());
        EXPECT_TRUE(mappedFromFolder(buffer.data(), fallback.path()));
        EXPECT_TRUE(holds(buffer.data(), 4096, 1));
    }
    {
        const auto spill = spillInto(dir.path(), 0, fallback.path());
        zkv::GrowingBuffer buffer = zkv::GrowingBuffer::inPlace(4096, 4 << 20, spill);
        char* const at = buffer.data();
        fill(at, 4096, 2);
        buffer.grow(1 << 20);
        EXPECT_EQ(buffer.data(), at);
        EXPECT_TRUE(mappedFromFolder(at, dir.path()));
        EXPECT_TRUE(mappedFromFolder(at + 4096, fallback.path()));
        fill(at + 4096, (1 << 20) - 4096, 3);
        EXPECT_TRUE(holds(at, 4096, 2));
        EXPECT_TRUE(holds(at + 4096, (1 << 20) - 4096, 3));
    }
    EXPECT_TRUE(folderIsEmpty(dir.path()));
    EXPECT_TRUE(folderIsEmpty(fallback.path()));
}

TEST(SpillFile, VectorsAndChunkedListsSpillOnceLarge) {
    const zkv::test::ScratchDir dir;
    zkv::SpillVector<std::uint32_t> values(spillInto(dir.path(), 256 << 10));
    for (std::uint32_t i = 0; i < 200000; ++i) {
        values.push_back(i);
        if (i == 1000) {
            EXPECT_FALSE(values.spilled());
        }
    }
    EXPECT_TRUE(values.spilled());
    values.resize(150000);
    std::uint64_t sum = 0;
    for (const std::uint32_t value : values) {
        sum += value;
    }
    EXPECT_EQ(sum, std::uint64_t(149999) * 150000 / 2);

    using List = zkv::ChunkedList<std::uint64_t, 8192>; // 64 KiB chunks
    List list;
    list.setSpill(spillInto(dir.path(), 192 << 10));
    for (std::uint64_t i = 0; i < 8192 * 8; ++i) {
        list.emplace_back() = i * 7;
    }
    // The first three chunks fit in the budget; the rest are in the file.
    EXPECT_FALSE(mappedFromFolder(&list[0], dir.path()));
    EXPECT_FALSE(mappedFromFolder(&list[8192 * 3 - 1], dir.path()));
    EXPECT_TRUE(mappedFromFolder(&list[8192 * 4], dir.path()));
    EXPECT_EQ(list[8192 * 8 - 1], (8192 * 8 - 1) * 7u);
    EXPECT_TRUE(folderIsEmpty(dir.path()));
}

// A job whose output folder is full keeps its tables in the temporary folder,
// $TMPDIR, and ends as a job with room would, saying where they went.
TEST(SpillFile, AJobWhoseOutputFolderIsFullUsesTheTemporaryFolder) {
    const zkv::test::ScratchDir out;
    const zkv::test::ScratchDir temporary;
    const zkv::test::PrivateMount full(out.path(), zkv::test::MountKind::FullAfterOnePage);
    if (!full.mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here: " << full.error();
    }
    const char* const was = std::getenv("TMPDIR");
    const std::string before = was != nullptr ? was : "";
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    const std::string log = std::string(ZKV_EXAMPLES_DIR) + "/report.log";
    zkv::AnalysisOptions options;
    options.memoryBudget = 0;
    const zkv::LogAnalyzer spilled(log, out.path().string(), options);
    const zkv::LogAnalyzer inMemory(log, out.path().string());
    if (was != nullptr) {
        ::setenv("TMPDIR", before.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    EXPECT_EQ(spilled.warnings(),
              std::vector<std::string>{"the output folder " + out.path().string() +
                                       " cannot hold the job's tables beyond its memory budget "
                                       "(No space left on device): they were kept in " +
                                       temporary.path().string() + " instead"});
    EXPECT_TRUE(inMemory.warnings().empty());
    ASSERT_GT(inMemory.events().rows().size(), 0u);
    EXPECT_EQ(spilled.events().rows().size(), inMemory.events().rows().size());
    EXPECT_EQ(spilled.usageOverTime().snapshotCount(), inMemory.usageOverTime().snapshotCount());
    EXPECT_EQ(spilled.checkoutPeriods().durations.periods.size(),
              inMemory.checkoutPeriods().durations.periods.size());
    EXPECT_TRUE(folderIsEmpty(out.path()));
}

} // namespace
