// The deblocking state of one decoder: what the slice jobs record per macroblock and per
// slice for the loop filter (QPs, transform and field states, nonzero-residual bits, the
// slice's filter control, offsets and references), the progress of every macroblock from
// decoded through boundary strengths to filtered, and the task selection that lets any
// thread take the next row that has become ready: boundary strengths of several rows at
// once, top down, and filtering one row at a time in order (codecs/h264/inter/deblock.h
// holds the strengths and the edge filters). With post-processing on, the rows are
// filtered for display only and written out as '2vuy' (deblock_post.h).
#pragma once

#include <cstdint>

#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/threads.h"

namespace h264 {

struct FramePixels;
struct FrameMotionVectorCache;
struct ThreadedBatch;
struct MbEdgeStrengths;
struct DisplayFilter;
struct DeblockQuantCache;

// Progress of a macroblock.
enum : uint8_t {
    kLfNotDecoded = 0,
    kLfDecoded = 10,
    kLfStrengthsBusy = 11,
    kLfStrengthsDone = 20,
    kLfFiltering = 21,
    kLfFiltered = 30,
};

inline constexpr int kLfListMarker = 32;
inline constexpr uint32_t kLfInitialSlices = 64;

// What the filter keeps of one slice.
struct LoopFilterSliceParams {
    uint32_t qpSum;  // with mbCount: the low-QP deblocking rule of non-reference slices
    uint32_t mbCount;
    uint8_t sliceType;
    uint8_t filterControl;  // disable_deblocking_filter_idc, or 1 when deblocking is off
    int8_t alphaOffset;     // 2 x slice_alpha_c0_offset_div2
    int8_t betaOffset;      // 2 x slice_beta_offset_div2
    // The slice's first macroblock not yet marked decoded: the slice loop marks the rows
    // above its current one as it goes, the slice job the rest at the end.
    uint32_t handedEnd;
    Frame* refList0[16];
    int32_t marker0;  // kLfListMarker
    Frame* refList1[16];
    int32_t marker1;
};

struct LoopFilterInfo {
    BiPartSrcDescriptor** grid;  // one descriptor per 4x4 luma block, raster order
    uint32_t widthInMbs;
    uint32_t heightInMbs;
    uint32_t numMbs;       // of the picture; 0 when the filter has nothing to do
    uint32_t capacityMbs;  // what the per-macroblock arrays hold
    // Per macroblock, row x width + column.
    uint16_t* sliceIndex;
    uint8_t* qp;
    uint8_t* qpCb;
    uint8_t* qpCr;
    uint8_t* transform8x8;
    uint8_t* fieldState;
    uint32_t* nonZeroLuma;
    // The slice-parameter table.
    LoopFilterSliceParams* slices;
    uint32_t sliceCapacity;
    Mutex* sliceMutex;
    // Per macroblock address.
    uint8_t* progress;
    Mutex* progressMutex;
    // Under the progress mutex: where the task search resumes. Every row before
    // filterCursor is filtered, every row before strengthsCursor has its strengths begun.
    uint32_t filterCursor;
    uint32_t strengthsCursor;
    MbEdgeStrengths* strengths;  // what the strength tasks leave for the filter tasks
    // The picture's values, set before the slice jobs start.
    uint8_t fieldPic;
    uint8_t mbaffFrame;  // rows are pair rows
    uint8_t frameOnly;
    uint8_t monochrome;  // no chroma to filter
    int32_t currPoc;
    int32_t crop[4];          // left, right, top, bottom
    uint32_t reducedQuality;  // 25 when reduced-quality decoding is allowed
    // Output while deblocking.
    uint8_t* destination;
    int32_t destinationRowBytes;
    uint8_t destinationFromFrame;
    uint8_t postProcessing;
    uint8_t deblockInPost;
    uint8_t deblockMode;
    uint8_t variant;
    uint8_t dithering;
    const uint8_t* gammaTable;
    uint8_t convert709To601;
    DisplayFilter* display;    // the display copy of post-processing, made on first use
    uint64_t taskNanoseconds;  // time spent in strength and filter tasks, under the progress mutex
    // Checking aid: when set, each strengths task also runs the plain computation and
    // counts the macroblocks where the two differ (under the progress mutex).
    uint8_t checkStrengths;
    uint64_t strengthMismatches;
    // The record of the picture being decoded, whose filtered-row count each finished filter
    // task raises (Frame::filteredRows); null when no picture publishes its rows.
    Frame* rowsFrame;
    // Set for a picture decoded on a frame thread: the border columns of the rows that become
    // final are filled before the rows are published (InterpolationFillBorderRows), so that
    // pictures predicting from it read them while it decodes. The rows filled so far.
    uint8_t fillBordersAsPublished;
    uint32_t bordersFilledRows;
};

// Fills the borders of the rows final at a published count of rows (all at the whole height) that
// are not filled yet; under the filter's progress lock, or with no task left.
void LoopFilter_FillBordersOfFinalRows(LoopFilterInfo* lf, uint32_t publishedRows);

// Chooses the kernel tables of motion compensation and deblocking once per process, so that
// no decoding thread makes the choice; called at each decoder creation.
void SetupSkStatics();

// 0, or kErrMemFull (nothing kept). The record is the caller's and starts cleared.
int LoopFilter_Construct(LoopFilterInfo* lf, uint32_t widthInMbs, uint32_t heightInMbs);
void LoopFilter_Destroy(LoopFilterInfo* lf);
void LoopFilter_Internal_ResetTables(LoopFilterInfo* lf);
// Makes the slice table hold at least count records (old records kept). Called before the
// jobs of a picture start, so that no job's record moves while others write theirs.
// 0 or kErrMemFull.
int LoopFilter_ReserveSlices(LoopFilterInfo* lf, uint32_t count);
// 0, or kErrMemFull when the table cannot grow to hold sliceIndex.
int LoopFilter_NoteSliceParameters(LoopFilterInfo* lf, uint32_t sliceIndex, uint32_t sliceType,
                                   uint32_t disableDeblockingFilterIdc, int32_t alphaOffsetDiv2,
                                   int32_t betaOffsetDiv2, Frame* const* refList0, Frame* const* refList1);
// flags: bit i set when 4x4 luma block i (luma4x4BlkIdx order) has coefficients.
void LoopFilter_NoteWhichSubblocksHaveNonZeroLumaResiduals(LoopFilterInfo* lf, uint32_t column, uint32_t row,
                                                           uint32_t flags);
// Sets the progress of addresses first .. last (clipped to the picture) under the lock.
void LoopFilter_SetProgress(LoopFilterInfo* lf, uint32_t first, uint32_t last, uint8_t state);

// Takes and runs tasks until none is ready. 0, or a task's failure.
int LF_Threading2_ProcessTasks(LoopFilterInfo* lf, FramePixels* pixels, FrameMotionVectorCache* motion,
                               int32_t alphaMode, uint32_t isAux);
// A decoding thread's share of the tasks, with its quantiser cache (deblock.h) kept over its
// calls: the strengths that are ready and at most kLfHandOverRows rows filtered, so that a
// backlog of rows (the filter waits for the picture's first slice) is spread over the
// threads that still decode instead of holding one of them from its next slice.
inline constexpr uint32_t kLfHandOverRows = 2;
int LoopFilter_ProcessTasks(LoopFilterInfo* lf, FramePixels* pixels, FrameMotionVectorCache* motion,
                            int32_t alphaMode, uint32_t isAux, DeblockQuantCache* quantCache);
// The same with the bound on filtered rows given (0: none) and the number of tasks run added
// to *tasks.
int LoopFilter_ProcessTasksCounted(LoopFilterInfo* lf, FramePixels* pixels, FrameMotionVectorCache* motion,
                                   int32_t alphaMode, uint32_t isAux, DeblockQuantCache* quantCache,
                                   uint32_t maxFilterRows, uint32_t* tasks);
struct LoopFilterJob {
    int32_t status;
    LoopFilterInfo* lf;
    FramePixels* pixels;
    FrameMotionVectorCache* motion;
};
void LF_Threading2_ProcessTasks_Wrapper(void* job);
// Finishes every task on the calling thread: 0, the tasks' failure, or -1 when a
// macroblock of the picture is left unfiltered. Clears the nonzero-residual words.
int LoopFilter_FilterFrame(LoopFilterInfo* lf, FramePixels* pixels, FrameMotionVectorCache* motion,
                           ThreadedBatch* pool, int32_t alphaMode, uint32_t isAux);

}  // namespace h264
