// The partition search of the encoder's mode decision: for the candidate mode written in the
// macroblock's header, the motion of every partition, per list and reference, from the saved
// window SADs of the search pattern and then 8-point steps at whole, half and quarter
// samples, each point costed as SAD plus the weighted bits of its vector difference and
// reference index; for 8x8 modes the choice of each block's sub-macroblock type. The
// results go into the macroblock's prediction info and neighbour context as they are found,
// so that later partitions are predicted from earlier ones.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/motion/motion_records.h"

namespace h264::moest {

// Per shape, the partition index (within the shape) of each 4x4 block in z order.
extern const uint8_t from4x4IdxToWhateverIdx[kShapeCount][16];

// A cost no comparison prefers: a direct partition without a usable prediction, a list
// without a reference to search.
inline constexpr uint32_t kMoEstNoCost = 0xFFFFFFFFu;

// Partition partIdx's vector differences in the prediction info: mv - mvp for both lists
// (16-bit wrap-around).
void UpdateMvd(int partIdx, const MotionVectors* mvp, const h264::MotionVectors* mv, MacroBlock* mb);

// Costs the n points (x[p], y[p]) round centre with their SADs: a point replaces *best when
// cheaper than *bestCost or, with tieKey, as cheap and nearer the predictor (|dx| + |dy|).
// *best is left clamped to -2048 .. 2047.
void MoEstGetMotionVectorsPartOneFrameActualSearchHelper(const MoEstSearchInfo* si, const uint16_t* sads,
                                                         const int16_t* x, const int16_t* y, MotionVectors centre,
                                                         uint32_t n, MotionVectors* best, uint32_t* bestCost,
                                                         uint32_t* tieKey);
// The search of si's partition in the reference of rec (si.list, si.refIdx, si.refFrame):
// the window points, then the 8-point steps unless integerOnly. Returns the cost.
uint32_t MoEstGetMotionVectorsPartOneFrameActualSearch(const MoEstSearchInfo* si, MoEstSavedRawSad* rec,
                                                       MotionVectors* mv);
// Partition partIdx of the header's mode: mv the vector pair, the prediction info's
// reference indices (and, for a direct partition, its derived mode) set. Returns the cost,
// kMoEstNoCost when there is none.
uint32_t MoEstGetMotionVectorsPart(int partIdx, MoEstSearchInfo* si, h264::MotionVectors* mv);
// Which B sub-types below 8x8 may be tried (list 0, list 1, bi) after the 8x8 sub-types
// of the block cost costL0, costL1 and costBi.
void MoEstBSubTypesAllowed(uint32_t costL0, uint32_t costL1, uint32_t costBi, bool* allowed);
// Every partition of the header's mode (choosing the sub-macroblock types of P_8x8 and
// B_8x8), written into the prediction info and context. partCosts (16 entries) receives
// each partition's cost; returns their sum, kMoEstNoCost when a partition has none.
uint32_t MoEstGetMotionVectorsMb(MoEstSearchInfo* si, uint32_t* partCosts);

}  // namespace h264::moest
