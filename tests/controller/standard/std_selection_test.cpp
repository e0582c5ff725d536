// The selection, the play selection and the time slider: actions 29 and 30, the active segment
// of a loading movie, slider positions as times, and the scrubbing loop driven by queued mouse
// events.
#include <gtest/gtest.h>

#include "bundle/bundle.h"
#include "controller/common/std_player.h"
#include "controller/standard/std_routines.h"
#include "host/dialogs/events.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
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
