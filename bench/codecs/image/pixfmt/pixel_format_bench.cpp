// The pixel-format codecs at 1920 x 1080: 'b64a' and 'b48r' to ARGB (plain, dithered, and scaled twice as
// large from 960 x 540 through the component), 'v408' to 'r408', 'r408' to ARGB, ARGB to '2vuy' and CMYK to
// ARGB, each kernel in its plain and its chosen vector version; beside them, in the same run, libswscale on
// one thread doing the same conversions (rgba64be and rgb48be to argb, yuva444p to argb, argb to uyvy422,
// and the bilinear 2x scale of rgba64be) and memcpy of the frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "bundle/bundle.h"
#include "codecs/image/pixfmt/cmyk/cmyk_codec.h"
#include "codecs/image/pixfmt/deep/sixteen_deep_codec.h"
#include "codecs/image/pixfmt/r408/r408_codec.h"
#include "codecs/image/pixfmt/rgb2vuy/rgb_to_yuv_codec.h"
#include "host/components/components.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Both sides are even, so half of them, 960 x 540, is a whole source size for the 2x cases. One
// frame is 1920 * 1080 = 2,073,600 pixels, which an int holds easily.
constexpr int kW = 1920, kH = 1080;

// Fills a buffer from a linear congruential generator with a fixed seed, so the same size gives
// the same bytes in every run and for each kernel compared.
std::vector<uint8_t> Noise(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t s = 12345;
    for (auto& b : v) {
        s = s * 1103515245u + 12345u;
        // The bits above 16 are used because the low bits of such a generator repeat after very
        // short periods. The remainder is 0 to 219, so bytes lie in 16 to 235. The first state is
        // 3554416254; shifted it is 54236, modulo 220 that is 116, and the byte is 132.
        b = static_cast<uint8_t>(16 + (s >> 16) % 220);
    }
    return v;
}

template <typename Table>
const Table& Variant(const KernelFamily<Table>& family, bool vector) {
    // The plain kernels are taken from the first entry of variants(), so that order matters to the
    // Arg(0) results.
    return vector ? family.Chosen().table : family.variants()[0].table;
}

// A row kernel over a frame of rows.
template <typename Row>
void Rows(benchmark::State& state, size_t inBytes, size_t outBytes, Row row) {
    // inBytes and outBytes count bytes per pixel, and the rows are packed without padding: at 8
    // bytes a pixel, row y starts at 15360 * y. Both buffers are made before the loop, so filling
    // them is not timed.
    const std::vector<uint8_t> in = Noise(inBytes * kW * kH);
    std::vector<uint8_t> out(outBytes * kW * kH);
    for (auto _ : state) {
        // One iteration is a whole frame. The row number goes to the kernel as well because the
        // dithered ones choose their table row by it.
        for (int y = 0; y < kH; ++y)
            row(in.data() + inBytes * kW * y, out.data() + outBytes * kW * y, y);
        // Makes the output count as used, so the compiler cannot drop the conversion as dead work.
        benchmark::DoNotOptimize(out.data());
    }
    // int64_t makes the whole product 64-bit. Items are output pixels, here as in the scaled and
    // libswscale cases, so the rates compare directly.
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}

void BM_B64aToARGB(benchmark::State& state) {
    const auto& k = Variant(SixteenDeepKernelFamily(), state.range(0) != 0);
    // 8 is four 16-bit channels in, 4 is four 8-bit channels out. The 'b48r' cases pass 6 because
    // they have no alpha channel.
    Rows(state, 8, 4, [&](const uint8_t* s, uint8_t* d, int) { k.b64aToArgb(s, d, kW); });
}
void BM_B48rToARGB(benchmark::State& state) {
    const auto& k = Variant(SixteenDeepKernelFamily(), state.range(0) != 0);
    Rows(state, 6, 4, [&](const uint8_t* s, uint8_t* d, int) { k.b48rToArgb(s, d, kW); });
}
void BM_B64aToARGB_Dither(benchmark::State& state) {
    const auto& k = Variant(SixteenDeepKernelFamily(), state.range(0) != 0);
    Rows(state, 8, 4,
         [&](const uint8_t* s, uint8_t* d, int y) { k.b64aToArgbDither(s, d, kW, gBlueNoiseTable[y & 63]); });
}
void BM_B48rToARGB_Dither(benchmark::State& state) {
    const auto& k = Variant(SixteenDeepKernelFamily(), state.range(0) != 0);
    Rows(state, 6, 4,
         [&](const uint8_t* s, uint8_t* d, int y) { k.b48rToArgbDither(s, d, kW, gBlueNoiseTable[y & 63]); });
}
void BM_V408ToR408(benchmark::State& state) {
    const auto& k = Variant(R408KernelFamily(), state.range(0) != 0);
    Rows(state, 4, 4, [&](const uint8_t* s, uint8_t* d, int) { k.v408ToR408(s, d, kW); });
}
void BM_R408ToARGB(benchmark::State& state) {
    const auto& k = Variant(R408KernelFamily(), state.range(0) != 0);
    Rows(state, 4, 4, [&](const uint8_t* s, uint8_t* d, int) { k.r408ToArgb(s, d, kW); });
}
void BM_ARGBTo2vuy(benchmark::State& state) {
    const auto& k = Variant(RGBToYUVKernelFamily(), state.range(0) != 0);
    // '2vuy' averages two bytes a pixel because each pair of pixels shares its chroma; kW is even,
    // so no pixel is left without a partner.
    Rows(state, 4, 2, [&](const uint8_t* s, uint8_t* d, int) { k.argbTo2vuy(s, d, kW); });
}
void BM_CMYKToARGB(benchmark::State& state) {
    const auto& k = Variant(CMYKKernelFamily(), state.range(0) != 0);
    Rows(state, 4, 4, [&](const uint8_t* s, uint8_t* d, int) { k.toArgb(s, d, kW); });
}
// Arg 0: the plain kernels; 1: the vector kernels this processor runs.
BENCHMARK(BM_B64aToARGB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_B48rToARGB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_B64aToARGB_Dither)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_B48rToARGB_Dither)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V408ToR408)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_R408ToARGB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ARGBTo2vuy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CMYKToARGB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The sixteen-deep component scaling a 960 x 540 frame twice as large, in one band.
void ScaledThroughComponent(benchmark::State& state, OSType subtype, int bytes) {
    VistrelInitialize();
    const int sw = kW / 2, sh = kH / 2;
    ComponentInstance codec = nullptr;
    // Without a codec for the subtype the case is reported as skipped, before anything that needs
    // releasing has been made.
    if (OpenADefaultComponent(kImageDecompressorComponentType, subtype, &codec) != kErrNone) {
        state.SkipWithError("no codec");
        return;
    }
    BaseCodecCapabilities base{};
    // recordSize is filled in before the call, and frameStorageSize is read only after it, since
    // the codec reports there how much storage it wants.
    base.recordSize = sizeof base;
    ImageCodecInitialize(codec, &base);
    // Words of 64 bits keep the storage aligned to 8 bytes. The extra word covers the remainder of
    // the division: 20 bytes give 20 / 8 + 1 = 3 words, or 24 bytes. A size of zero still yields a
    // valid pointer.
    std::vector<uint64_t> storage(static_cast<size_t>(base.frameStorageSize) / 8 + 1);
    ImageDescriptionFields f{};
    f.cType = subtype;
    f.width = sw;
    f.height = sh;
    // Resolution is 16.16 fixed point, so this is 72 dots an inch.
    f.hRes = f.vRes = 72 << 16;
    f.depth = 32;
    f.clutID = -1;
    f.version = 2;
    ImageDescriptionHandle desc = nullptr;
    NewImageDescription(f, &desc);
    std::vector<uint8_t> data = Noise(static_cast<size_t>(sw) * sh * bytes);
    std::vector<uint8_t> dst(static_cast<size_t>(kW) * kH * 4);
    MatrixRecord m;
    SetIdentityMatrix(&m);
    // Scaling about the origin takes the 960 x 540 source exactly onto the 1920 x 1080
    // destination, so no clipping or offset enters the measurement.
    ScaleMatrix(&m, 2 * kFixed1, 2 * kFixed1, 0, 0);
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    p.imageDescription = desc;
    p.capabilities = &caps;
    p.matrix = &m;
    // A Rect is top, left, bottom, right, so the height comes before the width.
    p.srcRect = Rect{0, 0, static_cast<int16_t>(sh), static_cast<int16_t>(sw)};
    p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(dst.data());
    p.dstPixMap.rowBytes = kW * 4;
    p.dstPixMap.bounds = Rect{0, 0, kH, kW};
    p.dstPixMap.pixelSize = 32;
    p.dstPixMap.pixelFormat = 32;
    p.dstRect = p.dstPixMap.bounds;
    p.data = reinterpret_cast<Ptr>(data.data());
    p.bufferSize = static_cast<int32_t>(data.size());
    p.startLine = 0;
    // The lines of the band are counted in the source, so the end is 540 and not 1080.
    p.stopLine = sh;
    // A single band covers the frame, so it is the first and the last at once.
    p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
    // Preflight sees the finished parameters and runs once, outside the timing. Each iteration
    // then pays for BeginBand and DrawBand.
    ImageCodecPreflight(codec, &p);
    for (auto _ : state) {
        // The band record starts zeroed for every frame, while the frame storage behind it is kept
        // across iterations.
        BaseCodecBandRecord r{};
        r.baseAddr = p.dstPixMap.baseAddr;
        r.rowBytes = kW * 4;
        r.codecData = p.data;
        r.frameStorage = storage.data();
        ImageCodecBeginBand(codec, &p, &r, 0);
        if (ImageCodecDrawBand(codec, &r) != kErrNone) state.SkipWithError("draw failed");
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
    // p refers to the description, so it is released only after the last band has been drawn.
    DisposeHandle(desc);
    CloseComponent(codec);
}
void BM_B64aToARGB_Scaled2x(benchmark::State& state) {
    ScaledThroughComponent(state, kB64aPixelFormat, 8);
}
void BM_B48rToARGB_Scaled2x(benchmark::State& state) {
    ScaledThroughComponent(state, kB48rPixelFormat, 6);
}
BENCHMARK(BM_B64aToARGB_Scaled2x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_B48rToARGB_Scaled2x)->Unit(benchmark::kMillisecond);

// libswscale, one thread, the same frame sizes; planar formats get their planes side by side.
void Swscale(benchmark::State& state, AVPixelFormat from, int planes, int inBytes, AVPixelFormat to,
             int outBytes, int sw = kW, int sh = kH, int flags = SWS_POINT) {
    // The context is built once, so its setup is not timed. SWS_POINT is the default because most
    // callers convert without changing the size.
    SwsContext* ctx = sws_getContext(sw, sh, from, kW, kH, to, flags, nullptr, nullptr, nullptr);
    if (ctx == nullptr) {
        state.SkipWithError("no context");
        return;
    }
    const std::vector<uint8_t> in = Noise(static_cast<size_t>(sw) * sh * inBytes * planes);
    std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * outBytes);
    // libswscale takes up to four planes; the entries a packed format does not use stay null with
    // stride 0.
    const uint8_t* src[4] = {};
    int srcStride[4] = {};
    for (int i = 0; i < planes; ++i) {
        // Every plane is given the full sw x sh size, which suits yuva444p but would not fit a
        // format with subsampled chroma. With one byte a sample, plane 2 starts at 2 * 2,073,600 =
        // 4,147,200.
        src[i] = in.data() + static_cast<size_t>(i) * sw * sh * inBytes;
        srcStride[i] = sw * inBytes;
    }
    uint8_t* dst[4] = {out.data()};
    int dstStride[4] = {kW * outBytes};
    for (auto _ : state) {
        sws_scale(ctx, src, srcStride, 0, sh, dst, dstStride);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
    sws_freeContext(ctx);
}
void BM_Swscale_RGBA64ToARGB(benchmark::State& state) {
    Swscale(state, AV_PIX_FMT_RGBA64BE, 1, 8, AV_PIX_FMT_ARGB, 4);
}
void BM_Swscale_RGB48ToARGB(benchmark::State& state) {
    Swscale(state, AV_PIX_FMT_RGB48BE, 1, 6, AV_PIX_FMT_ARGB, 4);
}
void BM_Swscale_YUVA444ToARGB(benchmark::State& state) {
    // Four planes of one byte make 4 bytes a pixel, as much input as the packed 'r408' case reads.
    Swscale(state, AV_PIX_FMT_YUVA444P, 4, 1, AV_PIX_FMT_ARGB, 4);
}
void BM_Swscale_ARGBToUYVY(benchmark::State& state) {
    Swscale(state, AV_PIX_FMT_ARGB, 1, 4, AV_PIX_FMT_UYVY422, 2);
}
void BM_Swscale_RGBA64ToARGB_Scaled2x(benchmark::State& state) {
    // The source is half as large each way, as in the component's scaled case, and the filter is
    // bilinear instead of the default.
    Swscale(state, AV_PIX_FMT_RGBA64BE, 1, 8, AV_PIX_FMT_ARGB, 4, kW / 2, kH / 2, SWS_BILINEAR);
}
BENCHMARK(BM_Swscale_RGBA64ToARGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Swscale_RGB48ToARGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Swscale_YUVA444ToARGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Swscale_ARGBToUYVY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Swscale_RGBA64ToARGB_Scaled2x)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
    const std::vector<uint8_t> in = Noise(static_cast<size_t>(kW) * kH * 4);
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        // Moves 8,294,400 bytes, one 4-byte frame, as a yardstick for the cost of memory traffic
        // alone.
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace
