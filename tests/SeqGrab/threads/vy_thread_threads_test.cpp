// The thread wrapper: its first wait returns at once, signals coalesce, timed waits, kills
// from the creator, the worker and a third thread, the to-do word, priorities, and calls
// that reach a thread after it ended on its own.
#include "SeqGrab/threads/vy_thread.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/core/status.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What a worker saw; the test thread drives it through `go` steps.
struct Script {
    std::atomic<int> step{0};     // raised by the test to let the worker go on
    std::atomic<int> reached{0};  // raised by the worker when it waits for the next step
    std::vector<SInt32> results;  // each wait's result, in order
    std::vector<double> seconds;  // each wait's length
    std::atomic<bool> done{false};
};

void AwaitStep(Script* s, int n) {
    s->reached.store(n);
    while (s->step.load() < n)
        std::this_thread::sleep_for(1ms);
}

void WaitReached(Script* s, int n) {
    while (s->reached.load() < n)
        std::this_thread::sleep_for(1ms);
}

SInt32 TimedWait(VYThread t, Script* s, double timeout) {
    const auto start = Clock::now();
    const SInt32 r = VYThreadWaitSignal(t, timeout);
    s->results.push_back(r);
    s->seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    return r;
}

TEST(VYThread, FirstWaitReturnsAtOnceAndTenSignalsWakeOnce) {
    Script s;
    auto entry = [](VYThread t) -> SInt32 {
        auto* s = static_cast<Script*>(VYThreadGetArgument(t));
        TimedWait(t, s, 0.3);  // the initial count: 0 at once
        TimedWait(t, s, 0.3);  // nothing pending: times out
        AwaitStep(s, 1);       // the test signals ten times meanwhile
        TimedWait(t, s, 2.0);  // one wake-up
        TimedWait(t, s, 0.3);  // and only one
        return 7;
    };
    VYThread t = nullptr;
    ASSERT_EQ(VYThreadCreate(entry, &s, 0, &t), kErrNone);
    ASSERT_NE(t, nullptr);
    WaitReached(&s, 1);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(VYThreadSignal(t), kErrNone);
    s.step.store(1);
    SInt32 exitValue = -1;
    double runTime = -1;
    ASSERT_EQ(VYThreadReap(&t, &exitValue, &runTime), kErrNone);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(exitValue, 7);
    EXPECT_EQ(runTime, 0.0);
    ASSERT_EQ(s.results.size(), 4u);
    EXPECT_EQ(s.results[0], 0);
    EXPECT_LT(s.seconds[0], 0.2);
    EXPECT_EQ(s.results[1], 1);
    EXPECT_GE(s.seconds[1], 0.25);
    EXPECT_EQ(s.results[2], 0);
    EXPECT_EQ(s.results[3], 1);
}

TEST(VYThread, WaitOnAnotherThreadReturnsAtOnce) {
    Script s;
    auto entry = [](VYThread t) -> SInt32 {
        auto* s = static_cast<Script*>(VYThreadGetArgument(t));
        while (VYThreadWaitSignal(t, 0.0) >= 0) {
        }
        s->done.store(true);
        return 0;
    };
    VYThread t = nullptr;
    ASSERT_EQ(VYThreadCreateWithAbsolutePriority(entry, &s, 0, &t), kErrNone);
    const auto start = Clock::now();
    EXPECT_EQ(VYThreadWaitSignal(t, 0.0), 0);
    EXPECT_EQ(VYThreadWaitSignal(t, 5.0), 0);
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(VYThreadKill(&t, nullptr, nullptr), kErrNone);
    EXPECT_EQ(t, nullptr);
    EXPECT_TRUE(s.done.load());
}

TEST(VYThread, TimedWaitTimesOutAfterItsLimitAndAKillEndsIt) {
    Script s;
    auto entry = [](VYThread t) -> SInt32 {
        auto* s = static_cast<Script*>(VYThreadGetArgument(t));
        TimedWait(t, s, 0.0);  // the initial count
        TimedWait(t, s, 2.5);  // nothing comes
        s->reached.store(1);
        TimedWait(t, s, 30.0);  // ended by the kill
        // Once killed, every wait returns at once.
        TimedWait(t, s, 0.0);
        return 3;
    };
    VYThread t = nullptr;
    ASSERT_EQ(VYThreadCreate(entry, &s, 0, &t), kErrNone);
    WaitReached(&s, 1);
    std::this_thread::sleep_for(50ms);
    SInt32 exitValue = 0;
    ASSERT_EQ(VYThreadKill(&t, &exitValue, nullptr), kErrNone);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(exitValue, 3);
    ASSERT_EQ(s.results.size(), 4u);
    EXPECT_EQ(s.results[1], 1);
    EXPECT_GE(s.seconds[1], 2.45);
    EXPECT_LT(s.seconds[1], 4.0);
    EXPECT_EQ(s.results[2], -1);
    EXPECT_LT(s.seconds[2], 10.0);
    EXPECT_EQ(s.results[3], -1);
    EXPECT_LT(s.seconds[3], 0.5);
}

// The worker loop both users run; counts its passes.
struct Loop {
    std::atomic<int> passes{0};
    std::atomic<bool> entryReturned{false};
    std::atomic<bool> killSelf{false};
    VYThread self = nullptr;
    std::atomic<VYStatus> selfKill{1};
};

SInt32 LoopEntry(VYThread t) {
    auto* l = static_cast<Loop*>(VYThreadGetArgument(t));
    while (!VYThreadWasKilled(t, false)) {
        if (VYThreadWaitSignal(t, 0.0) < 0) continue;
        ++l->passes;
        if (l->killSelf.load()) {
            VYThread h = t;
            l->selfKill.store(VYThreadKill(&h, nullptr, nullptr));
            l->self = h;  // the worker's kill leaves its handle alone
        }
    }
    l->entryReturned.store(true);
    return 11;
}

TEST(VYThread, KillsFromTheCreatorTheWorkerAndAThirdThread) {
    enum Killer { kCreator, kWorker, kOther };
    for (Killer killer : {kCreator, kWorker, kOther}) {
        SCOPED_TRACE(killer);
        Loop l;
        l.killSelf.store(killer == kWorker);
        VYThread t = nullptr;
        ASSERT_EQ(VYThreadCreateWithAbsolutePriority(LoopEntry, &l, 55, &t), kErrNone);
        while (l.passes.load() == 0)
            std::this_thread::sleep_for(1ms);
        SInt32 exitValue = 0;
        if (killer == kCreator) {
            ASSERT_EQ(VYThreadKill(&t, &exitValue, nullptr), kErrNone);
            EXPECT_TRUE(l.entryReturned.load());  // joined before returning
        } else if (killer == kWorker) {
            while (!l.entryReturned.load())
                std::this_thread::sleep_for(1ms);
            EXPECT_EQ(l.selfKill.load(), kErrNone);
            EXPECT_EQ(l.self, t);
            EXPECT_TRUE(VYThreadWasKilled(t, false));
            // Late calls on an ended thread are harmless; the creator still reaps.
            EXPECT_EQ(VYThreadSignal(t), kErrNone);
            ASSERT_EQ(VYThreadReap(&t, &exitValue, nullptr), kErrNone);
        } else {
            VYStatus status = 1;
            std::thread other([&] { status = VYThreadKill(&t, &exitValue, nullptr); });
            other.join();
            EXPECT_EQ(status, kErrNone);
            EXPECT_TRUE(l.entryReturned.load());
        }
        EXPECT_EQ(t, nullptr);
        EXPECT_EQ(exitValue, 11);
    }
}

TEST(VYThread, ReapFromTheWorkerIsRefused) {
    struct Result {
        std::atomic<VYStatus> reap{1};
    } r;
    auto entry = [](VYThread t) -> SInt32 {
        VYThread h = t;
        static_cast<Result*>(VYThreadGetArgument(t))->reap.store(VYThreadReap(&h, nullptr, nullptr));
        return 0;
    };
    VYThread t = nullptr;
    ASSERT_EQ(VYThreadCreate(entry, &r, 0, &t), kErrNone);
    ASSERT_EQ(VYThreadReap(&t, nullptr, nullptr), kErrNone);
    EXPECT_EQ(r.reap.load(), kErrParam);
}

TEST(VYThread, ToDoWordRisesOnlyAndZeroClearsWithoutASignal) {
    Script s;
    auto entry = [](VYThread t) -> SInt32 {
        auto* s = static_cast<Script*>(VYThreadGetArgument(t));
        TimedWait(t, s, 0.0);  // the initial count
        AwaitStep(s, 1);
        TimedWait(t, s, 2.0);  // woken by the non-zero requests
        TimedWait(t, s, 2.0);  //   (each request signals, the flag untouched)
        TimedWait(t, s, 0.3);  // the clearing request sent nothing
        return 0;
    };
    VYThread t = nullptr;
    ASSERT_EQ(VYThreadCreate(entry, &s, 0, &t), kErrNone);
    WaitReached(&s, 1);
    EXPECT_EQ(VYThreadGetToDo(t), 0);
    struct Case {
        SInt32 value, previous, after;
    };
    const Case cases[] = {{5, 0, 5}, {3, 5, 5}, {0, 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(VYThreadSetToDo(t, c.value), c.previous);
        EXPECT_EQ(VYThreadGetToDo(t), c.after);
    }
    s.step.store(1);
    ASSERT_EQ(VYThreadReap(&t, nullptr, nullptr), kErrNone);
    ASSERT_EQ(s.results.size(), 4u);
    EXPECT_EQ(s.results[1], 0);
    EXPECT_EQ(s.results[2], 0);
    EXPECT_EQ(s.results[3], 1);
}

TEST(VYThread, ExitAndWasKilledEndTheWorkerThroughItsCleanUp) {
    struct Case {
        bool viaExit;
        SInt32 exitValue;
    };
    for (const Case c : {Case{true, 42}, Case{false, 0}}) {
        SCOPED_TRACE(c.viaExit);
        struct Arg {
            bool viaExit;
            std::atomic<bool> pastExit{false};
            std::atomic<bool> waiting{false};
        } arg{c.viaExit};
        auto entry = [](VYThread t) -> SInt32 {
            auto* a = static_cast<Arg*>(VYThreadGetArgument(t));
            if (a->viaExit) VYThreadExit(t, 42);
            EXPECT_FALSE(VYThreadWasKilled(t, true));  // not killed yet: returns
            a->waiting.store(true);
            while (!VYThreadWasKilled(t, true))
                std::this_thread::sleep_for(1ms);
            a->pastExit.store(true);
            return 99;
        };
        VYThread t = nullptr;
        ASSERT_EQ(VYThreadCreate(entry, &arg, 0, &t), kErrNone);
        SInt32 exitValue = -1;
        if (c.viaExit) {
            ASSERT_EQ(VYThreadReap(&t, &exitValue, nullptr), kErrNone);
        } else {
            while (!arg.waiting.load())
                std::this_thread::sleep_for(1ms);
            ASSERT_EQ(VYThreadKill(&t, &exitValue, nullptr), kErrNone);
        }
        EXPECT_EQ(exitValue, c.exitValue);
        EXPECT_FALSE(arg.pastExit.load());
    }
    EXPECT_FALSE(VYThreadWasKilled(nullptr, true));
}

TEST(VYThread, ThreadThatEndedOnItsOwnTakesLateCalls) {
    auto entry = [](VYThread) -> SInt32 { return 5; };
    VYThread t = nullptr;
    ASSERT_EQ(VYThreadCreate(entry, nullptr, 0, &t), kErrNone);
    while (!VYThreadWasKilled(t, false))
        std::this_thread::sleep_for(1ms);  // the clean-up ran
    EXPECT_EQ(VYThreadSignal(t), kErrNone);
    EXPECT_EQ(VYThreadSetToDo(t, 2), 0);
    SInt32 exitValue = 0;
    EXPECT_EQ(VYThreadKill(&t, &exitValue, nullptr), kErrNone);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(exitValue, 5);
}

TEST(VYThread, PriorityZeroLeavesSchedulingAloneAndAbsoluteIsRelativeToTheMaximum) {
    const int rrMax = sched_get_priority_max(SCHED_RR);
    EXPECT_EQ(VYThreadPriorityImportance(55, true), 55 - rrMax);
    EXPECT_EQ(VYThreadPriorityImportance(55, false), 55);
    struct Arg {
        std::atomic<int> policy{-1};
    };
    auto entry = [](VYThread t) -> SInt32 {
        while (VYThreadWaitSignal(t, 0.0) >= 0) {
        }
        return 0;
    };
    Arg arg;
    VYThread plain = nullptr, raised = nullptr;
    ASSERT_EQ(VYThreadCreate(entry, &arg, 0, &plain), kErrNone);
    ASSERT_EQ(VYThreadCreateWithAbsolutePriority(entry, &arg, 55, &raised), kErrNone);
    EXPECT_EQ(plain->importance, 0);
    EXPECT_EQ(raised->importance, 55 - rrMax);
    int policy = -1;
    sched_param param{};
    ASSERT_EQ(pthread_getschedparam(plain->thread, &policy, &param), 0);
    EXPECT_EQ(policy, SCHED_OTHER);
    // The raised one runs round-robin when the process may, else as before: either way it runs.
    ASSERT_EQ(pthread_getschedparam(raised->thread, &policy, &param), 0);
    EXPECT_TRUE(policy == SCHED_OTHER || (policy == SCHED_RR && param.sched_priority == 55));
    EXPECT_EQ(VYThreadKill(&plain, nullptr, nullptr), kErrNone);
    EXPECT_EQ(VYThreadKill(&raised, nullptr, nullptr), kErrNone);
}

TEST(VYThread, WrapperWithoutEntryStandsForTheCaller) {
    VYThread t = nullptr;
    int arg = 0;
    ASSERT_EQ(VYThreadCreate(nullptr, &arg, 0, &t), kErrNone);
    EXPECT_EQ(VYThreadGetArgument(t), &arg);
    EXPECT_EQ(VYThreadWaitSignal(t, 0.0), 0);  // the initial count, on the caller itself
    EXPECT_EQ(VYThreadWaitSignal(t, 0.05), 1);
    EXPECT_EQ(VYThreadSignal(t), kErrNone);
    EXPECT_EQ(VYThreadWaitSignal(t, 1.0), 0);
    EXPECT_EQ(VYThreadKill(&t, nullptr, nullptr), kErrNone);
    EXPECT_EQ(t, nullptr);
}

// Signals from many threads at once while the worker loops: those that arrive during a
// pass are dropped, but a signal after the worker waits again always wakes it, and the
// kill still joins.
TEST(VYThread, SignalsFromManyThreadsWhileTheWorkerLoops) {
    Loop l;
    VYThread t = nullptr;
    ASSERT_EQ(VYThreadCreate(LoopEntry, &l, 0, &t), kErrNone);
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i)
        senders.emplace_back([t] {
            for (int k = 0; k < 2000; ++k)
                VYThreadSignal(t);
        });
    for (auto& s : senders)
        s.join();
    const int before = l.passes.load();
    const auto limit = Clock::now() + 5s;
    while (l.passes.load() == before && Clock::now() < limit) {
        VYThreadSignal(t);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_GT(l.passes.load(), before);
    EXPECT_EQ(VYThreadKill(&t, nullptr, nullptr), kErrNone);
}

}  // namespace
