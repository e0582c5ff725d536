// Choosing a rectangle copy procedure for a frame, and the nine procedure tables it chooses from.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/base/raw/band_record.h"

namespace raw {

// Index arithmetic: s and d the source and destination classes, q the dither bit, z the scale bit, c the
// mask bit, r the remap bit.
extern const std::array<RawCopyProc, 16> copyTo32Proc;   // (s * 2 + z) * 2 + c
extern const std::array<RawCopyProc, 32> copyTo16Proc;   // ((s * 2 + q) * 2 + z) * 2 + c
extern const std::array<RawCopyProc, 24> copyTo8Proc;    // ((s * 2 + q) * 2 + z) * 2 + c - 8, s 1..3
extern const std::array<RawCopyProc, 3> copyTo8GProc;    // s - 1
extern const std::array<RawCopyProc, 8> copy8To8Proc;    // (r * 2 + z) * 2 + c
extern const std::array<RawCopyProc, 4> doubleTo32Proc;  // s
extern const std::array<RawCopyProc, 8> doubleTo16Proc;  // s * 2 + q
extern const std::array<RawCopyProc, 6> doubleTo8Proc;   // s * 2 + q - 2, s 1..3
extern const std::array<RawCopyProc, 20> alpha32proc;    // m * 4 + e - 3

// The copy procedure for the record's source and destination under transfer mode `mode`, matrix type
// `matrixType` (the host's classification of record->matrix), the remap flag (source and destination
// colour tables differ) and the mask flag. On success moves srcAddr to the source rectangle's top-left
// pixel, sets dstAddr to the destination rectangle's top-left pixel and, for scaled procedures, the
// stepping fields; on failure (null) leaves the record as it was.
RawCopyProc GetRectCopyProc(RawBandRecord* record, int16_t mode, int16_t matrixType, bool remap, bool mask);

}  // namespace raw
