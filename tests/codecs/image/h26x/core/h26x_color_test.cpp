// The colour converters against ffmpeg's video-range BT.601 conversions of committed patches
// and frames, and the walk, skip map and padding rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/image/h26x/core/h26x_color.h"
#include "codecs/image/h26x/core/h26x_state.h"

namespace {

constexpr OSType kYUVS = 0x79757673;  // 'yuvs'
constexpr OSType kYUVU = 0x79757675;  // 'yuvu'

// Reads a whole file, named relative to the test data directory. The check is EXPECT and not
// ASSERT because a function that returns a value cannot use ASSERT; a missing file therefore gives
// a recorded failure and an empty vector, and the caller goes on.
std::vector<uint8_t> Read(const char* name) {
    const std::string path = VISTREL_TEST_DATA "/" + std::string(name);
    std::ifstream f(path, std::ios::binary);
    EXPECT_TRUE(f.good()) << name;
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Planes laid out as a frame store's interior: luma row length width + 32.
struct Planes {
    // The order of these members matters: the constructor initialises them as declared, and the
    // planes below take their sizes from stride.
    int32_t width, height, stride;
    std::vector<uint8_t> y, cb, cr;
    // Allocates 32 spare luma columns and rows to the right of and below the picture, and 16 of
    // each for chroma, so tests can look past the edges. For 64 x 48 the stride is 96, luma is 96
    // * 80 = 7680 bytes and each chroma plane 48 * 40 = 1920. Chroma starts at 128, which is
    // neutral, so an untouched Planes is grey.
    Planes(int32_t w, int32_t h) : width(w), height(h), stride(w + 32), y(stride * (h + 32), 0),
        cb(stride / 2 * (h / 2 + 16), 128), cr(stride / 2 * (h / 2 + 16), 128) {}
    uint8_t& Y(int32_t r, int32_t c) { return y[r * stride + c]; }
    uint8_t& Cb(int32_t r, int32_t c) { return cb[r * (stride / 2) + c]; }
    uint8_t& Cr(int32_t r, int32_t c) { return cr[r * (stride / 2) + c]; }
    // Splits tightly packed planar 4:2:0 into the padded planes. For 128 x 64, luma fills bytes 0
    // to 8191, Cb starts at 8192 and Cr at 8192 * 5 / 4 = 10240, for 12288 bytes in all. The
    // dimensions must be even and raw must hold the full size, as nothing is checked here.
    static Planes FromYuv420(const std::vector<uint8_t>& raw, int32_t w, int32_t h) {
        Planes p(w, h);
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < w; ++c) p.Y(r, c) = raw[r * w + c];
        for (int32_t r = 0; r < h / 2; ++r)
            for (int32_t c = 0; c < w / 2; ++c) {
                p.Cb(r, c) = raw[w * h + r * (w / 2) + c];
                p.Cr(r, c) = raw[w * h * 5 / 4 + r * (w / 2) + c];
            }
        return p;
    }
};

// Owns the converters' tables for one test: the decode set for planes to RGB, the encode set for
// RGB to planes, and the sundry set for its clip table. Make one per test and pass it by
// reference, since a copy would leave two destructors with the same pointers.
struct Tables {
    ColorTables* decode = nullptr;
    ColorTables* encode = nullptr;
    SundryTables* sundry = nullptr;
    Tables() {
        EXPECT_EQ(COLOR_Init(&decode, kH26xDecoderMode), kErrNone);
        EXPECT_EQ(COLOR_Init(&encode, kH26xEncoderMode), kErrNone);
        EXPECT_EQ(InitSundryTables(&sundry, kH26xDecoderMode), kErrNone);
    }
    ~Tables() {
        COLOR_Kill(&decode);
        COLOR_Kill(&encode);
        KillSundryTables(&sundry);
    }
};

// Converts with rows of exactly width * 4 bytes. An empty dst is replaced by a buffer filled with
// 0x11, so pixels the converter leaves alone can be recognised afterwards; the skip map and
// low-picture checks depend on that marker.
std::vector<uint8_t> ToARGB(Planes& p, const Tables& t, const uint8_t* skip = nullptr,
                            std::vector<uint8_t> dst = {}) {
    if (dst.empty()) dst.assign(static_cast<size_t>(p.width * p.height * 4), 0x11);
    COLOR_Y2R32(p.y.data(), p.cb.data(), p.cr.data(), dst.data(), p.stride, p.width, p.height, p.width * 4, t.decode,
                t.sundry->clip, skip);
    return dst;
}

TEST(H26xColor, FlatPatchesMatchFfmpegWithinOne) {
    const Tables t;
    Planes p = Planes::FromYuv420(Read("codecs/h26x/patches_128x64.yuv"), 128, 64);
    const std::vector<uint8_t> ffmpeg = Read("codecs/h26x/patches_128x64.argb");
    ASSERT_EQ(ffmpeg.size(), 128u * 64 * 4);
    const std::vector<uint8_t> ours = ToARGB(p, t);
    std::vector<uint8_t> rgb24(128 * 64 * 3);
    COLOR_Y2R24(p.y.data(), p.cb.data(), p.cr.data(), rgb24.data(), p.stride, 128, 64, 128 * 3, t.decode,
                t.sundry->clip, nullptr);
    int worst = 0;
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 128; ++c) {
            const size_t i = static_cast<size_t>(r * 128 + c);
            // Runs before the patch-edge test below, so the 24-bit and 32-bit converters must
            // agree on every pixel, not just at patch centres. Component k of an ARGB pixel is
            // component k - 1 of the RGB one: for i = 1, bytes 5 to 7 against bytes 3 to 5.
            for (int k = 1; k < 4; ++k) ASSERT_EQ(rgb24[3 * i + k - 1], ours[4 * i + k]);
            ASSERT_EQ(ours[4 * i], 255);
            // Patches are 8 x 8 pixels, and only rows and columns 3 and 4 of each are compared
            // with ffmpeg, which is 4 pixels out of 64.
            if (r % 8 < 3 || r % 8 > 4 || c % 8 < 3 || c % 8 > 4) continue;  // ffmpeg blends chroma across patches
            for (int k = 1; k < 4; ++k) {
                const int e = std::abs(ours[4 * i + k] - ffmpeg[4 * i + k]);
                worst = std::max(worst, e);
                EXPECT_LE(e, 1) << "row " << r << " column " << c << " channel " << k << " Y " << int(p.Y(r, c))
                                << " Cb " << int(p.Cb(r / 2, c / 2)) << " Cr " << int(p.Cr(r / 2, c / 2));
            }
        }
    std::printf("[colour] flat patches: largest difference from ffmpeg %d\n", worst);
}

// Peak signal-to-noise ratio over red, green and blue; byte 0 of each pixel is alpha and is left
// out of both the sum and the count. A mean square error of 6.5 gives 10 * log10(65025 / 6.5),
// about 40 dB. Identical pictures divide by zero and give infinity, which still passes a lower
// bound. b must be at least as long as a.
double PsnrOfARGB(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sq = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4) sq += (a[i] - b[i]) * (a[i] - b[i]);
    return 10 * std::log10(255.0 * 255.0 / (sq / static_cast<double>(a.size() / 4 * 3)));
}

TEST(H26xColor, AContinuousToneFrameIsAbove40dBOfFfmpeg) {
    // Each 2x2 group takes its own chroma sample, where ffmpeg interpolates chroma: a smooth frame
    // stays close, a test pattern's sharp colour edges do not (printed for the record).
    const Tables t;
    Planes smooth = Planes::FromYuv420(Read("codecs/h26x/gradients_128x96.yuv"), 128, 96);
    const double psnr = PsnrOfARGB(ToARGB(smooth, t), Read("codecs/h26x/gradients_128x96.argb"));
    Planes pattern = Planes::FromYuv420(Read("yuv/testsrc2_64x48.yuv"), 64, 48);
    const double patternPsnr = PsnrOfARGB(ToARGB(pattern, t), Read("yuv/testsrc2_64x48.argb"));
    std::printf("[colour] to ARGB beside ffmpeg: gradients 128x96 %.2f dB, testsrc2 64x48 %.2f dB\n", psnr,
                patternPsnr);
    EXPECT_GE(psnr, 40.0);
}

TEST(H26xColor, RgbSourcesMatchFfmpegsVideoRangePlanesWithinTwo) {
    const Tables t;
    const std::vector<uint8_t> rgb = Read("codecs/h26x/patches_128x64.rgb24");
    const std::vector<uint8_t> ffmpeg = Read("codecs/h26x/patches_128x64_rgb.yuv");
    Planes p(128, 64);
    // Passed by address because the converter writes back the size after padding to whole
    // macroblocks. Both 128 and 64 are multiples of 16 already, so they must come back unchanged.
    int32_t w = 128, h = 64;
    COLOR_R2Y24(rgb.data(), p.y.data(), p.cb.data(), p.cr.data(), &w, &h, p.stride, 64, 128 * 3, t.encode);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 64);
    // The same through 32-bit pixels.
    std::vector<uint8_t> argb(128 * 64 * 4);
    // The same colours with a leading alpha byte of 0, so equal planes also show that alpha does
    // not enter the conversion. Whole vectors are compared below, spare border included, so a
    // stray write by one converter alone would show as well.
    for (size_t i = 0; i < 128 * 64; ++i) {
        argb[4 * i] = 0;
        for (int k = 0; k < 3; ++k) argb[4 * i + 1 + k] = rgb[3 * i + k];
    }
    Planes q(128, 64);
    w = 128, h = 64;
    COLOR_R2Y32(argb.data(), q.y.data(), q.cb.data(), q.cr.data(), &w, &h, q.stride, 64, 128 * 4, t.encode);
    EXPECT_EQ(q.y, p.y);
    EXPECT_EQ(q.cb, p.cb);
    int worst = 0;
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 128; ++c) {
            const int e = std::abs(p.Y(r, c) - ffmpeg[r * 128 + c]);
            worst = std::max(worst, e);
            EXPECT_LE(e, 2) << "luma row " << r << " column " << c;
        }
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 64; ++c) {
            // An 8 x 8 patch is 4 x 4 chroma samples. Only its middle 2 x 2 is compared, which
            // leaves out the samples that touch a neighbouring patch.
            if (r % 4 == 0 || r % 4 == 3 || c % 4 == 0 || c % 4 == 3) continue;
            const int eb = std::abs(p.Cb(r, c) - ffmpeg[128 * 64 + r * 64 + c]);
            const int er = std::abs(p.Cr(r, c) - ffmpeg[128 * 64 * 5 / 4 + r * 64 + c]);
            worst = std::max({worst, eb, er});
            EXPECT_LE(eb, 2) << "Cb row " << r << " column " << c;
            EXPECT_LE(er, 2) << "Cr row " << r << " column " << c;
        }
    std::printf("[colour] RGB patches to planes: largest difference from ffmpeg %d\n", worst);
}

TEST(H26xColor, FourTwoTwoDestinationsCarryThePlanes) {
    Planes p = Planes::FromYuv420(Read("yuv/testsrc2_64x48.yuv"), 64, 48);
    for (OSType format : {kYUVS, kYUVU}) {
        std::vector<uint8_t> dst(64 * 48 * 2 + 8, 0x33);
        COLOR_Y420uToY422(p.y.data(), p.cb.data(), p.cr.data(), dst.data(), p.stride, 64, 48, 128, format);
        // The two formats differ in the chroma bias: 'yuvu' holds signed chroma, so the top bit is
        // flipped and neutral 128 is stored as 0. Luma is the same in both.
        const uint8_t flip = format == kYUVU ? 0x80 : 0;
        for (int r = 0; r < 48; ++r)
            for (int c = 0; c < 64; c += 2) {
                // Four bytes carry two pixels, as Y, Cb, Y, Cr: row 1, column 6 starts at 128 + 12
                // = byte 140. Chroma is indexed by r / 2, so two neighbouring destination rows
                // must repeat the same chroma row.
                const uint8_t* d = dst.data() + r * 128 + 2 * c;
                ASSERT_EQ(d[0], p.Y(r, c));
                ASSERT_EQ(d[1], p.Cb(r / 2, c / 2) ^ flip);
                ASSERT_EQ(d[2], p.Y(r, c + 1));
                ASSERT_EQ(d[3], p.Cr(r / 2, c / 2) ^ flip);
            }
        EXPECT_EQ(dst[64 * 48 * 2], 0x33);  // nothing past the picture
    }
    // An odd size: the last row and column have no pair and are left.
    std::vector<uint8_t> dst(9 * 18, 0x33);
    // Nine pixels hold four pairs, which fill bytes 0 to 15 of an 18-byte row; five rows hold two
    // pairs, which fill rows 0 to 3. The checks look at both sides of each limit: byte 15 is
    // written and 16 is not, row 3 is written and row 4 is not.
    COLOR_Y420uToY422(p.y.data(), p.cb.data(), p.cr.data(), dst.data(), p.stride, 9, 5, 18, kYUVS);
    EXPECT_EQ(dst[16], 0x33);
    EXPECT_EQ(dst[15], p.Cr(0, 3));
    EXPECT_EQ(dst[4 * 18], 0x33);
    EXPECT_EQ(dst[3 * 18], p.Y(3, 0));
}

TEST(H26xColor, EdgeValuesAndTheSkipMap) {
    const Tables t;
    struct Case {
        uint8_t y, cb, cr;
        uint32_t argb;
    };
    // Video range maps 16 to 0 and 235 to 255, so 126 gives about 1.164 * 110 = 128, or 0x80. The
    // last two cases push red far out of range, near 481 and below -200, to exercise the clip
    // table at both ends.
    const Case cases[] = {{126, 128, 128, 0xFF808080}, {16, 128, 128, 0xFF000000}, {235, 128, 128, 0xFFFFFFFF},
                          {255, 128, 255, 0xFFFFFFFF}, {0, 128, 0, 0xFF000000}};
    for (const Case& c : cases) {
        Planes p(16, 8);
        for (int r = 0; r < 8; ++r)
            for (int col = 0; col < 16; ++col) p.Y(r, col) = c.y;
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 8; ++col) p.Cb(r, col) = c.cb, p.Cr(r, col) = c.cr;
        const std::vector<uint8_t> out = ToARGB(p, t);
        const uint32_t word = (uint32_t{out[0]} << 24) | (out[1] << 16) | (out[2] << 8) | out[3];
        // With chroma off neutral the green channel does not reach the same limit as red, so the
        // two extreme cases compare red alone. The neutral greys compare the whole word, alpha 255
        // included.
        if (c.y == 255 || c.y == 0)
            EXPECT_EQ(out[1], c.argb >> 16 & 0xFF) << int(c.y);  // red clipped
        else
            EXPECT_EQ(word, c.argb) << int(c.y);
    }
    // The skip map: block (0, 1) marked; the second row of blocks is below 8 rows and not converted.
    Planes p(24, 12);
    // Luma 200 with neutral chroma converts to about 214, well away from the 0x11 marker, so a red
    // byte of 0x11 can only mean that the pixel was not written.
    for (auto& v : p.y) v = 200;
    // One byte per 8 x 8 block, with rows of blocks kSkipMapStride apart; a nonzero byte leaves
    // that block's pixels as they were. Entry 1 is therefore columns 8 to 15 of rows 0 to 7.
    uint8_t skip[2 * kSkipMapStride] = {};
    skip[1] = 1;
    const std::vector<uint8_t> out = ToARGB(p, t, skip);
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 24; ++c) {
            const bool untouched = r >= 8 || (c >= 8 && c < 16);
            ASSERT_EQ(out[(r * 24 + c) * 4 + 1] == 0x11, untouched) << r << "," << c;
        }
    // The same picture without a map: the first pixel of the block skipped above is now converted,
    // so the map alone kept it untouched.
    const std::vector<uint8_t> all = ToARGB(p, t);
    EXPECT_NE(all[(0 * 24 + 8) * 4 + 1], 0x11);
    // Under 8 rows nothing is converted.
    Planes low(16, 6);
    const std::vector<uint8_t> none = ToARGB(low, t);
    for (uint8_t v : none) ASSERT_EQ(v, 0x11);
}

TEST(H26xColor, SourcesArePaddedToWholeMacroblocks) {
    const Tables t;
    // 170 x 120 into a QCIF store: 176 x 128 back, the padding 128.
    std::vector<uint8_t> rgb(170 * 120 * 4, 0xFF);
    Planes p(176, 144);
    // The store is filled with 7, a value that neither the white picture nor the padding produces,
    // so the checks can tell written samples from untouched ones.
    for (auto& v : p.y) v = 7;
    for (auto& v : p.cb) v = 7;
    int32_t w = 170, h = 120;
    COLOR_R2Y32(rgb.data(), p.y.data(), p.cb.data(), p.cr.data(), &w, &h, p.stride, 144, 170 * 4, t.encode);
    EXPECT_EQ(w, 176);
    EXPECT_EQ(h, 128);
    for (int r = 0; r < 130; ++r)
        for (int c = 0; c < 180; ++c) {
            // Three zones: white, 235, inside 170 x 120; padding, 128, out to 176 x 128; and the
            // old 7 beyond that. The store has 144 rows, but the converter fills only up to the
            // next multiple of 16 above the source height. The scan runs to row 129 and column 179
            // to cross both limits.
            const int expect = r >= 128 || c >= 176 ? 7 : (r >= 120 || c >= 170) ? 128 : 235;
            ASSERT_EQ(p.Y(r, c), expect) << r << "," << c;
        }
    for (int r = 0; r < 65; ++r)
        for (int c = 0; c < 90; ++c) {
            const int expect = r >= 64 || c >= 88 ? 7 : 128;  // white and the padding are both 128
            ASSERT_EQ(p.Cb(r, c), expect) << r << "," << c;
        }
    // Black, and odd sizes: the last column and row repeat.
    std::vector<uint8_t> src(5 * 3 * 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) {
            uint8_t* px = &src[(r * 5 + c) * 3];
            px[0] = px[1] = px[2] = c == 4 ? 255 : 0;  // a white last column
        }
    Planes q(16, 16);
    w = 5, h = 3;
    // The 5 x 3 source first becomes 6 x 4 by repeating its last column and row, which gives each
    // chroma sample a full 2 x 2 group. Padding with 128 then takes it to 16 x 16, so column 6 and
    // row 4 are the first padded ones.
    COLOR_R2Y24(src.data(), q.y.data(), q.cb.data(), q.cr.data(), &w, &h, q.stride, 16, 15, t.encode);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(q.Y(0, 0), 16);
    EXPECT_EQ(q.Y(0, 4), 235);
    EXPECT_EQ(q.Y(0, 5), 235);  // the last column twice
    EXPECT_EQ(q.Y(3, 4), 235);  // the last row twice
    EXPECT_EQ(q.Y(3, 0), 16);
    EXPECT_EQ(q.Y(0, 6), 128);
    EXPECT_EQ(q.Y(4, 0), 128);
    EXPECT_EQ(q.Cb(0, 0), 128);
    EXPECT_EQ(q.Cr(1, 2), 128);
    // 16-bit pixels widen each component by 8.
    std::vector<uint8_t> px16 = {0x7F, 0xFF, 0x7F, 0xFF};  // 31, 31, 31: 248 each
    Planes s(16, 16);
    w = 2, h = 1;
    COLOR_R2Y16(px16.data(), s.y.data(), s.cb.data(), s.cr.data(), &w, &h, s.stride, 16, 2, t.encode);
    // The expected luma is the sum of the encoder's own table entries at 248. That is 31 shifted
    // left by 3, with the low bits left zero, so full white in 16 bits is not 255.
    EXPECT_EQ(s.Y(0, 0), t.encode->rToY[248] + t.encode->gToY[248] + t.encode->bToY[248]);
}

TEST(H26xColor, FourTwoTwoSourcesAverageRowsAndShiftChroma) {
    // Two rows of 8 pixels: Cb per group 0, 40, 80, 120 on the upper and 10, 50, 90, 130 on the lower.
    std::vector<uint8_t> src(2 * 16);
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 4; ++k) {
            uint8_t* g = &src[r * 16 + 4 * k];
            // One group holds two pixels as Y, Cb, Y, Cr. Lower-row luma is 1 more than the upper,
            // and Cb 10 more, so a mix-up of rows shows in the results; Cr is equal in both rows.
            g[0] = static_cast<uint8_t>(10 * k + r);
            g[1] = static_cast<uint8_t>(40 * k + 10 * r);
            g[2] = static_cast<uint8_t>(10 * k + 5 + r);
            g[3] = static_cast<uint8_t>(200 - 40 * k);
        }
    // Flag 2 declares signed chroma. The same picture is fed with the top bit of each chroma byte
    // flipped, and both passes must give identical planes.
    for (int flag : {0, 2}) {
        std::vector<uint8_t> in = src;
        if (flag == 2)
            for (size_t i = 1; i < in.size(); i += 2) in[i] ^= 0x80;  // signed chroma
        Planes p(16, 16);
        int32_t w = 8, h = 2;
        COLOR_Y422ToY420u(in.data(), p.y.data(), p.cb.data(), p.cr.data(), &w, &h, p.stride, 16, 16, flag);
        EXPECT_EQ(w, 16);
        EXPECT_EQ(h, 16);
        EXPECT_EQ(p.Y(1, 3), 16);
        EXPECT_EQ(p.Y(0, 2), 10);
        // Cb of the upper and lower rows added for each group: 0 + 10, 40 + 50, 80 + 90 and 120 +
        // 130.
        const int S[4] = {10, 90, 170, 250};
        // Each sample is weighted 3 to 1 with its right neighbour, over both rows, and rounded:
        // for k = 0, (3 * 10 + 90 + 4) >> 3 = 15. The last group has no neighbour inside the
        // picture and gives (250 + 1) >> 1 = 125; the padding of 128 must not leak into it.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(p.Cb(0, k), (3 * S[k] + S[k + 1] + 4) >> 3) << k;
        EXPECT_EQ(p.Cb(0, 3), (S[3] + 1) >> 1);  // the last only averaged vertically
        EXPECT_EQ(p.Cr(0, 3), 80);
        EXPECT_EQ(p.Cb(0, 4), 128);
    }
}

}  // namespace
