// The PNG decompressor's row kernels: reversing the row filters, converting a row's samples to the
// destination's layout, the gamma and inversion passes over a converted row, and storing it into the
// destination row (packed, or spread over an Adam7 pass's columns).
#pragma once

#include <cstdint>

#include "host/core/types.h"

// Reverses filter `type` (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth) over the n bytes of `row` in place,
// with the unfiltered previous row `prior` (zeros for the first row of a pass) and the byte distance of
// one whole pixel (at least 1). kErrCodecBadData for a type above 4.
VYStatus PNGUnfilterRow(uint8_t type, uint8_t* row, const uint8_t* prior, uint32_t n, uint32_t distance);

// What a conversion needs besides the samples.
struct PNGConvertState {
    uint32_t bitDepth;
    const uint32_t* palette;  // 256 ARGB entries
    uint32_t keyGrey, keyRed, keyGreen, keyBlue;
    uint32_t sourceRowBytes;  // of the whole image row (mode 0 copies this many bytes at most)
    // The 16-bit gamma table, for modes 9, 10, 12, 15, 16 and 18 to correct 16-bit colour samples before
    // they are reduced to 8 bits; none: reduced as they are.
    const uint16_t* reduce16 = nullptr;
};

// Converts `pixels` pixels of unfiltered samples into `out` by conversion mode 0 to 23 (mode 0 copies
// `copyBytes` bytes). kErrParam for mode 19 or any other mode.
VYStatus PNGConvertRow(uint32_t mode, const PNGConvertState& state, const uint8_t* src, uint8_t* out,
                       uint32_t pixels, uint32_t copyBytes);

// Post-processing mode 0 to 9 over a converted row of `pixels` pixels of `outputBits` bits: 3 the 8-bit
// table on red, green and blue of 32-bit ARGB, 4 every bit inverted, 5 to 8 the 16-bit table on the colour
// components of 'b64a', 'b48r', 'b32a' and 'b16g', 9 the 8-bit table on 8-bit grey levels, then inverted.
// kErrParam for another mode.
VYStatus PNGPostProcessRow(uint32_t mode, uint8_t* row, uint32_t pixels, uint32_t outputBits,
                           const uint8_t gamma8[256], const uint16_t* gamma16);

// Stores a converted row into the destination row: with a column step of 1 from column 0 the bytes are
// copied and a partial last byte is merged (its low bits kept from the destination); otherwise pixel k
// goes to column startColumn + k * columnStep. kErrParam for an output size other than 1, 2, 4, 8, 16,
// 32, 48 or 64 bits.
VYStatus PNGStoreRow(const uint8_t* row, uint8_t* dest, uint32_t pixels, uint32_t outputBits,
                     uint32_t startColumn, uint32_t columnStep);
