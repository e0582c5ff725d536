/*
 * Implements fixed-point products, quotients and trigonometry in degrees with integer operations,
 * widening to 64 bits and saturating on the way back. Sine and cosine reduce the angle to one
 * turn, fold it into 0..90 degrees and share a single interpolated table lookup, with the sign
 * applied last. The arc tangent folds ratios above 1.0 onto their reciprocals and evaluates one
 * polynomial; the two-argument form then picks the half plane. Results depend on the arguments and
 * constant tables alone.
 */
#include "flash/geom/fixed.h"

namespace flash {

const uint32_t SinTable[512] = {
#include "flash/geom/sin_table.inc"
};

// Node k is subtracted in the same step that multiplies by the sum begun at ATanCoef[k + 1], so
// the order of both tables matters. Changing a node invalidates the coefficients from its index
// on.
const int32_t ATanXi[11] = {
    0x00000000, 0x00000d1b, 0x00004189, 0x00008312, 0x00051eb8, 0x00333333,
    0x00999999, 0x01000000, 0x01666666, 0x01cccccc, 0x02000000,
};

const int32_t ATanCoef[11] = {
    0x00000000,
    0x72977063,
    static_cast<int32_t>(0xfffa2214u),
    static_cast<int32_t>(0xd9cd8811u),
    0x00440d74,
    0x16bc31bb,
    static_cast<int32_t>(0xf9c12219u),
    static_cast<int32_t>(0xf59cab63u),
    0x0a44f19d,
    static_cast<int32_t>(0xfceb901au),
    static_cast<int32_t>(0xfe34e3a5u),
};

namespace {

constexpr int32_t kMax = 0x7FFFFFFF;
constexpr int32_t kMin = static_cast<int32_t>(0x80000000u);

int32_t Saturate(int64_t v) {
    return v > kMax ? kMax : v < kMin ? kMin : static_cast<int32_t>(v);
}

// The product rule shared by _FPMul and the arc tangent's 7.25 multiply: sum = a x b + 2^(n-1);
// bits n..n+31 of it, or the saturated value when bits n+31..63 are not all alike.
int32_t RoundedProduct(int64_t a, int64_t b, int n) {
    // Adding half a unit before the shift rounds halves upward: FixedMul(0x18000, 3) turns 4.5
    // into 5, while FixedMul(0x18000, -3) turns -4.5 into -4.
    const int64_t sum = a * b + (int64_t{1} << (n - 1));
    const int64_t top = sum >> (n + 31);
    if (top != 0 && top != -1) return sum >= 0 ? kMax : kMin;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(sum) >> n));
}

// 90 and 180 degrees in the result format, rounded (the constants are 90 x 2^20 and 180 x 2^20).
int32_t DegreesIn(int64_t degreesAt20, int fr) {
    if (20 - fr >= 1) return static_cast<int32_t>((degreesAt20 + (int64_t{1} << (19 - fr))) >> (20 - fr));
    return Saturate(degreesAt20 << (fr - 20 > 40 ? 40 : fr - 20));
}
int32_t R90(int fr) { return DegreesIn(0x5A00000, fr); }
int32_t R180(int fr) { return DegreesIn(0xB400000, fr); }

int ClampBits(int n) { return n < 1 ? 1 : n > 31 ? 31 : n; }

// Steps 4 to 6 of the sine: the quarter-degree lookup of an angle in 0..90 degrees, interpolated,
// shifted to the result format. Returns the unsigned magnitude.
int64_t SinLookup(int64_t angle, int fa, int fr) {
    int64_t i;
    int64_t frac = 0;
    if (fa >= 2) {
        // The index counts quarter degrees and frac is the rest. With 16 bits, 30 degrees is
        // 0x1E0000, which gives i = 120 and frac = 0; the entry 0x40000000 then comes out as
        // 0x8000 for fr = 16.
        i = (angle >> (fa - 2)) & 0x1FF;
        frac = angle - (i << (fa - 2));
    } else {
        i = (angle << (2 - fa)) & 0x1FF;
    }
    if (i > 360) i = 360;  // only an angle above 90 degrees gets here; the table ends at 361
    const uint32_t y0 = SinTable[i];
    const uint32_t y1 = SinTable[i + 1];
    uint32_t y = y0;
    if (frac != 0) {
        // The entries are unsigned because the one for 90 degrees is 0x80000000. Taking the
        // smaller from the larger keeps the step a positive signed value.
        const int32_t diff = static_cast<int32_t>(y1 >= y0 ? y1 - y0 : y0 - y1);
        const int32_t d = RoundedProduct(diff, frac, fa - 2 < 1 ? 1 : fa - 2);
        y = y1 >= y0 ? y0 + static_cast<uint32_t>(d) : y0 - static_cast<uint32_t>(d);
    }
    if (fr >= 31) return y;
    if (fr < 0) fr = 0;
    return static_cast<int64_t>((uint64_t{y} + (uint64_t{1} << (30 - fr))) >> (31 - fr));
}

// Step 2 of the sine: an angle of any sign into 0..full (a negative multiple of full becomes
// full itself, so -360 degrees is 360 degrees).
int64_t ReduceAngle(int64_t angle, int64_t full) {
    if (angle >= full) angle = static_cast<int64_t>(static_cast<uint64_t>(angle) % static_cast<uint64_t>(full));
    // Adds one turn more than the whole turns in the angle: -90 degrees becomes 270 and -450 also
    // becomes 270.
    if (angle < 0) angle += full * ((-angle) / full + 1);
    return angle;
}

// With 31 result bits the magnitude can reach 2^31, so a positive 1.0 saturates to 0x7FFFFFFF
// while -1.0 fits exactly.
int32_t Signed(int64_t magnitude, bool negate) {
    return Saturate(negate ? -magnitude : magnitude);
}

}  // namespace

int32_t _FPMul(int32_t a, int32_t b, int n) {
    return RoundedProduct(a, b, ClampBits(n));
}

int32_t _FPDiv(int32_t a, int32_t b, int n) {
    n = ClampBits(n);
    if (b == 0) return a > 0 ? kMax : a < 0 ? kMin : 0;
    const int64_t dividend = static_cast<int64_t>(a) * (int64_t{1} << n);
    const int64_t q = dividend / b;
    // Only the quotient's size is tested; the operands' signs then pick the limit.
    if (q > kMax || q < kMin) return (a < 0) == (b < 0) ? kMax : kMin;
    return static_cast<int32_t>(q);
}

int32_t FixedNearestMultiple(int32_t v, int32_t m) {
    if (m == 0) return v;
    const int64_t h = m / 2;
    // Half a multiple is added away from zero before the truncating division: with m = 4, 6 gives
    // 8 and -6 gives -8.
    const int64_t q = v < 0 ? (int64_t{v} - h) / m : (int64_t{v} + h) / m;
    return Saturate(q * m);
}

int32_t _FPSin(int32_t angle, int fa, int fr) {
    if (fa < 0) fa = 0;
    if (fa > 31) fa = 31;
    const int64_t full = int64_t{360} << fa, half = int64_t{180} << fa, quarter = int64_t{90} << fa;
    int64_t a = ReduceAngle(angle, full);
    bool negate = false;
    // The second half turn mirrors the first with the sign reversed, and the part past 90 degrees
    // folds back. For 210 degrees this leaves 30 with negate set, hence -0.5. A full turn folds to
    // 0.
    if (a >= half) {
        negate = true;
        a -= half;
    }
    if (a > quarter) a = half - a;
    return Signed(SinLookup(a, fa, fr), negate);
}

int32_t _FPCos(int32_t angle, int fa, int fr) {
    if (fa < 0) fa = 0;
    if (fa > 31) fa = 31;
    const int64_t full = int64_t{360} << fa, half = int64_t{180} << fa, quarter = int64_t{90} << fa;
    int64_t a = ReduceAngle(angle, full);
    bool negate = false;
    // Each quadrant is turned into the sine of an angle in 0..90 degrees. 300 degrees becomes 30,
    // 60 becomes 30, and 240 becomes 150, then 30, with the sign reversed.
    if (a >= 3 * quarter) {
        a -= 3 * quarter;
    } else if (a < quarter) {
        a = quarter - a;
    } else {
        a -= quarter;
        if (a > quarter) a = half - a;
        negate = true;
    }
    return Signed(SinLookup(a, fa, fr), negate);
}

int32_t __FPSin(int32_t angle, int fa, int fr) {
    if (fa < 0) fa = 0;
    if (fa > 31) fa = 31;
    int64_t a = angle;
    const int64_t quarter = int64_t{90} << fa;
    if (a < 0) a = 0;
    if (a > quarter) a = quarter;
    return Saturate(SinLookup(a, fa, fr));
}

int32_t FixedTan(int32_t angle) {
    return FixedDiv(_FPSin(angle, 16, 16), _FPCos(angle, 16, 16));
}

int32_t __FPATan(int32_t x, int fx, int fr) {
    // u = x in 7.25.
    const int32_t u = fx <= 25 ? Saturate(static_cast<int64_t>(x) * (int64_t{1} << (25 - fx)))
                               : static_cast<int32_t>(x >> (fx - 25 > 31 ? 31 : fx - 25));
    int32_t p = ATanCoef[10];
    for (int k = 9; k >= 0; --k) {
        // Nested evaluation runs from the highest coefficient down, multiplying by the distance to
        // one node each time. The last node and coefficient are both zero, so x = 0 gives exactly
        // 0.
        const int64_t m = RoundedProduct(p, static_cast<int64_t>(u) - ATanXi[k], 25);
        // The unsigned addition wraps, where a signed overflow would be undefined.
        p = static_cast<int32_t>(static_cast<uint32_t>(m) + static_cast<uint32_t>(ATanCoef[k]));
    }
    if (25 - fr < 1) return Saturate(static_cast<int64_t>(p) * (int64_t{1} << (fr - 25 > 31 ? 31 : fr - 25)));
    return static_cast<int32_t>((static_cast<int64_t>(p) + (int64_t{1} << (24 - fr))) >> (25 - fr));
}

int32_t _FPATan(int32_t x, int fx, int fr) {
    if (fx < 0) fx = 0;
    if (fx > 30) fx = 30;
    const bool negative = x < 0;
    const int32_t ax = !negative ? x : x == kMin ? kMax : -x;
    int32_t a;
    if (ax <= (int32_t{1} << fx)) {
        a = __FPATan(ax, fx, fr);
    } else {
        // Above 1.0 the identity atan(x) = 90 - atan(1 / x) brings the argument back into the
        // polynomial's range: 2.0 is evaluated at 0.5.
        const int32_t r = _FPDiv(int32_t{1} << fx, ax, fx);
        a = Saturate(int64_t{R90(fr)} - __FPATan(r, fx, fr));
    }
    return negative ? Saturate(-int64_t{a}) : a;
}

int32_t _FPATan2(int32_t y, int32_t x, int f, int fr) {
    if (x == 0) return y < 0 ? Saturate(-int64_t{R90(fr)}) : R90(fr);
    int32_t a = _FPATan(_FPDiv(y, x, f), f, fr);
    // The ratio loses which half plane the vector is in. For (-1, 1) it yields -45 degrees,
    // corrected to 135; for (-1, -1) it yields 45, corrected to -135.
    if (x < 0) a = Saturate(y < 0 ? int64_t{a} - R180(fr) : int64_t{a} + R180(fr));
    return a;
}

}  // namespace flash
