// Callbacks the host schedules on its callback thread: times crossed forwards and
// backwards, rate changes, time jumps, extremes; how each kind runs; cancel and
// dispose against a running or queued callback; tasks on the callback thread; the
// idle loop's wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/threads/threads.h"
#include "host/timebase/idle_manager.h"
#include "host/timebase/timebase.h"
#include "tests/support/test_clock.h"

namespace {

using namespace std::chrono_literals;

// The bound only ends a wait for what never comes: a loaded machine may hold a thread for seconds.
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds bound = 60000ms) {
    // The deadline is fixed once, on a clock that never steps back. The predicate is tried before
    // the deadline is looked at, so a condition that already holds returns true without sleeping,
    // even with a bound of zero.
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

// Longer than the callback thread's look at a clock it cannot predict (50 ms).
constexpr auto kQuiet = 250ms;

// Filled in by Record on whichever thread runs the callback and read by the test thread, hence the
// atomics. It is handed over as a raw pointer, so it has to outlive the callback that writes to
// it.
struct Runs {
    std::atomic<int> count{0};
    std::atomic<TSThread> thread{0};
    std::atomic<SInt64> timeAtRun{0};  // the time base's time in ms when it ran
};

void Record(TimeBaseCallBack cb, RefConType refCon) {
    auto* r = reinterpret_cast<Runs*>(refCon);
    r->thread = TSGetCurrentThread();
    TimeRecord tr{};
    GetTimeBaseTime(GetCallBackTimeBase(cb), 1000, &tr);
    r->timeAtRun = WideToInt64(tr.value);
    // The count goes up last: a test that sees the new count also sees the thread and time stored
    // for that run.
    ++r->count;
}

RefConType Ref(void* p) {
    return reinterpret_cast<RefConType>(p);
}

// A time base on the hand-moved clock: callbacks are the host's to schedule.
TimeBase HandTimeBase(SInt64 startMs, Fixed rate) {
    // The caller owns the result and disposes it. The position is set before the requested rate,
    // so play at that rate begins from startMs.
    TimeBase tb = NewTimeBase();
    SetTimeBaseMasterClock(tb, TestClock::Get().WithoutCallBacks(), nullptr);
    SetTimeBaseValue(tb, static_cast<TimeValue>(startMs), 1000);
    SetTimeBaseRate(tb, rate);
    return tb;
}

// ---- Times crossed ---------------------------------------------------------------

TEST(HostCallBacks, TimesCrossedForwardsAndBackwards) {
    // Each row is start plus rate times advance, compared with the trigger. Backward, crossed:
    // 2000 - 1500 = 500, which is past 1000 going down. Rate 2: 600 ms of clock gives 1200, past
    // 1000. Rate 1/2: 1500 ms gives only 750, so nothing may fire.
    struct Case {
        const char* what;
        SInt64 startMs;
        Fixed rate;
        SInt32 triggerMs;
        SInt32 flags;
        SInt64 advanceMs;
        bool fires;
    } cases[] = {
        {"forward, crossed", 0, kFixed1, 1000, kTriggerTimeFwd, 1500, true},
        {"forward, not yet reached", 0, kFixed1, 1000, kTriggerTimeFwd, 500, false},
        {"backward, crossed", 2000, -kFixed1, 1000, kTriggerTimeBwd, 1500, true},
        {"backward only, playing forwards", 0, kFixed1, 500, kTriggerTimeBwd, 1000, false},
        {"forward only, playing backwards", 2000, -kFixed1, 1000, kTriggerTimeFwd, 1500, false},
        {"either, playing backwards", 2000, -kFixed1, 1000, kTriggerTimeEither, 1500, true},
        {"already passed in the direction of play fires at once", 2000, kFixed1, 1000, kTriggerTimeFwd, 0,
         true},
        {"passed, but against the direction of play", 0, kFixed1, -1000, kTriggerTimeBwd, 0, false},
        {"rate 2 gets there in half the time", 0, 2 * kFixed1, 1000, kTriggerTimeFwd, 600, true},
        {"rate 1/2 does not", 0, 0x8000, 1000, kTriggerTimeFwd, 1500, false},
        {"stopped", 0, 0, 1000, kTriggerTimeEither, 5000, false},
        {"in another scale: 3 s at scale 1", 0, kFixed1, 3, kTriggerTimeFwd, 3100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimeBase tb = HandTimeBase(c.startMs, c.rate);
        TimeBaseCallBack cb = NewCallBack(tb, static_cast<SInt16>(kCallBackAtTime | kCallBackAtInterrupt));
        ASSERT_NE(cb, nullptr);
        Runs runs;
        // A trigger of 3 marks the one row given in whole seconds: 3 at scale 1 is 3000 ms, and
        // the row advances 3100. A new row that uses 3 as its trigger would be read in seconds as
        // well.
        const VYTimeScale scale = c.triggerMs == 3 ? 1 : 1000;
        ASSERT_EQ(CallMeWhen(cb, Record, Ref(&runs), c.flags, c.triggerMs, scale), kErrNone);
        // The clock is advanced in microseconds, so the milliseconds of the table are multiplied
        // by 1000. An advance of 0 leaves only the act of arming to fire the callback.
        TestClock::Get().Advance(c.advanceMs * 1000);
        if (c.fires) {
            EXPECT_TRUE(WaitUntil([&] { return runs.count > 0; }));
        } else {
            // Nothing can be waited for when no run is expected, so the test sits out a span
            // longer than the callback thread's look at the clock; a wrong run would show by then.
            std::this_thread::sleep_for(kQuiet);
        }
        // Leaves a moment for a wrong second run to turn up before the count is compared with
        // exactly 1.
        std::this_thread::sleep_for(5ms);
        EXPECT_EQ(runs.count, c.fires ? 1 : 0);  // once per CallMeWhen
        // Disposed before runs goes out of scope at the end of the pass, because Record writes
        // through a bare pointer to it.
        DisposeCallBack(cb);
        DisposeTimeBase(tb);
    }
}

// Uses the clock a new time base comes with instead of the hand-moved one, so real time has to
// pass before the callback is due.
TEST(HostCallBacks, TimeOnTheHostClockFiresWhenReached) {
    TimeBase tb = NewTimeBase();
    SetTimeBaseValue(tb, 0, 1000);
    // Taken before the time base starts to move, so a thread descheduled between the two
    // cannot make the callback look early.
    const auto start = std::chrono::steady_clock::now();
    SetTimeBaseRate(tb, 2 * kFixed1);
    TimeBaseCallBack cb = NewCallBack(tb, static_cast<SInt16>(kCallBackAtTime | kCallBackAtInterrupt));
    Runs runs;
    ASSERT_EQ(CallMeWhen(cb, Record, Ref(&runs), kTriggerTimeFwd, 200, 1000), kErrNone);
    ASSERT_TRUE(WaitUntil([&] { return runs.count > 0; }));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(runs.timeAtRun, 200);  // not early
    // 200 ms at rate 2 take 100 ms of real time; the bound of 95 leaves 5 ms of slack between the
    // two clocks.
    EXPECT_GE(elapsed, 95ms);        // 200 ms of time-base time at rate 2 (how late depends on the load)
    // Armed again inside its own procedure's reach: a second time, later.
    ASSERT_EQ(CallMeWhen(cb, Record, Ref(&runs), kTriggerTimeFwd, 260, 1000), kErrNone);
    // The count is not reset between the two armings, so the second run is the one that takes it
    // above 1. If 260 has already gone by when the callback is armed, it fires at once and the
    // check on its time still holds.
    ASSERT_TRUE(WaitUntil([&] { return runs.count > 1; }));
    EXPECT_GE(runs.timeAtRun, 260);
    DisposeCallBack(cb);
    DisposeTimeBase(tb);
}

// ---- Rates, jumps, extremes -------------------------------------------------------

// A looping time base (0 to 1000 ms) jumps back at its stop time: a time-jump callback armed in one
// pass fires once the next pass begins, not before; a palindrome turns instead, which its rate
// callbacks hear.
TEST(HostCallBacks, LoopsJumpAndPalindromesTurn) {
    struct Case {
        const char* what;
        SInt32 flags;
        SInt16 kind;
        SInt32 trigger;          // CallMeWhen flags
        // Both rows start at 300: the first advance gives 900, short of the stop at 1000, and the
        // second would give 1400, so the end is passed by 400 ms.
        SInt64 firstMs, thenMs;  // advances: not yet at the end, then past it
    } cases[] = {
        {"loop: jump at the stop", kLoopTimeBase, kCallBackAtTimeJump, 0, 600, 500},
        {"palindrome: rate turns at the stop", kLoopTimeBase | kPalindromeLoopTimeBase, kCallBackAtRate,
         kTriggerRateLT, 600, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimeBase tb = HandTimeBase(300, kFixed1);
        // Bounds and flags are in place before the callback is armed, so only the two advances
        // below can set it off.
        TimeRecord start{Int64ToWide(0), 1000, nullptr}, stop{Int64ToWide(1000), 1000, nullptr};
        SetTimeBaseStartTime(tb, &start);
        SetTimeBaseStopTime(tb, &stop);
        SetTimeBaseFlags(tb, c.flags);
        TimeBaseCallBack cb = NewCallBack(tb, static_cast<SInt16>(c.kind | kCallBackAtInterrupt));
        ASSERT_NE(cb, nullptr);
        Runs runs;
        // For the palindrome the first zero is the trigger rate: turning takes the rate from 1 to
        // -1, which is less than 0. The loop row passes no flags at all, as a time jump has
        // nothing to compare.
        ASSERT_EQ(CallMeWhen(cb, Record, Ref(&runs), c.trigger, 0, 0), kErrNone);
        TestClock::Get().Advance(c.firstMs * 1000);  // at 900
        std::this_thread::sleep_for(kQuiet);
        EXPECT_EQ(runs.count, 0);
        TestClock::Get().Advance(c.thenMs * 1000);  // past 1000
        EXPECT_TRUE(WaitUntil([&] { return runs.count > 0; }));
        std::this_thread::sleep_for(5ms);
        EXPECT_EQ(runs.count, 1);
        DisposeCallBack(cb);
        DisposeTimeBase(tb);
    }
}

// The rate being set is what counts, compared as a signed number: -1 is not greater than 1, and -2
// differs from 2. In these fixed-point values 0x8000 is 1/2 and 0x4000 is 1/4.
TEST(HostCallBacks, RateChangesComparedWithTheTriggerRate) {
    struct Case {
        const char* what;
        SInt32 flags;
        Fixed trigger;
        Fixed newRate;
        bool fires;
    } cases[] = {
        {"any change", kTriggerRateChange, 0, 2 * kFixed1, true},
        {"less: yes", kTriggerRateLT, kFixed1, 0x8000, true},
        {"less: no", kTriggerRateLT, kFixed1, 2 * kFixed1, false},
        {"greater: yes", kTriggerRateGT, kFixed1, 2 * kFixed1, true},
        {"greater: no", kTriggerRateGT, kFixed1, -kFixed1, false},
        {"equal: yes", kTriggerRateEqual, 0, 0, true},
        {"equal: no", kTriggerRateEqual, 0, 0x8000, false},
        {"less or equal at the rate", kTriggerRateLTE, 0x8000, 0x8000, true},
        {"greater or equal below", kTriggerRateGTE, 0x8000, 0x4000, false},
        {"not equal", kTriggerRateNotEqual, 2 * kFixed1, -2 * kFixed1, true},
        {"not equal, landing on it", kTriggerRateNotEqual, 2 * kFixed1, 2 * kFixed1, false},
        {"never", kTriggerRateNever, 0, 3 * kFixed1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimeBase tb = HandTimeBase(0, kFixed1);
        TimeBaseCallBack cb = NewCallBack(tb, kCallBackAtRate);
        Runs runs;
        // For a rate callback the argument that otherwise holds a time carries the trigger rate,
        // and the scale is 0.
        ASSERT_EQ(CallMeWhen(cb, Record, Ref(&runs), c.flags, c.trigger, 0), kErrNone);
        // The row for greater or equal shows why this matters: the current rate 1 is above its
        // trigger of 1/2, so comparing without first checking for a change would fire here and
        // break the expected count of 0.
        SetTimeBaseRate(tb, kFixed1);  // no change: never fires
        SetTimeBaseRate(tb, c.newRate);
        if (c.fires) {
            EXPECT_TRUE(WaitUntil([&] { return runs.count > 0; }));
            // Adding 1 is the smallest step a Fixed can take, yet still a change. It is made only
            // after the first run has been seen, so a second run could come only from a callback
            // left armed.
            SetTimeBaseRate(tb, c.newRate + 1);  // one-shot: a second change finds it disarmed
        }
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(runs.count, c.fires ? 1 : 0);
        DisposeCallBack(cb);
        DisposeTimeBase(tb);
    }
}

// The slave's own rate and value are left alone once its callbacks are armed; both runs must come
// from changes made to the master.
TEST(HostCallBacks, ChangesOfAMasterReachTheSlavesCallBacks) {
    TimeBase master = HandTimeBase(0, kFixed1);
    TimeBase slave = NewTimeBase();
    SetTimeBaseMasterTimeBase(slave, master, nullptr);
    SetTimeBaseRate(slave, 2 * kFixed1);
    TimeBaseCallBack rate = NewCallBack(slave, kCallBackAtRate);
    TimeBaseCallBack jump = NewCallBack(slave, kCallBackAtTimeJump);
    Runs rateRuns, jumpRuns;
    // Armed for exactly -1, the rate the slave ends up with, which is neither its own setting of 2
    // nor the master's -1/2.
    CallMeWhen(rate, Record, Ref(&rateRuns), kTriggerRateEqual, -kFixed1, 0);
    CallMeWhen(jump, Record, Ref(&jumpRuns), 0, 0, 0);
    SetTimeBaseRate(master, -0x8000);  // slave: 2 * -1/2 = -1
    EXPECT_TRUE(WaitUntil([&] { return rateRuns.count > 0; }));
    // Setting the master to 5000 moves the slave's time abruptly too, which its jump callback must
    // hear.
    SetTimeBaseValue(master, 5000, 1000);
    EXPECT_TRUE(WaitUntil([&] { return jumpRuns.count > 0; }));
    DisposeCallBack(rate);
    DisposeCallBack(jump);
    // The slave goes before the master it follows.
    DisposeTimeBase(slave);
    DisposeTimeBase(master);
}

TEST(HostCallBacks, ExtremesAndStoppingOnTheTime) {
    struct Case {
        const char* what;
        SInt64 startMs;
        Fixed rate;
        SInt32 flags;
        bool fires;
    } cases[] = {
        {"at stop, playing forwards", 500, kFixed1, kTriggerAtStop, true},
        {"at stop only, playing backwards", 500, -kFixed1, kTriggerAtStop, false},
        {"at start, playing backwards", 500, -kFixed1, kTriggerAtStart, true},
        {"both, playing backwards", 500, -kFixed1, kTriggerAtStart | kTriggerAtStop, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Created at rate 0 so that the start and stop times are set while it stands still at 500;
        // the row's rate is applied afterwards.
        TimeBase tb = HandTimeBase(c.startMs, 0);
        TimeRecord start{Int64ToWide(0), 1000, nullptr}, stop{Int64ToWide(1000), 1000, nullptr};
        SetTimeBaseStartTime(tb, &start);
        SetTimeBaseStopTime(tb, &stop);
        SetTimeBaseRate(tb, c.rate);
        TimeBaseCallBack cb = NewCallBack(tb, static_cast<SInt16>(kCallBackAtExtremes | kCallBackAtInterrupt));
        Runs runs;
        ASSERT_EQ(CallMeWhen(cb, Record, Ref(&runs), c.flags, 0, 0), kErrNone);
        // One second from 500 would lead to 1500 or -500, so either end is overrun by 500 ms.
        TestClock::Get().Advance(1'000'000);
        if (c.fires) {
            ASSERT_TRUE(WaitUntil([&] { return runs.count > 0; }));
            // The time is exact, not merely close, because the time base stays pinned at the end
            // it ran into.
            EXPECT_EQ(runs.timeAtRun, c.rate > 0 ? 1000 : 0);
        } else {
            std::this_thread::sleep_for(kQuiet);
            EXPECT_EQ(runs.count, 0);
        }
        DisposeCallBack(cb);
        DisposeTimeBase(tb);
    }

    // A time beyond the stop time is never reached: the time base stays pinned short of it.
    {
        TimeBase pinned = HandTimeBase(0, kFixed1);
        TimeRecord stop{Int64ToWide(1000), 1000, nullptr};
        SetTimeBaseStopTime(pinned, &stop);
        TimeBaseCallBack cb = NewCallBack(pinned, static_cast<SInt16>(kCallBackAtTime | kCallBackAtInterrupt));
        Runs runs;
        CallMeWhen(cb, Record, Ref(&runs), kTriggerTimeFwd, 1500, 1000);
        TestClock::Get().Advance(3'000'000);
        std::this_thread::sleep_for(kQuiet);
        EXPECT_EQ(runs.count, 0);
        DisposeCallBack(cb);
        DisposeTimeBase(pinned);
    }

    // Stopping exactly on a time counts as reaching it, whatever the direction.
    TimeBase tb = HandTimeBase(700, kFixed1);
    TimeBaseCallBack cb = NewCallBack(tb, kCallBackAtTime);
    Runs runs;
    // The clock is not advanced and the trigger is for backward play while the time base plays
    // forwards, so only the stop at 700 can fire it.
    CallMeWhen(cb, Record, Ref(&runs), kTriggerTimeBwd, 700, 1000);
    SetTimeBaseRate(tb, 0);
    EXPECT_TRUE(WaitUntil([&] { return runs.count > 0; }));
    // Stopping elsewhere does not.
    SetTimeBaseRate(tb, kFixed1);
    // 600 lies behind the current 700 and the flag asks for backward play, so neither arming nor
    // stopping at 700 may fire it. The count below stays at the 1 left by the first half.
    CallMeWhen(cb, Record, Ref(&runs), kTriggerTimeBwd, 600, 1000);
    SetTimeBaseRate(tb, 0);
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(runs.count, 1);
    DisposeCallBack(cb);
    DisposeTimeBase(tb);
}

// What a clock does as it closes, in one call: every listed callback is cancelled and never
// runs for a change made afterwards, but stays the caller's, ready to be armed again.
TEST(HostCallBacks, CancellingEveryCallBackOfATimeBase) {
    TimeBase tb = NewTimeBase();
    Runs runs;
    std::vector<TimeBaseCallBack> cbs;
    for (int i = 0; i < 3; ++i) {
        cbs.push_back(NewCallBack(tb, kCallBackAtRate));
        ASSERT_EQ(CallMeWhen(cbs.back(), Record, Ref(&runs), kTriggerRateChange, 0, 0), kErrNone);
    }
    // The list holds armed callbacks, and the one armed first is at its head.
    ASSERT_EQ(GetFirstCallBack(tb), cbs[0]);
    CancelTimeBaseCallBacks(tb);
    EXPECT_EQ(GetFirstCallBack(tb), nullptr);
    SetTimeBaseRate(tb, kFixed1);
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(runs.count, 0);
    // Only one of the three is armed again. They share one Runs, so a count of exactly 1 after the
    // next change also shows that the other two stayed cancelled.
    ASSERT_EQ(CallMeWhen(cbs[1], Record, Ref(&runs), kTriggerRateChange, 0, 0), kErrNone);
    SetTimeBaseRate(tb, 0);
    EXPECT_TRUE(WaitUntil([&] { return runs.count == 1; }));
    CancelTimeBaseCallBacks(nullptr);  // harmless
    for (TimeBaseCallBack cb : cbs)
        DisposeCallBack(cb);
    CancelTimeBaseCallBacks(tb);  // a time base without callbacks
    DisposeTimeBase(tb);
}

// ---- How each kind runs ------------------------------------------------------------

struct ThreadOf {
    std::atomic<TSThread> thread{0};
    std::atomic<int> runs{0};
};
// Stores the thread before raising the count, so whoever waits for the count can then read the
// thread.
void NoteThread(TimeBaseSyncTask* task) {
    auto* t = reinterpret_cast<ThreadOf*>(task->refCon);
    t->thread = TSGetCurrentThread();
    ++t->runs;
}

// A task queued to the callback thread first reports which thread that is. Each kind of callback
// is then run twice, once by a rate change and once through ExecuteCallBack from a separate
// thread, and the thread recorded for each run is compared with it.
TEST(HostCallBacks, SynchronousInterruptAndDeferredRunWhereTheySay) {
    ThreadOf callbackThread;
    TimeBaseSyncTask task{nullptr, 0, 0, NoteThread, Ref(&callbackThread)};
    ASSERT_EQ(QueueSyncTaskOnTimeBaseThread(&task, nullptr), kErrNone);
    // The task lives on this stack, so the test must not go on to return before it has run.
    ASSERT_TRUE(WaitUntil([&] { return callbackThread.runs > 0; }));
    const TSThread host = callbackThread.thread;
    ASSERT_NE(host, TSGetCurrentThread());

    struct Case {
        const char* what;
        SInt16 type;
        bool onCallBackThread;  // when the host triggers it
        bool executeInCaller;   // when another thread calls ExecuteCallBack
    } cases[] = {
        {"synchronous", kCallBackAtRate, true, false},
        {"at interrupt", SInt16(kCallBackAtRate | kCallBackAtInterrupt), true, true},
        {"deferred task", SInt16(kCallBackAtRate | kCallBackAtInterrupt | kCallBackAtDeferredTask), false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimeBase tb = NewTimeBase();
        TimeBaseCallBack cb = NewCallBack(tb, c.type);
        Runs runs;
        CallMeWhen(cb, Record, Ref(&runs), kTriggerRateChange, 0, 0);
        SetTimeBaseRate(tb, kFixed1);
        ASSERT_TRUE(WaitUntil([&] { return runs.count == 1; }));
        EXPECT_EQ(runs.thread == host, c.onCallBackThread);
        // Together with the check above, this means a deferred callback runs on a third thread,
        // neither the test's nor the callback thread.
        EXPECT_NE(runs.thread, TSGetCurrentThread());

        // A plain variable is enough: the other thread writes it, and it is read only after the
        // join.
        TSThread caller = 0;
        std::thread other([&] {
            caller = TSGetCurrentThread();
            // The rate change has already used up the arming, so this second run comes from the
            // direct call alone.
            EXPECT_EQ(ExecuteCallBack(cb), kErrNone);
        });
        other.join();
        // Waiting on the count keeps the test independent of whether ExecuteCallBack returns
        // before or after a run it handed to another thread.
        ASSERT_TRUE(WaitUntil([&] { return runs.count == 2; }));
        EXPECT_EQ(runs.thread == caller, c.executeInCaller);
        if (!c.executeInCaller) {
            EXPECT_EQ(runs.thread, host);
        }
        DisposeCallBack(cb);
        DisposeTimeBase(tb);
    }
}

// ---- Cancel and dispose ------------------------------------------------------------

// Holds the callback thread in a task until released, so work queues up behind it.
struct Gate {
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
    TimeBaseSyncTask task{nullptr, 0, 0, Hold, 0};
    // The task carries the address of this Gate, so the object must stay where it is; its atomics
    // already rule out copying and moving.
    Gate() { task.refCon = reinterpret_cast<RefConType>(this); }
    static void Hold(TimeBaseSyncTask* t) {
        auto* g = reinterpret_cast<Gate*>(t->refCon);
        g->entered = true;
        // The callback thread is stuck here until open is set, so each test that closes a gate
        // must open it, and must keep the Gate alive until this loop has seen it.
        while (!g->open)
            std::this_thread::sleep_for(100us);
    }
    // Returns only once Hold is running, so work queued afterwards is certain to wait behind it. A
    // failed ASSERT here leaves only this function, not the calling test.
    void Close() {
        ASSERT_EQ(QueueSyncTaskOnTimeBaseThread(&task, nullptr), kErrNone);
        ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
    }
};

TEST(HostCallBacks, CancelledAndDisposedCallBacksNeverFire) {
    struct Case {
        const char* what;
        bool dispose;
        bool queuedFirst;  // the trigger already happened; its run waits on the thread
    } cases[] = {
        {"cancelled before its time", false, false},
        {"disposed before its time", true, false},
        {"cancelled with its run queued", false, true},
        {"disposed with its run queued", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimeBase tb = HandTimeBase(0, kFixed1);
        TimeBaseCallBack timeCb = NewCallBack(tb, static_cast<SInt16>(kCallBackAtTime | kCallBackAtInterrupt));
        TimeBaseCallBack rateCb = NewCallBack(tb, kCallBackAtRate);
        Runs runs;
        CallMeWhen(timeCb, Record, Ref(&runs), kTriggerTimeFwd, 1000, 1000);
        CallMeWhen(rateCb, Record, Ref(&runs), kTriggerRateChange, 0, 0);
        Gate gate;
        // Without this step the gate's task is never queued, and both callbacks are merely armed
        // when they are cancelled or disposed.
        if (c.queuedFirst) {
            gate.Close();
            SetTimeBaseRate(tb, 2 * kFixed1);     // rateCb's run waits behind the gate
            TestClock::Get().Advance(2'000'000);  // timeCb is due
        }
        // In the queued rows the callback thread is still held, and the gate opens only after this
        // loop. Cancelling and disposing must therefore drop a waiting run without waiting for it,
        // or the test would hang here.
        for (TimeBaseCallBack cb : {timeCb, rateCb}) {
            if (c.dispose) {
                DisposeCallBack(cb);
            } else {
                EXPECT_EQ(CancelCallBack(cb), kErrNone);
            }
        }
        gate.open = true;
        // Offers both callbacks a fresh reason to fire: another rate change, then time well past
        // 1000. In the rows without a queue, two seconds at rate 3 move the time base from 0 to
        // 6000.
        SetTimeBaseRate(tb, 3 * kFixed1);
        TestClock::Get().Advance(2'000'000);
        std::this_thread::sleep_for(kQuiet);
        EXPECT_EQ(runs.count, 0);
        // Disposed callbacks must not be touched again, so only the cancelled ones are disposed
        // here.
        if (!c.dispose) {
            EXPECT_EQ(GetFirstCallBack(tb), nullptr);  // cancelled: off the time base's list
            DisposeCallBack(timeCb);
            DisposeCallBack(rateCb);
        }
        DisposeTimeBase(tb);
    }
}

// inside is set on entry and done just before the return, 50 ms later, so a test can tell whether
// a call came back during the run or after it. mode is not atomic and has to be set before the
// callback is armed.
struct Slow {
    std::atomic<bool> inside{false};
    std::atomic<bool> done{false};
    std::atomic<int> runs{0};
    enum { kSleep, kCancelSelf, kDisposeSelf } mode = kSleep;
};
void SlowProc(TimeBaseCallBack cb, RefConType refCon) {
    auto* s = reinterpret_cast<Slow*>(refCon);
    s->inside = true;
    ++s->runs;
    if (s->mode == Slow::kCancelSelf) {
        // Called from the procedure itself, so waiting for the current run to end would never
        // finish.
        EXPECT_EQ(CancelCallBack(cb), kErrNone);
    } else if (s->mode == Slow::kDisposeSelf) {
        DisposeCallBack(cb);
    }
    // Keeps the run going after it has cancelled or disposed its own callback. From here on only s
    // is used, which belongs to the test; cb may be gone.
    std::this_thread::sleep_for(50ms);
    s->done = true;
}

TEST(HostCallBacks, CancelWaitsForARunningProcedureUnlessInsideIt) {
    // Covers a procedure on the callback thread and one run as a deferred task, which goes on
    // another thread.
    for (SInt16 type : {SInt16(kCallBackAtRate),
                        SInt16(kCallBackAtRate | kCallBackAtInterrupt | kCallBackAtDeferredTask)}) {
        SCOPED_TRACE(type);
        TimeBase tb = NewTimeBase();
        // Another thread cancels while it runs: the cancel returns after it.
        Slow slow;
        TimeBaseCallBack cb = NewCallBack(tb, type);
        CallMeWhen(cb, SlowProc, Ref(&slow), kTriggerRateChange, 0, 0);
        SetTimeBaseRate(tb, kFixed1);
        // The cancel has to arrive during the procedure's 50 ms sleep, so the test first makes
        // sure the run has begun.
        ASSERT_TRUE(WaitUntil([&] { return slow.inside.load(); }));
        EXPECT_EQ(CancelCallBack(cb), kErrNone);
        // Checked with no wait of its own: done must already be set when CancelCallBack returns.
        EXPECT_TRUE(slow.done);
        DisposeCallBack(cb);

        // From inside: cancelling and disposing itself neither waits nor frees it early.
        for (auto mode : {Slow::kCancelSelf, Slow::kDisposeSelf}) {
            Slow inner;
            inner.mode = mode;
            TimeBaseCallBack own = NewCallBack(tb, type);
            CallMeWhen(own, SlowProc, Ref(&inner), kTriggerRateChange, 0, 0);
            // The rate must differ each time or nothing fires. It is 1 after the part above, then
            // 2 for the first mode and 3 for the second.
            SetTimeBaseRate(tb, GetTimeBaseRate(tb) + kFixed1);
            ASSERT_TRUE(WaitUntil([&] { return inner.done.load(); }));
            // A callback that disposed itself is no longer the test's to dispose.
            if (mode == Slow::kCancelSelf) DisposeCallBack(own);
            EXPECT_EQ(inner.runs, 1);
        }
        DisposeTimeBase(tb);
    }
}

// Workers create, arm and dispose callbacks of three kinds while another thread keeps flipping the
// rate. Each callback has its own Watch, marked once DisposeCallBack has returned; a procedure
// that finds the mark set has run too late.
TEST(HostCallBacks, ManyThreadsArmCancelAndDisposeWhileRatesChange) {
    struct Watch {
        std::atomic<bool> disposed{false};
        std::atomic<int> lateRuns{0};
    };
    auto proc = [](TimeBaseCallBack, RefConType refCon) {
        auto* w = reinterpret_cast<Watch*>(refCon);
        if (w->disposed) ++w->lateRuns;
    };
    TimeBase tb = NewTimeBase();
    SetTimeBaseValue(tb, 0, 1000);
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        Fixed r = kFixed1;
        while (!stop) {
            // Alternates between -1 and 1, so each call is a real change and the time keeps
            // swinging around its starting point of 0, which is also the time the time callbacks
            // wait for.
            SetTimeBaseRate(tb, r = -r);
            std::this_thread::sleep_for(100us);
        }
    });
    constexpr int kThreads = 4, kRounds = 150;
    // One Watch per round, 4 * 150 = 600, allocated up front and kept to the end of the test, so a
    // late run is counted in live memory instead of writing to a freed object.
    std::vector<std::unique_ptr<Watch>> watches(kThreads * kRounds);
    for (auto& w : watches)
        w = std::make_unique<Watch>();
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // No two rounds share a Watch: thread 3 in round 149 takes index 3 * 150 + 149 =
                // 599, the last one.
                Watch* w = watches[t * kRounds + i].get();
                const SInt16 types[] = {
                    kCallBackAtRate, SInt16(kCallBackAtRate | kCallBackAtInterrupt),
                    SInt16(kCallBackAtTime | kCallBackAtInterrupt | kCallBackAtDeferredTask)};
                TimeBaseCallBack cb = NewCallBack(tb, types[i % 3]);
                ASSERT_NE(cb, nullptr);
                // A remainder of 2 picks the time type from the array above, so the trigger flags
                // have to follow the same rule. For the rate types the 0 and 1000 decide nothing,
                // as any change fires them.
                CallMeWhen(cb, proc, Ref(w), i % 3 == 2 ? kTriggerTimeEither : kTriggerRateChange, 0, 1000);
                // Even rounds dispose right after arming; odd rounds wait between 0 and 300
                // microseconds first, for example 50 * 6 = 300 in round 13, so that disposal meets
                // callbacks at different stages.
                if (i % 2) std::this_thread::sleep_for(std::chrono::microseconds(50 * (i % 7)));
                DisposeCallBack(cb);
                w->disposed = true;
            }
        });
    }
    for (auto& w : workers)
        w.join();
    // Stopped only after the workers are done, so rates go on changing through every round.
    stop = true;
    changer.join();
    // Gives runs still on their way time to arrive and be counted.
    std::this_thread::sleep_for(50ms);
    int late = 0;
    for (auto& w : watches)
        late += w->lateRuns;
    EXPECT_EQ(late, 0);
    DisposeTimeBase(tb);
}

// ---- Tasks on the callback thread --------------------------------------------------

TEST(SyncTasks, RunOnceAndDequeueBeforeTheyRun) {
    // With the callback thread held, both tasks stay in the queue while they are queued twice or
    // taken out.
    Gate gate;
    gate.Close();
    ThreadOf a, b;
    TimeBaseSyncTask ta{nullptr, 0, 0, NoteThread, Ref(&a)}, tb{nullptr, 0, 0, NoteThread, Ref(&b)};
    EXPECT_EQ(QueueSyncTaskOnTimeBaseThread(&ta, nullptr), kErrNone);
    EXPECT_EQ(QueueSyncTaskOnTimeBaseThread(&ta, nullptr), kErrNone);  // already waiting: once
    EXPECT_EQ(QueueSyncTaskOnTimeBaseThread(&tb, nullptr), kErrNone);
    EXPECT_EQ(DequeueSyncTaskFromTimeBaseThread(&tb, nullptr), kErrNone);
    EXPECT_EQ(DequeueSyncTaskFromTimeBaseThread(&tb, nullptr), kErrQueueElementNotFound);
    gate.open = true;
    // This run also shows that Hold has returned, since both use the same thread.
    ASSERT_TRUE(WaitUntil([&] { return a.runs > 0; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(a.runs, 1);
    EXPECT_EQ(b.runs, 0);
    // A task without a procedure is refused when it is queued.
    TimeBaseSyncTask none{nullptr, 0, 0, nullptr, 0};
    EXPECT_EQ(QueueSyncTaskOnTimeBaseThread(&none, nullptr), kErrParam);

    // Dequeue while it runs waits for it to finish.
    Gate running;
    running.Close();
    std::atomic<bool> returned{false};
    std::thread remover([&] {
        // A task that has started is no longer in the queue, so the answer is not found, even
        // though the call waited for it.
        EXPECT_EQ(DequeueSyncTaskFromTimeBaseThread(&running.task, nullptr), kErrQueueElementNotFound);
        returned = true;
    });
    // Time for the remover to get into its call. If it is slower than that, returned is still
    // false, so a loaded machine cannot make the next check fail.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(returned);
    running.open = true;
    // Must come before running goes out of scope: the dequeue returns only after Hold has finished
    // with the gate.
    remover.join();
    EXPECT_TRUE(returned);
}

// ---- Idle loop -------------------------------------------------------------------

TEST(IdleLoop, WaitEndsWhenARequestArrives) {
    IdleManager m = nullptr;
    ASSERT_EQ(VYIdleManagerOpen(nullptr, &m), kErrNone);
    std::atomic<int> tasked{0};
    auto proc = [](IdleManager manager, RefConType refCon) {
        ++*reinterpret_cast<std::atomic<int>*>(refCon);
        // Asks for no further idle time, so a single pass of the loop leaves nothing pending and
        // the next wait is reported as never.
        VYIdleManagerSetNextIdleTimeNever(manager);
    };
    ASSERT_EQ(VYIdleLoopAdd(m, proc, Ref(&tasked)), kErrNone);
    EXPECT_FALSE(VYIdleLoopWait(30));  // nobody asked
    std::thread asker([&] {
        // Lets the test thread settle into its long wait before the request is made.
        std::this_thread::sleep_for(20ms);
        // 10 units at a scale of 1000, that is 10 ms from now.
        VYIdleManagerSetNextIdleTimeDelta(m, 10, 1000);
    });
    // Woken by the request, not by the end of a wait of a minute (a loaded machine delays the
    // asker and the wake-up by far less than half of it).
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(VYIdleLoopWait(60000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30000ms);
    asker.join();
    // Runs the procedure that has come due and returns the time until the next one, which the
    // procedure has just set to never.
    EXPECT_EQ(VYIdleLoopTask(), static_cast<SInt32>(kIdleManagerNeverMilliseconds));
    EXPECT_EQ(tasked, 1);
    // Disposing the manager takes its entries out of the loop.
    VYIdleManagerDispose(m);
    EXPECT_EQ(VYIdleLoopRemove(m, proc, Ref(&tasked)), kErrQueueElementNotFound);
}

}  // namespace
