// The intra 4x4 and 8x8 luma mode decisions: per block a decider picks the prediction mode
// and trial-codes the block in it, so later blocks predict from its reconstruction, and the
// macroblock's luma trial (the candidate record's LumaPossibility) and cost are left in the
// candidate record, the modes in the macroblock's own context.
//
// The fast drivers work on a local copy of the macroblock and its edge, price at most 7 of
// the 9 4x4 modes with a fixed-point lambda and stop when the macroblock's cost passes the
// budget; the RD-optimised drivers search every available mode, the 4x4 one with the real
// CAVLC or CABAC bits of each candidate on the picture itself (restored afterwards).
#pragma once

#include <cstdint>

#include "codecs/h264/encoder/mb/mode_decision.h"
#include "codecs/h264/recon/intra_fwd.h"

namespace h264 {

// Neighbour mask bits.
enum : uint8_t { kNbTopLeft = 1, kNbTopRight = 2, kNbTop = 4, kNbLeft = 8 };

// A block's availability record: left, top, top-right, top-left, then a byte that is always 1
// and one that is 1 when left, top and top-left all are.
struct BlockAvailability {
    uint8_t left, top, topRight, topLeft, always, leftTopTopLeft;
};
extern const BlockAvailability MbHasToBkHasTab[16][16];      // [4x4 block][mask]
extern const BlockAvailability MbHasToBkHasTab_8x8[4][16];   // [8x8 block][mask]
// Per mode the byte of the record it needs (0 left, 1 top, 4 always, 5 left-top-top-left).
extern const uint8_t HadBkIdxTab[9];
// A removed candidate.
inline constexpr uint32_t kRemovedCandidate = 66;

extern const uint8_t block4x4OrderingToColTable[16];
extern const uint8_t block4x4OrderingToRowTable[16];

struct Luma4x4Possibility {
    uint8_t prediction[16];
    int16_t residual[16];
    int16_t reconResidual[16];
    int16_t levels[16];  // scan order
    uint32_t mode;
    uint32_t codedFlag;  // 1 << (block / 4) when a level is non-zero
};
struct Luma8x8Possibility {
    alignas(16) uint8_t prediction[64];
    alignas(16) int16_t residual[64];
    alignas(16) int16_t reconResidual[64];
    alignas(16) int16_t levels[64];
    uint32_t mode;
    uint32_t codedFlag;  // 1 << block8 when a level is non-zero
};

// The neighbour mask of the macroblock, inter neighbours absent under constrained intra.
uint8_t IntraNeighbourMask(const MacroBlock* mb, int constrainedIntraPred);

// One candidate priced: prediction, residual, quantisation, and bits = the block's measured
// CAVLC bits + 1 for the predicted mode, + 4 for another. The block's source pixels are
// those of the pieces' block (rows stride apart).
// weights: the intra luma 4x4 scaling list in scan order, or null for flat quantisation.
RdCost MyGet4x4ResidualAndCost_Fast(uint32_t lambdaQ16, int block, int sliceType, int qp, int predMode,
                                    const Intra4x4Pieces* pieces, const uint8_t* source, int stride,
                                    Luma4x4Possibility* slot, int fieldScan, const uint8_t* weights = nullptr);
// Two candidates priced at once.
void MyGet4x4ResidualAndCost_Fast2(uint32_t lambdaQ16, int block, int sliceType, int qp, int predMode,
                                   const Intra4x4Pieces* pieces, const uint8_t* source, int stride,
                                   Luma4x4Possibility* slotA, Luma4x4Possibility* slotB, RdCost* costA,
                                   RdCost* costB, int fieldScan, const uint8_t* weights = nullptr);
// The intra luma 4x4 weights of the macroblock's slice (null when it quantises flat).
inline const uint8_t* IntraLuma4x4Weights(const MacroBlock* mb) {
    return mb->scalingMatrixPresent ? mb->scalingLists4x4[0] : nullptr;
}

// The deciders: the chosen mode; *chosenSlot the slot holding its trial; the trial's cost
// added to *acc. candidates: 9 entries 0..8 (unavailable ones become kRemovedCandidate).
uint8_t MyDecideOneIntra4x4Mode_Fast(const MacroBlock* mb, int block, uint32_t* candidates, uint8_t* pixels,
                                     int stride, const BlockAvailability* av, int predMode,
                                     Luma4x4Possibility* slots, int* chosenSlot, RdCost* acc);
uint8_t MyDecideOneIntra4x4Mode_Fast2(const MacroBlock* mb, int block, uint32_t* candidates, uint8_t* pixels,
                                      int stride, const BlockAvailability* av, int predMode,
                                      Luma4x4Possibility* slots, int* chosenSlot, RdCost* acc);
uint8_t MyDecideOneIntra8x8Mode_Fast2(const MacroBlock* mb, int block8, uint32_t* candidates, uint8_t* pixels,
                                      int stride, const BlockAvailability* av, int predMode,
                                      Luma8x8Possibility* slots, int* chosenSlot, RdCost* acc);

// The block's trial into its place in the macroblock's trial.
void SetCached4x4ToCached16x16(int block, const Luma4x4Possibility* from, LumaPossibility* to);

// Non-zero when the accumulated cost passed the budget (the search stopped there).
int Intra4x4ModeDecision_Fast(RdCost* budget, MacroBlock* mb, ModeDecision* md, short unused, MbMode* mode);
int Intra8x8ModeDecision_Fast(RdCost* budget, MacroBlock* mb, ModeDecision* md, short unused, MbMode* mode);
void Intra4x4ModeDecision_RdOpt(MacroBlock* mb, ModeDecision* md, short unused, MbMode* mode);
void Intra8x8ModeDecision_RdOpt(MacroBlock* mb, ModeDecision* md, short unused, MbMode* mode);

}  // namespace h264
