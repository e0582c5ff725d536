// The 4:1:0 chroma upsampling rows: each vector variant against the plain one, byte for byte, on random
// samples of many widths and misalignments. The buffers hold exactly the row's bytes, so that the
// sanitizer build sees a read or write past them.
#include <gtest/gtest.h>

#include "codecs/base/transfer/yuv410_upsample.h"
#include "tests/support/kernel_check.h"

namespace {

TEST(YUV410UpsampleKernels, EveryVariantMatchesThePlainOne) {
    KernelCheck<YUV410UpsampleKernels> doubling;
    doubling.name = "double a row";
    doubling.make = [](std::mt19937& rng, size_t count, size_t misalign) {
        const size_t width = count > 0 ? count : 1;
        KernelData d;
        d.count = width;
        d.in.emplace_back(2 * width, misalign);
        d.in[0].Fill(rng);
        d.out.emplace_back(2 * width, misalign + 1);
        d.out[0].Fill(rng);
        return d;
    };
    doubling.run = [](const YUV410UpsampleKernels& t, KernelData& d) {
        t.doubleRow(d.in[0].data(), static_cast<int32_t>(d.count), d.out[0].data());
    };
    KernelCheck<YUV410UpsampleKernels> mean;
    mean.name = "mean of two rows";
    mean.make = [](std::mt19937& rng, size_t count, size_t misalign) {
        KernelData d;
        d.count = count;
        d.in.emplace_back(count, misalign);
        d.in.emplace_back(count, misalign + 2);
        d.in[0].Fill(rng);
        d.in[1].Fill(rng);
        d.out.emplace_back(count, misalign + 1);
        d.out[0].Fill(rng);
        return d;
    };
    mean.run = [](const YUV410UpsampleKernels& t, KernelData& d) {
        t.meanRows(d.in[0].data(), d.in[1].data(), static_cast<int32_t>(d.count), d.out[0].data());
    };
    const std::vector<KernelCheck<YUV410UpsampleKernels>> checks = {doubling, mean};
    CheckKernelFamily<YUV410UpsampleKernels>(YUV410UpsampleFamily(), checks);
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(YUV410UpsampleFamily())};
}  // namespace
