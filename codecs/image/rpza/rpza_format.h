// RPZA frames: a 4-byte header (code 0xE1 and the 24-bit frame size) and 4x4 blocks of 15-bit colours,
// coded as skips, solid runs, four-colour blocks and runs, and literal sixteen-colour blocks, block row by
// block row. The block decoders (16-bit big-endian 555, 32-bit ARGB and 8-bit indexed through a remap
// table, each at normal and double size) and the stream walk that measures block rows without drawing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/types.h"

inline constexpr UInt8 kRPZAHeaderCode = 0xE1;
inline constexpr int kRPZAHeaderSize = 4;
// The most bytes one block can take (a sixteen-colour block): a block row never needs more than this per
// block across.
inline constexpr int kRPZAMaxBlockBytes = 32;

// The first byte's code groups.
inline constexpr UInt8 kRPZASkip = 0x80;
inline constexpr UInt8 kRPZASolidRun = 0xA0;
inline constexpr UInt8 kRPZAFourColorRun = 0xC0;
inline constexpr UInt8 kRPZAMarker = 0xE0;

// Which byte of a remap entry each dither position takes (a shift of the 32-bit entry).
inline constexpr UInt8 kRPZADitherShifts[16] = {8, 0, 16, 24, 16, 24, 8, 0, 24, 0, 16, 8, 0, 8, 24, 16};

// floor((x + y) / 2) for each five-bit channel of two 15-bit colours.
constexpr UInt16 RPZAAverage(UInt32 x, UInt32 y) {
    return static_cast<UInt16>(((x >> 1) & 0x3DEF) + ((y >> 1) & 0x3DEF) + (x & y & 0x0421));
}

// A decoder draws `blockRows` block rows of `blocksAcross` blocks from *data into dst (the band's top-left
// block; rowBytes between destination rows) and leaves *data at the first code it did not consume. It
// reads nothing at or past `end`: a code that would cross it stops the decoder at once, *data unchanged.
// remapEntries (8-bit decoders only) is the first of the remap table's 16,384 big-endian entries. Only the
// first visibleWidth x visibleRows source pixels (counted from dst) are written: a block the edge cuts is
// drawn in part, so a destination need not be extended to whole blocks.
using RPZADecodeProc = void (*)(UInt8* dst, int32_t rowBytes, int32_t blockRows, int32_t blocksAcross,
                                const UInt8** data, const UInt8* end, const UInt8* remapEntries,
                                int32_t visibleWidth, int32_t visibleRows);

void DecompressRPZA16BERGB(UInt8* dst, int32_t rowBytes, int32_t blockRows, int32_t blocksAcross,
                           const UInt8** data, const UInt8* end, const UInt8* remapEntries,
                           int32_t visibleWidth, int32_t visibleRows);
void DecompressRPZA16BERGB_2x(UInt8* dst, int32_t rowBytes, int32_t blockRows, int32_t blocksAcross,
                              const UInt8** data, const UInt8* end, const UInt8* remapEntries,
                              int32_t visibleWidth, int32_t visibleRows);
void DecompressRPZA32AR(UInt8* dst, int32_t rowBytes, int32_t blockRows, int32_t blocksAcross,
                        const UInt8** data, const UInt8* end, const UInt8* remapEntries, int32_t visibleWidth,
                        int32_t visibleRows);
void DecompressRPZA32AR_2x(UInt8* dst, int32_t rowBytes, int32_t blockRows, int32_t blocksAcross,
                           const UInt8** data, const UInt8* end, const UInt8* remapEntries,
                           int32_t visibleWidth, int32_t visibleRows);
void DecompressRPZA8(UInt8* dst, int32_t rowBytes, int32_t blockRows, int32_t blocksAcross,
                     const UInt8** data, const UInt8* end, const UInt8* remapEntries, int32_t visibleWidth,
                     int32_t visibleRows);
void DecompressRPZA8_2x(UInt8* dst, int32_t rowBytes, int32_t blockRows, int32_t blocksAcross,
                        const UInt8** data, const UInt8* end, const UInt8* remapEntries, int32_t visibleWidth,
                        int32_t visibleRows);

// The stream walk: moves *data past one block row of `blocksAcross` block positions (runs are not split;
// 0xE0-0xEF words take 4 bytes and 0xF0-0xFF words 2, neither a position). False, *data unchanged, when
// the row would read at or past `end`.
bool RPZAWalkBlockRow(const UInt8** data, const UInt8* end, int32_t blocksAcross);

// The size a frame header states: the low 24 bits for 0xE1 and 0xE0 headers; for 0xF0 headers bits 0-14
// joined with bits 16-23 as bits 15-22. 0 for any other header code.
UInt32 RPZAHeaderFrameSize(const UInt8* header);
