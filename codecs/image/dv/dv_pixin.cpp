// Pixel input of the DV encoder: the colour-conversion tables, the context of a source, the
// placement of a segment's macroblocks in the source, and the procedures that read the five
// macroblocks of '2vuy', 'v408', 'r408' and 32-bit ARGB sources into sample blocks at the
// system's sampling (full frame and one field), with the quarter-size and misaligned wrappers
// that copy the source into aligned scratch first.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/image/dv/dv_encode.h"

namespace {

// Used as a template argument, so the choice of byte layout is settled at compile time and not per
// pixel.
enum class Fmt { k2vuy, kv408, kr408, kARGB };

template <Fmt F>
inline SInt16 Luma(const UInt8* line, int x, const DVCCompGlobals* g) {
    if constexpr (F == Fmt::k2vuy) {
        // The 2vuy byte order is Cb, Y0, Cr, Y1, so luma sits at the odd bytes. Subtracting 128
        // centres it: 235 becomes 107.
        return static_cast<SInt16>(line[2 * x + 1] - 128);
    } else if constexpr (F == Fmt::kv408) {
        return static_cast<SInt16>(line[4 * x + 1] - 128);
    } else if constexpr (F == Fmt::kr408) {
        const int y = line[4 * x + 1];
        // Luma in r408 lies 16 below that of the other formats, hence 112 and not 128. The cap at
        // 239 holds the result to 127; without it 255 would give 143, beyond the range the other
        // formats produce.
        return static_cast<SInt16>((y < 239 ? y : 239) - 112);
    } else {
        // Byte 0, the alpha, is ignored. The table terms are scaled by 256, so 128 rounds the sum.
        // White at standard gamma gives 16763 + 32907 + 6390 = 56060, which becomes 219 after
        // rounding and shifting, then 107, the same as 2vuy white at 235.
        const UInt8* p = line + 4 * x;
        return static_cast<SInt16>(
            ((g->DVC_Y_R_Table[p[1]] + g->DVC_Y_G_Table[p[2]] + g->DVC_Y_B_Table[p[3]] + 128) >> 8) - 112);
    }
}

// Adds the chroma of pixels x0 .. x0 + pixels - 1 of a line: per pair for '2vuy', per pixel
// otherwise; for ARGB the Cr and Cb terms of the conversion.
template <Fmt F>
inline void AddChroma(const UInt8* line, int x0, int pixels, const DVCCompGlobals* g, int& cr, int& cb) {
    if constexpr (F == Fmt::k2vuy) {
        // x0 and pixels must be even here, since a pair shares one Cb and one Cr. For x0 = 4 and
        // pixels = 4 the loop takes pairs 2 and 3. The sums are added to, not reset, so a caller
        // can gather several lines.
        for (int q = x0 / 2; q < (x0 + pixels) / 2; ++q) {
            cb += line[4 * q];
            cr += line[4 * q + 2];
        }
    } else {
        for (int x = x0; x < x0 + pixels; ++x) {
            const UInt8* p = line + 4 * x;
            if constexpr (F == Fmt::kv408) {
                cb += p[0];
                cr += p[2];
            } else if constexpr (F == Fmt::kr408) {
                cb += p[2];
                cr += p[3];
            } else {
                // The Cr and Cb terms stay scaled by 256 and may be negative; ChromaMean removes
                // the scale once, after summing, so rounding happens a single time.
                cr += g->DVC_Cr_R_Table[p[1]] - g->DVC_Cr_G_Table[p[2]] - g->DVC_Cr_B_Table[p[3]];
                cb += -g->DVC_Cb_R_Table[p[1]] - g->DVC_Cb_G_Table[p[2]] + g->DVC_Cb_B_Table[p[3]];
            }
        }
    }
}

// The mean of n chroma values (n = 1 << log2n) as a sample.
template <Fmt F, int log2n>
inline SInt16 ChromaMean(int sum) {
    constexpr int n = 1 << log2n;
    if constexpr (F == Fmt::kARGB) {
        // One shift removes both the table scale and the sample count. Four red pixels at standard
        // gamma sum to 4 x 28670 = 114680; adding 512 and shifting by 10 gives 112.
        return static_cast<SInt16>((sum + 128 * n) >> (8 + log2n));
    } else {
        // Takes off the 128 offset of every sample and rounds halves up: four values summing to
        // 522 give (522 - 512 + 2) >> 2 = 3, for a mean of 2.5 above centre.
        return static_cast<SInt16>((sum - 128 * n + n / 2) >> log2n);
    }
}

// Reads a macroblock of 32 pixels by rowCount lines as two 16-pixel halves, the second through
// pixelPtr_23. That indirection lets a right-edge macroblock, whose second half lies below the
// first, use the same loop.
template <Fmt F>
void PixIn411(DVCompSegmentContext* ctx) {
    const DVCCompGlobals* g = ctx->globPtr;
    const int rows = ctx->rowCount;
    // Four pixels carry two chroma pairs in 2vuy but four chroma samples in the other formats; the
    // divisor must match what AddChroma adds.
    constexpr int log2n = F == Fmt::k2vuy ? 1 : 2;
    for (int m = 0; m < 5; ++m) {
        const DVCompMBInput& in = ctx->mb[m];
        // Six blocks belong to each macroblock: 0 to 3 luma, 4 Cr and 5 Cb.
        DVCompBlock* b = &ctx->block[6 * m];
        for (int r = 0; r < rows; ++r) {
            const UInt8* l0 = in.pixelPtr + r * in.rowBytes;
            const UInt8* l1 = in.pixelPtr_23 + r * in.rowBytes;
            for (int x = 0; x < 8; ++x) {
                b[0].coef[8 * r + x] = Luma<F>(l0, x, g);
                b[1].coef[8 * r + x] = Luma<F>(l0, 8 + x, g);
                b[2].coef[8 * r + x] = Luma<F>(l1, x, g);
                b[3].coef[8 * r + x] = Luma<F>(l1, 8 + x, g);
            }
            for (int c = 0; c < 8; ++c) {
                int cr = 0, cb = 0;
                // Each chroma sample covers four pixels. Samples 0 to 3 come from the first half
                // and 4 to 7 from the second: c = 5 reads pixels 4 to 7 of l1.
                AddChroma<F>(c < 4 ? l0 : l1, 4 * (c & 3), 4, g, cr, cb);
                b[4].coef[8 * r + c] = ChromaMean<F, log2n>(cr);
                b[5].coef[8 * r + c] = ChromaMean<F, log2n>(cb);
            }
        }
    }
}

template <Fmt F>
void PixIn420(DVCompSegmentContext* ctx) {
    const DVCCompGlobals* g = ctx->globPtr;
    const int rows = ctx->rowCount;  // 16 for a frame, 8 for a field
    // The upper half of the lines fills luma blocks 0 and 1, the lower half blocks 2 and 3. For a
    // field each block therefore gets only four rows.
    const int half = rows / 2;
    const bool frame = rows == 16;
    constexpr int log2n = F == Fmt::k2vuy ? 1 : 2;
    for (int m = 0; m < 5; ++m) {
        const DVCompMBInput& in = ctx->mb[m];
        DVCompBlock* b = &ctx->block[6 * m];
        for (int r = 0; r < half; ++r) {
            const UInt8* top = in.pixelPtr + r * in.rowBytes;
            const UInt8* bottom = in.pixelPtr + (r + half) * in.rowBytes;
            for (int x = 0; x < 8; ++x) {
                b[0].coef[8 * r + x] = Luma<F>(top, x, g);
                b[1].coef[8 * r + x] = Luma<F>(top, 8 + x, g);
                b[2].coef[8 * r + x] = Luma<F>(bottom, x, g);
                b[3].coef[8 * r + x] = Luma<F>(bottom, 8 + x, g);
            }
        }
        for (int r = 0; r < half; ++r) {
            // Both lines of one field: frame lines L and L + 2, or field lines 2r and 2r + 1.
            const int l = frame ? 4 * (r / 2) + (r % 2) : 2 * r;
            const UInt8* a = in.pixelPtr + l * in.rowBytes;
            const UInt8* c2 = in.pixelPtr + (frame ? l + 2 : l + 1) * in.rowBytes;
            for (int c = 0; c < 8; ++c) {
                int cr = 0, cb = 0;
                AddChroma<F>(a, 2 * c, 2, g, cr, cb);
                AddChroma<F>(c2, 2 * c, 2, g, cr, cb);
                b[4].coef[8 * r + c] = ChromaMean<F, log2n>(cr);
                b[5].coef[8 * r + c] = ChromaMean<F, log2n>(cb);
            }
        }
    }
}

template <Fmt F>
void PixIn422(DVCompSegmentContext* ctx) {
    const DVCCompGlobals* g = ctx->globPtr;
    const int rows = ctx->rowCount;
    // One 2vuy pair already is one chroma sample, so nothing is averaged; the other formats
    // average two pixels.
    constexpr int log2n = F == Fmt::k2vuy ? 0 : 1;
    for (int m = 0; m < 5; ++m) {
        const DVCompMBInput& in = ctx->mb[m];
        DVCompBlock* b = &ctx->block[6 * m];
        for (int r = 0; r < rows; ++r) {
            const UInt8* l0 = in.pixelPtr + r * in.rowBytes;
            for (int x = 0; x < 8; ++x) {
                // Luma goes to blocks 0 and 2 only. Blocks 1 and 3 are not written, matching
                // GetPixInProc, which leaves them out of the processing chain for this sampling.
                b[0].coef[8 * r + x] = Luma<F>(l0, x, g);
                b[2].coef[8 * r + x] = Luma<F>(l0, 8 + x, g);
            }
            for (int c = 0; c < 8; ++c) {
                int cr = 0, cb = 0;
                AddChroma<F>(l0, 2 * c, 2, g, cr, cb);
                b[4].coef[8 * r + c] = ChromaMean<F, log2n>(cr);
                b[5].coef[8 * r + c] = ChromaMean<F, log2n>(cb);
            }
        }
    }
}

// ---- Scratch copies -----------------------------------------------------------------------

constexpr int kScratchBytes = 1024;  // one macroblock: at most 128 bytes x 8 lines or 64 x 16

// Keeps the real source placements while the context points into scratch memory.
struct SavedInput {
    DVCompMBInput mb[5];
};

// Copies `lines` lines of `width` source bytes, each pixel (bytesPerPixel 4) or pair ('2vuy')
// written twice when `twice`.
void CopyLines(const UInt8* src, ptrdiff_t srcRowBytes, int width, int lines, UInt8* dst, ptrdiff_t dstRowBytes,
               bool twice, int bytesPerPixel) {
    // The width counts source bytes, so a doubled line takes 2 x width bytes at the destination.
    // The doubling loops step by four bytes and need a width that is a multiple of four.
    for (int y = 0; y < lines; ++y) {
        const UInt8* s = src + y * srcRowBytes;
        UInt8* d = dst + y * dstRowBytes;
        if (!twice) {
            std::memcpy(d, s, static_cast<size_t>(width));
        } else if (bytesPerPixel == 2) {
            for (int q = 0; q < width; q += 4) {
                // Each luma value becomes a pair of its own with the shared chroma repeated: Cb Y0
                // Cr Y1 turns into Cb Y0 Cr Y0, Cb Y1 Cr Y1.
                const UInt8 cb = s[q], y0 = s[q + 1], cr = s[q + 2], y1 = s[q + 3];
                d[2 * q + 0] = cb, d[2 * q + 1] = y0, d[2 * q + 2] = cr, d[2 * q + 3] = y0;
                d[2 * q + 4] = cb, d[2 * q + 5] = y1, d[2 * q + 6] = cr, d[2 * q + 7] = y1;
            }
        } else {
            for (int q = 0; q < width; q += 4) {
                std::memcpy(d + 2 * q, s + q, 4);
                std::memcpy(d + 2 * q + 4, s + q, 4);
            }
        }
    }
}

// Points every macroblock at its copy in `scratch` (doubled when `twice`), runs the aligned
// procedure and restores the source addresses. The macroblock width in the source is
// 1 << widthShift bytes; a right-edge macroblock of 4:1:1 (half as wide, two macroblock rows)
// is copied as twice the lines at half the width.
void RunOnCopies(DVCompSegmentContext* ctx, bool twice) {
    // The array is aligned to 16 and each copy is 1024 bytes long, so every macroblock copy starts
    // on a 16-byte boundary, as the vector procedures require.
    alignas(16) UInt8 scratch[5][kScratchBytes];
    SavedInput saved;
    std::memcpy(saved.mb, ctx->mb, sizeof saved.mb);
    const int width = 1 << ctx->widthShift;
    const int rows = ctx->rowCount;
    const int bpp = ctx->bytesPerPixel;
    for (int m = 0; m < 5; ++m) {
        DVCompMBInput& in = ctx->mb[m];
        UInt8* s = scratch[m];
        // Only the fifth macroblock can be a right-edge one. Its two halves are stacked in
        // scratch, the second starting after rows lines of the first, and rowBytes shrinks to the
        // half width.
        if (m == 4 && ctx->mb4RightEdge) {
            const int w = width / 2;
            const ptrdiff_t rb = twice ? 2 * w : w;
            CopyLines(in.pixelPtr, in.rowBytes, w, rows, s, rb, twice, bpp);
            CopyLines(in.pixelPtr_23, in.rowBytes, w, rows, s + rows * rb, rb, twice, bpp);
            in.pixelPtr = s;
            in.pixelPtr_23 = s + rows * rb;
            in.rowBytes = rb;
        } else {
            const ptrdiff_t rb = twice ? 2 * width : width;
            CopyLines(in.pixelPtr, in.rowBytes, width, rows, s, rb, twice, bpp);
            in.pixelPtr = s;
            // Half the copied line, not half the source line: a doubled 64-byte width gives rb =
            // 128, so the second half starts at byte 64.
            in.pixelPtr_23 = s + rb / 2;
            in.rowBytes = rb;
        }
    }
    // This is the unwrapped procedure stored by GetPixInProc, so the call does not come back here.
    ctx->pixInAlignedProcPtr(ctx);
    // The addresses must be restored before returning, because scratch ends with this call.
    std::memcpy(ctx->mb, saved.mb, sizeof saved.mb);
}

}  // namespace

// Defines one plain function for each pairing of sampling and format, giving the templates the
// external names that DVPixInKernel lists.
#define DV_PIXIN_DEFINE(s, f, F) \
    void PixIn_##s##_##f##_FS_HS(DVCompSegmentContext* context) { PixIn##s<Fmt::F>(context); }
DV_PIXIN_DEFINE(411, 2vuy, k2vuy)
DV_PIXIN_DEFINE(411, v408, kv408)
DV_PIXIN_DEFINE(411, r408, kr408)
DV_PIXIN_DEFINE(411, ARGB, kARGB)
DV_PIXIN_DEFINE(420, 2vuy, k2vuy)
DV_PIXIN_DEFINE(420, v408, kv408)
DV_PIXIN_DEFINE(420, r408, kr408)
DV_PIXIN_DEFINE(420, ARGB, kARGB)
DV_PIXIN_DEFINE(422, 2vuy, k2vuy)
DV_PIXIN_DEFINE(422, v408, kv408)
DV_PIXIN_DEFINE(422, r408, kr408)
DV_PIXIN_DEFINE(422, ARGB, kARGB)
#undef DV_PIXIN_DEFINE

void PixIn_Unknown(DVCompSegmentContext*) {}

// The doubling wrappers share one body; RunOnCopies picks pair or pixel doubling from
// bytesPerPixel in the context, not from the wrapper called.
void PixIn_ScaleQStoHS_2vuy(DVCompSegmentContext* context) { RunOnCopies(context, true); }
void PixIn_ScaleQStoHS_4bpp(DVCompSegmentContext* context) { RunOnCopies(context, true); }
void vec_PixIn_ScaleQStoHS_2vuy(DVCompSegmentContext* context) { RunOnCopies(context, true); }
void vec_PixIn_ScaleQStoHS_4bpp(DVCompSegmentContext* context) { RunOnCopies(context, true); }
void vec_PixIn_Misaligned(DVCompSegmentContext* context) { RunOnCopies(context, false); }

// ---- Tables, context and segment set-up ----------------------------------------------------

void DVSetEncodeSystem(DVCCompGlobals* g, OSType subtype, UInt8 processorFlags) {
    const DVSystem& s = DVSystemForSubtype(subtype);
    // Only the vector bit is taken from the processor flags; the remaining bits describe the
    // system, and GetPixInProc later derives the sampling from them.
    g->codecModes = static_cast<UInt8>(s.flags | (processorFlags & kDVVector));
    g->FSCCount = s.channels;
    g->DseqCount = s.sequences;
    g->mbpTablesPtr = s.positions;
}

void InitRGBtoYCrCbTable(DVCCompGlobals* g, Fixed sourceGamma) {
    const double exponent = static_cast<double>(static_cast<SInt32>(sourceGamma)) / 144179.0;
    for (int v = 0; v < 256; ++v) {
        // At the standard gamma the value is used as it is, so no rounding of pow can disturb the
        // tables. Otherwise the curve keeps 0 and 255 fixed for a positive exponent.
        const double vp = sourceGamma == kDVStandardGamma ? v : 255.0 * std::pow(v / 255.0, exponent);
        // Products are truncated, not rounded: 255 x 65.7408 is stored as 16763. The rounding is
        // added later, on the sums.
        auto t = [vp](double k) { return static_cast<UInt16>(static_cast<SInt32>(vp * k)); };
        g->DVC_Y_R_Table[v] = t(65.7408);
        g->DVC_Y_G_Table[v] = t(129.0496);
        g->DVC_Y_B_Table[v] = t(25.0624);
        // The R and G factors add up to the B factor, and likewise G and B to R for Cr, so greys
        // come out with chroma near zero.
        g->DVC_Cb_R_Table[v] = t(37.9392);
        g->DVC_Cb_G_Table[v] = t(74.496);
        g->DVC_Cb_B_Table[v] = t(112.4352);
        g->DVC_Cr_R_Table[v] = t(112.4352);
        g->DVC_Cr_G_Table[v] = t(94.1568);
        g->DVC_Cr_B_Table[v] = t(18.2784);
        // The gamma-adjusted value in 1/128 units, split into two byte tables: 255 becomes 32640,
        // stored as 0x7F and 0x80.
        const UInt32 n = static_cast<UInt32>(static_cast<SInt32>(vp * 128 + 0.5));
        g->DVC_Gamma_Table_LSB[v] = static_cast<UInt8>(n & 0xFF);
        g->DVC_Gamma_Table_MSB[v] = static_cast<UInt8>(n >> 8);
    }
}

// Maps sampling and format to a procedure. An unknown format yields the do-nothing PixIn_Unknown,
// not null, so the result can be called in every case.
DVPixInProc DVPixInKernel(DVSampling sampling, OSType format, bool standardGamma, bool vector) {
    int f;
    if (format == FourCC("2vuy"))
        f = 0;
    else if (format == FourCC("v408"))
        f = 1;
    else if (format == FourCC("r408"))
        f = 2;
    else if (format == kDVEncARGBFormat)
        f = 3;
    else
        return PixIn_Unknown;
    // Rows are picked by the numeric value of DVSampling, so its enumerators must stay in the
    // order 4:1:1, 4:2:0, 4:2:2.
    static constexpr DVPixInProc kScalar[3][4] = {
        {PixIn_411_2vuy_FS_HS, PixIn_411_v408_FS_HS, PixIn_411_r408_FS_HS, PixIn_411_ARGB_FS_HS},
        {PixIn_420_2vuy_FS_HS, PixIn_420_v408_FS_HS, PixIn_420_r408_FS_HS, PixIn_420_ARGB_FS_HS},
        {PixIn_422_2vuy_FS_HS, PixIn_422_v408_FS_HS, PixIn_422_r408_FS_HS, PixIn_422_ARGB_FS_HS},
    };
    const int s = static_cast<int>(sampling);
    static constexpr DVPixInProc kVector[3][3] = {
        {vec_PixIn_411_2vuy_FS_HS, vec_PixIn_411_v408_FS_HS, vec_PixIn_411_r408_FS_HS},
        {vec_PixIn_420_2vuy_FS_HS, vec_PixIn_420_v408_FS_HS, vec_PixIn_420_r408_FS_HS},
        {vec_PixIn_422_2vuy_FS_HS, vec_PixIn_422_v408_FS_HS, vec_PixIn_422_r408_FS_HS},
    };
    static constexpr DVPixInProc kVectorStandardGamma[3] = {vec_PixIn_411_ARGB_FS_HS_StandardGamma,
                                                            vec_PixIn_420_ARGB_FS_HS_StandardGamma,
                                                            vec_PixIn_422_ARGB_FS_HS_StandardGamma};
    // ARGB at another gamma has no vector form that gives the plain one's coefficients exactly (its
    // gamma step rounds differently, a unit apart in about one sample of 200): it runs plain.
    if (vector && f < 3) return kVector[s][f];
    // With vector set, only ARGB gets this far, so no format index is needed.
    if (vector && standardGamma) return kVectorStandardGamma[s];
    return kScalar[s][f];
}

// Prepares a segment context for one source and returns the procedure to call. It must run before
// VideoSegmentCompSetup, which relies on the shifts, the sampling and the cleared prefetchList set
// here.
DVPixInProc GetPixInProc(DVCCompGlobals* g, const UInt8* baseAddr, ptrdiff_t rowBytes, OSType pixelFormat,
                         UInt8 sizeMode, DVCompSegmentContext* ctx) {
    const UInt8 flags = g->codecModes;
    const DVSampling sampling = DVSamplingForFlags(flags);
    const bool vector = (flags & kDVVector) != 0;
    const int bpp = pixelFormat == FourCC("2vuy") ? 2 : 4;
    // Tasks of one frame all find the value the calling thread stored before waking them.
    if (g->bytesPerPixel != bpp) g->bytesPerPixel = static_cast<UInt8>(bpp);
    ctx->bytesPerPixel = static_cast<UInt8>(bpp);
    ctx->sampling = static_cast<UInt8>(sampling);
    ctx->codecModes = flags;

    // Thresholds and the processing chain.
    for (int i = 0; i < 30; ++i) {
        DVCompBlock& b = ctx->block[i];
        // Luma blocks, the first four of each six, get threshold 50 and chroma blocks 10.
        b.threshold = (i % 6) < 4 ? 50 : 10;
        b.bits = ctx->bitStrings[i];
    }
    DVCompBlock* chain[30];
    int n = 0;
    for (int m = 0; m < 5; ++m) {
        if (sampling == DVSampling::k422) {
            chain[n++] = &ctx->block[6 * m];
            chain[n++] = &ctx->block[6 * m + 2];
            // Mode 2 marks the two luma blocks that 4:2:2 leaves unused; they are not linked into
            // the chain.
            ctx->block[6 * m + 1].dctMode = 2;
            ctx->block[6 * m + 3].dctMode = 2;
        } else {
            for (int a = 0; a < 4; ++a) chain[n++] = &ctx->block[6 * m + a];
        }
    }
    // Chroma follows the luma of all five macroblocks, so a pass over the leading blocks touches
    // luma alone: 10 blocks of 20 for 4:2:2, otherwise 20 of 30.
    for (int m = 0; m < 5; ++m) {
        chain[n++] = &ctx->block[6 * m + 4];
        chain[n++] = &ctx->block[6 * m + 5];
    }
    // The last block links back to the first, so the chain has no null end and loops over it must
    // stop by count.
    for (int i = 0; i < n; ++i) chain[i]->nextDCT = chain[(i + 1) % n];
    ctx->dctCountAll = static_cast<UInt8>(n);

    // Shifts.
    int widthShift = (sampling == DVSampling::k411 ? 5 : 4) + (bpp == 4 ? 2 : 1);
    int heightShift = sampling == DVSampling::k420 ? 4 : 3;
    // Bit 1 of sizeMode halves the height and bit 0 the width. For 4:1:1 at four bytes a pixel the
    // width shift is 7, or 128 bytes, and falls to 6 when halved; 4:2:0 goes from 16 lines to 8.
    if (sizeMode & 2) --heightShift;
    if (sizeMode & 1) --widthShift;
    ctx->widthShift = static_cast<UInt8>(widthShift);
    ctx->heightShift = static_cast<UInt8>(heightShift);
    ctx->rowCount = static_cast<UInt8>(1 << heightShift);
    for (DVCompMBInput& mb : ctx->mb) {
        mb.pixelPtr = baseAddr;
        mb.pixelPtr_23 = baseAddr;
        mb.rowBytes = rowBytes;
    }
    ctx->mb4RightEdge = 0;
    ctx->globPtr = g;
    ctx->gammaLSBPtr = g->DVC_Gamma_Table_LSB;
    ctx->gammaMSBPtr = g->DVC_Gamma_Table_MSB;
    // Null tells the next VideoSegmentCompSetup to fill the whole prefetch list first.
    ctx->prefetchList = nullptr;

    // The procedure and its wrapper.
    const DVPixInProc proc = DVPixInKernel(sampling, pixelFormat, g->fxSrcGamma == kDVStandardGamma, vector);
    ctx->pixInAlignedProcPtr = proc;
    // Returning here keeps an unknown format from being wrapped in a pointless copy.
    if (proc == PixIn_Unknown) return proc;
    // Half-width sources are tested first: their wrapper already copies into aligned scratch, so
    // the alignment check below is not needed for them.
    if (sizeMode & 1) {
        if (bpp == 2) return vector ? vec_PixIn_ScaleQStoHS_2vuy : PixIn_ScaleQStoHS_2vuy;
        return vector ? vec_PixIn_ScaleQStoHS_4bpp : PixIn_ScaleQStoHS_4bpp;
    }
    // Both base and stride must be multiples of 16. Macroblock offsets are multiples of at least
    // 32 bytes here, so every line start is then aligned too.
    if (vector && (reinterpret_cast<uintptr_t>(baseAddr) % 16 != 0 || rowBytes % 16 != 0)) return vec_PixIn_Misaligned;
    return proc;
}

void VideoSegmentCompSetup(SegmentPositionInfoRecord* pos, DVCompSegmentContext* ctx, ptrdiff_t rowBytes,
                           const mbpStruct* positions, UInt8 sequenceNumber) {
    // Start of five consecutive entries in the position table: AVsec 2 and video 3 give 33, so the
    // macroblocks use entries 33 to 37.
    const int k = 15 * pos->AVsec + pos->video;
    const ptrdiff_t mbRowBytes = rowBytes << ctx->heightShift;
    const ptrdiff_t halfWidth = ptrdiff_t{1} << (ctx->widthShift - 1);
    const bool is411 = ctx->sampling == static_cast<UInt8>(DVSampling::k411);
    // Cleared for every segment, because the context is reused and the flag is only ever set
    // below.
    ctx->mb4RightEdge = 0;
    for (int m = 0; m < 5; ++m) {
        const int row = positions->sbBaseRow[pos->Dseq][m] + positions->mbRowCol[k + m][0];
        const int column = positions->mbRowCol[k + m][1];
        DVCompMBInput& in = ctx->mb[m];
        in.pixelPtr = pos->baseAddr + row * mbRowBytes + (static_cast<ptrdiff_t>(column) << ctx->widthShift);
        in.rowBytes = rowBytes;
        // Column 22 starts at pixel 704 of a full-size line, leaving 16 of DV's 720 pixels. The
        // second half is therefore taken from the macroblock row below.
        if (m == 4 && is411 && column == 22) {
            in.pixelPtr_23 = in.pixelPtr + mbRowBytes;
            ctx->mb4RightEdge = 1;
        } else {
            in.pixelPtr_23 = in.pixelPtr + halfWidth;
        }
    }
    UInt8* out = pos->codedVideoSegmentPtr;
    // Writes the three identifying bytes of each 80-byte block and nothing else. Dseq 3 with FSC 1
    // gives 0x3F as the second byte; sequenceNumber must fit in four bits or it would disturb the
    // 0x90.
    for (int j = 0; j < 5; ++j) {
        out[80 * j + 0] = static_cast<UInt8>(0x90 | sequenceNumber);
        out[80 * j + 1] = static_cast<UInt8>((pos->Dseq << 4) | (pos->FSC << 3) | 0x07);
        out[80 * j + 2] = static_cast<UInt8>(k + j);
    }

    // The prefetch list: per 64-byte span of the macroblock width and group of four lines, the
    // five macroblocks at three offsets into the span.
    DVPrefetchEntry* list = pos->prefetch;
    const int width = 1 << ctx->widthShift;
    const int spans = width >= 128 ? 2 : 1;
    const int groups = ctx->rowCount / 4 > 0 ? ctx->rowCount / 4 : 1;
    // On the first call all 60 entries get a valid address with stride 0, so those the loops below
    // do not reach still point at readable memory.
    if (ctx->prefetchList == nullptr) {
        ctx->prefetchList = list;
        for (int i = 0; i < 60; ++i) list[i] = {list, 0};
    }
    int e = 0;
    for (int s = 0; s < spans && e < 60; ++s) {
        // Offsets are capped at the last byte of the macroblock: a width of 32 gives 0, 31 and 31.
        const int offsets[3] = {64 * s, std::min(64 * s + 31, width - 1), std::min(64 * s + 63, width - 1)};
        // Each group adds 15 entries, three offsets for five macroblocks, and is started only if
        // all fit. Both 128 bytes by 8 lines and 64 by 16 fill the 60 exactly.
        for (int gr = 0; gr < groups && e + 15 <= 60; ++gr)
            for (int o : offsets)
                for (int m = 0; m < 5; ++m)
                    list[e++] = {ctx->mb[m].pixelPtr + 4 * gr * rowBytes + o, rowBytes};
    }
}
