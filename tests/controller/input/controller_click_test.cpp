// Clicks on the control bar and in the movie, driven by poll scripts (the mouse as a tracking loop
// reads it, one sample a pass, on the manual tick count): the actions each press, drag and release
// sends, in order, and the state they leave (movie time, rate, selection). The same clicks through a
// host view's callbacks give the same actions. A filter closing the controller inside each tracking
// loop leaves the loop at once (ASan sees the record).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bundle/bundle.h"
#include "controller/common/std_bar.h"
#include "controller/common/std_player.h"
#include "controller/input/input.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/events.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "host/text/script_manager.h"
#include "host/threads/time.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/png_image.h"
#include "tests/support/test_data.h"

namespace {

using vistrel::test::OpenStandardController;

using Act = std::pair<SInt16, intptr_t>;
using Acts = std::vector<Act>;

// The actions whose order the tests compare (idle and the notices around them are left out).
const std::set<SInt16> kWatched = {kMCActionPlay,       kMCActionGoToTime,          kMCActionSetVolume,
                                   kMCActionStep,       kMCActionPrerollAndPlay,    kMCActionCustomButtonClick,
                                   kMCActionBadgeClick, kMCActionMovieClick,        kMCActionLinkToURLExtended};

struct Plan {
    Acts heard;
    StdPlayerInstance* r = nullptr;
    SInt16 closeOn = -1;  // the filter closes the controller when it sees this action
    ComponentInstance mc = nullptr;
    bool takeMovieClick = false;
    bool refuseBadge = false;  // the filter answers false for the badge click
    bool capture = false;  // the front window's pixels kept at each volume change
    int shotWidth = 0, shotHeight = 0;
    std::vector<UInt8> shot;  // ARGB
};

// The front window's port pixels, as ARGB rows without padding.
void Capture(Plan* plan) {
    WindowRef w = FrontWindow();
    PixMapHandle pm = w ? GetPortPixMap(GetWindowPort(w)) : nullptr;
    if (!pm) return;
    const Rect b = (*pm)->bounds;
    plan->shotWidth = b.right - b.left;
    plan->shotHeight = b.bottom - b.top;
    const size_t rowBytes = (*pm)->rowBytes & 0x3FFF;
    plan->shot.clear();
    const auto* base = reinterpret_cast<const UInt8*>((*pm)->baseAddr);
    for (int y = 0; y < plan->shotHeight; ++y)
        plan->shot.insert(plan->shot.end(), base + y * rowBytes, base + y * rowBytes + 4 * plan->shotWidth);
}

Boolean Filter(ComponentInstanceRecord*, SInt16 action, void* params, RefConType refCon) {
    auto* plan = reinterpret_cast<Plan*>(refCon);
    // Only the actions the click itself sends (inside action 5), not the ones they run in turn.
    if (kWatched.count(action) && plan->r && plan->r->actionDepth == 2) {
        // Times by value, so that a table can name them.
        intptr_t v = reinterpret_cast<intptr_t>(params);
        if (action == kMCActionGoToTime && params)
            v = static_cast<intptr_t>(WideToInt64(static_cast<const TimeRecord*>(params)->value));
        if (action == kMCActionCustomButtonClick || action == kMCActionMovieClick || action == kMCActionBadgeClick ||
            action == kMCActionLinkToURLExtended)
            v = 0;
        plan->heard.emplace_back(action, v);
    }
    if (action == kMCActionSetVolume && plan->capture) Capture(plan);
    if (action == kMCActionBadgeClick && plan->refuseBadge && params) *static_cast<Boolean*>(params) = false;
    if (action == plan->closeOn && plan->mc) {
        ComponentInstance mc = plan->mc;
        plan->mc = nullptr;
        CloseComponent(mc);
        return true;
    }
    return action == kMCActionMovieClick && plan->takeMovieClick;
}

constexpr SInt16 kWinTop = 100, kWinLeft = 100;

class Clicks : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        VYSetManualTickCount(true, 1000);
        VYSetUserDefault(kVYDoubleClickTimeKey, "8");
        const Rect bounds{kWinTop, kWinLeft, 500, 600};
        window = NewCWindow(nullptr, &bounds, nullptr, true, kDocumentProc, kFirstWindowOfClass, false, 0);
        ASSERT_NE(nullptr, window);
        SelectWindow(window);
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, TestDataPath("/video/raw10.mov").c_str(), 0));
        const Rect box{0, 0, 240, 320};
        SetMovieBox(movie, &box);
        SetMovieGWorld(movie, GetWindowPort(window), nullptr);
        Open();
    }
    void Open() {
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, GetWindowPort(window), Point{0, 0}));
        ASSERT_EQ(kErrNone, MCSetVisible(mc, true));
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        plan.mc = mc;
        plan.r = r;
        ASSERT_EQ(kErrNone, MCSetActionFilterWithRefCon(mc, Filter, reinterpret_cast<RefConType>(&plan)));
        SetMoviePreferredRate(movie, 0x10000);
        r->preferredRate = 0x10000;
    }
    void TearDown() override {
        VYEndPollMode();
        if (plan.mc) CloseComponent(plan.mc);
        if (movie) DisposeMovie(movie);
        if (window) DisposeWindow(window);
        VYRemoveUserDefault(kVYDoubleClickTimeKey);
        VYSetManualTickCount(false, 0);
    }
    Point Centre(SInt16 part) const {
        const Rect& p = r->partRects[part];
        return Point{static_cast<SInt16>((p.top + p.bottom) / 2), static_cast<SInt16>((p.left + p.right) / 2)};
    }
    static Point Global(Point local) {
        return Point{static_cast<SInt16>(local.v + kWinTop), static_cast<SInt16>(local.h + kWinLeft)};
    }
    // A click at the local point whose tracking reads the script (points in local coordinates,
    // written "X Y" after the step as the poll scripts have them, taken to global here).
    SInt32 Click(Point at, const std::string& script, UInt32 modifiers = 0, UInt32 when = 0) {
        std::vector<VYPollSample> samples;
        std::string error;
        EXPECT_EQ(kErrNone, VYParsePollScript(script, &samples, &error)) << error;
        // The keys of the click stay held through it.
        for (VYPollSample& s : samples) {
            s.where = Global(s.where);
            s.modifiers |= modifiers;
        }
        VYSetPollSamples(samples.data(), samples.size());
        plan.heard.clear();
        const SInt32 answer = MCClick(mc, GetWindowPort(window), at, when ? when : TickCount(), modifiers);
        VYEndPollMode();
        return answer;
    }
    std::string At(Point p) const { return std::to_string(p.h) + " " + std::to_string(p.v); }

    Plan plan;
    WindowRef window = nullptr;
    Movie movie = nullptr;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
};

TEST_F(Clicks, ThePlayButton) {
    ASSERT_TRUE(IsWindowHilited(window));
    ASSERT_TRUE(r->visible);
    Rect bar{};
    MCGetControllerBoundsRect(mc, &bar);
    ASSERT_TRUE(PtInRect(Centre(kBarPartPlay), &bar)) << bar.top << " " << bar.left << " " << bar.bottom << " " << bar.right << " part " << r->partRects[1].top << " " << r->partRects[1].left;
    const Point play = Centre(kBarPartPlay);
    // Each place held for two passes: a pre-preroll completing on its own thread may start the play
    // from an idle pass, whose read of the keys takes a sample of its own.
    const std::string out = "drag 5 5\ndrag 5 5\n", back = "drag " + At(play) + "\ndrag " + At(play) + "\n";
    struct Case {
        const char* name;
        bool playingBefore;
        std::string script;  // after the press at the button
        Acts expected;
        bool playingAfter;  // playing, or prerolling to play
        bool busyBefore = false;
    };
    const Fixed pr = 0x10000;
    const std::vector<Case> cases = {
        {"pressed and released", false, "poll 2\nup\n", {{kMCActionPrerollAndPlay, pr}}, true},
        {"dragged out and back", false, "poll 1\n" + out + back + "up\n",
         {{kMCActionPrerollAndPlay, pr}, {kMCActionPlay, 0}, {kMCActionPrerollAndPlay, pr}}, true},
        {"released outside", false, "poll 1\n" + out + "up\n", {{kMCActionPrerollAndPlay, pr}, {kMCActionPlay, 0}},
         false},
        {"pressed while playing", true, "poll 1\nup\n", {{kMCActionPlay, 0}}, false},
        // During a pre-preroll the press cancels it and starts nothing.
        {"pressed while busy", false, "up\n", {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MCDoAction(mc, kMCActionPlay, nullptr);
        if (c.playingBefore) MCDoAction(mc, kMCActionPlay, reinterpret_cast<void*>(pr));
        ASSERT_EQ(c.playingBefore, r->rate != 0);
        r->prerolling = c.busyBefore;
        EXPECT_EQ(1, Click(play, "down " + At(play) + "\n" + c.script));
        EXPECT_EQ(c.expected, plan.heard);
        EXPECT_EQ(c.playingAfter, r->rate != 0 || r->prerolling);
        if (c.busyBefore) {
            EXPECT_EQ(0, r->prerolling);
        }
        EXPECT_EQ(0, r->pressedPart);
        EXPECT_EQ(0u, r->stateFlags & kStateTrackingLoop);
    }
    MCDoAction(mc, kMCActionPlay, nullptr);
}

TEST_F(Clicks, StepButtons) {
    const Point fwd = Centre(kBarPartStepForward), back = Centre(kBarPartStepBack);
    ASSERT_FALSE(EmptyRect(&r->partRects[kBarPartStepForward]));
    r->editingEnabled = 1;
    // raw10: 10 frames.
    const TimeValue f = GetMovieTimeScale(movie) / 10;
    ASSERT_EQ(10 * f, GetMovieDuration(movie));
    const Act stop{kMCActionPlay, 0}, step{kMCActionStep, 1};
    struct Case {
        const char* name;
        const char* dblTime;
        Point at;
        UInt32 modifiers;
        TimeValue start;
        std::string script;  // after the press at the button
        Acts expected;
        TimeValue after;  // the movie time after the release (-1: not compared)
    };
    const std::string out = "drag 5 5\ndrag 5 5\n";  // two passes: see ThePlayButton
    const std::vector<Case> cases = {
        // A pass a tick: with a double-click time of 8, the step repeats every 2 ticks.
        {"held at double-click 8", "8", fwd, 0, 0, "ticks 1\nticks 1\nticks 1\nticks 1\nup\n",
         {stop, step, step, step}, 3 * f},
        // At 12, every 5 ticks.
        {"held at double-click 12", "12", fwd, 0, 0, "ticks 1\nticks 1\nticks 1\nticks 1\nticks 1\nticks 1\nup\n",
         {stop, step, step}, 2 * f},
        {"back once", "8", back, 0, 3 * f, "up\n", {stop, {kMCActionStep, -1}}, 2 * f},
        // Option: to the selection edge (frames 2 to 6 selected) while pressed, back when the pointer
        // leaves.
        {"option forward, released inside", "8", fwd, 0x800, 0, "up\n", {stop, {kMCActionGoToTime, 2 * f}}, 2 * f},
        {"option forward, dragged out", "8", fwd, 0x800, 0, out + "up\n",
         {stop, {kMCActionGoToTime, 2 * f}, {kMCActionGoToTime, 0}}, 0},
        {"option back from the end", "8", back, 0x800, 10 * f, "up\n", {stop, {kMCActionGoToTime, 6 * f}}, 6 * f},
        // Command: play at +-1.0 while pressed (again every 2 ticks); released outside stops.
        {"command forward, released outside", "8", fwd, 0x100, 0, out + "up\n",
         {stop, {kMCActionPrerollAndPlay, 0x10000}, stop}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VYSetUserDefault(kVYDoubleClickTimeKey, c.dblTime);
        SetMovieSelection(movie, 2 * f, 4 * f);
        SetMovieTimeValue(movie, c.start);
        EXPECT_EQ(1, Click(c.at, "down " + At(c.at) + "\n" + c.script, c.modifiers));
        EXPECT_EQ(c.expected, plan.heard);
        if (c.after >= 0) {
            EXPECT_EQ(c.after, GetMovieTime(movie, nullptr));
        }
        EXPECT_EQ(0, r->stepModifiers);
        MCDoAction(mc, kMCActionPlay, nullptr);
    }
}

TEST_F(Clicks, SliderCustomButtonAndOutside) {
    // The slider: the movie goes to the time under the pointer.
    const Rect& s = r->partRects[kBarPartSlider];
    const Point mid{static_cast<SInt16>((s.top + s.bottom) / 2), static_cast<SInt16>((s.left + s.right) / 2)};
    EXPECT_EQ(1, Click(mid, "down " + At(mid) + "\nup\n"));
    bool went = false;
    for (const Act& a : plan.heard) went |= a.first == kMCActionGoToTime;
    EXPECT_TRUE(went);
    EXPECT_NEAR(GetMovieDuration(movie) / 2, GetMovieTime(movie, nullptr), GetMovieDuration(movie) / 10);
    // The custom button: action 60 with the button shown pressed meanwhile.
    MCDoAction(mc, kMCActionSetFlags, reinterpret_cast<void*>(static_cast<intptr_t>(kMCFlagsUseCustomButton)));
    ASSERT_FALSE(EmptyRect(&r->partRects[kBarPartCustom]));
    EXPECT_EQ(1, Click(Centre(kBarPartCustom), "up\n"));
    EXPECT_EQ((Acts{{kMCActionCustomButtonClick, 0}}), plan.heard);
    EXPECT_EQ(0, r->customButtonPressed);
    // A hidden bar takes no click; an inactive window none at all.
    MCSetVisible(mc, false);
    plan.takeMovieClick = true;
    EXPECT_EQ(1, Click(Point{50, 50}, "up\n"));  // the movie's click, which the filter took
    EXPECT_EQ((Acts{{kMCActionMovieClick, 0}}), plan.heard);
    HiliteWindow(window, false);
    EXPECT_EQ(0, Click(Point{50, 50}, "up\n"));
    EXPECT_TRUE(plan.heard.empty());
}

TEST_F(Clicks, InTheMovie) {
    MCSetVisible(mc, false);
    struct Step {
        const char* name;
        Point at;  // local
        UInt32 when;
        UInt32 modifiers;
        bool playingBefore;
        Acts expected;
    };
    const Fixed pr = 0x10000;
    const std::vector<Step> steps = {
        // A click on a stopped movie arms a double click; 4 right and 1 down within 8 ticks plays it.
        {"first", {50, 50}, 2000, 0, false, {{kMCActionMovieClick, 0}, {kMCActionPlay, 0}}},
        {"squared distance 17", {51, 54}, 2005, 0, false, {{kMCActionMovieClick, 0}, {kMCActionPrerollAndPlay, pr}}},
        // A click on the playing movie stops it and arms nothing.
        {"on the playing movie", {51, 54}, 2010, 0, true, {{kMCActionMovieClick, 0}, {kMCActionPlay, 0}}},
        {"not armed by it", {51, 54}, 2011, 0, false, {{kMCActionMovieClick, 0}, {kMCActionPlay, 0}}},
        // 5 right: squared distance 25, no double click.
        {"squared distance 25", {51, 59}, 2012, 0, false, {{kMCActionMovieClick, 0}, {kMCActionPlay, 0}}},
        {"too late", {51, 59}, 2030, 0, false, {{kMCActionMovieClick, 0}, {kMCActionPlay, 0}}},
        {"shift plays backwards", {51, 59}, 2031, 0x200, false,
         {{kMCActionMovieClick, 0}, {kMCActionPrerollAndPlay, -pr}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        MCDoAction(mc, kMCActionPlay, nullptr);
        if (s.playingBefore) MCDoAction(mc, kMCActionPlay, reinterpret_cast<void*>(pr));
        ASSERT_EQ(s.playingBefore, r->rate != 0);
        EXPECT_EQ(1, Click(s.at, "up\n", s.modifiers, s.when));
        EXPECT_EQ(s.expected, plan.heard);
    }
    MCDoAction(mc, kMCActionPlay, nullptr);
    // Outside the movie: not taken.
    EXPECT_EQ(0, Click(Point{300, 50}, "up\n"));
}

// The sound pop-up: the slider lies left of the button, its thumb of the starting volume level with
// the pointer (16 x 60 slider, 8-pixel thumb: track length L = 48).
TEST_F(Clicks, TheSoundPopUp) {
    // raw10 has no sound: the bar is laid out as for a movie with sound.
    r->hasSound = 1;
    Rect bar{};
    calculateControllerBounds(r, &bar);
    const Point button = Centre(kBarPartVolume);
    ASSERT_FALSE(EmptyRect(&r->partRects[kBarPartVolume]));
    const SInt16 sliderH = static_cast<SInt16>(r->partRects[kBarPartVolume].left + 1 - 2 - 8);  // its centre
    auto to = [&](SInt16 h, SInt16 v) { return "drag " + std::to_string(h) + " " + std::to_string(v) + "\n"; };
    const std::string away = to(static_cast<SInt16>(button.h + 100), button.v);
    struct Case {
        const char* name;
        SInt16 start;
        UInt32 modifiers;
        std::string script;  // after the press
        Acts expected;
        SInt16 after;
    };
    const std::vector<Case> cases = {
        // Onto the slider 24 pixels down: 256 - 256 x (33 - 8) / 48 = 123; then out of it: back.
        {"moved and left", 0x100, 0, to(sliderH, static_cast<SInt16>(button.v + 24)) + away + "up\n",
         {{kMCActionSetVolume, 123}, {kMCActionSetVolume, 0x100}}, 0x100},
        {"released on the slider", 0x100, 0, to(sliderH, static_cast<SInt16>(button.v + 24)) + "up\n",
         {{kMCActionSetVolume, 123}}, 123},
        // A movie louder than the range starts the thumb at 255: the pointer lies 48 - 48 x 255 / 256
        // + 1 = 2 below the thumb's top, 256 - 256 x 2 / 48 = 246; leaving gives its own 300 back.
        {"300 left", 300, 0, to(sliderH, button.v) + away + "up\n",
         {{kMCActionSetVolume, 246}, {kMCActionSetVolume, 300}}, 300},
        {"never entered", 0x100, 0, away + "up\n", {}, 0x100},
        // Shift: three times full at the top (36 up from the thumb of 256 on a range of 768).
        {"shift to the top", 0x100, 0x200, to(sliderH, static_cast<SInt16>(button.v - 36)) + "up\n",
         {{kMCActionSetVolume, 0x300}}, 0x300},
        // Option: muted while pressed on the button, back when the pointer leaves it.
        {"option, dragged off", 0x100, 0x800, away + "up\n",
         {{kMCActionSetVolume, 0xFF00}, {kMCActionSetVolume, 0x100}}, 0x100},
        {"option on a muted movie", -0x80, 0x800, "up\n", {{kMCActionSetVolume, 0x80}}, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetMovieVolume(movie, c.start);
        EXPECT_EQ(1, Click(button, "down " + At(button) + "\n" + c.script, c.modifiers));
        EXPECT_EQ(c.expected, plan.heard);
        EXPECT_EQ(c.after, GetMovieVolume(movie));
        EXPECT_EQ(0u, r->stateFlags & kStateVolumeMuteTracking);
        EXPECT_EQ(nullptr, FrontWindow() == window ? nullptr : FrontWindow());  // the pop-up is gone
    }
    // Without user input nothing opens.
    r->noUserInput = 1;
    SetMovieVolume(movie, 0x100);
    Click(button, "down " + At(button) + "\n" + away + "up\n");
    EXPECT_TRUE(plan.heard.empty());
    r->noUserInput = 0;
}

// The pop-up's pixels against ImageMagick's composition of the same artwork
// (tests/data/controller/popup/make_popup_references.sh): equal pixel for pixel.
TEST_F(Clicks, TheSoundPopUpLooksAsImageMagickComposesIt) {
    r->hasSound = 1;
    Rect bar{};
    calculateControllerBounds(r, &bar);
    const Point button = Centre(kBarPartVolume);
    const SInt16 sliderH = static_cast<SInt16>(r->partRects[kBarPartVolume].left + 1 - 2 - 8);
    struct Case {
        const char* reference;
        UInt32 modifiers;
        SInt16 dv;  // from the click
    };
    for (const Case& c : {Case{"slider_123.png", 0, 24}, Case{"slider_768.png", 0x200, -36}}) {
        SCOPED_TRACE(c.reference);
        SetMovieVolume(movie, 0x100);
        plan.capture = true;
        plan.shot.clear();
        const std::string to = std::to_string(sliderH) + " " + std::to_string(button.v + c.dv);
        Click(button, "down " + At(button) + "\ndrag " + to + "\nup\n", c.modifiers);
        plan.capture = false;
        vistrel::test::RgbaImage want;
        ASSERT_TRUE(vistrel::test::ReadPng(TestDataPath("/controller/popup/", c.reference), &want));
        ASSERT_EQ(want.width, plan.shotWidth);
        ASSERT_EQ(want.height, plan.shotHeight);
        int differ = 0;
        for (size_t i = 0, n = static_cast<size_t>(want.width * want.height); i < n; ++i)
            for (int k = 0; k < 3; ++k) differ += want.rgba[4 * i + k] != plan.shot[4 * i + 1 + k];
        EXPECT_EQ(0, differ);
    }
}

// The badge of a movie whose bar is hidden: a filter may refuse its click (not taken); otherwise it
// is tracked and, released on it, shows the bar.
TEST_F(Clicks, TheBadge) {
    MCDoAction(mc, kMCActionSetUseBadge, reinterpret_cast<void*>(1));
    MCSetVisible(mc, false);
    RgnHandle badge = getBadgeRgn(r);
    ASSERT_NE(nullptr, badge);
    DisposeRgn(badge);
    ASSERT_TRUE(r->stateFlags & kStateBadgeEngaged);
    ASSERT_FALSE(EmptyRect(&r->badgeBounds));
    const Point at{static_cast<SInt16>((r->badgeBounds.top + r->badgeBounds.bottom) / 2),
                   static_cast<SInt16>((r->badgeBounds.left + r->badgeBounds.right) / 2)};
    plan.refuseBadge = true;
    EXPECT_EQ(0, Click(at, "down " + At(at) + "\nup\n"));
    EXPECT_EQ((Acts{{kMCActionBadgeClick, 0}}), plan.heard);
    EXPECT_FALSE(r->visible);
    plan.refuseBadge = false;
    // Dragged off it: nothing shown; released on it: the bar.
    EXPECT_EQ(1, Click(at, "down " + At(at) + "\ndrag 300 5\nup\n"));
    EXPECT_FALSE(r->visible);
    EXPECT_EQ(1, Click(at, "down " + At(at) + "\nup\n"));
    EXPECT_TRUE(r->visible);
    EXPECT_EQ(0u, r->lastMovieClickTime);
}

// The grow box: the outline follows the corner less the grab offset; option snaps the scale of
// raw10's natural 64 x 48 to wholes and quarters; the movie takes the last outline at the release.
TEST_F(Clicks, TheGrowBox) {
    const Rect limits{10, 10, 2000, 2000};
    MCDoAction(mc, kMCActionSetGrowBoxBounds, const_cast<Rect*>(&limits));
    Rect bar{};
    calculateControllerBounds(r, &bar);
    ASSERT_FALSE(EmptyRect(&r->partRects[kBarPartGrowBox]));
    struct Case {
        const char* name;
        double scale;  // the wanted height over the natural height (the width left small)
        UInt32 modifiers;
        SInt16 width, height;
    };
    const std::vector<Case> cases = {
        {"1.6 snaps to 1", 1.6, 0x800, 64, 48}, {"0.6 snaps to 0.5", 0.6, 0x800, 32, 24},
        {"0.2 gives 0.25", 0.2, 0x800, 16, 12}, {"2.7 snaps to 2", 2.7, 0x800, 128, 96},
        {"the aspect held", 2.5, 0, 160, 120},   {"shift: free", 2.5, 0x200, 20, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect start{0, 0, 240, 320};
        SetMovieBox(movie, &start);
        MCMovieChanged(mc, movie);
        calculateControllerBounds(r, &bar);
        const Point at = Centre(kBarPartGrowBox);
        Rect box{};
        GetMovieBox(movie, &box);
        const SInt16 gh = static_cast<SInt16>(at.h - box.right), gv = static_cast<SInt16>(at.v - box.bottom);
        const Point corner{static_cast<SInt16>(c.scale * 48 + 0.5), 20};
        const Point to{static_cast<SInt16>(corner.v + gv), static_cast<SInt16>(corner.h + gh)};
        EXPECT_EQ(1, Click(at, "down " + At(at) + "\ndrag " + At(to) + "\nup\n", c.modifiers));
        GetMovieBox(movie, &box);
        EXPECT_EQ(c.width, box.right - box.left);
        EXPECT_EQ(c.height, box.bottom - box.top);
    }
    // Controller flag 0x8000: the movie box stays.
    MCDoAction(mc, kMCActionSetFlags, reinterpret_cast<void*>(static_cast<intptr_t>(kMCFlagsDontMoveMovieBox)));
    calculateControllerBounds(r, &bar);
    Rect before{}, after{};
    GetMovieBox(movie, &before);
    const Point at = Centre(kBarPartGrowBox);
    Click(at, "down " + At(at) + "\ndrag 40 40\nup\n", 0x200);
    GetMovieBox(movie, &after);
    EXPECT_TRUE(EqualRect(&before, &after));
}

// The scratcher: control on a step button plays at up to three times the preferred rate by the
// pointer's distance from the centre of the two buttons, and the movie keeps the last rate.
TEST_F(Clicks, TheScratcher) {
    Rect area{};
    UnionRect(&r->partRects[kBarPartStepBack], &r->partRects[kBarPartStepForward], &area);
    const Rect inner{static_cast<SInt16>(area.top + 6), static_cast<SInt16>(area.left + 6),
                     static_cast<SInt16>(area.bottom - 6), static_cast<SInt16>(area.right - 6)};
    const SInt16 v = static_cast<SInt16>((area.top + area.bottom) / 2);
    const SInt16 centre = static_cast<SInt16>((inner.left + inner.right + 1) >> 1);
    auto at = [&](SInt32 x) { return Point{v, static_cast<SInt16>(x)}; };
    auto twice = [&](Point p) { return "drag " + At(p) + "\ndrag " + At(p) + "\n"; };
    const Point full = at(inner.right), middle = at(centre), back = at(inner.left),
                part = at(centre + 2 + (inner.right - (centre + 2) - 2) / 2);
    const Fixed partRate = scratcherPositionToRate(inner, part.h);
    ASSERT_GT(partRate, 0);
    ASSERT_LT(partRate, 3 * 0x10000);
    struct Case {
        const char* name;
        bool playingBefore;
        Point start;
        std::string script;
        Acts expected;
        Fixed last;
    };
    const Fixed pr = 0x10000;
    const std::vector<Case> cases = {
        // Stopped: preroll and play at 3.0 from the right end (full scale).
        {"from stopped", false, full, twice(full) + "up\n", {{kMCActionPrerollAndPlay, 3 * pr}}, 3 * pr},
        // Playing forwards: a part of full scale keeps the direction (a play at the new rate), the
        // centre stops, the left end plays backwards.
        {"round the centre", true, part, twice(part) + twice(middle) + twice(back) + "up\n",
         {{kMCActionPlay, partRate}, {kMCActionPrerollAndPlay, 0}, {kMCActionPrerollAndPlay, -3 * pr}}, -3 * pr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MCDoAction(mc, kMCActionPlay, nullptr);
        if (c.playingBefore) MCDoAction(mc, kMCActionPlay, reinterpret_cast<void*>(pr));
        EXPECT_EQ(1, Click(c.start, "down " + At(c.start) + "\n" + c.script, 0x1000));
        // Repeats of one rate (a play still prerolling) are left out: the changes in order.
        Acts changes;
        for (const Act& a : plan.heard)
            if (changes.empty() || changes.back() != a) changes.push_back(a);
        EXPECT_EQ(c.expected, changes);
        EXPECT_EQ(0u, r->stateFlags & kStateScratching);
        EXPECT_TRUE(vistrel::test::IdleUntil(mc, [&] { return GetMovieRate(movie) == c.last; }));
    }
    MCDoAction(mc, kMCActionPlay, nullptr);
}

// The host view's road: MCHandleEvent with the view translation and mouse state callbacks gives the
// actions of the host script's road.
struct View {
    // One a pass: the mouse (local) and the button; the mouse is read first in each pass.
    std::vector<std::pair<Point, bool>> passes;
    size_t next = 0;
    static VYStatus Translate(SInt32 selector, SInt32*, Point* p, RefConType refCon) {
        auto* v = reinterpret_cast<View*>(refCon);
        if (selector == kMCViewMouse && !v->passes.empty())
            *p = v->passes[std::min(v->next, v->passes.size() - 1)].first;
        else if (selector == kMCViewGlobalToLocal)
            *p = Point{static_cast<SInt16>(p->v - kWinTop), static_cast<SInt16>(p->h - kWinLeft)};
        return kErrNone;
    }
    static VYStatus State(SInt32 query, Boolean* down, RefConType refCon) {
        auto* v = reinterpret_cast<View*>(refCon);
        *down = query == kMCMouseStillDown && v->next < v->passes.size() && v->passes[v->next++].second;
        return kErrNone;
    }
};

TEST_F(Clicks, TheViewRoadGivesTheScriptsActions) {
    const Point play = Centre(kBarPartPlay);
    // The host script: pressed, out, back, released.
    const Acts expected = {{kMCActionPrerollAndPlay, 0x10000}, {kMCActionPlay, 0}, {kMCActionPrerollAndPlay, 0x10000}};
    Click(play, "down " + At(play) + "\ndrag 5 5\ndrag 5 5\ndrag " + At(play) + "\ndrag " + At(play) + "\nup\n");
    EXPECT_EQ(expected, plan.heard);
    MCDoAction(mc, kMCActionPlay, nullptr);
    // The view: the same passes through the callbacks.
    View v;
    v.passes = {{play, true}, {Point{5, 5}, true}, {Point{5, 5}, true}, {play, true}, {play, false}};
    ASSERT_EQ(kErrNone, MCSetViewTranslationCallback(mc, View::Translate, reinterpret_cast<RefConType>(&v)));
    ASSERT_EQ(kErrNone, MCSetMouseStateCallback(mc, View::State, reinterpret_cast<RefConType>(&v)));
    EventRecord e{};
    e.what = kMouseDown;
    e.where = Global(play);
    e.when = TickCount();
    plan.heard.clear();
    VYSetPollSamples(nullptr, 0);  // the host's own button reads up: only the callbacks count
    EXPECT_EQ(kErrNone, MCHandleEvent(mc, kMCEventKindRecord, &e, kMCViewController));
    EXPECT_EQ(expected, plan.heard);
    EXPECT_EQ(0u, r->handleEventDepth);
    // A reference converts to the same record; the view code holds only while it is handled.
    MCDoAction(mc, kMCActionPlay, nullptr);
    v.passes = {{play, false}};
    v.next = 0;
    EventRef ref = VYCreateEventRefWithRecord(e);
    plan.heard.clear();
    EXPECT_EQ(kErrNone, MCHandleEvent(mc, kMCEventKindReference, ref, kMCViewController));
    EXPECT_EQ(0u, r->viewCode);
    EXPECT_EQ((Acts{{kMCActionPrerollAndPlay, 0x10000}}), plan.heard);
    ReleaseEvent(ref);
    VYEndPollMode();
    // Refusals: another kind, no event, no callback.
    EXPECT_EQ(kErrEventNotHandled, MCHandleEvent(mc, FourCC("what"), &e, 1));
    EXPECT_EQ(kErrParam, MCHandleEvent(mc, kMCEventKindRecord, nullptr, 1));
    MCSetViewTranslationCallback(mc, nullptr, 0);
    EXPECT_EQ(kErrParam, MCHandleEvent(mc, kMCEventKindRecord, &e, 1));
}

TEST_F(Clicks, KeysAndTheCursorThroughThePublicCalls) {
    MCDoAction(mc, kMCActionSetKeysEnabled, reinterpret_cast<void*>(1));
    SetMovieVolume(movie, 0x80);
    EXPECT_EQ(1, MCKey(mc, kKeyUpArrow | (0x7E << 8), 0));
    EXPECT_EQ(0xC0, GetMovieVolume(movie));
    EXPECT_EQ(0, MCKey(mc, 'q', 0));
    EXPECT_EQ(kErrNone, MCAdjustCursor(mc, GetWindowPort(window), Point{10, 10}, 0));
}

// A filter closing the controller inside each tracking loop: the loop returns at once and the
// record is freed by the last holder (ASan).
TEST_F(Clicks, AFilterClosingTheControllerInsideEachLoop) {
    r->editingEnabled = 1;
    struct Case {
        const char* name;
        SInt16 part;
        UInt32 modifiers;
        SInt16 closeOn;
    };
    const std::vector<Case> cases = {
        {"play, on the play", kBarPartPlay, 0, kMCActionPrerollAndPlay},
        {"play, on the idle", kBarPartPlay, 0, kMCActionIdle},
        {"step, on the step", kBarPartStepForward, 0, kMCActionStep},
        {"option step, on the jump", kBarPartStepForward, 0x800, kMCActionGoToTime},
        {"command step, on the play", kBarPartStepForward, 0x100, kMCActionPrerollAndPlay},
        {"custom button", kBarPartCustom, 0, kMCActionCustomButtonClick},
        {"slider", kBarPartSlider, 0, kMCActionGoToTime},
        {"volume pop-up, on the idle", kBarPartVolume, 0, kMCActionIdle},
        {"option-click mute", kBarPartVolume, 0x800, kMCActionSetVolume},
        {"scratcher", kBarPartStepForward, 0x1000, kMCActionIdle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!plan.mc) Open();
        MCDoAction(mc, kMCActionSetFlags, reinterpret_cast<void*>(static_cast<intptr_t>(kMCFlagsUseCustomButton)));
        r->hasSound = 1;
        const Rect limits{10, 10, 2000, 2000};
        MCDoAction(mc, kMCActionSetGrowBoxBounds, const_cast<Rect*>(&limits));
        Rect bar{};
        calculateControllerBounds(r, &bar);
        const Point at = Centre(c.part);
        plan.closeOn = c.closeOn;
        EXPECT_EQ(1, Click(at, "down " + At(at) + "\npoll 3\ndrag 5 5\ndrag " + At(at) + "\nup\n", c.modifiers));
        EXPECT_EQ(nullptr, plan.mc);
        plan.closeOn = -1;
    }
}

}  // namespace

namespace {

// The scratcher's drawing against the bar composed by ImageMagick
// (tests/data/controller/bars/make_reference_bars.py): a detached 160-pixel bar with sound, the
// step buttons replaced by the strip and the rate's indicator, every pixel equal.
struct Shot {
    StdPlayerInstance* r = nullptr;
    CGrafPtr port = nullptr;
    vistrel::test::RgbaImage image;
};

Boolean ShootAtIdle(ComponentInstanceRecord*, SInt16 action, void*, RefConType refCon) {
    auto* s = reinterpret_cast<Shot*>(refCon);
    if (action == kMCActionIdle && (s->r->stateFlags & kStateScratching))
        vistrel::test::PixMapToRgba(GetPortPixMap(s->port), &s->image);
    return false;
}

TEST(ScratcherDrawing, EqualsTheBarComposedFromTheArtwork) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    const Rect bounds{100, 0, 140, 660};
    WindowRef window = NewCWindow(nullptr, &bounds, nullptr, true, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
    ASSERT_NE(nullptr, window);
    CGrafPtr port = GetWindowPort(window);
    for (const auto& [name, x] : {std::pair<const char*, SInt16>{"w160_scratch_0", 144}, {"w160_scratch_full", 154}}) {
        SCOPED_TRACE(name);
        ComponentInstance mc = OpenStandardController();
        auto* r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, false));
        ASSERT_EQ(kErrNone, MCSetControllerPort(mc, port));
        r->hasSound = 1;
        r->drawnActive = 1;
        r->preferredRate = 0x10000;
        const Rect bar{0, 0, 16, 160};
        ASSERT_EQ(kErrNone, MCSetControllerBoundsRect(mc, &bar));
        ASSERT_EQ(kErrNone, MCSetVisible(mc, true));
        drawController(r);
        Shot shot{r, port, {}};
        ASSERT_EQ(kErrNone, MCSetActionFilterWithRefCon(mc, ShootAtIdle, reinterpret_cast<RefConType>(&shot)));
        const VYPollSample up{0, Point{108, x}, false, 0};
        VYSetPollSamples(&up, 1);
        trackScratcher(r, kBarPartStepForward, Point{8, x});
        VYEndPollMode();
        vistrel::test::RgbaImage want;
        ASSERT_TRUE(vistrel::test::ReadPng(TestDataPath("/controller/bars/", name, ".png"), &want));
        ASSERT_EQ(160, want.width);
        ASSERT_GE(shot.image.width, 160);
        int differ = 0;
        for (int y = 0; y < 16; ++y)
            for (int h = 0; h < 160; ++h)
                for (int k = 0; k < 3; ++k) {
                    const int a = shot.image.rgba[(static_cast<size_t>(y) * shot.image.width + h) * 4 + k];
                    const int b = want.rgba[(static_cast<size_t>(y) * want.width + h) * 4 + k];
                    if (a != b && ++differ <= 3) ADD_FAILURE() << "pixel " << h << "," << y << " channel " << k << ": " << a << " not " << b;
                }
        EXPECT_EQ(0, differ);
        CloseComponent(mc);
    }
    DisposeWindow(window);
}

}  // namespace

namespace {

// The grow outline over the desktop: exclusive-or, so drawing it twice leaves the screen as it was;
// its edge 3 pixels wide when the rectangle is the movie's natural size, else 1, the pixels it
// inverts those ImageMagick composes. The rectangle reaches past the window, where the desktop
// shows it.
TEST(GrowOutline, ThreePixelsAtNaturalSizeAndGoneWhenDrawnAgain) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    ComponentInstance mc = OpenStandardController();
    auto* r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
    const Rect bounds{100, 100, 260, 400};
    WindowRef window = NewCWindow(nullptr, &bounds, nullptr, true, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
    ASSERT_NE(nullptr, window);
    ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, false));
    ASSERT_EQ(kErrNone, MCSetControllerPort(mc, GetWindowPort(window)));
    r->barRect = Rect{0, 0, 16, 100};
    // The main screen's own pixels, as the outline leaves them (a copy of the screen would compose
    // the windows over it first).
    auto screen = [&] {
        vistrel::test::RgbaImage image;
        GDHandle main = GetMainDevice();
        EXPECT_TRUE(main && vistrel::test::PixMapToRgba((*main)->gdPMap, &image));
        return image;
    };
    // The columns (global) of the outline's right edge, from 490 to 499, where any pixel changed.
    auto changedColumns = [&](const vistrel::test::RgbaImage& a, const vistrel::test::RgbaImage& b) {
        std::vector<int> columns;
        for (int x = 490; x < 500; ++x)
            for (int y = 150; y < 250; ++y) {
                const size_t i = (static_cast<size_t>(y) * a.width + x) * 4;
                if (a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] || a.rgba[i + 2] != b.rgba[i + 2]) {
                    columns.push_back(x);
                    break;
                }
            }
        return columns;
    };
    // Against ImageMagick's outline (tests/data/controller/grow/make_grow_references.sh): from global
    // (96, 96), the pixels it names black inverted, every other one as it was.
    auto invertedAsComposed = [&](const vistrel::test::RgbaImage& a, const vistrel::test::RgbaImage& b,
                                  const char* reference) {
        vistrel::test::RgbaImage want;
        if (!vistrel::test::ReadPng(TestDataPath("/controller/grow/", reference), &want)) return std::string("no reference");
        std::string faults;
        int count = 0;
        for (int y = 0; y < want.height; ++y)
            for (int x = 0; x < want.width; ++x) {
                const bool inverted = want.rgba[(static_cast<size_t>(y) * want.width + x) * 4] == 0;
                const size_t i = (static_cast<size_t>(y + 96) * a.width + x + 96) * 4;
                bool ok = true;
                for (int k = 0; k < 3; ++k) ok = ok && b.rgba[i + k] == (inverted ? 255 - a.rgba[i + k] : a.rgba[i + k]);
                if (!ok && ++count <= 3) faults += " " + std::to_string(x + 96) + "," + std::to_string(y + 96);
            }
        return count ? std::to_string(count) + " pixels differ:" + faults : std::string();
    };
    const Rect outline{0, 0, 200, 400};  // global 100-300 down, 100-500 across
    const vistrel::test::RgbaImage before = screen();
    struct Case {
        Rect natural;
        std::vector<int> columns;
        const char* reference;
    };
    for (const Case& c : {Case{outline, {497, 498, 499}, "outline_pen3.png"}, Case{Rect{0, 0, 120, 160}, {499}, "outline_pen1.png"}}) {
        SCOPED_TRACE(c.reference);
        drawGrowRect(r, outline, c.natural);
        const vistrel::test::RgbaImage drawn = screen();
        EXPECT_EQ(c.columns, changedColumns(before, drawn));
        EXPECT_EQ("", invertedAsComposed(before, drawn, c.reference));
        drawGrowRect(r, outline, c.natural);
        EXPECT_TRUE(changedColumns(before, screen()).empty());
    }
    CloseComponent(mc);
    DisposeWindow(window);
}

}  // namespace
