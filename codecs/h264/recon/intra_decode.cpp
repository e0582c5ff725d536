/*
 * Rebuilds intra macroblocks directly in the current frame, so in the 4x4 and 8x8 modes a block
 * predicts from samples that earlier blocks have just finished. DecodeIntra drives the work: it
 * checks the macroblock, has Neighbourhood work out which neighbours may be used, takes plane
 * addresses from PlanesOf, then runs one luma routine and, unless only luma is wanted, Chroma. The
 * luma routines also leave their modes in the macroblock's context, where later blocks and
 * macroblocks read them to predict their own. Macroblocks must therefore arrive in decoding order.
 * I_PCM bypasses prediction and copies samples.
 */
#include "codecs/h264/recon/intra_decode.h"

#include <cstring>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/dsp/intra_pred.h"
#include "codecs/h264/dsp/inverse_transform.h"
#include "codecs/h264/recon/dequant.h"
#include "codecs/h264/recon/residual.h"

namespace h264 {

namespace {

// Bits 0 and 2 of the block index give the column, bits 1 and 3 the row, both counted in 4x4
// blocks: block 6 lies at column 2, row 1.
inline int BlockX(int blk) {
    return ((blk >> 2) & 1) * 2 + (blk & 1);
}
inline int BlockY(int blk) {
    return ((blk >> 3) & 1) * 2 + ((blk >> 1) & 1);
}
// Inverse of BlockX and BlockY: column 2, row 1 gives 0 + 4 + 2 + 0 = 6.
inline int BlockIndex(int bx, int by) {
    return 8 * (by >> 1) + 4 * (bx >> 1) + 2 * (by & 1) + (bx & 1);
}

// Whether the block's top-right 4x4 neighbour inside the macroblock is decoded before it
// (blocks of the top row look into the macroblocks above instead).
constexpr bool kTopRightInside[16] = {false, false, true, false, false, false, true, false,
                                      true,  true,  true, false, true,  false, true, false};

// Where the reconstruction writes.
struct Planes {
    uint8_t* luma;
    ptrdiff_t lumaStride;
    uint8_t* chroma;
    ptrdiff_t chromaStride;
};

// Chroma interleaves Cb and Cr, so a macroblock is 16 bytes wide in both planes but only 8 rows
// high in chroma.
Planes PlanesOf(const MacroBlock* mb, bool field) {
    const FramePixels& px = mb->currFrame->pixels;
    Planes p;
    ptrdiff_t ls = px.lumaStride, cs = px.chromaStride;
    ptrdiff_t lumaRow = 16 * static_cast<ptrdiff_t>(mb->mbY), chromaRow = 8 * static_cast<ptrdiff_t>(mb->mbY);
    // For macroblock row 3 of a bottom field, luma starts at frame row 2 * 48 + 1 = 97 and chroma
    // at 2 * 24 + 1 = 49.
    if (field && mb->fieldPicFlag) {
        // A field of the frame: every other row, the bottom field from row 1.
        lumaRow = 2 * lumaRow + mb->bottomFieldFlag;
        chromaRow = 2 * chromaRow + mb->bottomFieldFlag;
    } else if (field) {
        // A field macroblock of an MBAFF pair: mbY is the pair's top row.
        lumaRow += mb->bottomFieldFlag;
        chromaRow += mb->bottomFieldFlag;
    }
    p.luma = px.lumaOrigin + lumaRow * ls + 16 * static_cast<ptrdiff_t>(mb->mbX);
    p.chroma = px.chromaOrigin + chromaRow * cs + 16 * static_cast<ptrdiff_t>(mb->mbX);
    // With the stride doubled, dst - s is the previous row of the same field, so the prediction
    // code needs no field cases for addressing.
    p.lumaStride = field ? 2 * ls : ls;
    p.chromaStride = field ? 2 * cs : cs;
    return p;
}

// The neighbours of one macroblock as intra prediction sees them.
struct Neighbourhood {
    const MacroBlock* mb;
    bool constrained;
    bool mbaff;
    bool curField;                     // a field macroblock of an MBAFF frame
    bool bottom;                       // the bottom macroblock of its pair
    bool leftField;                    // MBAFF: the left pair is a field pair
    const MacroBlockContext* leftTop;  // MBAFF, left pair of the other kind: its two macroblocks
    const MacroBlockContext* leftBottom;
    bool top, topRight, corner;  // B, C, D usable
    // Kept per row because in MBAFF one left edge can touch two macroblocks, and under constrained
    // prediction one may be usable and the other not.
    uint32_t leftRows;           // bit y: left luma sample of row y usable
    uint32_t leftChromaRows;

    // A null context is a missing neighbour; an inter-coded one counts as missing only under
    // constrained intra prediction.
    bool Usable(const MacroBlockContext* c) const {
        return c != nullptr && (!constrained || IsIntraContext(c));
    }

    struct Location {
        const MacroBlockContext* ctx;
        int yM;
    };
    // The macroblock and row of the left neighbour of row yN (maxH 16 luma, 8 chroma).
    Location Left(int yN, int maxH) const {
        // Without MBAFF, or with pairs of the same kind, rows map straight across. A missing A
        // also leaves here, with a null context that Usable rejects.
        if (!mbaff || mb->ctxA == nullptr || curField == leftField) return {mb->ctxA, yN};
        if (!curField) {  // a frame macroblock beside a field pair: each row from its own field
            // Row 5 of a bottom frame macroblock is odd, so it maps to the second macroblock of
            // the field pair, at row (5 + 16) >> 1 = 10.
            return {(yN & 1) ? leftBottom : leftTop, bottom ? (yN + maxH) >> 1 : yN >> 1};
        }
        // A field macroblock beside a frame pair: rows of the upper half from the top one.
        const int yM = (yN << 1) + (bottom ? 1 : 0);
        // For a bottom field macroblock with maxH 16, row 3 gives yM 7 in the top macroblock, and
        // row 10 gives 21 - 16 = 5 in the bottom one.
        return yN < maxH / 2 ? Location{leftTop, yM} : Location{leftBottom, yM - maxH};
    }

    // Has to run before any other member is used, and again for each macroblock, as the results
    // are cached in the fields.
    void Init(const MacroBlock* m) {
        mb = m;
        constrained = m->predInfo->constrainedIntraPred != 0;
        mbaff = m->mbaffFrame != 0;
        // A field state of 0 falls back to the inferred one; the value 2 from either source means
        // a field macroblock.
        const int state = m->mbFieldState != 0 ? m->mbFieldState : m->inferredFieldState;
        curField = mbaff && state == 2;
        // The two macroblocks of an MBAFF pair have addresses 2n and 2n + 1, so the low bit picks
        // out the bottom one.
        bottom = mbaff && (m->currMbAddr & 1) != 0;
        leftField = mbaff && m->ctxA != nullptr && m->ctxA->fieldDecoding != 0;
        leftTop = m->ctxA;
        // Falling back to A keeps Left from returning a null context whenever A exists.
        leftBottom = m->ctxA2 != nullptr ? m->ctxA2 : m->ctxA;
        top = Usable(m->ctxB);
        topRight = Usable(m->ctxC);
        corner = Usable(m->ctxD);
        // Outside MBAFF the whole left edge belongs to one macroblock, so a single test answers
        // for all rows.
        if (!mbaff) {
            const bool left = Usable(m->ctxA);
            leftRows = left ? 0xFFFFu : 0;
            leftChromaRows = left ? 0xFFu : 0;
            return;
        }
        // Has to come last: Left reads the pair fields set above.
        InitMbaffLeft();
    }
    // MBAFF: which left rows are usable, row by row.
    [[gnu::noinline]] void InitMbaffLeft() {
        leftRows = 0;
        leftChromaRows = 0;
        for (int y = 0; y < 16; ++y)
            if (Usable(Left(y, 16).ctx)) leftRows |= 1u << y;
        for (int y = 0; y < 8; ++y)
            if (Usable(Left(y, 8).ctx)) leftChromaRows |= 1u << y;
    }
    // True only when all n rows from y0 on are usable; y0 = 4, n = 4 tests the mask 0xF0.
    bool LeftRange(int y0, int n) const {
        const uint32_t mask = ((1u << n) - 1) << y0;
        return (leftRows & mask) == mask;
    }
};

// The low four bits are the mode, so the 0x22 of an inter macroblock reads as 2, DC, which is the
// value mode prediction needs for a usable inter neighbour.
inline int ModeAt(const MacroBlockContext* c, int entry) {
    return c->intraPredModes[entry] & 15;
}

// The standard's predicted Intra_4x4 / Intra_8x8 mode from the modes of A and B, each -1
// when that neighbour is not available for it.
inline int Predicted(int a, int b) {
    // One missing neighbour is enough to force DC: (-1, 0) gives 2, whereas (1, 0) gives 0.
    if (a < 0 || b < 0) return 2;
    return a < b ? a : b;
}

int ModeA4x4(const Neighbourhood& n, int blk) {
    const int bx = BlockX(blk), by = BlockY(blk);
    // The left block has a lower index and was decoded earlier, so its mode is already in this
    // macroblock's own context.
    if (bx > 0) return ModeAt(n.mb->ctx, BlockIndex(bx - 1, by));
    const Neighbourhood::Location at = n.Left(4 * by, 16);
    if (!n.Usable(at.ctx)) return -1;
    // Column 3 is the neighbour's right edge, and yM >> 2 turns its sample row into a block row.
    return ModeAt(at.ctx, BlockIndex(3, at.yM >> 2));
}

int ModeB4x4(const Neighbourhood& n, int blk) {
    const int bx = BlockX(blk), by = BlockY(blk);
    if (by > 0) return ModeAt(n.mb->ctx, BlockIndex(bx, by - 1));
    if (!n.top) return -1;
    // Row 3 is the bottom block row of the macroblock above.
    return ModeAt(n.mb->ctxB, BlockIndex(bx, 3));
}

int ModeA8x8(const Neighbourhood& n, int blk8) {
    // An 8x8 block's mode fills four entries, so the first entry of the block to the left is
    // enough.
    if (blk8 & 1) return ModeAt(n.mb->ctx, 4 * (blk8 - 1));
    const Neighbourhood::Location at = n.Left(8 * (blk8 >> 1), 16);
    if (!n.Usable(at.ctx)) return -1;
    // The 4x4 block of the neighbouring 8x8 block whose mode stands for it: the top-right
    // one, or the bottom-right one where a frame macroblock's lower block looks into a
    // field pair.
    const int sub = (n.mbaff && !n.curField && n.leftField && blk8 == 2) ? 3 : 1;
    // 2 * (yM >> 3) + 1 is the neighbour's right-hand 8x8 block at that row; yM 8 with sub 1 reads
    // entry 13.
    return ModeAt(at.ctx, 4 * (2 * (at.yM >> 3) + 1) + sub);
}

int ModeB8x8(const Neighbourhood& n, int blk8) {
    if (blk8 & 2) return ModeAt(n.mb->ctx, 4 * (blk8 - 2));
    if (!n.top) return -1;
    // Blocks 0 and 1 lie under blocks 2 and 3 of the macroblock above, so entries 10 and 14 are
    // read.
    return ModeAt(n.mb->ctxB, 4 * (2 + blk8) + 2);
}

// DC averages whatever edges exist, so the kernel is picked by availability to keep missing
// samples out of the average.
inline int ChooseDC(int dc, bool haveTop, bool haveLeft, int leftOnly, int topOnly, int none) {
    if (haveTop && haveLeft) return dc;
    if (haveLeft) return leftOnly;
    if (haveTop) return topOnly;
    return none;
}

// The next mode from the syntax: the predicted one, or rem skipping over it.
inline int ModeFromSyntax(int predicted, uint8_t prevFlag, uint8_t rem) {
    if (prevFlag) return predicted;
    // The predicted mode is never sent as rem, so values from it upwards move up by one: with
    // predicted 4, rem 3 stays 3 and rem 4 means 5.
    return rem < predicted ? rem : rem + 1;
}

struct LumaScale {
    LevelScale4x4 s4;
    LevelScale8x8 s8;
};

// Uses the full transform only when an AC coefficient is present, the DC shortcut when just
// block[0] counts, and leaves the prediction as it is when nothing is coded.
void AddBlock4x4(const InverseTransformKernels& k, uint8_t* dst, ptrdiff_t stride, const int16_t* levels,
                 const LevelScale4x4& scale, const uint8_t* scan) {
    alignas(16) int16_t block[16];
    const int nz = DequantBlock4x4(levels, scale, scan, 0, block);
    if (nz & kCoeffAC) {
        k.idct4x4Add(dst, stride, block);
    } else if (nz) {
        k.idct4x4DcAdd(dst, stride, block[0]);
    }
}

// Each block is predicted and completed with its residual before the next begins, because the next
// one reads these samples as its edge. A bad mode stops the loop with -1, leaving the earlier
// blocks written.
int Intra4x4(const Neighbourhood& n, const Planes& p, bool field, const IntraPredKernels& pred,
             const InverseTransformKernels& k) {
    const MacroBlock* mb = n.mb;
    const MbPredInfo* pi = mb->predInfo;
    MacroBlockContext* ctx = mb->ctx;
    const uint8_t* scan = field ? kFieldScan4x4 : kZigZag4x4;
    const LevelScale4x4& scale = CachedLevelScale4x4(0, ScalingList4x4(mb, 0, field), scan, mb->header->qp);
    const ptrdiff_t s = p.lumaStride;
    for (int blk = 0; blk < 16; ++blk) {
        const int mode = ModeFromSyntax(Predicted(ModeA4x4(n, blk), ModeB4x4(n, blk)),
                                        pi->prevIntra4x4PredModeFlag[blk], pi->remIntra4x4PredMode[blk]);
        // Modes run from 0 to 8; a larger value must reach neither the context nor the kernel
        // table.
        if (mode > 8) return -1;
        ctx->intraPredModes[blk] = static_cast<uint8_t>(mode);
        const int bx = BlockX(blk), by = BlockY(blk);
        uint8_t* dst = p.luma + 4 * by * s + 4 * bx;
        const bool left = bx > 0 || n.LeftRange(4 * by, 4);
        const bool top = by > 0 || n.top;
        // The corner sample lies in this macroblock, in A, in B or in D, depending on the block's
        // position, and each case has its own availability.
        const bool corner = (bx > 0 && by > 0) || (bx == 0 && by > 0 && n.LeftRange(4 * by - 1, 1)) ||
                            (bx > 0 && by == 0 && n.top) || (bx == 0 && by == 0 && n.corner);
        const bool topRight = by == 0 ? (bx < 3 ? n.top : n.topRight) : kTopRightInside[blk];
        // Order of the edge: 0 to 3 the left column from bottom to top, 4 the corner, 5 to 8 the
        // row above, 9 to 12 the row above right. Missing samples stay at 128.
        uint8_t edge[13];
        std::memset(edge, 128, sizeof edge);
        if (left)
            for (int y = 0; y < 4; ++y)
                edge[3 - y] = dst[y * s - 1];
        if (corner) edge[4] = dst[-s - 1];
        if (top) {
            std::memcpy(edge + 5, dst - s, 4);
            if (topRight) {
                std::memcpy(edge + 9, dst - s + 4, 4);
            } else {
                // With no block above right, the last sample above is repeated four times, as the
                // standard lays down.
                std::memset(edge + 9, edge[8], 4);
            }
        }
        const int kernel = mode == kPredNxNDC
                               ? ChooseDC(kPredNxNDC, top, left, kPredNxNDCLeft, kPredNxNDCTop, kPredNxNDC128)
                               : mode;
        pred.pred4x4[kernel](dst, s, edge);
        // One lumaCoded bit covers an 8x8 quadrant, that is four consecutive blocks: block 6 tests
        // bit 1.
        if (mb->header->lumaCoded >> (blk >> 2) & 1)
            AddBlock4x4(k, dst, s, mb->residual->levels + kResidualLuma + 16 * blk, scale, scan);
    }
    return 0;
}

// Follows the same predict-then-add order as Intra4x4 with four larger blocks, and smooths the
// edge samples before predicting from them.
int Intra8x8(const Neighbourhood& n, const Planes& p, bool field, const IntraPredKernels& pred,
             const InverseTransformKernels& k) {
    const MacroBlock* mb = n.mb;
    const MbPredInfo* pi = mb->predInfo;
    MacroBlockContext* ctx = mb->ctx;
    const uint8_t* scan = field ? FieldScan8x8() : kZigZag8x8;
    const LevelScale8x8& scale = CachedLevelScale8x8(0, ScalingList8x8(mb, 0, field), scan, mb->header->qp);
    const ptrdiff_t s = p.lumaStride;
    for (int b = 0; b < 4; ++b) {
        const int mode = ModeFromSyntax(Predicted(ModeA8x8(n, b), ModeB8x8(n, b)),
                                        pi->prevIntra8x8PredModeFlag[b], pi->remIntra8x8PredMode[b]);
        if (mode > 8) return -1;
        // All four 4x4 entries get the mode, so a neighbour using 4x4 prediction can look it up by
        // its own block index.
        std::memset(ctx->intraPredModes + 4 * b, mode, 4);
        const int bx = b & 1, by = b >> 1;
        uint8_t* dst = p.luma + 8 * by * s + 8 * bx;
        const bool left = bx > 0 || n.LeftRange(8 * by, 8);
        const bool top = by > 0 || n.top;
        const bool corner = (bx > 0 && by > 0) || (bx == 0 && by > 0 && n.LeftRange(7, 1)) ||
                            (bx > 0 && by == 0 && n.top) || (bx == 0 && by == 0 && n.corner);
        // Block 2 has the finished block 1 above right; for block 3 those samples belong to a
        // macroblock not decoded yet.
        const bool topRight = b == 0 ? n.top : b == 1 ? n.topRight : b == 2;
        uint8_t raw[25], edge[25];
        std::memset(raw, 128, sizeof raw);
        if (left)
            for (int y = 0; y < 8; ++y)
                raw[7 - y] = dst[y * s - 1];
        if (corner) raw[8] = dst[-s - 1];
        if (top) {
            std::memcpy(raw + 9, dst - s, 8);
            if (topRight) {
                std::memcpy(raw + 17, dst - s + 8, 8);
            } else {
                std::memset(raw + 17, raw[16], 8);
            }
        }
        // Starting from a copy means that any entry the filter does not write still holds the
        // unfiltered sample.
        std::memcpy(edge, raw, sizeof edge);
        pred.filter8x8Edge(raw, edge, left, top, corner);
        const int kernel = mode == kPredNxNDC
                               ? ChooseDC(kPredNxNDC, top, left, kPredNxNDCLeft, kPredNxNDCTop, kPredNxNDC128)
                               : mode;
        pred.pred8x8[kernel](dst, s, edge);
        if ((mb->header->lumaCoded >> b & 1) == 0) continue;
        alignas(16) int16_t block[64];
        const int nz = DequantBlock8x8(mb->residual->levels + kResidualLuma + 64 * b, scale, scan, block);
        if (nz & kCoeffAC) {
            k.idct8x8Add(dst, s, block);
        } else if (nz) {
            k.idct8x8DcAdd(dst, s, block[0]);
        }
    }
    return 0;
}

int Intra16x16(const Neighbourhood& n, const Planes& p, bool field, const IntraPredKernels& pred,
               const InverseTransformKernels& k) {
    const MacroBlock* mb = n.mb;
    const MacroBlockHeader* h = mb->header;
    // Types 1 to 24 cycle through the four prediction modes: type 7 gives (7 - 1) & 3 = 2, which
    // is DC.
    const int mode = (h->mbTypeInClass - 1) & 3;
    const bool left = n.LeftRange(0, 16);
    const ptrdiff_t s = p.lumaStride;
    const int kernel =
        mode == 2 ? ChooseDC(kPred16x16DC, n.top, left, kPred16x16DCLeft, kPred16x16DCTop, kPred16x16DC128)
                  : mode;
    pred.pred16x16[kernel](p.luma, s);
    // Neighbours that predict their modes from this macroblock must see DC, and the inter mark has
    // to go.
    MarkContextIntraDC(mb->ctx);

    const uint8_t* scan = field ? kFieldScan4x4 : kZigZag4x4;
    const LevelScale4x4& scale = CachedLevelScale4x4(0, ScalingList4x4(mb, 0, field), scan, h->qp);
    alignas(16) int16_t dc[16];
    // The sixteen DC levels have a transform of their own. The results are indexed by position, 4
    // * by + bx, not by block index.
    DequantLumaDC(mb->residual->levels + kResidualLumaDC, scan, h->qp, scale.ls[0], dc);
    if (h->lumaCoded == 0) {
        // Only DCs: the whole macroblock in one pass.
        uint64_t any[4];
        // Views the sixteen 16-bit values as four 64-bit words, so the all-zero test takes three
        // ORs.
        std::memcpy(any, dc, sizeof any);
        if ((any[0] | any[1] | any[2] | any[3]) != 0) k.idctLumaDcAdd(p.luma, s, dc);
        return 0;
    }
    alignas(16) int16_t block[16];
    for (int blk = 0; blk < 16; ++blk) {
        const int bx = BlockX(blk), by = BlockY(blk);
        uint8_t* dst = p.luma + 4 * by * s + 4 * bx;
        // Starts at coefficient 1, because the DC comes from dc and is put into block[0] below.
        const int nz = DequantBlock4x4(mb->residual->levels + kResidualLuma + 16 * blk, scale, scan, 1, block);
        const int16_t d = dc[4 * by + bx];
        if (nz & kCoeffAC) {
            block[0] = d;
            k.idct4x4Add(dst, s, block);
        } else if (d != 0) {
            k.idct4x4DcAdd(dst, s, d);
        }
    }
    return 0;
}

int Chroma(const Neighbourhood& n, const Planes& p, bool field, const IntraPredKernels& pred) {
    const MacroBlock* mb = n.mb;
    const ptrdiff_t s = p.chromaStride;
    if (mb->predInfo->chromaFormatIdc == 0) {
        // Monochrome pictures show mid-grey chroma.
        for (int y = 0; y < 8; ++y)
            std::memset(p.chroma + y * s, 128, 16);
        return 0;
    }
    const int mode = mb->predInfo->intraChromaPredMode;
    // Luma is already in the frame at this point, so a failure here leaves a macroblock with only
    // its luma rebuilt.
    if (mode > 3) return -1;
    const bool left = (n.leftChromaRows & 0xFF) == 0xFF;
    const int kernel = mode == kPredChromaDC ? ChooseDC(kPredChromaDC, n.top, left, kPredChromaDCLeft,
                                                        kPredChromaDCTop, kPredChromaDC128)
                                             : mode;
    pred.predChroma[kernel](p.chroma, s);
    AddChromaResidual(mb, field, p.chroma, s);
    return 0;
}

// The rejections at the top come before anything is written, so frame and context are unchanged
// when they return -1.
int DecodeIntra(MacroBlock* mb, bool field, bool lumaOnly) {
    if (mb->currFrame == nullptr || mb->currFrame->pixels.lumaOrigin == nullptr) return -1;
    const MacroBlockHeader* h = mb->header;
    if (h->mbClass != kMbClassI && h->mbClass != kMbClassSI) return -1;
    if (h->mbClass == kMbClassI && h->mbTypeInClass > 24) return -1;  // I_PCM has its own path
    const IntraPredKernels& pred = IntraPredFamily().Get();
    const InverseTransformKernels& k = InverseTransformFamily().Get();
    Neighbourhood n;
    n.Init(mb);
    const Planes p = PlanesOf(mb, field);
    int status;
    const uint32_t summary = mb->predInfo->predSummary;
    if (h->mbClass == kMbClassI && h->mbTypeInClass == 0) {
        status = summary == kPredIntra8x8 || h->transformSize8x8 ? Intra8x8(n, p, field, pred, k)
                                                                 : Intra4x4(n, p, field, pred, k);
        // Done even after a failed block, so the two halves of the array agree whatever the
        // status.
        std::memcpy(mb->ctx->intraPredModes + 16, mb->ctx->intraPredModes, 16);
    } else {
        status = Intra16x16(n, p, field, pred, k);
    }
    if (status == 0 && !lumaOnly) status = Chroma(n, p, field, pred);
    return status;
}

}  // namespace

// Prediction modes end at 8, so 0x22 cannot be one; finding it in both halves means no intra
// macroblock has stored its modes here.
bool IsIntraContext(const MacroBlockContext* ctx) {
    return !(ctx->intraPredModes[0] == kIntraModesNotIntra && ctx->intraPredModes[16] == kIntraModesNotIntra);
}

void MarkContextIntraDC(MacroBlockContext* ctx) {
    std::memset(ctx->intraPredModes, 2, sizeof ctx->intraPredModes);
}

int DecodeOneIntraMacroBlock_FrameMB(MacroBlock* mb) {
    return DecodeIntra(mb, false, false);
}
int DecodeOneIntraMacroBlock_FieldMB(MacroBlock* mb) {
    return DecodeIntra(mb, true, false);
}
int DecodeOneIntraMacroBlock_LumaOnly(MacroBlock* mb) {
    return DecodeIntra(mb, false, true);
}
int DecodeOneIntraMacroBlock_LumaOnly_FieldPic(MacroBlock* mb) {
    return DecodeIntra(mb, true, true);
}

int DecodeOnePCMMacroBlock(MacroBlock* mb) {
    if (mb->currFrame == nullptr || mb->currFrame->pixels.lumaOrigin == nullptr) return -1;
    const bool field = mb->fieldPicFlag != 0 || mb->mbFieldState == 2;
    const Planes p = PlanesOf(mb, field);
    const int16_t* levels = mb->residual->levels;
    // For I_PCM the record holds plain samples in raster order, not coefficients grouped by block.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            p.luma[y * p.lumaStride + x] = static_cast<uint8_t>(levels[kResidualLuma + 16 * y + x]);
    const bool mono = mb->predInfo->chromaFormatIdc == 0;
    for (int y = 0; y < 8; ++y) {
        uint8_t* row = p.chroma + y * p.chromaStride;
        for (int x = 0; x < 8; ++x) {
            // Cb and Cr are separate 8x8 arrays in the record and are interleaved here, Cb first.
            row[2 * x] = mono ? 128 : static_cast<uint8_t>(levels[kResidualCb + 8 * y + x]);
            row[2 * x + 1] = mono ? 128 : static_cast<uint8_t>(levels[kResidualCr + 8 * y + x]);
        }
    }
    MarkContextIntraDC(mb->ctx);
    return 0;
}

// Only reads the context, so the modes of the blocks before blk must already be stored there.
int PredictedIntra4x4Mode(const MacroBlock* mb, int blk) {
    Neighbourhood n;
    n.Init(mb);
    return Predicted(ModeA4x4(n, blk), ModeB4x4(n, blk));
}

int PredictedIntra8x8Mode(const MacroBlock* mb, int blk8) {
    Neighbourhood n;
    n.Init(mb);
    return Predicted(ModeA8x8(n, blk8), ModeB8x8(n, blk8));
}

}  // namespace h264
