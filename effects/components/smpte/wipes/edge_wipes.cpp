// The edge wipes (codes 1-8, 21-26, 41-48, 61-68, 71-74): bars, boxes, barn doors, diagonals, V shapes
// and zigzags, each a set of closed region contours or, for the border, open edge polylines.
#include <cstdint>

#include "effects/components/smpte/wipes/wipe_generator.h"
#include "effects/components/smpte/wipes/wipe_path.h"
#include "host/core/fixmath.h"

namespace {

// A point in 16.16 units, held in 64 bits so that corners far outside the cell, such as r + 2 *
// pW, are formed without overflow before anything narrows them.
struct Pt {
    int64_t x, y;
};

// Adds `count` points from `first` on as one contour.
void Poly(WipePath& out, const Pt* pts, size_t first, size_t count) {
    // Each call opens its own contour, so two calls on slices of one array give two separate
    // polylines with no line joining them.
    out.Contour();
    for (size_t i = first; i < first + count; ++i)
        out.Add(pts[i].x, pts[i].y);
}

// Adds all the points as one contour.
template <size_t N>
void All(WipePath& out, const Pt (&pts)[N]) {
    // N comes from the array's type, so a shape can gain or lose a point without a count to keep
    // in step.
    Poly(out, pts, 0, N);
}

Fixed Clamp32(int64_t v) {
    return WipeClamp(v);
}

// The meeting point of the lines (p0, p1) and (q0, q1), or `fallback` where they do not meet in one point.
Pt Meet(Pt p0, Pt p1, Pt q0, Pt q1, Pt fallback) {
    // The intersection routine takes 32-bit Fixed coordinates, so the 64-bit points are clamped
    // first; a plain cast would wrap a far point round to the other side.
    const Fixed a[4] = {Clamp32(p0.x), Clamp32(p0.y), Clamp32(p1.x), Clamp32(p1.y)};
    const Fixed b[4] = {Clamp32(q0.x), Clamp32(q0.y), Clamp32(q1.x), Clamp32(q1.y)};
    FixedPoint m{};
    // Parallel or coinciding lines, as in a cell of zero height, give no single point. The callers
    // pass the crossing worked out from the wipe's own geometry, so the outline stays in place.
    if (FixLineIntersect(a, b, &m) != 1) return fallback;
    return {m.x, m.y};
}

}  // namespace

// Builds the outline of one edge wipe at progress p, where 0x10000 is complete. fillType must not
// be null: 1 on entry asks for the moving edges, any other value for the revealed region. Some
// codes replace it on return with 2 or 3, so the caller has to read it again afterwards. An
// unknown code returns 0 and leaves both fillType and path alone.
size_t FillInEdgeWipe(Fixed l32, Fixed t32, Fixed r32, Fixed b32, int32_t code, int32_t* fillType, Fixed p,
                      uint8_t* path, size_t pathBytes) {
    const int64_t l = l32, t = t32, r = r32, b = b32;
    // The differences are taken in 64 bits and then clamped, because r - l can exceed 32 bits when
    // the sides have opposite signs.
    const Fixed W = WipeClamp(r - l), H = WipeClamp(b - t);
    const int64_t cx = l + FixDiv(W, 2 * kFixed1), cy = t + FixDiv(H, 2 * kFixed1);
    // The distance swept so far: with W = 100.0 and p = 0x8000, pW is 50.0.
    const int64_t pW = FixMul(p, W), pH = FixMul(p, H);
    // Half the swept distance, for shapes that grow to both sides of a centre or from two opposite
    // sides at once.
    const int64_t hW = FixDiv(static_cast<Fixed>(pW), 2 * kFixed1),
                  hH = FixDiv(static_cast<Fixed>(pH), 2 * kFixed1);
    // Taken once before the switch, since several cases overwrite *fillType while they still
    // depend on the mode asked for.
    const bool edges = *fillType == 1;
    WipePath out;
    // A box from a corner (x, y) growing by (sx w, sy h): its region, or its three moving sides.
    auto corner = [&](int64_t x, int64_t y, int sx, int sy, int64_t w, int64_t h) {
        // Point 0 is the fixed corner. Edge mode starts at point 1 and so draws only the two sides
        // that move; the two that meet at the corner lie on the cell's border.
        const Pt pts[] = {{x, y}, {x + sx * w, y}, {x + sx * w, y + sy * h}, {x, y + sy * h}};
        Poly(out, pts, edges ? 1 : 0, edges ? 3 : 4);
    };
    switch (code) {
        case 1: {
            // The moving side is listed last, as points 2 and 3, so edge mode can pick it out as a
            // slice. Code 2 is laid out the same way.
            const Pt pts[] = {{l, t}, {l, b}, {l + pW, b}, {l + pW, t}};
            Poly(out, pts, edges ? 2 : 0, edges ? 2 : 4);
            break;
        }
        case 2: {
            const Pt pts[] = {{l, t}, {r, t}, {r, t + pH}, {l, t + pH}};
            Poly(out, pts, edges ? 2 : 0, edges ? 2 : 4);
            break;
        }
        case 3:
            // The signs point from the chosen corner into the cell, so the box grows inwards for
            // all four codes.
            corner(l, t, 1, 1, pW, pH);
            break;
        case 4:
            corner(r, t, -1, 1, pW, pH);
            break;
        case 5:
            corner(r, b, -1, -1, pW, pH);
            break;
        case 6:
            corner(l, b, 1, -1, pW, pH);
            break;
        case 7:
            // Each box reaches only half the cell in each direction, so at p = 1 the four meet at
            // the centre.
            corner(l, t, 1, 1, hW, hH);
            corner(r, t, -1, 1, hW, hH);
            corner(r, b, -1, -1, hW, hH);
            corner(l, b, 1, -1, hW, hH);
            break;
        case 8: {
            // Half the size of each box. With W = 80 and p = 0.5, w is 10 and the left boxes,
            // centred 20 from l, cover 10 to 30; at p = 1 they cover 0 to 40 and touch their
            // neighbours.
            const int64_t w = FixDiv(static_cast<Fixed>(pW), 4 * kFixed1),
                          h = FixDiv(static_cast<Fixed>(pH), 4 * kFixed1);
            const int64_t qx = FixDiv(W, 4 * kFixed1), qy = FixDiv(H, 4 * kFixed1);
            const int64_t x1 = l + qx, x3 = l + 3 * qx, y1 = t + qy, y3 = t + 3 * qy;
            const Pt a[] = {{x1 - w, y1 - h}, {x1 + w, y1 - h}, {x1 + w, y1 + h}, {x1 - w, y1 + h}};
            const Pt bb[] = {{x3 + w, y1 - h}, {x3 + w, y1 + h}, {x3 - w, y1 + h}, {x3 - w, y1 - h}};
            const Pt c[] = {{x3 + w, y3 + h}, {x3 - w, y3 + h}, {x3 - w, y3 - h}, {x3 + w, y3 - h}};
            const Pt d[] = {{x1 - w, y3 + h}, {x1 + w, y3 + h}, {x1 + w, y3 - h}, {x1 - w, y3 - h}};
            All(out, a);
            All(out, bb);
            All(out, c);
            All(out, d);
            // The boxes lie clear of the cell's border, so no side is dropped and edge mode gets
            // whole closed outlines, reported as 2 instead of 1.
            if (edges) *fillType = 2;
            break;
        }
        case 21: {
            // The order makes points 0-1 and 2-3 the two moving sides; the links between them run
            // along the cell's top and bottom and are wanted only for the region.
            const Pt pts[] = {{cx - hW, b}, {cx - hW, t}, {cx + hW, t}, {cx + hW, b}};
            if (edges) {
                Poly(out, pts, 0, 2);
                Poly(out, pts, 2, 2);
            } else {
                All(out, pts);
            }
            break;
        }
        case 22: {
            const Pt pts[] = {{l, cy - hH}, {r, cy - hH}, {r, cy + hH}, {l, cy + hH}};
            if (edges) {
                Poly(out, pts, 0, 2);
                Poly(out, pts, 2, 2);
            } else {
                All(out, pts);
            }
            break;
        }
        case 23: {
            // The list starts and ends on the cell's side, so the same four points serve both
            // modes: left open, the polyline lacks just the stretch along that side. Codes 24 to
            // 26 rely on this order too.
            const Pt pts[] = {{cx + hW, t}, {cx + hW, t + pH}, {cx - hW, t + pH}, {cx - hW, t}};
            All(out, pts);
            break;
        }
        case 24: {
            const Pt pts[] = {{r, cy + hH}, {r - pW, cy + hH}, {r - pW, cy - hH}, {r, cy - hH}};
            All(out, pts);
            break;
        }
        case 25: {
            const Pt pts[] = {{cx - hW, b}, {cx - hW, b - pH}, {cx + hW, b - pH}, {cx + hW, b}};
            All(out, pts);
            break;
        }
        case 26: {
            const Pt pts[] = {{l, cy - hH}, {l + pW, cy - hH}, {l + pW, cy + hH}, {l, cy + hH}};
            All(out, pts);
            break;
        }
        case 41: {
            // The legs are twice the swept distance. At p = 0.5 the slanted side joins the top
            // right and bottom left corners, and at p = 1 it passes through the bottom right one,
            // so the whole cell is covered.
            const Pt pts[] = {{l, t}, {l + 2 * pW, t}, {l, t + 2 * pH}};
            Poly(out, pts, edges ? 1 : 0, edges ? 2 : 3);
            break;
        }
        case 42: {
            const Pt pts[] = {{r, t}, {r - 2 * pW, t}, {r, t + 2 * pH}};
            Poly(out, pts, edges ? 1 : 0, edges ? 2 : 3);
            break;
        }
        case 43: {
            const int64_t halfH = FixDiv(H, 2 * kFixed1);
            // Arm ends of the two Vs, half a cell height behind their tips. With t = 0, H = 100
            // and p = 0.25 the top tip is at 25 and its arms end at -25; the bottom tip is at 75
            // and its arms end at 125.
            const int64_t up = t - halfH + pH, down = t + 3 * halfH - pH;
            const Pt top[] = {{r, up}, {cx, t + pH}, {l, up}, {l, t}, {r, t}};
            const Pt bottom[] = {{l, down}, {cx, b - pH}, {r, down}, {r, b}, {l, b}};
            if (!edges) {
                All(out, top);
                All(out, bottom);
            } else if (t + pH <= cy) {
                // Until the tips pass the centre the Vs do not overlap, and the first three points
                // of each list are its V without the sides behind it.
                Poly(out, top, 0, 3);
                Poly(out, bottom, 0, 3);
            } else {
                // The Vs have met: each edge is the outline of their union, through the arms' crossing.
                const Pt right = Meet({cx, t + pH}, {r, up}, {cx, b - pH}, {r, down}, {l + pW, cy});
                // The fallbacks are the same crossings in closed form. With a 100 by 100 cell at
                // the origin and p = 0.75, the arms cross at (75, 50) and (25, 50), which are l +
                // pW and r - pW.
                const Pt left = Meet({cx, t + pH}, {l, up}, {cx, b - pH}, {l, down}, {r - pW, cy});
                // What is still hidden is a triangle at each side of the cell; each polyline
                // follows its two inner sides and leaves the cell's side open.
                const Pt e0[] = {{r, up}, right, {r, down}};
                const Pt e1[] = {{l, down}, left, {l, up}};
                All(out, e0);
                All(out, e1);
            }
            break;
        }
        case 44: {
            const int64_t halfW = FixDiv(W, 2 * kFixed1);
            // The Vs of code 43 turned a quarter: the arms trail the tips by half the width, and
            // the tips meet at cx when p = 0.5.
            const int64_t in = l - halfW + pW, out2 = l + 3 * halfW - pW;
            const Pt left[] = {{in, b}, {l + pW, cy}, {in, t}, {l, t}, {l, b}};
            const Pt right[] = {{out2, t}, {r - pW, cy}, {out2, b}, {r, b}, {r, t}};
            if (!edges) {
                All(out, left);
                All(out, right);
            } else if (l + pW <= cx) {
                Poly(out, left, 0, 3);
                Poly(out, right, 0, 3);
            } else {
                // Past the centre the hidden parts are triangles at the bottom and top, whose tips
                // lie on x = cx at t + pH and b - pH.
                const Pt lower = Meet({l + pW, cy}, {in, b}, {r - pW, cy}, {out2, b}, {cx, t + pH});
                const Pt upper = Meet({l + pW, cy}, {in, t}, {r - pW, cy}, {out2, t}, {cx, b - pH});
                const Pt e0[] = {{in, b}, lower, {out2, b}};
                const Pt e1[] = {{out2, t}, upper, {in, t}};
                All(out, e0);
                All(out, e1);
            }
            break;
        }
        case 45: {
            // Points 0 and 3 stay on the ends of the diagonal while the other four slide away from
            // it. Slices 1-2 and 4-5 are therefore the band's two long edges, and at p = 1 they
            // have shrunk into the remaining corners.
            const Pt pts[] = {{l, b}, {l, b - pH}, {r - pW, t}, {r, t}, {r, t + pH}, {l + pW, b}};
            if (edges) {
                Poly(out, pts, 1, 2);
                Poly(out, pts, 4, 2);
            } else {
                All(out, pts);
            }
            break;
        }
        case 46: {
            const Pt pts[] = {{l, t}, {l + pW, t}, {r, b - pH}, {r, b}, {r - pW, b}, {l, t + pH}};
            if (edges) {
                Poly(out, pts, 1, 2);
                Poly(out, pts, 4, 2);
            } else {
                All(out, pts);
            }
            break;
        }
        case 47: {
            // Each band widens at half the rate of codes 45 and 46, which is enough because the
            // corners one band leaves out are covered by the other.
            const Pt rise[] = {{l, b}, {l, b - hH}, {r - hW, t}, {r, t}, {r, t + hH}, {l + hW, b}};
            const Pt fall[] = {{l, t}, {l + hW, t}, {r, b - hH}, {r, b}, {r - hW, b}, {l, t + hH}};
            if (!edges) {
                All(out, rise);
                All(out, fall);
                break;
            }
            // The notch tips, where a band edge of one diagonal meets one of the other.
            const Pt west = Meet(rise[1], rise[2], fall[4], fall[5], {cx - hW, cy});
            // For a 100 by 100 cell at the origin and p = 0.5, hW is 25 and the west and east tips
            // are (25, 50) and (75, 50), equal to the fallbacks. The indices must follow the point
            // order of rise and fall.
            const Pt east = Meet(rise[4], rise[5], fall[1], fall[2], {cx + hW, cy});
            const Pt north = Meet(rise[1], rise[2], fall[1], fall[2], {cx, cy - hH});
            const Pt south = Meet(rise[4], rise[5], fall[4], fall[5], {cx, cy + hH});
            // The four hidden triangles, one on each side of the cell, each drawn as an open
            // polyline from border to tip and back.
            const Pt e0[] = {{l, t + hH}, west, {l, b - hH}};
            const Pt e1[] = {{r, t + hH}, east, {r, b - hH}};
            const Pt e2[] = {{r - hW, t}, north, {l + hW, t}};
            const Pt e3[] = {{r - hW, b}, south, {l + hW, b}};
            All(out, e0);
            All(out, e1);
            All(out, e2);
            All(out, e3);
            break;
        }
        case 48: {
            // Both diamonds start on the midpoints of the cell's sides. With W = 80 and p = 0.5
            // the outer one reaches 80 from cx and the inner 20; at p = 1 the inner has shrunk to
            // the centre. Both are closed in either mode, hence 2 or 3 and never 1 on return.
            const Pt outer[] = {{cx, t - pH}, {r + pW, cy}, {cx, b + pH}, {l - pW, cy}};
            const Pt inner[] = {{cx, t + hH}, {r - hW, cy}, {cx, b - hH}, {l + hW, cy}};
            All(out, outer);
            All(out, inner);
            *fillType = edges ? 2 : 3;
            break;
        }
        case 61: {
            // The tip leads the arms by a full cell height and everything moves at double speed:
            // at p = 0.5 the tip is at b and the arms end at t. Below p = 0.25 the closing side
            // lies between arms and tip, so the outline crosses itself, but above the cell.
            const Pt pts[] = {
                {r, t - H + 2 * pH}, {cx, t + 2 * pH}, {l, t - H + 2 * pH}, {l, t - 2 * pH}, {r, t - 2 * pH}};
            Poly(out, pts, 0, edges ? 3 : 5);
            if (!edges) *fillType = 3;
            break;
        }
        case 62: {
            // The 2LL factor makes the doubling 64-bit; W is a 32-bit Fixed and 2 * W would
            // overflow from 16384.0 upwards.
            const Pt pts[] = {{l + 2LL * W - 2 * pW, b},
                              {r - 2 * pW, cy},
                              {l + 2LL * W - 2 * pW, t},
                              {r + 2 * pW, t},
                              {r + 2 * pW, b}};
            Poly(out, pts, 0, edges ? 3 : 5);
            if (!edges) *fillType = 3;
            break;
        }
        case 63: {
            const Pt pts[] = {{r, t + 2LL * H - 2 * pH},
                              {cx, b - 2 * pH},
                              {l, t + 2LL * H - 2 * pH},
                              {l, b + 2 * pH},
                              {r, b + 2 * pH}};
            Poly(out, pts, 0, edges ? 3 : 5);
            if (!edges) *fillType = 3;
            break;
        }
        case 64: {
            const Pt pts[] = {
                {l - W + 2 * pW, b}, {l + 2 * pW, cy}, {l - W + 2 * pW, t}, {l - 2 * pW, t}, {l - 2 * pW, b}};
            Poly(out, pts, 0, edges ? 3 : 5);
            if (!edges) *fillType = 3;
            break;
        }
        case 65: {
            // A V from the top corners to the bottom centre, thickened by pH both up and down.
            // Points 0 and 4 are its fixed ends, so edge mode takes 1-3 and 5-7, the lower and
            // upper outlines. Codes 66 to 68 turn the same layout.
            const Pt pts[] = {{l, t}, {l, t + pH}, {cx, b + pH}, {r, t + pH},
                              {r, t}, {r, t - pH}, {cx, b - pH}, {l, t - pH}};
            if (edges) {
                Poly(out, pts, 1, 3);
                Poly(out, pts, 5, 3);
            } else {
                All(out, pts);
            }
            break;
        }
        case 66: {
            const Pt pts[] = {{r, t}, {r - pW, t}, {l - pW, cy}, {r - pW, b},
                              {r, b}, {r + pW, b}, {l + pW, cy}, {r + pW, t}};
            if (edges) {
                Poly(out, pts, 1, 3);
                Poly(out, pts, 5, 3);
            } else {
                All(out, pts);
            }
            break;
        }
        case 67: {
            const Pt pts[] = {{l, b}, {l, b - pH}, {cx, t - pH}, {r, b - pH},
                              {r, b}, {r, b + pH}, {cx, t + pH}, {l, b + pH}};
            if (edges) {
                Poly(out, pts, 1, 3);
                Poly(out, pts, 5, 3);
            } else {
                All(out, pts);
            }
            break;
        }
        case 68: {
            const Pt pts[] = {{l, t}, {l + pW, t}, {r + pW, cy}, {l + pW, b},
                              {l, b}, {l - pW, b}, {r - pW, cy}, {l - pW, t}};
            if (edges) {
                Poly(out, pts, 1, 3);
                Poly(out, pts, 5, 3);
            } else {
                All(out, pts);
            }
            break;
        }
        case 71:
        case 72: {
            // A zigzag of 11 points across the cell, closed a tenth of the cell behind the start side.
            const bool across = code == 71;  // the zigzag runs down the cell and moves right
            const int64_t span = across ? H : W, size = across ? W : H, move = across ? pW : pH;
            const int64_t base = across ? l : t, along = across ? t : l;
            Pt pts[13];
            for (int k = 0; k <= 10; ++k) {
                // Multiplying before dividing keeps the last point, k = 10, exactly on the far end
                // of the span.
                const int64_t s = along + k * span / 10;
                // Even points trail odd ones by a tenth of the cell, and the travel is eleven
                // tenths, so even the trailing points reach the far side at p = 1. With size = 100
                // and p = 0.5 they stand at 45 and 55 from the start side.
                const int64_t d = (k % 2 == 0 ? base - size / 10 : base) + 11 * move / 10;
                pts[k + 1] = across ? Pt{d, s} : Pt{s, d};
            }
            pts[0] = across ? Pt{l - size / 10, t} : Pt{l, t - size / 10};
            pts[12] = across ? Pt{l - size / 10, b} : Pt{r, t - size / 10};
            // Points 0 and 12 only close the region behind the start side, so edge mode takes the
            // 11 between them.
            Poly(out, pts, edges ? 1 : 0, edges ? 11 : 13);
            break;
        }
        case 73:
        case 74: {
            // Two zigzags opening from the centre line: the second one is walked back.
            const bool across = code == 73;
            const int64_t span = across ? H : W, size = across ? W : H, move = across ? pW : pH;
            const int64_t base = across ? l : t, along = across ? t : l;
            Pt pts[22];
            for (int k = 0; k <= 10; ++k) {
                const int64_t s = along + k * span / 10;
                // The teeth lie 9/20 and 11/20 of the way across. A travel of 3/5 brings the
                // trailing teeth to 21/20 on one side and -1/20 on the other at p = 1, clearing
                // the cell both ways.
                const int64_t d = base + (k % 2 == 0 ? 9 * size / 20 : 11 * size / 20);
                pts[k] = across ? Pt{d + 3 * move / 5, s} : Pt{s, d + 3 * move / 5};
                // Stored from the end of the array, so points 10 and 11 share the same k and the
                // two zigzags join into one loop without crossing the cell.
                pts[21 - k] = across ? Pt{d - 3 * move / 5, s} : Pt{s, d - 3 * move / 5};
            }
            if (edges) {
                Poly(out, pts, 0, 11);
                Poly(out, pts, 11, 11);
            } else {
                All(out, pts);
            }
            break;
        }
        default:
            return 0;
    }
    // The caller's buffer is handed over only here, once all contours are complete.
    return out.Write(path, pathBytes);
}
