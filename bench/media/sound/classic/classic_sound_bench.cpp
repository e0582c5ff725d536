// The classic sound handler's in-place routines beside memcpy of the same bytes: the flips that
// reverse chunk data for backward play (bytes, 16-bit units, whole 4-byte frames, 'ORV3' bytes
// through the table), the offset-binary toggle and the narrowing crushes, each over a chunk of
// 64 KiB (what a queued element usually holds).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "media/sound/classic/classic_scaling.h"

namespace {

constexpr size_t kChunkBytes = 64 * 1024;

std::vector<UInt8> Chunk() {
    std::vector<UInt8> v(kChunkBytes);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<UInt8>(i * 31 + 7);
    return v;
}

template <void (*F)(void*, size_t)>
void BM_InPlace(benchmark::State& state) {
    std::vector<UInt8> data = Chunk();
    for (auto _ : state) {
        F(data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkBytes);
}

void BM_Memcpy(benchmark::State& state) {
    const std::vector<UInt8> source = Chunk();
    std::vector<UInt8> data(kChunkBytes);
    for (auto _ : state) {
        std::memcpy(data.data(), source.data(), kChunkBytes);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkBytes);
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_InPlace<FlipBytes>)->Name("BM_FlipBytes");
BENCHMARK(BM_InPlace<FlipWords>)->Name("BM_FlipWords");
BENCHMARK(BM_InPlace<FlipLongs>)->Name("BM_FlipLongs");
BENCHMARK(BM_InPlace<FlipORVEBytes>)->Name("BM_FlipORVEBytes");
BENCHMARK(BM_InPlace<ToggleBytes>)->Name("BM_ToggleBytes");
// The crushes run over the same 64 KiB each time (what they leave is read as new samples).
BENCHMARK(BM_InPlace<CrushStereo>)->Name("BM_CrushStereo");
BENCHMARK(BM_InPlace<CrushWords>)->Name("BM_CrushWords");

}  // namespace
