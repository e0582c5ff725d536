// The component video codec's pixel producers: four scaled frame converters (32-bit ARGB, 16-bit 555,
// 8-bit grey, 8-bit colour) that resample a whole frame with a two-sample filter through the shared
// tables and dither, and three row decoders (32-bit, 8-bit colour through a remap table, 8-bit grey)
// that convert one row at 1:1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/types.h"

namespace yuv2 {

struct YUVU_ConvertParams {
    const uint8_t* source;       // the frame's first byte
    int32_t sourceStride;        // bytes between rows (low 16 bits, signed)
    Fixed xStart, yStart;        // source position of the first output pixel and row
    uint8_t* destination;        // first output pixel
    int32_t rows, width;         // output size (low 16 bits, signed)
    int32_t destinationRowBytes;
    Fixed xStep, yStep;
    Fixed rowAdvance;
    const uint8_t* cbToB;        // chroma offsets (16-bit, indexed by the chroma sum)
    const uint8_t* cbToG;
    const uint8_t* crToR;
    const uint8_t* crToG;
    const uint8_t* colourTable;  // 8-bit colour
    const uint8_t* curve;        // luma curve (16, 32), grey curve (40), luma cells (8), each at its zero
    const uint8_t* noise;
    int32_t noiseSize;
    const uint8_t* chromaCells;  // at its zero
    int32_t ditherPhase;         // -1: by the output row's parity
    // Our own bound: the bytes readable from `source` (0: not known).
    int64_t sourceBytes;
};

// The source rectangle every sample of a conversion reads lies inside the frame (width rounded up to
// even, `height` rows of the stride) and its readable bytes: false when a sample would fall outside.
bool ConvertReadsInside(const YUVU_ConvertParams& p, int32_t width, int32_t height);

void YUVU_YUVToRGB32ARGBBitColor(const YUVU_ConvertParams& p);
void YUVU_YUVToRGB16BE555BitColor(const YUVU_ConvertParams& p);
void YUVU_YUVToRGB8BitGrey(const YUVU_ConvertParams& p);
void YUVU_YUVToRGB8BitColor(const YUVU_ConvertParams& p);

// Row decoders: `rows` rows of `width` pixels from continuous source rows; each answers the source bytes
// it consumed. `table` is the row decode table (or null) for YUVU_yuvdecode and the remap table's data
// (12-byte header, then four indexes for each 14-bit colour) for YUVU_yuvdecode8; `curve` the source
// gamma curve of the 8-bit decoders.
using YUVURowDecoder = int32_t (*)(uint8_t* destination, const uint8_t* source, int32_t width,
                                   const uint8_t* table, int32_t rows, int32_t destinationRowBytes,
                                   const uint8_t* curve);
int32_t YUVU_yuvdecode(uint8_t* destination, const uint8_t* source, int32_t width, const uint8_t* table,
                       int32_t rows, int32_t destinationRowBytes, const uint8_t* curve);
int32_t YUVU_yuvdecode8(uint8_t* destination, const uint8_t* source, int32_t width, const uint8_t* table,
                        int32_t rows, int32_t destinationRowBytes, const uint8_t* curve);
int32_t YUVU_yuvdecode40(uint8_t* destination, const uint8_t* source, int32_t width, const uint8_t* table,
                         int32_t rows, int32_t destinationRowBytes, const uint8_t* curve);

inline constexpr size_t kRemapDataBytes = 12 + 4 * 16384;

}  // namespace yuv2
