/*
 * Implements integer rectangle operations and the building, combining, inverting and applying of 3
 * x 3 matrices. Points and rectangles go through Apply, which uses exact integer sums for affine
 * matrices and long double when the third column makes w vary. The routines that append a
 * transformation build it in a local record, let ConcatMatrix multiply the caller's matrix into
 * it, and copy the product back. Inversion and quadrilateral mapping share Adjugate and
 * RealsToMatrix, and write the caller's output after the last check has passed. Row vectors fix
 * the order of every product: the left factor acts first.
 */
#include "host/core/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/core/fixmath.h"
#include "host/core/status.h"

namespace {

using i128 = __int128;

// Takes a 64-bit value so that callers can add or round before clamping without overflowing on the
// way.
int16_t Clamp16(int64_t v) {
    return static_cast<int16_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

int32_t Clamp32(i128 v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// n / 2^shift to the nearest integer, halves away from zero.
i128 RoundShift(i128 n, int shift) {
    const i128 half = static_cast<i128>(1) << (shift - 1);
    // Negative values are negated around the shift to make rounding symmetric: -3 with shift 1
    // gives -((3 + 1) >> 1) = -2, where (-3 + 1) >> 1 would give -1. The shift must be at least 1,
    // since half is built from shift - 1.
    return n >= 0 ? (n + half) >> shift : -((-n + half) >> shift);
}

bool IsPerspective(const MatrixRecord* m) {
    // A third column of 0, 0, 1.0 gives w = 1 for every point, so no division is needed. The last
    // entry is 2.30 and is therefore compared with kFract1, not kFixed1.
    return m->matrix[0][2] != 0 || m->matrix[1][2] != 0 || m->matrix[2][2] != kFract1;
}

int32_t RealToFixed(long double v, long double unit) {
    // NaN would pass both range tests below and make the cast undefined.
    if (std::isnan(v)) return 0;
    const long double r = std::round(v * unit);
    if (r >= 2147483647.0L) return std::numeric_limits<int32_t>::max();
    if (r <= -2147483648.0L) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

// Transforms one 16.16 point. Affine matrices are computed exactly in integers.
FixedPoint Apply(const MatrixRecord* m, Fixed x, Fixed y) {
    const auto& a = m->matrix;
    if (!IsPerspective(m)) {
        // These products carry 32 fraction bits, and RoundShift drops 16. The translation is
        // already 16.16 and is added after that. With x = 2.0 and a scale of 1.5, 131072 * 98304
        // shifted by 16 is 196608, or 3.0.
        const i128 px = static_cast<i128>(x) * a[0][0] + static_cast<i128>(y) * a[1][0];
        const i128 py = static_cast<i128>(x) * a[0][1] + static_cast<i128>(y) * a[1][1];
        return FixedPoint{Clamp32(RoundShift(px, 16) + a[2][0]), Clamp32(RoundShift(py, 16) + a[2][1])};
    }
    const long double fx = x / 65536.0L, fy = y / 65536.0L;
    // The coordinates become real units while the matrix entries stay raw, which is why the
    // numerators come out in 16.16 units.
    const long double nx = fx * a[0][0] + fy * a[1][0] + a[2][0];  // in 16.16 units
    const long double ny = fx * a[0][1] + fy * a[1][1] + a[2][1];
    // The third column is 2.30, so dividing by 2^30 turns w into a plain number.
    const long double w = (fx * a[0][2] + fy * a[1][2] + a[2][2]) / 1073741824.0L;
    if (w == 0) {
        auto inf = [](long double n) {
            return n < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
        };
        return FixedPoint{inf(nx), inf(ny)};
    }
    // The unit is 1.0 because nx and ny already carry the 16.16 scale.
    return FixedPoint{RealToFixed(nx / w, 1.0L), RealToFixed(ny / w, 1.0L)};
}

// Corners in the order top-left, top-right, bottom-right, bottom-left; returns whether they still form
// an axis-aligned rectangle, and their bounding box.
bool TransformCorners(const MatrixRecord* m, Fixed left, Fixed top, Fixed right, Fixed bottom,
                      FixedPoint out[4], FixedRect* bounds) {
    out[0] = Apply(m, left, top);
    out[1] = Apply(m, right, top);
    out[2] = Apply(m, right, bottom);
    out[3] = Apply(m, left, bottom);
    // The box starts at the first corner and grows over the others, so left <= right and top <=
    // bottom hold even after a mirroring or rotating matrix.
    bounds->left = bounds->right = out[0].x;
    bounds->top = bounds->bottom = out[0].y;
    for (int i = 1; i < 4; ++i) {
        bounds->left = std::min(bounds->left, out[i].x);
        bounds->right = std::max(bounds->right, out[i].x);
        bounds->top = std::min(bounds->top, out[i].y);
        bounds->bottom = std::max(bounds->bottom, out[i].y);
    }
    // True when each edge keeps its direction: the left and right sides stay vertical, the top and
    // bottom horizontal. Mirroring passes as well.
    const bool same =
        out[0].x == out[3].x && out[1].x == out[2].x && out[0].y == out[1].y && out[3].y == out[2].y;
    // True after a quarter turn, where the former top and bottom edges are vertical and the sides
    // horizontal.
    const bool turned =
        out[0].x == out[1].x && out[3].x == out[2].x && out[0].y == out[3].y && out[1].y == out[2].y;
    return same || turned;
}

// The adjugate (transposed cofactors) of a 3 x 3 matrix: its inverse up to a factor.
void Adjugate(const long double e[3][3], long double c[3][3]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Cyclic indices give each cofactor its sign without a separate factor. For i = 0, j =
            // 1 the term is e[1][2] * e[2][0] - e[1][0] * e[2][2], the minor already negated.
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            // Storing at [j][i] does the transposition.
            c[j][i] = e[i1][j1] * e[i2][j2] - e[i1][j2] * e[i2][j1];
        }
}

// Real entries divided by `norm` into a matrix record (16.16, the last column 2.30); false when an
// entry is not a number or does not fit.
bool RealsToMatrix(const long double r[3][3], long double norm, MatrixRecord* out) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Callers must pass a nonzero norm.
            const long double v = r[i][j] / norm;
            const long double unit = j < 2 ? 65536.0L : 1073741824.0L;
            // A value below 2147483647.5 still rounds to the int32 maximum. On failure, earlier
            // entries of out have already been written, so callers pass a local record.
            if (std::isnan(v) || std::fabs(v * unit) >= 2147483647.5L) return false;
            out->matrix[i][j] = RealToFixed(v, unit);
        }
    return true;
}

}  // namespace

// --- Rectangles ---------------------------------------------------------------------------------------

void SetRect(Rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    r->left = left;
    r->top = top;
    r->right = right;
    r->bottom = bottom;
}

void OffsetRect(Rect* r, int16_t dh, int16_t dv) {
    // Each edge clamps separately, so a rectangle pushed against the limit shrinks: edges 32000
    // and 32700 moved by 500 become 32500 and 32767.
    r->left = Clamp16(int64_t{r->left} + dh);
    r->right = Clamp16(int64_t{r->right} + dh);
    r->top = Clamp16(int64_t{r->top} + dv);
    r->bottom = Clamp16(int64_t{r->bottom} + dv);
}

Boolean EmptyRect(const Rect* r) {
    return r->bottom <= r->top || r->right <= r->left;
}

Boolean EqualRect(const Rect* a, const Rect* b) {
    return a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}

Boolean SectRect(const Rect* a, const Rect* b, Rect* dst) {
    // Building the result in a local lets dst be one of the operands. The initializer follows the
    // field order top, left, bottom, right.
    Rect s{std::max(a->top, b->top), std::max(a->left, b->left), std::min(a->bottom, b->bottom),
           std::min(a->right, b->right)};
    // Disjoint operands give crossed edges: spans 0 to 10 and 20 to 30 yield left 20 and right 10,
    // which counts as empty.
    if (EmptyRect(&s)) {
        *dst = Rect{0, 0, 0, 0};
        return false;
    }
    *dst = s;
    return true;
}

void UnionRect(const Rect* a, const Rect* b, Rect* dst) {
    *dst = Rect{std::min(a->top, b->top), std::min(a->left, b->left), std::max(a->bottom, b->bottom),
                std::max(a->right, b->right)};
}

Boolean PtInRect(Point pt, const Rect* r) {
    // With half-open edges, a point on the border between two adjoining rectangles belongs to just
    // one of them.
    return pt.v >= r->top && pt.v < r->bottom && pt.h >= r->left && pt.h < r->right;
}

// --- Matrices -----------------------------------------------------------------------------------------

void SetIdentityMatrix(MatrixRecord* m) {
    *m = MatrixRecord{{{kFixed1, 0, 0}, {0, kFixed1, 0}, {0, 0, kFract1}}};
}

Boolean EqualMatrix(const MatrixRecord* a, const MatrixRecord* b) {
    // Raw entries are compared without tolerance, so two perspective matrices that differ by a
    // factor are unequal although they map alike.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (a->matrix[i][j] != b->matrix[i][j]) return false;
    return true;
}

int16_t GetMatrixType(const MatrixRecord* m) {
    const auto& a = m->matrix;
    // Tests run from the most general kind down, and the first match wins. A perspective matrix is
    // reported as such whatever its other entries hold.
    if (IsPerspective(m)) return kPerspectiveMatrixType;
    const bool translates = a[2][0] != 0 || a[2][1] != 0;
    if (a[0][1] != 0 || a[1][0] != 0) return translates ? kLinearTranslateMatrixType : kLinearMatrixType;
    if (a[0][0] != kFixed1 || a[1][1] != kFixed1)
        return translates ? kScaleTranslateMatrixType : kScaleMatrixType;
    return translates ? kTranslateMatrixType : kIdentityMatrixType;
}

void ConcatMatrix(const MatrixRecord* a, MatrixRecord* b) {
    // In units of 2^-60: a 16.16 row entry of a (k = 0, 1) is scaled up by 2^14 to meet the 2.30 one (k = 2);
    // entry j of the product then carries the scale of b's column j, exactly as the result needs.
    MatrixRecord r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Entries of 32 bits scaled by 2^14 push the sum past 64 bits, hence the 128-bit
            // total.
            i128 sum = 0;
            for (int k = 0; k < 3; ++k) {
                const i128 term = static_cast<i128>(a->matrix[i][k]) * b->matrix[k][j];
                sum += k < 2 ? term * (1 << 14) : term;
            }
            // For 1.0 * 1.0 in the first column the sum is 2^16 * 2^16 * 2^14 = 2^46, and shifting
            // by 30 gives 2^16 again. The product goes to r because b is still being read.
            r.matrix[i][j] = Clamp32(RoundShift(sum, 30));
        }
    }
    *b = r;
}

void TranslateMatrix(MatrixRecord* m, Fixed dx, Fixed dy) {
    MatrixRecord t;
    SetIdentityMatrix(&t);
    t.matrix[2][0] = dx;
    t.matrix[2][1] = dy;
    // ConcatMatrix stores into its second argument, so t becomes m followed by the translation.
    // Swapping the arguments would translate first.
    ConcatMatrix(m, &t);
    *m = t;
}

void ScaleMatrix(MatrixRecord* m, Fixed sx, Fixed sy, Fixed aboutX, Fixed aboutY) {
    MatrixRecord s;
    SetIdentityMatrix(&s);
    s.matrix[0][0] = sx;
    s.matrix[1][1] = sy;
    // Scaling about a point: the point stays where it is.
    s.matrix[2][0] = Clamp32(static_cast<i128>(aboutX) - RoundShift(static_cast<i128>(aboutX) * sx, 16));
    // With aboutY 10.0 and sy 2.0 the offset is 10.0 - 20.0 = -10.0, so y = 10.0 maps to 20.0 -
    // 10.0 and stays put.
    s.matrix[2][1] = Clamp32(static_cast<i128>(aboutY) - RoundShift(static_cast<i128>(aboutY) * sy, 16));
    ConcatMatrix(m, &s);
    *m = s;
}

void RotateMatrix(MatrixRecord* m, Fixed degrees, Fixed aboutX, Fixed aboutY) {
    const long double pi = 3.141592653589793238462643383279502884L;
    const long double rad = degrees / 65536.0L * pi / 180.0L;
    const long double c = std::cos(rad), s = std::sin(rad);
    const long double ax = aboutX / 65536.0L, ay = aboutY / 65536.0L;
    MatrixRecord r;
    SetIdentityMatrix(&r);
    r.matrix[0][0] = RealToFixed(c, 65536.0L);
    r.matrix[0][1] = RealToFixed(s, 65536.0L);
    // With row vectors, x' = x * c - y * s and y' = x * s + y * c. At 90 degrees (1, 0) goes to
    // (0, 1), which is downward on the screen.
    r.matrix[1][0] = RealToFixed(-s, 65536.0L);
    r.matrix[1][1] = RealToFixed(c, 65536.0L);
    // The offset uses the unrounded sine and cosine, so it is rounded once and does not multiply
    // the rounding error of the entries by the distance to the centre.
    r.matrix[2][0] = RealToFixed(ax - (ax * c - ay * s), 65536.0L);
    r.matrix[2][1] = RealToFixed(ay - (ax * s + ay * c), 65536.0L);
    ConcatMatrix(m, &r);
    *m = r;
}

void RectMatrix(MatrixRecord* m, const Rect* src, const Rect* dst) {
    SetIdentityMatrix(m);
    // Extents are widened to 32 bits because a 16-bit rectangle can span 65535. A source of zero
    // width gives a saturated ratio, not a trap.
    const Fixed sx = FixRatio(int32_t{dst->right} - dst->left, int32_t{src->right} - src->left);
    const Fixed sy = FixRatio(int32_t{dst->bottom} - dst->top, int32_t{src->bottom} - src->top);
    m->matrix[0][0] = sx;
    m->matrix[1][1] = sy;
    // An integer times a 16.16 scale is already 16.16. Mapping 10..20 onto 100..120 gives a scale
    // of 2.0 and an offset of 100 - 20 = 80, so 10 lands on 100 and 20 on 120.
    m->matrix[2][0] = Clamp32(static_cast<i128>(dst->left) * kFixed1 - static_cast<i128>(src->left) * sx);
    m->matrix[2][1] = Clamp32(static_cast<i128>(dst->top) * kFixed1 - static_cast<i128>(src->top) * sy);
}

void MapMatrix(MatrixRecord* m, const Rect* from, const Rect* to) {
    MatrixRecord r;
    RectMatrix(&r, from, to);
    ConcatMatrix(m, &r);
    *m = r;
}

Boolean InverseMatrix(const MatrixRecord* m, MatrixRecord* inverse) {
    // Real-valued entries; the inverse is taken by cofactors and scaled so that its w entry is 1 when it
    // can be (any multiple of a perspective matrix is the same mapping).
    long double e[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            e[i][j] = m->matrix[i][j] / (j < 2 ? 65536.0L : 1073741824.0L);
    long double c[3][3];
    Adjugate(e, c);
    // Expanding along the first row reuses the cofactors, which sit transposed in the first column
    // of c.
    const long double det = e[0][0] * c[0][0] + e[0][1] * c[1][0] + e[0][2] * c[2][0];
    if (det == 0) return false;
    long double norm = det;
    // Dividing by this cofactor makes the last entry exactly 1. For an affine matrix it equals the
    // determinant, so the result is the true inverse; when it is 0, the determinant serves as the
    // divisor.
    if (c[2][2] != 0) norm = c[2][2];
    MatrixRecord r;
    // The result stays local until all checks pass, so a failure leaves the output alone and m may
    // also be the output.
    if (!RealsToMatrix(c, norm, &r)) return false;
    // A singular matrix can still give a tiny determinant through rounding of the entries: refuse an
    // inverse that collapsed to all zeros in its linear part.
    if (r.matrix[0][0] == 0 && r.matrix[0][1] == 0 && r.matrix[1][0] == 0 && r.matrix[1][1] == 0 &&
        r.matrix[0][2] == 0 && r.matrix[1][2] == 0)
        return false;
    *inverse = r;
    return true;
}

VYStatus TransformPoints(const MatrixRecord* m, Point* points, int32_t count) {
    // A null points array is accepted when count is 0.
    if (!m || count < 0 || (count > 0 && !points)) return kErrParam;
    for (int32_t i = 0; i < count; ++i) {
        const FixedPoint p = Apply(m, Long2Fix(points[i].h), Long2Fix(points[i].v));
        // Rounding can reach 32768, one above the 16-bit range, so the clamp has to follow it.
        points[i].h = Clamp16(FixRound(p.x));
        points[i].v = Clamp16(FixRound(p.y));
    }
    return kErrNone;
}

// Apply returns a new point, so both coordinates are computed from the old pair before it is
// overwritten.
VYStatus TransformFixedPoints(const MatrixRecord* m, FixedPoint* points, int32_t count) {
    if (!m || count < 0 || (count > 0 && !points)) return kErrParam;
    for (int32_t i = 0; i < count; ++i)
        points[i] = Apply(m, points[i].x, points[i].y);
    return kErrNone;
}

Boolean TransformRect(const MatrixRecord* m, Rect* r, FixedPoint* corners) {
    FixedPoint pts[4];
    FixedRect b;
    const bool exact = TransformCorners(m, Long2Fix(r->left), Long2Fix(r->top), Long2Fix(r->right),
                                        Long2Fix(r->bottom), pts, &b);
    // Edges round to the nearest integer and may end up to half a unit inside the real box. The
    // return value describes the shape before this rounding, and corners keeps the 16.16
    // positions.
    r->left = Clamp16(FixRound(b.left));
    r->top = Clamp16(FixRound(b.top));
    r->right = Clamp16(FixRound(b.right));
    r->bottom = Clamp16(FixRound(b.bottom));
    if (corners) std::copy(pts, pts + 4, corners);
    return exact;
}

Boolean TransformFixedRect(const MatrixRecord* m, FixedRect* r, FixedPoint* corners) {
    FixedPoint pts[4];
    FixedRect b;
    const bool exact = TransformCorners(m, r->left, r->top, r->right, r->bottom, pts, &b);
    *r = b;
    if (corners) std::copy(pts, pts + 4, corners);
    return exact;
}

namespace {

using Real3 = long double[3][3];

// The mapping of the unit square's corners (0,0), (1,0), (1,1), (0,1) onto the quadrilateral, as a
// row-vector matrix ([u v 1] x s); false when three of its corners lie on a line.
bool SquareToQuad(const FixedPoint q[4], Real3 s) {
    long double x[4], y[4];
    for (int i = 0; i < 4; ++i) {
        x[i] = q[i].x / 65536.0L;
        y[i] = q[i].y / 65536.0L;
    }
    for (int i = 0; i < 4; ++i) {  // each corner with its two neighbours spans a triangle
        const int a = (i + 1) % 4, b = (i + 3) % 4;
        // This is twice the signed area of the triangle at corner i; zero means that the three
        // points are collinear or that two coincide.
        if ((x[a] - x[i]) * (y[b] - y[i]) - (x[b] - x[i]) * (y[a] - y[i]) == 0) return false;
    }
    // Both sums vanish exactly when the quadrilateral is a parallelogram. The mapping is then
    // affine, and g and h stay 0.
    const long double sx = x[0] - x[1] + x[2] - x[3], sy = y[0] - y[1] + y[2] - y[3];
    long double g = 0, h = 0;
    if (sx != 0 || sy != 0) {
        const long double dx1 = x[1] - x[2], dx2 = x[3] - x[2], dy1 = y[1] - y[2], dy2 = y[3] - y[2];
        const long double det = dx1 * dy2 - dx2 * dy1;
        if (det == 0) return false;
        // Cramer's rule solves for the g and h that send (1, 1) to corner 2; the other three
        // corners are met by the way the entries below are built.
        g = (sx * dy2 - dx2 * sy) / det;
        h = (dx1 * sy - sx * dy1) / det;
    }
    // At u = 1, v = 0 the x numerator is s[0][0] + s[2][0] = x[1] * (1 + g), and w is 1 + g, so
    // the quotient is x[1].
    s[0][0] = x[1] - x[0] + g * x[1];
    s[0][1] = y[1] - y[0] + g * y[1];
    s[0][2] = g;
    s[1][0] = x[3] - x[0] + h * x[3];
    s[1][1] = y[3] - y[0] + h * y[3];
    s[1][2] = h;
    s[2][0] = x[0];
    s[2][1] = y[0];
    s[2][2] = 1;
    return true;
}

}  // namespace

Boolean QuadToQuadMatrix(const FixedPoint from[4], const FixedPoint to[4], MatrixRecord* m) {
    if (!from || !to || !m) return false;
    Real3 a, b;
    if (!SquareToQuad(from, a) || !SquareToQuad(to, b)) return false;
    // from -> square is the inverse of a (its adjugate: any multiple is the same mapping).
    long double inv[3][3];
    Adjugate(a, inv);
    long double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            r[i][j] = 0;
            // The inverse stands on the left, so a point goes first to the unit square and then on
            // to the target quadrilateral.
            for (int k = 0; k < 3; ++k) r[i][j] += inv[i][k] * b[k][j];
        }
    // This entry is w at the origin and the divisor below. When it is 0, the matrix cannot be
    // scaled to a last entry of 1.
    if (r[2][2] == 0) return false;
    MatrixRecord out;
    if (!RealsToMatrix(r, r[2][2], &out)) return false;
    *m = out;
    return true;
}
