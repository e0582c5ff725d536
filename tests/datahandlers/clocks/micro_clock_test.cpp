// The microsecond and tick clocks driving real time bases: time at the clock's rate,
// callbacks planned from the time base's rate, time, start and stop, and cancelled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/interfaces/clock_glue.h"
#include "tests/datahandlers/clocks/clock_test_support.h"

namespace {

using namespace clocktest;

// Rate 1 in 16.16 fixed point, so kOne / 2 is 0x8000 and 2 * kOne is 0x20000.
constexpr Fixed kOne = 0x10000;

TEST(MicroClock, AnswersMicrosecondsAndItsSelectorTable) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const size_t live = LiveComponentInstanceCount();
    ComponentInstance clock = nullptr;
    ASSERT_EQ(OpenAComponent(FindClock(kMicrosecondClockSubType), &clock), kErrNone);
    EXPECT_EQ(GetComponentVersion(clock), 0x0001001A);
    TimeRecord t{};
    // The clock's answer is held between two direct readings of Microseconds, so it needs no
    // tolerance as long as both use the same counter.
    const UInt64 before = Microseconds();
    ASSERT_EQ(ClockGetTime(clock, &t), kErrNone);
    EXPECT_EQ(t.scale, 1000000);
    EXPECT_EQ(t.base, nullptr);
    EXPECT_GE(UInt64(WideToInt64(t.value)), before);
    EXPECT_LE(UInt64(WideToInt64(t.value)), Microseconds());
    // Mixes selectors the clock answers with ones it must deny, among them 0.
    const struct {
        SInt16 selector;
        VYStatus canDo;
    } cases[] = {
        {kComponentVersionSelect, 1},
        {kComponentTargetSelect, 0},
        {kClockGetTimeSelect, 1},
        {kClockStartStopChangedSelect, 1},
        {0, 0},
        {kClockGetTimesForRateChangeSelect, 0},
        {kClockUpdateSoundSamplesSelect, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CallComponentCanDo(clock, c.selector), c.canDo) << c.selector;
    EXPECT_EQ(ClockRestartSound(clock), kErrBadComponentSelector);
    EXPECT_EQ(CloseComponent(clock), kErrNone);
    EXPECT_EQ(LiveComponentInstanceCount(), live);
}

TEST(MicroClock, TimeBaseTimeAdvancesAtItsRateAndJumps) {
    ClockedTimeBase t(kMicrosecondClockSubType, 1000000);
    const struct { Fixed rate; } rates[] = {{kOne}, {2 * kOne}, {kOne / 2}, {-kOne}};
    for (const auto& r : rates) {
        // Starting at 10 seconds keeps the backward run of about 100 ms far above 0.
        SetTimeBaseValue(t.tb, 10'000'000, 1000000);
        SetTimeBaseRate(t.tb, r.rate);
        // The host time is read outside the two time-base readings, so it spans slightly more than
        // they do; the tolerance below covers that gap.
        const UInt64 wall0 = Microseconds();
        const SInt64 tb0 = Now(t.tb, 1000000);
        SleepMs(100);
        const SInt64 tb1 = Now(t.tb, 1000000);
        const double wall = double(Microseconds() - wall0);
        // The rate is 16.16 fixed point, so dividing by 65536 gives the factor. For 100 ms at rate
        // 2 the time base should gain 200000 units, give or take 2 percent plus 200, which is
        // 4200. At rate -1 the expected value is negative, hence the abs in the tolerance.
        const double expected = wall * r.rate / 65536.0;
        EXPECT_NEAR(double(tb1 - tb0), expected, std::abs(expected) * 0.02 + 200) << r.rate;
    }
    SetTimeBaseRate(t.tb, kOne);
    // Set in whole seconds and read in thousandths: 42 becomes 42000, and the 20 units of slack
    // allow for time that runs on between the two calls.
    SetTimeBaseValue(t.tb, 42, 1);
    EXPECT_NEAR(double(Now(t.tb, 1000)), 42000.0, 20.0);
}

// One callback request, with where and when it should fire.
struct TimeCase {
    const char* what;
    // 16.16 fixed point; negative plays backward and 0 is stopped.
    Fixed rate;
    SInt32 flags;
    SInt32 triggerMs;  // time-base time; the time base starts at 0
    bool fires;
    // Left at 0 for requests that must not fire; the test then just waits out its fixed margin.
    int expectAfterMs;  // wall time, when it fires
};

// Timed checks on a loaded machine: a callback can fire late because its thread was not
// scheduled, never early or at the wrong place. Each timed check gets three tries; a fault in
// the planning fails all three, a busy machine rarely more than one.
template <class Attempt>
void WithTimingRetries(Attempt attempt) {
    // An attempt returns an empty string on success and otherwise its reason. Each failure
    // overwrites the one before, so the third try's reason is the one reported.
    std::string why;
    for (int i = 0; i < 3; ++i) {
        why = attempt();
        if (why.empty()) return;
    }
    // Not fatal, so a table-driven test goes on with its remaining cases.
    ADD_FAILURE() << why;
}

// Turns a measurement into an attempt's result: empty when it lies within the limits, both ends
// included, else a line such as "fired after: 215.0 ms, wanted 147.0 to 210.0".
std::string Describe(const char* what, double got, double low, double high) {
    if (got >= low && got <= high) return std::string();
    char line[160];
    std::snprintf(line, sizeof line, "%s: %.1f ms, wanted %.1f to %.1f", what, got, low, high);
    return line;
}

TEST(MicroClock, TimeCallBacksFireOnceWhereTheRateTakesThem) {
    // The expected wait is the distance to the trigger divided by the rate: 400 at rate 2 gives
    // 200 ms, 100 at rate 1/2 also gives 200 ms, and -150 at rate -1 gives 150 ms. A trigger whose
    // direction does not match the play direction must stay silent.
    const TimeCase cases[] = {
        {"forward, ahead", kOne, kTriggerTimeFwd, 150, true, 150},
        {"rate 2 halves the wait", 2 * kOne, kTriggerTimeFwd, 400, true, 200},
        {"rate 1/2 doubles it", kOne / 2, kTriggerTimeFwd, 100, true, 200},
        {"already passed fires at once", kOne, kTriggerTimeFwd, -100, true, 0},
        {"backward, playing backward", -kOne, kTriggerTimeBwd, -150, true, 150},
        {"either, playing backward", -kOne, kTriggerTimeEither, -100, true, 100},
        {"backward only, playing forward", kOne, kTriggerTimeBwd, 100, false, 0},
        {"forward, playing backward", -kOne, kTriggerTimeFwd, -100, false, 0},
        {"stopped", 0, kTriggerTimeFwd, 50, false, 0},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.what);
        WithTimingRetries([&]() -> std::string {
            // Each try gets a new time base at 0, so a failed try leaves nothing behind for the
            // next.
            ClockedTimeBase t(kMicrosecondClockSubType);
            SetTimeBaseRate(t.tb, c.rate);
            Runs runs;
            TimeBaseCallBack cb = NewCallBack(t.tb, static_cast<SInt16>(kCallBackAtTime | kCallBackAtInterrupt));
            if (!cb) return "no callback";
            // Taken before the request, because an already passed trigger may fire during
            // CallMeWhen itself. A later reading could exceed firstAt, and the unsigned difference
            // would wrap.
            const UInt64 start = Microseconds();
            std::string why;
            // The failure is noted instead of returned, so the callback is still disposed at the
            // end.
            if (CallMeWhen(cb, Record, Ref(runs), c.flags, c.triggerMs, 1000) != kErrNone)
                why = "CallMeWhen failed";
            // The extra 250 ms reaches well past the latest accepted firing, so a second run, or
            // one from a request that should stay silent, is seen as well.
            SleepMs(c.expectAfterMs + 250);
            const int count = runs.count.load();
            if (why.empty() && count != (c.fires ? 1 : 0)) why = "ran " + std::to_string(count) + " times";
            if (why.empty() && c.fires) {
                const double afterMs = double(runs.firstAt.load() - start) / 1000.0;
                // The time base was already running before start was read, so the measured wait
                // can be slightly short; 3 ms allows for that, and 60 ms for a late thread.
                why = Describe("fired after", afterMs, c.expectAfterMs - 3.0, c.expectAfterMs + 60.0);
            }
            DisposeCallBack(cb);
            return why;
        });
    }
}

TEST(MicroClock, ChangesReplanArmedCallBacks) {
    // Stopped away from the trigger: nothing until the rate comes back.
    WithTimingRetries([]() -> std::string {
        ClockedTimeBase t(kMicrosecondClockSubType);
        Runs runs;
        TimeBaseCallBack cb = NewCallBack(t.tb, static_cast<SInt16>(kCallBackAtTime | kCallBackAtInterrupt));
        if (CallMeWhen(cb, Record, Ref(runs), kTriggerTimeFwd, 200, 1000) != kErrNone)
            return "CallMeWhen failed";
        SleepMs(50);
        // Stops around 50 ms, with about 150 ms still to go.
        SetTimeBaseRate(t.tb, 0);
        // Where the time base stopped: the wait after the restart is what is left of 200 ms.
        const double stoppedAt = double(Now(t.tb, 1000000)) / 1000.0;
        // Longer than the wait that was left, so a timer still armed from the old plan would fire
        // here and be noticed.
        SleepMs(300);
        std::string why;
        if (runs.count.load() != 0) why = "ran while stopped";
        const UInt64 resumed = Microseconds();
        SetTimeBaseRate(t.tb, kOne);
        if (why.empty() && !WaitForRuns(runs, 1, 1000)) why = "never ran after the restart";
        // What is left has a meaning only if the stop came before the trigger. Stopped at 51.3 ms,
        // 148.7 ms remain and a run 145.7 to 188.7 ms after the restart is accepted.
        if (why.empty() && stoppedAt < 200.0) {
            const double left = 200.0 - stoppedAt;
            why = Describe("ran after the restart", double(runs.firstAt.load() - resumed) / 1000.0,
                           left - 3.0, left + 40.0);
        }
        DisposeCallBack(cb);
        return why;
    });
    // Stopped on the trigger (time in tenths of a second reads 3 from 0.25 s on): that is the
    // moment it waited for.
    WithTimingRetries([]() -> std::string {
        // At scale 10 a unit lasts 100 ms and readings are rounded: the trigger 3 lies at 300 ms,
        // but the time base already reads 3 from 250 ms.
        ClockedTimeBase t(kMicrosecondClockSubType, 10);
        Runs runs;
        TimeBaseCallBack cb = NewCallBack(t.tb, static_cast<SInt16>(kCallBackAtTime | kCallBackAtInterrupt));
        if (CallMeWhen(cb, Record, Ref(runs), kTriggerTimeFwd, 3, 10) != kErrNone) return "CallMeWhen failed";
        // 270 ms lies between those two moments, so the reading equals the trigger while the timer
        // has not come due.
        SleepMs(270);
        if (runs.count.load() != 0) {
            DisposeCallBack(cb);
            return "ran before its time";
        }
        // This stop must fire the callback before it returns; the count below is read without
        // waiting.
        SetTimeBaseRate(t.tb, 0);
        const SInt64 stoppedAt = Now(t.tb, 10);
        std::string why;
        // A sleep that overran to 350 ms or more would read 4, and the try would then say nothing
        // about stopping on the trigger.
        if (stoppedAt != 3) {
            why = "stopped at " + std::to_string(stoppedAt) + " tenths, not on the trigger";
        } else if (runs.count.load() != 1) {
            why = "did not run on stopping at its time";
        } else {
            // Carries the wall time past the 300 ms for which the callback was first planned, so a
            // leftover timer would show up as a second run.
            SleepMs(100);
            if (runs.count.load() != 1) why = "ran again";
        }
        DisposeCallBack(cb);
        return why;
    });
    // A jump past the trigger fires it; a jump back before it re-arms it.
    WithTimingRetries([]() -> std::string {
        ClockedTimeBase t(kMicrosecondClockSubType);
        Runs ahead, jumped;
        // The two triggers lie on either side of the coming jump to 9,900: 'jump' at 5,000 is
        // skipped over, 'late' at 10,000 is still ahead.
        TimeBaseCallBack late = NewCallBack(t.tb, static_cast<SInt16>(kCallBackAtTime | kCallBackAtInterrupt));
        TimeBaseCallBack jump = NewCallBack(t.tb, static_cast<SInt16>(kCallBackAtTime | kCallBackAtInterrupt));
        std::string why;
        if (CallMeWhen(late, Record, Ref(ahead), kTriggerTimeFwd, 10'000, 1000) != kErrNone ||
            CallMeWhen(jump, Record, Ref(jumped), kTriggerTimeFwd, 5'000, 1000) != kErrNone)
            why = "CallMeWhen failed";
        // Read before the jump, so the time spent in the call counts towards the wait. The later
        // trigger is 10,000 - 9,900 = 100 ms away, and 97 to 140 ms is accepted.
        const UInt64 jumpedAt = Microseconds();
        SetTimeBaseValue(t.tb, 9'900, 1000);  // 'jump' passed; 'late' now 100 ms away
        if (why.empty() && !WaitForRuns(jumped, 1, 200)) why = "the passed trigger did not run";
        if (why.empty() && !WaitForRuns(ahead, 1, 500)) why = "the later trigger did not run";
        if (why.empty())
            why = Describe("the later trigger ran after", double(ahead.firstAt.load() - jumpedAt) / 1000.0,
                           97.0, 140.0);
        DisposeCallBack(late);
        DisposeCallBack(jump);
        return why;
    });
}

TEST(MicroClock, ExtremesCallBacksAtStartAndStop) {
    // Playing forward runs into the stop time and playing backward into the start time; a request
    // for the opposite end must not fire.
    const struct {
        const char* what;
        Fixed rate;
        SInt32 flags;
        bool fires;
    } cases[] = {
        {"at stop, forward", kOne, kTriggerAtStop, true},
        {"at start, backward", -kOne, kTriggerAtStart, true},
        {"at stop only, backward", -kOne, kTriggerAtStop, false},
        {"at start only, forward", kOne, kTriggerAtStart, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClockedTimeBase t(kMicrosecondClockSubType);
        // The limits lie 120 ms to each side of 0, so at rate 1 or -1 the end being approached is
        // 120 ms away.
        TimeRecord start{Int64ToWide(-120), 1000, nullptr}, stop{Int64ToWide(120), 1000, nullptr};
        SetTimeBaseStartTime(t.tb, &start);
        SetTimeBaseStopTime(t.tb, &stop);
        // The time base has been running since it was constructed; this puts it back in the middle
        // of the new range.
        SetTimeBaseValue(t.tb, 0, 1000);
        SetTimeBaseRate(t.tb, c.rate);
        Runs runs;
        TimeBaseCallBack cb = NewCallBack(t.tb, static_cast<SInt16>(kCallBackAtExtremes | kCallBackAtInterrupt));
        const UInt64 armed = Microseconds();
        ASSERT_EQ(CallMeWhen(cb, Record, Ref(runs), c.flags, 0, 0), kErrNone);
        SleepMs(350);
        EXPECT_EQ(runs.count.load(), c.fires ? 1 : 0);
        // Without a run firstAt is still 0, and the unsigned subtraction would give a huge number,
        // so the timing is checked only after exactly one run.
        if (c.fires && runs.count.load() == 1) {
            EXPECT_NEAR(double(runs.firstAt.load() - armed) / 1000.0, 120.0, 50.0);
        }
        DisposeCallBack(cb);
    }
    // Moving the stop time re-plans the callback.
    ClockedTimeBase t(kMicrosecondClockSubType);
    // At 5 seconds the stop is far beyond the 500 ms the test waits below, so a run within that
    // wait can come only from the new plan made when the stop moves to 100 ms.
    TimeRecord stop{Int64ToWide(5'000), 1000, nullptr};
    SetTimeBaseStopTime(t.tb, &stop);
    Runs runs;
    TimeBaseCallBack cb = NewCallBack(t.tb, static_cast<SInt16>(kCallBackAtExtremes | kCallBackAtInterrupt));
    ASSERT_EQ(CallMeWhen(cb, Record, Ref(runs), kTriggerAtStop, 0, 0), kErrNone);
    // Read before the stop time changes, so the run cannot precede it unless the callback fired on
    // its old plan.
    const UInt64 moved = Microseconds();
    stop.value = Int64ToWide(100);
    SetTimeBaseStopTime(t.tb, &stop);
    ASSERT_TRUE(WaitForRuns(runs, 1, 500));
    EXPECT_NEAR(double(runs.firstAt.load() - moved) / 1000.0, 100.0, 50.0);
    DisposeCallBack(cb);
}

TEST(MicroClock, RateAndTimeJumpCallBacks) {
    // The time base starts at rate 1 and each request names rate 2 as the value to compare with.
    // The new rate decides: 3 is greater than 2 and fires kTriggerRateGT, while 2 itself does not.
    const struct {
        SInt32 flags;
        Fixed newRate;
        bool fires;
    } cases[] = {
        {kTriggerRateChange, kOne / 2, true},    {kTriggerRateLT, kOne / 2, true},
        {kTriggerRateLT, 2 * kOne, false},       {kTriggerRateGT, 3 * kOne, true},
        {kTriggerRateGT, 2 * kOne, false},       {kTriggerRateEqual, 2 * kOne, true},
        {kTriggerRateLTE, 2 * kOne, true},       {kTriggerRateGTE, kOne / 2, false},
        {kTriggerRateNotEqual, 2 * kOne, false}, {kTriggerRateNotEqual, 3 * kOne, true},
        {kTriggerRateNever, 3 * kOne, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " rate " << c.newRate);
        ClockedTimeBase t(kMicrosecondClockSubType);
        Runs runs;
        TimeBaseCallBack cb = NewCallBack(t.tb, static_cast<SInt16>(kCallBackAtRate | kCallBackAtInterrupt));
        ASSERT_EQ(CallMeWhen(cb, Record, Ref(runs), c.flags, 2 * kOne, 0), kErrNone);
        SetTimeBaseRate(t.tb, c.newRate);
        // Read without a wait, so a matching callback has to run before SetTimeBaseRate returns.
        EXPECT_EQ(runs.count.load(), c.fires ? 1 : 0);
        // Raises the rate by 1/65536 to offer a second chance to fire. Some requests silent so far
        // now match, such as kTriggerRateNotEqual after rate 2, so the check allows 0 or 1 runs
        // and not a repeat.
        SetTimeBaseRate(t.tb, c.newRate + 1);
        EXPECT_LE(runs.count.load(), 1);  // once per request
        DisposeCallBack(cb);
    }
    ClockedTimeBase t(kMicrosecondClockSubType);
    Runs runs;
    TimeBaseCallBack cb = NewCallBack(t.tb, static_cast<SInt16>(kCallBackAtTimeJump | kCallBackAtInterrupt));
    ASSERT_EQ(CallMeWhen(cb, Record, Ref(runs), 0, 0, 0), kErrNone);
    // A rate change alone is no time jump; the callback has to wait until the time is set.
    SetTimeBaseRate(t.tb, 2 * kOne);
    EXPECT_EQ(runs.count.load(), 0);
    SetTimeBaseValue(t.tb, 777, 1000);
    EXPECT_EQ(runs.count.load(), 1);
    DisposeCallBack(cb);
}

TEST(MicroClock, CancelledCallBacksNeverFire) {
    ClockedTimeBase t(kMicrosecondClockSubType);
    constexpr int kCount = 40;
    constexpr SInt64 kLead = 300;  // ms between asking and the first trigger
    std::vector<std::unique_ptr<Runs>> runs;
    std::vector<TimeBaseCallBack> cbs;
    for (int i = 0; i < kCount; ++i) {
        cbs.push_back(NewCallBack(t.tb, static_cast<SInt16>(kCallBackAtTime | kCallBackAtInterrupt |
                                                            (i % 2 ? kCallBackAtDeferredTask : 0))));
        ASSERT_NE(cbs.back(), nullptr);
    }
    // The cancels must come before the triggers; on a loaded machine a round whose cancels were
    // late proves nothing, so it is tried again.
    bool judged = false;
    for (int attempt = 0; attempt < 3 && !judged; ++attempt) {
        runs.clear();
        // The triggers fall on base to base + 4, about 300 ms ahead, which leaves room to arm all
        // 40 and cancel 30 of them.
        const SInt64 base = Now(t.tb, 1000) + kLead;
        for (int i = 0; i < kCount; ++i) {
            runs.push_back(std::make_unique<Runs>());
            // Odd ones on deferred tasks, so both ways of firing are cancelled.
            ASSERT_EQ(CallMeWhen(cbs[i], Record, Ref(*runs.back()), kTriggerTimeFwd,
                                 static_cast<SInt32>(base + i % 5), 1000),
                      kErrNone);
        }
        // Cancels the 20 even ones, which fire without a deferred task.
        for (int i = 0; i < kCount; i += 2)
            EXPECT_EQ(CancelCallBack(cbs[i]), kErrNone);
        // Cancels 1, 5, 9 and so on, ten of the deferred ones. The ten with i % 4 == 3 stay armed
        // and must each run once, which proves that the triggers did come.
        for (int i = 1; i < kCount; i += 4)
            EXPECT_EQ(CancelCallBack(cbs[i]), kErrNone);
        // Read after the last cancel: if the time base is still before the earliest trigger, all
        // cancels came in time.
        const bool inTime = Now(t.tb, 1000) < base;
        // Waits by the time base instead of one long sleep, until about 150 ms past the last
        // trigger, so late firings are counted too.
        while (Now(t.tb, 1000) < base + 5 + 150)
            SleepMs(20);
        if (!inTime) {
            // The next attempt destroys the Runs these requests point to, so nothing may stay
            // armed when it starts.
            for (int i = 0; i < kCount; ++i)
                CancelCallBack(cbs[i]);
            continue;
        }
        judged = true;
        for (int i = 0; i < kCount; ++i) {
            // Mirrors the two cancel loops above and must change along with them.
            const bool cancelled = i % 2 == 0 || i % 4 == 1;
            EXPECT_EQ(runs[i]->count.load(), cancelled ? 0 : 1) << i;
        }
    }
    EXPECT_TRUE(judged) << "the cancels never came before the triggers";
    // A cancelled callback can be asked again, and fires then.
    Runs again;
    // A fresh Runs is used, so the run seen here belongs to the new request, 20 ms ahead.
    ASSERT_EQ(CallMeWhen(cbs[0], Record, Ref(again), kTriggerTimeFwd, Now(t.tb, 1000) + 20, 1000), kErrNone);
    EXPECT_TRUE(WaitForRuns(again, 1, 500));
    for (TimeBaseCallBack cb : cbs)
        DisposeCallBack(cb);
    EXPECT_EQ(MicroClockPendingFreeCount(), 0u);
}

// Disposes its own callback from inside its procedure.
void DisposeSelf(TimeBaseCallBack cb, RefConType refCon) {
    // The procedure is still running on behalf of cb, so the clock can free it only after the
    // return. The counter goes up after the dispose call and is reached through refCon, not
    // through cb.
    DisposeCallBack(cb);
    reinterpret_cast<Runs*>(refCon)->count.fetch_add(1);
}

TEST(MicroClock, ACallBackDisposedFromItsOwnProcedureIsFreedAfterIt) {
    ClockedTimeBase t(kMicrosecondClockSubType);
    // Tries both ways a callback can run: without and with a deferred task.
    for (SInt16 run : {SInt16(0), SInt16(kCallBackAtDeferredTask)}) {
        Runs runs;
        TimeBaseCallBack cb = NewCallBack(t.tb, static_cast<SInt16>(kCallBackAtTime | kCallBackAtInterrupt | run));
        ASSERT_NE(cb, nullptr);
        ASSERT_EQ(CallMeWhen(cb, DisposeSelf, Ref(runs), kTriggerTimeFwd, Now(t.tb, 1000) + 10, 1000), kErrNone);
        ASSERT_TRUE(WaitForRuns(runs, 1, 500));
        // The count rises before the procedure has returned. The pause gives the clock time to
        // come back from it and free the callback before the pending count is read.
        SleepMs(20);
        EXPECT_EQ(MicroClockPendingFreeCount(), 0u);
    }
}

TEST(MicroClock, LatenessOverAHundredCallBacks) {
    ClockedTimeBase t(kMicrosecondClockSubType, 1000000);
    constexpr int kCount = 100;
    std::vector<std::unique_ptr<Runs>> runs;
    std::vector<TimeBaseCallBack> cbs;
    std::vector<UInt64> due;
    // Read back to back with the host time to tie the two together: at rate 1 and scale 1000000
    // the same offset applies to both. The small gap between the readings can make a callback look
    // slightly early.
    const SInt64 base = Now(t.tb, 1000000);
    const UInt64 wallBase = Microseconds();
    for (int i = 0; i < kCount; ++i) {
        runs.push_back(std::make_unique<Runs>());
        cbs.push_back(NewCallBack(t.tb, static_cast<SInt16>(kCallBackAtTime | kCallBackAtInterrupt)));
        // The last trigger is at 20,000 + 99 * 1,500 = 168,500 microseconds.
        const SInt64 offset = 20'000 + i * 1'500;  // every 1.5 ms from 20 ms on
        due.push_back(wallBase + UInt64(offset));
        ASSERT_EQ(CallMeWhen(cbs.back(), Record, Ref(*runs.back()), kTriggerTimeFwd, SInt32(base + offset),
                             1000000),
                  kErrNone);
    }
    // 420 ms in all, about 250 ms past the last trigger.
    SleepMs(20 + kCount * 2 + 200);
    std::vector<double> lateness;
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(runs[i]->count.load(), 1) << i;
        // Both times become doubles before the subtraction; an early run would wrap around in
        // unsigned arithmetic instead of giving a negative lateness.
        lateness.push_back((double(runs[i]->firstAt.load()) - double(due[i])) / 1000.0);
    }
    std::sort(lateness.begin(), lateness.end());
    // With 100 sorted values this takes index 50, the upper of the two middle ones.
    const double median = lateness[kCount / 2], worst = lateness.back();
    std::printf("callback lateness over %d callbacks: median %.3f ms, worst %.3f ms, earliest %.3f ms\n",
                kCount, median, worst, lateness.front());
    EXPECT_GT(lateness.front(), -1.0);  // never early beyond the time base's own rounding
    // The median is held tighter than the worst case, since a single late thread should not fail
    // the test but general lateness should.
    EXPECT_LT(median, 5.0);
    EXPECT_LT(worst, 50.0);
    for (TimeBaseCallBack cb : cbs)
        DisposeCallBack(cb);
}

TEST(TickClock, SixtyUnitsPerSecondAndCallBacksThroughTheMicrosecondClock) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const size_t live = LiveComponentInstanceCount();
    {
        ComponentInstance clock = nullptr;
        ASSERT_EQ(OpenAComponent(FindClock(kTickClockSubType), &clock), kErrNone);
        EXPECT_EQ(GetComponentVersion(clock), 0x00010018);
        TimeRecord tr{};
        ASSERT_EQ(ClockGetTime(clock, &tr), kErrNone);
        EXPECT_EQ(tr.scale, 60);
        // The clock and TickCount are read one after the other, so a tick may pass in between.
        EXPECT_NEAR(double(WideToInt64(tr.value)), double(TickCount()), 1.0);
        // Selectors it does not answer go to the clock it opened.
        EXPECT_EQ(CallComponentCanDo(clock, kClockCallMeWhenSelect), 1);
        EXPECT_EQ(CallComponentCanDo(clock, kClockGetTimeSelect), 1);
        EXPECT_EQ(CloseComponent(clock), kErrNone);
    }
    {
        ClockedTimeBase t(kTickClockSubType, 60);
        // Against the wall time that truly passed: a loaded machine can oversleep by many ticks.
        const UInt64 wall0 = Microseconds();
        const SInt64 t0 = Now(t.tb, 60);
        SleepMs(500);
        const SInt64 t1 = Now(t.tb, 60);
        // Microseconds turned into ticks: 500 ms are 30. Both readings are whole ticks, so the
        // difference may be off by a tick or so.
        const double passed = double(Microseconds() - wall0) * 60.0 / 1e6;
        EXPECT_NEAR(double(t1 - t0), passed, 2.0);
        // A lower limit of its own: the sleep lasts at least 500 ms, so close to 30 ticks must
        // have been counted.
        EXPECT_GE(t1 - t0, 28);
        Runs runs;
        TimeBaseCallBack cb = NewCallBack(t.tb, static_cast<SInt16>(kCallBackAtTime | kCallBackAtInterrupt));
        ASSERT_NE(cb, nullptr);
        // Six ticks are 100 ms, well within the 400 ms waited below.
        ASSERT_EQ(CallMeWhen(cb, Record, Ref(runs), kTriggerTimeFwd, SInt32(Now(t.tb, 60) + 6), 60), kErrNone);
        EXPECT_TRUE(WaitForRuns(runs, 1, 400));
        DisposeCallBack(cb);
    }
    // Both blocks have ended, so the clock opened directly, the time base's master clock and the
    // clocks they opened for their callbacks must all be closed again.
    EXPECT_EQ(LiveComponentInstanceCount(), live);
}

}  // namespace
