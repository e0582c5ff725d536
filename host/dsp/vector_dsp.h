// Vector routines on float arrays: element-wise multiply, multiply by a scalar, a
// linear ramp and the interleaving of two channels and back. Each has a plain C++ reference and, where the processor
// has one, a vector version chosen once per process; the two give the same bits for every input (the same
// single-precision operations per element, several elements per register). Arrays may be unaligned; the
// output of a multiply may be one of its inputs.
#pragma once

#include <cstddef>

#include "host/core/types.h"

// c[i] = a[i] * b[i] for i < n.
void vmul(const float* a, const float* b, float* c, size_t n);
// c[i] = a[i] * scalar for i < n.
void vsmul(const float* a, float scalar, float* c, size_t n);
// c[i] = from + i * ((to - from) / (n - 1)) for i < n: n points from `from` to `to`
// (one point is `from`).
void vDSP_vgen(float from, float to, float* c, size_t n);
// c[2 * i] = a[i] and c[2 * i + 1] = b[i] for i < n: two channels into stereo frames (c
// overlaps neither input).
void vinterleave2(const float* a, const float* b, float* c, size_t n);
// a[i] = c[2 * i] and b[i] = c[2 * i + 1] for i < n: stereo frames into two channels (no array overlaps
// another).
void vdeinterleave2(const float* c, float* a, float* b, size_t n);

// The versions behind the calls, for their tests and benchmarks.
struct VectorDSPProcs {
    void (*vmul)(const float* a, const float* b, float* c, size_t n);
    void (*vsmul)(const float* a, float scalar, float* c, size_t n);
    void (*vgen)(float from, float to, float* c, size_t n);
    void (*interleave2)(const float* a, const float* b, float* c, size_t n);
    void (*deinterleave2)(const float* c, float* a, float* b, size_t n);
};
const VectorDSPProcs& VectorDSPReference();
// The vector versions, or null when this processor has none.
const VectorDSPProcs* VectorDSPVector();
// The versions the calls use (the vector ones when present).
const VectorDSPProcs& VectorDSPChosen();
