// Colour icons from 'cicn' resources: the icon's pixels with their colour table, the mask that
// says where the icon is drawn, and its one-bit image, each kept in a world of its own.
//
// The stored 'cicn' form (big-endian): a 50-byte pixel map record (row bytes at 4 with the top bit
// set, bounds at 6, pixel size at 32), two 14-byte bit map records (mask, then the one-bit image:
// row bytes at 4, bounds at 6), a 4-byte placeholder, the mask's rows, the one-bit image's rows,
// the colour table (seed u32, flags u16, count - 1 i16, then count entries of value i16 and red,
// green and blue u16) and the pixels' rows. Every size is checked against the bytes there are.
#pragma once

#include <cstddef>

#include "host/core/types.h"
#include "host/graphics/graphics.h"

inline constexpr OSType kColorIconResourceType = 0x6369636E;  // 'cicn'
// The largest side of an icon taken from stored bytes.
inline constexpr SInt16 kColorIconMaxSide = 256;

// Our own record (native). Bounds are the icon's frame moved to (0, 0); the worlds share them.
struct CIcon {
    Rect bounds;
    GWorldPtr pixels;  // the colour image at its stored depth and colour table
    GWorldPtr mask;    // 1 bit a pixel: set (black) where the icon is drawn
    GWorldPtr bitmap;  // 1 bit a pixel: the image for one-bit screens; null when the icon has none
};
using CIconPtr = CIcon*;
using CIconHandle = CIcon**;

// The icon of that ID in the current resource chain, null (PWError kErrResNotFound, or the
// parse's status) when there is none or it cannot be read.
CIconHandle GetCIcon(SInt16 iconID);
// An icon from stored bytes: kErrFormatUnsupported for a damaged or truncated
// form or a depth other than 1, 2, 4 or 8; kErrParam for no bytes; kErrMemFull.
VYStatus VYNewCIconFromData(const void* data, size_t size, CIconHandle* icon);
// Draws the icon into r of the current port through its mask (scaled, nearest pixel, when r is
// not the icon's size), within the port's clip and visible regions.
void PlotCIcon(const Rect* r, CIconHandle icon);
void DisposeCIcon(CIconHandle icon);  // null passes
