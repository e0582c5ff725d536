// Colour transforms: the documented cases, Apply against an exact integer model over every channel
// value with random terms, and the identity rules of Concat and Apply.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "flash/raster/color_transform.h"
#include "flash/raster/colors.h"

namespace {

using namespace flash;

ColorTransform Make(int am, int aa, int rm, int ra, int gm, int ga, int bm, int ba) {
    ColorTransform t{0, static_cast<int16_t>(am), static_cast<int16_t>(aa), static_cast<int16_t>(rm),
                     static_cast<int16_t>(ra), static_cast<int16_t>(gm), static_cast<int16_t>(ga),
                     static_cast<int16_t>(bm), static_cast<int16_t>(ba)};
    t.CalcFlags();
    return t;
}

// floor(c x mul / 256) + add, clamped, computed without shifts.
int Model(int c, int mul, int add) {
    const long v = static_cast<long>(std::floor(c * static_cast<double>(mul) / 256.0)) + add;
    return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v);
}

TEST(ColorTransform, DocumentedChannelCases) {
    struct Case {
        int c, mul, add, want;
    } cases[] = {{200, 512, 0, 255}, {100, -256, 0, 0}, {255, 128, 0, 127}, {0, 256, -1, 0},
                 {255, 256, 1, 255}, {10, 256, 300, 255}, {250, 256, -300, 0}, {7, -1, 0, 0}};
    for (const Case& k : cases) EXPECT_EQ(ApplyChannel(k.c, k.mul, k.add), k.want) << k.c << " " << k.mul << " " << k.add;
    EXPECT_EQ(ApplyChannelB(220, 0, 50), 255);
    EXPECT_EQ(ApplyChannelB(20, 9999, -50), 0);
}

TEST(ColorTransform, FlagsClearAndEqual) {
    ColorTransform t;
    t.Clear();
    EXPECT_EQ(t.flags, 0u);
    EXPECT_EQ(t.alphaMul, 256);
    EXPECT_EQ(t.blueAdd, 0);
    struct Case {
        ColorTransform t;
        uint32_t flags;
    } cases[] = {{Make(256, 0, 256, 0, 256, 0, 256, 0), 0},
                 {Make(256, 0, 256, 0, 256, 0, 255, 0), 1},
                 {Make(256, 0, 256, 50, 256, 0, 256, 0), 2},
                 {Make(128, -1, 256, 0, 256, 0, 256, 0), 3}};
    for (const Case& k : cases) EXPECT_EQ(k.t.flags, k.flags);
    ColorTransform a = Make(128, 0, 256, 0, 256, 0, 256, 0), b = a;
    EXPECT_TRUE(Equal(&a, &b));
    b.greenAdd = 1;
    EXPECT_FALSE(Equal(&a, &b));  // terms differ even with equal flags
    b = a;
    b.flags = 0;
    EXPECT_FALSE(Equal(&a, &b));
}

TEST(ColorTransform, ApplyRGBIMatchesModelOverEveryValue) {
    std::mt19937 rng(275);
    std::uniform_int_distribution<int> mul(-600, 600), add(-400, 400);
    for (int round = 0; round < 40; ++round) {
        const bool offsetsOnly = round % 4 == 3;
        ColorTransform t = offsetsOnly ? Make(256, add(rng), 256, add(rng), 256, add(rng), 256, add(rng))
                                       : Make(mul(rng), add(rng), mul(rng), add(rng), mul(rng), add(rng), mul(rng), add(rng));
        RGBI px[256];
        for (uint32_t v = 0; v < 256; ++v) px[v] = MakeRGBI(v, 255 - v, (v * 7) & 255, (v * 13 + 5) & 255);
        t.Apply(px, 256);
        for (int v = 0; v < 256; ++v) {
            const int r = v, g = 255 - v, b = (v * 7) & 255, a = (v * 13 + 5) & 255;
            ASSERT_EQ(RGBIRed(px[v]), static_cast<uint32_t>(Model(r, t.redMul, t.redAdd))) << round << " " << v;
            ASSERT_EQ(RGBIGreen(px[v]), static_cast<uint32_t>(Model(g, t.greenMul, t.greenAdd)));
            ASSERT_EQ(RGBIBlue(px[v]), static_cast<uint32_t>(Model(b, t.blueMul, t.blueAdd)));
            ASSERT_EQ(RGBIAlpha(px[v]), static_cast<uint32_t>(Model(a, t.alphaMul, t.alphaAdd)));
        }
        // The packed form and the ramp take the same formula (flags set).
        const SRGB c = t.Apply(MakeSRGB(10, 200, 255, 90));
        EXPECT_EQ(SRGBRed(c), static_cast<uint32_t>(Model(10, t.redMul, t.redAdd)));
        EXPECT_EQ(SRGBBlue(c), static_cast<uint32_t>(Model(255, t.blueMul, t.blueAdd)));
        EXPECT_EQ(SRGBAlpha(c), static_cast<uint32_t>(Model(90, t.alphaMul, t.alphaAdd)));
    }
}

TEST(ColorTransform, OffsetOnlyLeavesAlphaAndIgnoresMultipliersNotFlagged) {
    ColorTransform t = Make(256, 0, 256, 50, 256, 0, 256, 0);
    RGBI p = MakeRGBI(220, 10, 20, 77);
    t.Apply(&p, 1);
    EXPECT_EQ(RGBIRed(p), 255u);
    EXPECT_EQ(RGBIGreen(p), 10u);
    EXPECT_EQ(RGBIAlpha(p), 77u);
    // With only bit 1 set the multipliers are not used, whatever they hold.
    t.redMul = 0;
    p = MakeRGBI(100, 10, 20, 77);
    t.Apply(&p, 1);
    EXPECT_EQ(RGBIRed(p), 150u);
}

TEST(ColorTransform, IdentityRules) {
    // Flags 0: the colour bit for bit, even with terms that are not the identity.
    ColorTransform odd = Make(10, 20, 30, 40, 50, 60, 70, 80);
    odd.flags = 0;
    for (uint32_t v : {0u, 0x12345678u, 0xFFFFFFFFu, 0x80FF0001u}) EXPECT_EQ(odd.Apply(SRGB{v}).all, v);
    RGBI p = MakeRGBI(1, 2, 3, 4);
    odd.Apply(&p, 1);
    EXPECT_EQ(p.blueGreen, MakeRGBI(1, 2, 3, 4).blueGreen);
    EXPECT_EQ(p.redAlpha, MakeRGBI(1, 2, 3, 4).redAlpha);

    // Onto an identity: a copy of the inner transform, flags included.
    ColorTransform id;
    id.Clear();
    ColorTransform inner = Make(256, 0, 256, 9, 256, 0, 256, 0);
    id.Concat(&inner);
    EXPECT_TRUE(Equal(&id, &inner));
    EXPECT_EQ(id.flags, 2u);
    // An identity inner changes nothing.
    ColorTransform outer = Make(100, 3, 256, 0, 256, 0, 256, 0), before = outer;
    ColorTransform inner0;
    inner0.Clear();
    outer.Concat(&inner0);
    EXPECT_TRUE(Equal(&outer, &before));
}

TEST(ColorTransform, ConcatInnerFirstUnclamped) {
    ColorTransform half = Make(128, 0, 256, 0, 256, 0, 256, 0), half2 = half;
    half.Concat(&half2);
    EXPECT_EQ(half.alphaMul, 64);
    EXPECT_EQ(half.flags, 1u);

    // outer(inner(c)) matches the concatenation within the truncations of the terms (two levels) where nothing
    // clamps in between.
    ColorTransform outer = Make(256, 0, 200, 10, 512, -20, -256, 255), inner = Make(256, 0, 300, 5, 128, 40, 256, 0);
    ColorTransform both = outer;
    both.Concat(&inner);
    for (int c = 0; c < 256; c += 17) {
        const int innerRed = ((c * 300) >> 8) + 5;
        if (innerRed <= 255) {
            EXPECT_NEAR(ApplyChannel(c, both.redMul, both.redAdd), ApplyChannel(innerRed, 200, 10), 2) << c;
        }
    }
    // 16-bit terms wrap rather than clamp.
    ColorTransform big = Make(256, 0, 0x4000, 0x4000, 256, 0, 256, 0), big2 = big;
    big.Concat(&big2);
    EXPECT_EQ(big.redMul, static_cast<int16_t>((0x4000 * 0x4000) >> 8));
    EXPECT_EQ(big.redAdd, static_cast<int16_t>(((0x4000 * 0x4000) >> 8) + 0x4000));
}

TEST(ColorTransform, RampTakesOnlyItsStops) {
    GradColorRamp ramp{};
    for (int i = 0; i < 8; ++i) ramp.colors[i] = MakeSRGB(200, 200, 200, 255);
    ramp.nColors = 2;
    ColorTransform t = Make(256, 0, 128, 0, 256, 0, 256, 0);
    t.Apply(&ramp);
    EXPECT_EQ(SRGBRed(ramp.colors[0]), 100u);
    EXPECT_EQ(SRGBRed(ramp.colors[1]), 100u);
    EXPECT_EQ(SRGBRed(ramp.colors[2]), 200u);
    ramp.nColors = 200;  // a hostile count: the eight stops held, no more
    t.Apply(&ramp);
    EXPECT_EQ(SRGBRed(ramp.colors[7]), 100u);
}

}  // namespace
