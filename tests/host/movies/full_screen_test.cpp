// The full-screen service (a window over the screen, erased with the colour, its flags kept) and
// the task-sooner notice, told on the run loop when the idle loop's next task comes sooner.
#include <gtest/gtest.h>

#include <vector>

#include "host/core/status.h"
#include "host/bedrock/bkrunloop.h"
#include "host/dialogs/windows.h"
#include "host/graphics/color_lookup.h"
#include "host/movies/full_screen.h"
#include "host/timebase/idle_manager.h"

namespace {

TEST(FullScreen, AWindowOverTheScreenErasedWithTheColour) {
    // Rect runs top, left, bottom, right, so the second screen lies to the right of the first and
    // measures 1664 - 1024 = 640 by 480.
    const VYScreenSpec screens[] = {{Rect{0, 0, 768, 1024}, 32}, {Rect{0, 1024, 480, 1664}, 32}};
    ASSERT_EQ(kErrNone, VYSetScreens(screens, 2));
    GDHandle second = GetNextDevice(GetDeviceList());
    Ptr state = nullptr;
    WindowRef window = nullptr;
    // Both start at 100, a size neither screen has, so the 640 and 480 below must have been
    // written by the call.
    SInt16 w = 100, h = 100;
    const RGBColor red{0xFFFF, 0, 0};
    ASSERT_EQ(kErrNone, BeginFullScreen(&state, second, &w, &h, &window, &red, 18));
    EXPECT_EQ(640, w);
    EXPECT_EQ(480, h);
    EXPECT_EQ(18, VYGetFullScreenFlags(state));
    EXPECT_EQ(second, VYGetFullScreenDevice(state));
    Rect bounds{};
    GetWindowBounds(window, kWindowContentRgn, &bounds);
    EXPECT_EQ(1024, bounds.left);
    EXPECT_EQ(1664, bounds.right);
    EXPECT_EQ(480, bounds.bottom);
    PixMapHandle pm = GetPortPixMap(GetWindowPort(window));
    // The mask drops the two top bits of rowBytes, which are flags and not length. The address is
    // row 10, byte 40, which is pixel 10 at four bytes each.
    const UInt8* px = reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm)) + 10 * ((*pm)->rowBytes & 0x3FFF) + 40;
    EXPECT_EQ(0xFF, px[1]);  // ARGB: red
    EXPECT_EQ(0x00, px[2]);
    EXPECT_EQ(0x00, px[3]);
    EXPECT_EQ(kErrNone, EndFullScreen(state, 0));
    EXPECT_EQ(kErrParam, EndFullScreen(nullptr, 0));
    EXPECT_EQ(kErrParam, BeginFullScreen(nullptr, nullptr, nullptr, nullptr, &window, nullptr, 2));
}

// Collects each duration the notice delivers, so the tests can count calls as well as read values.
struct Told {
    std::vector<TimeValue> durations;
};

void Sooner(TimeValue duration, UInt32, void* refcon) {
    static_cast<Told*>(refcon)->durations.push_back(duration);
}

// An idle procedure with no work: the manager has to be on the idle loop for its next time to
// count.
void NoIdle(IdleManager, RefConType) {}

// The manager starts at never, so moving it to now is a change to sooner. The request only marks
// the notice, and one pass of the run loop delivers it.
TEST(FullScreen, TaskSoonerIsToldOnTheRunLoop) {
    IdleManager m = nullptr;
    ASSERT_EQ(kErrNone, VYIdleManagerOpen(nullptr, &m));
    ASSERT_EQ(kErrNone, VYIdleLoopAdd(m, NoIdle, 0));
    VYIdleManagerSetNextIdleTimeNever(m);
    Told told;
    ASSERT_EQ(kErrNone, VYInstallNextTaskNeededSoonerCallback(Sooner, 1000, 0, &told));
    SInt32 until = 0;
    ASSERT_EQ(kErrNone, VYGetTimeUntilNextTask(&until, 1000));
    // The largest 32-bit value is the answer when no task is due.
    EXPECT_EQ(0x7FFFFFFF, until);
    VYIdleManagerSetNextIdleTimeNow(m);
    EXPECT_TRUE(told.durations.empty());  // told on the run loop, not from the request
    BKRunLoopRunInMode(kBKRunLoopDefaultMode, 0, false);
    ASSERT_EQ(1u, told.durations.size());
    EXPECT_EQ(0, told.durations[0]);
    VYIdleManagerSetNextIdleTimeNever(m);  // later: nothing to tell
    BKRunLoopRunInMode(kBKRunLoopDefaultMode, 0, false);
    EXPECT_EQ(1u, told.durations.size());
    EXPECT_EQ(kErrNone, VYUninstallNextTaskNeededSoonerCallback(Sooner, &told));
    // The first call removed this pair of procedure and refcon, so a second finds nothing.
    EXPECT_EQ(kErrParam, VYUninstallNextTaskNeededSoonerCallback(Sooner, &told));
    VYIdleLoopRemove(m, NoIdle, 0);
    VYIdleManagerDispose(m);
}

}  // namespace
