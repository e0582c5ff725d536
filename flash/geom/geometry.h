// Points, rectangles and affine matrices of the Flash engine. Coordinates are plain 32-bit
// integers (twips on the stage, raster sub-pixels on the device); matrix coefficients are 16.16.
// All operations are free functions on caller-owned records; none allocates.
#pragma once

#include <cstdint>

#include "host/core/geometry.h"

namespace flash {

struct SPOINT {
    int32_t x;
    int32_t y;
};

// Empty when xmin is 0x80000000 (the only field tested); sides that coincide are not empty.
struct SRECT {
    int32_t xmin;
    int32_t xmax;
    int32_t ymin;
    int32_t ymax;
};

// x' = a x + c y + tx, y' = b x + d y + ty, each product a rounded, saturating FixedMul.
struct MATRIX {
    int32_t a;
    int32_t b;
    int32_t c;
    int32_t d;
    int32_t tx;
    int32_t ty;
};

constexpr int32_t kVYRectEmpty = static_cast<int32_t>(0x80000000u);
// 1/sqrt(2) in 16.16.
constexpr int32_t kVYInverseRoot2 = 46341;

// sqrt(1 + (i/64)^2) in 12.20 for i = 0..64; entry 65 repeats entry 64.
extern const uint32_t gDistanceTable[66];

inline bool RectIsEmpty(const SRECT* r) { return r->xmin == kVYRectEmpty; }

// ---- Points ----
void PointScale(const SPOINT* p, int32_t s, SPOINT* out);
void PointAverage(const SPOINT* a, const SPOINT* b, int32_t t, SPOINT* out);  // b + t (a - b)
int32_t PointFastLength(const SPOINT* v);                                      // |x| + |y| - min / 2
int32_t PointFastDistance(const SPOINT* a, const SPOINT* b);
int32_t PointLength(const SPOINT* v);
int32_t PointDistance(const SPOINT* a, const SPOINT* b);
void PointNormalize(SPOINT* v, int32_t length);
int32_t PointAngle(const SPOINT* p, const SPOINT* origin);  // origin may be null
void PointPolar(int32_t length, int32_t angle, const SPOINT* origin, SPOINT* out);
void PointShift(const SPOINT* p, int n, SPOINT* out);

// The table-driven hypotenuse; magnitudes in 64 bits, the result saturated.
int32_t Hypotenuse(int32_t dx, int32_t dy);

// ---- Rectangles ----
void RectSet(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRECT* r);
void RectSetEmpty(SRECT* r);
void RectSetPoint(const SPOINT* p, SRECT* r);
void RectSetPoint2(const SPOINT* p1, const SPOINT* p2, SRECT* r);
void RectSetHuge(SRECT* r);  // -0x400000..0x3FFFFF on both axes
void RectUnion(const SRECT* a, const SRECT* b, SRECT* out);
void RectUnionPoint(const SPOINT* p, SRECT* r);
void RectIntersect(const SRECT* a, const SRECT* b, SRECT* out);
int RectTestIntersect(const SRECT* a, const SRECT* b);
int RectPointIn(const SRECT* r, const SPOINT* p);
int RectEqual(const SRECT* a, const SRECT* b, int32_t tolerance);
void RectOffset(int32_t dx, int32_t dy, SRECT* r);
void RectInset(int32_t d, SRECT* r);
// 0 (xmin, ymax), 1 (xmax, ymax), 2 (xmax, ymin), 3 (xmin, ymin), 4 (mid, ymax), 5 (xmax, mid),
// 6 (mid, ymin), 7 (xmin, mid), anything else the centre; mid = (low + high) >> 1.
void RectGetPoint(const SRECT* r, int which, SPOINT* out);
int RectOppositePoint(int which);  // 0<->2, 1<->3, 4<->6, 5<->7, else 8
int32_t RectSize(const SRECT* r);  // the diagonal
int32_t RectDistance(const SRECT* a, const SRECT* b);
void RectShift(const SRECT* r, int n, SRECT* out);
void RectCenter(const SRECT* r, SPOINT* p);
void RectSizePoint(const SRECT* r, SPOINT* p);
void RectValidate(SRECT* r);
// Host rectangles: RectToSRect sorts the sides; SRectToRect gives left = xmin, right = xmax and
// top = ymax, bottom = ymin (flip 0) or top = ymin, bottom = ymax, each truncated to 16 bits; an
// empty rectangle gives all zeros.
void RectToSRect(const Rect* r, SRECT* out);
void SRectToRect(const SRECT* r, Rect* out, int flip);

// ---- Matrices ----
void MatrixIdentity(MATRIX* m);
void MatrixScale(int32_t sx, int32_t sy, MATRIX* m);
void MatrixRotate(int32_t angle, MATRIX* m);
void MatrixTranslate(int32_t dx, int32_t dy, MATRIX* m);
int MatrixIsIdentity(const MATRIX* m);
void MatrixTransformPoint(const MATRIX* m, const SPOINT* p, SPOINT* out);
void MatrixDeltaTransformPoint(const MATRIX* m, const SPOINT* v, SPOINT* out);
void MatrixTransformRect(const MATRIX* m, const SRECT* r, SRECT* out);
void MatrixConcat(const MATRIX* m1, const MATRIX* m2, MATRIX* out);  // m1 then m2; out may be either
void MatrixInvert(const MATRIX* m, MATRIX* out);                     // singular: the identity
int MatrixEqual(const MATRIX* m1, const MATRIX* m2, int32_t tolerance);
int MatrixIsScaleOnly(const MATRIX* m);
void MatrixMap(const SRECT* src, const SRECT* dst, MATRIX* m);
void MatrixMapAspect(const SRECT* src, const SRECT* dst, MATRIX* m);
int32_t MatrixTransformThickness(const MATRIX* m, int32_t thickness);
void MatrixDecompose(const MATRIX* m, SPOINT* scale, int32_t* angle);

}  // namespace flash
