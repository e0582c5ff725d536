// The animation decompressor ('imdc'/'rle '), on the image codec base: the base queues the frames and calls
// back Preflight, Initialize, BeginBand, DrawBand, EndBand and the queue calls; BeginBand reads a frame's
// header and picks its drawing procedure (animation_draw.h), DrawBand draws from a scratch copy of the
// instance record filled from the frame's own record.
//
// Threads: the base runs the band calls of one instance one at a time, DrawBand possibly on the video
// decode task, and may run a later frame's BeginBand before an earlier frame's DrawBand: the procedure and
// the run mask a frame draws with travel in its per-frame record, the run mask held until its EndBand.
#pragma once

#include "codecs/image/animation/animation_globals.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

extern const ComponentRegistration kRLEDecompressorRegistration;
VYStatus RLE_DComponentDispatch(ComponentParameters* params, void* storage);

VYStatus RLE_DOpen(RLEGlobals*, ComponentInstance self);
VYStatus RLE_DClose(RLEGlobals* g, ComponentInstance self);
VYStatus RLE_DVersion(RLEGlobals*);
VYStatus RLE_DGetCodecInfo(RLEGlobals* g, CodecInfo* info);
VYStatus RLE_DBusy(RLEGlobals* g, ImageSequence seq);
VYStatus RLE_DGetCompressedImageSize(RLEGlobals*, ImageDescriptionHandle desc, Ptr data,
                                            int32_t bufferSize, ICMDataProcRecord* dataProc,
                                            int32_t* dataSize);
VYStatus RLE_DGetSimilarity(RLEGlobals*, PixMapHandle, const Rect*, ImageDescriptionHandle, Ptr,
                                   Fixed*);
VYStatus RLE_DTrimImage(RLEGlobals*, ImageDescriptionHandle, Ptr, int32_t, ICMDataProcRecord*, Ptr,
                               int32_t, ICMFlushProcRecord*, Rect*, ICMProgressProcRecord*);
VYStatus RLE_DHitTestData(RLEGlobals*, ImageDescriptionHandle desc, void* data, Size dataSize,
                                 Point where, Boolean* hit);
VYStatus RLE_DHitTestDataWithFlags(RLEGlobals*, ImageDescriptionHandle desc, void* data, Size dataSize,
                                          Point where, int32_t* hit, int32_t hitFlags);
VYStatus RLE_DPreflight(RLEGlobals* g, CodecDecompressParams* params);
VYStatus RLE_DInitialize(RLEGlobals*, BaseCodecCapabilities* capabilities);
VYStatus RLE_DBeginBand(RLEGlobals* g, CodecDecompressParams* params, BaseCodecBandRecord* band,
                               uint32_t flags);
VYStatus RLE_DDrawBand(RLEGlobals* g, BaseCodecBandRecord* band);
VYStatus RLE_DEndBand(RLEGlobals*, BaseCodecBandRecord* band, VYStatus, int16_t);
VYStatus RLE_DQueueStarting(RLEGlobals* g);
VYStatus RLE_DQueueStopping(RLEGlobals* g);
