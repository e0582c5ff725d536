// Indexed output: inverse tables, the ordered and diffused dither, sub-byte spans, colour infos
// shared by palette, host table conversion, and 8-bit drawings of a scene of gradients and
// translucent circles against the 32-bit drawing (after a 3 x 3 box blur, as the eye sees dither).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "flash/bits/color_table.h"
#include "flash/raster/gradient.h"
#include "flash/raster/indexed.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "tests/flash/raster/raster_scene.h"

namespace {

using namespace flash;
using namespace flashtest;

// Checks the way from true colour to palette indices: the inverse table turns a colour of 4 bits
// per channel into an entry, the dither procedures use it to write indices, and the slab writers
// pack them into 1, 2, 4 or 8 bits. Colour infos tie a palette to its inverse table and are shared
// through a reference-counted list, so each test releases what it takes. Some tests call the
// procedures on a raster whose row is set by hand; the scene test paints whole frames and measures
// them against 32-bit output. The last tests check the repeating patterns that stand for solid
// colours.
SColorTable Cube() {
    SColorTable t{};
    SetStandardColors(&t);
    return t;
}

TEST(InverseTable, DocumentedCases) {
    // The 0xEE filling makes a cell that the build fails to write show up as a wrong entry.
    std::vector<uint8_t> inv(kVYInverseTableCells, 0xEE);
    SColorTable black{};
    black.n = 1;
    BuildInverseTable(&black, inv.data());
    for (uint8_t v : inv) ASSERT_EQ(v, 0);
    SColorTable empty{};
    std::fill(inv.begin(), inv.end(), 0xEE);
    BuildInverseTable(&empty, inv.data());
    for (uint8_t v : inv) ASSERT_EQ(v, 0);

    const SColorTable cube = Cube();
    BuildInverseTable(&cube, inv.data());
    // A cell index is red, green and blue at 4 bits each, red highest.
    EXPECT_EQ(inv[0xF00], 5);   // pure red
    EXPECT_EQ(inv[0xFFF], 215);  // white
    EXPECT_EQ(inv[0x000], 0);
    EXPECT_EQ(inv[0x00F], 180);  // pure blue: 36 x 5
    // Every cell holds an entry at the least L1 distance (the earlier of equal ones).
    for (int cell = 0; cell < kVYInverseTableCells; cell += 37) {
        // A cell stands for the bottom of its range, except that 15 means full intensity. Level 8
        // is 128, which is 25 from the cube's 153 and 26 from its 102, so 153 wins.
        const auto level = [](int v) { return v == 15 ? 255 : v * 16; };
        const int r = level(cell >> 8), g = level(cell >> 4 & 15), b = level(cell & 15);
        int best = 0, bestD = 1 << 30;
        for (int i = 0; i < cube.n; ++i) {
            const uint32_t e = cube.colors[i];
            const int d = std::abs(r - static_cast<int>(ColorEntryRed(e))) + std::abs(g - static_cast<int>(ColorEntryGreen(e))) +
                          std::abs(b - static_cast<int>(ColorEntryBlue(e)));
            // The strict comparison keeps the earlier entry on a tie, as the table must.
            if (d < bestD) bestD = d, best = i;
        }
        EXPECT_EQ(inv[cell], best) << cell;
    }
}

// A raster over an 8-bit row with a hand-made info whose inverse table gives the red level.
struct LevelRaster {
    SColorInfo info{};
    CRaster raster;
    std::vector<uint8_t> row = std::vector<uint8_t>(64, 0);
    LevelRaster() {
        // Only the top nibble of the cell matters, so an output index is the red level after
        // dithering, whatever green and blue do.
        for (int c = 0; c < kVYInverseTableCells; ++c) info.inverseTable[c] = static_cast<uint8_t>(c >> 8);
        info.colorTable.n = 16;
        for (uint32_t i = 0; i < 16; ++i) info.colorTable.colors[i] = MakeColorEntry(i * 17, i * 17, i * 17);
        // The raster is never attached; the tests call the dither procedures directly, with just
        // the info and the row address filled in.
        raster.colorInfo = &info;
        raster.rowAddr = row.data();
    }
};

TEST(IndexedDither, OrderedLevels) {
    LevelRaster t;
    for (int y = 0; y < 8; ++y) {
        t.raster.pixelY = y;
        RGBI px[8];
        uint8_t out[8];
        // 128 is exactly level 8, and no noise value may lift it to the next level.
        for (auto& p : px) p = MakeRGBI(128, 0, 0, 255);
        DitherRGBSlabOrdered(&t.raster, 0, 8, px, out);
        for (int x = 0; x < 8; ++x) EXPECT_EQ(out[x], 8) << x << "," << y;
        for (auto& p : px) p = MakeRGBI(120, 0, 0, 255);
        DitherRGBSlabOrdered(&t.raster, 0, 8, px, out);
        // 120 is halfway between levels 7 and 8. Noise 7 gives 127, still level 7, and noise 8
        // gives 128, level 8.
        for (int x = 0; x < 8; ++x) EXPECT_EQ(out[x], ditherNoise8[y][x] < 8 ? 7 : 8) << x << "," << y;
        for (auto& p : px) p = MakeRGBI(255, 0, 0, 255);  // past level 15: held there
        DitherRGBSlabOrdered(&t.raster, 0, 8, px, out);
        for (int x = 0; x < 8; ++x) EXPECT_EQ(out[x], 15);
    }
    // Without dither the low nibble is dropped, not rounded: 0x9F is almost level 10 but gives 9.
    RGBI px = MakeRGBI(0x9F, 0, 0, 255);
    uint8_t out;
    DitherRGBSlabNone(&t.raster, 0, 1, &px, &out);
    EXPECT_EQ(out, 9);
}

TEST(IndexedDither, DiffusionWithoutRowsFallsBackToOrdered) {
    // Rows too big to make: the paint dithers ordered rather than leaving pixels unwritten.
    LevelRaster t;
    t.raster.xOffset = 1 << 27;
    RGBI px[16];
    for (int i = 0; i < 16; ++i) px[i] = MakeRGBI(static_cast<uint32_t>(i * 13), 0, 0, 255);
    uint8_t a[16], b[16];
    DitherRGBSlabErrorDiffusion(&t.raster, 0, 16, px, a);
    // A null buffer shows that the fallback really ran, so the equal output below is no
    // coincidence of the diffusion.
    EXPECT_EQ(t.raster.errorBuffer, nullptr);
    DitherRGBSlabOrdered(&t.raster, 0, 16, px, b);
    EXPECT_EQ(std::memcmp(a, b, 16), 0);
}

TEST(IndexedWriters, SubByteSpansTouchOnlyTheirPixels) {
    for (int format : {kVYPixelFormat1, kVYPixelFormat2, kVYPixelFormat4, kVYPixelFormat8}) {
        const int bits = mapPixelFormatToDepth[format];
        SColorTable pal{};
        pal.n = 1 << bits;
        for (int i = 0; i < pal.n; ++i) {
            const uint32_t v = static_cast<uint32_t>(i * 255 / (pal.n - 1));
            pal.colors[i] = MakeColorEntry(v, v, v);
        }
        SColorInfo* info = CreateColorInfo(&pal);
        ASSERT_NE(info, nullptr);
        // The memory is made as 24 bytes of 8-bit pixels and then relabelled with the smaller
        // depth. The 0xA5 filling mixes set and clear bits, so damage to a neighbouring pixel is
        // visible.
        Surface s(24, 1, kVYPixelFormat8, 0xA5);
        s.bits.pixelFormat = format;
        s.bits.depth = bits;
        s.bits.colorInfo = info;
        CRaster raster;
        raster.ditherMode = 0;
        raster.Attach(&s.bits, nullptr, 1);
        // No paint runs here, so the current row and its address are set by hand before the slab
        // procedures are called.
        raster.pixelY = 0;
        raster.rowAddr = s.Row(0);
        const std::vector<uint8_t> before = s.memory;
        RGBI white[7];
        for (auto& p : white) p = MakeRGBI(255, 255, 255, 255);
        // The span starts and ends inside a byte at the small depths: at 1 bit it covers the last
        // five bits of byte 0 and the first two of byte 1.
        raster.drawRGBSlab(&raster, 3, 10, white);
        for (int x = 0; x < 24 * 8 / bits && x < 24; ++x) {
            // Leftmost pixels sit in the high bits. At 2 bits, pixel 5 starts at bit 10, so it is
            // read from byte 1 with a shift of 4.
            const auto field = [&](const std::vector<uint8_t>& m) {
                return m[static_cast<size_t>(x * bits / 8)] >> (8 - bits - (x * bits % 8)) & ((1 << bits) - 1);
            };
            if (x >= 3 && x < 10) EXPECT_EQ(field(s.memory), (1 << bits) - 1) << bits << " " << x;
            else EXPECT_EQ(field(s.memory), field(before)) << bits << " " << x;
        }
        RGBI back[24];
        raster.getBackgroundProc(&raster, 0, 24 * 8 / bits < 24 ? 24 * 8 / bits : 24, back);
        EXPECT_EQ(RGBIRed(back[5]), 255u);
        // The surface only borrows the info, so the pointer is cleared before the release and the
        // surface's destructor cannot meet a stale one.
        s.bits.colorInfo = nullptr;
        ReleaseColorInfo(info);
    }
}

TEST(ColorInfos, SharedByPaletteAndFreedInEitherOrder) {
    SColorTable a{}, b{};
    a.n = b.n = 3;
    for (int i = 0; i < 3; ++i) a.colors[i] = b.colors[i] = MakeColorEntry(static_cast<uint32_t>(i * 70), 9, 200);
    b.colors[1] |= 0x77;  // the fourth byte is not compared
    for (int order = 0; order < 2; ++order) {
        SColorInfo* x = GetColorInfo(&a);
        SColorInfo* y = GetColorInfo(&b);
        ASSERT_EQ(x, y);
        EXPECT_EQ(x->refCount, 2);
        SColorTable other = a;
        other.colors[2] = MakeColorEntry(1, 2, 3);
        SColorInfo* z = GetColorInfo(&other);  // listed after: x is no longer first
        ASSERT_NE(z, x);
        EXPECT_EQ(FirstColorInfo(), z);
        // The first release drops the count from 2 to 1, so the info must stay listed; the second
        // must unlink it from behind z.
        ReleaseColorInfo(order ? y : x);
        bool listed = false;
        for (SColorInfo* i = FirstColorInfo(); i; i = i->next) listed |= i == x;
        EXPECT_TRUE(listed);
        ReleaseColorInfo(order ? x : y);
        listed = false;
        // After the last release x is only compared as an address and must not be read through.
        for (SColorInfo* i = FirstColorInfo(); i; i = i->next) listed |= i == x;
        EXPECT_FALSE(listed);
        ReleaseColorInfo(z);
    }
    ReleaseColorInfo(nullptr);
}

TEST(ColorInfos, HostTablesRoundTripAndAreBounded) {
    const SColorTable cube = Cube();
    CTabHandle host = CreateOrvaneColorTable(&cube);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ((*host)->ctFlags, 0x8000);
    // ctSize holds the number of entries less one, so 216 colours give 215.
    EXPECT_EQ((*host)->ctSize, 215);
    EXPECT_EQ((*host)->ctTable[5].rgb.red, 0xFFFF);
    // Widening to 16 bits puts the value in the high byte and 255 in the low one, so 51 becomes
    // 13,311 and 255 becomes 0xFFFF, while 0 stays 0.
    EXPECT_EQ((*host)->ctTable[1].rgb.red, (51 << 8) | 255);
    EXPECT_EQ((*host)->ctTable[1].rgb.green, 0);
    SColorTable back{};
    ConvertColorTable(host, &back);
    EXPECT_TRUE(ColorTableEqual(&back, &cube));
    // A size that claims more than the handle holds (or than 256): only what is there, at most 256.
    (*host)->ctSize = 32767;
    ConvertColorTable(host, &back);
    EXPECT_EQ(back.n, 216);
    DisposeCTable(host);
    CTabHandle standard = GetCTable(8);
    ASSERT_NE(standard, nullptr);
    ConvertColorTable(standard, &back);
    EXPECT_EQ(back.n, 256);
    DisposeCTable(standard);
    SColorTable empty{};
    // An empty palette gives no handle, so there is nothing to dispose.
    EXPECT_EQ(CreateOrvaneColorTable(&empty), nullptr);
}

// The scene: a linear gradient over the frame, a radial one in a circle, translucent circles.
std::vector<uint32_t> DrawScene(int format, const SColorTable* palette, int ditherMode, int w, int h) {
    Surface s(w, h, format, 0);
    SColorInfo* info = palette ? GetColorInfo(palette) : nullptr;
    s.bits.colorInfo = info;
    CRaster raster;
    raster.ditherMode = ditherMode;
    Painter painter;
    // At factor 2 the shapes are given in half pixels, so the frame is 2w by 2h, while the
    // gradient matrices below still work in whole pixels.
    raster.Attach(&s.bits, nullptr, 2);
    raster.BeginPaint();
    // The same seed on each call gives the same shapes and colours, without which the drawings
    // could not be compared.
    std::mt19937 rng(33);
    auto gradient = [&](const Outline& o, uint32_t type, const GradColorRamp& ramp, double scale, double cx, double cy) {
        Shape shape;
        shape.outlines.push_back(o);
        RColor* c;
        REdge* e = painter.Edges(&raster, shape, &c);
        c->colorType = kVYColorGradient;
        c->grad.fillType = type;
        c->grad.ramp = ramp;
        // The colour becomes a gradient only after Edges has made it, so its ramp pointer is
        // cleared before AddEdges can use it.
        c->grad.rampCache = nullptr;
        const int32_t a = static_cast<int32_t>(std::lround(65536 * scale));
        // The offsets, in 256ths, send the pixel (cx, cy) to the gradient's origin; the a / 3
        // terms tilt it. The x offset cancels scale * (cx - cy / 3), which is what the matrix
        // makes of the centre.
        c->grad.invMatrix = MATRIX{a, a / 3, -a / 3, a, static_cast<int32_t>(-256 * scale * (cx - cy / 3)),
                                   static_cast<int32_t>(-256 * scale * (cy + cx / 3))};
        raster.AddEdges(e, c, nullptr);
    };
    GradColorRamp sky{3, {0, 120, 255}, {MakeSRGB(20, 40, 160, 255), MakeSRGB(240, 200, 90, 255), MakeSRGB(90, 30, 60, 255)}};
    // At w = 160 the scale is 204.8 units a pixel, so 32,768 units span the frame's width.
    gradient(Rectangle(0, 0, 2 * w, 2 * h), kVYFillLinearGradient, sky, 32768.0 / w, w / 2.0, h / 2.0);
    GradColorRamp sun{2, {0, 255}, {MakeSRGB(255, 255, 200, 255), MakeSRGB(200, 60, 20, 255)}};
    gradient(RandomOutline(rng, w, h, h / 2, 12, true, 0.1), kVYFillRadialGradient, sun, 16384.0 / (h / 2.0), w / 2.0, h / 2.0);
    for (int i = 0; i < 5; ++i) {
        Shape shape;
        shape.outlines.push_back(RandomOutline(rng, static_cast<int32_t>(rng() % (2 * w)), static_cast<int32_t>(rng() % (2 * h)), h / 2, 10, true, 0.1));
        shape.color = MakeSRGB(rng() & 255, rng() & 255, rng() & 255, 90 + rng() % 100);
        RColor* c;
        REdge* e = painter.Edges(&raster, shape, &c);
        raster.AddEdges(e, c, nullptr);
    }
    raster.PaintBits();
    std::vector<uint32_t> rgb;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Indices go through the palette and direct pixels lose their alpha, so both kinds of
            // drawing return comparable 0xRRGGBB values.
            if (format == kVYPixelFormat8) {
                const uint32_t e = info->colorTable.colors[s.Row(y)[x]];
                rgb.push_back(ColorEntryRed(e) << 16 | ColorEntryGreen(e) << 8 | ColorEntryBlue(e));
            } else {
                rgb.push_back(s.Pixel32(x, y) & 0xFFFFFF);
            }
        }
    }
    s.bits.colorInfo = nullptr;
    ReleaseColorInfo(info);
    return rgb;
}

// Compares 3 x 3 averages rather than pixels, so dither noise that averages out costs little. The
// border is left out because the window would not fit, and the frame must be at least 3 by 3 or n
// stays zero. A mean square error of 65.025 gives 30 dB; equal images give infinity.
double BlurredPsnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int w, int h) {
    double se = 0;
    long n = 0;
    for (int y = 1; y + 1 < h; ++y) {
        for (int x = 1; x + 1 < w; ++x) {
            for (int shift = 0; shift < 24; shift += 8) {
                int sa = 0, sb = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const size_t at = static_cast<size_t>((y + dy) * w + x + dx);
                        sa += a[at] >> shift & 255, sb += b[at] >> shift & 255;
                    }
                const double d = (sa - sb) / 9.0;
                se += d * d;
                ++n;
            }
        }
    }
    return 10 * std::log10(255.0 * 255.0 / (se / n));
}

TEST(IndexedWriters, EightBitScenesAgainstTheDirectDrawing) {
    const int w = 160, h = 120;
    const auto direct = DrawScene(kVYPixelFormat32, nullptr, 0, w, h);
    SColorTable standard{};
    CTabHandle host = GetCTable(8);
    ASSERT_NE(host, nullptr);
    ConvertColorTable(host, &standard);
    DisposeCTable(host);
    const SColorTable cube = Cube();
    for (const SColorTable* palette : {static_cast<const SColorTable*>(&standard), &cube}) {
        const double none = BlurredPsnr(DrawScene(kVYPixelFormat8, palette, 0, w, h), direct, w, h);
        const double ordered = BlurredPsnr(DrawScene(kVYPixelFormat8, palette, 1, w, h), direct, w, h);
        const double diffused = BlurredPsnr(DrawScene(kVYPixelFormat8, palette, 2, w, h), direct, w, h);
        EXPECT_GE(none, 23.0);
        EXPECT_GE(ordered, 26.0);
        // Besides its own floor, ordered dither must beat plain nearest-entry output for each
        // palette.
        EXPECT_GT(ordered, none);
        EXPECT_GE(diffused, 35.0);
        std::printf("8-bit %s: none %.1f dB, ordered %.1f dB, diffusion %.1f dB\n",
                    palette == &cube ? "cube" : "standard", none, ordered, diffused);
    }
}

}  // namespace

namespace {

// A solid colour cached over indexed bits: the pattern pixels of its four rows.
struct SolidOnIndexed {
    SColorInfo* info;
    std::vector<uint8_t> row = std::vector<uint8_t>(16, 0xC3);
    CBitBuffer bits;
    CRaster raster;
    RColor color;
    // The order matters: the bits are described in full before Attach, the raster is ready before
    // the colour's SetUp, and the colour is set before BuildCache makes the pattern. The 16-byte
    // row holds 128 pixels at 1 bit.
    SolidOnIndexed(int format, const SColorTable& pal, SRGB c) {
        info = CreateColorInfo(&pal);
        bits.bits = row.data();
        bits.pixelFormat = format;
        bits.depth = mapPixelFormatToDepth[format];
        bits.rowBytes = 16;
        bits.width = 16 * 8 / bits.depth;
        bits.height = 1;
        bits.colorInfo = info;
        raster.Attach(&bits, nullptr, 1);
        raster.rowAddr = row.data();
        // The colour is a plain member, not one from the painter, so it is zeroed before SetUp and
        // starts with no valid cache.
        std::memset(static_cast<void*>(&color), 0, sizeof color);
        color.SetUp(&raster);
        SetSolidColor(&color, c);
        color.BuildCache();
    }
    ~SolidOnIndexed() {
        // The pixels belong to the row vector and the info is released here, so both pointers are
        // taken out before the buffer's own destructor runs.
        bits.bits = nullptr;
        bits.colorInfo = nullptr;
        ReleaseColorInfo(info);
    }
};

TEST(IndexedSolids, OneBitGreyDither) {
    SColorTable bw{};
    bw.n = 2;
    bw.colors[0] = MakeColorEntry(255, 255, 255);
    bw.colors[1] = MakeColorEntry(0, 0, 0);
    struct Case {
        uint32_t grey;
        uint16_t pattern;  // black where set
    } cases[] = {{128, 0x5A5A}, {0, 0xFFFF}, {255, 0x0000}, {64, grayPatList[((192 + 3) / 6) >> 3]}};
    for (const Case& k : cases) {
        SolidOnIndexed t(kVYPixelFormat1, bw, MakeSRGB(k.grey, k.grey, k.grey, 255));
        for (int r = 0; r < 4; ++r) {
            // The 16 bits are four rows of four pixels, top nibble first, and a nibble is doubled
            // to fill a byte: 0x5A5A gives 0x55 in row 0 and 0xAA in row 1.
            const uint32_t nibble = k.pattern >> (12 - 4 * r) & 15;
            EXPECT_EQ(t.color.solid.patternPixels[r][0], nibble << 4 | nibble) << k.grey << " row " << r;
        }
    }
    // A span touches only its own pixels.
    SolidOnIndexed t(kVYPixelFormat1, bw, MakeSRGB(0, 0, 0, 255));
    t.raster.pixelY = 0;
    const std::vector<uint8_t> before = t.row;
    // The span covers three bits of byte 0, the whole of byte 1 and five bits of byte 2, so both
    // partial ends and a full byte are tested.
    t.color.drawSlabProc(&t.color, 5, 21);
    for (int x = 0; x < 128; ++x) {
        const int got = t.row[x / 8] >> (7 - x % 8) & 1, was = before[x / 8] >> (7 - x % 8) & 1;
        EXPECT_EQ(got, x >= 5 && x < 21 ? 1 : was) << x;
    }
}

TEST(IndexedSolids, TwoEntryDitherAveragesTheColour) {
    const SColorTable cube = Cube();
    for (uint32_t red : {25u, 70u, 51u, 240u}) {
        SolidOnIndexed t(kVYPixelFormat8, cube, MakeSRGB(red, 102, 0, 255));
        double sum = 0;
        for (int r = 0; r < 4; ++r)
            for (int i = 0; i < 4; ++i) sum += ColorEntryRed(cube.colors[t.color.solid.patternPixels[r][i]]);
        // The cube's reds are 51 apart, so moving one of the 16 cells changes the average by about
        // 3.2, within the tolerance of 4. For red 70, six cells at 102 and ten at 51 average 70.1.
        EXPECT_NEAR(sum / 16, red, 4.0) << red;
        // Green sits on the cube: every pixel keeps it.
        EXPECT_EQ(ColorEntryGreen(cube.colors[t.color.solid.patternPixels[0][0]]), 102u);
    }
    // 2- and 4-bit spans of a dithered solid keep their neighbours.
    for (int format : {kVYPixelFormat2, kVYPixelFormat4}) {
        SColorTable grey{};
        grey.n = 1 << mapPixelFormatToDepth[format];
        for (int i = 0; i < grey.n; ++i) {
            const uint32_t v = static_cast<uint32_t>(i * 255 / (grey.n - 1));
            grey.colors[i] = MakeColorEntry(v, v, v);
        }
        SolidOnIndexed t(format, grey, MakeSRGB(100, 100, 100, 255));
        const int d = mapPixelFormatToDepth[format];
        const std::vector<uint8_t> before = t.row;
        t.color.drawSlabProc(&t.color, 3, 11);
        for (int x = 0; x < 128 / d; ++x) {
            const auto f = [&](const std::vector<uint8_t>& m) { return m[x * d / 8] >> (8 - d - x * d % 8) & ((1 << d) - 1); };
            // The pattern is four bytes wide and fixed to the row, not to the start of the span:
            // at 4 bits, pixel 9 lies in byte 4 and takes pattern byte 0.
            if (x < 3 || x >= 11) EXPECT_EQ(f(t.row), f(before)) << d << " " << x;
            else EXPECT_EQ(f(t.row), t.color.solid.patternPixels[0][x * d / 8 % 4] >> (8 - d - x * d % 8) & ((1 << d) - 1));
        }
    }
}

}  // namespace
