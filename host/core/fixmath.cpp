/*
 * Does fixed-point and 64-bit arithmetic by widening to 128 bits, rounding once and then fitting
 * the result back into its type. The 32-bit quotients pass through Quotient32, which catches a
 * zero divisor before DivRound divides, and Saturate32 then clamps what comes out. Powers and
 * trigonometry are computed in long double and enter fixed point through FromReal. The wide
 * routines read their operands into integers before they write the target, so source and target
 * may be the same object. No state is kept between calls.
 */
#include "host/core/fixmath.h"

#include <cmath>
#include <limits>

namespace {

using i128 = __int128;

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// n / d rounded as asked; d must not be 0. Both fit easily in 128 bits for every caller here.
i128 DivRound(i128 n, i128 d, RoundMode mode) {
    // Integer division truncates toward zero and the remainder takes the sign of n: -7 / 2 gives q
    // = -3 and r = -1. The modes below start from that pair.
    i128 q = n / d;
    i128 r = n % d;
    if (r == 0) return q;
    // The sign comes from the operands because q may already be 0: for -1 / 3 the quotient is 0,
    // yet Floor must still give -1.
    const bool negative = (n < 0) != (d < 0);
    switch (mode) {
        case RoundMode::TowardZero:
            return q;
        case RoundMode::Floor:
            return negative ? q - 1 : q;
        case RoundMode::Nearest: {
            const i128 ar = r < 0 ? -r : r;
            const i128 ad = d < 0 ? -d : d;
            // Comparing with ad - ar avoids doubling the remainder. For -7 / 2, 1 >= 2 - 1 holds,
            // so -3 becomes -4.
            if (ar >= ad - ar) q += negative ? -1 : 1;  // |r| >= |d| / 2: halves go away from zero
            return q;
        }
    }
    return q;
}

int32_t Saturate32(i128 v) {
    if (v > std::numeric_limits<int32_t>::max()) return kFixedPosInfinity;
    if (v < std::numeric_limits<int32_t>::min()) return kFixedNegInfinity;
    return static_cast<int32_t>(v);
}

int64_t Saturate64(i128 v) {
    if (v > kInt64Max) return kInt64Max;
    if (v < kInt64Min) return kInt64Min;
    return static_cast<int64_t>(v);
}

// The saturated quotient of a division by zero: the sign of the dividend decides.
int32_t ZeroDivide32(i128 dividend) {
    return dividend < 0 ? kFixedNegInfinity : kFixedPosInfinity;
}

int32_t Quotient32(i128 n, i128 d) {
    // This test has to come first, since DivRound would divide by zero. Callers pass n already
    // scaled, which leaves its sign unchanged.
    if (d == 0) return ZeroDivide32(n);
    return Saturate32(DivRound(n, d, RoundMode::Nearest));
}

int32_t FromReal(long double x, long double unit) {
    // NaN fails both range tests below and would reach the cast, where the conversion is
    // undefined.
    if (std::isnan(x)) return 0;
    const long double r = std::round(x * unit);  // halves away from zero, as the integer routines
    // The range is checked while the value is still real, because casting an out-of-range real to
    // an integer is undefined. Infinities end here too.
    if (r >= 2147483647.0L) return kFixedPosInfinity;
    if (r <= -2147483648.0L) return kFixedNegInfinity;
    return static_cast<int32_t>(r);
}

// Largest s with s * s <= v.
uint64_t FloorSqrt(uint64_t v) {
    // The real root is a first guess that rounding may leave slightly off; the two loops move it
    // to the exact floor.
    uint64_t s = static_cast<uint64_t>(std::sqrt(static_cast<long double>(v)));
    // The square is taken in 128 bits because s may reach 2^32, whose square no longer fits 64.
    while (static_cast<unsigned __int128>(s) * s > v)
        --s;
    while (static_cast<unsigned __int128>(s + 1) * (s + 1) <= v)
        ++s;
    return s;
}

// Nearest integer square root: rounds up when v exceeds s * s + s (the square of s + 1/2 is s^2 + s + 1/4).
uint64_t RoundSqrt(uint64_t v) {
    const uint64_t s = FloorSqrt(v);
    // For v = 6, s is 2 and 4 + 2 < 6 fails, so the root stays 2; for v = 7 it holds and the
    // result is 3.
    return (static_cast<unsigned __int128>(s) * s + s < v) ? s + 1 : s;
}

}  // namespace

// --- 32-bit fixed point -------------------------------------------------------------------------------

Fixed FixMul(Fixed a, Fixed b) {
    // The product of two 16.16 values has 32 fraction bits, and dividing by kFixed1 removes 16 of
    // them: 1.5 * 1.5 is 98304 * 98304 / 65536 = 147456, or 2.25.
    return Saturate32(DivRound(static_cast<i128>(a) * b, kFixed1, RoundMode::Nearest));
}

Fixed FixDiv(Fixed a, Fixed b) {
    // Scaling the dividend first keeps the fraction: 1.0 / 3.0 becomes 65536 * 65536 / 196608,
    // rounded to 21845.
    return Quotient32(static_cast<i128>(a) * kFixed1, b);
}

Fixed FixRatio(int32_t numer, int32_t denom) {
    return Quotient32(static_cast<i128>(numer) * kFixed1, denom);
}

Fixed FixMulDiv(Fixed a, Fixed b, Fixed c) {
    // No scaling is needed, as the factor 2^16 in b cancels the one in c.
    return Quotient32(static_cast<i128>(a) * b, c);
}

int32_t FixRound(Fixed a) {
    // The quotient is at most 32768 in magnitude, so the cast needs no saturation.
    return static_cast<int32_t>(DivRound(a, kFixed1, RoundMode::Nearest));
}

Fract FracMul(Fract a, Fract b) {
    return Saturate32(DivRound(static_cast<i128>(a) * b, kFract1, RoundMode::Nearest));
}

Fract FracDiv(Fract a, Fract b) {
    return Quotient32(static_cast<i128>(a) * kFract1, b);
}

Fract FracSqrt(Fract x) {
    // sqrt(u / 2^30) * 2^30 = sqrt(u * 2^30); the result (below 2^31) keeps its bits in a Fract.
    const uint64_t u = static_cast<uint32_t>(x);
    return static_cast<Fract>(static_cast<uint32_t>(RoundSqrt(u << 30)));
}

Fixed FixPow(Fixed base, Fixed exponent) {
    if (base < 0) return 0;
    // A zero base with a negative exponent gives infinity here, which the next test turns into the
    // largest value.
    const long double r = std::pow(base / 65536.0L, exponent / 65536.0L);
    if (std::isinf(r)) return kFixedPosInfinity;
    return FromReal(r, 65536.0L);
}

Fixed Long2Fix(int32_t x) {
    // 32768 is the first positive integer to saturate; -32768 still fits exactly.
    return Saturate32(static_cast<i128>(x) * kFixed1);
}

int32_t Fix2Long(Fixed x) {
    return FixRound(x);
}

Fract Fix2Frac(Fixed x) {
    // Fract reaches from -2.0 to just under 2.0, so a Fixed of 2.0 (131072 << 14 = 2^31) already
    // saturates.
    return Saturate32(static_cast<i128>(x) << 14);
}

Fixed Frac2Fix(Fract x) {
    return static_cast<Fixed>(DivRound(x, 1 << 14, RoundMode::Nearest));
}

double Fix2X(Fixed x) {
    return x / 65536.0;
}

Fixed X2Fix(double x) {
    return FromReal(x, 65536.0L);
}

double Frac2X(Fract x) {
    return x / 1073741824.0;
}

Fract X2Frac(double x) {
    return FromReal(x, 1073741824.0L);
}

Fract FracSin(Fixed radians) {
    return FromReal(std::sin(radians / 65536.0L), 1073741824.0L);
}

Fract FracCos(Fixed radians) {
    return FromReal(std::cos(radians / 65536.0L), 1073741824.0L);
}

Fract FracSinCos(Fixed radians, Fract* cosine) {
    if (cosine) *cosine = FracCos(radians);
    return FracSin(radians);
}

Fixed FixATan2(int32_t x, int32_t y) {
    if (x == 0 && y == 0) return 0;
    // std::atan2 takes y first, the reverse of this function's parameters.
    return FromReal(std::atan2(static_cast<long double>(y), static_cast<long double>(x)), 65536.0L);
}

// --- 64-bit (wide / Comp) -----------------------------------------------------------------------------

void CompAdd(const wide* src, wide* dst) {
    *dst = Int64ToWide(static_cast<int64_t>(static_cast<uint64_t>(WideToInt64(*dst)) +
                                            static_cast<uint64_t>(WideToInt64(*src))));
}

// The subtraction is done on uint64_t, where wrapping is defined; signed overflow would not be.
void CompSub(const wide* src, wide* dst) {
    *dst = Int64ToWide(static_cast<int64_t>(static_cast<uint64_t>(WideToInt64(*dst)) -
                                            static_cast<uint64_t>(WideToInt64(*src))));
}

// The most negative value wraps back to itself.
void CompNeg(wide* dst) {
    *dst = Int64ToWide(static_cast<int64_t>(0 - static_cast<uint64_t>(WideToInt64(*dst))));
}

void CompMul(int32_t a, int32_t b, wide* dst) {
    *dst = Int64ToWide(static_cast<int64_t>(a) * b);
}

int32_t CompDiv(const wide* numerator, int32_t denominator, int32_t* remainder) {
    const int64_t n = WideToInt64(*numerator);
    if (denominator == 0) {
        if (remainder) *remainder = 0;
        return ZeroDivide32(n);
    }
    // The division is widened because INT64_MIN / -1 does not fit 64 bits.
    const i128 q = static_cast<i128>(n) / denominator;
    // A saturated quotient no longer satisfies n = q * d + r, so no meaningful remainder exists
    // and 0 is stored.
    if (q > std::numeric_limits<int32_t>::max() || q < std::numeric_limits<int32_t>::min()) {
        if (remainder) *remainder = 0;
        return Saturate32(q);
    }
    // For -7 / 2 the quotient is -3 and the remainder -1. Its magnitude stays below the
    // denominator's, so it fits 32 bits.
    if (remainder) *remainder = static_cast<int32_t>(static_cast<i128>(n) % denominator);
    return static_cast<int32_t>(q);
}

// Unlike CompAdd and CompSub, this saturates at the int64 limits, because it goes through
// MulDiv64.
void CompFixMul(const wide* src, Fixed f, wide* dst) {
    *dst = Int64ToWide(MulDiv64(WideToInt64(*src), f, kFixed1));
}

void CompMulDiv(wide* co, int32_t mul, int32_t divisor) {
    *co = Int64ToWide(MulDiv64(WideToInt64(*co), mul, divisor));
}

int32_t CompCompare(const wide* a, const wide* b) {
    const int64_t x = WideToInt64(*a), y = WideToInt64(*b);
    // Comparing avoids the overflow that the sign of a difference could suffer.
    return x < y ? -1 : (x > y ? 1 : 0);
}

uint32_t CompSquareRoot(const wide* src) {
    const int64_t v = WideToInt64(*src);
    if (v <= 0) return 0;
    return static_cast<uint32_t>(RoundSqrt(static_cast<uint64_t>(v)));
}

wide* WideAdd(wide* target, const wide* source) {
    CompAdd(source, target);
    return target;
}

wide* WideSubtract(wide* target, const wide* source) {
    CompSub(source, target);
    return target;
}

wide* WideMultiply(int32_t a, int32_t b, wide* target) {
    CompMul(a, b, target);
    return target;
}

int32_t WideDivide(const wide* dividend, int32_t divisor, int32_t* remainder) {
    return CompDiv(dividend, divisor, remainder);
}

wide* WideShift(wide* target, int32_t shift) {
    const int64_t v = WideToInt64(*target);
    int64_t r;
    if (shift == 0) {
        r = v;
    } else if (shift > 0) {
        if (shift >= 64) {
            // After 64 or more places just the sign is left. Handling it here also bounds the
            // count used by the 128-bit shift.
            r = v < 0 ? -1 : 0;
        } else {
            // Add half of the last kept unit, then shift; done in 128 bits so the addition cannot overflow.
            const i128 half = static_cast<i128>(1) << (shift - 1);
            // Halves go up rather than away from zero: 3 shifted by 1 gives 2, while -3 gives (-3
            // + 1) >> 1 = -1.
            r = static_cast<int64_t>((static_cast<i128>(v) + half) >> shift);
        }
    } else {
        // The range test runs first, so the count is never negated at the int32 minimum nor used
        // at 64 or more, where the shift is undefined.
        r = shift <= -64 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(v) << -shift);
    }
    *target = Int64ToWide(r);
    return target;
}

// --- 64-bit helpers on plain integers ------------------------------------------------------------------

int64_t MulDiv64(int64_t a, int64_t b, int64_t c, RoundMode mode) {
    // Two 64-bit factors give at most 2^126 in magnitude, which 128 bits hold exactly.
    const i128 n = static_cast<i128>(a) * b;
    if (c == 0) return n < 0 ? kInt64Min : kInt64Max;
    return Saturate64(DivRound(n, c, mode));
}

int32_t SaturateTo32(int64_t v) {
    return Saturate32(v);
}
