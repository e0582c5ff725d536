/*
 * Prices motion choices by building each partition's prediction through the interpolation code,
 * summing its absolute differences from the source, and separately counting the bits its vectors
 * and reference indices would take. The distortion paths share one routine that can add the
 * weighted bits itself, but the partition paths call it with a zero weight, so a caller wanting
 * the full cost must add the weighted motion bits. The skip path instead lets the decoder derive
 * the mode inside the macroblock and measures the residual. Results go into the caller's motion
 * records.
 */
#include "codecs/h264/motion/motion_costs.h"

#include <cstdlib>
#include <cstring>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/encoder/mb/rd_cost.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/inter/mv_prediction.h"
#include "codecs/h264/motion/motion_sad.h"

namespace h264::moest {

namespace {

// An unsigned sum smaller than an operand has wrapped: 0xFFFFFFF0 + 0x20 gives 0x10, so the
// maximum is returned.
inline uint32_t AddSaturating(uint32_t a, uint32_t b) {
    const uint32_t s = a + b;
    return s < a ? 0xFFFFFFFFu : s;
}

inline uint32_t Sad4(const uint8_t* a, const uint8_t* b) {
    return static_cast<uint32_t>(std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) +
                                 std::abs(a[3] - b[3]));
}

// A list without a frame table gives null; otherwise refIdx must be a valid index into it.
const Frame* RefOf(const MoEstMbInfo* info, int list, uint8_t refIdx) {
    const Frame* const* frames = info->refFrameList[list];
    return frames != nullptr ? frames[refIdx] : nullptr;
}

void PredictPart(const Frame* ref, MotionVectors mv, const MoEstMbInfo* info, const MoEstPartMotionInfo* part,
                 uint8_t* out) {
    const short v[2] = {mv.x, mv.y};
    InterpolationCacheCalculateALumaPart(ref, v, info->mbX, info->mbY, part->x, part->y, part->geom, out);
}

}  // namespace

uint32_t MoEstGetPredictionCost(const uint8_t* src, uint32_t stride, const uint8_t* pred, const short* mvd,
                                int lambda, PartGeom geom, int refBitsIndex) {
    uint32_t motion = 0;
    if (lambda != 0) {
        // For mvd (3, -1) and index 2 this is 5 + 3 + 3 = 11 bits; with lambda 4.0 (262144) the
        // motion cost is 44. Even a zero difference takes 1 bit per component. Clamping and the
        // mask hold the sum to 59 bits at most.
        const uint32_t bits = MvBits(mvd[0]) + MvBits(mvd[1]) + refIdxBitsTab[static_cast<size_t>(refBitsIndex) & 127];
        motion = (bits * static_cast<uint32_t>(lambda)) >> 16;
    }
    // Each group sums a strip four columns wide, so width 8 uses two accumulators. A strip of 16
    // rows reaches at most 16320, far below saturation.
    const uint32_t groups = geom.width >= 16 ? 4 : (geom.width >= 8 ? 2 : 1);
    uint32_t acc[4] = {0, 0, 0, 0};
    // The cap keeps reads inside a prediction buffer of 16 rows.
    const uint32_t height = geom.height > 16 ? 16 : geom.height;
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t* s = src + static_cast<size_t>(r) * stride;
        const uint8_t* p = pred + 16 * r;
        for (uint32_t g = 0; g < groups; ++g)
            acc[g] = AddSaturating(acc[g], Sad4(s + 4 * g, p + 4 * g));
    }
    uint32_t sad = 0;
    for (uint32_t g = 0; g < groups; ++g)
        sad = AddSaturating(sad, acc[g]);
    return motion + sad;
}

int MoEstCalPredCostPart(const MoEstOptions* opts, const MoEstMbInfo* info, const MoEstPartMotionInfo* part,
                         int* cost) {
    alignas(16) uint8_t pred0[256], pred1[256];
    const bool use0 = part->refIdx[0] != kMoEstRefIdxNone;
    const bool use1 = part->refIdx[1] != kMoEstRefIdxNone;
    const uint8_t* pred = pred0;
    if (use0 && use1) {
        // Whole rows with only16x16: the columns past the block are averaged too, so give
        // them a value.
        if (opts->only16x16 != 0 && part->geom.width < 16) {
            std::memset(pred0, 0, sizeof pred0);
            std::memset(pred1, 0, sizeof pred1);
        }
        PredictPart(RefOf(info, 0, part->refIdx[0]), part->mv[0], info, part, pred0);
        PredictPart(RefOf(info, 1, part->refIdx[1]), part->mv[1], info, part, pred1);
        // Only the averaging is widened; the SAD below still uses the partition's own geometry, so
        // the extra columns never reach the cost.
        PartGeom avg = part->geom;
        if (opts->only16x16 != 0) avg.width = 16;
        MoEstAverage2Blocks(pred0, pred0, pred1, avg);
    } else if (use1) {
        PredictPart(RefOf(info, 1, part->refIdx[1]), part->mv[1], info, part, pred1);
        pred = pred1;
    } else {
        PredictPart(RefOf(info, 0, part->refIdx[0]), part->mv[0], info, part, pred0);
    }
    const short zero[2] = {0, 0};
    // Lambda 0 leaves out all motion bits, so the zero vector and the index 1 are mere
    // placeholders. The source pointer is moved to the partition's offset, while the prediction
    // starts at the buffer's origin.
    const int sad = static_cast<int>(MoEstGetPredictionCost(info->currMbPtr + part->x + part->y * info->stride,
                                                            info->stride, pred, zero, 0, part->geom, 1));
    *cost = sad;
    return sad;
}

void MoEstCalPredCostMb(const MoEstOptions* opts, const MoEstMbInfo* info, MoEstMbMotionInfo* res) {
    int total = 0;
    // Clamping the count keeps the loop within 16 partitions; a count of zero or less gives a cost
    // of 0.
    const int n = res->numParts < 0 ? 0 : (res->numParts > 16 ? 16 : res->numParts);
    for (int i = 0; i < n; ++i)
        total += MoEstCalPredCostPart(opts, info, &res->parts[i], &res->parts[i].cost);
    res->cost = total;
}

void MoEstCalPredCost16x16IntPel_As8x8(const MoEstOptions*, const MoEstMbInfo* info, const MoEstPartMotionInfo* part,
                                       int list, int* sad8x8) {
    alignas(16) uint8_t pred[256];
    const short v[2] = {part->mv[list].x, part->mv[list].y};
    // The partition supplies only its vector and reference; its own offset and size are ignored in
    // favour of the whole macroblock.
    InterpolationCacheCalculateALumaPart(RefOf(info, list, part->refIdx[list]), v, info->mbX, info->mbY, 0, 0,
                                         PartGeom{16, 16}, pred);
    uint16_t sads[16];
    MoEstCalRawSadForEach4x4(info->currMbPtr, info->stride, pred, sads);
    // This relies on the 4x4 SADs being grouped by quadrant: entries 4 to 7 form quadrant 1, not
    // the second row of blocks.
    for (int q = 0; q < 4; ++q)
        sad8x8[q] = sads[4 * q] + sads[4 * q + 1] + sads[4 * q + 2] + sads[4 * q + 3];
}

void MoEstCalMotionCostMb(const MoEstOptions* opts, const MoEstMbMotionInfo* pred, const MoEstMbMotionInfo* res,
                          int* weighted, int* bits) {
    uint32_t totalBits = 0, totalWeighted = 0;
    const int n = res->numParts < 0 ? 0 : (res->numParts > 16 ? 16 : res->numParts);
    for (int i = 0; i < n; ++i) {
        const MoEstPartMotionInfo& r = res->parts[i];
        // Partitions are paired by index, so pred must be laid out like res and hold a predictor
        // for every list res uses.
        const MoEstPartMotionInfo& p = pred->parts[i];
        uint32_t b = 0;
        for (int l = 0; l < 2; ++l) {
            if (r.refIdx[l] == kMoEstRefIdxNone) continue;
            b += MvBits(r.mv[l].x - p.mv[l].x) + MvBits(r.mv[l].y - p.mv[l].y) +
                 refIdxBitsTab[static_cast<size_t>(r.refIdx[l] + 1) & 127];
        }
        totalBits += b;
        // The shift drops the fraction for each partition separately: with lambda 0.5 (32768), two
        // partitions of 3 bits give 1 + 1 = 2, whereas 6 bits weighted together would give 3.
        totalWeighted += (b * static_cast<uint32_t>(opts->mvLambda)) >> 16;
    }
    *bits = static_cast<int>(totalBits);
    *weighted = static_cast<int>(totalWeighted);
}

int MoEstCalPredCostSkipped(const MoEstOptions*, const MoEstMbInfo*, MacroBlock* mb, MoEstMbMotionInfo* skipRec) {
    MoEstInitMbMotionInfo(skipRec);
    MacroBlockHeader* header = mb->header;
    // Saved before the skip decoding so that trying this mode leaves the header's coding type as
    // it was.
    const uint8_t mbClass = header->mbClass;
    const uint8_t mbTypeInClass = header->mbTypeInClass;
    // The order matters: the macroblock is first set up as skipped, then its vectors are derived,
    // and the prediction below is built from them.
    DecodeSkippedMacroBlockLayer(mb);
    DecodeMotionVector(mb);
    alignas(16) int16_t chromaScratch[128];
    // Without a chroma buffer in the macroblock the chroma residual goes to local scratch and is
    // lost on return.
    int16_t* chroma = mb->skipChromaResidual != nullptr ? mb->skipChromaResidual : chromaScratch;
    int16_t* luma = mb->skipCandidate->residual;
    InterpolationCacheCalculatePredictionThenCalculateResidual(mb, luma, chroma);
    // Only these two fields are put back; anything else the decoding wrote into mb stays.
    header->mbClass = mbClass;
    header->mbTypeInClass = mbTypeInClass;
    // The cost covers luma alone, with neither chroma nor motion bits added.
    const int cost = MoEstCalSAD_vs16x16(luma);
    skipRec->cost = cost;
    return cost;
}

}  // namespace h264::moest
