// The raw copy procedures' row kernels, each vector variant against the plain one.
#include <gtest/gtest.h>

#include "codecs/base/raw/row_kernels.h"
#include "tests/support/kernel_check.h"

namespace {

TEST(RawRowKernels, EveryVariantMatchesThePlainOne) {
    KernelCheck<raw::RawRowKernels> check;
    check.name = "rgb24 to argb";
    check.make = [](std::mt19937& rng, size_t count, size_t misalign) {
        KernelData d;
        d.count = count;
        d.in.emplace_back(count * 3, misalign);
        d.out.emplace_back(count * 4, misalign + 1);
        d.in[0].Fill(rng);
        d.out[0].Fill(rng);
        return d;
    };
    check.run = [](const raw::RawRowKernels& t, KernelData& d) {
        t.rgb24ToArgb(d.in[0].data(), d.out[0].data(), d.count);
    };
    const std::vector<KernelCheck<raw::RawRowKernels>> checks{check};
    CheckKernelFamily<raw::RawRowKernels>(raw::RawRowFamily(), checks);
}

TEST(RawRowKernels, PlainVariantWidensEachPixel) {
    const raw::RawRowKernels& plain = raw::RawRowFamily().variants()[0].table;
    const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
    uint8_t out[8] = {};
    plain.rgb24ToArgb(src, out, 2);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{0xFF, 1, 2, 3, 0xFF, 4, 5, 6}));
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(raw::RawRowFamily())};
}  // namespace
