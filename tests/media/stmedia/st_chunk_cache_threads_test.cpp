// The chunk cache across threads: chunks of one handler released into two threads' purgeable
// tables while a third thread disposes that handler's cache again and again. The two threads
// keep releasing chunks of their own handlers meanwhile, so their tables evict all the time; an
// eviction must never reach a chunk whose cache was disposed, and a chunk handed from one
// thread's table to another must keep its bytes. Run under the address and thread sanitizers
// (the checked handle build also stops on any call with a disposed handle).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_chunk_cache.h"
#include "media/stmedia/st_sample_table.h"
#include "media/stmedia/stmedia_globals.h"
#include "tests/support/counting_data_handler.h"
#include "tests/support/st_table_builder.h"

namespace {

constexpr uint32_t kChunkSize = 4096;
constexpr SInt32 kChunks = 48;

std::string SourceBytes(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 7 + i / 4093) & 0xFF);
    return s;
}

ComponentInstance OpenMedia(uint64_t firstOffset) {
    ComponentInstance mh = nullptr;
    if (OpenADefaultComponent(kMediaHandlerComponentType, kBaseMediaHandlerSubType, &mh) != kErrNone)
        return nullptr;
    Handle ref = CountingDataRef();
    MediaHandlerInit(mh, nullptr, ref, kCountingDataRefType);
    DisposeHandle(ref);
    auto* g = static_cast<STMediaGlobals*>(GetComponentInstanceStorage(mh));
    Handle old = g->sampleTable;
    MediaSetSampleTable(
        mh, BuildSampleTable(OneSamplePerChunk(std::vector<uint32_t>(kChunks, kChunkSize), firstOffset)));
    if (old) STDisposeSampleTable(old);
    return mh;
}

// Fetches chunk c, checks its bytes against the source and releases it; false on a mismatch.
bool FetchCheckRelease(ComponentInstance mh, SInt32 c, uint64_t firstOffset, const std::string& source) {
    Handle h = nullptr;
    const VYStatus r = MediaCCGetChunkDataH(mh, c, &h, nullptr, nullptr);
    if (r < 0 || !h || !*h) return false;
    const uint64_t at = firstOffset + static_cast<uint64_t>(c - 1) * kChunkSize;
    const bool same = std::memcmp(*h + kChunkHeaderMinimum, source.data() + at, kChunkSize) == 0;
    MediaCCReleaseChunkH(mh, h);
    return same;
}

TEST(ChunkCacheThreads, DisposingACacheWhileOtherThreadsHoldItsChunksPurgeable) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    ASSERT_NE(nullptr, CountingDataHandler::Register());
    CountingDataHandler source;
    source.bytes = SourceBytes(4 * kChunks * kChunkSize);
    CountingDataHandler::current = &source;
    const size_t handles = LiveHandleCount();

    // The shared handler; calls on it come one at a time, as the host makes them.
    ComponentInstance shared = OpenMedia(0);
    ASSERT_NE(nullptr, shared);
    std::mutex sharedCalls;
    std::atomic<int> sharedReleases{0};
    std::atomic<int> disposals{0};
    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};

    auto worker = [&](int index) {
        const uint64_t ownOffset = static_cast<uint64_t>(index + 1) * kChunks * kChunkSize;
        ComponentInstance own = OpenMedia(ownOffset);
        if (!own) {
            ++mismatches;
            return;
        }
        // A small allowance: every few releases evict the oldest chunks, the shared
        // handler's among them.
        MediaSetPurgeableChunkMemoryAllowance(own, 6 * kChunkSize);
        std::mt19937 random(static_cast<uint32_t>(index) * 7919u + 1u);
        while (!stop.load()) {
            {
                std::lock_guard<std::mutex> guard(sharedCalls);
                const SInt32 c = 1 + static_cast<SInt32>(random() % kChunks);
                if (!FetchCheckRelease(shared, c, 0, source.bytes)) ++mismatches;
                ++sharedReleases;
            }
            for (int k = 0; k < 3; ++k) {
                const SInt32 c = 1 + static_cast<SInt32>(random() % kChunks);
                if (!FetchCheckRelease(own, c, ownOffset, source.bytes)) ++mismatches;
            }
            if (random() % 16 == 0) MediaEmptyAllPurgeableChunks(own);
        }
        CloseComponent(own);
    };

    std::thread a(worker, 0);
    std::thread b(worker, 1);
    std::thread disposer([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        while (std::chrono::steady_clock::now() < end) {
            while (sharedReleases.load() < 8 * (disposals.load() + 1) &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::yield();
            std::lock_guard<std::mutex> guard(sharedCalls);
            MediaCCDisposeChunkCache(shared);
            ++disposals;
        }
        stop.store(true);
    });
    disposer.join();
    a.join();
    b.join();

    EXPECT_EQ(0, mismatches.load());
    EXPECT_GT(disposals.load(), 1);
    EXPECT_GT(sharedReleases.load(), 16);
    CloseComponent(shared);
    stmedia::EmptyAllPurgeableChunks(nullptr);
    CountingDataHandler::current = nullptr;
    EXPECT_EQ(handles, LiveHandleCount());
}

// A chunk released on one thread and asked for on another moves between the threads' tables
// without a read and without losing its place to the first thread's evictions.
TEST(ChunkCacheThreads, AChunkReleasedOnOneThreadIsTakenBackOnAnother) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    ASSERT_NE(nullptr, CountingDataHandler::Register());
    CountingDataHandler source;
    source.bytes = SourceBytes(2 * kChunks * kChunkSize);
    CountingDataHandler::current = &source;
    ComponentInstance mh = OpenMedia(0);
    ASSERT_NE(nullptr, mh);
    Handle chunk = nullptr;
    std::thread([&] {
        ASSERT_EQ(0, MediaCCGetChunkDataH(mh, 5, &chunk, nullptr, nullptr));
        ASSERT_EQ(kErrNone, MediaCCReleaseChunkH(mh, chunk));
        EXPECT_EQ(1, STCurrentPurgeableTable().entries);
        // The thread stays until the chunk was taken: its table must not be the one that
        // empties it.
    }).join();
    // The thread is gone and its table with it; the chunk kept its memory.
    EXPECT_FALSE(STHandleIsPurgeable(chunk));
    const int reads = source.reads;
    Handle again = nullptr;
    EXPECT_EQ(1, MediaCCGetChunkDataH(mh, 5, &again, nullptr, nullptr));
    EXPECT_EQ(chunk, again);
    EXPECT_EQ(reads, source.reads);

    // Released on a thread that lives on, then taken here: it leaves that thread's table.
    std::atomic<int> step{0};
    std::thread keeper([&] {
        MediaCCReleaseChunkH(mh, again);
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
        EXPECT_EQ(0, STCurrentPurgeableTable().entries) << "taken out by the other thread";
        MediaEmptyAllPurgeableChunks(mh);
        step = 3;
    });
    while (step.load() != 1)
        std::this_thread::yield();
    EXPECT_TRUE(STHandleIsPurgeable(again));
    EXPECT_EQ(1, MediaCCGetChunkDataH(mh, 5, &again, nullptr, nullptr));
    step = 2;
    while (step.load() != 3)
        std::this_thread::yield();
    keeper.join();
    EXPECT_NE(nullptr, *again) << "the keeper's emptying did not reach a chunk in use here";
    CloseComponent(mh);
    CountingDataHandler::current = nullptr;
}

// Scheduled reads completing on another thread (as an I/O thread of a data handler would
// deliver them) while the owner fetches, waits for and disposes its chunks: a completion for a
// chunk that is gone does nothing, and a chunk marked loaded holds its bytes.
TEST(ChunkCacheThreads, CompletionsOnAnotherThreadWhileTheCacheIsDisposed) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    ASSERT_NE(nullptr, CountingDataHandler::Register());
    CountingDataHandler source;
    source.bytes = SourceBytes(2 * kChunks * kChunkSize);
    source.holdScheduled = true;
    CountingDataHandler::current = &source;
    const size_t handles = LiveHandleCount();
    ComponentInstance mh = OpenMedia(0);
    ASSERT_NE(nullptr, mh);

    std::atomic<bool> stop{false};
    std::thread deliverer([&] {
        while (!stop.load()) {
            source.Deliver();
            std::this_thread::yield();
        }
    });
    DataHScheduleRecord sched{};
    sched.timeNeededBy.scale = 600;
    int loadedSeen = 0;
    int mismatches = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
        ASSERT_EQ(kErrNone, MediaCCPrefetchChunkDataH(mh, 1, -1, &sched));
        for (SInt32 c = 1 + round % 3; c <= kChunks; c += 5) {
            Handle h = nullptr;
            // Without a schedule record the fetch waits for the read, wherever it completes.
            const VYStatus r = MediaCCGetChunkDataH(mh, c, &h, nullptr, nullptr);
            if (r != 1 || !h) continue;
            ++loadedSeen;
            const uint64_t at = static_cast<uint64_t>(c - 1) * kChunkSize;
            mismatches += std::memcmp(*h + kChunkHeaderMinimum, source.bytes.data() + at, kChunkSize) != 0;
        }
        ASSERT_EQ(kErrNone, MediaCCDisposeChunkCache(mh));
    }
    stop.store(true);
    deliverer.join();
    EXPECT_EQ(0, mismatches);
    EXPECT_GT(loadedSeen, 0);
    EXPECT_EQ(0u, source.PendingCount()) << "every read was completed or cancelled";
    CloseComponent(mh);
    CountingDataHandler::current = nullptr;
    EXPECT_EQ(handles, LiveHandleCount());
}

}  // namespace
