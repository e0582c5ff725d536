/*
 * Replaces the perspective division at each pixel by a quadratic in u and v over a stretch of the
 * span. The function chooses how many pixels the next stretch covers, then either fits the
 * quadratic or asks for exact stepping. It works on the params alone, and count becomes what
 * remains after the stretch.
 */
#include "codecs/base/raw/transform/span_walk.h"

#include <cmath>
#include <cstdint>

namespace raw {

namespace {

// Converting an out-of-range double to an integer is undefined, so the limits are tested first.
// NaN gives 0.
int32_t SaturateTrunc(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t Add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t Mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

}  // namespace

// Returns 1 with the differences set and U, V and Q moved to the segment's end, or 0 for segLength
// pixels of exact stepping with U, V and Q unmoved. uStart and vStart have to be set before the
// call.
int32_t FXComputeQuadraticForwardDifferenceCoefficients(QXSpanParams* p) {
    const int32_t C = p->count;
    const float L = p->segmentScale;
    int32_t n = SaturateTrunc(static_cast<float>(p->Q) * L);
    p->segLength = n;
    if (n > C) n = C;
    if (C <= 4) {
        p->segLength = C;
        p->count = 0;
        return 0;
    }
    if (n <= 4) {
        // A quadratic would cover fewer than 5 pixels: step exactly until the allowed length reaches 5,
        // or to the end when Q does not grow along the span.
        if (p->dQdx <= 0) {
            p->segLength = C;
            p->count = 0;
            return 0;
        }
        // The allowed length grows by dQdx * L per pixel: from n = 2 at 0.5 per pixel, k is 3 /
        // 0.5 = 6. The subtraction is 64-bit because n can be INT32_MIN.
        const float toFive = static_cast<float>(5 - static_cast<int64_t>(n));
        int32_t k = SaturateTrunc(toFive / (static_cast<float>(p->dQdx) * L));
        if (k < 1) k = 1;
        // Stops early only if at least 5 pixels remain for a quadratic: k = 6 splits a count of 20
        // into 6 and 14, but 10 is stepped whole.
        if (k <= C - 5) {
            p->segLength = k;
            p->count = C - k;
        } else {
            p->segLength = C;
            p->count = 0;
        }
        return 0;
    }
    if (n > kFXMaxQuadraticSegment) n = kFXMaxQuadraticSegment;
    p->segLength = n;
    p->count = C - n;

    const int32_t dU = Mul(n, p->dUdx);
    const int32_t dV = Mul(n, p->dVdx);
    const int32_t dQ = Mul(n, p->dQdx);
    const int32_t qm = Add(p->Q, dQ >> 1);
    const int32_t qe = Add(p->Q, dQ);
    const Fixed um = Add(FEFix24Div(Add(p->U, dU >> 1), qm), p->coordBias);
    const Fixed vm = Add(FEFix24Div(Add(p->V, dV >> 1), qm), p->coordBias);
    p->uEnd = Add(FEFix24Div(Add(p->U, dU), qe), p->coordBias);
    p->vEnd = Add(FEFix24Div(Add(p->V, dV), qe), p->coordBias);

    // The quadratic through (0, start), (n / 2, middle), (n, end): per pixel, first difference a + b and
    // second difference 2a, a = 2A / n^2, b = B / n, in units of 2^-23 (128 times 16.16).
    const double nn = static_cast<double>(n) * n;
    // For n = 8 and positions 0, 3, 8, A is 2 and B is 4, so a = 1/16 and b = 1/2: pixel 4 gives 1
    // + 2 = 3. The sums are 64-bit because 4 * um can exceed 32 bits.
    const int64_t Au = static_cast<int64_t>(p->uStart) - 2 * static_cast<int64_t>(um) + p->uEnd;
    const int64_t Bu = 4 * static_cast<int64_t>(um) - 3 * static_cast<int64_t>(p->uStart) - p->uEnd;
    const int64_t Av = static_cast<int64_t>(p->vStart) - 2 * static_cast<int64_t>(vm) + p->vEnd;
    const int64_t Bv = 4 * static_cast<int64_t>(vm) - 3 * static_cast<int64_t>(p->vStart) - p->vEnd;
    p->ddu = SaturateTrunc(512.0 * static_cast<double>(Au) / nn);
    p->du = SaturateTrunc(128.0 * static_cast<double>(Bu) / n + 256.0 * static_cast<double>(Au) / nn);
    p->ddv = SaturateTrunc(512.0 * static_cast<double>(Av) / nn);
    p->dv = SaturateTrunc(128.0 * static_cast<double>(Bv) / n + 256.0 * static_cast<double>(Av) / nn);

    // The linear values move by the same steps used for the end point, so the quadratic's rounding
    // does not carry into the next segment.
    p->U = Add(p->U, dU);
    p->V = Add(p->V, dV);
    p->Q = Add(p->Q, dQ);
    return 1;
}

}  // namespace raw
