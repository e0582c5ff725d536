// Colour conversion between the codecs' 4:2:0 planes and the host's pixel formats. H.261 and
// H.263 pictures are ITU-R BT.601 video range (luma 16..235, chroma 16..240): the RGB converters
// expand and compress that range through tables built once per component; the 4:2:2 converters
// carry the samples unchanged.
#pragma once

#include <cstdint>

#include "host/core/status.h"
#include "host/core/types.h"

struct ColorTables {
    int16_t* decodeBlock;  // decoder: the five tables below, 256 entries each
    int16_t* yToRGB;       // round((i - 16) x 1.164383)
    int16_t* crToR;        // round((i - 128) x 1.596027)
    int16_t* cbToG;        // round((i - 128) x 0.391762)
    int16_t* crToG;        // round((i - 128) x 0.812968)
    int16_t* cbToB;        // round((i - 128) x 2.017232)
    uint8_t* lumaBlock;    // encoder: the three luma tables, 256 entries each
    uint8_t* rToY;         // trunc(16.5 + i x 0.256788)
    uint8_t* gToY;         // trunc(0.5 + i x 0.504129)
    uint8_t* bToY;         // trunc(0.5 + i x 0.097906)
    int16_t* chromaBlock;  // encoder: the six chroma tables, 1,024 entries each (sums of four samples)
    int16_t* rToCb;        // trunc(s x 0.148223)
    int16_t* gToCb;        // trunc(s x 0.290993)
    int16_t* bToCb;        // trunc(s x 0.439216)
    int16_t* rToCr;        // trunc(s x 0.439216)
    int16_t* gToCr;        // trunc(s x 0.367788)
    int16_t* bToCr;        // trunc(s x 0.071427)
};

VYStatus COLOR_Init(ColorTables** slot, int32_t mode);
VYStatus COLOR_Kill(ColorTables** slot);

// 4:2:0 to 32-bit ARGB (bytes 255, R, G, B) and 24-bit RGB, in whole 8x8 luma blocks; a nonzero
// skip-map byte (44 a row of blocks) leaves its block as it is in the destination.
void COLOR_Y2R32(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, int32_t lumaRowLength,
                 int32_t width, int32_t height, int32_t dstRowBytes, const ColorTables* tables,
                 const uint8_t* clip, const uint8_t* skipMap);
void COLOR_Y2R24(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, int32_t lumaRowLength,
                 int32_t width, int32_t height, int32_t dstRowBytes, const ColorTables* tables,
                 const uint8_t* clip, const uint8_t* skipMap);
// 4:2:0 to 'yuvs' (bytes Y0, Cb, Y1, Cr) or 'yuvu' (the chroma bytes' top bit inverted).
void COLOR_Y420uToY422(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst,
                       int32_t lumaRowLength, int32_t width, int32_t height, int32_t dstRowBytes,
                       OSType format);

// Sources to 4:2:0, padded with 128 to whole macroblocks; width and height come back rounded up
// to multiples of 16.
void COLOR_R2Y32(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t* width, int32_t* height,
                 int32_t lumaRowLength, int32_t maxRows, int32_t srcRowBytes, const ColorTables* tables);
void COLOR_R2Y24(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t* width, int32_t* height,
                 int32_t lumaRowLength, int32_t maxRows, int32_t srcRowBytes, const ColorTables* tables);
// 16-bit pixels: big-endian words, R in bits 14..10, G 9..5, B 4..0; the row length in pixels.
void COLOR_R2Y16(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t* width, int32_t* height,
                 int32_t lumaRowLength, int32_t maxRows, int32_t srcRowPixels, const ColorTables* tables);
// 4:2:2 (Y0, Cb, Y1, Cr) to 4:2:0: chroma averaged over the row pair and sited a quarter group to
// the right; chromaFlag 2 is 'yuvu' (signed chroma).
void COLOR_Y422ToY420u(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t* width,
                       int32_t* height, int32_t lumaRowLength, int32_t maxRows, int32_t srcRowBytes,
                       int32_t chromaFlag);

// The padding steps: `count` columns of 128 after `columns` converted columns of a row pair
// (luma rows y and y + lumaRowLength, one chroma row), and `count` rows of 128 below.
void COLOR_ExtendRight(uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t lumaRowLength, int32_t count);
void COLOR_ExtendDownward(uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t lumaRowLength, int32_t columns,
                          int32_t count);
