// The H.263 encoder's strip search: the SSE2 variant against the plain one on random and on
// near-flat areas (where ties decide), at odd alignments of area and source, with a timing.
#include <gtest/gtest.h>

#include <algorithm>

#include "codecs/image/h26x/h263/h263_motion.h"
#include "tests/support/kernel_check.h"

namespace {

// Each element a strip search: a 16 x 16 source block in a row of 19 bytes and a 32 x 47 area
// with rows of 53 bytes, the results written as three 32-bit words.
constexpr size_t kSrcStride = 19, kRefStride = 53, kArea = 47 * kRefStride, kSource = 16 * kSrcStride;

KernelCheck<H263SearchKernels> Strip(const char* name, bool flat, int32_t skipFirstColumn) {
    KernelCheck<H263SearchKernels> k;
    k.name = name;
    k.timingCount = 8;
    k.make = [flat](std::mt19937& rng, size_t count, size_t misalign) {
        // The kernel takes one block at a time, so a count only repeats it: at most eight blocks a run
        // still meet every alignment and both kinds of area, at a fraction of the sanitizer build's time.
        KernelData d;
        d.count = std::clamp<size_t>(count, 1, 8);
        d.in.emplace_back(d.count * (kArea + kSource), misalign);
        d.in[0].Fill(rng);
        if (flat)  // few distinct values: many equal SADs
            for (size_t i = 0; i < d.in[0].size(); ++i) d.in[0].data()[i] = static_cast<uint8_t>(100 + (d.in[0].data()[i] & 1));
        d.out.emplace_back(d.count * 12, 0);
        d.out[0].Fill(rng);
        return d;
    };
    k.run = [skipFirstColumn](const H263SearchKernels& t, KernelData& d) {
        for (size_t e = 0; e < d.count; ++e) {
            const uint8_t* area = d.in[0].data() + e * (kArea + kSource);
            const uint8_t* src = area + kArea;
            int32_t out[3];
            out[0] = t.strip(area, src, kRefStride, kSrcStride, 32, skipFirstColumn, &out[1], &out[2]);
            std::memcpy(d.out[0].data() + 12 * e, out, sizeof out);
        }
    };
    return k;
}

TEST(H263MotionKernels, EveryVariantMatchesThePlainOne) {
    const std::vector<KernelCheck<H263SearchKernels>> checks = {
        Strip("strip, random", false, 0), Strip("strip, random, first column out", false, 1),
        Strip("strip, near flat", true, 0), Strip("strip, near flat, first column out", true, 1)};
    CheckKernelFamily<H263SearchKernels>(H263SearchFamily(), checks);
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(H263SearchFamily())};
}  // namespace
