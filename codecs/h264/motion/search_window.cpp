/*
 * Prepares and fills the SAD tables that the motion search reads. A pattern of points is built
 * once and shared by two lists of 32 records, each of which owns its SAD rows but only borrows the
 * pattern. For each macroblock the setup routine fills the search info, choosing a window centre
 * and a point count per list from the frame's 16x16 analysis or the predicted vectors. The window
 * and 8-point routines then predict a 16x16 block per point and store SADs for the partitions in
 * one go. Resetting clears the records' marks and counts and keeps their memory.
 */
#include "codecs/h264/motion/search_window.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/memory.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/inter/mv_prediction.h"
#include "codecs/h264/motion/coarse_search.h"
#include "codecs/h264/motion/motion_costs.h"
#include "codecs/h264/motion/motion_sad.h"
#include "host/core/status.h"

namespace h264::moest {

// The tables hold x, y pairs in quarter samples, row by row without the centre, the same order in
// which MoEstCalRawSad8Pts numbers its points.
const int16_t searchPatternFullPel8PtsAround[16] = {-4, -4, 0, -4, 4, -4, -4, 0, 4, 0, -4, 4, 0, 4, 4, 4};
const int16_t searchPatternHalfPel8PtsAround[16] = {-2, -2, 0, -2, 2, -2, -2, 0, 2, 0, -2, 2, 0, 2, 2, 2};
const int16_t searchPatternQPel8PtsAround[16] = {-1, -1, 0, -1, 1, -1, -1, 0, 1, 0, -1, 1, 0, 1, 1, 1};
const uint16_t vu16SearchPatternFactorQPel[16] = {0, 0, 0xFFFF, 0, 0, 0, 0, 0xFFFF, 0, 0xFFFF, 0, 0, 0xFFFF, 0, 0, 0};

namespace {

constexpr uint32_t kPartitionRows = kMoEstPartitionRows;
constexpr uint32_t k8PtValues = kMoEst8PtEntries * kPartitionRows * 8;

// Points of a pattern of range r: every sample, or every second one.
uint32_t PatternPoints(bool everySecond, uint32_t r) {
    // Points per side, squared. Range 5 gives 11 x 11 = 121 for every sample; for every second one
    // the offsets are -4 to 4, so 5 x 5 = 25. This must equal what the ring loops of the set-up
    // write, since it sizes their arrays.
    const uint32_t n = everySecond ? (r / 2) * 2 + 1 : 2 * r + 1;
    return n * n;
}

}  // namespace

bool MoEstModeSavesSads(uint32_t searchMode) {
    return searchMode == 0 || (searchMode >= 2 && searchMode <= 5);
}

// Computed in 64 bits so that a large stride cannot wrap and slip under the budget test.
uint64_t MoEstSavedRawSadBytes(uint32_t stride) {
    const uint64_t perRecord = (uint64_t{kPartitionRows} * stride + k8PtValues) * sizeof(uint16_t);
    return 2 * 32 * perRecord;
}

// Mode 0 takes its own range, the other saving modes the coarse range. For a mode that saves
// nothing the call succeeds with null arrays and no points, leaving *outRange and *outStride
// untouched; on an error no output is written. The caller owns both arrays.
int MoEstAllocateAndSetUpSearchPattern(uint32_t searchMode, uint32_t range, uint32_t coarseRange, uint32_t* outRange,
                                       uint32_t* outNumPts, uint32_t* outStride, int16_t** outX, int16_t** outY) {
    if (!MoEstModeSavesSads(searchMode)) {
        *outX = *outY = nullptr;
        *outNumPts = 0;
        return 0;
    }
    const uint32_t r = searchMode == 0 ? range : coarseRange;
    const bool everySecond = searchMode == 3 || searchMode == 4;
    if (r == 0 || r > 255) return kErrParam;
    const uint32_t numPts = PatternPoints(everySecond, r);
    // Rows are padded to a multiple of 8 entries: 289 points take a stride of 296.
    const uint32_t stride = (numPts + 7) / 8 * 8;
    // Each slice context saves 2 x 32 records of this window: refuse one past the budget
    // (range 128 of every sample would take some 350 MB a context).
    if (MoEstSavedRawSadBytes(stride) > kMoEstSavedSadBudget) return kErrParam;
    int16_t* x = static_cast<int16_t*>(jvtNewPtrVectorAligned(stride * sizeof(int16_t)));
    int16_t* y = x != nullptr ? static_cast<int16_t*>(jvtNewPtrVectorAligned(stride * sizeof(int16_t))) : nullptr;
    if (x == nullptr || y == nullptr) {
        jvtDisposePTRVectorAligned(x);
        return kErrMemFull;
    }
    // The padding entries after the last point stay (0, 0), the offset of the centre.
    std::memset(x, 0, stride * sizeof(int16_t));
    std::memset(y, 0, stride * sizeof(int16_t));
    uint32_t n = 1;  // point 0 is the centre
    auto put = [&](int px, int py) {
        x[n] = static_cast<int16_t>(4 * px);
        y[n] = static_cast<int16_t>(4 * py);
        ++n;
    };
    const int step = everySecond ? 2 : 1;
    // Rings go outwards, so a prefix of the pattern is itself a full square: the first 9 points
    // are the centre and its nearest ring. Cutting the point count to 9 depends on this order. The
    // top and bottom edges leave out the corners, which the left and right edges then add, so no
    // point occurs twice.
    for (int k = step; k <= static_cast<int>(r); k += step) {
        for (int px = -(k - step); px <= k - step; px += step) {
            put(px, -k);
            put(px, k);
        }
        for (int py = -k; py <= k; py += step) {
            put(-k, py);
            put(k, py);
        }
    }
    *outRange = r;
    *outNumPts = n;
    *outStride = stride;
    *outX = x;
    *outY = y;
    return 0;
}

// The saved records keep pointers to these arrays, so they must not be searched after this.
void MoEstFreeSearchPattern(int16_t* x, int16_t* y) {
    if (x != nullptr) jvtDisposePTRVectorAligned(x);
    if (y != nullptr) jvtDisposePTRVectorAligned(y);
}

// The rows are slices of two blocks, one for the window and one for the 8-point entries, so just
// the two base pointers are ever released.
int MoEstSavedRawSadAllocateOne(MoEstSavedRawSad* rec, uint32_t numPts, uint32_t stride, const int16_t* x,
                                const int16_t* y) {
    rec->sadBase = static_cast<uint16_t*>(jvtNewPtrVectorAligned(kPartitionRows * stride * sizeof(uint16_t)));
    rec->base8Pt = rec->sadBase != nullptr
                       ? static_cast<uint16_t*>(jvtNewPtrVectorAligned(k8PtValues * sizeof(uint16_t)))
                       : nullptr;
    // If either block is missing, the second one is null, so the first is all there is to release.
    // Both pointers are cleared so that freeing the whole list later does not release it again.
    if (rec->sadBase == nullptr || rec->base8Pt == nullptr) {
        jvtDisposePTRVectorAligned(rec->sadBase);
        rec->sadBase = nullptr;
        rec->base8Pt = nullptr;
        return kErrMemFull;
    }
    for (uint32_t k = 0; k < kPartitionRows; ++k)
        rec->winSads.sads[k] = rec->sadBase + k * stride;
    // Entry e, row k starts at (e * rows + k) * 8, eight points to a row.
    for (uint32_t e = 0; e < kMoEst8PtEntries; ++e)
        for (uint32_t k = 0; k < kPartitionRows; ++k)
            rec->raw8Pt[e].sads[k] = rec->base8Pt + (e * kPartitionRows + k) * 8;
    rec->numPts = numPts;
    rec->stride = stride;
    rec->patternX = x;
    rec->patternY = y;
    rec->valid = 0;
    rec->num8Pt = 0;
    rec->numResults = 0;
    return 0;
}

// The pointers of all 64 records are cleared first, because a failure halfway frees the whole set,
// including records not reached yet.
int MoEstSavedRawSadAllocateL0L1(MoEstSavedRawSad* l0, MoEstSavedRawSad* l1, uint32_t searchMode, uint32_t numPts,
                                 uint32_t stride, const int16_t* x, const int16_t* y) {
    MoEstSavedRawSad* lists[2] = {l0, l1};
    for (MoEstSavedRawSad* list : lists)
        for (int i = 0; i < 32; ++i) {
            list[i].sadBase = nullptr;
            list[i].base8Pt = nullptr;
            list[i].patternX = nullptr;
            list[i].patternY = nullptr;
        }
    if (!MoEstModeSavesSads(searchMode)) return 0;
    for (MoEstSavedRawSad* list : lists)
        for (int i = 0; i < 32; ++i)
            if (MoEstSavedRawSadAllocateOne(&list[i], numPts, stride, x, y) != 0) {
                MoEstSavedRawSadFreeL0L1(l0, l1, searchMode);
                return kErrMemFull;
            }
    return 0;
}

// The mode must be the one used for allocation: with a mode that saves nothing this returns at
// once and the blocks stay allocated. The pattern arrays are not released here.
void MoEstSavedRawSadFreeL0L1(MoEstSavedRawSad* l0, MoEstSavedRawSad* l1, uint32_t searchMode) {
    if (!MoEstModeSavesSads(searchMode)) return;
    MoEstSavedRawSad* lists[2] = {l0, l1};
    for (MoEstSavedRawSad* list : lists)
        for (int i = 0; i < 32; ++i) {
            jvtDisposePTRVectorAligned(list[i].sadBase);
            jvtDisposePTRVectorAligned(list[i].base8Pt);
            list[i].sadBase = nullptr;
            list[i].base8Pt = nullptr;
        }
}

// The old SADs stay in memory; clearing valid and the two counts is what marks them stale.
void MoEstSavedRawSadResetL0L1(MoEstSavedRawSad* l0, MoEstSavedRawSad* l1) {
    MoEstSavedRawSad* lists[2] = {l0, l1};
    for (MoEstSavedRawSad* list : lists)
        for (int i = 0; i < 32; ++i) {
            list[i].valid = 0;
            list[i].num8Pt = 0;
            list[i].numResults = 0;
        }
}

// Row order: 0 is 16x16, 1-2 16x8, 3-4 8x16, 5-8 8x8, then per 8x8 block the 8x4 pairs from 9, the
// 4x8 pairs from 17 and the 4x4 blocks from 25. For block 1 the 8x4 halves are rows 11 and 12 and
// the 4x8 halves 19 and 20. With noSub, rows from 9 up keep their previous values.
void MoEstRawSadFillMxNFrom4x4(const uint16_t* s, uint32_t point, uint32_t noSub, MoEstRawSad* out) {
    uint16_t q[4];
    for (int k = 0; k < 4; ++k)
        q[k] = static_cast<uint16_t>(s[4 * k] + s[4 * k + 1] + s[4 * k + 2] + s[4 * k + 3]);
    uint16_t** row = out->sads;
    for (int k = 0; k < 4; ++k)
        row[5 + k][point] = q[k];
    row[1][point] = static_cast<uint16_t>(q[0] + q[1]);
    row[2][point] = static_cast<uint16_t>(q[2] + q[3]);
    row[3][point] = static_cast<uint16_t>(q[0] + q[2]);
    row[4][point] = static_cast<uint16_t>(q[1] + q[3]);
    // The largest possible sum, 256 samples of 255 = 65280, still fits 16 bits.
    row[0][point] = static_cast<uint16_t>(q[0] + q[1] + q[2] + q[3]);
    if (noSub) return;
    for (int k = 0; k < 4; ++k) {
        row[9 + 2 * k][point] = static_cast<uint16_t>(s[4 * k] + s[4 * k + 1]);
        row[10 + 2 * k][point] = static_cast<uint16_t>(s[4 * k + 2] + s[4 * k + 3]);
        row[17 + 2 * k][point] = static_cast<uint16_t>(s[4 * k] + s[4 * k + 2]);
        row[18 + 2 * k][point] = static_cast<uint16_t>(s[4 * k + 1] + s[4 * k + 3]);
    }
    for (int k = 0; k < 16; ++k)
        row[25 + k][point] = s[k];
}

namespace {

// The SADs of one point (vector v, quarter samples) into index `point` of out's rows.
void PointSads(const MoEstSearchInfo* si, MotionVectors v, uint32_t point, MoEstRawSad* out) {
    // One 16x16 prediction serves every partition, as they all share the vector of the point.
    alignas(16) uint8_t pred[256];
    const short mv[2] = {v.x, v.y};
    InterpolationCacheCalculateALumaPart(si->refFrame, mv, static_cast<uint32_t>(si->mbX),
                                         static_cast<uint32_t>(si->mbY), 0, 0, PartGeom{16, 16}, pred);
    // Just row 0 is written in this case; the other rows must not be read for this point.
    if (si->only16x16Sads) {
        out->sads[0][point] = CalSAD_vu8_16x16(si->mb->currMbLuma, pred);
        return;
    }
    uint16_t s[16];
    MoEstCalRawSadForEach4x4(si->mbSrc, si->stride, pred, s);
    MoEstRawSadFillMxNFrom4x4(s, point, si->noSubMbSads, out);
}

}  // namespace

void MoEstCalRawSadInSearchWin(const MoEstSearchInfo* si, MoEstSavedRawSad* rec) {
    // The centre is held in whole samples, while the pattern and the prediction use quarter
    // samples.
    const MotionVectors c{static_cast<int16_t>(4 * si->winCentre[si->list].x),
                          static_cast<int16_t>(4 * si->winCentre[si->list].y)};
    // The count may have been cut to 9 for this macroblock. Entries from n on are left as they
    // were, so a reader has to keep to the same count.
    const uint32_t n = si->numSearchPts[si->list] < rec->numPts ? si->numSearchPts[si->list] : rec->numPts;
    for (uint32_t p = 0; p < n; ++p) {
        const MotionVectors v{static_cast<int16_t>(c.x + rec->patternX[p]), static_cast<int16_t>(c.y + rec->patternY[p])};
        PointSads(si, v, p, &rec->winSads);
    }
    rec->valid = 1;
}

// Points are numbered 0 to 7 row by row with the centre left out. The step must be above 0, as
// both loops advance by it.
void MoEstCalRawSad8Pts(const MoEstSearchInfo* si, MotionVectors centre, uint32_t step, MoEstRawSad* out) {
    const int s = static_cast<int>(step);
    uint32_t k = 0;
    for (int dy = -s; dy <= s; dy += s)
        for (int dx = -s; dx <= s; dx += s) {
            if (dx == 0 && dy == 0) continue;
            PointSads(si, MotionVectors{static_cast<int16_t>(centre.x + dx), static_cast<int16_t>(centre.y + dy)}, k,
                      out);
            ++k;
        }
}

// ---- Window centres and point counts ------------------------------------------------------------

int32_t MoEstMvLambdaOf(double modeLambda) {
    // The vector weight is the square root of the mode weight in 16.16 fixed point: 4.0 gives
    // about 2 * 65536 = 131072. A negative weight counts as 0, keeping the root defined.
    const double v = Clipaccuracy(std::sqrt(modeLambda > 0 ? modeLambda : 0.0) * 65536.0) + 0.5;
    // Written as a negation so that a NaN also ends up as 0; large values saturate below instead
    // of overflowing the conversion.
    if (!(v > 0.0)) return 0;
    if (v >= 2147483647.0) return 0x7FFFFFFF;
    return static_cast<int32_t>(v);
}

namespace {

// Null when the list itself is absent or its first entry is empty.
const Frame* ReferenceZero(const MacroBlock* mb, int list) {
    if (list == 0) return mb->refLists != nullptr ? mb->refLists->refPicList0[0] : nullptr;
    return mb->refPicList1 != nullptr ? mb->refPicList1[0] : nullptr;
}

bool SameMv(MotionVectors a, MotionVectors b) {
    return a.x == b.x && a.y == b.y;
}

}  // namespace

// Each list starts from its predicted vector; a usable coarse result can replace it, and a
// doubtful one triggers a new coarse search round the prediction. Only then are the centres
// rounded, limited to the allowed rows, and the point counts reduced where the motion field is
// smooth.
void MoEstDecideSearchWinCtrAndNumSearchPts(MacroBlock* mb, uint32_t numPtsL0, uint32_t numPtsL1, uint32_t useCoarse,
                                           uint32_t allowReduction, int winRange, uint32_t, uint32_t mvRange,
                                           MotionVectors* centres, uint8_t* refIdx, uint16_t* numPts) {
    FrameMotionAnalysis& fa = mb->currFrame->motionAnalysis;
    const uint32_t mbAddr = mb->mbY * fa.mbWidth + mb->mbX;
    MoEstMotion16x16* m = fa.motion16x16 != nullptr && mbAddr < fa.numMbs ? &fa.motion16x16[mbAddr] : nullptr;
    int16_t fake[4] = {0, 0, 0, 0};
    MoVecDecoGetFake16x16MvpRefIdx0(mb, fake);
    const MotionVectors p[2] = {{fake[0], fake[1]}, {fake[2], fake[3]}};
    refIdx[0] = refIdx[1] = kMoEstRefIdxNone;
    const int lists = mb->header->mbClass == kMbClassB || mb->header->mbClass == kMbClassBSkip ? 2 : 1;
    MotionVectors centre[2] = {p[0], p[1]};
    bool searched[2] = {false, false};
    if (useCoarse && m != nullptr) {
        const int32_t mvLambda = MoEstMvLambdaOf(mb->modeLambda);
        // The window later adds winRange round the centre, so the centre search gets just the rest
        // of mvRange, limited to 0 .. 64 samples. With mvRange 40 and winRange 16 it is 24
        // samples, or 96 quarter samples.
        const int64_t d = static_cast<int64_t>(mvRange) - winRange;
        const uint32_t range = static_cast<uint32_t>(d > 64 ? 64 : (d < 0 ? 0 : d));
        const uint32_t rangeQpel = static_cast<uint32_t>(d > 64 ? 256 : (d < 0 ? 0 : 4 * d));
        const uint8_t mode = m->mode;
        for (int l = 0; l < lists; ++l) {
            refIdx[l] = m->refIdx[l];
            const Frame* ref = ReferenceZero(mb, l);
            if (ref == nullptr) continue;
            const Coordinate pos{static_cast<uint16_t>(mb->mbX), static_cast<uint16_t>(mb->mbY)};
            bool research = false;
            uint32_t sad0 = 0;
            if (m->refIdx[l] == kMoEstRefIdxNone) {
                sad0 = MoEstCalRawSad16x16(mb->currMbLuma, pos, ref, p[l]);
                // The analysis has no vector for this list, so it is searched now, starting from
                // the prediction and its SAD.
                research = true;
            } else if (SameMv(m->mv[l], p[l]) || !(mode == kMoEstModeL0 + l || mode == kMoEstModeBi)) {
                centre[l] = p[l];
            } else {
                // The analysed vector is kept unless it lies more than 2 samples from the
                // prediction and the prediction looks cheaper. With SAD 1000, 20 bits and a weight
                // of 131072 the vector costs 1000 + 40, so a predicted SAD of 1030 starts a new
                // search and 1050 does not. A distance above 4000 quarter samples starts one
                // regardless.
                centre[l] = m->mv[l];
                const int ex = p[l].x - m->mv[l].x, ey = p[l].y - m->mv[l].y;
                if (m->refIdx[l] == 0 && (std::abs(ex) > 8 || std::abs(ey) > 8)) {
                    sad0 = MoEstCalRawSad16x16(mb->currMbLuma, pos, ref, p[l]);
                    const uint32_t bits = MvBits(ey) + MvBits(ex) + refIdxBitsTab[mb->numSearchRefs[l] & 127];
                    const uint32_t total = m->costs[l].sad + ((bits * static_cast<uint32_t>(mvLambda)) >> 16);
                    research = std::abs(ex) > 4000 || std::abs(ey) > 4000 || sad0 < total;
                }
            }
            if (!research) continue;
            searched[l] = true;
            MoEstCoarseSearch16x16 s{};
            s.searchRange = range;
            s.searchRangeQpel = rangeQpel;
            s.ref[l] = ref;
            s.lambda = static_cast<uint32_t>(mvLambda);
            s.maxSad = 65535;
            s.LoadMbLumaFromFrameAndSaveMbIndex(mb->currFrame, mb->mbX, mb->mbY, mbAddr);
            MotionVectors mv;
            MoEstPredCost cost;
            s.SearchOneFrame(ref, p[l], sad0, &mv, &cost);
            centre[l] = mv;
            // The result goes back into the frame's analysis, where the smoothness test of
            // neighbouring macroblocks reads it. The mode stored there is left alone.
            m->mv[l] = mv;
            m->refIdx[l] = 0;
            m->costs[l] = cost;
        }
    }
    // Division rounds towards zero, so -7 quarter samples become -1; the row limit below shifts
    // instead and starts from -2.
    for (int l = 0; l < 2; ++l)
        centres[l] = MotionVectors{static_cast<int16_t>(centre[l].x / 4), static_cast<int16_t>(centre[l].y / 4)};
    // Keeps the whole window, plus the block's 16 rows, inside the permitted rows. With top 32,
    // winRange 16 and maxY 80, a centre of 20 would reach row 84 and is pulled back to 16. The
    // upper limit is applied last and so prevails if both cannot be met.
    if (lists == 1 && mb->rowLimitOn) {
        const int minY = mb->integerOnly ? mb->fullPelRowMin : mb->subPelRowMin;
        const int maxY = mb->integerOnly ? mb->fullPelRowMax : mb->subPelRowMax;
        const int top = static_cast<int>(mb->mbY) * 16;
        int cy = centre[0].y >> 2;
        if (top + cy + winRange + 16 > maxY) cy = maxY - winRange - top - 16;
        if (top + cy - winRange < minY) cy = minY + winRange - top;
        centres[0].y = static_cast<int16_t>(cy);
    }
    numPts[0] = static_cast<uint16_t>(numPtsL0);
    numPts[1] = static_cast<uint16_t>(numPtsL1);
    if (!allowReduction || mb->rowLimitOn || m == nullptr) return;
    // A list that was just searched keeps its full count, so there is nothing to reduce when that
    // holds for every list in use.
    if (searched[0] && !(lists == 2 && !searched[1])) return;
    // Tolerated difference between neighbouring vectors in quarter samples, growing with the
    // frame: 1200 macroblocks allow 8, two samples. In the smallest frames the vectors must be
    // identical.
    const int t = fa.numMbs > 1200 ? 16 : fa.numMbs > 396 ? 8 : fa.numMbs > 99 ? 4 : 0;
    const uint8_t mode = m->mode;
    auto smooth = [&](int l) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0) continue;
                // Signed 64-bit positions let a neighbour left of or above the frame become
                // negative and be skipped, so border macroblocks are judged by fewer neighbours.
                const int64_t x = static_cast<int64_t>(mb->mbX) + dx, y = static_cast<int64_t>(mb->mbY) + dy;
                if (x < 0 || y < 0 || x >= fa.mbWidth || y >= fa.mbHeight) continue;
                const MotionVectors v = fa.motion16x16[y * fa.mbWidth + x].mv[l];
                if (SameMv(v, m->mv[l])) continue;
                if (std::abs(v.x - m->mv[l].x) > t || std::abs(v.y - m->mv[l].y) > t) return false;
            }
        return true;
    };
    const bool smoothL0 = (mode == kMoEstModeL0 || mode == kMoEstModeBi) && !searched[0] && smooth(0);
    const bool smoothL1 = lists == 2 && (mode == kMoEstModeL1 || mode == kMoEstModeBi) && !searched[1] && smooth(1);
    // Nine points are the centre and the first ring of the pattern.
    if (smoothL0) numPts[0] = 9;
    if (smoothL1) numPts[1] = 9;
    // When the analysis chose a single list and that list is smooth, the list it did not choose is
    // cut as well. For bi each list is judged on its own.
    if (lists == 2) {
        if (smoothL0 && mode == kMoEstModeL0) {
            numPts[1] = 9;
        } else if (smoothL1 && mode == kMoEstModeL1) {
            numPts[0] = 9;
        }
    }
}

// The coarse flag and the search records of the macroblock must be in place before the centres are
// decided, as both feed that call.
void MoEstSetupMoEstSearchInfoPerMb(MoEstSearchInfo* si, int flags, MacroBlock* mb, uint32_t searchMode,
                                    uint32_t winRange, uint32_t extra, uint32_t mvRange) {
    si->flags = static_cast<uint32_t>(flags);
    si->searchMode = static_cast<uint8_t>(searchMode);
    // These two hold the masked flag bit itself, not 0 or 1, so test them for nonzero.
    si->noSubMbSads = static_cast<uint32_t>(flags) & kMoEstFlagNoSubMbSads;
    si->only16x16Sads = static_cast<uint32_t>(flags) & kMoEstFlagOnly16x16Sads;
    // Unsigned arithmetic makes this one test for modes 2 to 5: modes 0 and 1 wrap to huge values
    // and fail it.
    si->useCoarseResult = searchMode - 2 <= 3 ? 1 : 0;
    si->mvLambda = MoEstMvLambdaOf(mb->modeLambda);
    si->mbX = static_cast<int16_t>(mb->mbX);
    si->mbY = static_cast<int16_t>(mb->mbY);
    si->mbPixX = static_cast<int16_t>(mb->mbX * 16);
    si->mbPixY = static_cast<int16_t>(mb->mbY * 16);
    // 64 quarter samples per macroblock: the 16-bit field holds positions up to macroblock 511
    // (32704).
    si->mbXQpel = static_cast<int16_t>(mb->mbX * 64);
    si->mbYQpel = static_cast<int16_t>(mb->mbY * 64);
    const FramePixels& px = mb->currFrame->pixels;
    si->stride = static_cast<uint32_t>(px.lumaStride);
    // The factor 16 covers both directions: for macroblock (3, 2) and stride 1920 the offset is
    // (3840 + 3) * 16 = 61488, which is row 32, column 48.
    si->mbSrc = px.lumaOrigin + (static_cast<size_t>(mb->mbY) * si->stride + mb->mbX) * 16;
    // Record 0 speaks for its whole list, since allocation gives all 32 the same count; without
    // records the count is 0 and no window point is searched.
    const uint32_t pts0 = mb->savedRawSad[0] != nullptr ? mb->savedRawSad[0][0].numPts : 0;
    const uint32_t pts1 = mb->savedRawSad[1] != nullptr ? mb->savedRawSad[1][0].numPts : 0;
    MoEstDecideSearchWinCtrAndNumSearchPts(mb, pts0, pts1, si->useCoarseResult, mb->pointReductionAllowed,
                                          static_cast<int>(winRange), extra, mvRange, si->winCentre,
                                          si->coarseRefIdx, si->numSearchPts);
    si->numRefs[0] = static_cast<uint8_t>(mb->numSearchRefs[0]);
    si->numRefs[1] = static_cast<uint8_t>(mb->numSearchRefs[1]);
    si->savedSad[0] = mb->savedRawSad[0];
    si->savedSad[1] = mb->savedRawSad[1];
    si->mb = mb;
    si->searchRangeQpel = mvRange * 4;
    si->integerOnly = mb->integerOnly;
}

}  // namespace h264::moest
