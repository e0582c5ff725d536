// The motion of one whole macroblock without the encoder's full mode decision: 16x16 start
// candidates per list from the zero vector, the analysed neighbours and the list-1
// reference's co-located macroblock, the step search per list with the list or bi choice,
// the zero vector tried on further references; writing a result into the macroblock record
// and the luma residual of a result.
#pragma once

#include <cstdint>

#include "codecs/h264/motion/motion_records.h"

namespace h264 {
struct MacroBlock;
struct BufMgtRefLists;
}  // namespace h264

namespace h264::moest {

// For a neighbour (A left, B above, C above right, D above left) and its partition count
// (index 1, 2 or 4), its partition that touches the current macroblock; -1 unused.
extern const int8_t ptIdxClosestPartABCDE[5][5];
// By 3 x mode(first) + mode(second), modes 0 list 0, 1 list 1, 2 bi: the B mb_type of a 16x8
// macroblock less 4 (of an 8x16 one less 5).
extern const uint8_t kBPredMode2MbType[9];

// predA (list 0) and predB (list 1): the cheapest 16x16 candidate of each searched list;
// neighbours are read only when their macroblock number lies in [first, end).
void MoEstPredictMotionMb(const MoEstOptions* opts, const MoEstMbInfo* info, MoEstMbMotionInfo* predA,
                          MoEstMbMotionInfo* predB, int first, int end);

// The choice between the two single-list costs: 0 list 0, 1 list 1, -1 bi to be tried.
int MoEstChooseListBeforeBi(int32_t costL0, int32_t costL1);
// With the bi cost: 0 list 0, 1 list 1, 2 bi (kept only when the cheaper list costs more
// than 12/10 of it).
int MoEstChooseListAfterBi(int32_t costL0, int32_t costL1, int32_t costBi);
// The step search of each list the options and predictions leave, and the list or bi choice.
void MoEstFindMotionMb(const MoEstOptions* opts, const MoEstMbInfo* info, const MoEstMbMotionInfo* predA,
                       const MoEstMbMotionInfo* predB, MoEstMbMotionInfo* res);
// The zero vector on list references 1 and on: a cheaper one takes res's partition 0 (its
// costs are left) and raises info's maxRefIdxUsed.
void MoEstCheckColocMultiRef(MoEstMbMotionInfo* res, const MoEstOptions* opts, MoEstMbInfo* info,
                             const MoEstMbMotionInfo* predA, const MoEstMbMotionInfo* predB,
                             const BufMgtRefLists* refLists);

// The gate before the rate-distortion test of skip: true when skip is to be tested, from the
// skip cost, the inter cost and the inter motion cost.
bool MoEstSkipWorthTesting(int32_t skipCost, int32_t interCost, int32_t interMvCost);
// Whether skip may replace the inter coding: its rate-distortion cost smaller, and the mean
// sums of both chroma channels of its residual at most 23.
bool MoEstSkipAcceptable(bool skipSmaller, uint32_t chromaSumA, uint32_t chromaSumB);
// The whole analysis of the macroblock: candidates and search (unless the picture was
// analysed), merging or collapsing partitions, sub-sample refinement, skip and direct by
// rate and distortion, splitting; the result written into the macroblock with its residual
// (rows residualStride apart; may be null) and partition costs (may be null). Returns the
// cost of the result's motion.
int MoEstAnalyzeMotionMb(const MoEstOptions* opts, MacroBlock* mb, int* partCosts, int16_t* residual,
                         int residualStride, int first, int end);
// Writes res (or, with skip or direct, the derived skip or direct mode) into the macroblock:
// type, sub-types, reference indices, context and vector differences.
void MoEstUpdateMbStruct(const MoEstMbMotionInfo* res, uint32_t skip, uint32_t direct, MacroBlock* mb);
// The 16x16 luma residual of res's predictions (nothing when residual is null).
void MoEstGetResidualMb2(const MoEstOptions* opts, const MoEstMbInfo* info, const MoEstMbMotionInfo* res,
                         int16_t* residual, int residualStride);

}  // namespace h264::moest
