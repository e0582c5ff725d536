// The projective engine through its entry over a 1080p frame: a 10 degree rotation at each sampler
// (32-bit ARGB, same-format span procedures), a perspective quadrilateral, a 2x enlargement, and 24 to
// 16 bits through the general procedure and its per-pixel procedures; beside memcpy of the destination's
// bytes and ffmpeg's bilinear rotate of the same raw frame (timed by ffmpeg's -benchmark, per frame, less
// the same run without the filter). Counters: ns per destination pixel, and for the bilinear rotation
// ffmpeg's time over ours.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "codecs/base/raw/transform/transform_entry.h"

namespace {

constexpr int32_t kW = 1920;
constexpr int32_t kH = 1080;
constexpr double kPixels = double{kW} * kH;

struct Frames {
    std::vector<uint8_t> src32 = std::vector<uint8_t>(static_cast<size_t>(kW) * kH * 4);
    std::vector<uint8_t> src24 = std::vector<uint8_t>(static_cast<size_t>(kW) * kH * 3);
    std::vector<uint8_t> dst = std::vector<uint8_t>(static_cast<size_t>(kW) * kH * 4);
    Frames() {
        // Gradients with a few sharp edges, so that the samplers have something to interpolate.
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                uint8_t* p = src32.data() + (static_cast<size_t>(y) * kW + x) * 4;
                p[0] = 0xFF;
                p[1] = static_cast<uint8_t>(x * 255 / kW);
                p[2] = static_cast<uint8_t>(y * 255 / kH);
                p[3] = ((x / 64) ^ (y / 64)) & 1 ? 0xE0 : 0x20;
                std::memcpy(src24.data() + (static_cast<size_t>(y) * kW + x) * 3, p + 1, 3);
            }
    }
};
Frames& Shared() {
    static Frames f;
    return f;
}

void Rotation(float degrees, float m[9]) {
    const float a = degrees * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
    const float cx = (kW - 1) / 2.0f, cy = (kH - 1) / 2.0f;
    const float v[9] = {c, s, 0, -s, c, 0, cx - c * cx + s * cy, cy - s * cx - c * cy, 1};
    std::memcpy(m, v, sizeof v);
}

double Run(benchmark::State& state, uint32_t srcFormat, uint32_t dstFormat, uint32_t word, const float m[9]) {
    Frames& f = Shared();
    const Rect rect{0, 0, kH, kW};
    const uint8_t* src = srcFormat == 24 ? f.src24.data() : f.src32.data();
    const int32_t srcRowBytes = kW * static_cast<int32_t>(srcFormat / 8);
    const int32_t dstRowBytes = kW * static_cast<int32_t>(dstFormat / 8);
    for (auto _ : state) {
        const VYStatus err =
            raw::FEQTransformImage(src, srcRowBytes, &rect, srcFormat, f.dst.data(), dstRowBytes, &rect,
                                   dstFormat, nullptr, word, m, nullptr, nullptr, nullptr);
        if (err != 0) state.SkipWithError("the engine refused the draw");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
    // Seconds per iteration over pixels per iteration, in nanoseconds.
    state.counters["ns_per_pixel"] = benchmark::Counter(
        kPixels / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    return 0;
}

void BM_Rotate10Nearest(benchmark::State& state) {
    float m[9];
    Rotation(10, m);
    Run(state, 32, 32, 0, m);
}
BENCHMARK(BM_Rotate10Nearest)->Unit(benchmark::kMillisecond);

void BM_Rotate10Bilinear(benchmark::State& state) {
    float m[9];
    Rotation(10, m);
    Run(state, 32, 32, 1, m);
}
BENCHMARK(BM_Rotate10Bilinear)->Unit(benchmark::kMillisecond);

void BM_Rotate10Bicubic(benchmark::State& state) {
    float m[9];
    Rotation(10, m);
    Run(state, 32, 32, 2, m);
}
BENCHMARK(BM_Rotate10Bicubic)->Unit(benchmark::kMillisecond);

void BM_PerspectiveBilinear(benchmark::State& state) {
    const float m[9] = {1.0f, 0.05f, 0.0002f, 0.1f, 1.0f, 0.0001f, 20, 10, 1};
    Run(state, 32, 32, 1, m);
}
BENCHMARK(BM_PerspectiveBilinear)->Unit(benchmark::kMillisecond);

void BM_Double2xNearest(benchmark::State& state) {
    const float m[9] = {2, 0, 0, 0, 2, 0, 0, 0, 1};
    Run(state, 32, 32, 0, m);
}
BENCHMARK(BM_Double2xNearest)->Unit(benchmark::kMillisecond);

void BM_Rotate10Generic24to16(benchmark::State& state) {
    float m[9];
    Rotation(10, m);
    Run(state, 24, 16, 0, m);
}
BENCHMARK(BM_Rotate10Generic24to16)->Unit(benchmark::kMillisecond);

void BM_Rotate10GenericBilinear24to16(benchmark::State& state) {
    float m[9];
    Rotation(10, m);
    Run(state, 24, 16, 1, m);
}
BENCHMARK(BM_Rotate10GenericBilinear24to16)->Unit(benchmark::kMillisecond);

void BM_MemcpyDestination(benchmark::State& state) {
    Frames& f = Shared();
    size_t bytes = f.dst.size();
    benchmark::DoNotOptimize(bytes);
    for (auto _ : state) {
        std::memcpy(f.dst.data(), f.src32.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
}
BENCHMARK(BM_MemcpyDestination)->Unit(benchmark::kMillisecond);

// ffmpeg's bilinear rotate of the same frame, on one thread: per frame, the run with the filter less the
// run without it, over 20 frames of the raw file.
void BM_FfmpegRotate10Bilinear(benchmark::State& state) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("transform_bench_" + std::to_string(getpid()) + ".argb"))
            .string();
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(Shared().src32.data()),
                  static_cast<std::streamsize>(Shared().src32.size()));
    }
    const std::string input =
        "-threads 1 -filter_threads 1 -stream_loop 19 -f rawvideo -pix_fmt argb -s 1920x1080 -i '" + path +
        "' ";
    double perFrame = 0;
    for (auto _ : state) {
        const double with = FfmpegUserSeconds(input + "-vf 'rotate=10*PI/180:bilinear=1' -pix_fmt argb", 3);
        const double without = FfmpegUserSeconds(input + "-pix_fmt argb", 3);
        perFrame = (with - without) / 20;
        state.SetIterationTime(perFrame > 0 ? perFrame : 1e-9);
    }
    std::filesystem::remove(path);
    state.counters["ns_per_pixel"] = perFrame * 1e9 / kPixels;
    state.counters["ms_per_frame"] = perFrame * 1e3;
}
BENCHMARK(BM_FfmpegRotate10Bilinear)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
