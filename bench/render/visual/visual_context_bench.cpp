// The pixel-buffer visual context's pulls.
//
// BM_PassThroughPull: a pull at a new host time whose image is a pixel buffer passed through untouched
// (the producer hands out the same retained buffer every time). Cost per pull; the target is under 2 us.
//
// BM_OpenGLDraw1080p: a pull with pass-through off: a 1920 x 1080 ARGB frame uploaded, drawn through the
// context's OpenGL (Mesa's software renderer) and read back upright into a new buffer; and beside it in the
// same run, alternating, its anchor: the bare upload and read-back of the same frame in a context of the
// benchmark's own (glTexSubImage2D into a texture that is the framebuffer, glReadPixels out of it).
// Counters: frames per second of each, and "vs_bare", the bare path's time over the context's (1 = as
// fast; the target is 0.7 or more).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/support/visual_frames.h"
#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/gl/gl_context.h"
#include "host/settings/settings.h"
#include "host/visual/visual_context.h"

namespace {

using Clock = std::chrono::steady_clock;

using visual_bench::Bare;
using visual_bench::Frame;
using visual_bench::Same;

VYVisualContextRef MakeContext(Same* same) {
    VistrelInitialize();
    VYVisualContextRef context = nullptr;
    VYPixelBufferContextCreate(nullptr, nullptr, &context);
    VYVisualContextSetIsNewImageAvailableCallback(context, Same::IsNew, same);
    VYVisualContextSetGenerateImageCallback(context, Same::Generate, same);
    return context;
}

void BM_PassThroughPull(benchmark::State& state) {
    Same same{Frame(64, 64)};
    VYVisualContextRef context = MakeContext(&same);
    UInt64 t = 0;
    for (auto _ : state) {
        const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(++t);
        FWImageBufferRef out = nullptr;
        VYVisualContextCopyImageForTime(context, nullptr, &ts, &out);
        if (out != same.image) state.SkipWithError("not passed through");
        FWBufferRelease(out);
    }
    VYVisualContextRelease(context);
    FWBufferRelease(same.image);
}
BENCHMARK(BM_PassThroughPull);

void BM_OpenGLDraw1080p(benchmark::State& state) {
    constexpr size_t kW = 1920, kH = 1080;
    VYSetDebugKey(nullptr, "PixelBufferContextPassThrough", "0");
    Same same{Frame(kW, kH)};
    VYVisualContextRef context = MakeContext(&same);
    Bare bare(kW, kH);
    std::vector<uint8_t> readBack(kW * kH * 4);
    FWPixelBufferLockBaseAddress(same.image, 0);
    double contextSeconds = 0, bareSeconds = 0;
    UInt64 t = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(++t);
        FWImageBufferRef out = nullptr;
        if (VYVisualContextCopyImageForTime(context, nullptr, &ts, &out) != kErrNone || out == nullptr)
            state.SkipWithError("no image");
        FWBufferRelease(out);
        const auto b = Clock::now();
        bare.Run(same.image, &readBack);
        const auto c = Clock::now();
        contextSeconds += std::chrono::duration<double>(b - a).count();
        bareSeconds += std::chrono::duration<double>(c - b).count();
    }
    FWPixelBufferUnlockBaseAddress(same.image, 0);
    const double n = static_cast<double>(state.iterations());
    state.counters["context_fps"] = contextSeconds > 0 ? n / contextSeconds : 0;
    state.counters["bare_fps"] = bareSeconds > 0 ? n / bareSeconds : 0;
    state.counters["vs_bare"] = contextSeconds > 0 ? bareSeconds / contextSeconds : 0;
    VYVisualContextRelease(context);
    FWBufferRelease(same.image);
    VYRemoveDebugKey(nullptr, "PixelBufferContextPassThrough");
}
BENCHMARK(BM_OpenGLDraw1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
