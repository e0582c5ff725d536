// The macroblock mode decision.
#include "codecs/h264/encoder/mb/mb_decision.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/encoder/mb/intra_decision.h"
#include "codecs/h264/encoder/mb/mb_encode.h"
#include "codecs/h264/encoder/mb/trial_coding.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/inter/mv_prediction.h"
#include "codecs/h264/motion/motion_costs.h"
#include "codecs/h264/motion/motion_sad.h"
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
                                                                 p.dcCoeffs, &p.blockCoeffs[0][0], 0, nullptr,
                                                                 fieldScan);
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
void PrepareInterRecord(MbMode* r, MacroBlock* mb, int qp, double lambda, uint8_t mbClass, uint8_t t8) {
    r->header.mbClass = mbClass;
    r->header.mbTypeInClass = 0;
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

// P_Skip: its vector predicted, its prediction the reconstruction, its bits the skip's.
int CostPSkip(MacroBlock* mb, ModeDecision* md, MbMode* r, bool chroma, unsigned skipRun, RdCost* cost) {
    UseMode(r, mb);
    int status = DecodeSkippedMacroBlockLayer(mb);
    if (status == 0) status = DecodeMotionVector(mb);
    if (status != 0) return status;
    InterpolationCacheCalculatePredictionThenAddResidual(mb, nullptr, nullptr, r->reconLuma, r->reconChroma);
    unsigned bits = 0;
    CalculateBitsUsedAndRevertBitstreamState_Skipped(mb, md, skipRun + 1, &bits);
    *cost = MakeRdCost(bits, BufferSsd(r->reconLuma, r->reconChroma, md, chroma), r->lambda);
    r->rdCost = *cost;
    return 0;
}

// P_L0_16x16: for each active reference the vector of the least SAD plus weighted vector and
// reference bits among whole samples round the predictor and round zero, refined to half and
// quarter samples; the best reference's then coded, reconstructed into the record and
// written for its bits.
int CostP16x16(MacroBlock* mb, ModeDecision* md, MbMode* r, bool chroma, unsigned skipRun, RdCost* cost) {
    UseMode(r, mb);
    MacroBlockHeader& h = *mb->header;
    MbPredInfo& pi = *mb->predInfo;
    int status = SetPredInfo(1, pi.chromaFormatIdc, &h, &pi);
    if (status != 0) return status;
    BiPartSrcDescriptor& part = pi.interParts.parts[0];
    part.refIdxL1 = kRefIdxNone;
    part.predMode = kPredL0;
    const double motionLambda = std::sqrt(r->lambda);
    const uint32_t refs = std::min<uint32_t>(mb->numRefL0, 16);
    // The bits of ref_idx_l0: te(v), one bit when two references are active.
    auto refBits = [&](uint32_t ref) {
        if (refs <= 1) return 0u;
        if (refs == 2) return 1u;
        return 2u * static_cast<uint32_t>(std::bit_width(ref + 1)) - 1u;
    };
    int bestRef = -1, bestX = 0, bestY = 0;
    int16_t bestMvp[2] = {0, 0};
    uint64_t best = ~uint64_t{0};
    for (uint32_t ref = 0; ref < refs; ++ref) {
        const Frame* refFrame = mb->refLists->refPicList0[ref];
        if (refFrame == nullptr) continue;
        part.refIdxL0 = static_cast<uint8_t>(ref);
        part.mvL0[0] = part.mvL0[1] = 0;
        int16_t mvp[4] = {0, 0, 0, 0};
        MoVecDecoGetMvp(mb, 0, mvp);
        auto costOf = [&](int mvx, int mvy) {
            alignas(16) uint8_t pred[256];
            const short v[2] = {static_cast<short>(mvx), static_cast<short>(mvy)};
            InterpolationCacheCalculateALumaPart(refFrame, v, mb->mbX, mb->mbY, 0, 0, moest::PartGeom{16, 16}, pred);
            const uint32_t sad = moest::CalSAD_vu8_16x16(md->srcLuma, pred);
            const uint32_t bits = moest::MvBits(mvx - mvp[0]) + moest::MvBits(mvy - mvp[1]) + refBits(ref);
            return static_cast<uint64_t>(sad) + static_cast<uint64_t>(motionLambda * bits);
        };
        // Vectors stay within the level's range and a little past the picture.
        const int maxX = 4 * (16 * static_cast<int>(mb->picWidthInMbs) - 16 * static_cast<int>(mb->mbX) + 16);
        const int minX = -4 * (16 * static_cast<int>(mb->mbX) + 32);
        auto clampX = [&](int v) { return std::clamp(v, std::max(minX, -2048), std::min(maxX, 2047)); };
        auto clampY = [](int v) { return std::clamp(v, -512, 511); };
        int refX = 0, refY = 0;
        uint64_t refBest = costOf(0, 0);
        const int centres[2][2] = {{0, 0}, {(mvp[0] + 2) & ~3, (mvp[1] + 2) & ~3}};
        constexpr int kRange = 8;
        for (const auto& centre : centres)
            for (int dy = -kRange; dy <= kRange; ++dy)
                for (int dx = -kRange; dx <= kRange; ++dx) {
                    const int x = clampX(centre[0] + 4 * dx), y = clampY(centre[1] + 4 * dy);
                    const uint64_t c = costOf(x, y);
                    if (c < refBest) {
                        refBest = c;
                        refX = x;
                        refY = y;
                    }
                }
        for (int step : {2, 1}) {
            const int cx = refX, cy = refY;
            for (int dy = -step; dy <= step; dy += step)
                for (int dx = -step; dx <= step; dx += step) {
                    if (dx == 0 && dy == 0) continue;
                    const int x = clampX(cx + dx), y = clampY(cy + dy);
                    const uint64_t c = costOf(x, y);
                    if (c < refBest) {
                        refBest = c;
                        refX = x;
                        refY = y;
                    }
                }
        }
        if (refBest < best) {
            best = refBest;
            bestRef = static_cast<int>(ref);
            bestX = refX;
            bestY = refY;
            bestMvp[0] = mvp[0];
            bestMvp[1] = mvp[1];
        }
    }
    if (bestRef < 0) return -50;
    part.refIdxL0 = static_cast<uint8_t>(bestRef);
    const int16_t mvp[2] = {bestMvp[0], bestMvp[1]};
    part.mvL0[0] = static_cast<int16_t>(bestX - mvp[0]);
    part.mvL0[1] = static_cast<int16_t>(bestY - mvp[1]);
    status = DecodeMotionVector(mb);
    if (status == 0) status = MbCompInterEncodeAndReconstruct(mb, r->reconLuma, r->reconChroma);
    if (status != 0) return status;
    if (h.lumaCoded == 0) h.transformSize8x8 = 0;  // not coded, read as 0
    unsigned bits = 0;
    status = CalculateBitsUsedAndRevertBitstreamState_ResidualAndMotion(mb, md, 0, skipRun, &bits);
    *cost = MakeRdCost(bits, BufferSsd(r->reconLuma, r->reconChroma, md, chroma), r->lambda);
    r->rdCost = *cost;
    return status;
}

}  // namespace

double ModeDecisionLambda(int qp) {
    return Clipaccuracy(std::pow(2.0, (qp - 12) / 3.0)) * static_cast<double>(0.68f);
}

int FinishIntraMb(MacroBlock* mb, ModeDecision* /*md*/) {
    return MbCompIntraCached(mb);
}

int DecideMbMode(MacroBlock* mb, ModeDecision* md, int qp, unsigned skipRun) {
    const double lambda = ModeDecisionLambda(qp);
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

    MbMode* winner = nullptr;
    RdCost bestCost = kMaxRdCost;
    int status = 0;
    auto consider = [&](MbMode* r, const RdCost& cost) {
        if (winner == nullptr || isSmallerRdCost(cost, bestCost)) {
            winner = r;
            bestCost = cost;
        }
    };
    // P slices: the skip, then one reference's 16x16 search.
    if (mb->sliceType % 5 == 0 && !md->intraOnly && mb->refLists != nullptr && mb->numRefL0 > 0) {
        if (md->pSkipIndex != kNoModeIndex) {
            MbMode* r = &md->pModes[md->pSkipIndex];
            PrepareInterRecord(r, mb, qp, lambda, kMbClassPSkip, 0);
            RdCost cost;
            status = CostPSkip(mb, md, r, chroma, skipRun, &cost);
            if (status == 0) consider(r, cost);
        }
        const int32_t k16 = md->pFirstSearchedIndex;
        if (status == 0 && !md->skipOnlySlice && k16 >= 0 && k16 < md->pCount &&
            md->pModes[k16].header.mbTypeInClass == 0 && md->pModes[k16].header.transformSize8x8 == 0) {
            MbMode* r = &md->pModes[k16];
            PrepareInterRecord(r, mb, qp, lambda, kMbClassP, 0);
            RdCost cost;
            status = CostP16x16(mb, md, r, chroma, skipRun, &cost);
            if (status == 0) consider(r, cost);
        }
        if (md->skipOnlySlice && winner != nullptr) {
            UseMode(winner, mb);
            md->chosenMode = winner;
            return status;
        }
    }
    MbMode* dcRecord = nullptr;
    // The intra records: the four Intra_16x16 modes first (unless only NxN is built), then
    // Intra_8x8 and Intra_4x4 (their headers change as they are coded, their places do not).
    const int32_t intra16x16Records = !md->intra4x4Only && !md->intra8x8Only ? 4 : 0;
    for (int32_t k = 0; k < md->intraCount && status == 0; ++k) {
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
    return status;
}

}  // namespace h264
