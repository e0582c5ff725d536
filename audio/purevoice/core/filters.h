// The codec's filter records: storage, running a block through them, and the pitch
// filter's delay rules.
#pragma once

#include <cmath>
#include <cstdint>

#include "audio/purevoice/core/codec.h"

namespace purevoice {

// Zero-filled storage for a record of the given order (taps for a FIR); false when it
// could not be had. free_filter releases it and is safe on a cleared record.
bool alloc_filter(POLE_FILTER* f, int order);
bool alloc_filter(ZERO_FILTER* f, int order);
bool alloc_filter(FIR_FILTER* f, int taps);
bool alloc_filter(PITCH_FILTER* f, int memory_length);
void free_filter(POLE_FILTER* f);
void free_filter(ZERO_FILTER* f);
void free_filter(FIR_FILTER* f);
void free_filter(PITCH_FILTER* f);

// Runs n samples through the filter, memory updated; in and out may be the same buffer.
void do_pole_filter(const float* in, float* out, int n, POLE_FILTER* f);
void do_zero_filter(const float* in, float* out, int n, ZERO_FILTER* f);
void do_fir_filter(const float* in, float* out, int n, FIR_FILTER* f);
void do_pitch_filter(const float* in, float* out, int n, PITCH_FILTER* f);

// The same without touching the memory (a response from the filter's current state).
void do_pole_filter_frozen(const float* in, float* out, int n, const POLE_FILTER* f);
void do_pitch_filter_frozen(const float* in, float* out, int n, const PITCH_FILTER* f);

// Positive values round to the nearest integer (halves up); values at or below zero are
// truncated toward zero.
inline float round_float(float v) {
    if (!(std::fabs(v) < 8388608.0f)) return v;  // already whole (or not a number)
    return v > 0.0f ? static_cast<float>(static_cast<int32_t>(v + 0.5f))
                    : static_cast<float>(static_cast<int32_t>(v));
}

// Sum of squares, accumulated in order.
float energy(const float* x, int n);

}  // namespace purevoice
