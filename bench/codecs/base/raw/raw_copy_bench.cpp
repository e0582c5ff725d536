// The raw codec's copy procedures and resampler on a 1920 x 1080 frame, each beside what it should be
// measured against in the same run: memcpy for the 32-bit copy, libswscale for the conversions, the
// nearest-pixel scaling to 1280 x 720 and the Lanczos (a = 2) scaling to 1280 x 720. Items are megapixels
// of destination.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "codecs/base/raw/aarim.h"
#include "codecs/base/raw/rect_copy.h"

namespace {

// Times raw band copies and a band resampler against library calls doing comparable work on a
// synthetic 1920 x 1080 frame. The copy benchmarks describe source and destination in a
// RawBandRecord and hand it to a procedure in a loop, while the libswscale ones build a context
// first and time just the conversion. The resampler reads and writes through two line callbacks
// that share one Lines. Buffers are allocated before the timed loops, so allocation stays out of
// the figures.
constexpr int kW = 1920, kH = 1080, kOutW = 1280, kOutH = 720;

// The index is bytes per pixel, so it must stay within 0 to 4. A frame is filled on its first
// request and then shared by reference, which gives both sides of a comparison the same input.
const std::vector<uint8_t>& Frame(int bytes) {
    static std::vector<uint8_t> frames[5];
    std::vector<uint8_t>& f = frames[bytes];
    if (f.empty()) {
        f.resize(static_cast<size_t>(kW) * kH * bytes);
        // Seeding with the pixel size makes the noise repeat from run to run. It adds 0 to 15 to a
        // ramp of 7/3 per byte: byte 100 is 233 plus noise, and larger sums wrap at 256.
        std::mt19937 rng(bytes);
        for (size_t k = 0; k < f.size(); ++k)
            f[k] = static_cast<uint8_t>((k * 7 / 3 + (rng() & 15)) & 0xFF);
    }
    return f;
}

// The record borrows both buffers, so they must outlive it. The source is the whole frame whatever
// w and h are, the destination rows are tightly packed, and fields not set here are zero.
raw::RawBandRecord Record(const std::vector<uint8_t>& src, int srcBytes, std::vector<uint8_t>& dst,
                          int dstBytes, int w, int h) {
    raw::RawBandRecord r{};
    r.srcAddr = const_cast<uint8_t*>(src.data());
    r.srcRowBytes = kW * srcBytes;
    r.dstAddr = dst.data();
    r.dstRowBytes = w * dstBytes;
    r.width = w;
    r.height = h;
    r.srcRect = {0, 0, kH, kW};
    return r;
}

void RunCopy(benchmark::State& state, raw::RawCopyProc proc, int srcBytes, int dstBytes) {
    const std::vector<uint8_t>& src = Frame(srcBytes);
    std::vector<uint8_t> dst(static_cast<size_t>(kW) * kH * dstBytes);
    raw::RawBandRecord r = Record(src, srcBytes, dst, dstBytes, kW, kH);
    for (auto _ : state) {
        proc(&r);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void RunSws(benchmark::State& state, AVPixelFormat in, int inBytes, AVPixelFormat out, int outBytes, int w,
            int h, int flags, double param0 = SWS_PARAM_DEFAULT) {
    const std::vector<uint8_t>& src = Frame(inBytes);
    std::vector<uint8_t> dst(static_cast<size_t>(w) * h * outBytes + 64);
    // For Lanczos the first parameter is the filter's width; the default value leaves the choice
    // to the library.
    double params[2] = {param0, SWS_PARAM_DEFAULT};
    SwsContext* ctx = sws_getContext(kW, kH, in, w, h, out, flags, nullptr, nullptr, params);
    const uint8_t* srcPlanes[4] = {src.data(), nullptr, nullptr, nullptr};
    const int srcStrides[4] = {kW * inBytes, 0, 0, 0};
    uint8_t* dstPlanes[4] = {dst.data(), nullptr, nullptr, nullptr};
    const int dstStrides[4] = {w * outBytes, 0, 0, 0};
    for (auto _ : state) {
        sws_scale(ctx, srcPlanes, srcStrides, 0, kH, dstPlanes, dstStrides);
        benchmark::ClobberMemory();
    }
    sws_freeContext(ctx);
    state.SetItemsProcessed(state.iterations() * w * h);
}

void BM_Copy32ARGB32ARGB(benchmark::State& s) {
    RunCopy(s, raw::Copy32ARGB32ARGB, 4, 4);
}
void BM_Memcpy32(benchmark::State& state) {
    const std::vector<uint8_t>& src = Frame(4);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
void BM_Copy24RGB32ARGB(benchmark::State& s) {
    RunCopy(s, raw::Copy24RGB32ARGB, 3, 4);
}
void BM_Sws24RGB32ARGB(benchmark::State& s) {
    RunSws(s, AV_PIX_FMT_RGB24, 3, AV_PIX_FMT_ARGB, 4, kW, kH, SWS_POINT);
}
void BM_Copy32ARGB555S(benchmark::State& s) {
    RunCopy(s, raw::Copy32ARGB555S, 4, 2);
}
void BM_Dither32ARGB555S(benchmark::State& s) {
    RunCopy(s, raw::Dither32ARGB555S, 4, 2);
}
void BM_Sws32ARGB555S(benchmark::State& s) {
    RunSws(s, AV_PIX_FMT_ARGB, 4, AV_PIX_FMT_RGB555BE, 2, kW, kH, SWS_POINT);
}
void BM_Copy32ARGB32ARGBScaleTo720p(benchmark::State& state) {
    const std::vector<uint8_t>& src = Frame(4);
    std::vector<uint8_t> dst(static_cast<size_t>(kOutW) * kOutH * 4);
    raw::RawBandRecord r = Record(src, 4, dst, 4, kOutW, kOutH);
    // In 16.16 the step is 1.5, which is 1920/1280 and 1080/720, and the start is 0.25, the centre
    // of the first destination pixel (0.5 * 1.5 - 0.5). The last column samples at 0.25 + 1279 *
    // 1.5 = 1918.75, still inside the source.
    r.xStep = r.yStep = 0x18000;
    r.xStart = r.yStart = 0x4000;
    for (auto _ : state) {
        raw::Copy32ARGB32ARGBScale(&r);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kOutW * kOutH);
}
void BM_SwsNearest32ARGBTo720p(benchmark::State& s) {
    RunSws(s, AV_PIX_FMT_ARGB, 4, AV_PIX_FMT_ARGB, 4, kOutW, kOutH, SWS_POINT);
}

struct Lines {
    uint8_t* src;
    uint8_t* dst;
};
uint8_t* SrcLine(void* refCon, int32_t line) {
    return static_cast<Lines*>(refCon)->src + static_cast<intptr_t>(line) * kW * 4;
}
// The final-line value is a signal and not a row number, so it must be caught before the address
// is computed.
uint8_t* DstLine(void* refCon, int32_t line) {
    return line == raw::kAarimFinalLine
               ? nullptr
               : static_cast<Lines*>(refCon)->dst + static_cast<intptr_t>(line) * kOutW * 4;
}
void BM_ResampleLanczosTo720p(benchmark::State& state) {
    std::vector<uint8_t> src = Frame(4);
    std::vector<uint8_t> dst(static_cast<size_t>(kOutW) * kOutH * 4);
    // These ratios map corner pixel to corner pixel, 1919 to 1279 and 1079 to 719, so no
    // translation is needed.
    const double sx = double(kOutW - 1) / (kW - 1), sy = double(kOutH - 1) / (kH - 1);
    const uint32_t kinds = raw::AarimKinds(0, 0);
    int64_t size = 0;
    // With no memory and no callbacks this call just reports the working size. The timed call must
    // repeat the same geometry and kinds, since the memory is sized for them.
    raw::FEAarimBandPhase(nullptr, kW, kH, nullptr, kOutW, kOutH, sx, 0, sy, 0, kinds, nullptr, &size,
                          nullptr);
    std::vector<uint8_t> memory(static_cast<size_t>(size));
    Lines lines{src.data(), dst.data()};
    for (auto _ : state) {
        raw::FEAarimBandPhase(SrcLine, kW, kH, DstLine, kOutW, kOutH, sx, 0, sy, 0, kinds, memory.data(),
                              nullptr, &lines);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kOutW * kOutH);
}
void BM_SwsLanczos32ARGBTo720p(benchmark::State& s) {
    RunSws(s, AV_PIX_FMT_ARGB, 4, AV_PIX_FMT_ARGB, 4, kOutW, kOutH, SWS_LANCZOS | SWS_ACCURATE_RND, 2);
}

}  // namespace

BENCHMARK(BM_Copy32ARGB32ARGB);
BENCHMARK(BM_Memcpy32);
BENCHMARK(BM_Copy24RGB32ARGB);
BENCHMARK(BM_Sws24RGB32ARGB);
BENCHMARK(BM_Copy32ARGB555S);
BENCHMARK(BM_Dither32ARGB555S);
BENCHMARK(BM_Sws32ARGB555S);
BENCHMARK(BM_Copy32ARGB32ARGBScaleTo720p);
BENCHMARK(BM_SwsNearest32ARGBTo720p);
BENCHMARK(BM_ResampleLanczosTo720p);
BENCHMARK(BM_SwsLanczos32ARGBTo720p);
