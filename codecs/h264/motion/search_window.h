// The partition search's window: the search pattern (full-sample points of the window in
// rings round the centre, every sample or every second one), the 8-point patterns of the
// sub-sample steps, and the saved raw SADs of every partition of every shape at every
// window point and 8-point step, per list and reference, computed once per macroblock.
#pragma once

#include <cstdint>

#include "codecs/h264/motion/motion_records.h"

namespace h264 {
struct MacroBlock;
}

namespace h264::moest {

// The 8 points round a centre at step s, (x, y) pairs: (-s,-s), (0,-s), (s,-s), (-s,0),
// (s,0), (-s,s), (0,s), (s,s), for s = 4, 2 and 1 quarter samples.
extern const int16_t searchPatternFullPel8PtsAround[16];
extern const int16_t searchPatternHalfPel8PtsAround[16];
extern const int16_t searchPatternQPel8PtsAround[16];
// The same as shift counts (x then y for each point): each offset's magnitude is the step
// shifted left by the count, 0xFFFF standing for offset 0; the signs are the pattern's.
extern const uint16_t vu16SearchPatternFactorQPel[16];

// The saved SADs of one slice context (2 x 32 records) may take at most this much; a
// larger window is refused. Every sample: range 54 at most; every second sample: 109.
inline constexpr uint64_t kMoEstSavedSadBudget = uint64_t{64} << 20;
// The bytes the saved SADs of one slice context take for a pattern of stride entries.
uint64_t MoEstSavedRawSadBytes(uint32_t stride);

// Builds the pattern of searchMode (range for mode 0, coarseRange for 2-5). 0, with null
// arrays and no points for a mode without pattern; kErrParam (outputs unchanged) for a
// window whose saved SADs would pass kMoEstSavedSadBudget or a range of 0 or above 255;
// kErrMemFull (outputs unchanged, nothing kept) when a block cannot be had.
int MoEstAllocateAndSetUpSearchPattern(uint32_t searchMode, uint32_t range, uint32_t coarseRange, uint32_t* outRange,
                                       uint32_t* outNumPts, uint32_t* outStride, int16_t** outX, int16_t** outY);
void MoEstFreeSearchPattern(int16_t* x, int16_t* y);
// Whether the mode searches a window with saved SADs (0, 2, 3, 4, 5).
bool MoEstModeSavesSads(uint32_t searchMode);

// Sets up the 2 x 32 records (or nulls their blocks for a mode without saved SADs). 0, or
// kErrMemFull with every block freed.
int MoEstSavedRawSadAllocateL0L1(MoEstSavedRawSad* l0, MoEstSavedRawSad* l1, uint32_t searchMode, uint32_t numPts,
                                 uint32_t stride, const int16_t* x, const int16_t* y);
// 0, or kErrMemFull (the record's blocks null).
int MoEstSavedRawSadAllocateOne(MoEstSavedRawSad* rec, uint32_t numPts, uint32_t stride, const int16_t* x,
                                const int16_t* y);
void MoEstSavedRawSadFreeL0L1(MoEstSavedRawSad* l0, MoEstSavedRawSad* l1, uint32_t searchMode);
void MoEstSavedRawSadResetL0L1(MoEstSavedRawSad* l0, MoEstSavedRawSad* l1);

// Every partition's SAD at point from the point's sixteen 4x4 SADs (16-bit sums); noSub
// leaves the rows below 8x8 (9-40).
void MoEstRawSadFillMxNFrom4x4(const uint16_t* sad4x4, uint32_t point, uint32_t noSub, MoEstRawSad* out);
// The window SADs of si's macroblock against si.refFrame round winCentre[si.list]; valid.
void MoEstCalRawSadInSearchWin(const MoEstSearchInfo* si, MoEstSavedRawSad* rec);
// The SADs of every partition at the 8 points round centre (quarter samples) at step.
void MoEstCalRawSad8Pts(const MoEstSearchInfo* si, MotionVectors centre, uint32_t step, MoEstRawSad* out);


// The window centre of each list (whole samples), the coarse reference indices and the
// point counts of the macroblock, from its coarse analysis (re-searched where the coarse
// vector is far from or costlier than the predictor), its row limits and, where allowed,
// the smoothness of the neighbours' vectors. `ignored` is not read.
void MoEstDecideSearchWinCtrAndNumSearchPts(MacroBlock* mb, uint32_t numPtsL0, uint32_t numPtsL1, uint32_t useCoarse,
                                           uint32_t allowReduction, int winRange, uint32_t ignored, uint32_t mvRange,
                                           MotionVectors* centres, uint8_t* refIdx, uint16_t* numPts);
// The partition search's record for the macroblock: flags and mode, the motion lambda, the
// positions, the windows, the reference counts and saved records, the vector range.
void MoEstSetupMoEstSearchInfoPerMb(MoEstSearchInfo* si, int flags, MacroBlock* mb, uint32_t searchMode,
                                    uint32_t winRange, uint32_t extra, uint32_t mvRange);
// The 16.16 motion lambda of a mode lambda: trunc(Clipaccuracy(sqrt(lambda) x 65536) + 0.5).
int32_t MoEstMvLambdaOf(double modeLambda);

}  // namespace h264::moest
