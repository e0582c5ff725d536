// The decoder state that lives from picture to picture: the worker pool, the loop-filter
// state, one slice-decoder workspace per thread (claimed by the slice jobs), the slice
// reports of the last picture, and the video overview of a sequence parameter set. Also
// the instance record the picture pipeline works on.
#pragma once

#include <cstdint>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/cabac_engine.h"
#include "codecs/h264/bitstream/nalu_locate.h"
#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/bitstream/residual_coeff.h"
#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_records.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/picture_buffer.h"
#include "codecs/h264/decode/threaded_batch.h"
#include "codecs/h264/decode/threads.h"

namespace h264 {

struct FrameThreads;
struct LoopFilterInfo;
struct PictureLevelDeco;
struct ReconBoard;

// The decoder's option word.
enum : uint32_t {
    kOptionForceScalar = 2,
    kOptionReportRefreshedSlices = 4,
    kOptionReportSkippedSlices = 8,
    kOptionForceDisablePostProcessing = 16,
};
inline uint32_t GetForceScalar(uint32_t options) {
    return (options & kOptionForceScalar) != 0;
}
inline uint32_t GetReportRefreshedSlices(uint32_t options) {
    return (options & kOptionReportRefreshedSlices) != 0;
}
inline uint32_t GetReportSkippedSlices(uint32_t options) {
    return (options & kOptionReportSkippedSlices) != 0;
}
inline uint32_t GetForceDisablePostProcessing(uint32_t options) {
    return (options & kOptionForceDisablePostProcessing) != 0;
}

// Word 0 the thread count; word 2 suppresses the worker pool; words 3 and 8 are kept.
struct ThreadingOptions {
    uint32_t words[11];
};

// The decoder instance as the picture pipeline uses it.
struct InstanceDecoStruct {
    ParameterSets paramSets;
    ParameterSets lookAheadParamSets;
    BufMgtPerPic bufMgt;
    FreeFrameList framePool;
    DescriptorAllocator* descriptorAllocator;
    PictureLevelDeco* picture;
    uint32_t threadingWord2, threadingWord3;
    Frame* concealSource;  // the last decoded reference frame
    uint32_t options;      // the option word the instance was made with
    // The unit sizes the first pass over a length-prefixed alpha sample found, for the second.
    KeptNALUSizes keptSizes;
    // The '2vuy' picture that deblocking at display writes before it goes to the destination.
    uint8_t* displayStaging;
    size_t displayStagingBytes;
    // Pictures of frame-only streams decoded beside one another (frame_threads.h); null on one
    // thread and for streams that may code fields.
    FrameThreads* frameThreads;
};

// One slice job's workspace.
struct InstanceSliceDeco {
    BitStream bs;
    SliceHeader sh;
    BufMgtRefLists refLists;
    MacroBlock mb;
    MacroBlockHeader header;
    MbPredInfo predInfo;
    MacroBlockContext context;  // stand-alone
    BiPartSrcDescriptor descriptors[16];
    ResidualCoeff residual;
    uint32_t rowLength;
    MacroBlockContext* rowArrays[2];
    MacroBlockContext* aboveRow;
    MacroBlockContext* currentRow;
    int16_t* residualOut;  // kResidualAreaBytes, cache-line aligned
    NonOptCabacDecInfo* cabac;
    DecodeComplexityInfo complexity;
};

inline constexpr uint32_t kResidualAreaBytes = 1280;

struct PictureLevelDeco {
    uint32_t hasVectorUnit;
    uint32_t widthInMbs, frameHeightInMbs, frameSizeInMbs;
    uint32_t heightInMbs, sizeInMbs;
    uint32_t mbaffRows;  // the context rows hold MBAFF pair rows
    ParameterSets* paramSets;
    LoopFilterInfo* loopFilter;
    uint32_t forceDisablePostProcessing;
    int32_t numSliceDecoders;
    InstanceSliceDeco** sliceDecoders;
    uint32_t* workspaceInUse;  // numSliceDecoders + 1 words
    Mutex* workspaceMutex;
    ThreadedBatch* batch;
    Frame* currFrame;
    uint32_t reportRefreshedSlices, nRefreshedSlices;
    uint16_t* firstMbInRefreshedSlices;
    uint32_t refreshedCapacity;
    uint32_t reportSkippedSlices, nSkippedSlices;
    uint16_t* firstMbInSkippedSlices;
    uint32_t skippedCapacity;
    uint32_t deblockSkipQpThreshold;
    uint32_t primaryIsIdr;
    DecodeComplexityInfo complexity;
    DPB dpbModel;
    uint8_t measureComplexity;
    uint32_t alphaMode;
    uint32_t firstSliceIsAux;
    uint32_t noWorkerPool, threadingWord3, threadingWord8;
    LoopFilterInfo* secondLoopFilter;  // deblocking at display, made on first use
    // The helpers of pictures with fewer slices than the pool has threads, and the
    // workspaces' reconstruction streams (codecs/h264/decode/recon_stream.h); null without
    // workers.
    ReconBoard* reconBoard;
    // The last picture was decoded as on one thread beside its slices, the machine having no
    // processor to spare (MachineLoad): its conversion is not cut into bands either. A picture on a
    // frame thread writes it into the instance's record through atomic_ref, read so by the conversion.
    uint32_t machineBusy;
};

struct VideoOverview {
    int32_t width, height;
    int32_t cropLeft, cropRight, cropTop, cropBottom;
    int32_t videoFormat, fullRange;
    int32_t colourDescriptionPresent, colourPrimaries, transferCharacteristics, matrixCoefficients;
    int32_t aspectRatioIdc, sarWidth, sarHeight;
};

// 0, kErrMemFull or kErrParam (no SPS, or a picture too large); *out is null on failure.
int PictureLevelDecoNew(PictureLevelDeco** out, ParameterSets* paramSets, uint32_t options,
                        const ThreadingOptions* threading, uint32_t deblockSkipQpThreshold,
                        InstanceDecoStruct* instance, DescriptorAllocator* descriptorAllocator);
int SliceDecoNew(PictureLevelDeco* picture, int32_t count);
int SliceDecoDispose(PictureLevelDeco* picture);
int DecoDispose(PictureLevelDeco* picture, InstanceDecoStruct* instance);

uint32_t InstanceDeco__Get_nRefreshedSlices(const InstanceDecoStruct* instance);
const uint16_t* InstanceDeco__Get_firstMbInRefreshedSlices(const InstanceDecoStruct* instance);
uint32_t InstanceDeco__Get_nSkippedSlices(const InstanceDecoStruct* instance);
const uint16_t* InstanceDeco__Get_firstMbInSkippedSlices(const InstanceDecoStruct* instance);

// frameForm nonzero: the frame form, zero the field form.
void GetVideoOverview(const SeqParamSet* sps, VideoOverview* overview, int frameForm);
// data: an SPS NAL unit from its header byte. 0 or the parse error.
int JVTLibGetVideoOverview(const uint8_t* data, uint32_t size, VideoOverview* overview);
// As above, then the bytes after the SPS read as an SPS extension: *alphaModeOut 3 when
// it parses, else 0. Without alphaModeOut kErrCodecBadData and nothing filled.
int JVTLibGetVideoOverviewAndCheckIfAlphaPresent(const uint8_t* data, uint32_t size, VideoOverview* overview,
                                                 uint32_t* alphaModeOut);

}  // namespace h264
