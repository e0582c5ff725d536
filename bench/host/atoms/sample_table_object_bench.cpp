// Sample-table lookups and edits on tables of real-movie sizes: every one should grow with
// log n, not n.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "host/atoms/sample_table_object.h"

namespace {

// The values cycle by 3 and by 4, so the mix repeats after twelve entries: i = 5 gives offset
// 20480, then 3002, 6000 and 2. At 1 << 20 entries the last offset is 4,294,963,200, just under
// 2^32. The caller releases the table.
VYMutableSampleTableRef MakeTable(int64_t entries) {
    VYMutableSampleTableRef t = nullptr;
    VYSampleTableCreateMutable(nullptr, 90000, &t);
    for (int64_t i = 0; i < entries; ++i)
        VYSampleTableAddEntry(t, i * 4096, 4096, 3000 + i % 3, (i % 3) * 3000,
                              1 + static_cast<uint32_t>(i % 4), 0);
    return t;
}

void BM_DecodeTimeToSampleNum(benchmark::State& state) {
    VYMutableSampleTableRef t = MakeTable(state.range(0));
    std::mt19937_64 rng(1);
    // Taken as the modulus, so the times asked for run from 0 to end - 1 and stay inside the
    // table.
    const int64_t end = VYSampleTableGetDecodeDuration(t);
    for (auto _ : state) {
        VYSampleNumber s = 0;
        VYSampleTableDecodeTimeToSampleNum(t, static_cast<int64_t>(rng() % static_cast<uint64_t>(end)), &s,
                                           nullptr, nullptr);
        benchmark::DoNotOptimize(s);
    }
    VYSampleTableRelease(t);
}
BENCHMARK(BM_DecodeTimeToSampleNum)->Range(1 << 10, 1 << 20);

void BM_SampleNumToDecodeTime(benchmark::State& state) {
    VYMutableSampleTableRef t = MakeTable(state.range(0));
    std::mt19937_64 rng(2);
    const int64_t samples = VYSampleTableGetNumberOfSamples(t);
    for (auto _ : state) {
        int64_t time = 0;
        // Sample numbers count from 1, hence 1 + a remainder, which gives 1 to samples.
        VYSampleTableSampleNumToDecodeTime(
            t, 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(samples)), &time, nullptr, nullptr);
        benchmark::DoNotOptimize(time);
    }
    VYSampleTableRelease(t);
}
BENCHMARK(BM_SampleNumToDecodeTime)->Range(1 << 10, 1 << 20);

// An edit in the middle followed by a range question: the pattern of splitting entries.
void BM_EditThenAsk(benchmark::State& state) {
    VYMutableSampleTableRef t = MakeTable(state.range(0));
    std::mt19937_64 rng(3);
    // Read once, so the edit in the loop must leave the number of entries as it is.
    const int64_t n = VYSampleTableGetNumberOfEntries(t);
    for (auto _ : state) {
        const int64_t k = 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(n));
        VYSampleTableSetEntryNumberOfSamples(t, k, 1 + static_cast<uint32_t>(rng() % 4));
        Boolean any = 0;
        // From the edited entry to the last, both included: with n = 1024 and k = 1000 that is 25
        // entries.
        VYSampleTableGetAny64BitDataOffsetsExist(t, k, n - k + 1, &any);
        benchmark::DoNotOptimize(any);
    }
    VYSampleTableRelease(t);
}
BENCHMARK(BM_EditThenAsk)->Range(1 << 10, 1 << 20);

}  // namespace
