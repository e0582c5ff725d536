// An affine colour step (what colour controls and hue fold into) applied to 32-bit ARGB pixels in memory,
// to the bit as the software renderer's drawing of the same step gives them: each channel c as c times the
// float nearest 1/255, then per output channel ((m0 r + m1 g) + m2 b) + offset with every product and sum
// rounded to float (none fused), clamped to [0, 1], times 255 rounded to the nearest integer, ties to even.
// Alpha is kept. A step is a row-major 3 x 3 matrix followed by the three offsets.
#pragma once

#include <cstddef>

#include "host/core/types.h"

// One row of `width` pixels (bytes A R G B) from src into dst (which may be src).
using VYColorStepRow = void (*)(const float step[12], const UInt8* src, UInt8* dst, size_t width);

// The plain row, and the AVX2 row (null where it is not built; call it only where the processor has AVX2).
void VYColorStepRowPlain(const float step[12], const UInt8* src, UInt8* dst, size_t width);
extern const VYColorStepRow kVYColorStepRowAVX2;

// The widest row the processor runs, chosen once.
VYColorStepRow VYColorStepRowForProcess();

// height rows; dst row i from src row i, or from src row height - 1 - i when reverseRows.
void VYApplyColorStep(const float step[12], const UInt8* src, size_t srcRowBytes, UInt8* dst,
                      size_t dstRowBytes, size_t width, size_t height, bool reverseRows);
