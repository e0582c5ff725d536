// Costs of the host's thread services on the paths components take most often:
// an uncontended framework mutex (every data-handler call takes one), a nested grab,
// the atomic counters, a semaphore signal-and-wait and a timer round trip.
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>

#include "host/threads/threads.h"
#include "host/threads/time.h"

namespace {

void BM_FrameworkMutexGrabReturn(benchmark::State& state) {
    VYMLMutex m = VYMLCreateMutex();
    for (auto _ : state) {
        VYMLGrabMutex(m);
        VYMLReturnMutex(m);
    }
    VYMLDestroyMutex(m);
}
BENCHMARK(BM_FrameworkMutexGrabReturn);

void BM_FrameworkMutexNestedGrab(benchmark::State& state) {
    VYMLMutex m = VYMLCreateMutex();
    VYMLGrabMutex(m);
    for (auto _ : state) {
        VYMLGrabMutex(m);
        VYMLReturnMutex(m);
    }
    VYMLReturnMutex(m);
    VYMLDestroyMutex(m);
}
BENCHMARK(BM_FrameworkMutexNestedGrab);

// The standard library's recursive mutex, for comparison.
void BM_StdRecursiveMutex(benchmark::State& state) {
    std::recursive_mutex m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
}
BENCHMARK(BM_StdRecursiveMutex);

void BM_IncrementAtomic(benchmark::State& state) {
    SInt32 counter = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(IncrementAtomic(&counter));
}
BENCHMARK(BM_IncrementAtomic);

void BM_SemaphoreSignalThenWait(benchmark::State& state) {
    TSSemaphore s = nullptr;
    TSInitSemaphore(&s, 0, 1);
    for (auto _ : state) {
        TSSignalSemaphore(s);
        TSWaitOnSemaphoreRelative(s, 0, 0);
    }
    TSDestroySemaphore(s);
}
BENCHMARK(BM_SemaphoreSignalThenWait);

// Prime a timer for "now" and wait for its procedure on the timer thread: the
// latency a clock callback sees.
struct RoundTrip {
    TMTask task{};
    std::atomic<int> fired{0};
};
void BM_TimerRoundTrip(benchmark::State& state) {
    RoundTrip r;
    r.task.tmAddr = [](TMTask* t) { ++reinterpret_cast<RoundTrip*>(t->tmRefCon)->fired; };
    r.task.tmRefCon = reinterpret_cast<RefConType>(&r);
    InsTime(&r.task);
    int expected = 0;
    for (auto _ : state) {
        PrimeTime(&r.task, 0);
        ++expected;
        while (r.fired.load() != expected) {
        }
    }
    RmvTime(&r.task);
}
BENCHMARK(BM_TimerRoundTrip);

}  // namespace
