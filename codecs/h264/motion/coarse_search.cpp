/*
 * Finds one macroblock's best whole-sample 16x16 vector in up to two references, one per list, and
 * decides between list 0, list 1, both or neither. PredictMotion picks a start vector per list by
 * plain SAD, SearchOneFrame walks from it with a shrinking step, and
 * SearchBothFramesAndDecidePredMode weighs the two results and their bi-prediction. The source
 * samples, position, references, neighbours, lambda and limits are members that must be set before
 * the combined call at the end. The best* members and stepExp belong to the walk in progress and
 * are rewritten by InitSearch, so the lists are searched one after the other.
 */
#include "codecs/h264/motion/coarse_search.h"

#include <cstddef>
#include <cstdlib>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/dsp/sad_kernels.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/encoder/mb/mb_encode.h"
#include "codecs/h264/motion/motion_costs.h"

namespace h264::moest {

namespace {

// Clearing the low two bits rounds towards minus infinity, not towards zero: 7 becomes 4 and -5
// becomes -8.
inline MotionVectors WholeSamples(MotionVectors v) {
    return MotionVectors{static_cast<int16_t>(v.x & ~3), static_cast<int16_t>(v.y & ~3)};
}

inline bool Same(MotionVectors a, MotionVectors b) {
    return a.x == b.x && a.y == b.y;
}

// The record holds sad and mvCost in 16 bits, so larger values stick at 65535; 70000 would
// otherwise wrap to 4464 and look cheap. The 32-bit cost is kept whole.
inline MoEstPredCost PredCost(uint32_t cost, uint32_t sad, uint32_t mvCost) {
    return MoEstPredCost{cost, static_cast<uint16_t>(sad > 0xFFFF ? 0xFFFF : sad),
                         static_cast<uint16_t>(mvCost > 0xFFFF ? 0xFFFF : mvCost)};
}

}  // namespace

void MoEstCoarseSearch16x16::LoadMbLumaFromFrameAndSaveMbIndex(const Frame* frame, uint32_t mbX, uint32_t mbY,
                                                                uint32_t index) {
    LoadMbFromFrame(frame, mbX, mbY, mbLuma, nullptr);
    mbLumaPtr = mbLuma;
    mbPos = Coordinate{static_cast<uint16_t>(mbX), static_cast<uint16_t>(mbY)};
    mbIndex = index;
}

void MoEstCoarseSearch16x16::SetMotion16x16ABCDPtrs(const MoEstMotion16x16* const* neighbours) {
    for (int k = 0; k < 4; ++k)
        abcd[k] = neighbours[k];
}

// The start is entered at the cost given, with no vector bits, so the first point to replace it
// must win with its own bits included.
void MoEstCoarseSearch16x16::InitSearch(MotionVectors start, uint32_t cost) {
    bestMv = WholeSamples(start);
    bestCost = cost;
    bestSad = static_cast<uint16_t>(cost > 0xFFFF ? 0xFFFF : cost);
    bestMvCost = 0;
    stepExp = cost <= 1200 ? 3 : 5;
}

uint32_t MoEstCoarseSearch16x16::Sad(const Frame* reference, MotionVectors v) const {
    // A whole-sample vector whose block the prediction would read in place (inside the
    // picture's columns, and two rows inside its top and bottom): the SAD against the
    // reference's own rows, the block the prediction would copy out of them.
    if (((v.x | v.y) & 3) == 0) {
        InterReference r;
        if (InterpolationCacheEnsureFilled(const_cast<Frame*>(reference), -1, &r)) {
            const int x = 16 * mbPos.x + (v.x >> 2), y = 16 * mbPos.y + (v.y >> 2);
            // Two spare rows are asked for above and below: in a picture of 64 rows y may run from
            // 2 to 45. Columns need no margin.
            if (x >= 0 && x + 16 <= r.width && y >= 2 && y + 16 + 2 < r.height) {
                const uint8_t* block = r.luma + static_cast<ptrdiff_t>(y) * r.lumaStride + x;
                return SadKernelFamily().Get().blockSadBelow(mbLuma, 16, block, r.lumaStride, 16, 16, 0xFFFFFFFFu);
            }
        }
    }
    // Fractional vectors, blocks too near or over an edge and an unfilled cache all end here.
    return MoEstCalRawSad16x16(mbLuma, mbPos, reference, v);
}

// lambda is 16.16 fixed point and the shift drops the fraction: a lambda of 1.5 (0x18000) and 7
// bits cost 10.
uint32_t MoEstCoarseSearch16x16::MvCost(MotionVectors v, MotionVectors p) const {
    const uint32_t bits = refIdxBitsTab[1] + MvBits(v.x - p.x) + MvBits(v.y - p.y);
    return (lambda * bits) >> 16;
}

// Works in rounds of eight points. A round that finds a cheaper point moves the centre and keeps
// the step, one that does not halves the step, and a fruitless round at one sample ends the walk.
// bestCost falls with every move, so the walk cannot circle.
void MoEstCoarseSearch16x16::SearchOneFrame(const Frame* reference, MotionVectors pred, uint32_t cost,
                                            MotionVectors* mvOut, MoEstPredCost* costOut) {
    InitSearch(pred, cost);
    const int64_t range = searchRangeQpel;
    // The pattern's points are whole samples (steps of at least one sample from a whole
    // sample): when all eight blocks lie where Sad reads them in place, their SADs come four
    // at a time, the same values.
    InterReference r;
    const bool inPlace = InterpolationCacheEnsureFilled(const_cast<Frame*>(reference), -1, &r);
    const SadKernels& k = SadKernelFamily().Get();
    // These bounds repeat those in Sad and must stay equal to them, or the two routes would no
    // longer read the same blocks.
    auto blockInPlace = [&](MotionVectors v) -> const uint8_t* {
        const int x = 16 * mbPos.x + (v.x >> 2), y = 16 * mbPos.y + (v.y >> 2);
        if (x >= 0 && x + 16 <= r.width && y >= 2 && y + 16 + 2 < r.height)
            return r.luma + static_cast<ptrdiff_t>(y) * r.lumaStride + x;
        return nullptr;
    };
    for (;;) {
        // The step must keep every point of the pattern within the range.
        auto fits = [&](uint32_t e) {
            const int64_t s = int64_t{1} << e;
            return std::abs(static_cast<int64_t>(bestMv.x)) + s <= range &&
                   std::abs(static_cast<int64_t>(bestMv.y)) + s <= range;
        };
        // With range 64 and bestMv.x 40 a step of 32 would reach 72, so it is halved to 16, which
        // reaches 56. If even a step of 4 leaves the range, the walk stops with the best so far.
        while (!fits(stepExp) && stepExp > 2)
            --stepExp;
        if (!fits(stepExp)) break;
        const int s = 1 << stepExp;
        const MotionVectors centre = bestMv;
        bool moved = false;
        MotionVectors points[8];
        const uint8_t* blocks[8];
        bool allInPlace = inPlace && ((centre.x | centre.y) & 3) == 0;
        for (int p = 0; p < 8; ++p) {
            points[p] = MotionVectors{static_cast<int16_t>(centre.x + s * vs16SearchPatternMvX8PtsAround_Spiral[p]),
                                      static_cast<int16_t>(centre.y + s * vs16SearchPatternMvY8PtsAround_Spiral[p])};
            // The first block out of place ends the lookups. The later entries of blocks then stay
            // unset, and the fallback below does not read them.
            if (allInPlace) {
                blocks[p] = blockInPlace(points[p]);
                allInPlace = blocks[p] != nullptr;
            }
        }
        uint32_t sads[8];
        if (allInPlace) {
            k.sad16x16FourCandidates(mbLuma, blocks, r.lumaStride, sads);
            k.sad16x16FourCandidates(mbLuma, blocks + 4, r.lumaStride, sads + 4);
        } else {
            for (int p = 0; p < 8; ++p)
                sads[p] = Sad(reference, points[p]);
        }
        for (int p = 0; p < 8; ++p) {
            const MotionVectors v = points[p];
            const uint32_t sad = sads[p];
            const uint32_t mvCost = MvCost(v, pred);
            const uint32_t c = sad + mvCost;
            // Among equal costs the earlier point in pattern order stays, and the centre stays
            // against a point that only matches it.
            if (c < bestCost) {
                bestCost = c;
                bestSad = static_cast<uint16_t>(sad > 0xFFFF ? 0xFFFF : sad);
                bestMvCost = static_cast<uint16_t>(mvCost > 0xFFFF ? 0xFFFF : mvCost);
                bestMv = v;
                moved = true;
            }
        }
        if (!moved) {
            if (stepExp == 2) break;
            --stepExp;
        }
    }
    *mvOut = bestMv;
    *costOut = MoEstPredCost{bestCost, bestSad, bestMvCost};
}

// Compares candidates by SAD alone, so cost equals sad in the records it leaves. A list without a
// reference keeps what Reset gave it.
void MoEstCoarseSearch16x16::PredictMotion(MoEstMotion16x16* pred) {
    pred->Reset();
    for (int i = 0; i < 2; ++i) {
        if (ref[i] == nullptr) continue;
        MotionVectors best{0, 0};
        uint32_t bestS = Sad(ref[i], best);
        for (const MoEstMotion16x16* n : abcd) {
            // A vector equal to the current best would only repeat its SAD.
            if (n == nullptr || n->refIdx[i] != 0 || Same(n->mv[i], best)) continue;
            const uint32_t s = Sad(ref[i], n->mv[i]);
            if (s < bestS) {
                bestS = s;
                best = n->mv[i];
            }
        }
        pred->refIdx[i] = 0;
        pred->mv[i] = best;
        pred->costs[i] = PredCost(bestS, bestS, 0);
    }
    if (ref[0] != nullptr && ref[1] != nullptr) {
        // The list-1 reference's co-located result: half its list-0 vector forwards for
        // list 0 and backwards for list 1.
        const FrameMotionAnalysis& fa = ref[1]->motionAnalysis;
        if (fa.motion16x16 != nullptr && mbIndex < fa.numMbs && fa.motion16x16[mbIndex].refIdx[0] == 0) {
            const MotionVectors v = fa.motion16x16[mbIndex].mv[0];
            const MotionVectors h{static_cast<int16_t>(v.x / 2), static_cast<int16_t>(v.y / 2)};
            const MotionVectors c0 = WholeSamples(h);
            // h is negated before rounding, so the two vectors need not mirror each other: v.x 14
            // gives h.x 7, then 4 for list 0 and -8 for list 1.
            const MotionVectors c1 = WholeSamples(MotionVectors{static_cast<int16_t>(-h.x), static_cast<int16_t>(-h.y)});
            const uint32_t s0 = Sad(ref[0], c0);
            if (s0 < pred->costs[0].sad) {
                pred->mv[0] = c0;
                pred->costs[0] = PredCost(s0, s0, 0);
            }
            const uint32_t s1 = Sad(ref[1], c1);
            if (s1 < pred->costs[1].sad) {
                pred->mv[1] = c1;
                pred->costs[1] = PredCost(s1, s1, 0);
            }
        }
    }
    pred->mode = pred->refIdx[0] != 0 ? kMoEstModeL1 : (pred->refIdx[1] != 0 ? kMoEstModeL0 : kMoEstModeBi);
}

void MoEstCoarseSearch16x16::SearchBothFramesAndDecidePredMode(const MoEstMotion16x16* pred, MoEstMotion16x16* out) {
    out->Reset();
    // A list that is not searched keeps the maximal cost, which fails its own test below and
    // cannot rule out the other list.
    MoEstPredCost l[2] = {kMaxMoEstPredCost, kMaxMoEstPredCost};
    for (int i = 0; i < 2; ++i) {
        if (pred->refIdx[i] != 0 || ref[i] == nullptr) continue;
        MotionVectors mv;
        SearchOneFrame(ref[i], pred->mv[i], pred->costs[i].sad, &mv, &l[i]);
        out->refIdx[i] = 0;
        out->mv[i] = mv;
        out->costs[i] = l[i];
    }
    uint32_t biSad = 65535;
    if (out->refIdx[0] == 0 && out->refIdx[1] == 0) {
        biSad = MoEstCalRawSad16x16(mbLuma, mbPos, ref[0], out->mv[0], ref[1], out->mv[1]);
        const uint32_t biMvCost = (static_cast<uint32_t>(l[0].mvCost) + l[1].mvCost) & 0xFFFF;
        out->costs[2] = PredCost(biSad + biMvCost, biSad, biMvCost);
    }
    // Doubled costs in 64 bits: an all-ones cost never wraps to a small one.
    const uint64_t c0 = l[0].cost, c1 = l[1].cost, cb = out->costs[2].cost;
    // A list stays usable while it costs no more than twice the other: with costs 1000 and 2500
    // list 1 falls out. Bi-prediction needs both lists usable and must itself cost no more than
    // twice either.
    const bool use0 = c0 != 0xFFFFFFFFu && c0 <= 2 * c1 && l[0].sad < maxSad;
    const bool use1 = c1 != 0xFFFFFFFFu && c1 <= 2 * c0 && l[1].sad < maxSad;
    const bool useBi = use0 && use1 && cb != 0xFFFFFFFFu && cb <= 2 * c0 && cb <= 2 * c1 && biSad < maxSad;
    uint8_t mode;
    uint32_t chosen;
    // The order of these tests settles the mode where several pass: bi-prediction, then list 1,
    // then list 0.
    if (useBi) {
        mode = kMoEstModeBi;
        chosen = biSad;
    } else if (use1) {
        mode = kMoEstModeL1;
        chosen = l[1].sad;
    } else if (use0) {
        mode = kMoEstModeL0;
        chosen = l[0].sad;
    } else {
        mode = kMoEstModeNone;
        chosen = 0;
    }
    if (maxSad < chosen) mode = kMoEstModeNone;
    out->mode = mode;
}

void MoEstCoarseSearch16x16::PredictMotionSearchBothFramesAndDecidePredMode(MoEstMotion16x16* out) {
    MoEstMotion16x16 pred;
    PredictMotion(&pred);
    SearchBothFramesAndDecidePredMode(&pred, out);
}

}  // namespace h264::moest
