// The vector path codec's drawing record: what one call of the renderer draws and where. Clients hand it
// over by pointer and never store it, so it is a native record (fields in the codec's order, pointers
// pointer-sized); the last two fields, the byte sizes of the path and of the gradient stops, let the
// renderer keep every read inside the data it was given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/geometry.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"

struct TransferModeRecord;

// Fill types: 0 and 1 frame the path as open contours, 2 as closed contours; 3 even-odd fill, 4 winding
// fill, 5 inverse even-odd, 6 inverse winding.
enum : int32_t {
    kVYPathFrameOpen = 0,
    kVYPathFrameOpenToo = 1,
    kVYPathFrameClosed = 2,
    kVYPathFillEvenOdd = 3,
    kVYPathFillWinding = 4,
    kVYPathFillInverseEvenOdd = 5,
    kVYPathFillInverseWinding = 6,
};

struct PathDrawRecord {
    uint8_t* workBuffer;  // from the codec's drawing set-up: its first 32-bit word is its capacity
    const uint8_t* path;  // the path block, or null (nothing drawn)
    int32_t fillType;
    const MatrixRecord* matrix;  // path space to destination pixels; null for the identity
    const FixedRect* clip;       // null for the destination bounds
    uint8_t oddRowsOnly, evenRowsOnly;
    uint32_t color;  // the paint as a destination pixel value (repeated across the word below 32 bits)
    uint8_t antiAlias;
    uint8_t reserved[3];
    const TransferModeRecord* transfer;  // prepared, or null
    int32_t gradientType;                // 0 linear, 1 radial
    const uint8_t* gradientStops;        // a 'grad' atom's stops, or null
    Fixed angleOrRadius;                 // degrees, or path units
    Fixed centerX, centerY;              // path units
    Fixed penWidth;
    Fixed miterLimit;  // a multiple of the pen width
    int32_t joinKind;  // bit 0: 0 miter, 1 round
    int32_t capKind;
    uint8_t* baseAddress;  // destination pixel (0, 0)
    const Rect* bounds;    // the destination's pixel rectangle
    int32_t rowBytes;
    int32_t pixelSize;                 // 1, 2, 4, 8, 16 or 32
    int32_t antiAliasFormat;           // 8 indexed, 16 5-5-5 big-endian, 32 ARGB
    const uint8_t* inverseColorTable;  // for 8-bit anti-aliasing: lookup bytes 12 bytes in
    const ColorTable* colorTable;      // for 8-bit anti-aliasing
    size_t pathBytes;                  // the path block's size
    size_t gradientStopBytes;          // the stops' size
};

// The vector path codec's per-frame record, which the image codec base allocates for each frame it queues
// (its size is what the codec's Initialize declares) and hands back to BeginBand and DrawBand. Native:
// it never leaves the process. Everything one frame needs travels in it, so frames queued ahead of each
// other never share state.
struct CurveBandRecord {
    void* instance;         // the codec's instance record
    const uint8_t* stream;  // the VectorStream of this frame
    uint32_t streamSize;    // its size in bytes (every walk stays inside it)
    Handle colorList;       // one 32-bit destination pixel value per 'argb' atom, in stream order
    Handle dataCopy;        // the whole frame when it arrived through a data-loading procedure
    const FixedRect* clip;  // clipRect, or null for no clip
    FixedRect clipRect;     // the mask region's bounds, destination-relative
    uint8_t* workBuffer;    // the renderer work buffer sized for the stream's largest path
    MatrixRecord matrix;    // path space to destination pixels, its translation destination-relative
    uint8_t* baseAddress;   // the destination pixel map's base address
    int32_t rowBytes;
    int16_t pixelSize;
    uint32_t pixelFormat;  // the destination's pixel format, or its pixel size when the format is 0
    Rect destRect;         // the destination rectangle within the pixel map's bounds, moved to (0, 0)
    CTabHandle colorTable;  // the current device's colour table
    uint32_t defaultColor;  // black as a destination pixel value, repeated across the word below 16 bits
};
