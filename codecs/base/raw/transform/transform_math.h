// Fixed-point and matrix arithmetic of the pixel transform engine.
//
// Three signed 32-bit fixed-point formats: 16.16 (Fixed: screen positions, source coordinates, edge
// slopes), 2.30 (Fract: the part of an edge above its first scanline, reciprocal heights) and 8.24
// (Fix24: perspective quotients and reciprocals of the homogeneous denominator). All are two's
// complement; the integer part includes the sign bit.
//
// Multiplies form the exact 64-bit product and shift it right arithmetically by the format's fraction
// bits: no rounding (the floor of the exact value, so -1 times 1.0 stays -1) and no saturation (bits above
// the 32 kept are dropped). Divides go through ScaledDiv: the quotient is rounded to single precision
// (only about 24 significant bits survive), scaled, and truncated, saturating at the 32-bit range. These
// are not the host's FixMul/FixDiv, which round.
//
// Matrices are arrays in row-major order. Points are row vectors: (x, y) is transformed as the row
// (x, y, 1) times a 3 x 3 matrix. A list of points is an array of rows, one after another.
//
// Everything here is a pure function: no state, no locks, no allocation.
#pragma once

#include <cstdint>

#include "host/core/types.h"

namespace raw {

using Fix24 = int32_t;  // 8.24

inline constexpr Fixed kFEFixOne = 0x00010000;
inline constexpr Fract kFEFracOne = 0x40000000;
inline constexpr Fix24 kFEFix24One = 0x01000000;

// ScaledDiv's scales, as the bit patterns of single-precision powers of two.
inline constexpr uint32_t kFEFixDivScale = 0x47800000;    // 65536.0
inline constexpr uint32_t kFEFix24DivScale = 0x4B800000;  // 16777216.0
inline constexpr uint32_t kFEFracDivScale = 0x4E800000;   // 1073741824.0

// --- Multiply ------------------------------------------------------------------------------------------

constexpr int32_t FEShiftedProduct(int32_t a, int32_t b, int shift) {
    return static_cast<int32_t>(static_cast<uint64_t>((static_cast<int64_t>(a) * b) >> shift));
}
// 16.16 times 16.16.
constexpr Fixed FEFixMul(Fixed a, Fixed b) {
    return FEShiftedProduct(a, b, 16);
}
// A 2.30 factor times a factor in any format (or two 2.30 values): the result is in the other's format.
constexpr int32_t FEFracMul(int32_t a, int32_t b) {
    return FEShiftedProduct(a, b, 30);
}
// An 8.24 factor times a factor in any format.
constexpr int32_t FEFix24Mul(int32_t a, int32_t b) {
    return FEShiftedProduct(a, b, 24);
}

// --- Divide --------------------------------------------------------------------------------------------

// a / b times scale (a single-precision float given as its bit pattern), as a 32-bit integer: the
// quotient rounded once to single precision, multiplied by the scale in single precision, truncated
// toward zero. At or above 2^31 gives 0x7FFFFFFF, at or below -2^31 (and 0 / 0) 0x80000000; a non-zero
// value over 0 is infinite with the dividend's sign.
int32_t ScaledDiv(int32_t a, int32_t b, uint32_t scaleBits);

// The quotient of two integers in any one format, as 16.16, 2.30 or 8.24 (so FEFracDiv of two 16.16
// lengths is their ratio in 2.30).
inline Fixed FEFixDiv(int32_t a, int32_t b) {
    return ScaledDiv(a, b, kFEFixDivScale);
}
inline Fract FEFracDiv(int32_t a, int32_t b) {
    return ScaledDiv(a, b, kFEFracDivScale);
}
inline Fix24 FEFix24Div(int32_t a, int32_t b) {
    return ScaledDiv(a, b, kFEFix24DivScale);
}

// With the point at a caller-given place, n from -16 to 16 (others are taken as the nearer end): the exact
// product shifted right by 16 - n, and the quotient scaled by 2^(16 + n).
int32_t FEShixMul(int32_t a, int32_t b, int32_t n);
int32_t FEShixDiv(int32_t a, int32_t b, int32_t n);

// Leading zero bits of a 32-bit word; 32 for 0.
int32_t LeadingZeros(uint32_t x);

// Fills a rectangle of 32-bit words (each stored most significant byte first, as pixels are) with one
// value: width words per row, height rows, row bytes apart. Rows of exactly width * 4 bytes are filled
// as one run. Nothing is written when width or height is not above 0.
void FELongRectSet(void* start, uint32_t value, int32_t width, int32_t height, int32_t rowBytes);

// --- Double-precision matrices -------------------------------------------------------------------------

// out = the adjugate (transposed cofactors) of m, so that m times out is det(m) times the identity. out may
// be m.
void DAdjointMatrix3x3(const double m[9], double out[9]);
// out (rows x cols) = a (rows x inner) times m (inner x cols), each sum in double from 0 in increasing k.
// rows = 0 writes nothing; inner = 0 writes zeros. out must not overlap a or m.
void DLinearTransform(const double* a, const double* m, double* out, int32_t rows, int32_t inner,
                      int32_t cols);
// The same with a 1 appended to each row of a: m has inner + 1 rows, the last (the translation) added
// after the sum. With a 3 x 3 matrix, inner 2 and cols 3 this maps 2-D points to homogeneous ones.
void DAffineTransform(const double* a, const double* m, double* out, int32_t rows, int32_t inner,
                      int32_t cols);

// --- Single-precision kit ------------------------------------------------------------------------------
//
// The engine's float matrices and vectors. Sums are formed in double and stored as floats.

// As DLinearTransform. out may be a when it has a's row length (cols = inner: points transformed in
// place, each row copied aside first), or m (taken aside whole first).
void SLinearTransform(const float* a, const float* m, float* out, int32_t rows, int32_t inner, int32_t cols);
// As DAffineTransform; out may be a when cols = inner.
void SAffineTransform(const float* a, const float* m, float* out, int32_t rows, int32_t inner, int32_t cols);
void SAdjointMatrix3x3(const float m[9], float out[9]);

// The largest matrix SLUDecompose, SLUSolve and SInvertMatrix take.
inline constexpr int32_t kSMatrixMaxDimension = 16;

// LU decomposition of the n x n matrix m into lu (n x n doubles) with the row permutation (perm[i] = the
// row of m at row i), pivoting on the largest entry scaled by the reciprocal of its row's largest
// magnitude. False for a matrix with a zero row or a zero pivot, or n outside 1..kSMatrixMaxDimension.
bool SLUDecompose(const float* m, int32_t n, double* lu, int32_t* perm);
// Solves (the decomposed matrix) x = b in place in b (n doubles).
void SLUSolve(const double* lu, int32_t n, const int32_t* perm, double* b);
// out = the inverse of the n x n matrix m. out is outDim x outDim (its top-left n x n is written). 1 when
// done; 0 for a singular matrix, or when outDim is smaller than n (out untouched).
int32_t SInvertMatrix(const float* m, int32_t n, float* out, int32_t outDim);
// Clears a rows x cols matrix and sets 1 on its diagonal.
void SIdentityMatrix(float* m, int32_t rows, int32_t cols);

// Rotations of row vectors (p' = p times m), counter-clockwise about the axis seen from its tip.
void SSetRotationAxisSineCosine3x3(float m[9], const float axis[3], float sine, float cosine);  // unit axis
void SSetRotationX3x3(float m[9], float angle);
void SSetRotationY3x3(float m[9], float angle);
void SSetRotationZ3x3(float m[9], float angle);
// Any axis length; a zero axis gives the identity.
void SAxisAngleToMatrix3x3(float m[9], const float axis[3], float angle);
// The rotation turning the direction of from into that of to, about their cross product (the identity
// for one direction, a half turn about a perpendicular axis for opposite ones, and for a zero vector).
void SSetRotationFromTo3x3(float m[9], const float from[3], const float to[3]);
// Axis (unit) and angle (0 to pi) of a rotation; without a defined axis, (0, 0, 1) and 0 or pi by the
// trace's sign.
void SExtractAxisAngle(const float m[9], float axis[3], float* angle);

void SCrossVector3D(const float a[3], const float b[3], float out[3]);  // out may be a or b
float SDotVector(const float* a, const float* b, int32_t n);
float SLengthVector(const float* a, int32_t n);
float SSquaredLengthVector(const float* a, int32_t n);
void SNormalizeVector(float* a, int32_t n);  // a zero vector is left as it is
void SCopyVector(const float* src, float* dst, int32_t n);
void SAddVector(const float* a, const float* b, float* out, int32_t n);                 // a + b
void SScaledAddVector(const float* a, float s, const float* b, float* out, int32_t n);  // a + s b
void SLinearAddVector(float sa, const float* a, float sb, const float* b, float* out,
                      int32_t n);                                             // sa a + sb b
void SSubtractVector(const float* a, const float* b, float* out, int32_t n);  // a - b
void SScaleVector(const float* a, float s, float* out, int32_t n);            // s a

}  // namespace raw
