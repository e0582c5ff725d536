// Time-base arithmetic on a clock the test moves by hand, conversions between time
// bases, the wall clock, and the clock selectors a time base calls on its master.
#include "host/timebase/timebase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/interfaces/clock_glue.h"
#include "host/movies/movies.h"
#include "tests/support/test_clock.h"

namespace {

constexpr Fixed kHalf = 0x8000;

SInt64 Now(TimeBase tb, VYTimeScale scale) {
    TimeRecord tr{};
    GetTimeBaseTime(tb, scale, &tr);
    return WideToInt64(tr.value);
}

TimeRecord Record(SInt64 value, VYTimeScale scale, TimeBase base = nullptr) {
    return TimeRecord{Int64ToWide(value), scale, base};
}

// A time base on the hand-moved clock, time 0 in scale 600, stopped.
struct HandClockTimeBase {
    TimeBase tb = NewTimeBase();
    HandClockTimeBase() {
        TestClock::Get().SetMicros(5'000'000);
        SetTimeBaseMasterClock(tb, TestClock::Get().WithoutCallBacks(), nullptr);
        SetTimeBaseValue(tb, 0, 600);
    }
    ~HandClockTimeBase() { DisposeTimeBase(tb); }
};

// ---- Arithmetic ------------------------------------------------------------------

struct Step {
    const char* what;
    enum Kind { kRate, kValue, kStart, kStop, kAdvance } kind;
    SInt64 arg;             // rate, value (scale 600) or microseconds
    SInt64 expectTime;      // scale 600, after the step
    SInt32 expectStatus;    // GetTimeBaseStatus bits
    SInt64 expectUnpinned;  // scale 600
};

TEST(TimeBaseArithmetic, RatesPinningAndStatusFollowTheClock) {
    const Step steps[] = {
        {"stopped time base does not move", Step::kAdvance, 1'000'000, 0, 0, 0},
        {"rate 1", Step::kRate, kFixed1, 0, 0, 0},
        {"one second at rate 1", Step::kAdvance, 1'000'000, 600, 0, 600},
        {"rate 2 keeps the time", Step::kRate, 2 * kFixed1, 600, 0, 600},
        {"one second at rate 2", Step::kAdvance, 1'000'000, 1800, 0, 1800},
        {"rate -1", Step::kRate, -kFixed1, 1800, 0, 1800},
        {"half a second backwards", Step::kAdvance, 500'000, 1500, 0, 1500},
        {"rate 1/2", Step::kRate, kHalf, 1500, 0, 1500},
        {"under half a unit at rate 1/2 rounds down", Step::kAdvance, 1'000'000 / 600, 1500, 0, 1500},
        {"nearly a unit rounds up: nothing was lost", Step::kAdvance, 1'000'000 / 600, 1501, 0, 1501},
        {"set the time", Step::kValue, 1000, 1000, 0, 1000},
        {"stop at 2000", Step::kStop, 2000, 1000, 0, 1000},
        {"rate 1 again", Step::kRate, kFixed1, 1000, 0, 1000},
        {"run past the stop: pinned", Step::kAdvance, 3'000'000, 2000, kTimeBaseAfterStopTime, 2800},
        {"turning back starts from the stop", Step::kRate, -kFixed1, 2000, 0, 2000},
        {"backwards from the stop", Step::kAdvance, 1'000'000, 1400, 0, 1400},
        {"start at 1000", Step::kStart, 1000, 1400, 0, 1400},
        {"run past the start: pinned", Step::kAdvance, 2'000'000, 1000, kTimeBaseBeforeStartTime, 200},
        {"a time outside the limits is pinned", Step::kValue, 5000, 2000, 0, 2000},
    };
    HandClockTimeBase h;
    TestClock& clock = TestClock::Get();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        switch (s.kind) {
            case Step::kRate:
                SetTimeBaseRate(h.tb, static_cast<Fixed>(s.arg));
                break;
            case Step::kValue:
                SetTimeBaseValue(h.tb, static_cast<TimeValue>(s.arg), 600);
                break;
            case Step::kStart: {
                TimeRecord r = Record(s.arg, 600);
                SetTimeBaseStartTime(h.tb, &r);
                break;
            }
            case Step::kStop: {
                TimeRecord r = Record(s.arg, 600);
                SetTimeBaseStopTime(h.tb, &r);
                break;
            }
            case Step::kAdvance:
                clock.Advance(s.arg);
                break;
        }
        EXPECT_EQ(Now(h.tb, 600), s.expectTime);
        TimeRecord unpinned{};
        EXPECT_EQ(GetTimeBaseStatus(h.tb, &unpinned), s.expectStatus);
        EXPECT_EQ(unpinned.scale, 600);
        EXPECT_EQ(WideToInt64(unpinned.value), s.expectUnpinned);
    }
}

// A rate started at a clock time to come (as a clock's preferred time for the change): the time stands
// until the clock is there, the unpinned time running behind it by what is left of the wait; another
// rate set meanwhile starts at once, and a clock time passed starts the rate now.
TEST(TimeBaseArithmetic, ARateStartedAtAClockTimeToComeWaitsForIt) {
    struct Planned {
        const char* what;
        SInt64 startIn;      // microseconds from now at which rate 1 starts, or (kNone) a step of the clock
        SInt64 advance;      // microseconds the clock moves on afterwards
        SInt64 expectTime;   // scale 600
        SInt64 expectUnpinned;
    };
    constexpr SInt64 kNone = INT64_MIN;
    const Planned steps[] = {
        {"rate 1 from 100 ms on: the time stands", 100'000, 0, 0, -60},
        {"still standing 60 ms on", kNone, 60'000, 0, -24},
        {"running once the clock is there", kNone, 540'000, 300, 300},
        {"stopped, then rate 1 from 200 ms on", 200'000, 100'000, 300, 240},
        {"a clock time passed starts now", -50'000, 500'000, 600, 600},
    };
    HandClockTimeBase h;
    TestClock& clock = TestClock::Get();
    for (const Planned& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.startIn != kNone) {
            SetTimeBaseRate(h.tb, 0);
            const TimeRecord at = Record(clock.Micros() + s.startIn, 1000000);
            VYSetTimeBaseRateAt(h.tb, kFixed1, &at);
        }
        clock.Advance(s.advance);
        EXPECT_EQ(Now(h.tb, 600), s.expectTime);
        TimeRecord unpinned{};
        GetTimeBaseStatus(h.tb, &unpinned);
        EXPECT_EQ(WideToInt64(unpinned.value), s.expectUnpinned);
    }
    // Another rate while it waits starts at once, from the time standing.
    const TimeRecord later = Record(clock.Micros() + 1'000'000, 1000000);
    SetTimeBaseRate(h.tb, 0);
    VYSetTimeBaseRateAt(h.tb, kFixed1, &later);
    SetTimeBaseRate(h.tb, 2 * kFixed1);
    clock.Advance(500'000);
    EXPECT_EQ(Now(h.tb, 600), 1200);
}

// A looping time base between 0 and 1200 (scale 600) runs round, or back and forth (palindrome),
// and never reports itself outside its times; its effective rate is negative on the way back.
TEST(TimeBaseArithmetic, LoopAndPalindromeFlags) {
    struct LoopStep {
        const char* what;
        enum Kind { kAdvance, kFlags, kRate } kind;
        SInt64 arg;  // microseconds, flags or rate
        SInt64 expectTime;
        Fixed expectRate;  // effective
    };
    const LoopStep steps[] = {
        {"loop: a second and a half", LoopStep::kAdvance, 1'500'000, 900, kFixed1},
        {"at the stop it starts again", LoopStep::kAdvance, 500'000, 0, kFixed1},
        {"a second into the next pass", LoopStep::kAdvance, 1'000'000, 600, kFixed1},
        {"palindrome keeps the time", LoopStep::kFlags, kLoopTimeBase | kPalindromeLoopTimeBase, 600,
         kFixed1},
        {"to the stop", LoopStep::kAdvance, 1'000'000, 1200, -kFixed1},
        {"and back from it", LoopStep::kAdvance, 500'000, 900, -kFixed1},
        {"past the start, forward again", LoopStep::kAdvance, 2'000'000, 300, kFixed1},
        {"rate -1 runs back", LoopStep::kRate, -kFixed1, 300, -kFixed1},
        {"back to the start", LoopStep::kAdvance, 500'000, 0, -kFixed1},
        {"and out of it again", LoopStep::kAdvance, 500'000, 300, kFixed1},
        {"loop alone keeps the time", LoopStep::kFlags, kLoopTimeBase, 300, -kFixed1},
        {"backward loop: past the start to the end", LoopStep::kAdvance, 1'000'000, 900, -kFixed1},
        {"no loop: pinned at the start", LoopStep::kFlags, 0, 900, -kFixed1},
        {"pinned", LoopStep::kAdvance, 3'000'000, 0, -kFixed1},
    };
    HandClockTimeBase h;
    TestClock& clock = TestClock::Get();
    TimeRecord start = Record(0, 600), stop = Record(1200, 600);
    SetTimeBaseStartTime(h.tb, &start);
    SetTimeBaseStopTime(h.tb, &stop);
    SetTimeBaseFlags(h.tb, kLoopTimeBase);
    SetTimeBaseRate(h.tb, kFixed1);
    for (const LoopStep& s : steps) {
        SCOPED_TRACE(s.what);
        switch (s.kind) {
            case LoopStep::kAdvance:
                clock.Advance(s.arg);
                break;
            case LoopStep::kFlags:
                SetTimeBaseFlags(h.tb, static_cast<SInt32>(s.arg));
                break;
            case LoopStep::kRate:
                SetTimeBaseRate(h.tb, static_cast<Fixed>(s.arg));
                break;
        }
        EXPECT_EQ(Now(h.tb, 600), s.expectTime);
        EXPECT_EQ(GetTimeBaseEffectiveRate(h.tb), s.expectRate);
        TimeRecord unpinned{};
        const SInt32 status = GetTimeBaseStatus(h.tb, &unpinned);
        if (GetTimeBaseFlags(h.tb) & kLoopTimeBase) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(WideToInt64(unpinned.value), s.expectTime);
        }
    }
    // Without a stop time the loop flag changes nothing.
    SetTimeBaseStopTime(h.tb, nullptr);
    SetTimeBaseFlags(h.tb, kLoopTimeBase);
    SetTimeBaseRate(h.tb, kFixed1);
    clock.Advance(3'000'000);
    EXPECT_EQ(Now(h.tb, 600), 1800);
}

TEST(TimeBaseArithmetic, TimesReadInAnyScaleAndAbove32Bits) {
    HandClockTimeBase h;
    // 1001/30000 s: frame 1 at 29.97 fps; reads back exactly in its own scale.
    SetTimeBaseValue(h.tb, 1001, 30000);
    EXPECT_EQ(GetTimeBaseScale(h.tb), 30000);
    EXPECT_EQ(Now(h.tb, 0), 1001);
    EXPECT_EQ(Now(h.tb, 2997), 100);
    EXPECT_EQ(Now(h.tb, 1000), 33);
    // A 64-bit time keeps its high word; the 32-bit result is the low word.
    TimeRecord big = Record(0x123456789ALL, 1000);
    SetTimeBaseTime(h.tb, &big);
    TimeRecord out{};
    EXPECT_EQ(GetTimeBaseTime(h.tb, 1000, &out), static_cast<TimeValue>(0x3456789A));
    EXPECT_EQ(WideToInt64(out.value), 0x123456789ALL);
    EXPECT_EQ(out.base, h.tb);
    // Start and stop read back in any scale; unset ones read as no limit.
    TimeRecord start{};
    GetTimeBaseStartTime(h.tb, 600, &start);
    EXPECT_EQ(WideToInt64(start.value), kTimeBaseNoStartTime);
    TimeRecord stop = Record(3, 2);
    SetTimeBaseStopTime(h.tb, &stop);
    EXPECT_EQ(GetTimeBaseStopTime(h.tb, 600, nullptr), 900);
    SetTimeBaseStopTime(h.tb, nullptr);
    EXPECT_EQ(GetTimeBaseStopTime(h.tb, 600, &stop), static_cast<TimeValue>(kTimeBaseNoStopTime));
    EXPECT_EQ(WideToInt64(stop.value), kTimeBaseNoStopTime);
}

// A time read in a coarser scale rounds to the nearest unit, an exact half away from zero, alike for
// times small enough for 64-bit arithmetic and for times past it.
TEST(TimeBaseArithmetic, ReadsRoundToTheNearestWithHalvesAwayFromZero) {
    constexpr SInt64 kBig = SInt64(1) << 40;  // in fine units past 64 bits
    struct Case {
        SInt64 value;
        VYTimeScale scale, readScale;
        SInt64 expect;
    } cases[] = {
        {1, 2, 1, 1},
        {-1, 2, 1, -1},
        {3, 2, 1, 2},
        {-3, 2, 1, -2},
        {1, 3, 1, 0},
        {-1, 3, 1, 0},
        {2, 3, 1, 1},
        {-2, 3, 1, -1},
        {1001, 30000, 2997, 100},
        {-1001, 30000, 2997, -100},
        {7, 4, 2, 4},
        {-7, 4, 2, -4},
        {kBig + 1, 2, 1, kBig / 2 + 1},
        {-(kBig + 1), 2, 1, -(kBig / 2 + 1)},
        {kBig + 1, 3, 1, kBig / 3 + 1},
        {-(kBig + 2), 3, 1, -(kBig / 3 + 1)},
        {kBig, 3, 1, kBig / 3},
    };
    HandClockTimeBase h;
    for (const Case& c : cases) {
        TimeRecord t = Record(c.value, c.scale);
        SetTimeBaseTime(h.tb, &t);
        EXPECT_EQ(Now(h.tb, c.readScale), c.expect) << c.value << "/" << c.scale << " in " << c.readScale;
    }
}

TEST(TimeBaseArithmetic, MasterTimeBaseChains) {
    HandClockTimeBase h;
    TestClock& clock = TestClock::Get();
    SetTimeBaseRate(h.tb, 2 * kFixed1);
    TimeBase child = NewTimeBase();
    TimeBase grandchild = NewTimeBase();
    SetTimeBaseMasterTimeBase(child, h.tb, nullptr);
    SetTimeBaseMasterTimeBase(grandchild, child, nullptr);
    SetTimeBaseRate(child, kHalf);
    SetTimeBaseRate(grandchild, -3 * kFixed1);
    SetTimeBaseValue(child, 100, 1000);
    SetTimeBaseValue(grandchild, 0, 1000);
    EXPECT_EQ(GetTimeBaseEffectiveRate(h.tb), 2 * kFixed1);
    EXPECT_EQ(GetTimeBaseEffectiveRate(child), kFixed1);
    EXPECT_EQ(GetTimeBaseEffectiveRate(grandchild), -3 * kFixed1);
    EXPECT_EQ(GetTimeBaseMasterTimeBase(grandchild), child);
    EXPECT_EQ(GetTimeBaseMasterClock(grandchild), GetTimeBaseMasterClock(h.tb));

    clock.Advance(1'000'000);
    EXPECT_EQ(Now(h.tb, 600), 1200);
    EXPECT_EQ(Now(child, 1000), 1100);
    EXPECT_EQ(Now(grandchild, 1000), -3000);

    // The master stopping stops the chain; its rate change changes the effective rates.
    SetTimeBaseRate(h.tb, 0);
    EXPECT_EQ(GetTimeBaseEffectiveRate(grandchild), 0);
    clock.Advance(1'000'000);
    EXPECT_EQ(Now(grandchild, 1000), -3000);

    // A loop is refused and changes nothing.
    SetTimeBaseMasterTimeBase(h.tb, grandchild, nullptr);
    EXPECT_EQ(GetTimeBaseError(), kErrParam);
    EXPECT_EQ(GetTimeBaseMasterTimeBase(h.tb), nullptr);

    // A slave zero: the child reads 0 at the master's time 1200 (scale 600).
    SetTimeBaseRate(h.tb, kFixed1);
    TimeRecord zero = Record(1200, 600, h.tb);
    SetTimeBaseMasterTimeBase(child, h.tb, &zero);
    SetTimeBaseRate(child, kFixed1);
    EXPECT_EQ(Now(child, 600), 0);
    clock.Advance(500'000);
    EXPECT_EQ(Now(child, 600), 300);

    // Disposing the master leaves the child running on from where it was, now on the machine's
    // clock: it has moved on by no more than the real time since (a loaded machine may take
    // milliseconds over these calls).
    DisposeTimeBase(grandchild);
    const auto wallStart = std::chrono::steady_clock::now();
    const SInt64 before = Now(child, 1000);
    DisposeTimeBase(h.tb);
    h.tb = NewTimeBase();
    EXPECT_EQ(GetTimeBaseMasterTimeBase(child), nullptr);
    const SInt64 after = Now(child, 1000);
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
    EXPECT_GE(after, before - 1);
    EXPECT_LE(double(after), double(before) + elapsedMs + 1);
    EXPECT_EQ(GetTimeBaseEffectiveRate(child), kFixed1);
    DisposeTimeBase(child);
}

// The owner's mark that it stands at each frame until it is shown holds down the chain, not up it, and
// leaves the time alone.
TEST(TimeBaseArithmetic, AwaitingFramesHoldsForEveryFollower) {
    HandClockTimeBase h;
    TimeBase child = NewTimeBase();
    TimeBase grandchild = NewTimeBase();
    SetTimeBaseMasterTimeBase(child, h.tb, nullptr);
    SetTimeBaseMasterTimeBase(grandchild, child, nullptr);
    SetTimeBaseValue(h.tb, 300, 600);
    EXPECT_FALSE(VYTimeBaseAwaitsFrames(grandchild));
    SetTimeBaseFlags(child, GetTimeBaseFlags(child) | kVYTimeBaseAwaitsFrames);
    EXPECT_FALSE(VYTimeBaseAwaitsFrames(h.tb));
    EXPECT_TRUE(VYTimeBaseAwaitsFrames(child));
    EXPECT_TRUE(VYTimeBaseAwaitsFrames(grandchild));
    EXPECT_EQ(Now(h.tb, 600), 300);
    SetTimeBaseFlags(child, GetTimeBaseFlags(child) & ~kVYTimeBaseAwaitsFrames);
    EXPECT_FALSE(VYTimeBaseAwaitsFrames(grandchild));
    EXPECT_FALSE(VYTimeBaseAwaitsFrames(nullptr));
    DisposeTimeBase(grandchild);
    DisposeTimeBase(child);
}

TEST(TimeBaseArithmetic, OffsetTimeBaseRunsTheLatencyAhead) {
    HandClockTimeBase h;
    SetTimeBaseRate(h.tb, kFixed1);
    SetTimeBaseValue(h.tb, 6000, 600);
    TimeBase latency = NewTimeBase();
    // Created with minus the latency (0.25 s) ...
    TimeRecord minus = Record(-250, 1000);
    SetTimeBaseOffsetTimeBase(h.tb, latency, &minus);
    EXPECT_EQ(Now(latency, 1000), 10250);
    TestClock::Get().Advance(1'000'000);
    EXPECT_EQ(Now(latency, 1000), 11250);
    // ... and changed later with the latency itself, in the same direction.
    TimeRecord plus = Record(400, 1000);
    SetTimeBaseOffsetTimeBase(nullptr, latency, &plus);
    EXPECT_EQ(Now(latency, 1000), 11400);
    SetTimeBaseRate(h.tb, -kFixed1);
    TestClock::Get().Advance(1'000'000);
    EXPECT_EQ(Now(h.tb, 1000), 10000);
    EXPECT_EQ(Now(latency, 1000), 10400);
    DisposeTimeBase(latency);
}

// ---- Conversions -----------------------------------------------------------------

TEST(TimeBaseConversion, ConvertTimeThroughTheSharedClock) {
    HandClockTimeBase a;
    TimeBase b = NewTimeBase();
    SetTimeBaseMasterClock(b, GetTimeBaseMasterClock(a.tb), nullptr);
    SetTimeBaseRate(a.tb, kFixed1);
    SetTimeBaseValue(b, 100, 1000);
    SetTimeBaseRate(b, 2 * kFixed1);

    struct Case {
        const char* what;
        SInt64 value;
        VYTimeScale scale;
        SInt64 expect;  // in b, same scale as the record
    } cases[] = {
        {"now", 0, 600, 60},
        {"one second ahead in a is two in b", 600, 600, 60 + 1200},
        {"half a second back", -300, 600, 60 - 600},
        {"in another scale", 1000, 1000, 100 + 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimeRecord tr = Record(c.value, c.scale, a.tb);
        ConvertTime(&tr, b);
        EXPECT_EQ(tr.base, b);
        EXPECT_EQ(tr.scale, c.scale);
        EXPECT_EQ(WideToInt64(tr.value), c.expect);
    }
    // Back again.
    TimeRecord tr = Record(2100, 1000, b);
    ConvertTime(&tr, a.tb);
    EXPECT_EQ(WideToInt64(tr.value), 1000);

    // The clock's own time.
    TestClock::Get().SetMicros(7'000'000);
    TimeRecord clockTime = Record(600, 600, a.tb);  // a is at 2 s now: one second ahead
    ConvertTimeToClockTime(&clockTime);
    EXPECT_EQ(clockTime.base, nullptr);
    EXPECT_EQ(clockTime.scale, 1000000);
    EXPECT_EQ(WideToInt64(clockTime.value), 7'000'000 - 2'000'000 + 1'000'000);

    // A stopped base maps every time to the present.
    SetTimeBaseRate(a.tb, 0);
    TimeRecord stopped = Record(999999, 600, a.tb);
    ConvertTime(&stopped, b);
    EXPECT_EQ(WideToInt64(stopped.value), Now(b, 600));
    DisposeTimeBase(b);
}

TEST(TimeBaseConversion, WallClockFollowsTheMicrosecondCounter) {
    TimeBase wall = VYGetWallClockTimeBase();
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(VYGetWallClockTimeBase(), wall);
    EXPECT_EQ(GetTimeBaseRate(wall), kFixed1);
    EXPECT_EQ(GetTimeBaseScale(wall), 1000000);
    const SInt64 t0 = Now(wall, 1000000);
    const UInt64 m0 = Microseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const SInt64 t1 = Now(wall, 1000000);
    const UInt64 m1 = Microseconds();
    EXPECT_GE(t1 - t0, 19'000);
    EXPECT_NEAR(double(t1 - t0), double(m1 - m0), 2000.0);
    // Nobody stops or moves it.
    SetTimeBaseRate(wall, 0);
    EXPECT_EQ(GetTimeBaseError(), kErrParam);
    EXPECT_EQ(GetMoviesError(), kErrParam);
    SetTimeBaseValue(wall, 0, 1000);
    DisposeTimeBase(wall);
    EXPECT_EQ(GetTimeBaseRate(wall), kFixed1);
    EXPECT_GE(Now(wall, 1000), t1 / 1000);

    // A time base on the host counter converts to the wall clock and back.
    TimeBase tb = NewTimeBase();
    SetTimeBaseValue(tb, 0, 1000);
    SetTimeBaseRate(tb, 2 * kFixed1);
    TimeRecord tr = Record(2000, 1000, tb);  // one wall second from now
    ConvertTime(&tr, wall);
    ConvertTimeScale(&tr, 1000);
    EXPECT_NEAR(double(WideToInt64(tr.value)), double(Now(wall, 1000) + 1000), 5.0);
    ConvertTime(&tr, tb);
    EXPECT_NEAR(double(WideToInt64(tr.value)), 2000.0, 12.0);
    // ConvertTimeScale with scale 0 takes the time base's own scale.
    SetTimeBaseValue(tb, 0, 90000);
    TimeRecord own = Record(1, 1, tb);
    ConvertTimeScale(&own, 0);
    EXPECT_EQ(own.scale, 90000);
    EXPECT_EQ(WideToInt64(own.value), 90000);
    DisposeTimeBase(tb);
}

TEST(TimeBaseConversion, InvalidArgumentsAreHarmless) {
    TimeBase tb = NewTimeBase();
    DisposeTimeBase(tb);
    TimeRecord tr = Record(5, 600, nullptr);
    EXPECT_EQ(GetTimeBaseTime(tb, 600, &tr), 0);  // disposed: checked, not touched
    EXPECT_EQ(GetTimeBaseRate(nullptr), 0);
    SetTimeBaseRate(tb, kFixed1);
    EXPECT_EQ(GetTimeBaseError(), kErrParam);
    EXPECT_EQ(NewCallBack(tb, kCallBackAtTime), nullptr);
    TimeRecord badScale = Record(1, 0);
    TimeBase live = NewTimeBase();
    SetTimeBaseTime(live, &badScale);
    EXPECT_EQ(GetTimeBaseError(), kErrParam);
    SetTimeBaseTime(live, nullptr);
    EXPECT_EQ(GetTimeBaseError(), kErrParam);
    EXPECT_EQ(NewCallBack(live, 5), nullptr);
    EXPECT_EQ(NewCallBack(live, 0), nullptr);
    EXPECT_EQ(CallMeWhen(nullptr, nullptr, 0, 0, 0, 0), kErrParam);
    TimeBaseCallBack cb = NewCallBack(live, kCallBackAtTime);
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(CallMeWhen(cb, nullptr, 0, kTriggerTimeFwd, 10, 0), kErrParam);  // no scale
    // A callback outlives its time base and can still be disposed.
    DisposeTimeBase(live);
    EXPECT_EQ(GetCallBackTimeBase(cb), nullptr);
    EXPECT_EQ(CallMeWhen(cb, nullptr, 0, kTriggerTimeFwd, 10, 600), kErrParam);
    DisposeCallBack(cb);
    DisposeCallBack(nullptr);
}

// A clock closing cancels every callback of its time base by walking the list as it
// cancels; the walk must reach them all, and skip one disposed meanwhile.
TEST(TimeBaseCallBackList, CancellingWhileWalkingReachesEveryCallBack) {
    TimeBase tb = NewTimeBase();
    std::vector<TimeBaseCallBack> cbs;
    for (SInt16 type : {kCallBackAtRate, kCallBackAtTimeJump, kCallBackAtTime, kCallBackAtExtremes}) {
        cbs.push_back(NewCallBack(tb, type));
        ASSERT_EQ(CallMeWhen(cbs.back(), nullptr, 0, kTriggerTimeFwd, 1000000, 600), kErrNone);
    }
    EXPECT_EQ(GetFirstCallBack(tb), cbs[0]);
    EXPECT_EQ(GetNextCallBack(cbs[2]), cbs[3]);
    int cancelled = 0;
    for (TimeBaseCallBack cb = GetFirstCallBack(tb); cb; cb = GetNextCallBack(cb)) {
        EXPECT_EQ(CancelCallBack(cb), kErrNone);
        ++cancelled;
        if (cb == cbs[1]) {
            DisposeCallBack(cbs[2]);  // the next one goes away under the walk
            cbs[2] = nullptr;
        }
    }
    EXPECT_EQ(cancelled, 3);  // stepped over the disposed one, not into freed memory
    EXPECT_EQ(GetFirstCallBack(tb), nullptr);
    for (TimeBaseCallBack cb : cbs)
        DisposeCallBack(cb);
    EXPECT_EQ(GetFirstCallBack(tb), nullptr);
    DisposeTimeBase(tb);

    tb = NewTimeBase();
    cbs.clear();
    for (int i = 0; i < 3; ++i) {
        cbs.push_back(NewCallBack(tb, kCallBackAtRate));
        CallMeWhen(cbs.back(), nullptr, 0, kTriggerRateChange, 0, 0);
    }
    cancelled = 0;
    for (TimeBaseCallBack cb = GetFirstCallBack(tb); cb; cb = GetNextCallBack(cb)) {
        CancelCallBack(cb);
        ++cancelled;
    }
    EXPECT_EQ(cancelled, 3);
    EXPECT_EQ(GetFirstCallBack(tb), nullptr);
    for (TimeBaseCallBack cb : cbs)
        DisposeCallBack(cb);
    DisposeTimeBase(tb);
}

// ---- The master clock's selectors --------------------------------------------------

void Count(TimeBaseCallBack, RefConType refCon) {
    ++*reinterpret_cast<int*>(refCon);
}

TEST(TimeBaseMasterClock, SelectorsCalledAsTheClockExpects) {
    TestClock& clock = TestClock::Get();
    const int liveBefore = clock.LiveCallBacks();
    TimeBase tb = NewTimeBase();
    clock.ClearCalls();
    SetTimeBaseMasterClock(tb, clock.WithCallBacks(), nullptr);
    ComponentInstance instance = GetTimeBaseMasterClock(tb);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(CountComponentInstances(clock.WithCallBacks()), 1);
    ASSERT_EQ(clock.Selectors(), std::vector<SInt16>{kClockSetTimeBaseSelect});
    EXPECT_EQ(clock.Calls()[0].timeBase, tb);

    // Callbacks are the clock's records, the host's header first.
    clock.ClearCalls();
    TimeBaseCallBack rateCb = NewCallBack(tb, static_cast<SInt16>(kCallBackAtRate | kCallBackAtInterrupt));
    TimeBaseCallBack jumpCb = NewCallBack(tb, static_cast<SInt16>(kCallBackAtTimeJump | kCallBackAtInterrupt));
    ASSERT_NE(rateCb, nullptr);
    ASSERT_NE(jumpCb, nullptr);
    EXPECT_EQ(clock.LiveCallBacks(), liveBefore + 2);
    EXPECT_EQ(GetCallBackTimeBase(rateCb), tb);
    EXPECT_EQ(GetCallBackType(rateCb), SInt16(kCallBackAtRate | kCallBackAtInterrupt));
    int rateRuns = 0, jumpRuns = 0;
    EXPECT_EQ(CallMeWhen(rateCb, Count, reinterpret_cast<RefConType>(&rateRuns), kTriggerRateChange, 7, 0),
              kErrNone);
    EXPECT_EQ(CallMeWhen(jumpCb, Count, reinterpret_cast<RefConType>(&jumpRuns), 0, 0, 0), kErrNone);
    auto calls = clock.Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].selector, kClockNewCallBackSelect);
    EXPECT_EQ(calls[0].timeBase, tb);
    EXPECT_EQ(calls[0].a, SInt16(kCallBackAtRate | kCallBackAtInterrupt));
    EXPECT_EQ(calls[2].selector, kClockCallMeWhenSelect);
    EXPECT_EQ(calls[2].cb, rateCb);
    EXPECT_EQ(calls[2].a, kTriggerRateChange);
    EXPECT_EQ(calls[2].b, 7);
    // The clock listed them on the time base.
    EXPECT_EQ(GetFirstCallBack(tb), rateCb);
    EXPECT_EQ(GetNextCallBack(rateCb), jumpCb);
    EXPECT_EQ(GetNextCallBack(jumpCb), nullptr);

    // Changes reach the clock once per callback that asked for them; the clock runs
    // the callbacks (interrupt kind: at once, in this thread).
    struct Change {
        const char* what;
        void (*apply)(TimeBase);
        std::vector<SInt16> expect;
        int rateRuns, jumpRuns;
    } changes[] = {
        {"rate",
         [](TimeBase t) { SetTimeBaseRate(t, kFixed1); },
         {kClockRateChangedSelect, kClockRateChangedSelect},
         1,
         0},
        {"same rate again: no change", [](TimeBase t) { SetTimeBaseRate(t, kFixed1); }, {}, 1, 0},
        {"time",
         [](TimeBase t) { SetTimeBaseValue(t, 10, 600); },
         {kClockTimeChangedSelect, kClockTimeChangedSelect},
         1,
         1},
        {"stop time",
         [](TimeBase t) {
             TimeRecord r{Int64ToWide(6000), 600, nullptr};
             SetTimeBaseStopTime(t, &r);
         },
         {kClockStartStopChangedSelect, kClockStartStopChangedSelect},
         1,
         1},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        clock.ClearCalls();
        c.apply(tb);
        EXPECT_EQ(clock.Selectors(), c.expect);
        EXPECT_EQ(rateRuns, c.rateRuns);
        EXPECT_EQ(jumpRuns, c.jumpRuns);
    }
    calls = clock.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].a, 0);  // start not changed
    EXPECT_EQ(calls[0].b, 1);  // stop changed

    // Cancel and dispose go to the clock; a cancelled callback hears of nothing.
    clock.ClearCalls();
    EXPECT_EQ(CancelCallBack(rateCb), kErrNone);
    EXPECT_EQ(GetFirstCallBack(tb), jumpCb);
    SetTimeBaseRate(tb, 2 * kFixed1);
    DisposeCallBack(rateCb);
    EXPECT_EQ(clock.Selectors(), (std::vector<SInt16>{kClockCancelCallBackSelect, kClockRateChangedSelect,
                                                      kClockDisposeCallBackSelect}));
    EXPECT_EQ(clock.Calls()[1].cb, jumpCb);
    EXPECT_EQ(rateRuns, 1);

    // The clock's time drives the time base.
    clock.SetMicros(1'000'000);
    SetTimeBaseValue(tb, 0, 600);
    clock.Advance(1'000'000);
    EXPECT_EQ(Now(tb, 600), 1200);

    // Disposing the time base cancels what is left through the clock; the clock stays
    // open, without a time base, until it has freed the last callback it made.
    clock.ClearCalls();
    DisposeTimeBase(tb);
    EXPECT_EQ(clock.Selectors(), (std::vector<SInt16>{kClockCancelCallBackSelect, kClockSetTimeBaseSelect}));
    EXPECT_EQ(clock.Calls()[1].timeBase, nullptr);
    EXPECT_EQ(CountComponentInstances(clock.WithCallBacks()), 1);
    DisposeCallBack(jumpCb);
    EXPECT_EQ(clock.LiveCallBacks(), liveBefore);
    EXPECT_EQ(CountComponentInstances(clock.WithCallBacks()), 0);
}

TEST(TimeBaseMasterClock, ReplacingTheClockClosesTheOldInstance) {
    TestClock& clock = TestClock::Get();
    TimeBase tb = NewTimeBase();
    SetTimeBaseMasterClock(tb, clock.WithCallBacks(), nullptr);
    SetTimeBaseMasterClock(tb, GetTimeBaseMasterClock(tb), nullptr);  // "the same clock as"
    EXPECT_EQ(CountComponentInstances(clock.WithCallBacks()), 1);
    SetTimeBaseMasterClock(tb, clock.WithoutCallBacks(), nullptr);
    EXPECT_EQ(CountComponentInstances(clock.WithCallBacks()), 0);
    EXPECT_EQ(CountComponentInstances(clock.WithoutCallBacks()), 1);
    // A clock that makes no callbacks leaves them to the host.
    TimeBaseCallBack cb = NewCallBack(tb, kCallBackAtTime);
    ASSERT_NE(cb, nullptr);
    clock.ClearCalls();
    EXPECT_EQ(CallMeWhen(cb, Count, 0, kTriggerTimeFwd, 1000000, 600), kErrNone);
    EXPECT_EQ(GetFirstCallBack(tb), cb);
    EXPECT_TRUE(clock.Selectors().empty());
    DisposeCallBack(cb);
    SetTimeBaseMasterClock(tb, Component(nullptr), nullptr);
    EXPECT_EQ(CountComponentInstances(clock.WithoutCallBacks()), 0);
    EXPECT_EQ(GetTimeBaseMasterClock(tb), nullptr);
    DisposeTimeBase(tb);
}

}  // namespace
