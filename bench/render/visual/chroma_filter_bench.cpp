// The '2vuy' chroma filter on a 1080p frame to ARGB: the plain routine and the two SSE2 ones, beside
// libswscale (uyvy422 to argb, its fast point path and the accurate path with full chroma interpolation
// that the tests compare with) and libyuv's UYVYToARGB on the same frame in the same run; and one
// image-queue push plus one pull with three frames queued, through the real units and context.
#include <benchmark/benchmark.h>

#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}
#include <libyuv.h>

#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/timebase/timebase.h"
#include "render/visual/chroma_filter.h"
#include "render/visual/visual_components.h"

namespace {

constexpr int kW = 1920, kH = 1080;

std::vector<uint8_t> Frame() {
    std::vector<uint8_t> v(size_t{kW} * kH * 2);
    uint32_t s = 12345;
    for (auto& b : v) {
        s = s * 1103515245u + 12345u;
        b = static_cast<uint8_t>(16 + (s >> 16) % 220);
    }
    return v;
}

void Report(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 2);
}

void Routine(benchmark::State& state, ChromaFilterRoutine fn) {
    if (fn == nullptr) {
        state.SkipWithError("no SSE2");
        return;
    }
    const std::vector<uint8_t> src = Frame();
    std::vector<uint8_t> out(size_t{kW} * kH * 4);
    for (auto _ : state) {
        fn(kW, kH, src.data(), kW * 2, out.data(), kW * 4, kChromaFilterBT601);
        benchmark::ClobberMemory();
    }
    Report(state);
}

void BM_ChromaFilter_Scalar(benchmark::State& state) {
    Routine(state, chroma_filter_2vuyframe_bilinear_rgb_scalar);
}
BENCHMARK(BM_ChromaFilter_Scalar)->Unit(benchmark::kMillisecond);

void BM_ChromaFilter_Vector(benchmark::State& state) {
    Routine(state, kChromaFilterVector);
}
BENCHMARK(BM_ChromaFilter_Vector)->Unit(benchmark::kMillisecond);

void BM_ChromaFilter_VectorNoPrefetch(benchmark::State& state) {
    Routine(state, kChromaFilterVectorNoPrefetch);
}
BENCHMARK(BM_ChromaFilter_VectorNoPrefetch)->Unit(benchmark::kMillisecond);

void Swscale(benchmark::State& state, int flags) {
    SwsContext* ctx =
        sws_getContext(kW, kH, AV_PIX_FMT_UYVY422, kW, kH, AV_PIX_FMT_ARGB, flags, nullptr, nullptr, nullptr);
    const std::vector<uint8_t> src = Frame();
    std::vector<uint8_t> out(size_t{kW} * kH * 4);
    const uint8_t* planes[1] = {src.data()};
    const int strides[1] = {kW * 2};
    uint8_t* dst[1] = {out.data()};
    const int dstStride[1] = {kW * 4};
    for (auto _ : state) {
        sws_scale(ctx, planes, strides, 0, kH, dst, dstStride);
        benchmark::ClobberMemory();
    }
    sws_freeContext(ctx);
    Report(state);
}

void BM_Swscale_UYVYToARGB(benchmark::State& state) {
    Swscale(state, SWS_POINT);
}
BENCHMARK(BM_Swscale_UYVYToARGB)->Unit(benchmark::kMillisecond);

void BM_Swscale_UYVYToARGB_AccurateFullChroma(benchmark::State& state) {
    Swscale(state, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT);
}
BENCHMARK(BM_Swscale_UYVYToARGB_AccurateFullChroma)->Unit(benchmark::kMillisecond);

void BM_Libyuv_UYVYToARGB(benchmark::State& state) {
    const std::vector<uint8_t> src = Frame();
    std::vector<uint8_t> out(size_t{kW} * kH * 4);
    for (auto _ : state) {
        libyuv::UYVYToARGB(src.data(), kW * 2, out.data(), kW * 4, kW, kH);
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_Libyuv_UYVYToARGB)->Unit(benchmark::kMillisecond);

// One push and one pull per iteration: frame k is timed 10 ms after frame k - 1 on a running time base,
// and the pull comes 5 ms after frame k - 2 is due, so each pull drops one overtaken frame, shows the next
// and leaves three queued.
void BM_ImageQueue_PushPullThreeQueued(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("bundle");
        return;
    }
    VYVisualContextRef context = nullptr;
    ComponentInstance unit = nullptr;
    VYVisualContextCreate(nullptr, kVYBaseVisualContextKind, nullptr, &context);
    OpenADefaultComponent(kVYVisualUnitComponentType, kVYImageQueueUnitSubType, &unit);
    VYVUInitialize(unit);
    VYVUSetOutputVisualContext(unit, context);
    TimeBase tb = NewTimeBase();
    SetTimeBaseRate(tb, 0x10000);
    const SInt64 base = GetTimeBaseTime(tb, 1000, nullptr) + 1000;
    std::vector<FWPixelBufferRef> frames(5);
    for (auto& f : frames)
        FWPixelBufferCreate(nullptr, 64, 64, k32ARGBPixelFormat, nullptr, &f);
    auto push = [&](SInt64 k) {
        const TimeRecord t{Int64ToWide(base + 10 * k), 1000, tb};
        ImageQueueVUEnqueue(unit, frames[static_cast<size_t>(k) % frames.size()], &t, 0);
    };
    SInt64 k = 0;
    for (; k < 3; ++k)
        push(k);
    for (auto _ : state) {
        push(k);
        const SInt64 ahead = base + 10 * (k - 2) + 5 - GetTimeBaseTime(tb, 1000, nullptr);
        const VYVideoTimeStamp ts =
            VYMakeVideoTimeStamp(VYGetCurrentHostTime() + static_cast<UInt64>(ahead) * 1000000);
        FWImageBufferRef image = nullptr;
        VYVisualContextCopyImageForTime(context, nullptr, &ts, &image);
        FWBufferRelease(image);
        ++k;
    }
    CloseComponent(unit);
    VYVisualContextRelease(context);
    for (auto& f : frames)
        FWBufferRelease(f);
    DisposeTimeBase(tb);
}
BENCHMARK(BM_ImageQueue_PushPullThreeQueued)->Unit(benchmark::kMicrosecond);

}  // namespace
