// The H.264 deblocking kernels: each vector variant against the plain one, byte for byte, on
// random edges (smooth areas with a step across the edge, so that the sample tests pass
// and fail line by line, and areas at 0 and 255 for the clipping) with every strength
// below 4 and 4, every indexA and indexB, alpha and beta corner values, and samples left
// out (tC0 -1). The whole area around the edge is compared, so a kernel writing outside its
// six (luma) or two (chroma) lines shows too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/h264/dsp/deblock_kernels.h"
#include "tests/support/kernel_check.h"

namespace {

using namespace h264;

constexpr int kStride = 37;  // odd, and more than the 16 + 8 bytes an edge touches
constexpr int kRows = 24;

// An area whose samples differ a little from a base, with a step at the edge.
std::vector<uint8_t> Area(std::mt19937& rng, bool vertical, int edgeAt) {
    std::vector<uint8_t> a(kStride * kRows);
    const int spreads[] = {0, 1, 2, 4, 9, 40};
    const int base = static_cast<int>(rng() % 4 == 0 ? (rng() % 2) * 255 : rng() % 256);
    const int spread = spreads[rng() % 6];
    const int step = static_cast<int>(rng() % 3 == 0 ? rng() % 60 : rng() % 8) - (rng() % 2 ? 0 : 30);
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kStride; ++x) {
            const bool beyond = vertical ? x >= edgeAt : y >= edgeAt;
            int v = base + (spread ? static_cast<int>(rng() % (2 * spread + 1)) - spread : 0) +
                    (beyond ? step : 0);
            a[y * kStride + x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    }
    return a;
}

struct EdgeParams {
    int alpha, beta;
    int8_t tc0[4];
    ChromaEdgeParams chroma;
};

EdgeParams Params(std::mt19937& rng, int trial) {
    EdgeParams p{};
    // The table values by index, then corners the tables never give together.
    const int indexA = trial % 52, indexB = (trial * 7 + 3) % 52;
    p.alpha = kDeblockAlpha[indexA];
    p.beta = kDeblockBeta[indexB];
    if (trial % 13 == 0) p.alpha = 255, p.beta = 18;
    if (trial % 17 == 0) p.alpha = 0;
    if (trial % 19 == 0) p.beta = 1;
    for (int i = 0; i < 4; ++i) {
        const int bS = static_cast<int>(rng() % 4);  // 0: left out
        p.tc0[i] = static_cast<int8_t>(bS == 0 ? -1 : kDeblockTc0[indexA][bS - 1]);
    }
    for (int c = 0; c < 2; ++c) {
        const int ia = (indexA + 5 * c) % 52, ib = (indexB + 3 * c) % 52;
        p.chroma.alpha[c] = kDeblockAlpha[ia];
        p.chroma.beta[c] = kDeblockBeta[ib];
        if (trial % 13 == 0) p.chroma.alpha[c] = 255, p.chroma.beta[c] = 18;
        for (int i = 0; i < 4; ++i) {
            const int bS = static_cast<int>(rng() % 4);
            p.chroma.tc0[c][i] = static_cast<int8_t>(bS == 0 ? -1 : kDeblockTc0[ia][bS - 1]);
        }
    }
    return p;
}

enum class Slot {
    kLumaV,
    kLumaH,
    kLumaStrongV,
    kLumaStrongH,
    kChromaV,
    kChromaH,
    kChromaStrongV,
    kChromaStrongH
};

struct SlotCase {
    const char* name;
    Slot slot;
    bool vertical;
};
constexpr SlotCase kSlots[] = {
    {"luma vertical", Slot::kLumaV, true},
    {"luma horizontal", Slot::kLumaH, false},
    {"luma strong vertical", Slot::kLumaStrongV, true},
    {"luma strong horizontal", Slot::kLumaStrongH, false},
    {"chroma vertical", Slot::kChromaV, true},
    {"chroma horizontal", Slot::kChromaH, false},
    {"chroma strong vertical", Slot::kChromaStrongV, true},
    {"chroma strong horizontal", Slot::kChromaStrongH, false},
};

// The edge lies at x = 12 (vertical) or y = 8 (horizontal); its first sample at (12, 4) or
// (4, 8).
void RunEdge(const DeblockKernels& k, Slot slot, uint8_t* area, const EdgeParams& p) {
    uint8_t* v = area + 4 * kStride + 12;
    uint8_t* h = area + 8 * kStride + 4;
    switch (slot) {
        case Slot::kLumaV:
            return k.lumaV(v, kStride, p.alpha, p.beta, p.tc0);
        case Slot::kLumaH:
            return k.lumaH(h, kStride, p.alpha, p.beta, p.tc0);
        case Slot::kLumaStrongV:
            return k.lumaStrongV(v, kStride, p.alpha, p.beta);
        case Slot::kLumaStrongH:
            return k.lumaStrongH(h, kStride, p.alpha, p.beta);
        case Slot::kChromaV:
            return k.chromaV(v, kStride, &p.chroma);
        case Slot::kChromaH:
            return k.chromaH(h, kStride, &p.chroma);
        case Slot::kChromaStrongV:
            return k.chromaStrongV(v, kStride, &p.chroma);
        case Slot::kChromaStrongH:
            return k.chromaStrongH(h, kStride, &p.chroma);
    }
}

TEST(H264DeblockKernels, EveryVariantEqualsThePlainOne) {
    const auto variants = DeblockFamily().variants();
    ASSERT_EQ(variants[0].needs, 0u);
    const DeblockKernels& plain = variants[0].table;
    for (const auto& v : variants) {
        if (!KernelVariantRunsHere("h264 deblocking", v)) continue;
        for (const SlotCase& s : kSlots) {
            std::mt19937 rng(7);
            int changed = 0;
            for (int trial = 0; trial < 3000; ++trial) {
                std::vector<uint8_t> expected = Area(rng, s.vertical, s.vertical ? 12 : 8);
                std::vector<uint8_t> actual = expected;
                const std::vector<uint8_t> before = expected;
                const EdgeParams p = Params(rng, trial);
                RunEdge(plain, s.slot, expected.data(), p);
                RunEdge(v.table, s.slot, actual.data(), p);
                if (expected != before) ++changed;
                if (expected != actual) {
                    size_t i = 0;
                    while (expected[i] == actual[i])
                        ++i;
                    FAIL() << v.name << " " << s.name << " trial " << trial << ": byte (" << i % kStride
                           << ", " << i / kStride << ") is " << int(actual[i]) << ", plain "
                           << int(expected[i]);
                }
            }
            // The edges are such that the filter works on most of them.
            EXPECT_GT(changed, 1000) << s.name;
        }
    }
}

// The kernels over all edges of one direction of a macroblock, each edge off, below 4 or 4
// with its own parameters, against the plain ones. With the first edge off the macroblock
// starts the allocation, so a kernel reading before it shows under the sanitizers.
TEST(H264DeblockKernels, EdgeSetsEqualThePlainOnes) {
    struct Case {
        const char* name;
        bool luma, vertical;
        int x, y;  // where pix lies when the first edge is on
    };
    const Case cases[] = {
        {"luma vertical set", true, true, 8, 4},
        {"luma horizontal set", true, false, 4, 8},
        {"chroma vertical set", false, true, 8, 4},
        {"chroma horizontal set", false, false, 4, 8},
    };
    const auto variants = DeblockFamily().variants();
    const DeblockKernels& plain = variants[0].table;
    for (const auto& v : variants) {
        if (!KernelVariantRunsHere("h264 deblocking", v)) continue;
        for (const Case& c : cases) {
            std::mt19937 rng(11);
            int changed = 0;
            for (int trial = 0; trial < 1500; ++trial) {
                LumaEdgeSet luma{};
                ChromaEdgeSet chroma{};
                for (int e = 0; e < 4; ++e) {
                    const EdgeParams p = Params(rng, trial + 11 * e);
                    luma.kind[e] = static_cast<uint8_t>(rng() % 3);
                    luma.alpha[e] = static_cast<uint8_t>(p.alpha);
                    luma.beta[e] = static_cast<uint8_t>(p.beta);
                    std::memcpy(luma.tc0[e], p.tc0, 4);
                    if (e < 2) {
                        chroma.kind[e] = static_cast<uint8_t>(rng() % 3);
                        chroma.edge[e] = p.chroma;
                    }
                }
                if (trial % 4 == 0) luma.kind[0] = chroma.kind[0] = kDeblockEdgeOff;
                const bool firstOff =
                    c.luma ? luma.kind[0] == kDeblockEdgeOff : chroma.kind[0] == kDeblockEdgeOff;
                const int offset = firstOff ? 0 : c.y * kStride + c.x;
                std::vector<uint8_t> expected = Area(rng, c.vertical, c.vertical ? c.x : c.y);
                std::vector<uint8_t> actual = expected;
                const std::vector<uint8_t> before = expected;
                auto run = [&](const DeblockKernels& k, uint8_t* area) {
                    uint8_t* pix = area + offset;
                    if (c.luma)
                        (c.vertical ? k.lumaSetV : k.lumaSetH)(pix, kStride, &luma);
                    else
                        (c.vertical ? k.chromaSetV : k.chromaSetH)(pix, kStride, &chroma);
                };
                run(plain, expected.data());
                run(v.table, actual.data());
                if (expected != before) ++changed;
                if (expected != actual) {
                    size_t i = 0;
                    while (expected[i] == actual[i])
                        ++i;
                    FAIL() << v.name << " " << c.name << " trial " << trial << ": byte (" << i % kStride
                           << ", " << i / kStride << ") is " << int(actual[i]) << ", plain "
                           << int(expected[i]);
                }
            }
            EXPECT_GT(changed, 600) << c.name;
        }
    }
}

// The plain filter itself, line by line, against the standard's equations worked by hand.
TEST(H264DeblockKernels, PlainLinesFollowTheEquations) {
    struct Case {
        const char* what;
        bool luma;
        int bS, alpha, beta, tc0;
        uint8_t in[8];  // p3 p2 p1 p0 q0 q1 q2 q3
        uint8_t out[8];
    };
    const Case cases[] = {
        // delta = (4 (q0 - p0) + (p1 - q1) + 4) >> 3 = (24 - 2 + 4) >> 3 = 3, tC = tC0 + ap + aq = 3.
        {"luma bS 2 clipped by tC",
         true,
         2,
         40,
         10,
         1,
         {60, 60, 60, 60, 66, 62, 66, 66},
         {60, 60, 61, 63, 63, 63, 66, 66}},
        {"luma sample test fails on alpha",
         true,
         2,
         6,
         10,
         1,
         {60, 60, 60, 60, 66, 62, 66, 66},
         {60, 60, 60, 60, 66, 62, 66, 66}},
        {"luma sample test fails on beta",
         true,
         2,
         40,
         2,
         1,
         {60, 60, 60, 60, 66, 62, 66, 66},
         {60, 60, 60, 60, 66, 62, 66, 66}},
        // |p0 - q0| = 4 < (alpha >> 2) + 2 = 12, ap and aq: the three-sample strong filter.
        {"luma bS 4 strong",
         true,
         4,
         40,
         10,
         0,
         {50, 52, 54, 56, 60, 62, 64, 66},
         {50, 53, 56, 57, 59, 61, 63, 66}},
        // |p0 - q0| = 20, not below 12: p0 and q0 only, from p1 and q1.
        {"luma bS 4 weak",
         true,
         4,
         40,
         21,
         0,
         {50, 50, 50, 50, 70, 70, 70, 70},
         {50, 50, 50, 55, 65, 70, 70, 70}},
        // Chroma: tC = tC0 + 1 = 2, delta = (4 * 6 + 0 + 4) >> 3 = 3 clipped to 2.
        {"chroma bS 1", false, 1, 40, 10, 1, {0, 0, 60, 60, 66, 60, 0, 0}, {0, 0, 60, 62, 64, 60, 0, 0}},
        {"chroma bS 4", false, 4, 40, 10, 0, {0, 0, 60, 60, 66, 60, 0, 0}, {0, 0, 60, 60, 62, 60, 0, 0}},
        // Near the top of the range: delta 8 within tC 27, p1 and q1 by -4 within tC0 25.
        {"luma bS 3",
         true,
         3,
         255,
         18,
         25,
         {255, 255, 255, 240, 255, 255, 255, 255},
         {255, 255, 251, 248, 247, 251, 255, 255}},
    };
    for (const Case& c : cases) {
        uint8_t line[8];
        std::memcpy(line, c.in, 8);
        if (c.luma)
            DeblockLumaLine(line + 4, 1, c.alpha, c.beta, c.bS, c.tc0);
        else
            DeblockChromaLine(line + 4, 1, c.alpha, c.beta, c.bS, c.tc0);
        EXPECT_EQ(std::vector<uint8_t>(line, line + 8), std::vector<uint8_t>(c.out, c.out + 8)) << c.what;
    }
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(DeblockFamily())};
}  // namespace
