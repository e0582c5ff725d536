// Drawing over live video on the host's screen: the way chosen by the digitizer, the brackets and what
// they leave in the device list, the mask, the channel's pause, and the preview's pixels. The camera is
// a raw file of one ffmpeg testsrc2 frame; what the preview must show where the client painted is the
// same frame with ffmpeg's drawbox over it (tests/data/SeqGrab/video/drawing/, made by its script).
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/capture/capture_clock.h"
#include "host/dialogs/windows.h"
#include "host/graphics/color_lookup.h"
#include "host/memory/memory.h"
#include "tests/SeqGrab/video/video_fixture.h"

namespace {

const std::string kData = std::string(VISTREL_TEST_DATA) + "/SeqGrab/video/drawing/";

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The video on the screen at (100, 40): 64 x 48.
constexpr Rect kBounds{40, 100, 88, 164};
// The box drawbox painted (x 8, y 6, 20 x 12 of the frame), on the screen.
constexpr Rect kBox{46, 108, 58, 128};

RgnHandle RectangleRgn(const Rect& r) {
    RgnHandle rgn = NewRgn();
    RectRgn(rgn, &r);
    return rgn;
}

int ListLength() {
    int n = 0;
    for (GDHandle d = LMGetDeviceList(); d != nullptr; d = GetNextDevice(d)) ++n;
    return n;
}

void Paint(CGrafPtr port, const Rect& r, const RGBColor& color) {
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(port, nullptr);
    RGBForeColor(&color);
    PaintRect(&r);
    SetGWorld(savedPort, savedDevice);
}

constexpr RGBColor kRed{0xFFFF, 0, 0};
constexpr RGBColor kGreen{0, 0xFFFF, 0};
constexpr RGBColor kBlack{0, 0, 0};
constexpr RGBColor kWhite{0xFFFF, 0xFFFF, 0xFFFF};

class VideoDrawingTest : public VideoChannelTest {
  protected:
    void SetUp() override {
        VYCaptureClockSetHandStepped(true);
        VideoChannelTest::SetUp();
        port = CreateNewPort();
    }
    void TearDown() override {
        VideoChannelTest::TearDown();
        if (port) DisposePort(port);
        if (screensChanged) {
            const VYScreenSpec main{{0, 0, 480, 640}, k32ARGBPixelFormat};
            VYSetScreens(&main, 1);
        }
        VYCaptureClockSetHandStepped(false);
    }
    // A previewing channel on the screen over the file camera of that profile, prepared.
    SGChannel OnScreen(const std::string& profile, CGrafPtr destination = nullptr) {
        SGChannel c = ChannelOn(AddCamera("file:" + kData + "frame.argb,argb,64x48@30,loop,profile=" + profile));
        if (c == nullptr) return nullptr;
        EXPECT_EQ(SGSetChannelUsage(c, kSGUsagePreview), kErrNone);
        EXPECT_EQ(SGSetChannelBounds(c, &kBounds), kErrNone);
        EXPECT_EQ(SGSetGWorld(c, destination ? destination : port, nullptr), kErrNone);
        EXPECT_EQ(SGPrepare(c, true, false), kErrNone);
        return c;
    }
    // The screen's pixel at (h, v) of the global plane, as A, R, G, B bytes.
    std::array<uint8_t, 4> ScreenPixel(int h, int v) {
        PixMapHandle pm = GetPortPixMap(port);
        const uint8_t* p = reinterpret_cast<const uint8_t*>((*pm)->baseAddr) +
                           static_cast<ptrdiff_t>(v - (*pm)->bounds.top) * VYGetPixMapHandleRowBytes(pm) +
                           static_cast<ptrdiff_t>(h - (*pm)->bounds.left) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    CGrafPtr port = nullptr;
    bool screensChanged = false;
};

TEST_F(VideoDrawingTest, TheWayFollowsTheDigitizer) {
    struct Case {
        const char* profile;
        int16_t mode;
        int32_t flags;
    };
    // Basic digitizers (type 0) draw through the mask; the blend digitizer hands
    // its levels back, the key-colour one 2.
    const Case cases[] = {
        {"basic", kSGVideoDrawingMask, 2},
        {"dma", kSGVideoDrawingMask, 2},
        {"aux", kSGVideoDrawingBlend, 256},
        {"ati", kSGVideoDrawingKeyColor, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.profile);
        SGChannel c = OnScreen(k.profile);
        ASSERT_NE(c, nullptr);
        int32_t flags = -1;
        EXPECT_EQ(SGVideoEnableDrawing(c, 1, &flags), kErrNone);
        EXPECT_EQ(flags, k.flags);
        SGVideoRecord* r = R(c);
        EXPECT_EQ(r->drawingMode, k.mode);
        EXPECT_TRUE(r->drawingActive);
        EXPECT_EQ(r->drawingMaskGWorld != nullptr, k.mode == kSGVideoDrawingMask);
        if (k.mode == kSGVideoDrawingKeyColor) {
            EXPECT_EQ(r->drawingRecord.keyColorIndex, 0xFE);
        }
        // Enabling again changes nothing.
        GWorldPtr mask = r->drawingMaskGWorld;
        flags = -1;
        EXPECT_EQ(SGVideoEnableDrawing(c, 7, &flags), kErrNone);
        EXPECT_EQ(flags, -1);
        EXPECT_EQ(r->drawingRequest, 1u);
        EXPECT_EQ(r->drawingMaskGWorld, mask);
        EXPECT_EQ(SGVideoDisableDrawing(c), kErrNone);
        EXPECT_FALSE(r->drawingActive);
        EXPECT_EQ(r->drawingMaskGWorld, nullptr);
        SGDisposeChannel(grabber, c);
    }
}

TEST_F(VideoDrawingTest, ABlendDigitizerOnAnEightBitScreenDrawsThroughTheMask) {
    const VYScreenSpec eight{{0, 0, 480, 640}, 8};
    ASSERT_EQ(VYSetScreens(&eight, 1), kErrNone);
    screensChanged = true;
    SGChannel c = OnScreen("aux");
    ASSERT_NE(c, nullptr);
    int32_t flags = 0;
    EXPECT_EQ(SGVideoEnableDrawing(c, 1, &flags), kErrNone);
    EXPECT_EQ(flags, 2);
    EXPECT_EQ(R(c)->drawingMode, kSGVideoDrawingMask);
}

TEST_F(VideoDrawingTest, RefusalsAndTheirStatuses) {
    SGChannel c = OnScreen("basic");
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    EXPECT_EQ(SGVideoDrawGraphics(c), kErrParam);
    EXPECT_EQ(SGVideoDrawVideo(c, 0), kErrParam);
    EXPECT_EQ(SGVideoStopDrawing(c), kErrNone);
    EXPECT_EQ(SGVideoDisableDrawing(c), -9402);  // never enabled
    r->recording = 1;
    EXPECT_EQ(SGVideoEnableDrawing(c, 1, nullptr), -9402);
    r->recording = 0;
    EXPECT_FALSE(r->drawingEnabled);
    // Offscreen: nothing to draw over.
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &kBounds, nullptr, nullptr, 0), kErrNone);
    SGChannel d = OnScreen("dma", world);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(R(d)->drawsToScreen);
    EXPECT_EQ(SGVideoEnableDrawing(d, 1, nullptr), -9402);
    EXPECT_FALSE(R(d)->drawingActive);
    SGDisposeChannel(grabber, d);
    DisposeGWorld(world);
    // Request 0 disables.
    ASSERT_EQ(SGVideoEnableDrawing(c, 1, nullptr), kErrNone);
    EXPECT_EQ(SGVideoEnableDrawing(c, 0, nullptr), kErrNone);  // active: answered at once
    EXPECT_TRUE(r->drawingActive);
    ASSERT_EQ(SGVideoDisableDrawing(c), kErrNone);
    EXPECT_EQ(SGVideoDisableDrawing(c), -9402);
    // A blend bracket is not undone: its end answers -50.
    SGChannel b = OnScreen("aux");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(SGVideoEnableDrawing(b, 1, nullptr), kErrNone);
    ASSERT_EQ(SGVideoDrawVideo(b, 0x8000), kErrNone);
    EXPECT_EQ(static_cast<uint32_t>(R(b)->drawingRecord.mask), 0xFF000000u);
    EXPECT_EQ(static_cast<uint32_t>(R(b)->drawingRecord.value), 0x80000000u);
    EXPECT_EQ(R(b)->drawingRecord.port, port);
    EXPECT_EQ(SGVideoStopDrawing(b), kErrParam);
    EXPECT_FALSE(R(b)->drawingVideo);
}

TEST_F(VideoDrawingTest, GraphicsPaintedOnTheScreenKeepTheVideoOutAsDrawboxShows) {
    const std::vector<uint8_t> boxed = ReadFile(kData + "boxed.argb");
    ASSERT_EQ(boxed.size(), 64u * 48 * 4);
    SGChannel c = OnScreen("playthru");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(SGStartPreview(c), kErrNone);
    SGVideoRecord* r = R(c);
    int32_t flags = 0;
    ASSERT_EQ(SGVideoEnableDrawing(c, 1, &flags), kErrNone);
    ASSERT_EQ(flags, 2);
    ASSERT_NE(r->drawingMaskGWorld, nullptr);
    Rect maskBounds{};
    GetPortBounds(r->drawingMaskGWorld, &maskBounds);
    EXPECT_TRUE(EqualRect(&maskBounds, &kBounds));
    // Graphics: painted on the screen and white into the mask; the channel pauses meanwhile.
    const int devices = ListLength();
    ASSERT_EQ(SGVideoDrawGraphics(c), kErrNone);
    EXPECT_EQ(ListLength(), devices + 1);
    EXPECT_TRUE(r->paused);
    Paint(port, kBox, kRed);
    ASSERT_EQ(SGVideoStopDrawing(c), kErrNone);
    EXPECT_EQ(ListLength(), devices);
    EXPECT_FALSE(r->paused);
    // The mask: the video rectangle but the box, in the port's coordinates; the clip follows it.
    RgnHandle expected = RectangleRgn(kBounds);
    RgnHandle box = RectangleRgn(kBox);
    DiffRgn(expected, box, expected);
    ASSERT_NE(r->drawingMaskRegion, nullptr);
    EXPECT_TRUE(EqualRgn(r->drawingMaskRegion, expected));
    EXPECT_TRUE(EqualRgn(r->videoClip, expected));
    // A frame played through: the frame where the mask lets it, the red box where it does not,
    // byte for byte what drawbox made of the same frame.
    VYCaptureClockStep(33334);
    ASSERT_EQ(SGGrabFrame(c, 0), kErrNone);
    int wrong = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const auto got = ScreenPixel(kBounds.left + x, kBounds.top + y);
            const uint8_t* want = &boxed[(static_cast<size_t>(y) * 64 + x) * 4];
            if (got[1] != want[1] || got[2] != want[2] || got[3] != want[3]) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    DisposeRgn(expected);
    DisposeRgn(box);
}

TEST_F(VideoDrawingTest, VideoThenGraphicsClosesTheVideoBracketFirst) {
    SGChannel c = OnScreen("playthru");
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    ASSERT_EQ(SGVideoEnableDrawing(c, 1, nullptr), kErrNone);
    GWorldPtr mask = r->drawingMaskGWorld;
    // White box, then black inside it: the mask lets video through all but the ring.
    const Rect inner{50, 112, 54, 120};
    ASSERT_EQ(SGVideoDrawGraphics(c), kErrNone);
    Paint(port, kBox, kRed);
    ASSERT_EQ(SGVideoDrawVideo(c, 0), kErrNone);
    EXPECT_FALSE(r->drawingGraphics);
    // Only the mask is drawn into now: the screen lost its attribute and keeps its red.
    GDHandle main = GetMainDevice();
    EXPECT_FALSE(TestDeviceAttribute(main, kVYDeviceAttrActive));
    Paint(port, inner, kGreen);
    EXPECT_EQ(ScreenPixel(inner.left, inner.top)[1], 0xFF);
    EXPECT_EQ(ScreenPixel(inner.left, inner.top)[2], 0x00);
    const size_t calls = Log(c)->calls.size();
    ASSERT_EQ(SGVideoDrawGraphics(c), kErrNone);
    EXPECT_FALSE(r->drawingVideo);
    EXPECT_TRUE(r->drawingGraphics);
    EXPECT_TRUE(TestDeviceAttribute(main, kVYDeviceAttrActive));
    EXPECT_EQ(r->suspendedDevices, nullptr);
    // Closing the video bracket updated the mask and prepared the channel again.
    RgnHandle expected = RectangleRgn(kBounds);
    RgnHandle box = RectangleRgn(kBox);
    RgnHandle in = RectangleRgn(inner);
    DiffRgn(expected, box, expected);
    UnionRgn(expected, in, expected);
    EXPECT_TRUE(EqualRgn(r->drawingMaskRegion, expected));
    EXPECT_NE(Count({Log(c)->calls.begin() + static_cast<long>(calls), Log(c)->calls.end()},
                    kVDSetPlayThruDestinationSelect),
              0);
    // The rectangle did not change: the preparation kept the mask world.
    EXPECT_EQ(r->drawingMaskGWorld, mask);
    ASSERT_EQ(SGVideoStopDrawing(c), kErrNone);
    // Other bounds: a new mask world over them.
    const Rect moved{60, 100, 108, 164};
    ASSERT_EQ(SGSetChannelBounds(c, &moved), kErrNone);
    ASSERT_EQ(SGPrepare(c, true, false), kErrNone);
    ASSERT_NE(r->drawingMaskGWorld, nullptr);
    Rect now{};
    GetPortBounds(r->drawingMaskGWorld, &now);
    EXPECT_TRUE(EqualRect(&now, &moved));
    EXPECT_EQ(r->drawingMaskRegion, nullptr);  // drawn for the old place
    DisposeRgn(expected);
    DisposeRgn(box);
    DisposeRgn(in);
}

TEST_F(VideoDrawingTest, StopWithoutABracketStillResumesAndDisableGivesTheDevicesBack) {
    SGChannel c = OnScreen("playthru");
    ASSERT_NE(c, nullptr);
    SGVideoRecord* r = R(c);
    ASSERT_EQ(SGVideoEnableDrawing(c, 1, nullptr), kErrNone);
    ASSERT_EQ(SGPause(c, 1), kErrNone);
    r->drawingPausedChannel = 1;
    EXPECT_EQ(SGVideoStopDrawing(c), kErrNone);
    EXPECT_FALSE(r->paused);
    EXPECT_FALSE(r->drawingPausedChannel);
    // Disabling inside a video bracket: the mask device leaves the list before its world goes, and
    // the screen is active again.
    const int devices = ListLength();
    ASSERT_EQ(SGVideoDrawVideo(c, 0), kErrNone);
    EXPECT_EQ(ListLength(), devices + 1);
    EXPECT_EQ(SGVideoDisableDrawing(c), kErrNone);
    EXPECT_EQ(ListLength(), devices);
    EXPECT_TRUE(TestDeviceAttribute(GetMainDevice(), kVYDeviceAttrActive));
    EXPECT_FALSE(r->paused);
    // Painting on the screen afterwards reaches it alone.
    Paint(port, kBox, kGreen);
    EXPECT_EQ(ScreenPixel(kBox.left, kBox.top)[2], 0xFF);
    // A channel closed inside a bracket takes its mask device out of the list with it.
    ASSERT_EQ(SGVideoEnableDrawing(c, 1, nullptr), kErrNone);
    ASSERT_EQ(SGVideoDrawVideo(c, 0), kErrNone);
    EXPECT_EQ(ListLength(), devices + 1);
    SGDisposeChannel(grabber, c);
    EXPECT_EQ(ListLength(), devices);
    EXPECT_TRUE(TestDeviceAttribute(GetMainDevice(), kVYDeviceAttrActive));
    Paint(port, kBox, kRed);
    EXPECT_EQ(ScreenPixel(kBox.left, kBox.top)[1], 0xFF);
}

TEST_F(VideoDrawingTest, TheKeyColourReplacesEveryColourButBlackAndWhite) {
    SGChannel c = OnScreen("ati");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(SGVideoEnableDrawing(c, 1, nullptr), kErrNone);
    ASSERT_EQ(SGVideoDrawVideo(c, 0), kErrNone);
    // The port's colour became the key colour.
    RGBColor fore{};
    GetPortForeColor(port, &fore);
    RGBColor key{};
    Index2Color(0xFE, &key);
    EXPECT_EQ(fore.red, key.red);
    EXPECT_EQ(fore.blue, key.blue);
    // On the 32-bit screen the search answers the value itself.
    struct Case {
        RGBColor color;
        uint32_t value;  // R, G, B bytes of the pixel
    };
    const Case cases[] = {{kGreen, 0xFE}, {kRed, 0xFE}, {kWhite, 0}, {kBlack, 0xFFFFFF}};
    for (const Case& k : cases) {
        Paint(port, kBox, k.color);
        const auto p = ScreenPixel(kBox.left, kBox.top);
        EXPECT_EQ(static_cast<uint32_t>(p[1] << 16 | p[2] << 8 | p[3]), k.value);
    }
    ASSERT_EQ(SGVideoStopDrawing(c), kErrNone);
    Paint(port, kBox, kGreen);
    EXPECT_EQ(ScreenPixel(kBox.left, kBox.top)[2], 0xFF);
    EXPECT_EQ(ScreenPixel(kBox.left, kBox.top)[3], 0x00);
}

}  // namespace
