// The engine's fixed-point multiplies and divides against exact models (64-bit products, quotients in long
// double rounded once to float), and its matrix kits against the algebra they implement.
#include "codecs/base/raw/transform/transform_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace raw {
namespace {

// The divides clamp to these two values when a quotient leaves the int32_t range, while the
// multiplies wrap instead.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// floor(a * b / 2^shift), low 32 bits: the product is below 2^62, exact in long double's 64-bit significand.
int32_t ProductModel(int32_t a, int32_t b, int shift) {
    // Dividing by a power of two changes only the exponent, so no bit of the product is lost
    // before the floor. The floor matters for negative products: -1 x 1 at shift 16 is -1/65536,
    // which floors to -1 where truncation would give 0.
    const long double q = std::floor(static_cast<long double>(a) * b / std::ldexp(1.0L, shift));
    const int64_t whole = static_cast<int64_t>(q);
    // The narrowing goes through unsigned types so that the result is reduced modulo 2^32. For
    // example, 0x7FFF0000 x 0x20000 at shift 16 is 0xFFFE0000, too large for int32_t, and comes
    // back as -131072.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(whole)));
}

// One rounding of the exact quotient to float (long double holds it to 2^-64, closer than any 32-bit
// quotient comes to a float's halfway point, 2^-56), then the scale in float, then truncation.
int32_t QuotientModel(int32_t a, int32_t b, float scale) {
    float q;
    // A zero divisor gets the IEEE results spelled out: NaN for 0 / 0 and an infinity with the
    // sign of a otherwise. The range checks below then turn NaN and minus infinity into kMin and
    // plus infinity into kMax.
    if (b == 0) {
        q = a == 0
                ? std::numeric_limits<float>::quiet_NaN()
                : (a > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());
    } else {
        q = static_cast<float>(static_cast<long double>(a) / b);
    }
    // The scales used here are powers of two, so this product adds no second rounding. For 1 / 3
    // at 65536 the float quotient gives about 21845.33, which truncates to 21845.
    const float r = q * scale;
    // Both range checks must come before the cast, because converting NaN or an out-of-range float
    // to int32_t is undefined. The bounds are exact floats, and the largest float below 2^31 is
    // 2147483520, so whatever passes them fits.
    if (std::isnan(r) || r <= -2147483648.0f) return kMin;
    if (r >= 2147483648.0f) return kMax;
    return static_cast<int32_t>(r);
}

// Draws a bit count from 0 to 31, then that many random bits, then a sign. Small counts make zero
// common, about one value in sixteen, so the random divide tests also meet zero divisors and 0 /
// 0.
int32_t RandomMagnitude(std::mt19937& rng) {
    // Values of every size, not only large ones.
    const int bits = static_cast<int>(rng() % 32);
    const int32_t v = static_cast<int32_t>(rng() & ((bits == 31) ? 0x7FFFFFFFu : ((1u << bits) - 1)));
    // v never has its top bit set, so the negation cannot overflow and kMin is never returned.
    // That also keeps the product of two such values below 2^62, as ProductModel requires.
    return (rng() & 1) ? -v : v;
}

// Pins hand-computed results where the two families differ: multiplies floor and wrap, divides
// truncate toward zero and saturate, with 0 / 0 giving kMin.
TEST(FixedPointArithmetic, EdgeCases) {
    struct Case {
        const char* what;
        int32_t got, expected;
    };
    // Two rows need working out. 0x01000001 / 0x02000000 is 0.5 + 2^-25, halfway between two
    // floats, and the tie goes to the even one, 0.5, hence 0x20000000 and not 0x20000020.
    // ScaledDiv takes its scale as the bit pattern of a float: 0x40400000 is 3.0f, so 10 / 4 x 3 =
    // 7.5 truncates to 7.
    const Case cases[] = {
        {"FEFixMul(1.0, 1.0)", FEFixMul(0x10000, 0x10000), 0x10000},
        {"FEFixMul(-1, 1): floor, not zero", FEFixMul(-1, 1), -1},
        {"FEFixMul(-1, 1.0)", FEFixMul(-1, 0x10000), -1},
        {"FEFixMul wraps", FEFixMul(0x7FFF0000, 0x20000), static_cast<int32_t>(0xFFFE0000u)},
        {"FEFracMul(0.5, 0.5)", FEFracMul(0x20000000, 0x20000000), 0x10000000},
        {"FEFix24Mul(-0.5, 3.0 as 16.16)", FEFix24Mul(-0x800000, 0x30000), -0x18000},
        {"FEFixDiv(1, 3)", FEFixDiv(1, 3), 21845},
        {"FEFixDiv(-1, 3) truncates toward zero", FEFixDiv(-1, 3), -21845},
        {"FEFixDiv(1.0, 0)", FEFixDiv(0x10000, 0), kMax},
        {"FEFixDiv(-1.0, 0)", FEFixDiv(-0x10000, 0), kMin},
        {"FEFixDiv(0, 0)", FEFixDiv(0, 0), kMin},
        {"FEFracDiv(0x8000, 0x10000): one half", FEFracDiv(0x8000, 0x10000), 0x20000000},
        {"FEFracDiv keeps 24 significant bits", FEFracDiv(0x01000001, 0x02000000), 0x20000000},
        {"FEFixDiv saturates up", FEFixDiv(0x00FFFFFF, 1), kMax},
        {"FEFix24Div saturates up", FEFix24Div(0x7FFFFFFF, 1), kMax},
        {"FEFixDiv saturates down", FEFixDiv(-0x00FFFFFF, 1), kMin},
        {"FEFracDiv(-1, 1): exactly -2^30", FEFracDiv(-1, 1), -0x40000000},
        {"FEFracDiv(-2, 1): -2^31 itself", FEFracDiv(-2, 1), kMin},
        {"FEFix24Div(1, 2)", FEFix24Div(1, 2), 0x800000},
        {"ScaledDiv with scale 3", ScaledDiv(10, 4, 0x40400000), 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    // Multiplying by a format's 1.0 drops no fraction bits, so even kMin and negative values must
    // come back unchanged. RandomMagnitude cannot produce kMin, so it is covered here.
    for (int32_t x : {0, 1, -1, 12345, -0x40000000, kMax, kMin}) {
        EXPECT_EQ(FEFracMul(x, 0x40000000), x) << "1.0 in 2.30 times " << x;
        EXPECT_EQ(FEFix24Mul(x, 0x01000000), x) << "1.0 in 8.24 times " << x;
    }
}

TEST(FixedPointArithmetic, MultipliesAreTheFlooredExactProduct) {
    // The fixed seed replays the same sequence of operands for a given build, so a reported
    // failure can be reproduced.
    std::mt19937 rng(21);
    for (int i = 0; i < 200000; ++i) {
        const int32_t a = RandomMagnitude(rng), b = RandomMagnitude(rng);
        ASSERT_EQ(FEFixMul(a, b), ProductModel(a, b, 16)) << a << " x " << b;
        ASSERT_EQ(FEFracMul(a, b), ProductModel(a, b, 30)) << a << " x " << b;
        ASSERT_EQ(FEFix24Mul(a, b), ProductModel(a, b, 24)) << a << " x " << b;
        // n runs from -16 to 16, so the model's shift 16 - n runs from 32 down to 0.
        const int32_t n = static_cast<int32_t>(rng() % 33) - 16;
        ASSERT_EQ(FEShixMul(a, b, n), ProductModel(a, b, 16 - n)) << a << " x " << b << " at " << n;
    }
}

TEST(FixedPointArithmetic, DividesRoundTheQuotientOnceToFloat) {
    std::mt19937 rng(22);
    for (int i = 0; i < 200000; ++i) {
        const int32_t a = RandomMagnitude(rng), b = RandomMagnitude(rng);
        ASSERT_EQ(FEFixDiv(a, b), QuotientModel(a, b, 65536.0f)) << a << " / " << b;
        ASSERT_EQ(FEFracDiv(a, b), QuotientModel(a, b, 1073741824.0f)) << a << " / " << b;
        ASSERT_EQ(FEFix24Div(a, b), QuotientModel(a, b, 16777216.0f)) << a << " / " << b;
        const int32_t n = static_cast<int32_t>(rng() % 33) - 16;
        // For division the position n raises the scale: 2^(16 + n) runs from 2^0 to 2^32, each
        // exact in float.
        ASSERT_EQ(FEShixDiv(a, b, n), QuotientModel(a, b, std::ldexp(1.0f, 16 + n))) << a << " / " << b;
    }
}

// Quotients whose double lands exactly halfway between two floats while the true quotient lies just
// below (or above) it: converting the double to float would round the wrong way in half of them. With
// u odd and b = u^-1 (mod 2^24) + 2^24 c, u b = 1 + 2^24 k and a = b + k gives a / b = 1 + u 2^-24 -
// 2^-24 / b, within 2^-54 of the halfway point 1 + u 2^-24 (u odd).
TEST(FixedPointArithmetic, DividesNeverRoundTwice) {
    std::mt19937 rng(23);
    auto inverse = [](uint64_t u) {  // u^-1 modulo 2^24, by Newton's iteration
        // An odd u is its own inverse modulo 8, so the start already has 3 correct low bits. Each
        // step doubles them, 3, 6, 12, 24, so five steps are more than enough. The unsigned
        // wraparound in 2 - u * x is harmless, since 2^64 is a multiple of 2^24.
        uint64_t x = u;
        for (int i = 0; i < 5; ++i)
            x = (x * (2 - u * x)) & 0xFFFFFF;
        return x;
    };
    int wouldRoundTwice = 0;
    for (int i = 0; i < 2000; ++i) {
        // u must be odd twice over: an even number has no inverse modulo 2^24, and only odd
        // multiples of 2^-24 lie halfway between neighbouring floats in [1, 2), which are 2^-23
        // apart.
        const uint64_t u = (rng() & 0x7FFFFF) | 1;
        const bool above = i & 1;  // the true quotient above the halfway point: u b = -1 (mod 2^24)
        const uint64_t r = above ? (0x1000000 - inverse(u)) & 0xFFFFFF : inverse(u);
        // The part above bit 24 runs from 32 to 62. At least 32 puts b above 2^29, so the quotient
        // misses the halfway point by less than 2^-53, half a double's step in [1, 2), and the
        // double lands exactly on it. At most 62 keeps a within int32_t.
        const uint64_t b = r + (static_cast<uint64_t>(32 + rng() % 31) << 24);
        const uint64_t ub = u * b;
        // The shift yields k exactly, because ub is one above or one below a multiple of 2^24. As
        // u is below 2^23, k is less than b / 2, so a is below 1.5 x 63 x 2^24, which the
        // assertion confirms.
        const uint64_t a = b + (above ? (ub + 1) >> 24 : ub >> 24);
        ASSERT_LE(a, static_cast<uint64_t>(kMax));
        const int32_t ia = static_cast<int32_t>(a), ib = static_cast<int32_t>(b);
        const int32_t expected = QuotientModel(ia, ib, 1073741824.0f);
        EXPECT_EQ(FEFracDiv(ia, ib), expected) << ia << " / " << ib;
        // Rounding to nearest and truncation toward zero are both symmetric in sign, so negating
        // the numerator must negate the result exactly.
        EXPECT_EQ(FEFracDiv(-ia, ib), -expected) << -ia << " / " << ib;
        const float twice = static_cast<float>(static_cast<double>(ia) / ib);
        // Neighbouring floats in [1, 2) are 128 apart once scaled by 2^30, so a quotient rounded
        // the wrong way still shows after truncation. The quotients stay below 1.5, so this cast
        // is in range.
        if (static_cast<int32_t>(twice * 1073741824.0f) != expected) ++wouldRoundTwice;
    }
    // Guards the test itself: if no input were sensitive to double rounding, the comparisons above
    // would prove nothing about it.
    EXPECT_GT(wouldRoundTwice, 0)
        << "the cases should include some that a double-to-float division gets wrong";
}

// The position has opposite signs for the two operations. A multiply shifts right by 16 - n, so
// -14 gives the 30 of 2.30, while a divide scales by 2^(16 + n), so +14 gives 2^30.
TEST(FixedPointArithmetic, ShixAtTheFormatsMatchesTheirOperations) {
    std::mt19937 rng(24);
    for (int i = 0; i < 10000; ++i) {
        const int32_t a = RandomMagnitude(rng), b = RandomMagnitude(rng);
        EXPECT_EQ(FEShixMul(a, b, 0), FEFixMul(a, b));
        EXPECT_EQ(FEShixMul(a, b, -14), FEFracMul(a, b));
        EXPECT_EQ(FEShixMul(a, b, -8), FEFix24Mul(a, b));
        EXPECT_EQ(FEShixDiv(a, b, 0), FEFixDiv(a, b));
        EXPECT_EQ(FEShixDiv(a, b, 14), FEFracDiv(a, b));
        EXPECT_EQ(FEShixDiv(a, b, 8), FEFix24Div(a, b));
        EXPECT_EQ(FEShixMul(a, b, 40), FEShixMul(a, b, 16)) << "positions beyond 16 are taken as 16";
        // The low end is limited in the same way: -40 acts as -16, a scale of 2^0, which leaves
        // the plain quotient.
        EXPECT_EQ(FEShixDiv(a, b, -40), FEShixDiv(a, b, -16));
    }
}

TEST(FixedPointArithmetic, LeadingZeros) {
    // Zero has no set bit to find and must still give a defined answer, the full width of 32.
    EXPECT_EQ(LeadingZeros(0), 32);
    EXPECT_EQ(LeadingZeros(1), 31);
    EXPECT_EQ(LeadingZeros(0x80000000u), 0);
    EXPECT_EQ(LeadingZeros(0x00010000u), 15);
    std::mt19937 rng(25);
    for (int i = 0; i < 1000; ++i) {
        // The random shift spreads the counts over the whole range; unshifted values would have
        // their top bit set half the time.
        const uint32_t x = rng() >> (rng() % 32);
        int expected = 32;
        for (int bit = 31; bit >= 0; --bit)
            if (x & (1u << bit)) {
                expected = 31 - bit;
                break;
            }
        EXPECT_EQ(LeadingZeros(x), expected) << std::hex << x;
    }
}

// A rectangle inside a larger buffer: only its words change, each stored most significant byte first,
// whether its rows are packed (one run) or padded.
TEST(FixedPointArithmetic, LongRectSetFillsOnlyTheRectangle) {
    struct Case {
        int32_t width, height, rowBytes;
    };
    // The cases are a padded rectangle (20 bytes used of each 32), a packed one (8 x 4 = 32), a
    // single word, and two empty ones that must write nothing.
    for (const Case c : {Case{5, 3, 32}, Case{8, 4, 32}, Case{1, 1, 4}, Case{0, 3, 32}, Case{3, 0, 32}}) {
        // Four rows of 32 bytes with 4 guard bytes on either side, all holding 0xEE so that a
        // stray write before, after or between the rows shows up.
        std::vector<uint8_t> buffer(4 * 32 + 8, 0xEE);
        uint8_t* start = buffer.data() + 4;
        FELongRectSet(start, 0x11223344, c.width, c.height, c.rowBytes);
        for (size_t i = 0; i < buffer.size(); ++i) {
            const ptrdiff_t off = static_cast<ptrdiff_t>(i) - 4;
            // The test for off >= 0 must come first, since division and remainder of a negative
            // offset would not give a valid row and column. In the 5 x 3 case, byte 19 ends row 0,
            // byte 20 is padding, and byte 33 is the second byte of row 1, expected to be 0x22.
            const bool inside = off >= 0 && off / c.rowBytes < c.height && (off % c.rowBytes) < 4 * c.width;
            const uint8_t expected = inside ? static_cast<uint8_t>(0x11223344u >> (8 * (3 - off % 4))) : 0xEE;
            ASSERT_EQ(buffer[i], expected)
                << c.width << "x" << c.height << " row bytes " << c.rowBytes << ", byte " << off;
        }
    }
}

// --- Matrices --------------------------------------------------------------------------------------------

void RandomMatrix(std::mt19937& rng, double* m, int n, double range) {
    // n counts elements, not rows or columns, so a 3 x 3 matrix passes 9.
    std::uniform_real_distribution<double> d(-range, range);
    for (int i = 0; i < n; ++i)
        m[i] = d(rng);
}

// Expands along the first row of a row-major matrix, independently of the adjugate it is used to
// check.
double Det3(const double* m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// Both product orders are checked against the determinant times the identity. Nothing is divided
// by the determinant, so the identity holds for nearly singular matrices too.
TEST(MatrixKit, AdjugateTimesMatrixIsDeterminantTimesIdentity) {
    std::mt19937 rng(31);
    for (int i = 0; i < 1000; ++i) {
        double m[9], adj[9];
        RandomMatrix(rng, m, 9, i % 2 ? 1000.0 : 1.0);
        DAdjointMatrix3x3(m, adj);
        const double det = Det3(m);
        double scale = 0;
        for (double v : m)
            scale = std::max(scale, std::fabs(v));
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                double mAdj = 0, adjM = 0;
                for (int k = 0; k < 3; ++k) {
                    mAdj += m[r * 3 + k] * adj[k * 3 + c];
                    adjM += adj[r * 3 + k] * m[k * 3 + c];
                }
                const double expected = r == c ? det : 0.0;
                // Every term of these products multiplies three matrix entries, so rounding error
                // grows with the cube of the largest entry. With entries near 1000 the tolerance
                // is about 1e-3, and with entries near 1 about 1e-12.
                const double tolerance = 1e-12 * scale * scale * scale;
                ASSERT_NEAR(mAdj, expected, tolerance) << "row " << r << " column " << c;
                ASSERT_NEAR(adjM, expected, tolerance) << "row " << r << " column " << c;
            }
        }
    }
}

TEST(MatrixKit, AdjugateOfTheIdentityAndOfASingularMatrix) {
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double out[9];
    DAdjointMatrix3x3(identity, out);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out[i], identity[i]);
    const double zeroRow[9] = {1, 2, 3, 0, 0, 0, 4, 5, 7};
    DAdjointMatrix3x3(zeroRow, out);
    for (double v : out)
        EXPECT_TRUE(std::isfinite(v));
    // The determinant of a 3 x 3 adjugate is the square of the matrix's own, so a singular matrix
    // must give 0 here.
    EXPECT_NEAR(Det3(out), 0.0, 1e-12);
    // In place.
    double m[9] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
    // The reference goes into a separate buffer first, because the in-place call destroys m.
    double expected[9];
    DAdjointMatrix3x3(m, expected);
    DAdjointMatrix3x3(m, m);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(m[i], expected[i]);
}

TEST(MatrixKit, LinearAndAffineProducts) {
    std::mt19937 rng(32);
    // Three different sizes make a swapped dimension or stride show up. m has inner + 1 rows: the
    // linear product uses the first three, and the affine one adds the fourth to each result as a
    // translation.
    const int rows = 5, inner = 3, cols = 4;
    double a[rows * inner], m[(inner + 1) * cols], out[rows * cols];
    RandomMatrix(rng, a, rows * inner, 10);
    RandomMatrix(rng, m, (inner + 1) * cols, 10);
    DLinearTransform(a, m, out, rows, inner, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            EXPECT_DOUBLE_EQ(out[i * cols + j], a[i * inner] * m[j] + a[i * inner + 1] * m[cols + j] +
                                                    a[i * inner + 2] * m[2 * cols + j]);
    DAffineTransform(a, m, out, rows, inner, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            EXPECT_DOUBLE_EQ(out[i * cols + j], a[i * inner] * m[j] + a[i * inner + 1] * m[cols + j] +
                                                    a[i * inner + 2] * m[2 * cols + j] + m[3 * cols + j]);
    // A 2-D point through a 3 x 3 matrix: (x, y, 1) times it.
    const double point[2] = {3, -2}, matrix[9] = {2, 0, 0.5, 0, 3, 0.25, 10, 20, 1};
    // By hand: 3 x 2 + 10 = 16, -2 x 3 + 20 = 14, and 3 x 0.5 - 2 x 0.25 + 1 = 2.
    double h[3];
    DAffineTransform(point, matrix, h, 1, 2, 3);
    EXPECT_EQ(h[0], 16);
    EXPECT_EQ(h[1], 14);
    EXPECT_EQ(h[2], 2);
    // No rows: nothing written; no inner terms: zeros (plus the translation row when affine).
    double untouched[4] = {7, 7, 7, 7};
    DLinearTransform(a, m, untouched, 0, inner, cols);
    DAffineTransform(a, m, untouched, 0, inner, cols);
    for (double v : untouched)
        EXPECT_EQ(v, 7);
    DLinearTransform(a, m, untouched, 1, 0, 4);
    for (double v : untouched)
        EXPECT_EQ(v, 0);
    // With no inner terms the matrix shrinks to its translation row, which then sits at the very
    // start of m.
    DAffineTransform(a, m, untouched, 1, 0, 4);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(untouched[j], m[j]);
}

// Each in-place result must equal the separate-buffer result bit for bit, so both calls have to do
// the same arithmetic in the same order.
TEST(MatrixKit, SingleProductsInPlace) {
    std::mt19937 rng(33);
    std::uniform_real_distribution<float> d(-4, 4);
    for (int n : {3, 4, 9}) {
        std::vector<float> a(static_cast<size_t>(6 * n)), m(static_cast<size_t>((n + 1) * n));
        for (float& v : a)
            v = d(rng);
        for (float& v : m)
            v = d(rng);
        std::vector<float> expected(a.size()), work = a;
        SLinearTransform(a.data(), m.data(), expected.data(), 6, n, n);
        // Each output row lands on the input row it is computed from, so storing an element before
        // the whole row has been read would corrupt the later columns.
        SLinearTransform(work.data(), m.data(), work.data(), 6, n, n);
        EXPECT_EQ(work, expected) << "points transformed in place, " << n << " columns";
        SAffineTransform(a.data(), m.data(), expected.data(), 6, n, n);
        work = a;
        SAffineTransform(work.data(), m.data(), work.data(), 6, n, n);
        EXPECT_EQ(work, expected) << "affine in place, " << n << " columns";
        // The output the matrix itself: a square matrix squared.
        std::vector<float> square(m.begin(), m.begin() + n * n), squared(square.size());
        // Squaring into itself is the harder overlap: the first result row replaces a matrix row
        // that the remaining rows still need. The separate result is taken first, while the matrix
        // is intact.
        SLinearTransform(square.data(), square.data(), squared.data(), n, n, n);
        SLinearTransform(square.data(), square.data(), square.data(), n, n, n);
        EXPECT_EQ(square, squared) << "a matrix squared into itself, " << n << " x " << n;
    }
}

TEST(MatrixKit, InverseTimesMatrixIsNearTheIdentity) {
    std::mt19937 rng(34);
    std::uniform_real_distribution<float> d(-10, 10);
    for (int n = 1; n <= 8; ++n) {
        for (int trial = 0; trial < 50; ++trial) {
            std::vector<float> m(static_cast<size_t>(n * n));
            for (float& v : m)
                v = d(rng);
            for (int i = 0; i < n; ++i)
                m[static_cast<size_t>(i * n + i)] += 20.0f;  // well conditioned
            std::vector<float> inverse(static_cast<size_t>(n * n));
            ASSERT_EQ(SInvertMatrix(m.data(), n, inverse.data(), n), 1);
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c) {
                    // Accumulating in double keeps the check's own rounding far below the error of
                    // the float inverse.
                    double sum = 0;
                    for (int k = 0; k < n; ++k)
                        sum += static_cast<double>(m[static_cast<size_t>(r * n + k)]) *
                               inverse[static_cast<size_t>(k * n + c)];
                    ASSERT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-5) << n << " x " << n << " at " << r << ", " << c;
                }
        }
    }
    // Pivoting: a matrix with a zero on the diagonal inverts too.
    const float swap[4] = {0, 1, 1, 0};
    float inverse[4];
    ASSERT_EQ(SInvertMatrix(swap, 2, inverse, 2), 1);
    EXPECT_EQ(std::vector<float>(inverse, inverse + 4), std::vector<float>(swap, swap + 4));
    // Into a larger output: the top-left block, at the output's own stride.
    const float diag[4] = {2, 0, 0, 4};
    float wide[9];
    std::fill(wide, wide + 9, 9.0f);
    ASSERT_EQ(SInvertMatrix(diag, 2, wide, 3), 1);
    EXPECT_EQ(std::vector<float>(wide, wide + 9), (std::vector<float>{0.5f, 0, 9, 0, 0.25f, 9, 9, 9, 9}));
}

TEST(MatrixKit, SingularMatricesAreRefused) {
    struct Case {
        const char* what;
        std::vector<float> m;
        int n, outDim;
    };
    // Singularity shows as a pivot of exactly zero. With the largest entry as pivot, {1, 2, 2, 4}
    // would eliminate by a factor of 0.5 and leave 2 - 0.5 x 4 = 0. The last case is invertible
    // and is refused only because outDim is below n.
    const Case cases[] = {
        {"a zero row", {1, 2, 3, 0, 0, 0, 4, 5, 6}, 3, 3},
        {"two equal rows", {1, 2, 3, 1, 2, 3, 4, 5, 6}, 3, 3},
        {"dependent rows", {1, 2, 2, 4}, 2, 2},
        {"all zero", {0}, 1, 1},
        {"an output too small", {1, 0, 0, 1}, 2, 1},
    };
    for (const Case& c : cases) {
        // Sized by the larger dimension, so that a full n x n result written in spite of the small
        // outDim lands in the buffer and is detected.
        std::vector<float> out(static_cast<size_t>(std::max(c.n, c.outDim) * std::max(c.n, c.outDim)), 7.0f);
        EXPECT_EQ(SInvertMatrix(c.m.data(), c.n, out.data(), c.outDim), 0) << c.what;
        // Only a too-small output is required to stay untouched; for singular matrices the test
        // checks the return value alone.
        if (c.outDim < c.n) {
            for (float v : out)
                EXPECT_EQ(v, 7.0f) << c.what << ": output untouched";
        }
    }
    double lu[9];
    int32_t perm[3];
    const float zeroRow[9] = {1, 2, 3, 0, 0, 0, 4, 5, 6};
    EXPECT_FALSE(SLUDecompose(zeroRow, 3, lu, perm));
}

// Row vectors times the matrix: a rotation about an axis turns the others counter-clockwise as seen from
// its tip, and keeps lengths.
TEST(MatrixKit, Rotations) {
    const float half = std::numbers::pi_v<float> / 2;
    float m[9], p[3];
    struct Case {
        void (*set)(float*, float);
        float in[3], out[3];
    };
    // The axes follow in cyclic order: a quarter turn about z takes x to y, about x takes y to z,
    // and about y takes z to x. A transposed matrix would give the negated vector.
    const Case cases[] = {
        {SSetRotationZ3x3, {1, 0, 0}, {0, 1, 0}},
        {SSetRotationX3x3, {0, 1, 0}, {0, 0, 1}},
        {SSetRotationY3x3, {0, 0, 1}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        c.set(m, half);
        SLinearTransform(c.in, m, p, 1, 3, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p[i], c.out[i], 1e-6);
    }
    std::mt19937 rng(35);
    std::uniform_real_distribution<float> d(-1, 1);
    for (int i = 0; i < 500; ++i) {
        float axis[3] = {d(rng), d(rng), d(rng)};
        // Staying away from 0 and pi keeps the axis recoverable: at 0 any axis fits, and at pi an
        // axis and its opposite describe the same turn.
        const float angle = 0.05f + 3.0f * (d(rng) + 1) / 2;  // 0.05 to 3.05
        SAxisAngleToMatrix3x3(m, axis, angle);
        // Orthonormal rows.
        for (int r = 0; r < 3; ++r)
            for (int s = 0; s < 3; ++s)
                ASSERT_NEAR(SDotVector(m + 3 * r, m + 3 * s, 3), r == s ? 1.0f : 0.0f, 1e-5);
        float gotAxis[3], gotAngle;
        SExtractAxisAngle(m, gotAxis, &gotAngle);
        // Normalized only now, so that the conversion above receives an axis of arbitrary length;
        // the extracted one is compared as a unit vector.
        SNormalizeVector(axis, 3);
        ASSERT_NEAR(gotAngle, angle, 1e-4);
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(gotAxis[k], axis[k], 1e-3);
        // The axis stays where it is.
        SLinearTransform(axis, m, p, 1, 3, 3);
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(p[k], axis[k], 1e-5);
        // From one direction to another.
        const float from[3] = {d(rng), d(rng), d(rng)}, to[3] = {d(rng), d(rng), d(rng)};
        SSetRotationFromTo3x3(m, from, to);
        SLinearTransform(from, m, p, 1, 3, 3);
        // A rotation keeps the length of from, so to is rescaled before comparing: if from has
        // length 1 and to length 2, the expected point is half of to.
        const float scale = SLengthVector(from, 3) / SLengthVector(to, 3);
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(p[k], to[k] * scale, 1e-4);
    }
    // Opposite directions: a half turn.
    const float from[3] = {1, 2, 3}, to[3] = {-2, -4, -6};
    // Any axis perpendicular to from gives a valid half turn, so only the image of from is
    // checked, not the matrix.
    SSetRotationFromTo3x3(m, from, to);
    SLinearTransform(from, m, p, 1, 3, 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(p[k], -from[k], 1e-5);
    // Without a defined axis: (0, 0, 1), and 0 or pi by the trace.
    float axis[3], angle;
    // Both matrices below are symmetric, so the differences of opposite entries that normally give
    // the axis vanish. The cosine is (trace - 1) / 2: trace 3 gives angle 0, and trace -1 gives
    // pi.
    SIdentityMatrix(m, 3, 3);
    SExtractAxisAngle(m, axis, &angle);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(axis[2], 1.0f);
    const float halfTurn[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
    SExtractAxisAngle(halfTurn, axis, &angle);
    EXPECT_FLOAT_EQ(angle, std::numbers::pi_v<float>);
    EXPECT_EQ(axis[0], 0.0f);
    EXPECT_EQ(axis[2], 1.0f);
}

TEST(MatrixKit, Vectors) {
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    float out[3];
    SCrossVector3D(x, y, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{0, 0, 1}));
    // Chosen for round results: the dot product is 3 - 4 + 0 + 6 = 5, and the squared length of a
    // is 9 + 16 + 0 + 144 = 169, or 13 squared.
    const float a[4] = {3, 4, 0, 12}, b[4] = {1, -1, 2, 0.5f};
    EXPECT_FLOAT_EQ(SDotVector(a, b, 4), 5.0f);
    EXPECT_FLOAT_EQ(SSquaredLengthVector(a, 4), 169.0f);
    EXPECT_FLOAT_EQ(SLengthVector(a, 4), 13.0f);
    float v[4];
    SCopyVector(a, v, 4);
    SNormalizeVector(v, 4);
    EXPECT_FLOAT_EQ(v[3], 12.0f / 13);
    float zero[3] = {0, 0, 0};
    // A zero vector has no direction and must stay zero instead of turning into NaN through 0 / 0.
    SNormalizeVector(zero, 3);
    EXPECT_EQ(zero[0], 0.0f);
    float r[4];
    SAddVector(a, b, r, 4);
    EXPECT_EQ(r[1], 3.0f);
    SSubtractVector(a, b, r, 4);
    EXPECT_EQ(r[1], 5.0f);
    // The factor applies to the second vector: 0 + 2 x 2 = 4, where scaling the first would give
    // 2.
    SScaledAddVector(a, 2, b, r, 4);
    EXPECT_EQ(r[2], 4.0f);
    // Each factor applies to the vector that follows it: 2 x 3 - 1 x 1 = 5.
    SLinearAddVector(2, a, -1, b, r, 4);
    EXPECT_EQ(r[0], 5.0f);
    SScaleVector(a, 0.5f, r, 4);
    EXPECT_EQ(r[3], 6.0f);
}

}  // namespace
}  // namespace raw
