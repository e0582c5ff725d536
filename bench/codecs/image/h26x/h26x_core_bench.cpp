// The H.261/H.263 codec core per CIF picture (396 macroblocks): the inverse transform forms, the
// forward transform, motion compensation, overlapped prediction and the colour converters, with
// libswscale and libyuv on the same planes for the 4:2:2 and ARGB conversions.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}
#include <libyuv.h>

#include "codecs/image/h26x/core/h26x_color.h"
#include "codecs/image/h26x/core/h26x_dct.h"
#include "codecs/image/h26x/core/h26x_mc.h"
#include "codecs/image/h26x/core/h26x_state.h"

namespace {

// Times the codec's transforms, motion compensation and colour conversion on fixed pseudo-random
// data, so that runs see the same input. Tables, planes and coefficients are built before each
// timed loop, and ClobberMemory after each pass keeps the compiler from dropping the writes.
// PerBlock drives the inverse transforms that take 16-bit levels, filling just the rows and
// columns each one is told to expect. Tables owns the codec's lookup tables, Luma the padded plane
// for prediction, and Picture the packed planes that our converters and the library ones both
// read. Throughput is in blocks, macroblocks or pixels, so compare figures of the same unit.
constexpr int kW = 352, kH = 288, kBlocks = 396 * 6;
constexpr OSType kYUVS = 0x79757673;

std::vector<uint8_t> Noise(size_t n, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Maps a level to its dequantised value in fixed point with 8 fraction bits; edge holds the same
// value times the square root of one half. Entry l + 128 serves level l, so users pass data() +
// 128 and index with the signed level.
struct Dequant {
    std::vector<int32_t> inner = std::vector<int32_t>(256), edge = std::vector<int32_t>(256);
    explicit Dequant(int32_t q) {
        for (int32_t l = -128; l < 128; ++l) {
            const int32_t m = l < 0 ? -l : l;
            // For q = 8 and level 3 this is 8 * 7 - 1 = 55, and -55 for level -3. An even q takes
            // 1 off the magnitude, and level 0 stays 0.
            const int32_t rec = l == 0 ? 0 : (l < 0 ? -1 : 1) * (q * (2 * m + 1) - (q % 2 == 0 ? 1 : 0));
            inner[l + 128] = rec * 256;
            const double e = rec * 256 * 0.7071067811865476;
            // The cast truncates toward zero, so half is added away from zero first to round both
            // signs alike: 55 * 256 = 14080 becomes about 9956.06 and is stored as 9956.
            edge[l + 128] = static_cast<int32_t>(e < 0 ? e - 0.5 : e + 0.5);
        }
    }
};

// Coefficient blocks with levels in rows 0..R by columns 0..C.
std::vector<int16_t> Coefficients(int R, int C) {
    // Levels run from -10 to 10, zero included, so a block may hold fewer nonzero levels than its
    // rows and columns allow. Places outside them stay 0, which the reduced transforms rely on.
    std::mt19937 rng(2);
    std::vector<int16_t> v(static_cast<size_t>(kBlocks) * 64, 0);
    for (int b = 0; b < kBlocks; ++b)
        for (int r = 0; r <= R; ++r)
            for (int c = 0; c <= C; ++c) v[b * 64 + 8 * r + c] = static_cast<int16_t>(static_cast<int>(rng() % 21) - 10);
    return v;
}

template <typename F>
void PerBlock(benchmark::State& state, int R, int C, F form) {
    const Dequant d(8);
    const std::vector<int16_t> in = Coefficients(R, C);
    std::vector<int16_t> out(64);
    for (auto _ : state) {
        // Every block is written over the same 64 outputs, so the figure leaves out the cost of
        // spreading results over a picture.
        for (int b = 0; b < kBlocks; ++b) form(in.data() + 64 * b, out.data(), d.edge.data() + 128, d.inner.data() + 128);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

void BM_Inverse_iDct8x8fS16(benchmark::State& state) {
    PerBlock(state, 7, 7, [](const int16_t* in, int16_t* out, const int32_t* e, const int32_t* i) { iDct8x8fS16(in, out, 0, 7, 7, e, i); });
}
BENCHMARK(BM_Inverse_iDct8x8fS16)->Unit(benchmark::kMicrosecond);
void BM_Inverse_iColRow8x4fS16(benchmark::State& state) {
    // Levels fill 8 rows by 4 columns here. The bounds given to PerBlock and to the transform are
    // the last indices, not counts, and must agree, or the transform would be timed on data it is
    // not meant for.
    PerBlock(state, 7, 3, [](const int16_t* in, int16_t* out, const int32_t* e, const int32_t* i) { iColRow8x4fS16(in, out, 0, 7, 3, e, i); });
}
BENCHMARK(BM_Inverse_iColRow8x4fS16)->Unit(benchmark::kMicrosecond);
void BM_Inverse_iRowCol4x4f1S16(benchmark::State& state) {
    PerBlock(state, 3, 3, [](const int16_t* in, int16_t* out, const int32_t* e, const int32_t* i) { iRowCol4x4f1S16(in, out, 0, 3, 3, e, i); });
}
BENCHMARK(BM_Inverse_iRowCol4x4f1S16)->Unit(benchmark::kMicrosecond);
void BM_Inverse_iRowCol1x3fS16(benchmark::State& state) {
    // This form takes no row or column bounds: its input is fixed at the first three levels of row
    // 0.
    PerBlock(state, 0, 2, [](const int16_t* in, int16_t* out, const int32_t* e, const int32_t* i) { iRowCol1x3fS16(in, out, 0, e, i); });
}
BENCHMARK(BM_Inverse_iRowCol1x3fS16)->Unit(benchmark::kMicrosecond);
void BM_Inverse_Mr_LaForgeS16(benchmark::State& state) {
    // Takes the block's first level and the quantiser itself rather than the dequantising tables;
    // the 8 matches the quantiser PerBlock builds its tables with.
    PerBlock(state, 0, 0, [](const int16_t* in, int16_t* out, const int32_t*, const int32_t*) { Mr_LaForgeS16(in[0], out, 0, 8); });
}
BENCHMARK(BM_Inverse_Mr_LaForgeS16)->Unit(benchmark::kMicrosecond);
void BM_Inverse_iRowCol8x8f(benchmark::State& state) {
    const Dequant d(8);
    const std::vector<int16_t> narrow = Coefficients(7, 7);
    // This transform reads 32-bit levels, so it cannot go through PerBlock. The levels are widened
    // here, outside the timed loop, to keep the conversion out of the figure.
    std::vector<int32_t> in(narrow.begin(), narrow.end()), out(64);
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b) iRowCol8x8f(in.data() + 64 * b, out.data(), 0, d.edge.data() + 128, d.inner.data() + 128);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_Inverse_iRowCol8x8f)->Unit(benchmark::kMicrosecond);

// Owns three sets of tables and frees them on destruction, so it must not be copied. The colour
// tables are made once per direction: decode for YUV to RGB, encode for RGB to YUV.
struct Tables {
    SundryTables* sundry = nullptr;
    ColorTables* decode = nullptr;
    ColorTables* encode = nullptr;
    std::vector<int8_t> levels = std::vector<int8_t>(8192);
    Tables() {
        InitSundryTables(&sundry, kH26xEncoderMode);
        COLOR_Init(&decode, kH26xDecoderMode);
        COLOR_Init(&encode, kH26xEncoderMode);
        // A quantising table for signed values, entry k + 4096 serving k, which is why it is
        // passed as data() + 4096. Division truncates toward zero, so -15 to 15 give 0, 40 gives 2
        // and -40 gives -2.
        for (int k = -4096; k < 4096; ++k) levels[k + 4096] = static_cast<int8_t>(k / 16);
    }
    ~Tables() {
        KillSundryTables(&sundry);
        COLOR_Kill(&decode);
        COLOR_Kill(&encode);
    }
};

void BM_Forward_RowCol8x8S16(benchmark::State& state) {
    const Tables t;
    const std::vector<uint8_t> noise = Noise(static_cast<size_t>(kBlocks) * 64);
    std::vector<int16_t> in(noise.begin(), noise.end()), out(64);
    // Centres the samples on zero, from 0..255 to -128..127.
    for (int16_t& v : in) v = static_cast<int16_t>(v - 128);
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b)
            RowCol8x8S16(in.data() + 64 * b, out.data(), 10, 0, t.sundry->dctMul1, t.sundry->dctMul2, t.sundry->dctMul0,
                         t.levels.data() + 4096);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_Forward_RowCol8x8S16)->Unit(benchmark::kMicrosecond);

// A CIF luma plane with margins, each 8x8 block predicted with a half-sample vector.
struct Luma {
    static constexpr int kStride = kW + 32, kRows = kH + 32;
    std::vector<uint8_t> ref = Noise(static_cast<size_t>(kStride) * kRows), dst = std::vector<uint8_t>(ref.size());
    // Points into ref, so ref must be declared before it, and a copied Luma would still read the
    // first one's samples.
    H26xPlane plane{ref.data(), kStride, kRows};
    // Block row 1, column 2 starts at 24 * 384 + 32 = 9248. The 16-sample margin lets a short
    // vector at the picture's edge read inside the buffer.
    static int32_t Offset(int r, int c) { return (16 + 8 * r) * kStride + 16 + 8 * c; }
};

void BM_MC_InvYS16(benchmark::State& state) {
    const Tables t;
    Luma l;
    std::vector<int16_t> residual(64, 3);
    for (auto _ : state) {
        for (int r = 0; r < kH / 8; ++r)
            for (int c = 0; c < kW / 8; ++c)
                MC_InvYS16(residual.data(), l.plane, Luma::Offset(r, c), l.dst.data() + Luma::Offset(r, c), 3, -5, t.sundry->clip);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kW / 8) * (kH / 8));
}
BENCHMARK(BM_MC_InvYS16)->Unit(benchmark::kMicrosecond);

void BM_MC_ForYS16(benchmark::State& state) {
    Luma l;
    std::vector<int16_t> block(64, 100);
    for (auto _ : state) {
        for (int r = 0; r < kH / 8; ++r)
            for (int c = 0; c < kW / 8; ++c) MC_ForYS16(block.data(), l.plane, Luma::Offset(r, c), 3, -5);
        benchmark::ClobberMemory();
    }
    // Names the variant in use, since the figure means little without knowing which one ran.
    state.SetLabel(H26xMotionFamily().Chosen().name);
    state.SetItemsProcessed(state.iterations() * (kW / 8) * (kH / 8));
}
BENCHMARK(BM_MC_ForYS16)->Unit(benchmark::kMicrosecond);

void BM_OBMC(benchmark::State& state) {
    const Tables t;
    Luma l;
    // Both buffers are laid out like the luma plane, margins included, so one offset serves the
    // reference, the sum, the residual and the output.
    std::vector<int32_t> sum(l.ref.size()), residual(l.ref.size(), 1);
    for (auto _ : state) {
        for (int r = 0; r < kH / 8; ++r)
            for (int c = 0; c < kW / 8; ++c) {
                const int32_t o = Luma::Offset(r, c);
                // Five weighted predictions, each with its own vector, go into one 8x8 sum: the
                // whole block, then its top, bottom, left and right halves. Each sample so gets
                // three: the whole, top or bottom, and left or right.
                MC_Copy8x8Y_wcc(sum.data() + o, l.plane, o, 3, 1, _wcc);
                MC_Copy4x8Y_wtb(sum.data() + o, l.plane, o, 2, 0, _wtb);
                // The lower half starts 4 rows down, and its weights 32 entries in, as the weight
                // table has 8 to a row. The right half below moves 4 columns in both.
                MC_Copy4x8Y_wtb(sum.data() + o + 4 * Luma::kStride, l.plane, o + 4 * Luma::kStride, 1, 1, _wtb + 32);
                MC_Copy8x4Y_wlr(sum.data() + o, l.plane, o, 0, 2, _wlr);
                MC_Copy8x4Y_wlr(sum.data() + o + 4, l.plane, o + 4, 1, 0, _wlr + 4);
            }
        // A second pass, run once the sums of the whole picture are done, takes 16x16 macroblocks,
        // 22 by 18 of them.
        for (int r = 0; r < kH / 16; ++r)
            for (int c = 0; c < kW / 16; ++c) {
                const int32_t o = (16 + 16 * r) * Luma::kStride + 16 + 16 * c;
                OBMC_average(l.dst.data() + o, residual.data() + o, sum.data() + o, t.sundry->clip, Luma::kStride);
            }
        benchmark::ClobberMemory();
    }
    // Counts macroblocks, where the two benchmarks above count 8x8 blocks; multiply by 4 to
    // compare.
    state.SetItemsProcessed(state.iterations() * 396);
}
BENCHMARK(BM_OBMC)->Unit(benchmark::kMicrosecond);

// The picture's planes: the frame store's interior for ours, the same bytes for the anchors.
struct Picture {
    // Luma takes 101376 bytes, then each chroma plane 176 * 144 = 25344, so u starts at 101376 and
    // v at 126720.
    std::vector<uint8_t> planes = Noise(static_cast<size_t>(kW) * kH * 3 / 2, 5);
    const uint8_t* y() const { return planes.data(); }
    const uint8_t* u() const { return planes.data() + kW * kH; }
    const uint8_t* v() const { return planes.data() + kW * kH * 5 / 4; }
};

void BM_Color_Y420uToY422(benchmark::State& state) {
    // Our converters read the luma row length from the frame store: the planes here are packed
    // with it equal to the width, as the anchors read them.
    const Picture p;
    std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 2);
    for (auto _ : state) {
        COLOR_Y420uToY422(p.y(), p.u(), p.v(), out.data(), kW, kW, kH, kW * 2, kYUVS);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_Color_Y420uToY422)->Unit(benchmark::kMicrosecond);

void BM_Color_Y2R32(benchmark::State& state) {
    const Tables t;
    const Picture p;
    std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 4);
    for (auto _ : state) {
        COLOR_Y2R32(p.y(), p.u(), p.v(), out.data(), kW, kW, kH, kW * 4, t.decode, t.sundry->clip, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_Color_Y2R32)->Unit(benchmark::kMicrosecond);

void BM_Color_R2Y32(benchmark::State& state) {
    const Tables t;
    const std::vector<uint8_t> argb = Noise(static_cast<size_t>(kW) * kH * 4);
    std::vector<uint8_t> planes(static_cast<size_t>(kW) * kH * 3 / 2);
    for (auto _ : state) {
        // Passed by address, so they are set again for each picture and nothing written to them
        // can reach the next call.
        int32_t w = kW, h = kH;
        COLOR_R2Y32(argb.data(), planes.data(), planes.data() + kW * kH, planes.data() + kW * kH * 5 / 4, &w, &h, kW, kH,
                    kW * 4, t.encode);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_Color_R2Y32)->Unit(benchmark::kMicrosecond);

void Swscale(benchmark::State& state, AVPixelFormat to, int bytes) {
    // Source and target sizes are equal, so the context converts the format without resizing;
    // point sampling keeps filtering out of the comparison.
    SwsContext* ctx = sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, to, SWS_POINT, nullptr, nullptr, nullptr);
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    // Zero marks the source as limited range and 1 the output as full range; brightness is 0, and
    // contrast and saturation are 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(ctx, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);  // video range in
    const Picture p;
    std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * bytes);
    const uint8_t* planes[3] = {p.y(), p.u(), p.v()};
    const int strides[3] = {kW, kW / 2, kW / 2};
    uint8_t* dst[1] = {out.data()};
    const int dstStride[1] = {kW * bytes};
    for (auto _ : state) {
        sws_scale(ctx, planes, strides, 0, kH, dst, dstStride);
        benchmark::ClobberMemory();
    }
    sws_freeContext(ctx);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_Swscale_I420ToYUYV(benchmark::State& state) {
    Swscale(state, AV_PIX_FMT_YUYV422, 2);
}
BENCHMARK(BM_Swscale_I420ToYUYV)->Unit(benchmark::kMicrosecond);
void BM_Swscale_I420ToARGB(benchmark::State& state) {
    Swscale(state, AV_PIX_FMT_ARGB, 4);
}
BENCHMARK(BM_Swscale_I420ToARGB)->Unit(benchmark::kMicrosecond);

void BM_Libyuv_I420ToYUY2(benchmark::State& state) {
    const Picture p;
    std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 2);
    for (auto _ : state) {
        libyuv::I420ToYUY2(p.y(), kW, p.u(), kW / 2, p.v(), kW / 2, out.data(), kW * 2, kW, kH);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_Libyuv_I420ToYUY2)->Unit(benchmark::kMicrosecond);

void BM_Libyuv_I420ToARGB(benchmark::State& state) {
    const Picture p;
    std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 4);
    for (auto _ : state) {
        // libyuv's ARGB names a little-endian word, so its bytes lie B, G, R, A, while swscale's
        // ARGB puts A first. The two runs compare in speed, not byte for byte.
        libyuv::I420ToARGB(p.y(), kW, p.u(), kW / 2, p.v(), kW / 2, out.data(), kW * 4, kW, kH);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_Libyuv_I420ToARGB)->Unit(benchmark::kMicrosecond);

}  // namespace
