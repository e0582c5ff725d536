// The classic sound handler's in-place routines beside memcpy of the same bytes: the flips that
// reverse chunk data for backward play (bytes, 16-bit units, whole 4-byte frames, 'ORV3' bytes
// through the table), the offset-binary toggle and the narrowing crushes, each over a chunk of
// 64 KiB (what a queued element usually holds).
#include <benchmark/benchmark.h>

#include <emmintrin.h>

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

// The same copy as 16-byte vector loads and stores. Some C libraries copy a chunk this size
// with a string instruction that runs several times slower on some machines, which would flatter
// every ratio against BM_Memcpy; this anchor does not depend on the library.
void BM_VectorCopy(benchmark::State& state) {
    const std::vector<UInt8> source = Chunk();
    std::vector<UInt8> data(kChunkBytes);
    for (auto _ : state) {
        const UInt8* from = source.data();
        UInt8* to = data.data();
        for (size_t i = 0; i < kChunkBytes; i += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
        }
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkBytes);
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_VectorCopy);
BENCHMARK(BM_InPlace<FlipBytes>)->Name("BM_FlipBytes");
BENCHMARK(BM_InPlace<FlipWords>)->Name("BM_FlipWords");
BENCHMARK(BM_InPlace<FlipLongs>)->Name("BM_FlipLongs");
BENCHMARK(BM_InPlace<FlipORVEBytes>)->Name("BM_FlipORVEBytes");
BENCHMARK(BM_InPlace<ToggleBytes>)->Name("BM_ToggleBytes");
// The crushes run over the same 64 KiB each time (what they leave is read as new samples).
BENCHMARK(BM_InPlace<CrushStereo>)->Name("BM_CrushStereo");
BENCHMARK(BM_InPlace<CrushWords>)->Name("BM_CrushWords");

}  // namespace
