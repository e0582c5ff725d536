// The H.263 post-filters' hot loops: the SSE2 variant against the plain one, byte for byte, on
// planes of odd widths and heights (tails the vector loops leave to the plain edge filter), with
// quantisers on both sides of the filters' thresholds, over random and over low-contrast samples
// (where the median's threshold and the edge filter's clamps both act).
#include <gtest/gtest.h>

#include <algorithm>

#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/h263/h263_filters.h"
#include "tests/support/kernel_check.h"

namespace {

// Each element a plane of up to 72 x 53 samples with two rows and columns of border on every
// side, rows of 80 bytes, and its quantiser map of 22 x 18 bytes.
constexpr size_t kStride = 80, kPlane = 57 * kStride, kMap = 22 * 18;

struct Shape {
    int32_t width, height;
};
Shape ShapeOf(size_t e) {
    return {static_cast<int32_t>(16 + (e * 23) % 57), static_cast<int32_t>(5 + (e * 13) % 49)};
}

KernelCheck<H263FilterKernels> Planes(const char* name, bool lowContrast, int32_t shift) {
    KernelCheck<H263FilterKernels> k;
    k.name = name;
    k.timingCount = 32;
    k.make = [lowContrast](std::mt19937& rng, size_t count, size_t misalign) {
        KernelData d;
        d.count = std::clamp<size_t>(count, 1, 32);
        d.in.emplace_back(d.count * kMap, misalign);
        d.in[0].Fill(rng);
        for (size_t i = 0; i < d.in[0].size(); ++i) d.in[0].data()[i] = static_cast<uint8_t>(1 + d.in[0].data()[i] % 31);
        d.out.emplace_back(d.count * kPlane, misalign);
        d.out[0].Fill(rng);
        if (lowContrast)
            for (size_t i = 0; i < d.out[0].size(); ++i)
                d.out[0].data()[i] = static_cast<uint8_t>(96 + (d.out[0].data()[i] & 31));
        return d;
    };
    static SundryTables* sundry = nullptr;
    if (!sundry) {
        EXPECT_EQ(InitSundryTables(&sundry, kH26xDecoderMode), kErrNone);
    }
    k.run = [shift](const H263FilterKernels& t, KernelData& d) {
        for (size_t e = 0; e < d.count; ++e) {
            const Shape s = ShapeOf(e);
            uint8_t* plane = d.out[0].data() + e * kPlane + 2 * kStride + 2;
            const uint8_t* map = d.in[0].data() + e * kMap;
            t.horizontalEdges(plane, s.width, s.height, kStride, map, sundry->abs, shift);
            t.verticalEdges(plane, s.width, s.height, kStride, map, sundry->abs, shift);
            for (int32_t y = 0; y + 16 <= s.height; y += 16)
                for (int32_t x = 0; x + 16 <= s.width; x += 16) t.median16(plane + y * kStride + x, kStride);
        }
    };
    return k;
}

TEST(H263FilterKernels, EveryVariantMatchesThePlainOne) {
    const std::vector<KernelCheck<H263FilterKernels>> checks = {
        Planes("luma, random", false, 4), Planes("luma, low contrast", true, 4), Planes("chroma, random", false, 3),
        Planes("chroma, low contrast", true, 3)};
    CheckKernelFamily<H263FilterKernels>(H263FilterFamily(), checks);
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(H263FilterFamily())};
}  // namespace
