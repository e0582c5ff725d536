// The animation compressor ('imco'/'rle '): turns a source pixel map, and the previous frame's when the
// temporal quality asks for one, into an animation frame in one piece or band by band (handed out through
// a flush procedure when there is one). It has no base component.
#pragma once

#include "codecs/image/animation/animation_globals.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

extern const ComponentRegistration kRLECompressorRegistration;
VYStatus RLE_CComponentDispatch(ComponentParameters* params, void* storage);

VYStatus RLE_COpen(RLEGlobals*, ComponentInstance self);
VYStatus RLE_CClose(RLEGlobals* g, ComponentInstance self);
VYStatus RLE_CVersion(RLEGlobals*);
VYStatus RLE_CGetCodecInfo(RLEGlobals* g, CodecInfo* info);
VYStatus RLE_CGetCompressionTime(RLEGlobals*, PixMapHandle, const Rect*, int16_t depth,
                                        CodecQ* spatialQuality, CodecQ* temporalQuality, uint32_t* time);
VYStatus RLE_CGetMaxCompressionSize(RLEGlobals*, PixMapHandle, const Rect* rect, int16_t depth, CodecQ,
                                           int32_t* size);
VYStatus RLE_CGetMaxCompressionSizeWithSources(RLEGlobals* g, PixMapHandle src, const Rect* rect,
                                                      int16_t depth, CodecQ quality,
                                                      CDSequenceDataSourcePtr sources, int32_t* size);
VYStatus RLE_CPreCompress(RLEGlobals* g, CodecCompressParams* params);
VYStatus RLE_CBandCompress(RLEGlobals* g, CodecCompressParams* params);
VYStatus RLE_CBusy(RLEGlobals*, ImageSequence);

// The tolerance of a quality for images of `depth` bits (24 and 32: finer steps).
int16_t RLEToleranceOf(CodecQ quality, int depth);
