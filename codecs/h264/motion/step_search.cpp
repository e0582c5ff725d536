/*
 * Searches one whole-sample vector for a 16x16 block by walking a 3x3 grid of points whose step
 * shrinks. All state lives in one SearchStruct: the init call fills it and picks the start, then
 * the loop costs the point at pointIdx and advances, in that order, until done is set, the last
 * pass ends or the point limit is reached. Vectors inside the state are whole samples; they are
 * multiplied by 4 for prediction, for bit counting and for the result.
 */
#include "codecs/h264/motion/step_search.h"

#include <cstdlib>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/motion/motion_costs.h"
#include "codecs/h264/motion/motion_sad.h"

namespace h264::moest {

namespace {

// SAD of the macroblock against ref's 16x16 prediction at the quarter-sample vector (x, y).
int32_t SadAt(const MoEstMbInfo* info, const SearchStruct* s, int x, int y) {
    // The prediction is always made for the full 16x16 block, so 256 bytes hold it.
    alignas(16) uint8_t pred[256];
    const short mv[2] = {static_cast<short>(x), static_cast<short>(y)};
    InterpolationCacheCalculateALumaPart(s->refFrame, mv, s->mbX, s->mbY, 0, 0, PartGeom{16, 16}, pred);
    const uint32_t d = BlockDiff2(&info->currMb[0][0], pred);
    // The difference is unsigned; clamping it keeps a huge value from turning negative and winning
    // as the best cost.
    return d > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(d);
}

// The centre starts as visited because its cost is already known as bestCost; the other eight
// points become open.
void ClearVisited(SearchStruct* s) {
    for (auto& row : s->visited)
        for (uint32_t& v : row)
            v = 0;
    s->visited[1][1] = 1;
}

}  // namespace

// Both picture limits are inclusive: in a picture 64 samples wide the block's left edge may lie
// from -16 to 64.
bool MoEstSearchPointAdmissible(const MoEstOptions* opts, const SearchStruct* s, MotionVectors v) {
    const int r = opts->searchRange;
    if (std::abs(v.x) > r || std::abs(v.y) > r) return false;
    const int x = s->mbPixX + v.x, y = s->mbPixY + v.y;
    return x >= -16 && x <= s->frameWidth && y >= -16 && y <= s->frameHeight;
}

void MoEstInitSearchStateMpeg4(const MoEstOptions* opts, const MoEstMbInfo* info, int list,
                               const MoEstMbMotionInfo* pred, SearchStruct* s) {
    const int l = list & 1;
    s->refFrame = info->refFrameList[l] != nullptr ? info->refFrameList[l][0] : nullptr;
    const Frame* first = info->refFrameList[0] != nullptr ? info->refFrameList[0][0] : nullptr;
    // The picture size comes from the first frame of list 0 whichever list is searched.
    s->stride = first != nullptr ? static_cast<uint32_t>(first->pixels.lumaStride) : 0;
    s->frameWidth = first != nullptr ? first->pixels.width : 0;
    s->frameHeight = first != nullptr ? first->pixels.height : 0;
    s->mbX = info->mbX;
    s->mbY = info->mbY;
    s->mbPixX = static_cast<int32_t>(info->mbX * 16);
    s->mbPixY = static_cast<int32_t>(info->mbY * 16);
    s->partIdx = 0;
    s->step = 2;
    s->maxIterations = 128;
    s->iterations = 0;
    s->bestMvCost = 0;
    if (s->refFrame == nullptr) {  // nothing to search in
        s->best = s->start = s->centre = MotionVectors{0, 0};
        // With no reference frame the largest cost goes out with a zero vector, and done keeps the
        // loop from predicting out of a null frame.
        s->bestSad = s->bestCost = 0x7FFFFFFF;
        s->done = 1;
        return;
    }
    int32_t cost = SadAt(info, s, 0, 0);
    MotionVectors start{0, 0};
    const MoEstPartMotionInfo& part = pred->parts[s->partIdx];
    s->predCost = part.cost;
    if (part.refIdx[l] != kMoEstRefIdxNone) start = part.mv[l];
    // The arithmetic shift rounds towards minus infinity: -5 quarter samples becomes -2 whole
    // samples, which is -8 quarters.
    const MotionVectors p{static_cast<int16_t>(start.x >> 2), static_cast<int16_t>(start.y >> 2)};
    MotionVectors chosen{0, 0};
    if ((p.x != 0 || p.y != 0) && MoEstSearchPointAdmissible(opts, s, p)) {
        // The candidate is judged at its own quarter-sample vector, but the search goes on
        // from its whole-sample point: the best cost is that point's, so that the vector
        // handed on is never priced at another one's cost.
        const int32_t c = SadAt(info, s, start.x, start.y);
        if (c < cost) {
            cost = SadAt(info, s, 4 * p.x, 4 * p.y);
            chosen = p;
        }
    }
    s->best = chosen;
    s->bestSad = s->bestCost = cost;
    // A cost of 0 cannot be beaten, so the search then ends before its first point.
    if (cost > 0) {
        // A poor start gets a wide first step, if the range has room for it: the passes go through
        // steps 8, 4, 2 and 1 instead of 2 and 1.
        if (opts->searchRange > 7 && cost > 1200) s->step = 8;
        ClearVisited(s);
        s->iterations = 1;
        s->pointIdx = 0;
        s->start = s->centre = chosen;
        s->bestDirX = s->bestDirY = 0;
        s->done = 0;
    } else {
        s->start = s->centre = chosen;
        s->done = 1;
    }
}

void MoEstGetPredictionCostMpeg4(const MoEstOptions* opts, const MoEstMbInfo* info, SearchStruct* s) {
    const int k = s->pointIdx;
    if (k < 0 || k > 8) return;
    // Raster index to offset: point 5 gives row 0 and column 1, one step to the right of the
    // centre.
    const int row = k / 3 - 1, col = k % 3 - 1;
    const MotionVectors v{static_cast<int16_t>(s->centre.x + s->step * col),
                          static_cast<int16_t>(s->centre.y + s->step * row)};
    uint32_t& seen = s->visited[row + 1][col + 1];
    if (seen != 0 || !MoEstSearchPointAdmissible(opts, s, v)) return;
    seen = 1;
    const int32_t sad = SadAt(info, s, 4 * v.x, 4 * v.y);
    // Differences are counted from start, not from the moving centre, so costs of different passes
    // compare directly. The start point itself was priced at its SAD alone, so another point must
    // save more than its own bits cost.
    const uint32_t bits = MvBits(4 * (v.x - s->start.x)) + MvBits(4 * (v.y - s->start.y)) + refIdxBitsTab[1];
    // mvLambda is 16.16 fixed point: 10 bits at a lambda of 4.0 (262144) cost 40.
    const int32_t motion = static_cast<int32_t>((bits * static_cast<uint32_t>(opts->mvLambda)) >> 16);
    // The sum is 64 bits wide because a SAD clamped to 0x7FFFFFFF plus the motion cost would
    // overflow 32.
    const int64_t total = int64_t{sad} + motion;
    // The comparison is strict, so on a tie the earlier point stays, and evaluating the centre
    // again cannot count as a move.
    if (total < s->bestCost) {
        s->bestSad = sad;
        s->bestMvCost = motion;
        s->best = v;
        s->bestDirX = col;
        s->bestDirY = row;
        s->bestCost = static_cast<int32_t>(total);
    }
    if (total < 1) s->done = 1;
}

bool MoEstAdvanceSearch(SearchStruct* s) {
    if (s->pointIdx == 8) {
        // Step 1 gets a single pass: the search ends after it even when that pass found a better
        // point.
        if (s->step == 1) return false;
        if (s->centre.x == s->best.x && s->centre.y == s->best.y) {
            s->step /= 2;
            ClearVisited(s);
        } else {
            // The row and column in the direction of the last move are evaluated again.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    s->visited[r][c] = c - 1 == s->bestDirX || r - 1 == s->bestDirY ? 0 : 1;
            // best differs from centre only if this pass improved it, so bestDirX and bestDirY
            // used above belong to this very move.
            s->centre = s->best;
        }
        s->pointIdx = 0;
    } else {
        ++s->pointIdx;
    }
    ++s->iterations;  // skipped points count too
    return true;
}

void MoEstFindMotionMb_OneFrame(const MoEstOptions* opts, const MoEstMbInfo* info, const MoEstMbMotionInfo* pred,
                                int list, MoEstMbMotionInfo* res) {
    SearchStruct s{};
    MoEstInitSearchStateMpeg4(opts, info, list, pred, &s);
    while (!s.done) {
        MoEstGetPredictionCostMpeg4(opts, info, &s);
        // The point is costed before the limit is checked. iterations starts at 1 and the loop
        // stops at 127, so at most 127 points are stepped through: 14 full passes and one point
        // more.
        if (s.done || s.iterations == s.maxIterations - 1 || !MoEstAdvanceSearch(&s)) break;
    }
    const int l = list & 1;
    MoEstInitMbMotionInfo(res);
    res->numParts = 1;
    MoEstPartMotionInfo& p = res->parts[0];
    p.geom = PartGeom{16, 16};
    p.x = p.y = 0;
    p.cost = res->cost = s.bestCost;
    res->sad = s.bestSad;
    res->mvCost = s.bestMvCost;
    p.refIdx[l] = 0;
    p.mv[l] = MotionVectors{static_cast<int16_t>(4 * s.best.x), static_cast<int16_t>(4 * s.best.y)};
}

}  // namespace h264::moest
