// The PNG compressor's row kernels, each vector variant against the plain one: the four filters at the
// pixel distances of grey, RGB, RGBA and 16-bit RGBA samples, the sum, and ARGB into RGB.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codecs/image/png/png_row_kernels.h"
#include "tests/support/kernel_check.h"

namespace {

// Rows of `count` bytes, drawn from few values (so that Paeth's ties, -128 and the wrap-arounds occur),
// filtered from the first whole pixel on.
KernelCheck<PNGRowKernels> FilterCheck(const char* name, PNGRowKernels::Filter PNGRowKernels::*filter,
                                       uint32_t distance) {
    KernelCheck<PNGRowKernels> c;
    c.name = name;
    c.make = [](std::mt19937& rng, size_t count, size_t misalign) {
        static const uint8_t kValues[] = {0, 1, 2, 64, 127, 128, 129, 200, 254, 255, 17, 90};
        KernelData d;
        d.count = count;
        d.in.emplace_back(count, misalign);
        d.in.emplace_back(count, misalign + 2);
        for (KernelBuffer& b : d.in)
            for (size_t i = 0; i < b.size(); ++i)
                b.data()[i] = kValues[rng() % sizeof kValues];
        d.out.emplace_back(count, misalign + 1);
        d.out[0].Fill(rng);
        return d;
    };
    c.run = [filter, distance](const PNGRowKernels& k, KernelData& d) {
        const auto n = static_cast<uint32_t>(d.count);
        const uint32_t from = filter == &PNGRowKernels::up ? 0 : distance;
        (k.*filter)(d.in[0].data(), d.in[1].data(), from, n, distance, d.out[0].data());
    };
    return c;
}

TEST(PNGRowKernels, EveryVariantMatchesThePlainOne) {
    std::vector<KernelCheck<PNGRowKernels>> checks;
    for (uint32_t distance : {1u, 3u, 4u, 8u}) {
        checks.push_back(FilterCheck("sub", &PNGRowKernels::sub, distance));
        checks.push_back(FilterCheck("average", &PNGRowKernels::average, distance));
        checks.push_back(FilterCheck("paeth", &PNGRowKernels::paeth, distance));
    }
    checks.push_back(FilterCheck("up", &PNGRowKernels::up, 3));
    KernelCheck<PNGRowKernels> cost;
    cost.name = "cost";
    cost.make = [](std::mt19937& rng, size_t count, size_t misalign) {
        KernelData d;
        d.count = count;
        d.in.emplace_back(count, misalign);
        d.in[0].Fill(rng);
        d.out.emplace_back(4, 0);
        return d;
    };
    cost.run = [](const PNGRowKernels& k, KernelData& d) {
        const uint32_t sum = k.cost(d.in[0].data(), static_cast<uint32_t>(d.count));
        std::memcpy(d.out[0].data(), &sum, 4);
    };
    checks.push_back(cost);
    KernelCheck<PNGRowKernels> rgb;
    rgb.name = "argbToRGB";
    rgb.make = [](std::mt19937& rng, size_t count, size_t misalign) {
        KernelData d;
        d.count = count;
        d.in.emplace_back(4 * count, misalign);
        d.in[0].Fill(rng);
        d.out.emplace_back(3 * count, misalign + 1);
        d.out[0].Fill(rng);
        return d;
    };
    rgb.run = [](const PNGRowKernels& k, KernelData& d) { k.argbToRGB(d.in[0].data(), d.out[0].data(), d.count); };
    checks.push_back(rgb);
    CheckKernelFamily<PNGRowKernels>(PNGRowFamily(), checks);
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(PNGRowFamily())};
}  // namespace
