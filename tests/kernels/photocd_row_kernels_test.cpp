// The Photo CD row kernels: each vector variant against the plain one, and the plain conversion against
// the converter's tables (luma and chroma with the green table) at every sample value.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "codecs/image/photocd/photocd_records.h"
#include "codecs/image/photocd/photocd_row_kernels.h"
#include "host/core/endian.h"
#include "tests/support/kernel_check.h"

namespace {

// `inputs` rows of `count` random samples and one output row of `outPerSample` bytes a sample.
KernelData RandomRows(std::mt19937& rng, size_t count, size_t misalign, int inputs, size_t outPerSample,
                      size_t outMisalign) {
    KernelData d;
    d.count = count;
    for (int i = 0; i < inputs; ++i) {
        d.in.emplace_back(count, misalign + static_cast<size_t>(i));
        d.in.back().Fill(rng);
    }
    d.out.emplace_back(outPerSample * count, outMisalign);
    d.out[0].Fill(rng);
    return d;
}

using YCCKernel = void (*PhotoCDRowKernels::*)(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                                               size_t);

KernelCheck<PhotoCDRowKernels> YCCCheck(YCCKernel kernel, const char* name) {
    KernelCheck<PhotoCDRowKernels> c;
    c.name = name;
    c.make = [](std::mt19937& rng, size_t count, size_t misalign) {
        return RandomRows(rng, count, misalign, 3, 4, misalign + 1);
    };
    c.run = [kernel](const PhotoCDRowKernels& t, KernelData& d) {
        (t.*kernel)(d.out[0].data(), d.in[0].data(), d.in[1].data(), d.in[2].data(), d.count);
    };
    return c;
}

KernelCheck<PhotoCDRowKernels> InterpCheck(bool mid) {
    KernelCheck<PhotoCDRowKernels> c;
    c.name = mid ? "interpMid" : "interpX";
    c.make = [](std::mt19937& rng, size_t count, size_t misalign) {
        return RandomRows(rng, count, misalign, 2, 2, misalign);
    };
    c.run = [mid](const PhotoCDRowKernels& t, KernelData& d) {
        const int n = static_cast<int>(d.count);
        if (mid) {
            t.interpMid(d.in[0].data(), d.in[1].data(), d.out[0].data(), n);
        } else {
            t.interpX(d.in[0].data(), d.out[0].data(), n);
        }
    };
    return c;
}

KernelCheck<PhotoCDRowKernels> GreyCheck() {
    KernelCheck<PhotoCDRowKernels> c;
    c.name = "yToGrey";
    c.make = [](std::mt19937& rng, size_t count, size_t misalign) {
        return RandomRows(rng, count, misalign, 1, 1, misalign + 1);
    };
    c.run = [](const PhotoCDRowKernels& t, KernelData& d) {
        t.yToGrey(d.out[0].data(), d.in[0].data(), d.count);
    };
    return c;
}

TEST(PhotoCDRowKernels, EveryVariantMatchesThePlainOne) {
    const std::vector<KernelCheck<PhotoCDRowKernels>> checks = {
        YCCCheck(&PhotoCDRowKernels::yccToARGB, "yccToARGB"),
        YCCCheck(&PhotoCDRowKernels::yccToARGBFixMul, "yccToARGBFixMul"), InterpCheck(false),
        InterpCheck(true), GreyCheck()};
    CheckKernelFamily<PhotoCDRowKernels>(PhotoCDRowFamily(), checks);
}

// The plain conversions compute what the tables give for every luma, C1 and C2: with the green table, and
// without it (green by FixMul); and the plain grey what the grey table gives.
struct Tables {
    uint8_t limit[768];
    int32_t lumaChroma[768], green[2048];
    Tables() {
        BuildRangeLimit(limit);
        BuildLumaChroma(lumaChroma);
        BuildGreen(green);
    }
    ConvertTables Convert(bool withGreen) const {
        return {lumaChroma, lumaChroma + 256, lumaChroma + 512, withGreen ? green : nullptr, limit};
    }
};

void ExpectPlainEqualsTables(const ConvertTables& t, YCCKernel kernel) {
    const PhotoCDRowKernels& plain = PhotoCDRowFamily().variants()[0].table;
    uint8_t y[256], c1[256], c2[256], out[4 * 256];
    for (int c = 0; c < 256; ++c)
        c2[c] = static_cast<uint8_t>(c);
    for (int luma = 0; luma < 256; ++luma) {
        std::fill(std::begin(y), std::end(y), static_cast<uint8_t>(luma));
        for (int blue = 0; blue < 256; ++blue) {
            std::fill(std::begin(c1), std::end(c1), static_cast<uint8_t>(blue));
            (plain.*kernel)(out, y, c1, c2, 256);
            for (int red = 0; red < 256; ++red)
                if (LoadBE32(out + 4 * red) != ConvertPixel(t, luma, blue, red))
                    FAIL() << luma << "," << blue << "," << red << ": " << std::hex << LoadBE32(out + 4 * red)
                           << " against " << ConvertPixel(t, luma, blue, red);
        }
    }
}

TEST(PhotoCDRowKernels, PlainConversionEqualsTheTables) {
    const Tables tables;
    const ConvertTables t = tables.Convert(true);
    const PhotoCDRowKernels& plain = PhotoCDRowFamily().variants()[0].table;
    uint8_t y[256], out[256];
    FastTables fast;
    BuildFastTables(t, &fast);
    for (int luma = 0; luma < 256; ++luma)
        y[luma] = static_cast<uint8_t>(luma);
    plain.yToGrey(out, y, 256);
    EXPECT_EQ(std::vector<uint8_t>(fast.grey, fast.grey + 256), std::vector<uint8_t>(out, out + 256));
    ExpectPlainEqualsTables(t, &PhotoCDRowKernels::yccToARGB);
}

// Without the green table every pixel goes through FixMul twice (a 128-bit division each).
TEST(PhotoCDRowKernels, ReleaseOnlyPlainFixMulConversionEqualsTheArithmetic) {
    const Tables tables;
    ExpectPlainEqualsTables(tables.Convert(false), &PhotoCDRowKernels::yccToARGBFixMul);
}

// Every vector conversion equals the plain one at every luma, C1 and C2 (the vector forms split the
// fixed-point products into whole and fractional parts; a wrong split shows only at some values).
TEST(PhotoCDRowKernels, ReleaseOnlyEveryConversionEqualsThePlainOneAtEverySample) {
    const auto variants = PhotoCDRowFamily().variants();
    const PhotoCDRowKernels& plain = variants[0].table;
    std::vector<uint8_t> y(65536), c1(65536), c2(65536), want(4 * 65536), got(4 * 65536);
    for (int i = 0; i < 65536; ++i) {
        c1[i] = static_cast<uint8_t>(i >> 8);
        c2[i] = static_cast<uint8_t>(i);
    }
    for (int luma = 0; luma < 256; ++luma) {
        std::fill(y.begin(), y.end(), static_cast<uint8_t>(luma));
        for (const YCCKernel kernel : {&PhotoCDRowKernels::yccToARGB, &PhotoCDRowKernels::yccToARGBFixMul}) {
            (plain.*kernel)(want.data(), y.data(), c1.data(), c2.data(), 65536);
            for (size_t v = 1; v < variants.size(); ++v) {
                if (!KernelVariantRunsHere("Photo CD rows", variants[v])) continue;
                (variants[v].table.*kernel)(got.data(), y.data(), c1.data(), c2.data(), 65536);
                ASSERT_EQ(want, got) << variants[v].name << " at luma " << luma
                                     << (kernel == &PhotoCDRowKernels::yccToARGB ? "" : " (FixMul)");
            }
        }
    }
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(PhotoCDRowFamily())};
}  // namespace
