// The job the worker pool runs once per slice of a picture: it claims a slice-decoder
// workspace, parses the slice header, takes the slice's reference lists (built before the
// jobs start, on the pushing thread) and makes the mapping of reference indices to the frame
// pool, registers the slice with the loop filter, runs the macroblock loop that fits the slice
// and then marks its macroblocks decoded and does the deblocking work that has become ready.
#pragma once

#include <atomic>
#include <cstdint>

#include "codecs/h264/decode/picture_deco.h"

namespace h264 {

struct SliceJob {
    int32_t status;
    int32_t firstMb;  // -1 until the header is parsed
    int32_t lastMb;   // -1 until a macroblock is decoded
    PictureLevelDeco* picture;
    InstanceDecoStruct* instance;
    uint8_t* nalData;
    uint32_t nalSize;
    uint32_t sliceIndex;
    uint32_t refreshed;
    uint32_t skippedAll;
    int32_t alphaMode;
    // The slice's reference lists and the status of building them (SliceListsAtSetUp).
    BufMgtRefLists* lists;
    int32_t listsStatus;
    // The frame pool as the picture's set-up saw it (a picture on a frame thread), else null for
    // the instance's.
    const FreeFrameList* pool;
};

// A debugging switch: frame slices always take the general loop (the dedicated CAVLC
// loops must give the same pictures).
extern std::atomic<bool> gAlwaysGeneralSliceLoop;

// Which macroblock loop a slice takes.
enum class SliceLoopKind { kField, kGeneral, kCavlcBipred, kCavlcPred, kCavlcIntra };
SliceLoopKind ChooseSliceLoop(const SliceHeader* sh, const SeqParamSet* sps, const PicParamSet* pps);

void DecodeSlice(void* job);

// Builds the job's reference lists from the buffer management into job->lists and keeps the
// status in job->listsStatus, before any job of the picture runs (the picture's frame and the
// loop filter's post-processing choice set): the lists the job would have built itself, so that
// the jobs read nothing of the buffer management and change no reference's addressing while
// others decode. A slice whose header or parameter sets fail, or that is not decoded, gets no
// lists (its job meets the failure itself).
void SliceListsAtSetUp(SliceJob* job);

// The low-QP rule: a non-reference slice whose average QP (of its coded macroblocks, with
// the seed the loops start the record with) is below the threshold is not deblocked.
struct LoopFilterSliceParams;
void SeedSliceRecord(LoopFilterSliceParams* record, uint32_t threshold);
void ApplyLowQpDeblockingRule(LoopFilterSliceParams* record, uint32_t threshold, uint32_t nalRefIdc);

// 0, or kErrMemFull for a CABAC slice without a CABAC decoder record.
int InitMBPtrDataPerSlice(MacroBlock* mb, PictureLevelDeco* picture, BufMgtRefLists* refLists, Frame* frame,
                          const SeqParamSet* sps, const PicParamSet* pps, const SliceHeader* sh,
                          int32_t alphaMode, uint32_t isAux);
void BuildRefToCanonicalMap(MacroBlock* mb, const FreeFrameList* framePool);

}  // namespace h264
