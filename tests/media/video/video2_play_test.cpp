// The second video handler's load queue and movies task on the test copier's tracks, played into a
// test visual context on the hand-stepped clock: frames reach the context in order with their
// times, only sync samples above the key-frame trigger, an empty first edit is announced once, late
// frames are dropped, the half-second skip is reported once per skip, a must-draw with nothing to
// draw answers 0x40, a looping movie keeps the passes apart, and the decompressor's trailing bytes
// follow a frame's own bytes in the handler's memory. Into a world: the next chunk read ahead of a
// frame decoded now, and a description that changes mid-track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/log.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_visual_context.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/settings/settings.h"
#include "media/video/video_mentor.h"
#include "tests/media/video/video_schedule_fixture.h"
#include "tests/support/test_visual_context.h"
#include "tests/support/test_data.h"

namespace {

using vistrel::test::TestVisualContext;
using E = video::VideoScheduleElement2;

constexpr SInt32 kFrame = 60;  // movie units of one sample (scale 600, media 10, duration 1)

class Video2PlayTest : public VideoScheduleTest {
  protected:
    void SetUp() override {
        VideoScheduleTest::SetUp();
        VYHandClockSetMicros(0);
    }
    // The track on the second handler, playing into the test context on the hand clock.
    Video2Globals* Play(const TrackSpec& spec) {
        Video2Globals* g = Build<Video2Globals>(spec);
        if (!g) return nullptr;
        EXPECT_EQ(kErrNone, VYSetMovieHandClock(movie_));
        EXPECT_EQ(kErrNone, SetMovieVisualContext(movie_, context_.context()));
        EXPECT_EQ(context_.context(), g->visualContext);
        return g;
    }
    void TearDown() override {
        if (movie_) SetMovieVisualContext(movie_, nullptr);
        VideoScheduleTest::TearDown();
    }
    SInt32 Task(SInt32 flags = 0) {
        SInt32 out = 0;
        EXPECT_EQ(kErrNone, MediaMoviesTask(mh_, flags, &out, GetMovieTime(movie_, nullptr), nullptr));
        return out;
    }
    // The first byte of each frame the context received (the sample number for the copier's
    // frames), 0 for an empty frame's placeholder.
    std::vector<int> Received() {
        std::vector<int> out;
        for (const TestVisualContext::Enqueued& e : context_.Frames()) {
            if (e.null) {
                out.push_back(0);
                continue;
            }
            auto* pb = static_cast<FWPixelBufferRef>(e.buffer);
            int first = -1;
            if (FWPixelBufferLockBaseAddress(pb, kFWPixelBufferLock_ReadOnly) == kErrNone) {
                first = *static_cast<const UInt8*>(FWPixelBufferGetBaseAddress(pb));
                FWPixelBufferUnlockBaseAddress(pb, kFWPixelBufferLock_ReadOnly);
            }
            out.push_back(first);
        }
        return out;
    }
    size_t Distinct() {
        std::vector<int> got = Received();
        got.erase(std::unique(got.begin(), got.end()), got.end());
        return got.size();
    }
    static std::vector<E*> Elements(void* head) {
        std::vector<E*> out;
        for (auto* e = static_cast<E*>(head); e; e = e->next)
            out.push_back(e);
        return out;
    }

    TestVisualContext context_;
};

TEST_F(Video2PlayTest, FramesReachTheContextInOrderWithTheirTimes) {
    Video2Globals* g = Play(TrackSpec{});
    ASSERT_NE(nullptr, g);
    SetMovieTimeValue(movie_, 0);
    EXPECT_EQ(0x01, Task(0x08) & 0x01);  // the still at 0, shown through a non-scheduled display
    ASSERT_EQ(kErrNone, PrerollMovie(movie_, 0, 0x10000));
    SetMovieRate(movie_, 0x10000);
    // Each step waits (boundedly) for the frames due by then: the codec's callbacks deliver them on
    // the host's threads.
    for (int step = 0; step < 40 && GetMovieTime(movie_, nullptr) < 8 * kFrame; ++step) {
        Task();
        VYHandClockAdvance(25000);
        const size_t due =
            static_cast<size_t>(std::min<SInt32>(8, GetMovieTime(movie_, nullptr) / kFrame + 1));
        for (int i = 0; i < 500 && Distinct() < due; ++i)
            VYMLYieldCPUTime(1);
    }
    SetMovieRate(movie_, 0);
    // Every sample once, in order (the still first), each with its own time.
    std::vector<int> want{1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<int> got = Received();
    got.erase(std::unique(got.begin(), got.end()), got.end());
    EXPECT_EQ(want, got);
    for (const TestVisualContext::Enqueued& e : context_.Frames())
        if (e.timed && !e.null) {
            EXPECT_EQ(0, e.value % kFrame) << e.value;
        }
}

// With key frames allowed alone ("AllowOnlyKeyFrames"), a rate at or above the trigger (just over 1)
// shows the sync samples only; below it every sample.
TEST_F(Video2PlayTest, AboveTheKeyFrameTriggerOnlySyncSamplesAreShown) {
    struct Case {
        Fixed rate;
        std::vector<int> shown;
    };
    const Case cases[] = {{0x10000, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, {0x20000, {1, 4, 7}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        VYSetDebugKey(nullptr, "AllowOnlyKeyFrames", "1");
        TrackSpec spec;
        spec.samples = 9;
        spec.keyEvery = 3;  // 1, 4 and 7
        Video2Globals* g = Play(spec);
        VYSetDebugKey(nullptr, "AllowOnlyKeyFrames", nullptr);
        ASSERT_NE(nullptr, g);
        ASSERT_TRUE(g->allowOnlyKeyFrames);
        const size_t before = context_.Frames().size();
        // The distinct frames of this case so far.
        auto shown = [&] {
            std::vector<int> got = Received();
            got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(before));
            got.erase(std::unique(got.begin(), got.end()), got.end());
            return got;
        };
        // The frames due by a movie time: those of c.shown at or before its sample.
        auto due = [&](TimeValue t) {
            const int sample = std::min(9, static_cast<int>(t / kFrame) + 1);
            return static_cast<size_t>(
                std::count_if(c.shown.begin(), c.shown.end(), [&](int n) { return n <= sample; }));
        };
        VYHandClockSetMicros(0);
        SetMovieTimeValue(movie_, 0);
        Task(0x08);
        ASSERT_EQ(kErrNone, PrerollMovie(movie_, 0, c.rate));
        SetMovieRate(movie_, c.rate);
        for (int step = 0; step < 80 && GetMovieTime(movie_, nullptr) < 9 * kFrame; ++step) {
            Task();
            VYHandClockAdvance(25000);
            // Each step waits (boundedly) for the frames due by then, which the host's threads deliver.
            for (int i = 0; i < 500 && shown().size() < due(GetMovieTime(movie_, nullptr)); ++i)
                VYMLYieldCPUTime(1);
        }
        SetMovieRate(movie_, 0);
        EXPECT_EQ(c.shown, shown());
        SetMovieVisualContext(movie_, nullptr);
        DisposeMovies();
        movie_ = nullptr;
    }
}

// Reading whole chunks (play hint 0x1000000), a frame decoded now (stopped, into a world) has the
// next chunk read ahead; the next frame's load takes that read (its cache handle, loaded) and
// reads the chunk after.
TEST_F(Video2PlayTest, WholeChunksReadTheNextChunkAheadOfAFrameDecodedNow) {
    Video2Globals* g = Build<Video2Globals>(TrackSpec{});  // a chunk a sample
    ASSERT_NE(nullptr, g);
    const Rect box{0, 0, kFrameSide, kFrameSide};
    GWorldPtr world = nullptr;
    ASSERT_EQ(kErrNone, NewGWorld(&world, 32, &box, nullptr, nullptr, 0));
    LockPixels(GetGWorldPixMap(world));
    SetMovieGWorld(movie_, world, nullptr);
    ASSERT_EQ(kErrNone, MediaSetPlayHints(mh_, 0x1000000, 0x1000000));
    SetMovieTimeValue(movie_, 0);
    EXPECT_EQ(0x01, Task(0x08) & 0x01);
    Handle ahead = g->pendingReadAhead;
    ASSERT_NE(nullptr, ahead);
    EXPECT_EQ(2u, video::HeaderChunk(ahead));
    SetMovieTimeValue(movie_, kFrame + 5);
    EXPECT_EQ(0x01, Task(0x08) & 0x01);
    ASSERT_NE(nullptr, g->pendingReadAhead);
    EXPECT_EQ(3u, video::HeaderChunk(g->pendingReadAhead));
    Handle cached = nullptr;
    ASSERT_GE(MediaCCGetChunkCacheHandle(g->target, 2, &cached, 0), 0);
    EXPECT_EQ(ahead, cached);
    EXPECT_NE(0, video::HeaderLoaded(cached));
    EXPECT_EQ(2, *reinterpret_cast<const UInt8*>(GetPixBaseAddr(GetGWorldPixMap(world))));
    SetMovieGWorld(movie_, nullptr, nullptr);
    DisposeMovies();
    movie_ = nullptr;
    DisposeGWorld(world);
}

// A track whose description changes mid-track (1, 1, 2, 2, 1; the second of another vendor, so no
// sequence of the first serves it), drawn stopped frame by frame into a world: each frame through
// a sequence for its own description.
TEST_F(Video2PlayTest, ADescriptionChangingMidTrackDrawsEveryFrameIntoAWorld) {
    const std::vector<uint8_t> first = TestDescription(vistrel::test::kTestCopierSubType);
    std::vector<uint8_t> second = first;
    std::memcpy(second.data() + 20, "tVnd", 4);
    Video2Globals* g = MakeTrack<Video2Globals>({first, second}, {1, 1, 2, 2, 1});
    ASSERT_NE(nullptr, g);
    const Rect box{0, 0, kFrameSide, kFrameSide};
    GWorldPtr world = nullptr;
    ASSERT_EQ(kErrNone, NewGWorld(&world, 32, &box, nullptr, nullptr, 0));
    LockPixels(GetGWorldPixMap(world));
    SetMovieGWorld(movie_, world, nullptr);
    const TimeValue frame = GetMovieTimeScale(movie_) / 10;
    std::vector<int> drawn, descs;
    for (int k = 0; k < 5; ++k) {
        SetMovieTimeValue(movie_, k * frame + frame / 2);
        EXPECT_EQ(0x01, Task(0x08) & 0x01) << k;
        drawn.push_back(*reinterpret_cast<const UInt8*>(GetPixBaseAddr(GetGWorldPixMap(world))));
        descs.push_back(g->sequenceDescIndex);
    }
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), drawn);
    EXPECT_EQ((std::vector<int>{1, 1, 2, 2, 1}), descs);
    SetMovieGWorld(movie_, nullptr, nullptr);
    DisposeMovies();
    movie_ = nullptr;
    DisposeGWorld(world);
}

TEST_F(Video2PlayTest, AnEmptyFirstEditIsAnnouncedOnceAndNotOfferedToTheMentor) {
    TrackSpec spec;
    spec.edits = {{-1, 3 * kFrame}, {0, 8}};
    Video2Globals* g = Play(spec);
    ASSERT_NE(nullptr, g);
    // The first sample, after the empty edit (the session is made for it).
    SetMovieTimeValue(movie_, 3 * kFrame);
    Task(0x08);
    ASSERT_EQ((std::vector<int>{1}), Received());
    // Back in the empty edit: one empty frame at its start, however many tasks.
    SetMovieTimeValue(movie_, kFrame);
    MediaTimeChanged(mh_, kFrame);
    Task(0x08);
    Task(0x08);
    Task();
    const std::vector<TestVisualContext::Enqueued> frames = context_.Frames();
    ASSERT_EQ(2u, frames.size());
    EXPECT_TRUE(frames[1].null);
    EXPECT_EQ(0, frames[1].value);
    EXPECT_EQ(1, g->lastEmptyEditQueued);
    // A time change forgets it: announced again.
    MediaTimeChanged(mh_, kFrame);
    Task(0x08);
    EXPECT_EQ((std::vector<int>{1, 0, 0}), Received());
}

TEST_F(Video2PlayTest, LateFramesAreDropped) {
    Video2Globals* g = Play(TrackSpec{});
    ASSERT_NE(nullptr, g);
    Task(0x08);  // stopped at 0: the mentor and the session are made
    SetMovieRate(movie_, 0x10000);
    ComponentInstance dh = nullptr;
    ASSERT_EQ(kErrNone, MediaSTGetChunkDataHandler(g->target, 1, &dh));
    struct Case {
        const char* name;
        SInt32 now;             // movie time
        SInt32 sample;          // queued for its own edit
        SInt32 imageQueueLate;  // milliseconds the image queue reported
        VYStatus result;
    };
    const Case cases[] = {
        {"wholly past", 4 * kFrame, 2, 0, kErrCodecCantQueue},
        {"ahead, but the image queue is over two seconds late", kFrame, 4, 2500, kErrCodecCantQueue},
        {"ahead", kFrame, 5, 0, kErrNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetMovieTimeValue(movie_, c.now);
        MediaTimeChanged(mh_, c.now);
        g->needsDecode = false;
        g->noAsyncDisplay = false;
        g->imageQueueLateness = c.imageQueueLate;
        // Loaded first: a frame not in memory is refused before its lateness is looked at.
        ASSERT_EQ(kErrNone, video::LoadAFrame(g, c.sample, 1, false));
        DataHFinishData(dh, nullptr, false);
        bool drew = false;
        EXPECT_EQ(c.result, video::QueueAFrame(g, c.sample, 1, c.now, true, true, false, 0, &drew));
        const bool dropped = c.result != kErrNone;
        EXPECT_EQ(dropped, g->needsDecode.load());
        EXPECT_EQ(0, g->imageQueueLateness.load());
        // A dropped frame that had just entered the queue is emptied at once.
        bool listed = false;
        for (E* e : Elements(g->scheduleQueue))
            listed = listed || e->sampleNumber == c.sample;
        EXPECT_EQ(!dropped, listed);
    }
    SetMovieRate(movie_, 0);
}

TEST_F(Video2PlayTest, HalfSecondSkipIsReportedOncePerSkip) {
    TrackSpec spec;
    spec.samples = 40;
    Video2Globals* g = Play(spec);
    ASSERT_NE(nullptr, g);
    g->reportFrameDrops = true;
    ASSERT_EQ(kErrNone, PrerollMovie(movie_, 0, 0x10000));
    SetMovieRate(movie_, 0x10000);
    Task();
    HostLogCapture log;
    // The session was primed and nothing is outstanding: the queue ran dry.
    auto dry = [&] {
        g->sequencePrimed = true;
        g->needsDecode = false;
        g->frameQueued = false;
    };
    testing::internal::CaptureStdout();
    dry();
    Task();
    EXPECT_TRUE(g->skippingAhead);
    EXPECT_EQ(GetMovieTime(movie_, nullptr) + 300, g->skipTarget);
    // Still before the target: no second skip.
    dry();
    Task();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("VideoMedia skipping a half second because the queue is empty  \n", out);
    EXPECT_EQ((std::vector<std::string>{"VideoMedia skipping a half second because the queue is empty"}),
              log.SystemLogLines());
    // A skip that stops at the segment's end is not reported.
    MediaTimeChanged(mh_, 0);
    EXPECT_FALSE(g->skippingAhead);
    SetMovieTimeValue(movie_, 40 * kFrame - 100);
    testing::internal::CaptureStdout();
    dry();
    Task();
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ(g->activeSegmentEnd, g->skipTarget);
    SetMovieRate(movie_, 0);
}

TEST_F(Video2PlayTest, MustDrawWithNothingToDrawAnswers0x40) {
    TrackSpec spec;
    spec.edits = {{-1, 3 * kFrame}, {0, 8}};
    Video2Globals* g = Play(spec);
    ASSERT_NE(nullptr, g);
    SetMovieTimeValue(movie_, kFrame);
    EXPECT_EQ(0x40, Task(0x08) & 0x40);
    SetMovieTimeValue(movie_, 4 * kFrame);
    EXPECT_EQ(0x01, Task(0x08) & 0x41);
}

TEST_F(Video2PlayTest, LoopingMovieLoadsTheNextPassUnderItsOwnIdentifier) {
    // The identifiers: the edit index, + 0x7FFFFFFF on odd passes, the next pass's for a wrapped
    // part; each decodes back to the edit index.
    struct Id {
        SInt32 parity;
        bool wrapped;
        UInt32 id;
    };
    for (const Id& c : {Id{0, false, 3}, Id{1, false, 0x80000002}, Id{0, true, 0x80000002}, Id{1, true, 3}}) {
        EXPECT_EQ(c.id, video::EditIdentifier(3, c.parity, c.wrapped));
        EXPECT_EQ(3u, video::EditIndexOfIdentifier(c.id));
    }
    Video2Globals* g = Play(TrackSpec{});
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(kErrNone, MediaSetPlayHints(mh_, 0x2, 0x2));  // looping
    ASSERT_TRUE(g->loopNotPalindrome);
    ASSERT_EQ(kErrNone, PrerollMovie(movie_, 6 * kFrame, 0x10000));
    SetMovieRate(movie_, 0x10000);
    video::DoWhatTheMentorTellsUs(g, 6 * kFrame, 10 * kFrame, video::kMentorLoad, nullptr, nullptr);
    struct Loaded {
        int sample;
        UInt32 id;
        bool wrapped;
        bool operator==(const Loaded&) const = default;
    };
    std::vector<Loaded> loaded;
    for (E* e : Elements(g->loadQueue))
        loaded.push_back({e->sampleNumber, e->editId[0], e->wrapped != 0});
    // Sample 8 of this pass (7 was queued by the preroll), then 1 and 2 of the next pass.
    const UInt32 next = video::EditIdentifier(1, g->loopPassParity, true);
    EXPECT_NE(1u, next);
    EXPECT_EQ((std::vector<Loaded>{{8, 1, false}, {1, next, true}, {2, next, true}}), loaded);
    SetMovieRate(movie_, 0);
}

// A decompressor for the copier's frames that publishes the bytes to put behind every frame.
constexpr UInt8 kTrailing[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x51};
VYStatus TrailingCodecEntry(ComponentParameters*, void*) {
    return kErrBadComponentSelector;
}

TEST_F(Video2PlayTest, TrailingBytesFollowTheFramesOwnBytes) {
    const ComponentResourceSpec sent{FourCC("sent"), 1, kTrailing, sizeof kTrailing, true};
    ComponentRegistration r{{FourCC("imdc"), vistrel::test::kTestCopierSubType, FourCC("tTrl"), 0, 0},
                            TrailingCodecEntry,
                            "Trailing bytes",
                            nullptr,
                            1};
    r.resources = {&sent, 1};
    Component trailing = RegisterComponentWithEntry(r);
    ASSERT_NE(nullptr, trailing);
    struct Case {
        const char* name;
        bool playing;
        SInt32 chunkCacheBytes;
        UInt8 kind;
        bool world;  // into a world (a sequence table) instead of the visual context
    };
    // Stopped, a chunk of several samples gives the sample alone a heap block; playing, a sample
    // too large for the chunk cache reads its chunk into fake codec memory.
    const Case cases[] = {{"heap block", false, 1 << 20, video::kMemoryHeapBlock, false},
                          {"fake codec memory", true, 1, video::kMemoryFakeCodec, false},
                          // With a sequence for the description, its codec memory holds the chunk.
                          {"codec memory of a world's sequence", false, 1 << 20, video::kMemoryCodec, true}};
    const Rect box{0, 0, kFrameSide, kFrameSide};
    GWorldPtr world = nullptr;
    ASSERT_EQ(kErrNone, NewGWorld(&world, 32, &box, nullptr, nullptr, 0));
    LockPixels(GetGWorldPixMap(world));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackSpec spec;
        spec.perChunk = 4;
        Video2Globals* g = c.world ? Build<Video2Globals>(spec) : Play(spec);
        ASSERT_NE(nullptr, g);
        if (c.world) {
            SetMovieGWorld(movie_, world, nullptr);
            Task(0x08);  // the sequence for the description
        }
        g->maxChunkCacheBytes = c.chunkCacheBytes;
        ASSERT_EQ(kErrNone, PrerollMovie(movie_, 0, 0x10000));
        if (c.playing) SetMovieRate(movie_, 0x10000);
        g->prerolled = false;
        video::EmptyScheduleQueue(g, false);
        VYVideoMentorReset(g->mentor);
        const SInt32 t = kFrame + 5;  // sample 2, the second of its chunk
        video::DoWhatTheMentorTellsUs(g, t, c.playing ? t + kFrame : t, video::kMentorLoad, nullptr, nullptr);
        E* e = nullptr;
        for (E* x : Elements(g->loadQueue))
            if (x->sampleNumber == 2) e = x;
        ASSERT_NE(nullptr, e);
        ASSERT_EQ(c.kind, e->memoryKind);
        ComponentInstance dh = nullptr;
        MediaSTGetChunkDataHandler(g->target, static_cast<UInt32>(e->chunkNumber), &dh);
        if (dh) DataHFinishData(dh, nullptr, false);
        const UInt8* bytes = reinterpret_cast<const UInt8*>(e->ownData) + e->dataOffset + e->offsetInChunk;
        const SInt32 dataEnd = e->memoryKind == video::kMemoryHeapBlock ? e->sampleSize : 4 * kFrameBytes;
        EXPECT_EQ(2, bytes[0]);
        EXPECT_EQ(2, bytes[e->sampleSize - 1]);
        if (c.kind != video::kMemoryCodec) {
            EXPECT_EQ(0, std::memcmp(reinterpret_cast<const UInt8*>(e->ownData) + e->dataOffset + dataEnd,
                                     kTrailing, sizeof kTrailing));
        }
        // With a sequence table the bytes are kept in the description's entry, else in the instance.
        const video::SequenceEntry2* entry =
            video::SequenceEntryAt(g, video::MappedDescIndex(g, e->sampleDescIndex));
        if (c.world) {
            ASSERT_NE(nullptr, entry);
            EXPECT_EQ(1, entry->trailingFetched);
            EXPECT_NE(nullptr, entry->trailingBytes);
        } else {
            EXPECT_NE(nullptr, g->trailingBytes);
        }
        SetMovieRate(movie_, 0);
        SetMovieVisualContext(movie_, nullptr);
        DisposeMovies();
        movie_ = nullptr;
    }
    DisposeGWorld(world);
    UnregisterComponent(trailing);
}

}  // namespace

namespace {

// What the codec base reports of each frame number through the process-wide trace procedure: the
// frames begun (handed to the H.264 decompressor, not to the transfer codec after it) and those drawn (the
// draw's start). A sequence made while the procedure is set may get it as its own too; the base calls both
// with the same record, counted once.
struct FrameTrace {
    std::mutex lock;
    std::map<SInt32, int> begun, drawn;
    BaseCodecTraceRecord last{};
    const BaseCodecTraceRecord* lastAt = nullptr;
    static void Proc(BaseCodecTraceRecord* r, RefConType refCon) {
        auto* t = reinterpret_cast<FrameTrace*>(refCon);
        std::lock_guard<std::mutex> hold(t->lock);
        if (r->codecType != FourCC("avc1")) return;
        if (r == t->lastAt && r->event == t->last.event && r->frameNumber == t->last.frameNumber) return;
        t->lastAt = r;
        t->last = *r;
        if (r->event == FourCC("<beg")) ++t->begun[r->frameNumber];
        if (r->event == FourCC("befo")) ++t->drawn[r->frameNumber];
    }
};

// H.264 with B pictures into a world (tests/data/video/make_h264.sh; the second file is the first with a
// sample-dependency table that marks the B pictures droppable): each of the 250 samples is drawn once, and
// handed to the decompressor at most twice (a P picture decoded ahead of the B pictures before it is shown
// later from its decoded picture); the first sample once. Without the table every picture may be a
// reference, and the handler used to decode again from the sync sample for each reference frame it showed.
TEST(Video2H264Play, EverySampleOfALongGopIsDecodedOnceIntoAWorld) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    for (const char* name : {"h264b250.mov", "h264b250_sdtp.mov"}) {
        SCOPED_TRACE(name);
        FrameTrace trace;
        RefConType proc = reinterpret_cast<RefConType>(&FrameTrace::Proc);
        RefConType refCon = reinterpret_cast<RefConType>(&trace);
        ASSERT_EQ(kErrNone, ICMSequenceSetInfo(0, kVYSequenceInfoTraceProcedure, &proc, sizeof proc));
        ASSERT_EQ(kErrNone, ICMSequenceSetInfo(0, kVYSequenceInfoTraceReference, &refCon, sizeof refCon));
        Movie movie = nullptr;
        ASSERT_EQ(kErrNone,
                  VYNewMovieFromPath(&movie, (TestDataPath("/video/", name)).c_str(), 0));
        Rect box{0, 0, 48, 64};
        GWorldPtr world = nullptr;
        ASSERT_EQ(kErrNone, NewGWorld(&world, 32, &box, nullptr, nullptr, 0));
        VYHandClockSetMicros(0);
        ASSERT_EQ(kErrNone, VYSetMovieHandClock(movie));
        SetMovieGWorld(movie, world, nullptr);
        MoviesTask(movie, 0);
        ASSERT_EQ(kErrNone, PrerollMovie(movie, 0, 0x10000));
        SetMovieRate(movie, 0x10000);
        const TimeValue end = GetMovieDuration(movie);
        VYHandClockAdvance(25000);
        for (int step = 0; step < 300 && GetMovieTime(movie, nullptr) < end; ++step) {
            MoviesTask(movie, 0);
            VYHandClockAdvance(100000);  // a frame at 10 fps
        }
        SetMovieRate(movie, 0);
        SetMovieGWorld(movie, nullptr, nullptr);
        DisposeMovie(movie);
        DisposeGWorld(world);
        RefConType none = 0;
        ICMSequenceSetInfo(0, kVYSequenceInfoTraceProcedure, &none, sizeof none);
        std::lock_guard<std::mutex> hold(trace.lock);
        EXPECT_EQ(250u, trace.drawn.size());
        EXPECT_EQ(250u, trace.begun.size());
        for (SInt32 n = 1; n <= 250; ++n) {
            EXPECT_EQ(1, trace.drawn[n]) << "sample " << n;
            EXPECT_LE(trace.begun[n], 2) << "sample " << n;
        }
        EXPECT_EQ(1, trace.begun[1]);
    }
}

}  // namespace
