// Samples as the YUV transfer converters read them.
#pragma once

#include <cstdint>

// A 4:1:0 luma sample is a whole big-endian 16-bit word holding 0..255; a word above that (a damaged frame,
// which no decoder writes) reads as 255, so that no index leaves a level table.
inline int Yuv410LumaWord(const uint8_t* row, uint32_t offset) {
    const uint32_t w = static_cast<uint32_t>(row[offset]) << 8 | row[offset + 1];
    return static_cast<int>(w < 255 ? w : 255);
}
