// The span renderers: every span of every row the scan converter finds is painted by one span routine
// through a SpanRecord, plain (bit masks), through a transfer mode, anti-aliased at its ends (8-bit
// indexed, 16-bit 5-5-5, 32-bit ARGB destinations) or with a linear or radial gradient.
//
// Destination pixels are packed most significant bit first in big-endian 32-bit words; a span is
// addressed as whole words: its first word through the left mask, middleCount + 1 whole words, then,
// when the right mask is non-zero, one more word through it (SetSpanWords makes that addressing).
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/path/render/transfer.h"
#include "host/core/geometry.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"

struct SpanRecord;
// The next word of source pixels (a gradient's), or null for the record's plain colour.
using SpanColorFetch = uint32_t (*)(SpanRecord* record);
using SpanRoutine = void (*)(SpanRecord* record, SpanColorFetch fetch);

enum : int32_t {
    kVYGradientLinear = 0,
    kVYGradientRadial = 1,
};

// One gradient stop as a 'grad' atom stores it: alpha, red, green, blue (unsigned 16-bit) and position
// (Fixed), big-endian, 12 bytes; the stops run in ascending position.
inline constexpr size_t kVYGradientStopBytes = 12;

// The lookup bytes of an inverse colour table: for each colour of 5 bits red, 5 green and the upper 4 of
// 5 blue, four bytes, the pixel values of the four places of a 2 x 2 ordered dither (row phase + 2 x
// column phase). 65,536 bytes.
inline constexpr size_t kVYInverseColorTableBytes = 65536;
inline uint8_t InverseColorLookup(const uint8_t* table, uint32_t r5, uint32_t g5, uint32_t b5, uint32_t place) {
    return table[((((r5 << 10) | (g5 << 5) | b5) << 1) & ~3u) + place];
}

// One drawing's span state, fields in order (native, pointers pointer-sized).
struct SpanRecord {
    const Rect* bounds;     // the device bounds of the drawing
    uint8_t* pixelPointer;  // the span's first destination word
    uint32_t color;         // the destination pixel value, repeated across the word below 32 bits
    uint32_t leftMask, rightMask;
    int32_t middleCount;  // whole words between the end words, less one
    SpanRoutine spanRoutine;
    int32_t row;
    int32_t gradientRow;  // the row the gradient state was set up for
    uint8_t oddRowsOnly, evenRowsOnly;
    uint8_t* rowStart;        // base address + row x row bytes
    int32_t antiAliasFormat;  // 8, 16, 32 (0: none)
    int32_t rowBytes, pixelSize;
    int32_t colorIndexShift;  // log2 of the pixel size: pixel x << shift is its bit offset
    int32_t pixelsPerWord;
    int32_t spanWordIndex;          // the span's first word within the row
    const ColorTable* colorTable;   // 8-bit destinations: the pixel values' colours
    // Gradient state.
    int32_t currentX;
    Fixed t;
    Fixed tStep;
    int32_t gradientType;
    int32_t boxLeft, boxTop, boxRight, boxBottom;  // the device box in whole pixels
    int16_t xOrigin, yOrigin, xDirection, yDirection;
    Fixed startFootX, startFootY, gradientLength, slope, minusTwoSlope, intercept;
    Fixed red, blue, green, alpha;  // offsets from the current stop (16-bit colour units, 8 fraction bits)
    Fixed redStep, blueStep, greenStep, alphaStep;
    Fixed radius, distance, centerX, centerY;
    const uint8_t* currentStop;
    const uint8_t* firstStop;
    int32_t stopCount;  // the stops of the atom: the bracket never passes the last
    const uint8_t* inverseColorTable;  // the lookup bytes (a table block plus 12 bytes)
    int32_t ditherRowPhase;
    uint8_t antiAlias;
    Fixed leftCoverage, rightCoverage;  // 0x10000 = full
    int16_t leftRamp, rightRamp;        // pixel counts; a left ramp of -1: no smoothing, full coverage
    const TransferModeRecord* transfer;  // prepared, or null
    TransferCache transferCache;
    // Kept by the gradient set-up: 65536 / radius (0 for a radius of 0), so that t takes no division.
    double radialScale;
};

// Sets the record's pixel size fields (1, 2, 4, 8, 16 or 32 bits) and its row.
void SetSpanPixelSize(SpanRecord* record, int32_t pixelSize);
void SetSpanRow(SpanRecord* record, uint8_t* base, int32_t row);
// The word addressing of the span of pixels left to right - 1 on the record's row: pixel pointer, masks
// and middle count (both ends in one word: the left mask ANDed with the right, the right mask 0). False
// for an empty span.
bool SetSpanWords(SpanRecord* record, int32_t left, int32_t right);

// The span routines.
void ColorSlab(SpanRecord* record, SpanColorFetch fetch);
void ModeColorSlab(SpanRecord* record, SpanColorFetch fetch);
void AntiAliasSlab32ARGB(SpanRecord* record, SpanColorFetch fetch);
void AntiAliasSlabMode32ARGB(SpanRecord* record, SpanColorFetch fetch);
void AntiAliasSlab16BE555(SpanRecord* record, SpanColorFetch fetch);
void AntiAliasSlabMode16BE555(SpanRecord* record, SpanColorFetch fetch);
void AntiAliasSlab8(SpanRecord* record, SpanColorFetch fetch);
void GradientSlab(SpanRecord* record, SpanColorFetch fetch);

// The 8-bit blend: the pixel the byte mask selects (its highest selected byte) blended from the pixel
// word's value towards the colour word's by the coverage, through the colour table and the inverse
// table; the word returned is the colour word with that byte replaced. A mask of 0 or full coverage
// returns the colour word.
uint32_t Calculate8AA(uint32_t pixelWord, uint32_t byteMask, uint32_t colorWord, const ColorTable* colorTable,
                      const uint8_t* inverseColorTable, Fixed coverage);
// A destination word combined with a source word through the record's transfer mode and cache.
uint32_t CalculateTransferMode(uint32_t destination, uint32_t source, SpanRecord* record);

// The gradient's set-up for a drawing (the device box, the record's row bytes and pixel size already
// set): linear (type 0) from an angle in Fixed degrees, radial (type 1) from a radius in Fixed pixels;
// the centre in whole pixels. `stops` is a 'grad' atom's data of `stopBytes` bytes (whole stops only).
// False, setting nothing up, without a whole stop.
bool SetUpGradient(SpanRecord* record, int32_t type, Fixed angleOrRadius, int32_t centerX, int32_t centerY,
                   const uint8_t* stops, size_t stopBytes);
// The next word of gradient pixels.
uint32_t FetchColorLong(SpanRecord* record);
