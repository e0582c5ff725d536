// The memory manager's registry under eight threads at once: blocks made on one thread and
// disposed on another, checks racing allocations, and rounds that reuse the records freed
// in earlier ones. After each round every thread must see every disposed block refused and
// every live one accepted with its bytes intact.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <thread>
#include <vector>

#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

constexpr int kThreads = 8;
constexpr int kPerThread = 1500;  // more than a shard holds back before reusing a record
constexpr int kRounds = 6;

struct Blocks {
    std::vector<Handle> handles;
    std::vector<Ptr> ptrs;
    std::vector<bool> disposed;
};

char patternOf(int thread, int i) {
    return static_cast<char>(thread * 31 + i);
}

TEST(MemoryThreads, DisposedBlocksAreRefusedOnEveryThread) {
    const size_t handlesBefore = LiveHandleCount(), ptrsBefore = LivePtrCount();
    std::vector<Blocks> blocks(kThreads);
    std::barrier sync(kThreads);
    std::atomic<int> failures{0};
    auto fail = [&] { failures.fetch_add(1, std::memory_order_relaxed); };

    auto worker = [&](int me) {
        const int next = (me + 1) % kThreads;
        for (int round = 0; round < kRounds; ++round) {
            // Make this thread's blocks, each filled with its pattern.
            Blocks& mine = blocks[me];
            mine.handles.assign(kPerThread, nullptr);
            mine.ptrs.assign(kPerThread, nullptr);
            mine.disposed.assign(kPerThread, false);
            for (int i = 0; i < kPerThread; ++i) {
                mine.handles[i] = NewHandle(8);
                mine.ptrs[i] = NewPtr(8);
                if (!mine.handles[i] || !mine.ptrs[i]) {
                    fail();
                    continue;
                }
                std::memset(*mine.handles[i], patternOf(me, i), 8);
                std::memset(mine.ptrs[i], patternOf(me, i), 8);
            }
            sync.arrive_and_wait();

            // Dispose part of the next thread's blocks while making and disposing blocks of
            // one's own and checking the rest: records move between threads' free lists.
            Blocks& theirs = blocks[next];
            for (int i = 0; i < kPerThread; ++i) {
                if ((i + round) % 3 == 0) {
                    DisposeHandle(theirs.handles[i]);
                    if (MemError() != kErrNone) fail();
                    DisposePtr(theirs.ptrs[i]);
                    if (MemError() != kErrNone) fail();
                    theirs.disposed[i] = true;
                } else if (!IsValidHandle(theirs.handles[i]) || !IsValidPtr(theirs.ptrs[i])) {
                    fail();
                }
                Handle scratch = NewHandle(16);
                Ptr scratchPtr = NewPtr(16);
                if (!IsValidHandle(scratch) || !IsValidPtr(scratchPtr)) fail();
                DisposeHandle(scratch);
                DisposePtr(scratchPtr);
            }
            sync.arrive_and_wait();

            // No block is made now, so no record can have been reused since the disposals:
            // every thread checks every block of every thread.
            for (int t = 0; t < kThreads; ++t) {
                const Blocks& b = blocks[t];
                for (int i = 0; i < kPerThread; ++i) {
                    const bool live = !b.disposed[i];
                    if (IsValidHandle(b.handles[i]) != live || IsValidPtr(b.ptrs[i]) != live) fail();
                    if (live && ((*b.handles[i])[7] != patternOf(t, i) || b.ptrs[i][7] != patternOf(t, i)))
                        fail();
                }
            }
            sync.arrive_and_wait();

            for (int i = 0; i < kPerThread; ++i) {
                if (mine.disposed[i]) continue;
                DisposeHandle(mine.handles[i]);
                DisposePtr(mine.ptrs[i]);
            }
            sync.arrive_and_wait();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, t);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(LiveHandleCount(), handlesBefore);
    EXPECT_EQ(LivePtrCount(), ptrsBefore);
}

#if !defined(VISTREL_CHECKED_HANDLES)
// Two threads disposing the same blocks at once: one disposal frees each block, the other is
// refused (the checked build stops the process instead, which the memory tests cover). The
// threads start each run of blocks together; the one behind is refused quickly and catches
// up, so they keep meeting on one block.
TEST(MemoryThreads, RacingDisposalsFreeABlockOnce) {
    constexpr int kRuns = 200, kRun = 64;
    std::vector<Handle> handles(kRuns * kRun);
    std::vector<Ptr> ptrs(kRuns * kRun);
    for (size_t i = 0; i < handles.size(); ++i) {
        handles[i] = NewHandle(8);
        ptrs[i] = NewPtr(8);
    }
    const size_t handlesBefore = LiveHandleCount(), ptrsBefore = LivePtrCount();
    std::atomic<int> freedHandles{0}, freedPtrs{0};
    std::barrier sync(2);
    auto racer = [&] {
        for (int run = 0; run < kRuns; ++run) {
            sync.arrive_and_wait();
            for (int i = run * kRun; i < (run + 1) * kRun; ++i) {
                DisposeHandle(handles[i]);
                if (MemError() == kErrNone) freedHandles.fetch_add(1, std::memory_order_relaxed);
                DisposePtr(ptrs[i]);
                if (MemError() == kErrNone) freedPtrs.fetch_add(1, std::memory_order_relaxed);
            }
        }
    };
    std::thread a(racer), b(racer);
    a.join();
    b.join();
    EXPECT_EQ(freedHandles.load(), kRuns * kRun);
    EXPECT_EQ(freedPtrs.load(), kRuns * kRun);
    EXPECT_EQ(LiveHandleCount(), handlesBefore - handles.size());
    EXPECT_EQ(LivePtrCount(), ptrsBefore - ptrs.size());
}
#endif

}  // namespace
