// The video channel's run cycle over virtual cameras, a time base stepped by hand and a manual tick
// count: start record and its priming, the compressed record loop's passes and drain, the preview's
// drain of queued frames, the pacing of grabs, the format-change repeats, pause, update and stop.
// Scripted bottlenecks stand in for the frame steps where a test shapes what the digitizer reports;
// they, the digitizer's call log and the record the channel leaves are the witnesses.
#include <vector>

#include "host/capture/capture_clock.h"
#include "host/capture/video_input.h"
#include "host/dialogs/ui_services.h"
#include "host/memory/memory.h"
#include "host/threads/time.h"
#include "host/timebase/timebase.h"
#include "tests/SeqGrab/video/video_fixture.h"

namespace {

// What the scripted steps saw and answer.
struct Script {
    std::vector<uint8_t> queued;  // the queued counts the grab-compress completion reports, in turn
    size_t next = 0;
    uint8_t last = 1;                // answered once the list is used up
    VYStatus completionError = kErrNone;
    int completions = 0;
    std::vector<TimeValue> grabs;  // time of each grab
    std::vector<TimeValue> adds;   // time of each frame added
    std::vector<Ptr> shown;        // frames shown by the display-compress step
    int grabCompletes = 0;
    uint32_t ticksPerAdd = 0;
    TimeBase clock = nullptr;
    char frames[64] = {};
};
Script script;

SGVideoRecord* Rec(SGChannel c) { return static_cast<SGVideoRecord*>(GetComponentInstanceStorage(c)); }
TimeValue Now() { return GetTimeBaseTime(script.clock, 600, nullptr); }

VYStatus ScriptGrab(SGChannel c, int16_t n, int32_t) {
    script.grabs.push_back(Now());
    Rec(c)->buffers[n].grabTime = Now();
    ++Rec(c)->grabsOutstanding;
    return kErrNone;
}
VYStatus ScriptGrabComplete(SGChannel c, int16_t, Boolean* done, int32_t) {
    *done = true;
    ++script.grabCompletes;
    if (Rec(c)->grabsOutstanding > 0) --Rec(c)->grabsOutstanding;
    return kErrNone;
}
VYStatus ScriptCompress(SGChannel c, int16_t, int32_t) {
    Rec(c)->compressSlot = 0;
    ++Rec(c)->compressionsOutstanding;
    return kErrNone;
}
VYStatus ScriptCompressComplete(SGChannel c, int16_t, Boolean* done, SGCompressInfo* info, int32_t) {
    *done = true;
    --Rec(c)->compressionsOutstanding;
    *info = SGCompressInfo{script.frames, 4, 0, 0};
    return kErrNone;
}
VYStatus ScriptAdd(SGChannel, int16_t, TimeValue t, VYTimeScale, const SGCompressInfo*, int32_t) {
    script.adds.push_back(t);
    VYAdvanceManualTickCount(script.ticksPerAdd);
    return kErrNone;
}
VYStatus ScriptGrabCompressComplete(SGChannel c, uint8_t* queued, SGCompressInfo* info, TimeRecord* time, int32_t) {
    ++script.completions;
    Rec(c)->digitizerError = script.completionError;
    if (script.completionError) {
        *queued = 0;
        return script.completionError;
    }
    *queued = script.next < script.queued.size() ? script.queued[script.next++] : script.last;
    if (*queued) {
        const int k = script.completions % 60;
        *info = SGCompressInfo{script.frames + k, 4, 0, 0};
        *time = TimeRecord{{0, static_cast<uint32_t>(script.completions)}, 30, nullptr};
    }
    return kErrNone;
}
VYStatus ScriptDisplayCompress(SGChannel, Ptr data, ImageDescriptionHandle, MatrixRecord*, RgnHandle, int32_t) {
    script.shown.push_back(data);
    return kErrNone;
}

template <typename F>
SGVideoBottleneckProc Proc(F f) {
    return reinterpret_cast<SGVideoBottleneckProc>(f);
}

class VideoRunTest : public VideoChannelTest {
  protected:
    void SetUp() override {
        VYCaptureClockSetHandStepped(true);
        VYSetManualTickCount(true, 1000);
        VideoChannelTest::SetUp();
        clock = NewTimeBase();
        SetTimeBaseRate(clock, 0);
        At(0);
        script = Script{};
        script.clock = clock;
    }
    void TearDown() override {
        VideoChannelTest::TearDown();
        DisposeTimeBase(clock);
        VYSetManualTickCount(false, 0);
        VYCaptureClockSetHandStepped(false);
    }
    void At(TimeValue t) { SetTimeBaseValue(clock, t, 600); }

    // A channel with count buffers of the camera's size, prepared for record with the usage given,
    // on the hand-stepped time base at scale 600.
    SGChannel Channel(const std::string& camera, int16_t count, uint32_t usage) {
        SGChannel c = ChannelOn(AddCamera(camera));
        if (c == nullptr) return nullptr;
        SGVideoRecord* r = R(c);
        Rect source{};
        EXPECT_EQ(SGGetSrcVideoBounds(c, &source), kErrNone);
        r->digitizerRect = r->channelBounds = r->drawRect = source;
        SetIdentityMatrix(&r->baseMatrix);
        r->playThroughMatrix = r->baseMatrix;
        SGVideoResetAllocations(r);
        int32_t depth = 32;
        if (count) {
            EXPECT_EQ(SGVideoAllocateBuffers(r, count, nullptr, &depth, &source), count);
        }
        r->usage = usage;
        r->timeBase = clock;
        r->timeScale = 600;
        r->preparedForRecord = 1;
        r->compressSlot = -1;
        r->maxFrames = -1;
        r->previewDelay = 0xFFFFFFFF;
        r->inactive = 0;
        return c;
    }
    // The buffered road's steps scripted.
    static void ScriptBuffered(SGVideoRecord* r) {
        r->bottlenecks[0] = Proc(ScriptGrab);
        r->bottlenecks[1] = Proc(ScriptGrabComplete);
        r->bottlenecks[3] = Proc(ScriptCompress);
        r->bottlenecks[4] = Proc(ScriptCompressComplete);
        r->bottlenecks[5] = Proc(ScriptAdd);
    }
    // A digitizer that delivers compressed frames, its completions scripted.
    static void ScriptCompressed(SGVideoRecord* r) {
        r->digitizerCompresses = 1;
        r->bottlenecks[0] = Proc(ScriptGrab);
        r->bottlenecks[5] = Proc(ScriptAdd);
        r->bottlenecks[7] = Proc(ScriptGrabCompressComplete);
        r->bottlenecks[8] = Proc(ScriptDisplayCompress);
    }

    TimeBase clock = nullptr;
};

TEST_F(VideoRunTest, StartRecordEdgeCases) {
    // Without the record bit, the channel previews while the others record.
    {
        SGChannel c = Channel("pattern:64x48@30,profile=dma", 1, kSGUsagePreview);
        ASSERT_NE(c, nullptr);
        const size_t before = Log(c)->calls.size();
        EXPECT_EQ(SGStartRecord(c), kErrNone);
        EXPECT_TRUE(R(c)->previewing);
        EXPECT_FALSE(R(c)->recording);
        // Only the preview's start is told to the digitizer.
        EXPECT_EQ(std::vector<int16_t>(Log(c)->calls.begin() + static_cast<long>(before), Log(c)->calls.end()),
                  std::vector<int16_t>{kVDCaptureStateChangingSelect});
        SGDisposeChannel(grabber, c);
    }
    // Without a digitizer: recording, nothing else.
    {
        SGChannel c = Channel("pattern:64x48@30,profile=dma", 1, kSGUsageRecord);
        ASSERT_NE(c, nullptr);
        SGVideoRecord* r = R(c);
        ComponentInstance d = r->digitizer;
        r->digitizer = nullptr;
        EXPECT_EQ(SGStartRecord(c), kErrNone);
        EXPECT_TRUE(r->recording);
        EXPECT_FALSE(r->previewing);
        EXPECT_EQ(SGIdle(c), kErrNone);
        r->digitizer = d;
        r->recording = 0;
        SGDisposeChannel(grabber, c);
    }
    // Priming: only with more than one buffer and frames left to grab; a count of 0 still lets the
    // outstanding frames complete.
    struct Case {
        int16_t buffers;
        int32_t maxFrames;
        size_t primed, afterIdle;
        int32_t maxAfter;
    };
    const Case cases[] = {
        {2, -1, 1, 2, -1},
        {1, -1, 0, 1, -1},
        {2, 0, 0, 0, 0},
        {2, 1, 1, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.buffers << " buffers, max " << k.maxFrames);
        script = Script{};
        script.clock = clock;
        SGChannel c = Channel("pattern:64x48@30,profile=dma", k.buffers, kSGUsageRecord);
        ASSERT_NE(c, nullptr);
        SGVideoRecord* r = R(c);
        ScriptBuffered(r);
        r->maxFrames = k.maxFrames;
        ASSERT_EQ(SGStartRecord(c), kErrNone);
        EXPECT_TRUE(r->recording);
        EXPECT_EQ(script.grabs.size(), k.primed);
        EXPECT_EQ(r->grabPending, k.primed ? 1 : 0);
        if (k.maxFrames == 0) r->grabsOutstanding = 1;  // a frame grabbed before the count fell to 0
        ASSERT_EQ(SGIdle(c), kErrNone);
        EXPECT_EQ(script.grabs.size(), k.afterIdle);
        EXPECT_EQ(r->maxFrames, k.maxAfter);
        if (k.maxFrames == 0) {
            EXPECT_EQ(script.grabCompletes, 1);
            ASSERT_EQ(SGIdle(c), kErrNone);
            EXPECT_EQ(script.adds.size(), 1u);  // compressed and added all the same
        }
        EXPECT_EQ(SGStop(c), kErrNone);
        SGDisposeChannel(grabber, c);
    }
}

TEST_F(VideoRunTest, GrabsArePacedByTheFrameRateUnlessTheDigitizerTakesIt) {
    SGChannel c = Channel("pattern:64x48@30,profile=dma", 1, kSGUsageRecord);
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    ScriptBuffered(r);
    r->frameRate = 15 << 16;
    ASSERT_EQ(SGStartRecord(c), kErrNone);
    EXPECT_EQ(r->frameInterval, 40);
    for (TimeValue t = 0; t <= 130; t += 10) {
        At(t);
        ASSERT_EQ(SGIdle(c), kErrNone);
    }
    EXPECT_EQ(script.grabs, (std::vector<TimeValue>{40, 80, 120}));
    EXPECT_EQ(script.adds, (std::vector<TimeValue>{40, 80}));
    // A compressing digitizer that accepts the rate paces itself: the channel grabs at every idle.
    SGChannel d = Channel("pattern:64x48@30,profile=compress", 0, kSGUsageRecord);
    ASSERT_NE(d, nullptr);
    ScriptCompressed(R(d));
    R(d)->frameRate = 15 << 16;
    R(d)->liveGrab = 1;
    script = Script{};
    script.clock = clock;
    ASSERT_EQ(SGStartRecord(d), kErrNone);
    EXPECT_EQ(R(d)->frameInterval, 0);
    EXPECT_EQ(Log(d)->frameRate, 15 << 16);
    for (TimeValue t = 0; t <= 30; t += 10) {
        At(t);
        ASSERT_EQ(SGIdle(d), kErrNone);
    }
    EXPECT_EQ(script.grabs, (std::vector<TimeValue>{0, 10, 20, 30}));
    SGStop(c);
    SGStop(d);
}

TEST_F(VideoRunTest, TheCompressedRecordLoopBoundsItsPassesAndDrainsWhileStopping) {
    struct Case {
        uint32_t ticksPerAdd;
        size_t firstIdle;
    };
    // Frames kept queued: five passes, or fewer once 20 ticks have passed.
    for (const Case& k : {Case{0, 5}, Case{7, 3}}) {
        SCOPED_TRACE(k.ticksPerAdd);
        script = Script{};
        script.clock = clock;
        script.last = 2;
        script.ticksPerAdd = k.ticksPerAdd;
        SGChannel c = Channel("pattern:64x48@30,profile=compress", 0, kSGUsageRecord);
        ASSERT_NE(c, nullptr);
        SGVideoRecord* r = R(c);
        ScriptCompressed(r);
        ASSERT_EQ(SGStartRecord(c), kErrNone);
        ASSERT_TRUE(r->recording);
        ASSERT_EQ(SGIdle(c), kErrNone);  // nothing outstanding: straight to the grab
        EXPECT_EQ(script.grabs.size(), 1u);
        EXPECT_EQ(script.completions, 0);
        ASSERT_EQ(SGIdle(c), kErrNone);
        EXPECT_EQ(script.adds.size(), k.firstIdle);
        ASSERT_EQ(SGIdle(c), kErrNone);  // the next idle goes on
        EXPECT_EQ(script.adds.size(), 2 * k.firstIdle);
        // Once grabs are stopped the queue is drained whatever it holds.
        const size_t before = script.adds.size();
        script.queued = std::vector<uint8_t>(30, 2);
        script.queued.push_back(1);
        script.next = 0;
        r->grabsStopped = 1;
        const size_t grabs = script.grabs.size();
        ASSERT_EQ(SGIdle(c), kErrNone);
        EXPECT_EQ(script.adds.size() - before, 31u);
        EXPECT_EQ(script.grabs.size(), grabs);
        EXPECT_GE(r->grabsOutstanding, 0);  // the second decrement stops at 0
        EXPECT_EQ(SGStop(c), kErrNone);
        SGDisposeChannel(grabber, c);
    }
}

TEST_F(VideoRunTest, AFormatChangeIsAskedAgainAtMostThreeTimesAnIdle) {
    SGChannel c = Channel("pattern:64x48@30,profile=compress", 0, kSGUsageRecord);
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    ScriptCompressed(r);
    ASSERT_EQ(SGStartRecord(c), kErrNone);
    r->grabsOutstanding = 1;
    script.completionError = kErrDigitizerFormatChanged;
    const int descriptions = Count(Log(c)->calls, kVDGetImageDescriptionSelect);
    EXPECT_EQ(SGIdle(c), kErrNone);
    EXPECT_EQ(script.completions, 1 + kSGVideoFormatChangeRepeats);
    EXPECT_EQ(Count(Log(c)->calls, kVDGetImageDescriptionSelect) - descriptions, kSGVideoFormatChangeRepeats);
    EXPECT_EQ(SGIdle(c), kErrNone);  // and the next idle asks again
    EXPECT_EQ(script.completions, 2 * (1 + kSGVideoFormatChangeRepeats));
    EXPECT_TRUE(script.adds.empty());
    script.completionError = kErrNone;
    SGStop(c);
}

TEST_F(VideoRunTest, ThePreviewShowsOnlyTheNewestOfTheQueuedFrames) {
    struct Case {
        std::vector<uint8_t> queued;
        int completions;
        size_t released;
    };
    const Case cases[] = {
        {{3, 2, 1}, 3, 3},              // two released unseen, the third shown and given back
        {std::vector<uint8_t>(60, 2), 41, 41},  // at most 40 dropped in one idle
    };
    for (const Case& k : cases) {
        script = Script{};
        script.clock = clock;
        script.queued = k.queued;
        SGChannel c = Channel("pattern:64x48@30,profile=compress", 0, kSGUsagePreview);
        ASSERT_NE(c, nullptr);
        SGVideoRecord* r = R(c);
        ScriptCompressed(r);
        r->mustDrawFrames = 1;
        r->previewFromCompressed = 1;
        r->previewing = 1;
        r->grabsOutstanding = 1;
        ASSERT_EQ(SGIdle(c), kErrNone);
        EXPECT_EQ(script.completions, k.completions);
        EXPECT_TRUE(script.grabs.empty());
        ASSERT_EQ(script.shown.size(), 1u);
        EXPECT_EQ(script.shown[0], script.frames + k.completions % 60);
        const std::vector<Ptr>& released = Log(c)->releasedBuffers;
        ASSERT_EQ(released.size(), k.released);
        for (size_t i = 0; i < released.size(); ++i) EXPECT_EQ(released[i], script.frames + (i + 1) % 60) << i;
        EXPECT_FALSE(r->compressBufferHeld);
        r->previewing = 0;
        SGDisposeChannel(grabber, c);
    }
}

TEST_F(VideoRunTest, PauseUpdateAndStopEdgeCases) {
    SGChannel c = Channel("pattern:64x48@30,profile=dma", 1, kSGUsagePreview | kSGUsageRecord);
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    CallTarget target(c);
    r->previewing = 1;
    // Pause code 3 with the screen buffer first is ignored.
    r->screenBufferFirst = 1;
    EXPECT_EQ(SGPause(c, 3), kErrNone);
    EXPECT_FALSE(r->paused);
    r->screenBufferFirst = 0;
    EXPECT_EQ(SGPause(c, 3), kErrNone);
    EXPECT_TRUE(r->paused);
    r->paused = 0;
    // An empty update region, or one outside the bounds, changes nothing.
    r->channelBounds = Rect{0, 0, 48, 64};
    RgnHandle empty = NewRgn();
    RgnHandle outside = NewRgn();
    const Rect far{200, 200, 240, 260};
    RectRgn(outside, &far);
    CallTarget::calls.clear();
    EXPECT_EQ(SGUpdate(c, empty), kErrNone);
    EXPECT_EQ(SGUpdate(c, outside), kErrNone);
    EXPECT_TRUE(CallTarget::Cycle().empty());
    // One that meets them re-prepares the preview.
    RgnHandle inside = NewRgn();
    const Rect near{10, 10, 20, 20};
    RectRgn(inside, &near);
    r->lastPrepareForPreview = 1;
    EXPECT_EQ(SGUpdate(c, inside), kErrNone);
    EXPECT_EQ(CallTarget::Cycle(), (std::vector<int16_t>{kSGReleaseSelect, kSGPrepareSelect, kSGStartPreviewSelect}));
    // While recording to a screen buffer the window must be drawn again by its owner.
    r->previewing = 0;
    r->recording = 1;
    r->usage |= kSGUsagePlayDuringRecord;
    const int16_t kind = r->buffers[0].kind;
    r->buffers[0].kind = kSGVideoBufferScreen;
    r->previewDelay = 77;
    EXPECT_EQ(SGUpdate(c, nullptr), -9408);
    EXPECT_EQ(r->previewDelay, 0u);
    r->buffers[0].kind = kind;
    EXPECT_EQ(SGUpdate(c, nullptr), kErrNone);
    DisposeRgn(empty);
    DisposeRgn(outside);
    DisposeRgn(inside);
    // Stop shows the cursor once for each hiding still pending.
    VYResetCursorVisibility();
    HideCursor();
    HideCursor();
    r->cursorHideCount = 2;
    EXPECT_EQ(SGStop(c), kErrNone);
    EXPECT_EQ(r->cursorHideCount, 0);
    EXPECT_EQ(VYGetCursorVisibility().shows, 2);
    EXPECT_TRUE(VYCursorIsVisible());
    EXPECT_FALSE(r->recording || r->previewing || r->paused);
}

TEST_F(VideoRunTest, AMovedPortEndsARecordingIdleWhenTheDigitizerDrawsIntoIt) {
    SGChannel c = Channel("pattern:64x48@30,profile=dma", 1, kSGUsageRecord);
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    ScriptBuffered(r);
    GWorldPtr port = nullptr;
    const Rect bounds{0, 0, 48, 64};
    ASSERT_EQ(VYNewGWorld(&port, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), kErrNone);
    r->destPort = port;
    ASSERT_EQ(SGStartRecord(c), kErrNone);
    EXPECT_EQ(SGIdle(c), kErrNone);
    r->portToPixelsH = 5;  // the port has moved within its pixels since the preparation
    r->screenBufferFirst = 1;
    EXPECT_EQ(SGIdle(c), -157);
    r->screenBufferFirst = 0;  // an offscreen buffer is not drawn into the window
    EXPECT_EQ(SGIdle(c), kErrNone);
    SGStop(c);
    r->destPort = nullptr;
    DisposeGWorld(port);
}

}  // namespace
