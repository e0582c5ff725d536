// What the blitters ('blit') share: a bound source, the destination, the offered formats of Preflight,
// SetDest, SetSource through the target's format request, and the checks of a source before a frame
// reads it.
#pragma once

#include <cstdint>

#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

// A source: its current data and row bytes (loaded at render time) and the data source bound.
struct BlitterSource {
    Ptr data;
    int32_t rowBytes;
    CDSequenceDataSource* source;
};

struct BlitterDestination {
    Ptr pointer;  // the destination rectangle's top-left pixel
    int32_t rowBytes;
    int32_t height;
    int32_t width;
    OSType format;  // the pixel map's format, or its pixel size when that is 0
};

// The destination format's bytes a pixel (2 for 16, 4 for 32, 1 for 8 and 40), 0 for formats the
// blitters do not draw.
int32_t BlitterBytesPerPixel(OSType format);

// Preflight: the list offered into pixelTypes (the destination's own format when it is among `drawn`,
// else `otherwise`, n formats), stored as the parameters' wanted destination types; the wanted pixel
// size cleared; width and height of the destination rectangle kept.
void BlitterPreflightOffer(CodecDecompressParams* p, Handle pixelTypes, const OSType* drawn, int drawnCount,
                           const OSType* otherwise, int otherwiseCount, BlitterDestination* d);

// SetDest: format, row bytes and the address of the rectangle's top-left pixel.
VYStatus BlitterSetDestination(BlitterDestination* d, const PixMap* pm, const Rect* r);

// SetSource: a null record unbinds; otherwise the source is asked for in `format` at the destination's
// size through the target and bound on success (a failure unbinds it and is returned).
VYStatus BlitterBindSource(ComponentInstance target, BlitterSource* s, EffectSourceRecord* record, OSType format,
                           const BlitterDestination& d);

// Loads a bound source's data for a frame: its row bytes are its data size divided by the height. False
// for an unbound source, a height below 1, no data, or data shorter than the rows need (width x bytes a
// pixel each, the last row included).
bool BlitterLoadSource(BlitterSource* s, int32_t height, int32_t width, int32_t bytesPerPixel);
