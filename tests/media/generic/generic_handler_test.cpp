// The generic media handler driven by a derived test handler stacked on it, the way text, timecode and
// sprite handlers use it: capabilities, idle scheduling, the movies task, drawing through the
// offscreen buffer with each transfer mode, modifier inputs and the media header.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atoms.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "tests/support/generic_test_handler.h"
#include "tests/support/input_maps.h"
#include "tests/support/png_image.h"

namespace {

using vistrel::test::GenericTestHandler;
using vistrel::test::GenericTestState;
using vistrel::test::kGenericTestSubType;
using vistrel::test::kSampleDuration;

constexpr int16_t kWidth = 64;
constexpr int16_t kHeight = 48;

class GenericHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        movie = NewMovie(0);
        ASSERT_NE(movie, nullptr);
        track = NewMovieTrack(movie, kWidth << 16, kHeight << 16, 0x100);
        ASSERT_NE(track, nullptr);
        media = NewTrackMedia(track, kGenericTestSubType, 600, nullptr, 0);
        ASSERT_NE(media, nullptr);
        VYSetMediaDuration64(media, 1000);
        ASSERT_EQ(kErrNone, InsertMediaIntoTrack(track, 0, 0, 1000, 0x10000));
        mh = GetMediaHandler(media);
        ASSERT_NE(mh, nullptr);
        ASSERT_FALSE(handler.states.empty());
        st = handler.states.back().get();
        ASSERT_EQ(st->self, mh);
        ASSERT_EQ(kErrNone, VYIdleManagerOpen(nullptr, &idle));
        ASSERT_EQ(kErrNone, MediaSetIdleManager(mh, idle));
        // Destination: a white 64 x 48 world, like a movie's window.
        Rect bounds{0, 0, kHeight, kWidth};
        ASSERT_EQ(kErrNone, VYNewGWorld(&port, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
        MediaTrackEditedAtTime(mh, 0, 0);
    }
    void TearDown() override {
        DisposeMovie(movie);
        DisposeGWorld(port);
        VYIdleManagerDispose(idle);
    }

    // The next idle time asked for, in milliseconds from now; -1 for never.
    SInt64 NextIdleDelta() {
        TimeRecord next{};
        EXPECT_EQ(kErrNone, VYIdleManagerGetNextIdleTime(idle, &next));
        const SInt64 at = WideToInt64(next.value);
        if (at == kIdleManagerNever) return -1;
        return at - VYIdleManagerNow();
    }

    VYStatus Task(TimeValue trackTime, SInt32 flags = 0, SInt32* out = nullptr) {
        SInt32 local = 0;
        TimeRecord now{};
        return MediaMoviesTask(mh, flags, out ? out : &local, trackTime, &now);
    }

    void UsePort() { ASSERT_EQ(kErrNone, MediaGWorldChanged(mh, port, GetGWorldDevice(port))); }

    // ARGB bytes of the destination pixel (h, v).
    uint32_t Pixel(GWorldPtr world, int h, int v) {
        PixMapHandle pm = GetGWorldPixMap(world);
        const uint8_t* p = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) + v * GetPixRowBytes(pm) + h * 4;
        return (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    }

    void Fill(GWorldPtr world, RGBColor color) {
        CGrafPtr savedPort;
        GDHandle savedDevice;
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(world, nullptr);
        Rect r{0, 0, kHeight, kWidth};
        RGBForeColor(&color);
        PaintRect(&r);
        SetGWorld(savedPort, savedDevice);
    }

    GenericTestHandler handler;
    Movie movie = nullptr;
    Track track = nullptr;
    Media media = nullptr;
    ComponentInstance mh = nullptr;
    GenericTestState* st = nullptr;
    IdleManager idle = nullptr;
    GWorldPtr port = nullptr;
};

TEST_F(GenericHandlerTest, StackedOnTheGenericAndTheSampleTableBase) {
    ComponentDescription d{};
    ASSERT_EQ(kErrNone, GetComponentInfo(st->generic, &d, nullptr, nullptr, nullptr));
    EXPECT_EQ(d.componentSubType, kGenericMediaHandlerSubType);
    EXPECT_EQ(GetComponentVersion(st->generic), 0x00040019);
    EXPECT_EQ(st->initializeCalls, 1);
    // Derived selectors nobody implements end with bad-selector; generic defaults answer.
    EXPECT_EQ(kErrBadComponentSelector, MediaInvalidateRegion(mh, nullptr));
    EXPECT_EQ(1, CallComponentCanDo(st->generic, kMediaSetHandlerCapabilitiesSelect));
    EXPECT_EQ(1, CallComponentCanDo(st->generic, kMediaIdleSelect));  // accepted
    EXPECT_EQ(0, CallComponentCanDo(st->generic, kMediaInvalidateRegionSelect));
    // Selectors the generic does not list reach the sample-table base.
    EXPECT_EQ(1, CallComponentCanDo(st->generic, kMediaSTGetSampleCountSelect));
    Str255 name{};
    SInt32 language = -1;
    ASSERT_EQ(kErrNone, MediaGetName(mh, name, 0, &language));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Generic");
    EXPECT_EQ(language, 0);
}

TEST_F(GenericHandlerTest, CapabilitiesDecideCharacteristicsAndVisualProperty) {
    struct Case {
        UInt32 caps;
        Boolean eyes, vsnd;
        UInt8 nonSpatial;
    };
    const Case cases[] = {
        {0, 0, 0, 1},
        {kMediaHandlerCapDraws, 1, 1, 0},
        {kMediaHandlerCapDraws | kMediaHandlerCapNoModifierSource, 1, 0, 0},
        {kMediaHandlerCapDraws | kMediaHandlerCapNeverFeedsVideo, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps);
        ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, c.caps, 0xFFFFFFFF));
        Boolean eyes = 9, step = 9, vsnd = 9, other = 9;
        MediaHasCharacteristic(mh, FourCC("eyes"), &eyes);
        MediaHasCharacteristic(mh, FourCC("step"), &step);
        MediaHasCharacteristic(mh, FourCC("vsnd"), &vsnd);
        MediaHasCharacteristic(mh, FourCC("ears"), &other);
        EXPECT_EQ(eyes, c.eyes);
        EXPECT_EQ(step, c.eyes);
        EXPECT_EQ(vsnd, c.vsnd);
        EXPECT_EQ(other, 0);
        UInt8 nonSpatial = 7;
        UInt32 size = 1;
        ASSERT_EQ(kErrNone, VYGetTrackProperty(track, kTrackPropertyClassVisual, kTrackPropertyNonSpatial, &size,
                                            &nonSpatial));
        EXPECT_EQ(nonSpatial, c.nonSpatial);
    }
    // The mask keeps the bits outside it.
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, 0, kMediaHandlerCapNeverFeedsVideo));
    Boolean vsnd = 0;
    MediaHasCharacteristic(mh, FourCC("vsnd"), &vsnd);
    EXPECT_EQ(vsnd, 1);
}

TEST_F(GenericHandlerTest, IdleRequestsNowNeverAndMilliseconds) {
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, kMediaHandlerCapDraws, 0xFFFFFFFF));
    UsePort();
    // A time change asks for an idle at once.
    MediaTimeChanged(mh, 0);
    EXPECT_LE(NextIdleDelta(), 0);
    EXPECT_GE(NextIdleDelta(), -50);
    // Stopped: never (after the redraw the time change asked for).
    ASSERT_EQ(kErrNone, Task(0));
    EXPECT_EQ(NextIdleDelta(), -1);
    // Playing at 1.0 from track time 0: the next sample starts at 100/600 s.
    TimeBase tb = GetMovieTimeBase(movie);
    const SInt64 before = VYIdleManagerNow();
    SetTimeBaseValue(tb, 0, 600);
    SetTimeBaseRate(tb, 0x10000);
    MediaRateChanged(mh, 0x10000);
    TimeRecord next{};
    ASSERT_EQ(kErrNone, VYIdleManagerGetNextIdleTime(idle, &next));
    const SInt64 after = VYIdleManagerNow();
    EXPECT_GE(WideToInt64(next.value), before + 166);
    EXPECT_LE(WideToInt64(next.value), after + 168);  // 166.7 ms, rounded
    // Never-idle and disabled tracks ask for nothing.
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, kMediaHandlerCapNeverIdles, kMediaHandlerCapNeverIdles));
    EXPECT_EQ(NextIdleDelta(), -1);
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, 0, kMediaHandlerCapNeverIdles));
    EXPECT_GE(NextIdleDelta(), 0);
    MediaEnable(mh, 0);
    EXPECT_EQ(NextIdleDelta(), -1);
    MediaEnable(mh, 1);
    // Not driven by samples: now, every time.
    ASSERT_EQ(kErrNone, Task(0));
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, kMediaHandlerCapNotSampleDriven,
                                                 kMediaHandlerCapNotSampleDriven));
    EXPECT_LE(NextIdleDelta(), 0);
    EXPECT_NE(NextIdleDelta(), -1);
    SetTimeBaseRate(tb, 0);
}

TEST_F(GenericHandlerTest, ATargetThatTakesTheIdleManagerGetsTheParent) {
    st->acceptsIdleManager = true;
    IdleManager parent = nullptr;
    ASSERT_EQ(kErrNone, VYIdleManagerOpen(nullptr, &parent));
    ASSERT_EQ(kErrNone, MediaSetIdleManager(mh, parent));
    EXPECT_EQ(st->givenIdleManager, parent);
    IdleManager answered = nullptr;
    ASSERT_EQ(kErrNone, MediaGetIdleManager(mh, &answered));
    EXPECT_EQ(answered, parent);
    EXPECT_EQ(kErrParam, MediaGetIdleManager(mh, nullptr));
    // Not driven by samples with its own manager: the generic side never asks.
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, kMediaHandlerCapNotSampleDriven,
                                                 kMediaHandlerCapNotSampleDriven));
    TimeRecord next{};
    ASSERT_EQ(kErrNone, VYIdleManagerGetNextIdleTime(parent, &next));
    EXPECT_EQ(WideToInt64(next.value), kIdleManagerNever);
    DisposeMovie(movie);  // closes the child before its parent goes
    movie = nullptr;
    VYIdleManagerDispose(parent);
}

TEST_F(GenericHandlerTest, MoviesTaskIdlesOncePerSample) {
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, kMediaHandlerCapDraws, 0xFFFFFFFF));
    UsePort();
    MediaRateChanged(mh, 0x10000);
    ASSERT_EQ(kErrNone, Task(0));
    ASSERT_EQ(st->idles.size(), 1u);
    EXPECT_EQ(st->idles[0].mediaTime, 0);
    EXPECT_TRUE(st->idles[0].flagsIn & kMediaIdleMustDraw);
    ASSERT_EQ(kErrNone, Task(0));   // same time
    ASSERT_EQ(kErrNone, Task(50));  // same sample
    EXPECT_EQ(st->idles.size(), 1u);
    ASSERT_EQ(kErrNone, Task(100));  // next sample
    ASSERT_EQ(st->idles.size(), 2u);
    EXPECT_EQ(st->idles[1].mediaTime, 100);
    // Report only: the change is reported, the target is not idled.
    SInt32 out = 0;
    ASSERT_EQ(kErrNone, Task(200, kMediaIdleReportOnly, &out));
    EXPECT_EQ(out, kMediaIdleWouldDraw);
    EXPECT_EQ(st->idles.size(), 2u);
    // Idle on every task.
    ASSERT_EQ(kErrNone,
              MediaSetHandlerCapabilities(mh, kMediaHandlerCapIdleEveryTask, kMediaHandlerCapIdleEveryTask));
    ASSERT_EQ(kErrNone, Task(200));
    ASSERT_EQ(kErrNone, Task(200));
    EXPECT_EQ(st->idles.size(), 4u);
}

TEST_F(GenericHandlerTest, EmptyEditToldOnceAndTheEndStepsBack) {
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, kMediaHandlerCapDraws, 0xFFFFFFFF));
    UsePort();
    MediaRateChanged(mh, 0x10000);
    // Track time 1000 lies past the only edit.
    ASSERT_EQ(kErrNone, Task(1000));
    ASSERT_EQ(kErrNone, Task(1100));
    EXPECT_EQ(st->emptyEdits, 1);
    EXPECT_TRUE(st->idles.empty());
    ASSERT_EQ(kErrNone, Task(0));
    ASSERT_EQ(st->idles.size(), 1u);
    ASSERT_EQ(kErrNone, Task(1000));
    EXPECT_EQ(st->emptyEdits, 2);
    // At the end of the active segment with the at-end flag, the last sample is shown instead.
    ASSERT_EQ(kErrNone, Task(1000, kMediaIdleAtEnd));
    ASSERT_EQ(st->idles.size(), 2u);
    EXPECT_EQ(st->idles[1].mediaTime, 999);
    EXPECT_EQ(st->emptyEdits, 2);
}

// The dimensions the target hears are the ones the call carries; the active segment reaches it as a
// start and a duration, the whole track as start -1 and duration 0, while the end of the whole track
// stays where the at-end rule stops.
TEST_F(GenericHandlerTest, DimensionsAndSegmentsComeFromTheCalls) {
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, kMediaHandlerCapDraws, 0xFFFFFFFF));
    UsePort();
    ASSERT_EQ(kErrNone, MediaDimensionChanged(mh, 30 << 16, 20 << 16));
    EXPECT_EQ(st->width, 30 << 16);
    EXPECT_EQ(st->height, 20 << 16);

    struct Case {
        TimeValue64 start, duration;
        TimeValue heardStart, heardDuration;
    };
    for (const Case& c : {Case{100, 300, 100, 300}, Case{-1, 0, -1, 0}, Case{0, 1000, 0, 1000}}) {
        SCOPED_TRACE(c.start);
        st->segments.clear();
        ASSERT_EQ(kErrNone, SetTrackActiveSegment(track, c.start, c.duration));
        ASSERT_EQ(st->segments.size(), 1u);
        EXPECT_EQ(st->segments[0].start, c.heardStart);
        EXPECT_EQ(st->segments[0].duration, c.heardDuration);
    }
    ASSERT_EQ(kErrNone, SetTrackActiveSegment(track, -1, 0));
    MediaRateChanged(mh, 0x10000);
    st->idles.clear();
    ASSERT_EQ(kErrNone, Task(1000, kMediaIdleAtEnd));
    ASSERT_EQ(st->idles.size(), 1u);
    EXPECT_EQ(st->idles[0].mediaTime, 999);
}

// A handler that clips itself gets a copy of each clip; when it passes the call down, the copy ends
// in the generic's default and is not lost.
TEST_F(GenericHandlerTest, ClipCopiesPassedDownAreDisposed) {
    ASSERT_EQ(kErrNone,
              MediaSetHandlerCapabilities(mh, kMediaHandlerCapDraws | kMediaHandlerCapClips, 0xFFFFFFFF));
    const size_t handles = LiveHandleCount();
    for (int i = 1; i <= 3; ++i) {
        RgnHandle clip = NewRgn();
        SetRectRgn(clip, 0, 0, static_cast<SInt16>(8 * i), 8);
        Boolean taken = 0;
        ASSERT_EQ(kErrNone, MediaClipChanged(mh, clip, &taken));
        ASSERT_TRUE(taken);
    }
    // The handler keeps the last clip; the three copies are gone.
    EXPECT_EQ(LiveHandleCount(), handles + 1);
}

// Drawing with each transfer mode: the target paints the track's left half red and its right half
// blue into the offscreen buffer; the buffer goes onto a grey movie with the mode.
TEST_F(GenericHandlerTest, TransferModesCopyTheBufferPixelExactly) {
    const RGBColor grey{0x8080, 0x8080, 0x8080};
    struct Case {
        const char* name;
        SInt32 mode;
        RGBColor color;
        uint32_t left, right;  // expected RGB of the movie's pixels
    };
    const Case cases[] = {
        {"source copy", kSrcCopyMode, grey, 0xFF0000, 0x0000FF},
        {"transparent blue", kTransparentMode, {0, 0, 0xFFFF}, 0xFF0000, 0x808080},
        {"add max", kAddMaxMode, grey, 0xFF8080, 0x8080FF},
        {"ad min", kAdMinMode, grey, 0x800000, 0x000080},
        {"add over", kAddOverMode, grey, 0x7F8080, 0x80807F},
    };
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, kMediaHandlerCapDraws, 0xFFFFFFFF));
    UsePort();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(port, grey);
        ASSERT_EQ(kErrNone, MediaSetGraphicsMode(mh, c.mode, &c.color));
        MediaTimeChanged(mh, 0);
        ASSERT_EQ(kErrNone, Task(0));
        // Source copy is opaque: the target draws straight into the movie.
        const bool buffered = c.mode != kSrcCopyMode;
        EXPECT_EQ(st->worldsOffscreen != nullptr, buffered);
        EXPECT_EQ(Pixel(port, 0, 0), c.left);
        EXPECT_EQ(Pixel(port, 31, 47), c.left);
        EXPECT_EQ(Pixel(port, 32, 0), c.right);
        EXPECT_EQ(Pixel(port, 63, 47), c.right);
        ASSERT_FALSE(st->idles.empty());
        EXPECT_EQ(st->idles.back().port == port, !buffered);
    }
    vistrel::test::WritePng(::testing::TempDir() + "generic_add_over.png", GetGWorldPixMap(port));
}

TEST_F(GenericHandlerTest, BlendMatchesADirectCopy) {
    const RGBColor grey{0x8080, 0x8080, 0x8080}, weight{0x4000, 0x8000, 0xC000};
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, kMediaHandlerCapDraws, 0xFFFFFFFF));
    UsePort();
    Fill(port, grey);
    ASSERT_EQ(kErrNone, MediaSetGraphicsMode(mh, kBlendMode, &weight));
    ASSERT_EQ(kErrNone, Task(0));
    // The same picture blended straight from a world of its own.
    Rect bounds{0, 0, kHeight, kWidth};
    GWorldPtr picture = nullptr, expected = nullptr;
    ASSERT_EQ(kErrNone, VYNewGWorld(&picture, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
    ASSERT_EQ(kErrNone, VYNewGWorld(&expected, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
    Fill(expected, grey);
    CGrafPtr savedPort;
    GDHandle savedDevice;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(picture, nullptr);
    Rect leftHalf{0, 0, kHeight, 32}, rightHalf{0, 32, kHeight, kWidth};
    RGBForeColor(&st->left);
    PaintRect(&leftHalf);
    RGBForeColor(&st->right);
    PaintRect(&rightHalf);
    SetGWorld(expected, nullptr);
    OpColor(&weight);
    CopyBits(GetGWorldPixMap(picture), GetGWorldPixMap(expected), &bounds, &bounds, kBlendMode, nullptr);
    SetGWorld(savedPort, savedDevice);
    for (int v = 0; v < kHeight; v += 7)
        for (int h = 0; h < kWidth; h += 5)
            ASSERT_EQ(Pixel(port, h, v), Pixel(expected, h, v)) << h << "," << v;
    EXPECT_NE(Pixel(port, 0, 0), 0xFF0000u);
    DisposeGWorld(picture);
    DisposeGWorld(expected);
}

TEST_F(GenericHandlerTest, AFlippedTrackIsWarpedThroughItsMatrix) {
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, kMediaHandlerCapDraws, 0xFFFFFFFF));
    MatrixRecord flip{};
    SetIdentityMatrix(&flip);
    flip.matrix[0][0] = -0x10000;
    flip.matrix[2][0] = kWidth << 16;
    ASSERT_EQ(kErrNone, MediaMatrixChanged(mh, &flip));
    UsePort();
    Fill(port, {0xFFFF, 0xFFFF, 0xFFFF});
    ASSERT_EQ(kErrNone, Task(0));
    ASSERT_NE(st->worldsOffscreen, nullptr);
    // The target draws unflipped into the buffer; the copy flips it.
    MatrixRecord identity;
    SetIdentityMatrix(&identity);
    EXPECT_TRUE(EqualMatrix(&st->matrix, &identity));
    EXPECT_EQ(Pixel(port, 0, 0), 0x0000FFu);
    EXPECT_EQ(Pixel(port, 31, 47), 0x0000FFu);
    EXPECT_EQ(Pixel(port, 32, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(port, 63, 47), 0xFF0000u);
}

TEST_F(GenericHandlerTest, OpaqueTrackDrawsStraightIntoTheMovie) {
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, kMediaHandlerCapDraws, 0xFFFFFFFF));
    UsePort();
    ASSERT_EQ(kErrNone, Task(0));
    EXPECT_EQ(st->worldsOffscreen, nullptr);
    ASSERT_EQ(st->idles.size(), 1u);
    EXPECT_EQ(st->idles[0].port, port);
    EXPECT_EQ(Pixel(port, 10, 10), 0xFF0000u);
    UInt8 opaque = 0;
    ASSERT_EQ(kErrNone, MediaIsTrackOpaque(mh, &opaque));
    EXPECT_EQ(opaque, 1);
    // Forcing source copy keeps a transparent mode's track opaque.
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    ASSERT_EQ(kErrNone, MediaSetGraphicsMode(mh, kTransparentMode, &white));
    ASSERT_EQ(kErrNone, MediaIsTrackOpaque(mh, &opaque));
    EXPECT_EQ(opaque, 0);
    ASSERT_EQ(kErrNone, MediaSetForceSrcCopyTransferMode(mh, 1));
    EXPECT_EQ(st->graphicsModes.back(), kSrcCopyMode);
    ASSERT_EQ(kErrNone, MediaIsTrackOpaque(mh, &opaque));
    EXPECT_EQ(opaque, 1);
    ASSERT_EQ(kErrNone, MediaSetForceSrcCopyTransferMode(mh, 0));
    EXPECT_EQ(st->graphicsModes.back(), kTransparentMode);
    ASSERT_EQ(kErrNone, MediaIsTrackOpaque(mh, &opaque));
    EXPECT_EQ(opaque, 0);
    SInt32 mode = 0;
    ASSERT_EQ(kErrNone, MediaGetGraphicsMode(mh, &mode, nullptr));
    EXPECT_EQ(mode, kTransparentMode);
}

TEST_F(GenericHandlerTest, DrawAgainTwiceIdlesTwiceAndCopiesNothing) {
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, kMediaHandlerCapDraws | kMediaHandlerCapAlwaysOffscreen,
                                                 0xFFFFFFFF));
    UsePort();
    Fill(port, {0xFFFF, 0xFFFF, 0xFFFF});
    st->extraOutFlags = {kMediaIdleDrawAgain, kMediaIdleDrawAgain};
    ASSERT_EQ(kErrNone, Task(0));
    EXPECT_EQ(st->idles.size(), 2u);
    EXPECT_EQ(Pixel(port, 10, 10), 0xFFFFFFu);
    // Once the target is done, the next change is copied.
    ASSERT_EQ(kErrNone, Task(100));
    EXPECT_EQ(st->idles.size(), 3u);
    EXPECT_EQ(Pixel(port, 10, 10), 0xFF0000u);
    // A buffer that already holds the sample is copied again without drawing.
    Fill(port, {0xFFFF, 0xFFFF, 0xFFFF});
    MediaForceUpdate(mh, 0);
    ASSERT_EQ(kErrNone, MediaUpdateMovie(mh, nullptr));
    ASSERT_EQ(kErrNone, Task(100));
    EXPECT_EQ(Pixel(port, 10, 10), 0xFF0000u);
}

TEST_F(GenericHandlerTest, VolumeAndBalanceWithModifierInputs) {
    // Input 1 is a volume input, 2 a balance input, 3 a matrix input.
    VYAtomContainer map = NewTrackInputMap(
        {{1, kTrackModifierTypeVolume}, {2, kTrackModifierTypeBalance}, {3, kTrackModifierTypeMatrix}});
    ASSERT_NE(nullptr, map);
    ASSERT_EQ(kErrNone, MediaTrackInputMapChanged(mh, map));

    ASSERT_EQ(kErrNone, MediaSetVolume(mh, 0x100));
    EXPECT_EQ(st->lastVolume, 0x100);
    SInt16 half = 0x80;
    int completions = 0;
    MediaSourceDataCompletion done{[](VYStatus, SInt16 flags, RefConType ref) {
                                       if (flags & kMediaSourceDataDone) ++*reinterpret_cast<int*>(ref);
                                   },
                                   reinterpret_cast<RefConType>(&completions)};
    ASSERT_EQ(kErrNone, MediaSetNonPrimarySourceData(st->generic, 1, 0, nullptr, &half, 2, &done, nullptr, 0));
    EXPECT_EQ(st->lastVolume, 0x80);
    EXPECT_EQ(completions, 1);
    struct VolumeCase {
        SInt16 volume, multiplier, effective;
    };
    for (const VolumeCase& c : {VolumeCase{-1, 0x100, -1}, VolumeCase{-1, 0x80, 0},
                                VolumeCase{0x1FE, 0x80, 256}, VolumeCase{0x100, 0x80, 0x80}}) {
        SInt16 m = c.multiplier;
        MediaSetNonPrimarySourceData(st->generic, 1, 0, nullptr, &m, 2, nullptr, nullptr, 0);
        MediaSetVolume(mh, c.volume);
        SInt16 effective = 0;
        ASSERT_EQ(kErrNone, MediaGetEffectiveVolume(mh, &effective));
        EXPECT_EQ(effective, c.effective) << c.volume << " x " << c.multiplier;
    }
    EXPECT_EQ(kErrParam, MediaGetEffectiveVolume(mh, nullptr));

    // Balance: a modifier's value is clamped; a zero while one is in force is kept but not sent.
    st->balances.clear();
    SInt16 b = 300;
    MediaSetNonPrimarySourceData(st->generic, 2, 0, nullptr, &b, 2, nullptr, nullptr, 0);
    ASSERT_EQ(st->balances.size(), 1u);
    EXPECT_EQ(st->balances[0], 127);
    b = 0;
    MediaSetNonPrimarySourceData(st->generic, 2, 0, nullptr, &b, 2, nullptr, nullptr, 0);
    EXPECT_EQ(st->balances.size(), 1u);
    SInt16 effective = 1;
    ASSERT_EQ(kErrNone, MediaGetEffectiveSoundBalance(mh, &effective));
    EXPECT_EQ(effective, 0);
    // The track's own balance is not overwritten by the modifier's.
    SInt16 own = 99;
    ASSERT_EQ(kErrNone, MediaGetSoundBalance(mh, &own));
    EXPECT_EQ(own, 0);

    // Matrix: the seed moves, get-media-matrix answers while one is in force.
    SInt32 seed0 = -1, seed1 = -1;
    MatrixRecord m{};
    EXPECT_EQ(kErrParam, MediaGetMediaMatrix(mh, &seed0, &m));
    MatrixRecord given;
    SetIdentityMatrix(&given);
    given.matrix[2][0] = 5 << 16;
    ASSERT_EQ(kErrNone, MediaSetNonPrimarySourceData(st->generic, 3, 0, nullptr, &given, sizeof given, nullptr,
                                                  nullptr, 0));
    ASSERT_EQ(kErrNone, MediaGetMediaMatrix(mh, &seed1, &m));
    EXPECT_NE(seed0, seed1);
    EXPECT_TRUE(EqualMatrix(&m, &given));
    // Too short for a matrix: refused, nothing read past the data.
    EXPECT_EQ(kErrParam,
              MediaSetNonPrimarySourceData(st->generic, 3, 0, nullptr, &given, 8, nullptr, nullptr, 0));
    // References changing resets every modifier.
    ASSERT_EQ(kErrNone, MediaReferencesChanged(mh));
    EXPECT_EQ(kErrParam, MediaGetMediaMatrix(mh, &seed0, &m));
    EXPECT_NE(seed0, seed1);
    VYDisposeAtomContainer(map);
}

TEST_F(GenericHandlerTest, MediaHeaderKeepsModeColourAndBalance) {
    const RGBColor color{0x1111, 0x2222, 0x3333};
    ASSERT_EQ(kErrNone, MediaSetGraphicsMode(mh, kBlendMode, &color));
    ASSERT_EQ(kErrNone, MediaSetSoundBalance(mh, -20));
    Handle out = NewHandle(0);
    HandleAtomSink sink(out);
    AtomWriter w{&sink};
    const VYStatus put = MediaPutMediaInfoAtom(mh, &w, 0);
    ASSERT_EQ(put, kErrNone);
    const auto* p = reinterpret_cast<const uint8_t*>(*out);
    ASSERT_GE(GetHandleSize(out), 40);
    EXPECT_EQ(LoadBE32(p + 4), FourCC("minf"));
    EXPECT_EQ(LoadBE32(p + 8), 32u);  // 'gmhd': only 'gmin', the target keeps no information
    EXPECT_EQ(LoadBE32(p + 12), FourCC("gmhd"));
    EXPECT_EQ(LoadBE32(p + 16), 24u);
    EXPECT_EQ(LoadBE32(p + 20), FourCC("gmin"));
    EXPECT_EQ(LoadBE16(p + 28), kBlendMode);
    EXPECT_EQ(LoadBE16(p + 30), 0x1111);
    EXPECT_EQ(LoadBE16(p + 34), 0x3333);
    EXPECT_EQ(static_cast<SInt16>(LoadBE16(p + 36)), -20);
    DisposeHandle(out);
}

TEST_F(GenericHandlerTest, MediaHeaderReadBack) {
    struct Case {
        uint8_t version;
        uint16_t mode;
        VYStatus status;
        SInt32 modeSeen;
    };
    for (const Case& c : {Case{0, 0xFFFF, kErrNone, -1}, Case{0, kBlendMode, kErrNone, kBlendMode},
                          Case{1, kBlendMode, kErrBadPublicMovieAtom, 0}}) {
        SCOPED_TRACE(c.mode);
        uint8_t minf[8 + 8 + 24] = {};
        StoreBE32(minf, sizeof minf);
        StoreBE32(minf + 4, FourCC("minf"));
        StoreBE32(minf + 8, 32);
        StoreBE32(minf + 12, FourCC("gmhd"));
        StoreBE32(minf + 16, 24);
        StoreBE32(minf + 20, FourCC("gmin"));
        minf[24] = c.version;
        StoreBE16(minf + 28, c.mode);
        StoreBE16(minf + 36, static_cast<uint16_t>(-5));
        MemoryAtomSource source(minf, sizeof minf);
        AtomReader reader(source);
        st->graphicsModes.clear();
        st->balances.clear();
        const VYStatus r = MediaGetMediaInfoAtom(mh, &reader);
        EXPECT_EQ(c.status, r);
        if (c.status == kErrNone) {
            ASSERT_EQ(st->graphicsModes.size(), 1u);
            EXPECT_EQ(st->graphicsModes[0], c.modeSeen);
            ASSERT_EQ(st->balances.size(), 1u);
            EXPECT_EQ(st->balances[0], -5);
        } else {
            EXPECT_TRUE(st->graphicsModes.empty());
        }
    }
}

TEST_F(GenericHandlerTest, ShowSampleDrawsIntoTheCurrentPortAndPutsThePortBack) {
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, kMediaHandlerCapDraws, 0xFFFFFFFF));
    UsePort();
    Rect other{0, 0, kHeight, kWidth};
    GWorldPtr shown = nullptr;
    ASSERT_EQ(kErrNone, VYNewGWorld(&shown, k32ARGBPixelFormat, &other, nullptr, nullptr, 0));
    CGrafPtr savedPort;
    GDHandle savedDevice;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(shown, nullptr);
    TimeRecord now{};
    ASSERT_EQ(kErrNone, MediaShowSample(mh, 250, &now));
    SetGWorld(savedPort, savedDevice);
    ASSERT_EQ(st->idles.size(), 1u);
    EXPECT_EQ(st->idles[0].mediaTime, 250);
    EXPECT_TRUE(st->idles[0].flagsIn & kMediaIdleMustDraw);
    EXPECT_TRUE(st->idles[0].flagsIn & kMediaIdleShowingSample);
    EXPECT_EQ(st->idles[0].port, shown);
    EXPECT_EQ(Pixel(shown, 5, 5), 0xFF0000u);
    // The movie's own port is back: the next draw lands there.
    EXPECT_EQ(st->worldsPort, port);
    ASSERT_EQ(kErrNone, Task(0));
    EXPECT_EQ(st->idles.back().port, port);
    DisposeGWorld(shown);
    // A handler that neither draws nor feeds others shows nothing.
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, 0, 0xFFFFFFFF));
    const size_t before = st->idles.size();
    ASSERT_EQ(kErrNone, MediaShowSample(mh, 250, &now));
    EXPECT_EQ(st->idles.size(), before);
}

TEST_F(GenericHandlerTest, ClipIsKeptAndLimitsTheDrawing) {
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, kMediaHandlerCapDraws, 0xFFFFFFFF));
    UsePort();
    Fill(port, {0xFFFF, 0xFFFF, 0xFFFF});
    RgnHandle clip = NewRgn();
    SetRectRgn(clip, 0, 0, 16, 16);
    Boolean taken = 0;
    ASSERT_EQ(kErrNone, MediaClipChanged(mh, clip, &taken));
    EXPECT_TRUE(taken);  // the handler owns it now
    ASSERT_EQ(kErrNone, Task(0));
    EXPECT_EQ(Pixel(port, 5, 5), 0xFF0000u);
    EXPECT_EQ(Pixel(port, 20, 5), 0xFFFFFFu);
    EXPECT_EQ(Pixel(port, 5, 20), 0xFFFFFFu);
    // The port's own clip is given back after the idle.
    RgnHandle portClip = NewRgn();
    GetPortClipRegion(port, portClip);
    Rect bounds{};
    GetRegionBounds(portClip, &bounds);
    EXPECT_GT(bounds.right, 16);
    DisposeRgn(portClip);
    // An equal region is not taken.
    RgnHandle same = NewRgn();
    SetRectRgn(same, 0, 0, 16, 16);
    ASSERT_EQ(kErrNone, MediaClipChanged(mh, same, &taken));
    EXPECT_FALSE(taken);
    DisposeRgn(same);
    // Without the drawing capability nothing is taken.
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, 0, 0xFFFFFFFF));
    RgnHandle ignored = NewRgn();
    ASSERT_EQ(kErrNone, MediaClipChanged(mh, ignored, &taken));
    EXPECT_FALSE(taken);
    DisposeRgn(ignored);
}

TEST_F(GenericHandlerTest, AMatteLetsTheMovieShowThroughItsWhitePart) {
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, kMediaHandlerCapDraws, 0xFFFFFFFF));
    UsePort();
    Fill(port, {0x8080, 0x8080, 0x8080});
    // Matte: black over the top half of the track (draw), white over the bottom half (keep the movie).
    Rect bounds{0, 0, kHeight, kWidth};
    GWorldPtr matte = nullptr;
    ASSERT_EQ(kErrNone, VYNewGWorld(&matte, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
    CGrafPtr savedPort;
    GDHandle savedDevice;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(matte, nullptr);
    const RGBColor black{0, 0, 0};
    RGBForeColor(&black);
    Rect top{0, 0, kHeight / 2, kWidth};
    PaintRect(&top);
    SetGWorld(savedPort, savedDevice);
    ASSERT_EQ(kErrNone, MediaSetMatteReference(mh, GetGWorldPixMap(matte)));
    ASSERT_EQ(kErrNone, Task(0));
    ASSERT_NE(st->worldsOffscreen, nullptr);
    UInt8 opaque = 1;
    ASSERT_EQ(kErrNone, MediaIsTrackOpaque(mh, &opaque));
    EXPECT_EQ(opaque, 0);
    EXPECT_EQ(Pixel(port, 5, 5), 0xFF0000u);
    EXPECT_EQ(Pixel(port, 40, 5), 0x0000FFu);
    EXPECT_EQ(Pixel(port, 5, 40), 0x808080u);
    EXPECT_EQ(Pixel(port, 40, 40), 0x808080u);
    vistrel::test::WritePng(::testing::TempDir() + "generic_matte.png", GetGWorldPixMap(port));
    // The matte removed: the track is opaque again and draws straight into the movie.
    ASSERT_EQ(kErrNone, MediaSetMatteReference(mh, nullptr));
    ASSERT_EQ(kErrNone, Task(0));
    EXPECT_EQ(st->worldsOffscreen, nullptr);
    EXPECT_EQ(Pixel(port, 5, 40), 0xFF0000u);
    DisposeGWorld(matte);
}

TEST_F(GenericHandlerTest, AHandlerThatNeedsTheDestinationDrawsOverTheMovie) {
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, kMediaHandlerCapDraws | kMediaHandlerCapAlwaysOffscreen,
                                                 0xFFFFFFFF));
    UsePort();
    Fill(port, {0x8080, 0x8080, 0x8080});
    st->drawsRightHalf = false;
    ASSERT_EQ(kErrNone, Task(0));
    ASSERT_NE(st->worldsOffscreen, nullptr);
    EXPECT_EQ(Pixel(port, 5, 5), 0xFF0000u);
    // The half not painted is the new buffer's white.
    EXPECT_EQ(Pixel(port, 40, 5), 0xFFFFFFu);
    // With the capability, the buffer is given the movie's pixels before each draw.
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, kMediaHandlerCapNeedsDestination,
                                                 kMediaHandlerCapNeedsDestination));
    Fill(port, {0, 0x8080, 0});
    ASSERT_EQ(kErrNone, Task(100));
    EXPECT_EQ(Pixel(port, 5, 5), 0xFF0000u);
    EXPECT_EQ(Pixel(port, 40, 5), 0x008000u);
}

TEST_F(GenericHandlerTest, PlayHintsReachTheTargetWithTheBufferHint) {
    ASSERT_EQ(kErrNone, MediaSetPlayHints(mh, 0x4, 0x4));
    ASSERT_FALSE(st->hints.empty());
    EXPECT_EQ(st->hints.back(), 0x4);
    ASSERT_EQ(kErrNone, MediaSetHandlerCapabilities(mh, kMediaHandlerCapDraws | kMediaHandlerCapAlwaysOffscreen,
                                                 0xFFFFFFFF));
    UsePort();
    ASSERT_NE(st->worldsOffscreen, nullptr);
    EXPECT_EQ(st->hints.back(), 0x4 | 0x1000);
    SInt32 hints = 0;
    ASSERT_EQ(kErrNone, MediaGetPlayHints(mh, &hints));
    EXPECT_TRUE(hints & 0x4);
    ASSERT_EQ(kErrNone, MediaSetPlayHints(mh, 0, 0x4));
    EXPECT_EQ(st->hints.back(), 0x1000);
}

TEST_F(GenericHandlerTest, TimeTablesComeFromTheTargetAndWidenTo64Bits) {
    Handle narrow = NewHandle(0), wide = NewHandle(0);
    SInt32 skew32 = 0, skew64 = 0;
    ASSERT_EQ(kErrNone, MediaMakeMediaTimeTablePriv(mh, narrow, 0, 1000, 300, 1, 2, &skew32));
    ASSERT_EQ(kErrNone, MediaMakeMediaTimeTable64Priv(mh, wide, 0, 1000, 300, 1, 2, &skew64));
    ASSERT_EQ(skew32, 4);
    EXPECT_EQ(skew64, 4);
    ASSERT_EQ(GetHandleSize(narrow), 2 * 4 * 4);
    ASSERT_EQ(GetHandleSize(wide), 2 * 4 * 8);
    const auto* in = reinterpret_cast<const SInt32*>(*narrow);
    const auto* out = reinterpret_cast<const SInt64*>(*wide);
    EXPECT_EQ(in[0], -2);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], in[i]) << i;  // -2 stays -2
    DisposeHandle(narrow);
    DisposeHandle(wide);
}

}  // namespace
