// One pushed sample becomes one decoded picture: the walk that consumes the parameter
// sets and SEI messages of the sample and leaves the slices to decode, and the picture
// pipeline that pre-parses the first slice, lets the buffer management choose the frame,
// runs one slice job per NAL unit on the worker pool, conceals what no slice decoded,
// finishes the deblocking, marks the picture and recycles frames.
#pragma once

#include <atomic>
#include <cstdint>

#include "codecs/h264/decode/compressed_data.h"
#include "codecs/h264/decode/picture_deco.h"

namespace h264 {

// The host's usage of a push; usage 1 hides the errors of slices and of the frame filter.
using DecompressorUsageType = int32_t;
inline constexpr DecompressorUsageType kUsageHideErrors = 1;

// walkForm -1: the filtering form (parameter sets and SEI consumed, the slices to decode
// left, the table compacted); any other value: the characterisation form (nothing
// dropped). The status of the last unit processed, or an SEI unit's failure at once.
int DehackCompressedDataAndParamSets(CompressedData* table, ParameterSets* paramSets, int32_t alphaMode,
                                     int32_t auxSelect);

// 0 for no NAL unit; else DecodePicture's result.
int DecoPushCompressedData(uint8_t* const* nalPointers, const uint32_t* nalSizes, int32_t nalCount,
                           int32_t pictureTag, DecompressorUsageType usage, PictureLevelDeco* picture,
                           InstanceDecoStruct* instance, uint32_t* fieldPicOut, int32_t alphaMode,
                           int32_t auxSelect, int32_t ppRequested, int32_t ppDeblockInPost, int32_t ppVariant,
                           int32_t playbackRate);
int DecodePicture(uint8_t* const* nalPointers, const uint32_t* nalSizes, int32_t nalCount, int32_t pictureTag,
                  DecompressorUsageType usage, PictureLevelDeco* picture, InstanceDecoStruct* instance,
                  uint32_t* fieldPicOut, int32_t alphaMode, int32_t auxSelect, int32_t ppRequested,
                  int32_t ppDeblockInPost, int32_t ppVariant, int32_t playbackRate);

// Test hook, called on the pushing thread with the picture's record and whether it is a field:
// with started set once its filtered-row count is cleared and before any slice runs, and with
// started clear once the record is complete. Pictures decoded on frame threads (frame_threads.h)
// are not reported.
using PictureRowsHook = void (*)(Frame* frame, bool field, bool started);
extern std::atomic<PictureRowsHook> gPictureRowsHook;

// Pictures given to the statistics since the process started.
uint32_t DecodeStatisticsFrameCount();

}  // namespace h264
