// The application event target and the controller's menu-tracking handler: 'menu' 1 and 2 set and
// clear every open controller's `menuTracking` (and so whether a menu-bar click's modifiers live on),
// a closed controller's handler is gone (ASan sees the freed record otherwise), and the port the
// mouse is read in.
#include <gtest/gtest.h>

#include <vector>

#include "bundle/bundle.h"
#include "controller/common/std_player.h"
#include "controller/input/input.h"
#include "host/components/components.h"
#include "host/dialogs/events.h"
#include "host/dialogs/windows.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movie_children.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "tests/support/controller_fixture.h"

namespace {

using vistrel::test::OpenStandardController;

constexpr VYStatus kNotHandled = -9874;

VYStatus Send(UInt32 kind, OSType eventClass = kEventClassMenu) {
    EventRef e = VYCreateEventRef(eventClass, kind);
    const VYStatus err = SendEventToApplication(e);
    ReleaseEvent(e);
    return err;
}

StdPlayerInstance* RecordOf(ComponentInstance mc) {
    return static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
}

class AppEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        VYSetGestalt(FourCC("drag"), 1);
    }
    void TearDown() override {
        for (ComponentInstance mc : open)
            if (mc) CloseComponent(mc);
        VYResetHostSettings();
        // Every controller took its handler with it.
        EXPECT_EQ(kNotHandled, Send(kEventMenuBeginTracking));
    }
    std::vector<ComponentInstance> open;
};

TEST_F(AppEvents, MenuTrackingFollowsEveryOpenController) {
    open = {OpenStandardController(), OpenStandardController()};
    ASSERT_NE(nullptr, open[0]);
    ASSERT_NE(nullptr, open[1]);
    StdPlayerInstance* a = RecordOf(open[0]);
    StdPlayerInstance* b = RecordOf(open[1]);
    ASSERT_NE(nullptr, a->appEventHandler);
    EXPECT_EQ(kErrNone, Send(kEventMenuBeginTracking));
    EXPECT_EQ(1, a->menuTracking);
    EXPECT_EQ(1, b->menuTracking);
    // Other kinds and classes leave it.
    EXPECT_EQ(kNotHandled, Send(3));
    EXPECT_EQ(kNotHandled, Send(kEventMenuEndTracking, FourCC("wind")));
    EXPECT_EQ(1, a->menuTracking);
    // A closed controller's handler is removed: the send reaches only the other.
    CloseComponent(open[0]);
    open[0] = nullptr;
    EXPECT_EQ(kErrNone, Send(kEventMenuEndTracking));
    EXPECT_EQ(0, b->menuTracking);
}

TEST_F(AppEvents, AMenuBarClicksModifiersLiveWhileTheMenuIsTracked) {
    open = {OpenStandardController()};
    ASSERT_NE(nullptr, open[0]);
    StdPlayerInstance* r = RecordOf(open[0]);
    EventRecord down{};
    down.what = kMouseDown;
    down.where = Point{2, 30};  // in the menu bar
    down.modifiers = 0x800;
    EventRecord idle{};
    EXPECT_EQ(0, MCIsPlayerEvent(open[0], &down));
    Send(kEventMenuBeginTracking);
    MCIsPlayerEvent(open[0], &idle);
    EXPECT_EQ(0x800u, r->menuModifiers);  // the menu is still open
    Send(kEventMenuEndTracking);
    MCIsPlayerEvent(open[0], &idle);
    EXPECT_EQ(0u, r->menuModifiers);
}

TEST_F(AppEvents, WithoutDragServicesNoHandlerIsInstalled) {
    VYUndefineGestalt(FourCC("drag"));
    open = {OpenStandardController()};
    ASSERT_NE(nullptr, open[0]);
    EXPECT_EQ(nullptr, RecordOf(open[0])->appEventHandler);
    EXPECT_EQ(kNotHandled, Send(kEventMenuBeginTracking));
    EXPECT_EQ(0, RecordOf(open[0])->menuTracking);
}

// A handler removing itself and another during a send: neither runs again, the one removed before
// its turn not even in that send; removing twice answers -50.
struct Removal {
    std::vector<int> calls;
    EventHandlerRef self = nullptr, other = nullptr;
};
Removal* gRemoval = nullptr;

VYStatus First(EventRef, void*) {
    gRemoval->calls.push_back(1);
    EXPECT_EQ(kErrNone, RemoveEventHandler(gRemoval->self));
    EXPECT_EQ(kErrNone, RemoveEventHandler(gRemoval->other));
    EXPECT_EQ(kErrParam, RemoveEventHandler(gRemoval->other));
    return kNotHandled;
}
VYStatus Second(EventRef, void*) {
    gRemoval->calls.push_back(2);
    return kErrNone;
}

TEST_F(AppEvents, HandlersRemovedDuringASend) {
    Removal removal;
    gRemoval = &removal;
    const EventTypeSpec type{kEventClassMenu, kEventMenuBeginTracking};
    ASSERT_EQ(kErrNone, InstallApplicationEventHandler(First, 1, &type, nullptr, &removal.self));
    ASSERT_EQ(kErrNone, InstallApplicationEventHandler(Second, 1, &type, nullptr, &removal.other));
    EXPECT_EQ(kNotHandled, Send(kEventMenuBeginTracking));
    EXPECT_EQ(kNotHandled, Send(kEventMenuBeginTracking));
    EXPECT_EQ(std::vector<int>{1}, removal.calls);
    EXPECT_EQ(kErrParam, InstallApplicationEventHandler(nullptr, 1, &type, nullptr, &removal.self));
    EXPECT_EQ(kErrParam, RemoveEventHandler(nullptr));
    gRemoval = nullptr;
    // A reference of a class has no classic record.
    EventRef e = VYCreateEventRef(kEventClassMenu, 1);
    EventRecord out{};
    EXPECT_FALSE(ConvertEventRefToEventRecord(e, &out));
    ReleaseEvent(e);
}

TEST_F(AppEvents, TheMousePortIsTheHostWindowsOrTheOutermostMoviesPort) {
    const Rect bounds{100, 100, 260, 300};
    WindowRef outer = NewCWindow(nullptr, &bounds, nullptr, false, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
    WindowRef host = NewCWindow(nullptr, &bounds, nullptr, false, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
    WindowRef inner = NewCWindow(nullptr, &bounds, nullptr, false, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
    ASSERT_TRUE(outer && host && inner);
    Movie parent = NewMovie(0);
    Track parentTrack = NewMovieTrack(parent, 160 << 16, 120 << 16, 0);
    Movie child = NewMovie(0);
    ASSERT_TRUE(parent && parentTrack && child);
    SetMovieGWorld(parent, GetWindowPort(outer), nullptr);
    SetMovieGWorld(child, GetWindowPort(inner), nullptr);
    SetMovieParentTrack(child, parentTrack);
    open = {OpenStandardController()};
    ASSERT_NE(nullptr, open[0]);
    StdPlayerInstance* r = RecordOf(open[0]);
    r->movie = child;  // the controller of the child movie, as a movie track sets it up
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortToMovieMousePort(r);
    GrafPtr now = nullptr;
    GetPort(&now);
    EXPECT_EQ(GetWindowPort(outer), now);
    r->hostWindow = GetWindowPort(host);
    SetPortToMovieMousePort(r);
    GetPort(&now);
    EXPECT_EQ(GetWindowPort(host), now);
    // Neither a host window nor a movie: the port stays.
    r->hostWindow = nullptr;
    r->movie = nullptr;
    SetPortToMovieMousePort(r);
    GetPort(&now);
    EXPECT_EQ(GetWindowPort(host), now);
    SetPort(saved);
    SetMovieParentTrack(child, nullptr);
    DisposeMovie(child);
    DisposeMovie(parent);
    DisposeWindow(inner);
    DisposeWindow(host);
    DisposeWindow(outer);
}

}  // namespace
