// The chapter pop-up: the current chapter's name drawn in part 7 (the theme text's record says
// what and where), the menu window of class 9 pinned inside the screen under the click on a
// two-screen layout, the items under a scripted pointer handed to the select procedure (never the
// first change), and the click that moves the movie to the chapter, back to the click time, or
// selects the chapter with shift; an ffmpeg movie's chapters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bundle/bundle.h"
#include "controller/common/std_bar.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/text/port_text.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/png_image.h"
#include "tests/support/test_data.h"

namespace {

using vistrel::test::OpenStandardController;

StdPlayerInstance* RecordOf(ComponentInstance mc) {
    return static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
}

BKStringRef Text(const char* s) {
    return BKStringCreateWithCString(kBKAllocatorDefault, s, kBKStringEncodingUTF8);
}

BKArrayRef ListOf(const std::vector<std::tuple<const char*, SInt32, SInt32>>& chapters) {
    BKMutableArrayRef a = BKArrayCreateMutable(kBKAllocatorDefault, 0);
    for (const auto& [name, start, end] : chapters) {
        BKMutableDictionaryRef d = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
        SInt32 s = start, e = end;
        BKStringRef kName = Text("Name"), kStart = Text("StartTime"), kEnd = Text("EndTime"), vName = Text(name);
        BKNumberRef vStart = BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt32Type, &s);
        BKNumberRef vEnd = BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt32Type, &e);
        BKDictionarySetValue(d, kName, vName);
        BKDictionarySetValue(d, kStart, vStart);
        BKDictionarySetValue(d, kEnd, vEnd);
        for (BKTypeRef o : {static_cast<BKTypeRef>(kName), static_cast<BKTypeRef>(kStart),
                            static_cast<BKTypeRef>(kEnd), static_cast<BKTypeRef>(vName),
                            static_cast<BKTypeRef>(vStart), static_cast<BKTypeRef>(vEnd)})
            BKRelease(o);
        BKArrayAppendValue(a, d);
        BKRelease(d);
    }
    return a;
}

// Two screens side by side: the main one (with the menu bar) and one to its right, taller.
struct TwoScreens {
    TwoScreens() {
        const VYScreenSpec screens[] = {{{0, 0, 480, 640}, k32ARGBPixelFormat}, {{0, 640, 600, 1440}, k32ARGBPixelFormat}};
        EXPECT_EQ(kErrNone, VYSetScreens(screens, 2));
    }
    ~TwoScreens() {
        const VYScreenSpec one{{0, 0, 480, 640}, k32ARGBPixelFormat};
        VYSetScreens(&one, 1);
        VYEndPollMode();
    }
};

TEST(ChapterMenu, PinnedOntoTheScreenUnderThePoint) {
    TwoScreens screens;
    struct Case {
        const char* what;
        Point where;
        Rect in, out;
    } cases[] = {
        {"inside", {100, 100}, {100, 100, 200, 180}, {100, 100, 200, 180}},
        {"under the menu bar", {5, 100}, {-30, 100, 50, 180}, {20, 100, 100, 180}},
        {"past the main screen's right", {100, 600}, {100, 600, 150, 700}, {100, 540, 150, 640}},
        {"past the second screen's bottom", {590, 900}, {560, 900, 700, 1000}, {460, 900, 600, 1000}},
        {"on the second screen, no menu bar", {2, 700}, {-10, 700, 40, 760}, {0, 700, 50, 760}},
        {"taller than the screen: its bottom on the screen's", {10, 10}, {10, 10, 900, 60}, {-410, 10, 480, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rect r = c.in;
        pinToDeviceRect(&r, c.where);
        EXPECT_TRUE(EqualRect(&r, &c.out)) << r.top << " " << r.left << " " << r.bottom << " " << r.right;
    }
}

class ChapterPopUp : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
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
        if (movie) DisposeMovie(movie);
        DisposeGWorld(port);
    }
    void ShowBar(SInt16 top, SInt16 width) {
        r->visible = 0;
        const Rect bar{top, 0, SInt16(top + 16), width};
        ASSERT_EQ(kErrNone, MCSetControllerBoundsRect(mc, &bar));
        ASSERT_EQ(kErrNone, MCSetVisible(mc, true));
    }
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
    GWorldPtr port = nullptr;
    Movie movie = nullptr;
};

TEST_F(ChapterPopUp, TheCurrentNameDrawnInThePopUp) {
    adoptChapterList(r, ListOf({{"Opening", 0, 100}, {"Middle act\r", 100, 200}, {"End", 200, 300}}));
    ShowBar(10, 641);
    const Rect& p = r->partRects[kBarPartChapters];
    ASSERT_FALSE(EmptyRect(&p));
    for (bool active : {true, false}) {
        SCOPED_TRACE(active);
        r->drawnActive = active;
        r->currentChapter = 2;
        VYClearDrawnRecords();
        drawControllerContents(r);
        const auto& drawn = VYGetDrawnRecords();
        ASSERT_EQ(1u, drawn.size());
        EXPECT_EQ("Middle act", drawn[0].text);  // without its carriage return
        const Rect box{p.top, SInt16(p.left + 8), p.bottom, SInt16(p.right - 8)};
        EXPECT_TRUE(EqualRect(&box, &drawn[0].box));
        EXPECT_EQ(!active, drawn[0].dimmed);
        EXPECT_EQ(2, r->chapterLastDrawn);
    }
}

// The menu as a scripted pointer drives it: where its window is and what the select procedure hears.
struct MenuRun {
    std::vector<SInt16> selected;
    std::vector<Rect> windows;
    static void Select(void* refCon, SInt16 item) {
        auto* run = static_cast<MenuRun*>(refCon);
        run->selected.push_back(item);
        Rect b{};
        GetWindowBounds(FrontWindow(), kWindowContentRgn, &b);
        run->windows.push_back(b);
    }
    static VYStatus Name(void*, Str255 out, SInt16 item) {
        out[0] = 1;
        out[1] = static_cast<UInt8>('A' + item);
        return kErrNone;
    }
};

TEST_F(ChapterPopUp, MenuPinnedOnTheSecondScreenFollowsThePointer) {
    TwoScreens screens;
    adoptChapterList(r, ListOf({{"One", 0, 10}, {"Two", 10, 20}, {"Three", 20, 30}, {"Four", 30, 40}, {"Five", 40, 50}}));
    // A pop-up rectangle near the second screen's bottom, current item 4: the menu would hang
    // below the screen and is moved up onto it.
    const Rect popUp{580, 900, 592, 980};
    const Point click{585, 920};
    // The line height of the menu's font.
    const SInt16 line = [] {
        CGrafPtr saved = nullptr;
        GDHandle dev = nullptr;
        GetGWorld(&saved, &dev);
        GWorldPtr w = nullptr;
        const Rect b{0, 0, 4, 4};
        NewGWorld(&w, 32, &b, nullptr, nullptr, 0);
        SetGWorld(w, nullptr);
        TextFont(1);
        TextSize(9);
        FontInfo fi{};
        GetFontInfo(&fi);
        SetGWorld(saved, dev);
        DisposeGWorld(w);
        return SInt16(fi.ascent + fi.descent + fi.leading);
    }();
    ASSERT_GT(line, 0);
    const SInt16 menuTop = 600 - 5 * line;  // pinned: its bottom on the screen's bottom
    auto atItem = [&](int item) { return Point{SInt16(menuTop + (item - 1) * line + line / 2), 930}; };
    const VYPollSample samples[] = {
        {1, atItem(5), true, 0},  // the menu opens: the first change, not handed on
        {1, atItem(2), true, 0},
        {1, Point{300, 300}, true, 0},  // out of the menu
        {1, atItem(3), true, 0},
        {1, atItem(3), false, 0},  // released on item 3
    };
    VYSetPollSamples(samples, 5);
    MenuRun run;
    CGrafPtr saved = nullptr;
    GDHandle dev = nullptr;
    GetGWorld(&saved, &dev);
    SetGWorld(port, nullptr);  // not a window's port: its coordinates are global
    const SInt16 chosen = pseudoPopUpMenu(r, click, 5, 4, &popUp, MenuRun::Name, MenuRun::Select, &run);
    SetGWorld(saved, dev);
    EXPECT_EQ(3, chosen);
    EXPECT_EQ((std::vector<SInt16>{2, 0, 3}), run.selected);
    ASSERT_FALSE(run.windows.empty());
    const Rect want{menuTop, 900, 600, 980};
    for (const Rect& w : run.windows) EXPECT_TRUE(EqualRect(&w, &want)) << w.top << " " << w.left << " " << w.bottom;
    // The window is gone.
    EXPECT_EQ(nullptr, FrontWindow());
}

// A host view placing the controller's view at (300, 700) of the global plane.
struct ViewPlacement {
    std::vector<std::pair<SInt32, SInt32>> calls;  // selector, view kind
    static VYStatus Translate(SInt32 selector, SInt32* kind, Point* point, RefConType refCon) {
        auto* self = reinterpret_cast<ViewPlacement*>(refCon);
        self->calls.emplace_back(selector, *kind);
        if (selector == kMCViewLocalToGlobal) {
            point->v = SInt16(point->v + 300);
            point->h = SInt16(point->h + 700);
        }
        return kErrNone;
    }
};

TEST_F(ChapterPopUp, TheMenuOpensWhereTheHostViewPutsThePopUp) {
    TwoScreens screens;
    ViewPlacement view;
    r->viewTranslationProc = reinterpret_cast<void*>(&ViewPlacement::Translate);
    r->viewTranslationRefCon = reinterpret_cast<RefConType>(&view);
    // The pop-up at (20, 100)-(32, 180) of the view: (320, 800)-(332, 880) on the second screen.
    const Rect popUp{20, 100, 32, 180};
    const VYPollSample samples[] = {{1, Point{326, 820}, true, 0},
                                    {1, Point{100, 100}, true, 0},
                                    {1, Point{326, 820}, true, 0},
                                    {1, Point{326, 820}, false, 0}};
    VYSetPollSamples(samples, 4);
    MenuRun run;
    CGrafPtr saved = nullptr;
    GDHandle dev = nullptr;
    GetGWorld(&saved, &dev);
    SetGWorld(port, nullptr);
    const SInt16 chosen = pseudoPopUpMenu(r, Point{326, 820}, 1, 1, &popUp, MenuRun::Name, MenuRun::Select, &run);
    SetGWorld(saved, dev);
    r->viewTranslationProc = nullptr;
    EXPECT_EQ(1, chosen);
    EXPECT_EQ((std::vector<std::pair<SInt32, SInt32>>{{kMCViewLocalToGlobal, kMCViewController}}), view.calls);
    ASSERT_FALSE(run.windows.empty());
    EXPECT_EQ(320, run.windows[0].top);
    EXPECT_EQ(800, run.windows[0].left);
    EXPECT_EQ(880, run.windows[0].right);
    EXPECT_EQ(nullptr, FrontWindow());
}

TEST_F(ChapterPopUp, AMenuOfThe16BitCountKeepsTo16BitCoordinates) {
    // 32767 lines over the pop-up from the middle one: the menu's rectangle stays in the plane.
    const VYPollSample samples[] = {{1, Point{240, 330}, true, 0}, {1, Point{300, 330}, true, 0}, {1, Point{300, 330}, false, 0}};
    VYSetPollSamples(samples, 3);
    MenuRun run;
    const Rect popUp{230, 300, 242, 380};
    CGrafPtr saved = nullptr;
    GDHandle dev = nullptr;
    GetGWorld(&saved, &dev);
    SetGWorld(port, nullptr);
    const SInt16 chosen = pseudoPopUpMenu(r, Point{235, 320}, 32767, 16000, &popUp, MenuRun::Name, MenuRun::Select, &run);
    SetGWorld(saved, dev);
    VYEndPollMode();
    EXPECT_GT(chosen, 0);
    ASSERT_EQ(1u, run.windows.size());
    EXPECT_LE(run.windows[0].top, 230);
    EXPECT_GE(run.windows[0].bottom, 242);
    EXPECT_LT(run.windows[0].top, run.windows[0].bottom);
    EXPECT_EQ(nullptr, FrontWindow());
}

TEST_F(ChapterPopUp, ClickMovesTheMovieAndSelectsWithShift) {
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, TestDataPath("/text/chapters.mov").c_str(), 0));
    ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, port, Point{0, 0}));
    ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, false));
    ASSERT_EQ(kErrNone, MCSetControllerPort(mc, port));
    ASSERT_EQ(3, r->chapterCount);
    ShowBar(300, 641);
    const Rect& p = r->partRects[kBarPartChapters];
    ASSERT_FALSE(EmptyRect(&p));
    const TimeValue start2 = getChapterStartTime(r, 1), start3 = getChapterStartTime(r, 2);
    const TimeValue clickTime = start2 + 5;
    SetMovieTimeValue(movie, clickTime);
    getCurrentChapterNumber(r);
    ASSERT_EQ(2, r->currentChapter);
    // The menu's lines: the current (2) lies over the pop-up's menu rectangle.
    CGrafPtr saved = nullptr;
    GDHandle dev = nullptr;
    GetGWorld(&saved, &dev);
    SetGWorld(port, nullptr);
    TextFont(1);
    TextSize(9);
    FontInfo fi{};
    GetFontInfo(&fi);
    SetGWorld(saved, dev);
    const SInt16 line = SInt16(fi.ascent + fi.descent + fi.leading);
    const SInt16 top2 = SInt16(p.top + 2 - 1);  // the menu rectangle's top, where item 2 lies
    auto atItem = [&](int item) { return Point{SInt16(top2 + (item - 2) * line + line / 2), SInt16(p.left + 10)}; };
    struct Case {
        const char* what;
        std::vector<VYPollSample> samples;
        UInt32 modifiers;
        TimeValue time;                 // where the movie is after the click
        TimeValue selStart, selLength;  // the selection after it
    } cases[] = {
        {"opened and released in place", {{1, atItem(2), true, 0}, {1, atItem(2), false, 0}}, 0, clickTime, 0, 0},
        {"moved away and out", {{1, atItem(2), true, 0}, {1, atItem(3), true, 0}, {1, Point{5, 5}, false, 0}}, 0,
         clickTime, 0, 0},
        {"released on 3", {{1, atItem(2), true, 0}, {1, atItem(3), true, 0}, {1, atItem(3), false, 0}}, 0, start3, 0,
         0},
        // Released over 2 before the loop saw the pointer there: the movie still follows the choice.
        {"released on 2 with shift", {{1, atItem(2), true, 0}, {1, atItem(3), true, 0}, {1, atItem(2), false, 0}},
         0x200, start2, start2, start3 - start2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetMovieSelection(movie, 0, 0);
        SetMovieTimeValue(movie, clickTime);
        getCurrentChapterNumber(r);
        // The last sample's point while moving is where the pointer rests.
        std::vector<VYPollSample> s = c.samples;
        VYSetPollSamples(s.data(), s.size());
        doChapterPopUpClick(r, atItem(2), c.modifiers);
        VYEndPollMode();
        EXPECT_EQ(c.time, GetMovieTime(movie, nullptr));
        TimeValue selStart = -1, selLength = -1;
        GetMovieSelection(movie, &selStart, &selLength);
        EXPECT_EQ(c.selStart, selStart);
        EXPECT_EQ(c.selLength, selLength);
    }
}

}  // namespace

namespace {

// The current chapter's name in part 7 against hb-view's drawing of the same font file (DejaVu
// Sans, the application font) at size 9 multiplied onto the pop-up as drawn without a name: equal
// outside the name's box, and inside it no pixel more than 8 levels away (the fonts' tolerance, as
// for the status text).
TEST_F(ChapterPopUp, TheNameAgainstHarfBuzzView) {
    vistrel::test::RgbaImage text;
    ASSERT_TRUE(vistrel::test::ReadPng(TestDataPath("/controller/bars/chapter_name.png"), &text));
    adoptChapterList(r, ListOf({{"Middle act", 0, 100}, {"End", 100, 200}}));
    ShowBar(0, 641);
    r->drawnActive = 1;
    const Rect p = r->partRects[kBarPartChapters];
    ASSERT_FALSE(EmptyRect(&p));
    auto bar = [&](SInt16 chapter) {
        r->currentChapter = chapter;
        drawControllerContents(r);
        drawController(r);
        vistrel::test::RgbaImage got;
        EXPECT_TRUE(vistrel::test::PixMapToRgba(GetGWorldPixMap(port), &got));
        return got;
    };
    const vistrel::test::RgbaImage plain = bar(0), named = bar(1);
    ASSERT_EQ(plain.rgba.size(), named.rgba.size());
    // hb-view's image starts at the box's top-left (its top at the baseline less the ascent).
    const int x0 = p.left + 8, y0 = p.top;
    int outside = 0, far = 0, worst = 0, inked = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = p.left; x < p.right; ++x) {
            const size_t at = (static_cast<size_t>(y) * named.width + x) * 4;
            const bool in = x >= x0 && x < x0 + text.width && y >= y0 && y < y0 + text.height;
            int d = 0;
            for (int k = 0; k < 3; ++k) {
                int want = plain.rgba[at + k];
                if (in) {
                    const int t = text.rgba[(static_cast<size_t>(y - y0) * text.width + (x - x0)) * 4 + k];
                    want = (want * t + 127) / 255;
                    inked += k == 0 && t < 128;
                }
                d = std::max(d, std::abs(named.rgba[at + k] - want));
            }
            if (!in) outside += d != 0;
            far += in && d > 8;
            worst = std::max(worst, in ? d : 0);
        }
    EXPECT_GT(inked, 20);
    EXPECT_EQ(0, outside);
    EXPECT_EQ(0, far) << "worst " << worst;
}

}  // namespace
