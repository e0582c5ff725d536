// The fixed-point arithmetic the vector path codec and the SMPTE wipes share. Every routine forms its
// product or dividend in 64 bits through the host's wide arithmetic (host/core/fixmath.h): shifts right
// round to nearest (a half up), quotients truncate toward zero and saturate to 0x7FFFFFFF or 0x80000000
// when they do not fit or the divisor is 0.
#pragma once

#include <cstdint>

#include "host/core/types.h"

// (a * 2^16) / b.
Fixed CurveFixedDivide(Fixed a, Fixed b);
// (a * b) >> 16.
Fixed CurveFixedMultiply(Fixed a, Fixed b);
// (a * b) / c.
int32_t CurveMultiplyDivide(int32_t a, int32_t b, int32_t c);
// (a * f) >> 30, f a Fract.
int32_t CurveFractMultiply(int32_t a, Fract f);
// (sum over |count| terms of a[i * aStep] * b[i * bStep]) / divisor, the steps counted in 32-bit
// elements. A negative count alternates the signs of the products: the first added, the second
// subtracted, and so on. The sum is kept in 64 bits (and wraps as they do).
int32_t CurveVectorMultiplyDivide(int32_t count, const int32_t* a, int32_t aStep, const int32_t* b, int32_t bStep,
                                  int32_t divisor);
