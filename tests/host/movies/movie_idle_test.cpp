// The host idle loop tasks a movie exactly when one of its media handlers asked for time
// through the idle manager the toolbox handed it; a loop that plays a movie in real time learns
// how long it may sleep before the next frame (ffmpeg-made movies, tests/data/video/make_raw.sh); the
// clock a movie plays on: its audio context's when a track may make sound, else the microsecond
// clock, with no audio context (and so no output device running) made for a movie of pictures alone
// (tests/data/movies/make_fixtures.sh, tests/data/sound/make_fixtures.sh).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/clock_types.h"
#include "host/interfaces/media_glue.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/timebase/idle_manager.h"
#include "host/timebase/timebase.h"
#include "tests/support/test_data.h"
#include "tests/support/test_media_handler.h"

namespace {

IdleManager handedManager(const TestMediaHandlerLog& log) {
    for (const auto& [selector, first] : log.notifications)
        if (selector == kMediaSetIdleManagerSelect) return reinterpret_cast<IdleManager>(first);
    return nullptr;
}

TEST(MovieIdle, HandlersRequestsDriveTheIdleLoop) {
    // A media type of the test's own: once other tests of the program have registered the bundle,
    // its video handler, not the test's, would serve 'vide'.
    constexpr OSType kTestMedia = FourCC("tidl");
    TestMediaHandler video(kTestMedia, "Test idle handler");
    Movie movie = NewMovie(0);
    ASSERT_NE(movie, nullptr);
    ASSERT_NE(GetMovieIdleManager(movie), nullptr);
    Track track = NewMovieTrack(movie, 0, 0, 0);
    ASSERT_NE(NewTrackMedia(track, kTestMedia, 600, nullptr, 0), nullptr);
    ASSERT_EQ(video.logs.size(), 1u);
    IdleManager child = handedManager(video.logs[0]);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(VYIdleManagerGetParent(child), GetMovieIdleManager(movie));

    struct Step {
        const char* request;
        VYStatus (*apply)(IdleManager);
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
        ASSERT_EQ(step.apply(child), kErrNone);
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

// On the hand-stepped clock, held still: the wait from the movie's time to the next frame in the
// play direction. raw10.mov: ten frames of 0.1 s (ffprobe's packets); raw10_offset.mov: an empty
// first edit of 0.5 s, then eight frames of 0.1 s.
TEST(MovieIdle, TheWaitUntilTheNextFrameFollowsTheFramesEditsRateAndEnd) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    struct Row {
        const char* what;
        const char* movie;
        double at;  // seconds
        double rate;
        SInt64 micros;  // -1: none
    };
    const Row rows[] = {
        {"inside a frame", "raw10", 0.25, 1, 50000},
        {"at a frame's start", "raw10", 0.3, 1, 100000},
        {"the last frame runs to the end", "raw10", 0.95, 1, 50000},
        {"at the end", "raw10", 1.0, 1, -1},
        {"stopped", "raw10", 0.25, 0, -1},
        {"double rate", "raw10", 0.25, 2, 25000},
        {"half rate", "raw10", 0.25, 0.5, 100000},
        {"backward inside a frame", "raw10", 0.25, -1, 50000},
        {"backward at a frame's start", "raw10", 0.3, -1, 100000},
        {"backward at the start", "raw10", 0, -1, -1},
        {"in the empty edit", "raw10_offset", 0.2, 1, 300000},
        {"first frame after the empty edit", "raw10_offset", 0.55, 1, 50000},
        {"backward into the empty edit", "raw10_offset", 0.55, -1, 50000},
        {"backward in the empty edit", "raw10_offset", 0.45, -1, 450000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Movie movie = nullptr;
        const std::string path = TestDataPath("/video/", row.movie, ".mov");
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, path.c_str(), 0));
        VYHandClockSetMicros(0);
        ASSERT_EQ(kErrNone, VYSetMovieHandClock(movie));
        const VYTimeScale scale = GetMovieTimeScale(movie);
        SetMovieTimeValue(movie, static_cast<TimeValue>(std::lround(row.at * scale)));
        SetMovieRate(movie, static_cast<Fixed>(std::lround(row.rate * 65536)));
        EXPECT_EQ(row.micros, VYGetMovieMicrosecondsToNextFrame(movie));
        DisposeMovie(movie);
    }
    EXPECT_EQ(-1, VYGetMovieMicrosecondsToNextFrame(nullptr));
}

// A loop that sleeps each wait on the hand-stepped clock wakes once in every frame, within a
// millisecond of its start as ffprobe reports its packets (the movies' time scale is 1000), and
// lastly at the movie's end; 29.97 fps frames start between the movie's milliseconds.
TEST(MovieIdle, SleepingEachWaitWakesInEveryFrameSoonAfterItStarts) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    struct Fixture {
        const char* movie;
        double timeBase;  // of the packets (whose times hold the empty edit)
    };
    for (const Fixture& f : {Fixture{"raw10", 1 / 10240.0}, Fixture{"raw2997", 1 / 30000.0},
                             Fixture{"raw10_offset", 1 / 10240.0}}) {
        SCOPED_TRACE(f.movie);
        std::vector<double> starts;
        {
            std::ifstream in(TestDataPath("/video/", f.movie, ".packets.csv"));
            long pts = 0, duration = 0;
            char comma = 0;
            while (in >> pts >> comma >> duration)
                starts.push_back(pts * f.timeBase);
            starts.push_back((pts + duration) * f.timeBase);  // the end
        }
        ASSERT_GT(starts.size(), 2u);
        Movie movie = nullptr;
        const std::string path = TestDataPath("/video/", f.movie, ".mov");
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, path.c_str(), 0));
        VYHandClockSetMicros(0);
        ASSERT_EQ(kErrNone, VYSetMovieHandClock(movie));
        SetMovieTimeValue(movie, 0);
        SetMovieRate(movie, 0x10000);
        std::vector<double> wakes;
        SInt64 micros = 0, slept = 0;
        while ((micros = VYGetMovieMicrosecondsToNextFrame(movie)) >= 0 && wakes.size() < 100) {
            EXPECT_GT(micros, 0);
            slept += micros;
            VYHandClockAdvance(micros);
            wakes.push_back(slept / 1e6);
        }
        const size_t firstFrame = starts[0] > 0 ? 0 : 1;  // a frame at 0 is shown at the start
        ASSERT_EQ(starts.size() - firstFrame, wakes.size());
        for (size_t i = 0; i < wakes.size(); ++i) {
            SCOPED_TRACE("wake " + std::to_string(i));
            EXPECT_GE(wakes[i], starts[i + firstFrame] - 1e-9);
            EXPECT_LT(wakes[i], starts[i + firstFrame] + 0.001);
        }
        DisposeMovie(movie);
    }
}

// Edits made here cut raw10.mov's frames: [0, 0.25 s) plays the media from 0 and [0.25 s, 0.8 s) the
// media from 0.45 s, so frame 2 is cut short and frame 4 shows from 0.25 s for 0.05 s.
TEST(MovieIdle, AnEditThatCutsFramesIsWhereTheNextFrameIsShown) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone,
              VYNewMovieFromPath(&movie, (std::string(VISTREL_TEST_DATA "/video/raw10.mov")).c_str(), 0));
    Track track = GetMovieIndTrack(movie, 1);
    const VYTimeScale mediaScale = GetMediaTimeScale(GetTrackMedia(track));
    ASSERT_EQ(kErrNone, DeleteTrackEdits(track));
    ASSERT_EQ(kErrNone, InsertMediaIntoTrack(track, 0, 0, mediaScale / 4, 0x10000));
    ASSERT_EQ(kErrNone, InsertMediaIntoTrack(track, -1, mediaScale * 45 / 100, mediaScale * 55 / 100, 0x10000));
    VYHandClockSetMicros(0);
    ASSERT_EQ(kErrNone, VYSetMovieHandClock(movie));
    const VYTimeScale scale = GetMovieTimeScale(movie);
    struct Row {
        double at, rate;
        SInt64 micros;
    };
    const Row rows[] = {
        {0.22, 1, 30000},   // to the cut
        {0.25, 1, 50000},   // the cut piece of frame 4, then frame 5 at 0.3 s
        {0.27, -1, 20000},  // backward: frame 4's piece began at the cut
        {0.75, 1, 50000},   // the last frame runs to the track's end
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at * row.rate);
        SetMovieTimeValue(movie, static_cast<TimeValue>(std::lround(row.at * scale)));
        SetMovieRate(movie, static_cast<Fixed>(std::lround(row.rate * 65536)));
        EXPECT_EQ(row.micros, VYGetMovieMicrosecondsToNextFrame(movie));
    }
    DisposeMovie(movie);
}

// A disabled video track shows no frames: only the movie's end is left.
TEST(MovieIdle, ADisabledVideoTrackLeavesOnlyTheMoviesEnd) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone,
              VYNewMovieFromPath(&movie, (std::string(VISTREL_TEST_DATA "/video/raw10.mov")).c_str(), 0));
    VYHandClockSetMicros(0);
    ASSERT_EQ(kErrNone, VYSetMovieHandClock(movie));
    SetMovieTimeValue(movie, GetMovieTimeScale(movie) / 4);
    SetMovieRate(movie, 0x10000);
    SetTrackEnabled(GetMovieIndTrack(movie, 1), false);
    EXPECT_EQ(750000, VYGetMovieMicrosecondsToNextFrame(movie));
    DisposeMovie(movie);
}

OSType MasterClockSubType(Movie movie) {
    ComponentInstance clock = GetTimeBaseMasterClock(GetMovieTimeBase(movie));
    if (!clock) return 0;
    ComponentDescription d{};
    if (GetComponentInfo(clock, &d, nullptr, nullptr, nullptr) != kErrNone) return 0;
    return d.componentSubType;
}

Track FirstTrackOfType(Movie movie, OSType type) {
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        OSType mediaType = 0;
        GetMediaHandlerDescription(GetTrackMedia(t), &mediaType, nullptr, nullptr);
        if (mediaType == type) return t;
    }
    return nullptr;
}

TEST(MovieClock, OnlyAMovieThatMayMakeSoundGetsAnAudioContextAndItsClock) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    struct Row {
        const char* what;
        const char* path;  // under tests/data
        bool disableSound;
        bool microsecondClock;
    };
    const Row rows[] = {
        {"pictures alone", "video/raw10.mov", false, true},
        {"pictures and sound", "movies/avc_aac.mov", false, false},
        {"sound alone", "sound/aac_stereo.mov", false, false},
        {"pictures and a disabled sound track", "movies/avc_aac.mov", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Movie movie = nullptr;
        const std::string path = TestDataPath("/", row.path);
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, path.c_str(), 0));
        if (row.disableSound) {
            Track sound = FirstTrackOfType(movie, FourCC("soun"));
            ASSERT_NE(nullptr, sound);
            SetTrackEnabled(sound, false);
        }
        ASSERT_EQ(kErrNone, PrerollMovie(movie, 0, 0x10000));
        SetMovieRate(movie, 0x10000);
        const OSType clock = MasterClockSubType(movie);
        SetMovieRate(movie, 0);
        if (row.microsecondClock) {
            EXPECT_EQ(kMicrosecondClockSubType, clock) << FourCCString(clock);
        } else {
            EXPECT_NE(kMicrosecondClockSubType, clock) << FourCCString(clock);
            EXPECT_NE(0u, clock);
        }
        DisposeMovie(movie);
    }
}

// A sound track enabled after a picture-only play asks for the context on the next play, and the
// movie moves to its clock.
TEST(MovieClock, ASoundTrackEnabledLaterMovesTheMovieToTheAudioClock) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    Movie movie = nullptr;
    const std::string path = std::string(VISTREL_TEST_DATA "/movies/avc_aac.mov");
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, path.c_str(), 0));
    Track sound = FirstTrackOfType(movie, FourCC("soun"));
    ASSERT_NE(nullptr, sound);
    SetTrackEnabled(sound, false);
    SetMovieRate(movie, 0x10000);
    EXPECT_EQ(kMicrosecondClockSubType, MasterClockSubType(movie));
    SetMovieRate(movie, 0);
    SetTrackEnabled(sound, true);
    ASSERT_EQ(kErrNone, PrerollMovie(movie, 0, 0x10000));
    SetMovieRate(movie, 0x10000);
    EXPECT_NE(kMicrosecondClockSubType, MasterClockSubType(movie));
    SetMovieRate(movie, 0);
    DisposeMovie(movie);
}

}  // namespace
