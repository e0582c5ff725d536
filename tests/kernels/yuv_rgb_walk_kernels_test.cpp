// The unscaled-width ARGB walk of the YUV converters: each vector variant against the plain one, byte for
// byte, on random samples, tables and dither, with restart limits that stop a run inside the row.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/base/transfer/yuv_rgb_walk.h"
#include "tests/support/kernel_check.h"

namespace {

// Buffers: 0 luma, 1 Cb, 2 Cr, 3 the pin table, 4 the four chroma tables, 5 dither; outputs: 0 the pixels,
// 1 the walk's report (groups run, offsets, dither and output moved).
constexpr size_t kPinSize = 2560, kPinZero = 1024;  // as the scaling codec lays its pin table out
constexpr size_t kChromaEntries = 560, kChromaZero = 24 + 128;

KernelCheck<YUVWalkKernels> WalkCheck(const char* name, YUVWalkProc YUVWalkKernels::*proc, int lumaStep,
                                      int chromaStep) {
    KernelCheck<YUVWalkKernels> c;
    c.name = name;
    c.make = [lumaStep, chromaStep](std::mt19937& rng, size_t count, size_t misalign) {
        // `count` groups of two pixels.
        KernelData d;
        d.count = count;
        d.in.emplace_back(count * 2 * lumaStep + 16, misalign);
        d.in.emplace_back(count * chromaStep + 16, misalign);
        d.in.emplace_back(count * chromaStep + 16, misalign + 1);
        d.in.emplace_back(kPinSize, 0);
        d.in.emplace_back(4 * kChromaEntries * 2, 0);
        d.in.emplace_back(count * 2 + 16, misalign);
        for (KernelBuffer& b : d.in)
            b.Fill(rng);
        // Contributions within +-300 and dither within 0..48 keep every pin index inside the table.
        auto* tables = reinterpret_cast<int16_t*>(d.in[4].data());
        for (size_t i = 0; i < 4 * kChromaEntries; ++i)
            tables[i] = static_cast<int16_t>(static_cast<int>(rng() % 601) - 300);
        for (size_t i = 0; i < d.in[5].size(); ++i)
            d.in[5].data()[i] = static_cast<uint8_t>(rng() % 49);
        d.out.emplace_back(count * 8, misalign);
        d.out.emplace_back(64, 0);
        d.out[0].Fill(rng);
        std::memset(d.out[1].data(), 0, 64);
        return d;
    };
    c.run = [proc](const YUVWalkKernels& t, KernelData& d) {
        const auto* tables = reinterpret_cast<const int16_t*>(d.in[4].data());
        // A limit some way into the dither, so that some runs stop before their groups are done.
        const size_t limitAt = d.count * 2 * 3 / 4 + 5;
        YUVWalkRecord w{d.in[3].data() + kPinZero - 24,
                        tables + kChromaZero,
                        tables + kChromaEntries + kChromaZero,
                        tables + 2 * kChromaEntries + kChromaZero,
                        tables + 3 * kChromaEntries + kChromaZero,
                        d.in[0].data(),
                        d.in[1].data(),
                        d.in[2].data(),
                        0,
                        0,
                        d.in[5].data(),
                        d.in[5].data() + limitAt,
                        d.out[0].data()};
        const int32_t ran = (t.*proc)(&w, static_cast<int32_t>(d.count));
        const int64_t report[5] = {ran, w.lumaAt, w.chromaAt, w.dither - d.in[5].data(),
                                   w.out - d.out[0].data()};
        std::memcpy(d.out[1].data(), report, sizeof report);
    };
    c.timingCount = 960;  // a 1080p row
    return c;
}

TEST(YUVWalkKernels, EveryVariantMatchesThePlainOne) {
    const std::vector<KernelCheck<YUVWalkKernels>> checks = {
        WalkCheck("4:1:0", &YUVWalkKernels::k410, 2, 1),
        WalkCheck("4:2:0", &YUVWalkKernels::k420, 1, 1),
        WalkCheck("4:2:2 unsigned", &YUVWalkKernels::k422Unsigned, 2, 4),
        WalkCheck("4:2:2 signed", &YUVWalkKernels::k422Signed, 2, 4),
    };
    CheckKernelFamily<YUVWalkKernels>(YUVWalkFamily(), checks);
}

}  // namespace
