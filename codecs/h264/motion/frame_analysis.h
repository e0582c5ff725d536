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
#include <memory>
#include <vector>

#include "codecs/h264/motion/motion_records.h"

namespace h264 {
struct Frame;
struct FrameMotionAnalysis;
struct BufMgtRefLists;
struct ThreadedBatch;
struct ThreadedBatchJob;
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

struct CoarseRowJob;

// The coarse analysis's wavefront as jobs of a batch the caller runs, so that work reading its
// records can share the batch: the rows in the order they are to be handed out, and a wait
// for a macroblock's record. A job that waits for a macroblock must come after every row job
// that starts before it (RowFirst below that macroblock): the pool hands jobs out in their
// order, so each wait is for jobs taken earlier and ends. The records are those of
// MoEstAnalyzeMotionFrame on any thread count.
class CoarseAnalysisFront {
public:
    CoarseAnalysisFront();
    ~CoarseAnalysisFront();
    CoarseAnalysisFront(const CoarseAnalysisFront&) = delete;
    CoarseAnalysisFront& operator=(const CoarseAnalysisFront&) = delete;

    // The rows of frame's analysis; false (no rows) when there is nothing to analyse or the
    // rows cannot be made.
    bool Prepare(uint32_t searchRange, const Frame* refL0, const Frame* refL1, uint32_t lambda, Frame* frame,
                 FrameMotionAnalysis* analysis);
    uint32_t RowCount() const { return rows_; }
    ThreadedBatchJob RowJob(uint32_t i) const;
    uint32_t RowFirst(uint32_t i) const;
    // The rows and n other jobs as one batch in out (RowCount() + n entries, the count
    // returned): job k, whose waits go up to macroblock ends[k] - 1 (ends ascending), after
    // every row that starts before ends[k].
    uint32_t Interleave(const ThreadedBatchJob* others, const uint32_t* ends, uint32_t n, ThreadedBatchJob* out) const;
    // Returns once the record of macroblock mb and those of the neighbours it read are written
    // (at once for a macroblock outside the analysis).
    void WaitFor(uint32_t mb) const;
    // After the batch: the picture's statistics; the rows are let go.
    void Finish();

private:
    std::unique_ptr<CoarseRowJob[]> jobs_;
    uint32_t rows_ = 0;
    std::vector<uint32_t> rowOfMb_;  // the row job of each macroblock
    FrameMotionAnalysis* analysis_ = nullptr;
};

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
