// The RPZA block coder: quality and tolerance mappings and the coder that turns 4x4 blocks of a 16-bit
// 555 or 32-bit ARGB source into block codes (skips, solid runs, four-colour and sixteen-colour blocks).
#pragma once

#include <cstdint>

#include "host/core/types.h"

// Solid threshold (high byte) and fit tolerance (low byte) of a spatial quality.
UInt16 MapQuality(int32_t spatialQuality);
UInt16 MapQuality8(int32_t spatialQuality);  // for 8-bit sources
// Per-pixel skip threshold of a temporal quality; the mean threshold is eight times it.
int32_t MapTolerance(int32_t temporalQuality);
inline int32_t MapTolerance8(int32_t temporalQuality) {
    return MapTolerance(temporalQuality);
}

// Codes (height + 3) / 4 block rows of (width + 3) / 4 blocks read from src (the band's top-left pixel)
// at *out, advancing it. With a previous frame (prev not null) blocks close enough to it become skips;
// returns the number of skipped blocks. The source (and previous frame) must hold whole blocks.
int32_t CompressRPZA(const UInt8* src, int32_t srcRowBytes, int32_t height, int32_t width, UInt16 thresholds,
                     UInt8** out, const UInt8* prev, int32_t prevRowBytes, int32_t meanSkip,
                     int32_t pixelSkip);
int32_t CompressRPZA16(const UInt8* src, int32_t srcRowBytes, int32_t height, int32_t width,
                       UInt16 thresholds, UInt8** out, const UInt8* prev, int32_t prevRowBytes,
                       int32_t meanSkip, int32_t pixelSkip);
