// The control bar's geometry: the parts laid out across widths and flags, the thumb's travel, hit
// testing with the bar shown and hidden, the bar under a movie, bounds, positioning and clips.
#include <gtest/gtest.h>

#include "bundle/bundle.h"
#include "controller/common/std_bar.h"
#include "host/components/components.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"

inline bool operator==(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "{" << r.top << ", " << r.left << ", " << r.bottom << ", " << r.right << "}";
}

namespace {

using vistrel::test::NewWiredMovie;
using vistrel::test::OpenStandardController;
using vistrel::test::WiredMediaHandler;

StdPlayerInstance* RecordOf(ComponentInstance mc) {
    return static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
}

struct Span {
    SInt16 left, right;  // both 0: the part is not placed
};

bool Placed(const Rect& r) {
    return !(r.left == 0 && r.right == -5);
}

class BarLayout : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        r = RecordOf(mc);
        ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, false));
    }
    void TearDown() override {
        CloseComponent(mc);
        if (movie) DisposeMovie(movie);
    }
    // A detached bar from x = 0 to `width`, laid out again with the record's facts.
    Rect Layout(SInt16 width) {
        r->detachedControllerRect = Rect{0, 0, 16, width};
        Rect bar{};
        calculateControllerBounds(r, &bar);
        r->computedBarRect = bar;
        return bar;
    }
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
    Movie movie = nullptr;
    WiredMediaHandler wired;
};

TEST_F(BarLayout, PartsAcrossWidthsAndFlags) {
    struct Case {
        const char* what;
        SInt16 width;
        UInt32 flags;
        bool sound;
        SInt32 chapterWidth;
        bool noti;
        bool grow;  // grow limits set (the bar is detached)
        Span volume, play, slider, back, forward, chapters, custom, growBox;
        bool tooSmall;
    } cases[] = {
        {"40 with sound: two cells, a slider too small", 40, 0, true, 0, false, false,
         {0, 17}, {16, 33}, {32, 40}, {}, {}, {}, {}, {}, true},
        {"40 with the custom button: the volume needs three cells", 40, 0x20, true, 0, false, false,
         {}, {0, 17}, {16, 24}, {}, {}, {}, {23, 40}, {}, true},
        {"57: the slider's 25 pixels are too few, no steps", 57, 0, true, 0, false, false,
         {0, 17}, {16, 33}, {32, 57}, {}, {}, {}, {}, {}, true},
        {"89: 57 pixels free, still no steps", 89, 0, true, 0, false, false,
         {0, 17}, {16, 33}, {32, 89}, {}, {}, {}, {}, {}, false},
        {"90: 58 free, the steps come", 90, 0, true, 0, false, false,
         {0, 17}, {16, 33}, {32, 58}, {57, 74}, {73, 90}, {}, {}, {}, false},
        {"160 with sound", 160, 0, true, 0, false, false,
         {0, 17}, {16, 33}, {32, 128}, {127, 144}, {143, 160}, {}, {}, {}, false},
        {"160 without sound (a movie with a duration)", 160, 0, false, 0, false, false,
         {}, {0, 17}, {16, 128}, {127, 144}, {143, 160}, {}, {}, {}, false},
        {"160, no steps (0x2), no volume (0x4)", 160, 0x6, true, 0, false, false,
         {}, {0, 17}, {16, 160}, {}, {}, {}, {}, {}, false},
        {"160, a 'noti' track: no steps", 160, 0, true, 0, true, false,
         {0, 17}, {16, 33}, {32, 160}, {}, {}, {}, {}, {}, false},
        {"160 with the custom button", 160, 0x20, true, 0, false, false,
         {0, 17}, {16, 33}, {32, 112}, {111, 128}, {127, 144}, {}, {143, 160}, {}, false},
        {"160, chapters 48 wide leave exactly 80: not placed", 160, 0, true, 48, false, false,
         {0, 17}, {16, 33}, {32, 128}, {127, 144}, {143, 160}, {}, {}, {}, false},
        {"160, chapters 47 wide leave 81", 160, 0, true, 47, false, false,
         {0, 17}, {16, 33}, {32, 81}, {80, 97}, {96, 113}, {113, 160}, {}, {}, false},
        {"641, chapters 100 wide", 641, 0, true, 100, false, false,
         {0, 17}, {16, 33}, {32, 509}, {508, 525}, {524, 541}, {541, 641}, {}, {}, false},
        {"160 detached with grow limits: no grow box without 0x800", 160, 0, true, 0, false, true,
         {0, 17}, {16, 33}, {32, 128}, {127, 144}, {143, 160}, {}, {}, {}, false},
        {"160 detached with grow limits and 0x800", 160, 0x800, true, 0, false, true,
         {0, 17}, {16, 33}, {32, 112}, {111, 128}, {127, 144}, {}, {}, {143, 160}, false},
        {"16: no cell, everything slider", 16, 0, true, 0, false, false,
         {}, {}, {0, 16}, {}, {}, {}, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r->controllerFlags = c.flags;
        r->hasSound = c.sound;
        r->duration = c.sound ? 0 : 600;
        r->chapterPopUpWidth = c.chapterWidth;
        r->hasNotiTrack = c.noti;
        r->growBounds = c.grow ? Rect{0, 0, 400, 400} : Rect{};
        r->sliderTooSmall = 0;
        const Rect bar = Layout(c.width);
        EXPECT_EQ(0, bar.top);
        EXPECT_EQ(16, bar.bottom);
        const std::pair<SInt16, Span> parts[] = {
            {kBarPartVolume, c.volume},    {kBarPartPlay, c.play},        {kBarPartSlider, c.slider},
            {kBarPartStepBack, c.back},    {kBarPartStepForward, c.forward}, {kBarPartChapters, c.chapters},
            {kBarPartCustom, c.custom},    {kBarPartGrowBox, c.growBox},
        };
        for (const auto& [part, span] : parts) {
            SCOPED_TRACE(part);
            const Rect& got = r->partRects[part];
            if (span.left == 0 && span.right == 0) {
                EXPECT_FALSE(Placed(got)) << got.left << ".." << got.right;
            } else {
                EXPECT_EQ(span.left, got.left);
                EXPECT_EQ(span.right, got.right);
                EXPECT_EQ(0, got.top);
                EXPECT_EQ(16, got.bottom);
            }
        }
        EXPECT_EQ(c.tooSmall, r->sliderTooSmall != 0);
    }
}

TEST_F(BarLayout, ThumbTravelsFromTheSliderStartToItsEndLessFifteen) {
    r->duration = 600;
    r->hasSound = 1;
    Layout(160);
    const Rect s = r->partRects[kBarPartSlider];
    struct Case {
        TimeValue time;
        SInt16 thumbLeft, bandX;
    } cases[] = {
        {0, SInt16(s.left + 2), s.left},
        {600, SInt16(s.right - 15), SInt16(s.right - 13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        Rect thumb{};
        calculateCurrentTimeRect(r, &thumb, c.time);
        EXPECT_EQ(c.thumbLeft, thumb.left);
        EXPECT_EQ(c.thumbLeft + 13, thumb.right);
        EXPECT_EQ(c.bandX, playbarTimeToPosition(r, c.time, false));
    }
    // A preview: the slider spans it.
    r->previewStart = 100;
    r->previewEnd = 400;
    EXPECT_EQ(s.left + 2, playbarTimeToPosition(r, 100, true));
    EXPECT_EQ(s.right - 15, playbarTimeToPosition(r, 400, true));
    // A zero span puts everything at the start.
    r->previewStart = -1;
    r->duration = 0;
    EXPECT_EQ(s.left + 2, playbarTimeToPosition(r, 50, true));
}

TEST_F(BarLayout, HitTestingShownAndHidden) {
    r->hasSound = 1;
    r->visible = 1;
    Layout(160);
    r->partRects[kBarPartMovie] = Rect{-120, 0, 0, 160};
    r->partRects[kBarPartBadge] = Rect{-38, 6, -6, 38};
    r->badgeBounds = Rect{-38, 6, -6, 38};
    struct Case {
        Point where;
        bool visible, engaged;
        SInt16 part;
    } cases[] = {
        {{8, 5}, true, false, kBarPartVolume},
        {{8, 16}, true, false, kBarPartVolume},  // the shared border: the first part wins
        {{8, 17}, true, false, kBarPartPlay},
        {{8, 60}, true, false, kBarPartSlider},
        {{8, 150}, true, false, kBarPartStepForward},
        {{16, 5}, true, false, kBarPartNone},    // the bottom edge is outside
        {{-20, 20}, true, false, kBarPartMovie},  // not engaged: the badge is movie area
        {{-20, 20}, true, true, kBarPartBadge},
        {{8, 5}, false, false, kBarPartNone},     // hidden: the bar's parts are not hit
        {{-20, 20}, false, true, kBarPartBadge},
        {{-20, 100}, false, true, kBarPartMovie},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.where.v << "," << c.where.h << " visible " << c.visible);
        r->visible = c.visible;
        r->stateFlags = c.engaged ? kStateBadgeEngaged : 0;
        EXPECT_EQ(c.part, getControllerPart(r, c.where));
    }
    // The thumb lies on the slider and comes first.
    r->visible = 1;
    const Rect thumb = r->partRects[kBarPartThumb];
    EXPECT_EQ(kBarPartThumb, getControllerPart(r, Point{8, SInt16(thumb.left + 3)}));
}

TEST_F(BarLayout, BarUnderTheMovie) {
    movie = NewWiredMovie(600);
    ASSERT_NE(nullptr, movie);
    ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, true));
    ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{10, 20}));
    Rect box{};
    GetMovieBox(movie, &box);
    EXPECT_EQ((Rect{10, 20, 130, 180}), box);
    struct Case {
        UInt32 flags;
        Rect bar, bounds;
    } cases[] = {
        // With the frame the bar is two pixels wider and the bounds grow by its line.
        {0, {130, 19, 146, 181}, {9, 19, 147, 181}},
        {kMCFlagSuppressMovieFrame, {130, 20, 146, 180}, {10, 20, 146, 180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        r->controllerFlags = c.flags;
        ASSERT_EQ(kErrNone, MCPositionController(mc, nullptr, nullptr, kMCPositionDontCenter));
        EXPECT_EQ(c.bar, r->computedBarRect);
        Rect bounds{};
        ASSERT_EQ(kErrNone, MCGetControllerBoundsRect(mc, &bounds));
        EXPECT_EQ(c.bounds, bounds);
        RgnHandle rgn = nullptr;
        ASSERT_EQ(kErrNone, MCGetControllerBoundsRgn(mc, &rgn));
        Rect rb{};
        GetRegionBounds(rgn, &rb);
        EXPECT_EQ(c.bounds, rb);
        DisposeRgn(rgn);
        // The badge sits 6 pixels in from the movie's lower-left corner.
        EXPECT_EQ((Rect{92, 26, 124, 58}), r->partRects[kBarPartBadge]);
    }
    // Positioning in a rectangle: the bar's 16 pixels come off the bottom and the movie is
    // centred in what is left, shrunk to fit.
    r->controllerFlags = kMCFlagSuppressMovieFrame;
    const Rect into{0, 0, 216, 400};
    ASSERT_EQ(kErrNone, MCPositionController(mc, &into, nullptr, 0));
    GetMovieBox(movie, &box);
    EXPECT_EQ((Rect{40, 120, 160, 280}), box);
    EXPECT_EQ((Rect{160, 120, 176, 280}), r->computedBarRect);
    // Scaled: the movie fills the rectangle less the bar.
    ASSERT_EQ(kErrNone, MCSetControllerBoundsRect(mc, &into));
    GetMovieBox(movie, &box);
    EXPECT_EQ((Rect{0, 0, 200, 400}), box);
    EXPECT_EQ((Rect{200, 0, 216, 400}), r->computedBarRect);
    // Too wide for the target: inset until it fits inside.
    const Rect narrow{0, 0, 216, 100};
    ASSERT_EQ(kErrNone, MCPositionController(mc, &narrow, nullptr, 0));
    GetMovieBox(movie, &box);
    EXPECT_LE(box.right, 100);
    EXPECT_GE(box.left, 0);
    EXPECT_LE(box.bottom, 200);
}

TEST_F(BarLayout, MovieWithoutWidthTakesTheDefaultBarWidth) {
    movie = NewMovie(0);
    ASSERT_NE(nullptr, movie);
    ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, true));
    ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{30, 40}));
    EXPECT_EQ(160, r->defaultBarWidth);
    EXPECT_EQ(r->computedBarRect.right - r->computedBarRect.left, 160);
    // Positioning in a rectangle stores its width.
    const Rect into{0, 0, 100, 240};
    ASSERT_EQ(kErrNone, MCPositionController(mc, &into, nullptr, 0));
    EXPECT_EQ(240, r->defaultBarWidth);
    EXPECT_EQ(240, r->computedBarRect.right - r->computedBarRect.left);
}

TEST_F(BarLayout, DetachedBoundsAndTheirErrors) {
    // A 20-pixel-high rectangle: the bar is centred 2 pixels below its top.
    const Rect given{100, 10, 120, 210};
    ASSERT_EQ(kErrNone, MCSetControllerBoundsRect(mc, &given));
    EXPECT_EQ((Rect{102, 10, 118, 210}), r->computedBarRect);
    Rect bounds{};
    MCGetControllerBoundsRect(mc, &bounds);
    EXPECT_EQ((Rect{102, 10, 118, 210}), bounds);
    // Lower than 16: made 16.
    const Rect low{50, 0, 60, 100};
    ASSERT_EQ(kErrNone, MCSetControllerBoundsRect(mc, &low));
    EXPECT_EQ((Rect{50, 0, 66, 100}), r->computedBarRect);
    // The internal call reports a height that is not 16 but keeps the rectangle (raised when lower).
    const Rect tall{0, 0, 30, 100};
    EXPECT_EQ(kErrControllerBoundsHeight, setControllerBoundsRect(r, &tall));
    EXPECT_EQ(30, r->barRect.bottom);
    const Rect shorter{0, 0, 8, 120};
    EXPECT_EQ(kErrControllerBoundsHeight, setControllerBoundsRect(r, &shorter));
    EXPECT_EQ(16, r->barRect.bottom);
    // The same rectangle again: nothing happens, no error.
    const Rect same = r->computedBarRect;
    EXPECT_EQ(kErrNone, setControllerBoundsRect(r, &same));
    // Attached without a movie: -50.
    ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, true));
    EXPECT_EQ(kErrParam, MCPositionController(mc, &given, nullptr, 0));
}

TEST_F(BarLayout, PointInControllerAndClips) {
    r->visible = 1;
    const Rect given{0, 0, 16, 160};
    ASSERT_EQ(kErrNone, MCSetControllerBoundsRect(mc, &given));
    struct Case {
        Point where;
        bool clipped, visible, in;
    } cases[] = {
        {{8, 100}, false, true, true},  {{8, 100}, true, true, false}, {{8, 20}, true, true, true},
        {{8, 20}, false, false, false}, {{16, 20}, false, true, false},
    };
    RgnHandle clip = NewRgn();
    SetRectRgn(clip, 0, 0, 50, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.where.h << " clipped " << c.clipped);
        ASSERT_EQ(kErrNone, MCSetClip(mc, c.clipped ? clip : nullptr, nullptr));
        r->visible = c.visible;
        Boolean in = 0;
        ASSERT_EQ(kErrNone, MCPtInController(mc, c.where, &in));
        EXPECT_EQ(c.in, in != 0);
    }
    // Clips come back as copies; one not set is the wide-open region.
    ASSERT_EQ(kErrNone, MCSetClip(mc, clip, nullptr));
    RgnHandle cc = nullptr, mcl = nullptr;
    ASSERT_EQ(kErrNone, MCGetClip(mc, &cc, &mcl));
    ASSERT_NE(nullptr, cc);
    ASSERT_NE(nullptr, mcl);
    EXPECT_NE(clip, cc);
    EXPECT_TRUE(EqualRgn(clip, cc));
    Rect open{};
    GetRegionBounds(mcl, &open);
    EXPECT_EQ((Rect{-32000, -32000, 32000, 32000}), open);
    DisposeRgn(cc);
    DisposeRgn(mcl);
    DisposeRgn(clip);
}

TEST_F(BarLayout, MovieRegionAndDisplayClip) {
    movie = NewWiredMovie(600);
    ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, true));
    ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
    r->controllerFlags = 0;
    RgnHandle movieClip = NewRgn();
    SetRectRgn(movieClip, 0, 0, 100, 200);
    ASSERT_EQ(kErrNone, MCSetClip(mc, nullptr, movieClip));
    // The movie's region: its box grown by the frame line, cut by the movie clip.
    ASSERT_NE(nullptr, r->movieRgn);
    Rect b{};
    GetRegionBounds(r->movieRgn, &b);
    EXPECT_EQ((Rect{0, 0, 121, 100}), b);
    RgnHandle display = GetMovieDisplayClipRgn(movie);
    ASSERT_NE(nullptr, display);
    EXPECT_TRUE(EqualRgn(display, movieClip));
    DisposeRgn(display);
    // The window region of the movie's window: the movie region and, shown, nothing of the bar
    // here (the bar is drawn into the port of a window only).
    RgnHandle win = nullptr;
    ASSERT_EQ(kErrNone, MCGetWindowRgn(mc, nullptr, &win));
    EXPECT_TRUE(EmptyRgn(win));
    DisposeRgn(win);
    DisposeRgn(movieClip);
}

}  // namespace
