// The inner loops of the audio units, apart from their components: mixing into an
// output, biquad sections and level measurement. Each has a plain C++ reference; the
// mixing sum and the biquad over a pair of channels also have a vector version, chosen
// once from the processor's features and equal to the reference bit for bit (the same
// operations in the same order, several frames or channels per register).
#pragma once

#include <cstddef>

#include "host/core/types.h"

// out[i] = sum over k of gains[k] * ins[k][i], added in order of k from 0 (0 when count
// is 0): every input read once and the output written once. The vector version keeps
// the sums of 16 frames in registers and equals the reference bit for bit.
using MixSumProc = void (*)(float* out, const float* const* ins, const float* gains, size_t count,
                            size_t frames);
void MixSumReference(float* out, const float* const* ins, const float* gains, size_t count, size_t frames);
MixSumProc MixSum();        // the version chosen for this processor
MixSumProc MixSumVector();  // the vector version, or null where there is none

// The same sums written straight into an interleaved layout. The terms of one output:
struct MixTerms {
    const float* const* ins;
    const float* gains;
    size_t count;
};
// Two outputs as stereo frames: out[2i] the sum of `left`, out[2i + 1] that of `right`, each
// formed as MixSumReference forms it (so a render interleaved here equals one mixed into two
// buffers and interleaved afterwards, bit for bit). The vector version equals the reference.
using MixSumPairProc = void (*)(float* out, const MixTerms& left, const MixTerms& right, size_t frames);
void MixSumPairReference(float* out, const MixTerms& left, const MixTerms& right, size_t frames);
MixSumPairProc MixSumPair();        // the version chosen for this processor
MixSumPairProc MixSumPairVector();  // the vector version, or null where there is none
// One output of several interleaved: out[i * stride] = the sum MixSumReference forms.
void MixSumStrided(float* out, size_t stride, const MixTerms& terms, size_t frames);

// A biquad section in transposed direct form II, in double precision:
//   y = b0 x + s1;  s1 = b1 x - a1 y + s2;  s2 = b2 x - a2 y
struct BiquadCoefficients {
    double b0, b1, b2, a1, a2;  // normalised: a0 = 1
};
struct BiquadState {
    double s1, s2;
};

// Shelving sections of the given cutoff (Hz), gain (dB) and sample rate, with a shelf
// slope of 1 (the cutoff is where the gain is half, in dB).
BiquadCoefficients LowShelfCoefficients(double cutoff, double gainDB, double sampleRate);
BiquadCoefficients HighShelfCoefficients(double cutoff, double gainDB, double sampleRate);

// One channel; `in` and `out` may be the same buffer.
void BiquadReference(const BiquadCoefficients& c, BiquadState& state, const float* in, float* out,
                     size_t frames);
// Two channels with the same coefficients (each buffer may be its own output).
using BiquadPairProc = void (*)(const BiquadCoefficients& c, BiquadState* state2, const float* in0,
                                const float* in1, float* out0, float* out1, size_t frames);
void BiquadPairReference(const BiquadCoefficients& c, BiquadState* state2, const float* in0, const float* in1,
                         float* out0, float* out1, size_t frames);
// The version chosen for this processor (the reference where there is no other).
BiquadPairProc BiquadPair();
// The vector version itself when the processor has one, else null (for its tests).
BiquadPairProc BiquadPairVector();

// Sum of squares and largest magnitude of a buffer.
struct BlockLevel {
    double sumSquares;
    float peak;
};
BlockLevel MeasureLevel(const float* in, size_t frames);
// The same of every `stride`-th sample (one channel of interleaved frames), summed in the same order.
BlockLevel MeasureLevelStrided(const float* in, size_t stride, size_t frames);
