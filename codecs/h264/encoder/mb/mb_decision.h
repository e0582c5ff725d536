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

// The fast intra decision's pre-filter by the macroblock's class over the six intra records
// (0-3 Intra_16x16 vertical, horizontal, DC, plane; 4 the first NxN record, 5 the second):
// flat leaves DC and 5; horizontal structure (when its mode is usable) horizontal alone and 5;
// vertical likewise; other texture (plane or 4 usable) plane, 4 and 5; ordinary drops 4; high
// variance (4 usable) keeps 4 and 5. Other classes change nothing.
void IntraClassPreFilter(uint8_t mbClass, bool* usable);

// Clipaccuracy(2^((qp - 12) / 3)) x 0.68.
double ModeDecisionLambda(int qp);

// A macroblock's lambda: ModeDecisionLambda(qp), in a picture no other refers to and for a
// macroblock of some activity times Clipaccuracy((qp - 12) / 6) held to 2..4 (through
// Clipaccuracy), then at most cap. Such a picture's errors go no further, so it spends fewer
// bits on them.
double MacroblockLambda(int qp, bool reference, uint32_t activity, uint32_t cap);

// Prunes the motion-cost-sorted candidate list (costs ascending, n entries): with c0 the
// first cost and f 5 in a reference picture, 10 otherwise, every entry after the first goes
// when c0 < f x (c1 - c0); else every entry from the first i >= 2 with c0 < f x (ci - c0).
// Cleared entries hold 0xFFFFFFFF in both lists. Nothing when either of the first two costs
// is 0xFFFFFFFF. Unsigned 32-bit arithmetic, as the costs are kept.
void ReduceRDCandidates(uint32_t* costs, uint32_t* indexes, unsigned isReference, unsigned n);

// Decides the macroblock bound to mb (its neighbours, frame, QP in mb->header->qp and the
// slice's coder set by the caller, the trial state saved with SaveOrigPixAndBitstreamState):
// md->chosenMode is the winning record, already bound to mb, with the macroblock's source
// pixels back in the picture. Every slice tries Intra_16x16 in its four modes, Intra_8x8
// and Intra_4x4; P slices also P_Skip and every
// motion-searched P shape (16x16, 16x8, 8x16, 8x8 with its sub-partitions) over the active
// references, the cheapest by motion cost trial-coded; B slices B_Direct_16x16 (left out
// when it codes no luma residual and the skip is tried, since the skip is the same
// prediction; the skip not tried when every 8x8 luma block has residual), B_Skip, and every
// B type of 16x16, 16x8 and 8x16 partitions from list 0, list 1 or both, with B_8x8 of
// 8x8 sub-macroblocks from either list or both (no direct or smaller sub-macroblocks). skipRun is
// the run of skipped macroblocks before this one (CAVLC). 0, or the first writer failure.
int DecideMbMode(MacroBlock* mb, ModeDecision* md, int qp, unsigned skipRun);

// Codes the record bound to mb from its cached trial: chroma, mode syntax, reconstruction
// into the picture. The source must be in the picture. Set_mb_part_pred_mode's status.
int FinishIntraMb(MacroBlock* mb, ModeDecision* md);

}  // namespace h264
