// Drawing on demand and the destination: MediaShowSample of a sync sample and of one after it
// (through the test copier, whose bands say what it was asked), the clip, port, transfer-mode and
// opacity changes, and the second handler's visual context and properties.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/components/component_properties.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/videomedia_glue.h"
#include "host/movies/track_display.h"
#include "media/video/video_routines.h"
#include "tests/media/video/video_schedule_fixture.h"
#include "tests/support/test_visual_context.h"

namespace {

using vistrel::test::TestCodecs;

// An 8 x 8 32-bit world, disposed with the holder.
struct World {
    GWorldPtr world = nullptr;
    World() {
        const Rect r{0, 0, kFrameSide, kFrameSide};
        NewGWorld(&world, 32, &r, nullptr, nullptr, 0);
        if (world) LockPixels(GetGWorldPixMap(world));
    }
    ~World() { DisposeGWorld(world); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    // Every byte of the world is v.
    bool Holds(uint8_t v) const {
        PixMapHandle pm = GetGWorldPixMap(world);
        const int32_t rowBytes = (*pm)->rowBytes & 0x3FFF;
        for (int y = 0; y < kFrameSide; ++y)
            for (int x = 0; x < kFrameSide * 4; ++x)
                if (static_cast<uint8_t>(GetPixBaseAddr(pm)[y * rowBytes + x]) != v) return false;
        return true;
    }
};

class VideoDrawTest : public VideoScheduleTest {};

TEST_F(VideoDrawTest, ShowSampleDrawsASyncSampleAloneAndALaterOneFromItsSyncSampleOffscreen) {
    TrackSpec spec;
    spec.keyEvery = 4;  // samples 1, 5 sync
    Video1Globals* g = Build(spec);
    ASSERT_NE(nullptr, g);
    struct Case {
        TimeValue mediaTime;
        int sample;                    // frames are filled with their sample number
        std::vector<bool> difference;  // each decode's difference-frame flag, in order
    };
    const Case cases[] = {
        {0, 1, {false}},                    // a sync sample: one decode, straight into the port
        {3, 4, {false, true, true, true}},  // three after a sync sample: four frames offscreen
        {4, 5, {false}},                    // the next sync sample
        {6, 7, {false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mediaTime);
        World w;
        ASSERT_NE(nullptr, w.world);
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(w.world, nullptr);
        // Twice: the second call leaves no handle behind (its clip, world and private sequence go; the
        // first may have filled the chunk cache).
        EXPECT_EQ(kErrNone, MediaShowSample(mh_, c.mediaTime, nullptr));
        TestCodecs().Clear();
        const size_t handles = LiveHandleCount();
        EXPECT_EQ(kErrNone, MediaShowSample(mh_, c.mediaTime, nullptr));
        SetGWorld(savedPort, savedDevice);
        EXPECT_EQ(handles, LiveHandleCount());
        const std::vector<vistrel::test::TestBandCall> bands = TestCodecs().Bands();
        std::vector<bool> difference;
        for (const auto& b : bands)
            difference.push_back((b.callerFlags & 0x200) != 0);
        EXPECT_EQ(c.difference, difference);
        EXPECT_TRUE(w.Holds(static_cast<uint8_t>(c.sample)));
    }
    // A time past the media: the base's answer, nothing drawn.
    EXPECT_NE(kErrNone, MediaShowSample(mh_, 100, nullptr));
}

TEST_F(VideoDrawTest, ShowSampleOnTheSecondHandlerDrawsTheSampleOfTheDisplayTime) {
    const std::vector<uint8_t> d = TestDescription(vistrel::test::kTestCopierSubType);
    Video2Globals* g = MakeTrack<Video2Globals>({d}, {1, 1, 1});
    ASSERT_NE(nullptr, g);
    World w;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(w.world, nullptr);
    EXPECT_EQ(kErrNone, MediaShowSample(mh_, 2, nullptr));
    SetGWorld(savedPort, savedDevice);
    EXPECT_TRUE(w.Holds(3));
}

TEST_F(VideoDrawTest, ClipChanges) {
    Video1Globals* g = Build(TrackSpec{});
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(kErrNone, MediaPreRoll(mh_, 0, 0x10000));
    ASSERT_NE(nullptr, video::QueueHead(g));
    auto rectRgn = [](const Rect& r) {
        RgnHandle h = NewRgn();
        RectRgn(h, &r);
        return h;
    };
    const Rect source = g->sourceBounds;
    // The first clip is the source rectangle itself (trivial).
    Boolean changed = false;
    ASSERT_EQ(kErrNone, MediaClipChanged(mh_, rectRgn(source), &changed));
    EXPECT_TRUE(changed);

    // An equal region: nothing changes, and the region given (the handler's to keep) goes.
    g->shownSampleNum = 3;
    changed = false;
    const size_t handles = LiveHandleCount();
    RgnHandle same = rectRgn(source);
    EXPECT_EQ(kErrNone, MediaClipChanged(mh_, same, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(handles, LiveHandleCount());
    EXPECT_EQ(3, g->shownSampleNum.load());
    EXPECT_NE(nullptr, video::QueueHead(g));

    // From the trivial clip to another one: the sequences are flushed but nothing asks for a redraw.
    const Rect half{0, 0, static_cast<int16_t>(source.bottom / 2), source.right};
    EXPECT_EQ(kErrNone, MediaClipChanged(mh_, rectRgn(half), &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(3, g->shownSampleNum.load());
    EXPECT_NE(nullptr, video::QueueHead(g));

    // From a clip that is not trivial: the geometry is reset and the next frame is drawn again.
    EXPECT_EQ(kErrNone, MediaClipChanged(mh_, rectRgn(source), &changed));
    EXPECT_EQ(0, g->shownSampleNum.load());
    EXPECT_NE(nullptr, video::QueueHead(g));

    // An empty region: nothing will show, so the queue is emptied as well.
    EXPECT_EQ(kErrNone, MediaClipChanged(mh_, NewRgn(), &changed));
    EXPECT_EQ(nullptr, video::QueueHead(g));
    EXPECT_EQ(-1, g->nextScheduleTime);
}

TEST_F(VideoDrawTest, PortOnTheScreenDrawsDirectlyAndAWorldOrHint0x20DoesNot) {
    Video1Globals* g = Build(TrackSpec{});
    ASSERT_NE(nullptr, g);
    CGrafPtr screen = CreateNewPort();
    ASSERT_NE(nullptr, screen);
    World w;
    struct Case {
        const char* name;
        CGrafPtr port;
        SInt32 hints;
        UInt16 deviceFlags;  // of a device handed with the port (0: none handed)
        bool notToScreen;
    };
    GDHandle device = NewGDevice(0, -1);
    ASSERT_NE(nullptr, device);
    const Case cases[] = {
        {"a port on the screen's bits", screen, 0, 0, false},
        {"the same with hint 0x20", screen, 0x20, 0, true},
        {"an offscreen world", w.world, 0, 0, true},
        {"a world on a device that maps the screen", w.world, 0, 0x2000, false},
        {"no port", nullptr, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaSetPlayHints(mh_, c.hints, 0x20);
        (*device)->gdFlags = c.deviceFlags;
        g->shownSampleNum = 5;
        EXPECT_EQ(kErrNone, MediaGWorldChanged(mh_, c.port, c.deviceFlags ? device : nullptr));
        EXPECT_EQ(c.notToScreen, g->notToScreen != 0);
        EXPECT_EQ(0, g->shownSampleNum.load());  // a new destination is drawn again
        EXPECT_EQ(c.port, g->gWorld);
    }
    MediaGWorldChanged(mh_, nullptr, nullptr);
    DisposeGDevice(device);
    DisposePort(screen);
}

TEST_F(VideoDrawTest, OpacityFollowsTheModeTheMatteAndTheMediaPropertyAtom) {
    Video1Globals* g = Build(TrackSpec{});
    ASSERT_NE(nullptr, g);
    struct Case {
        SInt32 mode;
        UInt8 opaque;
    };
    // Copy (0) and ditherCopy (0x40) are opaque, like srcBic's low bits (4); blend (0x20) is not.
    for (const Case c :
         {Case{0, 1}, Case{0x40, 1}, Case{4, 1}, Case{0x20, 0}, Case{0x24, 0}, Case{0x100, 0}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(kErrNone, VideoMediaSetGraphicsMode(mh_, c.mode, nullptr));
        UInt8 opaque = 9;
        EXPECT_EQ(kErrNone, MediaIsTrackOpaque(mh_, &opaque));
        EXPECT_EQ(c.opaque, opaque);
    }
    // Becoming opaque again is a change of how the track composites.
    const UInt32 seed = VYGetTrackCompositingSeed(track_);
    ASSERT_EQ(kErrNone, VideoMediaSetGraphicsMode(mh_, 0x40, nullptr));
    EXPECT_NE(seed, VYGetTrackCompositingSeed(track_));
    const UInt32 seedAfter = VYGetTrackCompositingSeed(track_);
    ASSERT_EQ(kErrNone, VideoMediaSetGraphicsMode(mh_, 0, nullptr));  // still opaque: no change reported
    EXPECT_EQ(seedAfter, VYGetTrackCompositingSeed(track_));
    SInt32 mode = 0;
    RGBColor color{};
    EXPECT_EQ(kErrNone, VideoMediaGetGraphicsMode(mh_, &mode, &color));
    EXPECT_EQ(0, mode);

    // A zero byte in atom 106 of the media's properties: the track has alpha (bit 0x2).
    VYAtomContainer props = nullptr;
    ASSERT_EQ(kErrNone, VYNewAtomContainer(&props));
    const UInt8 zero = 0;
    ASSERT_EQ(kErrNone, VYInsertChild(props, kParentAtomIsContainer, 0x6A, 1, 0, 1, &zero, nullptr));
    ASSERT_EQ(kErrNone, MediaSetPropertyAtom(mh_, props));
    VYDisposeAtomContainer(props);
    UInt8 opaque = 0;
    EXPECT_EQ(kErrNone, MediaIsTrackOpaque(mh_, &opaque));
    EXPECT_EQ(0x3, opaque);
    EXPECT_TRUE(g->trackHasAlpha);
    EXPECT_EQ(kErrParam, MediaIsTrackOpaque(mh_, nullptr));
}

TEST_F(VideoDrawTest, SecondHandlersVisualContextAndProperties) {
    const std::vector<uint8_t> copier = TestDescription(vistrel::test::kTestCopierSubType);
    const std::vector<uint8_t> raw = TestDescription(FourCC("raw "));
    vistrel::test::TestVisualContext context;
    {
        // A second description of 'raw ' keeps the media off visual contexts.
        Video2Globals* g = MakeTrack<Video2Globals>({copier, raw}, {1, 2});
        ASSERT_NE(nullptr, g);
        EXPECT_EQ(kErrVisualContextOfOtherGraph, MediaSetVisualContext(mh_, context.context()));
        EXPECT_FALSE(g->useSession);
        EXPECT_EQ(nullptr, g->visualContext);
        void* got = nullptr;
        EXPECT_EQ(kErrNoSessionVisualContext, MediaGetVisualContext(mh_, &got));
    }
    Video2Globals* g = MakeTrack<Video2Globals>({copier}, {1, 1});
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(kErrNone, MediaSetVisualContext(mh_, context.context()));
    EXPECT_TRUE(g->useSession);
    g->decodedSampleNum = 2;
    // The same context again: nothing happens.
    EXPECT_EQ(kErrNone, MediaSetVisualContext(mh_, context.context()));
    EXPECT_EQ(2, g->decodedSampleNum.load());
    void* got = nullptr;
    EXPECT_EQ(kErrNone, MediaGetVisualContext(mh_, &got));
    EXPECT_EQ(context.context(), got);
    // A port cannot be given while a visual context is held.
    World w;
    EXPECT_EQ(kErrPropertyNotGettable, MediaGWorldChanged(mh_, w.world, nullptr));
    EXPECT_EQ(context.context(), g->visualContext);

    struct Case {
        const char* name;
        OSType propClass, propID;
        ByteCount size;
        UInt32 value;
        VYStatus result;
    };
    const Case cases[] = {
        {"aperture mode unchanged", FourCC("visu"), FourCC("apmd"), 4, FourCC("clas"), kErrNone},
        {"unknown aperture mode", FourCC("visu"), FourCC("apmd"), 4, FourCC("abcd"), kErrParam},
        {"thread mode of two bytes", FourCC("thrd"), FourCC("mode"), 2, 1, kErrInvalidChannelLayout},
        {"thread mode 0", FourCC("thrd"), FourCC("mode"), 4, 0, kErrNone},
    };
    g->threadMode = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g->decodedSampleNum = 2;
        EXPECT_EQ(c.result, VYSetComponentProperty(mh_, c.propClass, c.propID, c.size, &c.value));
        EXPECT_EQ(2, g->decodedSampleNum.load());  // nothing was reset
        EXPECT_EQ(7, g->threadMode);
        EXPECT_EQ(FourCC("clas"), g->apertureMode);
    }
    // In the encoded-pixels mode the aperture matrix is the identity.
    const UInt32 enco = FourCC("enco");
    ASSERT_EQ(kErrNone, VYSetComponentProperty(mh_, FourCC("visu"), FourCC("apmd"), 4, &enco));
    EXPECT_EQ(0, g->decodedSampleNum.load());
    MatrixRecord m{};
    m.matrix[0][1] = 5;
    EXPECT_EQ(kErrNone, MediaGetApertureModeMatrixForSampleDescriptionIndex(mh_, 1, &m));
    MatrixRecord identity{};
    SetIdentityMatrix(&identity);
    EXPECT_TRUE(EqualMatrix(&identity, &m));
    EXPECT_EQ(kErrNone, MediaSetVisualContext(mh_, nullptr));
}

}  // namespace
