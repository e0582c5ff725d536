// The bar drawn into a host's graphics context: the offscreen bar world made on 32-, 16- and
// 8-bit screens, its pixels as an image in the world's own layout, equal to what the port shows;
// -50 for no context, -4960 for a world no image form takes, nothing without a world.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "bundle/bundle.h"
#include "controller/common/std_bar.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/windows.h"
#include "host/drawing/slatework.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/threads/time.h"
#include "tests/support/controller_fixture.h"

namespace {

using vistrel::test::OpenStandardController;

StdPlayerInstance* RecordOf(ComponentInstance mc) {
    return static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
}

struct OneScreen {
    explicit OneScreen(OSType format) {
        const VYScreenSpec screen{{0, 0, 480, 640}, format};
        EXPECT_EQ(kErrNone, VYSetScreens(&screen, 1));
    }
    ~OneScreen() {
        const VYScreenSpec screen{{0, 0, 480, 640}, k32ARGBPixelFormat};
        VYSetScreens(&screen, 1);
    }
};

class BarContext : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        r = RecordOf(mc);
        r->hasSound = 1;
        r->drawnActive = 1;
        const Rect bounds{0, 0, 16, 300};
        ASSERT_EQ(kErrNone, VYNewGWorld(&port, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
        ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, false));
        ASSERT_EQ(kErrNone, MCSetControllerPort(mc, port));
        const Rect bar{0, 0, 16, 300};
        ASSERT_EQ(kErrNone, MCSetControllerBoundsRect(mc, &bar));
    }
    void TearDown() override {
        CloseComponent(mc);
        DisposeGWorld(port);
    }
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
    GWorldPtr port = nullptr;
};

TEST_F(BarContext, TheWorldsPixelsInEachFormEqualThePort) {
    struct Case {
        OSType screen;
        SInt16 depth;
        int tolerance;  // 5-bit components widened by cairo and by CopyBits may round apart by one
    } cases[] = {{k32ARGBPixelFormat, 32, 0}, {k16BE555PixelFormat, 16, 1}, {k8IndexedPixelFormat, 8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        OneScreen screen(c.screen);
        ASSERT_EQ(kErrNone, MCSetVisible(mc, true));
        ASSERT_NE(nullptr, r->barWorld);
        ASSERT_EQ(c.depth, GetPixDepth(GetGWorldPixMap(r->barWorld)));
        drawController(r);
        std::vector<UInt8> pixels(300 * 16 * 4, 0);
        ZGColorSpaceRef rgb = ZGColorSpaceCreateDeviceRGB();
        ZGContextRef context = ZGBitmapContextCreate(pixels.data(), 300, 16, 8, 300 * 4, rgb, kZGImageAlphaNoneSkipFirst);
        ASSERT_NE(nullptr, context);
        EXPECT_EQ(kErrNone, MCDrawControllerWithZGContext(mc, context));
        ZGContextRelease(context);
        ZGColorSpaceRelease(rgb);
        PixMapHandle pm = GetGWorldPixMap(port);
        const auto* base = reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm));
        int worst = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 300; ++x)
                for (int k = 1; k < 4; ++k)
                    worst = std::max(worst, std::abs(pixels[(y * 300 + x) * 4 + k] - base[y * GetPixRowBytes(pm) + x * 4 + k]));
        EXPECT_LE(worst, c.tolerance);
        ASSERT_EQ(kErrNone, MCSetVisible(mc, false));
    }
}

TEST_F(BarContext, StatusesAndNothingWithoutAWorld) {
    EXPECT_EQ(kErrParam, MCDrawControllerWithZGContext(mc, nullptr));
    std::vector<UInt8> pixels(300 * 16 * 4, 0x11);
    ZGColorSpaceRef rgb = ZGColorSpaceCreateDeviceRGB();
    ZGContextRef context = ZGBitmapContextCreate(pixels.data(), 300, 16, 8, 300 * 4, rgb, kZGImageAlphaNoneSkipFirst);
    ASSERT_EQ(nullptr, r->barWorld);  // hidden: no world
    EXPECT_EQ(kErrNone, MCDrawControllerWithZGContext(mc, context));
    ZGContextFlush(context);
    EXPECT_EQ(0x11, pixels[5 * 4 + 2]);
    {
        // A 4-bit screen gives a 4-bit world, which no image form takes.
        OneScreen screen(k4IndexedPixelFormat);
        ASSERT_EQ(kErrNone, MCSetVisible(mc, true));
        ASSERT_NE(nullptr, r->barWorld);
        ASSERT_EQ(4, GetPixDepth(GetGWorldPixMap(r->barWorld)));
        EXPECT_EQ(kErrImageNotMade, MCDrawControllerWithZGContext(mc, context));
        EXPECT_EQ(-4960, kErrImageNotMade);
        MCSetVisible(mc, false);
    }
    ZGContextRelease(context);
    ZGColorSpaceRelease(rgb);
}

}  // namespace

namespace {

// The zoom between the bar and the badge: eight rectangles drawn over the screen in exclusive-or,
// each after the one before is erased, a tick apart; the screen as it was afterwards; nothing for a
// hidden window or a controller clip away from both rectangles.
TEST(BarZoom, EightStepsATickApartAndTheScreenAsItWas) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    ComponentInstance mc = OpenStandardController();
    StdPlayerInstance* r = RecordOf(mc);
    const Rect bounds{100, 100, 260, 400};
    WindowRef window = NewCWindow(nullptr, &bounds, nullptr, true, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
    ASSERT_NE(nullptr, window);
    ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, false));
    ASSERT_EQ(kErrNone, MCSetControllerPort(mc, GetWindowPort(window)));
    const Rect from{140, 0, 156, 300}, to{100, 10, 132, 42};
    // The screen under the window before and after.
    auto screen = [] {
        GWorldPtr shot = nullptr;
        const Rect all{0, 0, 480, 640};
        EXPECT_EQ(kErrNone, VYNewGWorld(&shot, k32ARGBPixelFormat, &all, nullptr, nullptr, 0));
        EXPECT_EQ(kErrNone, VYCopyScreenPixels(&all, GetGWorldPixMap(shot), &all));
        PixMapHandle pm = GetGWorldPixMap(shot);
        const auto* p = reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm));
        std::vector<UInt8> bytes(p, p + static_cast<size_t>(GetPixRowBytes(pm)) * 480);
        DisposeGWorld(shot);
        return bytes;
    };
    VYSetManualTickCount(true, 1000);
    const std::vector<UInt8> before = screen();
    flyingRect(r, &from, &to);
    EXPECT_EQ(1016u, TickCount());
    EXPECT_TRUE(before == screen());
    // A controller clip away from both: nothing drawn, no time spent.
    RgnHandle away = NewRgn();
    SetRectRgn(away, 350, 0, 400, 20);
    ASSERT_EQ(kErrNone, MCSetClip(mc, away, nullptr));
    DisposeRgn(away);
    flyingRect(r, &from, &to);
    EXPECT_EQ(1016u, TickCount());
    ASSERT_EQ(kErrNone, MCSetClip(mc, nullptr, nullptr));
    HideWindow(window);
    flyingRect(r, &from, &to);
    EXPECT_EQ(1016u, TickCount());
    VYSetManualTickCount(false, 0);
    CloseComponent(mc);
    DisposeWindow(window);
}

}  // namespace
