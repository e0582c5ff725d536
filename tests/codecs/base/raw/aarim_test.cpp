// The Lanczos resampling path: filter banks (taps, weights, edges, unity sums), scale and phase from a
// matrix, exact copies at scale 1, the 555 dither from the clip's corner, grey round trips, swscale's
// Lanczos as outside truth, a failing data-loading procedure and memory sizes beyond the cap.
#include "codecs/base/raw/aarim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "codecs/base/raw/pixel_tables.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "tests/support/h264_stream.h"

namespace raw {
namespace {

// Holds one filter bank of count entries, each AarimEntryShorts(taps) shorts long. The order of
// the members matters: taps is initialised first because the sizes of entries and weights are
// worked out from it.
struct Bank {
    int32_t taps, count;
    std::vector<int16_t> entries;
    std::vector<double> weights;
    Bank(double x0, double scale, int32_t count_)
        : taps(AarimTaps(scale)),
          count(count_),
          entries(static_cast<size_t>(AarimEntryShorts(taps)) * count_),
          weights(taps) {
        // The bank comes out raw, with the source's edges not yet handled; each test then runs
        // ApplyBoundaryConditions on it with its own mode and length.
        MakeFixed16FilterBank(x0, scale, taps, count, weights.data(), entries.data());
    }
    const int16_t* At(int i) const {
        return entries.data() + static_cast<size_t>(i) * AarimEntryShorts(taps);
    }
};

// Enlarging keeps the kernel's four taps, two source pixels on each side. Shrinking widens it by 1
// / scale: 4 / 0.5 gives 8, and 4 / 0.3 = 13.3 goes up to 14.
TEST(Aarim, TapCountsByScale) {
    EXPECT_EQ(AarimTaps(1.0), 4);
    EXPECT_EQ(AarimTaps(3.0), 4);
    EXPECT_EQ(AarimTaps(0.5), 8);
    EXPECT_EQ(AarimTaps(0.3), 14);
}

// Coefficients are fixed point with 16384 as 1.0. An output that falls on a source pixel needs one
// tap, since the kernel is zero at the other whole distances. At scale 2 the odd outputs fall
// halfway between two pixels, where the normalised weights are -1/16, 9/16, 9/16, -1/16, that is
// -1024, 9216, 9216, -1024.
TEST(Aarim, ScaleOneIsOneTapAndScaleTwoHasTheHalfPixelTaps) {
    Bank one(0, 1.0, 6);
    ApplyBoundaryConditions(3, one.entries.data(), one.taps, one.count, 100, false);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(AarimEntryFirst(one.At(i)), i);
        ASSERT_EQ(AarimEntryCount(one.At(i)), 1);
        EXPECT_EQ(AarimEntryCoefficients(one.At(i))[0], 16384);
    }
    Bank two(0, 2.0, 6);
    ApplyBoundaryConditions(3, two.entries.data(), two.taps, two.count, 100, false);
    for (int i = 0; i < 6; ++i) {
        const int16_t* e = two.At(i);
        if (i % 2 == 0) {
            EXPECT_EQ(AarimEntryFirst(e), i / 2);
            EXPECT_EQ(AarimEntryCount(e), 1);
            EXPECT_EQ(AarimEntryCoefficients(e)[0], 16384);
        } else {
            // Output 5 sits at source 2.5 and reads pixels 1 to 4. Output 1 sits at 0.5 and starts
            // at pixel -1, so mode 3 has to leave a window that hangs over the edge as it is.
            EXPECT_EQ(AarimEntryFirst(e), i / 2 - 1);
            ASSERT_EQ(AarimEntryCount(e), 4);
            const int16_t* c = AarimEntryCoefficients(e);
            EXPECT_EQ(std::vector<int16_t>(c, c + 4), (std::vector<int16_t>{-1024, 9216, 9216, -1024}));
        }
    }
}

TEST(Aarim, EdgesDropAndRenormaliseEveryEntryToUnity) {
    for (double scale : {0.3, 0.5, 0.77, 1.0, 1.6, 2.0, 3.3}) {
        for (int mode : {0, 1}) {
            const int32_t length = 37;
            // As many outputs as fit between the first and last source pixel: scale 0.5 gives
            // floor(36 * 0.5) + 1 = 19, scale 0.3 gives floor(10.8) + 1 = 11.
            const int32_t count = static_cast<int32_t>(std::floor((length - 1) * scale)) + 1;
            Bank b(-0.25 / scale, scale, count);
            ApplyBoundaryConditions(mode, b.entries.data(), b.taps, count, length, true);
            int32_t previousFirst = 0;
            for (int i = 0; i < count; ++i) {
                const int16_t* e = b.At(i);
                const int32_t first = AarimEntryFirst(e), n = AarimEntryCount(e);
                ASSERT_GE(first, 0) << scale << " " << i;
                ASSERT_LE(first + n, length) << scale << " " << i;
                EXPECT_GE(first, previousFirst);  // the vertical window only moves down
                previousFirst = first;
                int sum = 0;
                for (int t = 0; t < n; ++t)
                    sum += AarimEntryCoefficients(e)[t];
                // The sum is held to the exact value, with no tolerance for rounding: an entry
                // that adds up to anything else would change the level of a flat area.
                EXPECT_EQ(sum, 16384) << "scale " << scale << " mode " << mode << " entry " << i;
                // Guards the reads below: with no taps left, index n - 1 would lie before the
                // coefficients. Zero taps must be trimmed from both ends, while a zero between
                // them is allowed.
                if (n > 0) {
                    EXPECT_NE(AarimEntryCoefficients(e)[0], 0);
                    EXPECT_NE(AarimEntryCoefficients(e)[n - 1], 0);
                }
            }
        }
    }
}

// When the scaled source length agrees with the destination, the scale becomes (dst - 1) / (src -
// 1), so that the first and last samples land on the first and last pixels: 100 to 50 gives 49 /
// 99. When it does not, as with 10 * 1.5 = 15 against 16, the scale follows from the matrix's own
// length. A negative scale keeps its sign.
TEST(Aarim, MatrixScaleLandsTheEdgesOrKeepsItsOwn) {
    struct Case {
        Fixed s;
        int src, dst;
        double want;
    } cases[] = {
        {0x8000, 100, 50, 49.0 / 99},                           // 0.5 exactly: 49 / 99
        {0x10000, 100, 100, 1.0},                               // 1 is never aligned
        {0x18000, 10, 16, (10 * (1.5 + 1.0 / 65536) - 1) / 9},  // misses 16 by 1: its own length
        {0x18000, 10, 15, 14.0 / 9},
        {-0x8000, 100, 50, -49.0 / 99},
    };
    for (const Case& c : cases) {
        MatrixRecord m;
        SetIdentityMatrix(&m);
        m.matrix[0][0] = m.matrix[1][1] = c.s;
        m.matrix[2][0] = 3 << 16;
        double scale[2], phase[2];
        AarimVYMatrixToScaleAndPhase(&m, c.src, c.src, c.dst, c.dst, scale, phase);
        EXPECT_DOUBLE_EQ(scale[0], c.want) << c.s;
        // The matrix moves x by 3 pixels. Mirrored, the first sample covers the pixel to the left
        // of that position, hence 3 - 1 = 2.
        EXPECT_DOUBLE_EQ(phase[0], c.s < 0 ? 2.0 : 3.0);
    }
}

// Runs FEAarim twice: without memory it reports the size it needs, then it resamples with a block
// of that size. Rows are packed without padding, and both calls must get the same geometry and
// kinds.
std::vector<uint8_t> Scale(uint32_t kinds, int bpp, int dstBpp, const std::vector<uint8_t>& src, int sw,
                           int sh, int dw, int dh) {
    int64_t size = 0;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a vector.
    EXPECT_EQ(FEAarim(nullptr, sw * bpp, sw, sh, nullptr, dw * dstBpp, dw, dh, kinds, nullptr, &size), kErrNone);
    std::vector<uint8_t> memory(static_cast<size_t>(size));
    // The fill makes pixels the resampler leaves unwritten show up as 0xCD in the comparison.
    std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * dstBpp, 0xCD);
    std::vector<uint8_t> in = src;
    EXPECT_EQ(
        FEAarim(in.data(), sw * bpp, sw, sh, out.data(), dw * dstBpp, dw, dh, kinds, memory.data(), nullptr),
        kErrNone);
    return out;
}

TEST(Aarim, ScaleOneCopiesAndGreyRoundTrips) {
    // The fixed seed gives the same bytes on each run, so a mismatch can be repeated.
    std::mt19937 rng(3);
    std::vector<uint8_t> argb(23 * 7 * 4), grey(23 * 7);
    for (auto& b : argb)
        b = static_cast<uint8_t>(rng());
    for (auto& b : grey)
        b = static_cast<uint8_t>(rng());
    EXPECT_EQ(Scale(AarimKinds(0, 0), 4, 4, argb, 23, 7, 23, 7), argb);
    EXPECT_EQ(Scale(AarimKinds(3, 3), 1, 1, grey, 23, 7, 23, 7), grey);
}

// Peak signal-to-noise ratio in dB over all bytes; b must be at least as long as a. Being one
// level off everywhere gives about 48.1 dB. Equal buffers return 99, which avoids dividing by
// zero.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double se = 0;
    for (size_t k = 0; k < a.size(); ++k)
        se += (double(a[k]) - b[k]) * (double(a[k]) - b[k]);
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

struct Lines {
    uint8_t* src;
    int32_t srcRowBytes;
    uint8_t* dst;
    int32_t dstRowBytes;
};
// Lines are multiplied out as intptr_t, so the offset is not limited to 32 bits. No range check:
// the caller has to stay within the image.
uint8_t* SrcLine(void* refCon, int32_t line) {
    Lines* l = static_cast<Lines*>(refCon);
    return l->src + static_cast<intptr_t>(line) * l->srcRowBytes;
}
uint8_t* DstLine(void* refCon, int32_t line) {
    Lines* l = static_cast<Lines*>(refCon);
    // kAarimFinalLine is answered with null and is not turned into a row address.
    return line == kAarimFinalLine ? nullptr : l->dst + static_cast<intptr_t>(line) * l->dstRowBytes;
}

TEST(Aarim, CloseToSwscaleLanczos) {
    const std::string dir = std::string(VISTREL_TEST_DATA "/codecs/raw/copy/");
    const std::vector<uint8_t> src = ReadBinaryFile(dir + "src_rgb24.raw");
    ASSERT_EQ(src.size(), 97u * 61 * 3);
    for (auto [w, h] : {std::pair{48, 30}, std::pair{194, 122}}) {
        const std::vector<uint8_t> theirs = ReadBinaryFile(dir + "ffmpeg_lanczos_rgb24_" + std::to_string(w) +
                                                           "x" + std::to_string(h) + ".raw");
        // Psnr walks both buffers by the length of the first, so the sizes have to agree before
        // they are compared.
        ASSERT_EQ(theirs.size(), static_cast<size_t>(w) * h * 3);
        std::vector<uint8_t> in = src;

        // The resampler at swscale's geometry: scale dst / src, pixel centres onto pixel centres, that is a
        // source position (i + 0.5) / s - 0.5 for output i, phase (s - 1) / 2.
        const double sx = w / 97.0, sy = h / 61.0;
        std::vector<uint8_t> ours(theirs.size(), 0);
        Lines lines{in.data(), 97 * 3, ours.data(), w * 3};
        int64_t size = 0;
        const uint32_t kinds = AarimKinds(1, 1);
        FEAarimBandPhase(nullptr, 97, 61, nullptr, w, h, sx, 0, sy, 0, kinds, nullptr, &size, nullptr);
        std::vector<uint8_t> memory(static_cast<size_t>(size));
        // Phase is the output position of source pixel 0. At scale 2 it is 0.5, and output 0 then
        // reads source position 0.25 - 0.5 = -0.25.
        ASSERT_EQ(FEAarimBandPhase(SrcLine, 97, 61, DstLine, w, h, sx, (sx - 1) / 2, sy, (sy - 1) / 2, kinds,
                                   memory.data(), nullptr, &lines),
                  kErrNone);
        const double psnr = Psnr(ours, theirs);
        std::printf("resampler 97x61 -> %dx%d at swscale's phase vs swscale lanczos (a = 2): %.2f dB\n", w, h,
                    psnr);
        // 35 dB allows a root mean square error of about 4.5 levels out of 255.
        EXPECT_GE(psnr, 35.0) << w << "x" << h;

        // The raw codec's own path lands the first and last samples on the first and last pixels instead;
        // its distance from swscale is reported, not held to a bound.
        RawBandRecord r{};
        std::vector<uint8_t> path(theirs.size(), 0);
        r.srcAddr = in.data();
        r.srcRowBytes = 97 * 3;
        r.imageWidth = 97;
        r.imageHeight = 61;
        r.srcRect = {0, 0, 61, 97};
        r.srcDepth = 24;
        r.dstDepth = 24;
        r.dstBase = path.data();
        r.dstRowBytes = w * 3;
        r.width = w;
        r.height = h;
        r.clipRect = r.dstRect = {0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        SetIdentityMatrix(&r.matrix);
        r.matrix.matrix[0][0] = FixRatio(w, 97);
        r.matrix.matrix[1][1] = FixRatio(h, 61);
        // The size depends on the matrix through the tap count, so the matrix has to be filled in
        // before this call and stay the same until the drawing.
        const int64_t need = AarimMemoryNeeds(24, 97, 61, 24, w, h, &r.matrix);
        std::vector<uint8_t> scratch(static_cast<size_t>(need));
        r.scratch = scratch.data();
        r.scratchSize = static_cast<uint32_t>(need);
        ASSERT_EQ(AarimRawCodec(&r), kErrNone);
        std::printf("raw codec path (edge-landing phase) 97x61 -> %dx%d vs swscale: %.2f dB\n", w, h,
                    Psnr(path, theirs));
    }
}

TEST(Aarim, DitherOf555OutputStartsAtTheClipCorner) {
    // A flat grey of 12 at scale 1 into a clip rectangle that starts at (5, 3) inside the destination
    // rectangle at (0, 0): pixel (i, j) of the clip shows matrix entry 4 * (i & 3) + (j & 3).
    const int W = 12, H = 10;
    std::vector<uint8_t> src(W * H * 4);
    for (int p = 0; p < W * H; ++p)
        StoreBE32(&src[4 * p], 0xFF0C0C0C);
    // Zero marks untouched pixels: a drawn one is at least 1 << 10 | 1 << 5 | 1.
    std::vector<uint8_t> dst(W * H * 2, 0);
    RawBandRecord r{};
    r.srcAddr = src.data();
    r.srcRowBytes = W * 4;
    r.imageWidth = W, r.imageHeight = H;
    r.srcRect = {0, 0, H, W};
    r.srcDepth = 32, r.dstDepth = 16;
    r.dstBase = dst.data();
    r.dstRowBytes = W * 2;
    r.width = W, r.height = H;
    r.dstRect = {0, 0, H, W};
    // The order is top, left, bottom, right: the clip covers rows 3 to 9 and columns 5 to 11.
    r.clipRect = {3, 5, H, W};
    SetIdentityMatrix(&r.matrix);
    std::vector<uint8_t> scratch(static_cast<size_t>(AarimMemoryNeeds(32, W, H, 16, W, H, &r.matrix)) + 256);
    r.scratch = scratch.data();
    ASSERT_EQ(AarimRawCodec(&r), kErrNone);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t v = LoadBE16(&dst[2 * (y * W + x)]);
            if (y < 3 || x < 5) {
                EXPECT_EQ(v, 0u) << x << "," << y;  // outside the clip
                continue;
            }
            // 12 lies between two 5-bit levels, 8 and 16, so a channel comes out as 1 or 2; an
            // entry of 7 lifts it, in line with (12 + 7) >> 3 = 2. Pixel x = 6, y = 4 uses entry 4
            // * 1 + 1 = 5; counted from the destination's corner it would be entry 2.
            const uint32_t c = gDitherTable[4 * ((y - 3) & 3) + ((x - 5) & 3)] == 7 ? 2 : 1;
            EXPECT_EQ(v, c << 10 | c << 5 | c) << x << "," << y;
        }
}

// Succeeds on the first call and fails from the second on, counting its calls through refCon.
VYStatus FailingLoad(Ptr*, int32_t, RefConType refCon) {
    int* calls = reinterpret_cast<int*>(refCon);
    return ++*calls >= 2 ? kErrParam : kErrNone;
}

TEST(Aarim, FailingDataLoadStopsTheResampling) {
    const int W = 8, H = 16;
    std::vector<uint8_t> src(W * H * 4, 0x80), dst(W * H * 4, 0);
    RawBandRecord r{};
    r.srcAddr = src.data();
    r.srcRowBytes = W * 4;
    r.imageWidth = W, r.imageHeight = H;
    r.srcRect = {0, 0, H, W};
    r.srcDepth = r.dstDepth = 32;
    r.dstBase = dst.data();
    r.dstRowBytes = W * 4;
    r.width = W, r.height = H;
    r.dstRect = r.clipRect = {0, 0, H, W};
    SetIdentityMatrix(&r.matrix);
    int calls = 0;
    r.dataProc = FailingLoad;
    r.dataRefCon = reinterpret_cast<RefConType>(&calls);
    r.chunkLines = 4;
    std::vector<uint8_t> scratch(static_cast<size_t>(AarimMemoryNeeds(32, W, H, 32, W, H, &r.matrix)));
    r.scratch = scratch.data();
    // The procedure's own kErrParam does not come through; the codec reports kErrCodecAborted. The
    // count of 2 shows that no load is tried after the failed one.
    EXPECT_EQ(AarimRawCodec(&r), kErrCodecAborted);
    EXPECT_EQ(calls, 2);
    // The lines of the first load were drawn; nothing of the lines after the failure.
    EXPECT_EQ(dst[0], 0x80);
    EXPECT_EQ(dst[static_cast<size_t>(H - 1) * W * 4], 0);
}

TEST(Aarim, MemoryNeedsBeyondTheCapAreReportedNotWrapped) {
    MatrixRecord m;
    SetIdentityMatrix(&m);
    m.matrix[0][0] = m.matrix[1][1] = 0x10;  // 1 / 4096: taps in the tens of thousands
    const int64_t size = AarimMemoryNeeds(32, 32767, 32767, 32, 32767, 32767, &m);
    double scale[2];
    AarimVYMatrixToScaleAndPhase(&m, 32767, 32767, 32767, 32767, scale, nullptr);
    // Taps come from the converted scale, not from the matrix entry, because the conversion can
    // adjust the scale to the lengths.
    const int64_t taps = AarimTaps(scale[0]);
    // taps is 64 bits wide, so the products do not overflow. With a round 4 * 4096 = 16384 taps,
    // the two large terms are about 2.147 billion each and together exceed even an unsigned 32-bit
    // integer.
    const int64_t want = std::max<int64_t>(8 * taps, 4 * 32767 * taps) + 2 * (2 * taps + 6) * 32767 + 8;
    EXPECT_EQ(size, want);
    EXPECT_GT(size, std::numeric_limits<int32_t>::max());
}

}  // namespace
}  // namespace raw
