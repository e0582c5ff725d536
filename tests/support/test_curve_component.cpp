/*
 * Answers length, point and crossing queries on a path by treating its contour as a polyline; the
 * table near the end routes the component calls to the methods. Each query parses the path again
 * through Read, so nothing is kept between calls, and a path Read rejects behaves like one without
 * points. PathData builds the layout that Read takes apart: a leading word, a point count, one
 * flag bit per point packed in 32-bit words, then x and y pairs, all big-endian.
 */
#include "tests/support/test_curve_component.h"

#include <cmath>

#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/pathcodec_glue.h"
#include "host/memory/memory.h"

namespace vistrel::test {
namespace {

struct Contour {
    std::vector<FixedPoint> points;
    std::vector<bool> on;
};

// The path is a pointer block (the path tweens copy it into one): its size bounds the reading.
Contour Read(const void* path) {
    const auto* p = static_cast<const UInt8*>(path);
    Contour c;
    // A null path counts as size 0 and yields no points. GetPtrSize needs a memory manager block,
    // so the bytes of PathData must be copied into one first.
    const Size size = path ? GetPtrSize(static_cast<Ptr>(const_cast<void*>(path))) : 0;
    if (size < 8) return c;
    const UInt64 n = LoadBE32(p + 4);
    // Rounds up to whole flag words: 33 points take 2 words, so the block needs 8 + 8 + 264 = 280
    // bytes. A shorter block gives an empty contour, not a partial one.
    const UInt64 words = (n + 31) / 32;
    if (n > static_cast<UInt64>(size) / 8 || 8 + 4 * words + 8 * n > static_cast<UInt64>(size)) return c;
    const UInt8* control = p + 8;
    const UInt8* pts = control + 4 * words;
    for (UInt64 i = 0; i < n; ++i) {
        c.points.push_back({static_cast<Fixed>(LoadBE32(pts + 8 * i)), static_cast<Fixed>(LoadBE32(pts + 8 * i + 4))});
        // Flags run from the top bit down, and a set bit means off the curve: point 33 is bit 30
        // of the second word.
        c.on.push_back(!((LoadBE32(control + 4 * (i / 32)) >> (31 - i % 32)) & 1));
    }
    return c;
}

double Seg(const FixedPoint& a, const FixedPoint& b) {
    return std::hypot(Fix2X(b.x) - Fix2X(a.x), Fix2X(b.y) - Fix2X(a.y));
}

struct Storage {};

VYStatus Open(Storage*, ComponentInstance) { return kErrNone; }
VYStatus Close(Storage*, ComponentInstance) { return kErrNone; }

VYStatus GetLength(Storage*, const void* path, SInt32, wide* length) {
    const Contour c = Read(path);
    double total = 0;
    for (size_t i = 1; i < c.points.size(); ++i) total += Seg(c.points[i - 1], c.points[i]);
    *length = Int64ToWide(X2Fix(total));
    return kErrNone;
}

VYStatus LengthToPoint(Storage*, const void* path, SInt32, Fixed length, FixedPoint* point, FixedPoint* tangent) {
    const Contour c = Read(path);
    double left = Fix2X(length);
    // Uses up the length segment by segment. Through (0,0), (3,4), (3,10) a length of 7 spends 5
    // on the first, leaving 2 of the second's 6, which gives the point (3,6) and the tangent
    // (0,1).
    for (size_t i = 1; i < c.points.size(); ++i) {
        const double s = Seg(c.points[i - 1], c.points[i]);
        if (left <= s || i + 1 == c.points.size()) {
            // The last segment also takes lengths beyond the end, which the clamp turns into its
            // end point. A segment of no length would divide by zero, so it answers its start and
            // a tangent of (1,0).
            const double f = s > 0 ? std::min(1.0, left / s) : 0;
            const double ax = Fix2X(c.points[i - 1].x), ay = Fix2X(c.points[i - 1].y);
            const double dx = Fix2X(c.points[i].x) - ax, dy = Fix2X(c.points[i].y) - ay;
            if (point) *point = {X2Fix(ax + f * dx), X2Fix(ay + f * dy)};
            if (tangent) *tangent = {X2Fix(s > 0 ? dx / s : 1), X2Fix(s > 0 ? dy / s : 0)};
            return kErrNone;
        }
        left -= s;
    }
    // Reached only with fewer than two points, when there is no segment to walk.
    if (point) *point = c.points.empty() ? FixedPoint{} : c.points[0];
    if (tangent) *tangent = {0x10000, 0};
    return kErrNone;
}

VYStatus CountPoints(Storage*, const void* path, UInt32, UInt32* count) {
    if (!count) return kErrParam;
    *count = static_cast<UInt32>(Read(path).points.size());
    return kErrNone;
}

VYStatus GetPoint(Storage*, const void* path, UInt32, UInt32 index, FixedPoint* point, Boolean* onCurve) {
    const Contour c = Read(path);
    if (index >= c.points.size()) return kErrParam;
    if (point) *point = c.points[index];
    if (onCurve) *onCurve = c.on[index];
    return kErrNone;
}

VYStatus FindFirstXY(Storage*, const void* path, Fixed value, Boolean isX, Fixed* result) {
    if (!result) return kErrParam;
    const Contour c = Read(path);
    *result = static_cast<Fixed>(0x80000000);
    // The result already holds 0x80000000, which remains as the answer when no segment reaches the
    // value.
    const double v = Fix2X(value);
    for (size_t i = 1; i < c.points.size(); ++i) {
        const double a = Fix2X(isX ? c.points[i - 1].x : c.points[i - 1].y), b = Fix2X(isX ? c.points[i].x : c.points[i].y);
        const double oa = Fix2X(isX ? c.points[i - 1].y : c.points[i - 1].x), ob = Fix2X(isX ? c.points[i].y : c.points[i].x);
        // The product is zero or negative when v lies between the ends or on one. Segments with a
        // constant coordinate are skipped, as the interpolation divides by b - a.
        if ((v - a) * (v - b) <= 0 && a != b) {
            *result = X2Fix(oa + (v - a) / (b - a) * (ob - oa));
            return kErrNone;
        }
    }
    return kErrNone;
}

constexpr SelectorEntry kRows[] = {
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(CurveGetLength, GetLength),
    ROW(CurveLengthToPoint, LengthToPoint),
    ROW(CurveCountPointsInPath, CountPoints),
    ROW(CurveGetPathPoint, GetPoint),
    ROW(CurveFindFirstXY, FindFirstXY),
};
constexpr SelectorRange kRanges[] = {{0x00}, {0x0f}};
constexpr SelectorTable kTable{kRows, 3, kRanges};

VYStatus Dispatch(ComponentParameters* p, void* storage) { return DispatchFromTable<kTable>(p, storage); }

}  // namespace

Component RegisterTestCurveComponent() {
    // The static makes the first call register the component; later calls return the same one.
    static Component c = RegisterComponentWithEntry(
        {{FourCC("imdc"), FourCC("path"), FourCC("test"), 0, 0}, Dispatch, "test curve", nullptr, 1});
    return c;
}

std::vector<UInt8> PathData(const std::vector<FixedPoint>& points, const std::vector<bool>& offCurve) {
    const UInt32 n = static_cast<UInt32>(points.size());
    // The vector starts zeroed, so points without an entry in offCurve stay on the curve. Three
    // points take 8 + 4 + 24 = 36 bytes.
    std::vector<UInt8> out(8 + 4 * ((n + 31) / 32) + 8 * n);
    StoreBE32(out.data(), 1);
    StoreBE32(out.data() + 4, n);
    for (UInt32 i = 0; i < n; ++i)
        if (i < offCurve.size() && offCurve[i]) {
            UInt8* w = out.data() + 8 + 4 * (i / 32);
            StoreBE32(w, LoadBE32(w) | (1u << (31 - i % 32)));
        }
    UInt8* pts = out.data() + 8 + 4 * ((n + 31) / 32);
    for (UInt32 i = 0; i < n; ++i) {
        StoreBE32(pts + 8 * i, static_cast<UInt32>(points[i].x));
        StoreBE32(pts + 8 * i + 4, static_cast<UInt32>(points[i].y));
    }
    return out;
}

}  // namespace vistrel::test
