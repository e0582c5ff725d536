// MCU geometry and the worst-case size estimates by which the decoder asks a data-loading
// procedure for data ahead of what it decodes.
#pragma once

#include "host/core/types.h"

// MCU width and height in pixels for an MCU shape ((largest h) * 16 + (largest v)): 8 pixels a
// factor, up to 4 across and 2 down; false for any other shape.
inline bool JPEGMCUSize(int shape, int* width, int* height) {
    const int h = (shape >> 4) & 15, v = shape & 15;
    if (shape < 0 || shape > 0xFF || h < 1 || h > 4 || v < 1 || v > 2) return false;
    *width = 8 * h;
    *height = 8 * v;
    return true;
}

// The most bytes w x h pixels can take at quality q (0 to 1024).
inline SInt32 MAX_SCAN_SIZE(SInt32 w, SInt32 h, SInt32 q) {
    const SInt64 blocks = static_cast<SInt64>((w >> 3) + 1) * ((h >> 3) + 1);
    if (q == 1024) return static_cast<SInt32>(blocks * 3072 / 4);
    SInt32 divisor = (2048 - q) >> 8;
    if (divisor < 1) divisor = 1;  // qualities above 1024 are not the callers'; never divide by 0
    const SInt64 macroblocks = static_cast<SInt64>((w >> 4) + 1) * ((h >> 4) + 1);
    const SInt64 size = (macroblocks * 2048 + blocks * 1024) / divisor;
    return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<SInt32>(size);
}
