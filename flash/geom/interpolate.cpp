/*
 * Blends two rectangles, matrices or colours component by component, with each component passing
 * through one saturating helper. Results are built in locals or by whole-record copies, so out may
 * be the same record as either input. Only the packed colour form limits the ratio; the others
 * extrapolate when it lies outside 0..0x10000.
 */
#include "flash/geom/interpolate.h"

#include "flash/geom/fixed.h"

namespace flash {

namespace {

// The difference of two 32-bit values can need 33 bits, so it is taken in 64 and clamped before
// FixedMul, which takes 32-bit operands. The final sum is clamped the same way.
int32_t Lerp(int32_t a, int32_t b, int32_t ratio) {
    const int64_t d = int64_t{b} - a;
    const int32_t dd = d > 0x7FFFFFFF ? 0x7FFFFFFF : d < INT32_MIN ? INT32_MIN : static_cast<int32_t>(d);
    const int64_t v = int64_t{a} + FixedMul(ratio, dd);
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// A channel kept to its 16-bit lane.
uint32_t LerpChannel(uint32_t a, uint32_t b, int32_t ratio) {
    return static_cast<uint32_t>(Lerp(static_cast<int32_t>(a), static_cast<int32_t>(b), ratio)) & 0xFFFF;
}

}  // namespace

void Interpolate(const SRECT* a, const SRECT* b, int32_t ratio, SRECT* out) {
    const SRECT r{Lerp(a->xmin, b->xmin, ratio), Lerp(a->xmax, b->xmax, ratio), Lerp(a->ymin, b->ymin, ratio),
                  Lerp(a->ymax, b->ymax, ratio)};
    *out = r;
}

void Interpolate(const MATRIX* a, const MATRIX* b, int32_t ratio, MATRIX* out) {
    const MATRIX m{Lerp(a->a, b->a, ratio),   Lerp(a->b, b->b, ratio),   Lerp(a->c, b->c, ratio),
                   Lerp(a->d, b->d, ratio),   Lerp(a->tx, b->tx, ratio), Lerp(a->ty, b->ty, ratio)};
    *out = m;
}

void Interpolate(const RGBI* a, const RGBI* b, int32_t ratio, RGBI* out) {
    const RGBI r = MakeRGBI(LerpChannel(RGBIRed(*a), RGBIRed(*b), ratio), LerpChannel(RGBIGreen(*a), RGBIGreen(*b), ratio),
                            LerpChannel(RGBIBlue(*a), RGBIBlue(*b), ratio), LerpChannel(RGBIAlpha(*a), RGBIAlpha(*b), ratio));
    *out = r;
}

void Interpolate(const SRGB* a, const SRGB* b, int32_t ratio, SRGB* out) {
    if (ratio < 1) {
        *out = *a;
        return;
    }
    if (ratio >= 0x10000) {
        *out = *b;
        return;
    }
    uint32_t all = 0;
    // Each pass blends one byte lane in place. The early returns leave a ratio strictly between
    // the ends, so a lane cannot spill into its neighbour: 0x10 and 0x20 at 0x8000 give 0x10 + 8 =
    // 0x18.
    for (int shift = 0; shift < 32; shift += 8) {
        const int32_t ca = static_cast<int32_t>(a->all >> shift & 0xFF), cb = static_cast<int32_t>(b->all >> shift & 0xFF);
        all |= (static_cast<uint32_t>(Lerp(ca, cb, ratio)) & 0xFF) << shift;
    }
    out->all = all;
}

}  // namespace flash
