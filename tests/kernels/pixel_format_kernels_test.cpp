// The pixel-format codecs' row kernels (CMYK to ARGB, v408 to r408, r408 to ARGB, ARGB to '2vuy', the
// sixteen-deep reductions with and without dither), each vector variant against the plain one.
#include <gtest/gtest.h>

#include "codecs/image/pixfmt/cmyk/cmyk_codec.h"
#include "codecs/image/pixfmt/deep/sixteen_deep_codec.h"
#include "codecs/image/pixfmt/r408/r408_codec.h"
#include "codecs/image/pixfmt/rgb2vuy/rgb_to_yuv_codec.h"
#include "tests/support/kernel_check.h"

namespace {

// A check of a row kernel reading `inBytes` and writing `outBytes` a pixel (outCount: bytes written for
// `count` pixels when not count x outBytes).
template <typename Table>
KernelCheck<Table> RowCheck(const char* name, size_t inBytes, size_t outBytes,
                            std::function<void(const Table&, const uint8_t*, uint8_t*, size_t)> run,
                            size_t (*outSize)(size_t) = nullptr) {
    KernelCheck<Table> check;
    check.name = name;
    check.make = [=](std::mt19937& rng, size_t count, size_t misalign) {
        KernelData d;
        d.count = count;
        d.in.emplace_back(count * inBytes, misalign);
        d.out.emplace_back(outSize != nullptr ? outSize(count) : count * outBytes, misalign + 1);
        d.in[0].Fill(rng);
        d.out[0].Fill(rng);
        return d;
    };
    check.run = [=](const Table& t, KernelData& d) { run(t, d.in[0].data(), d.out[0].data(), d.count); };
    return check;
}

TEST(PixelFormatKernels, CMYKMatchesPlain) {
    const std::vector<KernelCheck<CMYKKernels>> checks{RowCheck<CMYKKernels>(
        "cmyk to argb", 4, 4,
        [](const CMYKKernels& t, const uint8_t* s, uint8_t* d, size_t n) { t.toArgb(s, d, n); })};
    CheckKernelFamily<CMYKKernels>(CMYKKernelFamily(), checks);
}

TEST(PixelFormatKernels, R408MatchesPlain) {
    const std::vector<KernelCheck<R408Kernels>> checks{
        RowCheck<R408Kernels>(
            "v408 to r408", 4, 4,
            [](const R408Kernels& t, const uint8_t* s, uint8_t* d, size_t n) { t.v408ToR408(s, d, n); }),
        RowCheck<R408Kernels>(
            "r408 to argb", 4, 4,
            [](const R408Kernels& t, const uint8_t* s, uint8_t* d, size_t n) { t.r408ToArgb(s, d, n); }),
    };
    CheckKernelFamily<R408Kernels>(R408KernelFamily(), checks);
}

TEST(PixelFormatKernels, RGBTo2vuyMatchesPlain) {
    const std::vector<KernelCheck<RGBToYUVKernels>> checks{RowCheck<RGBToYUVKernels>(
        "argb to 2vuy", 4, 0,
        [](const RGBToYUVKernels& t, const uint8_t* s, uint8_t* d, size_t n) { t.argbTo2vuy(s, d, n); },
        [](size_t n) { return (n + 1) / 2 * 4; })};
    CheckKernelFamily<RGBToYUVKernels>(RGBToYUVKernelFamily(), checks);
}

TEST(PixelFormatKernels, SixteenDeepMatchesPlain) {
    using K = SixteenDeepKernels;
    // Dithered rows start at a few rows of the pattern.
    const std::vector<KernelCheck<K>> checks{
        RowCheck<K>("b64a to argb", 8, 4,
                    [](const K& t, const uint8_t* s, uint8_t* d, size_t n) { t.b64aToArgb(s, d, n); }),
        RowCheck<K>("b48r to argb", 6, 4,
                    [](const K& t, const uint8_t* s, uint8_t* d, size_t n) { t.b48rToArgb(s, d, n); }),
        RowCheck<K>("b64a to argb, dithered", 8, 4,
                    [](const K& t, const uint8_t* s, uint8_t* d, size_t n) {
                        t.b64aToArgbDither(s, d, n, gBlueNoiseTable[n & 63]);
                    }),
        RowCheck<K>("b48r to argb, dithered", 6, 4,
                    [](const K& t, const uint8_t* s, uint8_t* d, size_t n) {
                        t.b48rToArgbDither(s, d, n, gBlueNoiseTable[n & 63]);
                    }),
    };
    CheckKernelFamily<K>(SixteenDeepKernelFamily(), checks);
}

// The plain r408 conversion meets the recipe's fixed points whatever the variant.
TEST(PixelFormatKernels, R408EveryVariantOnTheTable) {
    const uint8_t in[] = {255, 219, 128, 128, 255, 81, 90, 240, 255, 145, 54, 34, 255, 41, 240, 110,
                          255, 219, 128, 128, 255, 81, 90, 240, 255, 145, 54, 34, 255, 41, 240, 110};
    const uint8_t want[] = {255, 254, 254, 254, 255, 255, 18, 17, 255, 18, 255, 19, 255, 19, 18, 255,
                            255, 254, 254, 254, 255, 255, 18, 17, 255, 18, 255, 19, 255, 19, 18, 255};
    for (const auto& v : R408KernelFamily().variants()) {
        if (!KernelVariantRunsHere("sixteen-deep to argb", v)) continue;
        uint8_t out[sizeof in] = {};
        v.table.r408ToArgb(in, out, 8);
        EXPECT_EQ(std::vector<uint8_t>(out, out + sizeof out), std::vector<uint8_t>(want, want + sizeof want))
            << v.name;
    }
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(CMYKKernelFamily()),
                                         KernelFamilyCovered(R408KernelFamily()),
                                         KernelFamilyCovered(RGBToYUVKernelFamily()),
                                         KernelFamilyCovered(SixteenDeepKernelFamily())};
}  // namespace
