// Run-loop timers on the stepped clock: first firing and interval, a date set from inside the callout,
// one-shot timers ending, invalidation, and runs of no time.
#include <gtest/gtest.h>

#include <vector>

#include "host/core/status.h"
#include "host/bedrock/bkrunloop.h"

namespace {

struct Fired {
    std::vector<double> at;
    double rearm = 0;  // when set, the callout sets its next firing this far ahead
    bool invalidate = false;
};

void Callout(BKRunLoopTimerRef timer, void* info) {
    auto* f = static_cast<Fired*>(info);
    f->at.push_back(BKAbsoluteTimeGetCurrent());
    if (f->rearm > 0) BKRunLoopTimerSetNextFireDate(timer, BKAbsoluteTimeGetCurrent() + f->rearm);
    if (f->invalidate) BKRunLoopTimerInvalidate(timer);
}

class RunLoop : public ::testing::Test {
  protected:
    void SetUp() override { VYRunLoopUseSteppedClock(true, 100); }
    void TearDown() override { VYRunLoopUseSteppedClock(false); }
};

TEST_F(RunLoop, TimersFireAsTheSteppedClockMoves) {
    struct Case {
        double first, interval, rearm, run;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {0, 1.0, 0, 3.5, {100, 101, 102, 103}},          // every second from now
        {2.0, 0, 0, 5.0, {102}},                         // once
        {0, 1.0, 0.25, 1.0, {100, 100.25, 100.5, 100.75, 101}},  // the callout's date wins
        {0.5, 0, 3.0, 4.0, {100.5, 103.5}},              // a one-shot set again from its callout
    };
    for (const Case& c : cases) {
        VYRunLoopUseSteppedClock(true, 100);
        Fired f;
        f.rearm = c.rearm;
        BKRunLoopTimerRef t = BKRunLoopTimerCreate(BKAbsoluteTimeGetCurrent() + c.first, c.interval, Callout, &f);
        ASSERT_NE(nullptr, t);
        BKRunLoopAddTimer(BKRunLoopGetCurrent(), t, kBKRunLoopCommonModes);
        EXPECT_EQ(kBKRunLoopRunTimedOut, BKRunLoopRunInMode(kBKRunLoopDefaultMode, c.run, false));
        EXPECT_DOUBLE_EQ(100 + c.run, BKAbsoluteTimeGetCurrent());
        ASSERT_EQ(c.expected.size(), f.at.size()) << c.first << " " << c.interval;
        for (size_t i = 0; i < f.at.size(); ++i) EXPECT_DOUBLE_EQ(c.expected[i], f.at[i]);
        BKRunLoopTimerInvalidate(t);
        BKRunLoopTimerRelease(t);
    }
}

TEST_F(RunLoop, InvalidatedAndOneShotTimersLeaveTheRunLoop) {
    Fired f;
    f.invalidate = true;
    BKRunLoopTimerRef t = BKRunLoopTimerCreate(BKAbsoluteTimeGetCurrent(), 1.0, Callout, &f);
    BKRunLoopAddTimer(BKRunLoopGetCurrent(), t, kBKRunLoopCommonModes);
    EXPECT_TRUE(BKRunLoopContainsTimer(BKRunLoopGetCurrent(), t, kBKRunLoopCommonModes));
    BKRunLoopRunInMode(kBKRunLoopDefaultMode, 5, false);
    EXPECT_EQ(1u, f.at.size());
    EXPECT_FALSE(BKRunLoopTimerIsValid(t));
    EXPECT_FALSE(BKRunLoopContainsTimer(BKRunLoopGetCurrent(), t, kBKRunLoopCommonModes));
    BKRunLoopAddTimer(BKRunLoopGetCurrent(), t, kBKRunLoopCommonModes);  // refused: invalid
    EXPECT_EQ(kBKRunLoopRunFinished, BKRunLoopRunInMode(kBKRunLoopDefaultMode, 0, false));
    BKRunLoopTimerRelease(t);
    EXPECT_EQ(nullptr, BKRunLoopTimerCreate(0, 1, nullptr, nullptr));
}

TEST_F(RunLoop, ARunOfNoTimeFiresWhatIsDueOnceAndLeavesTheClock) {
    Fired a, b;
    BKRunLoopTimerRef ta = BKRunLoopTimerCreate(99, 0.001, Callout, &a);  // long overdue
    BKRunLoopTimerRef tb = BKRunLoopTimerCreate(101, 0, Callout, &b);     // not yet
    BKRunLoopAddTimer(BKRunLoopGetCurrent(), ta, kBKRunLoopCommonModes);
    BKRunLoopAddTimer(BKRunLoopGetCurrent(), tb, kBKRunLoopCommonModes);
    BKRunLoopRunInMode(kBKRunLoopDefaultMode, 0, false);
    EXPECT_EQ(1u, a.at.size());  // once, not once per missed interval
    EXPECT_TRUE(b.at.empty());
    EXPECT_DOUBLE_EQ(100, BKAbsoluteTimeGetCurrent());
    VYRunLoopStepClock(1);
    BKRunLoopRunInMode(kBKRunLoopDefaultMode, 0, false);
    EXPECT_EQ(1u, b.at.size());
    BKRunLoopTimerRelease(ta);  // released while attached: the run loop keeps it until invalidated
    BKRunLoopTimerInvalidate(ta);
    BKRunLoopTimerRelease(tb);
}

}  // namespace
