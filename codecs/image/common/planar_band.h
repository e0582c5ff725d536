// What the planar decompressors (SGI, Photoshop) share between their bands: the band buffer, sized to the
// band and halved until it can be had; the mask's row range, taken from the mask region's bounds through
// the inverse of the drawing matrix; the rows of a band that range leaves; and where an image row lands in
// the destination.
#pragma once

#include <cstdint>

#include "host/core/geometry.h"
#include "host/core/types.h"
#include "host/interfaces/imagecodec_types.h"

struct StillBandBuffer {
    Handle handle = nullptr;
    uint8_t* bytes = nullptr;
    int32_t rows = 0;  // rows it holds
};

// Allocates (and locks) a buffer of `rows` rows of rowBytes bytes when none exists (at most as many rows as
// fit in 512 KB, at least one), halving the rows while the size would not fit in 32 bits or the
// allocation fails. kErrMemFull when not even one row can be had;
// an existing buffer is kept as it is.
VYStatus StillBandBufferMake(StillBandBuffer* b, int32_t rows, int64_t rowBytes);
void StillBandBufferDispose(StillBandBuffer* b);

// The mask row range: all zero (no limit) unless the parameters' mask is a region (neither null nor -1);
// then its bounds mapped through the inverse of the parameters' matrix, widened up and down by the integer
// part of the matrix's horizontal scale and kept inside [0, height].
Rect StillMaskRowRange(const CodecDecompressParams* p, int32_t height);

// The rows [*first, *last) of the band [start, stop) that the mask row range leaves (all of them for a
// range of all zero). False when none is left.
bool StillBandRows(const Rect& range, int32_t start, int32_t stop, int32_t width, int32_t* first,
                   int32_t* last);

// The destination of an image of width x height pixels of bitsPerPixel bits: the address of its row 0's
// first pixel (the destination rectangle's top-left corner) and the row bytes. The rectangle stays put
// while the bands move down it, so a band's rows are written at their own image rows. kErrParam when the
// image does not fit inside the pixel map (rows, columns and row bytes) or the map has no pixels.
struct StillDestination {
    uint8_t* row0 = nullptr;
    int32_t rowBytes = 0;
    uint8_t* Row(int32_t r) const { return row0 + static_cast<ptrdiff_t>(r) * rowBytes; }
};
VYStatus StillDestinationOf(const CodecDecompressParams* p, int32_t width, int32_t height, int bitsPerPixel,
                         StillDestination* d);
