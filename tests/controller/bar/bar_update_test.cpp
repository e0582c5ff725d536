// Redrawing the bar by parts and by update events: one part redrawn and copied now or left to the
// next idle call, the pressed play button in its pressed row, the status text standing in for the
// time area, the host's view told what to redraw instead of the port, and update events that draw
// the bar and leave the rest of the window's update to the application.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "controller/common/std_bar.h"
#include "host/dialogs/windows.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/ppm_image.h"

namespace {

using vistrel::test::OpenStandardController;

using vistrel::test::ReadPPM;
using vistrel::test::RGB;
using Image = vistrel::test::PpmImage;

RGB PortAt(CGrafPtr port, int x, int y) {
    PixMapHandle pm = GetPortPixMap(port);
    Rect b{};
    GetPixBounds(pm, &b);
    const auto* p = reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm)) + (y - b.top) * GetPixRowBytes(pm) +
                    (x - b.left) * 4;
    return RGB{p[1], p[2], p[3]};
}

StdPlayerInstance* RecordOf(ComponentInstance mc) {
    return static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
}

const std::string kSheetPPM = std::string(VISTREL_TEST_DATA) + "/../../controller/resources/sheet.ppm";
const RGB kWhite{255, 255, 255};

class BarUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        sheet = ReadPPM(kSheetPPM);
        ASSERT_EQ(386, sheet.w);
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        r = RecordOf(mc);
        r->drawnActive = 1;
        r->hasSound = 1;
    }
    void TearDown() override {
        CloseComponent(mc);
        if (window) DisposeWindow(window);
        DisposeGWorld(world);
    }
    // The bar, 160 wide at the top of an offscreen port (or of a window's port).
    void Show(CGrafPtr port) {
        ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, false));
        ASSERT_EQ(kErrNone, MCSetControllerPort(mc, port));
        const Rect bar{0, 0, 16, 160};
        ASSERT_EQ(kErrNone, MCSetControllerBoundsRect(mc, &bar));
        ASSERT_EQ(kErrNone, MCSetVisible(mc, true));
        ASSERT_NE(nullptr, r->barWorld);
    }
    void ShowOffscreen() {
        const Rect bounds{0, 0, 40, 200};
        ASSERT_EQ(kErrNone, VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
        Show(world);
    }
    // The port's pixels equal the sheet's cell (column, row) over the part rectangle's inside.
    int DiffersFromCell(CGrafPtr port, SInt16 part, int column, int row) {
        const Rect& p = r->partRects[part];
        int differ = 0;
        for (int y = p.top + 1; y < p.bottom - 1; ++y)
            for (int x = p.left + 1; x < p.right - 1; ++x)
                differ += !(PortAt(port, x, y) == sheet.at(column * 16 + (x - p.left), row * 16 + (y - p.top)));
        return differ;
    }
    Image sheet;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
    GWorldPtr world = nullptr;
    WindowRef window = nullptr;
};

TEST_F(BarUpdate, OnePartNowOrAtTheNextIdle) {
    ShowOffscreen();
    drawController(r);
    ASSERT_EQ(0, DiffersFromCell(world, kBarPartPlay, 4, 2));
    // Playing: the pause icon, left for the idle call to copy.
    r->playState = 1;
    r->barNeedsDraw = 0;
    r->nextTimeUpdate = 77;
    updateControllerPart(r, kBarPartPlay, false);
    EXPECT_EQ(1, r->barNeedsDraw);
    EXPECT_EQ(0u, r->nextTimeUpdate);
    EXPECT_EQ(0, DiffersFromCell(world, kBarPartPlay, 4, 2));
    // Now: copied at once.
    updateControllerPart(r, kBarPartPlay, true);
    EXPECT_EQ(0, DiffersFromCell(world, kBarPartPlay, 5, 2));
    // Pressed during the play button's tracking: the pressed row.
    r->pressedPart = kBarPartPlay;
    r->stateFlags |= kStateTrackingLoop;
    r->shownPlayState = 0;
    updateControllerPart(r, kBarPartPlay, true);
    EXPECT_EQ(0, DiffersFromCell(world, kBarPartPlay, 4, 3));
    // The parts drawn with others draw nothing alone.
    r->barNeedsDraw = 0;
    for (SInt16 part : {kBarPartThumb, kBarPartGrowBox, kBarPartBadge, kBarPartMovie}) updateControllerPart(r, part, false);
    EXPECT_EQ(0, r->barNeedsDraw);
    // Hidden: nothing at all.
    r->visible = 0;
    updateControllerPart(r, kBarPartPlay, false);
    EXPECT_EQ(0, r->barNeedsDraw);
    r->visible = 1;
}

TEST_F(BarUpdate, StatusTextStandsInForTheTimeArea) {
    ShowOffscreen();
    const Rect s = r->partRects[kBarPartSlider];
    const std::string text = "Loading";
    r->statusText = NewHandle(static_cast<Size>(text.size()));
    text.copy(*r->statusText, text.size());
    updateControllerPart(r, kBarPartSlider, true);
    // The plain strip where there is no ink; ink (dark pixels) 2 pixels in and inside the slider
    // less one pixel; no thumb.
    int ink = 0, leftmost = 9999;
    for (int y = s.top; y < s.bottom; ++y)
        for (int x = s.left; x < s.right - 1; ++x) {
            const RGB got = PortAt(world, x, y);
            const int cap = x == s.left ? 280 : x == s.right - 1 ? 384 : 281 + (x - s.left - 1) % 103;
            const RGB strip = sheet.at(cap, 80 + (y - s.top));
            if (got == strip) continue;
            const bool inside = x > s.left && x < s.right - 1 && y > s.top && y < s.bottom - 1;
            EXPECT_TRUE(inside) << x << "," << y;
            EXPECT_LT(got.r + got.g + got.b, strip.r + strip.g + strip.b) << x << "," << y;
            ++ink;
            leftmost = std::min(leftmost, x);
        }
    EXPECT_GT(ink, 40);
    EXPECT_GE(leftmost, s.left + 2);
    EXPECT_LE(leftmost, s.left + 4);
    // A full redraw and the thumb's moves keep the text.
    drawControllerContents(r);
    drawController(r);
    updateTimeStuff(r, 0);
    // (The step button's border overlaps the slider's last column in a full redraw.)
    int again = 0;
    for (int y = s.top; y < s.bottom; ++y)
        for (int x = s.left; x < s.right - 1; ++x) {
            const int cap = x == s.left ? 280 : x == s.right - 1 ? 384 : 281 + (x - s.left - 1) % 103;
            again += !(PortAt(world, x, y) == sheet.at(cap, 80 + (y - s.top)));
        }
    EXPECT_EQ(ink, again);
}

TEST_F(BarUpdate, LongStatusTextIsCutToTheSlider) {
    ShowOffscreen();
    const Rect s = r->partRects[kBarPartSlider];
    const std::string text(200, 'W');
    r->statusText = NewHandle(static_cast<Size>(text.size()));
    text.copy(*r->statusText, text.size());
    updateControllerPart(r, kBarPartSlider, true);
    // Ink reaches the slider's right part (the cut text's end) and nothing lies outside the slider
    // less one pixel.
    int rightmost = -1;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 200; ++x) {
            if (x < s.left || x >= s.right) continue;
            const int cap = x == s.left ? 280 : x == s.right - 1 ? 384 : 281 + (x - s.left - 1) % 103;
            if (PortAt(world, x, y) == sheet.at(cap, 80 + y)) continue;
            EXPECT_TRUE(x > s.left && x < s.right - 1 && y > 0 && y < 15) << x << "," << y;
            rightmost = std::max(rightmost, x);
        }
    EXPECT_GT(rightmost, s.right - 20);
}

std::vector<std::vector<float>> gCalls;

void NeedsDisplay(float x, float y, float w, float h, RefConType refCon, Boolean inEvent) {
    gCalls.push_back({x, y, w, h, static_cast<float>(refCon), inEvent ? 1.0f : 0.0f});
}

TEST_F(BarUpdate, NeedsDisplayCallbackInsteadOfThePort) {
    const Rect bounds{0, 0, 40, 200};
    ASSERT_EQ(kErrNone, VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
    ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, false));
    ASSERT_EQ(kErrNone, MCSetControllerPort(mc, world));
    const Rect bar{10, 0, 26, 160};
    ASSERT_EQ(kErrNone, MCSetControllerBoundsRect(mc, &bar));
    ASSERT_EQ(kErrNone, MCSetControllerNeedsDisplayCallback(mc, NeedsDisplay, 42));
    gCalls.clear();
    ASSERT_EQ(kErrNone, MCSetVisible(mc, true));
    gCalls.clear();
    drawController(r);
    r->handleEventDepth = 1;
    drawControllerPart(r, kBarPartPlay);
    r->handleEventDepth = 0;
    ASSERT_EQ(2u, gCalls.size());
    // The whole bar; the play button: x from the port's left, y up from the bar's bottom.
    const Rect& play = r->partRects[kBarPartPlay];
    EXPECT_EQ((std::vector<float>{0, 0, 160, 16, 42, 0}), gCalls[0]);
    EXPECT_EQ((std::vector<float>{float(play.left), float(26 - play.bottom), 17, 16, 42, 1}), gCalls[1]);
    // Not a pixel reached the port.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) ASSERT_EQ(kWhite, PortAt(world, x, y)) << x << "," << y;
}

TEST_F(BarUpdate, UpdateEventDrawsTheBarAndLeavesTheRestToTheApplication) {
    const Rect bounds{100, 100, 160, 300};
    window = NewCWindow(nullptr, &bounds, nullptr, true, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
    ASSERT_NE(nullptr, window);
    CGrafPtr port = GetWindowPort(window);
    Show(port);
    ValidWindowRect(window, &bounds);
    struct Case {
        Rect pending;  // local
        bool leftEmpty;
    } cases[] = {
        {{0, 0, 16, 160}, true},   // only the bar
        {{0, 0, 40, 200}, false},  // the bar and the application's content below it
    };
    for (const Case& c : cases) {
        const Rect everything{0, 0, 60, 200};
        ValidWindowRect(window, &everything);
        InvalWindowRect(window, &c.pending);
        EXPECT_EQ(c.leftEmpty, doUpdateEvent(r, port));
        // The bar is drawn, and what is left is the pending area less the bar.
        EXPECT_EQ(0, DiffersFromCell(port, kBarPartPlay, 4, 2));
        RgnHandle left = NewRgn(), want = NewRgn(), bar = NewRgn();
        GetWindowRegion(window, kWindowUpdateRgn, left);
        OffsetRgn(left, -100, -100);
        RectRgn(want, &c.pending);
        RectRgn(bar, &r->computedBarRect);
        DiffRgn(want, bar, want);
        EXPECT_TRUE(EqualRgn(want, left));

        DisposeRgn(left);
        DisposeRgn(want);
        DisposeRgn(bar);
    }
    EXPECT_EQ(0u, r->stateFlags & kStateDrawingUpdate);
    // A port that is not a window's has nothing to update.
    const Rect off{0, 0, 10, 10};
    ASSERT_EQ(kErrNone, VYNewGWorld(&world, k32ARGBPixelFormat, &off, nullptr, nullptr, 0));
    EXPECT_TRUE(doUpdateEvent(r, world));
}

}  // namespace

