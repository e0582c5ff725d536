// The bar's drawing: the icon sheet drawn from its picture equals the artwork the script made
// (sheet.ppm, the picture's source) pixel for pixel, and the bar composed from it puts each
// part's cell, state row, strip and end cap where the layout says, active and inactive.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "controller/common/std_bar.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/ppm_image.h"

namespace {

using vistrel::test::NewWiredMovie;
using vistrel::test::OpenStandardController;
using vistrel::test::WiredMediaHandler;

using vistrel::test::ReadPPM;
using vistrel::test::RGB;
using Image = vistrel::test::PpmImage;

// A pixel of a 32-bit world (A, R, G, B) at port coordinates.
RGB WorldAt(GWorldPtr world, int x, int y) {
    PixMapHandle pm = GetGWorldPixMap(world);
    Rect b{};
    GetPortBounds(world, &b);
    const auto* base = reinterpret_cast<const UInt8*>((*pm)->baseAddr);
    const UInt8* p = base + (y - b.top) * ((*pm)->rowBytes & 0x3FFF) + (x - b.left) * 4;
    return RGB{p[1], p[2], p[3]};
}

StdPlayerInstance* RecordOf(ComponentInstance mc) {
    return static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
}

const std::string kSheetPPM = std::string(VISTREL_TEST_DATA) + "/../../controller/resources/sheet.ppm";

class BarDraw : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        sheet = ReadPPM(kSheetPPM);
        ASSERT_EQ(386, sheet.w);
        ASSERT_EQ(96, sheet.h);
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        r = RecordOf(mc);
        const Rect bounds{0, 0, 40, 700};
        ASSERT_EQ(kErrNone, VYNewGWorld(&port, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
        ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, false));
        ASSERT_EQ(kErrNone, MCSetControllerPort(mc, port));
    }
    void TearDown() override {
        CloseComponent(mc);
        DisposeGWorld(port);
    }
    void Show(SInt16 width) {
        r->hasSound = 1;
        r->visible = 0;
        const Rect bar{10, 0, 26, width};
        ASSERT_EQ(kErrNone, MCSetControllerBoundsRect(mc, &bar));
        ASSERT_EQ(kErrNone, MCSetVisible(mc, true));
        ASSERT_NE(nullptr, r->barWorld);
        drawController(r);
    }
    // The bar's pixel at (x, y) in the port equals the sheet's at (sx, sy).
    void ExpectCell(int x, int y, int sx, int sy, const char* what) {
        const RGB got = WorldAt(port, x, y), want = sheet.at(sx, sy);
        EXPECT_EQ(want, got) << what << " at " << x << "," << y << " from sheet " << sx << "," << sy;
    }
    Image sheet;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
    GWorldPtr port = nullptr;
};

TEST_F(BarDraw, SheetFromItsPictureEqualsTheArtwork) {
    Show(160);
    PlayerGlobals* g = reinterpret_cast<PlayerGlobals*>(*r->globals);
    ASSERT_NE(nullptr, g->offscreen);
    int differ = 0;
    for (int y = 0; y < sheet.h; ++y)
        for (int x = 0; x < sheet.w; ++x)
            differ += !(WorldAt(g->offscreen, x, y) == sheet.at(x, y));
    EXPECT_EQ(0, differ);
}

TEST_F(BarDraw, PartsComeFromTheirCellsRowsAndStrips) {
    for (bool active : {true, false}) {
        SCOPED_TRACE(active ? "active" : "inactive");
        r->drawnActive = active;
        Show(active ? 160 : 641);
        const Rect& s = r->partRects[kBarPartSlider];
        const int row2 = active ? 2 : 0;  // every icon from row 0 while inactive
        const int strip = active ? 80 : 64;
        // Volume (column 0, level 0 without a movie), play (column 4), step buttons (14, 15),
        // one pixel inside each, top row of the cell; the bar's top is y 10.
        ExpectCell(5, 12, 0 * 16 + 5, row2 * 16 + 2, "volume");
        ExpectCell(16 + 8, 17, 4 * 16 + 8, row2 * 16 + 7, "play");
        const Rect& back = r->partRects[kBarPartStepBack];
        const Rect& fwd = r->partRects[kBarPartStepForward];
        ExpectCell(back.left + 7, 18, 14 * 16 + 7, row2 * 16 + 8, "step back");
        ExpectCell(fwd.left + 9, 15, 15 * 16 + 9, row2 * 16 + 5, "step forward");
        // The bar's ends: the sheet's last column.
        ExpectCell(0, 14, 385, row2 * 16 + 4, "left cap");
        ExpectCell(fwd.right - 1, 14, 385, row2 * 16 + 4, "right cap");
        // The slider: its 9-pixel caps and the tiled middle of the track strip.
        ExpectCell(s.left + 3, 16, 3, strip + 6, "slider's left cap");
        ExpectCell(s.right - 2, 16, 118, strip + 6, "slider's right cap");
        const int mid = s.left + 9 + 150 % 102;
        if (mid < s.right - 9) ExpectCell(mid, 17, 9 + (mid - s.left - 9) % 102, strip + 7, "tiled track");
        // The thumb at time 0: its cell where the mask is black, the track where it is white.
        const Rect& th = r->partRects[kBarPartThumb];
        ExpectCell(th.left + 5, 17, 19 * 16 + 5, row2 * 16 + 7, "thumb");
        ExpectCell(th.left + 0, 17, th.left - s.left, strip + 7, "track beside the thumb");
    }
}

TEST_F(BarDraw, SoundlessMovieShowsTheVolumeDisabled) {
    r->drawnActive = 1;
    Show(160);
    r->hasSound = 0;
    drawControllerContents(r);
    drawController(r);
    ExpectCell(5, 12, 5, 1 * 16 + 2, "volume disabled");
}

TEST_F(BarDraw, InvalidatingTheBarAsksTheNextIdleToRedraw) {
    Show(160);
    EXPECT_EQ(kErrParam, MCInvalidate(mc, port, nullptr));
    struct Case {
        Rect area;
        UInt8 redraw;
    } cases[] = {{{0, 0, 5, 50}, 0}, {{20, 100, 30, 120}, 1}};
    for (const Case& c : cases) {
        r->movieNeedsUpdate = 0;
        r->nextTimeUpdate = 99;
        RgnHandle rgn = NewRgn();
        RectRgn(rgn, &c.area);
        EXPECT_EQ(kErrNone, MCInvalidate(mc, port, rgn));
        EXPECT_EQ(c.redraw, r->movieNeedsUpdate);
        EXPECT_EQ(c.redraw ? 0u : 99u, r->nextTimeUpdate);
        DisposeRgn(rgn);
    }
}

TEST_F(BarDraw, SelectionBandsAndTheMovingThumb) {
    WiredMediaHandler wired;
    Movie movie = NewWiredMovie(600);
    ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, port, Point{0, 0}));
    ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, false));
    r->drawnActive = 1;
    r->editingEnabled = 1;
    r->hasSelection = 1;
    struct Case {
        TimeValue start, length;
        int sheetX;  // the sheet column the band's first pixel comes from
    } cases[] = {
        {0, 300, 126},    // near the slider's left end: the track's curved end, 6 pixels in
        {200, 100, 129},  // in the middle: the plain tiled band
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        SetMovieSelection(movie, c.start, c.length);
        Show(160);
        const int x0 = playbarTimeToPosition(r, c.start, false) + 6;
        // Below the thumb's rows: the band's inner colour lies in rows 4-11 of the strip.
        const Rect& th = r->partRects[kBarPartThumb];
        const int x = (x0 >= th.left && x0 < th.right) ? th.right + 1 : x0;
        ExpectCell(x, 17, c.sheetX + (x - x0), 80 + 7, "selection band");
        MCSetVisible(mc, false);
    }
    // The thumb moves to the end: only the union of its old and new rectangles is drawn.
    SetMovieSelection(movie, 0, 0);
    r->hasSelection = 0;
    r->editingEnabled = 0;
    Show(160);
    updateTimeStuff(r, -1);  // showing left the time display to redraw whole
    EXPECT_EQ(r->partRects[kBarPartSlider].left, r->dirtyRect.left);
    const Rect old = r->partRects[kBarPartThumb];
    SetMovieTimeValue(movie, 600);
    updateTimeStuff(r, -1);
    const Rect& s = r->partRects[kBarPartSlider];
    const Rect& now = r->partRects[kBarPartThumb];
    EXPECT_EQ(s.right - 15, now.left);
    EXPECT_EQ(old.left, r->dirtyRect.left);
    EXPECT_EQ(now.right, r->dirtyRect.right);
    ExpectCell(now.left + 5, 17, 19 * 16 + 5, 2 * 16 + 7, "thumb at the end");
    ExpectCell(old.left + 5, 17, 9 + (old.left + 5 - s.left - 9) % 102, 80 + 7, "track where the thumb was");
    CloseComponent(mc);
    mc = OpenStandardController();
    DisposeMovie(movie);
}

}  // namespace
