// Fixed-point arithmetic of the Flash display engine: 16.16 and n-bit products and quotients with
// rounding and saturation, and the table-driven sine, cosine, tangent and arc tangent of angles in
// degrees. Every function is pure; the tables are constant data.
//
// Formats: 16.16 fixed (1.0 = 0x10000); n-bit fixed (1.0 = 1 << n, n = 1..31); angles are degrees
// as n-bit fixed values (the engine uses 16 bits: 90 degrees is 0x5A0000, 360 degrees 0x1680000).
#pragma once

#include <cstdint>

namespace flash {

// Exact products and quotients, rounded and saturated to 32 bits.
//   _FPMul: (a x b + 2^(n-1)) >> n; a result beyond 32 bits gives 0x7FFFFFFF or 0x80000000 by the
//     sign of the sum. n outside 1..31 is taken as the nearest of those.
//   _FPDiv: (a << n) / b truncated toward zero, saturated by the operands' signs; a zero divisor
//     saturates by the dividend's sign and 0 / 0 is 0.
int32_t _FPMul(int32_t a, int32_t b, int n);
int32_t _FPDiv(int32_t a, int32_t b, int n);
inline int32_t FixedMul(int32_t a, int32_t b) { return _FPMul(a, b, 16); }
inline int32_t FixedDiv(int32_t a, int32_t b) { return _FPDiv(a, b, 16); }

// v rounded to the nearest multiple of m, halves away from zero; m = 0 gives v. Saturates.
int32_t FixedNearestMultiple(int32_t v, int32_t m);

// Sine and cosine of an angle with `angleBits` fraction bits; the result has `resultBits`
// (the engine calls both with 16 and 16: sin 90 degrees is exactly 0x10000).
int32_t _FPSin(int32_t angle, int angleBits, int resultBits);
int32_t _FPCos(int32_t angle, int angleBits, int resultBits);
// The table lookup alone: the angle already lies in 0..90 degrees; no sign.
int32_t __FPSin(int32_t angle, int angleBits, int resultBits);
// 16.16 tangent of a 16.16 angle; odd multiples of 90 degrees saturate by the sine's sign.
int32_t FixedTan(int32_t angle);

// Arc tangents in degrees. __FPATan is the polynomial core for 0 <= x <= 1.0; _FPATan2 gives the
// angle of the vector (x, y) in -180..+180 degrees, +-90 degrees for x = 0 ((0, 0) gives +90).
int32_t _FPATan(int32_t x, int xBits, int resultBits);
int32_t __FPATan(int32_t x, int xBits, int resultBits);
int32_t _FPATan2(int32_t y, int32_t x, int ratioBits, int resultBits);

// The tables, as stored. SinTable[k] = floor(sin(k/4 degrees) x 2^31), entry 360 exactly
// 0x80000000; only entries 0..361 are read. ATanXi are the nodes and ATanCoef the Newton divided
// differences of atan(x) x 180 / pi over them, both signed 7.25.
extern const uint32_t SinTable[512];
extern const int32_t ATanXi[11];
extern const int32_t ATanCoef[11];

}  // namespace flash
