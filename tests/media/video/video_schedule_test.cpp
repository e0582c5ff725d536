// The classic video handler's schedule queue: sizing, what the scheduler queues over edits and
// sync samples, the chunk reads it starts, the fake codec memory, frame decompression through the
// queue and its completions, and the queued elements of ffmpeg-made movies against ffprobe's
// packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/md5.h"
#include "host/icm/codec_memory_blocks.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/generic_glue.h"
#include "host/timebase/timebase.h"
#include "host/threads/time.h"
#include "media/video/video_schedule.h"
#include "tests/media/video/video_schedule_fixture.h"
#include "tests/support/json_lite.h"

namespace {

// ---- Fake codec memory ----

TEST(VideoFakeCodecMemory, ThirtyThirdBlockReusesPurgedOrFails) {
    struct Case {
        const char* name;
        SInt32 slots;
        int purgeFirst;  // blocks purged before the extra allocation
        VYStatus extra;
    };
    const Case cases[] = {
        {"33rd with one purged", 32, 1, kErrNone},
        {"33rd with none purged", 32, 0, kErrCodecNoMemoryNow},
        {"third of two, two in use", 2, 0, kErrMemFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        video::FakeCodecMemory* pool = video::InitFakeCodecMemory(c.slots);
        ASSERT_NE(nullptr, pool);
        std::vector<Ptr> blocks;
        for (SInt32 i = 0; i < c.slots; ++i) {
            Ptr b = nullptr;
            ASSERT_EQ(kErrNone, video::AllocateFakeCodecMemory(pool, &b, 100, 0));
            blocks.push_back(b);
        }
        for (int i = 0; i < c.purgeFirst; ++i)
            EXPECT_EQ(kErrNone, video::PurgeFakeCodecMemory(pool, blocks[static_cast<size_t>(i)]));
        Ptr extra = nullptr;
        EXPECT_EQ(c.extra, video::AllocateFakeCodecMemory(pool, &extra, 100, 0));
        EXPECT_EQ(c.extra == kErrNone, extra != nullptr);
        if (c.purgeFirst) { EXPECT_EQ(0, pool->purged); }  // the purged blocks were freed for it
        EXPECT_EQ(blocks.back(), video::IsPtrInFakeCodecMemory(pool, blocks.back() + 99));
        EXPECT_EQ(nullptr, video::IsPtrInFakeCodecMemory(pool, blocks.back() + 100));
        video::CloseFakeCodecMemory(pool);
    }
}

TEST(VideoFakeCodecMemory, PurgedBlockOfTheSameTagIsTakenAgain) {
    video::FakeCodecMemory* pool = video::InitFakeCodecMemory(4);
    Ptr a = nullptr;
    ASSERT_EQ(kErrNone, video::AllocateFakeCodecMemory(pool, &a, 5000, 7));
    EXPECT_EQ(kErrParam, video::PurgeFakeCodecMemory(pool, a + 1));
    ASSERT_EQ(kErrNone, video::PurgeFakeCodecMemory(pool, a));
    EXPECT_EQ(nullptr, video::GetPurgedFakeCodecMemory(pool, 6000, 7));  // too small
    EXPECT_EQ(nullptr, video::GetPurgedFakeCodecMemory(pool, 100, 8));   // another tag
    EXPECT_EQ(a, video::GetPurgedFakeCodecMemory(pool, 4000, 7));
    EXPECT_EQ(0, pool->purged);
    video::CloseFakeCodecMemory(pool);
}

TEST(VideoSizes, SumsPastThirtyTwoBitsAndPastTheFileAreBadData) {
    SInt32 out = 0;
    EXPECT_EQ(kErrCodecBadData, video::CheckedSampleSize(0xFFFFFFF8u, 16, 0, nullptr, &out));
    EXPECT_EQ(kErrNone, video::CheckedSampleSize(1000, 4096, 0, nullptr, &out));
    EXPECT_EQ(5096, out);
}

// ---- Sizing ----

TEST_F(VideoScheduleTest, QueueSizeFollowsKeyFrameDistanceAndLookAhead) {
    struct Case {
        const char* name;
        TrackSpec spec;
        SInt32 elements;
    };
    const Case cases[] = {
        {"no samples", {10, 1, 0, 1}, 30},
        {"key frames 80 apart", {10, 1, 200, 80}, 100},
        {"short samples: 1.5 x the look-ahead's", {1000, 40, 60, 10}, 57},
        {"very short samples: capped", {1000, 10, 60, 10}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Video1Globals* g = Build(c.spec);
        ASSERT_NE(nullptr, g);
        EXPECT_EQ(c.elements, g->scheduleElementCount);
        int free = 0;
        for (auto* e = static_cast<VideoScheduleElement*>(g->freeScheduleElements); e; e = e->next)
            ++free;
        EXPECT_EQ(c.elements, free);
    }
}

// ---- Scheduling ----

TEST_F(VideoScheduleTest, PrerollQueuesEverySampleOfTheWindowAndReadsTheirBytes) {
    Video1Globals* g = Build({});
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(kErrNone, MediaPreRoll(mh_, 0, 0x10000));
    LoadAll(g);
    std::vector<Queued> want;
    for (int k = 0; k < 8; ++k)
        want.push_back({60 * k, 60, k + 1});
    EXPECT_EQ(want, QueueOf(g));
    int k = 0;
    for (auto* e = video::QueueHead(g); e; e = e->next, ++k) {
        ASSERT_TRUE(e->loaded.load());
        EXPECT_EQ(kFrameBytes, e->sampleSize);
        EXPECT_EQ(1, e->syncSample);
        EXPECT_EQ(0, std::memcmp(TestFrame(k).data(), BytesOfElement(e), kFrameBytes)) << "sample " << k + 1;
        EXPECT_EQ(1, video::HeaderRefCount(e->chunkHandle));
        EXPECT_EQ(1, video::HeaderLockCount(e->chunkHandle));
    }
    EXPECT_EQ(8 * 60, g->nextScheduleTime);
    // Emptying keeps nothing locked or referenced.
    std::vector<Handle> chunks;
    for (auto* e = video::QueueHead(g); e; e = e->next)
        chunks.push_back(e->chunkHandle);
    video::EmptyScheduleQueue(g, true);
    EXPECT_EQ(nullptr, g->scheduleQueue);
    EXPECT_EQ(-1, g->nextScheduleTime);
    for (Handle h : chunks)
        if (*h) {
            EXPECT_EQ(0, video::HeaderRefCount(h));
            EXPECT_EQ(0, video::HeaderLockCount(h));
        }
}

// Without a sequence, samples of maxChunkCacheBytes or more go to fake codec memory, their data at
// the file offset's position modulo 4096 within a page-aligned block (where the host's copy from its
// file cache runs between aligned addresses).
TEST_F(VideoScheduleTest, LargeSamplesReadIntoFakeCodecMemoryAtTheirFilePagePosition) {
    TrackSpec spec;
    spec.perChunk = 3;  // chunks at 0, 3 and 6 frames: file offsets 0, 768 and 1536
    Video1Globals* g = Build(spec);
    ASSERT_NE(nullptr, g);
    g->maxChunkCacheBytes = 1;
    ASSERT_EQ(kErrNone, MediaPreRoll(mh_, 0, 0x10000));
    LoadAll(g);
    int inFakeMemory = 0;
    for (auto* e = video::QueueHead(g); e; e = e->next) {
        SCOPED_TRACE("sample " + std::to_string(e->sampleNumber));
        ASSERT_TRUE(e->loaded.load());
        ASSERT_EQ(video::kMemoryFakeCodec, e->memoryKind);
        ++inFakeMemory;
        const SInt64 at = ChunkFileOffset(g, e);
        ASSERT_GE(at, 0);
        EXPECT_EQ(at % 4096, e->dataOffset);
        const auto data = reinterpret_cast<uintptr_t>(e->ownData) + static_cast<uintptr_t>(e->dataOffset);
        EXPECT_EQ(0u, (data - static_cast<uintptr_t>(at)) % 4096);
        EXPECT_EQ(0, std::memcmp(TestFrame(e->sampleNumber - 1).data(), BytesOfElement(e), kFrameBytes));
    }
    EXPECT_EQ(8, inFakeMemory);
    video::EmptyScheduleQueue(g, false);
}

TEST_F(VideoScheduleTest, EditsClipScaleAndSkip) {
    struct Case {
        const char* name;
        TrackSpec spec;
        SInt32 start;
        std::vector<Queued> want;
    };
    // Media scale 10, samples of 1 (60 movie units each).
    const Case cases[] = {
        {"edit starting half a sample in",
         {20, 2, 4, 1, {{1, 6}}},
         0,
         {{0, 30, 1}, {30, 60, 2}, {90, 60, 3}, {150, 30, 4}}},
        {"rate 2 edit",
         {10, 1, 4, 1, {{0, 4}}, {0x20000}},
         0,
         {{0, 30, 1}, {30, 30, 2}, {60, 30, 3}, {90, 30, 4}}},
        {"empty edit first", {10, 1, 2, 1, {{-1, 120}, {0, 2}}}, 0, {{120, 60, 1}, {180, 60, 2}}},
        {"a start inside a sample aligns to its start", {10, 1, 3, 1}, 90, {{60, 60, 2}, {120, 60, 3}}},
        {"samples one movie unit long, to the track's last instant",
         {600, 1, 3, 1},
         0,
         {{0, 1, 1}, {1, 1, 2}, {2, 1, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Video1Globals* g = Build(c.spec);
        ASSERT_NE(nullptr, g);
        ASSERT_EQ(kErrNone, MediaPreRoll(mh_, c.start, 0x10000));
        EXPECT_EQ(c.want, QueueOf(g));
    }
}

TEST_F(VideoScheduleTest, NonSyncStartBeginsAtTheSyncSampleOrAfterTheShownOne) {
    struct Case {
        const char* name;
        SInt32 shown;
        SInt32 firstSample;
    };
    const Case cases[] = {
        {"nothing shown: from the sync sample", 0, 1},
        {"sample 3 shown: right after it", 3, 4},
        {"shown sample past the start: from the sync sample", 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackSpec spec;
        spec.keyEvery = 0;
        Video1Globals* g = Build(spec);
        ASSERT_NE(nullptr, g);
        g->shownSampleNum = c.shown;
        g->imageStale = false;
        g->rate = 0x10000;
        g->playingForward = true;
        // Not prerolling, empty queue, from sample 5 (track time 240), a one-second window.
        ASSERT_EQ(kErrNone, video::VideoSchedule(g, 240, 600, false, 600));
        auto* head = video::QueueHead(g);
        ASSERT_NE(nullptr, head);
        EXPECT_EQ(c.firstSample, head->sampleNumber);
        EXPECT_EQ(c.firstSample == 1, head->syncSample != 0);
        g->rate = 0;
        video::EmptyScheduleQueue(g, true);
    }
}

TEST_F(VideoScheduleTest, WithEveryElementInProgressAPassDoesNothing) {
    TrackSpec spec;
    spec.samples = 40;
    Video1Globals* g = Build(spec);
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(30, g->scheduleElementCount);
    ASSERT_EQ(kErrNone, MediaPreRoll(mh_, 0, 0x10000));
    // One second at 600: 10 samples; take the rest of the free list by scheduling further.
    for (int i = 0; i < 5 && g->freeScheduleElements; ++i)
        ASSERT_EQ(kErrNone, video::VideoSchedule(g, g->nextScheduleTime, 600, true, 0));
    ASSERT_EQ(nullptr, g->freeScheduleElements);
    const std::vector<Queued> before = QueueOf(g);
    const SInt32 next = g->nextScheduleTime;
    EXPECT_EQ(kErrNone, video::VideoSchedule(g, next, 600, true, 0));
    EXPECT_EQ(before, QueueOf(g));
    EXPECT_EQ(next, g->nextScheduleTime);
}

// Fake codec memory has 32 blocks: preroll stops at the 33rd sample. The passes after that stop look
// nothing up again until an element's memory is given back; the read priority's run of non-sync
// samples counts the samples scheduled, not the passes that stopped at one.
// A fake codec memory block goes back to the process's kept codec memory only once freed from the
// purged state, after the emptying has cancelled its read: the next preroll reads into the same
// blocks and finds its own bytes there, not a late write of the cancelled reads.
TEST_F(VideoScheduleTest, FakeCodecBlocksFreedAfterTheirReadsAreCancelledServeTheNextPreroll) {
    FreeKeptCodecMemoryBlocks();
    CountingDataHandler dh;
    dh.holdScheduled = true;
    dh.neverComplete = true;
    dh.cancelStatus = kErrReadCancelled;
    TrackSpec spec;
    spec.counting = &dh;
    Video1Globals* g = Build(spec);
    ASSERT_NE(nullptr, g);
    g->maxChunkCacheBytes = 1;
    ASSERT_EQ(kErrNone, MediaPreRoll(mh_, 0, 0x10000));
    std::vector<Ptr> first;
    for (auto* e = video::QueueHead(g); e; e = e->next) {
        ASSERT_EQ(video::kMemoryFakeCodec, e->memoryKind);
        ASSERT_FALSE(e->loaded.load());
        first.push_back(e->ownData);
    }
    ASSERT_EQ(8u, first.size());
    ASSERT_EQ(8u, dh.PendingCount());
    video::EmptyScheduleQueue(g, false);
    EXPECT_EQ(8, dh.cancels);
    EXPECT_EQ(0u, dh.PendingCount()) << "no read still names a block";
    auto* pool = static_cast<video::FakeCodecMemory*>(g->fakeCodecMemory);
    ASSERT_NE(nullptr, pool);
    EXPECT_EQ(8, pool->purged);
    EXPECT_EQ(0u, KeptCodecMemoryBytes()) << "a purged block stays the pool's";
    video::DisposePurgedFakeCodecMemory(g);  // as a stop does
    EXPECT_EQ(0, pool->held);
    EXPECT_GE(KeptCodecMemoryBytes(), 8u * kFrameBytes);
    dh.holdScheduled = false;
    dh.neverComplete = false;
    ASSERT_EQ(kErrNone, MediaPreRoll(mh_, 0, 0x10000));
    LoadAll(g);
    int again = 0;
    for (auto* e = video::QueueHead(g); e; e = e->next) {
        SCOPED_TRACE("sample " + std::to_string(e->sampleNumber));
        ASSERT_TRUE(e->loaded.load());
        again += std::find(first.begin(), first.end(), e->ownData) != first.end();
        EXPECT_EQ(0, std::memcmp(TestFrame(e->sampleNumber - 1).data(), BytesOfElement(e), kFrameBytes));
    }
    EXPECT_EQ(8, again);
    video::EmptyScheduleQueue(g, false);
    DisposeMovies();
    CountingDataHandler::current = nullptr;
    FreeKeptCodecMemoryBlocks();
}

TEST_F(VideoScheduleTest, APassStoppedForWantOfMemoryWaitsForMemoryGivenBack) {
    CountingDataHandler dh;
    TrackSpec spec{1000, 10, 60, 0};  // 60 samples of 6 movie units, only the first a sync sample
    spec.counting = &dh;
    Video1Globals* g = Build(spec);
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(100, g->scheduleElementCount);
    g->maxChunkCacheBytes = 1;
    ASSERT_EQ(kErrNone, MediaPreRoll(mh_, 0, 0x10000));
    LoadAll(g);
    ASSERT_EQ(32u, QueueOf(g).size());
    EXPECT_EQ(32 * 6, g->nextScheduleTime);
    EXPECT_EQ(31, static_cast<int>(g->nonSyncRunLength));  // samples 2 to 32
    g->rate = 0x10000;
    g->playingForward = true;
    const int asks = dh.fileSizeAsks, reads = dh.reads;
    ASSERT_GT(asks, 0);  // each chunk's size is checked against the file's
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(kErrNone, video::VideoSchedule(g, 6 * i, 600, false, 600));
    EXPECT_EQ(asks, dh.fileSizeAsks);
    EXPECT_EQ(reads, dh.reads);
    EXPECT_EQ(32u, QueueOf(g).size());
    EXPECT_EQ(31, static_cast<int>(g->nonSyncRunLength));
    // The first element's memory given back: the next pass reads sample 33 (and stops at 34).
    video::EmptyScheduleQueueElement(g, video::QueueHead(g), false);
    ASSERT_EQ(kErrNone, video::VideoSchedule(g, 6, 600, false, 600));
    ASSERT_EQ(reads + 1, dh.reads);
    EXPECT_EQ(33, video::QueueTail(g)->sampleNumber);
    ASSERT_FALSE(dh.priorities.empty());
    EXPECT_EQ((100 - 32) << 16, dh.priorities.back());
    EXPECT_EQ(32, static_cast<int>(g->nonSyncRunLength));
    g->rate = 0;
    video::EmptyScheduleQueue(g, false);
    CountingDataHandler::current = nullptr;  // the movie closes after this handler is gone
}

// ---- Reads through data handlers that complete at once, later, with a failure, or never ----

TEST_F(VideoScheduleTest, ChunkReadsThroughEveryKindOfDataHandler) {
    enum Mode { kImmediate, kDeferred, kFailing, kNever };
    struct Case {
        const char* name;
        Mode mode;
        VYStatus preroll;
        int reads;
        size_t queued;
        int loaded;
        int cancels;
    };
    const Case cases[] = {
        {"immediate", kImmediate, kErrNone, 4, 8, 8, 0},
        {"deferred", kDeferred, kErrNone, 4, 8, 8, 0},
        // The failed read is tried again with the 32-bit call; preroll itself answers 0 and the queue
        // stops before the chunk that could not be read.
        {"failing: the last chunk runs past the data", kFailing, kErrNone, 5, 6, 6, 0},
        {"never completing", kNever, kErrNone, 4, 8, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingDataHandler dh;
        dh.holdScheduled = c.mode == kDeferred || c.mode == kNever;
        dh.neverComplete = c.mode == kNever;
        dh.cancelStatus = kErrReadCancelled;
        TrackSpec spec;
        spec.perChunk = 2;
        spec.counting = &dh;
        Video1Globals* g = Build(spec);
        ASSERT_NE(nullptr, g);
        if (c.mode == kFailing) dh.bytes.resize(dh.bytes.size() - 1);
        EXPECT_EQ(c.preroll, MediaPreRoll(mh_, 0, 0x10000));
        // One read per chunk of two samples.
        EXPECT_EQ(c.reads, dh.reads);
        std::vector<Queued> want;
        for (size_t k = 0; k < c.queued; ++k)
            want.push_back({60 * static_cast<SInt32>(k), 60, static_cast<SInt32>(k) + 1});
        EXPECT_EQ(want, QueueOf(g));
        if (c.mode == kDeferred) { EXPECT_FALSE(video::QueueHead(g)->loaded.load()); }
        if (c.mode != kNever) LoadAll(g);
        int loaded = 0;
        for (auto* e = video::QueueHead(g); e; e = e->next) {
            loaded += e->loaded.load();
            if (e->loaded.load()) {
                EXPECT_EQ(0,
                          std::memcmp(TestFrame(e->sampleNumber - 1).data(), BytesOfElement(e), kFrameBytes));
            }
        }
        EXPECT_EQ(c.loaded, loaded);
        // The two samples of a chunk share its handle: the first emptied keeps it for the second.
        auto* first = video::QueueHead(g);
        auto* second = first->next;
        ASSERT_EQ(first->chunkHandle, second->chunkHandle);
        EXPECT_EQ(kFrameBytes, second->offsetInChunk);
        Handle h = first->chunkHandle;
        EXPECT_EQ(2, video::HeaderRefCount(h));
        video::EmptyScheduleQueueElement(g, first, true);
        EXPECT_EQ(1, video::HeaderRefCount(h));
        video::EmptyScheduleQueueElement(g, second, true);
        if (*h) { EXPECT_EQ(0, video::HeaderRefCount(h)); }
        // Reads still outstanding are cancelled as their elements go.
        video::EmptyScheduleQueue(g, false);
        EXPECT_EQ(c.cancels, dh.cancels);
        EXPECT_EQ(0u, dh.PendingCount());
        DisposeMovies();
        CountingDataHandler::current = nullptr;
    }
}

TEST_F(VideoScheduleTest, ReadAheadThatNeverCompletesIsCancelledAfterTheBound) {
    CountingDataHandler dh;
    dh.holdScheduled = true;
    dh.neverComplete = true;
    dh.cancelStatus = kErrReadCancelled;
    TrackSpec spec;
    spec.samples = 4;
    spec.counting = &dh;
    Video1Globals* g = Build(spec);
    ASSERT_NE(nullptr, g);
    DataHScheduleRecord sched{};
    sched.timeNeededBy.scale = 600;
    Handle h = nullptr;
    ASSERT_GE(MediaCCGetChunkDataH(g->target, 2, &h, nullptr, &sched), 0);
    ASSERT_NE(nullptr, h);
    ASSERT_EQ(1u, dh.PendingCount());
    g->pendingReadAhead = h;
    const UInt32 before = TickCount();
    video::WaitForPendingReadAhead(g, true);
    const UInt32 waited = TickCount() - before;
    EXPECT_GE(waited, video::kReadAheadWaitTicks - 1);
    EXPECT_LT(waited, 2 * video::kReadAheadWaitTicks);
    EXPECT_EQ(nullptr, g->pendingReadAhead);
    EXPECT_EQ(1, dh.cancels);
    EXPECT_EQ(0u, dh.PendingCount());
    DisposeMovies();
    CountingDataHandler::current = nullptr;
}

// ---- Frames through the queue ----

TEST_F(VideoScheduleTest, DroppedFrameWhilePlayingCountsAStallAndShowsNothing) {
    Video1Globals* g = Build({});
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(kErrNone, MediaPreRoll(mh_, 0, 0x10000));
    auto* e = video::QueueHead(g);
    ASSERT_NE(nullptr, e);
    g->rate = 0x10000;
    g->shownSampleNum = 0;
    const UInt32 stalls = g->stallCount;
    g->pendingDecompressions = 2;
    e->decoding = 1;
    video::FrameDoneProc1(kErrNone, kVYDoneDestination | kVYDoneFrameDropped,
                          reinterpret_cast<RefConType>(e));
    EXPECT_EQ(stalls + 1, g->stallCount.load());
    EXPECT_EQ(0, g->shownSampleNum.load());
    EXPECT_EQ(1, g->pendingDecompressions);
    EXPECT_TRUE(e->done.load());
    EXPECT_FALSE(e->decoding.load());
    // A frame shown: the shown sample and the drawn count follow.
    auto* second = e->next;
    second->decoding = 1;
    video::FrameDoneProc1(kErrNone, kVYDoneDestination, reinterpret_cast<RefConType>(second));
    EXPECT_EQ(2, g->shownSampleNum.load());
    EXPECT_EQ(2, g->lastCompletedSampleNum.load());
    // The pipeline ran dry while playing.
    EXPECT_EQ(stalls + 2, g->stallCount.load());
    g->rate = 0;
}

TEST_F(VideoScheduleTest, AsyncDisplaysDecodeQueuedFramesAndASynchronousFrameFlushesThem) {
    vistrel::test::TestCodecLog& log = vistrel::test::TestCodecs();
    Handle d = nullptr;
    Video1Globals* g = nullptr;
    {
        TrackSpec spec;
        g = Build(spec);
    }
    ASSERT_NE(nullptr, g);
    // Decode through the queue codec, which holds timed frames until told.
    ASSERT_EQ(kErrNone, MediaSTGetSampleDescription(g->target, 1, &d));
    StoreBE32(reinterpret_cast<uint8_t*>(*d) + 4, vistrel::test::kTestQueueSubType);
    ASSERT_EQ(kErrNone, MediaPreRoll(mh_, 0, 0x10000));
    LoadAll(g);
    log.Clear();
    g->rate = 0x10000;
    g->playingForward = true;
    g->shownSampleNum = 0;
    g->noAsyncDisplay = false;
    TimeBase tb = g->timeBase;
    ASSERT_NE(nullptr, tb);
    const SInt32 result = video::ScheduleAsyncFrameDisplay(g, 0, true);
    EXPECT_EQ(0, result);
    const SInt32 started = video::PendingDecompressions(g);
    EXPECT_GT(started, 0);
    int decoding = 0;
    for (auto* e = video::QueueHead(g); e; e = e->next)
        decoding += e->decoding.load();
    EXPECT_EQ(started, decoding);
    // A synchronous frame: the outstanding ones are flushed (their completions come, failed).
    auto* last = video::QueueTail(g);
    CodecFlags out = 0;
    EXPECT_EQ(kErrNone, video::DecompressVideoFrame1(g, 1, *last->chunkHandle + last->dataOffset,
                                                  last->sampleSize, 0, &out, nullptr, last->trackTime,
                                                  last->duration, false, last->sampleNumber, -1, 0));
    EXPECT_EQ(0, video::PendingDecompressions(g));
    for (auto* e = video::QueueHead(g); e; e = e->next)
        EXPECT_FALSE(e->decoding.load()) << "sample " << e->sampleNumber;
    g->rate = 0;
}

TEST_F(VideoScheduleTest, EmptyingGivesUpOnACompletionAfter179TicksAndFlushes) {
    Handle d = nullptr;
    Video1Globals* g = Build({});
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(kErrNone, MediaSTGetSampleDescription(g->target, 1, &d));
    StoreBE32(reinterpret_cast<uint8_t*>(*d) + 4, vistrel::test::kTestQueueSubType);
    ASSERT_EQ(kErrNone, MediaPreRoll(mh_, 0, 0x10000));
    LoadAll(g);
    g->rate = 0x10000;
    g->shownSampleNum = 0;
    ASSERT_EQ(0, video::ScheduleAsyncFrameDisplay(g, 0, true));
    auto* head = video::QueueHead(g);
    ASSERT_TRUE(head->decoding.load());
    const UInt32 before = TickCount();
    video::EmptyScheduleQueueElement(g, head, true);
    const UInt32 waited = TickCount() - before;
    EXPECT_GE(waited, video::kDecodeWaitTicks - 1);
    EXPECT_LT(waited, 2 * video::kDecodeWaitTicks);
    // The flush brought the completion before the element went back to the free list.
    EXPECT_FALSE(head->decoding.load());
    EXPECT_EQ(head, g->freeScheduleElements);
    g->rate = 0;
}

// ---- ffmpeg's movies against ffprobe's packets ----

class VideoScheduleFixtureTest : public VideoHandlerTest {};

TEST_F(VideoScheduleFixtureTest, QueuedElementsMatchFfprobePackets) {
    for (const char* name : {"avc_aac.mov", "avc_aac_offset.mov", "multidesc.mov"}) {
        SCOPED_TRACE(name);
        const std::string base = std::string(name).substr(0, std::string(name).size() - 4);
        const JsonValue packets = ReadJsonFile(kMovieData + base + ".packets.json")["packets"];
        Movie movie = OpenMovie(kMovieData + name);
        ASSERT_NE(nullptr, movie);
        ComponentInstance mh = VideoHandlerOf(movie);
        ASSERT_NE(nullptr, mh);
        auto* g = Record<Video1Globals>(mh);
        ASSERT_EQ(kErrNone, MediaPreRoll(mh, 0, 0x10000));
        ComponentInstance dh = nullptr;
        MediaSTGetChunkDataHandler(g->target, 1, &dh);
        for (int i = 0; i < 2000; ++i) {
            bool all = true;
            for (auto* e = video::QueueHead(g); e; e = e->next)
                all = all && e->loaded.load();
            if (all) break;
            if (dh && i == 0) DataHFinishData(dh, nullptr, false);
            if (dh) DataHTask(dh);
            VYMLYieldCPUTime(1);
        }
        std::vector<const JsonValue*> video;
        for (size_t i = 0; i < packets.size(); ++i)
            if (packets[i]["stream_index"].asInt() == 0) video.push_back(&packets[i]);
        std::vector<TrackEditInfo> edits;
        for (SInt32 i = 1; i <= GetTrackEditCount(g->track); ++i) {
            TrackEditInfo info{};
            ASSERT_EQ(kErrNone, GetTrackEditInfo(g->track, i, &info));
            if (info.mediaTime != -1) edits.push_back(info);
        }
        ASSERT_FALSE(edits.empty());
        // The edit that shows a decode time (a sample before every edit belongs to the first).
        auto editOf = [&](SInt64 dts) {
            for (const TrackEditInfo& e : edits)
                if (dts < e.mediaTime + e.mediaDuration) return e;
            return edits.back();
        };
        int count = 0;
        for (auto* e = video::QueueHead(g); e; e = e->next, ++count) {
            SCOPED_TRACE("sample " + std::to_string(e->sampleNumber));
            ASSERT_GE(e->sampleNumber, 1);
            ASSERT_LE(static_cast<size_t>(e->sampleNumber), video.size());
            const JsonValue& p = *video[static_cast<size_t>(e->sampleNumber - 1)];
            EXPECT_EQ(std::stoll(p["size"].asString()), e->sampleSize);
            UInt32 chunkSize = 0;
            SInt64 chunkOffset = 0;
            ASSERT_EQ(kErrNone, MediaSTGetChunkOffset64Size(g->target, static_cast<UInt32>(e->chunkNumber),
                                                         &chunkSize, &chunkOffset));
            EXPECT_EQ(std::stoll(p["pos"].asString()), chunkOffset + e->offsetInChunk);
            EXPECT_EQ(p["flags"].asString()[0] == 'K', e->syncSample != 0);
            const SInt64 dts = p["dts"].asInt();
            const TrackEditInfo edit = editOf(dts);
            const auto toMovie = [&](SInt64 v) { return v * g->movieTimeScale / g->mediaTimeScale; };
            const SInt64 start = toMovie(std::max<SInt64>(0, dts - edit.mediaTime)) + edit.trackStart;
            const SInt64 cut = dts < edit.mediaTime ? toMovie(edit.mediaTime - dts) : 0;
            const SInt64 duration = std::min(std::max<SInt64>(0, toMovie(p["duration"].asInt()) - cut),
                                             edit.trackStart + edit.trackDuration - start);
            EXPECT_EQ(start, e->trackTime);
            EXPECT_EQ(duration, e->duration);
            EXPECT_EQ(dts < edit.mediaTime, e->beforeEdit != 0);
            ASSERT_TRUE(e->loaded.load());
            EXPECT_EQ("MD5:" + MD5::Hex(BytesOfElement(e), static_cast<size_t>(e->sampleSize)),
                      p["data_hash"].asString());
        }
        EXPECT_GT(count, 0);
        video::EmptyScheduleQueue(g, false);
    }
}

}  // namespace

// The queued data reaches as far as the last loaded element past the movie time in the direction of play.
TEST_F(VideoScheduleTest, QueuedDataIsTheLoadedStretchAheadOfTheMovieTime) {
    Video1Globals* g = Build({});
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(kErrNone, MediaPreRoll(mh_, 0, 0x10000));
    LoadAll(g);
    ASSERT_EQ(8u, QueueOf(g).size());  // samples of 60 movie units (100 ms) from 0 to 480
    // The handler reads the time from a time base of the test's (the movie's own would tell the handler
    // of each jump, and it would empty its queue).
    TimeBase movieBase = g->timeBase;
    TimeBase tb = NewTimeBase();
    g->timeBase = tb;
    struct Row {
        TimeValue now;
        bool forward;
        int unloaded;  // an element taken for not loaded (1-based), 0 none
        SInt32 ms;
    };
    const Row rows[] = {
        {0, true, 0, 800},    {200, true, 0, 466},  {480, true, 0, 0},  {0, true, 8, 700},
        {0, true, 4, 800},    {300, false, 0, 100}, {30, false, 0, 0},  {300, false, 4, 200},
        {300, false, 3, 100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "now " << r.now << (r.forward ? " forward" : " backward") << " unloaded "
                                        << r.unloaded);
        SetTimeBaseValue(tb, r.now, 600);
        g->playingForward = r.forward;
        int k = 1;
        for (auto* e = video::QueueHead(g); e; e = e->next, ++k)
            e->loaded.store(k == r.unloaded ? 0 : 1);
        SInt32 ms = -1;
        ASSERT_EQ(kErrNone, MediaCurrentMediaQueuedData(mh_, &ms));
        EXPECT_EQ(r.ms, ms);
    }
    EXPECT_EQ(kErrParam, MediaCurrentMediaQueuedData(mh_, nullptr));
    g->timeBase = movieBase;
    g->playingForward = true;
    DisposeTimeBase(tb);
}
