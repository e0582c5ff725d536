/*
 * Writes one macroblock in syntax order, through CAVLC codes or the CABAC engine, from the kind of
 * records the parser fills. PushMbLayer_Macroblock emits mb_type, the prediction syntax, the coded
 * block pattern, the transform flag, mb_qp_delta and the residual, leaving early for I_PCM and for
 * macroblocks with nothing coded. CAVLC residual blocks are first condensed by ScanBlock and then
 * written; the measuring twin takes the same steps but only adds up lengths. Coefficient counts
 * are stored in the macroblock's context as blocks are written, and later blocks choose their code
 * table from them, so the block order must not change.
 */
#include "codecs/h264/bitstream/mb_layer_write.h"

#include <bit>
#include <cstring>

#include "codecs/h264/bitstream/cabac_engine.h"
#include "codecs/h264/bitstream/cabac_mb_write.h"
#include "codecs/h264/bitstream/cavlc_tables.h"
#include "codecs/h264/bitstream/mb_layer_cavlc.h"
#include "codecs/h264/decode/macroblock.h"
#include "host/core/status.h"

namespace h264 {

// The coeff_token of a block without coefficients, by table, with its length in table_to_length:
// table 3 writes the value 3 in 6 bits, 000011.
const uint8_t table_to_value[5] = {1, 3, 15, 3, 1};
const uint8_t table_to_length[5] = {1, 2, 4, 6, 2};
// Squares of the limits 3 << (suffixLength - 1), that is of 3, 6, 12, 24 and 48, so that a level
// can be compared without taking its magnitude. Entry 0 is not reached, as suffixLength is at
// least 1 at the lookup.
const uint16_t Square_vlc_inc_Table[6] = {0, 9, 36, 144, 576, 2304};

void PushMbLayer_MbSkipRun(BitStream* bs, uint32_t run) {
    WriteUE(bs, run);
}

namespace {

// The levels of a block, highest position first.
struct Scan {
    int total = 0;       // TotalCoeff
    int t1 = 0;          // TrailingOnes
    int totalZeros = 0;  // zeros below the last non-zero level
    // Only the first total entries of level and run are set; the rest stay uninitialised.
    int level[16];       // from the highest position down
    int run[16];         // zeros right below each of those levels
};

// Condenses a block into what CAVLC codes. Levels 0, 3, 0, 1, -1 give level = -1, 1, 3 and run =
// 0, 1, 1, with total 3, totalZeros 2 and t1 2. An empty block returns with all counts 0.
Scan ScanBlock(const int16_t* levels, int maxNumCoeff) {
    Scan s;
    // The positions of the non-zero levels as bits, then the levels from the highest down,
    // each with the zeros between it and the next lower one (for the lowest, all below it).
    uint32_t nonZero = 0;
    // The bound of 16 keeps the result within the fixed arrays of Scan, whatever maxNumCoeff is.
    for (int i = 0; i < maxNumCoeff && i < 16; ++i) nonZero |= static_cast<uint32_t>(levels[i] != 0) << i;
    if (nonZero == 0) return s;
    const int last = 31 - std::countl_zero(nonZero);
    for (uint32_t m = nonZero; m != 0;) {
        const int i = 31 - std::countl_zero(m);
        m &= ~(uint32_t{1} << i);
        // For the lowest level there is no next one; -1 makes its run count the zeros down to
        // position 0.
        const int next = m != 0 ? 31 - std::countl_zero(m) : -1;
        s.level[s.total] = levels[i];
        s.run[s.total] = i - next - 1;
        ++s.total;
    }
    s.totalZeros = last + 1 - s.total;
    // At most three levels of magnitude 1 count as trailing ones, and the first larger level ends
    // the series.
    while (s.t1 < s.total && s.t1 < 3 && (s.level[s.t1] == 1 || s.level[s.t1] == -1))
        ++s.t1;
    return s;
}

// level_prefix and the bits of level_suffix of one levelCode.
struct LevelBits {
    int prefix;
    int suffixLength;
    uint32_t suffix;
};

// Splits levelCode into a unary prefix and a suffix for the current suffix length s, taking the
// regular form if the prefix stays below 15 and an escape form otherwise.
LevelBits LevelCode(int levelCode, int s) {
    if (s == 0) {
        if (levelCode <= 13) return {levelCode, 0, 0};
        // With s = 0, codes 14 to 29 share prefix 14 and a 4-bit suffix: 20 is written as prefix
        // 14, suffix 6.
        if (levelCode <= 29) return {14, 4, static_cast<uint32_t>(levelCode - 14)};
    } else if ((levelCode >> s) <= 14) {
        // The high part goes into the prefix and the low s bits into the suffix: levelCode 23 with
        // s = 2 gives prefix 5 and suffix 3.
        const int p = levelCode >> s;
        return {p, s, static_cast<uint32_t>(levelCode - (p << s))};
    }
    // What remains above the regular range. For s = 0 the range ends at 29, so 30 is subtracted in
    // total, the same as for s = 1.
    const int base = levelCode - (15 << s) - (s == 0 ? 15 : 0);
    if (base < 4096) return {15, 12, static_cast<uint32_t>(base)};
    // From prefix 16 on, the suffix has p - 3 bits and each range starts where the previous one
    // ended: prefix 16 covers base 4096 to 12287, and 12288 is the first value for prefix 17, with
    // suffix 0.
    for (int p = 16;; ++p) {
        const int64_t v = int64_t{base} - (int64_t{1} << (p - 3)) + 4096;
        if (v >= 0 && v < (int64_t{1} << (p - 3))) return {p, p - 3, static_cast<uint32_t>(v)};
    }
}

}  // namespace

int PushMbLayer_ResidualBlockCAVLC(int tableNumber, const int16_t* levels, int maxNumCoeff, int* totalCoeff,
                                   BitStream* bs) {
    // Codes one block in the order a decoder needs: coeff_token, signs of the trailing ones, other
    // levels, total_zeros, then the runs. Returns the number of bits written, and passes the
    // coefficient count out for the caller's table selection.
    const Scan s = ScanBlock(levels, maxNumCoeff);
    *totalCoeff = s.total;
    // Tables 0 to 3 serve the neighbour-dependent cases and 4 is for chroma DC; a number outside 0
    // to 4 is treated as 4.
    const int table = tableNumber < 0 || tableNumber > 4 ? 4 : tableNumber;
    if (s.total == 0) {
        WriteBits(bs, table_to_value[table], table_to_length[table]);
        return table_to_length[table];
    }
    int bits = 0;
    int length;
    unsigned code;
    CAVLC_coeff_token_comp(table, s.total, s.t1, &length, &code);
    WriteBits(bs, code, static_cast<unsigned>(length));
    bits += length;
    for (int i = 0; i < s.t1; ++i)
        WriteBits(bs, s.level[i] < 0 ? 1 : 0, 1);
    bits += s.t1;
    // Blocks with more than 10 coefficients and fewer than three trailing ones tend to have large
    // levels, so the standard starts them with a one-bit suffix.
    int suffixLength = s.total > 10 && s.t1 < 3 ? 1 : 0;
    for (int i = s.t1; i < s.total; ++i) {
        const int level = s.level[i];
        // Interleaves the signs, positive on even codes and negative on odd: 3 becomes 4 and -3
        // becomes 5.
        int levelCode = level > 0 ? 2 * level - 2 : -2 * level - 1;
        // With fewer than three trailing ones, the first remaining level cannot be 1 or -1, or it
        // would have been counted among them. The two codes this frees are removed: level 2 goes
        // from code 2 to 0.
        if (i == s.t1 && s.t1 < 3) levelCode -= 2;
        const LevelBits l = LevelCode(levelCode, suffixLength);
        // level_prefix zeros and a one, then the suffix, each within one write.
        if (l.prefix >= 16) {
            // Sixteen of the zeros go out first; the second write holds the remaining zeros and
            // the closing one.
            WriteBits(bs, 0, 16);
            WriteBits(bs, 1, static_cast<unsigned>(l.prefix - 16 + 1));
        } else {
            WriteBits(bs, 1, static_cast<unsigned>(l.prefix + 1));
        }
        if (l.suffixLength > 0) WriteBits(bs, l.suffix, static_cast<unsigned>(l.suffixLength));
        bits += l.prefix + 1 + l.suffixLength;
        // The step from 0 to 1 comes before the magnitude test, so one level can raise the length
        // twice: a level of 5 at length 0 moves it to 1 and, since 5 > 3, on to 2. The decoder
        // adapts in the same way, so both must stay in step.
        if (suffixLength == 0) suffixLength = 1;
        const int magnitude = level < 0 ? -level : level;
        if (suffixLength < 6 && magnitude > (3 << (suffixLength - 1))) ++suffixLength;
    }
    int zerosLeft = s.totalZeros;
    // A full block has no room for zeros, so total_zeros is left out.
    if (s.total < maxNumCoeff) {
        // A block of four coefficients is chroma DC, which has its own total_zeros codes.
        if (maxNumCoeff == 4) {
            CAVLC_total_zeros_chromaDC_comp(s.total, zerosLeft, &length, &code);
        } else {
            CAVLC_total_zeros_comp(s.total, zerosLeft, &length, &code);
        }
        WriteBits(bs, code, static_cast<unsigned>(length));
        bits += length;
    }
    // The lowest level gets no run, because all zeros still left must lie below it. Once zerosLeft
    // is 0 the other runs are known to be 0 too and the loop ends early.
    for (int i = 0; i < s.total - 1 && zerosLeft > 0; ++i) {
        CAVLC_run_before_comp(zerosLeft, s.run[i], &length, &code);
        WriteBits(bs, code, static_cast<unsigned>(length));
        bits += length;
        zerosLeft -= s.run[i];
    }
    return bits;
}

// Counts bits without a stream and without neighbours: coeff_token is priced by table 0, so the
// result does not reflect the table that writing would pick from the context.
int PushMbLayer_ResidualBlockCAVLC_MeasureBits(const int16_t* levels, int maxNumCoeff) {
    const Scan s = ScanBlock(levels, maxNumCoeff);
    // The single bit of an empty block's coeff_token in table 0.
    if (s.total == 0) return 1;
    int length;
    CAVLC_coeff_token_comp_MeasureBits(0, s.total, s.t1, &length);
    int bits = length + s.t1;
    int suffixLength = s.total > 10 && s.t1 < 3 ? 1 : 0;
    for (int i = s.t1; i < s.total; ++i) {
        const int level = s.level[i];
        int levelCode = level > 0 ? 2 * level - 2 : -2 * level - 1;
        if (i == s.t1 && s.t1 < 3) levelCode -= 2;
        if (suffixLength == 0) {
            // Lengths of the forms LevelCode picks for s = 0: the prefix and its closing one, then
            // 15 + 4 bits with prefix 14, then 16 + 12 bits with prefix 15.
            bits += levelCode <= 13 ? levelCode + 1 : levelCode <= 29 ? 19 : 28;
        } else {
            bits += (levelCode >> suffixLength) <= 14 ? (levelCode >> suffixLength) + 1 + suffixLength : 28;
        }
        if (suffixLength == 0) suffixLength = 1;
        // The same limits as in the writer, compared as squares: at length 2 a level of 7 gives 49
        // > 36 and moves on to 3.
        if (suffixLength < 6 && level * level > Square_vlc_inc_Table[suffixLength]) ++suffixLength;
    }
    int zerosLeft = s.totalZeros;
    if (s.total < maxNumCoeff) {
        if (maxNumCoeff == 4) {
            CAVLC_total_zeros_chromaDC_comp_MeasureBits(s.total, zerosLeft, &length);
        } else {
            CAVLC_total_zeros_comp_MeasureBits(s.total, zerosLeft, &length);
        }
        bits += length;
    }
    for (int i = 0; i < s.total - 1 && zerosLeft > 0; ++i) {
        CAVLC_run_before_comp_MeasureBits(zerosLeft, s.run[i], &length);
        bits += length;
        zerosLeft -= s.run[i];
    }
    return bits;
}

void exatrct_8x8_from_16x16(const int16_t* src, int16_t* dst, int quadrant) {
    // The source is 16 wide, so the lower quadrants begin 8 rows or 128 entries in and the right
    // ones 8 columns in: quadrant 3 starts at 136.
    const int16_t* from = src + 128 * (quadrant >> 1) + 8 * (quadrant & 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            dst[8 * y + x] = from[16 * y + x];
}

// ---- The macroblock --------------------------------------------------------------------------

namespace {

// coded_block_pattern to its me(v) code number: [pattern][0 intra (I_NxN), 1 inter].
struct CbpPushTables {
    uint8_t withChroma[48][2];
    uint8_t noChroma[16][2];
};

const CbpPushTables& PushTables() {
    // Built once, on first use, by inverting the parser's tables, so the two directions cannot
    // drift apart. Intra code 0 stands for pattern 47 there, which makes withChroma[47][0] equal
    // to 0.
    static const CbpPushTables t = [] {
        CbpPushTables r{};
        for (int code = 0; code < 48; ++code)
            for (int c = 0; c < 2; ++c)
                r.withChroma[CPB_CONVERSION_TABLE_WITH_CHROMA[code][c]][c] = static_cast<uint8_t>(code);
        for (int code = 0; code < 16; ++code)
            for (int c = 0; c < 2; ++c)
                r.noChroma[CPB_CONVERSION_TABLE_NO_CHROMA[code][c]][c] = static_cast<uint8_t>(code);
        return r;
    }();
    return t;
}

bool UsesList(uint8_t mode, int list) {
    return list == 0 ? (mode == kPredL0 || mode == kPredBi) : (mode == kPredL1 || mode == kPredBi);
}

void WriteRefIdx(BitStream* bs, unsigned activeMinus1, int fieldMode, unsigned ref) {
    // The range only chooses the form of the code; ref is not checked against it. For range 1,
    // te() is one inverted bit, so index 0 is written as 1.
    const unsigned range = fieldMode == 2 ? 2 * activeMinus1 + 1 : activeMinus1;
    if (range == 1) {
        WriteBits(bs, ref == 0 ? 1 : 0, 1);
    } else {
        WriteUE(bs, ref);
    }
}

bool RefCoded(const MbPredInfo* pi, int list, int fieldMode) {
    // A list with one reference leaves nothing to choose, so no index is coded, except when
    // fieldMode is 2: the one frame then offers two fields, and activeMinus1 = 0 gives range 1.
    return (list == 0 ? pi->numRefIdxL0ActiveMinus1 : pi->numRefIdxL1ActiveMinus1) != 0 || fieldMode == 2;
}

// Whether transform_size_8x8_flag follows coded_block_pattern.
bool TransformFlagFollows(const MacroBlock* mb, bool iNxN, bool direct16x16) {
    const MacroBlockHeader* h = mb->header;
    const MbPredInfo* pi = mb->predInfo;
    // I_NxN has sent its flag ahead of the prediction modes, so it must not be sent again here.
    if (h->lumaCoded == 0 || !mb->transform8x8Mode || iNxN) return false;
    // Without 8x8 inference, direct motion may change from one 4x4 block to the next, which rules
    // out an 8x8 transform.
    if (direct16x16 && !pi->direct8x8Inference) return false;
    if (pi->interParts.numParts == 4 || pi->predSummary == 0) {
        for (int i = 0; i < 4; ++i) {
            // Each quadrant has to be free of splits below 8x8. A direct one counts as such only
            // with 8x8 inference; one other quadrant with two or more sub-partitions is enough to
            // drop the flag.
            if (h->mbClass == kMbClassB && h->subMbType[i] == 0) {
                if (!pi->direct8x8Inference) return false;
            } else if (h->numSubParts[i] > 1) {
                return false;
            }
        }
    }
    return true;
}

// transform_size_8x8_flag: ctxIdx 399 plus the left and upper macroblocks' flags.
void PushTransformSize8x8FlagCABAC(CABACCompInfo* enc, CABACSEInfo** se, uint8_t flag) {
    int inc = 0;
    // A missing neighbour counts as flag 0. With both flags set the context is 401.
    for (int i = 0; i < 2; ++i)
        if (se[i] != nullptr && se[i]->transformSize8x8) ++inc;
    AE_EncodeDecision(&enc->env, flag ? 1 : 0, &enc->contexts[399 + inc]);
    // Stored in the current record for the macroblocks to the right and below, which choose their
    // context from it.
    se[2]->transformSize8x8 = flag ? 1 : 0;
}

// I_PCM after its mb_type: under CABAC the engine is flushed (the terminating bin 1 is
// written with mb_type) and restarted after the samples, its contexts kept; then
// pcm_alignment_zero_bits and the samples (luma in raster order at kResidualLuma, Cb and Cr
// at kResidualCb and kResidualCr, as the parsers leave them), with every block counted as
// 16 coefficients for the neighbours' CAVLC tables.
int PushPcmSamples(MacroBlock* mb, BitStream* bs) {
    const bool cabac = mb->isCabac != 0;
    CABACCompInfo* enc = mb->cabacEncoder;
    if (cabac) {
        CABACSEInfo& cur = mb->ctx->cabac;
        // The record is reset because later macroblocks take their contexts from it and I_PCM
        // codes none of these elements.
        cur.numParts = 0;
        cur.intraChromaPredMode = 0;
        cur.mbQpDelta = 0;
        cur.transformSize8x8 = 0;
        // Under CABAC the engine's own stream is the target, and the bs argument is replaced. The
        // samples have to follow the flushed bits in that same stream.
        bs = enc->env.bitStream;
        ReleaseCABACCompEngine(enc);
        WriteBits(bs, 1, 1);  // the flush's last bit
    }
    mb->header->mbQpDelta = 0;
    // Writes up to seven zero bits; the samples must start on a byte boundary.
    while (bs->bitPos != 0)
        WriteBits(bs, 0, 1);  // pcm_alignment_zero_bit
    const int16_t* levels = mb->residual->levels;
    // Samples sit in the 16-bit level array and only the low 8 bits of each are written.
    for (int i = 0; i < 256; ++i)
        WriteBits(bs, static_cast<uint8_t>(levels[kResidualLuma + i]), 8);
    CoeffNumbers& counts = mb->ctx->coeffNumbers;
    std::memset(counts.luma, 16, sizeof counts.luma);
    if (mb->predInfo->chromaFormatIdc != 0) {
        for (int i = 0; i < 64; ++i)
            WriteBits(bs, static_cast<uint8_t>(levels[kResidualCb + i]), 8);
        for (int i = 0; i < 64; ++i)
            WriteBits(bs, static_cast<uint8_t>(levels[kResidualCr + i]), 8);
        std::memset(counts.cb, 16, sizeof counts.cb);
        std::memset(counts.cr, 16, sizeof counts.cr);
    }
    mb->predInfo->interParts.numParts = 0;
    if (cabac) InitCABACCompEngine(enc, bs);
    return 0;
}

}  // namespace

// Returns 0 or an error status. The neighbour contexts must be bound, or null where unavailable,
// and earlier macroblocks must have left their counts and CABAC records in them.
int PushMbLayer_Macroblock(MacroBlock* mb, BitStream* bs, int fieldMode, int framePicture,
                           int* residualBits) {
    MacroBlockHeader* h = mb->header;
    MbPredInfo* pi = mb->predInfo;
    const bool cabac = mb->isCabac != 0;
    CABACCompInfo* enc = mb->cabacEncoder;
    // Refused before a bit is written.
    if (cabac && enc == nullptr) return kErrFeatureUnsupported;
    // Slots 0 and 1 are the left and upper neighbours, null when unavailable, and slot 2 is this
    // macroblock.
    CABACSEInfo* se[4] = {mb->ctxA != nullptr ? &mb->ctxA->cabac : nullptr,
                          mb->ctxB != nullptr ? &mb->ctxB->cabac : nullptr, &mb->ctx->cabac, nullptr};
    CABACSEInfo* cur = se[2];
    // Slice types 5 to 9 repeat 0 to 4, so one value covers both.
    const int kind = mb->sliceType % 5;

    // mb_type.
    int offset = 0;
    // Intra types are numbered after the types native to the slice: 5 of them in P and SP slices,
    // 23 in B and 1 in SI. I_PCM, type 25, is therefore 48 in a B slice.
    if (h->mbClass == kMbClassI) offset = kind == 2 ? 0 : kind == 0 || kind == 3 ? 5 : kind == 1 ? 23 : 1;
    const int code = h->mbTypeInClass + offset;
    h->mbTypeRaw = static_cast<uint8_t>(code);
    if (cabac) {
        cur->mbClass = h->mbClass;
        cur->mbTypeInClass = h->mbTypeInClass;
        cur->skipFlag = 0;
        // Cleared up front, because the flag is pushed only for some macroblocks and an old value
        // would mislead later contexts.
        cur->transformSize8x8 = 0;
        if (const int status = MacroBlockType_AE_Push(enc, se, mb->sliceType, code)) return status;
    } else {
        WriteUE(bs, static_cast<uint32_t>(code));
    }
    const bool iNxN = h->mbClass == kMbClassI && h->mbTypeInClass == 0;
    if (h->mbClass == kMbClassI && h->mbTypeInClass == 25) {
        *residualBits = 0;
        return PushPcmSamples(mb, bs);
    }

    const uint32_t summary = pi->predSummary;
    const bool intra = summary == kPredIntra4x4 || summary == kPredIntra8x8 || summary == kPredIntra16x16;
    const bool intra16x16 = summary == kPredIntra16x16;
    const bool direct16x16 = summary == kPredDirect;
    InterMbParts& ip = pi->interParts;
    const bool chroma = pi->chromaFormatIdc != 0;
    auto copyModes = [&]() {
        // Entries beyond the partition count are zeroed, so no mode of an earlier macroblock
        // remains in the record.
        cur->numParts = ip.numParts;
        for (int p = 0; p < 16; ++p)
            cur->partPredMode[p] = p < ip.numParts ? ip.parts[p].predMode : 0;
    };

    // mb_pred() or sub_mb_pred().
    if (intra) {
        if (cabac) {
            // The flag precedes the modes, as a decoder needs it to know whether 4 or 16 follow.
            if (iNxN && mb->transform8x8Mode) PushTransformSize8x8FlagCABAC(enc, se, h->transformSize8x8);
            copyModes();
            MbPred_AE_Push(enc, se, fieldMode, framePicture, pi);
        } else {
            if (iNxN && mb->transform8x8Mode) WriteBits(bs, h->transformSize8x8 ? 1 : 0, 1);
            if (!intra16x16) {
                const bool b8 = summary == kPredIntra8x8;
                const int count = b8 ? 4 : 16;
                const uint8_t* flags = b8 ? pi->prevIntra8x8PredModeFlag : pi->prevIntra4x4PredModeFlag;
                const uint8_t* rems = b8 ? pi->remIntra8x8PredMode : pi->remIntra4x4PredMode;
                for (int i = 0; i < count; ++i) {
                    if (flags[i]) {
                        WriteBits(bs, 1, 1);
                    } else {
                        // One write covers the flag 0 and the three mode bits: mode 5 goes out as
                        // 0101.
                        WriteBits(bs, rems[i] & 7u, 4);
                    }
                }
            }
            if (chroma) WriteUE(bs, pi->intraChromaPredMode);
        }
    } else if (!direct16x16 && ip.numParts <= 3 && pi->predSummary != 0) {
        if (cabac) {
            copyModes();
            MbPred_AE_Push(enc, se, fieldMode, framePicture, pi);
        } else {
            // References for all partitions of list 0, then of list 1, and only then the vector
            // differences in the same list order, as the parser reads them.
            for (int list = 0; list < 2; ++list) {
                if (!RefCoded(pi, list, fieldMode)) continue;
                const unsigned active = list == 0 ? pi->numRefIdxL0ActiveMinus1 : pi->numRefIdxL1ActiveMinus1;
                for (unsigned p = 0; p < ip.numParts; ++p) {
                    if (!UsesList(ip.parts[p].predMode, list)) continue;
                    WriteRefIdx(bs, active, fieldMode,
                                list == 0 ? ip.parts[p].refIdxL0 : ip.parts[p].refIdxL1);
                }
            }
            for (int list = 0; list < 2; ++list) {
                for (unsigned p = 0; p < ip.numParts; ++p) {
                    if (!UsesList(ip.parts[p].predMode, list)) continue;
                    const int16_t* mv = list == 0 ? ip.parts[p].mvL0 : ip.parts[p].mvL1;
                    WriteSE(bs, mv[0]);
                    WriteSE(bs, mv[1]);
                }
            }
        }
    } else if (!direct16x16) {
        const bool bSlice = h->mbClass == kMbClassB;
        // Type 0 means direct only in B macroblocks; such a quadrant writes its type and nothing
        // more.
        auto isDirect = [&](int i) { return bSlice && h->subMbType[i] == 0; };
        if (cabac) {
            if (const int status = SubMbTypes_AE_Push(enc, mb->sliceType, h->subMbType)) return status;
            copyModes();
            SubMbPred_AE_Push(enc, se, h->mbClass, h->mbTypeInClass, h->subMbType, h->subPredMode,
                              h->numSubParts, fieldMode, framePicture, pi);
        } else {
            for (int i = 0; i < 4; ++i)
                WriteUE(bs, static_cast<uint32_t>(h->subMbType[i]));
            // Index of each quadrant's first sub-partition in the packed parts array: numSubParts
            // of 1, 2, 1, 4 give 0, 1, 3, 4.
            int first[4];
            for (int i = 0, part = 0; i < 4; ++i) {
                first[i] = part;
                part += h->numSubParts[i];
            }
            // This type fixes the list 0 references at 0, so they are not written.
            const bool ref0 = h->mbClass == kMbClassP && h->mbTypeInClass == 4;
            for (int list = 0; list < 2; ++list) {
                if (!RefCoded(pi, list, fieldMode) || (list == 0 && ref0)) continue;
                const unsigned active = list == 0 ? pi->numRefIdxL0ActiveMinus1 : pi->numRefIdxL1ActiveMinus1;
                for (int i = 0; i < 4; ++i) {
                    if (isDirect(i) || !UsesList(static_cast<uint8_t>(h->subPredMode[i]), list)) continue;
                    // Sub-partitions of a quadrant share one reference, so it is taken from the
                    // first of them, while each has its own vector difference.
                    const BiPartSrcDescriptor& d = ip.parts[first[i]];
                    WriteRefIdx(bs, active, fieldMode, list == 0 ? d.refIdxL0 : d.refIdxL1);
                }
            }
            for (int list = 0; list < 2; ++list) {
                for (int i = 0; i < 4; ++i) {
                    if (isDirect(i) || !UsesList(static_cast<uint8_t>(h->subPredMode[i]), list)) continue;
                    for (int s = 0; s < h->numSubParts[i]; ++s) {
                        const int16_t* mv =
                            list == 0 ? ip.parts[first[i] + s].mvL0 : ip.parts[first[i] + s].mvL1;
                        WriteSE(bs, mv[0]);
                        WriteSE(bs, mv[1]);
                    }
                }
            }
        }
    } else if (cabac) {
        // No prediction syntax is pushed for a direct macroblock, so the chroma mode in the record
        // is cleared here to keep later contexts right.
        cur->intraChromaPredMode = 0;
    }

    // coded_block_pattern and transform_size_8x8_flag.
    const unsigned pattern = h->lumaCoded | static_cast<unsigned>(h->chromaCoded) << 4;
    if (cabac) {
        cur->cbpLuma = h->lumaCoded;
        // Without chroma the record holds 0, whatever chromaCoded says, since neighbours use it
        // for their contexts.
        cur->cbpChroma = chroma ? h->chromaCoded : 0;
    }
    // Intra 16x16 has told its coded blocks in mb_type. It also carries mb_qp_delta when nothing
    // else is coded, so the early return does not apply to it.
    if (!intra16x16) {
        if (cabac) {
            MbCodedBlockPattern_AE_Push(enc, se, static_cast<int>(pattern), chroma ? 1 : 0);
            if (TransformFlagFollows(mb, iNxN, direct16x16)) PushTransformSize8x8FlagCABAC(enc, se, h->transformSize8x8);
        } else {
            const int column = iNxN ? 0 : 1;
            const CbpPushTables& t = PushTables();
            WriteUE(bs, chroma ? t.withChroma[pattern & 63][column] : t.noChroma[pattern & 15][column]);
            if (TransformFlagFollows(mb, iNxN, direct16x16)) WriteBits(bs, h->transformSize8x8 ? 1 : 0, 1);
        }
        if (pattern == 0) {
            if (cabac) cur->mbQpDelta = 0;
            return 0;
        }
    }

    // mb_qp_delta and the residual.
    CoeffNumbers* counts = &mb->ctx->coeffNumbers;
    if (cabac) {
        // The context depends on the previous macroblock in coding order, not on the left or upper
        // neighbour.
        MbQpDelta_AE_Push(enc, mb->ctxPrev != nullptr ? &mb->ctxPrev->cabac : nullptr, cur, h->mbQpDelta);
        // CABAC residuals are written for fieldMode 0 only; other modes end here with an error
        // status.
        if (fieldMode != 0) return kErrFeatureUnsupported;
        // The engine holds bits back, so the residual's size is taken as the difference of its
        // counter before and after.
        const uint64_t before = CABACCompCountBitsWritten(enc);
        ResidualCABAC_Push(enc, se, framePicture, 0, counts, mb->residual);
        *residualBits = static_cast<int>(CABACCompCountBitsWritten(enc) - before);
        return 0;
    }
    WriteSE(bs, h->mbQpDelta);
    const CoeffNumbers* left = mb->ctxA != nullptr ? &mb->ctxA->coeffNumbers : nullptr;
    const CoeffNumbers* above = mb->ctxB != nullptr ? &mb->ctxB->coeffNumbers : nullptr;
    const int16_t* levels = mb->residual->levels;
    int bits = 0, tc = 0;
    // Looks at the counts already stored for this macroblock and its neighbours, so it has to be
    // called just before a block is written, after the counts of the earlier blocks are in place.
    auto lumaTable = [&](int blk) {
        return SelectTableCAVLC_Luma_AC(blk, counts->luma, left != nullptr ? left->luma : nullptr,
                                        above != nullptr ? above->luma : nullptr, nullptr);
    };
    // The DC block borrows the table of block 0. Its own count is not stored, because the entries
    // describe the AC blocks.
    if (intra16x16)
        bits += PushMbLayer_ResidualBlockCAVLC(lumaTable(0), levels + kResidualLumaDC, 16, &tc, bs);
    for (int b8 = 0; b8 < 4; ++b8) {
        if (!((h->lumaCoded >> b8) & 1)) continue;
        if (h->transformSize8x8) {
            int16_t block[64];
            exatrct_8x8_from_16x16(levels + kResidualLuma, block, b8);
            for (int k = 0; k < 4; ++k) {
                int16_t list[16];
                // CAVLC has no 64-coefficient block, so the 8x8 levels are dealt out in turn to
                // four lists of 16: list 1 takes positions 1, 5, 9 and so on up to 61. Each list
                // is then written and counted as a 4x4 block.
                for (int i = 0; i < 16; ++i)
                    list[i] = block[4 * i + k];
                const int blk = 4 * b8 + k;
                bits += PushMbLayer_ResidualBlockCAVLC(lumaTable(blk), list, 16, &tc, bs);
                counts->luma[blk] = static_cast<uint8_t>(tc);
            }
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            const int blk = 4 * b8 + k;
            const int16_t* block = levels + kResidualLuma + 16 * blk;
            // For Intra 16x16 the DC level went out in its own block, so only the 15 levels after
            // it are written.
            bits += intra16x16 ? PushMbLayer_ResidualBlockCAVLC(lumaTable(blk), block + 1, 15, &tc, bs)
                               : PushMbLayer_ResidualBlockCAVLC(lumaTable(blk), block, 16, &tc, bs);
            counts->luma[blk] = static_cast<uint8_t>(tc);
        }
    }
    if (chroma && h->chromaCoded != 0) {
        // Both DC blocks come before the AC blocks of either plane. They always use table 4 and
        // their counts are not kept.
        bits += PushMbLayer_ResidualBlockCAVLC(4, levels + kResidualCbDC, 4, &tc, bs);
        bits += PushMbLayer_ResidualBlockCAVLC(4, levels + kResidualCrDC, 4, &tc, bs);
        // A value of 1 means DC only; 2 adds the AC blocks.
        if (h->chromaCoded == 2) {
            for (int c = 0; c < 2; ++c) {
                uint8_t* own = c == 0 ? counts->cb : counts->cr;
                const uint8_t* l = left != nullptr ? (c == 0 ? left->cb : left->cr) : nullptr;
                const uint8_t* u = above != nullptr ? (c == 0 ? above->cb : above->cr) : nullptr;
                for (int k = 0; k < 4; ++k) {
                    // Each plane chooses its table from its own counts and those of the same plane
                    // in the neighbours, so own[k] has to be stored before the next block.
                    const int table = SelectTableCAVLC_Chroma_AC(k, own, l, u, nullptr, nullptr);
                    bits += PushMbLayer_ResidualBlockCAVLC(
                        table, levels + (c == 0 ? kResidualCb : kResidualCr) + 16 * k + 1, 15, &tc, bs);
                    own[k] = static_cast<uint8_t>(tc);
                }
            }
        }
    }
    *residualBits = bits;
    return 0;
}

}  // namespace h264
