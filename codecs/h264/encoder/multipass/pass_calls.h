// The encoder interface's calls into its multipass controller: beginning and ending a pass,
// the pass type, forcing the output pass, the progress, the next picture a pass codes, the
// next time worth coding, the skip-encoding word and the caller's frame cache; and the
// interface's own steps for an encoder with passes (the controller made with the encoder, a
// picture a pass keeps from an earlier one, each picture's record appended). Each reads the
// handle's controller (null for an encoder of one pass).
#pragma once

#include <cstdint>

#include "codecs/h264/encoder/interface.h"
#include "codecs/h264/encoder/multipass/multipass_comp.h"
#include "host/core/types.h"

namespace h264 {

// Makes the handle's controller when the parameters ask for passes (multipassPasses > 0),
// and lends its buffer model and per-frame records to the compressor. 0 without passes;
// the controller's creation status (kErrParam for no frames).
int JVTLibCompAttachMultipass(JVTLibCompGlobalsStruct* handle, uint32_t frameCount);
// Frees the controller (the compressor's borrowed pointers cleared first).
void JVTLibCompDetachMultipass(JVTLibCompGlobalsStruct* handle);

// A picture of displayIndex that keeps its coding from an earlier pass: *metaOut (the
// caller's record of it, the one the frame cache holds for it, or, with the cache off, the one
// the caller's record procedure gives) takes the pass's QP, the
// compressor's last QPs and the buffer model count it as coded, and the record is appended
// to the statistics. kErrParam without a controller or a record, or when the record is not
// the picture's (another display index, one past the sequence): nothing is recorded.
int JVTLibCompTakeSkippedPicture(JVTLibCompGlobalsStruct* handle, uint32_t displayIndex, FrameMetaData* metaOut);
// Whether the picture of displayIndex keeps its coding from an earlier pass in this one
// (useSkippedSegments and its record's reuse).
bool JVTLibCompPictureIsKept(const JVTLibCompGlobalsStruct* handle, uint32_t displayIndex);
// Appends a coded (or only measured) picture's record to the statistics.
void JVTLibCompRecordPicture(JVTLibCompGlobalsStruct* handle, const FrameMetaData* meta);

// Prepares the encoder for a pass: profile and level again; for the analysis pass (1) the
// parameters saved and the reduced-effort settings; for every pass but 0 a new compressor
// and precompressor with the controller's models; pass 11 with intra-to-inter re-encoding,
// passes 10-12 with re-encoding. kErrParam for a null handle or a pass other than 0 without
// a controller; kErrCodecNothingToBlit for pass 20 without a decode-timing model of two
// pictures or more; the creation statuses.
int JVTLibCompBeginPass(JVTLibCompGlobalsStruct* handle, uint32_t ignored, int32_t passType);
// Ends a pass and asks the controller for the next, written to *passTypeInOut: before the
// output pass the level rises to the smallest whose buffer the pass fits (pass 11 when that
// changes the settings); the settings of the analysis pass are restored unless the next pass
// keeps them. 0 at once without passes; kErrParam without a controller; the controller's
// status.
int JVTLibCompBetweenPass(uint32_t ignored, JVTLibCompGlobalsStruct* handle, int32_t* passTypeInOut);
// The caller's skip-encoding word, kept in the controller (nothing without one). 0.
int JVTLibCompSetVYSkipEncodingFlag(JVTLibCompGlobalsStruct* handle, uint32_t flag);
int JVTLibCompGetVYSkipEncodingFlag(const JVTLibCompGlobalsStruct* handle, uint32_t* flagOut);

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
// Ours: with the frame cache off (cacheCodedFrames 0) the caller keeps the coded pictures
// itself, and a picture a pass keeps from an earlier one takes the record the procedure gives
// for its display index (its failure fails the encode call). Null clears it. kErrParam
// without a controller, else 0.
int JVTLibMultipassSetKeptRecordProc(JVTLibCompGlobalsStruct* handle, KeptRecordProc proc, void* refCon);
// 1 when something was copied, 0 when caching is off or nothing is there, kErrParam for a
// frame index past the cache. The data output must hold the stored size.
int JVTLibMultipassGetPerFrameCachedData(const JVTLibCompGlobalsStruct* handle, uint32_t frameIndex,
                                         int32_t* dataSizeOut, void* dataOut, int32_t* metaSizeOut,
                                         FrameMetaData* metaOut);

}  // namespace h264
