// Pixel output: the five macroblocks of a segment into the destination, one template for
// every sampling, size and format, in two families. The scalar kernels map the signed
// samples of the scalar transform through the gamma and clamp tables; the vector kernels
// take the clamped bytes of the vector transform (quarter-size luma in block pairs) as
// they are, lowering 'r408' luma by 16.
#include <cstring>

#include "codecs/image/dv/dv_decode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// PixOut resolves kFSHS to kFS or kHS before PixOutSized is instantiated. The line counts further
// down test for kFS and treat other values as field or quarter size, so kFSHS must not reach them.
enum class OutSize { kFS, kHS, kQS, kFSHS };  // kFSHS: the line count decides (8/16 lines: FS)

// Both specialisations offer the same Luma and Chroma signatures, so PixOutSized is written once
// for either transform. Arguments that one side ignores are there to keep the calls identical.
template <bool kVector>
struct Samples;

// Scalar samples: 16-bit elements, through the tables (the index clamped to their range).
template <>
struct Samples<false> {
    // The result can be negative: the table pointers are indexed from -kDVPinGuard to 255 +
    // kDVPinGuard, so they have to point inside their tables, not at the start.
    static int At(const DCTBlockRecord& b, int e) {
        const int s = b.coef[e];
        return s < -kDVPinGuard ? -kDVPinGuard : s > 255 + kDVPinGuard ? 255 + kDVPinGuard : s;
    }
    // The 'r408' flag is ignored here: the byte goes out exactly as pinYPtr holds it.
    static UInt8 Luma(const DVDecoSegmentContext* c, const DCTBlockRecord& b, int e, bool) {
        return c->pinYPtr[At(b, e)];
    }
    static UInt8 Chroma(const DVDecoSegmentContext* c, const DCTBlockRecord& b, int e) {
        return c->pinCPtr[At(b, e)];
    }
};

// Vector samples: clamped bytes at the start of the block.
template <>
struct Samples<true> {
    // Here e counts bytes, not 16-bit elements: line r of a block starts at byte 8 * r, so the
    // samples sit packed at the front of coef.
    static UInt8 Byte(const DCTBlockRecord& b, int e) { return reinterpret_cast<const UInt8*>(b.coef)[e]; }
    // For 'r408', 235 becomes 219 and 16 becomes 0. Values below 16 also give 0, since a plain
    // subtraction would wrap 10 round to 250.
    static UInt8 Luma(const DVDecoSegmentContext*, const DCTBlockRecord& b, int e, bool r408) {
        const UInt8 v = Byte(b, e);
        return r408 ? (v > 16 ? static_cast<UInt8>(v - 16) : 0) : v;
    }
    static UInt8 Chroma(const DVDecoSegmentContext*, const DCTBlockRecord& b, int e) { return Byte(b, e); }
};

template <OSType F>
constexpr int kBytesPerPixel = (F == kDVv408Format || F == kDVr408Format) ? 4 : 2;

// The copy fixes the byte order in memory whatever the machine's endianness, and needs no
// alignment of p.
inline void Store4(UInt8* p, UInt8 a, UInt8 b, UInt8 c, UInt8 d) {
    const UInt8 v[4] = {a, b, c, d};
    std::memcpy(p, v, 4);
}

#if defined(__SSE2__)
// The eight bytes land in the low half with the upper half zeroed, which is why callers join rows
// with the unpacklo forms.
inline __m128i Row8(const DCTBlockRecord& b, int row) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(reinterpret_cast<const UInt8*>(b.coef) + 8 * row));
}

// 16 pixels of a 2-byte format from 16 luma bytes and 8 Cb/Cr pairs.
template <OSType F>
inline void Store16(UInt8* dest, __m128i y, __m128i cbcr) {
    // cbcr must hold Cb before Cr in each pair. Interleaving then gives Cb Y0 Cr Y1 for '2vuy' and
    // Y0 Cb Y1 Cr otherwise; a takes pixels 0-7 and b pixels 8-15.
    __m128i a, b;
    if constexpr (F == kDV2vuyFormat) {
        a = _mm_unpacklo_epi8(cbcr, y);
        b = _mm_unpackhi_epi8(cbcr, y);
    } else {
        a = _mm_unpacklo_epi8(y, cbcr);
        b = _mm_unpackhi_epi8(y, cbcr);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 16), b);
}

// The vector kernels of the 2-byte formats at full and field size: whole lines of bytes.
template <DVSampling S, OutSize Z, OSType F>
void PixOutVector2(DVDecoSegmentContext* ctx) {
    for (int m = 0; m < 5; ++m) {
        // Each macroblock owns six consecutive blocks: luma in slots 0-3 (4:2:2 uses 0 and 2), Cr
        // in slot 4 and Cb in slot 5.
        const DCTBlockRecord* mb = ctx->block + 6 * m;
        const DVMacroblockInfo& info = ctx->mb[m];
        // Only 4:1:1 honours a separate stride per macroblock; the other samplings apply that of
        // macroblock 0 to all five.
        const ptrdiff_t rowBytes = S == DVSampling::k411 ? info.rowBytes : ctx->mb[0].rowBytes;
        constexpr int lines = S == DVSampling::k420 ? (Z == OutSize::kFS ? 16 : 8) : (Z == OutSize::kFS ? 8 : 4);
        for (int y = 0; y < lines; ++y) {
            if constexpr (S == DVSampling::k411) {
                const __m128i cbcr = _mm_unpacklo_epi8(Row8(mb[5], y), Row8(mb[4], y));
                const __m128i y01 = _mm_unpacklo_epi64(Row8(mb[0], y), Row8(mb[1], y));
                const __m128i y23 = _mm_unpacklo_epi64(Row8(mb[2], y), Row8(mb[3], y));
                // In 4:1:1 eight chroma pairs span 32 pixels, so each pair is doubled to cover
                // four. Pairs 0-3 go with the left 16 pixels, pairs 4-7 with the right 16, which
                // have their own destination pointer.
                Store16<F>(info.pixelPtr + y * rowBytes, y01, _mm_unpacklo_epi16(cbcr, cbcr));
                Store16<F>(info.pixelPtr_23 + y * rowBytes, y23, _mm_unpackhi_epi16(cbcr, cbcr));
            } else {
                int b0, r, cr;
                if constexpr (S == DVSampling::k420) {
                    constexpr int h = Z == OutSize::kFS ? 8 : 4;
                    b0 = 2 * (y / h);
                    r = y % h;
                    cr = Z == OutSize::kFS ? 2 * (y / 4) + (y % 2) : y / 2;
                } else {
                    b0 = 0;
                    r = y;
                    cr = y;
                }
                const int b1 = S == DVSampling::k422 ? 2 : b0 + 1;
                const __m128i cbcr = _mm_unpacklo_epi8(Row8(mb[5], cr), Row8(mb[4], cr));
                const __m128i luma = _mm_unpacklo_epi64(Row8(mb[b0], r), Row8(mb[b1], r));
                Store16<F>(info.pixelPtr + y * rowBytes, luma, cbcr);
            }
        }
    }
}
#endif

// One size, every dimension known at compile time.
template <DVSampling S, OutSize Z, OSType F, bool kVector>
void PixOutSized(DVDecoSegmentContext* ctx) {
#if defined(__SSE2__)
    // Only these cases have whole-line kernels. Quarter size and the 4-byte formats go through the
    // loop below even for the vector transform, reading its bytes through Samples<true>.
    if constexpr (kVector && Z != OutSize::kQS && (F == kDV2vuyFormat || F == kDVyuvsFormat)) {
        PixOutVector2<S, Z, F>(ctx);
        return;
    }
#endif
    using Src = Samples<kVector>;
    constexpr bool kFour = kBytesPerPixel<F> == 4;
    constexpr bool kR408 = F == kDVr408Format;
    const DCTBlockRecord* blocks = ctx->block;
    for (int m = 0; m < 5; ++m) {
        const DCTBlockRecord* mb = blocks + 6 * m;
        const DCTBlockRecord& cr = mb[4];
        const DCTBlockRecord& cb = mb[5];
        const DVMacroblockInfo& info = ctx->mb[m];
        const ptrdiff_t rowBytes = S == DVSampling::k411 ? info.rowBytes : ctx->mb[0].rowBytes;
        constexpr OutSize z = Z;
        constexpr bool quarter = z == OutSize::kQS;
        // 4:1:1 sets four luma blocks side by side, the other samplings two. A block contributes 8
        // pixels a line, or 4 at quarter size.
        constexpr int width = S == DVSampling::k411 ? (quarter ? 16 : 32) : (quarter ? 8 : 16);
        constexpr int lines = S == DVSampling::k420 ? (z == OutSize::kFS ? 16 : 8)
                                                    : (quarter ? 4 : (z == OutSize::kFS ? 8 : 4));
        // Colour difference at quarter size: the quarter-size layout for 4:2:0 and 4:2:2 in the
        // 2-byte formats (their Cr and Cb blocks took the quarter-size pass), field size otherwise.
        constexpr bool quarterChroma = quarter && S != DVSampling::k411 && !kFour;
        // Used for 4:1:1 only: the pixel at which output moves from pixelPtr to pixelPtr_23, 16
        // normally and 8 at quarter size.
        constexpr int half = width / 2;

        for (int y = 0; y < lines; ++y) {
            // Each pass writes four bytes: one pixel of a 4-byte format, or two pixels sharing a
            // Cb/Cr pair. In the first case luma[1] stays unset and is not read.
            for (int x = 0; x < width; x += kFour ? 1 : 2) {
                constexpr int pixels = kFour ? 1 : 2;
                UInt8 luma[2];
                for (int k = 0; k < pixels; ++k) {
                    const int px = x + k;
                    int block, r, col;
                    if constexpr (S == DVSampling::k420) {
                        const int h = z == OutSize::kFS ? 8 : 4;
                        const int bw = quarter ? 4 : 8;
                        block = 2 * (y / h) + px / bw;
                        r = y % h;
                        col = px % bw;
                    } else {
                        const int bw = quarter ? 4 : 8;
                        block = px / bw;
                        if constexpr (S == DVSampling::k422) block *= 2;  // L0 in slot 0, L1 in slot 2
                        r = y;
                        col = px % bw;
                    }
                    int e;
                    const DCTBlockRecord* lb = mb + block;
                    if constexpr (!quarter) {
                        e = 8 * r + col;
                    } else if constexpr (kVector) {
                        // Pairs: the first block holds line r of itself, then of its successor.
                        const int step = S == DVSampling::k422 ? 2 : 1;
                        // Continuing that 4:2:0 example, block 3 is the second of its pair, so lb
                        // steps back to block 2 and e = 8 + 4 + 2 = 14. In 4:2:2 the partners are
                        // slots 0 and 2, hence the step of 2.
                        const int which = (block / step) & 1;
                        lb = mb + block - which * step;
                        e = 8 * r + 4 * which + col;
                    } else {
                        // The scalar quarter-size samples occupy every other element of a line, so
                        // column 3 is element 6.
                        e = 8 * r + 2 * col;
                    }
                    luma[k] = Src::Luma(ctx, *lb, e, kR408);
                }
                // Colour-difference sample of pixel x (the pair's first pixel).
                int cr0, cc;
                if constexpr (S == DVSampling::k411) {
                    cr0 = y;
                    // Eight chroma samples cover the line, 32 pixels wide or 16 at quarter size,
                    // so one sample serves four pixels or two.
                    cc = quarter ? x / 2 : x / 4;
                } else if constexpr (S == DVSampling::k420) {
                    if (z == OutSize::kFS)
                        cr0 = 2 * (y / 4) + (y % 2);
                    else
                        cr0 = y / 2;
                    // The quarter-size line has 8 pixels. Field-size chroma has 8 samples for
                    // them, one each, while the quarter layout has 4, so pixels share in pairs as
                    // they do at the larger sizes.
                    cc = quarter && !quarterChroma ? x : x / 2;
                } else {
                    cr0 = y;
                    cc = quarter && !quarterChroma ? x : x / 2;
                }
                UInt8 vCr, vCb;
                if constexpr (quarterChroma) {
                    if constexpr (kVector) {
                        // The vector quarter layout keeps both components in slot 4: Cr in bytes
                        // 0-3 of a line and Cb in bytes 4-7. Slot 5 is not read here.
                        vCr = Src::Chroma(ctx, cr, 8 * cr0 + cc);
                        vCb = Src::Chroma(ctx, cr, 8 * cr0 + 4 + cc);
                    } else {
                        vCr = Src::Chroma(ctx, cr, 8 * cr0 + 2 * cc);
                        vCb = Src::Chroma(ctx, cb, 8 * cr0 + 2 * cc);
                    }
                } else {
                    vCr = Src::Chroma(ctx, cr, 8 * cr0 + cc);
                    vCb = Src::Chroma(ctx, cb, 8 * cr0 + cc);
                }
                UInt8* dest;
                if (S == DVSampling::k411 && x >= half)
                    dest = info.pixelPtr_23 + y * rowBytes + (x - half) * kBytesPerPixel<F>;
                else
                    dest = info.pixelPtr + y * rowBytes + x * kBytesPerPixel<F>;
                // The 4-byte formats get a constant alpha: last and 235 for 'v408', first and 255
                // for 'r408', whose Cb and Cr both follow the luma.
                if constexpr (F == kDV2vuyFormat)
                    Store4(dest, vCb, luma[0], vCr, luma[1]);
                else if constexpr (F == kDVyuvsFormat)
                    Store4(dest, luma[0], vCb, luma[1], vCr);
                else if constexpr (F == kDVv408Format)
                    Store4(dest, vCb, luma[0], vCr, 235);
                else
                    Store4(dest, 255, luma[0], vCb, vCr);
            }
        }
    }
}

// The FS/HS kernels read the line count: 8 (16 in 4:2:0) lines a macroblock row at full size.
template <DVSampling S, OutSize Z, OSType F, bool kVector>
void PixOut(DVDecoSegmentContext* ctx) {
    // rowCount only selects a size; the chosen kernel then writes its fixed number of lines. A
    // 4:2:0 count of 12, for instance, gets the 8-line field kernel. Fixed sizes do not look at
    // rowCount.
    if constexpr (Z == OutSize::kFSHS) {
        if (ctx->rowCount >= (S == DVSampling::k420 ? 16 : 8))
            PixOutSized<S, OutSize::kFS, F, kVector>(ctx);
        else
            PixOutSized<S, OutSize::kHS, F, kVector>(ctx);
    } else {
        PixOutSized<S, Z, F, kVector>(ctx);
    }
}

}  // namespace

// f is both pasted into the function name and turned into the format code, so it has to be the
// literal four characters. An empty prefix names the scalar kernels.
#define DV_PIXOUT_DEFINE(prefix, s, f, l, S, Z, vec) \
    void prefix##PixOut_##s##_##f##_##l(DVDecoSegmentContext* c) { PixOut<S, Z, FourCC(#f), vec>(c); }
#define DV_PIXOUT_DEFINE_FORMATS(prefix, s, l, S, Z, vec) \
    DV_PIXOUT_DEFINE(prefix, s, 2vuy, l, S, Z, vec)      \
    DV_PIXOUT_DEFINE(prefix, s, yuvs, l, S, Z, vec)      \
    DV_PIXOUT_DEFINE(prefix, s, v408, l, S, Z, vec) DV_PIXOUT_DEFINE(prefix, s, r408, l, S, Z, vec)

// Scalar 4:2:0 has separate FS and HS kernels, while the vector set has one FS_HS kernel. The
// names defined here must match those DV_ROW builds in DVPixOutKernel.
DV_PIXOUT_DEFINE_FORMATS(, 411, FS_HS, DVSampling::k411, OutSize::kFSHS, false)
DV_PIXOUT_DEFINE_FORMATS(, 411, QS, DVSampling::k411, OutSize::kQS, false)
DV_PIXOUT_DEFINE_FORMATS(, 420, FS, DVSampling::k420, OutSize::kFS, false)
DV_PIXOUT_DEFINE_FORMATS(, 420, HS, DVSampling::k420, OutSize::kHS, false)
DV_PIXOUT_DEFINE_FORMATS(, 420, QS, DVSampling::k420, OutSize::kQS, false)
DV_PIXOUT_DEFINE_FORMATS(, 422, FS_HS, DVSampling::k422, OutSize::kFSHS, false)
DV_PIXOUT_DEFINE_FORMATS(, 422, QS, DVSampling::k422, OutSize::kQS, false)
DV_PIXOUT_DEFINE_FORMATS(vec_, 411, FS_HS, DVSampling::k411, OutSize::kFSHS, true)
DV_PIXOUT_DEFINE_FORMATS(vec_, 411, QS, DVSampling::k411, OutSize::kQS, true)
DV_PIXOUT_DEFINE_FORMATS(vec_, 420, FS_HS, DVSampling::k420, OutSize::kFSHS, true)
DV_PIXOUT_DEFINE_FORMATS(vec_, 420, QS, DVSampling::k420, OutSize::kQS, true)
DV_PIXOUT_DEFINE_FORMATS(vec_, 422, FS_HS, DVSampling::k422, OutSize::kFSHS, true)
DV_PIXOUT_DEFINE_FORMATS(vec_, 422, QS, DVSampling::k422, OutSize::kQS, true)

DVPixOutProc DVPixOutKernel(DVSampling sampling, DVDecodeLevel level, OSType format, bool vector) {
    // This column index must follow the order of the entries in DV_ROW. A format that is not
    // recognised falls to column 0, '2vuy'.
    const int f = format == kDVyuvsFormat ? 1 : format == kDVv408Format ? 2 : format == kDVr408Format ? 3 : 0;
    const bool quarter = level == DVDecodeLevel::kQS || level == DVDecodeLevel::kQS_LQ;
#define DV_ROW(prefix, s, l) \
    {prefix##PixOut_##s##_2vuy_##l, prefix##PixOut_##s##_yuvs_##l, prefix##PixOut_##s##_v408_##l, prefix##PixOut_##s##_r408_##l}
    static constexpr DVPixOutProc kScalar[7][4] = {DV_ROW(, 411, FS_HS), DV_ROW(, 411, QS), DV_ROW(, 420, FS),
                                                   DV_ROW(, 420, HS),    DV_ROW(, 420, QS), DV_ROW(, 422, FS_HS),
                                                   DV_ROW(, 422, QS)};
    // The 4:2:0 FS_HS kernel fills rows 2 and 3 so that both tables share one row numbering; for
    // it the line count, not the level, picks the size.
    static constexpr DVPixOutProc kVector[7][4] = {
        DV_ROW(vec_, 411, FS_HS), DV_ROW(vec_, 411, QS),   DV_ROW(vec_, 420, FS_HS), DV_ROW(vec_, 420, FS_HS),
        DV_ROW(vec_, 420, QS),    DV_ROW(vec_, 422, FS_HS), DV_ROW(vec_, 422, QS)};
#undef DV_ROW
    int row;
    // Row numbers follow the table order above. For 4:1:1 and 4:2:2 full and field size share a
    // row, as those kernels decide by rowCount; a sampling other than 4:1:1 or 4:2:0 is handled as
    // 4:2:2.
    switch (sampling) {
        case DVSampling::k411: row = quarter ? 1 : 0; break;
        case DVSampling::k420: row = quarter ? 4 : level == DVDecodeLevel::kHS ? 3 : 2; break;
        default: row = quarter ? 6 : 5; break;
    }
    return vector ? kVector[row][f] : kScalar[row][f];
}
