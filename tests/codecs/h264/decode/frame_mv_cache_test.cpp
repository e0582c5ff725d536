// The frame motion-vector store: its size per frame kind, the per-thread slot allocator's
// chunks (a new chunk whenever fewer than 16 slots are left, chunks recycled through the
// shared allocator), and a store that cannot get storage, which keeps the macroblock on
// the shared descriptor instead of writing past its chunk list.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "codecs/h264/decode/frame_mv_cache.h"
#include "codecs/h264/decode/macroblock.h"

namespace {

using namespace h264;

TEST(FrameMotionVectorCache, EntriesPerFrameKind) {
    DescriptorAllocator* allocator = DescriptorAllocator::New();
    for (int kind : {1, 3, 4}) {
        FrameMotionVectorCache cache;
        ASSERT_EQ(0, cache.New(1920, 1080, 3, kind, allocator));
        EXPECT_EQ(cache.widthInMbs, 120u);
        EXPECT_EQ(cache.numMbs, kind == 1 ? 8160u : 16320u);
        EXPECT_EQ(cache.allocatorCount, 3u);
        for (uint32_t i = 0; i < cache.numMbs; ++i)
            ASSERT_EQ(cache.mbParts[i], cache.sharedPtr[0]);
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(cache.sharedPtr[s]->fieldState, s);
            EXPECT_EQ(cache.sharedPtr[s]->layout, kLayoutIntra);
            EXPECT_EQ(cache.sharedPtr[s]->refIdxL0, kRefIdxNone);
            EXPECT_EQ(cache.sharedPtr[s]->refIdxL1, kRefIdxNone);
        }
        cache.Dispose();
    }
    allocator->Dispose();
}

TEST(ThreadAllocator, TakesAChunkWhenFewerThanSixteenSlotsAreLeft) {
    DescriptorAllocator* allocator = DescriptorAllocator::New();
    ThreadAllocator t;
    t.Init(8160, allocator);  // two pages of 256 slots per chunk
    BiPartSrcDescriptor* first = t.Get(16);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(t.chunkCount, 1u);
    EXPECT_EQ(t.slotsLeft, 512 - 16);
    // Down to 17 slots left: still the same chunk.
    for (int i = 0; i < 479; ++i)
        ASSERT_NE(t.Get(1), nullptr);
    EXPECT_EQ(t.slotsLeft, 17);
    EXPECT_EQ(t.Get(1), first + 495);
    EXPECT_EQ(t.chunkCount, 1u);
    // 16 left: still enough for any macroblock.
    EXPECT_EQ(t.GetNextWritableSlot(), first + 496);
    EXPECT_EQ(t.Get(15), first + 496);
    // One slot left, one asked: a new chunk all the same.
    BiPartSrcDescriptor* next = t.Get(1);
    EXPECT_EQ(t.chunkCount, 2u);
    EXPECT_TRUE(next < first || next >= first + 512);
    EXPECT_EQ(t.Get(17), nullptr);
    // Chunks given back are handed out again.
    std::set<void*> taken(t.chunks, t.chunks + t.chunkCount);
    t.Invalidate();
    EXPECT_EQ(t.chunkCount, 0u);
    ThreadAllocator u;
    u.Init(8160, allocator);
    ASSERT_NE(u.Get(1), nullptr);
    EXPECT_EQ(taken.count(u.chunks[0]), 1u);
    u.Invalidate();
    // A chunk that is not in use is not taken back.
    int stray = 0;
    void* strayChunk = &stray;
    allocator->Release(&strayChunk, 1);
    ThreadAllocator v;
    v.Init(100, allocator);
    for (int i = 0; i < 40; ++i)
        ASSERT_NE(v.Get(16), nullptr);
    for (uint32_t c = 0; c < v.chunkCount; ++c)
        EXPECT_NE(v.chunks[c], strayChunk);
    v.Invalidate();
    allocator->Dispose();
}

// Slices that decode the same macroblocks over and over take more descriptors than a
// frame holds: once the chunk list is full the store refuses, and the macroblock stays
// on the shared descriptor of its field state.
TEST(FrameMotionVectorCache, FullChunkListRefusesInsteadOfOverrunning) {
    DescriptorAllocator* allocator = DescriptorAllocator::New();
    FrameMotionVectorCache cache;
    ASSERT_EQ(0, cache.New(16, 16, 1, 1, allocator));
    std::vector<BiPartSrcDescriptor*> grid(16, nullptr);
    BiPartSrcDescriptor parts[16] = {};
    parts[0].layout = 0xFF;
    int stored = 0;
    for (int i = 0; i < 256 * 16 + 100; ++i) {
        if (cache.SetAsInter_Legacy(0, 0, 0, 0, parts, 16, grid.data(), 2) != nullptr) ++stored;
    }
    EXPECT_EQ(stored, 256 * 16);  // 256 chunks of 256 slots
    EXPECT_EQ(cache.mbParts[0], cache.sharedPtr[2]);
    EXPECT_EQ(nullptr, cache.SetAsInter_DirectCacheAccess(1, 0, 0, 0, parts, 1, grid.data(), 0));  // beyond the entries
    cache.Dispose();
    allocator->Dispose();
}

// A stored inter macroblock's 16 cells in the loop filter's grid point at the descriptor of
// the partition covering each 4x4 block, at the macroblock's place in the grid, whether the
// descriptors were made in the allocator's next slot (stored in place) or elsewhere; a
// layout naming more partitions than stored points its missing ones at the first.
TEST(FrameMotionVectorCache, GridCellsPointAtTheirPartitionsDescriptor) {
    struct Case {
        uint16_t layout;
        unsigned numParts;
    };
    const Case cases[] = {{kLayout16x16, 1}, {kLayout8x16, 2}, {kLayout16x8, 2}, {0x00, 4}, {0x1B, 9},
                          {0xE4, 9},         {0xFF, 16},       {0xFF, 4},         {0x1B, 5}, {kLayout16x8, 1}};
    DescriptorAllocator* allocator = DescriptorAllocator::New();
    for (const Case& c : cases) {
        for (bool inPlace : {false, true}) {
            for (bool direct : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "layout " << c.layout << " parts " << c.numParts
                                                  << (inPlace ? " in place" : "") << (direct ? " direct" : ""));
                FrameMotionVectorCache cache;
                ASSERT_EQ(0, cache.New(32, 32, 1, 1, allocator));  // 2 x 2 macroblocks
                const size_t stride = 8;
                std::vector<BiPartSrcDescriptor*> grid(stride * 8, nullptr);
                BiPartSrcDescriptor own[16] = {};
                BiPartSrcDescriptor* parts = inPlace ? cache.allocators[0]->GetNextWritableSlot() : own;
                ASSERT_NE(parts, nullptr);
                for (unsigned i = 0; i < c.numParts; ++i) {
                    parts[i] = BiPartSrcDescriptor{};
                    parts[i].mvL0[0] = static_cast<int16_t>(100 + i);
                }
                parts[0].layout = c.layout;
                BiPartSrcDescriptor* stored =
                    direct ? cache.SetAsInter_DirectCacheAccess(3, 1, 1, 0, parts, c.numParts, grid.data(), 0)
                           : cache.SetAsInter_Legacy(3, 1, 1, 0, parts, c.numParts, grid.data(), 0);
                ASSERT_NE(stored, nullptr);
                EXPECT_EQ(stored == parts, inPlace);
                EXPECT_EQ(cache.mbParts[3], stored);
                for (unsigned i = 0; i < c.numParts; ++i)
                    EXPECT_EQ(stored[i].mvL0[0], 100 + static_cast<int>(i)) << "descriptor " << i;
                const Map4x4ToPartIdx::Entry& map = Map4x4ToPartIdx::mapPossibilities[c.layout];
                for (size_t y = 0; y < 8; ++y) {
                    for (size_t x = 0; x < 8; ++x) {
                        BiPartSrcDescriptor* cell = grid[y * stride + x];
                        if (x < 4 || y < 4) {
                            EXPECT_EQ(cell, nullptr) << "cell " << x << ", " << y;
                            continue;
                        }
                        const size_t bx = x - 4, by = y - 4;
                        const int blk = static_cast<int>((by >> 1) * 8 + (bx >> 1) * 4 + (by & 1) * 2 + (bx & 1));
                        const unsigned part = c.numParts == 1 ? 0 : map.partOfBlock[blk];
                        EXPECT_EQ(cell, stored + (part < c.numParts ? part : 0)) << "cell " << x << ", " << y;
                    }
                }
                cache.Dispose();
            }
        }
    }
    allocator->Dispose();
}

}  // namespace
