/*
 * Each routine forms its product or dividend in a 64-bit wide and narrows it last, so the
 * intermediate keeps its high bits. Quotients narrow through WideDivide, products through Low32.
 */
#include "effects/framework/fixed_math.h"

#include "host/core/fixmath.h"

namespace {

int32_t Low32(const wide& w) {
    // Takes the low word without saturating: 200.0 * 200.0 in 16.16 leaves 0x9C400000 here, which
    // reads as -25536.0.
    return static_cast<int32_t>(w.lo);
}

}  // namespace

Fixed CurveFixedDivide(Fixed a, Fixed b) {
    wide w = Int64ToWide(a);
    // The negative count shifts left: 1.0 / 2.0 becomes 0x100000000 / 0x20000 = 0x8000.
    WideShift(&w, -16);
    return WideDivide(&w, b, nullptr);
}

Fixed CurveFixedMultiply(Fixed a, Fixed b) {
    wide w;
    WideMultiply(a, b, &w);
    WideShift(&w, 16);
    return Low32(w);
}

int32_t CurveMultiplyDivide(int32_t a, int32_t b, int32_t c) {
    wide w;
    WideMultiply(a, b, &w);
    return WideDivide(&w, c, nullptr);
}

int32_t CurveFractMultiply(int32_t a, Fract f) {
    wide w;
    WideMultiply(a, f, &w);
    WideShift(&w, 30);
    return Low32(w);
}

int32_t CurveVectorMultiplyDivide(int32_t count, const int32_t* a, int32_t aStep, const int32_t* b, int32_t bStep,
                                  int32_t divisor) {
    const bool alternate = count < 0;
    // Widened before negating, since -INT32_MIN does not fit in 32 bits.
    const int64_t n = alternate ? -static_cast<int64_t>(count) : count;
    wide sum = {0, 0};
    for (int64_t i = 0; i < n; ++i) {
        wide product;
        WideMultiply(a[i * aStep], b[i * bStep], &product);
        if (alternate && (i & 1) != 0) {
            WideSubtract(&sum, &product);
        } else {
            WideAdd(&sum, &product);
        }
    }
    return WideDivide(&sum, divisor, nullptr);
}
