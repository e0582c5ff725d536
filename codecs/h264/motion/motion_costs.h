// The motion cost: the SAD of a block's prediction plus lambda (16.16) times the bits its
// vector differences and reference index would take; the bit tables, the SAD of a
// partition's prediction (one list or bi), the motion bits of a macroblock against its
// predictors, the cost of the skip mode, and the interpolation category of a vector.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/h264/motion/motion_records.h"

namespace h264 {

struct MacroBlock;

namespace moest {

namespace detail {
constexpr uint8_t Log2Floor(uint32_t v) {
    uint8_t n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}
constexpr std::array<uint8_t, 4096> MakeMvBits() {
    std::array<uint8_t, 4096> t{};
    for (int d = -2047; d <= 2047; ++d) {
        const uint32_t k = d > 0 ? static_cast<uint32_t>(2 * d - 1) : static_cast<uint32_t>(-2 * d);
        t[d + 2047] = static_cast<uint8_t>(2 * Log2Floor(k + 1) + 1);
    }
    return t;  // entry 4095 stays 0
}
constexpr std::array<uint8_t, 128> MakeRefIdxBits() {
    std::array<uint8_t, 128> t{};
    for (uint32_t v = 2; v < 128; ++v)
        t[v] = static_cast<uint8_t>(2 * Log2Floor(v) + 1);
    return t;
}
}  // namespace detail

// The signed Exp-Golomb length of d at entry d + 2047 (d = -2047 .. 2047), then a 0.
inline constexpr std::array<uint8_t, 4096> mvbitsAll = detail::MakeMvBits();
// The unsigned Exp-Golomb length of v - 1 at entry v (0 for 0 and 1).
inline constexpr std::array<uint8_t, 128> refIdxBitsTab = detail::MakeRefIdxBits();

// bits(d): the vector-difference length with d clamped to -2047 .. 2047.
inline uint32_t MvBits(int d) {
    d = d < -2047 ? -2047 : (d > 2047 ? 2047 : d);
    return mvbitsAll[static_cast<size_t>(d + 2047)];
}

// SAD of geom's block (src rows `stride` apart, pred rows 16 apart; width 4, 8 or 16, even
// heights) plus ((bits(mvd x) + bits(mvd y) + refIdxBitsTab[refBitsIndex]) x lambda) >> 16;
// mvd is read only when lambda is non-zero.
uint32_t MoEstGetPredictionCost(const uint8_t* src, uint32_t stride, const uint8_t* pred, const short* mvd,
                                int lambda, PartGeom geom, int refBitsIndex);

// The SAD of the partition's prediction from its lists (the rounded average when both are
// used), also stored in *cost.
int MoEstCalPredCostPart(const MoEstOptions* opts, const MoEstMbInfo* info, const MoEstPartMotionInfo* part,
                         int* cost);
// Every partition's cost as above; res->cost their sum.
void MoEstCalPredCostMb(const MoEstOptions* opts, const MoEstMbInfo* info, MoEstMbMotionInfo* res);
// The four 8x8 SADs (quadrant order) of the 16x16 prediction of part on list.
void MoEstCalPredCost16x16IntPel_As8x8(const MoEstOptions* opts, const MoEstMbInfo* info,
                                       const MoEstPartMotionInfo* part, int list, int* sad8x8);
// The motion bits of res's partitions against pred's (vector differences and reference
// index + 1 of every list used): *bits their sum, *weighted the sum of each partition's
// (bits x mvLambda) >> 16.
void MoEstCalMotionCostMb(const MoEstOptions* opts, const MoEstMbMotionInfo* pred, const MoEstMbMotionInfo* res,
                          int* weighted, int* bits);
// The skip mode's cost: the sum of absolute luma residuals of the skip prediction, whose
// luma and chroma residuals are left in the macroblock's skip candidate. The header's class
// and type are restored; skipRec is reset and takes the cost.
int MoEstCalPredCostSkipped(const MoEstOptions* opts, const MoEstMbInfo* info, MacroBlock* mb,
                            MoEstMbMotionInfo* skipRec);

// 0 a whole-sample position, 1 one fraction non-zero, 3 both non-zero with one of them a
// half, else 2 (fractions 0-3).
inline int categorizeInterpOffset(int fracX, int fracY) {
    if (fracX == 0 && fracY == 0) return 0;
    if (fracX == 0 || fracY == 0) return 1;
    if (fracX == 2 || fracY == 2) return 3;
    return 2;
}

}  // namespace moest
}  // namespace h264
