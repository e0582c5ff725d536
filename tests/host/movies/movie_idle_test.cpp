// The host idle loop tasks a movie exactly when one of its media handlers asked for time
// through the idle manager the toolbox handed it.
#include <gtest/gtest.h>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/movies/movies.h"
#include "host/timebase/idle_manager.h"
#include "tests/support/test_media_handler.h"

namespace {

IdleManager handedManager(const TestMediaHandlerLog& log) {
    for (const auto& [selector, first] : log.notifications)
        if (selector == kMediaSetIdleManagerSelect) return reinterpret_cast<IdleManager>(first);
    return nullptr;
}

TEST(MovieIdle, HandlersRequestsDriveTheIdleLoop) {
    TestMediaHandler video(FourCC("vide"), "Test video handler");
    Movie movie = NewMovie(0);
    ASSERT_NE(movie, nullptr);
    ASSERT_NE(GetMovieIdleManager(movie), nullptr);
    Track track = NewMovieTrack(movie, 0, 0, 0);
    ASSERT_NE(NewTrackMedia(track, FourCC("vide"), 600, nullptr, 0), nullptr);
    ASSERT_EQ(video.logs.size(), 1u);
    IdleManager child = handedManager(video.logs[0]);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(VYIdleManagerGetParent(child), GetMovieIdleManager(movie));

    struct Step {
        const char* request;
        OSErr (*apply)(IdleManager);
        int tasksAfter;  // movies-task calls the handler has seen after one loop pass
    };
    const Step steps[] = {
        {"never", VYIdleManagerSetNextIdleTimeNever, 0},
        {"now", VYIdleManagerSetNextIdleTimeNow, 1},
        {"never again", VYIdleManagerSetNextIdleTimeNever, 1},
        {"in an hour", [](IdleManager m) { return VYIdleManagerSetNextIdleTimeDelta(m, 3600, 1); }, 1},
        {"now again", VYIdleManagerSetNextIdleTimeNow, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.request);
        ASSERT_EQ(step.apply(child), noErr);
        VYIdleLoopTask();
        // A request that was served stays served only if the handler renews it; clear it
        // as a handler's task would, so each step sees one pass.
        VYIdleManagerSetNextIdleTimeNever(child);
        EXPECT_EQ(video.logs[0].moviesTaskCalls, step.tasksAfter);
    }

    DisposeMovie(movie);
    // Nothing of the movie is left in the loop: a further pass tasks nothing.
    VYIdleLoopTask();
    EXPECT_EQ(video.logs[0].moviesTaskCalls, 2);
}

}  // namespace
