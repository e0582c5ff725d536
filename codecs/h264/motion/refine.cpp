/*
 * Lowers the cost of motion already found, by small moves of each partition's vectors and by
 * trying one partition as several. The step routine is the shared core: it tests the 3x3 grid
 * round the current vectors and updates a partition in place. The macroblock routine runs it at
 * half and then quarter samples over each partition and sums the costs. The split routine ranks
 * the shapes from plain SADs first, and spends refinement steps just on the shape it picks before
 * comparing with the unsplit cost.
 */
#include "codecs/h264/motion/refine.h"

#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/motion/motion_costs.h"
#include "codecs/h264/motion/motion_sad.h"

namespace h264::moest {

// The grid stays centred on the vectors the partition came in with; a better point found on the
// way does not move it. Each list is costed through a copy with the other list switched off, so
// the two vectors of a bi partition move independently.
void MoEstRefineMotionPart_step(const MoEstOptions* opts, const MoEstMbInfo* info, int step,
                                MoEstPartMotionInfo* part) {
    const bool usesL0 = part->refIdx[0] != kMoEstRefIdxNone;
    const bool bi = usesL0 && part->refIdx[1] != kMoEstRefIdxNone;
    // A bi partition's cost is not comparable with the single-list costs measured here, so both
    // bests start at the maximum and the centre is costed too. With one list the incoming cost
    // already belongs to the centre, which is then skipped, and a neighbour must be strictly
    // cheaper to win.
    int32_t best[2] = {bi ? 0x7FFFFFFF : part->cost, bi ? 0x7FFFFFFF : part->cost};
    int32_t c = part->cost;
    MotionVectors bestMv[2] = {part->mv[0], part->mv[1]};
    for (int l = 0; l < 2; ++l) {
        if (part->refIdx[l] == kMoEstRefIdxNone) continue;
        MoEstPartMotionInfo single = *part;  // this list alone
        single.refIdx[1 - l] = kMoEstRefIdxNone;
        for (int dy = -step; dy <= step; dy += step)
            for (int dx = -step; dx <= step; dx += step) {
                if (dx == 0 && dy == 0 && !bi) continue;
                single.mv[l] = MotionVectors{static_cast<int16_t>(part->mv[l].x + dx),
                                             static_cast<int16_t>(part->mv[l].y + dy)};
                int cost;
                MoEstCalPredCostPart(opts, info, &single, &cost);
                if (cost < best[l]) {
                    best[l] = cost;
                    bestMv[l] = single.mv[l];
                    c = cost;
                }
            }
    }
    part->mv[0] = bestMv[0];
    part->mv[1] = bestMv[1];
    // For bi the new cost is the mean of the two single-list bests: 300 and 401 give 350.
    part->cost = bi ? (best[0] + best[1]) / 2 : c;
}

void MoEstRefineMotionMb_SubPel(const MoEstOptions* opts, const MoEstMbInfo* info, MoEstMbMotionInfo* res) {
    int32_t total = 0;
    const int n = res->numParts < 0 ? 0 : (res->numParts > 16 ? 16 : res->numParts);
    for (int i = 0; i < n; ++i) {
        // Half samples (2 quarter units) come before quarter samples, because the second call
        // centres its grid on the vectors and cost the first one stored.
        MoEstRefineMotionPart_step(opts, info, 2, &res->parts[i]);
        MoEstRefineMotionPart_step(opts, info, 1, &res->parts[i]);
        total += res->parts[i].cost;
    }
    res->cost = total;
}

// The candidates are written to newParts before the final comparison, so their contents mean
// nothing while *n is 0. The partition passed in is not changed.
void MoEstRefineMotionPart_SmallerPartitions(const MoEstOptions* opts, const MoEstMbInfo* info,
                                             const MoEstPartMotionInfo* part, int scale, MoEstPartMotionInfo* newParts,
                                             int* n) {
    *n = 0;
    if (part->geom.width != part->geom.height) return;
    // Clearing the low two bits rounds down to a whole sample, also for negative vectors: -5
    // becomes -8, not -4.
    const MotionVectors base[2] = {{static_cast<int16_t>(part->mv[0].x & ~3), static_cast<int16_t>(part->mv[0].y & ~3)},
                                   {static_cast<int16_t>(part->mv[1].x & ~3), static_cast<int16_t>(part->mv[1].y & ~3)}};
    // The wider 5x5 grid is spent on a partition that still costs 1000 or more, and not on the
    // half-sample grid of scale 2.
    const int points = part->cost > 999 && scale != 2 ? 25 : 9;
    // Per list and sub-block (16x16, 16x8 top and bottom, 8x16 left and right, the four
    // 8x8 blocks): the smallest SAD over the points and its point.
    int32_t minSad[2][9];
    int minPoint[2][9] = {};
    const bool uses[2] = {part->refIdx[0] != kMoEstRefIdxNone, part->refIdx[1] != kMoEstRefIdxNone};
    for (int l = 0; l < 2; ++l) {
        for (int32_t& m : minSad[l])
            m = 0x7FFFFFFF;
        if (!uses[l]) continue;
        const Frame* ref = info->refFrameList[l] != nullptr ? info->refFrameList[l][part->refIdx[l]] : nullptr;
        for (int p = 0; p < points; ++p) {
            const short v[2] = {static_cast<short>(base[l].x + scale * spiralSearchX[p]),
                                static_cast<short>(base[l].y + scale * spiralSearchY[p])};
            alignas(16) uint8_t pred[256];
            InterpolationCacheCalculateALumaPart(ref, v, info->mbX, info->mbY, 0, 0, PartGeom{16, 16}, pred);
            uint16_t s[16];
            MoEstCalRawSadForEach4x4(info->currMbPtr, info->stride, pred, s);
            // The 4x4 SADs come in z order, so four consecutive ones form an 8x8 block; one
            // prediction per point thus serves all nine sub-blocks, and each keeps its own best
            // point.
            int32_t q[4];
            for (int k = 0; k < 4; ++k)
                q[k] = s[4 * k] + s[4 * k + 1] + s[4 * k + 2] + s[4 * k + 3];
            const int32_t sub[9] = {q[0] + q[1] + q[2] + q[3], q[0] + q[1], q[2] + q[3], q[0] + q[2], q[1] + q[3],
                                    q[0], q[1], q[2], q[3]};
            for (int b = 0; b < 9; ++b)
                if (sub[b] < minSad[l][b]) {
                    minSad[l][b] = sub[b];
                    minPoint[l][b] = p;
                }
        }
    }
    // The list of each sub-block and the shapes' totals.
    int choice[9];  // 0 list 0, 1 list 1, 2 bi
    int32_t value[9];
    for (int b = 0; b < 9; ++b) {
        const int32_t m0 = minSad[0][b], m1 = minSad[1][b];
        if (uses[0] && uses[1]) {
            // One list wins alone when the other is more than about 20 % dearer. With 130 and 100,
            // 120 < 130 picks list 1; with 110 and 100 neither test holds, and bi is chosen with
            // value 105. An unused list still holds 0x7FFFFFFF, which must not reach these
            // products.
            if (m1 * 12 / 10 < m0) {
                choice[b] = 1;
                value[b] = m1;
            } else if (m0 * 12 / 10 < m1) {
                choice[b] = 0;
                value[b] = m0;
            } else {
                choice[b] = 2;
                value[b] = (m0 + m1 + 1) / 2;
            }
        } else {
            choice[b] = uses[0] ? 0 : 1;
            value[b] = uses[0] ? m0 : m1;
        }
    }
    const int32_t T[4] = {value[0], value[1] + value[2], value[3] + value[4],
                          value[5] + value[6] + value[7] + value[8]};
    // 16x8 wins a tie against 8x16. The whole is then kept if it costs less than 1.1 times the
    // better of them: against 1000, a whole of 1099 stays and one of 1100 does not.
    int s = 1;
    int32_t c = T[1];
    if (T[2] < T[1]) {
        s = 2;
        c = T[2];
    }
    if (T[0] < c * kPredCostDiffToBreakIntoShape[s] / 10) {
        s = 0;
        c = T[0];
    }
    // Four blocks must beat the shape chosen so far, which may be the whole, by a wider margin:
    // for a total of 1000 that shape has to cost over 1300.
    if (c > T[3] * 13 / 10) s = 3;
    if (s == 0) return;
    // Index of each shape's first entry in the nine sub-blocks above.
    static constexpr int kFirstSubBlock[4] = {0, 1, 3, 5};
    const int count = shapeToNumPartitions[s];
    int32_t total = 0;
    for (int i = 0; i < count; ++i) {
        const int b = kFirstSubBlock[s] + i;
        MoEstPartMotionInfo& np = newParts[i];
        np.geom = shape2PartGeom[s];
        np.x = shapePartOffsets[s][i][0];
        np.y = shapePartOffsets[s][i][1];
        np.refIdx[0] = np.refIdx[1] = kMoEstRefIdxNone;
        np.mv[0] = np.mv[1] = MotionVectors{0, 0};
        for (int l = 0; l < 2; ++l) {
            if (choice[b] != l && choice[b] != 2) continue;
            np.refIdx[l] = part->refIdx[l];
            np.mv[l] = MotionVectors{static_cast<int16_t>(base[l].x + scale * spiralSearchX[minPoint[l][b]]),
                                     static_cast<int16_t>(base[l].y + scale * spiralSearchY[minPoint[l][b]])};
        }
        np.cost = choice[b] == 2 ? (minSad[0][b] + minSad[1][b]) / 2 : minSad[choice[b]][b];
        // At scale 2 the grid has already covered the half-sample points, so the quarter step
        // alone is left.
        if (scale != 2) MoEstRefineMotionPart_step(opts, info, 2, &np);
        MoEstRefineMotionPart_step(opts, info, 1, &np);
        total += np.cost;
    }
    // A split must be more than 10 % (30 % for 8x8) cheaper than the whole: at equality
    // (a perfectly predicted macroblock costs 0 whole and split) the whole stays.
    if (part->cost <= total * kPredCostDiffToBreakIntoShape[s] / 10) return;
    *n = count;
}

}  // namespace h264::moest
