// MCMovieChanged: what the controller reads again from its movie after tracks are enabled or
// gain a characteristic, after a size change, and what it leaves alone for another movie.
#include <gtest/gtest.h>

#include "bundle/bundle.h"
#include "controller/common/std_bar.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"

namespace {

using vistrel::test::ActionRecorder;
using vistrel::test::NewWiredMovie;
using vistrel::test::OpenStandardController;
using vistrel::test::WiredMediaHandler;

StdPlayerInstance* RecordOf(ComponentInstance mc) {
    return static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
}

class MovieChanged : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        r = RecordOf(mc);
    }
    void TearDown() override {
        CloseComponent(mc);
        for (Movie m : movies)
            DisposeMovie(m);
    }
    Movie NewOne() {
        movies.push_back(NewWiredMovie(600));
        return movies.back();
    }
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
    std::vector<Movie> movies;
    WiredMediaHandler wired;
};

TEST_F(MovieChanged, WiredTrackAppearingGetsTheCallbacks) {
    wired.characteristics = {FourCC("eyes")};
    Movie m = NewOne();
    ASSERT_EQ(kErrNone, MCSetMovie(mc, m, nullptr, Point{0, 0}));
    EXPECT_EQ(0, r->hasWiredActions);
    EXPECT_EQ(nullptr, r->movieStack);
    EXPECT_EQ(nullptr, wired.doMCActionCallback);
    // The track now carries wired actions (and says 'noti'); the controller hears of it.
    wired.characteristics = {FourCC("eyes"), FourCC("actn"), FourCC("noti")};
    ASSERT_EQ(kErrNone, MCMovieChanged(mc, m));
    EXPECT_EQ(1, r->hasWiredActions);
    EXPECT_EQ(1, r->hasNotiTrack);
    EXPECT_NE(nullptr, r->movieStack);
    EXPECT_NE(nullptr, wired.doMCActionCallback);
    EXPECT_EQ(r, wired.doMCActionRefCon);
    // The 'noti' track takes the step buttons away from the bar.
    EXPECT_EQ(-5, r->partRects[kBarPartStepBack].right);
    // Disabled, the track counts no more and the stack goes.
    SetTrackEnabled(GetMovieIndTrack(m, 1), false);
    ASSERT_EQ(kErrNone, MCMovieChanged(mc, nullptr));
    EXPECT_EQ(0, r->hasWiredActions);
    EXPECT_EQ(0, r->hasNotiTrack);
    EXPECT_EQ(nullptr, r->movieStack);
}

TEST_F(MovieChanged, AnotherMovieChangesNothing) {
    Movie m = NewOne(), other = NewOne();
    ASSERT_EQ(kErrNone, MCSetMovie(mc, m, nullptr, Point{0, 0}));
    const Rect bar = r->computedBarRect;
    Rect box{0, 0, 240, 320};
    SetMovieBox(other, &box);
    r->hasSound = 1;
    ASSERT_EQ(kErrNone, MCMovieChanged(mc, other));
    EXPECT_EQ(1, r->hasSound);  // not read again
    EXPECT_EQ(bar.right, r->computedBarRect.right);
}

TEST_F(MovieChanged, SizeChangeRepositionsTheBarAndTellsOfIt) {
    Movie m = NewOne();
    ASSERT_EQ(kErrNone, MCSetMovie(mc, m, nullptr, Point{0, 0}));
    r->controllerFlags = 0;  // with the frame
    ASSERT_EQ(kErrNone, MCMovieChanged(mc, nullptr));
    // The region is one pixel larger on each side than the movie's display bounds.
    ASSERT_NE(nullptr, r->movieRgn);
    Rect b{};
    GetRegionBounds(r->movieRgn, &b);
    EXPECT_EQ(-1, b.top);
    EXPECT_EQ(-1, b.left);
    EXPECT_EQ(121, b.bottom);
    EXPECT_EQ(161, b.right);
    ActionRecorder heard;
    heard.Attach(mc, kMCNotifyAfter);
    Rect bigger{0, 0, 240, 320};
    SetMovieBox(m, &bigger);
    ASSERT_EQ(kErrNone, MCMovieChanged(mc, nullptr));
    EXPECT_EQ(240, r->computedBarRect.top);
    EXPECT_EQ(-1, r->computedBarRect.left);
    EXPECT_EQ(321, r->computedBarRect.right);
    EXPECT_EQ(1, heard.CountAfter(kMCActionControllerSizeChanged));
    // Nothing changed: no notice.
    ASSERT_EQ(kErrNone, MCMovieChanged(mc, nullptr));
    EXPECT_EQ(1, heard.CountAfter(kMCActionControllerSizeChanged));
}

TEST_F(MovieChanged, ChapterModeFromUserData) {
    Movie m = NewOne();
    Handle one = NewHandle(1);
    (*one)[0] = 1;
    ASSERT_EQ(kErrNone, AddUserData(GetMovieUserData(m), one, FourCC("chmd")));
    DisposeHandle(one);
    ASSERT_EQ(kErrNone, MCSetMovie(mc, m, nullptr, Point{0, 0}));
    EXPECT_EQ(1, r->chapterMode);
}

}  // namespace
