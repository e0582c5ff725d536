// The pixel engine's inner loops: the mask clipper over a 1080p scanline of 32-bit pixels with a fully
// set mask (a block copy, which should run at memcpy's speed) and with a random half-set one, beside
// memcpy of the same bytes; bilinear and bicubic samples per second over a 1080p-wide source.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/base/raw/mask_clipper.h"
#include "codecs/base/raw/transform/pixel_primitives.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr size_t kBytes = kWidth * 4;

// One scanline for every copy, so that the three measure the same addresses.
struct Scanline {
    std::vector<uint8_t> src = std::vector<uint8_t>(kBytes, 0x5A);
    std::vector<uint8_t> dst = std::vector<uint8_t>(kBytes);
    std::vector<uint8_t> mask = std::vector<uint8_t>(kWidth / 8);
};
Scanline& Shared() {
    static Scanline s;
    return s;
}

void BM_Memcpy1920x32(benchmark::State& state) {
    Scanline& s = Shared();
    size_t bytes = kBytes;  // a size known only at run time, as the clipper's is: the library's memcpy
    benchmark::DoNotOptimize(bytes);
    for (auto _ : state) {
        std::memcpy(s.dst.data(), s.src.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_Memcpy1920x32);

void BM_ClipScanline32FullMask(benchmark::State& state) {
    Scanline& s = Shared();
    std::fill(s.mask.begin(), s.mask.end(), 0xFF);
    for (auto _ : state) {
        raw::FEClipScanlinePixelwise32(s.src.data(), s.dst.data(), kWidth, s.mask.data(), 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_ClipScanline32FullMask);

void BM_ClipScanline32HalfMask(benchmark::State& state) {
    Scanline& s = Shared();
    std::fill(s.mask.begin(), s.mask.end(), 0);
    std::mt19937 rng(1);
    std::vector<int> order(kWidth);
    for (int i = 0; i < kWidth; ++i)
        order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (int i = 0; i < kWidth / 2; ++i)
        s.mask[static_cast<size_t>(order[static_cast<size_t>(i)] / 8)] |=
            static_cast<uint8_t>(0x80 >> (order[static_cast<size_t>(i)] % 8));
    for (auto _ : state) {
        raw::FEClipScanlinePixelwise32(s.src.data(), s.dst.data(), kWidth, s.mask.data(), 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_ClipScanline32HalfMask);

// A source of 1920 x 8 pixels and one row of samples across it at varying fractions and phases.
struct Source {
    int32_t bytesPerPixel;
    int32_t rowBytes;
    std::vector<uint8_t> pixels;
    explicit Source(int32_t bpp)
        : bytesPerPixel(bpp), rowBytes(kWidth * bpp), pixels(static_cast<size_t>(rowBytes) * 8) {
        std::mt19937 rng(2);
        for (uint8_t& b : pixels)
            b = static_cast<uint8_t>(rng());
    }
    const uint8_t* At(int32_t x, int32_t y) const { return pixels.data() + y * rowBytes + x * bytesPerPixel; }
};

constexpr int32_t kSamples = kWidth - 4;

void BM_BiLerpPix32(benchmark::State& state) {
    const Source src(4);
    uint32_t sum = 0;
    for (auto _ : state) {
        for (int32_t x = 0; x < kSamples; ++x)
            sum += raw::FEBiLerpPix32(static_cast<uint32_t>(x) & 15, static_cast<uint32_t>(x >> 4) & 15,
                                      src.At(x, 2), src.rowBytes);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSamples);
}
BENCHMARK(BM_BiLerpPix32);

void BM_BiLerpPix555S(benchmark::State& state) {
    const Source src(2);
    uint32_t sum = 0;
    for (auto _ : state) {
        for (int32_t x = 0; x < kSamples; ++x)
            sum += raw::FEBiLerpPix555S(static_cast<uint32_t>(x) & 15, static_cast<uint32_t>(x >> 4) & 15,
                                        src.At(x, 2), src.rowBytes);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSamples);
}
BENCHMARK(BM_BiLerpPix555S);

void BM_BiCubicPixA32(benchmark::State& state) {
    const Source src(4);
    uint32_t sum = 0;
    for (auto _ : state) {
        for (int32_t x = 1; x < kSamples; ++x)
            sum += raw::FEBiCubicPixA32(static_cast<uint32_t>(x * 5) & 63, static_cast<uint32_t>(x * 3) & 63,
                                        src.At(x, 2), src.rowBytes);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (kSamples - 1));
}
BENCHMARK(BM_BiCubicPixA32);

}  // namespace
