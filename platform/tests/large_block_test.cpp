#include "platform/memory/large_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace {

// Sanitizer builds take every block from the heap: nothing is mapped or kept.
bool FromTheHeap(const LargeBlock& block) {
    return reinterpret_cast<std::uintptr_t>(block.get()) % (std::uintptr_t{2} << 20) != 0;
}

// Heap-sized and page-sized blocks alike take writes over their whole length
// and hand their bytes on when moved.
TEST(LargeBlock, WritableAndMovable) {
    for (std::size_t bytes :
         {std::size_t{1}, std::size_t{4095}, std::size_t{1} << 20, (std::size_t{5} << 20) + 3}) {
        SCOPED_TRACE(bytes);
        LargeBlock block(bytes);
        ASSERT_TRUE(block);
        ASSERT_EQ(block.size(), bytes);
        std::fill_n(block.get(), bytes, 7);
        block[0] = 1;
        block[bytes - 1] = 2;
        unsigned char* bytesBefore = block.get();
        LargeBlock moved(std::move(block));
        EXPECT_FALSE(block);
        EXPECT_EQ(moved.get(), bytesBefore);
        EXPECT_EQ(moved[bytes - 1], 2);
        moved.reset();
        EXPECT_FALSE(moved);
    }
}

// A freed block serves the next request of its size with its pages in place.
TEST(LargeBlock, FreedBlocksServeTheNextPrint) {
    constexpr std::size_t kSheet = (std::size_t{15} << 20) + 12345;
    unsigned char* first = nullptr;
    {
        LargeBlock sheet(kSheet);
        ASSERT_TRUE(sheet);
        if (FromTheHeap(sheet)) {
            GTEST_SKIP() << "this build takes every block from the heap";
        }
        first = sheet.get();
        sheet[kSheet - 1] = 9;
    }
    {
        LargeBlock again(kSheet - 1000);  // the same number of large pages
        EXPECT_EQ(again.get(), first);
        EXPECT_EQ(again[kSheet - 1], 9);  // reused, not new memory
    }
}

// Once the kept blocks are given back, the next block of the same size is new
// memory (zero-filled by the system), not the freed block.
TEST(LargeBlock, ReleasedBlocksAreNotKept) {
    constexpr std::size_t kSheet = std::size_t{15} << 20;
    {
        LargeBlock sheet(kSheet);
        ASSERT_TRUE(sheet);
        if (FromTheHeap(sheet)) {
            GTEST_SKIP() << "this build takes every block from the heap";
        }
        sheet[kSheet - 1] = 9;
    }
    ReleaseKeptBlocks();
    LargeBlock again(kSheet);
    ASSERT_TRUE(again);
    EXPECT_EQ(again[kSheet - 1], 0);
}

// Kept blocks hand their pages over to the free part of another block: it
// then holds their bytes (moved, not copied, not new memory).
TEST(LargeBlock, KeptPagesMoveIntoAFreePart) {
    constexpr std::size_t kPhoto = std::size_t{4} << 20;
    LargeBlock sheet(std::size_t{12} << 20);
    ASSERT_TRUE(sheet);
    if (FromTheHeap(sheet)) {
        GTEST_SKIP() << "this build takes every block from the heap";
    }
    std::fill_n(sheet.get(), sheet.size(), 0);
    for (unsigned char marker : {1, 2}) {
        LargeBlock photo(kPhoto);
        std::fill_n(photo.get(), kPhoto, marker);
    }  // the first photo's block served the second, and is kept
    MoveKeptPagesInto(sheet.get() + 1, std::size_t{8} << 20);
    // The part starts on the next large page: the first stays the sheet's.
    EXPECT_EQ(sheet[0], 0);
    const std::size_t moved = std::size_t{2} << 20;
    EXPECT_EQ(sheet[moved], 2);
    EXPECT_EQ(sheet[moved + kPhoto - 1], 2);
    EXPECT_EQ(sheet[moved + kPhoto], 0);
}

// The allocator serves growing vectors: what was appended is kept across
// reallocations from heap to mapped blocks.
TEST(LargeBlock, VectorsKeepTheirSamplesWhileGrowing) {
    LargeVector<std::uint32_t> samples;
    for (std::uint32_t i = 0; i < (3u << 20) / 4 * 3; ++i) samples.push_back(i * 2654435761u);
    std::uint32_t expected = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(samples[i], expected) << i;
        expected += 2654435761u;
    }
    LargeVector<std::uint8_t> copy(samples.size() * 4);
    EXPECT_TRUE(std::all_of(copy.begin(), copy.end(), [](auto b) { return b == 0; }));
}

// The figures follow what is held in the bytes asked for, whatever the
// block's kind; the peak stays until it is reset, kept blocks count apart,
// and a refused request adds nothing.
TEST(LargeBlock, InUseAndPeakFollowTheBlocksHeld) {
    ReleaseKeptBlocks();
    ResetLargeBlockPeak();
    const LargeBlockUse before = CurrentLargeBlockUse();
    EXPECT_EQ(before.peak, before.inUse);
    EXPECT_EQ(before.kept, 0u);
    constexpr std::size_t kSheet = (std::size_t{3} << 20) + 1, kSmall = 100;
    LargeBlock sheet(kSheet), small(kSmall);
    ASSERT_TRUE(sheet && small);
    const bool heap = FromTheHeap(sheet);
    {
        LargeVector<std::uint32_t> samples(1000);
        EXPECT_EQ(CurrentLargeBlockUse().inUse, before.inUse + kSheet + kSmall + 4000);
    }
    FailLargeBlockRequests(0, 1);
    EXPECT_FALSE(LargeBlock(kSheet));
    sheet.reset();
    const LargeBlockUse after = CurrentLargeBlockUse();
    EXPECT_EQ(after.inUse, before.inUse + kSmall);
    EXPECT_EQ(after.peak, before.inUse + kSheet + kSmall + 4000);
    EXPECT_EQ(after.kept, heap ? 0 : std::size_t{4} << 20);
    ResetLargeBlockPeak();
    EXPECT_EQ(CurrentLargeBlockUse().peak, after.inUse);
    small.reset();
    EXPECT_EQ(CurrentLargeBlockUse().inUse, before.inUse);
}

}  // namespace
