// The clock wipes (codes 201-264): hands sweeping around pivots at the centre, the sides and the corners,
// fans opening from an apex, and points walking around the cell from a pivot side, segment or point.
// Angles come from the fixed approximation of pi (6.283, 3.1415, 1.57075, 0.785375); a clock angle is
// measured clockwise from 12 o'clock with y down, so a hand at angle a from (x0, y0) of length L lies at
// (x0 + L sin a, y0 - L cos a). Hand lengths are square roots taken in double precision.
#include <cmath>
#include <cstdint>

#include "effects/components/smpte/wipes/wipe_generator.h"
#include "effects/components/smpte/wipes/wipe_path.h"
#include "host/core/fixmath.h"

namespace {

// A point in 16.16 units held in 64 bits, so cell coordinates plus or minus a hand's offset cannot
// overflow before they reach the path.
struct Pt {
    int64_t x, y;
};

// The exact value serves only to wrap the atan2 results in the centre wipes. The hands themselves
// turn by the shorter literals, so a full sweep stops at 6.283 rather than at a true full circle.
constexpr double kExactPi = 3.14159265358979323846;
constexpr double kTwoPi = 6.283, kPi = 3.1415, kHalfPi = 1.57075, kQuarterPi = 0.785375;

// sin and cos of p times an angle literal, as 16.16.
struct Angle {
    // The angle is formed in 16.16 first, so p = 0.5 with 3.1415 gives about 1.5708. FracSin and
    // FracCos return 2.30 values, and Frac2Fix brings them to the 16.16 that Times expects.
    Angle(Fixed p, double literal) {
        const Fixed a = FixMul(p, X2Fix(literal));
        sin = Frac2Fix(FracSin(a));
        cos = Frac2Fix(FracCos(a));
    }
    Fixed sin, cos;
};

// L times a 16.16 factor, in 64 bits.
int64_t Times(int64_t length, Fixed f) {
    // Both operands are 16.16, so a length of 720.0 times 1.0 is already far beyond 32 bits before
    // the shift. The shift rounds a negative product downwards, not towards zero.
    return (length * f) >> 16;
}

int64_t Min(int64_t a, int64_t b) {
    return a < b ? a : b;
}

// The square root of a sum of squares of 16.16 values, in double precision, as 16.16.
int64_t Hypot(double scale, int64_t a, int64_t b) {
    // The squares are taken as doubles because squaring 16.16 values needs more room than the
    // inputs have. With a scale of 1, sides of 300 and 400 give 500; the scale lengthens a hand
    // past that diagonal.
    return std::llround(scale * std::sqrt(static_cast<double>(a) * a + static_cast<double>(b) * b));
}

// Writes the points as one new contour in the order given, so callers must list them in outline
// order.
void Poly(WipePath& out, std::initializer_list<Pt> pts) {
    out.Contour();
    for (const Pt& q : pts)
        out.Add(q.x, q.y);
}

// A walk along axis-parallel runs from a start through its turning points: where a walker of distance s
// stands, and how many turning points it has passed.
struct Walk {
    Pt start;
    // Only the first count entries are used. Neighbouring points must share an x or a y, because
    // At measures a run as |dx| + |dy| and moves by the same distance on each axis that differs.
    Pt turns[5];
    int count;
    // Uses up s run by run. From (0,0) through (100,0) to (100,50), s = 120 takes 100 for the
    // first run and 20 of the second, giving (100,20) with one turn passed. A count of zero
    // returns the start.
    Pt At(int64_t s, int* passed) const {
        Pt at = start;
        *passed = 0;
        for (int i = 0; i < count; ++i) {
            const Pt& to = turns[i];
            const int64_t run =
                (to.x > at.x ? to.x - at.x : at.x - to.x) + (to.y > at.y ? to.y - at.y : at.y - to.y);
            // The last run takes whatever distance is left and is cut to its length, so an s that
            // rounding pushed past the end stops on the last point.
            if (s < run || i == count - 1) {
                const int64_t d = s < run ? s : run;
                if (to.x != at.x) at.x += to.x > at.x ? d : -d;
                if (to.y != at.y) at.y += to.y > at.y ? d : -d;
                if (s >= run) *passed = i;  // at the end of the last run: its end is the walker itself
                return at;
            }
            // An s that exactly equals the run also gets here: the walker then stands on the turn
            // while the turn counts as passed, so an outline may hold that point twice.
            s -= run;
            at = to;
            *passed = i + 1;
        }
        return at;
    }
};

// The region of two walkers forking from a common point: the first's pivot end, its point, the turning
// points it passed (back towards the fork), those the second passed, its point, the second's pivot end.
void Forked(WipePath& out, const Walk& a, const Walk& b, int64_t s, const Pt* pivotA, const Pt* pivotB) {
    // Both walks must share their start. The start itself is not listed: the two first runs leave
    // it in opposite directions along one line, so the edge between the walkers, or between their
    // first turns, already goes through it.
    int pa = 0, pb = 0;
    const Pt wa = a.At(s, &pa), wb = b.At(s, &pb);
    out.Contour();
    if (pivotA != nullptr) out.Add(pivotA->x, pivotA->y);
    out.Add(wa.x, wa.y);
    // Walker a's turns go in backwards, from its point towards the fork, and b's go in forwards.
    // With both in walking order the outline would cross itself.
    for (int i = pa - 1; i >= 0; --i)
        out.Add(a.turns[i].x, a.turns[i].y);
    for (int i = 0; i < pb; ++i)
        out.Add(b.turns[i].x, b.turns[i].y);
    out.Add(wb.x, wb.y);
    // The contour is left open for more points, which the 263 and 264 wipes use to add their
    // single pivot afterwards.
    if (pivotB != nullptr) out.Add(pivotB->x, pivotB->y);
}

}  // namespace

// Builds the outline for one cell at progress p in a WipePath, then writes it to path. The centre
// wipes of 201-214 are computed from a table of hands and return early; the remaining codes are
// built in the switch. *fillType must be set on entry, as it selects between the region and its
// edges.
size_t FillInClockWipe(Fixed l32, Fixed t32, Fixed r32, Fixed b32, int32_t code, int32_t* fillType, Fixed p,
                       uint8_t* path, size_t pathBytes) {
    const int64_t l = l32, t = t32, r = r32, b = b32;
    // The differences are taken in 64 bits and brought back to a Fixed here, since FixDiv and
    // FixMul work on 32-bit values.
    const Fixed W = WipeClamp(r - l), H = WipeClamp(b - t);
    const int64_t hw = FixDiv(W, 2 * kFixed1), hh = FixDiv(H, 2 * kFixed1);
    const int64_t cx = l + hw, cy = t + hh;
    // With a fill type of 1 the cases emit just the moving edges as lines; with other values they
    // emit the closed region to be filled.
    const bool edges = *fillType == 1;
    WipePath out;

    if ((code >= 201 && code <= 207) || (code >= 211 && code <= 214)) {
        // Centre pivots: hands from the side midpoints, clockwise (+1) or anticlockwise (-1).
        struct Hand {
            // start indexes mids and starts: 0 top, 1 right, 2 bottom, 3 left. The number of hands
            // times sweep is 360 in every case, so together the hands cover the whole cell at p =
            // 1.
            int start, dir;
        };
        Hand hands[4];
        int n = 0, sweep = 360;
        switch (code) {
            case 201:
                hands[n++] = {0, 1};
                break;
            case 202:
                hands[n++] = {1, 1};
                break;
            case 203:
                hands[n++] = {2, 1};
                break;
            case 204:
                hands[n++] = {3, 1};
                break;
            case 205:
                hands[n++] = {0, 1}, hands[n++] = {2, 1}, sweep = 180;
                break;
            case 206:
                hands[n++] = {1, 1}, hands[n++] = {3, 1}, sweep = 180;
                break;
            case 207:
                hands[n++] = {0, 1}, hands[n++] = {1, 1}, hands[n++] = {2, 1}, hands[n++] = {3, 1},
                sweep = 90;
                break;
            case 211:
                hands[n++] = {0, 1}, hands[n++] = {0, -1}, sweep = 180;
                break;
            case 212:
                hands[n++] = {1, 1}, hands[n++] = {1, -1}, sweep = 180;
                break;
            case 213:
                hands[n++] = {0, 1}, hands[n++] = {0, -1}, hands[n++] = {2, 1}, hands[n++] = {2, -1},
                sweep = 90;
                break;
            default:
                hands[n++] = {1, -1}, hands[n++] = {1, 1}, hands[n++] = {3, 1}, hands[n++] = {3, -1},
                sweep = 90;
                break;
        }
        // One and a half times the half-diagonal puts the tip beyond the corners at every angle.
        // In a square cell with half sides of 100, L is about 212 against 141 for a corner, so the
        // outline's last edge to the tip stays outside the cell.
        const int64_t L = Hypot(1.5, hw, hh);
        const Pt mids[4] = {{cx, t}, {r, cy}, {cx, b}, {l, cy}};
        // The corner clockwise after each midpoint.
        const Pt corners[4] = {{r, t}, {r, b}, {l, b}, {l, t}};
        const double literal = sweep == 360 ? kTwoPi : (sweep == 180 ? kPi : kHalfPi);
        // Uses the same fixed-point product as the tips below, so the corner test and the drawn
        // hand agree on the angle.
        const double starts[4] = {0, kHalfPi, kPi, 3 * kHalfPi};
        // The angle swept, in radians of the approximate pi.
        const double swept = Fix2X(FixMul(p, X2Fix(literal)));
        Pt tips[4];
        for (int i = 0; i < n; ++i) {
            const Fixed turned = FixMul(p, X2Fix(literal));
            // An anticlockwise hand subtracts its turn, so one starting at the top runs through
            // negative angles.
            const Fixed a = X2Fix(starts[hands[i].start]) + hands[i].dir * turned;
            tips[i] = {cx + Times(L, Frac2Fix(FracSin(a))), cy - Times(L, Frac2Fix(FracCos(a)))};
        }
        if (edges) {
            // A one-way hand leaves a fixed edge at its start and a moving one at its tip, and
            // both are drawn through the centre. The paired hands of 211-214 open from a shared
            // start, so only their two tips bound the region.
            if (code <= 207) {
                for (int i = 0; i < n; ++i)
                    Poly(out, {mids[hands[i].start], {cx, cy}, tips[i]});
            } else {
                // Relies on the table above storing the two hands of a pair next to each other.
                for (int i = 0; i < n; i += 2)
                    Poly(out, {tips[i], {cx, cy}, tips[i + 1]});
            }
        } else {
            for (int i = 0; i < n; ++i) {
                out.Contour();
                out.Add(cx, cy);
                out.Add(mids[hands[i].start].x, mids[hands[i].start].y);
                // Each corner once the hand has passed it: at its own clock angle from the centre (45 degrees
                // past the start only in a square cell).
                for (int k = 0; k < 4; ++k) {
                    // Lists the corners in the order the hand meets them. From the top (start 0) a
                    // clockwise hand meets index 0, the top right, first; an anticlockwise one
                    // meets index 3, the top left.
                    const int q = hands[i].dir > 0 ? (hands[i].start + k) % 4 : (hands[i].start + 3 - k) % 4;
                    const double dx = static_cast<double>(corners[q].x - cx),
                                 dy = static_cast<double>(corners[q].y - cy);
                    // Gives how far the hand must turn to reach this corner, wrapped into 0 to two
                    // pi. For a clockwise hand from the bottom of a square cell, the bottom left
                    // corner has atan2 = -2.356; less 3.1415 that is -5.498, which wraps to 0.785,
                    // or 45 degrees.
                    double at = hands[i].dir * (std::atan2(dx, -dy) - starts[hands[i].start]);
                    at = std::fmod(at, 2 * kExactPi);
                    if (at < 0) at += 2 * kExactPi;
                    // The corners come in rising order of angle, so the first one not yet passed
                    // ends the list. A hand exactly on a corner does not list it, since the tip
                    // already lies in that direction.
                    if (!(swept > at)) break;
                    out.Add(corners[q].x, corners[q].y);
                }
                out.Add(tips[i].x, tips[i].y);
            }
        }
        return out.Write(path, pathBytes);
    }

    switch (code) {
        case 221:
        case 222:
        case 223:
        case 224:
        case 225:
        case 226: {
            // Side pivots: one hand, or two opposite ones sweeping a quarter turn.
            const bool two = code >= 225;
            const Angle th(p, two ? kHalfPi : kPi);
            // Each length is the distance from a side pivot to the far corners, so the tip's
            // circle runs exactly through both of them. The passed tests below depend on that.
            const int64_t Lv = Hypot(1, hw, H), Lh = Hypot(1, W, hh);
            struct Side {
                // pivot and start lie on the same side of the cell, hand is the moving tip, and
                // first and second are the far corners in the order the hand meets them.
                Pt pivot, start, hand, first, second;
                bool passFirst, passSecond;
            };
            auto side = [&](int which) -> Side {
                switch (which) {
                    case 221: {
                        const Pt h{cx + Times(Lv, th.cos), t + Times(Lv, th.sin)};
                        // In a cell of 200 by 200 the hand is about 223.6 long. Its x drops below
                        // r at 63.4 degrees, the direction of the bottom right corner, and its y
                        // is back above b after 116.6 degrees, the direction of the bottom left
                        // one. The other three sides turn the same test round.
                        return {{cx, t}, {r, t}, h, {r, b}, {l, b}, h.x < r, h.x < r && h.y < b};
                    }
                    case 222: {
                        const Pt h{r - Times(Lh, th.sin), cy + Times(Lh, th.cos)};
                        return {{r, cy}, {r, b}, h, {l, b}, {l, t}, h.y < b, h.y < b && h.x > l};
                    }
                    case 223: {
                        const Pt h{cx - Times(Lv, th.cos), b - Times(Lv, th.sin)};
                        return {{cx, b}, {l, b}, h, {l, t}, {r, t}, h.x > l, h.x > l && h.y > t};
                    }
                    default: {
                        const Pt h{l + Times(Lh, th.sin), cy - Times(Lh, th.cos)};
                        return {{l, cy}, {l, t}, h, {r, t}, {r, b}, h.y > t, h.y > t && h.x < r};
                    }
                }
            };
            Side sides[2];
            int n = 0;
            if (code == 225) {
                sides[n++] = side(221), sides[n++] = side(223);
            } else if (code == 226) {
                sides[n++] = side(224), sides[n++] = side(222);
            } else {
                sides[n++] = side(code);
            }
            for (int i = 0; i < n; ++i) {
                const Side& s = sides[i];
                if (edges) {
                    // The line from pivot to start lies on the cell's own side, so only the hand
                    // counts as an edge.
                    Poly(out, {s.pivot, s.hand});
                    continue;
                }
                out.Contour();
                out.Add(s.pivot.x, s.pivot.y);
                out.Add(s.start.x, s.start.y);
                if (s.passFirst) out.Add(s.first.x, s.first.y);
                // The two-hand wipes list only the first corner.
                if (!two && s.passSecond) out.Add(s.second.x, s.second.y);
                out.Add(s.hand.x, s.hand.y);
            }
            break;
        }
        case 227: {
            const Angle th(p, kPi);
            const int64_t L = Hypot(1, hw, hh);
            // The hand reaches from its hinge to the end of the centre line. Its vertical part
            // stops at half the height, so the upper and lower hands meet on the centre line
            // instead of crossing.
            const int64_t dx = Times(L, th.cos), dy = Min(Times(L, th.sin), hh);
            const Pt h1{cx + dx, t + dy}, h2{cx + dx, b - dy};
            if (edges) {
                Poly(out, {{cx, t}, h1, h2, {cx, b}});
                break;
            }
            out.Contour();
            out.Add(cx, t);
            out.Add(r, t);
            // The hand's circle passes through (r, cy), so x falls below r just as the hand sweeps
            // over that point. Later y rises above cy again, and the hand has then passed (l, cy)
            // as well.
            if (h1.x < r) out.Add(r, cy);
            if (h1.x < r && h1.y < cy) out.Add(l, cy);
            out.Add(h1.x, h1.y);
            out.Contour();
            out.Add(cx, b);
            out.Add(h2.x, h2.y);
            // This happens at the same angle as the upper hand's second test: on that circle x
            // passes l just when the height falls below hh. The lower outline runs from the hand
            // back to the start, so the two points come in reverse order.
            if (h2.x < l) out.Add(l, cy);
            if (h2.x < r) out.Add(r, cy);
            out.Add(r, b);
            break;
        }
        case 228: {
            const Angle th(p, kPi);
            const int64_t L = Hypot(1, hw, hh);
            // The same construction as 227 turned on its side: hinges at the left and right
            // middles, hands starting upwards, and the horizontal part limited to half the width
            // so that the hands meet on the vertical centre line.
            const int64_t dx = Min(Times(L, th.sin), hw), dy = Times(L, th.cos);
            const Pt h1{l + dx, cy - dy}, h2{r - dx, cy - dy};
            if (edges) {
                Poly(out, {{l, cy}, h1, h2, {r, cy}});
                break;
            }
            out.Contour();
            out.Add(l, cy);
            out.Add(l, t);
            if (h1.y > t) out.Add(cx, t);
            if (h1.y > t && h1.x < cx) out.Add(cx, b);
            out.Add(h1.x, h1.y);
            out.Contour();
            out.Add(r, cy);
            out.Add(h2.x, h2.y);
            if (h2.y > b) out.Add(cx, b);
            if (h2.y > t) out.Add(cx, t);
            out.Add(r, t);
            break;
        }
        case 231:
        case 232:
        case 233:
        case 234: {
            // Fans opening from an apex on a side towards the opposite side.
            const Angle th(p, kHalfPi);
            const bool vertical = code == 231 || code == 233;
            // The distance from the apex to a far corner. Limiting dx and dy then makes the tips
            // slide along the far side up to that corner and afterwards back along the
            // neighbouring sides.
            const int64_t L = vertical ? Hypot(1, hw, H) : Hypot(1, W, hh);
            Pt apex, h1, h2, c1, c2;
            bool behind = false;
            if (vertical) {
                const int64_t dx = Min(Times(L, th.sin), hw), dy = Min(Times(L, th.cos), H);
                const int64_t sy = code == 231 ? 1 : -1;
                apex = {cx, code == 231 ? t : b};
                h1 = {cx + dx, apex.y + sy * dy};
                h2 = {cx - dx, apex.y + sy * dy};
                c1 = {r, code == 231 ? b : t};
                c2 = {l, c1.y};
                // True once the tips have left the far side. With hw = 100 and H = 200, L is about
                // 223.6 and dy stays at 200 until 26.6 degrees; after that the far corners must be
                // listed, or the outline would cut them off.
                behind = code == 231 ? h1.y < b : h1.y > t;
            } else {
                const int64_t dx = Min(Times(L, th.cos), W), dy = Min(Times(L, th.sin), hh);
                const int64_t sx = code == 234 ? 1 : -1;
                apex = {code == 234 ? l : r, cy};
                h1 = {apex.x + sx * dx, cy - dy};
                h2 = {apex.x + sx * dx, cy + dy};
                // c1 is on the same side of the axis as h1, and c2 as h2, which keeps the outline
                // from crossing itself.
                c1 = {code == 234 ? r : l, t};
                c2 = {c1.x, b};
                behind = code == 234 ? h1.x < r : h1.x > l;
            }
            if (edges) {
                Poly(out, {h1, apex, h2});
                break;
            }
            out.Contour();
            out.Add(apex.x, apex.y);
            out.Add(h1.x, h1.y);
            if (behind) {
                out.Add(c1.x, c1.y);
                out.Add(c2.x, c2.y);
            }
            out.Add(h2.x, h2.y);
            break;
        }
        case 235:
        case 236: {
            // Two fans opening towards each other from opposite sides, one contour around both.
            const Angle th(p, kHalfPi);
            const int64_t L = Hypot(1, hw, hh);
            if (code == 235) {
                // While dy is held at hh, the tips of the upper and lower fans coincide on the
                // horizontal centre line. Once dx reaches hw they part and move along the left and
                // right sides towards the corners.
                const int64_t dx = Min(Times(L, th.sin), hw), dy = Min(Times(L, th.cos), hh);
                const Pt top{cx, t}, bottom{cx, b};
                const Pt tr{cx + dx, t + dy}, tl{cx - dx, t + dy}, br{cx + dx, b - dy}, bl{cx - dx, b - dy};
                const bool reach = Times(L, th.sin) >= hw;
                if (edges) {
                    Poly(out, {tl, top, tr});
                    Poly(out, {bl, bottom, br});
                    break;
                }
                out.Contour();
                out.Add(top.x, top.y), out.Add(tr.x, tr.y);
                if (reach) out.Add(r, cy);
                out.Add(br.x, br.y), out.Add(bottom.x, bottom.y), out.Add(bl.x, bl.y);
                if (reach) out.Add(l, cy);
                out.Add(tl.x, tl.y);
            } else {
                // The same as 235 with the axes exchanged: the tips meet on the vertical centre
                // line first, then move along the top and bottom.
                const int64_t dx = Min(Times(L, th.cos), hw), dy = Min(Times(L, th.sin), hh);
                const Pt left{l, cy}, right{r, cy};
                const Pt lu{l + dx, cy - dy}, ll{l + dx, cy + dy}, ru{r - dx, cy - dy}, rl{r - dx, cy + dy};
                const bool reach = Times(L, th.sin) >= hh;
                if (edges) {
                    Poly(out, {lu, left, ll});
                    Poly(out, {ru, right, rl});
                    break;
                }
                out.Contour();
                out.Add(left.x, left.y), out.Add(lu.x, lu.y);
                if (reach) out.Add(cx, t);
                out.Add(ru.x, ru.y), out.Add(right.x, right.y), out.Add(rl.x, rl.y);
                if (reach) out.Add(cx, b);
                out.Add(ll.x, ll.y);
            }
            break;
        }
        case 241:
        case 242:
        case 243:
        case 244:
        case 245:
        case 246: {
            // Corner pivots: the hand's offsets limited to the cell.
            const bool two = code >= 245;
            const Angle th(p, two ? kQuarterPi : kHalfPi);
            const int64_t L = Hypot(code == 246 ? 1.25 : 1.0, W, H);
            const int64_t lc = Times(L, th.cos), ls = Times(L, th.sin);
            // The limits keep the tip on the cell's outline: first down or up the far vertical
            // side while ox is W, then along the horizontal side while oy is H.
            const int64_t ox = Min(lc, W), oy = Min(ls, H);
            struct Corner {
                Pt pivot, start, hand, corner;
                bool list;
            };
            Corner cs[2];
            int n = 0;
            // True once the hand has swept over the corner opposite its pivot. In a cell of 300 by
            // 400 the hand is 500 long, and 500 cos a drops below 300 after 53.1 degrees, just
            // where 500 sin a reaches 400.
            const bool past = lc < W;
            switch (code) {
                case 241:
                    cs[n++] = {{l, t}, {r, t}, {l + ox, t + oy}, {r, b}, past};
                    break;
                case 242:
                    cs[n++] = {{l, b}, {r, b}, {l + ox, b - oy}, {r, t}, past};
                    break;
                case 243:
                    cs[n++] = {{r, b}, {l, b}, {r - ox, b - oy}, {l, t}, past};
                    break;
                case 244:
                    cs[n++] = {{r, t}, {l, t}, {r - ox, t + oy}, {l, b}, past};
                    break;
                case 245:
                    // From here on both hands lie on the shared diagonal and the two triangles
                    // fill the cell. In a cell of 400 by 300 this comes at 36.9 degrees, before
                    // the end of the 45 degree sweep.
                    if (ls >= H) {
                        cs[n++] = {{r, b}, {l, b}, {l, t}, {}, false};
                        cs[n++] = {{l, t}, {r, t}, {r, b}, {}, false};
                    } else {
                        cs[n++] = {{r, b}, {l, b}, {r - ox, b - oy}, {}, false};
                        cs[n++] = {{l, t}, {r, t}, {l + ox, t + oy}, {}, false};
                    }
                    break;
                default: {
                    // These hands start along the vertical sides, so the sine gives the horizontal
                    // offset and the cosine the vertical one, the reverse of the other corner
                    // wipes.
                    const int64_t sx = Min(ls, W), sy = Min(lc, H);
                    cs[n++] = {{l, b}, {l, t}, {l + sx, b - sy}, {}, false};
                    cs[n++] = {{r, t}, {r, b}, {r - sx, t + sy}, {}, false};
                    break;
                }
            }
            for (int i = 0; i < n; ++i) {
                if (edges) {
                    Poly(out, {cs[i].pivot, cs[i].hand});
                    continue;
                }
                out.Contour();
                out.Add(cs[i].pivot.x, cs[i].pivot.y);
                out.Add(cs[i].start.x, cs[i].start.y);
                if (cs[i].list) out.Add(cs[i].corner.x, cs[i].corner.y);
                out.Add(cs[i].hand.x, cs[i].hand.y);
            }
            break;
        }
        case 251:
        case 252:
        case 253:
        case 254: {
            // From the middle of one side across to the opposite side, then forking along it.
            const bool vertical = code == 251 || code == 253;
            const int64_t length = vertical ? static_cast<int64_t>(H) + hw : static_cast<int64_t>(W) + hh;
            // The path is the full way across plus half of the opposite side. For 251 in a cell of
            // 400 by 300 it is 300 + 200 = 500, so p = 0.8 gives s = 400: all the way across and
            // then 100 along the bottom.
            const int64_t s = FixMul(p, WipeClamp(length));
            Pt pa, pb, from, fork, ea, eb;
            switch (code) {
                case 251:
                    // pa and ea must be on the same side of the centre line, and likewise pb and
                    // eb. Otherwise the four-point outline after the fork would cross itself.
                    pa = {r, t}, pb = {l, t}, from = {cx, t}, fork = {cx, b}, ea = {r, b}, eb = {l, b};
                    break;
                case 252:
                    pa = {l, b}, pb = {l, t}, from = {l, cy}, fork = {r, cy}, ea = {r, b}, eb = {r, t};
                    break;
                case 253:
                    pa = {l, b}, pb = {r, b}, from = {cx, b}, fork = {cx, t}, ea = {l, t}, eb = {r, t};
                    break;
                default:
                    pa = {r, t}, pb = {r, b}, from = {r, cy}, fork = {l, cy}, ea = {l, t}, eb = {l, b};
                    break;
            }
            const int64_t across = vertical ? H : W;
            if (s <= across) {
                const Walk w{from, {fork}, 1};
                int passed = 0;
                const Pt at = w.At(s, &passed);
                if (edges) {
                    Poly(out, {pa, at});
                    Poly(out, {pb, at});
                } else {
                    Poly(out, {pa, at, pb});
                }
                break;
            }
            // The distance already spent on the crossing is taken off, so both walkers start at
            // the fork with no jump.
            const Walk a{fork, {ea}, 1}, bw{fork, {eb}, 1};
            int na = 0, nb = 0;
            const Pt wa = a.At(s - across, &na), wb = bw.At(s - across, &nb);
            if (edges) {
                Poly(out, {pa, wa});
                Poly(out, {pb, wb});
            } else {
                Poly(out, {pb, pa, wa, wb});
            }
            break;
        }
        case 261:
        case 262: {
            // From the centre out to one side, forking round the cell and back along the centre line.
            const bool across = code == 261;
            // For 261 the route is hw out, hh to the corner, W along the top or bottom, hh to the
            // middle and hw back, which adds up to 2W + H. In a cell of 400 by 300 that is 1100;
            // at p = 0.5 the walkers have gone 550 and stand at the middles of the top and bottom.
            const int64_t length = across ? 2 * static_cast<int64_t>(W) + H : 2 * static_cast<int64_t>(H) + W;
            const int64_t s = FixMul(p, WipeClamp(length));
            const int64_t qh = FixDiv(H, 4 * kFixed1), qw = FixDiv(W, 4 * kFixed1);
            // pa lies on the side that walker a turns to and pb on walker b's, so that Forked can
            // join them without a crossing.
            const Pt pa = across ? Pt{cx, cy - qh} : Pt{cx + qw, cy},
                     pb = across ? Pt{cx, cy + qh} : Pt{cx - qw, cy};
            const int64_t first = across ? hw : hh;
            if (s <= first) {
                const Pt at = across ? Pt{cx + s, cy} : Pt{cx, cy - s};
                Poly(out, {pa, pb, at});
                // The only place where *fillType is changed: in this first stage the edge request
                // is answered with the whole triangle, and the caller has to read the value back.
                if (edges) *fillType = 2;
                break;
            }
            Walk a{}, bw{};
            if (across) {
                a = {{r, cy}, {{r, t}, {l, t}, {l, cy}, {cx, cy}}, 4};
                bw = {{r, cy}, {{r, b}, {l, b}, {l, cy}, {cx, cy}}, 4};
            } else {
                a = {{cx, t}, {{r, t}, {r, b}, {cx, b}, {cx, cy}}, 4};
                bw = {{cx, t}, {{l, t}, {l, b}, {cx, b}, {cx, cy}}, 4};
            }
            if (edges) {
                int na = 0, nb = 0;
                // The line runs from one walker through both pivots to the other, so the short
                // edge between the pivots is drawn too.
                Poly(out, {a.At(s - first, &na), pa, pb, bw.At(s - first, &nb)});
            } else {
                Forked(out, a, bw, s - first, &pa, &pb);
            }
            break;
        }
        case 263:
        case 264: {
            // Two pivot points, each with two walkers forking round its half of the cell.
            const bool upDown = code == 263;
            // Each walker goes round half of its half cell. For 263 that is hw + hh + hw = W + hh,
            // which brings both walkers of a pair back together at the centre when p reaches 1.
            const int64_t length = upDown ? static_cast<int64_t>(W) + hh : static_cast<int64_t>(H) + hw;
            const int64_t s = FixMul(p, WipeClamp(length));
            const int64_t qh = FixDiv(H, 4 * kFixed1);
            Pt pivots[2];
            Walk walks[2][2];
            if (upDown) {
                pivots[0] = {cx, cy - qh}, pivots[1] = {cx, cy + qh};
                walks[0][0] = {{cx, t}, {{r, t}, {r, cy}, {cx, cy}}, 3};
                walks[0][1] = {{cx, t}, {{l, t}, {l, cy}, {cx, cy}}, 3};
                walks[1][0] = {{cx, b}, {{r, b}, {r, cy}, {cx, cy}}, 3};
                walks[1][1] = {{cx, b}, {{l, b}, {l, cy}, {cx, cy}}, 3};
            } else {
                // The pivots sit a quarter of the height from the centre.
                pivots[0] = {cx + qh, cy}, pivots[1] = {cx - qh, cy};
                walks[0][0] = {{r, cy}, {{r, t}, {cx, t}, {cx, cy}}, 3};
                walks[0][1] = {{r, cy}, {{r, b}, {cx, b}, {cx, cy}}, 3};
                walks[1][0] = {{l, cy}, {{l, t}, {cx, t}, {cx, cy}}, 3};
                walks[1][1] = {{l, cy}, {{l, b}, {cx, b}, {cx, cy}}, 3};
            }
            for (int i = 0; i < 2; ++i) {
                if (edges) {
                    int na = 0, nb = 0;
                    Poly(out, {walks[i][0].At(s, &na), pivots[i], walks[i][1].At(s, &nb)});
                } else {
                    // Both pivot arguments are null because the two walkers share one pivot.
                    // Adding it after the call closes the outline from b's point back to a's.
                    Forked(out, walks[i][0], walks[i][1], s, nullptr, nullptr);
                    out.Add(pivots[i].x, pivots[i].y);
                }
            }
            break;
        }
        default:
            // Codes in the range without a pattern, such as 208 or 230, end here with nothing
            // written to path.
            return 0;
    }
    return out.Write(path, pathBytes);
}
