#include "codecs/h264/motion/mb_analysis.h"

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/inter/mv_prediction.h"
#include "codecs/h264/motion/motion_costs.h"
#include "codecs/h264/motion/motion_sad.h"
#include "codecs/h264/motion/partition_search.h"
#include "codecs/h264/motion/step_search.h"

namespace h264::moest {

const int8_t ptIdxClosestPartABCDE[5][5] = {
    {-1, 0, 1, -1, 1},
    {-1, 0, 1, -1, 2},
    {-1, 0, 0, -1, 2},
    {-1, 0, 1, -1, 3},
    {0, 0, 0, 0, 0},
};
const uint8_t kBPredMode2MbType[9] = {0, 4, 8, 6, 2, 10, 12, 14, 16};

namespace {

const Frame* RefOf(const MoEstMbInfo* info, int list, uint32_t r) {
    const Frame* const* frames = info->refFrameList[list & 1];
    return frames != nullptr && r < 32 ? frames[r] : nullptr;
}

// One 16x16 partition moving by v on list l (reference 0).
MoEstPartMotionInfo Candidate16x16(int l, MotionVectors v) {
    MoEstPartMotionInfo p{};
    p.geom = PartGeom{16, 16};
    p.x = p.y = 0;
    p.refIdx[0] = p.refIdx[1] = kMoEstRefIdxNone;
    p.mv[0] = p.mv[1] = MotionVectors{0, 0};
    p.refIdx[l] = 0;
    p.mv[l] = v;
    return p;
}

void SetOnePartition(MoEstMbMotionInfo* rec, const MoEstPartMotionInfo& p) {
    MoEstInitMbMotionInfo(rec);
    rec->numParts = 1;
    rec->parts[0] = p;
    rec->cost = p.cost;
}

h264::MotionVectors PairOf(const MoEstPartMotionInfo& p) {
    return h264::MotionVectors{{p.mv[0].x, p.mv[0].y}, {p.mv[1].x, p.mv[1].y}};
}

}  // namespace

void MoEstPredictMotionMb(const MoEstOptions* opts, const MoEstMbInfo* info, MoEstMbMotionInfo* predA,
                          MoEstMbMotionInfo* predB, int first, int end) {
    const FrameMotionInfo& fm = info->currFrame->motionInfo;
    const int64_t w = fm.mbWidth, addr = info->mbAddr;
    const int64_t numMbs = int64_t{fm.mbWidth} * fm.mbHeight;
    const bool firstColumn = w == 0 || addr % w == 0, lastColumn = w == 0 || addr % w == w - 1;
    const bool firstRow = addr < w;
    const int64_t at[4] = {firstColumn ? -1 : addr - 1, firstRow ? -1 : addr - w,
                           firstRow || lastColumn ? -1 : addr - w + 1, firstRow || firstColumn ? -1 : addr - w - 1};
    const MoEstMbMotionInfo* neighbour[4];
    for (int k = 0; k < 4; ++k)
        neighbour[k] = at[k] >= first && at[k] < end && at[k] >= 0 && at[k] < numMbs && fm.mbMotion != nullptr
                           ? &fm.mbMotion[at[k]]
                           : nullptr;
    MoEstMbMotionInfo* preds[2] = {predA, predB};
    for (int l = opts->useL0 ? 0 : 1; l <= (opts->useL1 ? 1 : 0); ++l) {
        MoEstPartMotionInfo best = Candidate16x16(l, MotionVectors{0, 0});
        MoEstCalPredCostPart(opts, info, &best, &best.cost);
        for (int k = 0; k < 4; ++k) {
            const MoEstMbMotionInfo* n = neighbour[k];
            if (n == nullptr || !(n->cost < opts->maxNeighbourCost)) continue;
            const int count = n->numParts;
            const int j = count >= 0 && count <= 4 ? ptIdxClosestPartABCDE[k][count] : -1;
            if (j < 0 || n->parts[j].refIdx[l] == kMoEstRefIdxNone) continue;
            MoEstPartMotionInfo c = Candidate16x16(l, n->parts[j].mv[l]);
            MoEstCalPredCostPart(opts, info, &c, &c.cost);
            if (c.cost < best.cost) best = c;
        }
        SetOnePartition(preds[l], best);
    }
    if (!opts->useL1) MoEstInitMbMotionInfo(predB);
    if (!opts->biPicture) return;
    const Frame* l1 = RefOf(info, 1, 0);
    if (l1 == nullptr) return;
    const FrameMotionInfo& col = l1->motionInfo;
    if (!col.analyzed || col.mbMotion == nullptr || addr >= int64_t{col.mbWidth} * col.mbHeight) return;
    const MoEstMbMotionInfo& c = col.mbMotion[addr];
    if (!(c.cost < opts->maxNeighbourCost)) return;
    const int n = c.numParts < 0 ? 0 : (c.numParts > 16 ? 16 : c.numParts);
    for (int i = 0; i < n; ++i) {
        const int hx = c.parts[i].mv[0].x / 2, hy = c.parts[i].mv[0].y / 2;
        MoEstPartMotionInfo a =
            Candidate16x16(0, MotionVectors{static_cast<int16_t>(hx & ~3), static_cast<int16_t>(hy & ~3)});
        MoEstCalPredCostPart(opts, info, &a, &a.cost);
        if (a.cost < predA->cost) SetOnePartition(predA, a);
        MoEstPartMotionInfo b =
            Candidate16x16(1, MotionVectors{static_cast<int16_t>(-hx & ~3), static_cast<int16_t>(-hy & ~3)});
        MoEstCalPredCostPart(opts, info, &b, &b.cost);
        if (b.cost < predB->cost) SetOnePartition(predB, b);
    }
}

int MoEstChooseListBeforeBi(int32_t costL0, int32_t costL1) {
    if (costL0 > costL1 * 12 / 10) return 1;
    if (costL1 > costL0 * 12 / 10) return 0;
    return -1;
}

int MoEstChooseListAfterBi(int32_t costL0, int32_t costL1, int32_t costBi) {
    const int32_t limit = costBi * 12 / 10;
    if (costL1 > costL0) return costL0 > limit ? 2 : 0;
    return costL1 > limit ? 2 : 1;
}

void MoEstFindMotionMb(const MoEstOptions* opts, const MoEstMbInfo* info, const MoEstMbMotionInfo* predA,
                       const MoEstMbMotionInfo* predB, MoEstMbMotionInfo* res) {
    bool l0 = opts->useL0 != 0, l1 = opts->useL1 != 0;
    if (opts->biPicture) {
        if (int64_t{predA->cost} > 2 * int64_t{predB->cost}) l0 = false;
        if (int64_t{predB->cost} > 2 * int64_t{predA->cost}) l1 = false;
    }
    MoEstMbMotionInfo a, b;
    if (l0) {
        MoEstFindMotionMb_OneFrame(opts, info, predA, 0, &a);
        if (!l1) {
            MoEstCopyMbMotionInfo(1, &a, res);
            return;
        }
    }
    if (l1) {
        MoEstFindMotionMb_OneFrame(opts, info, predB, 1, &b);
        if (!l0) {
            MoEstCopyMbMotionInfo(1, &b, res);
            return;
        }
    }
    if (!l0 && !l1) return;
    int choice = MoEstChooseListBeforeBi(a.cost, b.cost);
    if (choice < 0) {
        MoEstMbMotionInfo bi = a;
        for (int i = 0; i < bi.numParts && i < 16; ++i) {
            bi.parts[i].mv[1] = b.parts[i].mv[1];
            bi.parts[i].refIdx[1] = b.parts[i].refIdx[1];
        }
        MoEstCalPredCostMb(opts, info, &bi);
        bi.sad = bi.cost;
        choice = MoEstChooseListAfterBi(a.cost, b.cost, bi.cost);
        if (choice == 2) {
            MoEstCopyMbMotionInfo(1, &bi, res);
            return;
        }
    }
    MoEstCopyMbMotionInfo(1, choice == 0 ? &a : &b, res);
}

void MoEstCheckColocMultiRef(MoEstMbMotionInfo* res, const MoEstOptions* opts, MoEstMbInfo* info,
                             const MoEstMbMotionInfo* predA, const MoEstMbMotionInfo* predB,
                             const BufMgtRefLists* refLists) {
    if (refLists == nullptr) return;
    for (int l = 0; l < 2; ++l) {
        const bool use = l == 0 ? opts->useL0 != 0 : opts->useL1 != 0;
        const int32_t count = l == 0 ? refLists->numRefL0 : refLists->numRefL1;
        if (!use || count <= 1) continue;
        const MotionVectors p = (l == 0 ? predA : predB)->parts[0].mv[l];
        int32_t bar = res->cost;
        for (int32_t r = 1; r < count && r < BufMgtRefLists::kEntries && r < 128; ++r) {
            const Frame* f = l == 0 ? refLists->refPicList0[r] : refLists->refPicList1[r];
            if (f == nullptr) continue;
            alignas(16) uint8_t pred[256];
            const short zero[2] = {0, 0};
            InterpolationCacheCalculateALumaPart(f, zero, info->mbX, info->mbY, 0, 0, PartGeom{16, 16}, pred);
            const uint32_t sad = BlockDiff2(&info->currMb[0][0], pred);
            const uint32_t bits = MvBits(-p.x) + MvBits(-p.y) + refIdxBitsTab[static_cast<size_t>(r)];
            const int64_t cost = int64_t{sad} + ((bits * static_cast<uint32_t>(opts->mvLambda)) >> 16);
            if (cost < bar) {
                bar = static_cast<int32_t>(cost);
                res->parts[0].refIdx[l] = static_cast<uint8_t>(r);
                res->parts[0].mv[l] = MotionVectors{0, 0};
                if (info->maxRefIdxUsed[l] < static_cast<uint32_t>(r)) info->maxRefIdxUsed[l] = static_cast<uint32_t>(r);
            }
        }
    }
}

void MoEstUpdateMbStruct(const MoEstMbMotionInfo* res, uint32_t skip, uint32_t direct, MacroBlock* mb) {
    MacroBlockHeader* h = mb->header;
    MbPredInfo* pi = mb->predInfo;
    if (skip || direct) {
        DecodeSkippedMacroBlockLayer(mb);
        DecodeMotionVector(mb);
        if (direct) {
            h->mbClass = kMbClassB;
            h->mbTypeInClass = 0;
        }
        return;
    }
    const int n = res->numParts < 1 ? 0 : (res->numParts > 16 ? 16 : res->numParts);
    if (n == 0) return;
    const PartGeom g0 = res->parts[0].geom;
    auto mode = [&](int i) {
        const bool u0 = res->parts[i].refIdx[0] != kMoEstRefIdxNone, u1 = res->parts[i].refIdx[1] != kMoEstRefIdxNone;
        return u0 && u1 ? 2 : (u0 ? 0 : 1);
    };
    if (h->mbClass == kMbClassP || h->mbClass == kMbClassPSkip) {
        h->mbClass = kMbClassP;
        if (g0.width == 16 && g0.height == 16) {
            h->mbTypeInClass = 0;
        } else if (g0.width == 16 && g0.height == 8) {
            h->mbTypeInClass = 1;
        } else if (g0.width == 8 && g0.height == 16) {
            h->mbTypeInClass = 2;
        } else {
            h->mbTypeInClass = 3;
            int i = 0;
            for (int j = 0; j < 4; ++j) {
                const PartGeom g = i < n ? res->parts[i].geom : PartGeom{8, 8};
                if (g.width == 8 && g.height == 8) {
                    h->subMbType[j] = 0, i += 1;
                } else if (g.width == 8 && g.height == 4) {
                    h->subMbType[j] = 1, i += 2;
                } else if (g.width == 4 && g.height == 8) {
                    h->subMbType[j] = 2, i += 2;
                } else {
                    h->subMbType[j] = 3, i += 4;
                }
            }
        }
    } else if (h->mbClass == kMbClassB || h->mbClass == kMbClassBSkip) {
        h->mbClass = kMbClassB;
        if (g0.width == 16 && g0.height == 16) {
            h->mbTypeInClass = static_cast<uint8_t>(mode(0) + 1);
        } else if (n >= 2 && g0.width == 16 && g0.height == 8) {
            h->mbTypeInClass = static_cast<uint8_t>(kBPredMode2MbType[3 * mode(0) + mode(1)] + 4);
        } else if (n >= 2 && g0.width == 8 && g0.height == 16) {
            h->mbTypeInClass = static_cast<uint8_t>(kBPredMode2MbType[3 * mode(0) + mode(1)] + 5);
        } else {
            h->mbTypeInClass = 22;
            for (int j = 0; j < 4; ++j)
                h->subMbType[j] = j < n ? mode(j) + 1 : 1;
        }
    }
    if (SetMbPredInfo(h->mbClass, h->mbTypeInClass, h->transformSize8x8, pi, 0) != 0) return;
    if (pi->interParts.numParts >= 4 && (h->mbTypeInClass == 3 || h->mbTypeInClass == 22))
        if (SetSubMbPredInfo(pi->direct8x8Inference, h->mbClass, h->subMbType, h->subPredMode, h->numSubParts,
                             &pi->interParts, 0, 3) != 0)
            return;
    const int parts = pi->interParts.numParts < n ? pi->interParts.numParts : n;
    for (int i = 0; i < parts; ++i) {
        pi->interParts.parts[i].refIdxL0 = res->parts[i].refIdx[0];
        pi->interParts.parts[i].refIdxL1 = res->parts[i].refIdx[1];
    }
    if (mb->ctx != nullptr && mb->ctx->parts != nullptr) mb->ctx->parts[0].layout = pi->interParts.parts[0].layout;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < parts; ++i) {
            const h264::MotionVectors mv = PairOf(res->parts[i]);
            const BiPartSrcDescriptor& d = pi->interParts.parts[i];
            if (pass == 1) {
                // In order: later partitions' predictors see the earlier ones.
                int16_t p[4] = {0, 0, 0, 0};
                MoVecDecoGetMvp(mb, i, p);
                const MotionVectors mvp[2] = {{p[0], p[1]}, {p[2], p[3]}};
                UpdateMvd(i, mvp, &mv, mb);
            }
            MbCtxMvRefIdxLEUnitUpdate(mb, &mv, d.predMode, d.refIdxL0, d.refIdxL1, static_cast<unsigned>(i));
        }
}

void MoEstGetResidualMb2(const MoEstOptions*, const MoEstMbInfo* info, const MoEstMbMotionInfo* res,
                         int16_t* residual, int residualStride) {
    if (residual == nullptr) return;
    alignas(16) uint8_t buffer[256] = {};
    alignas(16) uint8_t other[256];
    const int n = res->numParts < 0 ? 0 : (res->numParts > 16 ? 16 : res->numParts);
    for (int i = 0; i < n; ++i) {
        const MoEstPartMotionInfo& p = res->parts[i];
        if (p.x + p.geom.width > 16 || p.y + p.geom.height > 16) continue;
        const bool u0 = p.refIdx[0] != kMoEstRefIdxNone, u1 = p.refIdx[1] != kMoEstRefIdxNone;
        const int first = u0 ? 0 : 1;
        if (!u0 && !u1) continue;
        if ((u0 && RefOf(info, 0, p.refIdx[0]) == nullptr) || (u1 && RefOf(info, 1, p.refIdx[1]) == nullptr)) continue;
        uint8_t* at = buffer + p.y * 16 + p.x;
        const short v[2] = {p.mv[first].x, p.mv[first].y};
        InterpolationCacheCalculateALumaPart(RefOf(info, first, p.refIdx[first]), v, info->mbX, info->mbY, p.x, p.y,
                                             p.geom, at);
        if (u0 && u1) {
            const short w[2] = {p.mv[1].x, p.mv[1].y};
            InterpolationCacheCalculateALumaPart(RefOf(info, 1, p.refIdx[1]), w, info->mbX, info->mbY, p.x, p.y,
                                                 p.geom, other + p.y * 16 + p.x);
            MoEstAverage2Blocks(at, at, other + p.y * 16 + p.x, p.geom);
        }
    }
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            residual[y * residualStride + x] =
                static_cast<int16_t>(info->currMbPtr[y * info->stride + x] - buffer[y * 16 + x]);
}

}  // namespace h264::moest
