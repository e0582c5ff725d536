// The loop callbacks and the pre-preroll completion run on the host's callback thread while the
// application gives the controller idle time on its own: they only post, and the idle work does
// the rest on the controller's thread (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include "bundle/bundle.h"
#include "controller/common/std_player.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/timebase/timebase.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/test_data.h"

namespace {

using vistrel::test::ActionRecorder;
using vistrel::test::IdleUntil;
using vistrel::test::OpenStandardController;

TEST(ControllerThreads, LoopCallbacksAndPrePrerollCompletionsWhileIdling) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, TestDataPath("/video/raw10.mov").c_str(), 0));
    VYHandClockSetMicros(0);
    ASSERT_EQ(kErrNone, VYSetMovieHandClock(movie));
    ComponentInstance mc = OpenStandardController();
    ASSERT_NE(nullptr, mc);
    ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
    ActionRecorder heard;
    heard.Attach(mc, kMCNotifyAfter);
    MCDoAction(mc, kMCActionSetLooping, reinterpret_cast<void*>(1));

    // At an extreme the loop's callback, on the callback thread, turns the movie round; a loaded machine may
    // hold that thread back past many clock steps, so the controller is given idle time until it has.
    const auto atExtreme = [&] {
        const TimeValue t = GetMovieTime(movie, nullptr);
        const Fixed rate = GetMovieRate(movie);
        return (rate > 0 && t >= GetMovieDuration(movie)) || (rate < 0 && t <= 0);
    };
    int wraps = 0;
    for (int round = 0; round < 20; ++round) {
        // A pre-preroll whose completion comes from the callback thread, then the loop's extreme.
        MCDoAction(mc, kMCActionPrerollAndPlay, reinterpret_cast<void*>(0x10000));
        ASSERT_TRUE(IdleUntil(mc, [&] { return GetMovieRate(movie) == 0x10000; }));
        for (int i = 0; i < 40; ++i) {
            const TimeValue before = GetMovieTime(movie, nullptr);
            VYHandClockAdvance(40000);
            VYTimeBaseClockMoved();
            MCIdle(mc);
            if (atExtreme()) {
                EXPECT_TRUE(IdleUntil(mc, [&] { return !atExtreme(); }, 5000));
            }
            if (GetMovieTime(movie, nullptr) < before) ++wraps;
        }
        // Every other round palindrome, so both callbacks run.
        MCDoAction(mc, kMCActionSetLoopIsPalindrome, reinterpret_cast<void*>(static_cast<intptr_t>(round & 1)));
        MCDoAction(mc, kMCActionPlay, nullptr);
        SetMovieTimeValue(movie, 0);
    }
    IdleUntil(mc, [&] { return static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc))->posted.load() == 0; });
    EXPECT_GT(wraps, 0);
    EXPECT_EQ(20, heard.CountAfter(kMCActionPrePrerollCompleted));
    CloseComponent(mc);
    DisposeMovie(movie);
}

// The callback thread can post a loop extreme just before the movie is stopped; the idle work sees it
// after a new pre-preroll has begun, and must not turn a stopped movie round (which would cancel it).
TEST(ControllerThreads, StaleLoopExtremeLeavesANewPrePrerollAlone) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, TestDataPath("/video/raw10.mov").c_str(), 0));
    VYHandClockSetMicros(0);
    ASSERT_EQ(kErrNone, VYSetMovieHandClock(movie));
    ComponentInstance mc = OpenStandardController();
    ASSERT_NE(nullptr, mc);
    ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
    ActionRecorder heard;
    heard.Attach(mc, kMCNotifyAfter);
    MCDoAction(mc, kMCActionSetLooping, reinterpret_cast<void*>(1));
    auto* r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
    for (const UInt32 extreme : {kPostedLoopAtExtreme, kPostedPalindromeAtExtreme}) {
        SCOPED_TRACE(extreme);
        MCDoAction(mc, kMCActionSetLoopIsPalindrome,
                   reinterpret_cast<void*>(static_cast<intptr_t>(extreme == kPostedPalindromeAtExtreme)));
        MCDoAction(mc, kMCActionPrerollAndPlay, reinterpret_cast<void*>(0x10000));
        r->posted.fetch_or(extreme);
        EXPECT_TRUE(IdleUntil(mc, [&] { return GetMovieRate(movie) == 0x10000; }));
        MCDoAction(mc, kMCActionPlay, nullptr);
        SetMovieTimeValue(movie, 0);
    }
    EXPECT_EQ(2, heard.CountAfter(kMCActionPrePrerollCompleted));
    CloseComponent(mc);
    DisposeMovie(movie);
}

}  // namespace
