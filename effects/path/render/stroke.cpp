// The stroker: joins, curve offsetting by halving, the outlines and their assembly into a fill path.
#include "effects/path/render/stroke.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "effects/path/model/path_model.h"
#include "host/core/endian.h"

namespace {

// Turns a path into the outline of its stroke, itself a path to be filled. BuildFillPath walks the
// source contours; BuildContours steps through each one's lines and curves and makes a join at
// every corner, which AddJoin measures and SideJoin turns into points on a left and a right
// outline in the caller's scratch memory. StrokeJoinState carries the incoming and outgoing
// directions from join to join, so joins must be made in path order. Both outlines are reset
// before each contour, and Output then copies them out big-endian.
constexpr int64_t kFract1 = 0x40000000;
// In Fixed units, a sixteenth of a pixel: curve pieces whose legs sum to no more than this are not
// halved further.
constexpr int64_t kFlatness = 0x1000;

Fixed Sat(int64_t v) {
    return static_cast<Fixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The floating-point root is only a first guess; the two loops step it to the whole number just at
// or below the true root, so the result does not depend on the precision of long double.
uint64_t Sqrt64(uint64_t v) {
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<long double>(v)));
    while (r > 0 && r * r > v)
        --r;
    while ((r + 1) * (r + 1) <= v)
        ++r;
    return r;
}

// Length of (dx, dy): |dx| when dy is 0, |dy| when dx is 0, else the square root of dx^2 + dy^2.
int64_t Length(int64_t dx, int64_t dy) {
    if (dy == 0) return std::llabs(dx);
    if (dx == 0) return std::llabs(dy);
    const unsigned __int128 s = static_cast<unsigned __int128>(static_cast<__int128>(dx) * dx) +
                                static_cast<unsigned __int128>(static_cast<__int128>(dy) * dy);
    // dx and dy are differences of Fixed values (below 2^32), so the sum is below 2^65: halve it when
    // it does not fit 64 bits.
    if (s >> 64) return static_cast<int64_t>(Sqrt64(static_cast<uint64_t>(s >> 2)) * 2);
    return static_cast<int64_t>(Sqrt64(static_cast<uint64_t>(s)));
}

// The length must not be 0; MakeSegment tests that first. For (3, 4) of length 5 the results are
// 0.6 and 0.8 of kFract1, 644245094 and 858993459, the fractions dropped.
void Direction(int64_t dx, int64_t dy, int64_t len, Fract* ux, Fract* uy) {
    *ux = static_cast<Fract>((dx * kFract1) / len);
    *uy = static_cast<Fract>((dy * kFract1) / len);
}

// The 64-bit product drops the Fract's 30 fraction bits, which leaves a Fixed; a negative result
// rounds downwards.
Fixed FixFract(int64_t fixed, Fract f) {
    return Sat((fixed * f) >> 30);
}

// A length of 0 means there is no direction, and ux and uy are then 0 as well.
struct Segment {
    FixedPoint a, b;
    int64_t length;
    Fract ux, uy;
};

// Writes one point at the outline's next slot and registers it.
void Put(StrokeOutline* o, int64_t x, int64_t y, bool off, Fixed tolerance) {
    // The point is stored before it is registered because PointAdded reads it from that slot, and
    // may move it back by one instead of advancing the count.
    if (o->pointCount >= o->capacity) {
        o->full = 1;
        return;
    }
    o->points[o->pointCount] = {Sat(x), Sat(y)};
    PointAdded(o, off, tolerance);
}

// The points of one side of a join: `offset` and `e` carry the side's sign (the right outline's are the
// left's negated), so one set of tests serves both sides.
void SideJoin(const StrokeJoinState* j, StrokeOutline* o, int64_t offset, int64_t e, int64_t r,
              int64_t minLen, int32_t askedKind, int16_t* usedKind) {
    int32_t kind = askedKind;
    // A positive e means this side's offset edges must be extended to meet, the outside of the
    // turn. Only that side is rounded; the inside takes the miter tests.
    if (kind == 2 && e <= 0) kind = 1;
    int64_t q = 0;
    if (kind == 1) {
        // The edges meet at one point if that needs no extension past the miter distance and no
        // retreat longer than the shorter segment. Otherwise q holds the limit that was passed,
        // and two points, each q along its own edge, cut the corner.
        if (-minLen <= e && e <= j->miterDistance) {
            kind = 0;
        } else {
            q = e > j->miterDistance ? j->miterDistance : -minLen;
        }
    }
    *usedKind = static_cast<int16_t>(kind);
    const int64_t px = j->joinX, py = j->joinY;
    // n(d) = (-d.y, d.x).
    const int64_t nix = FixFract(offset, -j->incomingY), niy = FixFract(offset, j->incomingX);
    const int64_t nox = FixFract(offset, -j->outgoingY), noy = FixFract(offset, j->outgoingX);
    const Fixed tol = j->mergeTolerance;
    switch (kind) {
        case 0: {
            // With a horizontal or vertical outgoing edge, working from that edge leaves one
            // coordinate free of e and its rounding, so the edge stays exactly straight. At the
            // start of an open contour there is no incoming direction, so the outgoing one must
            // serve.
            const bool axis = j->outgoingX == 0 || j->outgoingY == 0;
            if (j->incomingLength == 0 || (j->outgoingLength != 0 && axis)) {
                // The point is off-curve only when kind 0 was asked for, as for a curve's control
                // point. A miter that was reduced to kind 0 is still a real corner and stays
                // on-curve.
                Put(o, px + nox - FixFract(e, j->outgoingX), py + noy - FixFract(e, j->outgoingY),
                    askedKind == 0, tol);
            } else {
                Put(o, px + nix + FixFract(e, j->incomingX), py + niy + FixFract(e, j->incomingY),
                    askedKind == 0, tol);
            }
            break;
        }
        case 1:
            Put(o, px + nix + FixFract(q, j->incomingX), py + niy + FixFract(q, j->incomingY), false, tol);
            Put(o, px + nox - FixFract(q, j->outgoingX), py + noy - FixFract(q, j->outgoingY), false, tol);
            break;
        default:
            Put(o, px + nix, py + niy, false, tol);
            // Two off-curve points between the two edge ends make a pair of quadratic arcs meeting
            // at their implied midpoint. Each spans half the turn, which is why r is a
            // quarter-angle tangent.
            Put(o, px + nix + FixFract(r, j->incomingX), py + niy + FixFract(r, j->incomingY), true, tol);
            Put(o, px + nox - FixFract(r, j->outgoingX), py + noy - FixFract(r, j->outgoingY), true, tol);
            Put(o, px + nox, py + noy, false, tol);
            break;
    }
}

// The join point is the segment's start; the segment becomes the outgoing direction. A segment of no
// length adds no join and keeps the previous direction.
void AddJoinLine(const Segment& s, StrokeJoinState* j, StrokeOutline* left, StrokeOutline* right,
                 int32_t kind) {
    if (s.length == 0) return;
    j->joinX = s.a.x, j->joinY = s.a.y;
    j->incomingLength = j->outgoingLength;
    j->incomingX = j->outgoingX, j->incomingY = j->outgoingY;
    j->outgoingLength = s.length;
    j->outgoingX = s.ux, j->outgoingY = s.uy;
    AddJoin(j, left, right, kind);
}

Segment MakeSegment(FixedPoint a, FixedPoint b) {
    Segment s{a, b, 0, 0, 0};
    const int64_t dx = static_cast<int64_t>(b.x) - a.x, dy = static_cast<int64_t>(b.y) - a.y;
    s.length = Length(dx, dy);
    if (s.length != 0) Direction(dx, dy, s.length, &s.ux, &s.uy);
    return s;
}

// One quadratic curve with the measures that decide its halving: the lengths of its two legs and
// of its second difference, start - 2 x control + end. They are carried down the recursion, not
// measured afresh for each half.
struct Piece {
    FixedPoint start, control, end;
    int64_t firstLeg, secondLeg, bend;
};

Fixed Mid(Fixed a, Fixed b) {
    return PathMidpoint(a, b);
}

// Expects the outgoing direction in the state to be the piece's first leg already. Every piece
// flat enough to keep gives one control point on each outline.
void SubJoinCurve(const Piece& p, StrokeJoinState* j, StrokeOutline* left, StrokeOutline* right) {
    const int64_t s = p.firstLeg + p.secondLeg;
    // Halve while the bend exceeds a quarter of the legs' sum. A right-angled curve with legs of 4
    // has a bend of 5.66 against 2, so it splits; after two levels the test fails and four pieces
    // remain.
    if (s > kFlatness && (s >> 2) < p.bend) {
        const FixedPoint m01 = {Mid(p.start.x, p.control.x), Mid(p.start.y, p.control.y)};
        const FixedPoint m12 = {Mid(p.control.x, p.end.x), Mid(p.control.y, p.end.y)};
        const FixedPoint m = {
            Sat(static_cast<int64_t>(Mid(Sat(static_cast<int64_t>(m01.x) - 1), m12.x)) + 1),
            Sat(static_cast<int64_t>(Mid(Sat(static_cast<int64_t>(m01.y) - 1), m12.y)) + 1)};
        // Halving a quadratic makes the inner leg of both halves a quarter of the distance from
        // start to end, and the second difference a quarter of what it was.
        const int64_t chord =
            (Length(static_cast<int64_t>(p.end.x) - p.start.x, static_cast<int64_t>(p.end.y) - p.start.y) +
             2) >>
            2;
        const int64_t bend = (p.bend + 2) >> 2;
        SubJoinCurve({p.start, m01, m, p.firstLeg >> 1, chord, bend}, j, left, right);
        // The on-curve point between the halves. It must come before the second half, as it also
        // sets the direction in which that half starts; PointAdded may later drop the point as
        // implied.
        AddJoinLine(MakeSegment(m, m12), j, left, right, 1);
        SubJoinCurve({m, m12, p.end, chord, p.secondLeg >> 1, bend}, j, left, right);
        return;
    }
    const Segment second = MakeSegment(p.control, p.end);
    if (second.length == 0) return;
    j->joinX = p.control.x, j->joinY = p.control.y;
    j->incomingLength = j->outgoingLength;
    j->incomingX = j->outgoingX, j->incomingY = j->outgoingY;
    j->outgoingLength = p.secondLeg;
    j->outgoingX = second.ux, j->outgoingY = second.uy;
    // A piece too short to halve further may still turn sharply, so it is treated as a corner and
    // rounded instead of given an off-curve point.
    AddJoin(j, left, right, s > kFlatness ? 0 : 2);
}

// The caller must have made the join at c[0] first, since the first leg's length and direction are
// taken from the state. While the curve is offset, miters are limited to half the pen width, the
// extension a right-angled turn needs; the contour's own limit is put back at the end.
void AddJoinCurve(const FixedPoint c[3], StrokeJoinState* j, StrokeOutline* left, StrokeOutline* right) {
    const Fixed miter = j->miterDistance;
    j->miterDistance = static_cast<Fixed>(std::min<int64_t>(std::llabs(j->offset), INT32_MAX));
    const int64_t bx = static_cast<int64_t>(c[0].x) - 2 * static_cast<int64_t>(c[1].x) + c[2].x;
    const int64_t by = static_cast<int64_t>(c[0].y) - 2 * static_cast<int64_t>(c[1].y) + c[2].y;
    const Segment second = MakeSegment(c[1], c[2]);
    const Piece p = {c[0], c[1], c[2], j->outgoingLength, second.length, Length(bx, by)};
    SubJoinCurve(p, j, left, right);
    // The pieces leave a leg length shortened by the halvings. The whole last leg is restored,
    // because the next join uses it as the limit for retreating on the inside.
    if (second.length != 0) {
        j->outgoingLength = second.length;
        j->outgoingX = second.ux, j->outgoingY = second.uy;
    }
    j->miterDistance = miter;
}

// Strokes one contour; false when an outline filled up.
bool BuildContours(const PathContourSpan& span, const uint8_t* end, bool closed, bool round, Fixed offset,
                   Fixed miterDistance, StrokeOutline* left, StrokeOutline* right) {
    if (span.pointCount < 2) return true;
    // A closed contour of two points encloses no area, so the left outline alone goes round it.
    // The right one stays empty and Output skips it.
    if (closed && span.pointCount == 2) right = nullptr;
    StrokeJoinState j{};
    j.offset = offset;
    j.miterDistance = miterDistance;
    // An eighth of half the pen width, rounded: a pen of 4.0 gives an offset of 0x20000 and a
    // tolerance of 0x4000, a quarter of a pixel.
    j.mergeTolerance = static_cast<Fixed>((std::llabs(offset) + 4) >> 3);
    const int32_t kind = round ? 2 : 1;
    PathWalkState ws{};
    if (PathWalkSetup(span.start, end, true, closed, &ws) == nullptr) return true;
    bool first = true;
    int64_t firstLength = 0;
    Fract firstX = 0, firstY = 0;
    FixedPoint firstPoint{}, lastPoint{};
    while (PathWalkStep(&ws) != 0) {
        const FixedPoint a = {ws.startX, ws.startY}, b = {ws.pointX, ws.pointY};
        // The line, or the curve's first leg; a curve whose control point is its start is the straight
        // line to its end, and leaves along it.
        Segment s = MakeSegment(a, b);
        if (ws.isCurve && s.length == 0) s = MakeSegment(a, {ws.curveEndX, ws.curveEndY});
        if (first) firstPoint = a;
        if (first && closed) {
            // The join at the start is made last.
            if (s.length != 0) {
                j.outgoingLength = s.length;
                j.outgoingX = s.ux, j.outgoingY = s.uy;
            }
        } else {
            AddJoinLine(s, &j, left, right, kind);
        }
        if (ws.isCurve) {
            const FixedPoint c[3] = {a, b, {ws.curveEndX, ws.curveEndY}};
            AddJoinCurve(c, &j, left, right);
            lastPoint = c[2];
        } else {
            lastPoint = b;
        }
        // Leading segments of no length leave first set, so the closing join uses the first
        // segment that has a direction.
        if (first && j.outgoingLength != 0) {
            firstLength = j.outgoingLength;
            firstX = j.outgoingX, firstY = j.outgoingY;
            if (!ws.isCurve || !closed) first = false;
            // A closed contour's first direction is that of its first leg.
            if (ws.isCurve && closed) {
                firstLength = s.length;
                firstX = s.ux, firstY = s.uy;
                first = false;
            }
        }
        if (left->full || (right != nullptr && right->full)) return false;
    }
    if (j.outgoingLength == 0) return true;  // every segment of no length: nothing to outline
    // The last direction is now known, so the join put off at the start can be made, from the last
    // segment into the first.
    if (closed) {
        j.joinX = firstPoint.x, j.joinY = firstPoint.y;
        j.incomingLength = j.outgoingLength;
        j.incomingX = j.outgoingX, j.incomingY = j.outgoingY;
        j.outgoingLength = firstLength;
        j.outgoingX = firstX, j.outgoingY = firstY;
        AddJoin(&j, left, right, round ? 2 : 1);
    } else {
        j.joinX = lastPoint.x, j.joinY = lastPoint.y;
        j.incomingLength = j.outgoingLength;
        j.incomingX = j.outgoingX, j.incomingY = j.outgoingY;
        // An outgoing length of 0 makes AddJoin use no extension, so each side gets a single point
        // square to the last segment: open ends are cut flat even when joins are round.
        j.outgoingLength = 0;
        AddJoin(&j, left, right, 1);
    }
    return !(left->full || (right != nullptr && right->full));
}

// The flags run from the highest bit down: point 33 is bit 30 of word 1. Here they are native
// words; Output stores them big-endian.
bool Off(const StrokeOutline* o, uint32_t i) {
    return (o->controlWords[i / 32] >> (31 - i % 32)) & 1;
}

// Appends one contour of the given points (from one or two outlines) to the output; false when it does
// not fit.
struct Output {
    uint8_t* base;
    size_t size, used;
    uint32_t contours;

    bool Contour(const StrokeOutline* first, bool reverseFirst, const StrokeOutline* second) {
        const uint64_t n = static_cast<uint64_t>(first->pointCount) + (second ? second->pointCount : 0);
        if (n == 0) return true;
        const uint64_t bytes = PathContourBytes(n);
        if (bytes > size - used) return false;
        uint8_t* c = base + used;
        // The control bits are only ever ORed in, so they must start from zero.
        std::memset(c, 0, static_cast<size_t>(bytes));
        StoreBE32(c, static_cast<uint32_t>(n));
        uint8_t* words = c + 4;
        // The points follow the count and the control words: 40 points need two words, so the
        // points begin 12 bytes in.
        uint8_t* pts = words + 4 * ((n + 31) / 32);
        uint64_t k = 0;
        auto put = [&](const StrokeOutline* o, uint32_t i) {
            if (Off(o, i)) {
                uint8_t* w = words + 4 * (k / 32);
                StoreBE32(w, LoadBE32(w) | (0x80000000u >> (k % 32)));
            }
            StoreBE32(pts + 8 * k, static_cast<uint32_t>(o->points[i].x));
            StoreBE32(pts + 8 * k + 4, static_cast<uint32_t>(o->points[i].y));
            ++k;
        };
        for (uint32_t i = 0; i < first->pointCount; ++i)
            put(first, reverseFirst ? first->pointCount - 1 - i : i);
        if (second != nullptr) {
            for (uint32_t i = 0; i < second->pointCount; ++i)
                put(second, i);
        }
        used += static_cast<size_t>(bytes);
        ++contours;
        return true;
    }
};

// The control words must be cleared because PointAdded only sets bits; the flags of the previous
// contour would otherwise mark points of this one as off-curve.
void ResetOutline(StrokeOutline* o) {
    o->pointCount = 0;
    o->kinds = 0;
    o->full = 0;
    std::memset(o->controlWords, 0, 4 * ((static_cast<size_t>(o->capacity) + 31) / 32));
}

}  // namespace

// Registers the point already written at points[pointCount]. The kinds field is a history of flags
// with the newest point in bit 0, so the test looks for off, on and now off again.
void PointAdded(StrokeOutline* o, bool off, Fixed tolerance) {
    const uint32_t n = o->pointCount;
    if (off && n >= 2 && (o->kinds & 1) == 0 && (o->kinds & 2) != 0) {
        const FixedPoint& prevOff = o->points[n - 2];
        const FixedPoint& onPoint = o->points[n - 1];
        const FixedPoint& added = o->points[n];
        const Fixed mx = PathMidpoint(prevOff.x, added.x), my = PathMidpoint(prevOff.y, added.y);
        // With off-curve points at x = 0 and x = 2, an on-curve point at 1.1 is 0.1 from the
        // midpoint; a tolerance of 0.25 drops it and the count stays the same.
        if (std::llabs(static_cast<int64_t>(onPoint.x) - mx) <= tolerance &&
            std::llabs(static_cast<int64_t>(onPoint.y) - my) <= tolerance) {
            // The on-curve point is the one the two off-curve points imply: the new point takes its place.
            o->points[n - 1] = added;
            o->controlWords[(n - 1) / 32] |= 0x80000000u >> ((n - 1) % 32);
            o->kinds |= 1;
            return;
        }
    }
    if (off) o->controlWords[n / 32] |= 0x80000000u >> (n % 32);
    o->kinds = (o->kinds << 1) | (off ? 1 : 0);
    o->pointCount = n + 1;
}

// Measures the turn once for both sides: e is how far the offset edges must extend to meet, r the
// control distance of a round join. The right side takes the negated offset and e, since the
// outside of a turn for one is the inside for the other.
void AddJoin(StrokeJoinState* j, StrokeOutline* left, StrokeOutline* right, int32_t kind) {
    if (left->full || (right != nullptr && right->full)) return;
    // Room for four more points on each side.
    for (StrokeOutline* o : {left, right}) {
        // A round join is the largest, with four points. Both outlines are checked before either
        // is written, so a join is never left on one side only.
        if (o != nullptr && o->pointCount + 4 > o->capacity) o->full = 1;
    }
    if (left->full || (right != nullptr && right->full)) return;
    const int64_t minLen = std::min(j->incomingLength, j->outgoingLength);
    const int64_t cosv = (static_cast<int64_t>(j->incomingX) * j->outgoingX +
                          static_cast<int64_t>(j->incomingY) * j->outgoingY) >>
                         30;
    const int64_t sinv = (static_cast<int64_t>(j->outgoingX) * j->incomingY -
                          static_cast<int64_t>(j->incomingX) * j->outgoingY) >>
                         30;
    const int64_t offset = j->offset;
    int64_t e = 0, r = 0;
    // Without a second segment, or when going straight on, the offset ends already coincide and
    // nothing is extended.
    if (minLen == 0 || cosv >= kFract1) {
        // A turn straight back has no meeting point, and the division below would be by almost
        // nothing. The largest e makes the left side the outside, and r is the full offset, the
        // value for a half turn.
        e = 0, r = 0;
    } else if (cosv <= -kFract1 || (cosv < 0 && std::llabs(sinv) <= 0x8000)) {
        e = INT32_MAX;
        r = std::llabs(offset);
    } else {
        // The offset times the tangent of half the turn. A right angle has a cosine of 0 and a
        // sine of 1 or -1, so an offset of 2.0 gives e of 2.0 or -2.0, by the side to which it
        // turns.
        e = offset * sinv / (cosv + kFract1);
        if (kind == 2) {
            // Finds the offset times the tangent of a quarter of the turn without trigonometry.
            // For a right angle half and s2 are 0.5 in size and root 0.707, so r is 0.414 of the
            // offset.
            const int64_t half = (cosv + kFract1) >> 1, s2 = sinv >> 1;
            int64_t root;
            if (s2 == 0) {
                root = std::llabs(half);
            } else if (half == 0) {
                root = std::llabs(s2);
            } else {
                root = static_cast<int64_t>(Sqrt64(static_cast<uint64_t>(half * half + s2 * s2)));
            }
            r = root + half == 0 ? 0 : offset * s2 / (root + half);
            r = std::llabs(r);
        }
    }
    e = std::clamp<int64_t>(e, INT32_MIN, INT32_MAX);
    SideJoin(j, left, offset, e, r, minLen, kind, &j->leftKind);
    if (right != nullptr) SideJoin(j, right, -offset, -e, r, minLen, kind, &j->rightKind);
}

// Points first, then one control word for every 32 points or part of them. BuildFillPath places
// two such blocks in its scratch memory, so the caller must supply twice this size.
size_t StrokeOutlineBytes(uint32_t capacity) {
    return static_cast<size_t>(capacity) * sizeof(FixedPoint) +
           4 * ((static_cast<size_t>(capacity) + 31) / 32);
}

// Returns the bytes written, or 0 if the input is malformed, an outline or the output runs out of
// room, or nothing was outlined. After a 0 the output may hold contours already written, but no
// count.
size_t BuildFillPath(uint8_t* scratch, uint32_t capacity, const uint8_t* path, size_t pathBytes,
                     uint8_t* output, size_t outputBytes, int32_t fillType, Fixed penWidth, Fixed miterLimit,
                     int32_t joinKind) {
    if (scratch == nullptr || path == nullptr || output == nullptr || outputBytes < 4) return 0;
    if (!PathIsWellFormed(path, pathBytes)) return 0;
    // A pen of 4.0 and a limit of 2.0 give a distance of 8.0. It is measured along the edge from
    // the offset corner, not from the path's own point.
    const int64_t miter = std::llabs((static_cast<int64_t>(penWidth) * miterLimit) >> 16);
    const Fixed miterDistance = miter > INT32_MAX ? INT32_MAX : static_cast<Fixed>(miter);
    const Fixed offset = penWidth >> 1;
    StrokeOutline outlines[2];
    const size_t pointBytes = static_cast<size_t>(capacity) * sizeof(FixedPoint);
    for (int k = 0; k < 2; ++k) {
        uint8_t* at = scratch + k * StrokeOutlineBytes(capacity);
        outlines[k].points = reinterpret_cast<FixedPoint*>(at);
        outlines[k].controlWords = reinterpret_cast<uint32_t*>(at + pointBytes);
        outlines[k].capacity = capacity;
    }
    StrokeOutline* left = &outlines[0];
    StrokeOutline* right = &outlines[1];
    const bool closed = fillType >= 2;
    const bool round = (joinKind & 1) != 0;
    Output out{output, outputBytes, 4, 0};
    const uint32_t contours = LoadBE32(path);
    const uint8_t* p = path + 4;
    const uint8_t* end = path + pathBytes;
    for (uint32_t i = 0; i < contours; ++i) {
        PathContourSpan span{};
        if (!PathContourAt(p, end, true, &span)) return 0;
        p = span.next;
        ResetOutline(left);
        ResetOutline(right);
        if (!BuildContours(span, end, closed, round, offset, miterDistance, left, right)) return 0;
        bool ok;
        if (!closed) {
            // An open stroke is one contour: back along the left side, then forward along the
            // right.
            ok = out.Contour(left, true, right);
        } else {
            // A closed stroke is two contours running in opposite directions, so that under a
            // non-zero winding rule the area between them fills and the inside stays open.
            ok = out.Contour(left, true, nullptr) && out.Contour(right, false, nullptr);
        }
        if (!ok) return 0;
    }
    if (out.contours == 0) return 0;
    // The count is stored last because contours that gave no points are left out, so it can be
    // lower than the source path's.
    StoreBE32(output, out.contours);
    return out.used;
}
