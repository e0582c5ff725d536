// Output through scratch memory (PixOut_Misaligned) and the copies of a decoded picture from the
// intermediate buffer to the destination, plain and converting '2vuy' to 'v408' or 'r408'.
#include <cstring>

#include "codecs/image/dv/dv_decode.h"
#include "codecs/image/dv/dv_decompressor_routines.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The scratch areas in PixOut_Misaligned are spaced by this amount. As a multiple of 128 it gives
// all five areas the same alignment as the first.
constexpr int kAreaBytes = 1024;  // the largest macroblock output: 32 x 8 or 16 x 16 pixels of 4 bytes

// Bits 24 to 28 of the control word hold the line width in units of 16 bytes, and bits 16 to 23
// the line count. Shifting by 20 multiplies the units by 16, and the mask drops the high half of
// the line count. The word 0x08080000 gives 0x80, or 128 bytes, and 8 lines, which fill one area
// of 1024 bytes.
inline ptrdiff_t WidthOf(UInt32 word) { return static_cast<ptrdiff_t>((word >> 20) & 0x1F0); }
inline int LinesOf(UInt32 word) { return static_cast<int>((word >> 16) & 0xFF); }

// One line of `width` bytes (16, 32, 64 or 128) from scratch to the destination: 8-byte moves when the
// destination starts on an 8-byte boundary, else a 4-byte move, 8-byte moves and a final 4-byte move.
inline void MoveLine(UInt8* dst, const UInt8* src, ptrdiff_t width) {
    ptrdiff_t at = 0;
    ptrdiff_t end = width;
    // With a start 4 bytes past a boundary, the first 4-byte move brings the rest onto 8-byte
    // boundaries. A width of 16 then splits into 4, 8 and 4 bytes. The middle part is width - 8, a
    // multiple of 8, so the loop stops exactly at `end`.
    if (reinterpret_cast<uintptr_t>(dst) % 8 != 0) {
        std::memcpy(dst, src, 4);
        at = 4;
        end = width - 4;
    }
    for (; at < end; at += 8)
        std::memcpy(dst + at, src + at, 8);
    if (end != width) std::memcpy(dst + end, src + end, 4);
}

}  // namespace

// Redirects the five macroblocks into scratch memory, runs the aligned kernel there, then copies
// the lines out and puts the destinations back.
void PixOut_Misaligned(DVDecoSegmentContext* ctx) {
    // The spare 128 bytes leave room for the skew, which moves all the areas by the same 0 or 4
    // bytes.
    alignas(128) UInt8 scratch[5 * kAreaBytes + 128];
    UInt8* areas = scratch + ctx->misalignmentSkew;
    UInt8* saved[5];
    ptrdiff_t savedRowBytes[5];
    const ptrdiff_t width = WidthOf(ctx->DSS_0123);
    for (int i = 0; i < 5; ++i) {
        DVMacroblockInfo& mb = ctx->mb[i];
        saved[i] = mb.pixelPtr;
        savedRowBytes[i] = mb.rowBytes;
        UInt8* area = areas + i * kAreaBytes;
        mb.pixelPtr = area;
        if (i < 4 || ctx->DSS_4 == ctx->DSS_0123) {
            // The second half lies beside the first: with 128-byte lines it starts 64 bytes into
            // the area.
            mb.pixelPtr_23 = area + width / 2;
            mb.rowBytes = width;
        } else {
            // The right-edge 16 x 16 macroblock of 4:1:1: its second half just below the first.
            const ptrdiff_t own = WidthOf(ctx->DSS_4);
            // With 64-byte lines and a height shift of 3, the second half starts at 64 << 3 = 512,
            // after the first eight lines.
            mb.pixelPtr_23 = area + (own << ctx->heightShift);
            mb.rowBytes = own;
        }
    }
    // This must be the aligned routine: pixOutProcPtr may hold PixOut_Misaligned itself, and
    // calling that would recurse.
    ctx->pixOutAlignedProcPtr(ctx);
    for (int i = 0; i < 5; ++i) {
        const UInt32 word = i == 4 ? ctx->DSS_4 : ctx->DSS_0123;
        const ptrdiff_t w = WidthOf(word);
        const int lines = LinesOf(word);
        const UInt8* area = areas + i * kAreaBytes;
        // Scratch lines are packed `w` bytes apart, while destination lines keep their own row
        // bytes, so bytes between the macroblock and its neighbours are not touched.
        for (int y = 0; y < lines; ++y)
            MoveLine(saved[i] + y * savedRowBytes[i], area + y * w, w);
        ctx->mb[i].pixelPtr = saved[i];
        ctx->mb[i].rowBytes = savedRowBytes[i];
    }
}

namespace {

template <int kUnit>
void CopyRect(const UInt8* src, UInt8* dst, int rows, ptrdiff_t rowBytes, ptrdiff_t srcRowBytes,
              ptrdiff_t dstRowBytes) {
    // `rowBytes` is the number of bytes copied per row and the other two are the steps between
    // rows, so row padding is neither read nor written. With units of 16, a row of 20 bytes takes
    // one move and a 4-byte tail. The memcpy calls need no alignment, but the two rectangles must
    // not overlap.
    for (int y = 0; y < rows; ++y) {
        ptrdiff_t x = 0;
        for (; x + kUnit <= rowBytes; x += kUnit)
            std::memcpy(dst + x, src + x, kUnit);
        if (x < rowBytes) std::memcpy(dst + x, src + x, static_cast<size_t>(rowBytes - x));  // a narrow picture's tail
        src += srcRowBytes;
        dst += dstRowBytes;
    }
}

// Each '2vuy' unit Cb Y0 Cr Y1 as two 4-byte pixels.
template <bool kR408>
void Convert(const UInt8* src, UInt8* dst, int rows, ptrdiff_t rowBytes, ptrdiff_t srcRowBytes,
             ptrdiff_t dstRowBytes) {
    // `rowBytes` counts source bytes, and each row writes twice as many. One to three bytes left
    // at the end of a row are not converted, because they make no whole unit.
    for (int r = 0; r < rows; ++r) {
        for (ptrdiff_t x = 0; x + 4 <= rowBytes; x += 4) {
            const UInt8 cb = src[x], y0 = src[x + 1], cr = src[x + 2], y1 = src[x + 3];
            UInt8* d = dst + 2 * x;
            if constexpr (kR408) {
                // Both pixels take the same chroma, with no interpolation. Luma is lowered by 16
                // and stops at 0: 235 becomes 219, and 10 becomes 0 instead of wrapping round.
                const UInt8 p[8] = {255, static_cast<UInt8>(y0 > 16 ? y0 - 16 : 0), cb, cr,
                                    255, static_cast<UInt8>(y1 > 16 ? y1 - 16 : 0), cb, cr};
                std::memcpy(d, p, 8);
            } else {
                const UInt8 p[8] = {cb, y0, cr, 235, cb, y1, cr, 235};
                std::memcpy(d, p, 8);
            }
        }
        src += srcRowBytes;
        dst += dstRowBytes;
    }
}

#if defined(__SSE2__)
// Four '2vuy' units (eight pixels) a step, as 32-bit words w = Cb | Y0 << 8 | Cr << 16 | Y1 << 24.
template <bool kR408>
void ConvertVector(const UInt8* src, UInt8* dst, int rows, ptrdiff_t rowBytes, ptrdiff_t srcRowBytes,
                   ptrdiff_t dstRowBytes) {
    const __m128i byte0 = _mm_set1_epi32(0xFF), byte1 = _mm_set1_epi32(0xFF00), byte2 = _mm_set1_epi32(0xFF0000);
    // In little-endian order each 16-bit lane holds the bytes 0 and 16, so the subtraction touches
    // only the luma bytes and leaves Cb and Cr as they are.
    const __m128i lumaSixteen = _mm_set1_epi16(0x1000);
    for (int r = 0; r < rows; ++r) {
        ptrdiff_t x = 0;
        for (; x + 16 <= rowBytes; x += 16) {
            __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
            __m128i even, odd;
            if constexpr (kR408) {
                w = _mm_subs_epu8(w, lumaSixteen);  // Y - 16, never below 0
                // The output word is 255, Y, Cb, Cr from the lowest byte up, so Cb moves from bit
                // 0 to bit 16 and Cr from bit 16 to bit 24.
                const __m128i chroma = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(w, byte0), 16),
                                                    _mm_slli_epi32(_mm_and_si128(w, byte2), 8));
                // The byte0 mask doubles here as the constant 255 in the lowest byte.
                const __m128i base = _mm_or_si128(chroma, byte0);
                even = _mm_or_si128(base, _mm_and_si128(w, byte1));
                // Y1 sits in the top byte. The shift takes it to bit 8, and the mask removes the
                // Cr that came down with it.
                odd = _mm_or_si128(base, _mm_and_si128(_mm_srli_epi32(w, 16), byte1));
            } else {
                const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xEB000000u));
                // Cb and Cr already stand in bytes 0 and 2 of the output word, so only luma and
                // the constant 235 (0xEB) in the top byte remain to be added.
                const __m128i chroma = _mm_and_si128(w, _mm_set1_epi32(0x00FF00FF));
                even = _mm_or_si128(_mm_or_si128(chroma, _mm_and_si128(w, byte1)), alpha);
                odd = _mm_or_si128(_mm_or_si128(chroma, _mm_and_si128(_mm_srli_epi32(w, 16), byte1)), alpha);
            }
            // `even` holds the first pixel of each unit and `odd` the second. Interleaving them
            // restores picture order: pixels 0 to 3 here, 4 to 7 in the next store.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x), _mm_unpacklo_epi32(even, odd));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x + 16), _mm_unpackhi_epi32(even, odd));
        }
        // The scalar routine finishes the row. With 40 source bytes the vector loop stops at 32,
        // and the last 8 go to dst + 64. One row is converted, so the zero row steps have no
        // effect.
        if (x < rowBytes) Convert<kR408>(src + x, dst + 2 * x, 1, rowBytes - x, 0, 0);
        src += srcRowBytes;
        dst += dstRowBytes;
    }
}
#endif

}  // namespace

void CopyBuffer4(const UInt8* src, UInt8* dst, int rows, ptrdiff_t rowBytes, ptrdiff_t srcRowBytes,
                 ptrdiff_t dstRowBytes) {
    CopyRect<4>(src, dst, rows, rowBytes, srcRowBytes, dstRowBytes);
}
void CopyBuffer8(const UInt8* src, UInt8* dst, int rows, ptrdiff_t rowBytes, ptrdiff_t srcRowBytes,
                 ptrdiff_t dstRowBytes) {
    CopyRect<8>(src, dst, rows, rowBytes, srcRowBytes, dstRowBytes);
}
// Only the move size differs from the two copies above: the resulting bytes are the same, and no
// alignment is required for correctness.
void vec_CopyBuffer16(const UInt8* src, UInt8* dst, int rows, ptrdiff_t rowBytes, ptrdiff_t srcRowBytes,
                      ptrdiff_t dstRowBytes) {
    CopyRect<16>(src, dst, rows, rowBytes, srcRowBytes, dstRowBytes);
}
void CopyBuffer_2vuy_to_v408(const UInt8* src, UInt8* dst, int rows, ptrdiff_t rowBytes, ptrdiff_t srcRowBytes,
                             ptrdiff_t dstRowBytes) {
    Convert<false>(src, dst, rows, rowBytes, srcRowBytes, dstRowBytes);
}
void CopyBuffer_2vuy_to_r408(const UInt8* src, UInt8* dst, int rows, ptrdiff_t rowBytes, ptrdiff_t srcRowBytes,
                             ptrdiff_t dstRowBytes) {
    Convert<true>(src, dst, rows, rowBytes, srcRowBytes, dstRowBytes);
}
// Writes the same bytes as the scalar conversion, and becomes that conversion where SSE2 is not
// available.
void vec_CopyBuffer_2vuy_to_v408(const UInt8* src, UInt8* dst, int rows, ptrdiff_t rowBytes,
                                 ptrdiff_t srcRowBytes, ptrdiff_t dstRowBytes) {
#if defined(__SSE2__)
    ConvertVector<false>(src, dst, rows, rowBytes, srcRowBytes, dstRowBytes);
#else
    Convert<false>(src, dst, rows, rowBytes, srcRowBytes, dstRowBytes);
#endif
}
void vec_CopyBuffer_2vuy_to_r408(const UInt8* src, UInt8* dst, int rows, ptrdiff_t rowBytes,
                                 ptrdiff_t srcRowBytes, ptrdiff_t dstRowBytes) {
#if defined(__SSE2__)
    ConvertVector<true>(src, dst, rows, rowBytes, srcRowBytes, dstRowBytes);
#else
    Convert<true>(src, dst, rows, rowBytes, srcRowBytes, dstRowBytes);
#endif
}
