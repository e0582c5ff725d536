// Cost of one round trip through the H.264 worker pool: a batch of empty jobs, one per
// thread, handed to ThreadedBatchProcess and waited for (microseconds per batch), at 1, 2,
// 4 and 8 threads and at the machine's processor count.
#include <benchmark/benchmark.h>

#include <thread>

#include <vector>

#include "codecs/h264/decode/threaded_batch.h"

namespace {

using namespace h264;

void EmptyJob(void*) {}

void BM_ThreadedBatchRoundTrip(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    ThreadedBatch* pool = ThreadedBatchNew(threads);
    if (pool == nullptr) {
        state.SkipWithError("no pool");
        return;
    }
    std::vector<ThreadedBatchJob> jobs(static_cast<size_t>(threads), ThreadedBatchJob{EmptyJob, nullptr});
    for (auto _ : state)
        ThreadedBatchProcess(pool, jobs.data(), threads);
    state.counters["threads"] = ThreadedBatchGetNumThreads(pool);
    ThreadedBatchDispose(pool);
}

void PoolSizes(benchmark::internal::Benchmark* b) {
    for (int n : {1, 2, 4, 8})
        b->Arg(n);
    const int machine = static_cast<int>(std::thread::hardware_concurrency());
    if (machine > 0 && machine != 1 && machine != 2 && machine != 4 && machine != 8) b->Arg(machine);
}

BENCHMARK(BM_ThreadedBatchRoundTrip)->Apply(PoolSizes)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
