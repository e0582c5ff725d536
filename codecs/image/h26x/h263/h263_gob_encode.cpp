/*
 * Codes one H.263 group of blocks at a time. H263CMPR_GOB optionally writes a header, then walks
 * the macroblocks of the row, takes mode and vectors from the motion records and hands them to
 * H263CMPR_MbS16. That routine subtracts the prediction, transforms, quantises, writes the bits
 * and rebuilds the macroblock into the current frame store. The two share state through
 * InstanceGlobals: the quantiser carries over from one macroblock to the next, and the motion
 * records feed the vector predictors of later neighbours. Macroblocks must therefore be coded in
 * raster order, with each record updated before the next predictor is formed.
 */
#include "codecs/image/h26x/h263/h263_gob_encode.h"

#include <cstring>

#include "codecs/image/h26x/core/h26x_dct.h"
#include "codecs/image/h26x/core/h26x_mc.h"
#include "codecs/image/h26x/core/h26x_recon.h"
#include "codecs/image/h26x/core/h26x_scan.h"
#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/core/h26x_stream.h"
#include "codecs/image/h26x/h263/h263_motion.h"
#include "codecs/image/h26x/h263/h263_picture.h"
#include "codecs/image/h26x/h263/h263_quant.h"
#include "codecs/image/h26x/h263/h263_quant_tables.h"
#include "codecs/image/h26x/h263/h263_vlc.h"

namespace {

// Reads the low six bits as two's complement, range -32 to 31: 31 stays 31, 40 becomes -24.
inline int32_t SignExtend6(int32_t v) {
    v &= 63;
    return v >= 32 ? v - 64 : v;
}

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Whether the magnitudes of a block's 64 entries sum to less than `bound`.
bool SmallResidual(const int16_t* block, int32_t bound) {
    int32_t sum = 0;
    for (int32_t k = 0; k < 64; ++k) sum += block[k] < 0 ? -block[k] : block[k];
    return sum < bound;
}

// The raster positions of the 4x4 corner that the reduced transform computes.
constexpr int32_t kCorner[16] = {0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27};
// Of those, the ones with row + column > 3, which the corner extent leaves 0.
constexpr int32_t kCornerDropped[6] = {11, 18, 19, 25, 26, 27};

// Strides and sample offsets of one macroblock. One set serves the source, reference and
// reconstruction stores, because they are addressed with the same layout.
struct Where {
    int32_t lumaStride, chromaStride, lumaOffset, chromaOffset;
    const MacroBlockTables* tables;
};

Where Locate(const InstanceGlobals* g, int32_t row, int32_t column) {
    const MacroBlockTables* t = g->macroBlock->tables;
    // A stride is the picture width plus the margins, 32 samples for luma and 16 for chroma: a
    // luma width of 176 gives 208, a chroma width of 88 gives 104.
    return {g->planeWidth[0] + 32, g->planeWidth[1] + 16, t->lumaRowOffset[row] + t->lumaColumnOffset[column],
            t->chromaRowOffset[row] + t->chromaColumnOffset[column], t};
}

// The six blocks of the macroblock copied unchanged from the reference to the reconstruction.
void CopyFromReference(InstanceGlobals* g, int32_t row, int32_t column) {
    const Where w = Locate(g, row, column);
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t at = w.lumaOffset + w.tables->lumaBlockOffset[k];
        Copy8x8(g->current->y + at, g->previous->y + at, w.lumaStride);
    }
    Copy8x8(g->current->cb + w.chromaOffset, g->previous->cb + w.chromaOffset, w.chromaStride);
    Copy8x8(g->current->cr + w.chromaOffset, g->previous->cr + w.chromaOffset, w.chromaStride);
}

MotionRecord& Rec(H263Records records, int32_t k, int32_t row, int32_t column) {
    // The arrays carry a border, so macroblock (0, 0) sits at [1][1] and the neighbours to the
    // left and above can be addressed without negative indices.
    return records[k][row + 1][column + 1];
}

// A macroblock sent without vectors (skipped, intra, beyond the source) leaves zero vectors for
// the predictors of its neighbours, as a decoder records it.
void ClearRecords(H263Records records, int32_t row, int32_t column, bool errors) {
    // All five arrays are cleared, the macroblock's own and those of its four blocks, since a
    // neighbour's predictor may read from the block arrays. The mode is left for the caller to
    // set.
    for (int32_t k = 0; k < 5; ++k) {
        MotionRecord& r = Rec(records, k, row, column);
        r.mvx = r.mvy = 0;
        // The error figures are cleared just for macroblocks outside the coded columns; a
        // macroblock that went through the coder keeps the ones from the motion search.
        if (errors) {
            r.normError = 0;
            r.sad = 0;
        }
    }
}

// The predictor of vector k (0 the macroblock's, 1-4 its blocks') as the decoder forms it.
void Predictor(H263Records records, int32_t k, int32_t row, int32_t column, int32_t header, int32_t format,
               int32_t* px, int32_t* py) {
    *px = pvx4(records, k, row, column, header, format);
    *py = pvy4(records, k, row, column, header, format);
}

// Whether vector v, sent as its 6-bit difference from predictor p, is read back as v.
bool Codable(int32_t v, int32_t p, bool unrestricted) {
    // Six bits keep the difference modulo 64. With p 0 and v 40 the difference is read as -24, so
    // v survives only if the fold maps that back to 40.
    return H263FoldVector(p, SignExtend6(v - p), unrestricted) == v;
}

void PutCode(Stream* s, const uint8_t* table, int32_t rows, int32_t index) {
    // One table holds both halves of the code: the first `rows` entries are the code bits, the
    // next `rows` entries their lengths.
    StreamPutBits(s, table[index], table[rows + index]);
}

}  // namespace

int32_t H263CMPR_GOBHeader(Stream* s, int32_t gobNumber, int32_t cpm, int32_t gsbi, int32_t gfid, int32_t gquant) {
    StreamAlignByte(s);  // GSTUF
    // Must follow the alignment, as it counts whole bytes: with wordIndex 2 and bitsLeft 16 the
    // offset is 8 + 2 = 10.
    const int32_t at = 4 * s->wordIndex + (32 - s->bitsLeft) / 8;
    // Sixteen zero bits and a one, the pattern a decoder looks for when it resynchronises.
    StreamPutBits(s, 1, 17);  // GBSC
    StreamPutBits(s, static_cast<uint32_t>(gobNumber) & 31, 5);
    if (cpm) StreamPutBits(s, static_cast<uint32_t>(gsbi) & 3, 2);
    StreamPutBits(s, static_cast<uint32_t>(gfid) & 3, 2);
    StreamPutBits(s, static_cast<uint32_t>(gquant) & 31, 5);
    return at;
}

int32_t H263CMPR_BlockEvents(Stream* s, const HuffmanTables* h, const SundryTables* t, const int16_t* scanned,
                             int32_t start, int32_t end, int32_t* R, int32_t* C) {
    // Trailing zeros are trimmed first, so that the final non-zero level can be flagged LAST. From
    // start 0, the levels 5, 0, 0, -1 give the events (run 0, level 5) and (last, run 2, level
    // -1), and the result is 4. When the range is all zero, `last` ends at start - 1, the loop
    // does not run and nothing is written.
    const H263TcEncode* tc = H263TcEncodeTable(h);
    int32_t last = end;
    while (last >= start && scanned[last] == 0) --last;
    int32_t run = 0, used = start;
    for (int32_t position = start; position <= last; ++position) {
        const int32_t level = scanned[position];
        if (level == 0) {
            ++run;
            continue;
        }
        const int32_t isLast = position == last ? 1 : 0;
        // Keeps the table index 128 + l within 1 to 255 and lets an escaped level fit its 8 bits.
        // The rebuild in H263CMPR_MbS16 applies the same limits; if the two differed, the
        // reconstruction would drift from what a decoder computes.
        const int32_t l = Clamp(level, -127, 127);
        const uint8_t code = tc->code[isLast][run][128 + l];
        const uint8_t length = tc->length[isLast][run][128 + l];
        StreamPutBits(s, code, length);
        // The table marks an event without a code of its own by the escape code itself, which is
        // already written at this point. The fixed fields follow, 7 + 1 + 6 + 8 = 22 bits in
        // total.
        if (code == 3 && length == 7) {  // ESCAPE: LAST, RUN, LEVEL in two's complement
            StreamPutBits(s, static_cast<uint32_t>(isLast), 1);
            StreamPutBits(s, static_cast<uint32_t>(run), 6);
            StreamPutBits(s, static_cast<uint32_t>(l) & 255, 8);
        }
        // The extents are only ever raised, so the caller has to start them at 0 for each block.
        // They later bound the inverse transform.
        if (t->zigzagRow[position] > *R) *R = t->zigzagRow[position];
        if (t->zigzagColumn[position] > *C) *C = t->zigzagColumn[position];
        run = 0;
        used = position + 1;
    }
    return used;
}

// The work passes between two buffers: mb->block holds the residual and later the levels in scan
// order, mb->blockB holds the levels in raster order and then the rebuilt block. The caller sets
// mbType and the vectors beforehand, and mb->quant must still hold the quantiser of the preceding
// macroblock or header, because DQUANT is sent relative to it.
VYStatus H263CMPR_MbS16(InstanceGlobals* g, H263Records records) {
    MacroBlock* mb = g->macroBlock;
    SundryGlobals* sundry = g->sundry;
    Quantization* q = g->quant;
    PictureHeader* pic = g->picture;
    Stream* s = g->stream;
    const SundryTables* t = g->shared->sundryTables;
    const QuantTables* qt = g->shared->quantTables;
    const HuffmanTables* h = g->shared->huffmanTables;
    const SourceInfo* info = g->sourceInfo;
    const int32_t row = sundry->gobNumber, column = sundry->mbNumber;
    const int32_t index = row * info->mbPerGob + column;
    const bool interPicture = pic->pictureType == kH263PictureInter;
    const bool umv = pic->unrestrictedMV != 0;
    const int32_t header = g->gob->headerWritten;
    const int32_t format = info->sourceFormat;
    if (mb->mbType > kH263IntraQ) mb->mbType = kH263Intra;
    if (!interPicture && mb->mbType < kH263Intra) mb->mbType = kH263Intra;

    // A vector the stream cannot carry from its predictor (the search and the coder predict from
    // different neighbours) is not sent: the macroblock is coded intra instead.
    if (interPicture && mb->mbType <= kH263Inter4V) {
        bool ok = true;
        // A four-vector macroblock is tested on vectors 1 to 4, a one-vector macroblock on vector
        // 0 alone.
        const int32_t first = mb->mbType == kH263Inter4V ? 1 : 0, last = mb->mbType == kH263Inter4V ? 4 : 0;
        for (int32_t k = first; k <= last && ok; ++k) {
            if (mb->mbType == kH263Inter4V) {
                // Block predictors depend on the earlier blocks of the same macroblock.
                for (int32_t j = 1; j < k; ++j) {
                    // These are provisional entries. If a later block fails the test, the
                    // macroblock turns intra and ClearRecords zeroes them again.
                    Rec(records, j, row, column).mvx = static_cast<int8_t>(mb->vectorX[j]);
                    Rec(records, j, row, column).mvy = static_cast<int8_t>(mb->vectorY[j]);
                }
            }
            int32_t px, py;
            Predictor(records, k, row, column, header, format, &px, &py);
            // The range is in half samples, -32 to +31.5 samples, and is tested before the
            // narrowing to int8_t in the next round.
            ok = mb->vectorX[k] >= -64 && mb->vectorX[k] <= 63 && mb->vectorY[k] >= -64 && mb->vectorY[k] <= 63 &&
                 Codable(mb->vectorX[k], px, umv) && Codable(mb->vectorY[k], py, umv);
        }
        if (!ok) {
            mb->mbType = kH263Intra;
            // The record has to follow the change of type, or it would still name the mode that
            // the search chose.
            Rec(records, 0, row, column).mode = kH263Intra;
        }
    }

    // 1, 2: the target quantiser and DQUANT.
    int32_t target = q->mode == kH263RateBuffer ? mb->rcQuant : q->mbQuant[index < 396 ? index : 395];
    mb->dquant = 0;
    // A target above 48 leaves the quantiser alone. Only the two plain types can change it here,
    // since their variant with DQUANT is the next type number; a four-vector macroblock keeps the
    // current quantiser.
    if (target <= 48 && (mb->mbType == kH263Inter || mb->mbType == kH263Intra)) {
        // QUANT is a 5-bit field: a target past 31 moves the quantiser only as far as 31.
        target = Clamp(target, 1, 31);
        int32_t d = target - mb->quant;
        if (d != 0) {
            // DQUANT can express steps of at most 2. From 10 towards a target of 15 this
            // macroblock gets 12, and a later one can continue from there. The step never passes
            // the target, so the result stays within 1 to 31.
            d = Clamp(d, -2, 2);
            mb->mbType = static_cast<uint8_t>(mb->mbType + 1);
            mb->quant = static_cast<uint8_t>(mb->quant + d);
            mb->dquant = static_cast<int8_t>(d);
        }
    }
    mb->chromaQuant = mb->quant;

    // 3: the source blocks.
    const Where w = Locate(g, row, column);
    const FrameStore* src = g->source;
    const FrameStore* ref = g->previous;
    for (int32_t k = 0; k < 4; ++k)
        Grab8x8CharS16(mb->block[k], src->y + w.lumaOffset + w.tables->lumaBlockOffset[k], w.lumaStride);
    Grab8x8CharS16(mb->block[4], src->cb + w.chromaOffset, w.chromaStride);
    Grab8x8CharS16(mb->block[5], src->cr + w.chromaOffset, w.chromaStride);

    // 4: the prediction subtracted.
    const H26xPlane refY{ref->y, w.lumaStride, g->planeHeight[0] + 32};
    // The plane heights include the margins, like the strides, so a displaced block may be fetched
    // from the margin around the picture.
    const H26xPlane refCb{ref->cb, w.chromaStride, g->planeHeight[1] + 16};
    const H26xPlane refCr{ref->cr, w.chromaStride, g->planeHeight[1] + 16};
    // For zero vectors the prediction is the reference block at the same place, so it is
    // subtracted directly, without motion compensation.
    const auto zeroDifference = [&] {
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t at = w.lumaOffset + w.tables->lumaBlockOffset[k];
            ForwardDiffCharS16(mb->block[k], ref->y + at, w.lumaStride);
        }
        ForwardDiffCharS16(mb->block[4], ref->cb + w.chromaOffset, w.chromaStride);
        ForwardDiffCharS16(mb->block[5], ref->cr + w.chromaOffset, w.chromaStride);
    };
    if (mb->mbType == kH263Inter || mb->mbType == kH263InterQ) {
        const int32_t vx = mb->vectorX[0], vy = mb->vectorY[0];
        if (vx == 0 && vy == 0) {
            zeroDifference();
        } else {
            // One vector serves all four luma blocks, and the same luma vector is passed on for
            // chroma.
            for (int32_t k = 0; k < 4; ++k)
                MC_ForYS16(mb->block[k], refY, w.lumaOffset + w.tables->lumaBlockOffset[k], vx, vy);
            MC_ForUVS16(mb->block[4], refCb, w.chromaOffset, vx, vy);
            MC_ForUVS16(mb->block[5], refCr, w.chromaOffset, vx, vy);
        }
    } else if (mb->mbType == kH263Inter4V) {
        bool zero = true;
        for (int32_t k = 1; k <= 4; ++k) zero = zero && mb->vectorX[k] == 0 && mb->vectorY[k] == 0;
        if (zero) {
            zeroDifference();
        } else {
            int32_t sx = 0, sy = 0;
            for (int32_t k = 0; k < 4; ++k) {
                MC_ForYS16(mb->block[k], refY, w.lumaOffset + w.tables->lumaBlockOffset[k], mb->vectorX[k + 1],
                           mb->vectorY[k + 1]);
                sx += mb->vectorX[k + 1];
                sy += mb->vectorY[k + 1];
            }
            // Annex F's chroma vector from the sum, symmetric about 0, in chroma half samples;
            // doubled, the one-vector rule gives it back unchanged.
            const auto chroma = [](int32_t sum) {
                // The magnitude is rounded and the sign put back afterwards, so that opposite sums
                // give opposite vectors. For a sum of 35 or -35 the magnitude is _roundtab16[3] +
                // 4.
                const int32_t a = sum < 0 ? -sum : sum;
                const int32_t c = _roundtab16[a % 16] + 2 * (a / 16);
                return sum < 0 ? -c : c;
            };
            const int32_t cx = 2 * chroma(sx), cy = 2 * chroma(sy);
            MC_ForUVS16(mb->block[4], refCb, w.chromaOffset, cx, cy);
            MC_ForUVS16(mb->block[5], refCr, w.chromaOffset, cx, cy);
        }
    }

    // 5: the forward transform.
    const bool intra = mb->intraType[mb->mbType] != 0;
    // The reduced 4x4 transform is used only for inter macroblocks of pictures whose frameQuant is
    // above 49. Intra blocks take the full transform at any quantiser.
    const bool full = q->frameQuant <= 49 || intra;
    for (int32_t b = 0; b < 6; ++b) {
        const int32_t qq = b < 4 ? mb->quant : mb->chromaQuant;
        // From 8 upwards the transform also quantises, so its output goes straight to blockB as
        // levels. Below 8 the coefficients stay in block until Q_QuantizeS16 turns them into
        // levels in blockB.
        int16_t* out = mb->quant >= 8 ? mb->blockB[b] : mb->block[b];
        const auto* levels = qq > 7 ? static_cast<const int8_t*>(qt->quantCentre[qq > 31 ? 31 : qq]) : nullptr;
        // A residual this small has no coefficient past 3q - 4 (each is at most a quarter of the sum
        // of magnitudes): every level is 0 whatever the transform gives, so it is not computed.
        if (!intra && SmallResidual(mb->block[b], 12 * qq - 16)) {
            // At qq 10 the bound is 104, so each coefficient stays below 26 = 3 * 10 - 4. The
            // output still has to be zeroed, because the later steps read it. At qq 1 the bound is
            // negative and the shortcut is not taken.
            std::memset(out, 0, 64 * sizeof(int16_t));
            continue;
        }
        if (full) {
            RowCol8x8S16(mb->block[b], out, qq, intra, t->dctMul1, t->dctMul2, t->dctMul0, levels);
        } else {
            RowCol4x4S16(mb->block[b], out, qq, intra, t->dctMul1, t->dctMul2, t->dctMul0, levels);
            for (int32_t p : kCornerDropped) out[p] = 0;
        }
    }
    // 6: the quantiser proper below 8 (it may raise QUANT so that every level fits 8 bits).
    if (mb->quant <= 7) {
        Q_QuantizeS16(mb, qt, t->abs);
        // Copied again because the call above may have raised the quantiser, and blocks 4 and 5
        // are rebuilt with chromaQuant.
        mb->chromaQuant = mb->quant;
        if (!full)
            for (int32_t b = 0; b < 6; ++b)
                for (int32_t p : kCornerDropped) mb->blockB[b][p] = 0;
    }

    // 7: the coded blocks.
    int32_t coded[6];
    // The DC level of an intra block is sent on its own, so it does not count towards the coded
    // block pattern.
    const int32_t first = intra ? 1 : 0;
    for (int32_t b = 0; b < 6; ++b) {
        int16_t* lv = mb->blockB[b];
        // INTRADC is an 8-bit field in which 0 is not allowed and 255 stands for 128, which leaves
        // 1 to 254 for the level.
        if (intra) lv[0] = static_cast<int16_t>(Clamp(lv[0], 1, 254));
        bool any = false;
        if (full) {
            for (int32_t k = first; k < 64 && !any; ++k) any = lv[k] != 0;
            // From here mb->block holds the levels in scan order; the residual it held is no
            // longer needed.
            if (any) ZigZagBlockS16(lv, mb->block[b]);
        } else {
            for (int32_t p : kCorner) any = any || (p >= first && lv[p] != 0);
            if (any) ZigZag4x4BlockS16(lv, mb->block[b]);
        }
        coded[b] = any ? 1 : 0;
        // Without a scan, mb->block still holds old data, so the DC level is copied by hand for
        // the block layer to read.
        if (!any && intra) mb->block[b][0] = lv[0];
    }
    // Block 0 takes the highest bit: if only blocks 0 and 3 have levels, the pattern is 8 + 1 = 9.
    const int32_t cbpy = coded[0] << 3 | coded[1] << 2 | coded[2] << 1 | coded[3];
    const int32_t cbpc = coded[4] << 1 | coded[5];

    // 8: COD.
    if (interPicture) {
        bool still = false;
        if (mb->mbType == kH263Inter || mb->mbType == kH263InterQ) {
            still = mb->vectorX[0] == 0 && mb->vectorY[0] == 0;
        } else if (mb->mbType == kH263Inter4V) {
            still = true;
            for (int32_t k = 1; k <= 4; ++k) still = still && mb->vectorX[k] == 0 && mb->vectorY[k] == 0;
        }
        // A decoder repeats the reference for a skipped macroblock, so this is allowed only if the
        // vectors are zero and no block has a level.
        if (still && cbpy == 0 && cbpc == 0) {
            StreamPutBits(s, 1, 1);
            // A skipped macroblock carries no DQUANT, so the step has to be undone or later
            // differences would start from a quantiser the decoder does not have. After a step
            // from 10 to 12, the value returns to 10 and the type to the one without DQUANT.
            if (mb->dquant != 0) {
                mb->mbType = static_cast<uint8_t>(mb->mbType - 1);
                mb->quant = static_cast<uint8_t>(mb->quant - mb->dquant);
                mb->chromaQuant = mb->quant;
                mb->dquant = 0;
            }
            // The reconstruction must be filled here, as the rebuild at the end is not reached.
            CopyFromReference(g, row, column);
            ClearRecords(records, row, column, false);
            Rec(records, 0, row, column).mode = kH263Inter;
            return kH263MbSkipped;
        }
    }
    // A type that carries DQUANT with no change is sent as the type without it.
    if (mb->typeHasQuant[mb->mbType] && mb->dquant == 0) mb->mbType = static_cast<uint8_t>(mb->mbType - 1);
    // Tested before the first bit of the macroblock goes out, so that an error leaves the stream
    // as it was.
    if (mb->typeHasQuant[mb->mbType] && (mb->dquant < -2 || mb->dquant > 2)) return kH263BadDQuant;
    // Intra pictures have no COD bit, because none of their macroblocks can be skipped.
    if (interPicture) StreamPutBits(s, 0, 1);
    mb->mbCoded = 1;

    // 9-11: MCBPC, CBPY, DQUANT.
    if (interPicture)
        PutCode(s, h->mcbpcInterEncode, 24, 4 * mb->mbType + cbpc);
    else
        PutCode(s, h->mcbpcIntraEncode, 8, 4 * (mb->mbType - kH263Intra) + cbpc);
    // Inter types use the complemented pattern: 9 is looked up as 15 - 9 = 6, while intra types
    // look up 9 itself.
    PutCode(s, h->cbpyEncode, 16, intra ? cbpy : 15 - cbpy);
    if (mb->typeHasQuant[mb->mbType]) {
        // The codes are not in numeric order: -1 is 00, -2 is 01, 1 is 10 and 2 is 11. The middle
        // entry only fills the place of 0, which was turned into a type without DQUANT above.
        static constexpr uint32_t kCodes[5] = {1, 0, 0, 2, 3};  // by dquant + 2
        StreamPutBits(s, kCodes[mb->dquant + 2], 2);
    }
    // 12: the quantiser map.
    if (row < 18 && column < 22) sundry->quantMap[row * 22 + column] = mb->quant;

    // 13: MVD, and the records a decoder keeps for the predictors that follow.
    if (interPicture && mb->typeHasVector[mb->mbType]) {
        // Only the difference modulo 64 is coded: v -20 with p 20 gives -40, looked up as 24. The
        // check near the start of the routine ensured that the decoder can undo this.
        const auto putDifference = [&](int32_t v, int32_t p) { PutCode(s, h->mvdEncode, 64, (v - p) & 63); };
        if (mb->mbType == kH263Inter4V) {
            for (int32_t k = 1; k <= 4; ++k) {
                int32_t px, py;
                // The order matters: each block's vector is recorded before the next predictor is
                // formed, because blocks 2 to 4 predict from earlier blocks of the same
                // macroblock.
                Predictor(records, k, row, column, header, format, &px, &py);
                putDifference(mb->vectorX[k], px);
                putDifference(mb->vectorY[k], py);
                Rec(records, k, row, column).mvx = static_cast<int8_t>(mb->vectorX[k]);
                Rec(records, k, row, column).mvy = static_cast<int8_t>(mb->vectorY[k]);
            }
            // Array 0 takes the first block's vector to stand for the whole macroblock.
            Rec(records, 0, row, column).mvx = static_cast<int8_t>(mb->vectorX[1]);
            Rec(records, 0, row, column).mvy = static_cast<int8_t>(mb->vectorY[1]);
            mb->vectorX[0] = mb->vectorX[1];
            mb->vectorY[0] = mb->vectorY[1];
        } else {
            int32_t px, py;
            Predictor(records, 0, row, column, header, format, &px, &py);
            putDifference(mb->vectorX[0], px);
            putDifference(mb->vectorY[0], py);
            // The single vector goes into all five arrays, so a neighbour finds it whichever
            // block's array its predictor reads.
            for (int32_t k = 0; k < 5; ++k) {
                Rec(records, k, row, column).mvx = static_cast<int8_t>(mb->vectorX[0]);
                Rec(records, k, row, column).mvy = static_cast<int8_t>(mb->vectorY[0]);
                mb->vectorX[k] = mb->vectorX[0];
                mb->vectorY[k] = mb->vectorY[0];
            }
        }
    } else if (intra) {
        // Keeps the predictors of later macroblocks in step with a decoder, which takes an intra
        // neighbour's vector as zero.
        ClearRecords(records, row, column, false);
        for (int32_t k = 0; k < 5; ++k) mb->vectorX[k] = mb->vectorY[k] = 0;
    }

    // 14: the bits before the coefficients.
    if (q->mode == kH263RateBuffer) mb->headerEnd = H263BitsWritten(s);

    // 15: the block layer, each block rebuilt as it is sent.
    for (int32_t b = 0; b < 6; ++b) {
        int16_t* scanned = mb->block[b];
        int16_t* raster = mb->blockB[b];
        const int32_t qq = b < 4 ? mb->quant : mb->chromaQuant;
        int32_t position = 0, used = 0, R = 0, C = 0;
        if (intra) {
            const int32_t dc = Clamp(scanned[0], 1, 254);
            // The value 128 is sent as 255, since the field does not allow the byte 128.
            StreamPutBits(s, dc == 128 ? 255u : static_cast<uint32_t>(dc), 8);
            raster[0] = static_cast<int16_t>(dc);
            // Scan position 0 is taken by the DC level. `used` is 1 even without further levels,
            // so that the inverse transform still covers the DC.
            position = used = 1;
        }
        if (coded[b]) {
            // The reduced transform fills only the 4x4 corner, whose farthest entry, row 3 and
            // column 3, is scan position 24.
            used = H263CMPR_BlockEvents(s, h, t, scanned, position, full ? 63 : 24, &R, &C);
            // The levels as sent, in raster order, for the rebuild.
            for (int32_t k = intra ? 1 : 0; k < 64; ++k) raster[kH26xZigZag[k]] = 0;
            // Uses the limits of H263CMPR_BlockEvents, so the rebuild starts from the levels a
            // decoder receives, not from those the quantiser produced.
            for (int32_t k = intra ? 1 : 0; k < used; ++k)
                raster[kH26xZigZag[k]] = static_cast<int16_t>(Clamp(scanned[k], -127, 127));
        }
        // An inter block without levels has no residual to rebuild, and coded[] tells the final
        // step so. An intra block is always rebuilt, for its DC level.
        if (!coded[b] && !intra) continue;
        H263InverseFromRaster(raster, scanned, used, R, C, intra ? 1 : 0, qq, H263EdgeRow(qt, qq),
                              H263InnerRow(qt, qq));
    }

    // 16: prediction plus residual into the reconstruction store.
    DumpDecoded263MB3S16(g, g->current, g->previous, coded);
    return kH263MbSent;
}

int32_t H263CMPR_GOB(InstanceGlobals* g, const SourceInfo* info, H263Records records) {
    SundryGlobals* sundry = g->sundry;
    GOBGlobals* gob = g->gob;
    MacroBlock* mb = g->macroBlock;
    Quantization* q = g->quant;
    Stream* s = g->stream;
    const int32_t row = sundry->gobNumber;
    // Nothing is written for a row outside the picture or beyond the 18 rows the fixed arrays
    // provide for.
    if (row < 0 || row >= info->gobCount || row >= 18) return 0;
    const bool interPicture = g->picture->pictureType == kH263PictureInter;
    const bool buffer = q->mode == kH263RateBuffer;
    const bool rated = buffer && !q->noRate;
    int32_t sent = 0;
    sundry->mbNumber = 0;
    // Reset for each group because the vector predictors consult it: with a header in place they
    // ignore the row above.
    gob->headerWritten = 0;
    // Row 0 never gets a group header, and without a table of wanted headers no row does.
    if (row > 0 && gob->gobHeaderWanted && gob->gobHeaderWanted[row]) {
        int32_t gquant;
        if (buffer) {
            gob->bitMark = H263BitsWritten(s);
            gquant = mb->rcQuant;
        } else {
            // The header takes the target of the row's first macroblock, from index row *
            // mbPerGob, limited to the last entry 395.
            gquant = q->mbQuant[row * info->mbPerGob < 396 ? row * info->mbPerGob : 395];
        }
        gquant = Clamp(gquant, 1, 31);
        gob->gquant = static_cast<uint8_t>(gquant);
        const int32_t at = H263CMPR_GOBHeader(s, row, g->picture->cpm, gob->gsbi, gob->gfid, gquant);
        if (gob->gobStart) gob->gobStart[row] = at;
        gob->headerWritten = 1;
        // GQUANT restarts the quantiser chain: the first DQUANT of the row is measured from this
        // value, as it is in a decoder.
        mb->quant = mb->chromaQuant = static_cast<uint8_t>(gquant);
        // bitMark was taken before the byte alignment, so the stuffing bits are charged to the
        // budget together with the header.
        if (buffer) q->remainingBits -= H263BitsWritten(s) - gob->bitMark;
    }
    const int32_t columns = info->mbPerGob < 22 ? info->mbPerGob : 22;
    for (int32_t m = 0; m < columns; ++m) {
        sundry->mbNumber = m;
        mb->mbCoded = 0;
        mb->mbRow = row;
        mb->mbColumn = m;
        mb->mbIndex = row * info->mbPerGob + m;
        if (rated) mb->bitStart = H263BitsWritten(s);
        if (!interPicture) {
            mb->mbType = kH263Intra;
            for (int32_t k = 0; k < 6; ++k) mb->vectorX[k] = mb->vectorY[k] = 0;
            H263CMPR_MbS16(g, records);
            mb->mbCoded = 1;
            // A group of an intra picture counts as sent, since its macroblocks cannot be skipped.
            sent = 1;
        } else if (m < sundry->codedColumnFirst || m >= sundry->codedColumnEnd) {
            // Columns outside the coded range cost one bit, COD 1. The reference is copied and the
            // vectors cleared just as for a skip decided by H263CMPR_MbS16.
            StreamPutBits(s, 1, 1);
            CopyFromReference(g, row, m);
            ClearRecords(records, row, m, true);
            records[0][row + 1][m + 1].mode = kH263Inter;
        } else {
            mb->mbType = static_cast<uint8_t>(records[0][row + 1][m + 1].mode);
            for (int32_t k = 0; k < 5; ++k) {
                // Only a four-vector macroblock has separate block records; otherwise the
                // macroblock's own vector is repeated for all five entries.
                const MotionRecord& r = records[mb->mbType == kH263Inter4V ? k : 0][row + 1][m + 1];
                mb->vectorX[k] = r.mvx;
                mb->vectorY[k] = r.mvy;
            }
            if (mb->mbType >= kH263Intra)
                for (int32_t k = 0; k < 5; ++k) mb->vectorX[k] = mb->vectorY[k] = 0;
            if (H263CMPR_MbS16(g, records) != kH263MbSkipped) sent = 1;
        }
        if (rated) {
            mb->bitEnd = H263BitsWritten(s);
            // Runs after the last bit of the macroblock is written, so the rate control sees its
            // full cost between bitStart and bitEnd before the next one is coded.
            RC_mbUpdateMQuant(mb, q, s, info, records[0]);
        }
    }
    return sent;
}
