// The loop filter of a picture run beside its slice jobs: each slice hands its rows to the
// filter once no later macroblock of the slice predicts from them, and the threads whose
// slices are done filter what is ready while the slowest slices still code. The filter's
// task order (strengths of any ready row, filtering one row at a time, top down) is the
// one of the filter after the slices, so the picture is the same on any thread count.
#pragma once

#include <cstdint>

namespace h264 {

struct InstanceCompStruct;
struct Frame;
struct DeblockQuantCache;

// What one slice job has handed to the filter.
struct SliceFilterHandOver {
    uint32_t handed;           // the first of the slice's macroblocks not yet handed
    DeblockQuantCache* cache;  // the job's quantiser cache of the filter kernels
};

// Before the picture's slices: whether they hand their rows to the filter (a frame whose
// deblocking filters the picture itself, not a copy) and every macroblock not yet decoded.
void SliceFilterBeginPicture(InstanceCompStruct* c, Frame* frame);
// After macroblock a of a slice: at the end of a macroblock row, the rows above it are
// handed over and at most two ready rows filtered.
void SliceFilterAfterMacroblock(InstanceCompStruct* c, Frame* frame, SliceFilterHandOver* h, uint32_t a);
// At the end of a slice coded whole: the rest of it handed over; what is ready is filtered
// (all of it once no slice waits for a thread).
void SliceFilterEndSlice(InstanceCompStruct* c, Frame* frame, SliceFilterHandOver* h, uint32_t end);
// After the slices: whether the rows were handed over during them, so that the filter
// after the batch only finishes what is left.
bool SliceFilterInBatch(const InstanceCompStruct* c);

}  // namespace h264
