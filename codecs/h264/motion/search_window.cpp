#include "codecs/h264/motion/search_window.h"

#include <cstring>

#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/memory.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/motion/motion_sad.h"
#include "host/core/status.h"

namespace h264::moest {

const int16_t searchPatternFullPel8PtsAround[16] = {-4, -4, 0, -4, 4, -4, -4, 0, 4, 0, -4, 4, 0, 4, 4, 4};
const int16_t searchPatternHalfPel8PtsAround[16] = {-2, -2, 0, -2, 2, -2, -2, 0, 2, 0, -2, 2, 0, 2, 2, 2};
const int16_t searchPatternQPel8PtsAround[16] = {-1, -1, 0, -1, 1, -1, -1, 0, 1, 0, -1, 1, 0, 1, 1, 1};
const uint16_t vu16SearchPatternFactorQPel[16] = {0, 0, 0xFFFF, 0, 0, 0, 0, 0xFFFF, 0, 0xFFFF, 0, 0, 0xFFFF, 0, 0, 0};

namespace {

constexpr uint32_t kPartitionRows = kMoEstPartitionRows;
constexpr uint32_t k8PtValues = kMoEst8PtEntries * kPartitionRows * 8;

// Points of a pattern of range r: every sample, or every second one.
uint32_t PatternPoints(bool everySecond, uint32_t r) {
    const uint32_t n = everySecond ? (r / 2) * 2 + 1 : 2 * r + 1;
    return n * n;
}

}  // namespace

bool MoEstModeSavesSads(uint32_t searchMode) {
    return searchMode == 0 || (searchMode >= 2 && searchMode <= 5);
}

uint64_t MoEstSavedRawSadBytes(uint32_t stride) {
    const uint64_t perRecord = (uint64_t{kPartitionRows} * stride + k8PtValues) * sizeof(uint16_t);
    return 2 * 32 * perRecord;
}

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
    std::memset(x, 0, stride * sizeof(int16_t));
    std::memset(y, 0, stride * sizeof(int16_t));
    uint32_t n = 1;  // point 0 is the centre
    auto put = [&](int px, int py) {
        x[n] = static_cast<int16_t>(4 * px);
        y[n] = static_cast<int16_t>(4 * py);
        ++n;
    };
    const int step = everySecond ? 2 : 1;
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

void MoEstFreeSearchPattern(int16_t* x, int16_t* y) {
    if (x != nullptr) jvtDisposePTRVectorAligned(x);
    if (y != nullptr) jvtDisposePTRVectorAligned(y);
}

int MoEstSavedRawSadAllocateOne(MoEstSavedRawSad* rec, uint32_t numPts, uint32_t stride, const int16_t* x,
                                const int16_t* y) {
    rec->sadBase = static_cast<uint16_t*>(jvtNewPtrVectorAligned(kPartitionRows * stride * sizeof(uint16_t)));
    rec->base8Pt = rec->sadBase != nullptr
                       ? static_cast<uint16_t*>(jvtNewPtrVectorAligned(k8PtValues * sizeof(uint16_t)))
                       : nullptr;
    if (rec->sadBase == nullptr || rec->base8Pt == nullptr) {
        jvtDisposePTRVectorAligned(rec->sadBase);
        rec->sadBase = nullptr;
        rec->base8Pt = nullptr;
        return kErrMemFull;
    }
    for (uint32_t k = 0; k < kPartitionRows; ++k)
        rec->winSads.sads[k] = rec->sadBase + k * stride;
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

void MoEstSavedRawSadResetL0L1(MoEstSavedRawSad* l0, MoEstSavedRawSad* l1) {
    MoEstSavedRawSad* lists[2] = {l0, l1};
    for (MoEstSavedRawSad* list : lists)
        for (int i = 0; i < 32; ++i) {
            list[i].valid = 0;
            list[i].num8Pt = 0;
            list[i].numResults = 0;
        }
}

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
    alignas(16) uint8_t pred[256];
    const short mv[2] = {v.x, v.y};
    InterpolationCacheCalculateALumaPart(si->refFrame, mv, static_cast<uint32_t>(si->mbX),
                                         static_cast<uint32_t>(si->mbY), 0, 0, PartGeom{16, 16}, pred);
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
    const MotionVectors c{static_cast<int16_t>(4 * si->winCentre[si->list].x),
                          static_cast<int16_t>(4 * si->winCentre[si->list].y)};
    const uint32_t n = si->numSearchPts[si->list] < rec->numPts ? si->numSearchPts[si->list] : rec->numPts;
    for (uint32_t p = 0; p < n; ++p) {
        const MotionVectors v{static_cast<int16_t>(c.x + rec->patternX[p]), static_cast<int16_t>(c.y + rec->patternY[p])};
        PointSads(si, v, p, &rec->winSads);
    }
    rec->valid = 1;
}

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

}  // namespace h264::moest
