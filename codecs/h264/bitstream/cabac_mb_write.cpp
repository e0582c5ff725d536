/*
 * Turns H.264 macroblock-layer values into CABAC bins: the writers binarize a syntax element,
 * choose a context index for its bins and pass them to the arithmetic encoder held in
 * CABACCompInfo. Context choice rests on the neighbour records se[0] and se[1] and on what se[2]
 * already holds, so skip flags, reference indices, mvds and coded block flags are stored there as
 * they are written. Calls must therefore follow the order of the bitstream syntax.
 * ResidualCABAC_Push comes last for a macroblock and reads the class, type, transform size and
 * coded block pattern that se[2] must hold by then.
 */
#include "codecs/h264/bitstream/cabac_mb_write.h"

#include <bit>

#include "codecs/h264/bitstream/cabac_binarization.h"
#include "codecs/h264/bitstream/cabac_mb_parse.h"
#include "codecs/h264/bitstream/mb_layer_write.h"
#include "host/core/status.h"

namespace h264 {

namespace {

// Any non-zero bin counts as 1, so callers may pass a value or a comparison. The context is an
// absolute index into e->contexts, and the engine adapts its state with the bin, which makes the
// order of calls part of the bitstream.
void Enc(CABACCompInfo* e, int ctx, unsigned bin) {
    AE_EncodeDecision(&e->env, static_cast<unsigned char>(bin ? 1 : 0), &e->contexts[ctx]);
}

bool UsesList(uint8_t mode, int list) {
    return list == 0 ? (mode == kPredL0 || mode == kPredBi) : (mode == kPredL1 || mode == kPredBi);
}

// Column of a 4x4 luma block within the macroblock, in blocks, from its coding-order index. Bit 2
// picks the right 8x8 half and bit 0 the right column inside it: block 6 gives 1 * 2 + 0 = 2, and
// BlkY gives 0 * 2 + 1 = 1.
constexpr int BlkX(int blk) {
    return ((blk >> 2) & 1) * 2 + (blk & 1);
}
constexpr int BlkY(int blk) {
    return (blk >> 3) * 2 + ((blk >> 1) & 1);
}

// Intra_16x16 suffix: luma (+12), chroma 0-2 (+4 each), prediction mode 0-3.
void IntraSuffix(CABACCompInfo* e, int type, int ctxLuma, int ctxChroma, int ctxChroma2, int ctxPred1,
                 int ctxPred2) {
    // Valid for types 1 to 24 only; 0 and 25 must be handled before. Type 18 gives t = 17, so luma
    // 1, chroma (17 % 12) / 4 = 1 and mode 1, written as bins 1, 1, 0, 0, 1.
    const int t = type - 1;
    const int luma = t / 12, chroma = (t % 12) / 4, mode = t % 4;
    Enc(e, ctxLuma, static_cast<unsigned>(luma));
    Enc(e, ctxChroma, chroma != 0);
    // The second chroma bin tells 1 from 2 and is absent for chroma 0, where the first bin has
    // already settled the value.
    if (chroma != 0) Enc(e, ctxChroma2, chroma == 2);
    Enc(e, ctxPred1, static_cast<unsigned>(mode >> 1));
    Enc(e, ctxPred2, static_cast<unsigned>(mode & 1));
}

// The I type after the intra prefix of P and B slices.
void IntraInInter(CABACCompInfo* e, int type, int firstCtx) {
    if (type == 0) {
        Enc(e, firstCtx, 0);
        return;
    }
    Enc(e, firstCtx, 1);
    // Type 25 is told apart from 1-24 by a terminate bin, which uses no adaptive context. With the
    // bin at 1 nothing more of the type follows.
    if (type == 25) {
        AE_EncodeTerminate(&e->env, 1);
        return;
    }
    AE_EncodeTerminate(&e->env, 0);
    IntraSuffix(e, type, 18, 19, 19, 20, 20);
}

}  // namespace

void PushMbLayerCABAC_SkipFlag(CABACCompInfo* e, CABACSEInfo** se, int sliceType, int flag) {
    int n = 0;
    // The context increment is the number of available neighbours that are not skipped; an absent
    // one adds nothing. In a B slice with an unskipped left neighbour and none above, the flag
    // uses context 24 + 1 = 25.
    for (int i = 0; i < 2; ++i)
        if (se[i] != nullptr && se[i]->skipFlag == 0) ++n;
    const bool b = sliceType % 5 == 1;
    Enc(e, (b ? 24 : 11) + n, static_cast<unsigned>(flag));
    // Stored for the macroblocks that later see this record as their left or above neighbour.
    se[2]->skipFlag = static_cast<uint8_t>(flag ? 1 : 0);
}

// The end-of-slice flag is a terminate bin: it has no context and depends on no neighbour.
void PushMbLayerCABAC_EOSFlag(CABACCompInfo* e, int flag) {
    AE_EncodeTerminate(&e->env, static_cast<unsigned char>(flag ? 1 : 0));
}

int MacroBlockType_AE_Push(CABACCompInfo* e, CABACSEInfo** se, int sliceType, int mbType) {
    // slice_type 5 to 9 repeat the meanings of 0 to 4, so the remainder decides: 0 P, 1 B, 2 I, 3
    // SP, 4 SI. SI is refused before a bin is written, which leaves the engine untouched.
    const int kind = sliceType % 5;
    if (kind == 4) return kErrFeatureUnsupported;
    if (kind == 2) {
        int inc = 0;
        for (int i = 0; i < 2; ++i) {
            const CABACSEInfo* n = se[i];
            if (n != nullptr && !(n->mbClass == kMbClassI && n->mbTypeInClass == 0)) ++inc;
        }
        if (mbType == 0) {
            Enc(e, 3 + inc, 0);
            return 0;
        }
        Enc(e, 3 + inc, 1);
        if (mbType == 25) {
            AE_EncodeTerminate(&e->env, 1);
            return 0;
        }
        AE_EncodeTerminate(&e->env, 0);
        const int t = mbType - 1;
        const int chroma = (t % 12) / 4;
        Enc(e, 6, static_cast<unsigned>(t / 12));
        Enc(e, 7, chroma != 0);
        if (chroma != 0) Enc(e, 8, chroma == 2);
        Enc(e, 9, static_cast<unsigned>((t % 4) >> 1));
        Enc(e, 10, static_cast<unsigned>(t & 1));
        return 0;
    }
    if (kind == 0 || kind == 3) {
        if (mbType >= 5) {
            Enc(e, 14, 1);
            IntraInInter(e, mbType - 5, 17);
            return 0;
        }
        // Indexed by mbType 0 to 4. Rows 3 and 4 are equal on purpose: type 4 goes out as type 3,
        // so a reader cannot tell them apart and expects the reference indices.
        static const uint8_t kBins[5][3] = {{0, 0, 0}, {0, 1, 1}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}};
        const uint8_t* b = kBins[mbType];
        Enc(e, 14, b[0]);
        Enc(e, 15, b[1]);
        // The third bin's context depends on the second bin: 17 after a 1, 16 after a 0.
        Enc(e, b[1] ? 17 : 16, b[2]);
        return 0;
    }
    // B slices.
    int inc = 0;
    for (int i = 0; i < 2; ++i) {
        const CABACSEInfo* n = se[i];
        // Skipped neighbours and B type 0 (direct) leave the context low; other available ones
        // raise it.
        if (n != nullptr && !IsSkipped(n) && !(n->mbClass == kMbClassB && n->mbTypeInClass == 0)) ++inc;
    }
    if (mbType == 0) {
        Enc(e, 27 + inc, 0);
        return 0;
    }
    Enc(e, 27 + inc, 1);
    if (mbType <= 2) {
        Enc(e, 30, 0);
        Enc(e, 32, mbType == 2);
        return 0;
    }
    Enc(e, 30, 1);
    if (mbType <= 10) {
        // Types 3 to 10 are the prefix 1, 1, 0 and three bits of mbType - 3, highest first. Type 8
        // gives v = 5, bins 1, 0, 1.
        const int v = mbType - 3;
        Enc(e, 31, 0);
        Enc(e, 32, static_cast<unsigned>((v >> 2) & 1));
        Enc(e, 32, static_cast<unsigned>((v >> 1) & 1));
        Enc(e, 32, static_cast<unsigned>(v & 1));
        return 0;
    }
    Enc(e, 31, 1);
    // Types 11, 22 and the intra prefix take the three-bit patterns that the pairs 12-21 leave
    // free. Type 11 gives (24 - 12) / 2 = 6 (110), 22 gives 7 (111), 23 and up give 5 (101). Type
    // 17 rounds down to 16, which gives 2 (010), and its low bit 1 follows as a last bin.
    int v;  // 12 + 8 b3 + 4 b4 + 2 b5
    if (mbType == 11) {
        v = 24;
    } else if (mbType == 22) {
        v = 26;
    } else if (mbType >= 23) {
        v = 22;
    } else {
        v = mbType & ~1;
    }
    const int bits = (v - 12) / 2;
    Enc(e, 32, static_cast<unsigned>((bits >> 2) & 1));
    Enc(e, 32, static_cast<unsigned>((bits >> 1) & 1));
    Enc(e, 32, static_cast<unsigned>(bits & 1));
    if (mbType >= 23) {
        IntraInInter(e, mbType - 23, 32);
    } else if (mbType != 11 && mbType != 22) {
        // Only 12 to 21 share their three-bit pattern in pairs, so only they need this extra bin.
        Enc(e, 32, static_cast<unsigned>(mbType & 1));
    }
    return 0;
}

int SubMbTypes_AE_Push(CABACCompInfo* e, int sliceType, const int* subMbTypes) {
    const bool b = sliceType % 5 == 1;
    for (int i = 0; i < 4; ++i) {
        const int t = subMbTypes[i];
        if (!b) {
            // The range is tested entry by entry, so when a later entry is refused the bins of the
            // earlier ones are already in the engine.
            if (t < 0 || t > 3) return kErrCodecNothingToBlit;
            if (t == 0) {
                Enc(e, 21, 1);
                continue;
            }
            Enc(e, 21, 0);
            if (t == 1) {
                Enc(e, 22, 0);
                continue;
            }
            Enc(e, 22, 1);
            // Type 2 ends in 1 and type 3 in 0, the reverse of numeric order: the codes are 1, 00,
            // 011 and 010 for types 0 to 3.
            Enc(e, 23, t == 2);
            continue;
        }
        if (t < 0 || t > 12) return kErrCodecNothingToBlit;
        if (t == 0) {
            Enc(e, 36, 0);
            continue;
        }
        Enc(e, 36, 1);
        if (t <= 2) {
            Enc(e, 37, 0);
            Enc(e, 39, static_cast<unsigned>(t - 1));
            continue;
        }
        Enc(e, 37, 1);
        // Types 3 to 6 are 1, 1, 0 and two bits of t - 3; type 5 gives 11010. Types 7 to 10 are 1,
        // 1, 1, 0 and two bits of t - 7, while 11 and 12 end after a fifth bin. All bins after the
        // third share context 39.
        if (t <= 6) {
            Enc(e, 38, 0);
            Enc(e, 39, static_cast<unsigned>(((t - 3) >> 1) & 1));
            Enc(e, 39, static_cast<unsigned>((t - 3) & 1));
            continue;
        }
        Enc(e, 38, 1);
        if (t <= 10) {
            Enc(e, 39, 0);
            Enc(e, 39, static_cast<unsigned>(((t - 7) >> 1) & 1));
            Enc(e, 39, static_cast<unsigned>((t - 7) & 1));
            continue;
        }
        Enc(e, 39, 1);
        Enc(e, 39, static_cast<unsigned>(t - 11));
    }
    return 0;
}

// The unnamed environment argument is ignored: bins go through e->env. The increment comes from
// the neighbouring partitions' recorded indices, so those of earlier partitions must already be in
// se[2].
void writeRefFrame(EncodingEnvironment*, CABACCompInfo* e, CABACSEInfo** se, int blk4x4, uint16_t layout,
                   int list, int refIdx) {
    RefIdx_AE_Encode(e, CabacRefIdxInc(se, blk4x4, layout, list, 0, 0), static_cast<unsigned>(refIdx));
}

void writeMVD(EncodingEnvironment*, CABACCompInfo* e, CABACSEInfo** se, int blk4x4, uint16_t layout,
              int component, int list, int16_t mvd) {
    // Each vector component has its own seven contexts, starting at 40 for component 0 and 47 for
    // component 1.
    Mvd_AE_Encode(e, 40 + 7 * component, CabacMvdInc(se, blk4x4, layout, list, component, 0, 0), mvd);
}

void writeIntra4x4PredMode_CABAC(EncodingEnvironment*, CABACCompInfo* e, int prevFlag, int remMode) {
    Enc(e, 68, static_cast<unsigned>(prevFlag));
    // A set flag says the predicted mode is used, so remMode is not read and one bin is the whole
    // element.
    if (prevFlag) return;
    // The three bits go out lowest first, all with context 69: remMode 6 gives 0, 1, 1.
    for (int i = 0; i < 3; ++i)
        Enc(e, 69, static_cast<unsigned>((remMode >> i) & 1));
}

void Intra4x4PredMode_AE_Push(CABACCompInfo* e, int prevFlag, int remMode) {
    writeIntra4x4PredMode_CABAC(&e->env, e, prevFlag, remMode);
}

namespace {

// With a single active reference the index can only be 0 and is not written, unless fieldMode is
// 2. Writer and reader must decide this alike, or all later bins shift.
bool RefCoded(const MbPredInfo* pi, int list, int fieldMode) {
    return (list == 0 ? pi->numRefIdxL0ActiveMinus1 : pi->numRefIdxL1ActiveMinus1) != 0 || fieldMode == 2;
}

}  // namespace

void MbPred_AE_Push(CABACCompInfo* e, CABACSEInfo** se, int fieldMode, int, MbPredInfo* pi) {
    CABACSEInfo* cur = se[2];
    const uint32_t summary = pi->predSummary;
    if (summary == kPredIntra4x4 || summary == kPredIntra8x8 || summary == kPredIntra16x16) {
        if (summary == kPredIntra4x4) {
            for (int i = 0; i < 16; ++i)
                writeIntra4x4PredMode_CABAC(&e->env, e, pi->prevIntra4x4PredModeFlag[i],
                                            pi->remIntra4x4PredMode[i]);
        } else if (summary == kPredIntra8x8) {
            for (int i = 0; i < 4; ++i)
                writeIntra4x4PredMode_CABAC(&e->env, e, pi->prevIntra8x8PredModeFlag[i],
                                            pi->remIntra8x8PredMode[i]);
        }
        // Set before the chroma test so that a macroblock without chroma leaves 0, which
        // neighbours do not count as a chroma mode. Intra 16x16 writes no luma mode here, since
        // its mb_type carries it.
        cur->intraChromaPredMode = 0;
        if (pi->chromaFormatIdc != 0) {
            const int mode = pi->intraChromaPredMode;
            int inc = 0;
            for (int i = 0; i < 2; ++i) {
                const CABACSEInfo* n = se[i];
                // Inter and PCM neighbours add nothing, nor do modes 0 and 0xFF.
                if (n != nullptr && IsIntra(n) && !IsPcm(n) && n->intraChromaPredMode != 0 &&
                    n->intraChromaPredMode != 0xFF)
                    ++inc;
            }
            // Truncated unary with a limit of 3: modes 0 to 3 are written 0, 10, 110 and 111. The
            // neighbours affect only the first bin.
            Enc(e, 64 + inc, mode > 0);
            if (mode > 0) {
                Enc(e, 67, mode > 1);
                if (mode > 1) Enc(e, 67, mode > 2);
            }
            cur->intraChromaPredMode = static_cast<uint8_t>(mode);
        }
        return;
    }
    cur->intraChromaPredMode = 0;
    InterMbParts& ip = pi->interParts;
    const unsigned n = ip.numParts;
    const uint16_t layout = ip.parts[0].layout < kLayoutCount ? ip.parts[0].layout : kLayout16x16;
    const Map4x4ToPartIdx::Entry& map = Map4x4ToPartIdx::mapPossibilities[layout];
    // The syntax wants all list 0 indices, then all of list 1, then the mvds in the same order,
    // which is why indices and vectors have separate loops.
    for (int list = 0; list < 2; ++list) {
        const bool coded = RefCoded(pi, list, fieldMode);
        for (unsigned p = 0; p < n; ++p) {
            const BiPartSrcDescriptor& d = ip.parts[p];
            if (!UsesList(d.predMode, list)) continue;
            const uint8_t ref = list == 0 ? d.refIdxL0 : d.refIdxL1;
            // An index that is not coded is recorded as 0, the value a reader infers. Recording
            // follows writing, so the next partition's context sees this one.
            if (coded) writeRefFrame(&e->env, e, se, map.firstBlockOfPart[p], layout, list, ref);
            (list == 0 ? cur->refIdxL0 : cur->refIdxL1)[p] = coded ? ref : 0;
        }
    }
    for (int list = 0; list < 2; ++list) {
        for (unsigned p = 0; p < n; ++p) {
            const BiPartSrcDescriptor& d = ip.parts[p];
            if (!UsesList(d.predMode, list)) continue;
            const int16_t* mv = list == 0 ? d.mvL0 : d.mvL1;
            int16_t* rec = list == 0 ? cur->mvdL0[p] : cur->mvdL1[p];
            for (int c = 0; c < 2; ++c) {
                writeMVD(&e->env, e, se, map.firstBlockOfPart[p], layout, c, list, mv[c]);
                // The record takes the difference as written, since contexts of later mvds are
                // derived from mvds and not from final vectors.
                rec[c] = mv[c];
            }
        }
    }
}

void SubMbPred_AE_Push(CABACCompInfo* e, CABACSEInfo** se, int mbClass, int, const int* subMbTypes,
                       const int* subPredMode, const int* numSubParts, int fieldMode, int, MbPredInfo* pi) {
    CABACSEInfo* cur = se[2];
    InterMbParts& ip = pi->interParts;
    const uint16_t layout = ip.parts[0].layout < kLayoutCount ? ip.parts[0].layout : 0;
    const Map4x4ToPartIdx::Entry& map = Map4x4ToPartIdx::mapPossibilities[layout];
    const bool bSlice = mbClass == kMbClassB;
    auto isDirect = [&](int i) { return bSlice && subMbTypes[i] == 0; };
    // Index of each sub-macroblock's first partition in the flat partition arrays: numSubParts 1,
    // 2, 4, 1 gives 0, 1, 3, 7.
    int first[4];
    for (int i = 0, part = 0; i < 4; ++i) {
        first[i] = part;
        part += numSubParts[i];
    }
    cur->intraChromaPredMode = 0;
    // Direct sub-macroblocks write neither index nor mvd. They are marked before the loops below,
    // so that the context derivation finds the mark whichever quadrant it looks at.
    for (int i = 0; i < 4; ++i) {
        if (!isDirect(i)) continue;
        for (int s = 0; s < numSubParts[i]; ++s)
            cur->partPredMode[first[i] + s] = kPredDirect;
    }
    // P_8x8ref0 is written as P_8x8, its reference indices (all 0) included.
    for (int list = 0; list < 2; ++list) {
        const bool coded = RefCoded(pi, list, fieldMode);
        for (int i = 0; i < 4; ++i) {
            if (isDirect(i) || !UsesList(static_cast<uint8_t>(subPredMode[i]), list)) continue;
            const BiPartSrcDescriptor& d = ip.parts[first[i]];
            uint8_t ref = list == 0 ? d.refIdxL0 : d.refIdxL1;
            // kRefIdxNone must not reach the binarization or the record; it is taken as index 0.
            if (!coded || ref == kRefIdxNone) ref = 0;
            // One index serves the whole sub-macroblock, whose first 4x4 block is 4 * i; it is
            // then copied to each of its partitions for later context lookups.
            if (coded) writeRefFrame(&e->env, e, se, 4 * i, layout, list, ref);
            for (int s = 0; s < numSubParts[i]; ++s)
                (list == 0 ? cur->refIdxL0 : cur->refIdxL1)[first[i] + s] = ref;
        }
    }
    for (int list = 0; list < 2; ++list) {
        for (int i = 0; i < 4; ++i) {
            if (isDirect(i) || !UsesList(static_cast<uint8_t>(subPredMode[i]), list)) continue;
            // Unlike the index, an mvd is written for every partition of the sub-macroblock, at
            // that partition's own first block.
            for (int s = 0; s < numSubParts[i]; ++s) {
                const int p = first[i] + s;
                const int16_t* mv = list == 0 ? ip.parts[p].mvL0 : ip.parts[p].mvL1;
                int16_t* rec = list == 0 ? cur->mvdL0[p] : cur->mvdL1[p];
                for (int c = 0; c < 2; ++c) {
                    writeMVD(&e->env, e, se, map.firstBlockOfPart[p], layout, c, list, mv[c]);
                    rec[c] = mv[c];
                }
            }
        }
    }
}

void MbCodedBlockPattern_AE_Push(CABACCompInfo* e, CABACSEInfo** se, int pattern, int chromaPresent) {
    EncodingEnvironment* env = &e->env;
    // The decision step of the engine, inline.
    auto put = [&](int ctxIdx, unsigned bin) {
        AE_EncodeDecisionStep(env, bin, &e->contexts[ctxIdx]);
        // The step leaves the range possibly below 256, and it must be brought back up before the
        // next decision.
        if (env->range < 256) AE_EncodeRenorm(env);
    };
    unsigned bits = 0;
    for (int b8 = 0; b8 < 4; ++b8) {
        const unsigned bin = (static_cast<unsigned>(pattern) >> b8) & 1;
        // The bins decided so far go into the increment, because blocks 1 to 3 have neighbours
        // inside this macroblock. The pattern goes out from bit 0 up: luma 5 gives 1, 0, 1, 0.
        put(73 + CabacCbpLumaInc(se, b8, bits, 0, 0), bin);
        bits |= bin << b8;
    }
    if (!chromaPresent) return;
    const int chroma = (pattern >> 4) & 3;
    // Chroma 0 is bin 0, 1 is 1, 0 and 2 is 1, 1. The second bin has its own group of four
    // contexts, from 81.
    put(77 + CabacCbpChromaInc(se, 0), chroma != 0);
    if (chroma != 0) put(81 + CabacCbpChromaInc(se, 1), chroma == 2);
}

void MbQpDelta_AE_Push(CABACCompInfo* e, CABACSEInfo* previous, CABACSEInfo* current, int delta) {
    MbQpDelta_AE_Encode(e, CabacQpDeltaInc(previous), delta);
    // The next macroblock in coding order passes this record as previous, so it has to hold the
    // delta just written.
    current->mbQpDelta = delta;
}

void writeCodedBlockFlag(EncodingEnvironment*, CABACCompInfo* e, CABACSEInfo** se, int blockType,
                         int component, int isIntra, int x, int y, int flag) {
    const int inc = CabacCbfInc(se, blockType, component, isIntra != 0, x, y, 0, 0);
    Enc(e, CodedBlockFlagCtx(blockType) + inc, static_cast<unsigned>(flag));
    // Bits are only ever set, so the mask must be clear when the macroblock begins. Blocks coded
    // later read it for their own flag's context.
    if (flag) se[2]->codedBlockFlags |= uint64_t{1} << CabacCbfBit(blockType, component, x, y);
}

int ResidualBlockCABAC_Push(CABACCompInfo* e, CABACSEInfo** se, int blockType, int component, int isIntra,
                            int x, int y, int framePicture, int fieldMacroblock, const int16_t* levels,
                            int maxNumCoeff) {
    // The positions of the non-zero levels as bits.
    uint64_t nonZero = 0;
    int count = 0;
    for (int i = 0; i < maxNumCoeff && i < 64; ++i) {
        const unsigned sig = levels[i] != 0;
        nonZero |= uint64_t{sig} << i;
        count += static_cast<int>(sig);
    }
    // Index of the highest non-zero level. An all-zero block gives 63 - 64 = -1, which is never
    // used because of the return below.
    const int last = 63 - std::countl_zero(nonZero);
    const bool b8 = blockType == kBlockLuma8x8;
    if (!b8) writeCodedBlockFlag(&e->env, e, se, blockType, component, isIntra, x, y, count != 0);
    if (count == 0) return 0;
    const bool field = framePicture == 0 || fieldMacroblock == 1;
    const int mapBase = field ? ctxOffset_fld_map[blockType] : ctxOffset_map[blockType];
    const int lastBase = field ? ctxOffset_fld_last[blockType] : ctxOffset_last[blockType];
    // Block types with c1isdc 0 take the contexts of position i + 1 in place of i. The 8x8 block
    // maps its 63 positions through tables instead.
    const int shift = c1isdc[blockType] ? 0 : 1;
    // The final position gets no bins: if no last flag of 1 was sent before it, the reader infers
    // that it is non-zero. With 16 levels, non-zero at 0 and 3, the pairs and zeros are 1 0, 0, 0,
    // 1 1, and the loop ends.
    for (int i = 0; i < maxNumCoeff - 1; ++i) {
        const unsigned sig = static_cast<unsigned>(nonZero >> i) & 1u;
        Enc(e, mapBase + (b8 ? (field ? pos2ctx_map_int[i] : pos2ctx_map[i]) : i + shift), sig);
        if (!sig) continue;
        Enc(e, lastBase + (b8 ? pos2ctx_last[i] : i + shift), i == last);
        if (i == last) break;
    }
    int eq1 = 0, gt1 = 0;
    // Levels go out from the highest position down, so the usually small ones come first and steer
    // the contexts of the larger.
    for (uint64_t m = nonZero; m != 0;) {
        const int i = 63 - std::countl_zero(m);
        m &= ~(uint64_t{1} << i);
        const int level = levels[i];
        const unsigned magnitude = static_cast<unsigned>(level < 0 ? -level : level);
        // The context climbs from 1 to 4 with the ones seen so far and stays at 0 after the first
        // magnitude above 1. Levels 3, -1, 1 are coded in reverse with increments 1, 2, 3; the 3
        // then sends 3 - 2 = 1 as its remainder.
        const int inc = gt1 != 0 ? 0 : (1 + eq1 < 4 ? 1 + eq1 : 4);
        if (magnitude == 1) {
            Enc(e, ctxOffset_one[blockType] + inc, 0);
            ++eq1;
        } else {
            Enc(e, ctxOffset_one[blockType] + inc, 1);
            unary_exp_golomb_level_encode(
                &e->env, &e->contexts[ctxOffset_abs[blockType] + (gt1 < 4 ? gt1 : 4)], magnitude - 2);
            ++gt1;
        }
        // Signs are taken as evenly spread and bypass the adaptive contexts.
        AE_EncodeBypass(&e->env, level < 0 ? 1 : 0);
    }
    return count;
}

void ResidualCABAC_Push(CABACCompInfo* e, CABACSEInfo** se, int framePicture, int fieldMacroblock,
                        CoeffNumbers* counts, const ResidualCoeff* residual) {
    CABACSEInfo* cur = se[2];
    const int intra = IsIntra(cur) ? 1 : 0;
    const bool i16 = cur->mbClass == kMbClassI && cur->mbTypeInClass >= 1 && cur->mbTypeInClass <= 24;
    const int16_t* levels = residual->levels;
    if (i16)
        ResidualBlockCABAC_Push(e, se, kBlockLumaDC, 0, intra, 0, 0, framePicture, fieldMacroblock,
                                levels + kResidualLumaDC, 16);
    for (int b8 = 0; b8 < 4; ++b8) {
        // A clear bit writes nothing and leaves counts as they were, so the caller must have
        // zeroed them.
        if (!((cur->cbpLuma >> b8) & 1)) continue;
        if (cur->transformSize8x8 && !i16) {
            // An 8x8 block (its list held as quadrant b8 of a 16x16 array, as the CAVLC
            // writer reads it) has no coded_block_flag; its four 4x4 blocks count as coded
            // for the neighbours' flags.
            int16_t block[64];
            exatrct_8x8_from_16x16(levels + kResidualLuma, block, b8);
            const int count = ResidualBlockCABAC_Push(e, se, kBlockLuma8x8, 0, intra, 0, 0, framePicture,
                                                      fieldMacroblock, block, 64);
            for (int k = 0; k < 4; ++k) {
                const int blk = 4 * b8 + k;
                cur->codedBlockFlags |= uint64_t{1} << CabacCbfBit(kBlockLuma4x4, 0, BlkX(blk), BlkY(blk));
                counts->luma[blk] = static_cast<uint8_t>(k == 0 ? count : 0);
            }
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            const int blk = 4 * b8 + k;
            const int16_t* block = levels + kResidualLuma + 16 * blk;
            counts->luma[blk] = static_cast<uint8_t>(
                i16 ? ResidualBlockCABAC_Push(e, se, kBlockLumaAC, 0, intra, BlkX(blk), BlkY(blk),
                                              framePicture, fieldMacroblock, block + 1, 15)
                    : ResidualBlockCABAC_Push(e, se, kBlockLuma4x4, 0, intra, BlkX(blk), BlkY(blk),
                                              framePicture, fieldMacroblock, block, 16));
        }
    }
    // Both 0 and 0xFF mean no chroma residual. Otherwise the DC blocks of both components precede
    // any AC block, and only the value 2 adds AC.
    if (cur->cbpChroma == 0 || cur->cbpChroma == 0xFF) return;
    ResidualBlockCABAC_Push(e, se, kBlockChromaDC, 0, intra, 0, 0, framePicture, fieldMacroblock,
                            levels + kResidualCbDC, 4);
    ResidualBlockCABAC_Push(e, se, kBlockChromaDC, 1, intra, 0, 0, framePicture, fieldMacroblock,
                            levels + kResidualCrDC, 4);
    if (cur->cbpChroma != 2) return;
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 4; ++k) {
            // The + 1 skips the DC slot of each 16-entry chroma block.
            const int16_t* block = levels + (c == 0 ? kResidualCb : kResidualCr) + 16 * k + 1;
            (c == 0 ? counts->cb : counts->cr)[k] = static_cast<uint8_t>(ResidualBlockCABAC_Push(
                e, se, kBlockChromaAC, c, intra, k & 1, k >> 1, framePicture, fieldMacroblock, block, 15));
        }
    }
}

}  // namespace h264
