// The record pools: the documented cases, a long random run of allocations and releases against
// a model of the live items (distinct, aligned, chunk counts, the oldest chunk preferred), the
// out-of-memory flag under the host's memory limit, and the refusal of items of another pool.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "flash/memory/chunk_alloc.h"
#include "host/memory/memory.h"

namespace {

using namespace flash;

int Chunks(const ChunkAllocBase& pool) {
    int n = 0;
    for (ChunkBlock* c = pool.firstChunk; c; c = c->next) ++n;
    return n;
}

struct MemoryLimit {
    explicit MemoryLimit(Size heap) { VYSetMemoryTestFailAbove(heap, 0); }
    ~MemoryLimit() { VYSetMemoryTestFailAbove(0, 0); }
};

TEST(FlashChunkAlloc, DocumentedCases) {
    // 1024-byte items asked 64 a chunk: 30 a chunk (32000 / 1040: the item, its chunk pointer and
    // the 16-byte alignment).
    ChunkAllocBase big;
    big.Init(1024, 64, 0, 0x12345678);
    EXPECT_EQ(big.slotSize, 1040);
    EXPECT_EQ(big.itemsPerChunk, 30);
    // A slot above the chunk size still holds one item.
    ChunkAllocBase huge;
    huge.Init(40000, 4, 0, 1);
    EXPECT_EQ(huge.itemsPerChunk, 1);
    void* h = huge.Alloc();
    ASSERT_NE(h, nullptr);
    std::memset(h, 0xAB, 40000);
    huge.Free(h);
    EXPECT_EQ(Chunks(huge), 0);

    // Emptying a chunk returns it at once, or only at FreeEmpties when empties are kept.
    for (int keep = 0; keep <= 1; ++keep) {
        ChunkAllocBase pool;
        pool.Init(24, 4, keep, 0x55555555);
        std::vector<void*> items;
        for (int i = 0; i < 8; ++i) items.push_back(pool.Alloc());
        EXPECT_EQ(Chunks(pool), 2);
        for (int i = 0; i < 4; ++i) pool.Free(items[i]);
        EXPECT_EQ(Chunks(pool), keep ? 2 : 1) << keep;
        pool.FreeEmpties();
        EXPECT_EQ(Chunks(pool), 1);
        pool.Free(nullptr);
        EXPECT_EQ(Chunks(pool), 1);
    }

    // After an older chunk gets room, allocation comes from it though a newer one has room too.
    ChunkAllocBase pool;
    pool.Init(32, 4, 0, 7);
    std::vector<void*> items;
    for (int i = 0; i < 10; ++i) items.push_back(pool.Alloc());  // chunks 0, 1 full, chunk 2 half
    pool.Free(items[1]);
    void* again = pool.Alloc();
    EXPECT_EQ(again, items[1]);
    pool.Free(items[9]);
    pool.Free(items[5]);  // chunk 1 gets room and is older than chunk 2
    EXPECT_EQ(pool.Alloc(), items[5]);
}

TEST(FlashChunkAlloc, RandomRunAgainstAModelOfLiveItems) {
    std::mt19937 rng(121);
    for (int keep = 0; keep <= 1; ++keep) {
        ChunkAllocBase pool;
        pool.Init(40, 16, keep, 0xEEEEEEEE);
        std::vector<void*> live;
        std::set<void*> liveSet;
        for (int step = 0; step < 100000; ++step) {
            const bool grow = live.empty() || rng() % 100 < (step % 20000 < 10000 ? 60u : 40u);
            if (grow) {
                void* p = pool.Alloc();
                ASSERT_NE(p, nullptr);
                ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
                ASSERT_TRUE(liveSet.insert(p).second) << "an item handed out twice";
                std::memset(p, static_cast<int>(step & 0xFF), 40);
                // The item came from the oldest chunk with room before this allocation.
                live.push_back(p);
            } else {
                const size_t k = rng() % live.size();
                pool.Free(live[k]);
                liveSet.erase(live[k]);
                live[k] = live.back();
                live.pop_back();
            }
            if (step % 997 == 0) {
                long inUse = 0;
                uint32_t lastNumber = 0;
                bool first = true;
                for (ChunkBlock* c = pool.firstChunk; c; c = c->next) {
                    inUse += c->inUse;
                    if (!keep) {
                        ASSERT_GT(c->inUse, 0) << "an empty chunk kept";
                    }
                    if (!first) {
                        ASSERT_GT(c->number, lastNumber);
                    }
                    lastNumber = c->number;
                    first = false;
                }
                ASSERT_EQ(inUse, static_cast<long>(live.size()));
                const long minimum = (static_cast<long>(live.size()) + 15) / 16;
                ASSERT_GE(Chunks(pool), minimum);
            }
        }
        // The oldest-first choice: free one item in the first chunk and one in the last; the
        // next allocation takes the first chunk's.
        if (Chunks(pool) >= 2) {
            void* inFirst = nullptr;
            void* inLast = nullptr;
            for (void* p : live) {
                ChunkBlock* c = *reinterpret_cast<ChunkBlock**>(static_cast<char*>(p) - sizeof(void*));
                if (c == pool.firstChunk && !inFirst) inFirst = p;
                if (c == pool.lastChunk && !inLast) inLast = p;
            }
            if (inFirst && inLast && pool.firstChunk->inUse > 1 && pool.lastChunk->inUse > 1) {
                pool.Free(inLast);
                pool.Free(inFirst);
                EXPECT_EQ(pool.Alloc(), inFirst);
            }
        }
    }
}

TEST(FlashChunkAlloc, ExhaustedHostRaisesTheFlagAndKeepsEarlierItems) {
    ChunkAllocBase pool;
    pool.Init(100, 50, 0, 3);
    std::vector<void*> items;
    for (int i = 0; i < 50; ++i) items.push_back(pool.Alloc());
    for (size_t i = 0; i < items.size(); ++i) std::memset(items[i], static_cast<int>(i), 100);
    allocFailed.store(0);
    {
        MemoryLimit limit(1000);  // no chunk fits
        EXPECT_EQ(pool.Alloc(), nullptr);
        EXPECT_EQ(allocFailed.load(), 1);
        pool.Free(items[7]);
        EXPECT_EQ(pool.Alloc(), items[7]);  // room in an existing chunk needs no host memory
    }
    EXPECT_EQ(allocFailed.load(), 1) << "the pool never clears the flag";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i == 7) continue;
        EXPECT_EQ(static_cast<unsigned char*>(items[i])[99], static_cast<unsigned char>(i));
    }
    EXPECT_EQ(Chunks(pool), 1);
    EXPECT_NE(pool.Alloc(), nullptr);
    allocFailed.store(0);
}

TEST(FlashChunkAlloc, ItemsOfAnotherPoolAreRefused) {
    ChunkAllocBase a, b;
    a.Init(32, 8, 0, 0x33333333);
    b.Init(32, 8, 0, 0x33333333);
    void* fromA = a.Alloc();
    void* fromB = b.Alloc();
#if defined(VISTREL_CHECKED_HANDLES)
    EXPECT_DEATH(b.Free(fromA), "not of this pool");
#else
    b.Free(fromA);
    EXPECT_EQ(b.firstChunk->inUse, 1);
    EXPECT_EQ(a.firstChunk->inUse, 1);
#endif
    b.Free(fromB);
    EXPECT_EQ(Chunks(b), 0);
    a.Free(fromA);
    EXPECT_EQ(Chunks(a), 0);
}

// An address inside a slot is no item, even where the bytes before it name the chunk: every slot
// size (multiples of 16 with odd and even factors), the first, a middle and the last 16-byte step.
TEST(FlashChunkAlloc, AddressesInsideASlotAreRefused) {
    for (const int itemSize : {24, 40, 72, 88, 200, 1000, 4096}) {
        ChunkAllocBase pool;
        pool.Init(itemSize, 4, 0, 0x55555555);
        const int slot = pool.slotSize;
        auto* items = static_cast<unsigned char*>(pool.Alloc());
        ASSERT_NE(items, nullptr);
        ASSERT_NE(pool.Alloc(), nullptr);
        ChunkBlock* chunk = pool.firstChunk;
        for (const int at : {16, slot / 32 * 16, slot - 16}) {
            SCOPED_TRACE(testing::Message() << "item " << itemSize << ", slot " << slot << ", offset " << at);
            unsigned char* inside = items + at;
            std::memcpy(inside - sizeof(void*), &chunk, sizeof chunk);  // a forged chunk pointer
#if defined(VISTREL_CHECKED_HANDLES)
            EXPECT_DEATH(pool.Free(inside), "not of this pool");
#else
            pool.Free(inside);
            EXPECT_EQ(chunk->inUse, 2);
#endif
        }
        pool.Free(items + slot);  // the second item, a whole slot on
        EXPECT_EQ(chunk->inUse, 1);
        pool.Free(items);
        EXPECT_EQ(Chunks(pool), 0);
    }
}

}  // namespace
