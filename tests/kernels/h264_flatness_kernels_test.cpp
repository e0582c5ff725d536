// The H.264 compressor's flatness kernels, each vector variant against the plain one: a row of
// `count` macroblocks, each of random bytes, a smooth field with small noise, steps or the extremes
// (so that every cost class and both chroma answers occur), the row ending where its buffer does;
// and the sums of two rows that the pictures' correlation is made of.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/h264/encoder/analysis/flatness_kernels.h"
#include "tests/support/kernel_check.h"

namespace {

using h264::FlatnessKernels;

// One macroblock's samples (16 wide, `rows` high) at `at`, of a kind chosen at random.
void FillMacroblock(std::mt19937& rng, uint8_t* at, size_t stride, int rows) {
    const int kind = static_cast<int>(rng() % 4), base = static_cast<int>(rng() % 256),
              spread = 1 + static_cast<int>(rng() % 16);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int i = y * 16 + x;
            int v;
            switch (kind) {
                case 0: v = static_cast<int>(rng() % 256); break;
                case 1: v = std::clamp(base + static_cast<int>(rng() % spread) - spread / 2, 0, 255); break;
                case 2: v = i % 3 == 0 ? base : (base + 7 * spread) % 256; break;
                default: v = rng() % 2 ? 0 : 255; break;
            }
            at[static_cast<size_t>(y) * stride + x] = static_cast<uint8_t>(v);
        }
    }
}

// Buffers: 0 luma (16 rows), 1 chroma (8 rows of Cb Cr bytes); outputs: 0 the four costs per
// macroblock, 1 its chroma answer.
KernelCheck<FlatnessKernels> FlatnessCheck() {
    KernelCheck<FlatnessKernels> c;
    c.name = "luma costs and chroma flatness";
    c.make = [](std::mt19937& rng, size_t elements, size_t misalign) {
        // Macroblocks are independent: past a few dozen in a row, more only take longer.
        const size_t count = std::min<size_t>(elements, 37 + elements % 31);
        KernelData d;
        d.count = count;
        const size_t stride = 16 * std::max<size_t>(count, 1) + misalign;
        d.in.emplace_back(15 * stride + 16 * count, misalign);
        d.in.emplace_back(7 * stride + 16 * count, misalign);
        for (size_t m = 0; m < count; ++m) {
            FillMacroblock(rng, d.in[0].data() + 16 * m, stride, 16);
            FillMacroblock(rng, d.in[1].data() + 16 * m, stride, 8);
        }
        d.out.emplace_back(16 * count, 0);
        d.out.emplace_back(count, 0);
        for (KernelBuffer& b : d.out)
            b.Fill(rng);
        return d;
    };
    c.run = [](const FlatnessKernels& k, KernelData& d) {
        // The stride, from the luma buffer's size: 15 strides and the last row.
        const auto s = static_cast<int32_t>((d.in[0].size() - 16 * d.count) / 15);
        for (size_t m = 0; m < d.count; ++m) {
            uint32_t costs[4];
            k.lumaCosts(d.in[0].data() + 16 * m, s, costs);
            std::memcpy(d.out[0].data() + 16 * m, costs, sizeof costs);
            d.out[1].data()[m] = static_cast<uint8_t>(k.chromaFlat(d.in[1].data() + 16 * m, s));
        }
    };
    c.timingCount = 120;  // a 1080p macroblock row
    return c;
}

// Buffers: 0 and 1 a row each of `elements` samples (random, with runs of 0 and 255); output:
// the five sums, which start from random values (the kernel adds to them).
KernelCheck<FlatnessKernels> CorrelationCheck() {
    KernelCheck<FlatnessKernels> c;
    c.name = "correlation sums of a row";
    c.make = [](std::mt19937& rng, size_t elements, size_t misalign) {
        KernelData d;
        d.count = elements;
        for (int k = 0; k < 2; ++k) {
            d.in.emplace_back(elements, misalign);
            d.in[k].Fill(rng);
            for (size_t i = 0; i < elements; ++i)
                if (i % 37 < 9) d.in[k].data()[i] = i % 2 == 0 ? 255 : 0;
        }
        d.out.emplace_back(5 * sizeof(uint64_t), 0);
        d.out[0].Fill(rng);
        return d;
    };
    c.run = [](const FlatnessKernels& k, KernelData& d) {
        uint64_t sums[5];
        std::memcpy(sums, d.out[0].data(), sizeof sums);
        k.correlationSums(d.in[0].data(), d.in[1].data(), static_cast<int32_t>(d.count), sums);
        std::memcpy(d.out[0].data(), sums, sizeof sums);
    };
    c.timingCount = 1920;  // a 1080p row
    return c;
}

// A row of 70,000 samples of 255 (past the 4096 steps of 16 a vector kernel sums in 32 bits) and
// of 0 against 255: the sums as stated, on every variant this processor runs.
TEST(FlatnessKernels, LongRowsGiveTheirStatedSums) {
    const int32_t n = 70000;
    const std::vector<uint8_t> white(n, 255), black(n, 0);
    for (const KernelVariant<FlatnessKernels>& v : h264::FlatnessKernelFamily().variants()) {
        if (!KernelVariantRunsHere("h264 flatness", v)) continue;
        SCOPED_TRACE(v.name);
        uint64_t sums[5] = {1, 2, 3, 4, 5};
        v.table.correlationSums(white.data(), white.data(), n, sums);
        const uint64_t w = 255ull * n, ww = 255ull * 255 * n;
        EXPECT_EQ(sums[0], 1 + w);
        EXPECT_EQ(sums[1], 2 + w);
        EXPECT_EQ(sums[2], 3 + ww);
        EXPECT_EQ(sums[3], 4 + ww);
        EXPECT_EQ(sums[4], 5 + ww);
        uint64_t other[5] = {};
        v.table.correlationSums(black.data(), white.data(), n, other);
        EXPECT_EQ(other[0], 0u);
        EXPECT_EQ(other[1], w);
        EXPECT_EQ(other[2], 0u);
        EXPECT_EQ(other[3], ww);
        EXPECT_EQ(other[4], 0u);
    }
}

TEST(FlatnessKernels, EveryVariantMatchesThePlainOne) {
    const std::vector<KernelCheck<FlatnessKernels>> checks = {FlatnessCheck(), CorrelationCheck()};
    CheckKernelFamily<FlatnessKernels>(h264::FlatnessKernelFamily(), checks);
}

const KernelFamilyCovered kCovered{h264::FlatnessKernelFamily()};

}  // namespace
