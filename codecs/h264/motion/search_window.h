// The partition search's window: the search pattern (full-sample points of the window in
// rings round the centre, every sample or every second one), the 8-point patterns of the
// sub-sample steps, and the saved raw SADs of every partition of every shape at every
// window point and 8-point step, per list and reference, computed once per macroblock.
#pragma once

#include <cstdint>

#include "codecs/h264/motion/motion_records.h"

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

}  // namespace h264::moest
