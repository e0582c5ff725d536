// The action dispatcher: notifications before and after, cancelling, filters (the old style may
// rewrite the code), the one-shot skip, unknown codes, the controller without a movie, status
// text, and a controller closed by a filter or a notification in the middle of an action.
#include <gtest/gtest.h>

#include <cstring>

#include "bundle/bundle.h"
#include "controller/common/std_player.h"
#include "host/components/component_properties.h"
#include "host/interfaces/component.h"
#include "host/memory/memory.h"
#include "tests/support/controller_fixture.h"

namespace {

using vistrel::test::ActionRecorder;
using vistrel::test::OpenStandardController;

// The tests send actions to an open standard controller through MCDoAction and check the result,
// the fields of the controller's own record and the calls a recorder heard. An ordinary action
// passes the before-notification, the filter, the handling and the after-notification, and most
// cases break that path at one step. The filters are plain functions without captures, so they
// talk to the tests through globals. A test that closes the controller sets mc to null first,
// because TearDown closes whatever mc still holds.
StdPlayerInstance* RecordOf(ComponentInstance mc) {
    return static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
}

// Puts the number into the pointer itself, since the setters take their value from the parameter
// and do not read through it.
void* Value(intptr_t v) {
    return reinterpret_cast<void*>(v);
}

int gFilterCalls = 0;
SInt16 gRewriteTo = 0;
// SetUp does not reset this one; ClosingFilter clears it when it uses it.
ComponentInstance gCloseFrom = nullptr;

// The old style gets the code by pointer, so a write here changes what is dispatched next. Zero in
// gRewriteTo leaves the code alone, and the false result lets the handling run.
Boolean RewritingFilter(ComponentInstance, SInt16* action, void*) {
    ++gFilterCalls;
    if (gRewriteTo) *action = gRewriteTo;
    return false;
}
// True only for looping: that ends the action before its handling, while other codes are counted
// and go on.
Boolean TakingFilter(ComponentInstance, SInt16 action, void*, RefConType) {
    ++gFilterCalls;
    return action == kMCActionSetLooping;
}
Boolean ClosingFilter(ComponentInstance, SInt16 action, void*, RefConType) {
    ++gFilterCalls;
    if (action == kMCActionSetLooping && gCloseFrom) {
        ComponentInstance mc = gCloseFrom;
        // Cleared before the close, so that a filter call made during the closing cannot close the
        // instance a second time.
        gCloseFrom = nullptr;
        CloseComponent(mc);
    }
    // False asks the dispatcher to go on with the action, so it has to notice by itself that the
    // controller is closed.
    return false;
}

class StdDispatch : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        gFilterCalls = 0;
        gRewriteTo = 0;
        heard.Attach(mc);
        // Starting from an empty list, an ordinary action leaves its before-notification at index
        // 0 and its after-notification at index 1.
        heard.heard.clear();  // its own add
    }
    void TearDown() override { CloseComponent(mc); }
    ComponentInstance mc = nullptr;
    ActionRecorder heard;
};

TEST_F(StdDispatch, BeforeNotificationThatCancelsSkipsFilterAndHandling) {
    heard.onHear = [](SInt16 action, UInt32 flags) -> UInt32 {
        return action == kMCActionSetLooping && (flags & kMCNotifyBefore) ? kMCNotifyCancelAction : 0;
    };
    MCSetActionFilterWithRefCon(mc, TakingFilter, 0);
    // TakingFilter would also give 1, so the count of filter calls below is what shows that the
    // cancel produced this result.
    EXPECT_EQ(1, MCDoAction(mc, kMCActionSetLooping, Value(1)));
    EXPECT_EQ(0, gFilterCalls);
    EXPECT_EQ(0, RecordOf(mc)->looping);
    // Cancelling drops the filter and the handling but not the after-notification.
    ASSERT_EQ(2u, heard.heard.size());
    EXPECT_EQ(kMCNotifyAfter, heard.heard[1].flags & (kMCNotifyBefore | kMCNotifyAfter));
    // An action that ends early must still bring the depth back to zero.
    EXPECT_EQ(0u, RecordOf(mc)->actionDepth);
}

TEST_F(StdDispatch, FilterThatTakesTheActionIsTheResultAndMarksTheAfterNotification) {
    MCSetActionFilterWithRefCon(mc, TakingFilter, 0);
    EXPECT_EQ(1, MCDoAction(mc, kMCActionSetLooping, Value(1)));
    EXPECT_EQ(0, RecordOf(mc)->looping);
    ASSERT_EQ(2u, heard.heard.size());
    EXPECT_TRUE(heard.heard[1].flags & kMCNotifyFilterHandled);
    // The same filter declines this code, so the handling runs and the result is 0.
    EXPECT_EQ(0, MCDoAction(mc, kMCActionSetKeysEnabled, Value(1)));
    EXPECT_EQ(1, RecordOf(mc)->keysEnabled);
}

TEST_F(StdDispatch, OldFilterRewritesTheCode) {
    // Without a movie the time is limited to the duration, so 240 can only be reached once a
    // duration is set.
    MCSetDuration(mc, 500);
    gRewriteTo = kMCActionGoToTime;
    TimeRecord t{Int64ToWide(240), 600, nullptr};
    MCSetActionFilter(mc, RewritingFilter);
    // The parameter is passed on as it is, so it must already suit the rewritten code: a time
    // record, not a play rate.
    EXPECT_EQ(0, MCDoAction(mc, kMCActionPlay, &t));
    EXPECT_EQ(240, RecordOf(mc)->currentTime);
    ASSERT_EQ(2u, heard.heard.size());
    // The before-notification comes ahead of the filter and hears the old code; the
    // after-notification hears the new one.
    EXPECT_EQ(kMCActionPlay, heard.heard[0].action);
    EXPECT_EQ(kMCActionGoToTime, heard.heard[1].action);
}

TEST_F(StdDispatch, SkipPropertyHidesOneDispatchOfThatCode) {
    const SInt16 skip = kMCActionPlay;
    ASSERT_EQ(kErrNone, VYSetComponentProperty(mc, FourCC("play"), FourCC("skip"), 2, &skip));
    // The refused call must leave the skip set above in place, as the next dispatch shows.
    EXPECT_EQ(kErrPropertySizeMismatch, VYSetComponentProperty(mc, FourCC("play"), FourCC("skip"), 4, &skip));
    MCDoAction(mc, kMCActionPlay, nullptr);
    EXPECT_EQ(0, heard.CountAfter(kMCActionPlay));
    // The first dispatch used the skip up, so this one is heard.
    MCDoAction(mc, kMCActionPlay, nullptr);
    EXPECT_EQ(1, heard.CountAfter(kMCActionPlay));
}

TEST_F(StdDispatch, CodesWithoutHandlingAnswerZeroAfterTheNotifications) {
    // The codes include a negative one and one far above the others, so the lookup must cope with
    // both ends.
    for (SInt16 code : {SInt16(0), SInt16(7), SInt16(85), SInt16(105), SInt16(-1), SInt16(3000)}) {
        heard.heard.clear();
        EXPECT_EQ(0, MCDoAction(mc, code, Value(5))) << code;
        ASSERT_EQ(2u, heard.heard.size()) << code;
        EXPECT_EQ(code, heard.heard[1].action);
    }
}

TEST_F(StdDispatch, WithoutAMovieTheControllerKeepsItsOwnTime) {
    MCSetDuration(mc, 500);
    struct Case {
        SInt64 to;
        SInt32 expected;
    } cases[] = {{100, 100}, {900, 500}, {-40, 0}, {500, 500}};
    // The time is held between 0 and the duration: 900 becomes 500 and -40 becomes 0.
    for (const Case& c : cases) {
        TimeRecord t{Int64ToWide(c.to), 600, nullptr};
        MCDoAction(mc, kMCActionGoToTime, &t);
        EXPECT_EQ(c.expected, RecordOf(mc)->currentTime) << c.to;
    }
    // A step moves by one towards the sign, and stops at the duration.
    TimeRecord t{Int64ToWide(498), 600, nullptr};
    MCDoAction(mc, kMCActionGoToTime, &t);
    // From 498 the four steps give 499, 500, 500 and 500.
    for (int i = 0; i < 4; ++i)
        MCDoAction(mc, kMCActionStep, Value(1));
    EXPECT_EQ(500, RecordOf(mc)->currentTime);
    // Even a step back is ignored here; by its sign alone -3 would have given 499.
    MCDoAction(mc, kMCActionStep, Value(-3));
    EXPECT_EQ(500, RecordOf(mc)->currentTime);  // at the duration it stays
}

TEST_F(StdDispatch, TableOfSettersAndGetters) {
    struct Case {
        SInt16 set, get;
        intptr_t value;
        UInt8 expected;
    } cases[] = {
        {kMCActionSetKeysEnabled, kMCActionGetKeysEnabled, 0x101, 1},
        {kMCActionSetKeysEnabled, kMCActionGetKeysEnabled, 0x100, 0},  // only the low byte counts
        {kMCActionSetPlaySelection, kMCActionGetPlaySelection, 1, 1},
        {kMCActionSetUseBadge, kMCActionGetUseBadge, 2, 1},
        {kMCActionSetPlayEveryFrame, kMCActionGetPlayEveryFrame, 1, 1},
        {kMCActionSetLoopIsPalindrome, kMCActionGetLoopIsPalindrome, 1, 1},
        {kMCActionSetLooping, kMCActionGetLooping, 1, 1},
    };
    for (const Case& c : cases) {
        MCDoAction(mc, c.set, Value(c.value));
        // Neither 0 nor 1, so a getter that writes nothing fails the comparison.
        Boolean out = 0xEE;
        MCDoAction(mc, c.get, &out);
        EXPECT_EQ(c.expected, out) << c.set;
    }
    MCDoAction(mc, kMCActionSetFlags, Value(0x41));
    SInt32 flags = 0;
    MCDoAction(mc, kMCActionGetFlags, &flags);
    EXPECT_EQ(0x41, flags);
    // The action says enabled and the record keeps disabled, so 0 is stored as 1.
    MCDoAction(mc, kMCActionSetControllerKeysEnabled, Value(0));
    EXPECT_EQ(1, RecordOf(mc)->controllerKeysDisabled);
    // The volume step is clamped, and the after-notification hears the clamped value.
    heard.heard.clear();
    MCDoAction(mc, kMCActionSetVolumeStep, Value(1000));
    EXPECT_EQ(256, RecordOf(mc)->volumeStep);
    EXPECT_EQ(256, heard.heard.back().param);
    // With no place to write the window the result is 206; with one it is 0, as below.
    EXPECT_EQ(206, MCDoAction(mc, kMCActionGetHostWindow, nullptr));
    GrafPort* window = reinterpret_cast<GrafPort*>(0x1230);
    MCDoAction(mc, kMCActionSetHostWindow, window);
    GrafPort* got = nullptr;
    EXPECT_EQ(0, MCDoAction(mc, kMCActionGetHostWindow, &got));
    EXPECT_EQ(window, got);
}

TEST_F(StdDispatch, StatusTextAndItsNumber) {
    struct Case {
        UInt32 flags;
        const char* text;
        const char* shown;  // null: no text
        VYStatus result;
    } cases[] = {
        {(42u << 16) | 0x1C, nullptr, "42", 0},
        {(42u << 16) | 0x1C, "loading", "42: loading", 0},
        {(42u << 16) | 0x04, "loading", "loading", 0},
        {(42u << 16) | 0x04, "", nullptr, 0},
        {(42u << 16) | 0x18, nullptr, nullptr, 0},  // without 0x4 nothing is shown
    };
    for (const Case& c : cases) {
        // The number sits in the high 16 bits of the flags. With 0x1C it is shown before the text,
        // with 0x04 the text stands alone.
        MCStatusStringRecord rec{c.flags, c.text};
        EXPECT_EQ(c.result, MCDoAction(mc, kMCActionShowStatusString, &rec));
        Handle h = NewHandle(0);
        MCStatusStringOut out{0, h};
        MCDoAction(mc, kMCActionGetStatusString, &out);
        // The length comes from the handle's size, not from a terminator.
        const std::string got(*h, static_cast<size_t>(GetHandleSize(h)));
        EXPECT_EQ(c.shown ? std::string(c.shown) : std::string(), got) << c.flags;
        // The number is returned whenever 0x4 is set, even where the shown text leaves it out.
        if (c.flags & 0x4) {
            EXPECT_EQ(42, out.flags);
        }
        DisposeHandle(h);
    }
    // Only the visibility changes here, and the result turns from 0 to 1.
    MCSetVisible(mc, true);
    MCStatusStringRecord rec{0x4, "x"};
    EXPECT_EQ(1, MCDoAction(mc, kMCActionShowStatusString, &rec));
}

TEST_F(StdDispatch, LinksAreRefusedBeforeAnyoneHearsOfThem) {
    // A link the screen refuses (a scheme links may not open); the screen's cases are the links
    // unit's (tests/controller/links/).
    const char text[] = "<javascript:x>";
    // One less than the array, so the terminator is not part of the link.
    Handle link = NewHandle(sizeof text - 1);
    std::memcpy(*link, text, sizeof text - 1);
    EXPECT_EQ(0, MCDoAction(mc, kMCActionLinkToURL, link));
    // The list is empty, so the refusal comes ahead of the before-notification too.
    EXPECT_TRUE(heard.heard.empty());
    DisposeHandle(link);
}

TEST_F(StdDispatch, ActionsOnAClosedRecordDoNothing) {
    StdPlayerInstance* r = RecordOf(mc);
    MCSetActionFilterWithRefCon(mc, TakingFilter, 0);
    StdPlayerHold(r);  // keeps the memory while the instance closes
    CloseComponent(mc);
    mc = nullptr;
    EXPECT_EQ(nullptr, r->validity);
    // Calls the dispatcher on the record directly, since the instance is closed. The filter would
    // have answered 1, so 0 shows that the dispatch stopped before it.
    EXPECT_EQ(0u, internalDoAction(r, kMCActionSetLooping, Value(1)));
    EXPECT_EQ(0, gFilterCalls);
    EXPECT_FALSE(StdPlayerRelease(r));  // the last hold frees it
}

TEST_F(StdDispatch, FilterThatClosesTheControllerInTheMiddleOfAnAction) {
    gCloseFrom = mc;
    MCSetActionFilterWithRefCon(mc, ClosingFilter, 0);
    ComponentInstance closing = mc;
    mc = nullptr;
    // The filter closes the instance inside this call, and the dispatcher must still return in
    // order.
    EXPECT_EQ(0, MCDoAction(closing, kMCActionSetLooping, Value(1)));
    EXPECT_EQ(1, gFilterCalls);
    // The instance is gone: calls on it are refused, and the record was freed once (ASan).
    EXPECT_NE(kErrNone, MCDoAction(closing, kMCActionSetLooping, Value(1)));
}

TEST_F(StdDispatch, NotificationThatClosesTheControllerStopsTheDispatch) {
    ComponentInstance closing = mc;
    mc = nullptr;
    // Captures closing by reference and clears it before the close, so a nested notification
    // cannot close twice.
    heard.onHear = [&](SInt16 action, UInt32 flags) -> UInt32 {
        if (action == kMCActionSetLooping && (flags & kMCNotifyBefore) && closing) {
            ComponentInstance c = closing;
            closing = nullptr;
            CloseComponent(c);
        }
        return 0;
    };
    MCSetActionFilterWithRefCon(closing, TakingFilter, 0);
    EXPECT_EQ(0, MCDoAction(closing, kMCActionSetLooping, Value(1)));
    // The close came in the before-notification, so the filter, which would have answered 1, is
    // never reached.
    EXPECT_EQ(0, gFilterCalls);
    EXPECT_EQ(1u, heard.heard.size());  // no after-notification for a closed controller
}

}  // namespace
