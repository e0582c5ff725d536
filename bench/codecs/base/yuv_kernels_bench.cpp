// The YUV converter kernels on their own, at 1080p: '2vuy' to 32-bit ARGB unscaled (`_W1x`) and 'j420'-style
// planar 4:2:0 to ARGB, each beside libswscale and libyuv doing the same conversion of the same input in the
// same run, and a 720 x 480 '2vuy' frame scaled twice as large into ARGB through the scaling geometry beside
// libswscale's bilinear scaling (bench/codecs/base/yuv_transfer_bench times the components around them).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}
#include <libyuv.h>

#include "codecs/base/transfer/scaling_globals.h"
#include "codecs/base/transfer/transfer_bands.h"
#include "codecs/base/transfer/yuv_rgb_kernels.h"
#include "codecs/base/transfer/yuv_rgb_walk.h"

namespace {

// Times YUV to ARGB conversion at three levels: whole kernels driven by a ScalingBlitRecord, the
// row walk inside them driven by a YUVWalkRecord, and the same jobs done by libswscale and libyuv.
// Prepared computes the scaling geometry and locks the colour tables, and its Record fills in what
// does not depend on the source layout. The benchmark then adds the plane pointers and source
// strides before it calls the kernel. Sources are repeatable noise, and table and context setup
// stays outside the timed loops.
constexpr int kW = 1920, kH = 1080;

// A fixed-seed linear congruential generator, so two calls with the same size give identical
// bytes. The high half of the state is used because the low bits of such a generator have short
// periods. The remainder is 0 to 219, which puts values in 16 to 235; the first byte is 54236 %
// 220 + 16 = 132.
std::vector<uint8_t> Noise(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t s = 12345;
    for (auto& b : v) {
        s = s * 1103515245u + 12345u;
        b = static_cast<uint8_t>(16 + (s >> 16) % 220);
    }
    return v;
}

// The scaling codec's RGB tables and a prepared geometry for a source and destination size.
struct Prepared {
    std::unique_ptr<ScalingGlobals> g = std::make_unique<ScalingGlobals>();
    ScalingSharedTable* chroma = nullptr;
    ScalingSharedTable* pin = nullptr;
    std::vector<uint8_t> dither = std::vector<uint8_t>(kScalingDitherTableSize, 24);
    // The field mode, filter and column shift go into the globals before the geometry is
    // calculated from them. The destination also serves as the clip, so nothing is cut off. Sizes
    // must fit in 16 bits because Rect stores them that way.
    Prepared(int sw, int sh, int dw, int dh, uint8_t columnShift, uint8_t precision) {
        g->fieldMode = kScalingFieldProgressive;
        g->horizontalFilter = 1;
        g->columnIndexShift = columnShift;
        const Rect src{0, 0, static_cast<int16_t>(sh), static_cast<int16_t>(sw)};
        const Rect dst{0, 0, static_cast<int16_t>(dh), static_cast<int16_t>(dw)};
        const MatrixRecord m{{{FixedRatio(dw, sw), 0, 0}, {0, FixedRatio(dh, sh), 0}, {0, 0, 0x40000000}}};
        CalculateScaling(g.get(), m, src, dst, dst);
        ScalingTableDescription c;
        c.saturation = 0x10000;
        c.precision = precision;
        chroma = ScalingCodecLockSharedHandle(kScalingChromaToRGBTables, c);
        ScalingTableDescription p;
        p.gamma = 0x10000;
        p.videoRange = 1;
        p.precision = precision;
        pin = ScalingCodecLockSharedHandle(kScalingPinTable, p);
    }
    // The tables are shared and counted, so they are released and not freed; the index and column
    // tables belong to these globals and are disposed of with them.
    ~Prepared() {
        ScalingCodecReleaseSharedHandle(chroma);
        ScalingCodecReleaseSharedHandle(pin);
        DisposeIndexArrayHTables(g.get());
        DisposeColumnTables(g.get());
    }
    // Gives a / b in 16.16, truncated: 1440 / 720 becomes 0x20000. Widening first keeps the shift
    // from overflowing for sizes of 32768 and up; b must not be zero.
    static Fixed FixedRatio(int a, int b) { return static_cast<Fixed>((int64_t{a} << 16) / b); }
    // The record borrows the tables, the geometry, the dither bytes and the output buffer, so this
    // object and the buffer must outlive it. Source pointers and strides are left zero for the
    // caller to set.
    ScalingBlitRecord Record(uint8_t* out, int32_t dstRowBytes) const {
        ScalingBlitRecord r{};
        // The four chroma tables lie one stride apart in a single block, in the order Cb to blue,
        // Cb to green, Cr to red, Cr to green. Starting at the zero index lets signed offsets
        // reach both sides of it.
        const uint8_t* t = reinterpret_cast<const uint8_t*>(*chroma->data) + kChromaTableIndexZero;
        r.cbToBlue = reinterpret_cast<const int16_t*>(t);
        r.cbToGreen = reinterpret_cast<const int16_t*>(t + kChromaTableStride);
        r.crToRed = reinterpret_cast<const int16_t*>(t + 2 * kChromaTableStride);
        r.crToGreen = reinterpret_cast<const int16_t*>(t + 3 * kChromaTableStride);
        // The base is set 24 entries low to cancel the dither, whose bytes are all 24. A level of
        // 100 plus a dither of 24 then reads entry 100 past the zero index, as if there were no
        // dither.
        r.table1 = reinterpret_cast<const uint8_t*>(*pin->data) + kPinTableIndexZero - 24;
        r.dst = out;
        r.dstRowBytes = dstRowBytes;
        // The frame is progressive, so the first pass and its row table cover all the rows.
        r.rowCount = g->passes[0][0].rowCount;
        r.columnCount = g->clipWidth;
        r.rowIndex = g->rowTables[0][0];
        r.columnsA = g->columnsA;
        r.columnsB = g->columnsB;
        r.ditherTable = r.ditherStart = dither.data();
        r.ditherTableSize = kScalingDitherTableSize;
        return r;
    }
};

void Report(benchmark::State& state, int w, int h) {
    state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
}

void BM_2vuyToARGB_W1x(benchmark::State& state) {
    const std::vector<uint8_t> src = Noise(size_t{kW} * kH * 2);
    std::vector<uint8_t> out(size_t{kW} * kH * 4);
    // The packed layout takes a column shift of 1, where the planar benchmarks pass 0. Source and
    // destination sizes are equal, so the scale is 1.0.
    Prepared p(kW, kH, kW, kH, 1, 0);
    ScalingBlitRecord r = p.Record(out.data(), kW * 4);
    // Bytes run Cb, Y, Cr, Y, so luma starts at offset 1, Cb at 0 and Cr at 2. Both pointer sets
    // name the same frame, as there is no second one to blend.
    r.y1 = r.y2 = src.data() + 1;
    r.cb1 = r.cb2 = src.data();
    r.cr1 = r.cr2 = src.data() + 2;
    r.srcLumaRowBytes = r.srcChromaRowBytes = kW * 2;
    // The argument is the band threads (0 one a processor).
    const unsigned before = YUVTransferSetBandThreads(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        YUV422_UC_ToRGB32BitColorARGB_W1x(&r);
        benchmark::ClobberMemory();
    }
    // The thread count is global to the process, so the earlier value is put back for the
    // benchmarks that follow.
    YUVTransferSetBandThreads(before);
    Report(state, kW, kH);
}
BENCHMARK(BM_2vuyToARGB_W1x)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_420ToARGB_W1x(benchmark::State& state) {
    const std::vector<uint8_t> y = Noise(size_t{kW} * kH), c = Noise(size_t{kW} * kH / 2);
    std::vector<uint8_t> out(size_t{kW} * kH * 4);
    Prepared p(kW, kH, kW, kH, 0, 0);
    ScalingBlitRecord r = p.Record(out.data(), kW * 4);
    r.y1 = r.y2 = y.data();
    r.cb1 = c.data();
    // One buffer holds both chroma planes of 960 x 540: Cb fills the first 518,400 bytes and Cr
    // the rest.
    r.cr1 = c.data() + size_t{kW} * kH / 4;
    r.cb2 = r.cb1;  // one frame: both plane sets are the same
    r.cr2 = r.cr1;
    r.srcLumaRowBytes = kW;
    r.srcChromaRowBytes = kW / 2;
    for (auto _ : state) {
        YUV420ToRGB32BitColorARGB_W1x(&r);
        benchmark::ClobberMemory();
    }
    Report(state, kW, kH);
}
BENCHMARK(BM_420ToARGB_W1x)->Unit(benchmark::kMillisecond);

void BM_2vuyToARGB_Scaled2x(benchmark::State& state) {
    constexpr int sw = 720, sh = 480, dw = 1440, dh = 960;
    const std::vector<uint8_t> src = Noise(static_cast<size_t>(sw) * sh * 2);
    std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * 4);
    // Unlike the unscaled cases, this one asks for tables of precision 1, and its geometry doubles
    // both directions, so the general kernel is called and not the _W1x one.
    Prepared p(sw, sh, dw, dh, 1, 1);
    ScalingBlitRecord r = p.Record(out.data(), dw * 4);
    r.y1 = r.y2 = src.data() + 1;
    r.cb1 = r.cb2 = src.data();
    r.cr1 = r.cr2 = src.data() + 2;
    r.srcLumaRowBytes = r.srcChromaRowBytes = sw * 2;
    for (auto _ : state) {
        YUV422_UC_ToRGB32BitColorARGB(&r);
        benchmark::ClobberMemory();
    }
    Report(state, dw, dh);
}
BENCHMARK(BM_2vuyToARGB_Scaled2x)->Unit(benchmark::kMillisecond);

// The unscaled ARGB walk of each variant on its own over 1080p 4:2:0 rows (no dither restart falls inside).
void BM_Walk420(benchmark::State& state) {
    const auto variants = YUVWalkFamily().variants();
    const size_t which = static_cast<size_t>(state.range(0));
    // The range test comes first because the second test indexes the list. A variant runs when the
    // processor has all the features it needs: with needs 6 and features 2 the mask gives 2, not
    // 6, and the variant is skipped.
    if (which >= variants.size() ||
        (variants[which].needs & CodecKernelFeatures()) != variants[which].needs) {
        state.SkipWithError("no such variant here");
        // Marking the run as skipped does not leave the function, so the return is what keeps an
        // unsupported variant from being called.
        return;
    }
    state.SetLabel(variants[which].name);
    const std::vector<uint8_t> y = Noise(size_t{kW} * kH), c = Noise(size_t{kW} * kH / 2);
    std::vector<uint8_t> out(size_t{kW} * kH * 4);
    Prepared p(kW, kH, kW, kH, 0, 0);
    const ScalingBlitRecord r = p.Record(out.data(), kW * 4);
    for (auto _ : state) {
        for (int row = 0; row < kH; ++row) {
            // The record is rebuilt for each row so that its pointers start at that row. Chroma
            // has half the rows, hence row / 2: luma rows 0 and 1 both read chroma row 0, and rows
            // 2 and 3 read chroma row 1.
            YUVWalkRecord w{r.table1,
                            r.cbToBlue,
                            r.cbToGreen,
                            r.crToRed,
                            r.crToGreen,
                            y.data() + size_t{kW} * row,
                            c.data() + size_t{kW / 2} * (row / 2),
                            c.data() + size_t{kW} * kH / 4 + size_t{kW / 2} * (row / 2),
                            0,
                            0,
                            r.ditherTable,
                            r.ditherTable + kScalingDitherTableSize,
                            out.data() + size_t{kW} * 4 * row,
                            nullptr};
            // The count is in pixel pairs, one for each chroma sample: 960 for a row of 1920.
            variants[which].table.k420(&w, kW / 2);
        }
        benchmark::ClobberMemory();
    }
    Report(state, kW, kH);
}
BENCHMARK(BM_Walk420)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// --- Anchors ---------------------------------------------------------------------------------------------

void Swscale(benchmark::State& state, AVPixelFormat from, int sw, int sh, int dw, int dh, int flags) {
    SwsContext* ctx = sws_getContext(sw, sh, from, dw, dh, AV_PIX_FMT_ARGB, flags, nullptr, nullptr, nullptr);
    // Two bytes a pixel fill a UYVY frame exactly; 4:2:0 needs one and a half, so its planes fit
    // in the front of the same buffer.
    const std::vector<uint8_t> src = Noise(static_cast<size_t>(sw) * sh * 2);
    std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * 4);
    const uint8_t* planes[3];
    int strides[3];
    if (from == AV_PIX_FMT_UYVY422) {
        planes[0] = src.data();
        strides[0] = sw * 2;
    } else {
        planes[0] = src.data();
        // For 1920 x 1080 the luma plane ends at byte 2,073,600, where Cb starts, and Cr follows
        // 518,400 bytes later.
        planes[1] = src.data() + static_cast<size_t>(sw) * sh;
        planes[2] = planes[1] + static_cast<size_t>(sw) * sh / 4;
        strides[0] = sw;
        strides[1] = strides[2] = sw / 2;
    }
    uint8_t* dst[1] = {out.data()};
    int dstStride[1] = {dw * 4};
    for (auto _ : state) {
        sws_scale(ctx, planes, strides, 0, sh, dst, dstStride);
        benchmark::ClobberMemory();
    }
    sws_freeContext(ctx);
    Report(state, dw, dh);
}

void BM_Swscale_UYVYToARGB(benchmark::State& state) {
    Swscale(state, AV_PIX_FMT_UYVY422, kW, kH, kW, kH, SWS_POINT);
}
BENCHMARK(BM_Swscale_UYVYToARGB)->Unit(benchmark::kMillisecond);

void BM_Swscale_I420ToARGB(benchmark::State& state) {
    Swscale(state, AV_PIX_FMT_YUV420P, kW, kH, kW, kH, SWS_POINT);
}
BENCHMARK(BM_Swscale_I420ToARGB)->Unit(benchmark::kMillisecond);

void BM_Swscale_UYVYToARGB_Scaled2x(benchmark::State& state) {
    // The sizes match the scaled kernel benchmark, 720 x 480 to 1440 x 960, so the two rates
    // compare directly.
    Swscale(state, AV_PIX_FMT_UYVY422, 720, 480, 1440, 960, SWS_BILINEAR);
}
BENCHMARK(BM_Swscale_UYVYToARGB_Scaled2x)->Unit(benchmark::kMillisecond);

void BM_Libyuv_UYVYToARGB(benchmark::State& state) {
    const std::vector<uint8_t> src = Noise(size_t{kW} * kH * 2);
    std::vector<uint8_t> out(size_t{kW} * kH * 4);
    for (auto _ : state) {
        // libyuv names ARGB after the little-endian word, so the bytes lie in memory as B, G, R,
        // A. The times can be set beside the others, but the output bytes cannot.
        libyuv::UYVYToARGB(src.data(), kW * 2, out.data(), kW * 4, kW, kH);
        benchmark::ClobberMemory();
    }
    Report(state, kW, kH);
}
BENCHMARK(BM_Libyuv_UYVYToARGB)->Unit(benchmark::kMillisecond);

void BM_Libyuv_I420ToARGB(benchmark::State& state) {
    const std::vector<uint8_t> y = Noise(size_t{kW} * kH), c = Noise(size_t{kW} * kH / 2);
    std::vector<uint8_t> out(size_t{kW} * kH * 4);
    for (auto _ : state) {
        libyuv::I420ToARGB(y.data(), kW, c.data(), kW / 2, c.data() + size_t{kW} * kH / 4, kW / 2, out.data(),
                           kW * 4, kW, kH);
        benchmark::ClobberMemory();
    }
    Report(state, kW, kH);
}
BENCHMARK(BM_Libyuv_I420ToARGB)->Unit(benchmark::kMillisecond);

}  // namespace
