// Pixel helpers shared by the rectangle copy procedures (private to them).
#pragma once

#include <cstdint>
#include <cstring>

#include "codecs/base/raw/band_record.h"
#include "host/core/endian.h"

namespace raw::copy_detail {

// Each 5-bit channel c becomes (c << 3) | (c >> 2); alpha 0xFF.
inline uint32_t Expand555(uint32_t p) {
    const uint32_t r = (p >> 10) & 0x1F, g = (p >> 5) & 0x1F, b = p & 0x1F;
    return 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 3) | (g >> 2)) << 8 | ((b << 3) | (b >> 2));
}
// The top five bits of each colour byte; bit 15 clear.
inline uint32_t Truncate555(uint32_t argb) {
    return ((argb >> 19) & 0x1F) << 10 | ((argb >> 11) & 0x1F) << 5 | ((argb >> 3) & 0x1F);
}
// The 4-byte remap entry of an 8-bit source index (big-endian word); 0 without remap data.
inline uint32_t RemapEntry8(const RawBandRecord* r, uint32_t index) {
    return r->remapData != nullptr ? LoadBE32(r->remapData + 12 + 4 * index) : 0;
}
// 555S from a 32ARGB value by the 4 x 4 ordered dither at destination row i and column j.
uint32_t Dither555(uint32_t argb, int32_t i, int32_t j);

// The whole-row word copy of 32ARGB onto 32ARGB.
inline void Copy32To32Rows(const RawBandRecord* r) {
    if (r->width <= 0) return;
    const uint8_t* s = r->srcAddr;
    uint8_t* d = r->dstAddr;
    for (int32_t i = 0; i < r->height; ++i, s += r->srcRowBytes, d += r->dstRowBytes)
        std::memmove(d, s, static_cast<size_t>(r->width) * 4);
}

}  // namespace raw::copy_detail
