// The Photoshop decompressor's output routines: planar samples to destination pixels, straight or
// composited over the destination's pixels, and the CMYK and deep formats.
#include <algorithm>
#include <cstring>

#include "codecs/image/common/pixel_words.h"
#include "codecs/image/photoshop/photoshop_decompress_routines.h"

namespace {

// The destination's current pixel and the source's components: alpha 255 writes opaquely, 0 leaves the
// pixel, anything else blends each component through `mix`.
template <typename Mix>
void Composite(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width, int32_t rows,
               Mix mix) {
    // Only the destination has padding: the planes are read as width samples a row with nothing
    // between rows, while dst also skips gap bytes after each row. With 10 pixels in 48-byte rows,
    // gap is 48 - 40 = 8. All four planes are read, so the alpha plane must be present here.
    const uint8_t *r = planes[0], *g = planes[1], *b = planes[2], *a = planes[3];
    for (int32_t y = 0; y < rows; ++y, dst += gap) {
        for (int32_t x = 0; x < width; ++x, dst += 4, ++r, ++g, ++b, ++a) {
            const uint32_t alpha = *a;
            if (alpha == 255) {
                // An opaque pixel is written without reading the destination first.
                StorePixelBE32(dst, 0xFF000000u | uint32_t{*r} << 16 | uint32_t{*g} << 8 | *b);
            } else if (alpha != 0) {
                // The destination's own alpha byte is ignored and the result is stored opaque. The
                // mixed components are shifted into place unmasked, so mix must return at most
                // 255, or one component would run into its neighbour.
                const uint32_t d = LoadPixelBE32(dst);
                const uint32_t R = mix(*r, (d >> 16) & 0xFF, alpha), G = mix(*g, (d >> 8) & 0xFF, alpha),
                               B = mix(*b, d & 0xFF, alpha);
                StorePixelBE32(dst, 0xFF000000u | R << 16 | G << 8 | B);
            }
        }
    }
}

}  // namespace

void outputPixelsCopy8(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width,
                       int32_t rows) {
    // Just planes[0] is read. The row copy does not move dst, so the step is width plus gap,
    // unlike the per-pixel loops, which add gap alone.
    const uint8_t* s = planes[0];
    for (int32_t y = 0; y < rows; ++y, dst += width + gap, s += width)
        std::memcpy(dst, s, static_cast<size_t>(width));
}

void outputPixelsCopy32(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width,
                        int32_t rows) {
    const uint8_t *r = planes[0], *g = planes[1], *b = planes[2], *a = planes[3];
    for (int32_t y = 0; y < rows; ++y, dst += gap) {
        // Alpha is optional here: with a null fourth plane each pixel gets alpha 0xFF.
        if (a) {
            for (int32_t x = 0; x < width; ++x, dst += 4)
                StorePixelBE32(dst, uint32_t{*a++} << 24 | uint32_t{*r++} << 16 | uint32_t{*g++} << 8 | *b++);
        } else {
            for (int32_t x = 0; x < width; ++x, dst += 4)
                StorePixelBE32(dst, 0xFF000000u | uint32_t{*r++} << 16 | uint32_t{*g++} << 8 | *b++);
        }
    }
}

void outputPixelsStraightAlpha32(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width,
                                 int32_t rows) {
    // The two weights add up to 255, so the result cannot pass 255. With c 200, d 100 and a 128:
    // (25600 + 12700) / 255 = 150.
    Composite(planes, dst, gap, width, rows,
              [](uint32_t c, uint32_t d, uint32_t a) { return (c * a + d * (255 - a)) / 255; });
}

void outputPixelsPreWhiteAlpha32(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width,
                                 int32_t rows) {
    // A colour premultiplied over white already holds 255 - a of white, which is taken off before
    // the destination's share is added. With c 200, d 100 and a 128, i is 127 and the result (73 *
    // 255 + 12700) / 255 = 122. A component below i counts as 0, since the unsigned subtraction
    // would wrap. No upper clamp is needed: c - i is at most a, so the sum stays within 255.
    Composite(planes, dst, gap, width, rows, [](uint32_t c, uint32_t d, uint32_t a) {
        const uint32_t i = 255 - a;
        return ((c > i ? c - i : 0) * 255 + d * i) / 255;
    });
}

void outputPixelsPreBlackAlpha32(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width,
                                 int32_t rows) {
    // A component above its alpha is no premultiplied colour: the sum is held at 255 rather than spilling
    // into the next component.
    Composite(planes, dst, gap, width, rows, [](uint32_t c, uint32_t d, uint32_t a) {
        // The colour is already multiplied by its alpha, so only the destination is weighted. With
        // c 100, d 100 and a 128: (25500 + 12700) / 255 = 149. With c and d both 255 the quotient
        // is 382, held at 255.
        return std::min<uint32_t>(255, (c * 255 + d * (255 - a)) / 255);
    });
}

void outputPixelsCopyCMYK(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width,
                          int32_t rows) {
    const uint8_t *c = planes[0], *m = planes[1], *y = planes[2], *k = planes[3];
    for (int32_t row = 0; row < rows; ++row, dst += gap)
        for (int32_t x = 0; x < width; ++x, dst += 4) {
            // Each sample is complemented, so a stored 255 becomes 0 and a stored 0 becomes 255.
            dst[0] = static_cast<uint8_t>(255 - *c++);
            dst[1] = static_cast<uint8_t>(255 - *m++);
            dst[2] = static_cast<uint8_t>(255 - *y++);
            dst[3] = static_cast<uint8_t>(255 - *k++);
        }
}

void outputPixelsCopy64ARGB(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width,
                            int32_t rows) {
    // Samples are two bytes wide and are moved as bytes, so their byte order in the planes is
    // kept. Alpha is the fourth plane but the first component of the destination pixel, and it
    // must be present.
    const uint8_t *r = planes[0], *g = planes[1], *b = planes[2], *a = planes[3];
    for (int32_t y = 0; y < rows; ++y, dst += gap)
        for (int32_t x = 0; x < width; ++x, dst += 8, r += 2, g += 2, b += 2, a += 2) {
            std::memcpy(dst, a, 2);
            std::memcpy(dst + 2, r, 2);
            std::memcpy(dst + 4, g, 2);
            std::memcpy(dst + 6, b, 2);
        }
}

void outputPixelsCopy48RGB(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width,
                           int32_t rows) {
    // Pixels are six bytes with no alpha, and planes[3] is never looked at.
    const uint8_t *r = planes[0], *g = planes[1], *b = planes[2];
    for (int32_t y = 0; y < rows; ++y, dst += gap)
        for (int32_t x = 0; x < width; ++x, dst += 6, r += 2, g += 2, b += 2) {
            std::memcpy(dst, r, 2);
            std::memcpy(dst + 2, g, 2);
            std::memcpy(dst + 4, b, 2);
        }
}

void outputPixelsCopy16Gray(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width,
                            int32_t rows) {
    const uint8_t* s = planes[0];
    // gap is in bytes, not samples, so it is added to the doubled width.
    for (int32_t y = 0; y < rows; ++y, dst += 2 * static_cast<ptrdiff_t>(width) + gap, s += 2 * width)
        std::memcpy(dst, s, 2 * static_cast<size_t>(width));
}

void outputPixelsCopy32AlphaGray(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width,
                                 int32_t rows) {
    // The plane order differs from the colour routines: alpha is planes[0] and grey planes[1].
    const uint8_t *alpha = planes[0], *grey = planes[1];
    for (int32_t y = 0; y < rows; ++y, dst += gap)
        for (int32_t x = 0; x < width; ++x, dst += 4, alpha += 2, grey += 2) {
            std::memcpy(dst, alpha, 2);
            std::memcpy(dst + 2, grey, 2);
        }
}
