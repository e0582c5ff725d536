// The anisotropic diffusion pre-filter: the weight table, the data step's weights, an
// independent implementation that runs the phases one after another over the whole picture
// (equal to the wavefront for two phases and more), the edge cases of the phase list, and
// the precompressor's kappa rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "codecs/h264/encoder/analysis/diffusion_filter.h"
#include "codecs/h264/encoder/analysis/precompressor.h"

namespace {

using namespace h264;

// One phase over the whole picture: weights of lines 1 .. H-2 from the input, then every
// line averaged with the clamped rows, into a new plane.
std::vector<uint8_t> ReferencePhase(const std::vector<uint8_t>& in, int w, int h, bool gradient, uint16_t kappa,
                                    bool inPlace = false) {
    std::vector<uint16_t> c(static_cast<size_t>(w) * h, 0);
    auto I = [&](int y, int x) { return static_cast<int>(in[static_cast<size_t>(y) * w + x]); };
    for (int y = 1; y <= h - 2; ++y) {
        for (int x = 1; x <= w - 2; ++x) {
            int v = kappa;
            if (gradient) {
                const int gx = (I(y - 1, x + 1) + 2 * I(y, x + 1) + I(y + 1, x + 1)) -
                               (I(y - 1, x - 1) + 2 * I(y, x - 1) + I(y + 1, x - 1));
                const int gy = (I(y - 1, x - 1) + 2 * I(y - 1, x) + I(y - 1, x + 1)) -
                               (I(y + 1, x - 1) + 2 * I(y + 1, x) + I(y + 1, x + 1));
                v = 16384 / (std::abs(gx) + std::abs(gy) + 8);
            }
            c[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(v);
        }
        c[static_cast<size_t>(y) * w] = gradient ? c[static_cast<size_t>(y) * w + 1] : kappa;
        c[static_cast<size_t>(y) * w + w - 1] = gradient ? c[static_cast<size_t>(y) * w + w - 2] : kappa;
    }
    auto R = [](uint32_t v) { return (v + 128) & ~0xFFu; };
    std::vector<uint8_t> out(in.size());
    // In place, each line reads the lines above it as already filtered.
    std::vector<uint8_t> source = in;
    auto S = [&](int y, int x) { return static_cast<uint32_t>(source[static_cast<size_t>(y) * w + x]); };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t sum = 0, weights = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (x + dx < 0 || x + dx >= w) continue;
                    const int cy = std::clamp(y + dy, 1, h - 2), dyy = std::clamp(y + dy, 0, h - 1);
                    const uint32_t cq = c[static_cast<size_t>(cy) * w + x + dx];
                    sum += R(cq * S(dyy, x + dx));
                    weights += cq;
                }
            sum += R((32768 - weights) * S(y, x));
            out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((sum + 16384) >> 15);
        }
        if (inPlace) std::copy_n(out.begin() + static_cast<ptrdiff_t>(y) * w, w, source.begin() + static_cast<ptrdiff_t>(y) * w);
    }
    return out;
}

struct Plane {
    int w, h, stride;
    std::vector<uint8_t> data;
    Plane(int w_, int h_, int stride_) : w(w_), h(h_), stride(stride_), data(static_cast<size_t>(stride_) * h_, 0) {}
    std::vector<uint8_t> Packed() const {
        std::vector<uint8_t> p(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            std::copy_n(data.begin() + static_cast<ptrdiff_t>(y) * stride, w, p.begin() + static_cast<ptrdiff_t>(y) * w);
        return p;
    }
};

Plane RandomPlane(int w, int h, int stride, uint32_t seed) {
    Plane p(w, h, stride);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)  // smooth areas, edges and noise
            p.data[static_cast<size_t>(y) * stride + x] =
                static_cast<uint8_t>(((x / 9 + y / 7) % 2 ? 200 : 40) + static_cast<int>(rng() % 31) - 15);
    return p;
}

TEST(DiffusionFilter, WeightTableAndTheDataStepsWeights) {
    EXPECT_EQ(diffusion_lookup[0], 2048);
    EXPECT_EQ(diffusion_lookup[8], 1024);
    EXPECT_EQ(diffusion_lookup[1530], 10);
    // A step of 255: the weight next to the edge is 16384 / (8 + 1020).
    const uint8_t l0[6] = {0, 0, 0, 255, 255, 255};
    const uint8_t* lines[3] = {l0, l0, l0};
    uint16_t c[6];
    DiffusionFilter::diffusion_line_coeff_(lines, c, 6);
    EXPECT_EQ(c[2], 15);
    EXPECT_EQ(c[3], 15);
    EXPECT_EQ(c[1], 2048);
    EXPECT_EQ(c[0], c[1]);
    EXPECT_EQ(c[5], c[4]);
    // Kappa 2048: each neighbour 1/16, the centre 1/2.
    uint16_t k[5];
    DiffusionFilter::diffusion_set_coeff_(2048, k, 5);
    const uint16_t* cs[3] = {k, k, k};
    const uint8_t zero[5] = {0, 0, 0, 0, 0}, impulse[5] = {0, 0, 160, 0, 0};
    const uint8_t* d[3] = {zero, impulse, zero};
    uint8_t out[5];
    DiffusionFilter::diffusion_line_data_(cs, d, out, 5);
    EXPECT_EQ(out[2], 80);
    EXPECT_EQ(out[1], 10);
    EXPECT_EQ(out[3], 10);
    EXPECT_EQ(out[0], 0);
}

// Two phases and more: the wavefront equals the phases run one after another.
TEST(DiffusionFilter, WavefrontEqualsThePhasesOneAfterAnother) {
    struct Case {
        uint8_t mode;
        std::vector<uint16_t> kappas;  // ends with 0
    };
    const Case cases[] = {
        {2, {0}}, {1, {300, 0}}, {0, {10, 2048, 0}}, {3, {0}}, {2, {500, 700, 0}}, {1, {1000, 11, 2048, 64, 0}},
    };
    const int sizes[][3] = {{64, 48, 80}, {48, 32, 48}, {17, 5, 20}};
    for (const auto& sz : sizes)
        for (const Case& c : cases) {
            Plane p = RandomPlane(sz[0], sz[1], sz[2], static_cast<uint32_t>(sz[0] + c.mode));
            std::vector<uint8_t> expect = p.Packed();
            for (int i = 0; i < c.mode; ++i) expect = ReferencePhase(expect, sz[0], sz[1], true, 0);
            for (size_t j = 0; c.kappas[j] != 0; ++j) expect = ReferencePhase(expect, sz[0], sz[1], false, c.kappas[j]);
            DiffusionFilter f;
            ASSERT_EQ(f.Allocate(sz[2], sz[1]), 0);
            f.diffusion_main_(p.data.data(), sz[0], sz[1], sz[2], c.mode, c.kappas.data());
            EXPECT_EQ(p.Packed(), expect) << sz[0] << "x" << sz[1] << " mode " << int(c.mode);
            // The samples beyond the width are not touched.
            for (int y = 0; y < sz[1]; ++y)
                for (int x = sz[0]; x < sz[2]; ++x) EXPECT_EQ(p.data[static_cast<size_t>(y) * sz[2] + x], 0);
        }
}

// One phase averages in place: each line's upper neighbours are already filtered, while
// its weights come from unfiltered lines.
TEST(DiffusionFilter, ASinglePhaseFiltersInPlace) {
    const struct {
        uint8_t mode;
        uint16_t kappa;
    } cases[] = {{1, 0}, {0, 700}};
    for (const auto& c : cases) {
        const int w = 32, h = 24;
        Plane p = RandomPlane(w, h, 40, 3);
        const std::vector<uint8_t> in = p.Packed();
        DiffusionFilter f;
        ASSERT_EQ(f.Allocate(40, h), 0);
        const uint16_t list[2] = {c.kappa, 0};
        f.diffusion_main_(p.data.data(), w, h, 40, c.mode, list);
        EXPECT_EQ(p.Packed(), ReferencePhase(in, w, h, c.mode == 1, c.kappa, true)) << int(c.mode);
        EXPECT_NE(p.Packed(), ReferencePhase(in, w, h, c.mode == 1, c.kappa, false)) << int(c.mode);
    }
}

TEST(DiffusionFilter, PhaseListEdgeCases) {
    const int w = 32, h = 16;
    DiffusionFilter f;
    ASSERT_EQ(f.Allocate(w, h), 0);
    // A uniform plane is unchanged by any number of phases.
    Plane u(w, h, w);
    std::fill(u.data.begin(), u.data.end(), 117);
    const uint16_t many[] = {2048, 10, 500, 0};
    f.diffusion_main_(u.data.data(), w, h, w, 3, many);
    EXPECT_TRUE(std::all_of(u.data.begin(), u.data.end(), [](uint8_t v) { return v == 117; }));
    // Mode 0 with the list the precompressor builds for kappa 9: no phase.
    Plane p = RandomPlane(w, h, w, 9);
    const std::vector<uint8_t> before = p.data;
    uint16_t list[kDiffusionMaxIterations + 1];
    EXPECT_EQ(PrecompKappaList(4, 9, list), 4u);
    f.diffusion_main_(p.data.data(), w, h, w, 0, list);
    EXPECT_EQ(p.data, before);
    // A first entry of 2049 counts no constant phase.
    const uint16_t over[] = {2049, 100, 0};
    f.diffusion_main_(p.data.data(), w, h, w, 0, over);
    EXPECT_EQ(p.data, before);
    // Work buffers too small for the plane: nothing is done.
    DiffusionFilter small;
    ASSERT_EQ(small.Allocate(8, 8), 0);
    small.diffusion_main_(p.data.data(), w, h, w, 2, list);
    EXPECT_EQ(p.data, before);
}

TEST(DiffusionFilter, PrecompressorKappaRules) {
    struct {
        uint8_t iterations;
        uint16_t kappa;
        uint32_t count;
        uint16_t value;
    } lists[] = {{3, 5, 3, 0}, {3, 3000, 3, 2048}, {11, 100, 10, 100}, {0, 100, 0, 0}, {2, 10, 2, 10}};
    for (const auto& r : lists) {
        uint16_t list[kDiffusionMaxIterations + 1];
        ASSERT_EQ(PrecompKappaList(r.iterations, r.kappa, list), r.count);
        for (uint32_t i = 0; i < r.count; ++i) EXPECT_EQ(list[i], r.value);
        EXPECT_EQ(list[r.count], 0);
    }
    const struct {
        uint32_t hint;
        uint16_t kappa;
    } adaptive[] = {{0, 0}, {363, 0}, {364, 0}, {367, 3}, {399, 408}, {400, 427}, {1000, 1343}, {2000, 2048}};
    for (const auto& r : adaptive) EXPECT_EQ(PrecompAdaptiveKappa(r.hint), r.kappa) << r.hint;
}

}  // namespace
