// PackBits run-length coding of byte rows: a signed count byte n, then for n from 0 to 127 the next n + 1
// bytes as they are, for n from -1 to -127 one byte repeated 1 - n times; -128 is skipped. Runs and
// literals hold at most 128 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/types.h"

// Packs srcBytes bytes at *srcPtr into *dstPtr (room for srcBytes + (srcBytes + 127) / 128 bytes) and
// moves both pointers past what was read and written. Repeats of three bytes or more become runs, so a
// row never packs to more than that bound.
void PackBits(Ptr* srcPtr, Ptr* dstPtr, int16_t srcBytes);
// Unpacks codes at *srcPtr until dstBytes bytes are written at *dstPtr and moves both pointers. A code
// that would go past dstBytes writes only up to it. The source is trusted to hold the codes.
void UnpackBits(Ptr* srcPtr, Ptr* dstPtr, int16_t dstBytes);

// The same on bounded buffers: the packed length of n bytes (out holds n + (n + 127) / 128 bytes).
size_t VYPackBitsRow(const uint8_t* src, size_t n, uint8_t* out);
// Unpacks the codes in [*src, srcEnd) into exactly dstBytes bytes at dst and moves *src past the codes
// used. kErrNone once dstBytes are written; kErrCodecBadData when a code would go past dstBytes or the
// codes end first (nothing is written past dst + dstBytes and nothing read at or past srcEnd).
VYStatus VYUnpackBitsRow(const uint8_t** src, const uint8_t* srcEnd, uint8_t* dst, size_t dstBytes);
// PackBits over 16-bit words (two bytes a unit, as 16-bit pixel rows are packed): counts are in words.
VYStatus VYUnpackWordBitsRow(const uint8_t** src, const uint8_t* srcEnd, uint8_t* dst, size_t dstBytes);
