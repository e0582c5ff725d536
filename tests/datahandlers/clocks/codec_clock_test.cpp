// The codec clock: time and direction set by its owner, callbacks checked only when
// something changes.
#include <gtest/gtest.h>

#include "host/interfaces/clock_glue.h"
#include "host/core/status.h"
#include "tests/datahandlers/clocks/clock_test_support.h"

namespace {

using namespace clocktest;

// Builds a plain time value: the null base means it is tied to no time base.
TimeRecord At(SInt64 value, VYTimeScale scale) {
    return TimeRecord{Int64ToWide(value), scale, nullptr};
}

TEST(CodecClock, TimeAndRateAsTheOwnerSetsThem) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const size_t live = LiveComponentInstanceCount();
    ComponentInstance clock = nullptr;
    ASSERT_EQ(OpenAComponent(FindClock(kCodecClockSubType), &clock), kErrNone);
    EXPECT_EQ(GetComponentVersion(clock), 0x00010013);
    TimeRecord t{};
    ASSERT_EQ(ClockGetTime(clock, &t), kErrNone);
    EXPECT_EQ(WideToInt64(t.value), 0);
    EXPECT_EQ(t.scale, 15);
    SleepMs(5);
    ASSERT_EQ(ClockGetTime(clock, &t), kErrNone);
    EXPECT_EQ(WideToInt64(t.value), 0);  // it never moves by itself

    // A scale of 0 gives the value no unit, so the clock has to refuse the record.
    const TimeRecord bad = At(5, 0);
    EXPECT_EQ(VYCodecClockSetTime(clock, &bad), kErrParam);
    const TimeRecord set = At(1234, 600);
    // The value and scale come back as they were set; 1234 at 600 is not converted to the scale of
    // 15 the clock started with.
    ASSERT_EQ(VYCodecClockSetTime(clock, &set), kErrNone);
    ASSERT_EQ(ClockGetTime(clock, &t), kErrNone);
    EXPECT_EQ(WideToInt64(t.value), 1234);
    EXPECT_EQ(t.scale, 600);

    // The clock keeps the direction and drops the speed: -5 becomes -0x10000 and 0x30000 becomes
    // 0x10000. Zero counts as forward; the last entry shows this even straight after a backward
    // rate.
    const struct {
        Fixed set, expect;
    } rates[] = {{0, 0x10000}, {-5, -0x10000}, {0x30000, 0x10000}, {-0x10000, -0x10000}, {0, 0x10000}};
    for (const auto& r : rates) {
        Fixed rate = 0;
        ASSERT_EQ(VYCodecClockSetRate(clock, r.set), kErrNone);
        ASSERT_EQ(VYCodecClockGetRate(clock, &rate), kErrNone);
        EXPECT_EQ(rate, r.expect) << r.set;
    }
    EXPECT_EQ(CallComponentCanDo(clock, kClockUpdateSoundSamplesSelect), 0);
    EXPECT_EQ(ClockRestartSound(clock), kErrBadComponentSelector);
    EXPECT_EQ(CloseComponent(clock), kErrNone);
    EXPECT_EQ(LiveComponentInstanceCount(), live);
}

TEST(CodecClock, CallBacksAreCheckedWhenTheOwnerMovesTheTime) {
    ClockedTimeBase t(kCodecClockSubType, 600);
    ComponentInstance clock = t.Clock();
    const TimeRecord zero = At(0, 600);
    // Clock and time base both start at 0 in scale 600, so at rate 1 one number in the steps below
    // serves as the time of both.
    ASSERT_EQ(VYCodecClockSetTime(clock, &zero), kErrNone);
    SetTimeBaseValue(t.tb, 0, 600);

    Runs forward, exact, backward, jump;
    TimeBaseCallBack fwdCb = NewCallBack(t.tb, static_cast<SInt16>(kCallBackAtTime | kCallBackAtInterrupt));
    TimeBaseCallBack exactCb = NewCallBack(t.tb, static_cast<SInt16>(kCallBackAtTime | kCallBackAtInterrupt));
    TimeBaseCallBack bwdCb = NewCallBack(t.tb, static_cast<SInt16>(kCallBackAtTime | kCallBackAtInterrupt));
    TimeBaseCallBack jumpCb = NewCallBack(t.tb, static_cast<SInt16>(kCallBackAtTimeJump | kCallBackAtInterrupt));
    ASSERT_EQ(CallMeWhen(fwdCb, Record, Ref(forward), kTriggerTimeFwd, 300, 600), kErrNone);
    ASSERT_EQ(CallMeWhen(exactCb, Record, Ref(exact), kTriggerTimeFwd, 900, 600), kErrNone);
    ASSERT_EQ(CallMeWhen(bwdCb, Record, Ref(backward), kTriggerTimeBwd, 100, 600), kErrNone);
    ASSERT_EQ(CallMeWhen(jumpCb, Record, Ref(jump), 0, 0, 0), kErrNone);
    // All four are armed by now, yet real time passing must fire none of them, since this clock
    // moves when its owner moves it.
    SleepMs(20);
    EXPECT_EQ(forward.count + exact.count + backward.count + jump.count, 0);

    // The steps build on each other and the counts are running totals. The first move already
    // fires the jump callback. Landing on 900 exactly is enough for the trigger there, and going
    // from 900 back to 50 passes the backward trigger at 100.
    const struct {
        const char* what;
        SInt64 time;  // scale 600
        Fixed rate;
        int forward, exact, backward, jump;
    } steps[] = {
        {"before every trigger", 200, 0x10000, 0, 0, 0, 1},
        {"past the forward one", 400, 0x10000, 1, 0, 0, 1},
        {"exactly on a trigger", 900, 0x10000, 1, 1, 0, 1},
        {"backward past the backward one", 50, -0x10000, 1, 1, 1, 1},
        {"and again: each fires once", 10, -0x10000, 1, 1, 1, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // The direction is set before the time, so it is already in place when the move makes the
        // clock check its callbacks.
        ASSERT_EQ(VYCodecClockSetRate(clock, s.rate), kErrNone);
        const TimeRecord now = At(s.time, 600);
        ASSERT_EQ(VYCodecClockSetTime(clock, &now), kErrNone);
        EXPECT_EQ(Now(t.tb, 600), s.time);
        // Read without a wait: the callbacks have to run before VYCodecClockSetTime returns.
        EXPECT_EQ(forward.count.load(), s.forward);
        EXPECT_EQ(exact.count.load(), s.exact);
        EXPECT_EQ(backward.count.load(), s.backward);
        EXPECT_EQ(jump.count.load(), s.jump);
    }

    // Rate callbacks compare the time base's effective rate.
    Runs faster;
    TimeBaseCallBack rateCb = NewCallBack(t.tb, static_cast<SInt16>(kCallBackAtRate | kCallBackAtInterrupt));
    // The threshold 0x18000 is 1.5 in 16.16 fixed point. A rate of 0x14000 (1.25) stays below it
    // and 0x20000 (2) passes it. The codec clock itself is still set to run backward from the last
    // step.
    ASSERT_EQ(CallMeWhen(rateCb, Record, Ref(faster), kTriggerRateGT, 0x18000, 0), kErrNone);
    SetTimeBaseRate(t.tb, 0x14000);
    EXPECT_EQ(faster.count.load(), 0);
    SetTimeBaseRate(t.tb, 0x20000);
    EXPECT_EQ(faster.count.load(), 1);

    // Cancelled: not fired by a later change.
    Runs cancelled;
    TimeBaseCallBack cancelCb = NewCallBack(t.tb, static_cast<SInt16>(kCallBackAtTimeJump | kCallBackAtInterrupt));
    ASSERT_EQ(CallMeWhen(cancelCb, Record, Ref(cancelled), 0, 0, 0), kErrNone);
    ASSERT_EQ(CancelCallBack(cancelCb), kErrNone);
    // The first step above showed that such a move fires an armed jump callback, so a count of 0
    // here is due to the cancel.
    const TimeRecord later = At(5000, 600);
    ASSERT_EQ(VYCodecClockSetTime(clock, &later), kErrNone);
    EXPECT_EQ(cancelled.count.load(), 0);
    // Disposed before t leaves scope, so the callbacks go before the time base they were made on.
    for (TimeBaseCallBack cb : {fwdCb, exactCb, bwdCb, jumpCb, rateCb, cancelCb})
        DisposeCallBack(cb);
}

}  // namespace
