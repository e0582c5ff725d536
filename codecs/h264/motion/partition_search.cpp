/*
 * Chooses the vectors, reference indices and 8x8 sub-types of one macroblock and returns their
 * cost, SAD plus weighted vector and reference bits. The macroblock function lays out the
 * partitions and searches them in order; each partition search predicts a vector per list and
 * reference, scans the window, then refines with eight-point steps. Saved SADs and results live in
 * one record per list and reference, shared by the partitions. After each partition its motion
 * goes into the macroblock's context before the next is searched, because H.264 predicts vectors
 * from neighbouring partitions.
 */
#include "codecs/h264/motion/partition_search.h"

#include <cstdlib>
#include <cstring>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/inter/mv_prediction.h"
#include "codecs/h264/motion/motion_costs.h"
#include "codecs/h264/motion/motion_sad.h"
#include "codecs/h264/motion/search_window.h"

namespace h264::moest {

// Rows are shapes and columns are 4x4 blocks in H.264 block order; the value is the index of the
// partition covering that block. Block 6 is the lower left quarter of the second 8x8, so the 4x8
// row gives 2, the left half of that 8x8.
const uint8_t from4x4IdxToWhateverIdx[kShapeCount][16] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1},
    {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3},
    {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7},
    {0, 1, 0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 6, 7},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
};

namespace {

// The 8-point patterns of steps 4, 2 and 1 as separate x and y rows (index by step / 2).
struct EightPoints {
    int16_t x[8], y[8];
};
// Points run row by row from the top left; for step 2 they start (-2,-2), (0,-2), (2,-2), (-2,0).
// Cached SADs are paired with these offsets by position, so the code that computes them must use
// the same order.
constexpr EightPoints MakeEightPoints(int s) {
    EightPoints e{};
    int k = 0;
    for (int dy = -s; dy <= s; dy += s)
        for (int dx = -s; dx <= s; dx += s) {
            // Dropping the centre from the 3x3 grid leaves exactly the eight points the arrays
            // hold.
            if (dx == 0 && dy == 0) continue;
            e.x[k] = static_cast<int16_t>(dx);
            e.y[k] = static_cast<int16_t>(dy);
            ++k;
        }
    return e;
}
constexpr EightPoints kEightPoints[3] = {MakeEightPoints(1), MakeEightPoints(2), MakeEightPoints(4)};
const EightPoints& EightPointsOf(int s) {
    // Valid steps are 1, 2 and 4, which map to entries 0, 1 and 2.
    return kEightPoints[s == 4 ? 2 : s - 1];
}

int16_t Clamp(int v, int lo, int hi) {
    return static_cast<int16_t>(v < lo ? lo : (v > hi ? hi : v));
}

// The sum saturates: once either operand is kMoEstNoCost the result is too, so one failed
// partition marks the whole total as having no cost. The test is made before adding, which avoids
// unsigned wraparound.
uint32_t AddCost(uint32_t a, uint32_t b) {
    return a >= kMoEstNoCost - b ? kMoEstNoCost : a + b;
}

// The weighted bits of a vector difference and the list's reference index.
uint32_t MotionTerm(const MoEstSearchInfo* si, int list, int dx, int dy) {
    // The reference bits are looked up by the list's number of references, so they are the same
    // whichever reference is chosen.
    const uint32_t bits = MvBits(dx) + MvBits(dy) + refIdxBitsTab[si->numRefs[list] & 127];
    // The weight is 16.16 fixed point: 10 bits at 0x18000, or 1.5, cost 15.
    return (bits * static_cast<uint32_t>(si->mvLambda)) >> 16;
}

// List 0 is reached through refLists and list 1 directly from the macroblock, and either may be
// null. An index of 32 or more also yields null, which the partition search treats as nothing to
// predict from.
const Frame* ReferenceOf(const MacroBlock* mb, int list, unsigned r) {
    if (r >= 32) return nullptr;
    if (list == 0) return mb->refLists != nullptr ? mb->refLists->refPicList0[r] : nullptr;
    return mb->refPicList1 != nullptr ? mb->refPicList1[r] : nullptr;
}

// The luma prediction of si's partition from ref at mv (quarter samples), rows 16 apart.
void PredictPart(const MoEstSearchInfo* si, const Frame* ref, int16_t mvx, int16_t mvy, uint8_t* out) {
    const short mv[2] = {mvx, mvy};
    InterpolationCacheCalculateALumaPart(ref, mv, static_cast<uint32_t>(si->mbX), static_cast<uint32_t>(si->mbY),
                                         static_cast<uint32_t>(si->blkX), static_cast<uint32_t>(si->blkY), si->geom,
                                         out);
}

uint32_t PredictionSad(const MoEstSearchInfo* si, const uint8_t* pred) {
    return MoEstGetPredictionCost(si->partSrc, si->stride, pred, nullptr, 0, si->geom, 0);
}

bool SameMv(MotionVectors a, MotionVectors b) {
    return a.x == b.x && a.y == b.y;
}

BiPartSrcDescriptor& PartOf(MacroBlock* mb, int i) {
    return mb->predInfo->interParts.parts[i & 15];
}

}  // namespace

// Despite their names, the descriptor's mvL0 and mvL1 receive the vector minus its prediction:
// vector 10 with prediction 7 stores 3. Entry 0 of mvp belongs to list 0 and entry 1 to list 1.
void UpdateMvd(int partIdx, const MotionVectors* mvp, const h264::MotionVectors* mv, MacroBlock* mb) {
    BiPartSrcDescriptor& d = PartOf(mb, partIdx);
    d.mvL0[0] = static_cast<int16_t>(mv->l0[0] - mvp[0].x);
    d.mvL0[1] = static_cast<int16_t>(mv->l0[1] - mvp[0].y);
    d.mvL1[0] = static_cast<int16_t>(mv->l1[0] - mvp[1].x);
    d.mvL1[1] = static_cast<int16_t>(mv->l1[1] - mvp[1].y);
}

// Costs n points around centre and lowers best and bestCost in place, so the caller must set both
// first and can chain calls. sads, x and y are parallel arrays, with offsets in quarter samples.
// The same loop serves the window scan, which passes a tie key, and the eight-point steps, which
// pass null.
void MoEstGetMotionVectorsPartOneFrameActualSearchHelper(const MoEstSearchInfo* si, const uint16_t* sads,
                                                         const int16_t* x, const int16_t* y, MotionVectors centre,
                                                         uint32_t n, MotionVectors* best, uint32_t* bestCost,
                                                         uint32_t* tieKey) {
    const int l = si->list & 1;
    const int ddx = centre.x - si->mvp[l].x, ddy = centre.y - si->mvp[l].y;
    const uint32_t refBits = refIdxBitsTab[si->numRefs[l] & 127];
    const uint32_t lambda = static_cast<uint32_t>(si->mvLambda);
    int bx = best->x, by = best->y;
    for (uint32_t p = 0; p < n; ++p) {
        // The limits keep the table index between 0 and 4094. With centre 40, prediction 36 and
        // offset -8, the difference is -4 and the index 2043.
        const int dx = Clamp(ddx + x[p], -2047, 2047), dy = Clamp(ddy + y[p], -2047, 2047);
        const uint32_t cost =
            sads[p] + (((mvbitsAll[static_cast<size_t>(dx + 2047)] + mvbitsAll[static_cast<size_t>(dy + 2047)] +
                         refBits) *
                        lambda) >>
                       16);
        const uint32_t key = static_cast<uint32_t>(std::abs(dx) + std::abs(dy));
        // With a tie key, equal costs go to the vector nearest its prediction. Without one, only a
        // strictly lower cost moves the result, and the whole-sample walk relies on that to end.
        if (cost < *bestCost || (tieKey != nullptr && cost == *bestCost && key < *tieKey)) {
            bx = centre.x + x[p];
            by = centre.y + y[p];
            *bestCost = cost;
            if (tieKey != nullptr) *tieKey = key;
        }
    }
    best->x = Clamp(bx, -2048, 2047);
    best->y = Clamp(by, -2048, 2047);
}

// Finds the best vector of one partition in one reference: first over the saved window SADs, then
// by steps of a whole, half and quarter sample. The record's window SADs must be filled before the
// call. The result starts at the window centre, so that is what comes back if nothing can be
// costed.
uint32_t MoEstGetMotionVectorsPartOneFrameActualSearch(const MoEstSearchInfo* si, MoEstSavedRawSad* rec,
                                                       MotionVectors* mv) {
    const int l = si->list & 1;
    MotionVectors best{static_cast<int16_t>(4 * si->winCentre[l].x), static_cast<int16_t>(4 * si->winCentre[l].y)};
    uint32_t bestCost = kMoEstNoCost, key = kMoEstNoCost;
    // The row is the shape's first row plus the partition's index in it: the second 8x16 partition
    // is 3 + 1 = 4.
    const uint32_t row = mbPartSadCacheIndex[si->shape % kShapeCount] + si->partIdxInShape;
    if (row >= kMoEstPartitionRows) {
        *mv = best;
        return kMoEstNoCost;
    }
    // Never more points than the record's window holds.
    const uint32_t n = si->numSearchPts[l] < rec->numPts ? si->numSearchPts[l] : rec->numPts;
    if (n > 0) {
        const MotionVectors centre = best;
        MoEstGetMotionVectorsPartOneFrameActualSearchHelper(si, rec->sadBase + row * rec->stride, rec->patternX,
                                                            rec->patternY, centre, n, &best, &bestCost, &key);
    }
    if (si->integerOnly) {
        *mv = best;
        return bestCost;
    }
    const bool everySecond = si->searchMode == 3 || si->searchMode == 4;
    // Steps are in quarter samples, so 4 is a whole sample and 2 a half. Only search modes 3 and 4
    // need the whole-sample round; the others go straight to halves.
    int s = everySecond ? 4 : 2;
    const int range = static_cast<int16_t>(si->searchRangeQpel & 0xFFFF);
    while (s > 0) {
        // A whole-sample step that would reach the range limit is skipped in favour of half
        // samples. With range 64 and best.x 60, 60 + 4 touches the limit, so s becomes 2. The test
        // runs again after each move of the walk.
        if (everySecond && s > 3 &&
            (best.x - s <= -range || best.x + s >= range || best.y - s <= -range || best.y + s >= range)) {
            s /= 2;
            continue;
        }
        const uint32_t stepKey = static_cast<uint32_t>(s) << 24;
        const uint16_t* sads = nullptr;
        // Entries are found by centre and step, not by partition, so a later partition that
        // arrives at the same centre reads its own row instead of predicting the eight blocks
        // again.
        for (uint32_t e = 0; e < rec->num8Pt && sads == nullptr; ++e)
            if (SameMv(rec->key8Pt[e].centre, best) && rec->key8Pt[e].step == stepKey) sads = rec->raw8Pt[e].sads[row];
        uint16_t own[8];
        // Entries are only appended here, never replaced, so the first 64 pairs of centre and step
        // keep their place.
        if (sads == nullptr && rec->num8Pt < kMoEst8PtEntries) {
            const uint32_t e = rec->num8Pt++;
            MoEstCalRawSad8Pts(si, best, static_cast<uint32_t>(s), &rec->raw8Pt[e]);
            rec->key8Pt[e].centre = best;
            rec->key8Pt[e].step = stepKey;
            sads = rec->raw8Pt[e].sads[row];
        } else if (sads == nullptr) {
            // The cache is full: this partition's 8 SADs alone.
            const EightPoints& p = EightPointsOf(s);
            alignas(16) uint8_t pred[256];
            for (int k = 0; k < 8; ++k) {
                PredictPart(si, si->refFrame, static_cast<int16_t>(best.x + p.x[k]),
                            static_cast<int16_t>(best.y + p.y[k]), pred);
                own[k] = static_cast<uint16_t>(PredictionSad(si, pred));
            }
            sads = own;
        }
        const EightPoints& p = EightPointsOf(s);
        // The position before the step is kept to tell whether the step moved.
        const MotionVectors centre = best;
        MoEstGetMotionVectorsPartOneFrameActualSearchHelper(si, sads, p.x, p.y, centre, 8, &best, &bestCost, nullptr);
        // Each move strictly lowers the cost, so the walk must end. Half and quarter steps get one
        // round each, and halving a step of 1 gives 0, which leaves the loop.
        if (s >= 3 && !SameMv(best, centre)) continue;  // a whole-sample walk until nothing nearby is cheaper
        s /= 2;
    }
    *mv = best;
    return bestCost;
}

// Searches one partition, returning its cost and writing its vectors to mv. It also fills si's
// partition fields and predictions and the partition's reference indices, which the callers read
// afterwards. The macroblock's layout must already be set and the earlier partitions entered in
// the context.
uint32_t MoEstGetMotionVectorsPart(int partIdx, MoEstSearchInfo* si, h264::MotionVectors* mv) {
    MacroBlock* mb = si->mb;
    const MacroBlockHeader* h = mb->header;
    MbPredInfo* pi = mb->predInfo;
    const int i = partIdx & 15;
    BiPartSrcDescriptor& part = PartOf(mb, i);
    *mv = h264::MotionVectors{{0, 0}, {0, 0}};
    // Clearing both indices first means a list the mode does not use ends up marked as unused.
    part.refIdxL0 = part.refIdxL1 = kRefIdxNone;

    // Step 1-2: the partition's place, shape and index within the shape.
    const Map4x4ToPartIdx::Entry& map = Map4x4ToPartIdx::mapPossibilities[pi->interParts.parts[0].layout % kLayoutCount];
    const uint8_t b = map.firstBlockOfPart[i] & 15;
    const uint16_t size = map.sizeOfPart[i];
    const int blkY = topLeftRowOfBlk4x4[b], blkX = topLeftColumnOfBlk4x4[b];
    // Width is in the high byte and height in the low: 0x0810 is 8 wide and 16 high.
    const PartGeom geom{static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size & 0xFF)};
    uint8_t shape;
    if (h->mbClass == kMbClassP || h->mbClass == kMbClassPSkip)
        shape = mb_shape_in_P_MB[h->mbTypeInClass < 5 ? h->mbTypeInClass : 0];
    else
        shape = (pi->direct8x8Inference ? mb_shape_in_B_MB_Dir8x8Infer
                                        : mb_shape_in_B_MB_Normal)[h->mbTypeInClass < 23 ? h->mbTypeInClass : 0];
    // The type tables give 8x8 for a split macroblock, so the real sub-partition shape is taken
    // from its size.
    if (shape == kShape8x8) {
        if (geom.width == 4 && geom.height == 4) shape = kShape4x4;
        else if (geom.width == 4 && geom.height == 8) shape = kShape4x8;
        else if (geom.width == 8 && geom.height == 4) shape = kShape8x4;
    }
    si->shape = shape;
    // With more than four partitions, i counts across mixed sub-types and is not an index within
    // the shape. If the first 8x8 is whole and the second is split into 8x4, partition 1 sits at
    // column 8, row 0, which is 4x4 block 4, and the 8x4 row gives index 2.
    si->partIdxInShape = static_cast<uint8_t>(
        pi->interParts.numParts > 4 ? from4x4IdxToWhateverIdx[shape][yxRasterToBlk4x4IdxTable[(blkY + blkX / 4) & 15]]
                                    : i);
    si->blkX = static_cast<int16_t>(blkX);
    si->blkY = static_cast<int16_t>(blkY);
    si->partX = static_cast<int16_t>(si->mbPixX + blkX);
    si->partY = static_cast<int16_t>(si->mbPixY + blkY);
    si->partXQpel = static_cast<int16_t>(si->mbXQpel + 4 * blkX);
    si->partYQpel = static_cast<int16_t>(si->mbYQpel + 4 * blkY);
    si->geom = geom;
    si->partSrc = si->mbSrc + blkX + static_cast<size_t>(blkY) * si->stride;

    alignas(16) uint8_t pred[2][256];
    // Step 3: a direct partition costs the SAD of its derived prediction.
    if (part.predMode == kPredDirect) {
        int16_t d[4] = {0, 0, 0, 0};
        const int status = MoVecDecoGetMvpForDirectModeSlow(mb, i, d);
        // The derived vectors serve as both prediction and result, so the differences stored later
        // are zero.
        si->mvp[0] = MotionVectors{d[0], d[1]};
        si->mvp[1] = MotionVectors{d[2], d[3]};
        *mv = h264::MotionVectors{{d[0], d[1]}, {d[2], d[3]}};
        if (status != 0) return kMoEstNoCost;
        const Frame* r0 = part.predMode == kPredL0 || part.predMode == kPredBi ? ReferenceOf(mb, 0, part.refIdxL0)
                                                                                : nullptr;
        const Frame* r1 = part.predMode == kPredL1 || part.predMode == kPredBi ? ReferenceOf(mb, 1, part.refIdxL1)
                                                                                : nullptr;
        // The mode and reference indices are read again after the derivation, because it may
        // replace them in the partition. If no usable mode is left, the partition has no cost.
        switch (part.predMode) {
            case kPredL0:
                if (r0 == nullptr) return kMoEstNoCost;
                PredictPart(si, r0, d[0], d[1], pred[0]);
                return PredictionSad(si, pred[0]);
            case kPredL1:
                if (r1 == nullptr) return kMoEstNoCost;
                PredictPart(si, r1, d[2], d[3], pred[0]);
                return PredictionSad(si, pred[0]);
            case kPredBi:
                if (r0 == nullptr || r1 == nullptr) return kMoEstNoCost;
                PredictPart(si, r0, d[0], d[1], pred[0]);
                PredictPart(si, r1, d[2], d[3], pred[1]);
                MoEstAverage2Blocks(pred[0], pred[0], pred[1], geom);
                return PredictionSad(si, pred[0]);
            default:
                return kMoEstNoCost;
        }
    }

    // Step 4: each list the mode uses, each reference to search.
    const uint8_t mode = part.predMode;
    // H.264 codes one reference index per 8x8 block and list, so smaller partitions in a block
    // must agree on it. Searching a single reference keeps them equal.
    const bool singleRef = geom.width < 8 || geom.height < 8;
    const bool cacheResults = h->mbClass == kMbClassB || h->mbClass == kMbClassBSkip || shape == kShape8x8;
    uint32_t cost[2] = {kMoEstNoCost, kMoEstNoCost};
    MotionVectors chosen[2] = {{0, 0}, {0, 0}}, bestMvp[2] = {si->mvp[0], si->mvp[1]};
    for (int l = 0; l < 2; ++l) {
        // This relies on kPredL1 being kPredL0 + 1.
        if (!(mode == kPredBi || mode == kPredL0 + l)) continue;
        unsigned first = 0, last = singleRef ? 1 : si->numRefs[l];
        // A coarse result narrows the search to the one reference it names, or to reference 0 if
        // it names none.
        if (si->useCoarseResult) {
            first = si->coarseRefIdx[l] != kMoEstRefIdxNone ? si->coarseRefIdx[l] : 0;
            last = first + 1;
        }
        if (last > 32) last = 32;
        uint8_t winner = kRefIdxNone;
        for (unsigned r = first; r < last; ++r) {
            const Frame* ref = ReferenceOf(mb, l, r);
            MoEstSavedRawSad* rec = si->savedSad[l] != nullptr ? &si->savedSad[l][r] : nullptr;
            // References without a frame or SAD buffers are passed over; if none remains, the list
            // keeps no winner and no cost.
            if (ref == nullptr || rec == nullptr || rec->sadBase == nullptr || rec->base8Pt == nullptr) continue;
            si->list = static_cast<uint32_t>(l);
            si->refIdx = static_cast<uint8_t>(r);
            si->refFrame = ref;
            (l == 0 ? part.refIdxL0 : part.refIdxL1) = static_cast<uint8_t>(r);
            int16_t p[4] = {si->mvp[0].x, si->mvp[0].y, si->mvp[1].x, si->mvp[1].y};
            // The prediction depends on the reference index, which H.264 compares with those of
            // the neighbours, so the index is stored in the partition first and this is repeated
            // for each reference.
            MoVecDecoGetMvp(mb, i, p);
            si->mvp[0] = MotionVectors{p[0], p[1]};
            si->mvp[1] = MotionVectors{p[2], p[3]};
            const uint32_t key = MoEstResultKey(si->partIdxInShape, geom);
            uint32_t c = kMoEstNoCost;
            MotionVectors v{0, 0};
            bool hit = false;
            // B trials search the same partition repeatedly, for example for list 0 alone and
            // again as half of bi. A saved result counts only if the prediction matches too, since
            // the cost includes bits measured from it. The third 8x8 partition has key 0x02000808.
            if (cacheResults)
                for (uint32_t k = 0; k < rec->numResults && !hit; ++k)
                    if (rec->results[k].key == key && SameMv(rec->results[k].mvp, si->mvp[l])) {
                        c = rec->results[k].cost;
                        v = rec->results[k].mv;
                        hit = true;
                    }
            if (!hit) {
                // The window SADs are computed only when a search needs them and the record is not
                // marked valid, so a cached result avoids that work.
                if (!rec->valid) MoEstCalRawSadInSearchWin(si, rec);
                c = MoEstGetMotionVectorsPartOneFrameActualSearch(si, rec, &v);
                if (cacheResults && rec->numResults < kMoEstResults)
                    rec->results[rec->numResults++] = MoEstSavedRawSad::Result{key, si->mvp[l], c, v};
            }
            // The first reference searched is taken whatever its cost, and later ones must be
            // strictly cheaper, so ties go to the lower index.
            if (winner == kRefIdxNone || c < cost[l]) {
                winner = static_cast<uint8_t>(r);
                cost[l] = c;
                chosen[l] = v;
                // si->mvp is overwritten for each reference, so the winner's prediction is kept
                // for the bi cost below.
                bestMvp[l] = si->mvp[l];
            }
        }
        (l == 0 ? part.refIdxL0 : part.refIdxL1) = winner;
    }
    mv->l0[0] = chosen[0].x;
    mv->l0[1] = chosen[0].y;
    mv->l1[0] = chosen[1].x;
    mv->l1[1] = chosen[1].y;
    if (mode == kPredL0) return cost[0];
    if (mode == kPredL1) return cost[1];
    // Past this test both lists have a winner with a real cost, so both reference lookups below
    // return a frame.
    if (mode != kPredBi || cost[0] == kMoEstNoCost || cost[1] == kMoEstNoCost) return kMoEstNoCost;

    // Step 5: bi from the two single-list searches, not searched jointly.
    PredictPart(si, ReferenceOf(mb, 0, part.refIdxL0), chosen[0].x, chosen[0].y, pred[0]);
    PredictPart(si, ReferenceOf(mb, 1, part.refIdxL1), chosen[1].x, chosen[1].y, pred[1]);
    MoEstAverage2Blocks(pred[0], pred[0], pred[1], geom);
    // The single-list costs cannot be added, as each contains its own SAD. The averaged prediction
    // gets a new SAD, plus the motion bits of both lists.
    uint32_t c = PredictionSad(si, pred[0]);
    c += MotionTerm(si, 0, chosen[0].x - bestMvp[0].x, chosen[0].y - bestMvp[0].y);
    c += MotionTerm(si, 1, chosen[1].x - bestMvp[1].x, chosen[1].y - bestMvp[1].y);
    return c;
}

namespace {

// Partitions must run in ascending order, because each one's motion is written to the context
// before the next is predicted.
uint32_t SearchPartitions(MoEstSearchInfo* si, int first, int end, uint32_t* partCosts) {
    MacroBlock* mb = si->mb;
    uint32_t total = 0;
    for (int i = first; i < end; ++i) {
        h264::MotionVectors mv;
        const uint32_t c = MoEstGetMotionVectorsPart(i, si, &mv);
        if (partCosts != nullptr) partCosts[i] = c;
        total = AddCost(total, c);
        UpdateMvd(i, si->mvp, &mv, mb);
        const BiPartSrcDescriptor& d = PartOf(mb, i);
        MbCtxMvRefIdxLEUnitUpdate(mb, &mv, d.predMode, d.refIdxL0, d.refIdxL1, static_cast<unsigned>(i));
    }
    return total;
}

}  // namespace

// Decides which prediction modes are worth trying in smaller B sub-blocks, from the three 8x8
// costs. With costs 1000 and 2100, list 0 stays and list 1 is dropped, as 2100 exceeds twice 1000.
// Bi must be about a fifth cheaper than the better list: 800 scales to 960 and passes, 850 scales
// to 1020 and fails.
void MoEstBSubTypesAllowed(uint32_t costL0, uint32_t costL1, uint32_t costBi, bool* allowed) {
    const uint32_t lo = costL0 < costL1 ? costL0 : costL1;
    // The doubling is done in 64 bits so that a very large cost cannot wrap.
    allowed[0] = costL0 <= 3199 && uint64_t{costL0} <= 2 * uint64_t{costL1};
    allowed[1] = costL1 <= 3199 && uint64_t{costL1} <= 2 * uint64_t{costL0};
    // The limit is tested first, so the multiplication by 12 sees at most 3199 and cannot
    // overflow.
    allowed[2] = costBi <= 3199 && costBi * 12 / 10 <= lo;
}

// Searches the whole macroblock in its current type. Fixed layouts are searched directly; 8x8
// types are settled block by block, each trying its sub-types and writing the cheapest back before
// the next block starts. Header, layout and context are modified, and a layout failure returns
// kMoEstNoCost with those changes left in place.
uint32_t MoEstGetMotionVectorsMb(MoEstSearchInfo* si, uint32_t* partCosts) {
    MacroBlock* mb = si->mb;
    MacroBlockHeader* h = mb->header;
    MbPredInfo* pi = mb->predInfo;
    const bool p8x8 = h->mbClass == kMbClassP && (h->mbTypeInClass == 3 || h->mbTypeInClass == 4);
    const bool b8x8 = h->mbClass == kMbClassB && h->mbTypeInClass == 22;
    const int dir8x8 = pi->direct8x8Inference;
    // P 8x8 without small SADs joins the fixed layouts as four whole 8x8 blocks. B 8x8 still goes
    // through the trials, with a shorter list of sub-types.
    if (!(p8x8 || b8x8) || (p8x8 && (si->flags & kMoEstFlagNoSubMbSads))) {
        if (p8x8)
            for (int& t : h->subMbType)
                t = 0;
        if (SetPredInfo(dir8x8, pi->chromaFormatIdc, h, pi) != 0) return kMoEstNoCost;
        return SearchPartitions(si, 0, pi->interParts.numParts, partCosts);
    }

    // The sub-macroblock type of each 8x8 block, chosen in order.
    int types;
    const uint8_t* counts;
    if (p8x8) {
        h->mbClass = kMbClassP;
        // H.264's P type 4 implies reference 0 throughout; as type 3 the macroblock can carry the
        // indices the search picks.
        h->mbTypeInClass = 3;
        types = si->flags & kMoEstFlagRestrictSubMb ? 1 : 4;
        counts = num_sub_mb_pred_part_in_P_MB;
    } else {
        h->mbClass = kMbClassB;
        h->mbTypeInClass = 22;
        types = 13;
        // Types are tried from 0 up to this count, so 4 covers direct, list 0, list 1 and bi, and
        // 3 leaves bi out.
        if (si->flags & (kMoEstFlagNoSubMbSads | kMoEstFlagRestrictSubMb))
            types = si->flags & kMoEstFlagNoBi8x8 ? 3 : 4;
        counts = dir8x8 ? num_sub_mb_pred_part_in_B_MB_Dir8x8Infer : num_sub_mb_pred_part_in_B_MB_Normal;
    }
    // Sub-type 1 is only a placeholder that gives a complete layout; each block's own trials
    // replace it.
    for (int& t : h->subMbType)
        t = 1;
    if (SetPredInfo(dir8x8, pi->chromaFormatIdc, h, pi) != 0) return kMoEstNoCost;
    BiPartSrcDescriptor* ctxParts = mb->ctx->parts;
    uint32_t total = 0;
    // f is the index of the current 8x8 block's first partition and depends on the sub-types
    // chosen before it.
    int f = 0;
    for (int j = 0; j < 4; ++j) {
        bool allowed[3] = {true, true, true};  // list 0, list 1, bi
        uint32_t best = kMoEstNoCost, costL0 = 0, costL1 = 0;
        int bestType = -1;
        struct Kept {
            MotionVectors mvp[2];
            h264::MotionVectors mv;
            uint8_t refIdx[2];
            uint8_t mode;
            BiPartSrcDescriptor ctx;
        } trial[4], kept[4];
        for (int t = 0; t < types; ++t) {
            // The filter is set by type 3, so types 1 to 3 must be tried before any later one.
            if (b8x8 && t > 3) {
                const uint8_t m = sub_mb_pred_mode_in_B_MB[t];
                if (m >= kPredL0 && m <= kPredBi && !allowed[m - kPredL0]) continue;
            }
            h->subMbType[j] = t;
            for (int k = j + 1; k < 4; ++k)
                h->subMbType[k] = 1;
            if (SetSubMbPredInfo(dir8x8, h->mbClass, h->subMbType, h->subPredMode, h->numSubParts, &pi->interParts, j,
                                 3) != 0)
                return kMoEstNoCost;
            ctxParts[0].layout = pi->interParts.parts[0].layout;
            const int count = counts[t];
            // Motion left in the context by the previous trial of this block is dropped, so that
            // it is not taken for a neighbour's.
            MbCtxMvRefIdxLUnitInvalidate(ctxParts, f, f + count);
            uint32_t sum = 0;
            for (int k = 0; k < count; ++k) {
                const int i = f + k;
                h264::MotionVectors mv;
                const uint32_t c = MoEstGetMotionVectorsPart(i, si, &mv);
                sum = AddCost(sum, c);
                UpdateMvd(i, si->mvp, &mv, mb);
                const BiPartSrcDescriptor& d = PartOf(mb, i);
                MbCtxMvRefIdxLEUnitUpdate(mb, &mv, d.predMode, d.refIdxL0, d.refIdxL1, static_cast<unsigned>(i));
                // The next trial overwrites the partition and the context, so everything needed to
                // restore this one is copied out.
                trial[k] = Kept{{si->mvp[0], si->mvp[1]}, mv, {d.refIdxL0, d.refIdxL1}, d.predMode, ctxParts[i]};
            }
            // The first type tried is kept even when nothing has a cost, so that a choice is
            // always written back.
            if (sum < best || bestType < 0) {
                best = sum;
                bestType = t;
                for (int k = 0; k < count; ++k) {
                    kept[k] = trial[k];
                    // The block's cost is shared evenly: 900 over four partitions stores 225 each.
                    // kMoEstNoCost is stored undivided so it stays recognisable.
                    if (partCosts != nullptr) partCosts[f + k] = sum == kMoEstNoCost ? sum : sum / count;
                }
            }
            if (b8x8) {
                if (t == 1) costL0 = sum;
                if (t == 2) costL1 = sum;
                if (t == 3) MoEstBSubTypesAllowed(costL0, costL1, sum, allowed);
            }
        }
        // The last trial's type is still in the header, so the winner's layout is rebuilt here
        // before its motion is restored.
        h->subMbType[j] = bestType;
        if (SetSubMbPredInfo(dir8x8, h->mbClass, h->subMbType, h->subPredMode, h->numSubParts, &pi->interParts, j, j) !=
            0)
            return kMoEstNoCost;
        const int count = counts[bestType];
        // This is the mode as it stood after the winning trial, which for a direct block can be
        // the derived one.
        h->subPredMode[j] = kept[0].mode;
        total = AddCost(total, best);
        for (int k = 0; k < count; ++k)
            ctxParts[f + k] = kept[k].ctx;
        ctxParts[0].layout = pi->interParts.parts[0].layout;
        for (int k = 0; k < count; ++k) {
            const int i = f + k;
            BiPartSrcDescriptor& d = PartOf(mb, i);
            // Both the partition and the context must hold the winner again before the next 8x8
            // block predicts from them.
            d.refIdxL0 = kept[k].refIdx[0];
            d.refIdxL1 = kept[k].refIdx[1];
            UpdateMvd(i, kept[k].mvp, &kept[k].mv, mb);
            MbCtxMvRefIdxLEUnitUpdate(mb, &kept[k].mv, static_cast<unsigned>(h->subPredMode[j]), d.refIdxL0,
                                      d.refIdxL1, static_cast<unsigned>(i));
        }
        // A whole 8x8 followed by a 4x4 split puts the third block's first partition at 1 + 4 = 5.
        f += count;
    }
    if (b8x8) {
        // Direct blocks leave their derived vectors in the context.
        int i = 0;
        for (int j = 0; j < 4; ++j) {
            if (h->subMbType[j] == 0)
                for (int k = 0; k < counts[0]; ++k) {
                    int16_t d[4];
                    // The vectors returned in d are not used; the call is made for what it leaves
                    // behind.
                    MoVecDecoGetMvpForDirectModeSlow(mb, i + k, d);
                }
            i += counts[h->subMbType[j]];
        }
    }
    return total;
}

}  // namespace h264::moest
