// Fixed-point products, quotients and trigonometry: the products and quotients against exact
// 128-bit integer models for every fraction width, the documented cases as one table, the sine
// table against long-double floor(sin x 2^31), sine and cosine against libm every 1/16 degree and
// the arc tangent against libm's atan2 in all four quadrants.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "flash/geom/fixed.h"

namespace {

using namespace flash;

// Both limits are int32_t, and Clamp128 compares them in 128 bits, so a result is tested before it
// is narrowed and cannot wrap first.
constexpr int32_t kMax = 0x7FFFFFFF;
constexpr int32_t kMin = INT32_MIN;

int32_t Clamp128(__int128 v) { return v > kMax ? kMax : v < kMin ? kMin : static_cast<int32_t>(v); }

// floor((a b + 2^(n-1)) / 2^n), saturated.
int32_t MulModel(int32_t a, int32_t b, int n) {
    // The operands are widened before the multiplication and the product stays within 2^62, so
    // adding the half cannot overflow. The width n must be at least 1, or the half would be
    // shifted by a negative count.
    __int128 s = __int128{a} * b + (__int128{1} << (n - 1));
    // Integer division truncates toward zero, so a negative sum is negated, divided rounding up
    // and negated again to reach the floor. For a = -1, b = 0x8001, n = 16 the sum is -1 and the
    // result -1, where plain division would give 0.
    __int128 q = s >= 0 ? s / (__int128{1} << n) : -((-s + (__int128{1} << n) - 1) / (__int128{1} << n));
    return Clamp128(q);
}

// (a 2^n) / b truncated toward zero, saturated; a zero divisor by the dividend's sign.
int32_t DivModel(int32_t a, int32_t b, int n) {
    // Tested first because the division below is undefined for a zero divisor.
    if (b == 0) return a > 0 ? kMax : a < 0 ? kMin : 0;
    // Truncation is wanted here, so there is no floor correction: -1 / 3 at n = 16 is -65536 / 3 =
    // -21845, not -21846. Quotients such as kMin / -1 leave the 32-bit range and rely on the
    // clamp.
    return Clamp128((__int128{a} << n) / b);
}

// Mixes fixed edge values with random ones. 46341 is the smallest integer whose square exceeds
// kMax, so it sits right at the 32-bit overflow of a product.
std::vector<int32_t> Operands() {
    std::vector<int32_t> v = {0, 1, -1, 2, -2, 3, 0x7FFF, 0x8000, -0x8000, 0xFFFF, 0x10000, -0x10000, 0x10001,
                              0x7FFFFFFF, kMin, kMin + 1, 0x7FFFFFFE, 0x40000000, -0x40000000, 0x3FFFFFFF,
                              0x7FFF0000, -0x7FFF0000, 46341, -46341, 0x20000, 12345678, -87654321};
    std::mt19937 rng(274);
    for (int i = 0; i < 60; ++i) {
        const int bits = 1 + static_cast<int>(rng() % 31);
        // The shift is 1 to 31 and keeps the sign, which spreads the magnitudes over all scales:
        // bits = 8 gives -128 to 127, bits = 1 gives 0 or -1.
        v.push_back(static_cast<int32_t>(rng()) >> (32 - bits));
    }
    return v;
}

TEST(FlashFixed, ProductsAndQuotientsMatchExactModelsForEveryWidth) {
    const std::vector<int32_t> ops = Operands();
    long mismatches = 0;
    for (int n = 1; n <= 31; ++n) {
        for (int32_t a : ops) {
            for (int32_t b : ops) {
                if (_FPMul(a, b, n) != MulModel(a, b, n)) ++mismatches;
                if (_FPDiv(a, b, n) != DivModel(a, b, n)) ++mismatches;
                // The pairs are counted rather than asserted one by one. When the count stands at
                // one, the same pair is run again under ASSERT, which prints the operands and the
                // width and leaves the test.
                if (mismatches == 1) {
                    ASSERT_EQ(_FPMul(a, b, n), MulModel(a, b, n)) << a << " " << b << " n " << n;
                    ASSERT_EQ(_FPDiv(a, b, n), DivModel(a, b, n)) << a << " " << b << " n " << n;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    std::mt19937 rng(7);
    for (int i = 0; i < 200000; ++i) {
        // Only b is shifted down, by 0 to 31 bits, so small divisors and zero turn up often and
        // drive the quotient into saturation while a keeps its full range.
        const int32_t a = static_cast<int32_t>(rng()), b = static_cast<int32_t>(rng()) >> (rng() % 32);
        const int n = 1 + static_cast<int>(rng() % 31);
        ASSERT_EQ(_FPMul(a, b, n), MulModel(a, b, n)) << a << " " << b << " n " << n;
        ASSERT_EQ(_FPDiv(a, b, n), DivModel(a, b, n)) << a << " " << b << " n " << n;
        // The unsuffixed pair must behave as the general functions do at width 16, whatever n was
        // drawn above.
        ASSERT_EQ(FixedMul(a, b), MulModel(a, b, 16));
        ASSERT_EQ(FixedDiv(a, b), DivModel(a, b, 16));
    }
}

TEST(FlashFixed, DocumentedCases) {
    struct Case {
        const char* what;
        int32_t got, want;
    };
    // Angles are degrees in 16.16, so 0x5A0000 is 90 and 0xB40000 is 180, and the arc tangent
    // takes y before x. Halves in the nearest-multiple rows go away from zero: 15 becomes 20 and
    // -15 becomes -20.
    const Case cases[] = {
        {"FixedMul 1 x v", FixedMul(0x10000, 0x12345678), 0x12345678},
        {"FixedMul 1 x min", FixedMul(0x10000, kMin), kMin},
        {"FixedMul saturates up", FixedMul(0x7FFF0000, 0x20000), kMax},
        {"FixedMul saturates down", FixedMul(-0x7FFF0000, 0x20000), kMin},
        {"FixedMul half rounds up", FixedMul(1, 0x8000), 1},
        {"FixedMul -half rounds up", FixedMul(-1, 0x8000), 0},
        {"FixedDiv 1/3 truncates", FixedDiv(1, 3), 0x5555},
        {"FixedDiv 1.0 by raw 3", FixedDiv(0x10000, 3), 0x55555555},
        {"FixedDiv 1/16", FixedDiv(1, 16), 0x1000},
        {"FixedDiv -1/3", FixedDiv(-1, 3), -0x5555},
        {"FixedDiv by 0 positive", FixedDiv(5, 0), kMax},
        {"FixedDiv by 0 negative", FixedDiv(-5, 0), kMin},
        {"FixedDiv 0 by 0", FixedDiv(0, 0), 0},
        {"_FPDiv by 0", _FPDiv(1, 0, 30), kMax},
        {"nearest 15, 10", FixedNearestMultiple(15, 10), 20},
        {"nearest -15, 10", FixedNearestMultiple(-15, 10), -20},
        {"nearest 14, 10", FixedNearestMultiple(14, 10), 10},
        {"nearest v, 0", FixedNearestMultiple(1234, 0), 1234},
        {"nearest saturates", FixedNearestMultiple(kMax, 0x10000000), kMax},
        {"sin 90", _FPSin(0x5A0000, 16, 16), 0x10000},
        {"sin 180", _FPSin(0xB40000, 16, 16), 0},
        {"sin -90", _FPSin(-0x5A0000, 16, 16), -0x10000},
        {"cos 0", _FPCos(0, 16, 16), 0x10000},
        {"cos 180", _FPCos(0xB40000, 16, 16), -0x10000},
        {"sin -360", _FPSin(-0x1680000, 16, 16), 0},
        {"cos -360", _FPCos(-0x1680000, 16, 16), 0x10000},
        {"sin 360", _FPSin(0x1680000, 16, 16), 0},
        {"cos 270", _FPCos(0x10E0000, 16, 16), 0},
        {"sin of the most negative angle", _FPSin(kMin, 16, 16), _FPSin(static_cast<int32_t>(
                                                                      (int64_t{kMin} % 0x1680000) + 0x1680000), 16, 16)},
        {"__FPSin 30", __FPSin(0x1E0000, 16, 16), 0x8000},
        {"tan 45", FixedTan(0x2D0000), 0x10000},
        {"tan 90 saturates", FixedTan(0x5A0000), kMax},
        {"tan 270 saturates", FixedTan(0x10E0000), kMin},
        {"atan2 (0, 0)", _FPATan2(0, 0, 16, 16), 0x5A0000},
        {"atan2 (0, -1)", _FPATan2(0, -1, 16, 16), 0xB40000},
        {"atan2 (-1, -1)", _FPATan2(-1, -1, 16, 16), -0x870000},
        {"atan2 (-1, 0)", _FPATan2(-1, 0, 16, 16), -0x5A0000},
        {"atan of min", _FPATan(kMin, 16, 16), _FPATan(-kMax, 16, 16)},
        {"atan 1", _FPATan(0x10000, 16, 16), 0x2D0000},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(FlashFixed, SineTableIsTheFloorOfTheSine) {
    for (int k = 0; k < 512; ++k) {
        // The step is pi / 720, a quarter of a degree, so entry 360 is 90 degrees and the last
        // entry, 511, is 127.75 degrees. The sine stays non-negative over that range, which lets
        // the table be unsigned.
        const long double v = std::floor(std::sin(static_cast<long double>(k) * 3.14159265358979323846264338327950288L / 720.0L) *
                                         2147483648.0L);
        // At 90 degrees the value is exactly 2^31. It is written out because a sine rounded just
        // below 1 would floor to 0x7FFFFFFF.
        const uint32_t want = k == 360 ? 0x80000000u : static_cast<uint32_t>(static_cast<int64_t>(v));
        EXPECT_EQ(SinTable[k], want) << k;
    }
    EXPECT_EQ(ATanCoef[1], 0x72977063);
    EXPECT_EQ(ATanXi[9], 0x01cccccc);
}

TEST(FlashFixed, SineAndCosineWithinOneUnitOfLibmEverySixteenthDegree) {
    int worst = 0;
    for (int k = -720 * 16; k <= 720 * 16; ++k) {
        // One sixteenth of a degree is 65536 / 16 = 4096 in 16.16, so k = 1440 gives 0x5A0000. The
        // loop covers two full turns in each direction.
        const int32_t angle = k * 4096;
        const double rad = k / 16.0 * M_PI / 180.0;
        const double s = std::sin(rad) * 65536.0, c = std::cos(rad) * 65536.0;
        // The error is rounded up to whole units. Taking off 1e-9 first keeps floating-point noise
        // above a whole number from counting as a further unit.
        const int es = static_cast<int>(std::ceil(std::fabs(_FPSin(angle, 16, 16) - s) - 1e-9));
        const int ec = static_cast<int>(std::ceil(std::fabs(_FPCos(angle, 16, 16) - c) - 1e-9));
        worst = std::max({worst, es, ec});
        ASSERT_LE(std::fabs(_FPSin(angle, 16, 16) - s), 1.0) << k / 16.0;
        ASSERT_LE(std::fabs(_FPCos(angle, 16, 16) - c), 1.0) << k / 16.0;
        // Multiples of 90 degrees must be exact. The reference is rounded because libm's sine of a
        // double near pi is tiny but not zero.
        if (k % (90 * 16) == 0) {
            ASSERT_EQ(_FPSin(angle, 16, 16), static_cast<int32_t>(std::lround(s))) << k / 16.0;
            ASSERT_EQ(_FPCos(angle, 16, 16), static_cast<int32_t>(std::lround(c))) << k / 16.0;
        }
    }
    EXPECT_LE(worst, 1);
}

// Ratios of magnitude up to 1 are exact inputs of the polynomial (the vector (x, ratio x) with x
// = 1.0, or (ratio y, y) for the octants beyond 45 degrees, where the 16.16 reciprocal the
// arc tangent takes first is truncated and adds up to 2^-16 radian).
TEST(FlashFixed, ArcTangentAgainstLibmInEveryQuadrant) {
    std::mt19937 rng(2);
    double worst = 0, worstSteep = 0;
    for (int i = 0; i < 100000; ++i) {
        // The modulus 0x10001 includes 0x10000, so the 45-degree diagonal itself can be drawn.
        const int32_t r = static_cast<int32_t>(rng() % 0x10001);
        // The three low bits of i choose the two signs and the steepness, so eight consecutive
        // rounds visit all eight octants.
        const int32_t sx = (i & 1) ? -1 : 1, sy = (i & 2) ? -1 : 1;
        const bool steep = (i & 4) != 0;
        const int32_t y = steep ? sy * 0x10000 : sy * r, x = steep ? sx * r : sx * 0x10000;
        if (steep && r == 0) continue;
        const double want = std::atan2(static_cast<double>(y), static_cast<double>(x)) * 180.0 / M_PI;
        const double got = _FPATan2(y, x, 16, 16) / 65536.0;
        // Each group keeps its own worst error, as the bounds differ: 2^-16 radian is about
        // 0.00087 degree, which the steep bound of 0.0009 has to admit.
        double& w = steep ? worstSteep : worst;
        w = std::max(w, std::fabs(got - want));
    }
    EXPECT_LE(worst, 0.0005);
    EXPECT_LE(worstSteep, 0.0009);
}

}  // namespace
