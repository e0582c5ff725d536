// The controller without an interface: it opens a standard controller and targets it, refuses
// movies without a visual area, has no bar and no badge, keeps its own visibility and filters,
// and passes everything else on.
#include <gtest/gtest.h>

#include "bundle/bundle.h"
#include "controller/common/std_player.h"
#include "controller/none/no_controller.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/component.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_children.h"
#include "host/movies/movies.h"
#include "tests/support/test_data.h"

namespace {

// Checks the controller from outside through the component calls and from inside through the state
// of the standard controller it delegates to. DelegateOf reaches that state through the instance's
// storage, so a test can tell what was passed on from what was kept back. Each test opens its own
// controller, and the movies it loads stay alive until that controller is closed. Rectangles are
// compared as text in the order top, left, bottom, right, which makes a failure readable.
std::string Str(const Rect& r) {
    return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
           std::to_string(r.right);
}

// The standard controller the no-interface one opened: the one whose target it is.
StdPlayerInstance* DelegateOf(ComponentInstance none) {
    // Mirrors the first three members of the controller's storage. The order matters: a member
    // added ahead of delegate there must be added here too, or the wrong pointer is followed.
    struct Head {
        ComponentInstance self, target, delegate;
    };
    auto* head = static_cast<Head*>(GetComponentInstanceStorage(none));
    return static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(head->delegate));
}

class NoController : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieControllerComponentType, kNoInterfaceMovieControllerSubType, &mc));
    }
    void TearDown() override {
        // Closed before the movies are disposed, because it may still hold one of them.
        CloseComponent(mc);
        for (Movie m : movies)
            DisposeMovie(m);
    }
    // The fixture keeps the movie and disposes it in TearDown; a test must not do so itself.
    Movie Load(const std::string& path) {
        Movie m = nullptr;
        EXPECT_EQ(kErrNone, VYNewMovieFromPath(&m, TestDataPath(path).c_str(), 0));
        movies.push_back(m);
        return m;
    }
    ComponentInstance mc = nullptr;
    std::vector<Movie> movies;
};

TEST_F(NoController, OpensAStandardControllerThatTargetsIt) {
    EXPECT_EQ(kNoControllerVersion, CallComponentVersion(mc));
    StdPlayerInstance* d = DelegateOf(mc);
    ASSERT_NE(nullptr, d);
    // The delegate's target is the outer controller, so the link between the two runs both ways.
    EXPECT_EQ(mc, d->target);
    EXPECT_EQ(1, d->controllerKeysDisabled);
    EXPECT_EQ(static_cast<UInt32>(kMCCapabilityIdleWhenTargeted), d->capabilities);
    // Its own selectors, and the delegate's answers for the rest.
    EXPECT_EQ(1, CallComponentCanDo(mc, kMCSetMovieSelect));
    EXPECT_EQ(1, CallComponentCanDo(mc, kMCDoActionSelect));  // the delegate's
    // A selector that neither controller answers, which shows that CanDo does not simply agree to
    // everything.
    EXPECT_EQ(0, CallComponentCanDo(mc, 0x26));
}

TEST_F(NoController, RefusesAMovieWithoutAVisualArea) {
    Movie sound = Load("/sound/pcm_s16le.mov");
    EXPECT_EQ(kErrParam, MCSetMovie(mc, sound, nullptr, Point{0, 0}));
    EXPECT_EQ(0, MCCountMovies(mc));
    Movie video = Load("/video/raw10.mov");
    ASSERT_EQ(kErrNone, MCSetMovie(mc, video, nullptr, Point{10, 20}));
    // Refused a second time, now with a movie in place: the refusal must come before the old movie
    // is let go.
    EXPECT_EQ(kErrParam, MCSetMovie(mc, sound, nullptr, Point{0, 0}));
    Movie got = nullptr;
    MCGetIndMovie(mc, 1, &got);
    EXPECT_EQ(video, got);  // the previous movie stays
}

TEST_F(NoController, BoundsAreTheMovieBoxOrItsCornerWhenDetached) {
    Movie video = Load("/video/raw10.mov");
    ASSERT_EQ(kErrNone, MCSetMovie(mc, video, nullptr, Point{10, 20}));
    Rect box{};
    GetMovieBox(video, &box);
    Rect bounds{};
    ASSERT_EQ(kErrNone, MCGetControllerBoundsRect(mc, &bounds));
    EXPECT_EQ(Str(box), Str(bounds));
    EXPECT_EQ(10, bounds.top);
    EXPECT_EQ(20, bounds.left);
    // Detached, the rectangle shrinks to the movie's top left corner: top and bottom are both 10,
    // left and right both 20.
    ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, false));
    ASSERT_EQ(kErrNone, MCGetControllerBoundsRect(mc, &bounds));
    EXPECT_EQ(Str(Rect{10, 20, 10, 20}), Str(bounds));
    ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, true));
    const Rect moved{40, 50, 30, 150};  // a bottom above the top is raised to it
    // While attached, setting the controller's bounds changes the movie's box itself, which is why
    // the box is read again. The call above attaches it again for this.
    ASSERT_EQ(kErrNone, MCSetControllerBoundsRect(mc, &moved));
    GetMovieBox(video, &box);
    EXPECT_EQ(Str(Rect{40, 50, 40, 150}), Str(box));
    RgnHandle rgn = nullptr;
    ASSERT_EQ(kErrNone, MCGetControllerBoundsRgn(mc, &rgn));
    ASSERT_NE(nullptr, rgn);
    // The region was made for the caller, who disposes it.
    DisposeRgn(rgn);
}

TEST_F(NoController, HasNoBadge) {
    MCDoAction(mc, kMCActionSetUseBadge, reinterpret_cast<void*>(1));
    EXPECT_EQ(0, DelegateOf(mc)->useBadge);
    // Starts as true, so an answer that never wrote to it would fail below.
    Boolean badge = true;
    EXPECT_EQ(1, MCDoAction(mc, kMCActionGetUseBadge, &badge));
    EXPECT_FALSE(badge);
    RgnHandle badgeRgn = nullptr;
    // Drawing succeeds and gives back an empty region, not a null one, and the caller still has to
    // dispose it.
    ASSERT_EQ(kErrNone, MCDrawBadge(mc, nullptr, &badgeRgn));
    ASSERT_NE(nullptr, badgeRgn);
    EXPECT_TRUE(EmptyRgn(badgeRgn));
    DisposeRgn(badgeRgn);
}

// The action comes by pointer, so the change reaches the controller; returning false lets the
// changed action go ahead.
Boolean RewriteToGetBadge(ComponentInstance, SInt16* action, void*) {
    if (*action == kMCActionGetLooping) *action = kMCActionGetUseBadge;
    return false;
}

TEST_F(NoController, ApplicationFilterSeesActionsFirstAndMayRewriteThem) {
    ASSERT_EQ(kErrNone, MCSetActionFilter(mc, RewriteToGetBadge));
    // Sent straight to the delegate, so the answer below must be false even after the delegate has
    // been asked for a badge.
    MCDoAction(DelegateOf(mc)->selfInstance, kMCActionSetUseBadge, reinterpret_cast<void*>(1));
    Boolean out = true;
    EXPECT_EQ(1, MCDoAction(mc, kMCActionGetLooping, &out));  // answered as 37: the badge is off
    EXPECT_FALSE(out);
}

TEST_F(NoController, VisibilityIsItsOwnAndEverythingElseIsTheDelegates) {
    EXPECT_EQ(0, MCGetVisible(mc));
    MCSetVisible(mc, true);
    EXPECT_EQ(1, MCGetVisible(mc));
    // The delegate stays hidden although the outer controller now reports itself visible.
    EXPECT_EQ(0, DelegateOf(mc)->visible);
    Movie video = Load("/video/raw10.mov");
    ASSERT_EQ(kErrNone, MCSetMovie(mc, video, nullptr, Point{0, 0}));
    MCDoAction(mc, kMCActionSetLooping, reinterpret_cast<void*>(1));
    EXPECT_EQ(1, DelegateOf(mc)->looping);
    // Rates are 16.16 fixed point, so 0x10000 is normal speed.
    MCDoAction(mc, kMCActionPlay, reinterpret_cast<void*>(0x10000));
    EXPECT_EQ(0x10000, GetMovieRate(video));
    EXPECT_EQ(kErrNone, MCIdle(mc));
    // A made-up address, used only to see that it is passed on. Nothing may draw through it, so
    // the idle call stays above this line.
    GrafPort* port = reinterpret_cast<GrafPort*>(0x40);
    EXPECT_EQ(kErrNone, MCSetControllerPort(mc, port));
    EXPECT_EQ(port, DelegateOf(mc)->controllerPort);
    // A null parameter is rate 0 and stops the movie before the fixture takes it down.
    MCDoAction(mc, kMCActionPlay, nullptr);
}

TEST_F(NoController, NewMovieControllerMakesTheStandardOneOrThisOne) {
    Movie video = Load("/video/raw10.mov");
    const Rect at{5, 6, 0, 0};
    // The flag leaves the new controller hidden; the second one, made with flags of 0, is visible
    // from the start.
    ComponentInstance standard = NewMovieController(video, &at, kMCCreateNotVisible);
    ASSERT_NE(nullptr, standard);
    ComponentDescription d{};
    GetComponentInfo(standard, &d, nullptr, nullptr, nullptr);
    EXPECT_EQ(kStandardMovieControllerSubType, d.componentSubType);
    EXPECT_EQ(0, MCGetVisible(standard));
    // The movie belongs to the fixture and is used again for the next controller, so only the
    // controller is disposed here.
    DisposeMovieController(standard);
    ComponentInstance visible = NewMovieController(video, &at, 0);
    ASSERT_NE(nullptr, visible);
    EXPECT_EQ(1, MCGetVisible(visible));
    DisposeMovieController(visible);
}

}  // namespace
