/*
 * Parses a macroblock row from the bit stream and reconstructs it against the previous picture. A
 * shared row loop reads the macroblock headers, rebuilds motion vectors from stored neighbours,
 * decodes and inverse-transforms the six blocks, then hands them to reconstruction. Vectors, modes
 * and quantisers are left in per-picture maps that later macroblocks and passes read, so rows must
 * come in order from the top. For overlapped prediction, the first pass over a row must finish
 * before the second starts, since the second borrows vectors from right-hand neighbours. With
 * `sizeOnly` set, the bits are consumed and the records updated, but no picture samples are
 * written.
 */
#include "codecs/image/h26x/h263/h263_gob.h"

#include <emmintrin.h>

#include <cstring>

#include "codecs/image/h26x/core/h26x_dct.h"
#include "codecs/image/h26x/core/h26x_mc.h"
#include "codecs/image/h26x/core/h26x_recon.h"
#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/core/h26x_stream.h"
#include "codecs/image/h26x/h263/h263_motion.h"
#include "codecs/image/h26x/h263/h263_picture.h"
#include "codecs/image/h26x/h263/h263_quant.h"
#include "codecs/image/h26x/h263/h263_quant_tables.h"
#include "codecs/image/h26x/h263/h263_vlc.h"

namespace {

// Takes the low six bits as two's complement: 31 stays 31, 32 becomes -32 and 63 becomes -1.
// Higher bits are masked off first, so an out-of-range sum can be passed in directly, as
// H263FoldVector does.
inline int32_t SignExtend6(int32_t v) {
    v &= 63;
    return v >= 32 ? v - 64 : v;
}

// Reads one coded block's TCOEF events into `block` (scan order) from position `start`; the
// number of positions used, the largest zigzag row and column.
VYStatus ReadCoefficients(Stream* s, const HuffmanTables* h, const SundryTables* t, int16_t* block, int32_t start,
                          int32_t* used, int32_t* R, int32_t* C) {
    // `position` is the next free scan index. With start 1 and a run of 2, the level lands at
    // index 3 and the next event counts from 4.
    int32_t position = start;
    for (;;) {
        const int32_t v = decodeTC(s, h->tcDecode);
        int32_t last, run, level;
        if (v == kH263NoCode) return kH263BadTCOEF;
        if (v == kH263TcEscape) {
            last = static_cast<int32_t>(StreamGetBits(s, 1));
            run = static_cast<int32_t>(StreamGetBits(s, 6));
            // An escaped level is a signed byte, so the cast must come before widening: 0xF0 gives
            // -16, not 240.
            level = static_cast<int8_t>(StreamGetBits(s, 8));
        } else {
            last = H263PackedLast(v);
            run = H263PackedRun(v);
            level = H263PackedLevel(v);
        }
        position += run;
        // Tested before the store, so a long run cannot write past the 64 entries. After index 63
        // is filled, position is 64 and even a run of 0 fails here.
        if (position > 63) return kH263BadTCOEF;
        block[position] = static_cast<int16_t>(level);
        // The maxima only grow, so the caller has to start R and C at 0. They give the inverse
        // transform the extent of the non-zero area.
        if (t->zigzagRow[position] > *R) *R = t->zigzagRow[position];
        if (t->zigzagColumn[position] > *C) *C = t->zigzagColumn[position];
        ++position;
        *used = position;
        if (last) return kErrNone;
    }
}

// The state the row helpers share; row and column follow the macroblock being decoded. DecodeRow
// fills it with a positional brace list, so the field order must match that list.
struct Context {
    InstanceGlobals* g;
    Stream* s;
    const HuffmanTables* h;
    const PictureHeader* pic;
    MacroBlock* mb;
    SundryGlobals* sundry;
    H263Records records;
    int32_t row, column, format;
    bool inter;
};

// Record k of the current macroblock: 0 for the macroblock as a whole with its mode, 1 to 4 for
// the luma blocks, 5 for the B vector. The +1 offsets leave a border, so neighbours above and to
// the left of the picture still have a slot.
MotionRecord& Rec(const Context& c, int32_t k) {
    return c.records[k][c.row + 1][c.column + 1];
}

// Clears the half-open range from..to-1, so (5, 6) touches the B vector alone. The mode is left as
// it was.
void ClearVectors(const Context& c, int32_t from, int32_t to) {
    for (int32_t k = from; k < to; ++k) Rec(c, k).mvx = Rec(c, k).mvy = 0;
}

// Marks the macroblock's four luma blocks, two in each of two map rows. Column 3 sets entries 6
// and 7 of both.
void SetSkip(uint8_t* skipMap, int32_t column, uint8_t v) {
    skipMap[2 * column] = skipMap[2 * column + 1] = v;
    skipMap[kSkipMapStride + 2 * column] = skipMap[kSkipMapStride + 2 * column + 1] = v;
}

// One MVD pair, folded around its predictors: false on a non-code.
bool ReadVector(const Context& c, int32_t px, int32_t py, int32_t* vx, int32_t* vy) {
    // The horizontal difference comes first in the stream. Both are read before either output is
    // written, so a failure leaves the outputs untouched.
    const int32_t dx = decodeMVD(c.s, c.h->mvdDecode);
    if (dx == kH263NoCode) return false;
    const int32_t dy = decodeMVD(c.s, c.h->mvdDecode);
    if (dy == kH263NoCode) return false;
    const bool umv = c.pic->unrestrictedMV != 0;
    *vx = H263FoldVector(px, SignExtend6(dx), umv);
    *vy = H263FoldVector(py, SignExtend6(dy), umv);
    return true;
}

// Copies a macroblock from the same place in the previous picture. The strides include the frame
// store's padding, 32 samples for luma and 16 for chroma. Luma is left out in the overlapped pass,
// because H263DMPR_GOB_OBMC2 predicts it later, even for a skipped macroblock.
void CopySkipped(InstanceGlobals* g, int32_t row, int32_t column, bool luma) {
    const MacroBlockTables* t = g->macroBlock->tables;
    const int32_t ls = g->planeWidth[0] + 32, cs = g->planeWidth[1] + 16;
    const int32_t lo = t->lumaRowOffset[row] + t->lumaColumnOffset[column];
    const int32_t co = t->chromaRowOffset[row] + t->chromaColumnOffset[column];
    if (luma)
        for (int32_t k = 0; k < 4; ++k)
            Copy8x8(g->current->y + lo + t->lumaBlockOffset[k], g->previous->y + lo + t->lumaBlockOffset[k], ls);
    Copy8x8(g->current->cb + co, g->previous->cb + co, cs);
    Copy8x8(g->current->cr + co, g->previous->cr + co, cs);
}

// The shared body of the plain and the first advanced-prediction decoder.
VYStatus DecodeRow(InstanceGlobals* g, GOBGlobals* gob, const SourceInfo* info, H263Records records,
                   uint8_t* skipMap, int32_t sizeOnly, bool overlapped) {
    Context c{g,          g->stream, g->shared->huffmanTables, g->picture, g->macroBlock, g->sundry, records, 0, 0,
              g->sourceFormat, g->picture->pictureType == kH263PictureInter};
    MacroBlock* mb = c.mb;
    SundryGlobals* sundry = c.sundry;
    Stream* s = c.s;
    c.row = sundry->gobNumber;
    // The row is checked against the picture and against the 18 rows the records can hold beside
    // their border.
    if (c.row < 0 || c.row >= info->gobCount || c.row >= 18) return kH263BadMacroblockType;
    sundry->mbNumber = 0;
    const bool pb = c.pic->pbFrames != 0;
    for (int32_t m = 0; m < info->mbPerGob && m < 22; ++m) {
        sundry->mbNumber = m;
        c.column = m;
        // Two maps with different widths: this index is packed by the picture's own row length,
        // while quantMap has 22 entries a row. With 11 macroblocks a row, row 2 column 3 is entry
        // 25 here and 47 there.
        const int32_t index = c.row * info->mbPerGob + m;
        if (c.inter) {
            const uint8_t cod = static_cast<uint8_t>(StreamGetBits(s, 1));
            SetSkip(skipMap, m, cod);
            if (cod) {
                // A skipped macroblock counts as inter with zero vectors, so later predictions
                // from it see zero and not the values of an earlier picture. It also records the
                // quantiser in force, which the next macroblock inherits.
                ClearVectors(c, 0, 6);
                Rec(c, 0).mode = kH263Inter;
                mb->mbType = kH263Inter;
                g->quant->mbQuant[index] = mb->quant;
                sundry->quantMap[c.row * 22 + m] = mb->quant;
                if (!sizeOnly) CopySkipped(g, c.row, m, !overlapped);
                continue;
            }
        } else {
            SetSkip(skipMap, m, 0);
        }
        int32_t mcbpc;
        do {
            mcbpc = c.inter ? decodeMCBPCINTER(s, c.h->mcbpcInterDecode) : decodeMCBPCINTRA(s, c.h->mcbpcIntraDecode);
            if (mcbpc == kH263NoCode) return kH263BadMCBPC;
        } while (mcbpc == (c.inter ? kH263McbpcInterStuffing : kH263McbpcIntraStuffing));
        // The low two bits of the code are the chroma flags and the rest is the type. In an inter
        // picture 14 gives type 3 with Cb coded and Cr not; in an intra picture the type part
        // starts at 3, so 5 gives type 4 with only Cr coded.
        mb->mbType = static_cast<uint8_t>(c.inter ? (mcbpc >> 2) & 7 : (mcbpc >> 2) + 3);
        // The inter mask lets types up to 7 through, so this must come before the type indexes
        // intraType and typeHasQuant.
        if (mb->mbType > kH263IntraQ) return kH263BadMacroblockType;
        if (overlapped && mb->mbType == kH263Inter4V && !c.pic->advancedPrediction) return kH263BadMacroblockType;
        Rec(c, 0).mode = mb->mbType;
        int32_t coded[6] = {0, 0, 0, 0, (mcbpc >> 1) & 1, mcbpc & 1};
        int32_t modb = 0, codedB[6] = {};
        if (pb) {
            // Prefix code: 0 means no B data, 10 a B vector only, 11 a B vector and six
            // coded-block flags.
            if (StreamGetBits(s, 1)) modb = StreamGetBits(s, 1) ? 3 : 2;
            if (modb == 3)
                for (int32_t k = 0; k < 6; ++k) codedB[k] = static_cast<int32_t>(StreamGetBits(s, 1));
        }
        const bool intra = mb->intraType[mb->mbType] != 0;
        const int32_t cbpy = decodeCBPY(s, c.h->cbpyDecode);
        if (cbpy == kH263NoCode) return kH263BadCBPY;
        // The pattern is inverted for inter macroblocks. A decoded 3 becomes 12, which marks
        // blocks 0 and 1, the upper pair, as coded.
        const int32_t luma = intra ? cbpy : cbpy ^ 15;
        for (int32_t k = 0; k < 4; ++k) coded[k] = (luma >> (3 - k)) & 1;
        if (mb->typeHasQuant[mb->mbType]) {
            static constexpr int32_t kSteps[4] = {-1, -2, 1, 2};
            // The two bits pick a step, so 0 lowers the quantiser by 1 and 3 raises it by 2. A
            // result outside 1..31 is an error, not clamped. The new value stays in force for the
            // macroblocks that follow.
            const int32_t q = mb->quant + kSteps[StreamGetBits(s, 2)];
            if (q < 1 || q > 31) return kH263BadQuantiser;
            mb->quant = static_cast<uint8_t>(q);
        }
        mb->chromaQuant = mb->quant;
        g->quant->mbQuant[index] = mb->quant;
        sundry->quantMap[c.row * 22 + m] = mb->quant;
        const int32_t header = gob->headerWritten;
        if (c.inter) {
            if (intra && !pb) {
                // An intra macroblock outside a PB-frame carries no vector. Zeroing records 0 to 4
                // keeps old vectors out of its neighbours' predictions.
                ClearVectors(c, 0, 5);
                for (int32_t k = 0; k < 5; ++k) mb->vectorX[k] = mb->vectorY[k] = 0;
            } else if (mb->mbType == kH263Inter4V) {
                // Each vector is stored before the next is predicted, since the predictors work
                // from the records and a later block can depend on an earlier one of the same
                // macroblock.
                for (int32_t k = 1; k <= 4; ++k) {
                    int32_t vx, vy;
                    const int32_t px = pvx4(records, k, c.row, m, header, c.format);
                    const int32_t py = pvy4(records, k, c.row, m, header, c.format);
                    if (!ReadVector(c, px, py, &vx, &vy)) return kH263BadMVD;
                    Rec(c, k).mvx = static_cast<int8_t>(vx);
                    Rec(c, k).mvy = static_cast<int8_t>(vy);
                    mb->vectorX[k] = vx;
                    mb->vectorY[k] = vy;
                }
                // Record 0 gets the first block's vector, but its mode tells H263DMPR_GOB_OBMC2 to
                // take records 1 to 4 instead.
                Rec(c, 0).mvx = Rec(c, 1).mvx;
                Rec(c, 0).mvy = Rec(c, 1).mvy;
                mb->vectorX[0] = mb->vectorX[1];
                mb->vectorY[0] = mb->vectorY[1];
            } else {
                // Predicted from the blocks next to Y0 (the left neighbour's Y1, the upper ones'
                // Y2), as with advanced prediction, in every picture: where no neighbour has four
                // vectors this is the macroblock prediction, and a picture with four-vector
                // macroblocks but without the advanced-prediction bit is predicted as its encoder
                // predicted it, not from such a neighbour's first block.
                const int32_t px = pvx4(records, 0, c.row, m, header, c.format);
                const int32_t py = pvy4(records, 0, c.row, m, header, c.format);
                int32_t vx, vy;
                if (!ReadVector(c, px, py, &vx, &vy)) return kH263BadMVD;
                // The single vector is copied to the block records too, so block-level prediction
                // from this macroblock needs no special case.
                for (int32_t k = 0; k < 5; ++k) {
                    Rec(c, k).mvx = static_cast<int8_t>(vx);
                    Rec(c, k).mvy = static_cast<int8_t>(vy);
                    mb->vectorX[k] = vx;
                    mb->vectorY[k] = vy;
                }
                if (intra) {  // a PB-frame's intra macroblock: the vector serves the B part only
                    // Only the working vectors are zeroed. The records keep the real one, which
                    // the overlapped pass lends to neighbours in PB-frames.
                    for (int32_t k = 0; k < 5; ++k) mb->vectorX[k] = mb->vectorY[k] = 0;
                }
            }
            if (pb && (modb == 2 || modb == 3)) {
                const int32_t dx = decodeMVD(s, c.h->mvdDecode);
                // A bad first code is carried into dy without reading further, so the one test
                // below covers both. The B difference is stored without a predictor.
                const int32_t dy = dx == kH263NoCode ? kH263NoCode : decodeMVD(s, c.h->mvdDecode);
                if (dy == kH263NoCode) return kH263BadMVD;
                Rec(c, 5).mvx = static_cast<int8_t>(SignExtend6(dx));
                Rec(c, 5).mvy = static_cast<int8_t>(SignExtend6(dy));
            } else {
                ClearVectors(c, 5, 6);
            }
        }
        // Runs for `sizeOnly` as well, because the coefficient bits must be consumed to reach the
        // next macroblock. The B blocks follow these six in the stream and are read last.
        VYStatus err = H263DMPR_MBS16(g, coded, sizeOnly);
        if (err != kErrNone) return err;
        if (!sizeOnly) {
            if (overlapped)
                DumpDecoded263MB_OBMCS16(g, g->current, g->previous, coded);
            else
                DumpDecoded263MB3S16(g, g->current, g->previous, coded);
        }
        if (pb && modb == 3 && (err = H263DMPR_MB_pbS16(g, codedB, sizeOnly)) != kErrNone) return err;
    }
    return kErrNone;
}

// Reads and inverse-transforms six blocks, four luma then two chroma. Each is cleared first
// because ReadCoefficients writes only the positions it is given.
VYStatus DecodeBlocks(InstanceGlobals* g, int16_t* const* blocks, const int32_t* coded, bool intra, bool bBlocks,
                      int32_t sizeOnly) {
    MacroBlock* mb = g->macroBlock;
    const SundryTables* t = g->shared->sundryTables;
    const QuantTables* q = g->shared->quantTables;
    for (int32_t b = 0; b < 6; ++b) {
        int16_t* block = blocks[b];
        // Eight stores: the compiler's memset of 128 bytes starts a
        // string store, a third of this loop's time.
        for (int32_t i = 0; i < 64; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), _mm_setzero_si128());
        int32_t start = 0, used = 0, R = 0, C = 0;
        if (intra) {
            int32_t dc = static_cast<int32_t>(StreamGetBits(g->stream, 8));
            // The INTRADC code 255 stands for level 128, and 0 is not a valid code.
            if (dc == 255) dc = 128;
            if (dc == 0) return kH263BadIntraDC;
            block[0] = static_cast<int16_t>(dc);
            // Coefficients start after the DC, and `used` is 1 so that a block with nothing else
            // still goes through the transform.
            start = used = 1;
        }
        if (coded[b]) {
            const VYStatus err = ReadCoefficients(g->stream, g->shared->huffmanTables, t, block, start, &used, &R, &C);
            if (err != kErrNone) return err;
        }
        // An uncoded inter block stays all zero and needs no transform; an uncoded intra block
        // still has its DC.
        if (sizeOnly || !(coded[b] || intra)) continue;
        const int32_t quant = b < 4 ? mb->quant : mb->chromaQuant;
        if (bBlocks)
            H263InverseBFromScan(block, block, used, R, C, quant, H263EdgeRow(q, quant), H263InnerRow(q, quant));
        else
            H263InverseFromScan(block, block, used, R, C, intra ? 1 : 0, quant, H263EdgeRow(q, quant),
                                H263InnerRow(q, quant));
    }
    return kErrNone;
}

}  // namespace

// Restricted vectors wrap into -32..31: predictor 20 plus difference 20 is 40, which folds to -24.
// One fold is enough while the predictor itself is in that range.
int32_t H263FoldVector(int32_t predictor, int32_t difference, bool unrestricted) {
    int32_t v = predictor + difference;
    if (!unrestricted) {
        if (v < -32) v += 64;
        if (v > 31) v -= 64;
        return v;
    }
    // Unrestricted: a predictor in -31..32 takes the plain sum. Beyond that the result wraps to
    // the predictor's side of zero, 0..63 or -63..0. Predictor 40 plus 5 is 45, sign-extended to
    // -19 and moved back to 45; 40 plus 30 is 70 and wraps to 6.
    if (predictor >= -31 && predictor <= 32) return v;
    v = SignExtend6(v);
    if (predictor < -31 && v > 0) v -= 64;
    if (predictor > 32 && v < 0) v += 64;
    return v;
}

// Takes intra or inter from mb->mbType, so the type and quantisers must be set before the call.
VYStatus H263DMPR_MBS16(InstanceGlobals* g, const int32_t* coded, int32_t sizeOnly) {
    MacroBlock* mb = g->macroBlock;
    return DecodeBlocks(g, mb->block, coded, mb->intraType[mb->mbType] != 0, false, sizeOnly);
}

// B blocks are decoded as non-intra whatever the macroblock's type, so they carry no separate DC.
VYStatus H263DMPR_MB_pbS16(InstanceGlobals* g, const int32_t* codedB, int32_t sizeOnly) {
    return DecodeBlocks(g, g->macroBlock->blockB, codedB, false, true, sizeOnly);
}

VYStatus H263DMPR_GOB(InstanceGlobals* g, GOBGlobals* gob, const SourceInfo* info, H263Records records,
                      uint8_t* skipMap, int32_t sizeOnly) {
    return DecodeRow(g, gob, info, records, skipMap, sizeOnly, false);
}

VYStatus H263DMPR_GOB_OBMC1(InstanceGlobals* g, GOBGlobals* gob, const SourceInfo* info, H263Records records,
                            uint8_t* skipMap, int32_t sizeOnly) {
    return DecodeRow(g, gob, info, records, skipMap, sizeOnly, true);
}

// Reads no stream bits, only the records of this row and the one above, so it can run once this
// row's first pass is done. A row out of range is ignored, not reported as an error.
VYStatus H263DMPR_GOB_OBMC2(InstanceGlobals* g, const SourceInfo* info, H263Records records, int32_t row,
                            int32_t sizeOnly) {
    if (sizeOnly || row < 0 || row >= info->gobCount || row >= 18) return kErrNone;
    const MacroBlockTables* t = g->macroBlock->tables;
    const int32_t stride = g->planeWidth[0] + 32;
    const H26xPlane ref{g->previous->y, stride, g->planeHeight[0] + 32};
    const int32_t columns = info->mbPerGob < 22 ? info->mbPerGob : 22;
    const bool pb = g->picture->pbFrames != 0;
    const uint8_t* clip = g->shared->sundryTables->clip;
    for (int32_t m = 0; m < columns; ++m) {
        const MotionRecord& own = records[0][row + 1][m + 1];
        // Intra macroblocks have no luma prediction to form, so their samples are left alone.
        if (own.mode > kH263Inter4V) continue;
        const bool four = own.mode == kH263Inter4V;
        // The vector of block k (0..3) of this macroblock, as the predictions are limited.
        const auto vec = [&](int32_t k, int32_t* vx, int32_t* vy) {
            const MotionRecord& r = four ? records[k + 1][row + 1][m + 1] : own;
            *vx = H263LimitedVector(r.mvx, m, columns);
            *vy = H263LimitedVector(r.mvy, row, info->gobCount);
        };
        // The vector a neighbouring macroblock lends block k, or the block's own.
        const auto lend = [&](int32_t nr, int32_t nc, int32_t block, int32_t k, int32_t* vx, int32_t* vy) {
            // At the top, left and right picture edges there is no neighbour, so the block's own
            // vector stands in.
            if (nr < 0 || nc < 0 || nc >= columns) return vec(k, vx, vy);
            const MotionRecord& n = records[0][nr + 1][nc + 1];
            // An intra neighbour lends nothing, except in a PB-frame, where its record holds a
            // transmitted vector.
            if (n.mode > kH263Inter4V && !pb) return vec(k, vx, vy);
            const MotionRecord& r = n.mode == kH263Inter4V ? records[block + 1][nr + 1][nc + 1] : n;
            // Limited where the prediction is made: at this macroblock, not the neighbour.
            *vx = H263LimitedVector(r.mvx, m, columns);
            *vy = H263LimitedVector(r.mvy, row, info->gobCount);
        };
        const int32_t base = t->lumaRowOffset[row] + t->lumaColumnOffset[m];
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t offset = base + t->lumaBlockOffset[k];
            int32_t* sum = g->obmcSumB + offset;
            int32_t vx, vy, ax, ay, bx, by, lx, ly, rx, ry;
            vec(k, &vx, &vy);
            // Above: Y0, Y1 from the macroblock above (its Y2, Y3); Y2, Y3 from Y0, Y1.
            if (k < 2)
                lend(row - 1, m, k + 2, k, &ax, &ay);
            else
                vec(k - 2, &ax, &ay);
            // Below: the upper blocks take Y2, Y3; the lower ones their own vector.
            if (k < 2)
                vec(k + 2, &bx, &by);
            else
                bx = vx, by = vy;
            // Left: Y0, Y2 from the left macroblock (its Y1, Y3); Y1, Y3 from Y0, Y2.
            if (k % 2 == 0)
                lend(row, m - 1, k + 1, k, &lx, &ly);
            else
                vec(k - 1, &lx, &ly);
            // Right: Y1, Y3 from the right macroblock (its Y0, Y2); Y0, Y2 from Y1, Y3.
            if (k % 2 == 1)
                lend(row, m + 1, k - 1, k, &rx, &ry);
            else
                vec(k + 1, &rx, &ry);
            // The own vector covers the whole 8x8 block, above and below the upper and lower four
            // rows, left and right the left and right four columns. The weight offsets match: _wtb
            // + 32 is the fifth row of eight weights, _wlr + 4 the fifth column.
            MC_Copy8x8Y_wcc(sum, ref, offset, vx, vy, _wcc);
            MC_Copy4x8Y_wtb(sum, ref, offset, ax, ay, _wtb);
            MC_Copy4x8Y_wtb(sum + 4 * stride, ref, offset + 4 * stride, bx, by, _wtb + 32);
            MC_Copy8x4Y_wlr(sum, ref, offset, lx, ly, _wlr);
            MC_Copy8x4Y_wlr(sum + 4, ref, offset + 4, rx, ry, _wlr + 4);
        }
        // Runs after all four blocks, joining their predictions with the first pass's residuals in
        // obmcSumA. The sums are laid out like the luma plane, so one offset serves all three.
        OBMC_average(g->current->y + base, g->obmcSumA + base, g->obmcSumB + base, clip, stride);
    }
    return kErrNone;
}
