// The process's kept codec memory: a block given back serves the next request it fits with its pages
// still mapped, within the byte budget, oldest freed first.
#include "host/icm/codec_memory_blocks.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>

namespace {

// The count covers the whole process, so faults taken elsewhere in it add to a measurement. The
// tests therefore compare against wide margins instead of exact numbers.
long MinorFaults() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Writes every page of the block; the page faults that took.
long Touch(Ptr block, size_t size) {
    // One write per 4096 bytes is enough to make the system map a page, and the value written is
    // the low byte of the page's number.
    const long before = MinorFaults();
    for (size_t k = 0; k < size; k += 4096)
        block[k] = static_cast<char>(k >> 12);
    return MinorFaults() - before;
}

constexpr size_t kMB = size_t{1} << 20;

TEST(CodecMemoryBlocks, ABlockGivenBackServesTheNextRequestWithoutFaulting) {
    // Kept blocks belong to the process, so one left by earlier code could serve the first request
    // and spoil the fault count.
    FreeKeptCodecMemoryBlocks();
    const size_t size = 6 * kMB;
    Ptr a = NewCodecMemoryBlock(size);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % kCodecMemoryBlockAlignment, 0u);
    EXPECT_EQ(CodecMemoryBlockCapacity(a), size);
    // 6 MB is 1536 pages, so more than 768 faults are expected.
    EXPECT_GT(Touch(a, size), static_cast<long>(size / 4096 / 2)) << "a fresh block faults its pages in";
    // The touch writes at page starts, so this last byte survives it and can identify the pages
    // later.
    a[size - 1] = 0x5A;
    DisposeCodecMemoryBlock(a);
    EXPECT_EQ(CodecMemoryBlockCapacity(a), 0u) << "a kept block is not out";
    EXPECT_EQ(KeptCodecMemoryBytes(), size);
    Ptr b = NewCodecMemoryBlock(size - 4096);
    ASSERT_EQ(b, a);
    EXPECT_EQ(CodecMemoryBlockCapacity(b), size) << "the whole block is the taker's";
    EXPECT_EQ(b[size - 1], 0x5A) << "the same pages, never handed back to the system";
    EXPECT_LT(Touch(b, size), 64);
    EXPECT_EQ(KeptCodecMemoryBytes(), 0u);
    DisposeCodecMemoryBlock(b);
    FreeKeptCodecMemoryBlocks();
    EXPECT_EQ(KeptCodecMemoryBytes(), 0u);
}

TEST(CodecMemoryBlocks, AKeptBlockServesOnlyRequestsItFitsWithinAnEighth) {
    // An eighth is 100000, so requests from 700000 to 800000 bytes reuse the block, while 699999
    // and 800001 get a new one.
    const size_t kept = 800000;
    struct Case {
        const char* name;
        size_t request;
        bool reused;
    };
    const Case cases[] = {
        {"the same size", kept, true},
        {"an eighth less", kept - kept / 8, true},
        {"more than an eighth less", kept - kept / 8 - 1, false},
        {"one byte more", kept + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeKeptCodecMemoryBlocks();
        Ptr a = NewCodecMemoryBlock(kept);
        ASSERT_NE(a, nullptr);
        DisposeCodecMemoryBlock(a);
        Ptr b = NewCodecMemoryBlock(c.request);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b == a, c.reused);
        EXPECT_GE(CodecMemoryBlockCapacity(b), c.request);
        // A request the kept block cannot serve leaves it kept, so its 800000 bytes still count.
        EXPECT_EQ(KeptCodecMemoryBytes(), c.reused ? 0u : kept);
        DisposeCodecMemoryBlock(b);
    }
    FreeKeptCodecMemoryBlocks();
    EXPECT_EQ(CodecMemoryBlocksOut(), 0u);
}

TEST(CodecMemoryBlocks, WhatIsKeptStaysWithinTheBudgetNewestFirst) {
    FreeKeptCodecMemoryBlocks();
    // Three of these come to about 3 MB more than the budget, so giving back the third pushes out
    // the first.
    const size_t size = kKeptCodecMemoryBytes / 3 + kMB;  // two fit the budget, not three
    Ptr blocks[3]{};
    for (Ptr& b : blocks) {
        b = NewCodecMemoryBlock(size);
        ASSERT_NE(b, nullptr);
    }
    for (Ptr b : blocks)
        DisposeCodecMemoryBlock(b);
    EXPECT_EQ(KeptCodecMemoryBytes(), 2 * size) << "the oldest was freed";
    Ptr over = NewCodecMemoryBlock(kKeptCodecMemoryBytes + 1);
    ASSERT_NE(over, nullptr);
    DisposeCodecMemoryBlock(over);
    EXPECT_EQ(KeptCodecMemoryBytes(), 2 * size) << "a block above the budget is freed";
    int foreign = 0;
    DisposeCodecMemoryBlock(reinterpret_cast<Ptr>(&foreign));
    EXPECT_EQ(KeptCodecMemoryBytes(), 2 * size) << "a block it did not give is left alone";
    // The block given back last is taken first; blocks[0] was freed for the budget and is not
    // expected again.
    EXPECT_EQ(NewCodecMemoryBlock(size), blocks[2]);
    EXPECT_EQ(NewCodecMemoryBlock(size), blocks[1]);
    DisposeCodecMemoryBlock(blocks[1]);
    DisposeCodecMemoryBlock(blocks[2]);
    FreeKeptCodecMemoryBlocks();
    EXPECT_EQ(CodecMemoryBlocksOut(), 0u);
}

}  // namespace
