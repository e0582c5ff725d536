// Points, rectangles and 3x3 transformation matrices of the 2-D graphics host.
//
// Coordinates grow rightward (h, x) and downward (v, y). A point is a row vector [x y 1] multiplied on the
// left of a matrix: x' = x*m[0][0] + y*m[1][0] + m[2][0], y' = x*m[0][1] + y*m[1][1] + m[2][1], and for a
// perspective matrix both are divided by w = x*m[0][2] + y*m[1][2] + m[2][2]. The first two columns are
// 16.16 Fixed, the third column is 2.30 Fract; row 3 holds the translation.
#pragma once

#include "host/core/types.h"

struct Point {
    int16_t v;
    int16_t h;
};

struct Rect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

struct FixedPoint {
    Fixed x;
    Fixed y;
};

struct FixedRect {
    Fixed left;
    Fixed top;
    Fixed right;
    Fixed bottom;
};

struct MatrixRecord {
    Fixed matrix[3][3];
};

// What GetMatrixType reports; each value includes everything below it that the matrix does.
enum : int16_t {
    kIdentityMatrixType = 0,
    kTranslateMatrixType = 1,
    kScaleMatrixType = 2,
    kScaleTranslateMatrixType = 3,
    kLinearMatrixType = 4,  // rotation or skew
    kLinearTranslateMatrixType = 5,
    kPerspectiveMatrixType = 6,
};

// --- Rectangles ---------------------------------------------------------------------------------------

void SetRect(Rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom);
void OffsetRect(Rect* r, int16_t dh, int16_t dv);  // saturates at the 16-bit range
Boolean EmptyRect(const Rect* r);                  // no area: bottom <= top or right <= left
Boolean EqualRect(const Rect* a, const Rect* b);
// Intersection into dst (which may be a or b); an empty intersection gives (0, 0, 0, 0) and false.
Boolean SectRect(const Rect* a, const Rect* b, Rect* dst);
// Smallest rectangle holding both; like the host's, it does not skip an empty operand.
void UnionRect(const Rect* a, const Rect* b, Rect* dst);
Boolean PtInRect(Point pt, const Rect* r);  // bottom and right edges are outside

// --- Matrices -----------------------------------------------------------------------------------------

void SetIdentityMatrix(MatrixRecord* m);
Boolean EqualMatrix(const MatrixRecord* a, const MatrixRecord* b);
int16_t GetMatrixType(const MatrixRecord* m);

// b = a followed by b (b := a x b). Computed exactly and rounded once per entry.
void ConcatMatrix(const MatrixRecord* a, MatrixRecord* b);
// Each of these appends a transformation: m := m followed by it.
void TranslateMatrix(MatrixRecord* m, Fixed dx, Fixed dy);
void ScaleMatrix(MatrixRecord* m, Fixed sx, Fixed sy, Fixed aboutX, Fixed aboutY);
// Clockwise on the screen (y grows downward) by a 16.16 number of degrees.
void RotateMatrix(MatrixRecord* m, Fixed degrees, Fixed aboutX, Fixed aboutY);
// m := the scale and translation that map src onto dst.
void RectMatrix(MatrixRecord* m, const Rect* src, const Rect* dst);
// m := m followed by the mapping of from onto to.
void MapMatrix(MatrixRecord* m, const Rect* from, const Rect* to);
// m := the projective mapping of the quadrilateral `from` (four corners in order) onto `to`. False,
// leaving m untouched, when either is degenerate (three corners on a line) or the mapping does not fit
// the entries' range.
Boolean QuadToQuadMatrix(const FixedPoint from[4], const FixedPoint to[4], MatrixRecord* m);
// False, leaving inverse untouched, when m is singular or its inverse does not fit the entries' range.
Boolean InverseMatrix(const MatrixRecord* m, MatrixRecord* inverse);

// Transform in place; results round to the nearest unit and saturate. A point that a perspective matrix
// sends to infinity (w = 0) saturates by the sign of its numerator.
VYStatus TransformPoints(const MatrixRecord* m, Point* points, int32_t count);
VYStatus TransformFixedPoints(const MatrixRecord* m, FixedPoint* points, int32_t count);
// Replaces r by the bounding box of its transformed corners. corners, when given, receives the four
// transformed corners (top-left, top-right, bottom-right, bottom-left). Returns true when the result is
// exactly the transformed rectangle (the matrix keeps it axis-aligned), false when it is only a bound.
Boolean TransformRect(const MatrixRecord* m, Rect* r, FixedPoint* corners);
Boolean TransformFixedRect(const MatrixRecord* m, FixedRect* r, FixedPoint* corners);
