/*
 * Runs the fixed-point and 64-bit wide routines against hand-worked values and against long double
 * arithmetic. Table rows and random operands both pass through one dispatcher that picks the
 * routine under test; the random test sets its result beside the same formula in floating point.
 * The 16.16 and 2.30 results round to the nearest value, halves away from zero, and saturate at
 * the 32-bit bounds. The wide routines differ among themselves: sums wrap, CompDiv truncates
 * toward zero, and WideShift rounds halves upward.
 */
#include "host/core/fixmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

constexpr int32_t kMax = 0x7FFFFFFF;
// The literal 0x80000000 is unsigned, so the cast is what yields the most negative int32_t. Both
// bounds double as the saturated results expected below.
constexpr int32_t kMin = static_cast<int32_t>(0x80000000u);

enum class Op { Mul, Div, Ratio, MulDiv, FracMul, FracDiv };

// Gives routines of two and three operands one signature, so that tables and loops can treat them
// alike. Only MulDiv reads c; the table rows for the other operations pass 0 there.
int32_t Compute(Op op, int32_t a, int32_t b, int32_t c) {
    switch (op) {
        case Op::Mul:
            return FixMul(a, b);
        case Op::Div:
            return FixDiv(a, b);
        case Op::Ratio:
            return FixRatio(a, b);
        case Op::MulDiv:
            return FixMulDiv(a, b, c);
        case Op::FracMul:
            return FracMul(a, b);
        case Op::FracDiv:
            return FracDiv(a, b);
    }
    return 0;
}

// Reference value before any rounding or saturation. There is no check for a zero divisor, so the
// caller must skip those operands before using the result.
long double Exact(Op op, int32_t a, int32_t b, int32_t c) {
    // Converting first makes the products below floating-point ones; multiplying two int32_t
    // values directly could overflow.
    const long double x = a, y = b, z = c;
    switch (op) {
        case Op::Mul:
            return x * y / 65536.0L;
        // Div and Ratio share a formula for different reasons: in Div the scales of the two 16.16
        // operands cancel and one factor of 65536 must be put back, while Ratio takes plain
        // integers and scales their quotient to 16.16.
        case Op::Div:
            return x * 65536.0L / y;
        case Op::Ratio:
            return x * 65536.0L / y;
        case Op::MulDiv:
            return x * y / z;
        // 1073741824 is 2^30, the value of 1.0 in a 2.30 Fract.
        case Op::FracMul:
            return x * y / 1073741824.0L;
        case Op::FracDiv:
            return x * 1073741824.0L / y;
    }
    return 0;
}

struct Case {
    Op op;
    int32_t a, b, c;
    int32_t expected;
};

TEST(FixedPoint, KnownValuesSaturationAndDivisionByZero) {
    // Expected values are raw units. For instance 2/3 is 43690.67 units of 1/65536 and rounds to
    // 43691 = 0xAAAB, while -640/480 is -87381.33 and rounds to -87381 = -0x15555. A zero dividend
    // over zero counts as positive and gives kMax.
    const Case cases[] = {
        {Op::Mul, 0x00018000, 0x00020000, 0, 0x00030000},  // 1.5 * 2
        {Op::Mul, -0x00018000, 0x00020000, 0, -0x00030000},
        {Op::Mul, 1, 0x8000, 0, 1},  // 0.5 unit rounds away from zero
        {Op::Mul, -1, 0x8000, 0, -1},
        {Op::Mul, 1, 0x7FFF, 0, 0},
        {Op::Mul, 0x7FFF0000, 0x00020000, 0, kMax},  // 32767 * 2 overflows
        {Op::Mul, 0x7FFF0000, -0x00020000, 0, kMin},
        {Op::Mul, kMin, kMin, 0, kMax},
        {Op::Div, 0x00010000, 3, 0, 0x55555555},
        {Op::Div, 0x00010000, 0x00030000, 0, 0x5555},
        {Op::Div, 0x00020000, 0x00030000, 0, 0xAAAB},  // 0.6667 rounds up
        {Op::Div, -0x00020000, 0x00030000, 0, -0xAAAB},
        {Op::Div, 1, 0x00020000, 0, 1},  // exact half away from zero
        {Op::Div, -1, 0x00020000, 0, -1},
        {Op::Div, 0x00010000, 0, 0, kMax},  // by zero: sign of the dividend
        {Op::Div, -0x00010000, 0, 0, kMin},
        {Op::Div, 0, 0, 0, kMax},
        {Op::Div, 0x7FFF0000, 0x00008000, 0, kMax},  // 32767 / 0.5 overflows
        {Op::Div, -0x7FFF0000, 0x00008000, 0, kMin},
        {Op::Div, kMin, -1, 0, kMax},  // the one quotient a plain int division traps on
        {Op::Ratio, 1, 3, 0, 0x5555},
        {Op::Ratio, 2, 3, 0, 0xAAAB},
        {Op::Ratio, -640, 480, 0, -0x15555},
        {Op::Ratio, 5, 0, 0, kMax},
        {Op::Ratio, -5, 0, 0, kMin},
        {Op::Ratio, 40000, 1, 0, kMax},                                // beyond 16 bits is not truncated
        {Op::MulDiv, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},  // product needs 62 bits
        {Op::MulDiv, 1000, 3, 2, 1500},
        {Op::MulDiv, 5, 1, 2, 3},
        {Op::MulDiv, -5, 1, 2, -3},
        {Op::MulDiv, 7, 9, 0, kMax},
        {Op::MulDiv, -7, 9, 0, kMin},
        {Op::MulDiv, 0x10000, 0x10000, 1, kMax},
        {Op::FracMul, 0x20000000, 0x20000000, 0, 0x10000000},  // 0.5 * 0.5
        {Op::FracMul, 0x7FFFFFFF, 0x7FFFFFFF, 0, kMax},        // 2 * 2 does not fit
        {Op::FracDiv, 0x10000000, 0x20000000, 0, 0x20000000},  // 0.25 / 0.5
        {Op::FracDiv, 0x40000000, 0x10000000, 0, kMax},        // 4.0 is out of range
        {Op::FracDiv, -1, 0, 0, kMin},
    };
    for (const Case& t : cases) {
        // The rows have no names, so the trace identifies a failing one by its operation number
        // and operands.
        SCOPED_TRACE(testing::Message()
                     << "op " << static_cast<int>(t.op) << " a=" << t.a << " b=" << t.b << " c=" << t.c);
        EXPECT_EQ(Compute(t.op, t.a, t.b, t.c), t.expected);
    }
}

// Random operands across the whole range, and small ones where rounding decides: the result must be the
// nearest value to the exact one (or the saturated bound).
TEST(FixedPoint, MatchesLongDoubleOnRandomOperands) {
    // A fixed seed starts the engine in the same state on every run, so a failure can be repeated.
    std::mt19937 rng(20261226);
    std::uniform_int_distribution<int32_t> any(kMin, kMax);
    // 0x40000 is 4.0 in 16.16. Full-range operands often saturate or give huge products; these
    // keep many results small enough for the last unit to matter.
    std::uniform_int_distribution<int32_t> small(-0x40000, 0x40000);
    const Op ops[] = {Op::Mul, Op::Div, Op::Ratio, Op::MulDiv, Op::FracMul, Op::FracDiv};
    for (Op op : ops) {
        for (int i = 0; i < 20000; ++i) {
            // Odd rounds draw all operands from the whole range and even rounds from the small
            // one, 10000 of each per operation.
            auto pick = [&] { return (i & 1) ? any(rng) : small(rng); };
            const int32_t a = pick(), b = pick(), c = pick();
            const int32_t got = Compute(op, a, b, c);
            const bool divides = op == Op::Div || op == Op::Ratio || op == Op::FracDiv || op == Op::MulDiv;
            const int32_t divisor = op == Op::MulDiv ? c : b;
            // There is no exact quotient to compare with here. The routine has already been
            // called, so it must still return without trapping; its saturated answer is checked in
            // the table above.
            if (divides && divisor == 0) continue;
            const long double exact = Exact(op, a, b, c);
            // The limits lie half a unit beyond the 32-bit bounds, because that is where rounding
            // itself leaves the range: 2147483647.5 would round away from zero to 2^31, which no
            // int32_t holds. Anything nearer must pass the rounding check instead.
            if (exact >= 2147483647.5L || exact <= -2147483648.5L) {
                ASSERT_EQ(got, exact > 0 ? kMax : kMin)
                    << static_cast<int>(op) << " " << a << " " << b << " " << c;
            } else {
                // Nearest means at most half a unit away. The extra 1e-9 absorbs rounding in the
                // long double reference.
                ASSERT_LE(std::fabs(got - exact), 0.5L + 1e-9L)
                    << static_cast<int>(op) << " " << a << " " << b << " " << c;
            }
        }
    }
}

TEST(FixedPoint, ConversionsRoundAndSaturate) {
    // FixRound and Fix2Long must agree on each row. 0x7FFFFFFF is just under 32768.0 and rounds up
    // to 32768, which fits because the result is a 32-bit integer rather than a 16-bit one.
    struct {
        Fixed in;
        int32_t round;
    } rounds[] = {{0x00018000, 2},     {0x00017FFF, 1}, {-0x00018000, -2}, {-0x00017FFF, -1},
                  {0x7FFFFFFF, 32768}, {kMin, -32768},  {0x00008000, 1},   {-0x00008000, -1}};
    for (auto& t : rounds) {
        EXPECT_EQ(FixRound(t.in), t.round) << t.in;
        EXPECT_EQ(Fix2Long(t.in), t.round) << t.in;
    }
    EXPECT_EQ(Long2Fix(12), 0x000C0000);
    EXPECT_EQ(Long2Fix(-1), -0x00010000);
    // The integer part of a 16.16 value ends at 32767, so 40000 saturates.
    EXPECT_EQ(Long2Fix(40000), kMax);
    EXPECT_EQ(Long2Fix(-40000), kMin);
    // Going from 16 to 30 fraction bits multiplies by 2^14: 0x10000 becomes 0x40000000.
    EXPECT_EQ(Fix2Frac(0x00010000), 0x40000000);
    EXPECT_EQ(Fix2Frac(0x00020000), kMax);   // 2.0 is just beyond a Fract
    EXPECT_EQ(Fix2Frac(-0x00020000), kMin);  // -2.0 is the smallest Fract
    EXPECT_EQ(Frac2Fix(0x40000000), 0x00010000);
    EXPECT_EQ(Frac2Fix(0x2000), 1);  // half a 16.16 unit rounds away from zero
    EXPECT_EQ(Frac2Fix(-0x2000), -1);
    EXPECT_EQ(Frac2Fix(0x1FFF), 0);
    EXPECT_EQ(X2Fix(1.5), 0x00018000);
    EXPECT_EQ(X2Fix(-0.5 / 65536), -1);
    EXPECT_EQ(X2Fix(1e10), kMax);
    EXPECT_EQ(X2Fix(-1e10), kMin);
    // NaN has no sign to saturate toward, so it is pinned to 0.
    EXPECT_EQ(X2Fix(std::nan("")), 0);
    EXPECT_DOUBLE_EQ(Fix2X(-0x00018000), -1.5);
    EXPECT_DOUBLE_EQ(Frac2X(0x60000000), 1.5);
    EXPECT_EQ(X2Frac(-2.0), kMin);
    EXPECT_EQ(X2Frac(0.25), 0x10000000);
}

TEST(FixedPoint, SquareRootPowerAndTrigonometry) {
    // The argument is unsigned: an integer sum of squares d gives sqrt(d) * 2^15, so shifted left once it
    // is sqrt(d) as 16.16 even for d above 2^31.
    const uint32_t squares[] = {0, 1, 2, 25, 3 * 3 + 4 * 4, 1u << 31, 0xFFFFFFFFu};
    for (uint32_t d : squares) {
        // Read as 2.30, d stands for d / 2^30. Its root scaled back by 2^30 is sqrt(d) * 2^15,
        // hence the factor 32768.
        const long double want = std::sqrt(static_cast<long double>(d)) * 32768.0L;
        // The casts carry d in and the root out as bit patterns. For d = 0xFFFFFFFF the exact
        // value is 2^31 - 0.25, which rounds to 2^31 and would read as negative in a signed type.
        const uint32_t got = static_cast<uint32_t>(FracSqrt(static_cast<Fract>(d)));
        EXPECT_LE(std::fabs(got - want), 0.5L) << d;
    }
    // sqrt(25) * 2^15 is 0x28000; one shift left makes it 5.0 in 16.16.
    EXPECT_EQ(static_cast<uint32_t>(FracSqrt(25)) << 1, 0x00050000u);
    EXPECT_EQ(FracSqrt(0x40000000), 0x40000000);  // sqrt(1.0) = 1.0

    EXPECT_EQ(FixPow(0x00020000, 0x00030000), 0x00080000);  // 2^3
    EXPECT_EQ(FixPow(0x00040000, 0x00008000), 0x00020000);  // 4^0.5
    EXPECT_EQ(FixPow(0, 0x00010000), 0);
    EXPECT_EQ(FixPow(0x00100000, 0x00050000), kMax);  // 16^5 overflows
    // The square root of -1 is not a real number; the result is 0, not a saturated bound.
    EXPECT_EQ(FixPow(-0x00010000, 0x00008000), 0);

    const Fixed halfPi = X2Fix(M_PI / 2);
    Fract c = 0;
    EXPECT_NEAR(FracSinCos(halfPi, &c), 0x40000000, 8);
    // The tolerance 0x4000 is 2^14, one 16.16 unit expressed in 2.30.
    EXPECT_NEAR(c, 0, 0x4000);  // halfPi itself is only within 1/65536 of pi/2
    EXPECT_EQ(FracCos(0), 0x40000000);
    EXPECT_EQ(FracSin(0), 0);
    EXPECT_EQ(FixATan2(1, 1), X2Fix(M_PI / 4));
    // The arguments are x first, then y, the reverse of std::atan2: (-1, 0) points left and gives
    // pi, and (0, -5) gives -pi/2.
    EXPECT_EQ(FixATan2(-1, 0), X2Fix(M_PI));
    EXPECT_EQ(FixATan2(0, -5), X2Fix(-M_PI / 2));
    EXPECT_EQ(FixATan2(0, 0), 0);
}

TEST(WideArithmetic, SumsProductsAndComparisons) {
    wide a = Int64ToWide(0x00000001FFFFFFFFll), b = Int64ToWide(1);
    // The first operand is added into the second, which holds the sum; CompSub below likewise
    // subtracts the first from the second.
    CompAdd(&b, &a);  // carries into the high word
    EXPECT_EQ(a.hi, 2);
    EXPECT_EQ(a.lo, 0u);
    CompSub(&b, &a);
    EXPECT_EQ(WideToInt64(a), 0x00000001FFFFFFFFll);
    CompNeg(&a);
    EXPECT_EQ(WideToInt64(a), -0x00000001FFFFFFFFll);
    wide big = Int64ToWide(std::numeric_limits<int64_t>::max());
    WideAdd(&big, &b);  // wraps like the integer it models
    EXPECT_EQ(WideToInt64(big), std::numeric_limits<int64_t>::min());

    // The product of the two most negative values is +2^62, so it needs the wide result but does
    // not saturate.
    CompMul(kMin, kMin, &a);
    EXPECT_EQ(WideToInt64(a), 0x4000000000000000ll);
    WideMultiply(-3, 0x7FFFFFFF, &a);
    EXPECT_EQ(WideToInt64(a), -3ll * 0x7FFFFFFF);

    wide x = Int64ToWide(-5), y = Int64ToWide(3), z = Int64ToWide(-5);
    EXPECT_EQ(CompCompare(&x, &y), -1);
    EXPECT_EQ(CompCompare(&y, &x), 1);
    EXPECT_EQ(CompCompare(&x, &z), 0);
    wide hiOnly = Int64ToWide(0x100000000ll), loOnly = Int64ToWide(0xFFFFFFFFll);
    EXPECT_EQ(CompCompare(&hiOnly, &loOnly), 1);  // the high word decides, not the unsigned low word
}

TEST(WideArithmetic, DivisionMultiplyDivideAndShift) {
    // The quotient truncates toward zero and the remainder keeps the dividend's sign: -7 / 2 is -3
    // with -1 left over, since -3 * 2 - 1 = -7. When the quotient saturates or the divisor is
    // zero, the remainder is 0.
    struct {
        int64_t n;
        int32_t d;
        int32_t q, r;
    } divs[] = {
        {7, 2, 3, 1},
        {-7, 2, -3, -1},
        {7, -2, -3, 1},
        {30030, 1001, 30, 0},
        {0x7FFFFFFF00000000ll, 0x10000, kMax, 0},  // quotient beyond 32 bits saturates
        {-0x7FFFFFFF00000000ll, 0x10000, kMin, 0},
        {5, 0, kMax, 0},
        {-5, 0, kMin, 0},
    };
    for (auto& t : divs) {
        wide n = Int64ToWide(t.n);
        // A value that no row expects, so a call that leaves the remainder unwritten shows up.
        int32_t r = 12345;
        EXPECT_EQ(CompDiv(&n, t.d, &r), t.q) << t.n << " / " << t.d;
        EXPECT_EQ(r, t.r) << t.n << " / " << t.d;
        // The remainder pointer is optional.
        EXPECT_EQ(WideDivide(&n, t.d, nullptr), t.q);
    }

    // a * mul / divisor whose product needs more than 64 bits.
    wide co = Int64ToWide(0x0000400000000000ll);  // 2^46
    // 2^46 * 2^30 is 2^76 before the division brings it back to 2^46.
    CompMulDiv(&co, 0x40000000, 0x40000000);
    EXPECT_EQ(WideToInt64(co), 0x0000400000000000ll);
    co = Int64ToWide(-10);
    CompMulDiv(&co, 0x10000, 0x18000);  // -10 / 1.5 = -6.67
    EXPECT_EQ(WideToInt64(co), -7);
    co = Int64ToWide(3);
    CompMulDiv(&co, 1, 0);
    EXPECT_EQ(WideToInt64(co), std::numeric_limits<int64_t>::max());

    wide src = Int64ToWide(1000000007ll), dst;
    CompFixMul(&src, 0x00018000, &dst);  // * 1.5 = 1500000010.5, rounds away from zero
    EXPECT_EQ(WideToInt64(dst), 1500000011ll);
    src = Int64ToWide(0x7000000000000000ll);
    CompFixMul(&src, 0x00020000, &dst);  // saturates rather than wrapping
    EXPECT_EQ(WideToInt64(dst), std::numeric_limits<int64_t>::max());

    // A positive count shifts right after adding half of the last unit: -0x18000 + 0x8000 =
    // -0x10000, giving -1, while -0x18001 floors to -2. A negative count shifts left, so 5 by -3
    // is 40. From 64 on only the sign remains: -1 stays -1 and 12345 becomes 0.
    struct {
        int64_t v;
        int32_t shift;
        int64_t want;
    } shifts[] = {{0x18000, 16, 2}, {0x17FFF, 16, 1}, {-0x18000, 16, -1}, {-0x18001, 16, -2}, {5, -3, 40},
                  {-1, 64, -1},     {12345, 70, 0},   {1, -64, 0},        {42, 0, 42}};
    for (auto& t : shifts) {
        wide w = Int64ToWide(t.v);
        EXPECT_EQ(WideToInt64(*WideShift(&w, t.shift)), t.want) << t.v << " >> " << t.shift;
    }

    const int64_t roots[] = {0, 1, 2, 3, 4, 1ll << 62, std::numeric_limits<int64_t>::max(), 999999999999ll,
                             -9};
    for (int64_t v : roots) {
        wide w = Int64ToWide(v);
        // The root is rounded, not truncated: sqrt(2) = 1.41 gives 1 and sqrt(3) = 1.73 gives 2.
        // Negative input gives 0. The largest input has the root 3037000500, which fits only an
        // unsigned 32-bit result.
        const long double want = v > 0 ? std::round(std::sqrt(static_cast<long double>(v))) : 0;
        EXPECT_EQ(CompSquareRoot(&w), static_cast<uint32_t>(want)) << v;
    }
}

TEST(WideArithmetic, MulDiv64NeverOverflowsTheIntermediate) {
    constexpr int64_t kBig = std::numeric_limits<int64_t>::max();
    // The modes part at a half: -7 / 2 = -3.5 gives -4 for Nearest, -3 for TowardZero and -4 for
    // Floor. Floor looks at the sign of the quotient, so 7 / -2 also gives -4. Overflow and a zero
    // divisor saturate to the 64-bit bound with the result's sign.
    struct {
        int64_t a, b, c;
        RoundMode mode;
        int64_t want;
    } cases[] = {
        {kBig, kBig, kBig, RoundMode::Nearest, kBig},
        {kBig / 3, 6, 4, RoundMode::Nearest, 4611686018427387903ll},  // product beyond 64 bits
        {7, 1, 2, RoundMode::Nearest, 4},
        {-7, 1, 2, RoundMode::Nearest, -4},
        {7, 1, 2, RoundMode::TowardZero, 3},
        {-7, 1, 2, RoundMode::TowardZero, -3},
        {-7, 1, 2, RoundMode::Floor, -4},
        {7, 1, -2, RoundMode::Floor, -4},
        {kBig, 2, 1, RoundMode::Nearest, kBig},
        {kBig, -2, 1, RoundMode::Nearest, std::numeric_limits<int64_t>::min()},
        {1, 1, 0, RoundMode::Nearest, kBig},
        {-1, 1, 0, RoundMode::Nearest, std::numeric_limits<int64_t>::min()},
    };
    for (auto& t : cases)
        EXPECT_EQ(MulDiv64(t.a, t.b, t.c, t.mode), t.want) << t.a << "*" << t.b << "/" << t.c;
}

}  // namespace
