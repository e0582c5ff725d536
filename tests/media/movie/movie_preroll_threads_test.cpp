// The movie media handler's pre-preroll of a slaved child across threads: the host ends the child's
// pre-preroll on its callback thread while the handler idles on this one; the outcome reaches the
// waiting procedure once, on this thread, and a pre-preroll replaced, cancelled or closed with the
// child is never answered from the callback thread afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/interfaces/generic_glue.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "media/movie/movie_media.h"
#include "tests/support/movie_media_movies.h"
#include "tests/support/temp_dir.h"

namespace {

using vistrel::test::MovieMediaSample;

constexpr TimeValue kSecond = 600;

struct Answers {
    std::thread::id thread = std::this_thread::get_id();
    std::vector<VYStatus> statuses;
    bool elsewhere = false;  // an answer came on another thread
    static void Proc(ComponentInstance, VYStatus status, void* refCon) {
        auto* a = static_cast<Answers*>(refCon);
        if (std::this_thread::get_id() != a->thread) a->elsewhere = true;
        a->statuses.push_back(status);
    }
};

TEST(MoviePrePrerollThreads, OutcomesReachTheWaiterOnceOnTheIdlingThread) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const Boolean follow = VYGetMoviesFollowDataReferences();
    VYSetMoviesFollowDataReferences(true);
    ScopedTempDir dir;
    std::filesystem::copy_file(std::string(VISTREL_TEST_DATA "/moviemedia/child2s.mov"), dir.Join("child2s.mov"));
    MovieMediaSample s;
    s.URL(1, "child2s.mov").Byte(FourCC("slti"), 1);
    ASSERT_TRUE(vistrel::test::WriteMovieMediaMovie(dir.Join("parent.mov"), {{s.Bytes(), 2 * kSecond}}));
    Movie parent = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&parent, dir.Join("parent.mov").c_str(), 0), kErrNone);
    Track track = GetMovieIndTrackType(parent, 1, kMovieMediaSubType);
    ASSERT_NE(track, nullptr);
    ComponentInstance h = GetMediaHandler(GetTrackMedia(track));
    MediaSetActive(h, true);
    auto idle = [&] {
        TimeRecord now{};
        const TimeValue t = GetMovieTime(parent, &now);
        SInt32 out = 0;
        MediaIdle(h, TrackTimeToMediaTime(t, track), 0, &out, &now);
    };
    for (int round = 0; round < 40; ++round) {
        Answers a;
        Answers replaced;
        // Two in a row: the first is replaced (-128) whether or not the callback thread ended it.
        ASSERT_EQ(MediaPrePrerollBegin(h, kSecond / 2, 0x10000, Answers::Proc, &replaced), kErrNone);
        ASSERT_EQ(MediaPrePrerollBegin(h, kSecond / 2, 0x10000, Answers::Proc, &a), kErrNone);
        switch (round % 3) {
            case 0:  // answered at an idle
                for (int i = 0; i < 400 && a.statuses.empty(); ++i) {
                    idle();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                EXPECT_EQ(a.statuses, std::vector<VYStatus>{kErrNone});
                break;
            case 1:  // cancelled while the callback thread may be ending it
                MediaPrePrerollCancel(h);
                EXPECT_EQ(a.statuses, std::vector<VYStatus>{kErrUserCanceled});
                break;
            default:  // the child closed with the media
                MediaSetActive(h, false);
                EXPECT_EQ(a.statuses, std::vector<VYStatus>{kErrUserCanceled});
                MediaSetActive(h, true);
                break;
        }
        // Nothing more arrives later.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        idle();
        EXPECT_EQ(a.statuses.size(), 1u);
        EXPECT_EQ(replaced.statuses, std::vector<VYStatus>{kErrUserCanceled});
        EXPECT_FALSE(a.elsewhere || replaced.elsewhere);
    }
    DisposeMovie(parent);
    VYSetMoviesFollowDataReferences(follow);
}

}  // namespace
