/*
 * Measures lengths along a path and answers related questions: the point and tangent at a length,
 * the length for a point, the nearest stored point and the first place where a coordinate takes a
 * value. The length queries give PathWalker callbacks that share one MeasureContext: the moveto
 * callback counts contours, and the segment callbacks either add lengths or locate the wanted one.
 * Searching for a length by point repeats that walk with a shrinking range. The coordinate search
 * uses the same callback scheme with its own context, while the nearest-point query reads the
 * contour records directly.
 */
#include "effects/path/measure/path_measure.h"

#include <cmath>
#include <limits>

#include "effects/path/geometry/segment_geometry.h"
#include "effects/path/model/path_model.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"

namespace {

constexpr double kUnit = 65536.0;
// The parameter search on a curve stops within this distance, so a located point may lie up to a
// tenth of a unit along the curve from the exact place.
constexpr double kLengthTolerance = 0.1;  // path units
// Ends the search even if the tolerance is never met; 64 halvings of the range 0 to 1 go beyond
// what a double can resolve.
constexpr int kMaxHalvings = 64;

double Units(int64_t fixedValue) {
    return static_cast<double>(fixedValue) / kUnit;
}

double LineLength(const FixedPoint& a, const FixedPoint& b) {
    // The difference is formed in 64 bits because two Fixed values can lie almost 2^32 apart.
    const double dx = Units(static_cast<int64_t>(b.x) - a.x);
    const double dy = Units(static_cast<int64_t>(b.y) - a.y);
    return std::sqrt(dx * dx + dy * dy);
}

// A length in path units as Fixed, truncated toward zero and saturated.
Fixed ToFixedLength(double units) {
    const double v = std::trunc(units * kUnit);
    // The negated comparison also catches a NaN, which becomes the largest length. TruncToFixed
    // turns a NaN into 0 instead.
    if (!(v < 2147483647.0)) return static_cast<Fixed>(0x7FFFFFFF);
    if (v < -2147483648.0) return static_cast<Fixed>(0x80000000u);
    return static_cast<Fixed>(v);
}

Fixed TruncToFixed(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return static_cast<Fixed>(0x7FFFFFFF);
    if (v <= -2147483648.0) return static_cast<Fixed>(0x80000000u);
    return static_cast<Fixed>(std::trunc(v));
}

// True only when the control is exactly the midpoint of the ends, as with x values 0, 5, 10, where
// 0 - 10 + 10 = 0. A curve along a line with its control elsewhere fails this test and is left to
// the collinear branch of EvaluateClosedFormula.
bool Straight(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p2) {
    return static_cast<int64_t>(p0.x) - 2 * static_cast<int64_t>(p1.x) + p2.x == 0 &&
           static_cast<int64_t>(p0.y) - 2 * static_cast<int64_t>(p1.y) + p2.y == 0;
}

// The pair of points a straight curve runs between: the two farthest apart (P0-P1 when it exceeds both
// others, else P0-P2 when it exceeds both others, else P1-P2).
void StraightPair(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p2, FixedPoint* a, FixedPoint* b,
                  double* length) {
    // After Straight has succeeded, P0-P2 is twice as long as the other two distances and is
    // picked. If all three points coincide, no strict comparison holds and the last branch gives
    // length 0.
    const double d01 = LineLength(p0, p1), d02 = LineLength(p0, p2), d12 = LineLength(p1, p2);
    if (d01 > d02 && d01 > d12) {
        *a = p0, *b = p1, *length = d01;
    } else if (d02 > d01 && d02 > d12) {
        *a = p0, *b = p2, *length = d02;
    } else {
        *a = p1, *b = p2, *length = d12;
    }
}

// ln(w + sqrt(w^2 + k)) for k > 0, without the cancellation of a negative w.
double LogRoot(double w, double s, double k) {
    // Here s is sqrt(w^2 + k), so (w + s) * (s - w) = k. For w = -3, k = 16 and s = 5 the direct
    // sum is 2, and so is 16 / 8; the quotient avoids subtracting nearly equal numbers when w is
    // large and negative.
    if (w >= 0) return std::log(w + s);
    return std::log(k / (s - w));
}

double PointDistance(double x0, double y0, double x1, double y1) {
    return std::hypot(x1 - x0, y1 - y0);
}

}  // namespace

// Rewrites the curve as a * t^2 + b * t + c, with c the start point. Differences are taken on
// whole numbers before conversion to path units, so the collinear flag does not depend on
// rounding.
CurveCoefficients MakeCurveCoefficients(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p2) {
    const int64_t ax = static_cast<int64_t>(p0.x) - 2 * static_cast<int64_t>(p1.x) + p2.x;
    const int64_t ay = static_cast<int64_t>(p0.y) - 2 * static_cast<int64_t>(p1.y) + p2.y;
    const int64_t bx = 2 * (static_cast<int64_t>(p1.x) - p0.x);
    const int64_t by = 2 * (static_cast<int64_t>(p1.y) - p0.y);
    CurveCoefficients c{Units(ax), Units(ay), Units(bx), Units(by), Units(p0.x), Units(p0.y), false};
    // Exactly parallel: the cross product in whole numbers (each factor below 2^35, so 128 bits hold it).
    const __int128 cross = static_cast<__int128>(ax) * by - static_cast<__int128>(ay) * bx;
    c.collinear = cross == 0;
    return c;
}

// Returns the length from the start of the curve to t, not only the whole length, which lets
// ShapeLenToPtCurveto search on t.
double EvaluateClosedFormula(double t, const CurveCoefficients& c) {
    const double aa = c.ax * c.ax + c.ay * c.ay;
    const double A = 4 * aa;
    // Without a t^2 term the point moves at constant speed, so length grows in proportion to t.
    // This also keeps the divisions by A and aa below from dividing by 0.
    if (A == 0) return t * std::hypot(c.bx, c.by);
    if (c.collinear) {
        // Along one line: B' vanishes at t* = -(a.b) / (2 |a|^2); the runs before and after it.
        const double ts = -(c.ax * c.bx + c.ay * c.by) / (2 * aa);
        auto at = [&](double u, double* x, double* y) {
            *x = (c.ax * u + c.bx) * u;
            *y = (c.ay * u + c.by) * u;
        };
        double x1 = 0, y1 = 0;
        at(t, &x1, &y1);
        if (ts > 0 && ts < t) {
            double xs = 0, ys = 0;
            at(ts, &xs, &ys);
            return PointDistance(0, 0, xs, ys) + PointDistance(xs, ys, x1, y1);
        }
        return PointDistance(0, 0, x1, y1);
    }
    // The squared speed is A * (t^2 + beta * t + gamma), and the expression returned is the
    // integral of its root. For x = t, y = t^2 up to t = 1, A = 4, beta = 0 and gamma = 0.25,
    // which gives about 1.479.
    const double beta = 4 * (c.ax * c.bx + c.ay * c.by) / A;
    const double gamma = (c.bx * c.bx + c.by * c.by) / A;
    const double s0 = std::sqrt(gamma);
    // Rounding can push this sum slightly below 0 where the speed nearly vanishes, and the root
    // would then be NaN.
    const double s1 = std::sqrt(std::max(0.0, t * (beta + t) + gamma));
    // k is the least value of the scaled squared speed. It must be positive for the logarithms in
    // LogRoot to exist.
    const double k = gamma - beta * beta / 4;
    if (!(k > 0)) return t * std::hypot(c.bx, c.by);  // rounding of a nearly straight curve
    const double w0 = beta / 2, w1 = t + beta / 2;
    return std::sqrt(A) / 8 *
           ((beta * beta - 4 * gamma) * (LogRoot(w0, s0, k) - LogRoot(w1, s1, k)) + 4 * t * s1 -
            2 * beta * (s0 - s1));
}

double GetCurveLength(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p2) {
    if (Straight(p0, p1, p2)) {
        FixedPoint a{}, b{};
        double length = 0;
        StraightPair(p0, p1, p2, &a, &b, &length);
        return length;
    }
    return EvaluateClosedFormula(1, MakeCurveCoefficients(p0, p1, p2));
}

namespace {

// The measuring context of one walk.
struct MeasureContext {
    FixedPoint current;
    FixedPoint first;
    int32_t contourCounter;
    // Counts from 1; 0 selects every contour.
    int32_t wantedContour;
    double wantedLength;
    // Covers only finished segments of the wanted contours. While a segment is examined, its own
    // length is not yet included.
    double accumulated;
    FixedPoint resultPoint;
    FixedPoint resultTangent;
    bool reached;
    FixedPoint lastEnd;  // the end of the last measured segment (the path's end point)
    bool anySegment;
};

bool Measured(const MeasureContext* m) {
    return m->wantedContour == 0 || m->contourCounter == m->wantedContour;
}

int32_t ShapeLenMoveto(const FixedPoint* p, void* context) {
    auto* m = static_cast<MeasureContext*>(context);
    m->current = m->first = p[0];
    ++m->contourCounter;
    // The counter is already past the wanted contour here, so ContourExists still finds that
    // contour.
    if (m->wantedContour != 0 && m->contourCounter > m->wantedContour) return 1;
    return 0;
}

int32_t ShapeLenLineto(const FixedPoint* p, void* context) {
    auto* m = static_cast<MeasureContext*>(context);
    if (Measured(m)) m->accumulated += LineLength(m->current, p[0]);
    // Advances in skipped contours too, so that the next line starts from the right point.
    m->current = p[0];
    return 0;
}

int32_t ShapeLenCurveto(const FixedPoint* p, void* context) {
    auto* m = static_cast<MeasureContext*>(context);
    // A curve arrives with its start, control and end in p, while a line brings only its end and
    // relies on current.
    if (Measured(m)) m->accumulated += GetCurveLength(p[0], p[1], p[2]);
    m->current = p[2];
    return 0;
}

// Adds no length itself, so a closing edge counts only if it is reported as a line. It ignores its
// context, which lets FindFirstPathsXY pass it along with a different context type.
int32_t ShapeLenClosepath(const FixedPoint*, void*) {
    return 0;
}

// The point at distance d along the line a-b of length s, and its unit tangent when s is not 0.
void LineLengthToPoint(const FixedPoint& a, const FixedPoint& b, double s, double d, FixedPoint* point,
                       FixedPoint* tangent, bool* hasTangent) {
    // From (0, 0) to (3, 4) with s = 5 and d = 2.5, t is 0.5 and the point (1.5, 2). A line of no
    // length uses t = 0, which yields its start and no tangent.
    const double t = s != 0 ? d / s : 0;
    const int64_t dx = static_cast<int64_t>(b.x) - a.x, dy = static_cast<int64_t>(b.y) - a.y;
    point->x = TruncToFixed(a.x + std::trunc(t * static_cast<double>(dx)));
    point->y = TruncToFixed(a.y + std::trunc(t * static_cast<double>(dy)));
    *hasTangent = s != 0;
    if (s != 0) {
        // The unit direction (FixDiv of the differences by the length, which cannot overflow a unit).
        tangent->x = TruncToFixed(static_cast<double>(dx) / s);
        tangent->y = TruncToFixed(static_cast<double>(dy) / s);
    }
}

void Reach(MeasureContext* m, const FixedPoint& point, const FixedPoint& tangent, bool hasTangent) {
    m->resultPoint = point;
    if (hasTangent) m->resultTangent = tangent;
    m->reached = true;
}

int32_t ShapeLenToPtLineto(const FixedPoint* p, void* context) {
    auto* m = static_cast<MeasureContext*>(context);
    if (Measured(m)) {
        const double s = LineLength(m->current, p[0]);
        m->anySegment = true;
        // Recorded before the length test, so that PointOrEnd has an end point to fall back on
        // when the wanted length is never reached.
        m->lastEnd = p[0];
        // Because equality counts, a length that falls exactly on a joint belongs to the earlier
        // segment, with that segment's tangent.
        if (m->accumulated + s >= m->wantedLength) {
            FixedPoint point{}, tangent{};
            bool hasTangent = false;
            LineLengthToPoint(m->current, p[0], s, m->wantedLength - m->accumulated, &point, &tangent,
                              &hasTangent);
            Reach(m, point, tangent, hasTangent);
            return 1;
        }
        m->accumulated += s;
    }
    m->current = p[0];
    return 0;
}

int32_t ShapeLenToPtCurveto(const FixedPoint* p, void* context) {
    auto* m = static_cast<MeasureContext*>(context);
    if (!Measured(m)) {
        m->current = p[2];
        return 0;
    }
    m->anySegment = true;
    m->lastEnd = p[2];
    const double d = m->wantedLength - m->accumulated;
    if (Straight(p[0], p[1], p[2])) {
        FixedPoint a{}, b{};
        double s = 0;
        // The curve runs at constant speed here, so it can be handled as a line with no search on
        // t.
        StraightPair(p[0], p[1], p[2], &a, &b, &s);
        if (m->accumulated + s >= m->wantedLength) {
            FixedPoint point{}, tangent{};
            bool hasTangent = false;
            LineLengthToPoint(a, b, s, d, &point, &tangent, &hasTangent);
            Reach(m, point, tangent, hasTangent);
            return 1;
        }
        m->accumulated += s;
        m->current = p[2];
        return 0;
    }
    const CurveCoefficients c = MakeCurveCoefficients(p[0], p[1], p[2]);
    const double s = EvaluateClosedFormula(1, c);
    if (m->accumulated + s < m->wantedLength) {
        m->accumulated += s;
        m->current = p[2];
        return 0;
    }
    double t = 0;
    // Earlier segments were passed only while the wanted length lay beyond them, so d is 0 or less
    // only for a wanted length that is itself 0 or less.
    if (d <= 0) {
        t = 0;
    } else if (d >= s) {
        t = 1;
    } else {
        double low = 0, high = 1;
        // Length never decreases as t grows, so a result that is too long lowers the upper bound
        // and one that is too short raises the lower.
        for (int i = 0; i < kMaxHalvings; ++i) {
            t = (low + high) / 2;
            const double diff = d - EvaluateClosedFormula(t, c);
            if (std::fabs(diff) <= kLengthTolerance) break;
            if (diff < 0) {
                high = t;
            } else {
                low = t;
            }
        }
    }
    const FixedPoint point{TruncToFixed(((c.ax * t + c.bx) * t + c.cx) * kUnit),
                           TruncToFixed(((c.ay * t + c.by) * t + c.cy) * kUnit)};
    // The derivative gives the direction. Where it vanishes there is none, and Reach then leaves
    // the context's tangent as it was.
    const double dx = 2 * c.ax * t + c.bx, dy = 2 * c.ay * t + c.by;
    const double norm = std::hypot(dx, dy);
    const FixedPoint tangent{norm > 0 ? TruncToFixed(dx * kUnit / norm) : 0,
                             norm > 0 ? TruncToFixed(dy * kUnit / norm) : 0};
    Reach(m, point, tangent, norm > 0);
    return 1;
}

MeasureContext Walk(const uint8_t* path, size_t bytes, int32_t contourIndex, bool toPoint, double wanted) {
    MeasureContext m{};
    m.wantedContour = contourIndex;
    m.wantedLength = wanted;
    // A null path returns the zeroed context: no contours, no length and nothing reached.
    if (path == nullptr) return m;
    if (toPoint) {
        PathWalker(path, bytes, ShapeLenMoveto, ShapeLenToPtLineto, ShapeLenToPtCurveto, ShapeLenClosepath, &m);
    } else {
        PathWalker(path, bytes, ShapeLenMoveto, ShapeLenLineto, ShapeLenCurveto, ShapeLenClosepath, &m);
    }
    return m;
}

bool ContourExists(const MeasureContext& m, int32_t contourIndex) {
    // Index 0 counts as present even in a path without contours, so GetPathsLength then succeeds
    // with length 0.
    return contourIndex == 0 || (contourIndex > 0 && m.contourCounter >= contourIndex);
}

}  // namespace

bool GetPathsLength(const uint8_t* path, size_t bytes, int32_t contourIndex, wide* result) {
    if (contourIndex < 0) return false;
    const MeasureContext m = Walk(path, bytes, contourIndex, false, 0);
    if (!ContourExists(m, contourIndex)) return false;
    if (result != nullptr) {
        result->hi = 0;
        result->lo = static_cast<uint32_t>(ToFixedLength(m.accumulated));
    }
    return true;
}

bool PathsLengthToPoint(const uint8_t* path, size_t bytes, int32_t contourIndex, Fixed length, FixedPoint* point,
                        FixedPoint* tangent) {
    if (contourIndex < 0) return false;
    const MeasureContext m = Walk(path, bytes, contourIndex, true, Units(length));
    // A length beyond the measured contours fails here and leaves both outputs untouched.
    if (!m.reached) return false;
    if (point != nullptr) *point = m.resultPoint;
    if (tangent != nullptr) *tangent = m.resultTangent;
    return true;
}

namespace {

// The point at a length; beyond the path its end point, before it its first. False for no segment.
bool PointOrEnd(const uint8_t* path, size_t bytes, Fixed length, FixedPoint* point) {
    const MeasureContext m = Walk(path, bytes, 0, true, Units(length));
    if (m.reached) {
        *point = m.resultPoint;
        return true;
    }
    // Without a segment there is no end point either, so *point keeps its old value.
    if (!m.anySegment) return false;
    *point = m.lastEnd;
    return true;
}

float SquaredDistance(const FixedPoint& a, const FixedPoint& b) {
    const float dx = static_cast<float>(Units(static_cast<int64_t>(a.x) - b.x));
    const float dy = static_cast<float>(Units(static_cast<int64_t>(a.y) - b.y));
    return dx * dx + dy * dy;
}

}  // namespace

void Curve_CDPathPointToLength(const uint8_t* path, size_t bytes, Fixed low, Fixed high, const FixedPoint& point,
                               Fixed* length) {
    FixedPoint lowPoint{}, highPoint{};
    // If either end of the range has no point, the search is skipped and low is returned
    // unchanged.
    if (PointOrEnd(path, bytes, low, &lowPoint) && PointOrEnd(path, bytes, high, &highPoint)) {
        int64_t lo = low, hi = high;
        // Stops at a window of 0x100, or 1/256 of a path unit. Each pass compares the distances at
        // both ends of the window and pulls in the farther one by half, with a tie moving the
        // lower end. From 0 to 0x400 the width goes 0x400, 0x200, 0x100. Working in 64 bits keeps
        // hi - lo from overflowing, and a high at or below low skips the loop.
        while (hi - lo > 0x100) {
            const int64_t half = (hi - lo) >> 1;
            if (!(SquaredDistance(point, lowPoint) < SquaredDistance(point, highPoint))) {
                lo += half;
                PointOrEnd(path, bytes, static_cast<Fixed>(lo), &lowPoint);
            } else {
                hi -= half;
                PointOrEnd(path, bytes, static_cast<Fixed>(hi), &highPoint);
            }
        }
        low = static_cast<Fixed>(lo);
    }
    if (length != nullptr) *length = low;
}

void Curve_CDGetNearestPathPoint(const uint8_t* path, size_t bytes, const FixedPoint* point, uint32_t* contour,
                                 uint32_t* pointIndex, Fixed* distance) {
    // Starts at 2^32, beyond what ToFixedLength can represent. If no point is read, the distance
    // comes out as 0x7FFFFFFF and both indices as 0.
    double best = 4294967296.0;
    uint32_t bestContour = 0, bestPoint = 0;
    if (path != nullptr && point != nullptr && bytes >= 4) {
        const uint32_t contours = LoadBE32(path);
        const uint8_t* p = path + 4;
        const uint8_t* end = path + bytes;
        for (uint32_t c = 0; c < contours; ++c) {
            PathContourSpan span{};
            // A contour that does not fit ends the scan, but the best point found so far is still
            // reported.
            if (!PathContourAt(p, end, true, &span)) break;
            // Visits stored points without looking at the control words, so curve controls can be
            // nearest too. Both reported indices count from 0.
            for (uint32_t i = 0; i < span.pointCount; ++i) {
                const uint8_t* at = span.points + 8 * static_cast<size_t>(i);
                const Fixed x = LoadBES32(at), y = LoadBES32(at + 4);
                const float dx = static_cast<float>(Units(std::llabs(static_cast<int64_t>(x) - point->x)));
                const float dy = static_cast<float>(Units(std::llabs(static_cast<int64_t>(y) - point->y)));
                const double d = std::sqrt(dx * dx + dy * dy);
                // The strict comparison keeps the first of several equally near points.
                if (d < best) {
                    best = d;
                    bestContour = c;
                    bestPoint = i;
                }
            }
            p = span.next;
        }
    }
    if (contour != nullptr) *contour = bestContour;
    if (pointIndex != nullptr) *pointIndex = bestPoint;
    if (distance != nullptr) *distance = ToFixedLength(best);
}

namespace {

struct SearchContext {
    FixedPoint current;
    FixedPoint first;
    Fixed value;
    // Chooses the axis that is matched against value; result receives the coordinate on the other
    // axis.
    uint8_t valueIsX;
    uint8_t found;
    Fixed result;
};

int32_t FindFirstMoveto(const FixedPoint* p, void* context) {
    auto* s = static_cast<SearchContext*>(context);
    s->current = s->first = p[0];
    return 0;
}

int32_t FindFirstLineto(const FixedPoint* p, void* context) {
    auto* s = static_cast<SearchContext*>(context);
    const FixedPoint a = s->current, b = p[0];
    // Moves on before the test, so a line without a match still leaves the right start for the
    // next one.
    s->current = b;
    const Fixed a0 = s->valueIsX ? a.x : a.y, a1 = s->valueIsX ? b.x : b.y;
    const Fixed o0 = s->valueIsX ? a.y : a.x, o1 = s->valueIsX ? b.y : b.x;
    if (!(a0 <= s->value && s->value <= a1)) return 0;
    // The whole line has the wanted value, so its start supplies the result, and the division by
    // a1 - a0 is avoided.
    if (a0 == a1) {
        s->result = o0;
    } else {
        // o0 + FixMul(v - a0, FixDiv(o1 - o0, a1 - a0)); differences that do not fit a Fixed are worked
        // exactly instead of wrapping.
        const int64_t dv = static_cast<int64_t>(s->value) - a0;
        // Positive here, because a0 <= a1 was tested and the equal case is handled above.
        const int64_t da = static_cast<int64_t>(a1) - a0;
        const int64_t dof = static_cast<int64_t>(o1) - o0;
        const auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
        if (fits(dv) && fits(da) && fits(dof)) {
            const int64_t r = o0 + static_cast<int64_t>(FixMul(static_cast<Fixed>(dv),
                                                               FixDiv(static_cast<Fixed>(dof), static_cast<Fixed>(da))));
            s->result = TruncToFixed(static_cast<double>(r));
        } else {
            s->result = TruncToFixed(static_cast<double>(o0) +
                                     static_cast<double>(dv) * static_cast<double>(dof) / static_cast<double>(da));
        }
    }
    s->found = 1;
    return 1;
}

int32_t FindFirstCurveto(const FixedPoint* p, void* context) {
    auto* s = static_cast<SearchContext*>(context);
    s->current = p[2];
    // The box gives the curve's true range on the axis, so a value that only the control reaches
    // is rejected without solving.
    FixedRect box{};
    BoxCurve(p, &box);
    const Fixed lo = s->valueIsX ? box.left : box.top, hi = s->valueIsX ? box.right : box.bottom;
    if (!(lo <= s->value && s->value <= hi)) return 0;
    auto axis = [&](const FixedPoint& q) { return s->valueIsX ? q.x : q.y; };
    auto other = [&](const FixedPoint& q) { return s->valueIsX ? q.y : q.x; };
    // Matching an end exactly returns its stored coordinate with no rounding, and the start takes
    // precedence over the end.
    if (axis(p[0]) == s->value) {
        s->result = other(p[0]);
    } else if (axis(p[2]) == s->value) {
        s->result = other(p[2]);
    } else {
        int64_t d[3];
        // Subtracting the value turns the crossing into a root. For x values 0, 10, 20 and the
        // value 5 these are -5, 5, 15, and the root is -5 / -20 = 0.25.
        for (int i = 0; i < 3; ++i) d[i] = static_cast<int64_t>(axis(p[i])) - s->value;
        for (int64_t v : d)
            if (v < INT32_MIN || v > INT32_MAX) return 0;  // the box spans more than a Fixed holds
        Fract roots[2] = {0, 0};
        const int32_t n = CurveQuadraticRoot(static_cast<Fixed>(d[0]), static_cast<Fixed>(d[1]),
                                             static_cast<Fixed>(d[2]), roots);
        if (n <= 0) return 0;
        // Roots come in ascending order, so the first is the earliest crossing along the curve. At
        // t = 0.25, other coordinates 0, 0, 16 give 1.
        s->result = Parabola(other(p[0]), other(p[1]), other(p[2]), roots[0]);
    }
    s->found = 1;
    return 1;
}

}  // namespace

Fixed FindFirstPathsXY(const uint8_t* path, size_t bytes, Fixed value, bool isX) {
    SearchContext s{};
    s.value = value;
    s.valueIsX = isX ? 1 : 0;
    if (path != nullptr)
        PathWalker(path, bytes, FindFirstMoveto, FindFirstLineto, FindFirstCurveto, ShapeLenClosepath, &s);
    // A null path and a path without a match both return kVYPathNoCrossing, so callers must
    // compare with it before using the result as a coordinate.
    return s.found ? s.result : kVYPathNoCrossing;
}
