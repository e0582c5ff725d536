/*
 * Stores the pixels of a decoded bitmap in a relocatable handle and reads colours back out of
 * them. PIInit or PICreate must set the fields before PIFree runs, because PIFree deletes whatever
 * pointers it finds. A reader brackets its work with LockBits and UnlockBits: pixels points into
 * the handle only between them, and both readers give transparent black while it is null.
 * GetRGBPixel and GetSSRGBPixel move the coordinates into range first and then go through Read,
 * which checks no bounds itself.
 */
#include "flash/bits/bitmap_core.h"

#include <cstring>

#include "flash/memory/chunk_alloc.h"
#include "flash/raster/pixels.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"

namespace flash {

int SBitmapBitsPerPixel(int format) {
    static constexpr int kBits[6] = {1, 2, 4, 8, 16, 32};
    return format >= 0 && format < 6 ? kBits[format] : 0;
}

int SBitmapCalcRowbytes(int format, int width) {
    switch (format) {
        // Adding 31 before the shift rounds up to whole 32-bit groups, and the mask drops the
        // leftover bytes: width 33 gives 64 >> 3 = 8 bytes, width 10 gives 41 >> 3 = 5, masked to
        // 4.
        case 0: return ((width + 31) >> 3) & ~3;
        case 1: return ((width + 15) >> 2) & ~3;
        case 2: return ((width + 7) >> 1) & ~3;
        case 3: return (width + 3) & ~3;
        case 4: return (2 * width + 3) & ~3;
        case 5: return 4 * width;
        default: return 0;
    }
}

int HasTransparent(const SColorTable* colors) {
    if (!colors || colors->n <= 0) return 0;
    const int n = colors->n > 256 ? 256 : colors->n;
    for (int i = 0; i < n; ++i) {
        if (ColorEntryAlpha(colors->colors[i]) < 255) return 1;
    }
    return 0;
}

void SBitmapCore::PIInit() {
    pixels = nullptr;
    colorTable = nullptr;
    pixelHandle = nullptr;
    lockCount = 0;
    transparent = 0;
}

// Ignores lockCount, so no reader may still be using pixels. The fields are cleared, which makes a
// second call harmless.
void SBitmapCore::PIFree() {
    delete colorTable;
    colorTable = nullptr;
    if (pixelHandle) DisposeHandle(pixelHandle);
    pixelHandle = nullptr;
    pixels = nullptr;
    lockCount = 0;
}

// Overwrites the table and handle fields without freeing them, so a bitmap in use needs PIFree
// first. A failure after the table is allocated leaves it owned here until PIFree.
int SBitmapCore::PICreate(int fmt, int w, int h, const SColorTable* colors, int purgeable) {
    pixels = nullptr;
    colorTable = nullptr;
    lockCount = 0;
    pixelHandle = nullptr;
    transparent = HasTransparent(colors);
    format = fmt;
    width = w;
    height = h;
    rowBytes = 0;
    // The product is taken in 64 bits so that large sizes cannot wrap past the cap.
    if (SBitmapBitsPerPixel(fmt) == 0 || w < 1 || h < 1 || int64_t{w} * h > kGWorldMaxPixels) return 0;
    rowBytes = SBitmapCalcRowbytes(fmt, w);
    if (fmt <= kVYBitmap8) {
        if (!colors) return 0;
        colorTable = new (std::nothrow) SColorTable{};
        if (!colorTable) {
            allocFailed.store(1);
            return 0;
        }
        const int n = colors->n < 0 ? 0 : colors->n > 256 ? 256 : colors->n;
        colorTable->n = n;
        std::memcpy(colorTable->colors, colors->colors, sizeof(uint32_t) * static_cast<size_t>(n));
    }
    // Temporary memory unless it seems low, then the main heap unless that seems low.
    const int64_t size = int64_t{rowBytes} * h;
    if (!TempMemSeemsLow(static_cast<long>(size))) pixelHandle = TempNewHandle(static_cast<Size>(size), nullptr);
    // Also reached when TempNewHandle itself returned null, so a failed temporary allocation still
    // gets its chance in the main heap.
    if (!pixelHandle && !AppMemSeemsLow(static_cast<long>(size))) pixelHandle = NewHandle(static_cast<Size>(size));
    if (!pixelHandle) {
        allocFailed.store(1);
        return 0;
    }
    // From here the Memory Manager may empty the handle whenever it is unlocked, so pixels must be
    // tested after each LockBits.
    if (purgeable) HPurge(pixelHandle);
    return 1;
}

void SBitmapCore::LockBits() {
    // Only the outermost lock touches the handle; nested calls just count.
    if (++lockCount != 1) return;
    if (pixelHandle) {
        HLock(pixelHandle);
        pixels = reinterpret_cast<uint8_t*>(*pixelHandle);  // null once purged
    } else {
        pixels = nullptr;
    }
}

void SBitmapCore::UnlockBits() {
    // A surplus unlock is ignored, keeping the count from going negative and upsetting the next
    // lock.
    if (lockCount <= 0) return;
    if (--lockCount != 0) return;
    if (pixelHandle) HUnlock(pixelHandle);
    pixels = nullptr;
}

namespace {

inline RGBI FromEntry(const SColorTable* t, uint32_t index) {
    if (!t || index >= static_cast<uint32_t>(t->n)) return RGBI{0, 0};
    const uint32_t e = t->colors[index];
    return MakeRGBI(ColorEntryRed(e), ColorEntryGreen(e), ColorEntryBlue(e), ColorEntryAlpha(e));
}

// The pixel at an in-range (x, y).
inline RGBI Read(const SBitmapCore& b, int32_t x, int32_t y) {
    const uint8_t* row = b.pixels + static_cast<ptrdiff_t>(b.rowBytes) * y;
    switch (b.format) {
        case kVYBitmap1:
        case kVYBitmap2:
        case kVYBitmap4:
        case kVYBitmap8: {
            const int s = 3 - b.format;  // pixels a byte: 1 << s
            const int bits = 1 << b.format;
            // The leftmost pixel sits in the high bits. For 4 bits and x = 5: s = 1, the byte is
            // row[2], and shift = 8 - 4 - 1 * 4 = 0 picks its low half.
            const int shift = 8 - bits - (x & ((1 << s) - 1)) * bits;
            return FromEntry(b.colorTable, static_cast<uint32_t>(row[x >> s] >> shift) & ((1u << bits) - 1));
        }
        case kVYBitmap16: {
            // Stored high byte first whatever the processor's order; the top bit is ignored and
            // the pixel is opaque.
            const uint32_t v = uint32_t{row[2 * x]} << 8 | row[2 * x + 1];
            return MakeRGBI(pix16Expand[v >> 10 & 31], pix16Expand[v >> 5 & 31], pix16Expand[v & 31], 255);
        }
        default: {
            const uint8_t* p = row + 4 * x;
            return MakeRGBI(p[1], p[2], p[3], p[0]);
        }
    }
}

}  // namespace

void SBitmapCore::GetRGBPixel(int32_t x, int32_t y, RGBI* out) const {
    if (!pixels || width < 1 || height < 1) {
        *out = RGBI{0, 0};
        return;
    }
    x = x < 0 ? 0 : x >= width ? width - 1 : x;
    y = y < 0 ? 0 : y >= height ? height - 1 : y;
    *out = Read(*this, x, y);
}

void SBitmapCore::GetSSRGBPixel(int32_t x, int32_t y, RGBI* out) const {
    if (!pixels || width < 1 || height < 1) {
        *out = RGBI{0, 0};
        return;
    }
    int32_t x0 = x >> 16, y0 = y >> 16;
    // The top three fraction bits give the eighths: x = 0x14000 (1.25) has x0 = 1 and fx = 2.
    const int fx = (x >> 13) & 7, fy = (y >> 13) & 7;
    const uint8_t* w = PixCoverage[fx * 8 + fy];
    uint32_t w00 = w[0], w10 = w[1], w01 = w[2], w11 = w[3];
    if (width == 1) {  // one column: all the weight on it
        x0 = 0;
        w00 += w10, w01 += w11, w10 = w11 = 0;
    } else if (x0 < 0) {
        x0 = 0;
        w00 += w10, w01 += w11, w10 = w11 = 0;
    } else if (x0 >= width - 1) {
        // Steps back one column so that x1 is still the last one, and moves the left weights onto
        // it: with width 10 and x0 = 9, columns 8 and 9 are read and only 9 counts.
        x0 = width - 2;
        w10 += w00, w11 += w01, w00 = w01 = 0;
    }
    // Rows fold the weights already folded by column, so beyond a corner the whole weight lands on
    // one pixel.
    if (height == 1) {
        y0 = 0;
        w00 += w01, w10 += w11, w01 = w11 = 0;
    } else if (y0 < 0) {
        y0 = 0;
        w00 += w01, w10 += w11, w01 = w11 = 0;
    } else if (y0 >= height - 1) {
        y0 = height - 2;
        w01 += w00, w11 += w10, w00 = w10 = 0;
    }
    const int32_t x1 = width == 1 ? 0 : x0 + 1, y1 = height == 1 ? 0 : y0 + 1;
    const RGBI p00 = Read(*this, x0, y0), p10 = Read(*this, x1, y0), p01 = Read(*this, x0, y1),
               p11 = Read(*this, x1, y1);
    // Two components a word: the weights total 8, so each lane stays below 2^11.
    const uint32_t bg = p00.blueGreen * w00 + p10.blueGreen * w10 + p01.blueGreen * w01 + p11.blueGreen * w11;
    const uint32_t ra = p00.redAlpha * w00 + p10.redAlpha * w10 + p01.redAlpha * w01 + p11.redAlpha * w11;
    *out = RGBI{(bg >> 3) & kVYLaneMask, (ra >> 3) & kVYLaneMask};
}

}  // namespace flash
