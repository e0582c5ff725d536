// Decoded bitmaps: the pixels of one bitmap character (1, 2, 4, 8 bits indexed, 16 bits 5-5-5 or
// 32 bits A, R, G, B), in a main-heap handle that may be made purgeable. Users lock the pixels
// around every access (null pixels for a purged handle: the decoder rebuilds them). Two readers
// serve bitmap fills: a point read clamped to the edges and a smoothed 2 x 2 read with eighth-step
// weights.
#pragma once

#include <cstdint>

#include "flash/bits/color_table.h"
#include "flash/raster/rgb.h"
#include "host/core/types.h"

namespace flash {

// Formats 0..5: 1, 2, 4, 8, 16, 32 bits per pixel.
constexpr int kVYBitmap1 = 0;
constexpr int kVYBitmap2 = 1;
constexpr int kVYBitmap4 = 2;
constexpr int kVYBitmap8 = 3;
constexpr int kVYBitmap16 = 4;
constexpr int kVYBitmap32 = 5;

int SBitmapBitsPerPixel(int format);          // 0 for an unknown format
int SBitmapCalcRowbytes(int format, int width);  // rows a multiple of 4 bytes; 0 for an unknown format
// 1 when any of the first n entries has alpha below 255; 0 for null or an empty table.
int HasTransparent(const SColorTable* colors);

struct SBitmapCore {
    uint8_t* pixels;          // the first row while locked, else null
    SColorTable* colorTable;  // owned copy for formats 0-3
    int32_t format;
    int32_t width;
    int32_t height;
    int32_t rowBytes;
    int32_t lockCount;
    int32_t transparent;
    Handle pixelHandle;

    void PIInit();
    void PIFree();
    // 1 when the pixels have their handle. Refused (0): an unknown format, a size below 1 or above
    // the host's world cap, formats 0-3 without a table. The table copy is cleared first, so an
    // index at or past its count reads transparent black.
    int PICreate(int format, int width, int height, const SColorTable* colors, int purgeable);
    void LockBits();
    void UnlockBits();
    // Clamped to the bitmap; the pixels must be locked (transparent black otherwise).
    void GetRGBPixel(int32_t x, int32_t y, RGBI* out) const;
    // Bilinear at a 16.16 position with eighth-step weights folded at the edges; a bitmap one
    // pixel wide or high puts all the weight on the column or row that exists.
    void GetSSRGBPixel(int32_t x, int32_t y, RGBI* out) const;
};

}  // namespace flash
