// The record through which the scaling codec drives a YUV converter kernel, one pass at a time, and the
// index pairs its row and column tables hold. Kernels read only what the record gives them: they allocate
// nothing, call nothing and never write the tables.
#pragma once

#include <cstdint>

#include "host/interfaces/imagecodec_types.h"

// Two source indices for one destination row or column: equal for a pure sample, neighbours for a blend.
// The first index lies at the lower address (kernels fetch both with one load and read them so).
struct ScalingIndexPair {
    uint16_t first;
    uint16_t second;
};
static_assert(sizeof(ScalingIndexPair) == 4, "an index pair is two 16-bit indices");

struct ScalingBlitRecord {
    // Plane set 1: the frame or its first field, read for even source row indices.
    const uint8_t* y1;
    const uint8_t* cb1;
    const uint8_t* cr1;
    // Plane set 2: the second field, read for odd source row indices (set 1 when the frame is one buffer).
    const uint8_t* y2;
    const uint8_t* cb2;
    const uint8_t* cr2;
    int32_t srcLumaRowBytes;  // shifted by the pass's source row shift before each pass
    int32_t srcChromaRowBytes;
    uint8_t* dst;  // the pass's first destination pixel
    int32_t rowCount;
    int32_t columnCount;
    int32_t dstRowBytes;               // shifted by the pass's destination row shift ('y420': luma row bytes)
    const ScalingIndexPair* rowIndex;  // advanced to the pass's first row
    const ScalingIndexPair* columnsA;  // advanced to the first clipped column
    const ScalingIndexPair* columnsB;
    const int16_t* cbToBlue;  // RGB destinations: at the entry of unsigned chroma 0
    const int16_t* cbToGreen;
    const int16_t* crToRed;
    const int16_t* crToGreen;
    const uint8_t* colorMap;  // 8-bit colour destinations
    const uint8_t* table1;    // 24 entries before index 0 (the dither bias)
    const uint8_t* table2;
    const uint8_t* ditherTable;  // 4096 entries of 24 plus noise
    const uint8_t* ditherStart;  // where this pass's dither begins
    int32_t ditherTableSize;
    uint8_t* blackFillDst;
    int32_t blackFillRowCount;
    uint8_t ditherOffsets[4];  // the pass's dither offsets, in memory order
    uint8_t rowStep;           // 1, or 2 for the passes of every other row
    uint8_t rowParity;
    uint8_t dstColumnParity;
    uint8_t dstRowParity;
    uint8_t* cbDst;  // 'y420' destinations only
    uint8_t* crDst;
    int32_t dstChromaRowBytes;
};

inline constexpr int32_t kScalingDitherTableSize = 4096;
