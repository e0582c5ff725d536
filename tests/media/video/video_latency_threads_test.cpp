// The latency time base's rate callback runs on the host's callback thread while the handler's
// movies task runs on its own: the callback only keeps the rate, the task applies it.
#include <atomic>
#include <chrono>
#include <thread>

#include "host/timebase/timebase.h"
#include "tests/media/video/video_sequence_fixture.h"

namespace {

using vistrel::test::kTestLatencySubType;

TEST_F(VideoSequenceTest, LatencyRateChangesArriveWhileTheMoviesTaskRuns) {
    auto* g = MakeTrack<Video1Globals>({TestDescription(kTestLatencySubType)}, {1});
    ASSERT_NE(nullptr, g);
    const TimeBase movieBase = GetMovieTimeBase(movie_);
    ASSERT_EQ(kErrNone, Begin(g, 1));
    video::SetLatencyTimeBase(g);
    ASSERT_NE(nullptr, g->latencyTimeBase);

    std::atomic<bool> done{false};
    std::thread changer([&] {
        for (int i = 0; i < 100; ++i) {
            SetTimeBaseRate(movieBase, (i % 2) ? 0x10000 : 0x20000);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        SetTimeBaseRate(movieBase, 0x18000);
        done = true;
    });
    TimeRecord now{};
    SInt32 flagsOut = 0;
    int tasks = 0;
    while (!done) {
        MediaMoviesTask(mh_, 0, &flagsOut, 0, &now);
        ++tasks;
    }
    changer.join();
    EXPECT_GT(tasks, 0);
    // The last change arrives within a bounded wait and is applied by the next task.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g->rate != 0x18000 && std::chrono::steady_clock::now() < until) {
        MediaMoviesTask(mh_, 0, &flagsOut, 0, &now);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(g->rate, 0x18000);
    SetTimeBaseRate(movieBase, 0);
    video::DisposeAllSequences(g);
}

}  // namespace
