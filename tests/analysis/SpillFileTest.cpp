// Tables beyond the job's memory budget live in an unnamed file of the output
// folder, keep their bytes as they grow or move there, and stay in memory
// wherever the folder cannot take a file; nothing is ever left in the folder.
#include "SpillFile.h"

#include "ChunkedList.h"
#include "GrowingBuffer.h"
#include "MappingOf.h"
#include "SpillVector.h"
#include "TestFiles.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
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

std::shared_ptr<zkv::SpillFile> spillInto(const fs::path& folder, std::size_t budget) {
    return std::make_shared<zkv::SpillFile>(folder.string(), budget);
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

// A folder that cannot hold a file leaves the tables in memory, where they
// work as they always did.
TEST(SpillFile, AFolderWithoutRoomLeavesTablesInMemory) {
    const zkv::test::ScratchDir dir;
    zkv::test::writeFile(dir / "plain-file", "x");
    for (const std::string& folder : {dir / "missing", dir / "plain-file", std::string()}) {
        SCOPED_TRACE(folder);
        const auto spill = spillInto(folder, 0);
        EXPECT_EQ(spill->map(4096), nullptr);
        zkv::SpillVector<std::uint64_t> values(spill);
        for (std::uint64_t i = 0; i < 100000; ++i) {
            values.push_back(i * 3);
        }
        EXPECT_FALSE(values.spilled());
        EXPECT_EQ(values[99999], 299997u);
    }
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

} // namespace
