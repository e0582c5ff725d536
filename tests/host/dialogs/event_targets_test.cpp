// Event targets of windows and menus, event parameters, window groups and levels, tracking regions
// crossed by the host's mouse, and the cursor's hide count.
#include <gtest/gtest.h>

#include <vector>

#include "host/core/status.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/window_groups.h"
#include "host/dialogs/windows.h"
#include "host/graphics/color_lookup.h"

namespace {

// Exercises event dispatch, event parameters, mouse tracking, window groups, cursor counting and
// display numbers through the host's calls. Record is the handler the dispatch tests share: it
// finds its Seen through the user pointer and appends one entry per event delivered, so the length
// of the list shows how often a target was reached. The handlers keep a pointer to a Seen on the
// test's stack, so each such test ends the handler, by disposing its window or by
// RemoveEventHandler, before returning.
struct Seen {
    std::vector<std::pair<UInt32, SInt32>> events;  // kind, tracking ID
};

// The read's status is dropped and id starts zeroed, because the window test sends events that
// carry no tracking ID. The kErrNone returned here is what that test expects back from its send.
VYStatus Record(EventRef e, void* user) {
    MouseTrackingRegionID id{};
    GetEventParameter(e, kVYEventParamTrackingID, kVYEventParamTrackingID, nullptr, sizeof id, nullptr, &id);
    static_cast<Seen*>(user)->events.emplace_back(GetEventKind(e), id.id);
    return kErrNone;
}

TEST(EventTargets, WindowTargetsAreTheirOwnAndGoWithTheWindow) {
    const Rect r{40, 40, 140, 240};
    WindowRef a = NewCWindow(nullptr, &r, nullptr, true, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
    WindowRef b = NewCWindow(nullptr, &r, nullptr, true, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
    ASSERT_NE(GetWindowEventTarget(a), GetWindowEventTarget(b));
    EXPECT_EQ(GetWindowEventTarget(a), GetWindowEventTarget(a));
    Seen seen;
    const EventTypeSpec type{FourCC("wind"), 5};
    EventHandlerRef h = nullptr;
    ASSERT_EQ(kErrNone, InstallEventHandler(GetWindowEventTarget(a), Record, 1, &type, &seen, &h));
    EventRef e = VYCreateEventRef(FourCC("wind"), 5);
    EXPECT_EQ(kErrNone, SendEventToEventTarget(e, GetWindowEventTarget(a)));
    // Only a has a handler, so neither b nor the application may pick the event up; the single
    // entry in seen confirms it.
    EXPECT_EQ(-9874, SendEventToEventTarget(e, GetWindowEventTarget(b)));
    EXPECT_EQ(-9874, SendEventToApplication(e));
    EXPECT_EQ(1u, seen.events.size());
    // Fetched while the window still exists, so that a stale target can be tried after
    // DisposeWindow.
    EventTargetRef gone = GetWindowEventTarget(a);
    DisposeWindow(a);
    EXPECT_EQ(kErrParam, SendEventToEventTarget(e, gone));
    EXPECT_EQ(kErrParam, RemoveEventHandler(h));  // went with the window
    ReleaseEvent(e);
    DisposeWindow(b);
}

TEST(EventTargets, ParametersByNameTypeAndSize) {
    EventRef e = VYCreateEventRef(FourCC("mous"), 10);
    const SInt16 axis = 1;
    ASSERT_EQ(kErrNone, SetEventParameter(e, FourCC("axis"), FourCC("shor"), 2, &axis));
    SInt16 got = 0;
    OSType type = 0;
    UInt32 size = 0;
    EXPECT_EQ(kErrNone, GetEventParameter(e, FourCC("axis"), FourCC("shor"), &type, 2, &size, &got));
    EXPECT_EQ(1, got);
    EXPECT_EQ(2u, size);
    // Any type with no buffer is accepted, which lets a caller ask for the size alone.
    EXPECT_EQ(kErrNone, GetEventParameter(e, FourCC("axis"), kVYEventParamTypeAny, nullptr, 0, &size, nullptr));
    UInt8 small = 0;
    // A buffer too short for the two-byte value is refused, not filled in part; a wrong type and a
    // name never set are refused likewise.
    EXPECT_EQ(kErrParam, GetEventParameter(e, FourCC("axis"), FourCC("shor"), nullptr, 1, nullptr, &small));
    EXPECT_EQ(kErrParam, GetEventParameter(e, FourCC("axis"), FourCC("long"), nullptr, 4, nullptr, &got));
    EXPECT_EQ(kErrParam, GetEventParameter(e, FourCC("dlta"), FourCC("long"), nullptr, 4, nullptr, &got));
    ReleaseEvent(e);
}

TEST(EventTargets, TrackingRegionsTellEnteringAndLeaving) {
    const Rect r{100, 100, 200, 300};
    WindowRef w = NewCWindow(nullptr, &r, nullptr, true, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
    // Starts the mouse outside the window, so the later move to 150, 150 is a real crossing.
    VYMoveMouse(Point{10, 10});
    Seen seen;
    const EventTypeSpec types[] = {{kVYEventClassMouse, kVYEventMouseEntered}, {kVYEventClassMouse, kVYEventMouseExited}};
    EventHandlerRef h = nullptr;
    ASSERT_EQ(kErrNone, InstallApplicationEventHandler(Record, 2, types, &seen, &h));
    RgnHandle content = NewRgn();
    ASSERT_EQ(kErrNone, GetWindowRegion(w, kWindowContentRgn, content));
    MouseTrackingRef t = nullptr;
    ASSERT_EQ(kErrNone, CreateMouseTrackingRegion(w, content, nullptr, 1, {FourCC("full"), 7}, nullptr, nullptr, &t));
    // The caller's region goes before the mouse moves, so tracking may not depend on this handle.
    DisposeRgn(content);
    VYMoveMouse(Point{150, 150});  // v, h: inside
    VYMoveMouse(Point{160, 160});  // still inside: nothing
    EventRecord up{kMouseUp, 0, 0, Point{50, 50}, 0};  // an event taken elsewhere moves the mouse too
    VYPostEvent(up);
    EventRecord taken{};
    GetNextEvent(EventMaskOf(kMouseUp), &taken);
    ASSERT_EQ(2u, seen.events.size());
    EXPECT_EQ(kVYEventMouseEntered, seen.events[0].first);
    EXPECT_EQ(7, seen.events[0].second);
    EXPECT_EQ(kVYEventMouseExited, seen.events[1].first);
    EXPECT_EQ(kErrNone, ReleaseMouseTrackingRegion(t));
    // The handler is still installed, so a count that stays at 2 shows that releasing the region
    // is what silenced it.
    VYMoveMouse(Point{150, 150});
    EXPECT_EQ(2u, seen.events.size());
    RemoveEventHandler(h);
    DisposeWindow(w);
}

TEST(EventTargets, GroupsLevelsAndTheCursorHideCount) {
    const Rect r{0, 0, 50, 50};
    WindowRef w = NewCWindow(nullptr, &r, nullptr, true, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
    WindowGroupRef g = nullptr;
    ASSERT_EQ(kErrNone, CreateWindowGroup(9, &g));
    ASSERT_EQ(kErrNone, SetWindowGroup(w, g));
    EXPECT_EQ(g, GetWindowGroup(w));
    // A starting value other than 20 shows that the level was really read back.
    SInt32 level = -1;
    SetWindowGroupLevel(g, 20);
    GetWindowGroupLevel(g, &level);
    EXPECT_EQ(20, level);
    EXPECT_EQ(0, ZGWindowLevelForKey(kVYNormalWindowLevelKey));
    // The window is still in the group here; the release must leave it with none.
    EXPECT_EQ(kErrNone, ReleaseWindowGroup(g));
    EXPECT_EQ(nullptr, GetWindowGroup(w));
    DisposeWindow(w);

    // The hide count outlives a single test, so it is reset first.
    VYResetCursorVisibility();
    HideCursor();
    HideCursor();
    ShowCursor();
    EXPECT_FALSE(VYCursorIsVisible());
    ShowCursor();
    ShowCursor();  // never above shown
    EXPECT_TRUE(VYCursorIsVisible());
    // Had the surplus show been banked, this one hide would leave the cursor visible.
    HideCursor();
    EXPECT_FALSE(VYCursorIsVisible());
    // These totals count calls, including the show that had no effect.
    EXPECT_EQ(3, VYGetCursorVisibility().hides);
    EXPECT_EQ(3, VYGetCursorVisibility().shows);
}

TEST(EventTargets, DisplaysNumberTheScreensOfTheList) {
    // Rect runs top, left, bottom, right: a 1024 by 768 screen with a 640 by 480 one to its right,
    // starting at 1024.
    const VYScreenSpec screens[] = {{Rect{0, 0, 768, 1024}, 32}, {Rect{0, 1024, 480, 1664}, 32}};
    ASSERT_EQ(kErrNone, VYSetScreens(screens, 2));
    GDHandle second = GetNextDevice(GetDeviceList());
    DisplayIDType id = 0;
    EXPECT_EQ(kErrNone, DMGetDisplayIDByGDevice(second, &id, false));
    EXPECT_EQ(2u, id);
    EXPECT_NE(0u, ZGSServiceForDisplayNumber(2));
    EXPECT_EQ(0u, ZGSServiceForDisplayNumber(3));
    // A device outside the list: with false it is refused, with true it is answered with display
    // 1. As id still holds 2, the 1 must have been written.
    GDevice stray{};
    GDevice* strayPtr = &stray;
    EXPECT_EQ(kErrParam, DMGetDisplayIDByGDevice(&strayPtr, &id, false));
    EXPECT_EQ(kErrNone, DMGetDisplayIDByGDevice(&strayPtr, &id, true));
    EXPECT_EQ(1u, id);
}

}  // namespace
