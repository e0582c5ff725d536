#include "codecs/h264/bitstream/cabac_mb_parse.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "codecs/h264/bitstream/cabac_binarization.h"
#include "codecs/h264/decode/mb_types.h"
#include "host/core/status.h"

namespace h264 {

// ---- Block positions -------------------------------------------------------------------------

namespace {

constexpr int BlkX(int blk) {
    return ((blk >> 2) & 1) * 2 + (blk & 1);
}
constexpr int BlkY(int blk) {
    return (blk >> 3) * 2 + ((blk >> 1) & 1);
}
constexpr int BlkAt(int x, int y) {
    return (y >> 1) * 8 + (x >> 1) * 4 + (y & 1) * 2 + (x & 1);
}

}  // namespace

// ---- Neighbours ----------------------------------------------------------------------------------

namespace {
LeftNeighbour LeftRow(CABACSEInfo** se, int mbFieldState, int isBottom, int row, int rows) {
    CABACSEInfo* a = se[0];
    if (a == nullptr || mbFieldState == 0) return {a, row};
    const bool curField = mbFieldState == 2;
    const bool leftField = a->fieldDecodingFlag != 0;
    if (curField == leftField) return {a, row};
    if (curField) {
        // A field macroblock beside a frame pair: the upper rows lie in the pair's top
        // macroblock, the lower ones in its bottom one.
        return {row < rows / 2 ? a : se[3], (2 * row) % rows};
    }
    return {a, (row + (isBottom ? rows : 0)) / 2};
}
}  // namespace

LeftNeighbour LeftNeighbourRow(CABACSEInfo** se, int mbFieldState, int isBottom, int row, int rows) {
    return LeftRow(se, mbFieldState, isBottom, row, rows);
}

namespace {

// The neighbour rules' tests of a record's class (0xFF invalid) and type, by look-up: the
// class of the macroblock left of or above the current one is as good as random, so a branch
// on it is mispredicted about as often as not, and the compiler turns chains of comparisons
// back into branches. Each table gives 0 or 1 by class and by whether the type is the one
// named (I_NxN, B_Direct_16x16, I_PCM).
struct NeighbourClassTables {
    uint8_t noMotion[256][2];      // [typeInClass == 0]: skipped, intra, invalid, B_Direct_16x16
    uint8_t notINxN[256][2];       // [typeInClass == 0]: mb_type's condition in I slices
    uint8_t notSkipOrDirect[256][2];  // [typeInClass == 0]: mb_type's condition in B slices
    uint8_t cbpKind[256][2];       // [typeInClass == 25]: 0 coded (or invalid), 1 skipped, 2 I_PCM
    uint8_t uses[2][8];            // [list][predMode]: the partition uses the list
    uint8_t refAbove[2][64];       // [threshold][refIdx]: a reference index above it, not kRefIdxNone
};

constexpr NeighbourClassTables MakeNeighbourClassTables() {
    NeighbourClassTables t{};
    for (int c = 0; c < 256; ++c) {
        const bool skipped = c == kMbClassPSkip || c == kMbClassBSkip;
        const bool intra = c == kMbClassI || c == kMbClassSI;
        const bool invalid = c == 0xFF;
        for (int first = 0; first < 2; ++first) {
            t.noMotion[c][first] = skipped || intra || invalid || (c == kMbClassB && first) ? 1 : 0;
            t.notINxN[c][first] = c == kMbClassI && first ? 0 : 1;
            t.notSkipOrDirect[c][first] = skipped || (c == kMbClassB && first) ? 0 : 1;
            t.cbpKind[c][first] = skipped ? 1 : c == kMbClassI && first ? 2 : 0;
        }
    }
    for (int mode = 0; mode < 8; ++mode) {
        t.uses[0][mode] = mode == kPredL0 || mode == kPredBi ? 1 : 0;
        t.uses[1][mode] = mode == kPredL1 || mode == kPredBi ? 1 : 0;
    }
    for (int th = 0; th < 2; ++th)
        for (int ref = 0; ref < 64; ++ref)
            t.refAbove[th][ref] = ref != kRefIdxNone && ref > th ? 1 : 0;
    return t;
}

constexpr NeighbourClassTables kNeighbourClass = MakeNeighbourClassTables();

// What a neighbour without reference indices and mvds gives: no list used, no index, zero
// mvds.
constexpr CABACSEInfo MakeNoMotion() {
    CABACSEInfo r{};
    for (int p = 0; p < 16; ++p) {
        r.refIdxL0[p] = r.refIdxL1[p] = kRefIdxNone;
        r.partPredMode[p] = kPredNotSet;
    }
    return r;
}
constexpr CABACSEInfo kNoMotion = MakeNoMotion();

struct Neighbour {
    CABACSEInfo* info;  // null when absent
    int part;           // partition index in info
    bool inside;
    // Where its reference indices and mvds are read: info, or for a neighbour outside the
    // macroblock that gives them nothing (skipped, intra, invalid, B_Direct_16x16) a record
    // without any (kNoMotion).
    const CABACSEInfo* motion;
};

uint16_t LayoutOf(const CABACSEInfo* n) {
    return n->parts != nullptr ? n->parts[0].layout : kLayout16x16;
}

int PartOf(uint16_t layout, int blk) {
    if (layout >= kLayoutCount) layout = kLayout16x16;
    return Map4x4ToPartIdx::mapPossibilities[layout].partOfBlock[blk];
}

// The record a neighbour outside the macroblock gives its reference indices and mvds from,
// chosen by a look-up and a conditional move rather than by branches on its class.
const CABACSEInfo* MotionOf(const CABACSEInfo* n) {
    return kNeighbourClass.noMotion[n->mbClass][n->mbTypeInClass == 0 ? 1 : 0] != 0 ? &kNoMotion : n;
}

// The partition left of (dir 0) or above (dir 1) 4x4 block blk.
Neighbour NeighbourPart(CABACSEInfo** se, int blk, uint16_t curLayout, int dir, int mbFieldState,
                        int isBottom) {
    const int x = BlkX(blk), y = BlkY(blk);
    if (dir == 0) {
        if (x > 0) return {se[2], PartOf(curLayout, BlkAt(x - 1, y)), true, se[2]};
        const LeftNeighbour l = LeftRow(se, mbFieldState, isBottom, y, 4);
        if (l.info == nullptr) return {nullptr, 0, false, nullptr};
        return {l.info, PartOf(LayoutOf(l.info), BlkAt(3, l.row)), false, MotionOf(l.info)};
    }
    if (y > 0) return {se[2], PartOf(curLayout, BlkAt(x, y - 1)), true, se[2]};
    if (se[1] == nullptr) return {nullptr, 0, false, nullptr};
    return {se[1], PartOf(LayoutOf(se[1]), BlkAt(x, 3)), false, MotionOf(se[1])};
}

bool UsesList(uint8_t mode, int list) {
    return list == 0 ? (mode == kPredL0 || mode == kPredBi) : (mode == kPredL1 || mode == kPredBi);
}

bool NeighbourField(const CABACSEInfo* n) {
    return n->fieldDecodingFlag != 0;
}

// 0 for a neighbour without motion (its motion record is kNoMotion), a partition without
// the list, and an index not above the threshold; the tests' values combined.
int RefCondTerm(const Neighbour& n, int list, int mbFieldState) {
    if (n.info == nullptr) return 0;
    const CABACSEInfo* m = n.motion;
    const NeighbourClassTables& k = kNeighbourClass;
    const unsigned ref = list == 0 ? m->refIdxL0[n.part] : m->refIdxL1[n.part];
    const int t = (mbFieldState == 1 && !n.inside && NeighbourField(n.info)) ? 1 : 0;
    return static_cast<int>(k.uses[list][m->partPredMode[n.part] & 7u] & k.refAbove[t][ref & 63u]);
}

// Adds the neighbour's |mvd| components, the vertical one scaled between frame and field
// macroblocks, to sum[0] and sum[1]; nothing for a neighbour without mvds.
inline void AddAbsMvds(const Neighbour& n, int list, int mbFieldState, int* sum) {
    if (n.info == nullptr) return;
    const int16_t* v = list == 0 ? n.motion->mvdL0[n.part] : n.motion->mvdL1[n.part];
    sum[0] += v[0] < 0 ? -v[0] : v[0];
    int a = v[1] < 0 ? -v[1] : v[1];
    if (mbFieldState != 0 && !n.inside) {
        const bool curField = mbFieldState == 2;
        const CABACSEInfo* r = n.info;
        if (!curField && NeighbourField(r)) a *= 2;
        if (curField && !NeighbourField(r)) a >>= 1;
    }
    sum[1] += a;
}

bool Bad(const NonOptCabacDecInfo* d) {
    return AE_DecodeOverrun(&d->env);
}

// The slice loops test the reader for an overrun after the skip, field and end-of-slice
// flags and after the macroblock layer, and read nothing else from it before the slice's
// end: until then it only has to follow the engine past the end.
void SyncIfOverrun(NonOptCabacDecInfo* d) {
    if (AE_DecodeOverrun(&d->env)) AE_DecodeSyncBitStream(&d->env);
}

// The element readers that run for most macroblocks are flattened (gnu::flatten), so that
// the engine's steps and refills are inlined into them whatever the compiler's inlining
// budget for this file: a step or refill left out of line takes the engine's state by
// address, which keeps it in memory for the whole reader.
[[gnu::always_inline]] inline unsigned Dec(NonOptCabacDecInfo* d, int ctx) {
    return AE_DecodeDecision(&d->env, &d->contexts[ctx]);
}

}  // namespace

// The partitions left of and above a partition's first 4x4 block, found once for all the
// ref_idx and mvd bins of the partition (their values are read when each bin needs them).
namespace {
struct PartNeighbours {
    Neighbour a, b;
};

PartNeighbours NeighboursOf(CABACSEInfo** se, int blk, uint16_t layout, int mbFieldState, int isBottom) {
    return {NeighbourPart(se, blk, layout, 0, mbFieldState, isBottom),
            NeighbourPart(se, blk, layout, 1, mbFieldState, isBottom)};
}

int RefIncOf(const PartNeighbours& n, int list, int mbFieldState) {
    return RefCondTerm(n.a, list, mbFieldState) + 2 * RefCondTerm(n.b, list, mbFieldState);
}

// The increments of both mvd components, from one look at each neighbour.
struct MvdIncs {
    int inc[2];
};
inline MvdIncs MvdIncsOf(const PartNeighbours& n, int list, int mbFieldState) {
    int sum[2] = {0, 0};
    AddAbsMvds(n.a, list, mbFieldState, sum);
    AddAbsMvds(n.b, list, mbFieldState, sum);
    MvdIncs r;
    for (int c = 0; c < 2; ++c)
        r.inc[c] = sum[c] < 3 ? 0 : sum[c] <= 32 ? 1 : 2;
    return r;
}
}  // namespace

// Shared with the writers through these two.
namespace {
int RefIdxInc(CABACSEInfo** se, int blk, uint16_t layout, int list, int mbFieldState, int isBottom) {
    return RefIncOf(NeighboursOf(se, blk, layout, mbFieldState, isBottom), list, mbFieldState);
}
}  // namespace

int CabacRefIdxInc(CABACSEInfo** se, int blk, uint16_t layout, int list, int mbFieldState, int isBottom) {
    return RefIdxInc(se, blk, layout, list, mbFieldState, isBottom);
}

namespace {
int MvdInc(CABACSEInfo** se, int blk, uint16_t layout, int list, int component, int mbFieldState,
           int isBottom) {
    return MvdIncsOf(NeighboursOf(se, blk, layout, mbFieldState, isBottom), list, mbFieldState).inc[component];
}
}  // namespace

int CabacMvdInc(CABACSEInfo** se, int blk, uint16_t layout, int list, int component, int mbFieldState,
                int isBottom) {
    return MvdInc(se, blk, layout, list, component, mbFieldState, isBottom);
}

// ---- Slice-level flags ---------------------------------------------------------------------------

int PullMbLayerCABACSkipFlag(NonOptCabacDecInfo* d, CABACSEInfo** se, int sliceType, int* flag) {
    int n = 0;
    for (int i = 0; i < 2; ++i)
        if (se[i] != nullptr && se[i]->skipFlag == 0) ++n;
    const bool b = sliceType == 1 || sliceType == 6;
    const int value = static_cast<int>(Dec(d, (b ? 24 : 11) + n));
    if (se[2] != nullptr) se[2]->skipFlag = static_cast<uint8_t>(value);
    *flag = value;
    SyncIfOverrun(d);
    return value;
}

int PullMbLayerCABACMb_Field_Decoding_Flag(NonOptCabacDecInfo* d, CABACSEInfo** se, int* flag) {
    int n = 0;
    for (int i = 0; i < 2; ++i)
        if (se[i] != nullptr && se[i]->fieldDecodingFlag) ++n;
    const int value = static_cast<int>(Dec(d, 70 + n));
    if (se[2] != nullptr) se[2]->fieldDecodingFlag = static_cast<uint8_t>(value);
    *flag = value;
    SyncIfOverrun(d);
    return value;
}

unsigned EOSFlag_Pull(NonOptCabacDecInfo* d) {
    const unsigned bin = detail::TerminateBin(&d->env);
    if (bin != 0 || AE_DecodeOverrun(&d->env)) AE_DecodeSyncBitStream(&d->env);
    return bin;
}

// ---- mb_type and sub_mb_type ----------------------------------------------------------------------

namespace {

// The Intra_16x16 suffix bins after the terminating bin: ctx luma, chroma, chroma 2,
// prediction mode bits; the type within the I class (1-24).
int IntraSuffix(NonOptCabacDecInfo* d, int ctxLuma, int ctxChroma, int ctxChroma2, int ctxPred1,
                int ctxPred2) {
    int type = 1;
    if (Dec(d, ctxLuma)) type += 12;
    if (Dec(d, ctxChroma)) type += Dec(d, ctxChroma2) ? 8 : 4;
    type += 2 * static_cast<int>(Dec(d, ctxPred1));
    type += static_cast<int>(Dec(d, ctxPred2));
    return type;
}

// The I type after an intra prefix in P and B slices: I_NxN, I_PCM or Intra_16x16.
int IntraInInter(NonOptCabacDecInfo* d, int firstCtx) {
    if (!Dec(d, firstCtx)) return 0;
    if (AE_DecodeTerminate(&d->env)) return 25;
    return IntraSuffix(d, 18, 19, 19, 20, 20);
}

}  // namespace

int MacroBlockType_AE_Pull(NonOptCabacDecInfo* d, CABACSEInfo** se, int sliceType, uint8_t* mbType) {
    const int kind = sliceType % 5;
    int type = 0;
    if (kind == 4) return kErrFeatureUnsupported;  // SI
    if (kind == 2) {
        int inc = 0;
        for (int i = 0; i < 2; ++i) {
            const CABACSEInfo* n = se[i];
            if (n != nullptr) inc += kNeighbourClass.notINxN[n->mbClass][n->mbTypeInClass == 0 ? 1 : 0];
        }
        if (!Dec(d, 3 + inc)) {
            type = 0;
        } else if (AE_DecodeTerminate(&d->env)) {
            type = 25;
        } else {
            // With chroma: ctx 8 picks chroma 1 or 2 and ctx 9, 10 the mode; without, 9 and 10.
            type = 1;
            if (Dec(d, 6)) type += 12;
            if (Dec(d, 7)) {
                type += Dec(d, 8) ? 8 : 4;
            }
            type += 2 * static_cast<int>(Dec(d, 9));
            type += static_cast<int>(Dec(d, 10));
        }
    } else if (kind == 0 || kind == 3) {
        if (!Dec(d, 14)) {
            if (!Dec(d, 15)) {
                type = Dec(d, 16) ? 3 : 0;
            } else {
                type = Dec(d, 17) ? 1 : 2;
            }
        } else {
            type = 5 + IntraInInter(d, 17);
        }
    } else {
        int inc = 0;
        for (int i = 0; i < 2; ++i) {
            const CABACSEInfo* n = se[i];
            if (n != nullptr) inc += kNeighbourClass.notSkipOrDirect[n->mbClass][n->mbTypeInClass == 0 ? 1 : 0];
        }
        if (!Dec(d, 27 + inc)) {
            type = 0;
        } else if (!Dec(d, 30)) {
            type = 1 + static_cast<int>(Dec(d, 32));
        } else if (!Dec(d, 31)) {
            type = 3 + 4 * static_cast<int>(Dec(d, 32));
            type += 2 * static_cast<int>(Dec(d, 32));
            type += static_cast<int>(Dec(d, 32));
        } else {
            int v = 12 + 8 * static_cast<int>(Dec(d, 32));
            v += 4 * static_cast<int>(Dec(d, 32));
            v += 2 * static_cast<int>(Dec(d, 32));
            if (v == 24) {
                type = 11;
            } else if (v == 26) {
                type = 22;
            } else if (v == 22) {
                type = 23 + IntraInInter(d, 32);
            } else {
                type = v + static_cast<int>(Dec(d, 32));
            }
        }
    }
    if (Bad(d)) return kCabacBadBins;
    *mbType = static_cast<uint8_t>(type);
    return 0;
}

int MbTransform_size_flag_AE_Pull(NonOptCabacDecInfo* d, CABACSEInfo** se, uint8_t* flag) {
    int inc = 0;
    for (int i = 0; i < 2; ++i)
        if (se[i] != nullptr && se[i]->transformSize8x8) ++inc;
    *flag = static_cast<uint8_t>(Dec(d, 399 + inc));
    se[2]->transformSize8x8 = *flag;
    return Bad(d) ? kCabacBadBins : 0;
}

int SubMbTypes_AE_Pull(NonOptCabacDecInfo* d, int sliceType, int* subMbTypes) {
    const bool b = sliceType % 5 == 1;
    for (int i = 0; i < 4; ++i) {
        int t;
        if (!b) {
            if (Dec(d, 21)) {
                t = 0;
            } else if (!Dec(d, 22)) {
                t = 1;
            } else {
                t = Dec(d, 23) ? 2 : 3;
            }
        } else if (!Dec(d, 36)) {
            t = 0;
        } else if (!Dec(d, 37)) {
            t = 1 + static_cast<int>(Dec(d, 39));
        } else if (!Dec(d, 38)) {
            t = 3 + 2 * static_cast<int>(Dec(d, 39));
            t += static_cast<int>(Dec(d, 39));
        } else if (!Dec(d, 39)) {
            t = 7 + 2 * static_cast<int>(Dec(d, 39));
            t += static_cast<int>(Dec(d, 39));
        } else {
            t = 11 + static_cast<int>(Dec(d, 39));
        }
        subMbTypes[i] = t;
    }
    return Bad(d) ? kCabacBadBins : 0;
}

// ---- Prediction syntax ------------------------------------------------------------------------------

int readRefFrame(DecodingEnvironment*, NonOptCabacDecInfo* d, CABACSEInfo** se, int blk4x4, uint16_t layout,
                 int list, int mbFieldState, int isBottom) {
    return RefIdx_AE_Decode(d, RefIdxInc(se, blk4x4, layout, list, mbFieldState, isBottom));
}

int readMVD_CABAC(DecodingEnvironment*, NonOptCabacDecInfo* d, CABACSEInfo** se, int blk4x4, uint16_t layout,
                  int component, int list, int mbFieldState, int isBottom, int* mvd) {
    const int inc = MvdInc(se, blk4x4, layout, list, component, mbFieldState, isBottom);
    return Mvd_AE_Decode(d, 40 + 7 * component, inc, mvd);
}

namespace {
// Both mvd components of a partition of list `list` into its vector and its record. The
// neighbours' values are those of other partitions, so both increments are known at once.
// Inlined into each reader, so that the engine held in locals stays in registers.
[[gnu::always_inline]] inline int ReadMvdPair(CabacLocalEngine& e, BiContextType* contexts, const PartNeighbours& n, int list,
                int mbFieldState, int16_t* mv, int16_t* rec) {
    const MvdIncs incs = MvdIncsOf(n, list, mbFieldState);
    int v0, v1;
    if (detail::DecodeMvdWith(e, contexts, 40, incs.inc[0], &v0) != 0 ||
        detail::DecodeMvdWith(e, contexts, 47, incs.inc[1], &v1) != 0)
        return kCabacBadBins;
    mv[0] = rec[0] = static_cast<int16_t>(v0);
    mv[1] = rec[1] = static_cast<int16_t>(v1);
    return 0;
}
}  // namespace

namespace {

int ReadIntraChromaMode(NonOptCabacDecInfo* d, CABACSEInfo** se) {
    int inc = 0;
    for (int i = 0; i < 2; ++i) {
        const CABACSEInfo* n = se[i];
        if (n != nullptr && IsIntra(n) && !IsPcm(n) && n->intraChromaPredMode != 0 &&
            n->intraChromaPredMode != 0xFF)
            ++inc;
    }
    if (!Dec(d, 64 + inc)) return 0;
    if (!Dec(d, 67)) return 1;
    return Dec(d, 67) ? 3 : 2;
}

// The largest ref_idx of a list: num_ref_idx_lX_active_minus1, doubled plus one for the
// field macroblocks of MBAFF frames, within the 32 entries of a list.
int MaxRefIdx(const MbPredInfo* pi, int list, int mbFieldState) {
    const int r = list == 0 ? pi->numRefIdxL0ActiveMinus1 : pi->numRefIdxL1ActiveMinus1;
    const int m = mbFieldState == 2 ? 2 * r + 1 : r;
    return m > 31 ? 31 : m;
}

bool RefSyntax(const MbPredInfo* pi, int list, int mbFieldState) {
    return (list == 0 ? pi->numRefIdxL0ActiveMinus1 : pi->numRefIdxL1ActiveMinus1) != 0 || mbFieldState == 2;
}

// The reference indices and mvds of a macroblock of one partition, as MbPred_AE_Pull's
// loops read them: the ref_idx of each list, then the mvds of each.
int OnePartitionPred(CabacLocalEngine& eng, BiContextType* contexts, CABACSEInfo* cur, const PartNeighbours& near,
                     MbPredInfo* pi, int mbFieldState) {
    BiPartSrcDescriptor& e = pi->interParts.parts[0];
    for (int list = 0; list < 2; ++list) {
        const bool uses = UsesList(e.predMode, list);
        uint8_t& out = list == 0 ? e.refIdxL0 : e.refIdxL1;
        uint8_t& rec = (list == 0 ? cur->refIdxL0 : cur->refIdxL1)[0];
        if (!RefSyntax(pi, list, mbFieldState)) {
            if (uses) rec = out = 0;  // not coded: 0
            continue;
        }
        if (!uses) {
            out = kRefIdxNone;
            continue;
        }
        const int ref = detail::DecodeRefIdxWith(eng, contexts, RefIncOf(near, list, mbFieldState));
        if (ref < 0 || ref > MaxRefIdx(pi, list, mbFieldState)) return kCabacBadBins;
        rec = out = static_cast<uint8_t>(ref);
    }
    // The record's mvds start at zero for the list the partition does not use.
    cur->mvdL0[0][0] = cur->mvdL0[0][1] = cur->mvdL1[0][0] = cur->mvdL1[0][1] = 0;
    for (int list = 0; list < 2; ++list) {
        if (!UsesList(e.predMode, list)) continue;
        if (ReadMvdPair(eng, contexts, near, list, mbFieldState, list == 0 ? e.mvL0 : e.mvL1,
                        list == 0 ? cur->mvdL0[0] : cur->mvdL1[0]) != 0)
            return kCabacBadBins;
    }
    return 0;
}

}  // namespace

[[gnu::flatten]] int MbPred_AE_Pull(NonOptCabacDecInfo* d, CABACSEInfo** se, int mbFieldState, int,
                                    MbPredInfo* pi, unsigned isAux, int isBottom) {
    CABACSEInfo* cur = se[2];
    const uint32_t summary = pi->predSummary;
    if (summary == kPredIntra4x4 || summary == kPredIntra8x8 || summary == kPredIntra16x16) {
        if (summary != kPredIntra16x16) {
            const int count = summary == kPredIntra4x4 ? 16 : 4;
            uint8_t* flags = count == 16 ? pi->prevIntra4x4PredModeFlag : pi->prevIntra8x8PredModeFlag;
            uint8_t* rems = count == 16 ? pi->remIntra4x4PredMode : pi->remIntra8x8PredMode;
            CabacLocalEngine e(&d->env);
            BiContextType* flagCtx = &d->contexts[68];
            BiContextType* remCtx = &d->contexts[69];
            for (int i = 0; i < count; ++i) {
                flags[i] = static_cast<uint8_t>(e.Decision(flagCtx));
                if (!flags[i]) {
                    unsigned rem = e.Decision(remCtx);
                    rem |= e.Decision(remCtx) << 1;
                    rem |= e.Decision(remCtx) << 2;
                    rems[i] = static_cast<uint8_t>(rem);
                }
            }
            e.Write();
        }
        cur->intraChromaPredMode = 0;
        if (pi->chromaFormatIdc != 0 && !isAux) {
            pi->intraChromaPredMode = static_cast<uint8_t>(ReadIntraChromaMode(d, se));
            cur->intraChromaPredMode = pi->intraChromaPredMode;
        }
        return Bad(d) ? kCabacBadBins : 0;
    }
    cur->intraChromaPredMode = 0;
    InterMbParts& ip = pi->interParts;
    const unsigned n = ip.numParts;
    const uint16_t layout = ip.parts[0].layout;
    const Map4x4ToPartIdx::Entry& map =
        Map4x4ToPartIdx::mapPossibilities[layout < kLayoutCount ? layout : kLayout16x16];
    if (n == 1) {
        // One partition, most inter macroblocks: the loops below run once each.
        const PartNeighbours near = NeighboursOf(se, 0, layout, mbFieldState, isBottom);
        CabacLocalEngine eng(&d->env);
        const int status = OnePartitionPred(eng, d->contexts, cur, near, pi, mbFieldState);
        eng.Write();
        return status != 0 || Bad(d) ? kCabacBadBins : 0;
    }
    PartNeighbours near[16];
    for (unsigned p = 0; p < n; ++p)
        near[p] = NeighboursOf(se, map.firstBlockOfPart[p], layout, mbFieldState, isBottom);
    CabacLocalEngine eng(&d->env);
    for (int list = 0; list < 2; ++list) {
        if (!RefSyntax(pi, list, mbFieldState)) continue;
        const int maxRef = MaxRefIdx(pi, list, mbFieldState);
        for (unsigned p = 0; p < n; ++p) {
            BiPartSrcDescriptor& e = ip.parts[p];
            uint8_t& out = list == 0 ? e.refIdxL0 : e.refIdxL1;
            if (!UsesList(e.predMode, list)) {
                out = kRefIdxNone;
                continue;
            }
            const int ref = detail::DecodeRefIdxWith(eng, d->contexts, RefIncOf(near[p], list, mbFieldState));
            if (ref < 0 || ref > maxRef) {
                eng.Write();
                return kCabacBadBins;
            }
            out = static_cast<uint8_t>(ref);
            (list == 0 ? cur->refIdxL0 : cur->refIdxL1)[p] = out;
        }
    }
    // Partitions whose reference index is not coded use 0.
    for (unsigned p = 0; p < n; ++p) {
        BiPartSrcDescriptor& e = ip.parts[p];
        if (!RefSyntax(pi, 0, mbFieldState) && UsesList(e.predMode, 0)) cur->refIdxL0[p] = e.refIdxL0 = 0;
        if (!RefSyntax(pi, 1, mbFieldState) && UsesList(e.predMode, 1)) cur->refIdxL1[p] = e.refIdxL1 = 0;
    }
    // The record's mvds of the partitions start at zero for the lists they do not use (the
    // begin leaves the mvds as they were).
    std::memset(cur->mvdL0, 0, n * sizeof cur->mvdL0[0]);
    std::memset(cur->mvdL1, 0, n * sizeof cur->mvdL1[0]);
    for (int list = 0; list < 2; ++list) {
        for (unsigned p = 0; p < n; ++p) {
            BiPartSrcDescriptor& e = ip.parts[p];
            if (!UsesList(e.predMode, list)) continue;
            if (ReadMvdPair(eng, d->contexts, near[p], list, mbFieldState, list == 0 ? e.mvL0 : e.mvL1,
                            list == 0 ? cur->mvdL0[p] : cur->mvdL1[p]) != 0) {
                eng.Write();
                return kCabacBadBins;
            }
        }
    }
    eng.Write();
    return Bad(d) ? kCabacBadBins : 0;
}

[[gnu::flatten]] int SubMbPred_AE_Pull(NonOptCabacDecInfo* d, CABACSEInfo** se, int mbClass,
                                       int mbTypeInClass, const int* subMbTypes, const int* subPredMode,
                                       const int* numSubParts, int mbFieldState, int, MbPredInfo* pi,
                                       int isBottom) {
    CABACSEInfo* cur = se[2];
    InterMbParts& ip = pi->interParts;
    const uint16_t layout = ip.parts[0].layout;
    const Map4x4ToPartIdx::Entry& map = Map4x4ToPartIdx::mapPossibilities[layout < kLayoutCount ? layout : 0];
    const bool bSlice = mbClass == kMbClassB;
    const bool ref0 = mbClass == kMbClassP && mbTypeInClass == 4;
    auto isDirect = [&](int i) { return bSlice && subMbTypes[i] == 0; };
    int first[4];
    for (int i = 0, part = 0; i < 4; ++i) {
        first[i] = part;
        part += numSubParts[i];
    }
    cur->intraChromaPredMode = 0;
    for (int i = 0; i < 4; ++i) {
        if (isDirect(i)) {
            for (int s = 0; s < numSubParts[i]; ++s)
                cur->partPredMode[first[i] + s] = kPredDirect;
        }
    }
    PartNeighbours refNear[4];
    bool haveRefNear[4] = {false, false, false, false};
    CabacLocalEngine eng(&d->env);
    for (int list = 0; list < 2; ++list) {
        const bool coded = RefSyntax(pi, list, mbFieldState) && !(list == 0 && ref0);
        const int maxRef = MaxRefIdx(pi, list, mbFieldState);
        for (int i = 0; i < 4; ++i) {
            const bool uses = !isDirect(i) && UsesList(static_cast<uint8_t>(subPredMode[i]), list);
            uint8_t ref;
            if (!uses) {
                ref = kRefIdxNone;
            } else if (coded) {
                if (!haveRefNear[i]) {
                    refNear[i] = NeighboursOf(se, 4 * i, layout, mbFieldState, isBottom);
                    haveRefNear[i] = true;
                }
                const int r =
                    detail::DecodeRefIdxWith(eng, d->contexts, RefIncOf(refNear[i], list, mbFieldState));
                if (r < 0 || r > maxRef) {
                    eng.Write();
                    return kCabacBadBins;
                }
                ref = static_cast<uint8_t>(r);
            } else {
                ref = 0;  // one reference (P_8x8ref0 too): not coded, inferred 0
            }
            for (int s = 0; s < numSubParts[i]; ++s) {
                const int p = first[i] + s;
                (list == 0 ? ip.parts[p].refIdxL0 : ip.parts[p].refIdxL1) = ref;
                (list == 0 ? cur->refIdxL0 : cur->refIdxL1)[p] = ref;
            }
        }
    }
    PartNeighbours near[16];
    uint16_t haveNear = 0;  // by partition
    for (int list = 0; list < 2; ++list) {
        for (int i = 0; i < 4; ++i) {
            const bool uses = !isDirect(i) && UsesList(static_cast<uint8_t>(subPredMode[i]), list);
            for (int s = 0; s < numSubParts[i]; ++s) {
                const int p = first[i] + s;
                int16_t* mv = list == 0 ? ip.parts[p].mvL0 : ip.parts[p].mvL1;
                if (!uses) {
                    // The record's too: the begin leaves the mvds as they were.
                    int16_t* rec = list == 0 ? cur->mvdL0[p] : cur->mvdL1[p];
                    mv[0] = mv[1] = rec[0] = rec[1] = 0;
                    continue;
                }
                if (!((haveNear >> p) & 1)) {
                    near[p] = NeighboursOf(se, map.firstBlockOfPart[p], layout, mbFieldState, isBottom);
                    haveNear = static_cast<uint16_t>(haveNear | (1u << p));
                }
                if (ReadMvdPair(eng, d->contexts, near[p], list, mbFieldState, mv,
                                list == 0 ? cur->mvdL0[p] : cur->mvdL1[p]) != 0) {
                    eng.Write();
                    return kCabacBadBins;
                }
            }
        }
    }
    eng.Write();
    return Bad(d) ? kCabacBadBins : 0;
}

// ---- coded_block_pattern and mb_qp_delta -----------------------------------------------------------

namespace {

// condTerm of a luma 8x8 bin of a neighbouring macroblock.
int CbpLumaTerm(const CABACSEInfo* n, int bit) {
    if (n == nullptr || IsPcm(n)) return 0;
    if (!IsSkipped(n) && ((n->cbpLuma >> bit) & 1)) return 0;
    return 1;
}

int CbpChromaTerm(const CABACSEInfo* n, int bin) {
    if (n == nullptr) return 0;
    if (IsPcm(n)) return 1;
    if (IsSkipped(n)) return 0;
    return bin == 0 ? (n->cbpChroma != 0) : (n->cbpChroma == 2);
}

}  // namespace

namespace {
int CbpLumaInc(CABACSEInfo** se, int b8, unsigned ownBits, int mbFieldState, int isBottom) {
    int a, b;
    if (b8 & 1) {
        a = ((ownBits >> (b8 - 1)) & 1) ? 0 : 1;
    } else {
        const LeftNeighbour l = LeftRow(se, mbFieldState, isBottom, b8 >> 1, 2);
        a = CbpLumaTerm(l.info, 2 * l.row + 1);
    }
    if (b8 & 2) {
        b = ((ownBits >> (b8 - 2)) & 1) ? 0 : 1;
    } else {
        b = CbpLumaTerm(se[1], b8 + 2);
    }
    return a + 2 * b;
}
}  // namespace

int CabacCbpLumaInc(CABACSEInfo** se, int b8, unsigned ownBits, int mbFieldState, int isBottom) {
    return CbpLumaInc(se, b8, ownBits, mbFieldState, isBottom);
}

namespace {
int CbpChromaInc(CABACSEInfo** se, int bin) {
    return CbpChromaTerm(se[0], bin) + 2 * CbpChromaTerm(se[1], bin);
}
}  // namespace

int CabacCbpChromaInc(CABACSEInfo** se, int bin) {
    return CbpChromaInc(se, bin);
}

namespace {
// A neighbour's condition terms of coded_block_pattern, found once for all its bins: those
// of the luma 8x8 blocks by bit (CbpLumaTerm), and of the two chroma bins (CbpChromaTerm).
struct CbpTerms {
    unsigned luma, chroma0, chroma1;
};
// I_PCM {0, 1, 1}, skipped {0xF, 0, 0}, else from the record's pattern (an invalid one's
// luma 0xFF, chroma 0xFF); by the kind of record, looked up (kNeighbourClass), so that no
// branch depends on the neighbour's class. The chroma terms by kind and pattern & 3 in bits
// 0 and 1.
constexpr uint8_t kCbpLumaKeep[3] = {0xF, 0, 0};
constexpr uint8_t kCbpLumaSet[3] = {0, 0xF, 0};
constexpr uint8_t kCbpChromaTerms[3][4] = {{0, 1, 3, 1}, {0, 0, 0, 0}, {3, 3, 3, 3}};
CbpTerms CbpTermsOf(const CABACSEInfo* n) {
    if (n == nullptr) return {0, 0, 0};
    const unsigned kind = kNeighbourClass.cbpKind[n->mbClass][n->mbTypeInClass == 25 ? 1 : 0];
    const unsigned luma = (~static_cast<unsigned>(n->cbpLuma) & kCbpLumaKeep[kind]) | kCbpLumaSet[kind];
    const unsigned chroma = kCbpChromaTerms[kind][n->cbpChroma & 3u];
    return {luma, chroma & 1u, chroma >> 1};
}
}  // namespace

[[gnu::flatten]] int MbCodedBlockPattern_AE_Pull(NonOptCabacDecInfo* d, CABACSEInfo** se, int* pattern,
                                                 int chromaPresent, unsigned isAux, int mbFieldState,
                                                 int isBottom) {
    // The neighbours' terms of the 8x8 blocks on the left (bins 0 and 2) and above (bins 0
    // and 1) found first, so that the bins take their increments without a call. The chroma
    // bins take A itself, the luma bins the rows' left neighbours (A but in MBAFF frames).
    const CbpTerms a = CbpTermsOf(se[0]), b = CbpTermsOf(se[1]);
    const LeftNeighbour left0 = LeftRow(se, mbFieldState, isBottom, 0, 2);
    const LeftNeighbour left1 = LeftRow(se, mbFieldState, isBottom, 1, 2);
    const unsigned l0 = left0.info == se[0] ? a.luma : CbpTermsOf(left0.info).luma;
    const unsigned l1 = left1.info == se[0] ? a.luma : CbpTermsOf(left1.info).luma;
    const int a0 = static_cast<int>((l0 >> (2 * left0.row + 1)) & 1u);
    const int a2 = static_cast<int>((l1 >> (2 * left1.row + 1)) & 1u);
    const int b0 = static_cast<int>((b.luma >> 2) & 1u);
    const int b1 = static_cast<int>((b.luma >> 3) & 1u);
    CabacLocalEngine e(&d->env);
    BiContextType* luma = &d->contexts[73];
    // Bin b8's own left and above terms are 1 where the bin to its left (b8 - 1) or above
    // (b8 - 2) is 0.
    unsigned bits = e.Decision(luma + a0 + 2 * b0);
    bits |= e.Decision(luma + static_cast<int>(~bits & 1) + 2 * b1) << 1;
    bits |= e.Decision(luma + a2 + 2 * static_cast<int>(~bits & 1)) << 2;
    const int left3 = static_cast<int>((~bits >> 2) & 1), above3 = static_cast<int>((~bits >> 1) & 1);
    bits |= e.Decision(luma + left3 + 2 * above3) << 3;
    if (chromaPresent && !isAux) {
        if (e.Decision(&d->contexts[77 + a.chroma0 + 2 * b.chroma0]))
            bits |= e.Decision(&d->contexts[81 + a.chroma1 + 2 * b.chroma1]) ? 32 : 16;
    }
    e.Write();
    *pattern = static_cast<int>(bits);
    return Bad(d) ? kCabacBadBins : 0;
}

namespace {
int QpDeltaInc(const CABACSEInfo* prev) {
    if (prev == nullptr || IsSkipped(prev) || IsPcm(prev) || prev->mbQpDelta == 0 || prev->mbClass == 0xFF)
        return 0;
    const bool i16 = prev->mbClass == kMbClassI && prev->mbTypeInClass >= 1 && prev->mbTypeInClass <= 24;
    if (!i16 && (prev->cbpLuma == 0 || prev->cbpLuma == 0xFF) &&
        (prev->cbpChroma == 0 || prev->cbpChroma == 0xFF))
        return 0;
    return 1;
}
}  // namespace

int CabacQpDeltaInc(const CABACSEInfo* prev) {
    return QpDeltaInc(prev);
}

[[gnu::flatten]] int MbQpDelta_AE_Pull(NonOptCabacDecInfo* d, CABACSEInfo* previous, CABACSEInfo* current,
                                       int* delta) {
    int value = 0;
    CabacLocalEngine e(&d->env);
    const int status = detail::DecodeQpDeltaWith(e, d->contexts, QpDeltaInc(previous), &value);
    e.Write();
    if (status != 0) return kCabacBadBins;
    current->mbQpDelta = value;
    *delta = value;
    return 0;
}

// ---- Residual -------------------------------------------------------------------------------------

namespace {

// The coded_block_flag bit of a neighbouring block, or the rule for an absent or I_PCM
// neighbour.
int CbfTerm(const CABACSEInfo* n, int bit, bool intra) {
    if (n == nullptr) return intra ? 1 : 0;
    if (IsPcm(n)) return 1;
    return static_cast<int>((n->codedBlockFlags >> bit) & 1);
}

}  // namespace

// ctxIdxInc of coded_block_flag: blockType 0 (DC), 1 or 5 (luma, x, y the 4x4 block), 6
// (chroma DC of component), 7 (chroma AC, x, y 0-1).
namespace {
int CbfInc(CABACSEInfo** se, int blockType, int component, bool intra, int x, int y, int mbFieldState,
           int isBottom) {
    const CABACSEInfo* cur = se[2];
    int a, b;
    switch (blockType) {
        case kBlockLumaDC:
            a = CbfTerm(se[0], kCbfLumaDC, intra);
            b = CbfTerm(se[1], kCbfLumaDC, intra);
            break;
        case kBlockChromaDC: {
            const int bit = component == 0 ? kCbfCbDC : kCbfCrDC;
            a = CbfTerm(se[0], bit, intra);
            b = CbfTerm(se[1], bit, intra);
            break;
        }
        case kBlockChromaAC: {
            const int base = component == 0 ? kCbfCbAC : kCbfCrAC;
            if (x > 0) {
                a = static_cast<int>((cur->codedBlockFlags >> (base + x - 1 + 2 * y)) & 1);
            } else {
                const LeftNeighbour l = LeftRow(se, mbFieldState, isBottom, y, 2);
                a = CbfTerm(l.info, base + 1 + 2 * l.row, intra);
            }
            b = y > 0 ? static_cast<int>((cur->codedBlockFlags >> (base + x)) & 1)
                      : CbfTerm(se[1], base + x + 2, intra);
            break;
        }
        default:
            if (x > 0) {
                a = static_cast<int>((cur->codedBlockFlags >> (kCbfLuma + x - 1 + 4 * y)) & 1);
            } else {
                const LeftNeighbour l = LeftRow(se, mbFieldState, isBottom, y, 4);
                a = CbfTerm(l.info, kCbfLuma + 3 + 4 * l.row, intra);
            }
            b = y > 0 ? static_cast<int>((cur->codedBlockFlags >> (kCbfLuma + x + 4 * (y - 1))) & 1)
                      : CbfTerm(se[1], kCbfLuma + x + 12, intra);
            break;
    }
    return a + 2 * b;
}
}  // namespace

int CabacCbfInc(CABACSEInfo** se, int blockType, int component, bool intra, int x, int y, int mbFieldState,
                int isBottom) {
    return CbfInc(se, blockType, component, intra, x, y, mbFieldState, isBottom);
}

namespace {
int CbfBit(int blockType, int component, int x, int y) {
    switch (blockType) {
        case kBlockLumaDC:
            return kCbfLumaDC;
        case kBlockChromaDC:
            return component == 0 ? kCbfCbDC : kCbfCrDC;
        case kBlockChromaAC:
            return (component == 0 ? kCbfCbAC : kCbfCrAC) + x + 2 * y;
        default:
            return kCbfLuma + x + 4 * y;
    }
}
}  // namespace

int CabacCbfBit(int blockType, int component, int x, int y) {
    return CbfBit(blockType, component, x, y);
}

namespace {

int readCodedBlockFlag(NonOptCabacDecInfo* d, CABACSEInfo** se, int blockType, int component, bool intra,
                       int x, int y, int mbFieldState, int isBottom) {
    const int inc = CbfInc(se, blockType, component, intra, x, y, mbFieldState, isBottom);
    const unsigned flag = Dec(d, CodedBlockFlagCtx(blockType) + inc);
    if (flag) se[2]->codedBlockFlags |= uint64_t{1} << CbfBit(blockType, component, x, y);
    return static_cast<int>(flag);
}

// What a block type's reader takes from the tables, in one record of this file: the
// significance and last bases (frame, field), the level bases, the count of positions and
// the increment's shift.
struct BlockContexts {
    uint16_t sig[2], last[2], one, abs;
    uint8_t count, shift;
};
constexpr std::array<BlockContexts, 8> kBlockContexts = [] {
    std::array<BlockContexts, 8> t{};
    for (int i = 0; i < 8; ++i) {
        t[i] = {{ctxOffset_map[i], ctxOffset_fld_map[i]},
                {ctxOffset_last[i], ctxOffset_fld_last[i]},
                ctxOffset_one[i],
                ctxOffset_abs[i],
                maxpos[i],
                static_cast<uint8_t>(c1isdc[i] ? 0 : 1)};
    }
    return t;
}();
constexpr std::array<uint8_t, 64> kSig8x8Frame = std::to_array(pos2ctx_map);
constexpr std::array<uint8_t, 64> kSig8x8Field = std::to_array(pos2ctx_map_int);
constexpr std::array<uint8_t, 64> kLast8x8 = std::to_array(pos2ctx_last);

// The level contexts follow the counts of levels of 1 and above 1 read so far in the block,
// as one of 8 nodes: 0-3 none above 1 and 0, 1, 2, 3 or more of 1; 4-7 one, two, three, four
// or more above 1. By node: the increment of the first bin (1 + the ones, at most 4, until a
// level above 1 came), that of the other bins (the levels above 1, at most 4), and the next
// node after a level of 1 and after one above 1, as moves from the node (the reader holds a
// pointer to its node, and no register for the table).
struct LevelNode {
    uint8_t oneInc, absInc;
    int8_t toOne, toMore;
};
constexpr std::array<LevelNode, 8> kLevelNodes = [] {
    constexpr uint8_t kNodes[8][4] = {
        {1, 0, 1, 4}, {2, 0, 2, 4}, {3, 0, 3, 4}, {4, 0, 3, 4},
        {0, 1, 4, 5}, {0, 2, 5, 6}, {0, 3, 6, 7}, {0, 4, 7, 7},
    };
    std::array<LevelNode, 8> t{};
    for (int i = 0; i < 8; ++i)
        t[i] = {kNodes[i][0], kNodes[i][1], static_cast<int8_t>(kNodes[i][2] - i),
                static_cast<int8_t>(kNodes[i][3] - i)};
    return t;
}();

// The significance map, then the levels of the significant positions in reverse scan
// order; the count of coefficients. 8x8 blocks take their context increments from tables.
// A block type known where the reader is instantiated (kType, or -1 for blockType) makes its
// count and context bases constants.
template <bool B8, int kType = -1>
[[gnu::always_inline]] inline int ReadBlockIn(CabacLocalEngine& e, BiContextType* contexts, int blockType,
                                              bool field, int16_t* out) {
    const BlockContexts& b = kBlockContexts[kType >= 0 ? kType : blockType];
    const int n = b.count;
    BiContextType* sig = contexts + b.sig[field ? 1 : 0];
    BiContextType* last = contexts + b.last[field ? 1 : 0];
    const uint8_t* sigOf8x8 = field ? kSig8x8Field.data() : kSig8x8Frame.data();
    const uint8_t* lastOf8x8 = kLast8x8.data();
    const int shift = b.shift;
    uint8_t pos[64];
    int count = 0;
    // One position: its significance bin and, if set, its last bin, one of the two leaving
    // the refill to the next step (kSigRefills: the significance bin refills). True on the
    // last coefficient.
    auto position = [&]<bool kSigRefills>(int i) {
        BiContextType* s = sig + (B8 ? sigOf8x8[i] : i + shift);
        if (!(kSigRefills ? e.Decision(s) : e.DecisionNoRefill(s))) return false;
        pos[count++] = static_cast<uint8_t>(i);
        BiContextType* l = last + (B8 ? lastOf8x8[i] : i + shift);
        return kSigRefills ? e.DecisionNoRefill(l) != 0 : e.Decision(l) != 0;
    };
    // Positions 0 to n - 2. Position 0 refills, and so does every position of n's parity, the
    // others not: two steps at most go by without a refill (a last bin that does not, the
    // next significance bin, then a refilling one; or a last bin and the first level bin),
    // and position n - 2 refills, so the first level bin after it is never a third.
    bool ended = position.template operator()<true>(0);
    int i = 1;
    if (!ended && i < n - 1 && ((i ^ n) & 1) == 0) ended = position.template operator()<true>(i++);
    for (; !ended && i < n - 1; i += 2) {
        ended = position.template operator()<false>(i) || position.template operator()<true>(i + 1);
    }
    if (!ended) pos[count++] = static_cast<uint8_t>(n - 1);

    BiContextType* one = contexts + b.one;
    BiContextType* abs = contexts + b.abs;
    const LevelNode* node = kLevelNodes.data();  // what the levels read so far give the contexts
    for (int j = count - 1; j >= 0; --j) {
        const LevelNode& at = *node;
        int magnitude = 1;
        // After a refilling step (or the last flag's, which did not: two in a row at most);
        // what follows refills.
        if (e.DecisionNoRefill(one + at.oneInc)) {
            // The rest of the magnitude: up to 13 ones, then an Exp-Golomb suffix. A block
            // read past the end of the slice is refused below, once, as the reader stays
            // past the end.
            BiContextType* ctx = abs + at.absInc;
            node += at.toMore;
            int rest = 0;
            while (rest < 13 && e.Decision(ctx))
                ++rest;
            if (rest == 13) {
                const int suffix = detail::DecodeExpGolombBypassWith(e, 0, kMaxLevelRest - 13);
                if (suffix < 0) return kCabacBadBins;
                rest += suffix;
            }
            magnitude = 2 + rest;
        } else {
            node += at.toOne;
        }
        out[pos[j]] = static_cast<int16_t>(e.BypassSign(magnitude));
    }
    return e.Overrun() ? kCabacBadBins : count;
}

// A block of type kType through the environment.
template <int kType>
[[gnu::noinline, gnu::flatten]] int ReadBlock(NonOptCabacDecInfo* d, bool field, int16_t* out) {
    CabacLocalEngine e(&d->env);
    const int count = ReadBlockIn<kType == kBlockLuma8x8, kType>(e, d->contexts, kType, field, out);
    e.Write();
    return count;
}

}  // namespace

namespace {

// Where luma block blk's flag lies in the grid of ResidualCABAC_Pull.
constexpr std::array<uint8_t, 16> kLumaCbfGridBit = [] {
    std::array<uint8_t, 16> bits{};
    for (int blk = 0; blk < 16; ++blk)
        bits[blk] = static_cast<uint8_t>(BlkX(blk) + 1 + 5 * (BlkY(blk) + 1));
    return bits;
}();

// The coded_block_flag bits of the four 4x4 blocks of each 8x8 block, which an 8x8 block's
// coded bit sets.
constexpr std::array<uint64_t, 4> kCbf8x8Bits = [] {
    std::array<uint64_t, 4> bits{};
    for (int blk = 0; blk < 16; ++blk)
        bits[blk / 4] |= uint64_t{1} << (kCbfLuma + BlkX(blk) + 4 * BlkY(blk));
    return bits;
}();

// The grid's edges: the luma coded_block_flag terms of the blocks left of column 0 and above
// row 0 (CbfInc's rules).
uint32_t LumaCbfEdges(CABACSEInfo** se, bool intra, int fieldState, int isBottom) {
    uint32_t grid = 0;
    for (int i = 0; i < 4; ++i) {
        const LeftNeighbour l = LeftRow(se, fieldState, isBottom, i, 4);
        grid |= static_cast<uint32_t>(CbfTerm(l.info, kCbfLuma + 3 + 4 * l.row, intra)) << (5 * (i + 1));
        grid |= static_cast<uint32_t>(CbfTerm(se[1], kCbfLuma + i + 12, intra)) << (i + 1);
    }
    return grid;
}

// The coded_block_flags and levels of the luma 4x4 blocks of type kType (AC or 4x4) in the 8x8
// blocks cbpLuma codes, through one engine held in locals; `edges` holds the neighbours'
// terms on the grid's edges. The flags of the coded blocks go to *flags; 0 or -1.
template <int kType>
[[gnu::noinline, gnu::flatten]] int ReadLumaBlocks(NonOptCabacDecInfo* d, unsigned cbpLuma, uint32_t edges,
                                                   bool field, int16_t* levels, CoeffNumbers* counts,
                                                   uint64_t* flags) {
    constexpr int kFirst = kType == kBlockLumaAC ? 1 : 0;
    BiContextType* cbfCtx = d->contexts + CodedBlockFlagCtx(kType);
    uint32_t lumaFlags = edges;
    uint64_t coded = 0;
    // The 4x4 blocks of the coded 8x8 blocks, in order, as bits.
    uint32_t blocks = 0;
    for (int b8 = 0; b8 < 4; ++b8)
        if ((cbpLuma >> b8) & 1) blocks |= 0xFu << (4 * b8);
    CabacLocalEngine e(&d->env);
    for (; blocks != 0; blocks &= blocks - 1) {
        const int blk = std::countr_zero(blocks);
        const int at = kLumaCbfGridBit[blk];
        const uint32_t inc = ((lumaFlags >> (at - 1)) & 1u) | ((lumaFlags >> (at - 6)) & 2u);
        if (!e.Decision(cbfCtx + inc)) continue;
        lumaFlags |= uint32_t{1} << at;
        coded |= uint64_t{1} << (kCbfLuma + BlkX(blk) + 4 * BlkY(blk));
        int16_t* out = levels + kResidualLuma + 16 * blk + kFirst;
        // One pointer for the block's levels: left as the sum of two, both take a register (or
        // a stack slot) in the level loop.
        asm("" : "+r"(out));
        const int count = ReadBlockIn<false, kType>(e, d->contexts, kType, field, out);
        if (count < 0) {
            e.Write();
            return kCabacBadBins;
        }
        counts->luma[blk] = static_cast<uint8_t>(count);
    }
    e.Write();
    *flags = coded;
    return 0;
}

// The chroma blocks' coded_block_flag terms from the neighbours, as bits: each component c
// has a 3x3 grid at bit 9c, block (x, y) at bit x + 1 + 3 (y + 1), row 0 the terms above and
// column 0 those on the left, so that a block's left and above terms lie 1 and 3 bits below
// its own; the DC blocks' left and above terms at bits 18 + 2c and 19 + 2c (CbfInc's rules).
constexpr int kChromaDcTerms = 18;
// Where chroma AC block j (component j >> 2, block j & 3) lies in that grid.
constexpr std::array<uint8_t, 8> kChromaCbfGridBit = [] {
    std::array<uint8_t, 8> bits{};
    for (int j = 0; j < 8; ++j)
        bits[j] = static_cast<uint8_t>(9 * (j >> 2) + (j & 1) + 1 + 3 * (((j & 3) >> 1) + 1));
    return bits;
}();

uint32_t ChromaCbfEdges(CABACSEInfo** se, bool intra, int fieldState, int isBottom, bool ac) {
    uint32_t terms = 0;
    for (int c = 0; c < 2; ++c) {
        const int dc = c == 0 ? kCbfCbDC : kCbfCrDC;
        terms |= static_cast<uint32_t>(CbfTerm(se[0], dc, intra)) << (kChromaDcTerms + 2 * c);
        terms |= static_cast<uint32_t>(CbfTerm(se[1], dc, intra)) << (kChromaDcTerms + 2 * c + 1);
        if (!ac) continue;
        const int base = c == 0 ? kCbfCbAC : kCbfCrAC;
        for (int i = 0; i < 2; ++i) {
            const LeftNeighbour l = LeftRow(se, fieldState, isBottom, i, 2);
            terms |= static_cast<uint32_t>(CbfTerm(l.info, base + 1 + 2 * l.row, intra))
                     << (9 * c + 3 * (i + 1));
            terms |= static_cast<uint32_t>(CbfTerm(se[1], base + i + 2, intra)) << (9 * c + i + 1);
        }
    }
    return terms;
}

}  // namespace

int ResidualCABAC_Pull(NonOptCabacDecInfo* d, CABACSEInfo** se, int framePicture, int fieldMacroblock,
                       CoeffNumbers* counts, ResidualCoeff* residual, int transform8x8, MacroBlock* mb) {
    CABACSEInfo* cur = se[2];
    const bool intra = IsIntra(cur);
    const bool field = framePicture == 0 || fieldMacroblock == 1;
    const int fieldState = mb->mbFieldState;
    const int isBottom = mb->mbaffFrame && (mb->currMbAddr & 1);
    const bool i16 = cur->mbClass == kMbClassI && cur->mbTypeInClass >= 1 && cur->mbTypeInClass <= 24;
    int16_t* levels = residual->levels;
    if (i16) {
        if (readCodedBlockFlag(d, se, kBlockLumaDC, 0, intra, 0, 0, fieldState, isBottom)) {
            if (ReadBlock<kBlockLumaDC>(d, field, levels + kResidualLumaDC) < 0) return kCabacBadBins;
        }
    }
    const unsigned cbpLuma = cur->cbpLuma;
    // The 4x4 blocks' coded_block_flags and their neighbours' terms as a 5x5 grid of bits,
    // block (x, y) at bit x + 1 + 5 (y + 1): row 0 the terms above, column 0 those on the
    // left, so that a block's left and above terms lie 1 and 5 bits below its own.
    if (transform8x8) {
        for (int b8 = 0; b8 < 4; ++b8) {
            if (!((cbpLuma >> b8) & 1)) continue;
            cur->codedBlockFlags |= kCbf8x8Bits[b8];
            const int count = ReadBlock<kBlockLuma8x8>(d, field, levels + kResidualLuma + 64 * b8);
            if (count < 0) return kCabacBadBins;
            counts->luma[4 * b8] = static_cast<uint8_t>(count);
        }
    } else if (cbpLuma != 0) {
        // The 4x4 blocks' flags and levels through one engine held in locals.
        const uint32_t edges = LumaCbfEdges(se, intra, fieldState, isBottom);
        uint64_t flags = 0;
        const int status =
            i16 ? ReadLumaBlocks<kBlockLumaAC>(d, cbpLuma, edges, field, levels, counts, &flags)
                : ReadLumaBlocks<kBlockLuma4x4>(d, cbpLuma, edges, field, levels, counts, &flags);
        if (status != 0) return kCabacBadBins;
        cur->codedBlockFlags |= flags;
    }
    const unsigned cbpChroma = cur->cbpChroma;
    if (cbpChroma != 0 && cbpChroma != 0xFF) {
        // The flags' terms from the neighbours taken once; the flags and blocks through the
        // environment (a local engine would be stored and loaded around every block).
        const bool ac = cbpChroma == 2;
        const uint32_t terms = ChromaCbfEdges(se, intra, fieldState, isBottom, ac);
        uint64_t coded = 0;
        for (int c = 0; c < 2; ++c) {
            if (!Dec(d, CodedBlockFlagCtx(kBlockChromaDC) +
                            static_cast<int>((terms >> (kChromaDcTerms + 2 * c)) & 3u)))
                continue;
            coded |= uint64_t{1} << (c == 0 ? kCbfCbDC : kCbfCrDC);
            if (ReadBlock<kBlockChromaDC>(d, field, levels + (c == 0 ? kResidualCbDC : kResidualCrDC)) < 0) {
                cur->codedBlockFlags |= coded;
                return kCabacBadBins;
            }
        }
        if (ac) {
            static_assert(kCbfCrAC == kCbfCbAC + 4 && kResidualCr == kResidualCb + 64);
            // Cr's counts follow Cb's: the eight as one row of bytes.
            static_assert(offsetof(CoeffNumbers, cr) == offsetof(CoeffNumbers, cb) + 4);
            uint8_t* countsOut = reinterpret_cast<uint8_t*>(counts) + offsetof(CoeffNumbers, cb);
            uint32_t grid = terms;
            // The eight blocks in one loop without branches but on the flags: block j of
            // component j >> 2.
            for (int j = 0; j < 8; ++j) {
                const int at = kChromaCbfGridBit[j];
                const uint32_t inc = ((grid >> (at - 1)) & 1u) | ((grid >> (at - 3) << 1) & 2u);
                if (!Dec(d, CodedBlockFlagCtx(kBlockChromaAC) + static_cast<int>(inc))) continue;
                grid |= uint32_t{1} << at;
                coded |= uint64_t{1} << (kCbfCbAC + j);
                const int count = ReadBlock<kBlockChromaAC>(d, field, levels + kResidualCb + 16 * j + 1);
                if (count < 0) {
                    cur->codedBlockFlags |= coded;
                    return kCabacBadBins;
                }
                countsOut[j] = static_cast<uint8_t>(count);
            }
        }
        cur->codedBlockFlags |= coded;
    }
    return Bad(d) ? kCabacBadBins : 0;
}

// ---- The macroblock layer --------------------------------------------------------------------------

namespace {

bool LumaOnly(int alphaMode, unsigned isAux) {
    return isAux != 0 && (alphaMode == 1 || alphaMode == 3);
}

int ReadPcmCabac(BitStream* bs, NonOptCabacDecInfo* d, MacroBlock* mb, bool lumaOnly) {
    SkipToByteBoundary(bs);
    const bool chroma = !lumaOnly && mb->predInfo->chromaFormatIdc != 0;
    const int64_t need = chroma ? 384 : 256;
    const int64_t left = static_cast<int64_t>(bs->length) - (bs->cur - bs->start);
    if (left < need) return kCabacBadBins;
    int16_t* levels = mb->residual->levels;
    const uint8_t* p = bs->cur;
    for (int i = 0; i < 256; ++i)
        levels[kResidualLuma + i] = p[i];
    CoeffNumbers& counts = mb->ctx->coeffNumbers;
    std::memset(counts.luma, 16, sizeof counts.luma);
    if (chroma) {
        for (int i = 0; i < 64; ++i)
            levels[kResidualCb + i] = p[256 + i];
        for (int i = 0; i < 64; ++i)
            levels[kResidualCr + i] = p[320 + i];
        std::memset(counts.cb, 16, sizeof counts.cb);
        std::memset(counts.cr, 16, sizeof counts.cr);
    }
    bs->cur += need;
    bs->bitPos = 0;
    bs->cache = LoadCacheWord(bs);
    mb->predInfo->interParts.numParts = 0;
    InitCABACDecoEngine(d, bs);
    return 0;
}

}  // namespace

namespace {

int PullMacroblockLayerBody(BitStream* bs, int framePicture, int alphaMode, unsigned isAux, MacroBlock* mb) {
    NonOptCabacDecInfo* d = mb->cabacDecoder;
    MacroBlockHeader* h = mb->header;
    MbPredInfo* pi = mb->predInfo;
    if (d == nullptr) return kCabacBadBins;
    if (pi->chromaFormatIdc > 1) return kErrFeatureUnsupported;
    const bool lumaOnly = LumaOnly(alphaMode, isAux);
    CABACSEInfo* se[4] = {mb->ctxA != nullptr ? &mb->ctxA->cabac : nullptr,
                          mb->ctxB != nullptr ? &mb->ctxB->cabac : nullptr, &mb->ctx->cabac,
                          mb->ctxA2 != nullptr ? &mb->ctxA2->cabac : nullptr};
    CABACSEInfo* cur = se[2];
    const int fieldState = mb->mbFieldState;
    const int isBottom = mb->mbaffFrame && (mb->currMbAddr & 1);
    cur->fieldDecodingFlag = static_cast<uint8_t>(fieldState == 2 ? 1 : 0);
    cur->skipFlag = 0;

    uint8_t mbType;
    if (const int status = MacroBlockType_AE_Pull(d, se, mb->sliceType, &mbType)) return status;
    uint8_t mbClass, typeInClass;
    if (const int status = DecodeMacroBlockType(mb->sliceType, mbType, &mbClass, &typeInClass)) return status;
    h->mbTypeRaw = mbType;
    h->mbClass = mbClass;
    h->mbTypeInClass = typeInClass;
    h->transformSize8x8 = 0;
    cur->mbClass = mbClass;
    cur->mbTypeInClass = typeInClass;
    cur->transformSize8x8 = 0;

    if (mbClass == kMbClassI && typeInClass == 25) {
        cur->numParts = 0;
        cur->intraChromaPredMode = 0;
        cur->mbQpDelta = 0;
        h->mbQpDelta = 0;
        if (ReadPcmCabac(bs, d, mb, lumaOnly) != 0) return kCabacBadBins;
        return BitStreamOverrun(bs) ? kCabacBadBins : 0;
    }

    const bool iNxN = mbClass == kMbClassI && typeInClass == 0;
    if (mb->transform8x8Mode && iNxN) {
        if (MbTransform_size_flag_AE_Pull(d, se, &h->transformSize8x8) != 0) return kCabacBadBins;
    }
    if (const int status = SetMbPredInfo(mbClass, typeInClass, h->transformSize8x8, pi, fieldState))
        return status;
    InterMbParts& ip = pi->interParts;
    cur->numParts = ip.numParts;

    const uint32_t summary = pi->predSummary;
    const bool intra16x16 = summary == kPredIntra16x16;
    const bool direct16x16 = summary == kPredDirect;
    auto copyModes = [&]() {
        cur->numParts = ip.numParts;
        std::memset(cur->partPredMode, 0, sizeof cur->partPredMode);
        for (int p = 0; p < ip.numParts && p < 16; ++p)
            cur->partPredMode[p] = ip.parts[p].predMode;
    };
    if (!direct16x16) {
        copyModes();
        const bool intra = summary == kPredIntra4x4 || summary == kPredIntra8x8 || intra16x16;
        if (!intra && ip.numParts == 4) {
            if (SubMbTypes_AE_Pull(d, mb->sliceType, h->subMbType) != 0) return kCabacBadBins;
            if (const int status = SetSubMbPredInfo(pi->direct8x8Inference, mbClass, h->subMbType,
                                                    h->subPredMode, h->numSubParts, &ip, 0, 3))
                return status;
            copyModes();
            if (SubMbPred_AE_Pull(d, se, mbClass, typeInClass, h->subMbType, h->subPredMode, h->numSubParts,
                                  fieldState, framePicture, pi, isBottom) != 0)
                return kCabacBadBins;
        } else if (MbPred_AE_Pull(d, se, fieldState, framePicture, pi, lumaOnly ? 1u : 0u, isBottom) != 0) {
            return kCabacBadBins;
        }
    } else {
        cur->intraChromaPredMode = 0;
    }

    const bool noChroma = pi->chromaFormatIdc == 0 || lumaOnly;
    int pattern = 0;
    if (!intra16x16) {
        if (MbCodedBlockPattern_AE_Pull(d, se, &pattern, noChroma ? 0 : 1, lumaOnly ? 1u : 0u, fieldState,
                                        isBottom) != 0)
            return kCabacBadBins;
    }
    const bool alpha = alphaMode == 1 || alphaMode == 3;
    if (const int status = DecodeCodedBlockPatternChromaLuma(
            mbClass, typeInClass, static_cast<uint8_t>(pattern), &h->chromaCoded, &h->lumaCoded,
            alpha ? alphaMode : 0, alpha ? isAux : 0))
        return status;
    cur->cbpLuma = h->lumaCoded;
    cur->cbpChroma = lumaOnly ? 0 : h->chromaCoded;
    if (!intra16x16 && (pattern & 15) != 0 && mb->transform8x8Mode && !iNxN && ip.numParts < 5 &&
        (!direct16x16 || pi->direct8x8Inference)) {
        if (MbTransform_size_flag_AE_Pull(d, se, &h->transformSize8x8) != 0) return kCabacBadBins;
    }

    if (pattern != 0 || intra16x16) {
        ClearResidualFor(mb->residual, intra16x16, h->lumaCoded, h->chromaCoded);
        CABACSEInfo* prev = mb->ctxPrev != nullptr ? &mb->ctxPrev->cabac : nullptr;
        int delta;
        if (MbQpDelta_AE_Pull(d, prev, cur, &delta) != 0) return kCabacBadBins;
        h->mbQpDelta = static_cast<int8_t>(delta);
        if (ResidualCABAC_Pull(d, se, framePicture, fieldState == 2 ? 1 : 0, &mb->ctx->coeffNumbers,
                               mb->residual, h->transformSize8x8, mb) != 0)
            return kCabacBadBins;
    } else {
        h->mbQpDelta = 0;
    }
    return Bad(d) ? kCabacBadBins : 0;
}

}  // namespace

int PullMacroblockLayer_CABAC(BitStream* bs, int framePicture, int alphaMode, unsigned isAux,
                              MacroBlock* mb) {
    const int status = PullMacroblockLayerBody(bs, framePicture, alphaMode, isAux, mb);
    // The slice loops test the reader for an overrun after the macroblock layer: it follows
    // the engine once the engine has read past the end. A loop that reads the position in
    // the middle of the slice brings the reader to the engine itself (AE_DecodeSyncBitStream).
    if (mb->cabacDecoder != nullptr) SyncIfOverrun(mb->cabacDecoder);
    return status;
}

}  // namespace h264
