// The engine's memory checks under the host's test answers: the heap and temporary memory seeming
// low at their margins, a pool refusing a new chunk on a nearly full heap (null, allocFailed,
// earlier items valid), the pointer blocks, and bitmap pixels placed in temporary memory, the
// main heap when temporary memory is refused, or nowhere (allocFailed) when both are.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flash/bits/bitmap_core.h"
#include "flash/memory/chunk_alloc.h"
#include "host/memory/memory.h"

namespace {

using namespace flash;

// Resets the host's hooks and the engine's flag around each test.
struct Hooks : ::testing::Test {
    void SetUp() override {
        VYResetMemoryTestHooks();
        allocFailed.store(0);
    }
    void TearDown() override {
        VYResetMemoryTestHooks();
        allocFailed.store(0);
    }
};

using MemoryChecks = Hooks;

TEST_F(MemoryChecks, MarginsOfTheHeapAndTemporaryMemory) {
    struct Case {
        Size tempFree, purgeTotal;
        long size;
        bool appLow, tempLow;
    };
    for (const Case& c : {Case{1 << 20, 100000, 50001, true, false}, Case{1 << 20, 100000, 50000, false, false},
                          Case{600000, 1 << 20, 75713, false, true}, Case{600000, 1 << 20, 75712, false, false},
                          Case{0, 0, 0, true, true}}) {
        VYSetMemoryTestAnswers(c.tempFree, c.purgeTotal, c.purgeTotal);
        EXPECT_EQ(AppMemSeemsLow(c.size), c.appLow) << c.size;
        EXPECT_EQ(TempMemSeemsLow(c.size), c.tempLow) << c.size;
    }
}

TEST_F(MemoryChecks, ANearlyFullHeapRefusesANewChunk) {
    ChunkAllocBase pool;
    pool.Init(64, 16, 0, 0x4D454D31);
    std::vector<uint64_t*> items;
    for (int i = 0; i < 16; ++i) {
        auto* p = static_cast<uint64_t*>(pool.Alloc());
        ASSERT_NE(p, nullptr);
        *p = 0xC0FFEE00u + i;
        items.push_back(p);
    }
    EXPECT_EQ(allocFailed.load(), 0);
    // The heap's free space after a purge: less than a chunk plus the reserve.
    VYSetMemoryTestAnswers(-1, 50000, 50000);
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_EQ(allocFailed.load(), 1);
    EXPECT_EQ(pool.firstChunk, pool.lastChunk);  // the pool unchanged
    for (int i = 0; i < 16; ++i) EXPECT_EQ(*items[i], 0xC0FFEE00u + i);
    // A freed slot is given again without a new chunk.
    pool.Free(items[3]);
    EXPECT_EQ(pool.Alloc(), items[3]);
    VYSetMemoryTestAnswers(-1, -1, -1);
    EXPECT_NE(pool.Alloc(), nullptr);
}

TEST_F(MemoryChecks, PointerBlocks) {
    void* p = local_malloc(100);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 100);
    local_free(p);
    local_free(nullptr);
    VYSetMemoryTestFailAbove(1000, 0);
    EXPECT_EQ(local_malloc(2000), nullptr);
    EXPECT_EQ(allocFailed.load(), 1);
}

TEST_F(MemoryChecks, PixelsPlacedInTemporaryMemoryThenTheHeap) {
    struct Case {
        Size heapLimit, tempLimit;
        Size tempFree;  // negative: the built-in answer
        bool made;
        const char* what;
    };
    // A 64 x 64 32-bit bitmap: 16,384 bytes.
    for (const Case& c : {Case{0, 0, -1, true, "temporary memory"}, Case{0, 1000, -1, true, "temporary refused: the heap"},
                          Case{0, 0, 100000, true, "temporary memory seems low: the heap"},
                          Case{1000, 1000, -1, false, "both refused"}}) {
        VYResetMemoryTestHooks();
        allocFailed.store(0);
        VYSetMemoryTestFailAbove(c.heapLimit, c.tempLimit);
        if (c.tempFree >= 0) VYSetMemoryTestAnswers(c.tempFree, -1, -1);
        SBitmapCore b;
        b.PIInit();
        EXPECT_EQ(b.PICreate(kVYBitmap32, 64, 64, nullptr, 1), c.made ? 1 : 0) << c.what;
        EXPECT_EQ(allocFailed.load(), c.made ? 0 : 1) << c.what;
        EXPECT_EQ(b.pixelHandle != nullptr, c.made) << c.what;
        if (b.pixelHandle) {
            b.LockBits();
            ASSERT_NE(b.pixels, nullptr);
            b.pixels[16383] = 7;
            b.UnlockBits();
        }
        b.PIFree();
    }
}

}  // namespace
