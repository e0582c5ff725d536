// The frame-level motion analyses: every macroblock of a picture against its references in
// two jobs of consecutive macroblocks (the top half and the bottom half) on the worker pool,
// then the picture's statistics. The coarse analysis keeps one whole-macroblock vector per
// list and a coarse mode per macroblock; the fast analysis keeps the macroblock analysis's
// candidates and search per macroblock. A job reads no neighbour outside its range, so its
// results do not depend on the other job's. On a pool of more than one thread the coarse
// analysis runs each range row by row as a wavefront (a row follows the row above it two
// macroblocks behind), with the same neighbours and so the same results as the two jobs.
#pragma once

#include <cstdint>

#include "codecs/h264/motion/motion_records.h"

namespace h264 {
struct Frame;
struct FrameMotionAnalysis;
struct BufMgtRefLists;
struct ThreadedBatch;
}  // namespace h264

namespace h264::moest {

// One job's record.
struct MoEstFrameJob {
    uint32_t first, end;  // macroblocks [first, end) in raster order
    Frame* frame;
    MoEstMbInfo mbInfo;   // fast analysis
    MoEstOptions options;  // fast analysis
    const Frame* refL0;
    const Frame* refL1;
    uint32_t optionValue;  // fast analysis: the options' first word
    uint32_t searchRange;  // whole samples
    uint32_t lambda;       // 16.16
    const BufMgtRefLists* refLists;  // fast analysis; may be null
    FrameMotionAnalysis* analysis;   // coarse analysis
};

// The coarse analysis of frame into analysis (nothing when both references are null).
// pool may be null: both ranges then run on the calling thread.
void MoEstAnalyzeMotionFrame(ThreadedBatch* pool, uint32_t searchRange, const Frame* refL0, const Frame* refL1,
                             uint32_t lambda, Frame* frame, FrameMotionAnalysis* analysis);
void MoEstAnalyzeMotionFrameRange(void* job);
// The coarse analysis of [first, end) on the calling thread.
void MoEstAnalyzeMotion16x16Frame(uint32_t searchRange, const Frame* refL0, const Frame* refL1, uint32_t first,
                                  uint32_t end, uint32_t lambda, Frame* frame, FrameMotionAnalysis* analysis);

// The fast analysis's 16.16 lambda of a picture's quantiser.
uint32_t MoEstFastAnalysisLambda(int qp, bool usedForReference, uint32_t averageTexture);
// The fast analysis of frame into its FrameMotionInfo (nothing when both references are
// null). pool may be null.
void MoEstAnalyzeMotionFrame_DashFastOnly(ThreadedBatch* pool, uint32_t optionValue, uint32_t searchRange, int8_t qp,
                                          const Frame* refL0, const Frame* refL1, Frame* frame,
                                          const BufMgtRefLists* refLists);
void MoEstAnalyzeMotionFrameRange_DashFastOnly(void* job);

// Without a reference every macroblock's zero-motion cost becomes 0; with one nothing is
// computed (the computation belongs to another processor family) and nothing changes.
void CalculateZeroMotionCostL0(const Frame* ref, const Frame* frame, FrameMotionAnalysis* analysis);

}  // namespace h264::moest
