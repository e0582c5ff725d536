// The classic handler's movies task on the test copier's tracks, its time held still on the
// hand-stepped clock: the still picture from sync samples (hint 0x1), preroll at a sample that is
// not a sync sample, the late-frame allowance, the long run decoded in the buffer, a forward time
// change into the queue, and the time code a preroll takes from the 'tmcd' track's handler (the
// second handler's too), and the second handler playing through the classic one ("VideoMedia").
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/graphics/graphics.h"
#include "host/interfaces/timecode_glue.h"
#include "host/interfaces/videomedia_glue.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_playback.h"
#include "host/settings/settings.h"
#include "host/threads/time.h"
#include "host/timebase/timebase.h"
#include "media/timecode/timecode_handler.h"
#include "media/video/video_routines.h"
#include "tests/media/video/video_schedule_fixture.h"

namespace {

using vistrel::test::TestCodecs;

constexpr SInt32 kFrame = 60;  // movie units of one sample (scale 600, media 10, duration 1)

struct Destination {
    GWorldPtr world = nullptr;
    Destination() {
        const Rect r{0, 0, kFrameSide, kFrameSide};
        NewGWorld(&world, 32, &r, nullptr, nullptr, 0);
        LockPixels(GetGWorldPixMap(world));
    }
    ~Destination() { DisposeGWorld(world); }
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;
    uint8_t FirstByte() const { return static_cast<uint8_t>(*GetPixBaseAddr(GetGWorldPixMap(world))); }
};

// The time-code media handler's stand-in: it answers TCGetTimeCodeAtTime with a fixed definition
// and a record made of the media time it was asked.
struct TimeCodeDouble {
    static inline std::vector<TimeValue> asked;
    static VYStatus Entry(ComponentParameters* p, void*) {
        if (p->what == kComponentOpenSelect || p->what == kComponentCloseSelect ||
            p->what == kMediaHandlerInitSelect)
            return kErrNone;
        if (p->what != kTCGetTimeCodeAtTimeSelect) return kErrBadComponentSelector;
        const auto time = static_cast<TimeValue>(p->params[0]);
        asked.push_back(time);
        if (time < 0) return kErrInvalidTime;
        if (auto* def = reinterpret_cast<UInt8*>(p->params[2]))
            for (int i = 0; i < 14; ++i)
                def[i] = static_cast<UInt8>(0xA0 + i);
        if (auto* rec = reinterpret_cast<UInt8*>(p->params[3])) {
            rec[0] = 1;
            rec[1] = 0;
            rec[2] = 0;
            rec[3] = static_cast<UInt8>(time);
        }
        return kErrNone;
    }
};

class VideoTaskTest : public VideoScheduleTest {
  protected:
    void SetUp() override {
        VideoScheduleTest::SetUp();
        VYHandClockSetMicros(0);
    }
    template <class G = Video1Globals>
    G* Play(const TrackSpec& spec, CGrafPtr port) {
        G* g = Build<G>(spec);
        if (!g) return nullptr;
        EXPECT_EQ(kErrNone, VYSetMovieHandClock(movie_));
        SetMovieGWorld(movie_, port, nullptr);
        return g;
    }
    SInt32 Task(SInt32 t, SInt32 flags = 0) {
        SInt32 out = 0;
        EXPECT_EQ(kErrNone, MediaMoviesTask(mh_, flags, &out, t, nullptr));
        return out;
    }
    // Prerolled at 2 * kFrame, the handler asks the 'tmcd' track's handler for the time code of the
    // first frame still to show (at `shownFirst`) and hands it to that frame's decompression.
    template <class G>
    void CheckPrerollTimeCode(TimeValue shownFirst) {
        // The double stands in for the bundle's time-code handler, which would be found first.
        struct Standby {
            bool taken = false;
            Standby() {
                ComponentDescription look{kMediaHandlerComponentType, FourCC("tmcd"), kVistrelManufacturer, 0, 0};
                while (Component c = FindNextComponent(nullptr, &look)) {
                    UnregisterComponent(c);
                    taken = true;
                }
            }
            ~Standby() {
                if (taken) RegisterComponentWithEntry(kTimeCodeMediaHandlerRegistration);
            }
        } standby;
        Component tc =
            RegisterComponentWithEntry({{kMediaHandlerComponentType, FourCC("tmcd"), FourCC("test"), 0, 0},
                                        TimeCodeDouble::Entry,
                                        "time code",
                                        nullptr,
                                        1});
        ASSERT_NE(nullptr, tc);
        Destination d;
        TrackSpec spec;
        G* g = Play<G>(spec, d.world);
        ASSERT_NE(nullptr, g);
        Track tcTrack = NewMovieTrack(movie_, 0, 0, 0);
        const std::string tcPath = tmp_.Join("tc.bin");
        ASSERT_TRUE(WriteFileBytes(tcPath, std::string(4, '\0')));
        Handle tcRef = nullptr;
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(tcPath.c_str(), &tcRef));
        Media tcMedia = NewTrackMedia(tcTrack, FourCC("tmcd"), 600, tcRef, FourCC("url "));
        DisposeHandle(tcRef);
        ASSERT_NE(nullptr, tcMedia);
        ASSERT_NE(nullptr, GetMediaHandler(tcMedia));
        VYSetMediaDuration64(tcMedia, 8 * kFrame);
        ASSERT_EQ(kErrNone, InsertMediaIntoTrack(tcTrack, 0, 0, 8 * kFrame, 0x10000));
        ASSERT_EQ(kErrNone, AddTrackReference(track_, tcTrack, FourCC("tmcd"), nullptr));
        TimeCodeDouble::asked.clear();
        const SInt32 t = 2 * kFrame;
        SetMovieTimeValue(movie_, t);
        ASSERT_EQ(kErrNone, PrerollMovie(movie_, t, 0x10000));
        // Asked for the time of the first frame to show (the time-code media's, here the same scale).
        ASSERT_EQ(1u, TimeCodeDouble::asked.size());
        EXPECT_EQ(shownFirst, TimeCodeDouble::asked[0]);
        EXPECT_EQ(shownFirst, g->pendingTimeCodeTime);
        for (int i = 0; i < 14; ++i)
            EXPECT_EQ(0xA0 + i, g->timeCodeDef[i]);
        EXPECT_EQ(shownFirst, g->timeCodeRecord[3]);
        // The frame that carries it hands it to the sequence.
        Task(shownFirst + 5, 0x08);
        EXPECT_EQ(-1, g->pendingTimeCodeTime);
        DisposeMovies();
        movie_ = nullptr;
        UnregisterComponent(tc);
    }
    static std::vector<CodecFlags> Flags() {
        std::vector<CodecFlags> out;
        for (const auto& b : TestCodecs().Bands())
            out.push_back(b.callerFlags);
        return out;
    }
};

// Into a world the queue reads chunks straight into the sequence's codec memory; the data lies at
// its file offset's position modulo 64 (the host's copy out of its file cache runs several times
// slower between addresses that are not), the frames decode from there, and every block goes back.
TEST_F(VideoTaskTest, ChunksReadIntoCodecMemoryAtTheirFileAlignmentAndDecodeFromThere) {
    Destination d;
    TrackSpec spec;
    Video1Globals* g = Play(spec, d.world);
    ASSERT_NE(nullptr, g);
    Task(0, 0x08);  // the first frame: the sequence for the description
    ASSERT_NE(0, g->sequence);
    ASSERT_EQ(kErrNone, PrerollMovie(movie_, 0, 0x10000));
    LoadAll(g);
    int inCodecMemory = 0;
    for (auto* e = video::QueueHead(g); e; e = e->next) {
        SCOPED_TRACE("sample " + std::to_string(e->sampleNumber));
        ASSERT_TRUE(e->loaded.load());
        if (e->memoryKind != video::kMemoryCodec) continue;
        ++inCodecMemory;
        const SInt64 at = ChunkFileOffset(g, e);
        ASSERT_GE(at, 0);
        EXPECT_EQ(0u, (reinterpret_cast<uintptr_t>(BytesOfElement(e)) - static_cast<uintptr_t>(at)) % 64);
        EXPECT_GE(e->dataOffset, kVideoChunkHeaderSize);
        EXPECT_EQ(0, std::memcmp(TestFrame(e->sampleNumber - 1).data(), BytesOfElement(e), kFrameBytes));
    }
    EXPECT_GT(inCodecMemory, 1);
    EXPECT_EQ(inCodecMemory, g->outstandingCodecMemory);
    Task(3 * kFrame + 5, 0x08);
    EXPECT_EQ(4, d.FirstByte());  // sample 4, decoded from its codec memory
    video::EmptyScheduleQueue(g, false);
    EXPECT_EQ(0, g->outstandingCodecMemory);
}

// Reads into codec memory that the data handler holds until asked: the preroll's completion finishes
// them by the buffer they were scheduled with, so the frames are in memory when PrerollMovie returns.
TEST_F(VideoTaskTest, HeldReadsIntoCodecMemoryAreFinishedByTheirBuffer) {
    Destination d;
    CountingDataHandler dh;
    dh.holdScheduled = true;
    TrackSpec spec;
    spec.counting = &dh;
    Video1Globals* g = Play(spec, d.world);
    ASSERT_NE(nullptr, g);
    Task(0, 0x08);
    ASSERT_NE(0, g->sequence);
    ASSERT_EQ(kErrNone, PrerollMovie(movie_, 0, 0x10000));
    int inCodecMemory = 0;
    for (auto* e = video::QueueHead(g); e; e = e->next) {
        EXPECT_TRUE(e->loaded.load()) << "sample " << e->sampleNumber;
        if (e->memoryKind == video::kMemoryCodec) ++inCodecMemory;
    }
    EXPECT_GT(inCodecMemory, 1);
    video::EmptyScheduleQueue(g, false);
    CountingDataHandler::current = nullptr;  // the movie closes after this handler is gone
}

TEST_F(VideoTaskTest, StoppedWithHint1AStillComesFromTheSyncSampleAlone) {
    CGrafPtr screen = CreateNewPort();
    TrackSpec spec;
    spec.keyEvery = 4;  // 1 and 5
    Video1Globals* g = Play(spec, screen);
    ASSERT_NE(nullptr, g);
    ASSERT_FALSE(g->notToScreen);
    ASSERT_EQ(kErrNone, MediaSetPlayHints(mh_, 0x1, 0x1));
    struct Case {
        SInt32 time;
        SInt32 shown;  // the sync sample shown for it
        size_t decodes;
    };
    // At or after the last frame drawn: the sync sample before the time, decoded alone.
    for (const Case c : {Case{2 * kFrame + 5, 1, 1}, Case{6 * kFrame + 5, 5, 1}}) {
        SCOPED_TRACE(c.time);
        SetMovieTimeValue(movie_, c.time);
        TestCodecs().Clear();
        EXPECT_EQ(0x01, Task(c.time) & 0x01);
        EXPECT_EQ(c.shown, g->shownSampleNum.load());
        EXPECT_EQ(c.decodes, TestCodecs().Bands().size());
    }
    // Without the hint the sample itself is scheduled and its run decoded from its sync sample.
    ASSERT_EQ(kErrNone, MediaSetPlayHints(mh_, 0, 0x1));
    SetMovieTimeValue(movie_, 2 * kFrame + 5);
    TestCodecs().Clear();
    EXPECT_EQ(0x01, Task(2 * kFrame + 5) & 0x01);
    EXPECT_EQ(3, g->shownSampleNum.load());
    EXPECT_EQ(3u, TestCodecs().Bands().size());
    SetMovieGWorld(movie_, nullptr, nullptr);
    DisposePort(screen);
}

TEST_F(VideoTaskTest, PrerollAtANonSyncSampleDecodesItsRunIntoTheBufferAndTheFirstTaskShowsIt) {
    Destination d;
    TrackSpec spec;
    spec.keyEvery = 4;
    Video1Globals* g = Play(spec, d.world);
    ASSERT_NE(nullptr, g);
    const SInt32 t = 2 * kFrame;  // sample 3
    SetMovieTimeValue(movie_, t);
    TestCodecs().Clear();
    const uint8_t before = d.FirstByte();
    ASSERT_EQ(kErrNone, PrerollMovie(movie_, t, 0x10000));
    EXPECT_EQ(3, g->decodedSampleNum.load());
    EXPECT_NE(3, g->shownSampleNum.load());
    const std::vector<CodecFlags> flags = Flags();
    ASSERT_EQ(3u, flags.size());
    for (CodecFlags f : flags)
        EXPECT_TRUE((f & 0x01) && (f & 0x08)) << std::hex << f;  // into the buffer, never to the world
    EXPECT_EQ(before, d.FirstByte());
    // The first task shows it.
    TestCodecs().Clear();
    EXPECT_EQ(0x01, Task(t, 0x08) & 0x01);
    EXPECT_EQ(3, g->shownSampleNum.load());
    EXPECT_EQ(3, d.FirstByte());
    // From the image in the buffer: the run is not decoded again.
    EXPECT_LE(Flags().size(), 1u);
}

TEST_F(VideoTaskTest, LateFrameAllowanceIsAnEighthOfASecondPlayingForward) {
    Video1Globals* g = Build(TrackSpec{});
    ASSERT_NE(nullptr, g);
    struct Case {
        Fixed rate;
        SInt32 hints;
        UInt32 videoFlags;
        SInt32 allowance;
    };
    const Case cases[] = {
        {0x10000, 0, 0, 75},    {0x20000, 0, 0, 150}, {-0x10000, 0, 0, 0},
        {0x10000, 0x400, 0, 0}, {0x10000, 0, 1, 0},   {0x8000, 0, 0, 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        MediaSetPlayHints(mh_, c.hints, 0x400);
        VideoMediaSetFlags(mh_, c.videoFlags, 1);
        MediaRateChanged(mh_, 0);
        MediaRateChanged(mh_, c.rate);
        EXPECT_EQ(c.allowance, g->lateFrameAllowance);
        EXPECT_EQ(c.rate >= 0, g->playingForward != 0);
        EXPECT_GE(g->scheduleAheadScaled, 1);
    }
    MediaRateChanged(mh_, 0);
}

// Playing forward with the allowance, the task draws the frame due an eighth of a second (75 units)
// from now, kept below the segment's end; without it, or where the time ahead lies in an empty
// edit, the frame of the time itself.
TEST_F(VideoTaskTest, AForwardTaskDrawsTheFrameDueAnEighthOfASecondAhead) {
    Destination d;
    TrackSpec spec;
    spec.edits = {{0, 6}, {-1, 2 * kFrame}};  // samples 1-6, then an empty edit (movie units)
    Video1Globals* g = Play(spec, d.world);
    ASSERT_NE(nullptr, g);
    VideoMediaSetFlags(mh_, 0, 1);
    struct Case {
        const char* name;
        SInt32 t;
        SInt32 hints;  // 0x400: no allowance
        SInt32 shown;
    };
    const Case cases[] = {
        {"ahead within the sample's successor", 10, 0, 2},
        {"ahead two samples on", 50, 0, 3},
        {"no allowance", 50, 0x400, 1},
        {"ahead in the empty edit", 5 * kFrame + 10, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kErrNone, MediaSetPlayHints(mh_, c.hints, 0x400));
        SetMovieRate(movie_, 0);
        SetMovieRate(movie_, 0x10000);
        ASSERT_EQ(c.hints ? 0 : 75, g->lateFrameAllowance);
        SetMovieTimeValue(movie_, c.t);
        MediaTimeChanged(mh_, c.t);
        g->shownSampleNum = 0;
        g->decodedSampleNum = 0;
        EXPECT_EQ(0x01, Task(c.t, 0x08) & 0x01);
        EXPECT_EQ(c.shown, g->shownSampleNum.load());
        EXPECT_EQ(c.shown, d.FirstByte());
        // The next task at the same time has nothing more to draw.
        EXPECT_EQ(0, Task(c.t) & 0x01);
    }
    SetMovieRate(movie_, 0);
}

TEST_F(VideoTaskTest, ARunOfMoreThanAHundredFramesAfterItsSyncSampleIsDecodedInTheBuffer) {
    Destination d;
    TrackSpec spec;
    spec.samples = 130;
    spec.keyEvery = 0;  // only the first
    Video1Globals* g = Play(spec, d.world);
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(kErrNone, MediaSetPlayHints(mh_, 0x400, 0x400));  // no look-ahead: the target is the time's
    SetMovieRate(movie_, 0x10000);
    struct Case {
        SInt32 target;
        bool buffered;
    };
    for (const Case c : {Case{50, false}, Case{110, true}}) {
        SCOPED_TRACE(c.target);
        const SInt32 t = (c.target - 1) * kFrame + 5;
        SetMovieTimeValue(movie_, t);
        MediaTimeChanged(mh_, t);
        g->shownSampleNum = 0;
        g->decodedSampleNum = 0;
        TestCodecs().Clear();
        EXPECT_EQ(0x01, Task(t, 0x08) & 0x01);
        EXPECT_EQ(c.target, g->shownSampleNum.load());
        EXPECT_EQ(c.target, d.FirstByte());
        const std::vector<CodecFlags> flags = Flags();
        ASSERT_EQ(static_cast<size_t>(c.target), flags.size());
        int hidden = 0;
        for (size_t i = 0; i + 1 < flags.size(); ++i)
            hidden += (flags[i] & 0x08) != 0;
        EXPECT_EQ(c.buffered ? c.target - 1 : 0, hidden);
        EXPECT_EQ(0u, flags.back() & 0x08);
    }
    SetMovieRate(movie_, 0);
}

TEST_F(VideoTaskTest, ForwardTimeChangeIntoTheQueueKeepsItFromTheNearestSyncSample) {
    TrackSpec spec;
    spec.keyEvery = 4;  // 1 and 5
    Video1Globals* g = Build(spec);
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(kErrNone, VYSetMovieHandClock(movie_));
    ASSERT_EQ(kErrNone, MediaPreRoll(mh_, 0, 0x10000));
    ASSERT_EQ(8u, QueueOf(g).size());
    SetMovieTimeValue(movie_, 6 * kFrame + 10);  // sample 7
    const std::vector<Queued> kept = QueueOf(g);
    ASSERT_EQ(4u, kept.size());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(5 + i, kept[static_cast<size_t>(i)].sample);
    for (auto* e = video::QueueHead(g); e; e = e->next) {
        EXPECT_FALSE(e->done.load());
        EXPECT_FALSE(e->queued.load());
    }
    EXPECT_EQ(8 * kFrame, g->nextScheduleTime);  // scheduling goes on after the last element kept
    // Into an empty edit or past every element: the queue is emptied.
    SetMovieTimeValue(movie_, 20 * kFrame);
    EXPECT_TRUE(QueueOf(g).empty());
}

// With debug key "VideoMedia" on, the 'vide' handler (the second) has the classic handler play the
// track: the classic instance draws the frame of the time into the world.
TEST_F(VideoTaskTest, VideoMediaKeyHasTheSecondHandlerPlayThroughTheClassicOne) {
    VYSetDebugKey(nullptr, "VideoMedia", "1");
    Destination d;
    Video2Globals* g = Play<Video2Globals>(TrackSpec{}, d.world);
    VYSetDebugKey(nullptr, "VideoMedia", nullptr);
    ASSERT_NE(nullptr, g);
    ASSERT_NE(nullptr, g->overrideMediaHandler);
    auto* classic = Record<Video1Globals>(g->overrideMediaHandler);
    const SInt32 t = 2 * kFrame + 5;  // sample 3
    SetMovieTimeValue(movie_, t);
    EXPECT_EQ(0x01, Task(t, 0x08) & 0x01);
    EXPECT_EQ(3, classic->shownSampleNum.load());
    EXPECT_EQ(3, d.FirstByte());
    EXPECT_EQ(0u, g->framesDrawn.load());
    DisposeMovies();
    movie_ = nullptr;
}

TEST_F(VideoTaskTest, PrerollTakesTheTimeCodeOfTheFirstFrameToShowFromTheTimeCodeTrack) {
    // The classic handler counts the elements up to the preroll time as shown: sample 4's is the
    // first to show. The second handler's first frame to show is the first its preroll loaded,
    // sample 3's, at the preroll time.
    ASSERT_NO_FATAL_FAILURE(CheckPrerollTimeCode<Video1Globals>(3 * kFrame));
    SCOPED_TRACE("second handler");
    ASSERT_NO_FATAL_FAILURE(CheckPrerollTimeCode<Video2Globals>(2 * kFrame));
}

// ---- The bounded waits, through the queue codec, which holds every frame until flushed ----

TEST_F(VideoTaskTest, SynchronousDrawingWaitsAtMost179TicksForTheCodecThenFlushes) {
    Destination d;
    Video1Globals* g = Play(TrackSpec{}, d.world);
    ASSERT_NE(nullptr, g);
    Handle desc = nullptr;
    ASSERT_EQ(kErrNone, MediaSTGetSampleDescription(g->target, 1, &desc));
    StoreBE32(reinterpret_cast<uint8_t*>(*desc) + 4, vistrel::test::kTestQueueSubType);
    // Frames scheduled for display (which the codec holds) are still out when a task draws
    // synchronously: it waits for them, but not for ever.
    ASSERT_EQ(kErrNone, MediaPreRoll(mh_, 0, 0x10000));
    LoadAll(g);
    ASSERT_TRUE(g->syncDrawing);
    g->rate = 0x10000;
    g->shownSampleNum = 0;
    ASSERT_EQ(0, video::ScheduleAsyncFrameDisplay(g, 0, true));
    g->rate = 0;
    ASSERT_GT(vistrel::test::TestQueueWaiting(), 0);
    g->shownSampleNum = 1;  // the frame of the time is on screen: the task has nothing else to do
    const UInt32 before = TickCount();
    Task(5, 0x40);
    const UInt32 waited = TickCount() - before;
    EXPECT_GE(waited, video::kDecodeWaitTicks - 1);
    EXPECT_LT(waited, 3 * video::kDecodeWaitTicks);
    // The frame held was flushed: nothing is outstanding any more.
    EXPECT_EQ(0, vistrel::test::TestQueueWaiting());
    EXPECT_EQ(0, video::PendingDecompressions(g));
}

TEST_F(VideoTaskTest, StoppingWaitsUpToSixTicksForAFrameThatIsDue) {
    Destination d;
    Video1Globals* g = Play(TrackSpec{}, d.world);
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(kErrNone, MediaPreRoll(mh_, 0, 0x10000));
    LoadAll(g);
    ASSERT_EQ(8u, QueueOf(g).size());
    MediaRateChanged(mh_, 0x10000);
    // The last queued frame ended at 480 and never completed (nothing decoded it).
    SetTimeBaseValue(g->timeBase, 8 * kFrame, 600);
    const UInt32 before = TickCount();
    MediaRateChanged(mh_, 0);
    EXPECT_GE(TickCount() - before, 5u);
    EXPECT_EQ(0, g->rate);
    EXPECT_EQ(-1, g->lastDecodeTime.load());
}

}  // namespace
