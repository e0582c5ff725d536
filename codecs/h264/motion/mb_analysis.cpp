/*
 * Finds the motion of one macroblock and writes the chosen prediction into the macroblock's
 * header, prediction info and context. MoEstAnalyzeMotionMb drives the sequence: predict a
 * starting vector per list, search, merge partitions, refine below whole samples, weigh skip and
 * direct, try splitting, then store the result and its residual. Each step hands on one motion
 * record, which lives in the picture's own array when there is one, so macroblocks analysed later
 * read it as a neighbour. Vector predictors come from the macroblock's context, so a record has to
 * be written with MoEstUpdateMbStruct before predictors for its shape are asked for. Costs combine
 * a prediction cost with the lambda-weighted bits of the vectors.
 */
#include "codecs/h264/motion/mb_analysis.h"

#include <memory>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/encoder/mb/rd_cost.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/inter/mv_prediction.h"
#include "codecs/h264/motion/motion_costs.h"
#include "codecs/h264/motion/motion_sad.h"
#include "codecs/h264/motion/partition_search.h"
#include "codecs/h264/motion/refine.h"
#include "codecs/h264/motion/step_search.h"

namespace h264::moest {

// Rows are the neighbours in the order left, above, above right, above left; columns are the
// neighbour's partition count. The entry is the partition touching the current macroblock: a left
// neighbour in four quarters gives 1, its top right one, and the one above gives 2, its bottom
// left one. -1 means no usable partition, as for counts 0 and 3.
const int8_t ptIdxClosestPartABCDE[5][5] = {
    {-1, 0, 1, -1, 1},
    {-1, 0, 1, -1, 2},
    {-1, 0, 0, -1, 2},
    {-1, 0, 1, -1, 3},
    {0, 0, 0, 0, 0},
};
// Indexed by 3 * first mode + second mode, with 0 for list 0, 1 for list 1 and 2 for both. The
// caller adds 4 for 16x8 and 5 for 8x16: list 0 followed by both is index 2, value 8, so mb_type
// 12 or 13.
const uint8_t kBPredMode2MbType[9] = {0, 4, 8, 6, 2, 10, 12, 14, 16};

namespace {

const Frame* RefOf(const MoEstMbInfo* info, int list, uint32_t r) {
    const Frame* const* frames = info->refFrameList[list & 1];
    // The bound covers the unused index 32 too, so an unused list and an absent list both come
    // back as null.
    return frames != nullptr && r < 32 ? frames[r] : nullptr;
}

// One 16x16 partition moving by v on list l (reference 0).
MoEstPartMotionInfo Candidate16x16(int l, MotionVectors v) {
    MoEstPartMotionInfo p{};
    p.geom = PartGeom{16, 16};
    p.x = p.y = 0;
    p.refIdx[0] = p.refIdx[1] = kMoEstRefIdxNone;
    p.mv[0] = p.mv[1] = MotionVectors{0, 0};
    // The other list keeps the unused index, so the candidate is a prediction from a single list.
    p.refIdx[l] = 0;
    p.mv[l] = v;
    return p;
}

void SetOnePartition(MoEstMbMotionInfo* rec, const MoEstPartMotionInfo& p) {
    MoEstInitMbMotionInfo(rec);
    rec->numParts = 1;
    rec->parts[0] = p;
    // The record's cost has to match its partition's, because later candidates are compared
    // against the record.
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
    // Column tests are needed besides the address tests: the address before a row's first
    // macroblock belongs to the end of the previous row.
    const bool firstColumn = w == 0 || addr % w == 0, lastColumn = w == 0 || addr % w == w - 1;
    const bool firstRow = addr < w;
    const int64_t at[4] = {firstColumn ? -1 : addr - 1, firstRow ? -1 : addr - w,
                           firstRow || lastColumn ? -1 : addr - w + 1, firstRow || firstColumn ? -1 : addr - w - 1};
    const MoEstMbMotionInfo* neighbour[4];
    // Neighbours outside [first, end) belong to another job and may not be written yet, so they
    // are treated as absent.
    for (int k = 0; k < 4; ++k)
        neighbour[k] = at[k] >= first && at[k] < end && at[k] >= 0 && at[k] < numMbs && fm.mbMotion != nullptr
                           ? &fm.mbMotion[at[k]]
                           : nullptr;
    MoEstMbMotionInfo* preds[2] = {predA, predB};
    // The bounds pick the lists in use: both run 0 to 1, a single list runs once, and with neither
    // the loop does not start.
    for (int l = opts->useL0 ? 0 : 1; l <= (opts->useL1 ? 1 : 0); ++l) {
        // The zero vector sets the bar. A neighbour's vector replaces it only when strictly
        // cheaper, so ties keep the earlier candidate.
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
    // predA is not reset when list 0 is off, so the caller has to initialise both records
    // beforehand.
    if (!opts->useL1) MoEstInitMbMotionInfo(predB);
    if (!opts->biPicture) return;
    const Frame* l1 = RefOf(info, 1, 0);
    if (l1 == nullptr) return;
    const FrameMotionInfo& col = l1->motionInfo;
    // The co-located macroblock is usable only if the first list 1 picture has a finished fast
    // analysis that includes this address.
    if (!col.analyzed || col.mbMotion == nullptr || addr >= int64_t{col.mbWidth} * col.mbHeight) return;
    const MoEstMbMotionInfo& c = col.mbMotion[addr];
    if (!(c.cost < opts->maxNeighbourCost)) return;
    const int n = c.numParts < 0 ? 0 : (c.numParts > 16 ? 16 : c.numParts);
    for (int i = 0; i < n; ++i) {
        // The co-located vector is split in half, forward for list 0 and reversed for list 1, as
        // if this picture lay midway. Clearing the low two bits gives whole samples, rounding
        // down: x = 22 halves to 11, which becomes 8 for list 0, while -11 becomes -12 for list 1.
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

// One list is settled on without trying bi-prediction when the other costs over 20 percent more.
// Costs 130 and 100 give list 1, as 130 > 120; costs 115 and 100 give -1, meaning undecided.
int MoEstChooseListBeforeBi(int32_t costL0, int32_t costL1) {
    if (costL0 > costL1 * 12 / 10) return 1;
    if (costL1 > costL0 * 12 / 10) return 0;
    return -1;
}

int MoEstChooseListAfterBi(int32_t costL0, int32_t costL1, int32_t costBi) {
    // Bi-prediction, result 2, must beat the cheaper list by a margin. With list costs 100 and
    // 110, a bi cost of 80 sets the limit at 96 and wins, while 90 sets it at 108 and list 0
    // stays. Equal list costs favour list 1.
    const int32_t limit = costBi * 12 / 10;
    if (costL1 > costL0) return costL0 > limit ? 2 : 0;
    return costL1 > limit ? 2 : 1;
}

void MoEstFindMotionMb(const MoEstOptions* opts, const MoEstMbInfo* info, const MoEstMbMotionInfo* predA,
                       const MoEstMbMotionInfo* predB, MoEstMbMotionInfo* res) {
    bool l0 = opts->useL0 != 0, l1 = opts->useL1 != 0;
    if (opts->biPicture) {
        // A list whose starting prediction costs more than twice the other's is not searched. With
        // non-negative costs both conditions cannot hold at once, so at least one enabled list
        // survives.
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
    // With no list enabled res is left as it came, which is why the caller initialises it first.
    if (!l0 && !l1) return;
    int choice = MoEstChooseListBeforeBi(a.cost, b.cost);
    if (choice < 0) {
        // The bi trial keeps list 0's partition shapes and adds list 1's vectors and references
        // partition by partition, by index.
        MoEstMbMotionInfo bi = a;
        for (int i = 0; i < bi.numParts && i < 16; ++i) {
            bi.parts[i].mv[1] = b.parts[i].mv[1];
            bi.parts[i].refIdx[1] = b.parts[i].refIdx[1];
        }
        MoEstCalPredCostMb(opts, info, &bi);
        // The picture's SAD statistics sum this field, so the combined record has to set it as
        // well as the cost.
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
        // Reference 0 was already searched, so a list with a single reference has nothing more to
        // offer.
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
            // The candidate is the zero vector, so its difference from the predicted vector p is
            // -p. The bits of the reference index are added because a higher index costs more to
            // code.
            const uint32_t bits = MvBits(-p.x) + MvBits(-p.y) + refIdxBitsTab[static_cast<size_t>(r)];
            // The lambda is 16.16 fixed point: 10 bits at 0x20000, that is 2.0, add 20 to the SAD.
            const int64_t cost = int64_t{sad} + ((bits * static_cast<uint32_t>(opts->mvLambda)) >> 16);
            if (cost < bar) {
                bar = static_cast<int32_t>(cost);
                res->parts[0].refIdx[l] = static_cast<uint8_t>(r);
                res->parts[0].mv[l] = MotionVectors{0, 0};
                // Keeps the highest reference index chosen in each list for the macroblock.
                if (info->maxRefIdxUsed[l] < static_cast<uint32_t>(r)) info->maxRefIdxUsed[l] = static_cast<uint32_t>(r);
            }
        }
    }
}

void MoEstUpdateMbStruct(const MoEstMbMotionInfo* res, uint32_t skip, uint32_t direct, MacroBlock* mb) {
    MacroBlockHeader* h = mb->header;
    MbPredInfo* pi = mb->predInfo;
    // Skip and direct carry no vectors of their own, so the decoder's derivation fills in the
    // motion and res is not used. Direct is relabelled afterwards as class B with type 0, which is
    // B_Direct_16x16 in the standard.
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
    // Gives 0 for list 0 alone, 2 for both lists and 1 otherwise, the numbering kBPredMode2MbType
    // is indexed with.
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
            // i walks the partitions while j walks the quarters, and each quarter advances i by
            // the number of its pieces. Parts of 8x8, two 8x4, 8x8 and 8x8 are read at i = 0, 1, 3
            // and 4 and give sub-types 0, 1, 0, 0. Quarters beyond the list count as 8x8.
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
            // Modes 0, 1 and 2 become types 1, 2 and 3, the 16x16 predictions from list 0, list 1
            // and both.
            h->mbTypeInClass = static_cast<uint8_t>(mode(0) + 1);
        } else if (n >= 2 && g0.width == 16 && g0.height == 8) {
            h->mbTypeInClass = static_cast<uint8_t>(kBPredMode2MbType[3 * mode(0) + mode(1)] + 4);
        } else if (n >= 2 && g0.width == 8 && g0.height == 16) {
            h->mbTypeInClass = static_cast<uint8_t>(kBPredMode2MbType[3 * mode(0) + mode(1)] + 5);
        } else {
            // Here each quarter is a single partition, so index j is both the quarter and the
            // partition; the sub-types 1 to 3 again mean list 0, list 1 and both.
            h->mbTypeInClass = 22;
            for (int j = 0; j < 4; ++j)
                h->subMbType[j] = j < n ? mode(j) + 1 : 1;
        }
    }
    // The class and type are already in the header at this point; on failure the vectors are not
    // written.
    if (SetMbPredInfo(h->mbClass, h->mbTypeInClass, h->transformSize8x8, pi, 0) != 0) return;
    if (pi->interParts.numParts >= 4 && (h->mbTypeInClass == 3 || h->mbTypeInClass == 22))
        if (SetSubMbPredInfo(pi->direct8x8Inference, h->mbClass, h->subMbType, h->subPredMode, h->numSubParts,
                             &pi->interParts, 0, 3) != 0)
            return;
    // Neither the layout's partitions nor the record's may be overrun, so the smaller count rules.
    const int parts = pi->interParts.numParts < n ? pi->interParts.numParts : n;
    for (int i = 0; i < parts; ++i) {
        pi->interParts.parts[i].refIdxL0 = res->parts[i].refIdx[0];
        pi->interParts.parts[i].refIdxL1 = res->parts[i].refIdx[1];
    }
    if (mb->ctx != nullptr && mb->ctx->parts != nullptr) mb->ctx->parts[0].layout = pi->interParts.parts[0].layout;
    // The first pass puts all partitions' vectors and references into the context; the second
    // takes predictors and stores the vector differences, rewriting each partition as it goes.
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
    // Starts at zero, so samples no usable partition covers subtract nothing and the residual
    // there is the source itself.
    alignas(16) uint8_t buffer[256] = {};
    alignas(16) uint8_t other[256];
    const int n = res->numParts < 0 ? 0 : (res->numParts > 16 ? 16 : res->numParts);
    for (int i = 0; i < n; ++i) {
        const MoEstPartMotionInfo& p = res->parts[i];
        // A partition reaching past the 16x16 block would write outside the buffer, so it is
        // passed over.
        if (p.x + p.geom.width > 16 || p.y + p.geom.height > 16) continue;
        const bool u0 = p.refIdx[0] != kMoEstRefIdxNone, u1 = p.refIdx[1] != kMoEstRefIdxNone;
        const int first = u0 ? 0 : 1;
        if (!u0 && !u1) continue;
        if ((u0 && RefOf(info, 0, p.refIdx[0]) == nullptr) || (u1 && RefOf(info, 1, p.refIdx[1]) == nullptr)) continue;
        uint8_t* at = buffer + p.y * 16 + p.x;
        const short v[2] = {p.mv[first].x, p.mv[first].y};
        InterpolationCacheCalculateALumaPart(RefOf(info, first, p.refIdx[first]), v, info->mbX, info->mbY, p.x, p.y,
                                             p.geom, at);
        // For two lists the second prediction goes to the same position of a separate block and
        // the average replaces the first in place.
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

bool MoEstSkipWorthTesting(int32_t skipCost, int32_t interCost, int32_t interMvCost) {
    // With an inter cost of 1000 and a vector cost of 100, a skip cost of 1600 fails here, as it
    // exceeds 1500. 1200 fails the next test because inter with its vectors costs just 1100, and
    // 1050 passes. Skip costs up to 999 are not subject to that second test.
    if (skipCost > interCost * 3 / 2) return false;
    return !(int64_t{interCost} + interMvCost <= skipCost && skipCost > 999);
}

bool MoEstSkipAcceptable(bool skipSmaller, uint32_t chromaSumA, uint32_t chromaSumB) {
    // The rate-distortion costs compared by the caller cover luma alone, so the chroma left behind
    // by skipping is bounded separately, per channel.
    return skipSmaller && chromaSumA <= 23 && chromaSumB <= 23;
}

namespace {

// P: res's partitions with the predictors the macroblock's context gives each of them.
void BuildPredictors(MacroBlock* mb, const MoEstMbMotionInfo* res, MoEstMbMotionInfo* p) {
    // The copy keeps shapes and references, and only the vectors become predictors. The context
    // must already hold res, since the predictors depend on its partition shape.
    MoEstCopyMbMotionInfo(1, res, p);
    const int n = res->numParts < 0 ? 0 : (res->numParts > 16 ? 16 : res->numParts);
    for (int i = 0; i < n; ++i) {
        int16_t v[4] = {0, 0, 0, 0};
        MoVecDecoGetMvp(mb, i, v);
        p->parts[i].mv[0] = MotionVectors{v[0], v[1]};
        p->parts[i].mv[1] = MotionVectors{v[2], v[3]};
    }
}

int32_t Weighted(const MoEstOptions* opts, const MoEstMbMotionInfo* p, const MoEstMbMotionInfo* res) {
    int weighted = 0, bits = 0;
    MoEstCalMotionCostMb(opts, p, res, &weighted, &bits);
    return weighted;
}

bool SameMotion(const MoEstPartMotionInfo& a, const MoEstPartMotionInfo& b) {
    for (int l = 0; l < 2; ++l) {
        if (a.refIdx[l] != b.refIdx[l]) return false;
        // Vectors of an unused list do not count, so leftover values there cannot make equal
        // motion look different.
        if (a.refIdx[l] != kMoEstRefIdxNone && (a.mv[l].x != b.mv[l].x || a.mv[l].y != b.mv[l].y)) return false;
    }
    return true;
}

bool AllLikeFirst(const MoEstMbMotionInfo& res) {
    for (int i = 1; i < res.numParts && i < 16; ++i)
        if (!SameMotion(res.parts[i], res.parts[0])) return false;
    return true;
}

// A record of shape whose partitions move as the given partitions.
void ShapeWith(uint32_t shape, const MoEstPartMotionInfo* const* motion, MoEstMbMotionInfo* out) {
    // This clears out before the motion is read, so the pointers must not lead into out; callers
    // that overwrite their own record copy the partitions first. motion needs one entry per
    // partition of the shape.
    MoEstInitMbMotionInfoForShape(shape, out);
    for (int i = 0; i < out->numParts; ++i) {
        out->parts[i].mv[0] = motion[i]->mv[0];
        out->parts[i].mv[1] = motion[i]->mv[1];
        out->parts[i].refIdx[0] = motion[i]->refIdx[0];
        out->parts[i].refIdx[1] = motion[i]->refIdx[1];
    }
}

RdCost LumaRd(const MoEstOptions* opts, const MacroBlock* mb, uint8_t mbClass, LumaPossibility* p, uint32_t bits) {
    // Works on a copy of the header, so pricing a class leaves the macroblock's own class and
    // quantiser alone.
    MacroBlockHeader h = *mb->header;
    h.mbClass = mbClass;
    h.qp = opts->qp;
    return CalMbRdCost_FakeEncodeInterLuma(opts->rdLambda, &h, p, bits, opts->rdOption, 0, mb->rdByte);
}

}  // namespace

int MoEstAnalyzeMotionMb(const MoEstOptions* opts, MacroBlock* mb, int* partCosts, int16_t* residual,
                         int residualStride, int first, int end) {
    auto info = std::make_unique<MoEstMbInfo>();
    MoEstInitMbInfoPerMB(mb, info.get());
    FrameMotionInfo& fm = mb->currFrame->motionInfo;
    MoEstMbMotionInfo own;
    const bool hasRecord = fm.mbMotion != nullptr && info->mbAddr < fm.mbWidth * fm.mbHeight;
    // A reference into the picture's array when it has one, so all later changes to res are stored
    // as they happen; the local record serves only when there is none.
    MoEstMbMotionInfo& res = hasRecord ? fm.mbMotion[info->mbAddr] : own;
    // After a frame-wide fast analysis the stored record is the starting point and the search is
    // not repeated.
    if (!hasRecord || !fm.analyzed) {
        MoEstMbMotionInfo predA, predB;
        MoEstInitMbMotionInfo(&predA);
        MoEstInitMbMotionInfo(&predB);
        MoEstPredictMotionMb(opts, info.get(), &predA, &predB, first, end);
        MoEstInitMbMotionInfo(&res);
        MoEstFindMotionMb(opts, info.get(), &predA, &predB, &res);
    }
    // Without a valid partition count nothing is written to the macroblock, residual or partCosts.
    if (res.numParts < 1 || res.numParts > 16) return res.cost;

    // Step 2-3: write it, then merge or collapse partitions where the motion bits pay.
    MoEstUpdateMbStruct(&res, 0, 0, mb);
    MoEstMbMotionInfo p;
    BuildPredictors(mb, &res, &p);
    if (res.numParts > 1) {
        int k = -1;
        // Partitions that all move alike are collapsed to 16x16 without any cost comparison.
        if (AllLikeFirst(res)) {
            k = 0;
        } else {
            int64_t best = int64_t{res.cost} + Weighted(opts, &p, &res);
            if (res.numParts == 4) {
                // Each entry is a shape and the two quarters lending their motion. Shape 1 pairs a
                // top quarter (0 or 1) with a bottom one (2 or 3); shape 2 pairs a left one (0 or
                // 2) with a right one (1 or 3).
                static constexpr int kMerges[8][3] = {{1, 0, 2}, {1, 0, 3}, {1, 1, 2}, {1, 1, 3},
                                                      {2, 0, 1}, {2, 0, 3}, {2, 2, 1}, {2, 2, 3}};
                int won = -1;
                for (int m = 0; m < 8; ++m) {
                    const MoEstPartMotionInfo* motion[2] = {&res.parts[kMerges[m][1]], &res.parts[kMerges[m][2]]};
                    MoEstMbMotionInfo trial, tp;
                    ShapeWith(static_cast<uint32_t>(kMerges[m][0]), motion, &trial);
                    // The trial goes into the macroblock before its predictors are read, because
                    // they depend on the shape. The macroblock is therefore left holding the last
                    // trial.
                    MoEstUpdateMbStruct(&trial, 0, 0, mb);
                    BuildPredictors(mb, &trial, &tp);
                    MoEstCalPredCostMb(opts, info.get(), &trial);
                    const int64_t total = int64_t{trial.cost} + Weighted(opts, &tp, &trial);
                    if (total < best) {
                        best = total;
                        won = m;
                    }
                }
                if (won >= 0) {
                    // Copies, because ShapeWith resets res, where the chosen quarters are stored.
                    const MoEstPartMotionInfo a = res.parts[kMerges[won][1]], b = res.parts[kMerges[won][2]];
                    const MoEstPartMotionInfo* motion[2] = {&a, &b};
                    ShapeWith(static_cast<uint32_t>(kMerges[won][0]), motion, &res);
                    MoEstCalPredCostMb(opts, info.get(), &res);
                    // Replaces the last trial in the macroblock with the winner, so the predictors
                    // that follow belong to res.
                    MoEstUpdateMbStruct(&res, 0, 0, mb);
                    BuildPredictors(mb, &res, &p);
                    best = int64_t{res.cost} + Weighted(opts, &p, &res);
                }
            }
            // Each partition's motion is also tried for the whole macroblock, against the bar left
            // by the merges. The predictors stay those of the partitioned shape.
            for (int i = 0; i < res.numParts; ++i) {
                const MoEstPartMotionInfo* motion[1] = {&res.parts[i]};
                MoEstMbMotionInfo trial;
                ShapeWith(0, motion, &trial);
                MoEstCalPredCostMb(opts, info.get(), &trial);
                const int64_t total = int64_t{trial.cost} + Weighted(opts, &p, &trial);
                if (total < best) {
                    best = total;
                    k = i;
                }
            }
        }
        if (k >= 0) {
            const MoEstPartMotionInfo keep = res.parts[k];
            const MoEstPartMotionInfo* motion[1] = {&keep};
            // Saved before p is overwritten: p must take on the single-partition shape of res but
            // keep the first partition's predictors for the vector cost in step 6.
            const MoEstPartMotionInfo pred0 = p.parts[0];
            ShapeWith(0, motion, &res);
            MoEstCalPredCostMb(opts, info.get(), &res);
            MoEstCopyMbMotionInfo(1, &res, &p);
            p.parts[0].mv[0] = pred0.mv[0];
            p.parts[0].mv[1] = pred0.mv[1];
        }
    }

    // Step 4-5: the skip prediction's cost, then sub-sample refinement.
    MoEstMbMotionInfo skipRec;
    const bool canTestSkip = mb->skipCandidate != nullptr && mb->interCandidate != nullptr;
    const int32_t skipCost = canTestSkip ? MoEstCalPredCostSkipped(opts, info.get(), mb, &skipRec) : 0x7FFFFFFF;
    // The total is rebuilt from the partitions, since refinement changes their costs.
    res.cost = 0;
    for (int i = 0; i < res.numParts; ++i) {
        // Step 2 runs before step 1, so the finer pass starts from the vector the coarser one left
        // in the partition; in quarter-sample units these are half and quarter samples.
        MoEstRefineMotionPart_step(opts, info.get(), 2, &res.parts[i]);
        MoEstRefineMotionPart_step(opts, info.get(), 1, &res.parts[i]);
        res.cost += res.parts[i].cost;
    }

    // Step 6: skip and direct.
    uint32_t skip = 0, direct = 0;
    const bool bi = opts->biPicture != 0;
    bool split = true;
    // Forced skip in a bi picture bypasses the cost comparison and also rules out splitting.
    if (opts->forceSkipB && bi) {
        skip = 1;
        split = false;
    } else if (canTestSkip && ((opts->trySkipP && !bi) || (opts->trySkipB && bi))) {
        int mvCost = 0, mvBits = 0;
        MoEstCalMotionCostMb(opts, &p, &res, &mvCost, &mvBits);
        if (MoEstSkipWorthTesting(skipCost, res.cost, mvCost)) {
            // Skip sends no vectors, so it is priced with 0 motion bits, while the inter candidate
            // carries mvBits.
            const RdCost rdSkip = LumaRd(opts, mb, bi ? kMbClassBSkip : kMbClassPSkip, mb->skipCandidate, 0);
            // The macroblock may still hold a merge trial or vectors from before refinement, so
            // res is written again before its prediction is interpolated.
            MoEstUpdateMbStruct(&res, 0, 0, mb);
            alignas(16) int16_t chromaScratch[128];
            int16_t* interChroma = mb->interChromaResidual != nullptr ? mb->interChromaResidual : chromaScratch;
            InterpolationCacheCalculatePredictionThenCalculateResidual(mb, mb->interCandidate->residual, interChroma);
            const RdCost rdInter =
                LumaRd(opts, mb, bi ? kMbClassB : kMbClassP, mb->interCandidate, static_cast<uint32_t>(mvBits));
            // Without a skip chroma residual both sums stay 0 and the chroma limits are met.
            uint32_t sumA = 0, sumB = 0;
            if (mb->skipChromaResidual != nullptr)
                MoEstCalSumOfAbsMeanOfEach4x4SeparateChannel_vs16x8(mb->skipChromaResidual, &sumA, &sumB);
            const bool skipOk = MoEstSkipAcceptable(isSmallerRdCost(rdSkip, rdInter), sumA, sumB);
            if (!bi) {
                if (skipOk) skip = 1, split = false;
            } else {
                // Direct reuses the skip candidate's luma under class B, so the costs differ by
                // how the class is coded.
                const RdCost rdDirect = LumaRd(opts, mb, kMbClassB, mb->skipCandidate, 0);
                if (skipOk) {
                    // Once skip is acceptable, direct replaces it only by beating both inter and
                    // skip; otherwise skip stands.
                    if (isSmallerRdCost(rdDirect, rdInter) && isSmallerRdCost(rdDirect, rdSkip))
                        direct = 1;
                    else
                        skip = 1;
                    split = false;
                } else if (isSmallerRdCost(rdDirect, rdInter)) {
                    direct = 1;
                    split = false;
                }
            }
        }
    }

    // Step 7: splitting, at whole samples first, then at half samples.
    if (split && opts->trySmallerPartitions && res.numParts == 1) {
        MoEstPartMotionInfo newParts[4];
        int n = 0;
        MoEstRefineMotionPart_SmallerPartitions(opts, info.get(), &res.parts[0], 4, newParts, &n);
        // n still at 0 means the whole-sample pass found no split, which is what calls for the
        // second pass.
        if (n == 0) MoEstRefineMotionPart_SmallerPartitions(opts, info.get(), &res.parts[0], 2, newParts, &n);
        if (n > 0 && n <= 4) {
            res.numParts = n;
            for (int i = 0; i < n; ++i)
                res.parts[i] = newParts[i];
        }
        if (res.numParts > 1) {
            // A split whose parts ended with the same motion gains nothing, so it returns to one
            // 16x16 partition and is priced again as a whole.
            if (AllLikeFirst(res)) {
                const MoEstPartMotionInfo keep = res.parts[0];
                const MoEstPartMotionInfo* motion[1] = {&keep};
                ShapeWith(0, motion, &res);
                MoEstCalPredCostMb(opts, info.get(), &res);
            } else {
                res.cost = 0;
                for (int i = 0; i < res.numParts; ++i)
                    res.cost += res.parts[i].cost;
            }
        }
    }

    // Step 8.
    MoEstUpdateMbStruct(&res, skip, direct, mb);
    MoEstGetResidualMb2(opts, info.get(), &res, residual, residualStride);
    // Up to 16 entries may be written, one per final partition, so the caller's array needs that
    // much room.
    if (partCosts != nullptr)
        for (int i = 0; i < res.numParts; ++i)
            partCosts[i] = res.parts[i].cost;
    return res.cost;
}

}  // namespace h264::moest
