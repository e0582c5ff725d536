// The gamma and clamp tables the scalar pixel output maps every sample through, and the
// vertical three-tap filter that deinterlaces a finished picture.
#include <cmath>
#include <cstring>

#include "codecs/image/dv/dv_decode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Fills both tables with kDVPinGuard extra entries on each side, so a sample that overshoots 0 to
// 255 by no more than that is clamped by the lookup itself, without a compare. The aliases point
// at entry 0, which makes negative indexes down to -kDVPinGuard valid.
void DVBuildGammaTables(DVCDecoGlobals* g) {
    const float e = static_cast<float>(g->fxGammaExponent) / 65536.0f;
    UInt8* y = g->pinTableYArray + kDVPinGuard;
    for (int i = 0; i < 256; ++i) {
        const float x = static_cast<float>(i - 16) / 219.0f;
        // The curve works on video-range luma, where 16 is 0.0 and 235 is 1.0, so 235 maps to
        // itself for any exponent. Below black the power is taken of a positive number and
        // negated, because pow of a negative base with a fractional exponent is NaN. With exponent
        // 1 this branch gives back x.
        const float curve = x >= 0 ? std::pow(x, e) : -0.25f * std::pow(-4.0f * x, e);
        const float v = 219.0f * curve + 16.0f;
        // Adding 0.5 rounds to nearest: with exponent 0.5, i = 71 gives about 125.75 and stores
        // 126. The limits keep 0 and 255 out of the luma output.
        y[i] = v < 1.0f ? 1 : v > 254.0f ? 254 : static_cast<UInt8>(v + 0.5f);
    }
    std::memset(g->pinTableYArray, 1, kDVPinGuard);
    std::memset(y + 256, 254, kDVPinGuard);
    UInt8* c = g->pinTableCArray + kDVPinGuard;
    // Chroma takes no gamma; its table is an identity whose guards only clamp to 0 and 255.
    for (int i = 0; i < 256; ++i) c[i] = static_cast<UInt8>(i);
    std::memset(g->pinTableCArray, 0, kDVPinGuard);
    std::memset(c + 256, 255, kDVPinGuard);
    std::memcpy(g->vectorGammaTable, y, 256);
    g->pinTableYAlias = y;
    g->pinTableCAlias = c;
}

// Moves the luma table down by 16 so that black becomes 0. It needs a table made by
// DVBuildGammaTables and leaves vectorGammaTable unshifted.
void DVShiftGammaTableForR408(DVCDecoGlobals* g) {
    UInt8* y = g->pinTableYArray + kDVPinGuard;
    // The first upper guard entry doubles as the marker: the build writes 254 there and the shift
    // writes 239. Without this test a second call would subtract 16 again, and after a rebuild the
    // shift has to be applied anew.
    if (y[256] == 239) return;
    for (int i = 0; i < 256; ++i) y[i] = y[i] > 16 ? static_cast<UInt8>(y[i] - 16) : 0;
    std::memset(g->pinTableYArray, 0, kDVPinGuard);
    std::memset(y + 256, 239, kDVPinGuard);
}

Fixed DVGammaLevel(Fixed sourceGamma, Fixed destinationGamma) {
    constexpr SInt64 kLow = 0x4000, kHigh = 0x40000;
    if (destinationGamma == 0) return static_cast<Fixed>(kHigh);
    const SInt64 q = (static_cast<SInt64>(sourceGamma) << 16) / destinationGamma;
    return static_cast<Fixed>(q < kLow ? kLow : q > kHigh ? kHigh : q);
}

// ---- Deinterlace ---------------------------------------------------------------------------

namespace {

// Per byte: floor(above / 4) + floor(line / 2) + floor(below / 4), four bytes in a word;
// the bytes of `keep` (alpha) are left out and put back unchanged.
inline UInt32 Filter3(UInt32 above, UInt32 line, UInt32 below, UInt32 keep) {
    // Clearing the low bits before each shift stops them from sliding into the byte below. The
    // largest sum is 63 + 127 + 63 = 253, so no byte carries into the next. Rounding down can lose
    // up to 2: three lines of 235 give 58 + 117 + 58 = 233.
    const UInt32 sum = ((above & 0xFCFCFCFCu) >> 2) + ((line & 0xFEFEFEFEu) >> 1) + ((below & 0xFCFCFCFCu) >> 2);
    return (sum & ~keep) | (line & keep);
}

// Memory-order masks of the alpha bytes in a 4-byte word.
UInt32 AlphaMask(int alphaByte) {
    if (alphaByte < 0) return 0;
    UInt8 b[4] = {0, 0, 0, 0};
    b[alphaByte] = 0xFF;
    UInt32 m;
    // Copying bytes instead of shifting a constant makes the mask match words loaded with memcpy
    // on either byte order.
    std::memcpy(&m, b, 4);
    return m;
}

void ScalarFilter(int height, int width, UInt8* base, ptrdiff_t rowBytes, int bytesPerPixel, int alphaByte) {
    if (height <= 0 || width <= 0) return;
    // A column is 16 bytes, that is 8 pixels of 2 bytes or 4 pixels of 4. Pixels after the last
    // whole column are not touched.
    const int columns = bytesPerPixel == 2 ? width / 8 : width / 4;
    const UInt32 keep = AlphaMask(alphaByte);
    for (int col = 0; col < columns; ++col) {
        UInt8* p = base + 16 * col;
        for (int w = 0; w < 4; ++w) {
            UInt8* q = p + 4 * w;
            UInt32 prev, cur, next;
            std::memcpy(&cur, q, 4);
            // The filter works in place, so prev and cur hold the unfiltered lines; reading the
            // line above from the picture would feed filtered data back in. The top line stands in
            // for the line above it, and the bottom line for the one below.
            prev = cur;
            for (int y = 0; y < height; ++y) {
                if (y + 1 < height)
                    std::memcpy(&next, q + (y + 1) * rowBytes, 4);
                else
                    next = cur;
                const UInt32 out = Filter3(prev, cur, next, keep);
                std::memcpy(q + y * rowBytes, &out, 4);
                prev = cur;
                cur = next;
            }
        }
    }
}

#if defined(__SSE2__)
// The plain filter's bytes sixteen at a time: floor(above / 4) + floor(line / 2) + floor(below / 4) per
// byte (at most 253, so the byte sums do not carry); the alpha bytes of the line put back.
void VectorFilter(int height, int width, UInt8* base, ptrdiff_t rowBytes, int bytesPerPixel, int alphaByte) {
    if (height <= 0 || width <= 0) return;
    const int columns = bytesPerPixel == 2 ? width / 8 : width / 4;
    alignas(16) UInt8 maskBytes[16] = {};
    if (alphaByte >= 0)
        for (int i = alphaByte; i < 16; i += 4) maskBytes[i] = 0xFF;
    const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(maskBytes));
    // There is no byte shift in SSE2, so the 16-bit shifts below pull bits of the upper byte into
    // the lower one; these masks remove them, leaving six or seven bits per byte.
    const __m128i quarter = _mm_set1_epi8(0x3F), half = _mm_set1_epi8(0x7F);
    for (int col = 0; col < columns; ++col) {
        UInt8* p = base + 16 * col;
        __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i prev = cur;
        for (int y = 0; y < height; ++y) {
            const __m128i next =
                y + 1 < height ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + (y + 1) * rowBytes)) : cur;
            __m128i out = _mm_add_epi8(_mm_add_epi8(_mm_and_si128(_mm_srli_epi16(prev, 2), quarter),
                                                    _mm_and_si128(_mm_srli_epi16(cur, 1), half)),
                                       _mm_and_si128(_mm_srli_epi16(next, 2), quarter));
            out = _mm_or_si128(_mm_andnot_si128(keep, out), _mm_and_si128(keep, cur));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + y * rowBytes), out);
            prev = cur;
            cur = next;
        }
    }
}
#else
// Byte-by-byte form for builds without SSE2, with the same columns, edge lines and rounding as the
// other two filters, so the choice of filter does not change the picture.
void VectorFilter(int height, int width, UInt8* base, ptrdiff_t rowBytes, int bytesPerPixel, int alphaByte) {
    if (height <= 0 || width <= 0) return;
    const int columns = bytesPerPixel == 2 ? width / 8 : width / 4;
    auto filter = [](int above, int line, int below) { return (above >> 2) + (line >> 1) + (below >> 2); };
    for (int col = 0; col < columns; ++col) {
        UInt8* p = base + 16 * col;
        UInt8 prev[16], cur[16], next[16];
        std::memcpy(cur, p, 16);
        std::memcpy(prev, cur, 16);
        for (int y = 0; y < height; ++y) {
            if (y + 1 < height)
                std::memcpy(next, p + (y + 1) * rowBytes, 16);
            else
                std::memcpy(next, cur, 16);
            for (int i = 0; i < 16; ++i)
                p[y * rowBytes + i] = (alphaByte >= 0 && i % 4 == alphaByte)
                                          ? cur[i]
                                          : static_cast<UInt8>(filter(prev[i], cur[i], next[i]));
            std::memcpy(prev, cur, 16);
            std::memcpy(cur, next, 16);
        }
    }
}
#endif

}  // namespace

void deinterlace_3_tap_column_2vuy_scalar(int height, int width, UInt8* base, ptrdiff_t rowBytes) {
    ScalarFilter(height, width, base, rowBytes, 2, -1);
}
// Byte 3 of each pixel is kept as it was; in the r408 variant below it is byte 0.
void deinterlace_3_tap_column_v408_scalar(int height, int width, UInt8* base, ptrdiff_t rowBytes) {
    ScalarFilter(height, width, base, rowBytes, 4, 3);
}
void deinterlace_3_tap_column_r408_scalar(int height, int width, UInt8* base, ptrdiff_t rowBytes) {
    ScalarFilter(height, width, base, rowBytes, 4, 0);
}
void deinterlace_3_tap_8columns_2vuy_altivec(int height, int width, UInt8* base, ptrdiff_t rowBytes) {
    VectorFilter(height, width, base, rowBytes, 2, -1);
}
void deinterlace_3_tap_8columns_v408_altivec(int height, int width, UInt8* base, ptrdiff_t rowBytes) {
    VectorFilter(height, width, base, rowBytes, 4, 3);
}
void deinterlace_3_tap_8columns_r408_altivec(int height, int width, UInt8* base, ptrdiff_t rowBytes) {
    VectorFilter(height, width, base, rowBytes, 4, 0);
}

// Filters the picture in place, so each call softens it again. A format not named here is left
// unchanged.
void DVDeinterlace(OSType format, bool vector, int height, int width, UInt8* base, ptrdiff_t rowBytes) {
    // The vector path needs a 16-byte aligned base and row step and a width in multiples of 8;
    // otherwise the scalar filter runs even if `vector` is set. A 720-pixel 2vuy row of 1440 bytes
    // meets the last two conditions.
    const bool useVector = vector && (reinterpret_cast<uintptr_t>(base) % 16) == 0 && rowBytes % 16 == 0 &&
                           width % 8 == 0;
    if (format == kDV2vuyFormat || format == kDVyuvsFormat) {
        (useVector ? deinterlace_3_tap_8columns_2vuy_altivec : deinterlace_3_tap_column_2vuy_scalar)(height, width,
                                                                                                   base, rowBytes);
    } else if (format == kDVv408Format) {
        (useVector ? deinterlace_3_tap_8columns_v408_altivec : deinterlace_3_tap_column_v408_scalar)(height, width,
                                                                                                   base, rowBytes);
    } else if (format == kDVr408Format) {
        (useVector ? deinterlace_3_tap_8columns_r408_altivec : deinterlace_3_tap_column_r408_scalar)(height, width,
                                                                                                   base, rowBytes);
    }
}
