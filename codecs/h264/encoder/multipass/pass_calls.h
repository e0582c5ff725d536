// The encoder interface's calls into its multipass controller that need no new pass: the
// pass type, forcing the output pass, the progress, the next picture a pass codes, the
// next time worth coding, and the caller's frame cache. Each reads the handle's controller
// (null for an encoder of one pass).
#pragma once

#include <cstdint>

#include "codecs/h264/encoder/interface.h"
#include "codecs/h264/encoder/multipass/multipass_comp.h"
#include "host/core/types.h"

namespace h264 {

// 0 always; the pass type (0 without a controller).
int JVTLibCompGetPassType(const JVTLibCompGlobalsStruct* handle, int32_t* passTypeOut);
// -1 for a null handle, else 0.
int JVTLibCompForceOutput(JVTLibCompGlobalsStruct* handle);
// kErrParam for a null status.
int JVTLibCompGetProgressStatus(const JVTLibCompGlobalsStruct* handle, ProgressStatus* status);
uint32_t JVTLibCompGetNextCodedFrameDisplayOrdIdx(const JVTLibCompGlobalsStruct* handle);
// -1 without a controller or when no picture has the time given.
int JVTLibCompGetInterestingTime(const JVTLibCompGlobalsStruct* handle, const wide* timeIn, wide* timeOut);
// kErrCodecNothingToBlit when caching is off; kErrParam for a frame index or a record's
// display index past the cache.
int JVTLibMultipassCachePerFrameData(JVTLibCompGlobalsStruct* handle, uint32_t frameIndex, int32_t size,
                                     const void* data, uint32_t ignored, const FrameMetaData* metaData);
// 1 when something was copied, 0 when caching is off or nothing is there, kErrParam for a
// frame index past the cache. The data output must hold the stored size.
int JVTLibMultipassGetPerFrameCachedData(const JVTLibCompGlobalsStruct* handle, uint32_t frameIndex,
                                         int32_t* dataSizeOut, void* dataOut, int32_t* metaSizeOut,
                                         FrameMetaData* metaOut);

}  // namespace h264
