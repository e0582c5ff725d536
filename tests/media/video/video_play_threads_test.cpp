// The classic handler playing onto a port of the main device (which stands for the screen), on
// the hand-stepped clock: frames are scheduled for asynchronous display and drawn by the host when
// the clock reaches them (on the host's callback thread), each in turn.
#include <gtest/gtest.h>

#include "host/graphics/graphics.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_playback.h"
#include "host/threads/threads.h"
#include "tests/media/video/video_schedule_fixture.h"

namespace {

class VideoPlayThreadsTest : public VideoScheduleTest {};

TEST_F(VideoPlayThreadsTest, FramesScheduledForTheScreenAreShownAsTheClockReachesThem) {
    CGrafPtr screen = CreateNewPort();
    ASSERT_NE(nullptr, screen);
    Video1Globals* g = Build(TrackSpec{});
    ASSERT_NE(nullptr, g);
    VYHandClockSetMicros(0);
    ASSERT_EQ(kErrNone, VYSetMovieHandClock(movie_));
    SetMovieGWorld(movie_, screen, nullptr);
    ASSERT_FALSE(g->notToScreen);
    SetMovieTimeValue(movie_, 0);
    MoviesTask(movie_, 0);
    EXPECT_EQ(1, g->shownSampleNum.load());
    ASSERT_EQ(kErrNone, PrerollMovie(movie_, 0, 0x10000));
    SetMovieRate(movie_, 0x10000);
    // One sample (60 of 600) is 100 ms; each step lands a quarter into the next frame.
    VYHandClockAdvance(25000);
    for (int frame = 2; frame <= 8; ++frame) {
        VYHandClockAdvance(100000);
        // The task schedules what is due; the host shows it when the clock has reached it. The wait is
        // bounded: a frame that never comes fails the test instead of hanging it.
        for (int i = 0; i < 2000 && g->shownSampleNum.load() < frame; ++i) {
            MoviesTask(movie_, 0);
            VYMLYieldCPUTime(1);
        }
        EXPECT_EQ(frame, g->shownSampleNum.load());
    }
    SetMovieRate(movie_, 0);
    SetMovieGWorld(movie_, nullptr, nullptr);
    DisposeMovies();
    DisposePort(screen);
}

}  // namespace
