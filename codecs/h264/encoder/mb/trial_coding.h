// Trial coding: a candidate's macroblock layer is written into the slice's own bitstream with
// the slice's own entropy coder, its bits counted, and the writer and the coder put back as
// they were at the start of the macroblock, so that every candidate and finally the winner
// are written from the same place. CAVLC counts the writer's advance; CABAC counts with the
// coder's own bit counter and restores the coder's whole state.
#pragma once

#include "codecs/h264/encoder/mb/mode_decision.h"

namespace h264 {

// At the start of a macroblock: its source pixels copied out of the picture (intra trials
// reconstruct in place), the write position, and under CABAC the neighbours' and own CABAC
// records, the coder's state and its bit count.
void SaveOrigPixAndBitstreamState(BitStream* bs, const MacroBlock* mb, ModeDecision* md);

// The candidate bound to mb written (after the skip element unless noSkipElement: mb_skip_flag
// 0, or the pending skipRun), counted into *bits and reverted. The layer writer's status (0,
// or its failure, with the state reverted all the same).
int CalculateBitsUsedAndRevertBitstreamState_ResidualAndMotion(MacroBlock* mb, ModeDecision* md,
                                                               unsigned noSkipElement, unsigned skipRun,
                                                               unsigned* bits);
// A skip written (mb_skip_flag 1, or mb_skip_run = skipRun, the caller's run + 1), counted and
// reverted.
void CalculateBitsUsedAndRevertBitstreamState_Skipped(MacroBlock* mb, ModeDecision* md, unsigned skipRun,
                                                      unsigned* bits);

}  // namespace h264
