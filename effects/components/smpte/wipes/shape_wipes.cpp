// The shape wipes (codes 101-131): a figure growing from the cell's centre until it covers the cell, one
// contour of on-curve corners and off-curve quadratic control points.
#include <cstdint>

#include "effects/components/smpte/wipes/wipe_generator.h"
#include "effects/components/smpte/wipes/wipe_path.h"
#include "effects/framework/fixed_math.h"
#include "host/core/fixmath.h"

namespace {

// √2 − 1 as a 2.30 fraction: the control-point offset of a quadratic quarter circle.
constexpr Fract kVYWipeCircleControl = 0x1A82799A;

// The growth of each shape's scale with the progress (2.5 for a shape without its own).
double ShapeScale(int32_t code) {
    // The factor multiplies the progress: a figure that fills its radius R poorly needs a larger
    // one. With 1.03125 the circle 119 reaches the cell's corners at p ≈ 0.97; with 2.5 the
    // triangle 103 covers a square cell at p ≈ 0.85.
    switch (code) {
        case 102:
            return 1.4;
        case 111:
        case 112:
        case 113:
        case 129:
            return 1.25;
        case 114:
            return 1.125;
        case 119:
            return 1.03125;
        case 120:
        case 124:
        case 130:
            return 1.5;
        case 121:
            return 1.625;
        case 122:
        case 127:
            return 2.0;
        case 123:
        case 125:
        case 128:
            return 1.875;
        default:
            return 2.5;
    }
}

Fixed Sin(double radians) {
    return Frac2Fix(FracSin(X2Fix(radians)));
}
Fixed Cos(double radians) {
    return Frac2Fix(FracCos(X2Fix(radians)));
}

}  // namespace

// Returns the bytes written, or 0 for a code without a figure or a buffer too small. fillType is
// used without a null test, which MakeWipePath makes first; it also settles both ends of the
// progress, so p then lies strictly between 0 and 1.
size_t FillInShapeWipe(Fixed l32, Fixed t32, Fixed r32, Fixed b32, int32_t code, int32_t* fillType, Fixed p,
                       uint8_t* path, size_t pathBytes) {
    const bool known =
        (code >= 101 && code <= 114) || (code >= 119 && code <= 125) || (code >= 127 && code <= 131);
    if (!known) return 0;
    const int64_t l = l32, t = t32, r = r32, b = b32;
    const Fixed W = WipeClamp(r - l), H = WipeClamp(b - t);
    const int64_t cx = l + FixDiv(W, 2 * kFixed1), cy = t + FixDiv(H, 2 * kFixed1);
    // s may pass 1 and carry the figure outside the cell (code 102 at p = 0.9 has s = 1.26);
    // DrawAWipe supplies the clip.
    const Fixed s = FixMul(X2Fix(ShapeScale(code)), p);
    const Fixed sW = WipeClamp((static_cast<int64_t>(s) * W) >> 16),
                sH = WipeClamp((static_cast<int64_t>(s) * H) >> 16);
    // R: s times half the cell's diagonal, through the 64-bit square root.
    wide sq{}, sq2{};
    // The squares of two 16.16 lengths add up as 32.32, whose root is 16.16 again. A cell of 400 ×
    // 300 at s = 0.5 gives sW = 200, sH = 150, a diagonal of 250 and R = 125.
    WideMultiply(sW, sW, &sq);
    WideMultiply(sH, sH, &sq2);
    WideAdd(&sq, &sq2);
    const int64_t R = static_cast<int64_t>(CompSquareRoot(&sq)) / 2;
    const Fixed Rf = WipeClamp(R);
    // Figures built on a and h take the cell's proportions; those built on R keep their own.
    const int64_t a = sW / 2, h = sH / 2;
    auto c = [](int64_t v) -> int64_t { return CurveFractMultiply(WipeClamp(v), kVYWipeCircleControl); };
    auto mul = [](int64_t v, Fixed f) -> int64_t { return FixMul(WipeClamp(v), f); };
    // A figure's outline is closed, so an open frame (1) becomes a closed one (2), and the caller
    // draws with the changed value.
    if (*fillType == 1) *fillType = 2;

    WipePath out;
    out.Contour();
    auto pt = [&](int64_t x, int64_t y, bool off = false) { out.Add(cx + x, cy + y, off); };
    constexpr bool kOff = true;
    const double alpha = 1.2566, beta = 0.94245, gamma = 3.1415 / 3;
    switch (code) {
        case 101: {
            // Uses p itself instead of s: W = 640 and p = 0.25 give hw = 80.
            const int64_t hw = FixMul(p, W) / 2, hh = FixMul(p, H) / 2;
            pt(-hw, -hh), pt(hw, -hh), pt(hw, hh), pt(-hw, hh);
            break;
        }
        case 102:
            pt(0, -R), pt(R, 0), pt(0, R), pt(-R, 0);
            break;
        case 103:
            pt(0, -R), pt(R, R), pt(-R, R);
            break;
        case 104:
            pt(R, 0), pt(-R, R), pt(-R, -R);
            break;
        case 105:
            pt(0, R), pt(R, -R), pt(-R, -R);
            break;
        case 106:
            pt(-R, 0), pt(R, R), pt(R, -R);
            break;
        case 107:
            pt(0, -R), pt(R, R), pt(0, R / 2), pt(-R, R);
            break;
        case 108:
            pt(R, 0), pt(-R, R), pt(-R / 2, 0), pt(-R, -R);
            break;
        case 109:
            pt(0, R), pt(R, -R), pt(0, -R / 2), pt(-R, -R);
            break;
        case 110:
            pt(-R, 0), pt(R, R), pt(R / 2, 0), pt(R, -R);
            break;
        case 111:
        case 112: {
            // alpha is about 72° and beta 54°: R = 100 puts the corners of 111 at (0, -100),
            // (±95.1, -30.9) and (±58.8, 80.9). For 112, f = -1 mirrors them top to bottom.
            const int64_t sa = mul(R, Sin(alpha)), ca = mul(R, Cos(alpha)), cb = mul(R, Cos(beta)),
                          sb = mul(R, Sin(beta));
            const int64_t f = code == 111 ? 1 : -1;
            pt(0, -R * f), pt(sa, -ca * f), pt(cb, sb * f), pt(-cb, sb * f), pt(-sa, -ca * f);
            break;
        }
        case 113:
            pt(-R / 2, R), pt(-R, 0), pt(-R / 2, -R), pt(R / 2, -R), pt(R, 0), pt(R / 2, R);
            break;
        case 114: {
            const int64_t sg = mul(R, Sin(gamma));
            pt(R, -R / 2), pt(0, -R / 2 - sg), pt(-R, -R / 2), pt(-R, R / 2), pt(0, R / 2 + sg), pt(R, R / 2);
            break;
        }
        case 119: {
            // No point is on the curve; between two off-curve points the path passes through their
            // midpoint. With c(R) = 0.4142 R the first two meet at (-0.7071 R, -0.7071 R), on the
            // circle at 45°, and the second and third at (0, -R).
            const int64_t cR = c(R);
            pt(-R, -cR, kOff), pt(-cR, -R, kOff), pt(cR, -R, kOff), pt(R, -cR, kOff);
            pt(R, cR, kOff), pt(cR, R, kOff), pt(-cR, R, kOff), pt(-R, cR, kOff);
            break;
        }
        case 120:
        case 121: {
            // 121 is 120 with the half-axes exchanged.
            const int64_t x = code == 120 ? a : h, y = code == 120 ? h : a;
            const int64_t cx2 = c(x), cy2 = c(y);
            pt(-x, -cy2, kOff), pt(-cx2, -y, kOff), pt(cx2, -y, kOff), pt(x, -cy2, kOff);
            pt(x, cy2, kOff), pt(cx2, y, kOff), pt(-cx2, y, kOff), pt(-x, cy2, kOff);
            break;
        }
        case 122:
            // The on-curve points (±a, 0) make tips left and right, while the implied midpoints
            // (0, ±h) stay round. 123 is the upright form.
            pt(-a, 0), pt(-c(a), -h, kOff), pt(c(a), -h, kOff), pt(a, 0), pt(c(a), h, kOff),
                pt(-c(a), h, kOff);
            break;
        case 123:
            pt(-h, -c(a), kOff), pt(0, -a), pt(h, -c(a), kOff), pt(h, c(a), kOff), pt(0, a),
                pt(-h, c(a), kOff);
            break;
        case 124:
            // The curve touches the box at the middle of each side and passes 0.75 of the way to
            // each corner, against 0.707 for an ellipse.
            pt(-a, -h, kOff), pt(a, -h, kOff), pt(a, h, kOff), pt(-a, h, kOff);
            break;
        case 125: {
            // Grows with the square of the scale.
            const int64_t e = mul(h, s) / 2, f = mul(a, s) / 2;
            pt(-e, -f, kOff), pt(e, -f, kOff), pt(e, f, kOff), pt(-e, f, kOff);
            break;
        }
        case 127:
            pt(0, -R), pt(R / 3, -R / 3), pt(R, 0), pt(R / 3, R / 3), pt(0, R), pt(-R / 3, R / 3), pt(-R, 0),
                pt(-R / 3, -R / 3);
            break;
        case 128: {
            // The outer points of the pentagon pointing up between the inner ones of the one pointing down.
            const int64_t h2 = R / 2;
            const Fixed sa = Sin(alpha), ca = Cos(alpha), sb = Sin(beta), cb = Cos(beta);
            pt(0, -R), pt(mul(h2, cb), -mul(h2, sb)), pt(mul(R, sa), -mul(R, ca)),
                pt(mul(h2, sa), mul(h2, ca));
            pt(mul(R, cb), mul(R, sb)), pt(0, h2), pt(-mul(R, cb), mul(R, sb)), pt(-mul(h2, sa), mul(h2, ca));
            pt(-mul(R, sa), -mul(R, ca)), pt(-mul(h2, cb), -mul(h2, sb));
            break;
        }
        case 129:
            // Two crossed triangles: the side from (0, -R) to (R, R / 2) passes through the inner
            // corners (R / 3, -R / 2) and (2R / 3, 0).
            pt(-R, -R / 2), pt(-R / 3, -R / 2), pt(0, -R), pt(R / 3, -R / 2), pt(R, -R / 2), pt(2 * R / 3, 0);
            pt(R, R / 2), pt(R / 3, R / 2), pt(0, R), pt(-R / 3, R / 2), pt(-R, R / 2), pt(-2 * R / 3, 0);
            break;
        case 130:
            pt(0, R), pt(-3 * R / 2, -R / 2, kOff), pt(-R / 2, -3 * R / 2, kOff), pt(0, -R / 2);
            pt(R / 2, -3 * R / 2, kOff), pt(3 * R / 2, -R / 2, kOff);
            break;
        case 131: {
            // A circle of radius ρ = 0.8 R centred ρ above the centre, over a foot reaching 2R − ρ below it.
            const int64_t q = FixDiv(Rf, X2Fix(1.25)), cq = c(q);
            // R = 100 gives ρ = 80 and cq = 33.1: the circle spans y = -160 to 0 and the foot
            // widens from ±33.1 at y = 0 to ±80 at y = 120. (cq, 0) comes twice, off and then on
            // the curve, to end the arc at the foot's corner.
            pt(-q, -q - cq, kOff), pt(-cq, -2 * q, kOff), pt(cq, -2 * q, kOff), pt(q, -q - cq, kOff);
            pt(q, -q + cq, kOff), pt(cq, 0, kOff), pt(cq, 0), pt(q, 2 * R - q), pt(-q, 2 * R - q), pt(-cq, 0);
            pt(-cq, 0, kOff), pt(-q, -q + cq, kOff);
            break;
        }
        default:
            return 0;
    }
    // The largest figures, 129 and 131, have 12 points and take 108 bytes.
    return out.Write(path, pathBytes);
}
