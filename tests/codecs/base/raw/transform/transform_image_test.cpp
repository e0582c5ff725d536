// The engine's entry against frames ffmpeg made (tests/data/codecs/raw/transform, make_fixtures.sh there):
// the other source layouts read back as ffmpeg's ARGB of them, quarter turns and mirrors in the 24-bit
// and 5-5-5 layouts, a bilinear rotation near ffmpeg's; then the dithers, the mask clip of combining
// operations, and hostile matrices for every kind of procedure between guard pages.
#include "codecs/base/raw/transform/transform_entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/base/raw/pixel_tables.h"
#include "codecs/base/raw/transform/pixel_primitives.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "tests/support/guarded_pages.h"
#include "tests/support/temp_dir.h"

namespace raw {
namespace {

// Runs FEQTransformImage from source bytes to destination bytes, mostly through the local Draw,
// which packs rows tightly and passes neither mask nor scratch. Tests that need a smaller
// destination rectangle, a mask or guarded memory call the entry themselves. The option word
// carries flags in its low bits, among them 1 for bilinear sampling and 0x20 for dithering, and a
// 24-bit value above bit 8. Results are compared with fixtures, with a value computed per pixel,
// or with the bytes that were there before.
constexpr int32_t kW = 61;
constexpr int32_t kH = 37;

std::vector<uint8_t> Fixture(const std::string& name) {
    // The path macro is a string literal, so it joins the next literal at compile time before the
    // name is appended.
    return ReadBinaryFile(VISTREL_TEST_DATA "/codecs/raw/transform/" + name);
}

Rect RectOf(int32_t w, int32_t h) {
    // The arguments are width then height, but Rect stores top, left, bottom, right, hence the
    // swapped order.
    return Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
}

constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

VYStatus Draw(const std::vector<uint8_t>& src, int32_t sw, int32_t sh, uint32_t sf, std::vector<uint8_t>& dst,
           int32_t dw, int32_t dh, uint32_t df, uint32_t word, const float m[9],
           const uint8_t* table = nullptr) {
    // Format 40 is 8-bit grey and takes one byte per pixel, although 40 / 8 would say five. The
    // other depths divide evenly: 24 gives 3 bytes. A 1-bit format gives 0 here, which only the
    // refusal test uses.
    const int32_t sb = sf == 40 ? 1 : static_cast<int32_t>(sf) / 8,
                  db = df == 40 ? 1 : static_cast<int32_t>(df) / 8;
    const Rect s = RectOf(sw, sh), d = RectOf(dw, dh);
    return FEQTransformImage(src.data(), sw * sb, &s, sf, dst.data(), dw * db, &d, df, nullptr, word, m,
                             nullptr, table, nullptr);
}

TEST(TransformImageFfmpeg, OtherLayoutsReadBackAsFfmpegsArgb) {
    struct Case {
        const char* fixture;
        uint32_t format;
    };
    const Case cases[] = {
        {"src_61x37.rgb24", 24}, {"src_61x37.rgb555be", 16}, {"src_61x37.gray", 40}, {"src_61x37.pal8", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::vector<uint8_t> src = Fixture(c.fixture);
        const std::vector<uint8_t> want = Fixture(std::string(c.fixture) + ".argb");
        // The destination takes its size from this fixture, so the test must stop here if the file
        // is short; 61 x 37 x 4 is 9028 bytes.
        ASSERT_EQ(want.size(), static_cast<size_t>(kW * kH * 4));
        std::vector<uint8_t> table;
        if (c.format == 40) {
            // An 8-bit grey file is one byte per pixel, 2257 in all, with nothing after the
            // pixels.
            ASSERT_EQ(src.size(), static_cast<size_t>(kW * kH));
            for (uint8_t& g : src)
                g = static_cast<uint8_t>(255 - g);  // ffmpeg's grey is 0 black, ours 0 white
        }
        if (c.format == 8) {
            // The palette after the pixels: B, G, R, A per entry; our table holds the ARGB word.
            ASSERT_EQ(src.size(), static_cast<size_t>(kW * kH + 1024));
            table.resize(1024);
            for (int32_t i = 0; i < 256; ++i) {
                // Entry i starts 2257 + 4i bytes into the file, right behind the last index.
                const uint8_t* e = src.data() + kW * kH + 4 * i;
                // Storing the word big-endian puts the bytes in the order A, R, G, B, the reverse
                // of how the file holds them.
                StoreBE32(table.data() + 4 * i,
                          uint32_t{e[3]} << 24 | uint32_t{e[2]} << 16 | uint32_t{e[1]} << 8 | e[0]);
            }
        }
        // The identity matrix samples exactly on pixel centres, so bilinear filtering has no
        // neighbour to mix in and must give the same bytes as the nearest copy.
        for (uint32_t quality : {0u, 1u}) {
            std::vector<uint8_t> dst(want.size(), 0x5A);
            ASSERT_EQ(Draw(src, kW, kH, c.format, dst, kW, kH, 32, quality, kIdentity,
                           table.empty() ? nullptr : table.data()),
                      kErrNone);
            EXPECT_EQ(dst, want) << "quality " << quality;
        }
    }
}

TEST(TransformImageFfmpeg, TurnsAndMirrorsInTheSourcesOwnLayout) {
    struct Case {
        const char* source;
        const char* fixture;
        uint32_t format;
        bool swapsSides;
        float m[9];
    };
    // The first matrix gives X = 36 - y and Y = x, a clockwise turn; the second gives X = 60 - x,
    // a horizontal mirror. Source and destination share one format, so the comparison involves no
    // change of layout.
    const Case cases[] = {
        {"src_61x37.rgb24", "clock_37x61.rgb24", 24, true, {0, 1, 0, -1, 0, 0, kH - 1.0f, 0, 1}},
        {"src_61x37.rgb555be", "hflip_61x37.rgb555be", 16, false, {-1, 0, 0, 0, 1, 0, kW - 1.0f, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::vector<uint8_t> src = Fixture(c.source), want = Fixture(c.fixture);
        std::vector<uint8_t> dst(want.size(), 0x5A);
        // A quarter turn makes the destination 37 wide and 61 high; its row length follows from
        // this width.
        const int32_t w = c.swapsSides ? kH : kW, h = c.swapsSides ? kW : kH;
        ASSERT_EQ(Draw(src, kW, kH, c.format, dst, w, h, c.format, 0, c.m), kErrNone);
        EXPECT_EQ(dst, want);
    }
}

// Rotation by `degrees` clockwise (y down) about the picture's centre.
void Rotation(double degrees, double cx, double cy, float m[9]) {
    const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    // The last row moves the centre back to where it was: X at (cx, cy) is cx * c - cy * s + cx -
    // cx * c + cy * s = cx. A point one pixel to the right of the centre goes down by s, which is
    // clockwise with y pointing down.
    const double v[9] = {c, s, 0, -s, c, 0, cx - cx * c + cy * s, cy - cx * s - cy * c, 1};
    for (int i = 0; i < 9; ++i)
        m[i] = static_cast<float>(v[i]);
}

TEST(TransformImageFfmpeg, BilinearRotationNearFfmpegsRotate) {
    const std::vector<uint8_t> src = Fixture("src_61x37.argb"), want = Fixture("rotate10_61x37.argb");
    ASSERT_EQ(want.size(), src.size());
    float m[9];
    // With pixel centres on whole numbers the middle of the picture is (30, 18), not (30.5, 18.5).
    Rotation(10, (kW - 1) / 2.0, (kH - 1) / 2.0, m);
    std::vector<uint8_t> dst(src.size(), 0);
    ASSERT_EQ(Draw(src, kW, kH, 32, dst, kW, kH, 32, 1, m), kErrNone);
    // Inside the picture: destination pixels whose source position lies two pixels or more within it.
    const double a = 10 * M_PI / 180, c = std::cos(a), s = std::sin(a);
    double err = 0;
    int32_t n = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const double dx = x - (kW - 1) / 2.0, dy = y - (kH - 1) / 2.0;
            // The inverse rotation, from destination back to source: the sine terms have the
            // opposite signs to those in Rotation.
            const double sx = dx * c + dy * s + (kW - 1) / 2.0, sy = -dx * s + dy * c + (kH - 1) / 2.0;
            // Near the border the two programs may treat missing neighbours differently, so only
            // source columns 2 to 58 and rows 2 to 34 count.
            if (sx < 2 || sy < 2 || sx > kW - 3 || sy > kH - 3) continue;
            // Byte 0 is alpha and is left out; 1 to 3 are the colour channels.
            for (int k = 1; k < 4; ++k) {
                const double d = static_cast<double>(dst[(y * kW + x) * 4 + k]) - want[(y * kW + x) * 4 + k];
                err += d * d;
                ++n;
            }
        }
    // Each accepted pixel adds three samples, so this demands more than a third of the picture and
    // keeps the average from resting on a few pixels.
    ASSERT_GT(n, kW * kH);
    const double psnr = 10 * std::log10(255.0 * 255.0 / (err / n));
    std::printf("10 degree bilinear rotation against ffmpeg's rotate: %.1f dB over %d samples\n", psnr, n);
    // 30 dB means a mean squared error of 65025 / 1000, about 65, or a typical difference of 8
    // levels. Identical pictures would give infinity, which passes too.
    EXPECT_GE(psnr, 30.0);
}

TEST(TransformImageFfmpeg, DoubleSizeBilinearNearFfmpegsScale) {
    // ffmpeg's scale maps destination centre x onto source (x + 0.5) / 2 - 0.5: the matrix scales by 2 and
    // moves by half a pixel. The fractions are then quarters, which 4-bit weights hold exactly; what is
    // left is the rounding of the two filters' intermediate sums. Away from the border (where ffmpeg
    // repeats the edge pixels and the engine draws only between the outer pixel centres).
    const std::vector<uint8_t> src = Fixture("src_61x37.argb"), want = Fixture("scale2_122x74.argb");
    const int32_t dw = 122, dh = 74;
    ASSERT_EQ(want.size(), static_cast<size_t>(dw * dh * 4));
    std::vector<uint8_t> dst(want.size(), 0);
    // Source x lands on 2x + 0.5, the inverse of the mapping above. Destination 6 samples 2.75 and
    // destination 7 samples 3.25, so the weights are 4 and 12 sixteenths.
    const float m[9] = {2, 0, 0, 0, 2, 0, 0.5f, 0.5f, 1};
    ASSERT_EQ(Draw(src, kW, kH, 32, dst, dw, dh, 32, 1, m), kErrNone);
    int32_t worst = 0;
    double sum = 0;
    int32_t n = 0;
    for (int32_t y = 2; y < dh - 2; ++y)
        for (int32_t x = 2; x < dw - 2; ++x)
            for (int k = 1; k < 4; ++k) {
                // Both bytes widen to int before the subtraction, so a negative difference does
                // not wrap.
                const int32_t d = std::abs(dst[(y * dw + x) * 4 + k] - want[(y * dw + x) * 4 + k]);
                worst = std::max(worst, d);
                sum += d;
                ++n;
            }
    std::printf("2x bilinear against ffmpeg's scale: largest difference %d, mean %.3f\n", worst, sum / n);
    // A single level in any one channel is the limit, not an average, so one wrong weight anywhere
    // inside the border fails the test.
    EXPECT_LE(worst, 1);
}

TEST(TransformImage, DoubleSizeBilinearSamplesHalfwayBetweenPixels) {
    // Scale 2 about the origin: destination pixel x samples source x / 2, so odd columns weigh their two
    // neighbours 8 and 8 (the bias rounds the position to the 1/16 step).
    std::mt19937 rng(8);
    // Doubling the centres 0 to 6 gives 0 to 12, hence 13 columns, and 9 rows in the same way. The
    // destination ends exactly on the last source centre.
    const int32_t sw = 7, sh = 5, dw = 2 * (sw - 1) + 1, dh = 2 * (sh - 1) + 1;
    std::vector<uint8_t> src(sw * sh * 4);
    for (auto& b : src)
        b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> dst(dw * dh * 4, 0);
    const float m[9] = {2, 0, 0, 0, 2, 0, 0, 0, 1};
    ASSERT_EQ(Draw(src, sw, sh, 32, dst, dw, dh, 32, 1, m), kErrNone);
    for (int32_t y = 0; y < dh; ++y)
        for (int32_t x = 0; x < dw; ++x) {
            // Halving rounds down to the left and upper neighbour. Destination (5, 2) uses source
            // pixel (2, 1) with weight 8 across and 0 down.
            const uint8_t* p = src.data() + ((y / 2) * sw + x / 2) * 4;
            const uint32_t want = FEBiLerpPix32((x & 1) * 8, (y & 1) * 8, p, sw * 4);
            ASSERT_EQ(LoadBE32(dst.data() + (y * dw + x) * 4), want) << x << "," << y;
        }
}

// --- Dithering ----------------------------------------------------------------------------------------

TEST(TransformImage, MidGreyDithersToSixteenAndFifteen) {
    // Over a 4 x 4 block every channel becomes clamp(128 + d - 3) >> 3 with d the matrix entry of the
    // pixel's position: 15 for d <= 2, 16 for d >= 3. Accumulate into 16 bits draws the same dither, and
    // a destination rectangle starting at (1, 2) keeps the phase of the pixels' own positions.
    const int32_t w = 9, h = 7;
    std::vector<uint8_t> src(w * h * 4);
    for (int32_t i = 0; i < w * h; ++i)
        StoreBE32(src.data() + 4 * i, 0x00808080);
    for (uint32_t word : {0x20u, 0x0Cu, 0x2Du /* bilinear accumulate */}) {
        SCOPED_TRACE(word);
        std::vector<uint8_t> dst(w * h * 2, 0);
        // The rectangle covers rows 2 to 6 and columns 1 to 8, while the destination pointer still
        // addresses pixel (0, 0). The loops below therefore index with full coordinates.
        const Rect s = RectOf(w, h), clip{2, 1, 7, 9};
        ASSERT_EQ(FEQTransformImage(src.data(), w * 4, &s, 32, dst.data(), w * 2, &clip, 16, nullptr, word,
                                    kIdentity, nullptr, nullptr, nullptr),
                  kErrNone);
        for (int32_t y = 2; y < h; ++y)
            for (int32_t x = 1; x < w; ++x) {
                // The index uses the pixel's own position, not its distance from the rectangle's
                // corner: the first pixel drawn, (1, 2), takes entry 9 and not entry 0.
                const int32_t d = gDitherTable[(y & 3) * 4 + (x & 3)];
                const uint32_t c = d >= 3 ? 16 : 15;
                // The three channels are equal, so a pixel is 0x4210 for level 16 and 0x3DEF for
                // level 15.
                ASSERT_EQ(LoadBE16(dst.data() + (y * w + x) * 2), c << 10 | c << 5 | c) << x << "," << y;
            }
    }
}

TEST(TransformImage, IndexedDitherTakesBytesTwoThreeThenZeroOne) {
    // An inverse table whose every entry holds 0, 1, 2, 3: pixel (x, y) shows the byte it took.
    std::vector<uint8_t> inverse(16384 * 4);
    for (size_t i = 0; i < inverse.size(); ++i)
        inverse[i] = static_cast<uint8_t>(i & 3);
    struct Case {
        uint32_t src, word;
        bool dithered;
    };
    const Case cases[] = {{32, 0x20, true},
                          {24, 0x20, true},
                          {16, 0x21, true},
                          {32, 0x00, false},
                          {32, 0x08, true} /* a blend into indexed colours dithers */,
                          {32, 0x24, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.src) + " word " + std::to_string(c.word));
        const int32_t w = 6, h = 4, sb = static_cast<int32_t>(c.src) / 8;
        std::vector<uint8_t> src(w * h * sb, 0x40), dst(w * h, 0xFF);
        // The shift binds tighter than the or, so 0x102030 goes to the upper 24 bits and the flags
        // stay in the low byte.
        ASSERT_EQ(Draw(src, w, h, c.src, dst, w, h, 8, c.word | 0x102030u << 8, kIdentity, inverse.data()),
                  kErrNone);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // Without dithering byte 0 is taken everywhere. With it, even rows alternate
                // between 2 and 3 and odd rows between 0 and 1: pixel (3, 2) takes byte 3.
                const uint32_t want = !c.dithered ? 0 : (y & 1) ? (x & 1) : 2 + (x & 1);
                ASSERT_EQ(dst[y * w + x], want) << x << "," << y;
            }
    }
}

TEST(TransformImage, IndexedDestinationWithoutAnInverseTableIsRefused) {
    std::vector<uint8_t> src(16 * 4, 0), dst(16, 0x77);
    EXPECT_EQ(Draw(src, 4, 4, 32, dst, 4, 4, 8, 0, kIdentity), kErrParam);
    // The refusal must come before any pixel is written, so the filler has to survive.
    EXPECT_EQ(dst, std::vector<uint8_t>(16, 0x77));
    EXPECT_EQ(Draw(src, 4, 4, 1, dst, 4, 4, 8, 0, kIdentity), kErrParam);
}

TEST(TransformImage, NothingToDrawAndFormatsOutsideTheEngine) {
    struct Case {
        const char* what;
        uint32_t src, dst;
        float m[9];
        VYStatus want;
    };
    // Two different answers are expected: a valid format whose shape covers no pixel gives
    // kErrCodecNothingToDraw, and an unsupported format gives kErrParam. In the scanline case Y
    // runs from 2.3 to 2.37, so the shape has some height but meets no whole row.
    const Case cases[] = {
        {"beyond the right edge", 32, 32, {1, 0, 0, 0, 1, 0, 40, 0, 1}, kErrCodecNothingToDraw},
        {"behind the projection", 32, 16, {1, 0, 0, 0, 1, 0, 0, 0, -1}, kErrCodecNothingToDraw},
        {"onto a line", 24, 32, {1, 0, 0, 1, 0, 0, 0, 0, 1}, kErrCodecNothingToDraw},
        {"between two scanline centres", 32, 32, {1, 0, 0, 0, 0.01f, 0, 0, 2.3f, 1}, kErrCodecNothingToDraw},
        {"1-bit source", 1, 32, {1, 0, 0, 0, 1, 0, 0, 0, 1}, kErrParam},
        {"a four-char destination format",
         32,
         0x42475241 /* 'BGRA' */,
         {1, 0, 0, 0, 1, 0, 0, 0, 1},
         kErrParam},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> src(8 * 8 * 4, 0x11), dst(8 * 8 * 4, 0x77);
        const Rect s = RectOf(8, 8), d = RectOf(8, 8);
        EXPECT_EQ(FEQTransformImage(src.data(), 32, &s, c.src, dst.data(), 32, &d, c.dst, nullptr, 0, c.m,
                                    nullptr, nullptr, nullptr),
                  c.want);
        EXPECT_EQ(dst, std::vector<uint8_t>(dst.size(), 0x77));
    }
}

TEST(TransformImage, OverFromTransparentPixelsLeavesSixteenBits) {
    std::vector<uint8_t> src(8 * 8 * 4), dst(8 * 8 * 2);
    std::mt19937 rng(4);
    // The mask clears the alpha byte and keeps random colours, so any colour that leaks into the
    // result changes the destination.
    for (int32_t i = 0; i < 64; ++i)
        StoreBE32(src.data() + 4 * i, rng() & 0x00FFFFFF);
    for (auto& b : dst)
        b = static_cast<uint8_t>(rng() & 0x7F);
    const std::vector<uint8_t> before = dst;
    for (uint32_t word : {0x10u, 0x11u}) {
        ASSERT_EQ(Draw(src, 8, 8, 32, dst, 8, 8, 16, word, kIdentity), kErrNone);
        EXPECT_EQ(dst, before);
    }
}

// --- The mask clip of operations that read the destination ---------------------------------------------

TEST(TransformImage, MaskedDrawIsTheUnmaskedOneWhereTheMaskIsSet) {
    std::mt19937 rng(21);
    const int32_t sw = 19, sh = 13, dw = 27, dh = 21;
    // The third column is not zero, so W changes from pixel to pixel and the comparison covers
    // true perspective, not only rotation and scaling.
    const float m[9] = {1.1f, 0.3f, 0.0005f, -0.35f, 1.05f, 0.001f, 5.5f, 4.0f, 1.0f};
    struct Case {
        uint32_t src, dst, word;
    };
    const Case cases[] = {{32, 32, 0x09 | 0x80C040u << 8},
                          {32, 16, 0x20},
                          {24, 8, 0x20},
                          {32, 32, 0x11},
                          {16, 16, 0x00},
                          {32, 32, 0x0D}};
    std::vector<uint8_t> inverse(16384 * 4);
    for (auto& b : inverse)
        b = static_cast<uint8_t>(rng());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.src) + " to " + std::to_string(c.dst) + " word " +
                     std::to_string(c.word));
        const int32_t sb = static_cast<int32_t>(c.src) / 8,
                      db = c.dst == 8 ? 1 : static_cast<int32_t>(c.dst) / 8;
        std::vector<uint8_t> src(sw * sh * sb), base(dw * dh * db);
        for (auto& b : src)
            b = static_cast<uint8_t>(rng());
        for (auto& b : base)
            b = static_cast<uint8_t>(rng());
        // Four bytes hold 32 bits, enough for the 27 columns; the last five bits of each row lie
        // outside the bounds.
        const int32_t maskRowBytes = 4;
        std::vector<uint8_t> bits(maskRowBytes * dh);
        for (auto& b : bits)
            b = static_cast<uint8_t>(rng());
        PixMap mask{};
        mask.baseAddr = reinterpret_cast<Ptr>(bits.data());
        mask.rowBytes = maskRowBytes;
        mask.bounds = RectOf(dw, dh);
        // Both results start from the same random background, which matters because some
        // operations read it. The scratch buffer holds one destination row plus 22 spare bytes.
        std::vector<uint8_t> plain = base, masked = base, scratch(dw * db + 14 + 8);
        const Rect s = RectOf(sw, sh), d = RectOf(dw, dh);
        ASSERT_EQ(FEQTransformImage(src.data(), sw * sb, &s, c.src, plain.data(), dw * db, &d, c.dst, nullptr,
                                    c.word, m, nullptr, inverse.data(), nullptr),
                  kErrNone);
        ASSERT_EQ(FEQTransformImage(src.data(), sw * sb, &s, c.src, masked.data(), dw * db, &d, c.dst,
                                    nullptr, c.word, m, &mask, inverse.data(), scratch.data()),
                  kErrNone);
        for (int32_t y = 0; y < dh; ++y)
            for (int32_t x = 0; x < dw; ++x) {
                // The leftmost pixel is the highest bit of a byte: column 9 is bit 6 of byte 1.
                const bool set = (bits[y * maskRowBytes + x / 8] >> (7 - x % 8)) & 1;
                // Where the bit is clear, the background must be intact. Pixels that the shape
                // does not reach are the same in both buffers, so they need no separate case.
                const std::vector<uint8_t>& want = set ? plain : base;
                ASSERT_EQ(std::memcmp(masked.data() + (y * dw + x) * db, want.data() + (y * dw + x) * db, db),
                          0)
                    << x << "," << y;
            }
    }
}

// --- Hostile matrices -------------------------------------------------------------------------------------

TEST(TransformImage, RandomMatricesReadAndWriteOnlyTheBuffersForEveryProcedureKind) {
    std::mt19937 rng(5555);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_int_distribution<int> scale(-20, 20);
    const uint32_t formats[] = {8, 16, 24, 32, 40};
    const int32_t sw = 23, sh = 17, dw = 31, dh = 29;
    const size_t page = GuardedPages::PageSize();
    // The table size is rounded up to whole pages. Four pages are ample for the pictures, the
    // largest being 31 x 29 x 4 = 3596 bytes.
    GuardedPages srcPages(4), dstPages(4), tablePages((16384 * 4 + page - 1) / page);
    std::memset(srcPages.data(), 0x3C, srcPages.size());
    for (size_t i = 0; i < tablePages.size(); ++i)
        tablePages.data()[i] = static_cast<uint8_t>(i * 7);
    // The inverse table ends where the accessible memory ends; an 8-bit source's 1 KB table too.
    const uint8_t* inverse = tablePages.Tail(16384 * 4);
    const uint8_t* small = tablePages.Tail(1024);
    std::vector<uint8_t> scratch(dw * 4 + 14 + 8);
    std::vector<uint8_t> maskBits(4 * dh, 0xA5);
    PixMap mask{};
    mask.baseAddr = reinterpret_cast<Ptr>(maskBits.data());
    mask.rowBytes = 4;
    mask.bounds = RectOf(dw, dh);
    for (int i = 0; i < 3000; ++i) {
        float m[9];
        for (float& v : m)
            v = unit(rng) * std::ldexp(1.0f, scale(rng));
        if (i % 7 == 0)
            for (int k = 0; k < 3; ++k)
                m[3 + k] = 2 * m[k];
        if (i % 5 == 0) {
            m[2] = m[5] = 0;
            m[8] = 1;
            m[6] = 8;
            m[7] = 6;
        }
        const uint32_t sf = formats[rng() % 5], df = formats[rng() % 5];
        // The low six bits choose the operation and its options at random, bits 6 and 7 stay 0,
        // and the upper 24 bits are random as well.
        const uint32_t word = (rng() & 0x3F) | (rng() << 8);
        const int32_t sb = sf == 40 ? 1 : static_cast<int32_t>(sf) / 8,
                      db = df == 40 ? 1 : static_cast<int32_t>(df) / 8;
        // Both buffers against a guard page: at the start on even rounds, at the end on odd ones.
        const size_t srcBytes = static_cast<size_t>(sw * sh * sb),
                     dstBytes = static_cast<size_t>(dw * dh * db);
        // An access before the buffer is caught on even rounds and one past its end on odd rounds.
        // The memory protection stops the program at the access itself, so no comparison of
        // contents is needed.
        const uint8_t* src = i & 1 ? srcPages.Tail(srcBytes) : srcPages.data();
        uint8_t* dst = i & 1 ? dstPages.Tail(dstBytes) : dstPages.data();
        const Rect s = RectOf(sw, sh), d = RectOf(dw, dh);
        // A one-byte source drawn to wider pixels gets the 1 KB table, and wider pixels drawn to
        // one byte get the inverse table. For the remaining pairs, bit 1 of the round decides
        // between a table and none.
        const uint8_t* table = sb == 1 && db != 1                ? small
                               : (db == 1 && sb != 1) || (i & 2) ? inverse
                                                                 : nullptr;
        // When both sides are one byte wide, the choice above may yield the large table; the 1 KB
        // one replaces it, so that reading past 1024 bytes is caught.
        if (sb == 1 && db == 1 && table == inverse) table = small;
        // Every third round draws through the mask; the scratch row is passed each time. The
        // destination is not refilled between rounds, because only the accesses and the status are
        // checked.
        const VYStatus err = FEQTransformImage(src, sw * sb, &s, sf, dst, dw * db, &d, df, nullptr, word, m,
                                            i % 3 == 0 ? &mask : nullptr, table, scratch.data());
        // Every pairing of these formats and options must be accepted, so kErrParam fails the
        // test; a matrix that shows nothing is a normal result.
        ASSERT_TRUE(err == kErrNone || err == kErrCodecNothingToDraw) << i << ": " << err;
    }
}

}  // namespace
}  // namespace raw
