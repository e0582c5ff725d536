// DrawPath: framing, matrix classes, the clipping decision, the edge build of every contour and the fill.
#include "effects/path/render/draw.h"

#include <algorithm>
#include <cstring>

#include "effects/path/geometry/segment_geometry.h"
#include "effects/path/model/path_model.h"
#include "effects/path/render/stroke.h"
#include "host/core/endian.h"

namespace {

// An empty rectangle with its left beyond its right, the condition DrawPath tests to see that
// nothing of the path is visible.
inline constexpr FixedRect kVYInverseInfinity = {0x7FFFFFFF, 0x7FFFFFFF, static_cast<Fixed>(0x80000000),
                                                 static_cast<Fixed>(0x80000000)};

// `a` need not be a power of two, but must not be 0. Raising 13 to a multiple of 8 gives 16.
size_t AlignUp(size_t v, size_t a) {
    return (v + a - 1) / a * a;
}
// The work buffer holds the head, the edges and then the shared space. PathWorkEdges,
// PathWorkShared and PathWorkBufferBytes use these same offsets, so a change of layout belongs
// here.
size_t EdgesOffset() {
    return AlignUp(sizeof(PathWorkBufferHead), alignof(PathEdge));
}
size_t SharedOffset(uint32_t capacity) {
    return AlignUp(EdgesOffset() + static_cast<size_t>(capacity) * sizeof(PathEdge),
                   alignof(std::max_align_t));
}
// The stroked path's room after the two outlines.
size_t StrokedPathBytes(uint32_t capacity) {
    return 24 * static_cast<size_t>(capacity) + 64;
}
// The shared space: the two outlines and the stroked path, or (from the start) the edge pointers, which
// take less room than the outlines.
size_t SharedBytes(uint32_t capacity) {
    // The uses follow one another: DrawPath reads the stroked path while it builds edges, and the
    // pointers are written over it after the last contour.
    const size_t outlines = 2 * StrokeOutlineBytes(capacity) + StrokedPathBytes(capacity);
    return std::max(outlines, static_cast<size_t>(capacity) * sizeof(PathEdge*));
}

Fixed Saturate(int64_t v) {
    return static_cast<Fixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
int32_t Round16(Fixed v) {
    // Halves round up: 2.5 gives 3 and -2.5 gives -2. The 64-bit sum keeps values near the Fixed
    // maximum from overflowing.
    return static_cast<int32_t>((static_cast<int64_t>(v) + 0x8000) >> 16);
}

// Identity counts as translation. A scale with a factor that is not positive counts as general,
// because it would swap or collapse the sides of a clip taken back into path space.
enum class MatrixClass { kTranslation, kScale, kGeneral };

// The state of one draw. Contour sends segments to PathSpaceSegment or GeneralSegment according to
// `kind`, and both end in Line and Curve, which add edges to `state`. The matrix, its type and
// class, `clipping` and the pinning rectangles must be set before the first Contour call. A failed
// mapping sets `overflowed`, which stops the walk.
struct Drawing {
    const PathDrawRecord* rec;
    MatrixRecord matrix;
    int16_t matrixType;
    MatrixClass kind;
    FixedRect clip;      // device space
    FixedRect pathClip;  // path space (translation and scale)
    FixedRect pinRect;   // device space
    bool clipping;
    bool overflowed;
    EdgeBuildState state;

    // Maps points from path space to the device (translation and scale after pinning, general before).
    bool Map(FixedPoint* p, int32_t n) {
        if (matrixType == kIdentityMatrixType) return true;
        return MxMul(&matrix, matrixType, p, n) == 0;
    }

    void Line(FixedPoint a, FixedPoint b, bool emit) {
        FixedPoint p[2] = {a, b};
        // Without `emit` nothing is added, so a contour can be walked in full just to see whether
        // its mapping overflows.
        if (!emit) return;
        MakeCEdge(&state, p, true, 0);
    }
    void Curve(const FixedPoint* c, bool emit) {
        if (!emit) return;
        FixedPoint cv[3] = {c[0], c[1], c[2]}, second[3];
        // Taken from the ends of the original curve, since FlipAndBreakCurve is handed `cv` to
        // change. A curve with both ends at the same height counts as 1.
        const int32_t dir = c[0].y <= c[2].y ? 1 : -1;
        const int32_t split = FlipAndBreakCurve(cv, second);
        MakeCEdge(&state, cv, false, dir);
        // After a split the second piece counts in the opposite direction, as for a curve that
        // turns back in y.
        if (split) MakeCEdge(&state, second, false, -dir);
    }

    // Lines and curves already in device space, pinned to the device rectangle when clipping there.
    void DeviceLine(FixedPoint a, FixedPoint b, const FixedRect* pin, bool emit) {
        if (pin == nullptr) return Line(a, b, emit);
        const FixedPoint in[2] = {a, b};
        FixedPoint out[kVYPinLineMaxPoints];
        // The result is a number of segments, so `out` holds one point more than that; PinCurve
        // below returns a number of points instead.
        const int32_t n = PinLine(in, out, pin);
        for (int32_t i = 0; i < n; ++i)
            Line(out[i], out[i + 1], emit);
    }
    void DeviceCurve(const FixedPoint* c, const FixedRect* pin, bool emit) {
        if (pin == nullptr) return Curve(c, emit);
        uint32_t kinds = 0;
        FixedPoint out[kVYPinCurveMaxPoints];
        const int32_t n = PinCurve(c, pin, &kinds, out);
        // The kinds are read from bit 30 downwards. A curve uses two bits and two further points,
        // a line one of each: with n = 4 and kinds = 0x40000000, points 0 to 2 form a curve and
        // points 2 to 3 a line.
        int32_t bit = 30;
        for (int32_t i = 1; i < n && bit >= 0;) {
            if ((kinds >> bit) & 1) {
                // A curve needs its end point too; without one the walk stops rather than read
                // past the n points.
                if (i + 1 >= n) break;
                Curve(&out[i - 1], emit);
                i += 2;
                bit -= 2;
            } else {
                Line(out[i - 1], out[i], emit);
                i += 1;
                bit -= 1;
            }
        }
    }

    // Translation and scale: pinned in path space, then mapped.
    void PathSpaceSegment(const FixedPoint* p, bool curve, bool emit) {
        // Without clipping the segment is mapped and added as it is. A line repeats its second
        // point in the third place, which is neither mapped nor used.
        if (!clipping) {
            FixedPoint q[3] = {p[0], p[1], curve ? p[2] : p[1]};
            if (!Map(q, curve ? 3 : 2)) {
                overflowed = true;
                return;
            }
            return curve ? Curve(q, emit) : Line(q[0], q[1], emit);
        }
        if (!curve) {
            FixedPoint out[kVYPinLineMaxPoints];
            // Pinning comes before mapping. Translation and positive scale keep the clip an
            // upright rectangle in path space, and points far outside it are brought in before the
            // matrix could overflow on them.
            const int32_t n = PinLine(p, out, &pathClip);
            // n segments have n + 1 points to map; with no segments there is nothing to map.
            if (n > 0 && !Map(out, n + 1)) {
                overflowed = true;
                return;
            }
            for (int32_t i = 0; i < n; ++i)
                Line(out[i], out[i + 1], emit);
            return;
        }
        uint32_t kinds = 0;
        FixedPoint out[kVYPinCurveMaxPoints];
        const int32_t n = PinCurve(p, &pathClip, &kinds, out);
        if (n > 0 && !Map(out, n)) {
            overflowed = true;
            return;
        }
        // The same walk over the kind bits as in DeviceCurve, on points that are already mapped.
        int32_t bit = 30;
        for (int32_t i = 1; i < n && bit >= 0;) {
            if ((kinds >> bit) & 1) {
                if (i + 1 >= n) break;
                Curve(&out[i - 1], emit);
                i += 2;
                bit -= 2;
            } else {
                Line(out[i - 1], out[i], emit);
                i += 1;
                bit -= 1;
            }
        }
    }

    // Mapped first and pinned after, because under a general matrix the clip need not be an
    // upright rectangle in path space. Points far outside the clip therefore reach the matrix
    // unpinned and can overflow.
    void GeneralSegment(const FixedPoint* p, bool curve, bool emit) {
        FixedPoint q[3] = {p[0], p[1], curve ? p[2] : p[1]};
        if (!Map(q, curve ? 3 : 2)) {
            overflowed = true;
            return;
        }
        const FixedRect* pin = clipping ? &pinRect : nullptr;
        if (curve) {
            DeviceCurve(q, pin, emit);
        } else {
            DeviceLine(q[0], q[1], pin, emit);
        }
    }

    // One contour's segments; with emit false only whether its transformation overflows.
    void Contour(const uint8_t* contour, const uint8_t* end, bool emit) {
        PathWalkState ws{};
        if (PathWalkSetup(contour, end, true, true, &ws) == nullptr) return;
        // An overflow in one segment ends the walk, since DrawPath then leaves out the whole
        // contour.
        while (PathWalkStep(&ws) != 0 && !overflowed) {
            FixedPoint p[3];
            p[0] = {ws.startX, ws.startY};
            p[1] = {ws.pointX, ws.pointY};
            p[2] = {ws.curveEndX, ws.curveEndY};
            const bool curve = ws.isCurve != 0;
            if (kind == MatrixClass::kGeneral) {
                GeneralSegment(p, curve, emit);
            } else {
                PathSpaceSegment(p, curve, emit);
            }
        }
    }
};

// True when every point of the contour (control points too) lies beyond one side of the rectangle.
bool ContourBeyondOneSide(const PathContourSpan& span, const FixedRect& r) {
    // Such a contour can be skipped because a curve stays within the hull of its points. Points on
    // the edge itself do not count as beyond, and a contour that passes round a corner of the
    // rectangle is kept, as no single side excludes all of it.
    bool left = true, top = true, right = true, bottom = true;
    for (uint32_t i = 0; i < span.pointCount; ++i) {
        const Fixed x = LoadBES32(span.points + 8 * static_cast<size_t>(i));
        const Fixed y = LoadBES32(span.points + 8 * static_cast<size_t>(i) + 4);
        left = left && x < r.left;
        right = right && x > r.right;
        top = top && y < r.top;
        bottom = bottom && y > r.bottom;
    }
    return left || top || right || bottom;
}

}  // namespace

size_t PathWorkBufferBytes(uint32_t capacity) {
    // 0 tells the caller that no buffer of this capacity can be used; DrawPath refuses such a
    // capacity as well.
    if (capacity > kVYPathMaxCapacity) return 0;
    return SharedOffset(capacity) + SharedBytes(capacity);
}

// The number of edges to make room for; 0 means a missing or malformed path. DrawPath calls it
// again and compares the result with the buffer, so the sizing and the check follow one rule.
uint32_t PathDrawCapacity(const uint8_t* path, size_t pathBytes, int32_t fillType) {
    if (path == nullptr || !PathIsWellFormed(path, pathBytes)) return 0;
    const uint32_t contours = LoadBE32(path);
    uint64_t points = 0;
    const uint8_t* p = path + 4;
    const uint8_t* end = path + pathBytes;
    for (uint32_t i = 0; i < contours; ++i) {
        PathContourSpan span{};
        if (!PathContourAt(p, end, true, &span)) return 0;
        points += span.pointCount;
        p = span.next;
    }
    // Small paths count as 80 points. A fill then needs 4 * 80 = 320 edges and a frame 16 * 80 =
    // 1280, while 100 points need 200 and 800 by the lower factors.
    points = std::max<uint64_t>(points, 80);
    const bool framed = fillType >= 0 && fillType <= 2;
    const uint64_t n =
        framed ? (points > 80 ? 8 * points : 16 * points) : (points > 80 ? 2 * points : 4 * points);
    // One above the maximum marks a path that is too large: it exceeds the capacity of any buffer
    // that DrawPath accepts.
    return n > kVYPathMaxCapacity ? kVYPathMaxCapacity + 1 : static_cast<uint32_t>(n);
}

// Must run before DrawPath or PathWorkShared, which read the capacity from the head to find the
// parts of the buffer. The edges themselves are left as they are.
void InitPathWorkBuffer(uint8_t* buffer, uint32_t capacity) {
    auto* head = reinterpret_cast<PathWorkBufferHead*>(buffer);
    head->capacity = capacity;
    head->header = EdgeListHeader{};
}

PathEdge* PathWorkEdges(uint8_t* buffer) {
    return reinterpret_cast<PathEdge*>(buffer + EdgesOffset());
}

uint8_t* PathWorkShared(uint8_t* buffer) {
    return buffer + SharedOffset(reinterpret_cast<PathWorkBufferHead*>(buffer)->capacity);
}

// Builds the path's edges in the work buffer, works out the pixel bounds and hands both to
// FillPathSetUp. A frame is first turned into an outline path, after which frames and fills share
// the same steps. Input that cannot be drawn ends in a silent return.
void DrawPath(const PathDrawRecord* r) {
    if (r == nullptr || r->workBuffer == nullptr || r->bounds == nullptr || r->baseAddress == nullptr) return;
    auto* head = reinterpret_cast<PathWorkBufferHead*>(r->workBuffer);
    const uint32_t capacity = head->capacity;
    if (capacity > kVYPathMaxCapacity) return;
    int32_t fillType = r->fillType;
    if (fillType < 0 || fillType > 6) return;
    const uint8_t* path = r->path;
    size_t pathBytes = r->pathBytes;
    // 1. Framing turns the path into the fill of its pen outline, filled by the winding rule.
    bool stroked = false;
    if (path != nullptr && fillType <= 2) {
        // The need is worked out for the original path, before its outline is built; the check in
        // step 4 is for paths that were not framed.
        const uint32_t need = PathDrawCapacity(path, pathBytes, fillType);
        if (need == 0 || need > capacity) return;
        uint8_t* shared = PathWorkShared(r->workBuffer);
        // The outlines lie at the start of the shared space and the finished path behind them, so
        // BuildFillPath reads and writes separate areas.
        uint8_t* out = shared + 2 * StrokeOutlineBytes(capacity);
        pathBytes = BuildFillPath(shared, capacity, path, pathBytes, out, StrokedPathBytes(capacity),
                                  fillType, r->penWidth, r->miterLimit, r->joinKind);
        if (pathBytes == 0) return;
        path = out;
        stroked = true;
    }
    // Placed outside the block above so that a framed type with no path also reaches the header as
    // a winding fill.
    if (fillType <= 2) fillType = kVYPathFillWinding;

    Drawing d{};
    d.rec = r;
    // 2. Matrix and clip.
    if (r->matrix != nullptr) {
        d.matrix = *r->matrix;
    } else {
        SetIdentityMatrix(&d.matrix);
    }
    const Rect& b = *r->bounds;
    d.clip = r->clip != nullptr
                 ? *r->clip
                 : FixedRect{static_cast<Fixed>(b.left) * 65536, static_cast<Fixed>(b.top) * 65536,
                             static_cast<Fixed>(b.right) * 65536, static_cast<Fixed>(b.bottom) * 65536};
    const int32_t clipLeftPixel = Round16(d.clip.left);
    // 3. The matrix class.
    d.matrixType = GetMatrixType(&d.matrix);
    const Fixed sx = d.matrix.matrix[0][0], sy = d.matrix.matrix[1][1];
    // These comparisons rely on the matrix types being numbered from identity and translation up
    // through the scales.
    if (d.matrixType < kScaleMatrixType) {
        d.kind = MatrixClass::kTranslation;
    } else if (d.matrixType <= kScaleTranslateMatrixType && sx > 0 && sy > 0) {
        d.kind = MatrixClass::kScale;
    } else {
        d.kind = MatrixClass::kGeneral;
    }
    // 4. Bounds: the clip in path space, the path's box and the device box.
    const Fixed tx = d.matrixType == kIdentityMatrixType ? 0 : d.matrix.matrix[2][0];
    const Fixed ty = d.matrixType == kIdentityMatrixType ? 0 : d.matrix.matrix[2][1];
    if (d.kind != MatrixClass::kGeneral) {
        const int64_t fx = d.kind == MatrixClass::kScale ? sx : 0x10000,
                      fy = d.kind == MatrixClass::kScale ? sy : 0x10000;
        // Undoes the matrix on the clip: with a scale of 2 and an offset of 10, a clip edge at 110
        // becomes (110 - 10) / 2 = 50. A small scale can push the quotient beyond 32 bits, hence
        // Saturate.
        d.pathClip.left = Saturate((static_cast<int64_t>(d.clip.left) - tx) * 65536 / fx);
        d.pathClip.right = Saturate((static_cast<int64_t>(d.clip.right) - tx) * 65536 / fx);
        d.pathClip.top = Saturate((static_cast<int64_t>(d.clip.top) - ty) * 65536 / fy);
        d.pathClip.bottom = Saturate((static_cast<int64_t>(d.clip.bottom) - ty) * 65536 / fy);
    }
    FixedRect box = kVYEmptyPathBox;
    uint32_t contours = 0;
    const uint8_t* end = nullptr;
    if (path != nullptr) {
        // A malformed path, or one that needs a larger work buffer than this one, draws nothing.
        if (!stroked) {
            const uint32_t need = PathDrawCapacity(path, pathBytes, fillType);
            if (need == 0 || need > capacity) return;
        }
        contours = LoadBE32(path);
        end = path + pathBytes;
        const uint8_t* p = path + 4;
        for (uint32_t i = 0; i < contours && p != nullptr; ++i) {
            FixedRect cb;
            p = BoxPath(p, end, &cb);
            if (p == nullptr) break;
            box.left = std::min(box.left, cb.left);
            box.top = std::min(box.top, cb.top);
            box.right = std::max(box.right, cb.right);
            box.bottom = std::max(box.bottom, cb.bottom);
        }
    }
    FixedRect deviceBox = box;
    if (box.left <= box.right && box.top <= box.bottom) {
        TransformFixedRect(&d.matrix, &deviceBox, nullptr);
    }
    // 5. Whether to pin, and the device pinning rectangle.
    const bool inside = deviceBox.left >= d.clip.left && deviceBox.top >= d.clip.top &&
                        deviceBox.right <= d.clip.right && deviceBox.bottom <= d.clip.bottom;
    // Fill types above 4 are pinned even when the whole path lies inside the clip.
    d.clipping = !(fillType <= 4 && inside);
    // The part of the clip that the path's box covers. General segments are pinned to it, and the
    // inverse fills take their bounds from it.
    d.pinRect = {std::max(d.clip.left, deviceBox.left), std::max(d.clip.top, deviceBox.top),
                 std::min(d.clip.right, deviceBox.right), std::min(d.clip.bottom, deviceBox.bottom)};
    if (d.pinRect.left >= d.pinRect.right || d.pinRect.top >= d.pinRect.bottom)
        d.pinRect = kVYInverseInfinity;
    // 6. Gradient centre and radius in device pixels.
    int32_t cx = Round16(Saturate((static_cast<int64_t>(r->centerX) * sx) >> 16));
    int32_t cy = Round16(Saturate((static_cast<int64_t>(r->centerY) * sy) >> 16));
    Fixed angleOrRadius = r->angleOrRadius;
    if (r->gradientType == kVYGradientRadial) {
        // One radius has to serve both axes, so the larger of the two factors is used.
        angleOrRadius = Saturate((static_cast<int64_t>(angleOrRadius) * std::max(sx, sy)) >> 16);
    }
    // 7. The header.
    EdgeListHeader& h = head->header;
    // Cleared before the returns that follow, so that they do not leave the previous draw's list
    // in the buffer.
    h = EdgeListHeader{};
    h.flags = r->antiAlias ? kVYEdgeListAntiAlias : 0;
    h.fillType = fillType;
    if (path == nullptr) return;
    // Nothing of the path lies inside the clip.
    if (d.pinRect.left > d.pinRect.right) return;
    d.state.edges = PathWorkEdges(r->workBuffer);
    d.state.capacity = static_cast<int32_t>(capacity);
    // 8. The inverse even-odd fill's side edges.
    if (fillType == kVYPathFillInverseEvenOdd && d.pinRect.left < d.pinRect.right) {
        // One side runs down and the other up, with the path's own edges between them. By the
        // even-odd rule the area between the sides starts as filled, and the path cuts out of it.
        d.Line({d.pinRect.left, d.pinRect.top}, {d.pinRect.left, d.pinRect.bottom}, true);
        d.Line({d.pinRect.right, d.pinRect.bottom}, {d.pinRect.right, d.pinRect.top}, true);
    }
    // 9. The contours.
    const uint8_t* p = path + 4;
    for (uint32_t i = 0; i < contours; ++i) {
        PathContourSpan span{};
        if (!PathContourAt(p, end, true, &span)) break;
        p = span.next;
        // Fewer than three points lie on one line, control points included, and enclose no area.
        if (span.pointCount < 3) continue;
        // `pathClip` is set for translation and scale alone, so a general matrix skips this test.
        if (d.kind != MatrixClass::kGeneral && ContourBeyondOneSide(span, d.pathClip)) continue;
        // A contour whose transformation overflows is not drawn: its points would lie anywhere.
        d.overflowed = false;
        // A trial walk comes first because edges already added are not taken back; an overflow
        // halfway would leave part of a contour in the list.
        d.Contour(span.start, end, false);
        if (d.overflowed) continue;
        d.Contour(span.start, end, true);
    }
    // 10. A partial set of edges would fill with unbalanced windings.
    if (d.state.count == 0 || d.state.full) return;
    // 11. The device bounds.
    int64_t left, top, right, bottom;
    // Inverse fills also colour pixels outside the path, so their bounds are those of the pinning
    // rectangle and not of the edges.
    if (fillType >= kVYPathFillInverseEvenOdd) {
        left = Round16(d.pinRect.left), top = Round16(d.pinRect.top);
        right = Round16(d.pinRect.right), bottom = Round16(d.pinRect.bottom);
    } else if (d.clipping || d.kind == MatrixClass::kGeneral || r->gradientStops != nullptr) {
        left = top = INT64_MAX;
        right = bottom = INT64_MIN;
        for (int32_t i = 0; i < d.state.count; ++i) {
            const PathEdge& e = d.state.edges[i];
            // Taking the top from startY and the bottom from endY relies on edges that run
            // downwards, whatever direction the path had. The x bounds take in the control point
            // and drop the fraction instead of rounding.
            top = std::min<int64_t>(top, Round16(e.startY));
            bottom = std::max<int64_t>(bottom, Round16(e.endY));
            left = std::min<int64_t>({left, e.startX >> 16, e.controlX >> 16, e.endX >> 16});
            right = std::max<int64_t>({right, e.startX >> 16, e.controlX >> 16, e.endX >> 16});
        }
    } else {
        // With nothing pinned and no gradient stops, the clip itself serves as the bounds and the
        // edges need not be gone through.
        left = Round16(d.clip.left), top = Round16(d.clip.top);
        right = Round16(d.clip.right), bottom = Round16(d.clip.bottom);
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
    }
    // Kept to the destination, and to 16-bit pixel positions.
    left = std::clamp<int64_t>(std::max<int64_t>(left, b.left), 0, kVYPathMaxPixel);
    // The clamp also makes the conversion to int16_t further down lossless.
    top = std::clamp<int64_t>(std::max<int64_t>(top, b.top), 0, kVYPathMaxPixel);
    right = std::clamp<int64_t>(std::min<int64_t>(right, b.right), 0, kVYPathMaxPixel);
    bottom = std::clamp<int64_t>(std::min<int64_t>(bottom, b.bottom), 0, kVYPathMaxPixel);
    if (right <= left || bottom <= top) return;
    h.left = static_cast<int16_t>(left), h.top = static_cast<int16_t>(top);
    h.right = static_cast<int16_t>(right), h.bottom = static_cast<int16_t>(bottom);
    // 12. The fill rule.
    if (fillType == kVYPathFillWinding || fillType == kVYPathFillInverseWinding)
        h.flags |= kVYEdgeListWinding;
    // 13. Prepared, sorted, linked and filled.
    PrepareEdges(d.state.edges, d.state.count);
    // The pointer array goes over the outlines and the stroked path, so no contour may be read
    // after this point.
    SortAndLinkEdges(&h, d.state.edges, d.state.count,
                     reinterpret_cast<PathEdge**>(PathWorkShared(r->workBuffer)));
    FillTarget t{};
    t.deviceBox = deviceBox;
    t.color = r->color;
    t.transfer = r->transfer;
    t.gradientType = r->gradientType;
    t.gradientStops = r->gradientStops;
    t.gradientStopBytes = r->gradientStopBytes;
    t.angleOrRadius = angleOrRadius;
    t.centerX = cx;
    t.centerY = cy;
    t.oddRowsOnly = r->oddRowsOnly != 0;
    t.evenRowsOnly = r->evenRowsOnly != 0;
    t.baseAddress = r->baseAddress;
    t.clipLeftPixel = clipLeftPixel;
    t.rowBytes = r->rowBytes;
    t.pixelSize = r->pixelSize;
    t.antiAliasFormat = r->antiAliasFormat;
    // A missing table must stay null; adding the offset to it would give a pointer that looks
    // valid.
    t.inverseColorTable = r->inverseColorTable != nullptr ? r->inverseColorTable + 12 : nullptr;
    t.colorTable = r->colorTable;
    FillPathSetUp(&h, &t);
}
