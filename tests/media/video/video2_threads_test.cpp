// The second video handler across threads: a session without a visual context answers its movies
// task without taking the queue mutex; and the session's frame tracking on the host's threads
// while movies tasks run on one thread and rate changes on another, the hand-stepped clock moved
// from a third.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "host/movies/hand_clock.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_visual_context.h"
#include "host/threads/threads.h"
#include "tests/media/video/video_schedule_fixture.h"
#include "tests/support/test_visual_context.h"

namespace {

using vistrel::test::TestVisualContext;

constexpr SInt32 kFrame = 60;

class Video2ThreadsTest : public VideoScheduleTest {
  protected:
    void SetUp() override {
        VideoScheduleTest::SetUp();
        VYHandClockSetMicros(0);
    }
    // The movie lets go of context_ before the base class tears down, while both still exist.
    // movie_ is checked because a test can end before it has built a movie.
    void TearDown() override {
        if (movie_) SetMovieVisualContext(movie_, nullptr);
        VideoScheduleTest::TearDown();
    }
    TestVisualContext context_;
};

TEST_F(Video2ThreadsTest, SessionWithoutAContextDoesNotTakeTheQueueMutex) {
    Video2Globals* g = Build<Video2Globals>(TrackSpec{});
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(kErrNone, MediaSetVisualContext(mh_, nullptr));
    ASSERT_TRUE(g->useSession);
    std::promise<void> held, release;
    // The holder keeps the mutex for the whole call under test. The wait on held matters: without
    // it the task could run before the mutex is taken, and the test would prove nothing.
    std::thread holder([&] {
        VYMLGrabMutex(g->queueMutex);
        held.set_value();
        release.get_future().wait();
        VYMLReturnMutex(g->queueMutex);
    });
    held.get_future().wait();
    auto task = std::async(std::launch::async, [&] {
        SInt32 out = -1;
        const VYStatus r = MediaMoviesTask(mh_, 0x08, &out, 0, nullptr);
        return std::make_pair(r, out);
    });
    // A bounded wait turns a task stuck on the mutex into a failed check instead of a hung test.
    const bool returned = task.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Release and join come before the assertion, which leaves the function on failure. Destroying
    // a joinable thread ends the process, and the future's destructor waits for a call that may
    // itself be waiting for the mutex.
    release.set_value();
    holder.join();
    ASSERT_TRUE(returned);
    const auto [result, out] = task.get();
    EXPECT_EQ(kErrNone, result);
    EXPECT_EQ(-1, out);  // untouched: the task returned before it looked at anything
}

TEST_F(Video2ThreadsTest, FrameTrackingWhileTasksAndRateChangesRunOnTwoThreads) {
    TrackSpec spec;
    spec.samples = 40;
    Video2Globals* g = Build<Video2Globals>(spec);
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(kErrNone, VYSetMovieHandClock(movie_));
    ASSERT_EQ(kErrNone, SetMovieVisualContext(movie_, context_.context()));
    ASSERT_EQ(kErrNone, MediaPreRoll(mh_, 0, 0x10000));
    ASSERT_EQ(kErrNone, MediaPreRollComplete(mh_));
    SetMovieRate(movie_, 0x10000);
    std::atomic<bool> stop{false};
    std::atomic<int> tasks{0};
    std::thread tasker([&] {
        while (!stop.load()) {
            SInt32 out = 0;
            const SInt32 t = static_cast<SInt32>(GetTimeBaseTime(g->timeBase, 600, nullptr));
            MediaMoviesTask(mh_, 0, &out, t, nullptr);
            ++tasks;
            VYMLYieldCPUTime(1);
        }
    });
    std::thread rater([&] {
        // Every fourth call (i = 3, 7, up to 39) passes rate 0, so the handler is stopped and
        // restarted ten times while tasks run.
        for (int i = 0; i < 40 && !stop.load(); ++i) {
            MediaRateChanged(mh_, (i % 4 == 3) ? 0 : 0x10000);
            VYMLYieldCPUTime(2);
        }
        // The loop's last pass gives rate 0, so this call leaves the handler running again.
        MediaRateChanged(mh_, 0x10000);
    });
    for (int i = 0; i < 120; ++i) {
        VYHandClockAdvance(10000);
        VYMLYieldCPUTime(1);
    }
    rater.join();
    // Set only after the rater has finished, so the rate changes all overlap with a live tasker.
    stop = true;
    tasker.join();
    SetMovieRate(movie_, 0);
    MediaRateChanged(mh_, 0);
    // How the threads interleave varies from run to run, so only a nonzero number of tasks and
    // frames is asked for.
    EXPECT_GT(tasks.load(), 0);
    EXPECT_FALSE(context_.Frames().empty());
    (void)kFrame;
}

}  // namespace
