/*
 * Finds one macroblock's vectors for shapes from 16x16 down to 4x4 by predicting the whole
 * macroblock at each tried vector and adding its block SADs up into the larger shapes.
 * SetUpAndSearchForAllShapesDownTo8x8 fills bestMv, minCost, biCost and active per list and slot.
 * FindSubMbMvs (P) or RefineMotionVectorsFor8x8 (B) then settles each quadrant's sub-type, and
 * GetSavedMvsForOneMode writes the stored vectors for the header's type into the macroblock and
 * returns their cost. The patterns must be allocated before the search, and the search must run
 * before the rest, which read its records.
 */
#include "codecs/h264/motion/fast_refinement.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/decode/memory.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/inter/mv_prediction.h"
#include "codecs/h264/motion/motion_costs.h"
#include "codecs/h264/motion/motion_sad.h"
#include "codecs/h264/motion/partition_search.h"
#include "codecs/h264/motion/search_window.h"
#include "host/core/status.h"

namespace h264::moest {

namespace {

// Points of rings step, 2 step, ... up to last, after point 0.
uint32_t Rings(uint32_t step, uint32_t last, MotionVectors* out, uint32_t n) {
    const int s = static_cast<int>(step);
    // A square ring of radius k steps has 8k points: the top and bottom rows give 4k - 2 without
    // the corners, the two columns 4k + 2 with them. Step 1 and last 2 give 8 + 16, so n = 1 on
    // entry returns 25.
    for (int r = s; r <= static_cast<int>(last); r += s) {
        auto put = [&](int x, int y) {
            // Whole samples go in and quarter samples are stored, hence the factor 4.
            if (out != nullptr) out[n] = MotionVectors{static_cast<int16_t>(4 * x), static_cast<int16_t>(4 * y)};
            ++n;
        };
        for (int x = -r + s; x <= r - s; x += s) {
            put(x, -r);
            put(x, r);
        }
        for (int y = -r; y <= r; y += s) {
            put(-r, y);
            put(r, y);
        }
    }
    return n;
}

// All points of a pattern (out may be null to count them).
uint32_t Build(uint32_t type, uint32_t range, uint32_t step, MotionVectors* out) {
    if (out != nullptr) out[0] = MotionVectors{0, 0};
    // Type 3 is the centre alone; type 2, and other types up to range 4, are a full square with at
    // least radius 1 asked for.
    if (type == 3 || step == 0) return 1;
    if (type == 2 || range <= 4) return Rings(step, range > 1 ? range : 1, out, 1);
    // Beyond range 4 the square covers half the range and sparse rings of eight points the rest.
    // Range 8 with step 1 gives 81 points up to radius 4 and 4 x 8 more at radii 5 to 8, 113 in
    // all.
    uint32_t n = Rings(step, range / 2, out, 1);
    const int s = static_cast<int>(step);
    int r = s;
    while (r <= static_cast<int>(range / 2)) r += s;  // the first star ring beyond the square
    for (; r <= static_cast<int>(range); r += s) {
        const int star[8][2] = {{-r, -r}, {0, -r}, {r, -r}, {-r, 0}, {r, 0}, {-r, r}, {0, r}, {r, r}};
        for (const auto& p : star) {
            if (out != nullptr) out[n] = MotionVectors{static_cast<int16_t>(4 * p[0]), static_cast<int16_t>(4 * p[1])};
            ++n;
        }
    }
    return n;
}

// The slot numbering of bestMv, minCost, predMv, biCost and active: 0 is 16x16, 4 and 5 are 16x8,
// 6 and 7 are 8x16, 8 to 11 are the 8x8 quadrants. Slots 1 to 3 belong to no shape, and their zero
// width is what loops test to pass over them.
constexpr PartGeom kSlotGeom[kFastSlots] = {{16, 16}, {0, 0}, {0, 0}, {0, 0}, {16, 8}, {16, 8},
                                            {8, 16},  {8, 16}, {8, 8}, {8, 8}, {8, 8}, {8, 8}};
constexpr uint8_t kSlotX[kFastSlots] = {0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 8};
constexpr uint8_t kSlotY[kFastSlots] = {0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 8, 8};
// Slots per shape, in the order 16x16, 16x8, 8x16, 8x8; added to tabShape2Offset they span a
// shape's slots.
constexpr uint8_t kShapeSlots[4] = {1, 2, 2, 4};

const Frame* FirstReference(const MacroBlock* mb, int list) {
    if (list == 0) return mb->refLists != nullptr ? mb->refLists->refPicList0[0] : nullptr;
    return mb->refPicList1 != nullptr ? mb->refPicList1[0] : nullptr;
}

// A 32-bit product could wrap a huge cost into a small one that then wins: 0x80000000 x 2 would
// become 0. Here it sticks at all ones.
uint32_t SatMul(uint32_t a, uint32_t k) {
    const uint64_t v = uint64_t{a} * k;
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

}  // namespace

SearchPattern::SearchPattern() : numSearchPts{0, 0}, range(0), step(0), numPoints(0), points(nullptr), type(0) {}

SearchPattern::~SearchPattern() {
    Free();
    type = 0;
}

// Clearing the pointer lets a second call, such as the destructor's, find nothing to release.
// range, step and type keep their old values.
void SearchPattern::Free() {
    if (points != nullptr) jvtDisposePTRVectorAligned(points);
    points = nullptr;
    numPoints = 0;
}

// Build runs once to count and once to fill, so both calls must get the same arguments. The old
// points are released first: after a failure points is null and numPoints 0, and the searches test
// for null before walking a pattern.
int SearchPattern::AllocateAndSetUp(uint32_t t, uint32_t r, uint32_t s) {
    Free();
    // A range of at most 255 keeps the stored components within 4 x 255 = 1020 quarter samples.
    if (r > 255 || s == 0) return kErrParam;
    const uint32_t n = Build(t, r, s, nullptr);
    MotionVectors* p = static_cast<MotionVectors*>(jvtNewPtrVectorAligned(n * sizeof(MotionVectors)));
    if (p == nullptr) return kErrMemFull;
    Build(t, r, s, p);
    points = p;
    numPoints = n;
    range = r;
    step = s;
    type = t;
    numSearchPts[0] = numSearchPts[1] = static_cast<uint16_t>(n);
    return 0;
}

uint32_t SearchPattern::_SetUpSearchPattern_Spiral(uint32_t r, uint32_t s, MotionVectors* out) const {
    return SetUpSearchPattern_Spiral(r, s, out);
}

// Call it with null points for the count, then again with room for that many.
uint32_t SetUpSearchPattern_Spiral(uint32_t range, uint32_t step, MotionVectors* points) {
    return Build(2, range, step, points);
}

// Index 1 serves reference pictures and index 0 the others. With searchRange 16 the main patterns
// reach 16 and 8 samples, and the sub-macroblock patterns 4 samples and the centre alone. The
// first failure is returned at once, leaving the later patterns as they were.
int MoEstFastRefinementPerMb::AllocateAndSetUpSearchPattern(uint32_t level, uint32_t searchRange, uint32_t step) {
    searchLevel = level;
    if (int s = patterns[0].AllocateAndSetUp(1, searchRange < 5 ? searchRange : searchRange / 2, step)) return s;
    if (int s = patterns[1].AllocateAndSetUp(1, searchRange, step)) return s;
    if (int s = subPatterns[0].AllocateAndSetUp(3, 0, 1)) return s;
    return subPatterns[1].AllocateAndSetUp(2, searchRange < 5 ? 1 : searchRange / 4, 1);
}

void MoEstFastRefinementPerMb::FreeSearchPattern() {
    patterns[0].Free();
    patterns[1].Free();
    subPatterns[0].Free();
    subPatterns[1].Free();
}

// This formula must match the one in _CalulateMotionCostAndUpdateMinForAllShapes: FindSubMbMvs
// compares split costs built here with 8x8 costs built there.
uint32_t MoEstFastRefinementPerMb::VectorCost(int list, int slot, MotionVectors v) const {
    const MotionVectors p = predMv[list][slot];
    const uint32_t bits = refIdxBitsTab[0] + MvBits(v.x - p.x) + MvBits(v.y - p.y);
    return (bits * lambda) >> 16;
}

// Four quadrant SADs serve nine slots: 16x8 adds the two of a row, 8x16 the two of a column, 16x16
// all four. Each sum takes the vector bits against its own shape's predictor, so a vector can win
// for one shape and lose for another. Slots that are not active are updated too; active only
// decides whose best vector becomes a centre later.
void MoEstFastRefinementPerMb::_CalulateMotionCostAndUpdateMinForAllShapes(int list, MotionVectors v,
                                                                           const uint32_t* sad) {
    auto update = [&](int slot, uint32_t sads, int predSlot) {
        const MotionVectors p = predMv[list][predSlot];
        const uint32_t bits = refIdxBitsTab[0] + MvBits(v.x - p.x) + MvBits(v.y - p.y);
        const uint32_t cost = sads + ((bits * lambda) >> 16);
        // Strictly less, so the earlier vector stays on a tie and costing the same vector again
        // changes nothing.
        if (cost < minCost[list][slot]) {
            minCost[list][slot] = cost;
            bestMv[list][slot] = v;
        }
    };
    update(0, sad[0] + sad[1] + sad[2] + sad[3], 0);
    if (shapesMode == 1) return;
    update(4, sad[0] + sad[1], 4);
    update(5, sad[2] + sad[3], 5);
    update(6, sad[0] + sad[2], 6);
    update(7, sad[1] + sad[3], 7);
    for (int q = 0; q < 4; ++q)
        update(8 + q, sad[q], 8);
}

// x and y are macroblock coordinates. The 16-bit SADs are widened so that the caller can scale and
// add them in 32 bits.
void MoEstFastRefinementPerMb::_Get16x16PredictedPixelsAndCalulate8x8SADs(const uint8_t* cur, uint32_t x, uint32_t y,
                                                                          MotionVectors mv, const Frame* ref,
                                                                          uint32_t* sad4) const {
    alignas(16) uint8_t pred[256];
    const short v[2] = {mv.x, mv.y};
    InterpolationCacheCalculateALumaPart(ref, v, x, y, 0, 0, PartGeom{16, 16}, pred);
    uint16_t s[4];
    MoEstCal8x8RawSADsMb(cur, pred, s);
    for (int k = 0; k < 4; ++k)
        sad4[k] = s[k];
}

// Callers read sad16 in groups of four per quadrant: entry 4q + i is block i of quadrant q.
void MoEstFastRefinementPerMb::_Get16x16PredictedPixelsAndCalulate4x4SADs(const uint8_t* cur, uint32_t x,
                                                                          uint32_t y, MotionVectors mv,
                                                                          const Frame* ref, uint32_t* sad16) const {
    alignas(16) uint8_t pred[256];
    const short v[2] = {mv.x, mv.y};
    InterpolationCacheCalculateALumaPart(ref, v, x, y, 0, 0, PartGeom{16, 16}, pred);
    static const uint32_t kAll[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint16_t s[16];
    MoEstCal4x4RawSADsMb(cur, pred, kAll, s);
    for (int k = 0; k < 16; ++k)
        sad16[k] = s[k];
}

void MoEstFastRefinementPerMb::_QuickCheckToDropModes(int list) {
    if (shapesMode == 1) return;
    uint8_t* a = active[list];
    // Any other non-zero shapesMode leaves only 16x16, and no8x8 takes out the 8x8 slots; both
    // return before costs are compared.
    if (shapesMode != 0) {
        for (int s = 4; s < kFastSlots; ++s)
            a[s] = 0;
        return;
    }
    if (no8x8) {
        for (int s = 8; s < kFastSlots; ++s)
            a[s] = 0;
        return;
    }
    const uint32_t* c = minCost[list];
    // The sums are 64-bit because a slot that was never costed holds all ones, and two of those
    // would wrap in 32 bits.
    const uint64_t cost[4] = {c[0], uint64_t{c[4]} + c[5], uint64_t{c[6]} + c[7],
                              uint64_t{c[8]} + c[9] + c[10] + c[11]};
    int lo = 0, hi = 0;
    for (int s = 1; s < 4; ++s) {
        if (cost[s] < cost[lo]) lo = s;
        if (cost[s] > cost[hi]) hi = s;
    }
    auto drop = [&](int shape) {
        for (int k = 0; k < kShapeSlots[shape]; ++k)
            a[tabShape2Offset[shape] + k] = 0;
    };
    // The dearest shape goes when it exceeds 4/3 of the cheapest. Mode 6 then drops partitioned
    // shapes over a margin of 2% if 16x16 is cheapest, else 5%. Costs 1000, 1010, 1400, 1030: 8x16
    // goes since 4200 > 4000, the margin is 20, so 16x8 (10 over) stays and 8x8 (30 over) goes.
    if (3 * cost[hi] > 4 * cost[lo]) drop(hi);
    if (decisionMode == 6) {
        const uint64_t margin = cost[lo] * (lo == 0 ? 2 : 5) / 100;
        for (int s = 1; s < 4; ++s)
            if (s != lo && a[tabShape2Offset[s]] && cost[s] - cost[lo] > margin) drop(s);
    }
}

void MoEstFastRefinementPerMb::_QuickCheckToDropList() {
    for (int slot = 0; slot < kFastSlots; ++slot) {
        if (kSlotGeom[slot].width == 0 || (shapesMode == 1 && slot != 0)) continue;
        const uint32_t c0 = minCost[0][slot], c1 = minCost[1][slot];
        // The dearer list is dropped for a slot only when both costs exceed 1024 and one is more
        // than twice the other: 3000 against 1400 drops, 3000 against 1000 does not.
        if (c0 > 1024 && c1 > 1024 && (uint64_t{c0} > 2 * uint64_t{c1} || uint64_t{c1} > 2 * uint64_t{c0}))
            active[c0 > c1 ? 0 : 1][slot] = 0;
    }
}

// Where the lists are close enough, averages the two best predictions and stores their SAD plus
// both vector costs in biCost. Otherwise bi-prediction gets a prohibitive cost and only the
// cheaper list stays active, which also makes GetSavedMvsForOneMode refuse a bi-predicted
// partition in that slot. A missing list-0 reference ends there as well, its cost still being all
// ones.
void MoEstFastRefinementPerMb::_CalBiMCostAndQuickCheckToDropList(MacroBlock* mb) {
    const Frame* r0 = FirstReference(mb, 0);
    const Frame* r1 = FirstReference(mb, 1);
    for (int slot = 0; slot < kFastSlots; ++slot) {
        if (kSlotGeom[slot].width == 0 || (shapesMode == 1 && slot != 0)) continue;
        const uint32_t c0 = minCost[0][slot], c1 = minCost[1][slot];
        const bool apart = uint64_t{c0} > 2 * uint64_t{c1} || uint64_t{c1} > 2 * uint64_t{c0};
        if ((c0 <= 1024 || c1 <= 1024 || !apart) && r0 != nullptr && r1 != nullptr) {
            const PartGeom g = kSlotGeom[slot];
            alignas(16) uint8_t a[256], b[256];
            const short v0[2] = {bestMv[0][slot].x, bestMv[0][slot].y}, v1[2] = {bestMv[1][slot].x, bestMv[1][slot].y};
            InterpolationCacheCalculateALumaPart(r0, v0, mbX, mbY, kSlotX[slot], kSlotY[slot], g, a);
            InterpolationCacheCalculateALumaPart(r1, v1, mbX, mbY, kSlotX[slot], kSlotY[slot], g, b);
            MoEstAverage2Blocks(a, a, b, g);
            const uint32_t sad =
                MoEstGetPredictionCost(mbLuma + kSlotY[slot] * 16 + kSlotX[slot], 16, a, nullptr, 0, g, 0);
            biCost[slot] = sad + VectorCost(0, slot, bestMv[0][slot]) + VectorCost(1, slot, bestMv[1][slot]);
        } else {
            biCost[slot] = 0x7FFFFFFF;
            const int dear = c0 > c1 ? 0 : 1;
            active[dear][slot] = 0;
            // Set again even if the shape test had cleared it, so that one list remains usable for
            // the slot.
            active[1 - dear][slot] = 1;
        }
    }
}

// Resets the records, derives predictors and centres, costs the pattern's whole-sample points,
// prunes shapes and lists, refines the surviving slots to half and quarter samples, and last costs
// bi-prediction. Pruning comes before refinement because a dropped slot no longer supplies centres
// to refine round. AllocateAndSetUpSearchPattern must have run.
void MoEstFastRefinementPerMb::SetUpAndSearchForAllShapesDownTo8x8(MacroBlock* mb, uint32_t searchRange,
                                                                   uint32_t isReference, uint32_t decisionModeArg,
                                                                   uint32_t shapesModeArg,
                                                                   const DecodeComplexityOptions* complexity) {
    // Set-up steps 1-7.
    shapesMode = static_cast<uint8_t>(shapesModeArg);
    limitsEnabled = scaleAtHalfSample = penaliseInterpolation = no8x8 = noSubSample = forbidInterpolation = 0;
    halfSampleScale = interpolationScale = 0.0f;
    if (complexity != nullptr && complexity->enabled) {
        limitsEnabled = 1;
        scaleAtHalfSample = complexity->restrictA;
        halfSampleScale = complexity->factorA;
        penaliseInterpolation = complexity->restrictB;
        interpolationScale = complexity->factorB;
        no8x8 = complexity->restrictC;
        noSubSample = complexity->restrictD;
        shapesMode = complexity->restrictE;
        forbidInterpolation = complexity->interpolationLimit;
        // With limits enabled, pictures that are not references are searched as 16x16 only,
        // whatever restrictE says, and pay a slightly higher interpolation scale.
        if (!isReference) {
            shapesMode = 1;
            interpolationScale += 0.05f;
        }
    }
    decisionMode = decisionModeArg;
    patternSel = isReference ? 1 : 0;
    // Filling with 0xFF makes costs all ones, so that the first lower cost wins, and vectors (-1,
    // -1). Those odd components keep the half- and quarter-sample steps off a slot that no
    // whole-sample point has reached.
    std::memset(bestMv, 0xFF, sizeof bestMv);
    std::memset(predMv, 0xFF, sizeof predMv);
    std::memset(minCost, 0xFF, sizeof minCost);
    std::memset(biCost, 0xFF, sizeof biCost);
    std::memset(active, 0, sizeof active);
    // The sub-macroblock records' 8x8 entries never keep another macroblock's results.
    for (int l = 0; l < 2; ++l) {
        for (int q = 0; q < 4; ++q) {
            subMv[q][l][0] = bestMv[l][8 + q];
            subCost[q][l][0] = minCost[l][8 + q];
        }
        subRecordsFromHalfSample[l] = false;
    }
    lambda = static_cast<uint32_t>(MoEstMvLambdaOf(mb->modeLambda));
    const FramePixels& px = mb->currFrame->pixels;
    frame = mb->currFrame;
    stride = static_cast<uint32_t>(px.lumaStride);
    mbX = mb->mbX;
    mbY = mb->mbY;
    // Macroblock (2, 1) with stride 1920 starts at (1920 + 2) * 16 = 30752, which is 16 rows down
    // and 32 samples across.
    curMbPtr = px.lumaOrigin + (static_cast<size_t>(mbY) * stride + mbX) * 16;
    int16_t p[4] = {0, 0, 0, 0}, q[4] = {0, 0, 0, 0};
    auto setPred = [&](int slot, const int16_t* v) {
        // The four values hold list 0's x and y, then list 1's.
        predMv[0][slot] = MotionVectors{v[0], v[1]};
        predMv[1][slot] = MotionVectors{v[2], v[3]};
    };
    MoVecDecoGetFake16x16MvpRefIdx0(mb, p);
    setPred(0, p);
    if (shapesMode == 0) {
        MoVecDecoGetFake16x8MvpRefIdx0(mb, p, q);
        setPred(4, p);
        setPred(5, q);
        MoVecDecoGetFake8x16MvpRefIdx0(mb, p, q);
        setPred(6, p);
        setPred(7, q);
        MoVecDecoGetFake8x8Pt0MvpRefIdx0(mb, p);
        // The four quadrants share one predictor, as the cost update relies on when it uses slot
        // 8's for all of them.
        for (int s = 8; s < kFastSlots; ++s)
            setPred(s, p);
    }
    SearchPattern& pattern = patterns[patternSel];
    MotionVectors centres[2] = {{0, 0}, {0, 0}};
    uint8_t refIdx[2];
    uint16_t numPts[2] = {static_cast<uint16_t>(pattern.numPoints), static_cast<uint16_t>(pattern.numPoints)};
    MoEstDecideSearchWinCtrAndNumSearchPts(mb, pattern.numPoints, pattern.numPoints, 1, mb->pointReductionAllowed,
                                          static_cast<int>(pattern.range), pattern.step, searchRange, centres, refIdx,
                                          numPts);
    for (int l = 0; l < 2; ++l) {
        centre[l] = MotionVectors{static_cast<int16_t>(4 * centres[l].x), static_cast<int16_t>(4 * centres[l].y)};
        // The pattern's points run outwards ring by ring, so a smaller count leaves out the
        // outermost points first. The cap keeps the count within the allocated points.
        pattern.numSearchPts[l] = numPts[l] < pattern.numPoints ? numPts[l] : static_cast<uint16_t>(pattern.numPoints);
    }
    searchRangeQpel = 4 * searchRange;
    for (int l = 0; l < 2; ++l) {
        for (int s = 0; s < kFastSlots; ++s)
            active[l][s] = shapesMode == 0 ? 1 : (s == 0 ? 1 : 0);
        visitedCount[l] = 0;
    }

    // Search steps 1-6.
    for (int r = 0; r < 16; ++r)
        std::memcpy(mbLuma + 16 * r, curMbPtr + static_cast<size_t>(r) * stride, 16);
    const bool bi = mb->sliceType % 5 == 1;  // B slices
    const int lists = bi && FirstReference(mb, 1) != nullptr ? 2 : 1;
    const int R = static_cast<int>(searchRangeQpel);
    for (int l = 0; l < lists; ++l) {
        const Frame* ref = FirstReference(mb, l);
        if (ref == nullptr || pattern.points == nullptr) continue;
        for (uint32_t k = 0; k < pattern.numSearchPts[l]; ++k) {
            const MotionVectors v{static_cast<int16_t>(centre[l].x + pattern.points[k].x),
                                  static_cast<int16_t>(centre[l].y + pattern.points[k].y)};
            // The centre may lie off zero, so points that leave the range round the zero vector
            // are passed over one by one.
            if (std::abs(v.x) > R || std::abs(v.y) > R) continue;
            uint32_t sad[4];
            _Get16x16PredictedPixelsAndCalulate8x8SADs(mbLuma, mbX, mbY, v, ref, sad);
            _CalulateMotionCostAndUpdateMinForAllShapes(l, v, sad);
        }
        _QuickCheckToDropModes(l);
    }
    if (lists == 2) _QuickCheckToDropList();
    // Levels 3 and 4 begin with a further whole-sample walk; the others go straight to half
    // samples. The step halves from 4 to 2 to 1.
    const int start = searchLevel == 3 || searchLevel == 4 ? 4 : 2;
    // A minimum of 2 stops the loop before the half-sample step, so neither sub-sample step runs.
    const int minStep = noSubSample || (mb->subPelRestriction[0] != 0 && mb->subPelRestriction[1] != 0) ? 2 : 0;
    for (int l = 0; l < lists; ++l) {
        const Frame* ref = FirstReference(mb, l);
        if (ref == nullptr) continue;
        for (int step = start; step > minStep; step /= 2) {
            // The 8x8 results are copied on entering the half-sample step, before any scaling, so
            // the sub-macroblock search starts from whole-sample vectors and their unscaled costs.
            if (step == 2) {
                for (int q = 0; q < 4; ++q) {
                    subMv[q][l][0] = bestMv[l][8 + q];
                    subCost[q][l][0] = minCost[l][8 + q];
                }
                subRecordsFromHalfSample[l] = true;
                if (scaleAtHalfSample) {
                    const uint32_t k = static_cast<uint32_t>(halfSampleScale);
                    for (int s = 0; s < kFastSlots; ++s)
                        if (kSlotGeom[s].width != 0 && (shapesMode != 1 || s == 0))
                            minCost[l][s] = SatMul(minCost[l][s], k);
                }
            }
            const int16_t* table = step == 4 ? searchPatternFullPel8PtsAround
                                             : (step == 2 ? searchPatternHalfPel8PtsAround
                                                          : searchPatternQPel8PtsAround);
            for (int shape = 0; shape < (shapesMode == 1 ? 1 : 4); ++shape)
                for (int k = 0; k < kShapeSlots[shape]; ++k) {
                    const int slot = tabShape2Offset[shape] + k;
                    if (!active[l][slot]) continue;
                    for (;;) {
                        const MotionVectors c = bestMv[l][slot];
                        // Stops the walk once its ring would touch the range: with R 64 a centre
                        // at 56 reaches 60 and goes on, one at 60 does not.
                        if ((searchLevel == 3 || searchLevel == 4) && step == 4 &&
                            (c.x - step <= -R || c.x + step >= R || c.y - step <= -R || c.y + step >= R))
                            break;
                        // A ring needs a centre on the next coarser grid. Because each point
                        // updates all shapes, another slot's ring may already have moved this
                        // slot's best to a half or quarter sample; it is then not refined again at
                        // this step.
                        if ((step == 2 && ((c.x & 3) || (c.y & 3))) || (step == 1 && ((c.x & 1) || (c.y & 1)))) break;
                        bool seen = false;
                        // Slots often share a best vector. A ring already costed at this centre
                        // and step has updated all slots, so it need not be repeated.
                        for (uint32_t e = visitedCount[l]; e > 0 && !seen; --e)
                            seen = visited[l][e - 1].step == step && visited[l][e - 1].centre.x == c.x &&
                                   visited[l][e - 1].centre.y == c.y;
                        if (!seen) {
                            for (int p8 = 0; p8 < 8; ++p8) {
                                const MotionVectors v{static_cast<int16_t>(c.x + table[2 * p8]),
                                                      static_cast<int16_t>(c.y + table[2 * p8 + 1])};
                                uint32_t sad[4];
                                _Get16x16PredictedPixelsAndCalulate8x8SADs(mbLuma, mbX, mbY, v, ref, sad);
                                if (penaliseInterpolation && categorizeInterpOffset(v.x & 3, v.y & 3) > 1) {
                                    // The scale is applied in units of 1/1028: 1.25 gives f =
                                    // 1285, and a SAD of 1000 becomes 1285000 / 1028 = 1250. With
                                    // forbidInterpolation each quadrant counts 65535 instead,
                                    // which prices such offsets out.
                                    const uint32_t f = static_cast<uint32_t>(interpolationScale * 1028);
                                    for (uint32_t& s : sad)
                                        s = forbidInterpolation ? 0xFFFF : SatMul(s, f) / 1028;
                                }
                                _CalulateMotionCostAndUpdateMinForAllShapes(l, v, sad);
                            }
                            // When the 64 entries are used up, later centres go unrecorded; that
                            // can repeat work but not alter a result.
                            if (visitedCount[l] < 64) visited[l][visitedCount[l]++] = Visited{c, static_cast<uint8_t>(step)};
                        }
                        // Only the whole-sample step walks on, and it ends when a ring leaves the
                        // best vector unchanged. Half and quarter samples get one ring per slot.
                        if (step != 4) break;
                        const MotionVectors n = bestMv[l][slot];
                        if (n.x == c.x && n.y == c.y) break;
                    }
                }
        }
        // Without a half-sample step the sub-macroblock records take the whole-sample results.
        if (!subRecordsFromHalfSample[l])
            for (int q = 0; q < 4; ++q) {
                subMv[q][l][0] = bestMv[l][8 + q];
                subCost[q][l][0] = minCost[l][8 + q];
            }
    }
    // Mode 6 lifts the earlier drops and repeats the shape test on the refined costs, which may
    // rank the shapes differently.
    if (decisionMode == 6) {
        for (int l = 0; l < 2; ++l)
            for (int s = 0; s < kFastSlots; ++s)
                active[l][s] = shapesMode == 1 ? (s == 0 ? 1 : 0) : 1;
        for (int l = 0; l < lists; ++l)
            _QuickCheckToDropModes(l);
    }
    if (lists == 2) _CalBiMCostAndQuickCheckToDropList(mb);
}

// ---- Sub-macroblock vectors and results ---------------------------------------------------

namespace {

// Sub-shape 4-6's first slot and partition count in the sub-macroblock records.
constexpr uint8_t kSubFirst[7] = {0, 0, 0, 0, 4, 6, 8};
// Sub-shape 3 is the undivided 8x8, 4 is two 8x4, 5 two 4x8 and 6 four 4x4. Their records follow
// one another from slot 4 to 11, with slot 0 kept for the 8x8.
constexpr uint8_t kSubCount[7] = {0, 0, 0, 1, 2, 2, 4};

// The quadrant's costs for v (the 4x4 SADs s of the quadrant, raster within it) plus vc.
template <typename Update>
void SubShapeCosts(const uint32_t* s, uint32_t vc, Update&& update) {
    // vc is charged per partition: four 4x4 blocks pay it four times, so a split must save at
    // least that much in SAD.
    update(4, vc + s[0] + s[1]);
    update(5, vc + s[2] + s[3]);
    update(6, vc + s[0] + s[2]);
    update(7, vc + s[1] + s[3]);
    for (int i = 0; i < 4; ++i)
        update(8 + i, vc + s[i]);
}

bool BiSlice(const MacroBlock* mb) {
    return mb->sliceType % 5 == 1;
}

}  // namespace

// Walks the points round each quadrant's 8x8 vector. Each point is costed for all four quadrants,
// not just the one whose vector is the centre, so a quadrant can take over a vector found round
// another's centre.
void MoEstFastRefinementPerMb::_FindSubMbMvsWithOneRef(const MotionVectors* points, uint32_t count, const Frame* ref,
                                                      int list) {
    if (ref == nullptr || points == nullptr) return;
    MotionVectors searched[4];
    int numSearched = 0;
    for (int q = 0; q < 4; ++q) {
        const MotionVectors c = subMv[q][list][0];
        bool near = false;
        // Centres within 8 quarter samples (two samples) in both components of one already walked
        // are skipped, as their surroundings largely overlap: after (0, 0), (8, -4) is skipped and
        // (12, 0) is walked.
        for (int e = 0; e < numSearched && !near; ++e)
            near = std::abs(c.x - searched[e].x) <= 8 && std::abs(c.y - searched[e].y) <= 8;
        if (near) continue;
        searched[numSearched++] = c;
        for (uint32_t k = 0; k < count; ++k) {
            const MotionVectors v{static_cast<int16_t>(c.x + points[k].x), static_cast<int16_t>(c.y + points[k].y)};
            uint32_t sad[16];
            _Get16x16PredictedPixelsAndCalulate4x4SADs(mbLuma, mbX, mbY, v, ref, sad);
            for (int kq = 0; kq < 4; ++kq) {
                const uint32_t vc = VectorCost(list, 8 + kq, v);
                SubShapeCosts(sad + 4 * kq, vc, [&](int slot, uint32_t cost) {
                    if (cost < subCost[kq][list][slot]) {
                        subCost[kq][list][slot] = cost;
                        subMv[kq][list][slot] = v;
                    }
                });
            }
        }
    }
}

// Refines only the sub-shape already chosen for quadrant q, so subShape[q] must be set first. One
// half-sample ring and then one quarter-sample ring are costed round each partition's vector.
void MoEstFastRefinementPerMb::_FindSubMbMvsWithOneRef_SubPel(const Frame* ref, int list, int q) {
    const int shape = subShape[q];
    if (ref == nullptr || shape < 4 || shape > 6) return;
    const uint8_t first = kSubFirst[shape], count = kSubCount[shape];
    for (const int16_t* table : {searchPatternHalfPel8PtsAround, searchPatternQPel8PtsAround}) {
        const int unit = table == searchPatternHalfPel8PtsAround ? 4 : 2;  // where centres must lie
        for (int j = 0; j < count; ++j) {
            const MotionVectors c = subMv[q][list][first + j];
            // A vector an earlier partition's ring has moved off this grid is left for the next
            // table: x = 6 fails the half-sample test (6 % 4 is 2) but passes the quarter-sample
            // one.
            if (c.x % unit != 0 || c.y % unit != 0) continue;
            for (int p8 = 0; p8 < 8; ++p8) {
                const MotionVectors v{static_cast<int16_t>(c.x + table[2 * p8]),
                                      static_cast<int16_t>(c.y + table[2 * p8 + 1])};
                uint32_t sad[16];
                _Get16x16PredictedPixelsAndCalulate4x4SADs(mbLuma, mbX, mbY, v, ref, sad);
                const uint32_t vc = VectorCost(list, 8 + q, v);
                SubShapeCosts(sad + 4 * q, vc, [&](int slot, uint32_t cost) {
                    // The other sub-shapes have already lost, so their records are left alone.
                    if (slot < first || slot >= first + count) return;
                    if (cost < subCost[q][list][slot]) {
                        subCost[q][list][slot] = cost;
                        subMv[q][list][slot] = v;
                    }
                });
            }
        }
    }
}

// Serves slices other than B; RefineMotionVectorsFor8x8 is the counterpart for B. Slot 0 of each
// quadrant must still hold the main search's 8x8 result, so only slots 4 and up are reset here.
void MoEstFastRefinementPerMb::FindSubMbMvs(MacroBlock* mb) {
    if (BiSlice(mb)) return;
    for (int q = 0; q < 4; ++q)
        for (int s = 4; s < kFastSlots; ++s)
            subCost[q][0][s] = 0xFFFFFFFFu;
    const Frame* ref = FirstReference(mb, 0);
    const SearchPattern& p = subPatterns[patternSel];
    _FindSubMbMvsWithOneRef(p.points, p.numPoints < p.numSearchPts[0] ? p.numPoints : p.numSearchPts[0], ref, 0);
    numSubParts = 0;
    for (int q = 0; q < 4; ++q) {
        // Both sides are whole-sample results here: slot 0 was saved before the half-sample step
        // and the splits were searched at whole samples. On a tie the undivided 8x8 stays. The
        // 64-bit sum keeps unsearched all-ones costs from wrapping.
        uint64_t best = subCost[q][0][0];
        int bestShape = 3;
        for (int shape = 4; shape <= 6; ++shape) {
            uint64_t sum = 0;
            for (int j = 0; j < kSubCount[shape]; ++j)
                sum += subCost[q][0][kSubFirst[shape] + j];
            if (sum < best) {
                best = sum;
                bestShape = shape;
            }
        }
        if (bestShape != 3) {
            subShape[q] = static_cast<uint8_t>(bestShape);
            subType[q] = static_cast<uint8_t>(bestShape - 3);
            _FindSubMbMvsWithOneRef_SubPel(ref, 0, q);
            const MotionVectors v0 = subMv[q][0][kSubFirst[bestShape]];
            bool same = true;
            for (int j = 1; j < kSubCount[bestShape]; ++j) {
                const MotionVectors v = subMv[q][0][kSubFirst[bestShape] + j];
                same = same && v.x == v0.x && v.y == v0.y;
            }
            // When refinement brings all partitions to one vector, the split predicts the same as
            // an 8x8 but codes more vectors, so it is turned back into one.
            if (same) {
                subType[q] = 0;
                subShape[q] = 3;
            }
        } else {
            subShape[q] = 3;
            subType[q] = 0;
            // With the comparison done, slot 0 moves on from the whole-sample copy to the fully
            // refined 8x8 result.
            subMv[q][0][0] = bestMv[0][8 + q];
            subCost[q][0][0] = minCost[0][8 + q];
        }
        // Lists the partitions in quadrant order, with the quadrant and the index within it for
        // each. Four quadrants of at most four partitions fill at most 16 entries.
        for (int j = 0; j < kSubCount[subShape[q]] && numSubParts < 16; ++j, ++numSubParts) {
            partOf8x8[numSubParts] = static_cast<uint8_t>(q);
            indexIn8x8[numSubParts] = static_cast<uint8_t>(j);
        }
    }
}

// For each quadrant of a B macroblock, chooses between direct, list 0, list 1 and bi-prediction
// (sub-types 0 to 3). Elsewhere it only sets the sub-types to 0, which would undo the choices of
// FindSubMbMvs if called after it.
void MoEstFastRefinementPerMb::RefineMotionVectorsFor8x8(MacroBlock* mb) {
    if (!BiSlice(mb)) {
        for (uint8_t& t : subType)
            t = 0;
        return;
    }
    MacroBlockHeader* h = mb->header;
    MbPredInfo* pi = mb->predInfo;
    h->mbClass = kMbClassB;
    // B type 22 is the 8x8 split and sub-type 0 is direct, so SetPredInfo lays out the direct
    // partitions for all four quadrants. The header keeps these values on return.
    h->mbTypeInClass = 22;
    for (int& t : h->subMbType)
        t = 0;
    if (SetPredInfo(pi->direct8x8Inference, pi->chromaFormatIdc, h, pi) != 0) return;
    const Map4x4ToPartIdx::Entry& map = Map4x4ToPartIdx::mapPossibilities[pi->interParts.parts[0].layout % kLayoutCount];
    BiPartSrcDescriptor* ctxParts = mb->ctx != nullptr ? mb->ctx->parts : nullptr;
    int k = 0;
    for (int q = 0; q < 4; ++q) {
        // The quadrant's direct partitions: their vectors and the direction they derive.
        const int firstPart = k;
        // Blocks are numbered four to a quadrant, so block / 4 is the quadrant. k carries on from
        // one quadrant to the next, and the partitions from firstPart to k - 1 are those beginning
        // in q.
        while (k < pi->interParts.numParts && map.partOfBlock[map.firstBlockOfPart[k] & 15] == k &&
               (map.firstBlockOfPart[k] & 15) / 4 == q)
            ++k;
        if (ctxParts != nullptr) MbCtxMvRefIdxLUnitInvalidate(ctxParts, firstPart, k);
        alignas(16) uint8_t pred[256], other[256];
        uint8_t dirMode = kPredBi;
        bool usable = k > firstPart;
        for (int i = firstPart; i < k; ++i) {
            int16_t mv[4] = {0, 0, 0, 0};
            if (MoVecDecoGetMvpForDirectModeSlow(mb, i, mv) != 0) usable = false;
            // Read after the derivation above, which settles the direction.
            const BiPartSrcDescriptor& d = pi->interParts.parts[i];
            dirMode = d.predMode;
            const uint8_t b = map.firstBlockOfPart[i] & 15;
            const uint32_t bx = topLeftColumnOfBlk4x4[b], by = topLeftRowOfBlk4x4[b];
            const PartGeom g{static_cast<uint32_t>(map.sizeOfPart[i] >> 8), static_cast<uint32_t>(map.sizeOfPart[i] & 0xFF)};
            const Frame* r0 = d.refIdxL0 < 32 && mb->refLists != nullptr ? mb->refLists->refPicList0[d.refIdxL0] : nullptr;
            const Frame* r1 = d.refIdxL1 < 32 && mb->refPicList1 != nullptr ? mb->refPicList1[d.refIdxL1] : nullptr;
            const bool u0 = d.predMode == kPredL0 || d.predMode == kPredBi, u1 = d.predMode == kPredL1 || d.predMode == kPredBi;
            if ((u0 && r0 == nullptr) || (u1 && r1 == nullptr) || (!u0 && !u1)) {
                // One partition without its reference rules out direct for the whole quadrant,
                // since the prediction would have a gap.
                usable = false;
                continue;
            }
            const short v0[2] = {mv[0], mv[1]}, v1[2] = {mv[2], mv[3]};
            uint8_t* at = pred + by * 16 + bx;
            if (u0) InterpolationCacheCalculateALumaPart(r0, v0, mbX, mbY, bx, by, g, at);
            // With both lists in use the second prediction goes to a buffer of its own and is
            // averaged in; with list 1 alone it is written straight to pred.
            if (u1) InterpolationCacheCalculateALumaPart(r1, v1, mbX, mbY, bx, by, g, u0 ? other + by * 16 + bx : at);
            if (u0 && u1) MoEstAverage2Blocks(at, at, other + by * 16 + bx, g);
        }
        const uint32_t qx = 8 * (q & 1), qy = 8 * (q >> 1);
        // Direct mode codes no vector difference, so no vector cost is added here, while the costs
        // it is compared with include theirs.
        const uint32_t directCost =
            usable ? MoEstGetPredictionCost(mbLuma + qy * 16 + qx, 16, pred + qy * 16 + qx, nullptr, 0, PartGeom{8, 8}, 0)
                   : 0xFFFFFFFFu;
        const uint32_t c0 = minCost[0][8 + q], c1 = minCost[1][8 + q], cb = biCost[8 + q];
        uint8_t choice;
        uint32_t candidate;
        if (c1 < c0) {
            // Bi-prediction must cost less than 3/4 of the better single list: against 1000, a
            // biCost of 740 wins (2960 < 3000) and 760 does not. Equal single costs go to list 0.
            const bool bi = uint64_t{4} * cb < uint64_t{3} * c1;
            choice = bi ? 3 : 2;
            candidate = bi ? cb : c1;
        } else {
            const bool bi = uint64_t{4} * cb < uint64_t{3} * c0;
            choice = bi ? 3 : 1;
            candidate = bi ? cb : c0;
        }
        // Direct wins ties. Its cost replaces the one stored for its direction, because
        // GetSavedMvsForOneMode looks costs up by direction. A second call without a new search
        // would therefore compare against the replaced costs.
        if (usable && directCost <= candidate) {
            choice = 0;
            if (dirMode == kPredBi)
                biCost[8 + q] = directCost;
            else
                minCost[dirMode == kPredL1 ? 1 : 0][8 + q] = directCost;
        }
        subType[q] = choice;
    }
}

// Expects the header to hold the class and type to try. Lays out its partitions, writes each one's
// stored vectors and differences into the macroblock's context, and returns the sum of the stored
// costs, or all ones if the type cannot be used. partCosts may be null.
uint32_t MoEstFastRefinementPerMb::GetSavedMvsForOneMode(MacroBlock* mb, uint32_t* partCosts) {
    MacroBlockHeader* h = mb->header;
    MbPredInfo* pi = mb->predInfo;
    const bool p = h->mbClass == kMbClassP || h->mbClass == kMbClassPSkip;
    // The types split into 8x8 quadrants, 3 and 4 in P and 22 in B, take their sub-types from the
    // earlier choice; they must be in the header before SetPredInfo lays out the partitions.
    const bool eight = (p && (h->mbTypeInClass == 3 || h->mbTypeInClass == 4)) || (!p && h->mbTypeInClass == 22);
    if (eight)
        for (int q = 0; q < 4; ++q)
            h->subMbType[q] = subType[q];
    if (SetPredInfo(pi->direct8x8Inference, pi->chromaFormatIdc, h, pi) != 0) return 0xFFFFFFFFu;
    const uint8_t shape = p ? mb_shape_in_P_MB[h->mbTypeInClass < 5 ? h->mbTypeInClass : 0]
                            : mb_shape_in_B_MB_Normal[h->mbTypeInClass < 23 ? h->mbTypeInClass : 0];
    const Map4x4ToPartIdx::Entry& map = Map4x4ToPartIdx::mapPossibilities[pi->interParts.parts[0].layout % kLayoutCount];
    const int n = pi->interParts.numParts;
    uint32_t total = 0;
    int quadrantFirst[4] = {-1, -1, -1, -1};
    for (int k = 0; k < n; ++k) {
        BiPartSrcDescriptor& d = pi->interParts.parts[k];
        const uint8_t b = map.firstBlockOfPart[k] & 15;
        const int q = b / 4;
        if (quadrantFirst[q] < 0) quadrantFirst[q] = k;
        // Position within the quadrant, counted from its first partition, which picks the
        // partition's record among the sub-shape's slots.
        const int inQuadrant = k - quadrantFirst[q];
        const PartGeom g{static_cast<uint32_t>(map.sizeOfPart[k] >> 8), static_cast<uint32_t>(map.sizeOfPart[k] & 0xFF)};
        const bool small = g.width < 8 || g.height < 8;
        // The partition's slot in the shapes' records (8x8 and larger) or the quadrant's
        // sub-shape slot.
        int slot = 8 + q;
        if (!eight && shape <= 3) slot = tabShape2Offset[shape] + k;
        const int subShapeOf = g.width == 8 && g.height == 4 ? 4 : (g.width == 4 && g.height == 8 ? 5 : 6);
        const int subSlot = small ? kSubFirst[subShapeOf] + inQuadrant : 0;
        const bool direct = d.predMode == kPredDirect;
        if (!direct && !small) {
            const bool need0 = p || d.predMode == kPredL0 || d.predMode == kPredBi;
            const bool need1 = !p && (d.predMode == kPredL1 || d.predMode == kPredBi);
            // A partition that needs a dropped list makes the whole type unusable. Earlier
            // partitions have already been written to the context by then, and their partCosts
            // stay as set.
            if ((need0 && !active[0][slot]) || (need1 && !active[1][slot])) {
                if (partCosts != nullptr)
                    for (int r = k; r < n; ++r)
                        partCosts[r] = 0xFFFFFFFFu;
                return 0xFFFFFFFFu;
            }
        }
        // The search used only the first reference of each list, so its vectors belong to index 0.
        d.refIdxL0 = d.refIdxL1 = 0;
        h264::MotionVectors mv{{0, 0}, {0, 0}};
        if (direct) {
            int16_t v[4] = {0, 0, 0, 0};
            MoVecDecoGetMvpForDirectModeSlow(mb, k, v);
            mv = h264::MotionVectors{{v[0], v[1]}, {v[2], v[3]}};
            // The predictor is the vector itself, so the difference comes out as zero.
            const MotionVectors mvp[2] = {{v[0], v[1]}, {v[2], v[3]}};
            UpdateMvd(k, mvp, &mv, mb);
        } else {
            int16_t v[4] = {0, 0, 0, 0};
            // A partition's predictor depends on its neighbours, which include earlier partitions
            // of this macroblock. Each one must therefore be written to the context before the
            // next is predicted.
            MoVecDecoGetMvp(mb, k, v);
            for (int l = 0; l < 2; ++l) {
                const MotionVectors s = small ? subMv[q][l][subSlot] : bestMv[l][slot];
                int16_t* out = l == 0 ? mv.l0 : mv.l1;
                // Limits components to -512 up to 511.75 samples. The cost returned remains the
                // one stored for the vector before limiting.
                out[0] = static_cast<int16_t>(s.x < -2048 ? -2048 : (s.x > 2047 ? 2047 : s.x));
                out[1] = static_cast<int16_t>(s.y < -2048 ? -2048 : (s.y > 2047 ? 2047 : s.y));
            }
            const MotionVectors mvp[2] = {{v[0], v[1]}, {v[2], v[3]}};
            UpdateMvd(k, mvp, &mv, mb);
        }
        MbCtxMvRefIdxLEUnitUpdate(mb, &mv, d.predMode, d.refIdxL0, d.refIdxL1, static_cast<unsigned>(k));
        uint32_t cost;
        const int list = d.predMode == kPredL1 ? 1 : 0;
        if (small)
            cost = subCost[q][list][subSlot];
        else if (d.predMode == kPredBi)
            cost = biCost[slot];
        else
            cost = minCost[list][slot];
        if (partCosts != nullptr) partCosts[k] = cost;
        // Saturates instead of wrapping, so one unusable all-ones cost makes the total all ones,
        // whatever is added after it.
        total = total >= 0xFFFFFFFFu - cost ? 0xFFFFFFFFu : total + cost;
    }
    return total;
}

// Returns 0 if, in a divided quadrant, the spread of the partitions' vectors spans too large an
// area, else 1. It reads the vectors from the macroblock's context, so they must have been written
// there first, as GetSavedMvsForOneMode does.
int CheckForMaxSubMbRectSize(const MacroBlock* mb, int profileIdc, int levelIdc, uint32_t maxSubMbRectSize) {
    const MbPredInfo* pi = mb->predInfo;
    // The limit is applied to Baseline (66) and Extended (88) up to level 3.0 only. With four
    // partitions or fewer no quadrant is divided.
    if (maxSubMbRectSize == 0 || levelIdc < 1 || levelIdc > 30 || (profileIdc != 66 && profileIdc != 88) ||
        pi->interParts.numParts <= 4 || mb->ctx == nullptr || mb->ctx->parts == nullptr)
        return 1;
    const Map4x4ToPartIdx::Entry& map = Map4x4ToPartIdx::mapPossibilities[pi->interParts.parts[0].layout % kLayoutCount];
    const int n = pi->interParts.numParts;
    for (int q = 0; q < 4; ++q) {
        int parts[16], count = 0;
        for (int k = 0; k < n; ++k)
            if ((map.firstBlockOfPart[k] & 15) / 4 == q) parts[count++] = k;
        if (count <= 1) continue;
        const uint8_t mode = pi->interParts.parts[parts[0]].predMode;
        for (int l = 0; l < 2; ++l) {
            const bool uses = l == 0 ? mode != kPredL1 : (mode == kPredL1 || mode == kPredBi);
            if (!uses) continue;
            int minX = 1 << 30, maxX = -(1 << 30), minY = 1 << 30, maxY = -(1 << 30);
            for (int i = 0; i < count; ++i) {
                const int16_t* v = l == 0 ? mb->ctx->parts[parts[i]].mvL0 : mb->ctx->parts[parts[i]].mvL1;
                minX = std::min(minX, v[0] >> 2);
                maxX = std::max(maxX, v[0] >> 2);
                minY = std::min(minY, v[1] >> 2);
                maxY = std::max(maxY, v[1] >> 2);
            }
            // The spread of the whole-sample parts plus 6 each way gives the area: spreads of 20
            // and 10 give 26 x 16 = 416, which a limit of 576 allows, while 30 and 12 give 36 x 18
            // = 648, which it does not.
            if (static_cast<uint64_t>(maxX - minX + 6) * static_cast<uint64_t>(maxY - minY + 6) > maxSubMbRectSize)
                return 0;
        }
    }
    return 1;
}

}  // namespace h264::moest
