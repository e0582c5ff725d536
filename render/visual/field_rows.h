// Rows of a de-interlaced frame worked in memory, to the byte as the software renderer draws them. A field
// stretched to full height is sampled at its line centres or halfway between two lines, where the linear
// filter gives the mean of the pair rounded half up. Two such fields averaged by the renderer's combiner
// (each an 8-bit value times the float nearest 1/255, both halved and added in float, times 255 rounded to
// the nearest integer, ties to even) land on the lower integer for some pairs where the plain mean rounds
// up; the rows here reproduce that.
#pragma once

#include <cstddef>

#include "host/core/types.h"

// The mean of two bytes rounded half up.
inline UInt8 VYFieldMean(UInt8 a, UInt8 b) {
    return static_cast<UInt8>((unsigned(a) + unsigned(b) + 1) >> 1);
}

// n bytes: out[i] = VYFieldMean(a0[i], a1[i]).
void VYFieldMeanRow(const UInt8* a0, const UInt8* a1, UInt8* out, size_t n);

// n bytes: out[i] = the combiner's average of VYFieldMean(a0[i], a1[i]) and VYFieldMean(b0[i], b1[i]).
using VYFieldMixRow = void (*)(const UInt8* a0, const UInt8* a1, const UInt8* b0, const UInt8* b1, UInt8* out,
                               size_t n);

// The plain row, and the AVX2 row (null where it is not built; call it only where the processor has AVX2).
void VYFieldMixRowPlain(const UInt8* a0, const UInt8* a1, const UInt8* b0, const UInt8* b1, UInt8* out,
                        size_t n);
extern const VYFieldMixRow kVYFieldMixRowAVX2;

// The widest row the processor runs, chosen once.
VYFieldMixRow VYFieldMixRowForProcess();
