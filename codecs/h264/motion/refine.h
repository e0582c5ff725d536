// Sub-sample refinement of a macroblock's partitions (two 3x3 steps, each list of a bi
// partition on its own single-list SAD) and the split test of a single 16x16 partition into
// 16x8, 8x16 or 8x8 partitions from one set of 16x16 predictions on a small grid.
#pragma once

#include <cstdint>

#include "codecs/h264/motion/motion_records.h"

namespace h264::moest {

// The 9x9 square round (0, 0) ring by ring (the first 9 the 3x3 square, 25 the 5x5 one),
// in the order of the search pattern.
struct SpiralPoints {
    int16_t x[81];
    int16_t y[81];
};
constexpr SpiralPoints MakeSpiralPoints() {
    SpiralPoints s{};
    int n = 1;
    auto put = [&](int px, int py) {
        s.x[n] = static_cast<int16_t>(px);
        s.y[n] = static_cast<int16_t>(py);
        ++n;
    };
    for (int k = 1; k <= 4; ++k) {
        for (int px = -(k - 1); px <= k - 1; ++px) {
            put(px, -k);
            put(px, k);
        }
        for (int py = -k; py <= k; ++py) {
            put(-k, py);
            put(k, py);
        }
    }
    return s;
}
inline constexpr SpiralPoints kSpiralPoints = MakeSpiralPoints();
inline constexpr const int16_t* spiralSearchX = kSpiralPoints.x;
inline constexpr const int16_t* spiralSearchY = kSpiralPoints.y;
// In tenths, by shape 0-3: how much cheaper a split must be.
inline constexpr int32_t kPredCostDiffToBreakIntoShape[4] = {10, 11, 11, 13};

void MoEstRefineMotionPart_step(const MoEstOptions* opts, const MoEstMbInfo* info, int step,
                                MoEstPartMotionInfo* part);
void MoEstRefineMotionMb_SubPel(const MoEstOptions* opts, const MoEstMbInfo* info, MoEstMbMotionInfo* res);
// *n = 0 (no split), 2 or 4 with the new partitions in newParts (room for 4).
void MoEstRefineMotionPart_SmallerPartitions(const MoEstOptions* opts, const MoEstMbInfo* info,
                                             const MoEstPartMotionInfo* part, int scale, MoEstPartMotionInfo* newParts,
                                             int* n);

}  // namespace h264::moest
