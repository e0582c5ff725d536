/*
 * Turns the bits of one coded CAVLC macroblock into records by moving a bit position, held by
 * value, through mb_type, prediction syntax, coded block pattern and residual. The order is fixed
 * because each step picks the next: the class from mb_type feeds SetMbPredInfo, the resulting
 * predSummary and partition count choose the prediction reader, and the pattern decides whether
 * mb_qp_delta and levels follow. The frame entry points and the general one instantiate the same
 * template, so a syntax change belongs in ParseWith and the readers it calls. ParseMacroblock
 * takes the position from the stream, puts it back on success and failure alike, and then tests
 * for overrun. A failed parse leaves the records partly filled.
 */
#include "codecs/h264/bitstream/mb_layer_cavlc.h"

#include <cstring>

#include "codecs/h264/bitstream/cabac_mb_parse.h"
#include "codecs/h264/bitstream/cavlc_residual.h"
#include "codecs/h264/decode/mb_types.h"
#include "host/core/status.h"

namespace h264 {

namespace {

constexpr uint32_t Cbp(unsigned luma, unsigned chroma) {
    return luma | chroma << 4;
}
// Splits a value written as 16 * chroma + luma and packs it again: C(47) is luma 15 and chroma 2,
// stored as 15 | 2 << 4 = 47.
constexpr uint32_t C(unsigned value) {
    return Cbp(value & 15, value >> 4);
}

}  // namespace

// Table 9-4 of the standard, ChromaArrayType 1 and 2: [codeNum][Intra_4x4/8x8, Inter].
const uint32_t CPB_CONVERSION_TABLE_WITH_CHROMA[48][2] = {
    {C(47), C(0)},  {C(31), C(16)}, {C(15), C(1)},  {C(0), C(2)},   {C(23), C(4)},  {C(27), C(8)},
    {C(29), C(32)}, {C(30), C(3)},  {C(7), C(5)},   {C(11), C(10)}, {C(13), C(12)}, {C(14), C(15)},
    {C(39), C(47)}, {C(43), C(7)},  {C(45), C(11)}, {C(46), C(13)}, {C(16), C(14)}, {C(3), C(6)},
    {C(5), C(9)},   {C(10), C(31)}, {C(12), C(35)}, {C(19), C(37)}, {C(21), C(42)}, {C(26), C(44)},
    {C(28), C(33)}, {C(35), C(34)}, {C(37), C(36)}, {C(42), C(40)}, {C(44), C(39)}, {C(1), C(43)},
    {C(2), C(45)},  {C(4), C(46)},  {C(8), C(17)},  {C(17), C(18)}, {C(18), C(20)}, {C(20), C(24)},
    {C(24), C(19)}, {C(6), C(21)},  {C(9), C(26)},  {C(22), C(28)}, {C(25), C(23)}, {C(32), C(27)},
    {C(33), C(29)}, {C(34), C(30)}, {C(36), C(22)}, {C(40), C(25)}, {C(38), C(38)}, {C(41), C(41)},
};
// ChromaArrayType 0: luma only.
const uint32_t CPB_CONVERSION_TABLE_NO_CHROMA[16][2] = {
    {15, 0},  {0, 1},   {7, 2}, {11, 4}, {13, 8}, {14, 3}, {3, 5}, {5, 10},
    {10, 12}, {12, 15}, {1, 7}, {2, 11}, {4, 13}, {8, 14}, {6, 6}, {9, 9},
};

namespace {

// The four parses differ only in how mb_type maps to a class and whether ref_idx syntax
// and field macroblocks can occur.
enum class Form { kGeneral, kIntraSlice, kPredSlice, kBipredSlice };

// When this holds, the intra chroma mode, the chroma PCM samples and the chroma residual are not
// read and the 16-entry pattern table is used, whatever chromaFormatIdc says.
bool LumaOnly(int alphaMode, unsigned isAux) {
    return isAux != 0 && (alphaMode == 1 || alphaMode == 3);
}

// Keeps the low 16 bits of the se(v) value, the width of the mv fields.
[[gnu::always_inline]] inline int16_t Mvd(CavlcBits& b) {
    return static_cast<int16_t>(CavlcReadSE(b));
}

// te() with range r >= 1, refused above r.
[[gnu::always_inline]] inline bool ReadRefIdx(CavlcBits& b, unsigned range, uint8_t* out) {
    // With range 1, te() is a single inverted bit: a 1 means index 0 and a 0 means index 1. Larger
    // ranges are plain ue(v).
    uint32_t v;
    if (range == 1) {
        v = 1 - CavlcReadBits(b, 1);
    } else {
        v = CavlcReadUE(b);
    }
    // Tested before the narrowing to 8 bits; otherwise a coded 256 would be stored as index 0.
    if (v > range) return false;
    *out = static_cast<uint8_t>(v);
    return true;
}

// The te() range of a list: num_ref_idx_lX_active_minus1, doubled plus one for field
// macroblocks, at most the 32 entries of a list; 0 when no ref_idx syntax is coded.
unsigned RefRange(unsigned activeMinus1, unsigned mbFieldState) {
    // In a field macroblock each frame of the list counts as two fields, so the highest index is 2
    // * (n + 1) - 1: activeMinus1 = 3 gives 7.
    unsigned r = mbFieldState == 2 ? 2 * activeMinus1 + 1 : activeMinus1;
    return r > 31 ? 31 : r;
}

// Copies raw 8-bit samples into the level arrays. It works on the stream itself, not on a
// CavlcBits copy, so the caller must have written its position back first. Returns -1 before
// copying a sample when too few bytes remain.
[[gnu::cold]] [[gnu::noinline]] int ReadPcm(BitStream* bs, MacroBlock* mb, bool lumaOnly) {
    SkipToByteBoundary(bs);
    const bool chroma = !lumaOnly && mb->predInfo->chromaFormatIdc != 0;
    // 256 luma bytes, plus 64 for each of the two 4:2:0 chroma blocks.
    const int64_t need = chroma ? 384 : 256;
    const int64_t left = static_cast<int64_t>(bs->length) - (bs->cur - bs->start);
    if (left < need) return -1;
    int16_t* levels = mb->residual->levels;
    const uint8_t* p = bs->cur;
    for (int i = 0; i < 256; ++i)
        levels[kResidualLuma + i] = p[i];
    CoeffNumbers& counts = mb->ctx->coeffNumbers;
    // Neighbours derive their coeff_token table from these counts, and the standard has an I_PCM
    // block count as 16 coefficients.
    std::memset(counts.luma, 16, sizeof counts.luma);
    if (chroma) {
        for (int i = 0; i < 64; ++i)
            levels[kResidualCb + i] = p[256 + i];
        for (int i = 0; i < 64; ++i)
            levels[kResidualCr + i] = p[320 + i];
        std::memset(counts.cb, 16, sizeof counts.cb);
        std::memset(counts.cr, 16, sizeof counts.cr);
    }
    // The samples were taken through the byte pointer, so the cached word is stale and has to be
    // loaded again from the new position.
    bs->cur += need;
    bs->bitPos = 0;
    bs->cache = LoadCacheWord(bs);
    mb->predInfo->interParts.numParts = 0;
    return 0;
}

// Reads the prediction modes of 4x4 or 8x8 intra blocks, then the chroma mode. An Intra 16x16
// macroblock skips the first part, as its luma mode is implied by mb_type.
void ReadIntraModes(CavlcBits& b, MbPredInfo* pi, bool lumaOnly) {
    if (pi->predSummary == kPredIntra4x4 || pi->predSummary == kPredIntra8x8) {
        const int count = pi->predSummary == kPredIntra4x4 ? 16 : 4;
        uint8_t* flags = count == 16 ? pi->prevIntra4x4PredModeFlag : pi->prevIntra8x8PredModeFlag;
        uint8_t* rems = count == 16 ? pi->remIntra4x4PredMode : pi->remIntra8x8PredMode;
        for (int i = 0; i < count; ++i) {
            // The flag and, when it is 0, the mode: 1 or 4 bits, taken without a branch (the
            // mode stored beside a set flag is never read).
            const uint32_t top = CavlcWindow(b) >> 28;
            // Of the top four bits, the first is the flag and the other three the mode: 0101 gives
            // flag 0, mode 5 and an advance of 4, while 1xxx gives flag 1 and an advance of 1.
            const uint32_t flag = top >> 3;
            flags[i] = static_cast<uint8_t>(flag);
            rems[i] = static_cast<uint8_t>(top & 7);
            b.pos += 4 - 3 * flag;
        }
    }
    if (pi->chromaFormatIdc != 0 && !lumaOnly) {
        const uint32_t mode = CavlcReadUE(b);
        // Capped so that an oversized mode stays out of range instead of wrapping into a valid
        // one, as 256 would to 0.
        pi->intraChromaPredMode = static_cast<uint8_t>(mode > 255 ? 255 : mode);
    }
}

// mb_pred() of inter macroblocks of one or two partitions.
template <bool RefSyntax>
int ReadPartitions(CavlcBits& b, MbPredInfo* pi, unsigned mbFieldState) {
    // The bitstream groups values by kind and list: the list 0 references of all partitions, the
    // list 1 references, then the differences in the same list order. Hence separate loops that
    // must not be merged. Where no ref_idx is coded, the reference fields keep the values they had
    // on entry.
    InterMbParts& ip = pi->interParts;
    const unsigned n = ip.numParts;
    if constexpr (RefSyntax) {
        const unsigned r0 = RefRange(pi->numRefIdxL0ActiveMinus1, mbFieldState);
        const unsigned r1 = RefRange(pi->numRefIdxL1ActiveMinus1, mbFieldState);
        if (r0 >= 1) {
            for (unsigned p = 0; p < n; ++p) {
                BiPartSrcDescriptor& e = ip.parts[p];
                // A partition predicted from the other list alone has no index in the stream, so
                // the field is marked and no bits are consumed. Bi-predicted partitions pass the
                // tests of both lists.
                if (e.predMode == kPredL1) {
                    e.refIdxL0 = kRefIdxNone;
                } else if (!ReadRefIdx(b, r0, &e.refIdxL0)) {
                    return -1;
                }
            }
        }
        if (r1 >= 1) {
            for (unsigned p = 0; p < n; ++p) {
                BiPartSrcDescriptor& e = ip.parts[p];
                if (e.predMode == kPredL0) {
                    e.refIdxL1 = kRefIdxNone;
                } else if (!ReadRefIdx(b, r1, &e.refIdxL1)) {
                    return -1;
                }
            }
        }
    }
    for (unsigned p = 0; p < n; ++p) {
        BiPartSrcDescriptor& e = ip.parts[p];
        if (e.predMode != kPredL1) {
            e.mvL0[0] = Mvd(b);
            e.mvL0[1] = Mvd(b);
        }
    }
    for (unsigned p = 0; p < n; ++p) {
        BiPartSrcDescriptor& e = ip.parts[p];
        if (e.predMode != kPredL0) {
            e.mvL1[0] = Mvd(b);
            e.mvL1[1] = Mvd(b);
        }
    }
    return 0;
}

// sub_mb_pred(), out of line: the macroblock parse stays small.
template <bool RefSyntax>
[[gnu::noinline]] int ReadSubMacroblocks(CavlcBits& b, MacroBlock* mb) {
    // Handles macroblocks split into four 8x8 quadrants: the four types first, then references for
    // each quadrant, then differences for each sub-partition.
    MacroBlockHeader* h = mb->header;
    MbPredInfo* pi = mb->predInfo;
    for (int i = 0; i < 4; ++i) {
        const uint32_t t = CavlcReadUE(b);
        // The cap keeps a huge code from turning negative in the signed field.
        h->subMbType[i] = static_cast<int32_t>(t > 255 ? 255 : t);
    }
    // Has to run before the loops below, which depend on subPredMode and numSubParts for each
    // quadrant.
    if (const int status = SetSubMbPredInfo(pi->direct8x8Inference, h->mbClass, h->subMbType, h->subPredMode,
                                            h->numSubParts, &pi->interParts, 0, 3))
        return status;
    const bool bSlice = h->mbClass == kMbClassB;
    InterMbParts& ip = pi->interParts;
    // Type 0 is the direct mode in B macroblocks only, where neither references nor differences
    // are coded. In P macroblocks type 0 is an ordinary 8x8 quadrant, hence the class test.
    auto isDirect = [&](int i) { return bSlice && h->subMbType[i] == 0; };
    if constexpr (RefSyntax) {
        // This macroblock type says by itself that the list 0 references are 0, so the stream
        // holds no ref_idx_l0 and the list 0 pass is skipped.
        const bool ref0 = h->mbClass == kMbClassP && h->mbTypeInClass == 4;  // P_8x8ref0
        const unsigned r0 = RefRange(pi->numRefIdxL0ActiveMinus1, mb->mbFieldState);
        const unsigned r1 = RefRange(pi->numRefIdxL1ActiveMinus1, mb->mbFieldState);
        for (int list = 0; list < 2; ++list) {
            const unsigned range = list == 0 ? r0 : r1;
            if (range < 1 || (list == 0 && ref0)) continue;
            const int otherOnly = list == 0 ? kPredL1 : kPredL0;
            // Runs on over all quadrants, since sub-partitions are stored back to back:
            // numSubParts of 1, 2, 1, 4 make the quadrants start at parts 0, 1, 3 and 4. It must
            // advance for quadrants without syntax too.
            int part = 0;
            for (int i = 0; i < 4; ++i) {
                uint8_t ref = kRefIdxNone;
                if (!isDirect(i) && h->subPredMode[i] != otherOnly) {
                    if (!ReadRefIdx(b, range, &ref)) return -1;
                }
                // One index is coded for a quadrant and copied to each of its sub-partitions.
                for (int s = 0; s < h->numSubParts[i]; ++s, ++part)
                    (list == 0 ? ip.parts[part].refIdxL0 : ip.parts[part].refIdxL1) = ref;
            }
        }
    }
    for (int list = 0; list < 2; ++list) {
        const int otherOnly = list == 0 ? kPredL1 : kPredL0;
        int part = 0;
        for (int i = 0; i < 4; ++i) {
            const bool none = isDirect(i) || h->subPredMode[i] == otherOnly;
            for (int s = 0; s < h->numSubParts[i]; ++s, ++part) {
                int16_t* mv = list == 0 ? ip.parts[part].mvL0 : ip.parts[part].mvL1;
                if (none) {
                    // Unused and direct entries are zeroed, so no vector of an earlier macroblock
                    // stays behind in the reused records.
                    mv[0] = mv[1] = 0;
                } else {
                    mv[0] = Mvd(b);
                    mv[1] = Mvd(b);
                }
            }
        }
    }
    return 0;
}

// The parse reads through b, held in registers; the stream's reader moves on only for I_PCM
// (after which b is taken again) and at the end (ParseMacroblock).
template <Form F>
[[gnu::always_inline]] inline int ParseWith(CavlcBits& b, BitStream* bs, MacroBlock* mb, int alphaMode, unsigned isAux) {
    // The frame forms are for lists with one active reference, where the te() range is 0 and no
    // ref_idx is coded; the reference loops then drop out at compile time.
    constexpr bool kRefSyntax = F == Form::kGeneral;
    MacroBlockHeader* h = mb->header;
    MbPredInfo* pi = mb->predInfo;
    if (pi->chromaFormatIdc > 1) return kErrFeatureUnsupported;  // 4:2:0 and monochrome only
    const bool lumaOnly = LumaOnly(alphaMode, isAux);
    const unsigned fieldState = F == Form::kGeneral ? mb->mbFieldState : 0;

    // mb_type
    const uint32_t codedType = CavlcReadUE(b);
    // Refused before the narrowing, which would otherwise turn 256 into the valid type 0.
    if (codedType > 255) return -1;
    const uint8_t mbType = static_cast<uint8_t>(codedType);
    uint8_t mbClass, typeInClass;
    if constexpr (F == Form::kGeneral) {
        if (const int status = DecodeMacroBlockType(mb->sliceType, mbType, &mbClass, &typeInClass))
            return status;
    } else if constexpr (F == Form::kIntraSlice) {
        mbClass = kMbClassI;
        typeInClass = mbType;
    } else if constexpr (F == Form::kPredSlice) {
        // P slices number their five inter types first and the intra types after them: 30 is intra
        // type 25, I_PCM.
        if (mb->sliceType != 0 && mb->sliceType != 5) return -1;
        mbClass = mbType < 5 ? kMbClassP : kMbClassI;
        typeInClass = mbType < 5 ? mbType : static_cast<uint8_t>(mbType - 5);
    } else {
        // B slices have 23 inter types ahead of the intra ones, so here I_PCM is coded as 48.
        if (mb->sliceType != 1 && mb->sliceType != 6) return -1;
        mbClass = mbType < 23 ? kMbClassB : kMbClassI;
        typeInClass = mbType < 23 ? mbType : static_cast<uint8_t>(mbType - 23);
    }
    h->mbTypeRaw = mbType;
    h->mbClass = mbClass;
    h->mbTypeInClass = typeInClass;

    // The samples are read through bs, so the position is handed over first and taken again
    // afterwards. Without the second step ParseMacroblock would put the stream back to where the
    // samples start.
    if (mbClass == kMbClassI && typeInClass == 25) {
        CavlcBitsDone(bs, b);
        const int status = ReadPcm(bs, mb, lumaOnly);
        b = CavlcBitsAt(bs);
        return status;
    }

    const bool iNxN = mbClass == kMbClassI && typeInClass == 0;
    h->transformSize8x8 = 0;
    // For I_NxN the flag comes before the prediction modes because it decides whether 16 or 4 of
    // them follow. Other macroblocks carry it after the coded block pattern.
    if (mb->transform8x8Mode && iNxN) h->transformSize8x8 = static_cast<uint8_t>(CavlcReadBits(b, 1));
    if (const int status = SetMbPredInfo(mbClass, typeInClass, h->transformSize8x8, pi, fieldState))
        return status;
    mb->ctx->cabac.numParts = pi->interParts.numParts;

    const uint32_t summary = pi->predSummary;
    const bool intra16x16 = summary == kPredIntra16x16;
    const bool direct16x16 = summary == kPredDirect;
    if (summary == kPredIntra4x4 || summary == kPredIntra8x8 || intra16x16) {
        // Out-of-line readers take a copy: b itself never has its address taken.
        CavlcBits t = b;
        ReadIntraModes(t, pi, lumaOnly);
        b.pos = t.pos;
    } else if (!direct16x16) {
        // Four partitions at this point mean four quadrants, each with its own sub-macroblock
        // type; one or two partitions have no such types.
        if (pi->interParts.numParts == 4) {
            CavlcBits t = b;
            const int status = ReadSubMacroblocks<kRefSyntax>(t, mb);
            b.pos = t.pos;
            if (status != 0) return status;
        } else if (ReadPartitions<kRefSyntax>(b, pi, fieldState) != 0) {
            return -1;
        }
    }

    const bool noChroma = pi->chromaFormatIdc == 0 || lumaOnly;
    uint32_t pattern = 0;
    // Intra 16x16 codes no pattern: its coded blocks are part of mb_type, so pattern stays 0 and
    // the derivation below works from typeInClass.
    if (!intra16x16) {
        const uint32_t code = CavlcReadUE(b);
        const int column = iNxN ? 0 : 1;
        if (noChroma) {
            // The code number indexes the table, so it is bounded first. The same code differs by
            // column: with chroma, code 0 means 47 for I_NxN but 0 for inter.
            if (code > 15) return -1;
            pattern = CPB_CONVERSION_TABLE_NO_CHROMA[code][column];
        } else {
            if (code > 47) return -1;
            pattern = CPB_CONVERSION_TABLE_WITH_CHROMA[code][column];
        }
        // The flag is present only if luma is coded and no partition is smaller than 8x8. Fewer
        // than five parts admits whole, halved and unsplit quadrant layouts; a direct macroblock
        // qualifies only with 8x8 inference, as its motion may otherwise vary by 4x4 block.
        if ((pattern & 15) != 0 && mb->transform8x8Mode && !iNxN && pi->interParts.numParts < 5 &&
            (!direct16x16 || pi->direct8x8Inference)) {
            h->transformSize8x8 = static_cast<uint8_t>(CavlcReadBits(b, 1));
        }
    }
    const bool alpha = alphaMode == 1 || alphaMode == 3;
    if (const int status = DecodeCodedBlockPatternChromaLuma(
            mbClass, typeInClass, static_cast<uint8_t>(pattern), &h->chromaCoded, &h->lumaCoded,
            alpha ? alphaMode : 0, alpha ? isAux : 0))
        return status;

    // Intra 16x16 carries mb_qp_delta and its luma DC block even when no other block is coded.
    if (pattern != 0 || intra16x16) {
        // Needs lumaCoded and chromaCoded, so it follows their derivation, and it must precede the
        // residual reader.
        ClearResidualFor(mb->residual, intra16x16, h->lumaCoded, h->chromaCoded);
        const int32_t delta = CavlcReadSE(b);
        // Kept in 8 bits; a value beyond them stays out of range for the caller's test.
        h->mbQpDelta = static_cast<int8_t>(delta < -128 ? -128 : delta > 127 ? 127 : delta);
        CoeffNumbers* left = mb->ctxA != nullptr ? &mb->ctxA->coeffNumbers : nullptr;
        CoeffNumbers* above = mb->ctxB != nullptr ? &mb->ctxB->coeffNumbers : nullptr;
        CavlcBits t = b;
        const int status = ReadMbResidualCAVLC(&t, intra16x16, h->transformSize8x8, mb, &mb->ctx->coeffNumbers,
                                               left, above, h->lumaCoded, lumaOnly ? 0 : h->chromaCoded,
                                               mb->residual, alphaMode, isAux);
        b.pos = t.pos;
        if (status != 0) return -1;
    } else {
        h->mbQpDelta = 0;
    }
    return 0;
}

template <Form F>
int ParseMacroblock(BitStream* bs, MacroBlock* mb, int alphaMode, unsigned isAux) {
    CavlcBits b = CavlcBitsAt(bs);
    const int status = ParseWith<F>(b, bs, mb, alphaMode, isAux);
    // Done on failure as well, so the stream shows how far the parse came.
    CavlcBitsDone(bs, b);
    if (status != 0) return status;
    // Overrun is tested once for the whole macroblock; a syntax error found earlier keeps its own
    // status.
    return BitStreamOverrun(bs) ? -1 : 0;
}

}  // namespace

int PullMacroblockLayer(BitStream* bs, int framePicture, int alphaMode, unsigned isAux, MacroBlock* mb) {
    if (mb->isCabac) return PullMacroblockLayer_CABAC(bs, framePicture, alphaMode, isAux, mb);
    return PullMacroblockLayer_CAVLC(bs, framePicture, alphaMode, isAux, mb);
}

// The picture-structure argument is ignored; field handling follows mb->mbFieldState.
int PullMacroblockLayer_CAVLC(BitStream* bs, int, int alphaMode, unsigned isAux, MacroBlock* mb) {
    return ParseMacroblock<Form::kGeneral>(bs, mb, alphaMode, isAux);
}

int PullMacroblockLayer_Frame_CAVLC_IntraSlice(BitStream* bs, MacroBlock* mb, int alphaMode, unsigned isAux) {
    return ParseMacroblock<Form::kIntraSlice>(bs, mb, alphaMode, isAux);
}

int PullMacroblockLayer_Frame_CAVLC_OneActiveL0L1_PredSlice(BitStream* bs, MacroBlock* mb, int alphaMode,
                                                            unsigned isAux) {
    return ParseMacroblock<Form::kPredSlice>(bs, mb, alphaMode, isAux);
}

int PullMacroblockLayer_Frame_CAVLC_OneActiveL0L1_BipredSlice(BitStream* bs, MacroBlock* mb, int alphaMode,
                                                              unsigned isAux) {
    return ParseMacroblock<Form::kBipredSlice>(bs, mb, alphaMode, isAux);
}

// Expects predSummary and the partitions to be set from mb_type already, and moves the stream
// itself.
int PullMbLayerMbPartitionDetails_Frame_OneL0L1Active_PredSlice(BitStream* bs, MbPredInfo* predInfo,
                                                                int alphaMode, unsigned isAux) {
    const uint32_t summary = predInfo->predSummary;
    if (summary == kPredIntra4x4 || summary == kPredIntra8x8 || summary == kPredIntra16x16) {
        CavlcBits b = CavlcBitsAt(bs);
        ReadIntraModes(b, predInfo, LumaOnly(alphaMode, isAux));
        CavlcBitsDone(bs, b);
        return 0;
    }
    CavlcBits b = CavlcBitsAt(bs);
    const int status = ReadPartitions<false>(b, predInfo, 0);
    CavlcBitsDone(bs, b);
    return status;
}

void PullMbLayerMbPartitionDetails_Frame_OneL0L1Active_BipredSlice(BitStream* bs, MbPredInfo* predInfo,
                                                                   int alphaMode, unsigned isAux) {
    const uint32_t summary = predInfo->predSummary;
    if (summary == kPredIntra4x4 || summary == kPredIntra8x8 || summary == kPredIntra16x16) {
        CavlcBits b = CavlcBitsAt(bs);
        ReadIntraModes(b, predInfo, LumaOnly(alphaMode, isAux));
        CavlcBitsDone(bs, b);
        return;
    }
    // A direct macroblock has no mb_pred() syntax, so the stream stays put. Nothing is returned
    // because ReadPartitions without reference syntax has no failing path.
    if (summary != kPredDirect) {
        CavlcBits b = CavlcBitsAt(bs);
        ReadPartitions<false>(b, predInfo, 0);
        CavlcBitsDone(bs, b);
    }
}

}  // namespace h264
