// Fixed-point (16.16 Fixed, 2.30 Fract) and 64-bit (wide, Comp) arithmetic of the host.
//
// Rules shared by every routine here:
// - Results are rounded to the nearest representable value; an exact half rounds away from zero.
//   The exceptions say so: CompDiv and WideDivide truncate toward zero (they return a remainder).
// - A 32-bit result that does not fit saturates to 0x7FFFFFFF or 0x80000000 by the sign of the exact
//   result.
// - A division by zero does not trap: the quotient saturates by the sign of the dividend, 0x7FFFFFFF
//   for a dividend of zero or more, 0x80000000 for a negative one. Callers divide by zero on purpose
//   (a zero-length span gives the largest ratio).
// - 64-bit sums and differences wrap (two's complement), like the integers they model.
#pragma once

#include "host/core/types.h"

inline constexpr Fixed kFixed1 = 0x00010000;  // 1.0 as 16.16
inline constexpr Fract kFract1 = 0x40000000;  // 1.0 as 2.30
inline constexpr int32_t kFixedPosInfinity = 0x7FFFFFFF;
inline constexpr int32_t kFixedNegInfinity = static_cast<int32_t>(0x80000000u);

// --- 32-bit fixed point -------------------------------------------------------------------------------

Fixed FixMul(Fixed a, Fixed b);                // a * b
Fixed FixDiv(Fixed a, Fixed b);                // a / b
Fixed FixRatio(int32_t numer, int32_t denom);  // numer / denom as 16.16
Fixed FixMulDiv(Fixed a, Fixed b, Fixed c);    // a * b / c, exact 64-bit intermediate
int32_t FixRound(Fixed a);                     // nearest integer
Fract FracMul(Fract a, Fract b);
Fract FracDiv(Fract a, Fract b);
Fract FracSqrt(Fract x);                   // x taken as an unsigned 2.30 value (0 to 4)
Fixed FixPow(Fixed base, Fixed exponent);  // base^exponent; 0 for a negative base

Fixed Long2Fix(int32_t x);
int32_t Fix2Long(Fixed x);  // nearest integer
Fract Fix2Frac(Fixed x);
Fixed Frac2Fix(Fract x);
double Fix2X(Fixed x);
Fixed X2Fix(double x);  // NaN gives 0
double Frac2X(Fract x);
Fract X2Frac(double x);

// Trigonometry on angles in radians as 16.16.
Fract FracSin(Fixed radians);
Fract FracCos(Fixed radians);
Fract FracSinCos(Fixed radians, Fract* cosine);  // returns the sine; the cosine when asked for
Fixed FixATan2(int32_t x, int32_t y);            // angle of the vector (x, y), -pi to pi

// --- 64-bit (wide / Comp) -----------------------------------------------------------------------------

void CompAdd(const wide* src, wide* dst);  // dst += src
void CompSub(const wide* src, wide* dst);  // dst -= src
void CompNeg(wide* dst);
void CompMul(int32_t a, int32_t b, wide* dst);  // dst = a * b, exact
// Truncating 64 / 32 division. The remainder (when asked for) has the sign of the numerator; a quotient
// that does not fit, or a zero denominator, saturates and leaves a remainder of 0.
int32_t CompDiv(const wide* numerator, int32_t denominator, int32_t* remainder);
void CompFixMul(const wide* src, Fixed f, wide* dst);     // dst = src * f, rounded
void CompMulDiv(wide* co, int32_t mul, int32_t divisor);  // co = co * mul / divisor, rounded
int32_t CompCompare(const wide* a, const wide* b);        // -1, 0 or 1
uint32_t CompSquareRoot(const wide* src);                 // rounded square root; 0 for a negative value

// The same operations in the calling form that returns the target.
wide* WideAdd(wide* target, const wide* source);
wide* WideSubtract(wide* target, const wide* source);
wide* WideMultiply(int32_t a, int32_t b, wide* target);
int32_t WideDivide(const wide* dividend, int32_t divisor, int32_t* remainder);  // as CompDiv
// Positive shift: arithmetic right shift, rounded to nearest (a half rounds up); negative: left shift.
// Counts of 64 or more give 0 (or -1 for a negative value shifted right by more than its bits).
wide* WideShift(wide* target, int32_t shift);

// --- 64-bit helpers on plain integers ------------------------------------------------------------------

enum class RoundMode { Nearest, TowardZero, Floor };

// a * b / c with an exact 128-bit intermediate, rounded as asked, saturated to the int64 range.
// A zero divisor saturates by the sign of a * b (zero or more: INT64_MAX).
int64_t MulDiv64(int64_t a, int64_t b, int64_t c, RoundMode mode = RoundMode::Nearest);
// Saturating conversion of a 64-bit value to 32 bits.
int32_t SaturateTo32(int64_t v);
