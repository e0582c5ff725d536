// Image transcoding: compressed samples of one codec type rewritten as samples of another by an image
// transcoder component ('imtc', host/interfaces/imagetranscoder_glue.h), without decoding them.
//
// Begin looks among the transcoders whose subtype is the source description's codec type, those whose
// manufacturer is the destination type first, and keeps the first that begins a sequence for the source
// and hands back a description of the destination type; the others are ended and closed again. Frames go
// through that transcoder; each converted frame is the transcoder's memory and goes back to it through
// ImageTranscodeDisposeFrameData. What a transcoder hands back is checked before it reaches the caller: a
// description must be well formed and of the destination type; a frame must not be null and, when it is a
// pointer block, must hold the size reported.
#pragma once

#include "host/interfaces/imagecodec_types.h"

struct ImageTranscodeSequenceRecord;
using ImageTranscodeSequence = ImageTranscodeSequenceRecord*;

// data, dataSize: the first sample, for transcoders that read the stream's set-up from it (may be null).
// *dstDesc receives a new description the caller disposes. kErrParam for a missing result, a malformed
// source description or a destination type of 0; kErrNoCodec when no transcoder serves the two types.
VYStatus ImageTranscodeSequenceBegin(ImageTranscodeSequence* its, ImageDescriptionHandle srcDesc,
                                  OSType destType, ImageDescriptionHandle* dstDesc, void* data,
                                  int32_t dataSize);
// *dstData (the transcoder's) holds *dstDataSize bytes. kErrParam for a missing sequence, source or result;
// kErrCodecBadData when the transcoder's answer does not hold up (the frame is given back to it first).
VYStatus ImageTranscodeFrame(ImageTranscodeSequence its, void* srcData, int32_t srcDataSize, void** dstData,
                          int32_t* dstDataSize);
// Null passes.
VYStatus ImageTranscodeDisposeFrameData(ImageTranscodeSequence its, void* dstData);
// Ends the transcoder's sequence and closes it; null passes.
VYStatus ImageTranscodeSequenceEnd(ImageTranscodeSequence its);
