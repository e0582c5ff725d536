// The macroblock mode decision of the slice job: which coding a macroblock gets, chosen by
// the rate-distortion cost of each candidate, its bits counted by writing it into the
// slice's own bitstream and winding the writer back, its distortion the squared error of
// its reconstruction.
//
// A macroblock for which no candidate obtains a cost is coded as Intra_16x16 DC, which is
// always available.
#pragma once

#include <cstdint>

#include "codecs/h264/encoder/mb/mode_decision.h"

namespace h264 {

// Clipaccuracy(2^((qp - 12) / 3)) x 0.68.
double ModeDecisionLambda(int qp);

// Decides the macroblock bound to mb (its neighbours, frame, QP in mb->header->qp and the
// slice's coder set by the caller, the trial state saved with SaveOrigPixAndBitstreamState):
// md->chosenMode is the winning record, already bound to mb, with the macroblock's source
// pixels back in the picture. Every slice tries Intra_16x16 in its four modes, Intra_8x8
// and Intra_4x4; P slices also P_Skip and P_L0_16x16 from the first reference. skipRun is
// the run of skipped macroblocks before this one (CAVLC). 0, or the first writer failure.
int DecideMbMode(MacroBlock* mb, ModeDecision* md, int qp, unsigned skipRun);

// Codes the record bound to mb from its cached trial: chroma, mode syntax, reconstruction
// into the picture. The source must be in the picture. Set_mb_part_pred_mode's status.
int FinishIntraMb(MacroBlock* mb, ModeDecision* md);

}  // namespace h264
