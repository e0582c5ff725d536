// The selection, the play selection and the time slider: actions 29 and 30, the active segment
// of a loading movie, slider positions as times, and the scrubbing loop driven by queued mouse
// events and by poll scripts (one sample of the mouse and keys a pass).
#include <gtest/gtest.h>

#include "bundle/bundle.h"
#include "controller/common/std_player.h"
#include "controller/standard/std_routines.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/events.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/threads/time.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/test_data.h"

namespace {

using vistrel::test::IdleUntil;
using vistrel::test::OpenStandardController;

StdPlayerInstance* RecordOf(ComponentInstance mc) {
    return static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
}

class StdSelection : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, TestDataPath("/video/raw10.mov").c_str(), 0));
        VYHandClockSetMicros(0);
        ASSERT_EQ(kErrNone, VYSetMovieHandClock(movie));
        scale = GetMovieTimeScale(movie);
        FlushEvents(kEveryEvent, 0);
    }
    void TearDown() override {
        VYEndPollMode();
        VYSetManualTickCount(false, 0);
        FlushEvents(kEveryEvent, 0);
        VYSetCurrentKeyModifiers(0);
        CloseComponent(mc);
        DisposeMovie(movie);
    }
    void Attach() {
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
        r = RecordOf(mc);
    }
    void Select(TimeValue start, TimeValue duration) {
        TimeRecord s{Int64ToWide(start), scale, nullptr}, d{Int64ToWide(duration), scale, nullptr};
        MCDoAction(mc, kMCActionSetSelectionBegin, &s);
        MCDoAction(mc, kMCActionSetSelectionDuration, &d);
    }
    std::pair<TimeValue, TimeValue> Selection() {
        TimeValue s = 0, d = 0;
        GetMovieSelection(movie, &s, &d);
        return {s, d};
    }
    std::pair<TimeValue, TimeValue> Segment() {
        TimeValue s = 0, d = 0;
        GetMovieActiveSegment(movie, &s, &d);
        return {s, d};
    }
    // The bar along the top, its slider from 10 to 127 (100 usable pixels), the thumb at its left.
    void LayOutBar() {
        r->barRect = Rect{0, 0, 16, 160};
        r->partRects[kPartSlider] = Rect{0, 10, 16, 127};
        r->partRects[kPartThumb] = Rect{0, 12, 16, 22};
    }
    void Press(Point at) {
        EventRecord down{kMouseDown, 0, 0, at, 0};
        ASSERT_TRUE(VYPostEvent(down));
        EventRecord taken{};
        ASSERT_TRUE(GetNextEvent(EventMaskOf(kMouseDown), &taken));
    }
    void Drag(Point to) { ASSERT_TRUE(VYPostEvent(EventRecord{kNullEvent, 0, 0, to, 0})); }
    void Release(Point at) { ASSERT_TRUE(VYPostEvent(EventRecord{kMouseUp, 0, 0, at, 0})); }

    Movie movie = nullptr;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
    VYTimeScale scale = 0;
};

TEST_F(StdSelection, NegativeDurationSelectsBackwardsFromTheStart) {
    Attach();
    Select(300, -100);
    EXPECT_EQ(std::make_pair(TimeValue(200), TimeValue(100)), Selection());
    EXPECT_EQ(1, r->hasSelection);
    Select(300, 0);
    EXPECT_EQ(0, r->hasSelection);
    TimeRecord out{};
    EXPECT_EQ(1, MCDoAction(mc, kMCActionGetSelectionBegin, &out));
    EXPECT_EQ(300, WideToInt64(out.value));
    EXPECT_EQ(scale, out.scale);
}

TEST_F(StdSelection, PlaySelectionSetsTheActiveSegment) {
    Attach();
    Select(200, 300);
    MCDoAction(mc, kMCActionSetPlaySelection, reinterpret_cast<void*>(1));
    EXPECT_EQ(std::make_pair(TimeValue(-1), GetMovieDuration(movie)), Segment());  // stopped: the whole movie
    MCDoAction(mc, kMCActionPlay, reinterpret_cast<void*>(0x10000));
    EXPECT_EQ(std::make_pair(TimeValue(200), TimeValue(300)), Segment());
    EXPECT_EQ(200, GetMovieTime(movie, nullptr));  // play starts at the selection
    MCDoAction(mc, kMCActionPlay, nullptr);
    EXPECT_EQ(std::make_pair(TimeValue(-1), GetMovieDuration(movie)), Segment());
}

TEST_F(StdSelection, LoadingMoviePlaysOneUnitBeforeItsLoadedTime) {
    VYSetMovieLoadStates(movie, 20000, 20000, 300);
    Attach();
    Select(500, 200);
    MCDoAction(mc, kMCActionSetPlaySelection, reinterpret_cast<void*>(1));
    EXPECT_EQ(std::make_pair(TimeValue(299), TimeValue(1)), Segment());
    Select(100, 400);
    EXPECT_EQ(std::make_pair(TimeValue(100), TimeValue(200)), Segment());  // cut at the loaded time
}

TEST_F(StdSelection, SliderPositionsAsTimes) {
    Attach();
    LayOutBar();
    const TimeValue d = GetMovieDuration(movie);
    struct Case {
        SInt16 x;
        TimeValue t;
    } cases[] = {{0, 0}, {10, 0}, {12, 0}, {62, d / 2}, {112, d}, {150, d}};
    for (const Case& c : cases)
        EXPECT_EQ(c.t, playbarPositionToTime(r, c.x)) << c.x;
}

TEST_F(StdSelection, DraggingFarOutsideTheBarPutsBackTimeAndSelection) {
    Attach();
    LayOutBar();
    r->editingEnabled = 1;
    Select(200, 100);
    SetMovieTimeValue(movie, 50);
    Press(Point{8, 15});
    Drag(Point{8, 62});   // along the slider: the time follows
    Drag(Point{90, 62});  // 74 pixels below the bar
    Release(Point{90, 62});
    trackCurrentTime(r, Point{8, 15}, 0);
    EXPECT_EQ(50, GetMovieTime(movie, nullptr));
    EXPECT_EQ(std::make_pair(TimeValue(200), TimeValue(100)), Selection());
    EXPECT_EQ(0, r->sliderTracking);
    EXPECT_EQ(0u, r->stateFlags & kStateTracking);
}

TEST_F(StdSelection, ScrubbingWithShiftExtendsTheSelection) {
    Attach();
    LayOutBar();
    r->editingEnabled = 1;
    Press(Point{8, 15});
    for (SInt16 h : {SInt16(30), SInt16(45), SInt16(62)})
        ASSERT_NO_FATAL_FAILURE(Drag(Point{8, h}));
    Release(Point{8, 62});
    VYSetCurrentKeyModifiers(0x200);  // shift held through the drag
    trackCurrentTime(r, Point{8, 15}, 0x200);
    VYSetCurrentKeyModifiers(0);
    const auto [s, d] = Selection();
    EXPECT_EQ(0, s);  // from the time at the mouse-down
    EXPECT_EQ(GetMovieTime(movie, nullptr), d);
    EXPECT_GE(d, GetMovieDuration(movie) / 3);
}

TEST_F(StdSelection, MoviePlayingBeforeADragPlaysAgainAtTheSameRate) {
    Attach();
    LayOutBar();
    MCDoAction(mc, kMCActionPlay, reinterpret_cast<void*>(0x8000));
    ASSERT_EQ(0x8000, GetMovieRate(movie));
    Press(Point{8, 15});
    Drag(Point{8, 40});
    Release(Point{8, 40});
    trackCurrentTime(r, Point{8, 15}, 0);
    EXPECT_EQ(0, GetMovieRate(movie));  // prerolling first
    EXPECT_TRUE(IdleUntil(mc, [&] { return GetMovieRate(movie) == 0x8000; }));
    EXPECT_EQ(0, r->savedRate);
}

// What the scrubbing loop did at each of its passes (one idle action a pass).
struct Passes {
    Movie movie = nullptr;
    std::vector<TimeValue> times;  // the movie time at each pass
    std::vector<Fixed> rates;
    static Boolean Filter(ComponentInstance, SInt16 action, void*, RefConType refCon) {
        auto* p = reinterpret_cast<Passes*>(refCon);
        if (action == kMCActionIdle) {
            p->times.push_back(GetMovieTime(p->movie, nullptr));
            p->rates.push_back(GetMovieRate(p->movie));
        }
        return false;
    }
};

// Poll scripts hold the button down for as many passes as they say: the loop runs a pass per
// sample until the release (or the spent script, which reads as the button up). The thumb is
// pressed at its middle (x 15); x 62 is 40 pixels right of its right edge (22), beyond the
// 13-pixel dead zone, so 46 pixels of the slider's 100 from the thumb's left edge (12).
TEST_F(StdSelection, PollScriptsHoldTheScrubForTheirSamples) {
    struct Case {
        const char* name;
        const char* script;
        size_t passes;      // idle actions the loop ran
        SInt32 percent;     // the movie time at the end, in hundredths of the duration
        UInt32 ticks;       // the manual tick count moved on by
        std::pair<SInt32, SInt32> selection;  // in hundredths; (-1, 0) for none
    } cases[] = {
        {"held still", "drag 62 8\nticks 2\npoll 20\nup\n", 23, 46, 2, {-1, 0}},
        {"moved while held", "drag 62 8\npoll 5\ndrag 40 8\npoll 5\nup\n", 13, 24, 0, {-1, 0}},
        {"spent without a release", "drag 62 8\npoll 3\n", 5, 46, 0, {-1, 0}},
        {"no samples", "", 1, 0, 0, {-1, 0}},
        {"released at once", "up\n", 1, 0, 0, {-1, 0}},
        // Shift pressed during the drag: the selection runs from where the mouse was then to
        // where it is (the anchor follows the mouse, as shift was not held at the mouse-down).
        {"shift held mid-drag", "drag 40 8\nhold shift\ndrag 62 8\npoll 4\nup\n", 8, 46, 0, {24, 22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Attach();
        LayOutBar();
        r->editingEnabled = 1;
        const TimeValue d = GetMovieDuration(movie);
        std::vector<VYPollSample> samples;
        std::string error;
        ASSERT_EQ(kErrNone, VYParsePollScript(c.script, &samples, &error)) << error;
        Passes passes;
        passes.movie = movie;
        MCSetActionFilterWithRefCon(mc, &Passes::Filter, reinterpret_cast<RefConType>(&passes));
        VYSetManualTickCount(true, 5000);
        Press(Point{8, 15});
        VYSetPollSamples(samples.data(), samples.size());
        trackCurrentTime(r, Point{8, 15}, 0);
        EXPECT_EQ(c.passes, passes.times.size());
        EXPECT_EQ(d * c.percent / 100, GetMovieTime(movie, nullptr));
        EXPECT_EQ(5000 + c.ticks, TickCount());
        EXPECT_FALSE(Button());  // the script ended with the button up, or ran out
        for (Fixed rate : passes.rates)
            EXPECT_EQ(0, rate);  // stopped for the whole drag
        const auto [s, len] = Selection();
        if (c.selection.first < 0) EXPECT_TRUE(s == -1 || len == 0) << s << " " << len;
        else EXPECT_EQ(std::make_pair(d * c.selection.first / 100, d * c.selection.second / 100), Selection());
        EXPECT_EQ(0, r->sliderTracking);
        VYEndPollMode();
        VYSetCurrentKeyModifiers(0);
        CloseComponent(mc);
        mc = nullptr;
        SetMovieSelection(movie, -1, 0);
        SetMovieTimeValue(movie, 0);
    }
}

TEST_F(StdSelection, HeldScrubOfAPlayingMovieStaysStoppedUntilTheRelease) {
    Attach();
    LayOutBar();
    MCDoAction(mc, kMCActionPlay, reinterpret_cast<void*>(0x10000));
    ASSERT_EQ(0x10000, GetMovieRate(movie));
    const TimeValue d = GetMovieDuration(movie);
    std::vector<VYPollSample> samples;
    ASSERT_EQ(kErrNone, VYParsePollScript("drag 62 8\npoll 30\nup\n", &samples, nullptr));
    Passes passes;
    passes.movie = movie;
    MCSetActionFilterWithRefCon(mc, &Passes::Filter, reinterpret_cast<RefConType>(&passes));
    Press(Point{8, 15});
    VYSetPollSamples(samples.data(), samples.size());
    trackCurrentTime(r, Point{8, 15}, 0);
    ASSERT_EQ(32u, passes.times.size());
    for (size_t i = 1; i < passes.times.size(); ++i) {
        EXPECT_EQ(d * 46 / 100, passes.times[i]) << i;  // held at the dragged time
        EXPECT_EQ(0, passes.rates[i]) << i;
    }
    EXPECT_EQ(0, r->savedRate);
    EXPECT_TRUE(IdleUntil(mc, [&] { return GetMovieRate(movie) == 0x10000; }));  // plays again after it
}

ComponentInstance gCloseOnGoToTime = nullptr;
Boolean CloseOnGoToTime(ComponentInstance, SInt16 action, void*, RefConType) {
    if (action == kMCActionGoToTime && gCloseOnGoToTime) {
        ComponentInstance mc = gCloseOnGoToTime;
        gCloseOnGoToTime = nullptr;
        CloseComponent(mc);
    }
    return false;
}

TEST_F(StdSelection, ControllerClosedInTheMiddleOfTheScrubbingLoop) {
    Attach();
    LayOutBar();
    Press(Point{8, 15});
    Drag(Point{8, 40});
    Drag(Point{8, 60});
    Release(Point{8, 60});
    StdPlayerHold(r);  // as the bar's click handling holds it around the loop
    MCSetActionFilterWithRefCon(mc, CloseOnGoToTime, 0);
    gCloseOnGoToTime = mc;
    mc = nullptr;
    trackCurrentTime(r, Point{8, 15}, 0);  // returns at the first pass after the close
    EXPECT_EQ(nullptr, r->validity);
    EXPECT_FALSE(StdPlayerRelease(r));  // the last hold frees the record (ASan: once, and not used after)
}

}  // namespace
