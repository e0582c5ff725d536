// The macroblock mode decision.
#include "codecs/h264/encoder/mb/mb_decision.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/dsp/sad_kernels.h"
#include "codecs/h264/encoder/analysis/flatness.h"
#include "codecs/h264/encoder/mb/intra_decision.h"
#include "codecs/h264/encoder/mb/mb_encode.h"
#include "codecs/h264/encoder/mb/trial_coding.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/inter/mv_prediction.h"
#include "codecs/h264/motion/block_search.h"
#include "codecs/h264/motion/motion_costs.h"
#include "codecs/h264/motion/motion_sad.h"
#include "codecs/h264/motion/fast_refinement.h"
#include "codecs/h264/motion/frame_motion.h"
#include "codecs/h264/recon/intra_decode.h"
#include "codecs/h264/recon/intra_fwd.h"
#include "codecs/h264/recon/lossify.h"

namespace h264 {

namespace {

constexpr uint8_t kIntra16x16Dc = 2;

// Squared error of the picture's macroblock (its reconstruction) against the saved source.
uint32_t ReconstructionSsd(const MacroBlock* mb, const ModeDecision* md, bool chroma) {
    alignas(16) uint8_t luma[256], cb[128];
    LoadMbFromFrame(mb->currFrame, mb->mbX, mb->mbY, luma, chroma ? cb : nullptr);
    uint32_t ssd = 0;
    for (int i = 0; i < 256; ++i) {
        const int d = luma[i] - md->srcLuma[i];
        ssd += static_cast<uint32_t>(d * d);
    }
    if (chroma)
        for (int i = 0; i < 128; ++i) {
            const int d = cb[i] - md->srcChroma[i];
            ssd += static_cast<uint32_t>(d * d);
        }
    return ssd;
}

void RestoreSource(MacroBlock* mb, const ModeDecision* md) {
    StoreMbToCurrFrame(mb, md->srcLuma, md->srcChroma);
}

// The record prepared for a trial: header and context as they were built, the QP, the
// lambda and the slice's chroma mode.
void PrepareIntraRecord(MbMode* r, MacroBlock* mb, int qp, double lambda, uint8_t chromaMode, uint8_t type,
                        uint8_t t8) {
    r->header.mbClass = kMbClassI;
    r->header.mbTypeInClass = type;
    r->header.transformSize8x8 = t8;
    r->header.qp = static_cast<uint8_t>(qp);
    r->header.mbQpDelta = 0;
    r->lambda = lambda;
    r->predInfo.intraChromaPredMode = chromaMode;
    BiPartSrcDescriptor* parts = r->ctx.parts;
    MbCtxReset(mb->isCabac, &r->ctx);
    r->ctx.parts = parts;
    r->ctx.cabac.parts = parts;
    r->ctx.mbAddr = mb->currMbAddr;
    std::memset(r->ctx.intraPredModes, 2, sizeof r->ctx.intraPredModes);
    for (int i = 0; i < 16; ++i) {
        parts[i] = {};
        parts[i].refIdxL0 = parts[i].refIdxL1 = kRefIdxNone;
        parts[i].predMode = kPredIntra16x16;
        parts[i].layout = kLayoutIntra;
    }
}

// The Intra_16x16 trial of one mode into the record's luma possibility.
void Intra16x16Trial(MacroBlock* mb, MbMode* r, int mode, bool top, bool left, int qp) {
    const FramePixels& px = mb->currFrame->pixels;
    uint8_t* luma = px.lumaOrigin + (static_cast<ptrdiff_t>(mb->mbY) * px.lumaStride + mb->mbX) * 16;
    LumaPossibility& p = r->luma;
    MyIntraPredFwd(luma, px.lumaStride, luma, px.lumaStride, p.prediction, p.residual, top, left, mode);
    std::memset(p.dcCoeffs, 0, sizeof p.dcCoeffs);
    std::memset(p.blockCoeffs, 0, sizeof p.blockCoeffs);
    const int fieldScan = mb->fieldPicFlag || mb->mbFieldState == 2 ? 1 : 0;
    const int cbp = LossifyResidualForAMacroblock_LumaIntra16x16(p.residual, ExpandQP(qp), p.reconResidual,
                                                                 p.dcCoeffs, &p.blockCoeffs[0][0],
                                                                 mb->scalingMatrixPresent != 0 ? 1 : 0,
                                                                 mb->scalingLists4x4[0], fieldScan);
    std::memset(p.codedFlags, 0, sizeof p.codedFlags);
    p.codedFlags[0] = static_cast<uint8_t>(cbp);
    r->predInfo.intra16x16PredMode = static_cast<uint8_t>(mode);
    // The writer's levels: DC, then each block's AC from element 1.
    std::memcpy(r->residualCoeff.levels + kResidualLumaDC, p.dcCoeffs, sizeof p.dcCoeffs);
    std::memcpy(r->residualCoeff.levels + kResidualLuma, p.blockCoeffs, sizeof p.blockCoeffs);
}

// The NxN drivers leave the levels in the possibility: into the writer's record.
void CopyNxNLevels(MbMode* r) {
    for (int b = 0; b < 16; ++b)
        std::memcpy(r->residualCoeff.levels + kResidualLuma + 16 * b, r->luma.blockCoeffs[b],
                    sizeof r->luma.blockCoeffs[b]);
}

// The record coded and written (then wound back): its cost, the source restored.
int CostIntraRecord(MacroBlock* mb, ModeDecision* md, MbMode* r, bool chroma, unsigned noSkipElement,
                    unsigned skipRun, RdCost* cost) {
    UseMode(r, mb);
    const uint8_t type = r->header.mbTypeInClass;
    int status = FinishIntraMb(mb, md);
    unsigned bits = 0;
    if (status == 0) status = CalculateBitsUsedAndRevertBitstreamState_ResidualAndMotion(mb, md, noSkipElement, skipRun, &bits);
    const uint32_t ssd = ReconstructionSsd(mb, md, chroma);
    *cost = MakeRdCost(bits, ssd, r->lambda);
    r->rdCost = *cost;
    r->header.mbTypeInClass = type;
    r->header.mbQpDelta = 0;
    RestoreSource(mb, md);
    return status;
}


// An inter record prepared for the macroblock: class and type, QP, lambda, its context
// reset with the intra modes marked absent.
void PrepareInterRecord(MbMode* r, MacroBlock* mb, int qp, double lambda, uint8_t mbClass, uint8_t type, uint8_t t8) {
    r->header.mbClass = mbClass;
    r->header.mbTypeInClass = type;
    r->header.transformSize8x8 = t8;
    r->header.qp = static_cast<uint8_t>(qp);
    r->header.mbQpDelta = 0;
    r->header.lumaCoded = r->header.chromaCoded = 0;
    r->lambda = lambda;
    BiPartSrcDescriptor* parts = r->ctx.parts;
    MbCtxReset(mb->isCabac, &r->ctx);
    r->ctx.parts = parts;
    r->ctx.cabac.parts = parts;
    r->ctx.mbAddr = mb->currMbAddr;
    std::memset(r->ctx.intraPredModes, kIntraModesNotIntra, sizeof r->ctx.intraPredModes);
    // The record's descriptors start without motion, as a decoder's do: a partition writes
    // only the lists it uses, and the vectors of a list it does not use must read as zero
    // for the neighbours' prediction (a B_Skip from list 1 alone would otherwise keep the
    // list-0 vector of the macroblock the record was last tried on).
    for (BiPartSrcDescriptor& d : r->parts) {
        d.mvL0[0] = d.mvL0[1] = d.mvL1[0] = d.mvL1[1] = 0;
        d.refIdxL0 = d.refIdxL1 = kRefIdxNone;
    }
}

uint32_t BufferSsd(const uint8_t* luma, const uint8_t* chromaPlane, const ModeDecision* md, bool chroma) {
    uint32_t ssd = 0;
    for (int i = 0; i < 256; ++i) {
        const int d = luma[i] - md->srcLuma[i];
        ssd += static_cast<uint32_t>(d * d);
    }
    if (chroma)
        for (int i = 0; i < 128; ++i) {
            const int d = chromaPlane[i] - md->srcChroma[i];
            ssd += static_cast<uint32_t>(d * d);
        }
    return ssd;
}

// Whether a block of height h at row blkY of the macroblock, moved by the vertical component
// mvy, keeps within the slice's vertical reference window: rows [fullPelRowMin,
// fullPelRowMax] for a whole-sample component, [subPelRowMin, subPelRowMax] otherwise (the
// interpolation reads rows round the block). Always true without the window.
bool RowsWithinWindow(const MacroBlock* mb, int blkY, int h, int mvy) {
    if (!mb->rowLimitOn) return true;
    const int top = 16 * static_cast<int>(mb->mbY) + blkY + (mvy >> 2);
    const int last = top + h - 1;
    return (mvy & 3) == 0 ? top >= mb->fullPelRowMin && last <= mb->fullPelRowMax
                          : top >= mb->subPelRowMin && last <= mb->subPelRowMax;
}

// Whether every partition of the macroblock's derived motion (as the prediction reads it)
// keeps within the vertical reference window.
bool MotionWithinWindow(const MacroBlock* mb) {
    if (!mb->rowLimitOn) return true;
    const MbPredInfo* pi = mb->predInfo;
    const BiPartSrcDescriptor* parts =
        mb->ctx != nullptr && mb->ctx->parts != nullptr ? mb->ctx->parts : pi->interParts.parts;
    unsigned layout = parts[0].layout;
    if (layout >= static_cast<unsigned>(kLayoutCount) || layout == kLayoutIntra) layout = kLayout16x16;
    const Map4x4ToPartIdx::Entry& map = Map4x4ToPartIdx::mapPossibilities[layout];
    const unsigned numParts = std::min<unsigned>(pi->interParts.numParts, 16);
    for (unsigned p = 0; p < numParts; ++p) {
        const unsigned blk = map.firstBlockOfPart[p];
        const unsigned size = map.sizeOfPart[p];
        if (blk >= 16 || size == 0) break;
        const int h = static_cast<int>(size & 0xFF), by = 8 * static_cast<int>(blk >> 3) + 4 * static_cast<int>((blk >> 1) & 1);
        const BiPartSrcDescriptor& d = parts[p];
        if ((d.predMode == kPredL0 || d.predMode == kPredBi) && !RowsWithinWindow(mb, by, h, d.mvL0[1])) return false;
        if ((d.predMode == kPredL1 || d.predMode == kPredBi) && !RowsWithinWindow(mb, by, h, d.mvL1[1])) return false;
    }
    return true;
}

// CostSkip's and TrialInterRecord's answer for a candidate whose motion, as a decoder
// derives it, leaves the vertical reference window: nothing costed, the candidate out of the
// race (a skip takes the direct prediction of the same motion with it).
constexpr int kOutsideWindow = 1;

// P_Skip or B_Skip: its motion derived, its prediction the reconstruction, its bits the
// skip's (kOutsideWindow, nothing costed, when the motion leaves the window).
int CostSkip(MacroBlock* mb, ModeDecision* md, MbMode* r, bool chroma, unsigned skipRun, RdCost* cost) {
    UseMode(r, mb);
    int status = DecodeSkippedMacroBlockLayer(mb);
    if (status == 0) status = DecodeMotionVector(mb);
    if (status != 0) return status;
    if (!MotionWithinWindow(mb)) return kOutsideWindow;
    InterpolationCacheCalculatePredictionThenAddResidual(mb, nullptr, nullptr, r->reconLuma, r->reconChroma);
    unsigned bits = 0;
    CalculateBitsUsedAndRevertBitstreamState_Skipped(mb, md, skipRun + 1, &bits);
    *cost = MakeRdCost(bits, BufferSsd(r->reconLuma, r->reconChroma, md, chroma), r->lambda);
    r->rdCost = *cost;
    return 0;
}

// Luma 4x4 block index to its sample position in the macroblock.
constexpr int BlkX(int b) { return 8 * ((b >> 2) & 1) + 4 * (b & 1); }
constexpr int BlkY(int b) { return 8 * (b >> 3) + 4 * ((b >> 1) & 1); }

// The bits of ref_idx_l0 with refs active: te(v), one bit when two are active.
uint32_t RefIdxBits(uint32_t refs, uint32_t ref) {
    if (refs <= 1) return 0u;
    if (refs == 2) return 1u;
    return 2u * static_cast<uint32_t>(std::bit_width(ref + 1)) - 1u;
}

// One luma block of the macroblock to search: its place, size, predictor and weighted bits.
using PartSearch = moest::BlockSearch;

// The search keeps its vectors within the slice's vertical reference window.
void LimitRows(const MacroBlock* mb, PartSearch* s) {
    if (!mb->rowLimitOn) return;
    s->rowLimit = true;
    s->fullRowMin = mb->fullPelRowMin;
    s->fullRowMax = mb->fullPelRowMax;
    s->subRowMin = mb->subPelRowMin;
    s->subRowMax = mb->subPelRowMax;
}

// The most vectors a P macroblock of sub-partitions carries: two neighbours then never
// exceed the 16 vectors per two macroblocks that levels 3.1 and above allow.
constexpr int kMaxSubPartVectors = 8;
// ue(v) lengths of the P sub_mb_type values.
constexpr uint32_t kSubMbTypeBits[4] = {1, 3, 3, 3};

// The window of a search without a 16x16 vector found before: kWideRange whole samples
// round zero, the predictor and, in reference 0, the picture's coarse vector of the list.
constexpr int kWideRange = 4;

// The coarse motion analysis's vector of the macroblock in reference 0 of list `list` (whole
// samples, in quarter samples); false when the picture has none.
bool CoarseVector(const MacroBlock* mb, const ModeDecision* md, int list, int (*v)[2]) {
    if (!md->coarseMotion || mb->currFrame == nullptr) return false;
    const FrameMotionAnalysis& fa = mb->currFrame->motionAnalysis;
    const uint32_t a = mb->currMbAddr;
    if (fa.motion16x16 == nullptr || a >= fa.numMbs || fa.motion16x16[a].refIdx[list] != 0) return false;
    (*v)[0] = fa.motion16x16[a].mv[list].x;
    (*v)[1] = fa.motion16x16[a].mv[list].y;
    return true;
}

// Partition p of the macroblock's layout searched in reference ref (its ref_idx set, its
// predictor read from the partitions before it), range whole samples round the predictor
// and round each hint. The vector into *mv.
uint64_t SearchPartition(MacroBlock* mb, const ModeDecision* md, int p, uint32_t ref, uint32_t extraBits,
                         const int (*hints)[2], int nHints, int range, int* mvx, int* mvy) {
    MbPredInfo& pi = *mb->predInfo;
    BiPartSrcDescriptor& part = pi.interParts.parts[p];
    part.refIdxL0 = static_cast<uint8_t>(ref);
    part.refIdxL1 = kRefIdxNone;
    part.predMode = kPredL0;
    part.mvL0[0] = part.mvL0[1] = 0;
    const Map4x4ToPartIdx::Entry& map = Map4x4ToPartIdx::mapPossibilities[pi.interParts.parts[0].layout % kLayoutCount];
    const int b = map.firstBlockOfPart[p] & 15;
    PartSearch s{md->srcLuma, mb->mbX, mb->mbY, mb->picWidthInMbs, mb->refLists->refPicList0[ref], BlkX(b), BlkY(b),
                 PartGeom{static_cast<uint32_t>(map.sizeOfPart[p] >> 8), static_cast<uint32_t>(map.sizeOfPart[p] & 0xFF)},
                 {0, 0}, RefIdxBits(std::min<uint32_t>(mb->numRefL0, 16), ref) + extraBits, std::sqrt(mb->modeLambda)};
    LimitRows(mb, &s);
    int16_t mvp[4] = {0, 0, 0, 0};
    MoVecDecoGetMvp(mb, p, mvp);
    s.mvp[0] = mvp[0];
    s.mvp[1] = mvp[1];
    // The hints first, then the predictor.
    int centres[4 + 1][2] = {};
    const int hintCount = std::clamp(nHints, 0, 4);
    for (int k = 0; k < hintCount; ++k) {
        centres[k][0] = hints[k][0];
        centres[k][1] = hints[k][1];
    }
    centres[hintCount][0] = mvp[0];
    centres[hintCount][1] = mvp[1];
    return s.Search(centres, hintCount + 1, range, mvx, mvy);
}

// Partition p's vector settled: its difference in the prediction info, the vector in the
// context for the partitions after it.
void CommitPartition(MacroBlock* mb, int p, uint32_t ref, int mvx, int mvy) {
    BiPartSrcDescriptor& part = mb->predInfo->interParts.parts[p];
    int16_t mvp[4] = {0, 0, 0, 0};
    part.refIdxL0 = static_cast<uint8_t>(ref);
    MoVecDecoGetMvp(mb, p, mvp);
    part.mvL0[0] = static_cast<int16_t>(mvx - mvp[0]);
    part.mvL0[1] = static_cast<int16_t>(mvy - mvp[1]);
    const MotionVectors mv{{static_cast<int16_t>(mvx), static_cast<int16_t>(mvy)}, {0, 0}};
    MbCtxMvRefIdxLEUnitUpdate(mb, &mv, kPredL0, static_cast<uint8_t>(ref), kRefIdxNone, static_cast<unsigned>(p));
}

void SyncContextLayout(MacroBlock* mb) {
    if (mb->ctx != nullptr && mb->ctx->parts != nullptr)
        mb->ctx->parts[0].layout = mb->predInfo->interParts.parts[0].layout;
}

// The first partition index of quadrant q of a P_8x8 layout.
int FirstPartOfQuadrant(const MacroBlockHeader& h, int q) {
    int first = 0;
    for (int i = 0; i < q; ++i) first += h.numSubParts[i];
    return first;
}

// The motion of the P record bound to mb (16x16, 16x8, 8x16 or 8x8), partition by
// partition over every active reference: the sum of the partitions' costs, kNoMotionCost
// when no reference can be searched. With subPartitions, each 8x8 block of P_8x8 also tries
// 8x4, 4x8 and 4x4 with its 8x8 reference.
constexpr uint64_t kNoMotionCost = ~uint64_t{0};

// hint16x16: the 16x16 vector found before, round which (and the predictor) the smaller
// shapes search a narrower window; null searches the full window round zero.
uint64_t SearchInterRecord(MacroBlock* mb, const ModeDecision* md, bool subPartitions, const int (*hint16x16)[2]) {
    MacroBlockHeader& h = *mb->header;
    MbPredInfo& pi = *mb->predInfo;
    const bool p8x8 = h.mbTypeInClass == 3;
    if (p8x8)
        for (int i = 0; i < 4; ++i) h.subMbType[i] = 0;
    if (SetPredInfo(1, pi.chromaFormatIdc, &h, &pi) != 0) return kNoMotionCost;
    SyncContextLayout(mb);
    const uint32_t refs = std::min<uint32_t>(mb->numRefL0, 16);
    bool anyRef = false;
    for (uint32_t ref = 0; ref < refs; ++ref) anyRef = anyRef || mb->refLists->refPicList0[ref] != nullptr;
    if (!anyRef) return kNoMotionCost;
    // Without a 16x16 vector, reference 0 is searched round the coarse vector too.
    int wide[2][2] = {{0, 0}, {0, 0}};
    const int wideCount = hint16x16 == nullptr && CoarseVector(mb, md, 0, &wide[1]) ? 2 : 1;
    // The best reference for partition p with its vector.
    auto bestOverRefs = [&](int p, uint32_t extraBits, const int (*hints)[2], int nHints, int range, uint32_t* bestRef,
                            int* bx, int* by) {
        uint64_t best = kNoMotionCost;
        for (uint32_t ref = 0; ref < refs; ++ref) {
            if (mb->refLists->refPicList0[ref] == nullptr) continue;
            int x = 0, y = 0;
            const bool coarse = hints == wide && ref == 0;
            const uint64_t c = SearchPartition(mb, md, p, ref, extraBits, hints, coarse ? wideCount : nHints, range, &x, &y);
            if (c < best) {
                best = c;
                *bestRef = ref;
                *bx = x;
                *by = y;
            }
        }
        return best;
    };
    const int (*centre)[2] = hint16x16 != nullptr ? hint16x16 : wide;
    const int kRange = hint16x16 != nullptr ? 3 : kWideRange;
    uint64_t total = 0;
    if (!p8x8) {
        for (int p = 0; p < pi.interParts.numParts; ++p) {
            uint32_t ref = 0;
            int x = 0, y = 0;
            const uint64_t c = bestOverRefs(p, 0, centre, 1, kRange, &ref, &x, &y);
            if (c == kNoMotionCost) return kNoMotionCost;
            CommitPartition(mb, p, ref, x, y);
            total += c;
        }
        return total;
    }
    int vectors = 0;
    for (int q = 0; q < 4; ++q) {
        const int first = FirstPartOfQuadrant(h, q);
        uint32_t ref = 0;
        int x8 = 0, y8 = 0;
        uint64_t best = bestOverRefs(first, kSubMbTypeBits[0], centre, 1, kRange, &ref, &x8, &y8);
        if (best == kNoMotionCost) return kNoMotionCost;
        int bestType = 0;
        // Each smaller sub-type searched round the block's 8x8 vector, leaving room for the
        // blocks after this one to take one vector each.
        const int room = kMaxSubPartVectors - vectors - (3 - q);
        if (subPartitions)
            for (int t = 1; t < 4; ++t) {
                const int count = t == 3 ? 4 : 2;
                if (count > room) continue;
                h.subMbType[q] = t;
                if (SetSubMbPredInfo(1, kMbClassP, h.subMbType, h.subPredMode, h.numSubParts, &pi.interParts, q, 3) != 0)
                    continue;
                SyncContextLayout(mb);
                const int hint[1][2] = {{x8, y8}};
                uint64_t cost = 0;
                for (int s = 0; s < count && cost < best; ++s) {
                    int x = 0, y = 0;
                    cost += SearchPartition(mb, md, first + s, ref, s == 0 ? kSubMbTypeBits[t] : 0, hint, 1, 2, &x, &y);
                    CommitPartition(mb, first + s, ref, x, y);
                }
                if (cost < best) {
                    best = cost;
                    bestType = t;
                }
            }
        // The chosen sub-type laid out again and searched once more as it is kept.
        h.subMbType[q] = bestType;
        SetSubMbPredInfo(1, kMbClassP, h.subMbType, h.subPredMode, h.numSubParts, &pi.interParts, q, 3);
        SyncContextLayout(mb);
        const int count = h.numSubParts[q];
        const int hint[1][2] = {{x8, y8}};
        for (int s = 0; s < count; ++s) {
            int x = x8, y = y8;
            if (bestType != 0) SearchPartition(mb, md, first + s, ref, s == 0 ? kSubMbTypeBits[bestType] : 0, hint, 1, 2, &x, &y);
            CommitPartition(mb, first + s, ref, x, y);
        }
        // Later blocks keep reference and mode until searched.
        for (int p = first + count; p < pi.interParts.numParts; ++p) {
            pi.interParts.parts[p].refIdxL0 = 0;
            pi.interParts.parts[p].refIdxL1 = kRefIdxNone;
        }
        vectors += count;
        total += best;
    }
    return total;
}

// The inter record bound to mb, its motion searched, coded and reconstructed into the
// record and written for its bits.
int TrialInterRecord(MacroBlock* mb, ModeDecision* md, MbMode* r, bool chroma, unsigned skipRun, RdCost* cost) {
    UseMode(r, mb);
    MacroBlockHeader& h = *mb->header;
    // The context's vectors start as a decoder's do: the search leaves vectors of lists a
    // partition tried and does not use, which must read as zero for the neighbours' prediction.
    if (mb->ctx != nullptr && mb->ctx->parts != nullptr)
        for (int p = 0; p < 16; ++p) {
            BiPartSrcDescriptor& d = mb->ctx->parts[p];
            d.mvL0[0] = d.mvL0[1] = d.mvL1[0] = d.mvL1[1] = 0;
        }
    int status = DecodeMotionVector(mb);
    if (status != 0) return status;
    // The searches keep within the window; what is checked here is the motion the stream
    // gives, direct partitions' among it.
    if (!MotionWithinWindow(mb)) return kOutsideWindow;
    status = MbCompInterEncodeAndReconstruct(mb, r->reconLuma, r->reconChroma);
    if (status != 0) return status;
    if (h.lumaCoded == 0) h.transformSize8x8 = 0;  // not coded, read as 0
    unsigned bits = 0;
    status = CalculateBitsUsedAndRevertBitstreamState_ResidualAndMotion(mb, md, 0, skipRun, &bits);
    *cost = MakeRdCost(bits, BufferSsd(r->reconLuma, r->reconChroma, md, chroma), r->lambda);
    r->rdCost = *cost;
    return status;
}


// ---- B macroblocks ----------------------------------------------------------------------

// ue(v) lengths of the B sub_mb_type values 1-3 (list 0, list 1 and bi-predictive 8x8), the
// sub-macroblock types searched here.
constexpr uint32_t kBSubMbTypeBits[4] = {1, 3, 3, 5};
constexpr uint8_t kBMbType8x8 = 22;

const Frame* ListRef(const MacroBlock* mb, int list, uint32_t ref) {
    return list == 0 ? mb->refLists->refPicList0[ref] : mb->refLists->refPicList1[ref];
}
uint32_t ListCount(const MacroBlock* mb, int list) {
    return std::min<uint32_t>(list == 0 ? mb->numRefL0 : mb->numRefL1, 16);
}

// One list's best vector for one partition.
struct ListMotion {
    uint64_t cost = kNoMotionCost;  // SAD plus the weighted bits of vector and reference index
    uint32_t ref = 0;
    int mv[2] = {0, 0};
};

// The single-list results of the macroblock, by shape (16x16, 16x8, 8x16, 8x8), partition
// and list: the B types of one shape share them, so each is searched once.
struct BMotionCache {
    ListMotion entry[4][4][2];
    bool searched[4][4][2];
};

int ShapeOf(const InterMbParts& ip, bool b8x8) {
    if (b8x8) return 3;
    if (ip.numParts <= 1) return 0;
    const Map4x4ToPartIdx::Entry& map = Map4x4ToPartIdx::mapPossibilities[ip.parts[0].layout % kLayoutCount];
    return (map.sizeOfPart[0] >> 8) == 16 ? 1 : 2;
}

PartSearch MakePartSearch(const MacroBlock* mb, const ModeDecision* md, int p, int list, uint32_t ref,
                          uint32_t extraBits) {
    const MbPredInfo& pi = *mb->predInfo;
    const Map4x4ToPartIdx::Entry& map = Map4x4ToPartIdx::mapPossibilities[pi.interParts.parts[0].layout % kLayoutCount];
    const int b = map.firstBlockOfPart[p] & 15;
    PartSearch s{md->srcLuma, mb->mbX, mb->mbY, mb->picWidthInMbs, ListRef(mb, list, ref), BlkX(b), BlkY(b),
                 PartGeom{static_cast<uint32_t>(map.sizeOfPart[p] >> 8), static_cast<uint32_t>(map.sizeOfPart[p] & 0xFF)},
                 {0, 0}, RefIdxBits(ListCount(mb, list), ref) + extraBits, std::sqrt(mb->modeLambda)};
    LimitRows(mb, &s);
    return s;
}

// Partition p searched in one list over every active reference of that list (its
// predictor from the partitions before it), range whole samples round the hint and the
// predictor, and with `coarse` in reference 0 round the list's coarse vector.
ListMotion SearchBList(MacroBlock* mb, const ModeDecision* md, int p, int list, const int (*hint)[2], int range,
                       bool coarse) {
    int coarseVector[1][2] = {{0, 0}};
    coarse = coarse && CoarseVector(mb, md, list, coarseVector);
    BiPartSrcDescriptor& part = mb->predInfo->interParts.parts[p];
    ListMotion best;
    for (uint32_t ref = 0; ref < ListCount(mb, list); ++ref) {
        if (ListRef(mb, list, ref) == nullptr) continue;
        (list == 0 ? part.refIdxL0 : part.refIdxL1) = static_cast<uint8_t>(ref);
        int16_t* mvd = list == 0 ? part.mvL0 : part.mvL1;
        mvd[0] = mvd[1] = 0;
        PartSearch s = MakePartSearch(mb, md, p, list, ref, 0);
        int16_t mvp[4] = {0, 0, 0, 0};
        MoVecDecoGetMvp(mb, p, mvp);
        s.mvp[0] = mvp[2 * list];
        s.mvp[1] = mvp[2 * list + 1];
        // The hint, in reference 0 the coarse vector, then the predictor.
        int centres[3][2] = {{hint[0][0], hint[0][1]}, {mvp[2 * list], mvp[2 * list + 1]}, {0, 0}};
        const bool withCoarse = coarse && ref == 0;
        if (withCoarse) {
            centres[2][0] = centres[1][0];
            centres[2][1] = centres[1][1];
            centres[1][0] = coarseVector[0][0];
            centres[1][1] = coarseVector[0][1];
        }
        int x = 0, y = 0;
        const uint64_t c = s.Search(centres, withCoarse ? 3 : 2, range, &x, &y);
        if (c < best.cost) {
            best.cost = c;
            best.ref = ref;
            best.mv[0] = x;
            best.mv[1] = y;
        }
    }
    return best;
}

// The bi-predictive cost of partition p from the two single-list vectors: the SAD of their
// rounded average plus the weighted bits of both vectors and references and extraBits.
uint64_t BiCost(MacroBlock* mb, const ModeDecision* md, int p, const ListMotion& m0, const ListMotion& m1,
                uint32_t extraBits) {
    BiPartSrcDescriptor& part = mb->predInfo->interParts.parts[p];
    part.refIdxL0 = static_cast<uint8_t>(m0.ref);
    part.refIdxL1 = static_cast<uint8_t>(m1.ref);
    int16_t mvp[4] = {0, 0, 0, 0};
    MoVecDecoGetMvp(mb, p, mvp);
    const PartSearch s0 = MakePartSearch(mb, md, p, 0, m0.ref, 0), s1 = MakePartSearch(mb, md, p, 1, m1.ref, 0);
    alignas(16) uint8_t pred0[256], pred1[256];
    const short v0[2] = {static_cast<short>(m0.mv[0]), static_cast<short>(m0.mv[1])};
    const short v1[2] = {static_cast<short>(m1.mv[0]), static_cast<short>(m1.mv[1])};
    InterpolationCacheCalculateALumaPart(s0.refFrame, v0, mb->mbX, mb->mbY, static_cast<uint32_t>(s0.blkX),
                                         static_cast<uint32_t>(s0.blkY), s0.geom, pred0);
    InterpolationCacheCalculateALumaPart(s1.refFrame, v1, mb->mbX, mb->mbY, static_cast<uint32_t>(s1.blkX),
                                         static_cast<uint32_t>(s1.blkY), s1.geom, pred1);
    const uint8_t* src = md->srcLuma + 16 * s0.blkY + s0.blkX;
    const uint32_t sad = SadKernelFamily().Get().meanSadBelow(src, 16, pred0, 16, pred1, 16, s0.geom.width,
                                                              s0.geom.height, 0xFFFFFFFFu);
    const uint32_t bits = moest::MvBits(m0.mv[0] - mvp[0]) + moest::MvBits(m0.mv[1] - mvp[1]) +
                          moest::MvBits(m1.mv[0] - mvp[2]) + moest::MvBits(m1.mv[1] - mvp[3]) + s0.extraBits +
                          s1.extraBits + extraBits;
    return static_cast<uint64_t>(sad) + static_cast<uint64_t>(s0.motionLambda * bits);
}

// Partition p settled with its mode's lists: differences in the prediction info, vectors
// in the context for the partitions after it.
void CommitBPartition(MacroBlock* mb, int p, uint8_t mode, const ListMotion& m0, const ListMotion& m1) {
    BiPartSrcDescriptor& part = mb->predInfo->interParts.parts[p];
    const bool use0 = mode != kPredL1, use1 = mode != kPredL0;
    part.refIdxL0 = use0 ? static_cast<uint8_t>(m0.ref) : kRefIdxNone;
    part.refIdxL1 = use1 ? static_cast<uint8_t>(m1.ref) : kRefIdxNone;
    part.mvL0[0] = part.mvL0[1] = part.mvL1[0] = part.mvL1[1] = 0;
    int16_t mvp[4] = {0, 0, 0, 0};
    MoVecDecoGetMvp(mb, p, mvp);
    MotionVectors mv{{0, 0}, {0, 0}};
    if (use0) {
        mv.l0[0] = static_cast<int16_t>(m0.mv[0]);
        mv.l0[1] = static_cast<int16_t>(m0.mv[1]);
        part.mvL0[0] = static_cast<int16_t>(m0.mv[0] - mvp[0]);
        part.mvL0[1] = static_cast<int16_t>(m0.mv[1] - mvp[1]);
    }
    if (use1) {
        mv.l1[0] = static_cast<int16_t>(m1.mv[0]);
        mv.l1[1] = static_cast<int16_t>(m1.mv[1]);
        part.mvL1[0] = static_cast<int16_t>(m1.mv[0] - mvp[2]);
        part.mvL1[1] = static_cast<int16_t>(m1.mv[1] - mvp[3]);
    }
    MbCtxMvRefIdxLEUnitUpdate(mb, &mv, mode, part.refIdxL0, part.refIdxL1, static_cast<unsigned>(p));
}

// The derived motion of a direct partition: the lists it predicts from, their reference
// indices and vectors.
struct DirectMotion {
    uint8_t mode = kPredBi;
    uint8_t ref[2] = {0, 0};
    int16_t mv[2][2] = {{0, 0}, {0, 0}};
};

// Partition p (direct, with the macroblock's layout) derived as a decoder derives it: false
// when the derivation fails or names a reference the lists do not hold. The partition is
// left direct.
bool DeriveDirectPartition(MacroBlock* mb, int p, DirectMotion* out) {
    BiPartSrcDescriptor& d = mb->predInfo->interParts.parts[p];
    const BiPartSrcDescriptor parsed = d;
    CachedMvpInfo cache{};
    SetPossibleDirectModeCacheData(mb, &cache);
    short v[4] = {0, 0, 0, 0};
    const int status = MoVecDecoGetMvpForDirectMode(mb, p, &cache, v);
    out->mode = d.predMode;
    out->ref[0] = d.refIdxL0;
    out->ref[1] = d.refIdxL1;
    d = parsed;
    if (status != 0) return false;
    for (int l = 0; l < 2; ++l) {
        out->mv[l][0] = v[2 * l];
        out->mv[l][1] = v[2 * l + 1];
    }
    const bool use0 = out->mode != kPredL1, use1 = out->mode != kPredL0;
    if (out->mode != kPredL0 && out->mode != kPredL1 && out->mode != kPredBi) return false;
    if (use0 && (out->ref[0] >= ListCount(mb, 0) || ListRef(mb, 0, out->ref[0]) == nullptr)) return false;
    if (use1 && (out->ref[1] >= ListCount(mb, 1) || ListRef(mb, 1, out->ref[1]) == nullptr)) return false;
    return true;
}

// The luma SAD of the 8x8 block at (bx, by) of the macroblock predicted by the motion (the
// rounded average of both lists' predictions when it uses both; weights aside).
uint32_t PredictionSad(const MacroBlock* mb, const ModeDecision* md, int bx, int by, const DirectMotion& m) {
    alignas(16) uint8_t pred[2][256];
    const PartGeom geom{8, 8};
    const bool use[2] = {m.mode != kPredL1, m.mode != kPredL0};
    for (int l = 0; l < 2; ++l)
        if (use[l]) {
            const short v[2] = {m.mv[l][0], m.mv[l][1]};
            InterpolationCacheCalculateALumaPart(ListRef(mb, l, m.ref[l]), v, mb->mbX, mb->mbY, static_cast<uint32_t>(bx),
                                                 static_cast<uint32_t>(by), geom, pred[l]);
        }
    uint32_t sad = 0;
    const uint8_t* src = md->srcLuma + 16 * by + bx;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int i = 16 * y + x;
            const int p = use[0] && use[1] ? (pred[0][i] + pred[1][i] + 1) >> 1 : pred[use[0] ? 0 : 1][i];
            const int d = src[i] - p;
            sad += static_cast<uint32_t>(d < 0 ? -d : d);
        }
    return sad;
}

// The motion of the B record bound to mb: each partition in the lists its type names (a
// bi-predictive one from the two single-list vectors), B_8x8 with each 8x8 block taking the
// cheapest of its sub-macroblock types (below). The sum of the partitions' costs, kNoMotionCost when
// a list has no reference. hint: the 16x16 vectors of both lists round which the smaller
// shapes search (null: a wider window round zero).
uint64_t SearchBRecord(MacroBlock* mb, const ModeDecision* md, BMotionCache* cache, const int (*hint)[2][2],
                       uint64_t* partCosts, bool subPartitions, bool directSub) {
    partCosts[0] = partCosts[1] = kNoMotionCost;
    MacroBlockHeader& h = *mb->header;
    MbPredInfo& pi = *mb->predInfo;
    const bool b8x8 = h.mbTypeInClass == kBMbType8x8;
    if (b8x8)
        for (int i = 0; i < 4; ++i) h.subMbType[i] = 3;
    if (SetPredInfo(pi.direct8x8Inference, pi.chromaFormatIdc, &h, &pi) != 0) return kNoMotionCost;
    SyncContextLayout(mb);
    const int shape = ShapeOf(pi.interParts, b8x8);
    const int zero[1][2] = {{0, 0}};
    // Block `key` of the shape (its partition p) in one list, searched once.
    auto single = [&](int key, int p, int list) -> ListMotion {
        if (cache->searched[shape][key & 3][list]) return cache->entry[shape][key & 3][list];
        const int h16[1][2] = {{hint != nullptr ? (*hint)[list][0] : 0, hint != nullptr ? (*hint)[list][1] : 0}};
        const ListMotion m =
            SearchBList(mb, md, p, list, hint != nullptr ? h16 : zero, hint != nullptr ? 3 : kWideRange, hint == nullptr);
        cache->searched[shape][key & 3][list] = true;
        cache->entry[shape][key & 3][list] = m;
        return m;
    };
    const double motionLambda = std::sqrt(mb->modeLambda);
    uint64_t total = 0;
    if (!b8x8) {
        for (int p = 0; p < pi.interParts.numParts; ++p) {
            const uint8_t mode = pi.interParts.parts[p].predMode;
            ListMotion m[2];
            if (mode != kPredL1) m[0] = single(p, p, 0);
            if (mode != kPredL0) m[1] = single(p, p, 1);
            if ((mode != kPredL1 && m[0].cost == kNoMotionCost) || (mode != kPredL0 && m[1].cost == kNoMotionCost))
                return kNoMotionCost;
            const uint64_t cost = mode == kPredBi ? BiCost(mb, md, p, m[0], m[1], 0) : m[mode == kPredL1 ? 1 : 0].cost;
            if (p < 2) partCosts[p] = cost;
            total += cost;
            CommitBPartition(mb, p, mode, m[0], m[1]);
        }
        return total;
    }
    // B_8x8: each 8x8 block the cheapest of list 0, list 1 and both, direct (with
    // direct_8x8_inference) and, with subPartitions, 8x4, 4x8 and 4x4 from one list round that
    // list's 8x8 vector, within kMaxSubPartVectors vectors a macroblock (a bi-predictive
    // block's two counted) with one left for each block after it.
    int vectors = 0;
    for (int q = 0; q < 4; ++q) {
        h.subMbType[q] = 3;
        if (SetSubMbPredInfo(pi.direct8x8Inference, kMbClassB, h.subMbType, h.subPredMode, h.numSubParts,
                             &pi.interParts, q, 3) != 0)
            return kNoMotionCost;
        SyncContextLayout(mb);
        const int first = FirstPartOfQuadrant(h, q);
        const ListMotion m0 = single(q, first, 0), m1 = single(q, first, 1);
        if (m0.cost == kNoMotionCost || m1.cost == kNoMotionCost) return kNoMotionCost;
        const int room = kMaxSubPartVectors - vectors - (3 - q);
        // The candidates: sub_mb_type, cost, vectors.
        struct Candidate {
            int type;
            uint64_t cost;
            int count;
        };
        Candidate best{1, m0.cost + static_cast<uint64_t>(motionLambda * kBSubMbTypeBits[1]), 1};
        auto offer = [&](int type, uint64_t cost, int count) {
            if (count <= room && cost < best.cost) best = Candidate{type, cost, count};
        };
        offer(2, m1.cost + static_cast<uint64_t>(motionLambda * kBSubMbTypeBits[2]), 1);
        if (room >= 2) offer(3, BiCost(mb, md, first, m0, m1, kBSubMbTypeBits[3]), 2);
        DirectMotion direct;
        if (directSub) {
            h.subMbType[q] = 0;
            if (SetSubMbPredInfo(1, kMbClassB, h.subMbType, h.subPredMode, h.numSubParts, &pi.interParts, q, 3) == 0 &&
                DeriveDirectPartition(mb, first, &direct) &&
                (direct.mode == kPredL1 || RowsWithinWindow(mb, (q >> 1) * 8, 8, direct.mv[0][1])) &&
                (direct.mode == kPredL0 || RowsWithinWindow(mb, (q >> 1) * 8, 8, direct.mv[1][1]))) {
                SyncContextLayout(mb);
                const int bx = (q & 1) * 8, by = (q >> 1) * 8;
                offer(0, PredictionSad(mb, md, bx, by, direct) + static_cast<uint64_t>(motionLambda * 1),
                      direct.mode == kPredBi ? 2 : 1);
            }
        }
        // Sub-8x8 blocks from one list: the shape's sub_mb_type, its ue(v) length.
        static constexpr struct {
            int type[2];
            uint32_t bits[2];
        } kSubShapes[3] = {{{4, 6}, {5, 5}}, {{5, 7}, {5, 7}}, {{10, 11}, {7, 7}}};
        auto searchSub = [&](int list, int shape, bool commit) {
            const ListMotion& m = list == 0 ? m0 : m1;
            h.subMbType[q] = kSubShapes[shape].type[list];
            if (SetSubMbPredInfo(0, kMbClassB, h.subMbType, h.subPredMode, h.numSubParts, &pi.interParts, q, 3) != 0)
                return kNoMotionCost;
            SyncContextLayout(mb);
            const int count = h.numSubParts[q];
            uint64_t cost = static_cast<uint64_t>(motionLambda * kSubShapes[shape].bits[list]);
            for (int k = 0; k < count && (commit || cost < best.cost); ++k) {
                PartSearch ps = MakePartSearch(mb, md, first + k, list, m.ref, 0);
                BiPartSrcDescriptor& part = pi.interParts.parts[first + k];
                (list == 0 ? part.refIdxL0 : part.refIdxL1) = static_cast<uint8_t>(m.ref);
                int16_t mvp[4] = {0, 0, 0, 0};
                MoVecDecoGetMvp(mb, first + k, mvp);
                ps.mvp[0] = mvp[2 * list];
                ps.mvp[1] = mvp[2 * list + 1];
                const int centres[2][2] = {{m.mv[0], m.mv[1]}, {mvp[2 * list], mvp[2 * list + 1]}};
                ListMotion found = m;
                cost += ps.Search(centres, 2, 2, &found.mv[0], &found.mv[1]);
                CommitBPartition(mb, first + k, list == 0 ? kPredL0 : kPredL1, found, found);
            }
            return cost;
        };
        if (subPartitions)
            for (int list = 0; list < 2; ++list)
                for (int shape = 0; shape < 3; ++shape) {
                    const int count = shape == 2 ? 4 : 2;
                    if (count > room) continue;
                    const uint64_t cost = searchSub(list, shape, false);
                    if (cost != kNoMotionCost) offer(kSubShapes[shape].type[list], cost, count);
                }
        // The chosen sub-macroblock laid out again and settled.
        h.subMbType[q] = best.type;
        if (best.type >= 4) {
            const int list = best.type == 4 || best.type == 5 || best.type == 10 ? 0 : 1;
            const int shape = best.type == 4 || best.type == 6 ? 0 : best.type == 5 || best.type == 7 ? 1 : 2;
            searchSub(list, shape, true);
        } else {
            if (SetSubMbPredInfo(pi.direct8x8Inference, kMbClassB, h.subMbType, h.subPredMode, h.numSubParts,
                                 &pi.interParts, q, 3) != 0)
                return kNoMotionCost;
            SyncContextLayout(mb);
            if (best.type == 0) {
                // The derived vectors in the context, for the blocks after it; the partition
                // stays direct for the writer.
                if (!DeriveDirectPartition(mb, first, &direct)) return kNoMotionCost;
                MotionVectors mv{{direct.mv[0][0], direct.mv[0][1]}, {direct.mv[1][0], direct.mv[1][1]}};
                MbCtxMvRefIdxLEUnitUpdate(mb, &mv, direct.mode, direct.ref[0], direct.ref[1], static_cast<unsigned>(first));
            } else {
                CommitBPartition(mb, first, pi.interParts.parts[first].predMode, m0, m1);
            }
        }
        // Later blocks keep reference and mode until searched.
        for (int p = first + h.numSubParts[q]; p < pi.interParts.numParts; ++p)
            pi.interParts.parts[p].refIdxL0 = pi.interParts.parts[p].refIdxL1 = 0;
        vectors += best.count;
        total += best.cost;
    }
    return total;
}

// The B types' promising flags and costs by shape (16x16, 16x8, 8x16), mode (list 0, list
// 1, bi-predictive) and partition: a list whose single-list cost is 6400 or more, or more than
// twice the other list's, is not promising after the shape's list-1 type; a bi-predictive
// partition is promising while both lists are, its cost below 12800 (16x16) or 6400 and
// within 10/12 of the cheaper list.
int BModeIndex(uint8_t predMode) { return predMode == kPredL0 ? 0 : predMode == kPredL1 ? 1 : 2; }

struct BPromisingFlags {
    bool F[3][3][2];
    uint64_t C[3][3][2];
    BPromisingFlags() {
        for (auto& a : F)
            for (auto& b : a) b[0] = b[1] = true;
        for (auto& a : C)
            for (auto& b : a) b[0] = b[1] = 0xFFFFFFFFu;
    }
    void Note(uint8_t type, int shape, const InterMbParts& ip, const uint64_t* partCosts) {
        static constexpr uint64_t kFailedCost[3] = {12800, 6400, 6400};
        const bool bi = type == 3 || type == 20 || type == 21;
        const bool single = type == 1 || type == 2 || (type >= 4 && type <= 7);
        for (int q = 0; q < ip.numParts && q < 2; ++q) {
            const uint64_t cost = partCosts[q];
            if (single) {
                const int m = BModeIndex(ip.parts[q].predMode);
                C[shape][m][q] = cost;
                if (cost == kNoMotionCost) F[shape][m][q] = false;
            } else if (bi) {
                F[shape][2][q] = false;
                C[shape][2][q] = cost;
                if (F[shape][0][q] && F[shape][1][q] && cost < kFailedCost[shape])
                    F[shape][2][q] = cost * 12 / 10 <= std::min(C[shape][0][q], C[shape][1][q]);
            }
        }
        if (type == 6 || type == 7)
            for (int q = 0; q < 2; ++q) {
                const uint64_t l0 = C[shape][0][q], l1 = C[shape][1][q];
                F[shape][0][q] = F[shape][0][q] && l0 < 6400 && l0 <= 2 * l1;
                F[shape][1][q] = F[shape][1][q] && l1 < 6400 && l1 <= 2 * l0;
            }
    }
};

// The motion-searched P or B records from the first searched one: each searched (the P
// sub-8x8 record deferred when the strategy asks for it), the cheapest n by motion cost kept
// and pruned, those trial-coded in record order and offered to consider; the deferred record
// searched and trial-coded when the plain 8x8 record came first or second.
template <bool kB, typename Consider>
int DecideInterRdOpt(MacroBlock* mb, ModeDecision* md, int qp, double lambda, bool chroma, unsigned skipRun,
                     Consider&& consider) {
    MbMode* const modes = kB ? md->bModes : md->pModes;
    const int32_t count = kB ? md->bCount : md->pCount;
    const int32_t first = kB ? md->bFirstSearchedIndex : md->pFirstSearchedIndex;
    if (first < 0 || first >= count) return 0;
    const bool defer8x8 = !kB && md->sub8x8Strategy == 4 && !md->pNoSub8x8 && md->p8x8Allowed &&
                          md->p8x8AllIndex != kNoModeIndex && md->p8x8Index != kNoModeIndex;
    const bool isReference = mb->currFrame->referenceFlag != 0;
    uint32_t n = md->rdCandidateCount > 0 ? static_cast<uint32_t>(md->rdCandidateCount) : 0;
    if (!isReference && n > 1) --n;
    n = std::min<uint32_t>({n, static_cast<uint32_t>(count - first), kRdCandidateSlots});
    for (int i = 0; i < kRdCandidateSlots; ++i) md->rdCandIndex[i] = md->rdCandCost[i] = 0xFFFFFFFFu;
    auto prepare = [&](int32_t k) {
        MbMode* r = &modes[k];
        PrepareInterRecord(r, mb, qp, lambda, kB ? kMbClassB : kMbClassP, r->builtType, r->builtTransform8x8);
        UseMode(r, mb);
        return r;
    };
    auto subPartitionsOf = [&](int32_t k) {
        if (kB) return !md->bNoSub8x8 && !modes[k].builtTransform8x8;
        return !md->pNoSub8x8 && !modes[k].builtTransform8x8 && k != md->p8x8AllIndex;
    };
    // A record of a type searched before under the other transform size takes its motion.
    constexpr int kTypes = 23;
    int32_t searchedOfType[kTypes];
    uint64_t motionOfType[kTypes];
    for (int t = 0; t < kTypes; ++t) {
        searchedOfType[t] = -1;
        motionOfType[t] = kNoMotionCost;
    }
    bool have16x16 = false;
    int hint[1][2] = {{0, 0}};
    int hintB[2][2] = {{0, 0}, {0, 0}};
    BMotionCache bCache{};
    BPromisingFlags promisingFlags;
    for (int32_t k = first; k < count && n > 0; ++k) {
        if (defer8x8 && k == md->p8x8Index) continue;
        if (kB && k == md->b8x8AllIndex) continue;  // B_8x8 is searched without sub-8x8 blocks: the same record
        MbMode* r = prepare(k);
        const uint8_t type = kB ? std::min<uint8_t>(r->builtType, kTypes - 1) : r->builtType & 3;
        const int32_t sibling = searchedOfType[type];
        uint64_t motion;
        if (sibling >= 0 && subPartitionsOf(sibling) == subPartitionsOf(k)) {
            const MbMode& s = modes[sibling];
            std::memcpy(r->header.subMbType, s.header.subMbType, sizeof r->header.subMbType);
            std::memcpy(r->header.subPredMode, s.header.subPredMode, sizeof r->header.subPredMode);
            std::memcpy(r->header.numSubParts, s.header.numSubParts, sizeof r->header.numSubParts);
            r->predInfo.interParts = s.predInfo.interParts;
            std::memcpy(r->parts, s.parts, sizeof r->parts);
            motion = motionOfType[type];
        } else if (kB) {
            // Without CABAC the mixed types are searched only where their single-list and
            // bi-predictive parts looked promising in the types before them.
            const InterMbParts& ip = r->predInfo.interParts;
            const bool flagged = !mb->isCabac && type != kBMbType8x8 && ip.numParts >= 1 && ip.numParts <= 2;
            const int shape = flagged ? ShapeOf(ip, false) : 0;
            if (flagged) {
                bool promising = true;
                for (int q = 0; q < ip.numParts; ++q) {
                    const uint8_t pm = ip.parts[q].predMode;
                    promising = promising && promisingFlags.F[shape][BModeIndex(pm)][q] &&
                                static_cast<int32_t>(pm) != md->bExcludedPredMode;
                }
                if (!promising) continue;
            }
            uint64_t partCosts[2];
            motion = SearchBRecord(mb, md, &bCache, have16x16 && type > 3 ? &hintB : nullptr, partCosts,
                                   type == kBMbType8x8 && subPartitionsOf(k), r->predInfo.direct8x8Inference != 0);
            searchedOfType[type] = k;
            motionOfType[type] = motion;
            if (flagged) promisingFlags.Note(type, shape, ip, partCosts);
            if (!have16x16 && bCache.searched[0][0][0] && bCache.searched[0][0][1] &&
                bCache.entry[0][0][0].cost != kNoMotionCost && bCache.entry[0][0][1].cost != kNoMotionCost) {
                have16x16 = true;
                for (int l = 0; l < 2; ++l)
                    for (int c = 0; c < 2; ++c) hintB[l][c] = bCache.entry[0][0][l].mv[c];
            }
        } else {
            motion = SearchInterRecord(mb, md, subPartitionsOf(k), have16x16 && type != 0 ? hint : nullptr);
            searchedOfType[type] = k;
            motionOfType[type] = motion;
            if (type == 0 && motion != kNoMotionCost) {
                have16x16 = true;
                hint[0][0] = r->parts[0].mvL0[0];
                hint[0][1] = r->parts[0].mvL0[1];
            }
        }
        if (motion == kNoMotionCost) continue;
        // The level's limit on how far the vectors of small partitions spread.
        if (!moest::CheckForMaxSubMbRectSize(mb, md->profileIdc, md->levelIdc, md->maxSubMbRectSize)) continue;
        const uint32_t cost = static_cast<uint32_t>(std::min<uint64_t>(motion, 0xFFFFFFFEu));
        uint32_t at = 0;
        while (at < n && md->rdCandCost[at] <= cost) ++at;
        if (at == n) continue;
        for (uint32_t j = n - 1; j > at; --j) {
            md->rdCandCost[j] = md->rdCandCost[j - 1];
            md->rdCandIndex[j] = md->rdCandIndex[j - 1];
        }
        md->rdCandCost[at] = cost;
        md->rdCandIndex[at] = static_cast<uint32_t>(k);
    }
    ReduceRDCandidates(md->rdCandCost, md->rdCandIndex, isReference ? 1u : 0u, n);
    int32_t bestIdx = -1, secondIdx = -1;
    RdCost best = kMaxRdCost, second = kMaxRdCost;
    auto trial = [&](int32_t k) {
        MbMode* r = &modes[k];
        RdCost cost;
        const int status = TrialInterRecord(mb, md, r, chroma, skipRun, &cost);
        if (status == kOutsideWindow) return 0;
        if (status != 0) return status;
        if (bestIdx < 0 || isSmallerRdCost(cost, best)) {
            secondIdx = bestIdx;
            second = best;
            bestIdx = k;
            best = cost;
        } else if (secondIdx < 0 || isSmallerRdCost(cost, second)) {
            secondIdx = k;
            second = cost;
        }
        consider(r, cost);
        return 0;
    };
    for (int32_t k = first; k < count; ++k) {
        bool listed = false;
        for (uint32_t j = 0; j < n; ++j) listed = listed || (md->rdCandCost[j] != 0xFFFFFFFFu && md->rdCandIndex[j] == static_cast<uint32_t>(k));
        if (!listed) continue;
        if (const int status = trial(k)) return status;
    }
    if (defer8x8 && (bestIdx == md->p8x8AllIndex || secondIdx == md->p8x8AllIndex)) {
        prepare(md->p8x8Index);
        if (SearchInterRecord(mb, md, true, have16x16 ? hint : nullptr) != kNoMotionCost)
            if (const int status = trial(md->p8x8Index)) return status;
    }
    return 0;
}


// The decision's outcome in the picture's macroblock analysis, for later neighbours' gates.
void NoteDecision(MacroBlock* mb, const MbMode* winner, const RdCost& intra, const RdCost& inter) {
    FrameMotionAnalysis& fa = mb->currFrame->motionAnalysis;
    if (fa.mbAnalysis == nullptr || mb->currMbAddr >= fa.numMbs) return;
    fa.UpdateModeDecision(mb->currMbAddr, winner->header.mbClass, winner->header.mbTypeInClass, intra, inter);
}

// The available neighbours' addresses in the order left, top, top-right, top-left; the count.
int NeighbourAddresses(const MacroBlock* mb, uint32_t* out) {
    const uint32_t a = mb->currMbAddr, w = mb->picWidthInMbs;
    int n = 0;
    if (mb->ctxA != nullptr) out[n++] = a - 1;
    if (mb->ctxB != nullptr) out[n++] = a - w;
    if (mb->ctxC != nullptr) out[n++] = a - w + 1;
    if (mb->ctxD != nullptr) out[n++] = a - w - 1;
    return n;
}

bool SameVector(const moest::MotionVectors& p, const moest::MotionVectors& q) { return p.x == q.x && p.y == q.y; }

// Early skip: a skip that was the best so far is taken without the motion search when a
// neighbour coded as skip has the same coarse motion, a like activity and an inter cost
// the skip's is at most 9 % above; large: the skip's distortion passes twice the largest of
// the neighbours' and 25 lambda.
void EarlySkip(const MacroBlock* mb, const FrameMotionAnalysis* fa, const RdCost& skip, bool bSlice, bool* earlySkip,
               bool* large) {
    *earlySkip = *large = false;
    const uint32_t a = mb->currMbAddr;
    if (!fa->Valid(a)) return;
    const MoEstMotion16x16& own = fa->motion16x16[a];
    const uint16_t* activity = mb->currFrame->visualActivity.activity;
    const int64_t act = activity != nullptr ? activity[a] : 0;
    uint32_t nbs[4];
    const int count = NeighbourAddresses(mb, nbs);
    int64_t maxDist = -1;
    bool confirmed = false;
    for (int i = 0; i < count; ++i) {
        const uint32_t n = nbs[i];
        if (n >= fa->numMbs) continue;
        const MbAnalysis& nb = fa->mbAnalysis[n];
        if (nb.isInter && nb.rdCostSecond.distortion != 0xFFFFFFFFu)
            maxDist = std::max<int64_t>(maxDist, nb.rdCostSecond.distortion);
        if (confirmed || !nb.isSkipped || !fa->Valid(n)) continue;
        const MoEstMotion16x16& other = fa->motion16x16[n];
        if (own.refIdx[0] == kRefIdxNone || own.refIdx[0] != other.refIdx[0] || !SameVector(own.mv[0], other.mv[0]))
            continue;
        if (bSlice && own.refIdx[1] != kRefIdxNone && own.refIdx[1] == other.refIdx[1] && !SameVector(own.mv[1], other.mv[1]))
            continue;
        const int64_t nbAct = activity != nullptr ? activity[n] : 0;
        if ((act > nbAct ? act - nbAct : nbAct - act) * 100 / (act + 1) > 54) continue;
        const int64_t nbCost = nb.rdCostSecond.cost;
        if ((static_cast<int64_t>(skip.cost) - nbCost) * 100 / (nbCost + 1) > 9) continue;
        confirmed = true;
    }
    *large = maxDist >= 0 && skip.distortion > 2 * maxDist &&
             static_cast<int64_t>(skip.distortion) > 25 * static_cast<int64_t>(mb->modeLambda);
    *earlySkip = confirmed && !*large;
}

// The intra gate: a neighbour coded inter whose coarse vector of reference 0 in a list lies
// within 15 quarter samples of this macroblock's, at a cost within 44 % of its, closes it.
// With the variance test, a macroblock with an 8x8 block of variance below 3 stays open.
bool IntraGateCloses(const MacroBlock* mb, const FrameMotionAnalysis* fa, bool varianceTest) {
    const uint32_t a = mb->currMbAddr;
    if (varianceTest) {
        const uint32_t* v = mb->currFrame->visualActivity.variances8x8;
        if (v != nullptr)
            for (int k = 0; k < 4; ++k)
                if (v[4 * a + static_cast<uint32_t>(k)] < 3) return false;
    }
    if (!fa->Valid(a)) return false;
    const MoEstMotion16x16& own = fa->motion16x16[a];
    uint32_t nbs[4];
    const int count = NeighbourAddresses(mb, nbs);
    for (int i = 0; i < count; ++i) {
        const uint32_t n = nbs[i];
        if (n >= fa->numMbs || !fa->mbAnalysis[n].isInter || !fa->Valid(n)) continue;
        const MoEstMotion16x16& other = fa->motion16x16[n];
        for (int l = 0; l < 2; ++l) {
            if (own.refIdx[l] != 0 || other.refIdx[l] != 0) continue;
            if (std::abs(own.mv[l].x - other.mv[l].x) > 15 || std::abs(own.mv[l].y - other.mv[l].y) > 15) continue;
            const int64_t c = own.costs[l].cost, d = other.costs[l].cost;
            if ((c > d ? c - d : d - c) * 100 / (c + 1) <= 44) return true;
        }
    }
    return false;
}


// The fast intra decision: the records the macroblock's class leaves (intra method 1), the
// Intra_16x16 modes by their estimated cost, Intra_8x8 and Intra_4x4 by the fast drivers
// within the best cost so far (left out in flat macroblocks with skipNxNWhenFlat); the
// strictly cheapest record, its costs estimated. With nothing left, the DC record.
MbMode* DecideIntraMbModeFast(MacroBlock* mb, ModeDecision* md, int qp, double lambda, uint8_t chromaMode, bool top,
                              bool left, bool topLeft, int32_t intra16x16Records, MbMode** dcRecord) {
    bool usable[kIntraModeSlots] = {};
    const bool has8x8 = md->transform8x8 && !md->intra4x4Only && !md->intra16x16Only;
    for (int32_t k = 0; k < md->intraCount && k < kIntraModeSlots; ++k) {
        if (k < intra16x16Records) {
            usable[k] = !((k == 0 && !top) || (k == 1 && !left) || (k == 3 && !(top && left && topLeft)));
        } else {
            const bool t8 = has8x8 && k == intra16x16Records;
            usable[k] = !md->intra16x16Only && (!t8 || mb->transform8x8Mode);
        }
    }
    // The class pre-filter (records 0-3 the Intra_16x16 modes, 4 the first NxN record).
    const uint32_t a = mb->currMbAddr;
    const MacroBlockClassFrame* classes = md->classFrame;
    if (md->intraDecisionMethod != 2 && classes != nullptr && intra16x16Records == 4 &&
        a < classes->columns * classes->rows) {
        IntraClassPreFilter(classes->classes[a].mbClass, usable);
    }
    bool flat = false;
    if (md->skipNxNWhenFlat) {
        const uint32_t* v = mb->currFrame->visualActivity.variances8x8;
        flat = v != nullptr && v[4 * a] < 4 && v[4 * a + 1] < 4 && v[4 * a + 2] < 4 && v[4 * a + 3] < 4;
    }
    MbMode* best = nullptr;
    RdCost bestCost = kMaxRdCost;
    for (int32_t k = 0; k < md->intraCount && k < kIntraModeSlots; ++k) {
        if (!usable[k]) continue;
        MbMode* r = &md->intraModes[k];
        if (k < intra16x16Records) {
            PrepareIntraRecord(r, mb, qp, lambda, chromaMode, 1, 0);
            UseMode(r, mb);
            Intra16x16Trial(mb, r, static_cast<int>(k), top, left, qp);
            r->rdCost = EstResiBitsAndCalRdCost_Intra16x16(lambda, &r->luma);
            if (k == kIntra16x16Dc) *dcRecord = r;
        } else {
            if (md->intra16x16Only || flat) continue;
            const uint8_t t8 = has8x8 && k == intra16x16Records ? 1 : 0;
            PrepareIntraRecord(r, mb, qp, lambda, chromaMode, 0, t8);
            UseMode(r, mb);
            RdCost budget = bestCost;
            if (t8) {
                Intra8x8ModeDecision_Fast(&budget, mb, md, 0, r);
            } else {
                Intra4x4ModeDecision_Fast(&budget, mb, md, 0, r);
            }
            RestoreSource(mb, md);
            CopyNxNLevels(r);
            r->header.mbTypeInClass = 0;
            r->header.transformSize8x8 = t8;
        }
        if (best == nullptr || isSmallerRdCost(r->rdCost, bestCost)) {
            best = r;
            bestCost = r->rdCost;
        }
    }
    if (best == nullptr) {
        // The pre-filter and the flat rule left nothing: Intra_16x16 DC, always available.
        best = intra16x16Records > 2 ? &md->intraModes[kIntra16x16Dc] : &md->intraModes[0];
        PrepareIntraRecord(best, mb, qp, lambda, chromaMode, 1, 0);
        UseMode(best, mb);
        Intra16x16Trial(mb, best, kIntra16x16Dc, top, left, qp);
        best->rdCost = EstResiBitsAndCalRdCost_Intra16x16(lambda, &best->luma);
        *dcRecord = best;
    }
    return best;
}
}  // namespace

void IntraClassPreFilter(uint8_t mbClass, bool* usable) {
    auto drop = [&](std::initializer_list<int> ks) {
        for (int k : ks) usable[k] = false;
    };
    switch (mbClass) {
        case kClassFlat: drop({0, 1, 3, 4}); break;
        case kClassHorizontal: if (usable[1]) drop({0, 2, 3, 4}); break;
        case kClassVertical: if (usable[0]) drop({1, 2, 3, 4}); break;
        case kClassOtherTexture: if (usable[3] || usable[4]) drop({0, 1, 2}); break;
        case kClassOrdinary: drop({4}); break;
        case kClassHighVariance: if (usable[4]) drop({0, 1, 2, 3}); break;
        default: break;
    }
}

void ReduceRDCandidates(uint32_t* costs, uint32_t* indexes, unsigned isReference, unsigned n) {
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    if (n < 2 || costs[0] == kNone || costs[1] == kNone) return;
    const uint32_t f = isReference ? 5u : 10u, c0 = costs[0];
    unsigned from = n;
    if (c0 < f * (costs[1] - c0)) {
        from = 1;
    } else {
        for (unsigned i = 2; i < n; ++i)
            if (c0 < f * (costs[i] - c0)) {
                from = i;
                break;
            }
    }
    for (unsigned i = from; i < n; ++i) costs[i] = indexes[i] = kNone;
}

double ModeDecisionLambda(int qp) {
    return Clipaccuracy(std::pow(2.0, (qp - 12) / 3.0)) * static_cast<double>(0.68f);
}

double MacroblockLambda(int qp, bool reference, uint32_t activity, uint32_t cap) {
    double lambda = ModeDecisionLambda(qp);
    if (!reference && activity > 0) {
        const double f = std::clamp(Clipaccuracy((qp - 12) / 6.0), 2.0, 4.0);
        lambda = Clipaccuracy(f * lambda);
    }
    return std::min(lambda, static_cast<double>(cap));
}

int FinishIntraMb(MacroBlock* mb, ModeDecision* /*md*/) {
    return MbCompIntraCached(mb);
}

int DecideMbMode(MacroBlock* mb, ModeDecision* md, int qp, unsigned skipRun) {
    const uint16_t* activities = mb->currFrame->visualActivity.activity;
    const uint32_t activity =
        activities != nullptr && mb->currMbAddr < mb->currFrame->visualActivity.count ? activities[mb->currMbAddr] : 0;
    const double lambda = MacroblockLambda(qp, mb->currFrame->referenceFlag != 0, activity, md->lambdaCap);
    mb->modeLambda = lambda;
    if (md->intraCount <= 0) return -50;
    const bool chroma = md->intraModes[0].predInfo.chromaFormatIdc != 0;
    const uint8_t mask = IntraNeighbourMask(mb, md->constrainedIntraPred);
    const bool left = (mask & kNbLeft) != 0, top = (mask & kNbTop) != 0, topLeft = (mask & kNbTopLeft) != 0;
    const unsigned interSlice = mb->sliceType % 5 == 0 || mb->sliceType % 5 == 1;

    // The chroma mode every intra candidate shares.
    uint8_t chromaMode = 0;
    if (chroma) {
        const FramePixels& px = mb->currFrame->pixels;
        const uint8_t* c = px.chromaOrigin + static_cast<ptrdiff_t>(mb->mbY) * 8 * px.chromaStride + mb->mbX * 16;
        int best = 0;
        chromaMode = static_cast<uint8_t>(MyIntraPredFwdGetBestIntraChromaPredModeUV(
            c, px.chromaStride, c, px.chromaStride, top, left, topLeft && top && left,
            md->chromaPossibilities.slots, &best));
    }

    const bool pSlice = mb->sliceType % 5 == 0, bSlice = mb->sliceType % 5 == 1;
    const uint32_t a = mb->currMbAddr;
    // The inter and intra winners, each the first of the least cost among its kind.
    MbMode* interWinner = nullptr;
    MbMode* intraWinner = nullptr;
    RdCost interCost = kMaxRdCost, intraCost = kMaxRdCost;
    int status = 0;
    auto consider = [&](MbMode* r, const RdCost& cost) {
        const bool intra = r->header.mbClass == kMbClassI;
        MbMode*& w = intra ? intraWinner : interWinner;
        RdCost& c = intra ? intraCost : interCost;
        if (w == nullptr || isSmallerRdCost(cost, c)) {
            w = r;
            c = cost;
        }
    };
    FrameMotionAnalysis* fa = md->coarseMotion ? &mb->currFrame->motionAnalysis : nullptr;
    if (fa != nullptr && (fa->motion16x16 == nullptr || fa->mbAnalysis == nullptr || a >= fa->numMbs)) fa = nullptr;
    const bool refsOk = mb->refLists != nullptr && mb->numRefL0 > 0 && (!bSlice || mb->numRefL1 > 0);
    // Intra refresh forces intra coding of its macroblocks in P slices.
    bool refreshed = false;
    if (pSlice && md->refreshMode != 0) {
        if (md->refreshMode == 1) {
            refreshed = a == md->refreshAddress;
        } else if (md->refreshMode == 3) {
            refreshed = a == md->refreshAddress || a == md->refreshAddress + md->refreshHalf;
        } else {
            for (uint32_t k = 0; k < md->refreshCount && !refreshed; ++k) refreshed = md->refreshList[k] == a;
        }
    }
    const bool interAllowed = (pSlice || bSlice) && !md->intraOnly && !refreshed && refsOk;
    bool tryInter = interAllowed, tryIntra = true;
    if (interAllowed) {
        const bool interOnly = pSlice ? md->pInterOnly != 0 : md->bInterOnly != 0;
        if (interOnly || md->skipOnlySlice) tryIntra = false;
        // The coarse-motion gate, lifted by the inter-only switches: a macroblock the coarse
        // analysis found no motion for is not searched.
        if (!interOnly && fa != nullptr && !fa->Valid(a)) tryInter = false;
    }
    if (tryInter) {
        MbMode* skipRecord = nullptr;
        MbMode* directRecord = nullptr;
        RdCost skipCost = kMaxRdCost, directCost = kMaxRdCost;
        if (pSlice && md->pSkipIndex != kNoModeIndex && md->pSkipAllowed) {
            // P slices: the skip, then every shape's motion search, the cheapest by motion
            // cost trial-coded.
            MbMode* r = &md->pModes[md->pSkipIndex];
            PrepareInterRecord(r, mb, qp, lambda, kMbClassPSkip, 0, 0);
            status = CostSkip(mb, md, r, chroma, skipRun, &skipCost);
            if (status == 0) {
                skipRecord = r;
                consider(r, skipCost);
            } else if (status == kOutsideWindow) {
                status = 0;
            }
        } else if (bSlice) {
            // B slices: B_Direct_16x16 and B_Skip, then every B type's motion search.
            const bool skipAllowed = md->bSkipAllowed && md->bSkipIndex != kNoModeIndex;
            bool skipTried = skipAllowed;
            if (!md->skipOnlySlice && md->bDirectAllowed && md->bDirectIndex != kNoModeIndex) {
                MbMode* r = &md->bModes[md->bDirectIndex];
                PrepareInterRecord(r, mb, qp, lambda, kMbClassB, 0, r->builtTransform8x8);
                status = SetPredInfo(r->predInfo.direct8x8Inference, r->predInfo.chromaFormatIdc, &r->header, &r->predInfo);
                if (status == 0) status = TrialInterRecord(mb, md, r, chroma, skipRun, &directCost);
                // Motion leaving the vertical reference window: neither direct nor the skip
                // (the same motion).
                if (status == kOutsideWindow) {
                    status = 0;
                    skipTried = false;
                } else if (status == 0) {
                    // Residual in every 8x8 luma block: the skip (the same prediction without
                    // one) cannot win. In none: the skip is the same prediction with fewer
                    // bits, so direct stays out of the race when the skip is tried.
                    const uint8_t luma = r->header.lumaCoded & 0xF;
                    if (luma == 0xF) skipTried = false;
                    if (luma != 0 || !skipAllowed) {
                        directRecord = r;
                        consider(r, directCost);
                    }
                }
            }
            if (status == 0 && skipTried) {
                MbMode* r = &md->bModes[md->bSkipIndex];
                PrepareInterRecord(r, mb, qp, lambda, kMbClassBSkip, 0, 0);
                status = SetPredInfo(r->predInfo.direct8x8Inference, r->predInfo.chromaFormatIdc, &r->header, &r->predInfo);
                if (status == 0) status = CostSkip(mb, md, r, chroma, skipRun, &skipCost);
                if (status == 0) {
                    skipRecord = r;
                    consider(r, skipCost);
                } else if (status == kOutsideWindow) {
                    status = 0;
                }
            }
        }
        bool earlySkip = false, large = false;
        if (status == 0 && !md->skipOnlySlice && md->earlySkipMode == 2 && skipRecord != nullptr &&
            interWinner == skipRecord && fa != nullptr)
            EarlySkip(mb, fa, skipCost, bSlice, &earlySkip, &large);
        if (md->dropLargeSkip == 1 && large) {
            // The skip is out of the race: the search starts from its rival.
            interWinner = directRecord;
            interCost = directRecord != nullptr ? directCost : kMaxRdCost;
        } else if (earlySkip) {
            tryIntra = false;
        }
        if (status == 0 && !md->skipOnlySlice && !earlySkip)
            status = pSlice ? DecideInterRdOpt<false>(mb, md, qp, lambda, chroma, skipRun, consider)
                            : DecideInterRdOpt<true>(mb, md, qp, lambda, chroma, skipRun, consider);
        if (md->skipOnlySlice && interWinner != nullptr) {
            UseMode(interWinner, mb);
            md->chosenMode = interWinner;
            NoteDecision(mb, interWinner, kMaxRdCost, interCost);
            return status;
        }
    }
    // The intra gate: intra is not tried where a neighbour coded inter moves as this
    // macroblock does at a like cost.
    if (tryIntra && interAllowed && fa != nullptr && (md->intraSkipHeuristic == 2 || md->intraSkipHeuristic == 3))
        tryIntra = !IntraGateCloses(mb, fa, md->intraSkipHeuristic == 3);
    MbMode* dcRecord = nullptr;
    // The intra records: the four Intra_16x16 modes first (unless only NxN is built), then
    // Intra_8x8 and Intra_4x4 (their headers change as they are coded, their places do not).
    const int32_t intra16x16Records = !md->intra4x4Only && !md->intra8x8Only ? 4 : 0;
    const bool fastIntra = md->intraDecisionMethod == 1 || md->intraDecisionMethod == 2;
    if (tryIntra && fastIntra && status == 0) {
        MbMode* r = DecideIntraMbModeFast(mb, md, qp, lambda, chromaMode, top, left, topLeft, intra16x16Records, &dcRecord);
        RdCost cost = r->rdCost;
        if (md->trialCoding) status = CostIntraRecord(mb, md, r, chroma, !interSlice, skipRun, &cost);
        if (status == 0) consider(r, cost);
    }
    for (int32_t k = 0; k < md->intraCount && status == 0 && tryIntra && !fastIntra; ++k) {
        MbMode* r = &md->intraModes[k];
        if (k < intra16x16Records) {
            const int mode = static_cast<int>(k);
            // Vertical needs the top, horizontal the left, plane all three.
            if ((mode == 0 && !top) || (mode == 1 && !left) || (mode == 3 && !(top && left && topLeft))) continue;
            PrepareIntraRecord(r, mb, qp, lambda, chromaMode, 1, 0);
            UseMode(r, mb);
            Intra16x16Trial(mb, r, mode, top, left, qp);
            if (mode == kIntra16x16Dc) dcRecord = r;
        } else {
            if (md->intra16x16Only) continue;
            const bool has8x8 = md->transform8x8 && !md->intra4x4Only && !md->intra16x16Only;
            const uint8_t t8 = has8x8 && k == intra16x16Records ? 1 : 0;
            if (t8 && !mb->transform8x8Mode) continue;
            PrepareIntraRecord(r, mb, qp, lambda, chromaMode, 0, t8);
            UseMode(r, mb);
            if (t8) {
                Intra8x8ModeDecision_RdOpt(mb, md, 0, r);
            } else {
                Intra4x4ModeDecision_RdOpt(mb, md, 0, r);
            }
            RestoreSource(mb, md);
            CopyNxNLevels(r);
            r->header.mbTypeInClass = 0;
            r->header.transformSize8x8 = t8;
        }
        RdCost cost;
        status = CostIntraRecord(mb, md, r, chroma, !interSlice, skipRun, &cost);
        if (status == 0) consider(r, cost);
    }
    // Intra wins only when cheaper by the weighted costs; inter wins ties.
    auto weighted = [](RdCost c, uint8_t w) {
        c.cost = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(c.cost) * w, 0xFFFFFFFFu));
        return c;
    };
    MbMode* winner = interWinner;
    if (intraWinner != nullptr &&
        (interWinner == nullptr ||
         isSmallerRdCost(weighted(intraCost, md->intraCostWeight), weighted(interCost, md->interCostWeight))))
        winner = intraWinner;
    if (winner == nullptr) {
        // No candidate obtained a cost: Intra_16x16 DC, which every macroblock may use.
        MbMode* r = dcRecord != nullptr ? dcRecord : intra16x16Records > 2 ? &md->intraModes[2] : &md->intraModes[0];
        PrepareIntraRecord(r, mb, qp, lambda, chroma ? 0 : chromaMode, 1, 0);
        UseMode(r, mb);
        Intra16x16Trial(mb, r, kIntra16x16Dc, top, left, qp);
        r->predInfo.intraChromaPredMode = 0;
        winner = r;
    }
    UseMode(winner, mb);
    md->chosenMode = winner;
    NoteDecision(mb, winner, intraCost, interCost);
    return status;
}

}  // namespace h264
