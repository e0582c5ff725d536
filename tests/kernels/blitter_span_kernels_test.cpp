// The blitter's span kernels, each vector variant against the plain one.
#include <gtest/gtest.h>

#include "codecs/base/transfer/blitter_copy.h"
#include "tests/support/kernel_check.h"

namespace {

using blit::SpanKernels;

// Random masks and patterns ride in the first input buffer, four bytes each.
std::vector<KernelCheck<SpanKernels>> SpanChecks() {
    KernelCheck<SpanKernels> copy;
    copy.name = "masked copy";
    copy.make = [](std::mt19937& rng, size_t count, size_t misalign) {
        KernelData d;
        d.count = count;
        d.in.emplace_back(8, 0);
        d.in.emplace_back(count, misalign);
        d.out.emplace_back(count, misalign + 1);
        d.in[0].Fill(rng);
        d.in[1].Fill(rng);
        d.out[0].Fill(rng);
        return d;
    };
    copy.run = [](const SpanKernels& k, KernelData& d) {
        k.maskedCopy(d.out[0].data(), d.in[1].data(), d.count, d.in[0].data(), d.in[0].data() + 4);
    };
    copy.timingCount = 1920 * 4;  // one 1080p row of 32-bit pixels
    KernelCheck<SpanKernels> fill;
    fill.name = "fill";
    fill.make = [](std::mt19937& rng, size_t count, size_t misalign) {
        KernelData d;
        d.count = count;
        d.in.emplace_back(4, 0);
        d.out.emplace_back(count, misalign);
        d.in[0].Fill(rng);
        d.out[0].Fill(rng);
        return d;
    };
    fill.run = [](const SpanKernels& k, KernelData& d) { k.fill(d.out[0].data(), d.count, d.in[0].data()); };
    fill.timingCount = 1920 * 4;
    return {copy, fill};
}

TEST(BlitterSpanKernels, EveryVariantMatchesThePlainOne) {
    CheckKernelFamily<SpanKernels>(blit::SpanKernelFamily(), SpanChecks());
}

// The plain variant itself: the masks' phase follows the byte's place in its 4-byte pixel.
TEST(BlitterSpanKernels, PlainVariantMasksEachPixel) {
    const SpanKernels& plain = blit::SpanKernelFamily().variants()[0].table;
    const uint8_t src[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    const uint8_t andMask[4] = {0x00, 0xFF, 0x0F, 0xFF}, orMask[4] = {0x80, 0x00, 0x00, 0x01};
    uint8_t out[6] = {};
    plain.maskedCopy(out, src, 6, andMask, orMask);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0x80, 0x34, 0x06, 0x79, 0x80, 0xBC}));
    const uint8_t pattern[4] = {1, 2, 3, 4};
    plain.fill(out, 6, pattern);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{1, 2, 3, 4, 1, 2}));
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(blit::SpanKernelFamily())};
}  // namespace
