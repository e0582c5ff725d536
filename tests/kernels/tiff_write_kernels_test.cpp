// The TIFF writer's row kernels, each vector variant against the plain one, and the plain one on known
// pixels.
#include <gtest/gtest.h>

#include "codecs/image/tiff/tiff_write_kernels.h"
#include "tests/support/kernel_check.h"

namespace {

using Row = void (*)(const uint8_t*, uint8_t*, size_t);

KernelCheck<TIFFWriteKernels> RowCheck(const char* name, size_t outBytes, Row TIFFWriteKernels::*kernel) {
    KernelCheck<TIFFWriteKernels> c;
    c.name = name;
    c.make = [outBytes](std::mt19937& rng, size_t count, size_t misalign) {
        KernelData d;
        d.count = count;
        d.in.emplace_back(count * 4, misalign);
        d.out.emplace_back(count * outBytes, misalign + 1);
        d.in[0].Fill(rng);
        d.out[0].Fill(rng);
        return d;
    };
    c.run = [kernel](const TIFFWriteKernels& t, KernelData& d) {
        (t.*kernel)(d.in[0].data(), d.out[0].data(), d.count);
    };
    return c;
}

TEST(TIFFWriteKernels, EveryVariantMatchesThePlainOne) {
    const std::vector<KernelCheck<TIFFWriteKernels>> checks = {
        RowCheck("argbToRGB", 3, &TIFFWriteKernels::argbToRGB),
        RowCheck("argbToRGBA", 4, &TIFFWriteKernels::argbToRGBA)};
    CheckKernelFamily<TIFFWriteKernels>(TIFFWriteRowFamily(), checks);
}

TEST(TIFFWriteKernels, PlainVariantOrdersTheSamples) {
    const TIFFWriteKernels& plain = TIFFWriteRowFamily().variants()[0].table;
    const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out[8] = {};
    plain.argbToRGB(src, out, 2);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{2, 3, 4, 6, 7, 8}));
    plain.argbToRGBA(src, out, 2);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{2, 3, 4, 1, 6, 7, 8, 5}));
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(TIFFWriteRowFamily())};
}  // namespace
