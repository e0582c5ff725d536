// The YUV transfer codecs drawing whole frames through a decompression sequence, at 1080p: '2vuy' into
// 32-bit ARGB (unscaled width), 'yuvs' into 16-bit 5-5-5, 'j420' into ARGB, and a 720 x 480 '2vuy' frame
// scaled twice as large into ARGB; each beside libswscale doing the same conversion, and libyuv
// (UYVYToARGB, YUY2ToARGB, I420ToARGB) on the same input, in the same run. Into planar 'y420': '2vuy' and
// 'j420' frames beside libswscale (uyvy422 -> yuv420p) and libyuv (UYVYToI420, I420Copy). Into 8-bit
// colour (the standard table) and 8-bit grey: '2vuy' frames, in megapixels per second. The frames are
// ffmpeg-like noise in video range.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}
#include <libyuv.h>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

// Times whole-frame colour conversion. Run opens one Sequence over synthetic input and draws the
// same frame again and again, while the anchors hand noise of the same size straight to libswscale
// or libyuv. Sequence holds the input bytes, the destination memory, the world wrapped round that
// memory and the open decompression sequence; its constructor makes the last three in order of
// dependence and its destructor releases them in reverse. Set-up lies outside the timed loops, and
// the rates count destination pixels, so scaled and unscaled runs compare per pixel written.
constexpr int kW = 1920, kH = 1080;

// The seed is fixed, so calls of equal length return equal bytes and a shorter buffer equals the
// start of a longer one; that is what gives the codecs and the anchors the same input.
std::vector<uint8_t> Noise(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t s = 12345;
    for (auto& b : v) {
        s = s * 1103515245u + 12345u;
        // Takes the upper half of the state, as the low bits of such a generator repeat with short
        // periods. The remainder 0..219 plus 16 gives 16..235: the first state is 3554416254, its
        // upper half 54236, and 54236 % 220 = 116 makes the first byte 132.
        b = static_cast<uint8_t>(16 + (s >> 16) % 220);
    }
    return v;
}

// One decompression sequence from frames of `type` into a world of `format`.
struct Sequence {
    std::vector<uint8_t> frame;
    // The world draws into this buffer in place, so it must not be resized once the world exists.
    std::vector<uint8_t> pixels;
    GWorldPtr world = nullptr;
    Handle desc = nullptr;
    ImageSequence seq = 0;
    // Becomes true only if the last step of the constructor succeeds; an early return leaves it
    // false, and the destructor then releases whatever had been made.
    bool ok = false;

    Sequence(OSType type, int w, int h, size_t frameBytes, OSType format, int dw, int dh, int pixelBytes) {
        VistrelInitialize();
        frame = Noise(frameBytes);
        // Zero for the planar target, whose callers pass a pixelBytes of 0; the y420 branch below
        // works out its own row length and buffer.
        int32_t rowBytes = dw * pixelBytes;
        pixels.resize(size_t(rowBytes) * dh);
        if (format == FourCC("y420")) {
            // The planar header, then the planes packed, the luma plane 32 bytes in.
            const uint32_t cw = (dw + 1) / 2, ch = (dh + 1) / 2, luma = uint32_t(dw) * dh;
            // At 1920 x 1080 the chroma planes are 960 x 540, so the total is 32 + 2073600 + 2 *
            // 518400 = 3110432 bytes.
            const size_t total = 32 + luma + 2 * size_t{cw} * ch;
            // A planar image has no single row length, but the world wants one, so the total is
            // spread over the rows and rounded up: 3110432 / 1080 gives 2881, and 2881 * 1080 =
            // 3111480 bytes hold the header and all three planes.
            rowBytes = static_cast<int32_t>((total + dh - 1) / dh);
            pixels.assign(size_t(rowBytes) * dh, 0);
            // Offset and row length of the Y plane, then of the two chroma planes. At 1920 x 1080
            // this is 32, 1920, 2073632, 960, 2592032, 960. The offsets count from the start of
            // the buffer, and the fields are stored big-endian whatever the host.
            const uint32_t header[6] = {32, uint32_t(dw), 32 + luma, cw, 32 + luma + cw * ch, cw};
            for (int k = 0; k < 6; ++k)
                StoreBE32(pixels.data() + 4 * k, header[k]);
        }
        // The order is top, left, bottom, right, so the height comes before the width; both must
        // fit in 16 bits.
        const Rect bounds{0, 0, static_cast<int16_t>(dh), static_cast<int16_t>(dw)};
        // 8-bit colour and grey are 8-bit worlds with the standard colour or grey table; colour is drawn in
        // dithered copy.
        const bool indexed = format == k8IndexedPixelFormat || format == k8IndexedGrayPixelFormat;
        // The pixel format's own number serves as the ID of the colour table.
        CTabHandle table = indexed ? GetCTable(static_cast<int16_t>(format)) : nullptr;
        // Grey is passed as the ordinary indexed format too; only its table sets it apart from
        // colour.
        const VYStatus made = VYNewGWorldFromPtr(&world, indexed ? k8IndexedPixelFormat : format, &bounds, table,
                                              nullptr, 0, reinterpret_cast<Ptr>(pixels.data()), rowBytes);
        // Released before the result is looked at, so the early return below does not leak the
        // table.
        if (table != nullptr) DisposeCTable(table);
        if (made != kErrNone) return;
        ImageDescriptionFields f{};
        f.cType = type;
        f.width = static_cast<int16_t>(w);
        f.height = static_cast<int16_t>(h);
        // Fixed point with 16 fraction bits: 72 pixels per inch.
        f.hRes = f.vRes = 72 << 16;
        f.depth = 24;
        f.clutID = -1;
        f.dataSize = static_cast<int32_t>(frameBytes);
        if (NewImageDescription(f, &desc) != kErrNone) return;
        MatrixRecord m;
        SetIdentityMatrix(&m);
        // Scale factors are 16.16 fixed point: 1440 over 720 gives (1440 << 16) / 720 = 131072,
        // which is 2.0. At equal sizes the matrix stays the identity, which is the unscaled case.
        if (dw != w || dh != h) ScaleMatrix(&m, (int64_t{dw} << 16) / w, (int64_t{dh} << 16) / h, 0, 0);
        // The matrix, the mode and the destination are settled here once, so the timed loop pays
        // for drawing frames and not for setting up the sequence.
        ok = DecompressSequenceBeginS(&seq, desc, reinterpret_cast<Ptr>(frame.data()),
                                      static_cast<int32_t>(frameBytes), world, nullptr, nullptr, &m,
                                      format == k8IndexedPixelFormat ? kDitherCopyMode : kSrcCopyMode,
                                      nullptr, 0, kCodecNormalQuality, nullptr) == kErrNone;
    }
    // The sequence ends first, because it was opened on the description and the world. The vectors
    // are members and are destroyed after this body, so the pixel memory outlives the world drawn
    // on it.
    ~Sequence() {
        if (seq) CDSequenceEnd(seq);
        DisposeHandle(desc);
        if (world) DisposeGWorld(world);
    }
    // Decodes the same compressed frame on top of the previous result; the flags the codec hands
    // back are not used.
    bool Draw() {
        CodecFlags out = 0;
        return DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(frame.data()),
                                        static_cast<int32_t>(frame.size()), 0, &out, nullptr) == kErrNone;
    }
};

void Run(benchmark::State& state, OSType type, int w, int h, size_t frameBytes, OSType format, int dw, int dh,
         int pixelBytes) {
    Sequence s(type, w, h, frameBytes, format, dw, dh, pixelBytes);
    // One untimed draw proves that the codec takes this pair of formats, and lets work done only
    // for a first frame fall outside the measurement.
    if (!s.ok || !s.Draw()) {
        state.SkipWithError("the sequence cannot draw");
        return;
    }
    for (auto _ : state) {
        if (!s.Draw()) state.SkipWithError("a frame failed");
        // Makes the compiler treat memory as read and written here, so the stores into the frame
        // count as needed.
        benchmark::ClobberMemory();
    }
    // An item is a destination pixel: the 720 x 480 frame drawn at 1440 x 960 counts 1382400
    // items, not 345600.
    state.SetItemsProcessed(state.iterations() * int64_t{dw} * dh);
}

void BM_Transfer_2vuyToARGB(benchmark::State& state) {
    // 4:2:2 packs two pixels into four bytes, hence two bytes per pixel: 4147200 for the frame.
    Run(state, FourCC("2vuy"), kW, kH, size_t{kW} * kH * 2, k32ARGBPixelFormat, kW, kH, 4);
}
BENCHMARK(BM_Transfer_2vuyToARGB)->Unit(benchmark::kMillisecond);

void BM_Transfer_yuvsTo16(benchmark::State& state) {
    Run(state, FourCC("yuvs"), kW, kH, size_t{kW} * kH * 2, k16BE555PixelFormat, kW, kH, 2);
}
BENCHMARK(BM_Transfer_yuvsTo16)->Unit(benchmark::kMillisecond);

void BM_Transfer_j420ToARGB(benchmark::State& state) {
    // 4:2:0 has a full luma plane and two quarter-size chroma planes, 1.5 bytes per pixel: 3110400
    // for the frame. The multiplication by 3 comes before the division by 2, so nothing is lost.
    Run(state, FourCC("j420"), kW, kH, size_t{kW} * kH * 3 / 2, k32ARGBPixelFormat, kW, kH, 4);
}
BENCHMARK(BM_Transfer_j420ToARGB)->Unit(benchmark::kMillisecond);

void BM_Transfer_2vuyToARGB_Scaled2x(benchmark::State& state) {
    Run(state, FourCC("2vuy"), 720, 480, size_t{720} * 480 * 2, k32ARGBPixelFormat, 1440, 960, 4);
}
BENCHMARK(BM_Transfer_2vuyToARGB_Scaled2x)->Unit(benchmark::kMillisecond);

void BM_Transfer_2vuyToY420(benchmark::State& state) {
    // The pixel size is 0 because Sequence derives the planar target's row length from the whole
    // layout.
    Run(state, FourCC("2vuy"), kW, kH, size_t{kW} * kH * 2, FourCC("y420"), kW, kH, 0);
}
BENCHMARK(BM_Transfer_2vuyToY420)->Unit(benchmark::kMillisecond);

void BM_Transfer_j420ToY420(benchmark::State& state) {
    Run(state, FourCC("j420"), kW, kH, size_t{kW} * kH * 3 / 2, FourCC("y420"), kW, kH, 0);
}
BENCHMARK(BM_Transfer_j420ToY420)->Unit(benchmark::kMillisecond);

void BM_Transfer_2vuyTo8BitColour(benchmark::State& state) {
    Run(state, FourCC("2vuy"), kW, kH, size_t{kW} * kH * 2, k8IndexedPixelFormat, kW, kH, 1);
}
BENCHMARK(BM_Transfer_2vuyTo8BitColour)->Unit(benchmark::kMillisecond);

void BM_Transfer_2vuyTo8BitGrey(benchmark::State& state) {
    // Unlike the colour case this draws in plain source copy, since Run's Sequence picks dithering
    // for k8IndexedPixelFormat alone.
    Run(state, FourCC("2vuy"), kW, kH, size_t{kW} * kH * 2, k8IndexedGrayPixelFormat, kW, kH, 1);
}
BENCHMARK(BM_Transfer_2vuyTo8BitGrey)->Unit(benchmark::kMillisecond);

// --- Anchors ---------------------------------------------------------------------------------------------

void Swscale(benchmark::State& state, AVPixelFormat from, AVPixelFormat to, int sw, int sh, int dw, int dh,
             int flags) {
    SwsContext* ctx = sws_getContext(sw, sh, from, dw, dh, to, flags, nullptr, nullptr, nullptr);
    // Every source other than yuv420p is taken as packed 4:2:2 at two bytes per pixel, for both
    // the buffer size and the stride.
    const bool planar = from == AV_PIX_FMT_YUV420P;
    const std::vector<uint8_t> src = Noise(planar ? static_cast<size_t>(sw) * sh * 3 / 2 : static_cast<size_t>(sw) * sh * 2);
    // Targets here are packed: two bytes for RGB555BE, and four is assumed for any other, so a
    // target of another size needs a case of its own.
    const int outBytes = to == AV_PIX_FMT_RGB555BE ? 2 : 4;
    std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * outBytes);
    const uint8_t* planes[3] = {src.data(), nullptr, nullptr};
    int strides[3] = {sw * 2, 0, 0};
    if (planar) {
        // The planes lie back to back: at 1920 x 1080, U starts at byte 2073600 and V at 2592000,
        // with rows of 960 bytes.
        planes[1] = src.data() + static_cast<size_t>(sw) * sh;
        planes[2] = planes[1] + static_cast<size_t>(sw) * sh / 4;
        strides[0] = sw;
        strides[1] = strides[2] = sw / 2;
    }
    uint8_t* dst[1] = {out.data()};
    int dstStride[1] = {dw * outBytes};
    for (auto _ : state) {
        sws_scale(ctx, planes, strides, 0, sh, dst, dstStride);
        benchmark::ClobberMemory();
    }
    sws_freeContext(ctx);
    state.SetItemsProcessed(state.iterations() * int64_t{dw} * dh);
}

void BM_Swscale_UYVYToARGB(benchmark::State& state) {
    Swscale(state, AV_PIX_FMT_UYVY422, AV_PIX_FMT_ARGB, kW, kH, kW, kH, SWS_POINT);
}
BENCHMARK(BM_Swscale_UYVYToARGB)->Unit(benchmark::kMillisecond);

void BM_Swscale_YUYVToRGB555BE(benchmark::State& state) {
    Swscale(state, AV_PIX_FMT_YUYV422, AV_PIX_FMT_RGB555BE, kW, kH, kW, kH, SWS_POINT);
}
BENCHMARK(BM_Swscale_YUYVToRGB555BE)->Unit(benchmark::kMillisecond);

void BM_Swscale_I420ToARGB(benchmark::State& state) {
    Swscale(state, AV_PIX_FMT_YUV420P, AV_PIX_FMT_ARGB, kW, kH, kW, kH, SWS_POINT);
}
BENCHMARK(BM_Swscale_I420ToARGB)->Unit(benchmark::kMillisecond);

void BM_Swscale_UYVYToARGB_Scaled2x(benchmark::State& state) {
    Swscale(state, AV_PIX_FMT_UYVY422, AV_PIX_FMT_ARGB, 720, 480, 1440, 960, SWS_BILINEAR);
}
BENCHMARK(BM_Swscale_UYVYToARGB_Scaled2x)->Unit(benchmark::kMillisecond);

// Packed or planar 4:2:0 frames into yuv420p planes.
void SwscaleToI420(benchmark::State& state, AVPixelFormat from, int flags) {
    // Both sides have the same size, so only the format changes; from yuv420p the output format
    // equals the input's, which leaves a plane copy to measure.
    SwsContext* ctx =
        sws_getContext(kW, kH, from, kW, kH, AV_PIX_FMT_YUV420P, flags, nullptr, nullptr, nullptr);
    const bool planar = from == AV_PIX_FMT_YUV420P;
    const std::vector<uint8_t> src = Noise(planar ? size_t{kW} * kH * 3 / 2 : size_t{kW} * kH * 2);
    std::vector<uint8_t> out(size_t{kW} * kH * 3 / 2);
    const uint8_t* planes[3] = {src.data(), nullptr, nullptr};
    int strides[3] = {kW * 2, 0, 0};
    if (planar) {
        planes[1] = src.data() + size_t{kW} * kH;
        planes[2] = planes[1] + size_t{kW} * kH / 4;
        strides[0] = kW;
        strides[1] = strides[2] = kW / 2;
    }
    // V follows the luma plane and one quarter-size chroma plane, so it starts at 5/4 of the luma
    // size: 2592000.
    uint8_t* dst[3] = {out.data(), out.data() + size_t{kW} * kH, out.data() + size_t{kW} * kH * 5 / 4};
    int dstStride[3] = {kW, kW / 2, kW / 2};
    for (auto _ : state) {
        sws_scale(ctx, planes, strides, 0, kH, dst, dstStride);
        benchmark::ClobberMemory();
    }
    sws_freeContext(ctx);
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}

void BM_Swscale_UYVYToI420(benchmark::State& state) {
    SwscaleToI420(state, AV_PIX_FMT_UYVY422, SWS_POINT);
}
BENCHMARK(BM_Swscale_UYVYToI420)->Unit(benchmark::kMillisecond);

void BM_Swscale_I420ToI420(benchmark::State& state) {
    SwscaleToI420(state, AV_PIX_FMT_YUV420P, SWS_POINT);
}
BENCHMARK(BM_Swscale_I420ToI420)->Unit(benchmark::kMillisecond);

void BM_Libyuv_UYVYToI420(benchmark::State& state) {
    const std::vector<uint8_t> src = Noise(size_t{kW} * kH * 2);
    std::vector<uint8_t> out(size_t{kW} * kH * 3 / 2);
    uint8_t* u = out.data() + size_t{kW} * kH;
    uint8_t* v = u + size_t{kW} * kH / 4;
    for (auto _ : state) {
        libyuv::UYVYToI420(src.data(), kW * 2, out.data(), kW, u, kW / 2, v, kW / 2, kW, kH);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_Libyuv_UYVYToI420)->Unit(benchmark::kMillisecond);

void BM_Libyuv_I420Copy(benchmark::State& state) {
    const std::vector<uint8_t> src = Noise(size_t{kW} * kH * 3 / 2);
    std::vector<uint8_t> out(size_t{kW} * kH * 3 / 2);
    // A chroma plane is half the width and half the height, a quarter of the luma plane's bytes.
    const size_t luma = size_t{kW} * kH, chroma = luma / 4;
    for (auto _ : state) {
        libyuv::I420Copy(src.data(), kW, src.data() + luma, kW / 2, src.data() + luma + chroma, kW / 2,
                         out.data(), kW, out.data() + luma, kW / 2, out.data() + luma + chroma, kW / 2, kW,
                         kH);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_Libyuv_I420Copy)->Unit(benchmark::kMillisecond);

// libyuv names its ARGB after a little-endian word, so the bytes lie B, G, R, A, while
// AV_PIX_FMT_ARGB lays them out A, R, G, B. The arithmetic compares; the output bytes do not.
void BM_Libyuv_UYVYToARGB(benchmark::State& state) {
    const std::vector<uint8_t> src = Noise(size_t{kW} * kH * 2);
    std::vector<uint8_t> out(size_t{kW} * kH * 4);
    for (auto _ : state) {
        libyuv::UYVYToARGB(src.data(), kW * 2, out.data(), kW * 4, kW, kH);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_Libyuv_UYVYToARGB)->Unit(benchmark::kMillisecond);

void BM_Libyuv_YUY2ToARGB(benchmark::State& state) {
    const std::vector<uint8_t> src = Noise(size_t{kW} * kH * 2);
    std::vector<uint8_t> out(size_t{kW} * kH * 4);
    for (auto _ : state) {
        libyuv::YUY2ToARGB(src.data(), kW * 2, out.data(), kW * 4, kW, kH);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_Libyuv_YUY2ToARGB)->Unit(benchmark::kMillisecond);

void BM_Libyuv_I420ToARGB(benchmark::State& state) {
    // One buffer holds both chroma planes, U in the first half and V in the second. It starts from
    // the same seed as the luma, so its bytes repeat the start of the luma plane.
    const std::vector<uint8_t> y = Noise(size_t{kW} * kH), c = Noise(size_t{kW} * kH / 2);
    std::vector<uint8_t> out(size_t{kW} * kH * 4);
    for (auto _ : state) {
        libyuv::I420ToARGB(y.data(), kW, c.data(), kW / 2, c.data() + size_t{kW} * kH / 4, kW / 2, out.data(),
                           kW * 4, kW, kH);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_Libyuv_I420ToARGB)->Unit(benchmark::kMillisecond);

}  // namespace
