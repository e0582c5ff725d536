// The byte-order kernels, each vector variant against the plain one.
#include <gtest/gtest.h>

#include "codecs/common/byte_swap.h"
#include "tests/support/kernel_check.h"

namespace {

using Swap = void (*)(const uint8_t*, uint8_t*, size_t);

// From one buffer into another, and in place (source and destination the same).
std::vector<KernelCheck<ByteSwapKernels>> SwapChecks(const char* name, size_t unit,
                                                     Swap ByteSwapKernels::*kernel) {
    KernelCheck<ByteSwapKernels> apart;
    apart.name = name;
    apart.make = [unit](std::mt19937& rng, size_t count, size_t misalign) {
        KernelData d;
        d.count = count;
        d.in.emplace_back(count * unit, misalign);
        d.out.emplace_back(count * unit, misalign + 1);  // source and destination differently aligned
        d.in[0].Fill(rng);
        d.out[0].Fill(rng);
        return d;
    };
    apart.run = [kernel](const ByteSwapKernels& t, KernelData& d) {
        (t.*kernel)(d.in[0].data(), d.out[0].data(), d.count);
    };
    KernelCheck<ByteSwapKernels> inPlace = apart;
    inPlace.name = std::string(name) + " in place";
    inPlace.make = [unit](std::mt19937& rng, size_t count, size_t misalign) {
        KernelData d;
        d.count = count;
        d.out.emplace_back(count * unit, misalign);
        d.out[0].Fill(rng);
        return d;
    };
    inPlace.run = [kernel](const ByteSwapKernels& t, KernelData& d) {
        (t.*kernel)(d.out[0].data(), d.out[0].data(), d.count);
    };
    return {apart, inPlace};
}

TEST(ByteSwapKernels, EveryVariantMatchesThePlainOne) {
    std::vector<KernelCheck<ByteSwapKernels>> checks = SwapChecks("swap16", 2, &ByteSwapKernels::swap16);
    for (auto& c : SwapChecks("swap32", 4, &ByteSwapKernels::swap32))
        checks.push_back(c);
    CheckKernelFamily<ByteSwapKernels>(ByteSwapFamily(), checks);
}

// The plain versions themselves, on units whose swapped form is known.
TEST(ByteSwapKernels, PlainVariantSwapsEachUnit) {
    const ByteSwapKernels& plain = ByteSwapFamily().variants()[0].table;
    const uint8_t src[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    uint8_t out[8] = {};
    plain.swap16(src, out, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{2, 1, 4, 3, 6, 5, 8, 7}));
    plain.swap32(src, out, 2);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(ByteSwapFamily())};
}  // namespace
