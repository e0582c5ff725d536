#include "host/threads/time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/core/status.h"
#include "host/threads/threads.h"

namespace {

using namespace std::chrono_literals;

// Polls until the condition holds or the bound passes; the bound is generous so a
// loaded machine does not fail the test, while a real fault still shows.
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds bound = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

// ---- Clocks ----------------------------------------------------------------------

TEST(Clocks, MicrosecondsTicksAndDateAgree) {
    const UInt64 a = Microseconds();
    UnsignedWide w;
    Microseconds(&w);
    const UInt64 b = UnsignedWideToUInt64(w);
    EXPECT_GE(b, a);
    const UInt32 ticks = TickCount();
    std::this_thread::sleep_for(50ms);
    const UInt64 c = Microseconds();
    EXPECT_GE(c - b, 49'000u);
    EXPECT_LT(c - b, 5'000'000u);
    // 60 ticks a second on the same clock: 50 ms is 3 ticks.
    const UInt32 later = TickCount();
    EXPECT_GE(later - ticks, 2u);
    EXPECT_LE(later - ticks, 300u);
    EXPECT_NEAR(double(TickCount()), double(Microseconds() * 60 / 1000000 % 0x100000000ull), 2.0);

    UInt32 secs = 0;
    GetDateTime(&secs);
    const auto unixNow = static_cast<UInt64>(std::time(nullptr));
    EXPECT_NEAR(double(secs), double(unixNow + 2082844800ull), 2.0);
    // 2026 lies after 3,850,000,000 seconds from 1904.
    EXPECT_GT(secs, 3'850'000'000u);
}

// ---- Timer tasks -----------------------------------------------------------------

struct CountingTask {
    TMTask task{};
    std::atomic<int> fired{0};
    std::atomic<UInt64> firedAt{0};
    static void Proc(TMTask* t) {
        auto* self = reinterpret_cast<CountingTask*>(t->tmRefCon);
        self->firedAt = Microseconds();
        ++self->fired;
    }
    CountingTask() {
        task.tmAddr = Proc;
        task.tmRefCon = reinterpret_cast<RefConType>(this);
    }
};

TEST(TimerTasks, FireOnceAtTheirTimeInBothUnits) {
    struct Case {
        SInt32 count;
        UInt64 atLeastMicros;
    };
    const Case cases[] = {{20, 20'000}, {-15'000, 15'000}, {0, 0}};
    for (const Case& c : cases) {
        CountingTask t;
        ASSERT_EQ(InsTime(&t.task), kErrNone);
        const UInt64 start = Microseconds();
        ASSERT_EQ(PrimeTime(&t.task, c.count), kErrNone);
        ASSERT_TRUE(WaitUntil([&] { return t.fired.load() == 1; })) << c.count;
        EXPECT_GE(t.firedAt.load() - start, c.atLeastMicros) << c.count;
        std::this_thread::sleep_for(40ms);
        EXPECT_EQ(t.fired.load(), 1) << "a timer fires once per PrimeTime, count " << c.count;
        ASSERT_EQ(PrimeTime(&t.task, 1), kErrNone);  // it stays installed and can be primed again
        ASSERT_TRUE(WaitUntil([&] { return t.fired.load() == 2; }));
        EXPECT_EQ(RmvTime(&t.task), kErrNone);
    }
}

std::mutex gOrderLock;
std::vector<int> gOrder;

void RecordOrder(TMTask* t) {
    std::lock_guard<std::mutex> hold(gOrderLock);
    gOrder.push_back(static_cast<int>(t->tmRefCon));
}

TEST(TimerTasks, FireInTheOrderOfTheirTimes) {
    gOrder.clear();
    TMTask tasks[3] = {};
    const SInt32 counts[3] = {60, 20, 40};
    for (int i = 0; i < 3; ++i) {
        tasks[i].tmAddr = RecordOrder;
        tasks[i].tmRefCon = static_cast<RefConType>(counts[i]);
        ASSERT_EQ(InsTime(&tasks[i]), kErrNone);
    }
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(PrimeTime(&tasks[i], counts[i]), kErrNone);
    ASSERT_TRUE(WaitUntil([] {
        std::lock_guard<std::mutex> hold(gOrderLock);
        return gOrder.size() == 3;
    }));
    EXPECT_EQ(gOrder, (std::vector<int>{20, 40, 60}));
    for (TMTask& t : tasks)
        EXPECT_EQ(RmvTime(&t), kErrNone);
}

TEST(TimerTasks, RemovedBeforeItsTimeNeverFires) {
    CountingTask t;
    ASSERT_EQ(InsTime(&t.task), kErrNone);
    ASSERT_EQ(PrimeTime(&t.task, 30), kErrNone);
    EXPECT_EQ(RmvTime(&t.task), kErrNone);
    EXPECT_LT(t.task.tmCount, 0);  // the time that was left, in microseconds
    EXPECT_GE(t.task.tmCount, -30'000);
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(t.fired.load(), 0);
    EXPECT_EQ(PrimeTime(&t.task, 1), kErrQueueElementNotFound);
    EXPECT_EQ(RmvTime(&t.task), kErrQueueElementNotFound);
    EXPECT_EQ(InsTime(nullptr), kErrParam);
}

struct SlowTask {
    TMTask task{};
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    static void Proc(TMTask* t) {
        auto* self = reinterpret_cast<SlowTask*>(t->tmRefCon);
        self->started = true;
        std::this_thread::sleep_for(60ms);
        self->finished = true;
    }
};

TEST(TimerTasks, RemovalWaitsForARunningProcedure) {
    SlowTask s;
    s.task.tmAddr = SlowTask::Proc;
    s.task.tmRefCon = reinterpret_cast<RefConType>(&s);
    ASSERT_EQ(InsTime(&s.task), kErrNone);
    ASSERT_EQ(PrimeTime(&s.task, 0), kErrNone);
    ASSERT_TRUE(WaitUntil([&] { return s.started.load(); }));
    EXPECT_EQ(RmvTime(&s.task), kErrNone);
    EXPECT_TRUE(s.finished.load()) << "RmvTime returned while the procedure was still running";
}

// A procedure that primes itself again until told to stop, and one that removes itself.
struct PeriodicTask {
    TMTask task{};
    std::atomic<int> fired{0};
    static void Proc(TMTask* t) {
        auto* self = reinterpret_cast<PeriodicTask*>(t->tmRefCon);
        if (++self->fired < 5) {
            PrimeTime(t, -500);
        } else {
            RmvTime(t);  // from inside: must not wait for itself
        }
    }
};

TEST(TimerTasks, ProcedureMayPrimeAndRemoveItself) {
    PeriodicTask p;
    p.task.tmAddr = PeriodicTask::Proc;
    p.task.tmRefCon = reinterpret_cast<RefConType>(&p);
    ASSERT_EQ(InsTime(&p.task), kErrNone);
    ASSERT_EQ(PrimeTime(&p.task, 1), kErrNone);
    ASSERT_TRUE(WaitUntil([&] { return p.fired.load() == 5; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(p.fired.load(), 5);
    EXPECT_EQ(RmvTime(&p.task), kErrQueueElementNotFound);  // it removed itself
}

// The remover sets `removed` as soon as RmvTime returns; a procedure that starts
// after that is the fault. Each round uses a fresh heap record that is freed right
// after RmvTime, so the address sanitizer also sees any late touch of a record.
struct RaceTask {
    TMTask task{};
    std::atomic<bool>* removed;
    std::atomic<int>* late;
    std::atomic<int>* fired;
    static void Proc(TMTask* t) {
        auto* self = reinterpret_cast<RaceTask*>(t->tmRefCon);
        if (self->removed->load()) ++*self->late;
        ++*self->fired;
    }
};

TEST(TimerTasks, RemovalRacingWithFiringNeverLetsItFireAfterwards) {
    std::atomic<int> late{0}, fired{0}, failures{0};
    // Several removers at once, each with its own tasks, so that removals also
    // race with each other's waits.
    std::vector<std::thread> removers;
    for (int t = 0; t < 3; ++t) {
        removers.emplace_back([&] {
            for (int round = 0; round < 600; ++round) {
                std::atomic<bool> removed{false};
                auto r = std::make_unique<RaceTask>();
                r->removed = &removed;
                r->late = &late;
                r->fired = &fired;
                r->task.tmAddr = RaceTask::Proc;
                r->task.tmRefCon = reinterpret_cast<RefConType>(r.get());
                if (InsTime(&r->task) != kErrNone ||
                    PrimeTime(&r->task, round % 3 == 0 ? 0 : -(round % 50)) != kErrNone)
                    ++failures;
                if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(round % 40));
                if (RmvTime(&r->task) != kErrNone) ++failures;
                removed = true;
                r.reset();
            }
        });
    }
    for (auto& r : removers)
        r.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(late.load(), 0);
    EXPECT_GT(fired.load(), 0) << "the race never happened: every timer was removed before its time";
}

// A procedure that takes a framework mutex which the remover holds: waiting for it
// would never end, so RmvTime returns, and the procedure finishes once the mutex is
// free, seeing (under the mutex) that it was cancelled.
struct LockingTask {
    TMTask task{};
    VYMLMutex mutex = nullptr;
    bool cancelled = false;  // guarded by mutex
    std::atomic<bool> entered{false};
    std::atomic<bool> sawCancel{false};
    static void Proc(TMTask* t) {
        auto* self = reinterpret_cast<LockingTask*>(t->tmRefCon);
        self->entered = true;
        VYMLGrabMutex(self->mutex);
        self->sawCancel = self->cancelled;
        VYMLReturnMutex(self->mutex);
    }
};

TEST(TimerTasks, RemovalUnderAMutexTheProcedureNeedsDoesNotDeadlock) {
    LockingTask l;
    l.mutex = VYMLCreateMutex();
    ASSERT_NE(l.mutex, nullptr);
    l.task.tmAddr = LockingTask::Proc;
    l.task.tmRefCon = reinterpret_cast<RefConType>(&l);
    ASSERT_EQ(InsTime(&l.task), kErrNone);
    VYMLGrabMutex(l.mutex);
    ASSERT_EQ(PrimeTime(&l.task, 0), kErrNone);
    ASSERT_TRUE(WaitUntil([&] { return l.entered.load(); }));
    l.cancelled = true;
    std::atomic<bool> returned{false};
    std::thread watchdog([&] {
        // Without the guard RmvTime would hang here for ever; report instead.
        if (!WaitUntil([&] { return returned.load(); }, 5000ms)) {
            ADD_FAILURE() << "RmvTime deadlocked";
            std::abort();
        }
    });
    EXPECT_EQ(RmvTime(&l.task), kErrNone);
    returned = true;
    watchdog.join();
    VYMLReturnMutex(l.mutex);
    ASSERT_TRUE(WaitUntil([&] { return l.sawCancel.load(); }));
    // Let the procedure leave the mutex before it is destroyed.
    ASSERT_TRUE(WaitUntil([&] { return VYMLTryGrabMutex(l.mutex); }));
    EXPECT_EQ(VYMLDestroyMutex(l.mutex), kErrNone);
}

// ---- Deferred tasks --------------------------------------------------------------

struct Deferred {
    DeferredTask dt{};
    std::atomic<int> ran{0};
    std::atomic<UInt64> ranAt{0};
    static void Proc(RefConType param) {
        auto* self = reinterpret_cast<Deferred*>(param);
        self->ranAt = Microseconds();
        ++self->ran;
    }
    Deferred() {
        dt.qType = kDeferredTaskQueueType;
        dt.dtAddr = Proc;
        dt.dtParam = reinterpret_cast<RefConType>(this);
    }
};

TEST(DeferredTasks, RunOnceAndNotAtAllWhenUninstalledFirst) {
    Deferred d;
    ASSERT_EQ(DTInstall(&d.dt), kErrNone);
    ASSERT_TRUE(WaitUntil([&] { return d.ran.load() == 1; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(d.ran.load(), 1);
    EXPECT_EQ(DTUninstall(&d.dt), kErrQueueElementNotFound);  // already ran

    Deferred bad;
    bad.dt.qType = 1;
    EXPECT_EQ(DTInstall(&bad.dt), kErrParam);
    EXPECT_EQ(DTInstall(nullptr), kErrParam);
}

// Installed from a timer procedure (so nothing can run in between): twice is once,
// an uninstall before the procedure returns means never, and deferred work goes
// before a timer that is due at the same moment.
struct FromTimer {
    TMTask task{};
    TMTask dueTimer{};
    Deferred twice, removed;
    std::atomic<UInt64> dueTimerAt{0};
    std::atomic<bool> done{false};
    static void DueProc(TMTask* t) { reinterpret_cast<FromTimer*>(t->tmRefCon)->dueTimerAt = Microseconds(); }
    static void Proc(TMTask* t) {
        auto* self = reinterpret_cast<FromTimer*>(t->tmRefCon);
        PrimeTime(&self->dueTimer, 0);
        DTInstall(&self->twice.dt);
        DTInstall(&self->twice.dt);
        DTInstall(&self->removed.dt);
        DTUninstall(&self->removed.dt);
        self->done = true;
    }
};

TEST(DeferredTasks, QueuedFromATimerProcedure) {
    FromTimer f;
    f.task.tmAddr = FromTimer::Proc;
    f.task.tmRefCon = reinterpret_cast<RefConType>(&f);
    f.dueTimer.tmAddr = FromTimer::DueProc;
    f.dueTimer.tmRefCon = reinterpret_cast<RefConType>(&f);
    ASSERT_EQ(InsTime(&f.task), kErrNone);
    ASSERT_EQ(InsTime(&f.dueTimer), kErrNone);
    ASSERT_EQ(PrimeTime(&f.task, 0), kErrNone);
    ASSERT_TRUE(WaitUntil([&] { return f.dueTimerAt.load() != 0 && f.twice.ran.load() > 0; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(f.twice.ran.load(), 1);
    EXPECT_EQ(f.removed.ran.load(), 0);
    EXPECT_LE(f.twice.ranAt.load(), f.dueTimerAt.load());
    EXPECT_EQ(RmvTime(&f.task), kErrNone);
    EXPECT_EQ(RmvTime(&f.dueTimer), kErrNone);
}

struct RaceDeferred {
    DeferredTask dt{};
    std::atomic<bool>* removed;
    std::atomic<int>* late;
    std::atomic<int>* ran;
    static void Proc(RefConType param) {
        auto* self = reinterpret_cast<RaceDeferred*>(param);
        if (self->removed->load()) ++*self->late;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        ++*self->ran;
    }
};

TEST(DeferredTasks, UninstallRacingWithRunningNeverLetsItRunAfterwards) {
    std::atomic<int> late{0}, ran{0};
    for (int round = 0; round < 1500; ++round) {
        std::atomic<bool> removed{false};
        auto r = std::make_unique<RaceDeferred>();
        r->removed = &removed;
        r->late = &late;
        r->ran = &ran;
        r->dt.qType = kDeferredTaskQueueType;
        r->dt.dtAddr = RaceDeferred::Proc;
        r->dt.dtParam = reinterpret_cast<RefConType>(r.get());
        ASSERT_EQ(DTInstall(&r->dt), kErrNone);
        if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(round % 30));
        const VYStatus err = DTUninstall(&r->dt);
        // Either it was still waiting or running (kErrNone) or it had already run.
        EXPECT_TRUE(err == kErrNone || err == kErrQueueElementNotFound) << err;
        removed = true;
        r.reset();
    }
    EXPECT_EQ(late.load(), 0);
    EXPECT_GT(ran.load(), 0);
}

}  // namespace
