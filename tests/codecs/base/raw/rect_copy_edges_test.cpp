// The copy procedures' edge cases: single pixels through the conversion rules, the dither values and the
// per-call row phase, the 2x geometry at small sizes, averages, masks, unit steps, colour keys, grey
// indices, the 2 x 2 dither byte sequences and the alpha arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codecs/base/raw/rect_copy.h"
#include "host/core/endian.h"

namespace raw {
namespace {

// A record over two packed buffers of w x h pixels.
struct Band {
    std::vector<uint8_t> src, dst, mask, remap;
    RawBandRecord r{};
    Band(int w, int h, int srcBytes, int dstBytes, int srcW = -1, int srcH = -1) {
        if (srcW < 0) srcW = w;
        if (srcH < 0) srcH = h;
        src.assign(static_cast<size_t>(srcW) * srcH * srcBytes, 0);
        dst.assign(static_cast<size_t>(w) * h * dstBytes, 0);
        remap.assign(12 + 4 * 16384, 0);
        r.srcAddr = src.data();
        r.srcRowBytes = srcW * srcBytes;
        r.dstAddr = dst.data();
        r.dstRowBytes = w * dstBytes;
        r.width = w;
        r.height = h;
        r.srcRect = {0, 0, static_cast<int16_t>(srcH), static_cast<int16_t>(srcW)};
        r.remapData = remap.data();
    }
};

TEST(RectCopyEdges, SinglePixelConversions) {
    struct Case {
        RawCopyProc proc;
        int srcBytes, dstBytes;
        uint32_t in, out;
    } cases[] = {
        {Copy555S32ARGB, 2, 4, 0x7FFF, 0xFFFFFFFF},
        {Copy555S32ARGB, 2, 4, 0x0421, 0xFF080808},
        {Copy555S32ARGB, 2, 4, 0xFFFF, 0xFFFFFFFF},  // bit 15 ignored
        {Copy32ARGB555S, 4, 2, 0x12345678, 0x194F},
        {Copy32ARGB555S, 4, 2, 0xFFFFFFFF, 0x7FFF},
        {Copy555S555S, 2, 2, 0x8001, 0x8001},  // copied with bit 15
        {Copy32ARGB32ARGB, 4, 4, 0x01020304, 0x01020304},
    };
    for (const Case& c : cases) {
        Band b(1, 1, c.srcBytes, c.dstBytes);
        if (c.srcBytes == 4)
            StoreBE32(b.src.data(), c.in);
        else
            StoreBE16(b.src.data(), static_cast<uint16_t>(c.in));
        c.proc(&b.r);
        EXPECT_EQ(c.dstBytes == 4 ? LoadBE32(b.dst.data()) : LoadBE16(b.dst.data()), c.out)
            << std::hex << c.in;
    }
}

TEST(RectCopyEdges, DitherValuesAtEveryMatrixPosition) {
    // 3 -> 0 everywhere, 252 -> 31 everywhere, 12 -> 1 where the matrix holds 0..6 and 2 where it holds 7.
    static const int kMatrix[16] = {5, 1, 4, 0, 3, 7, 2, 6, 4, 0, 5, 1, 2, 6, 3, 7};
    for (uint32_t value : {3u, 252u, 12u}) {
        Band b(4, 4, 4, 2);
        for (int p = 0; p < 16; ++p)
            StoreBE32(b.src.data() + 4 * p, 0xFF000000u | value << 16 | value << 8 | value);
        Dither32ARGB555S(&b.r);
        for (int p = 0; p < 16; ++p) {
            const uint32_t want = value == 3 ? 0 : value == 252 ? 31 : kMatrix[p] == 7 ? 2 : 1;
            EXPECT_EQ(LoadBE16(b.dst.data() + 2 * p), want << 10 | want << 5 | want) << value << " at " << p;
        }
    }
}

TEST(RectCopyEdges, DitherRowPhaseRestartsWithEachCall) {
    // A frame of 8 rows drawn in one call and in two bands of 4 rows: the bands repeat matrix rows 0..3.
    Band whole(4, 8, 3, 2), banded(4, 8, 3, 2);
    for (size_t k = 0; k < whole.src.size(); ++k)
        whole.src[k] = banded.src[k] = static_cast<uint8_t>(10 + 7 * k);
    Dither24RGB555S(&whole.r);
    banded.r.height = 4;
    Dither24RGB555S(&banded.r);
    banded.r.srcAddr += 4 * banded.r.srcRowBytes;
    banded.r.dstAddr += 4 * banded.r.dstRowBytes;
    Dither24RGB555S(&banded.r);
    EXPECT_EQ(std::memcmp(whole.dst.data(), banded.dst.data(), 4 * 8), 0);  // rows 0..3 alike
    // Rows 4..7 of the banded frame are rows 4..7 of the source under matrix rows 0..3.
    Band restart(4, 4, 3, 2);
    std::memcpy(restart.src.data(), whole.src.data() + 4 * whole.r.srcRowBytes, 4 * 12);
    Dither24RGB555S(&restart.r);
    EXPECT_EQ(std::memcmp(restart.dst.data(), banded.dst.data() + 32, 32), 0);
}

TEST(RectCopyEdges, DoubleInterpGeometryAtSmallSizes) {
    const uint32_t s00 = 0xFF000000, s01 = 0xFF0000FE, s10 = 0xFFFE0000, s11 = 0xFF00FE00;
    auto avg = [](uint32_t a, uint32_t b) {
        uint32_t v = (a >> 1) + (b >> 1) - (((a ^ b) & 0x01010100u) >> 1);
        return (v & ~1u) | (a & b & 1u);
    };
    const uint32_t m0 = avg(s00, s10), m1 = avg(s01, s11);
    struct Case {
        int W, H;
        std::vector<uint32_t> want;
    } cases[] = {
        {1, 1, {s00}},
        {3, 3, {s00, avg(s00, s01), s01, m0, avg(m0, m1), m1, s10, avg(s10, s11), s11}},
        {4,
         4,
         {s00, avg(s00, s01), s01, s01, m0, avg(m0, m1), m1, m1, s10, avg(s10, s11), s11, s11, s10,
          avg(s10, s11), s11, s11}},
        {3, 2, {s00, avg(s00, s01), s01, s00, avg(s00, s01), s01}},
    };
    for (const Case& c : cases) {
        Band b(c.W, c.H, 4, 4, 2, 2);
        StoreBE32(&b.src[0], s00), StoreBE32(&b.src[4], s01), StoreBE32(&b.src[8], s10),
            StoreBE32(&b.src[12], s11);
        Copy32ARGB32ARGBDoubleInterp(&b.r);
        for (int p = 0; p < c.W * c.H; ++p)
            EXPECT_EQ(LoadBE32(&b.dst[4 * p]), c.want[p]) << c.W << "x" << c.H << " " << p;
    }
}

TEST(RectCopyEdges, Averages) {
    // Packed: blue 3 and 1 give 1; 16-bit: 0x7FFF and 0x0000 give 0x3DEF.
    Band b(3, 1, 4, 4, 2, 1);
    StoreBE32(&b.src[0], 0xFF000003), StoreBE32(&b.src[4], 0xFF000001);
    Copy32ARGB32ARGBDoubleInterp(&b.r);
    EXPECT_EQ(LoadBE32(&b.dst[4]), 0xFF000001u);
    Band h(3, 1, 2, 2, 2, 1);
    StoreBE16(&h.src[0], 0x7FFF), StoreBE16(&h.src[2], 0x0000);
    Copy555S555SDoubleInterp(&h.r);
    EXPECT_EQ(LoadBE16(&h.dst[2]), 0x3DEF);
}

TEST(RectCopyEdges, ClipWithEmptyAndFullMasksAndScaleWithUnitSteps) {
    struct Case {
        RawCopyProc plain, clip, scale;
        int srcBytes, dstBytes;
    } cases[] = {
        {Copy24RGB32ARGB, Copy24RGB32ARGBClip, Copy24RGB32ARGBScale, 3, 4},
        {Dither32ARGB555S, Dither32ARGB555SClip, Dither32ARGB555SScale, 4, 2},
        {Copy555S8C, Copy555S8CClip, Copy555S8CScale, 2, 1},
        {Remap8C8C, Remap8C8CClip, Remap8C8CScale, 1, 1},
    };
    for (const Case& c : cases) {
        Band plain(13, 3, c.srcBytes, c.dstBytes);
        for (size_t k = 0; k < plain.src.size(); ++k)
            plain.src[k] = static_cast<uint8_t>(k * 37 + 5);
        for (size_t k = 0; k < plain.remap.size(); ++k)
            plain.remap[k] = static_cast<uint8_t>(k * 13);
        Band clip = plain, scale = plain;
        for (Band* x : {&plain, &clip, &scale}) {
            x->r.srcAddr = x->src.data(), x->r.dstAddr = x->dst.data(), x->r.remapData = x->remap.data();
            std::fill(x->dst.begin(), x->dst.end(), uint8_t{0xEE});
        }
        c.plain(&plain.r);
        clip.mask.assign(2 * 3, 0);
        clip.r.maskBits.baseAddr = clip.mask.data();
        clip.r.maskBits.rowBytes = 2;
        c.clip(&clip.r);
        EXPECT_TRUE(std::all_of(clip.dst.begin(), clip.dst.end(), [](uint8_t v) { return v == 0xEE; }));
        std::fill(clip.mask.begin(), clip.mask.end(), uint8_t{0xFF});
        c.clip(&clip.r);
        EXPECT_EQ(clip.dst, plain.dst);
        scale.r.xStep = scale.r.yStep = 0x10000;
        c.scale(&scale.r);
        // The Scale dither picks other bytes than the plain one (3 - 2r - c); compare only undithered kinds.
        if (c.scale != Dither32ARGB555SScale) { EXPECT_EQ(scale.dst, plain.dst); }
    }
}

TEST(RectCopyEdges, ScaleClampsSamplesToTheSourceRectangle) {
    // A step that the source rectangle cannot carry: the columns and rows past it read its last ones.
    Band b(4, 3, 4, 4, 2, 2);
    for (int p = 0; p < 4; ++p)
        StoreBE32(&b.src[4 * p], 0xFF000000u + p);
    b.r.xStep = b.r.yStep = 0x10000;
    Copy32ARGB32ARGBScale(&b.r);
    const uint32_t want[12] = {0xFF000000, 0xFF000001, 0xFF000001, 0xFF000001, 0xFF000002, 0xFF000003,
                               0xFF000003, 0xFF000003, 0xFF000002, 0xFF000003, 0xFF000003, 0xFF000003};
    for (int p = 0; p < 12; ++p)
        EXPECT_EQ(LoadBE32(&b.dst[4 * p]), want[p]) << p;
}

TEST(RectCopyEdges, ColourKeysAndGreyIndices) {
    // White reads entry 16383 at byte 12 + 65532; a 555S pixel shares its key with the 32ARGB pixel of the
    // same top bits.
    Band w(1, 1, 4, 1);
    StoreBE32(w.src.data(), 0xFFFFFFFF);
    w.remap[12 + 65532] = 0x42;
    Copy32ARGB8C(&w.r);
    EXPECT_EQ(w.dst[0], 0x42);
    for (uint32_t argb : {0xFF123456u, 0xFFF8F8F0u, 0xFF0810E0u}) {
        Band a(1, 1, 4, 1), s(1, 1, 2, 1);
        for (size_t k = 12; k < a.remap.size(); k += 4)
            a.remap[k] = s.remap[k] = static_cast<uint8_t>(k / 4 * 7);
        StoreBE32(a.src.data(), argb);
        StoreBE16(s.src.data(), static_cast<uint16_t>(((argb >> 19) & 31) << 10 | ((argb >> 11) & 31) << 5 |
                                                      ((argb >> 3) & 31)));
        Copy32ARGB8C(&a.r);
        Copy555S8C(&s.r);
        EXPECT_EQ(a.dst[0], s.dst[0]) << std::hex << argb;
    }
    struct Grey {
        uint32_t argb;
        uint8_t index;
    } greys[] = {{0xFF000000, 255}, {0xFFFFFFFF, 0}, {0xFF00FF00, 105}};
    for (const Grey& g : greys) {
        Band b(1, 1, 4, 1);
        StoreBE32(b.src.data(), g.argb);
        Copy32ARGB8G(&b.r);
        EXPECT_EQ(b.dst[0], g.index) << std::hex << g.argb;
    }
    Band white555(1, 1, 2, 1);
    StoreBE16(white555.src.data(), 0x7FFF);
    Copy555S8G(&white555.r);
    EXPECT_EQ(white555.dst[0], 0);
}

TEST(RectCopyEdges, TwoByTwoDitherByteSequences) {
    // Every key's entry holds bytes 0, 1, 2, 3 so the written index is the byte chosen.
    auto run = [](RawCopyProc proc, int w, int h, int srcW, int srcH, const std::vector<uint8_t>& mask) {
        Band b(w, h, 4, 1, srcW, srcH);
        for (size_t k = 12; k < b.remap.size(); ++k)
            b.remap[k] = static_cast<uint8_t>((k - 12) & 3);
        std::fill(b.dst.begin(), b.dst.end(), uint8_t{9});
        b.r.xStep = b.r.yStep = 0x10000;
        b.mask = mask;
        if (!mask.empty()) b.r.maskBits.baseAddr = b.mask.data(), b.r.maskBits.rowBytes = 1;
        proc(&b.r);
        return b.dst;
    };
    using V = std::vector<uint8_t>;
    EXPECT_EQ(run(Dither32ARGB8C, 4, 2, 4, 2, {}), (V{2, 3, 2, 3, 0, 1, 0, 1}));
    EXPECT_EQ(run(Dither32ARGB8CScale, 4, 2, 4, 2, {}), (V{3, 2, 3, 2, 1, 0, 1, 0}));
    EXPECT_EQ(run(Dither32ARGB8CDouble, 4, 2, 2, 1, {}), (V{0, 1, 0, 1, 2, 3, 2, 3}));
    EXPECT_EQ(run(Dither32ARGB8CDouble, 3, 3, 2, 2, {}), (V{0, 1, 0, 2, 3, 2, 0, 1, 0}));
    EXPECT_EQ(run(Dither32ARGB8CClip, 3, 1, 3, 1, {0xA0}), (V{2, 9, 2}));
}

// --- Alpha ---------------------------------------------------------------------------------------------

uint32_t Over(RawCopyProc proc, uint32_t s, uint32_t d) {
    Band b(1, 1, 4, 4);
    StoreBE32(b.src.data(), s);
    StoreBE32(b.dst.data(), d);
    proc(&b.r);
    return LoadBE32(b.dst.data());
}

TEST(RectCopyEdges, AlphaArithmetic) {
    struct Case {
        RawCopyProc proc;
        uint32_t s, d, want;
    } cases[] = {
        {StraightAlpha32ARGB32ARGB, 0x80FFFFFF, 0x00000000, 0x80808080},  // a = 128, 255 over 0 -> 128
        {StraightAlpha32ARGB32ARGB, 0x80000000, 0xFFFFFFFF, 0xFF7F7F7F},  // 0 over 255 -> 127
        {StraightAlpha32ARGB32ARGB, 0x00123456, 0xAABBCCDD, 0xAABBCCDD},  // a = 0 leaves it
        {StraightAlpha32ARGB32ARGB, 0xFF123456, 0xAABBCCDD, 0xFF123456},
        {PreBlackAlpha32ARGB32ARGB, 0xFF123456, 0x00000000, 0xFF123456},
        {PreBlackAlpha32ARGB32ARGB, 0x01000000, 0xFFFFFFFF, 0xFFFEFEFE},  // a = 1
        {PreWhiteAlpha32ARGB32ARGB, 0x01FFFFFF, 0x00000000, 0x01010101},  // white minus 254, nothing added
        {PreWhiteAlpha32ARGB32ARGB, 0x00FFFFFF, 0x11223344, 0x11223344},
        {Transparent32ARGB32ARGB, 0x00ABCDEF, 0x11111111, 0x11111111},  // key whatever the alpha
        {Transparent32ARGB32ARGB, 0xFFABCDEE, 0x11111111, 0xFFABCDEE},
    };
    for (const Case& c : cases) {
        Band b(1, 1, 4, 4);
        b.r.opColor = {0xABFF, 0xCD00, 0xEF12};
        StoreBE32(b.src.data(), c.s);
        StoreBE32(b.dst.data(), c.d);
        c.proc(&b.r);
        EXPECT_EQ(LoadBE32(b.dst.data()), c.want) << std::hex << c.s << " over " << c.d;
    }
}

TEST(RectCopyEdges, AlphaBlendUniformAndPerChannelWeights) {
    // Uniform weight 255: the same as straight alpha; a zero alpha leaves the pixel.
    for (uint32_t s : {0x80FF0000u, 0x00FFFFFFu, 0xFF010203u, 0x40804020u}) {
        Band b(1, 1, 4, 4);
        b.r.opColor = {0xFFFF, 0xFF00, 0xFF80};
        StoreBE32(b.src.data(), s);
        StoreBE32(b.dst.data(), 0x80204060);
        StraightAlphaBlend32ARGB32ARGB(&b.r);
        EXPECT_EQ(LoadBE32(b.dst.data()), Over(StraightAlpha32ARGB32ARGB, s, 0x80204060)) << std::hex << s;
    }
    // Three weights: red full, green none, blue half; alpha from the unweighted a; a = 0 rewrites the same.
    Band b(2, 1, 4, 4);
    b.r.opColor = {0xFF00, 0x0000, 0x8000};
    StoreBE32(&b.src[0], 0x80FFFFFF), StoreBE32(&b.src[4], 0x00FFFFFF);
    StoreBE32(&b.dst[0], 0x00000000), StoreBE32(&b.dst[4], 0x40506070);
    StraightAlphaBlend32ARGB32ARGB(&b.r);
    EXPECT_EQ(LoadBE32(&b.dst[0]), 0x80800040u);
    EXPECT_EQ(LoadBE32(&b.dst[4]), 0x40506070u);
}

TEST(RectCopyEdges, AlphaOnto555And8Bit) {
    // 555S: a = 255 truncates the source; a = 128 of white over black gives channel 128 >> 3 = 16.
    Band b(2, 1, 4, 2);
    StoreBE32(&b.src[0], 0xFF12345F), StoreBE32(&b.src[4], 0x80FFFFFF);
    StraightAlpha32ARGB555S(&b.r);
    EXPECT_EQ(LoadBE16(&b.dst[0]), 0x08CB);
    EXPECT_EQ(LoadBE16(&b.dst[2]), 16 << 10 | 16 << 5 | 16);
    // 8G: the grey index blended with the destination index.
    Band g(1, 1, 4, 1);
    StoreBE32(g.src.data(), 0x80000000);
    g.dst[0] = 0;
    StraightAlpha32ARGB8G(&g.r);
    EXPECT_EQ(g.dst[0], 128);
    // 8C, one pixel: n = 0, the entry's least significant byte (its fourth in memory).
    Band c(1, 1, 4, 1);
    StoreBE32(c.src.data(), 0xFFFFFFFF);
    StoreBE32(c.remap.data() + 12 + 4 * 16383, 0x11223344);
    StraightAlpha32ARGB8C(&c.r);
    EXPECT_EQ(c.dst[0], 0x44);
    // 8C, 4 x 4: the phase counts from the bottom-right corner, rows offset 0, -1, +1, +2.
    Band q(4, 4, 4, 1);
    for (int p = 0; p < 16; ++p)
        StoreBE32(&q.src[4 * p], 0xFFFFFFFF);
    StoreBE32(q.remap.data() + 12 + 4 * 16383, 0x03020100);  // byte value = n
    StraightAlpha32ARGB8C(&q.r);
    const uint8_t want[16] = {1, 0, 3, 2, 0, 3, 2, 1, 2, 1, 0, 3, 3, 2, 1, 0};
    for (int p = 0; p < 16; ++p)
        EXPECT_EQ(q.dst[p], want[p]) << p;
}

TEST(RectCopyEdges, Transparent555PairsAndTheTopBit) {
    // Key from opColor's top five bits; 0x8000 and 0x0000 alike; pairs with one, both or no key pixel.
    Band b(5, 1, 2, 2);
    b.r.opColor = {0, 0, 0};
    const uint16_t in[5] = {0x8000, 0x1234, 0x0000, 0x0000, 0x9111};
    for (int p = 0; p < 5; ++p)
        StoreBE16(&b.src[2 * p], in[p]);
    for (int p = 0; p < 5; ++p)
        StoreBE16(&b.dst[2 * p], 0x7777);
    Transparent555S555S(&b.r);
    const uint16_t want[5] = {0x7777, 0x1234, 0x7777, 0x7777, 0x1111};
    for (int p = 0; p < 5; ++p)
        EXPECT_EQ(LoadBE16(&b.dst[2 * p]), want[p]) << p;
}

}  // namespace
}  // namespace raw
