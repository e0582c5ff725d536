// Constant tables and the rounding division shared by the raw codec's copy procedures, its resampler and
// the pixel engine's per-pixel procedures.
#pragma once

#include <array>
#include <cstdint>

namespace raw {

// 4 x 4 ordered-dither matrix, row by row: the offset added to a channel (before gPegTable clamps it)
// for the pixel at column x & 3 of row y & 3.
extern const std::array<int16_t, 16> gDitherTable;

// Entry i = min(max(i - 3, 0), 255): a channel plus a dither offset of 0..7 (and up to 16 beyond 255)
// clamped back to a byte, the offsets centred on 3.
extern const std::array<uint8_t, 272> gPegTable;

// x / 255 rounded, for the blend arithmetic (x a product of a byte and a difference of bytes, so it may
// be negative: the shifts are arithmetic). Within 0.502 of the exact quotient over +-255 * 255, and
// div255(255 * c) = c for every c in -255..255, so a full weight gives the whole difference.
constexpr int32_t div255(int32_t x) {
    return (x + (x >> 8) + 128) >> 8;
}

}  // namespace raw
