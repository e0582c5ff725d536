// The coarse 16x16 motion search of one macroblock per list: a start vector predicted from
// the zero vector, the analysed neighbours and the list-1 reference's co-located result, a
// full-sample search over the eight points round a centre with a shrinking step, the
// bi-prediction of the two results, and the macroblock's coarse prediction mode. One
// searcher per job and thread; references and neighbour records are only read.
#pragma once

#include <cstdint>

#include "codecs/h264/motion/frame_motion.h"
#include "codecs/h264/motion/motion_sad.h"

namespace h264 {

struct Frame;

namespace moest {

// The eight neighbours of the centre in search order (x, y).
inline constexpr int16_t vs16SearchPatternMvX8PtsAround_Spiral[8] = {0, 0, 1, 1, 1, -1, -1, -1};
inline constexpr int16_t vs16SearchPatternMvY8PtsAround_Spiral[8] = {-1, 1, 0, -1, 1, 0, -1, 1};
inline constexpr MotionVectors mvMax{kMvNone, kMvNone};

struct MoEstCoarseSearch16x16 {
    uint32_t searchRange;      // full samples
    uint32_t searchRangeQpel;  // 4 x searchRange: each component's bound
    const Frame* ref[2];       // null: list not searched
    alignas(16) uint8_t mbLuma[256];
    uint8_t* mbLumaPtr;
    uint32_t mbIndex;
    Coordinate mbPos;
    uint32_t lambda;  // 16.16
    uint32_t maxSad;  // a SAD reaching it is unusable
    const MoEstMotion16x16* abcd[4];
    // Search state.
    uint32_t bestCost;
    uint16_t bestSad;
    uint16_t bestMvCost;
    MotionVectors bestMv;
    uint32_t stepExp;  // the step is 2^stepExp quarter samples

    void LoadMbLumaFromFrameAndSaveMbIndex(const Frame* frame, uint32_t mbX, uint32_t mbY, uint32_t index);
    void SetMotion16x16ABCDPtrs(const MoEstMotion16x16* const* neighbours);
    // bestMv = start rounded down to whole samples; step 2 samples up to cost 1200, else 8.
    void InitSearch(MotionVectors start, uint32_t cost);
    // The single-list search from pred (also the vectors' predictor), cost its SAD.
    void SearchOneFrame(const Frame* reference, MotionVectors pred, uint32_t cost, MotionVectors* mvOut,
                        MoEstPredCost* costOut);
    void PredictMotion(MoEstMotion16x16* pred);
    void SearchBothFramesAndDecidePredMode(const MoEstMotion16x16* pred, MoEstMotion16x16* out);
    void PredictMotionSearchBothFramesAndDecidePredMode(MoEstMotion16x16* out);
    uint32_t EstimateSadIntra() const { return 65535; }
    // The faster variants are not available on this processor.
    void PredictMotion_FasterSP(MoEstMotion16x16*) {}
    void SearchOneFrame_FasterSP(const Frame*, MotionVectors, uint32_t, MotionVectors* mvOut, MoEstPredCost* costOut) {
        *mvOut = {0, 0};
        *costOut = kMaxMoEstPredCost;
    }

    // The SAD of mbLuma against ref at v, and its cost against predictor p.
    uint32_t Sad(const Frame* reference, MotionVectors v) const;
    uint32_t MvCost(MotionVectors v, MotionVectors p) const;
};

}  // namespace moest
}  // namespace h264
