// The pinning walk of the unscaled-width converters into planar 'y420': each vector variant against the
// plain one, byte for byte, on random samples and pin ranges, with and without block chroma. The buffers
// hold exactly the bytes of `count` pixel pairs, so that the sanitizer build sees a load past them.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/base/transfer/yuv_planar_walk.h"
#include "tests/support/kernel_check.h"

namespace {

// Buffers: 0 luma, 1 and 2 the two Cb rows, 3 and 4 the two Cr rows, 5 the pin ranges; outputs: 0 luma,
// 1 Cb, 2 Cr, 3 the walk's report (pairs run, offsets and outputs moved).
KernelCheck<YUVPlanarWalkKernels> WalkCheck(const char* name, YUVPlanarWalkProc YUVPlanarWalkKernels::*proc,
                                            int lumaStep, int chromaStep, bool chroma) {
    KernelCheck<YUVPlanarWalkKernels> c;
    c.name = name;
    c.make = [lumaStep, chromaStep](std::mt19937& rng, size_t count, size_t misalign) {
        KernelData d;
        d.count = count;
        d.in.emplace_back(count * 2 * lumaStep, misalign);
        for (int k = 0; k < 4; ++k)
            d.in.emplace_back(count * chromaStep, misalign + k);
        d.in.emplace_back(4, 0);
        for (KernelBuffer& b : d.in)
            b.Fill(rng);
        // Ranges as the tables give them (16..235 and 16..240 the usual ones), low at most high.
        uint8_t* range = d.in[5].data();
        if (range[0] > range[1]) std::swap(range[0], range[1]);
        if (range[2] > range[3]) std::swap(range[2], range[3]);
        d.out.emplace_back(count * 2, misalign);
        d.out.emplace_back(count, misalign);
        d.out.emplace_back(count, misalign);
        d.out.emplace_back(64, 0);
        for (KernelBuffer& b : d.out)
            b.Fill(rng);
        std::memset(d.out[3].data(), 0, 64);
        return d;
    };
    c.run = [proc, chroma](const YUVPlanarWalkKernels& t, KernelData& d) {
        const uint8_t* range = d.in[5].data();
        YUVPlanarWalkRecord w{d.in[0].data(),
                              0,
                              d.out[0].data(),
                              d.in[1].data(),
                              d.in[2].data(),
                              d.in[3].data(),
                              d.in[4].data(),
                              0,
                              chroma ? d.out[1].data() : nullptr,
                              d.out[2].data(),
                              range[0],
                              range[1],
                              range[2],
                              range[3]};
        const int32_t ran = (t.*proc)(&w, static_cast<int32_t>(d.count));
        const int64_t report[5] = {ran, w.lumaAt, w.chromaAt, w.out - d.out[0].data(),
                                   chroma ? w.cbOut - d.out[1].data() : 0};
        std::memcpy(d.out[3].data(), report, sizeof report);
    };
    c.timingCount = 960;  // a 1080p row
    return c;
}

TEST(YUVPlanarWalkKernels, EveryVariantMatchesThePlainOne) {
    const std::vector<KernelCheck<YUVPlanarWalkKernels>> checks = {
        WalkCheck("4:2:0 with chroma", &YUVPlanarWalkKernels::k420, 1, 1, true),
        WalkCheck("4:2:0 luma only", &YUVPlanarWalkKernels::k420, 1, 1, false),
        WalkCheck("4:2:2 with chroma", &YUVPlanarWalkKernels::k422Unsigned, 2, 4, true),
        WalkCheck("4:2:2 luma only", &YUVPlanarWalkKernels::k422Unsigned, 2, 4, false),
    };
    CheckKernelFamily<YUVPlanarWalkKernels>(YUVPlanarWalkFamily(), checks);
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(YUVPlanarWalkFamily())};
}  // namespace
