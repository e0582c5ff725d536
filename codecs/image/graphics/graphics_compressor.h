// The graphics compressor ('imco'/'smc '), on its own (no base): 8-bit indexed or 8-bit grey pictures into
// graphics frames, band by band, the whole frame in the caller's buffer or handed over piece by piece
// through the caller's flush procedure; against the previous frame when the temporal quality is not 0.
#pragma once

#include "codecs/image/graphics/graphics_globals.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

extern const ComponentRegistration kSMCCompressorRegistration;
VYStatus SMC_CComponentDispatch(ComponentParameters* params, void* storage);

VYStatus SMC_COpen(SMCGlobals*, ComponentInstance self);
VYStatus SMC_CClose(SMCGlobals* g, ComponentInstance self);
VYStatus SMC_CVersion(SMCGlobals*);
VYStatus SMC_CGetCodecInfo(SMCGlobals* g, CodecInfo* info);
VYStatus SMC_CGetCompressionTime(SMCGlobals*, PixMapHandle, const Rect*, int16_t, CodecQ* spatialQuality,
                                        CodecQ* temporalQuality, uint32_t* time);
VYStatus SMC_CGetMaxCompressionSize(SMCGlobals*, PixMapHandle, const Rect* rect, int16_t, CodecQ,
                                           int32_t* size);
VYStatus SMC_CPreCompress(SMCGlobals*, CodecCompressParams* params);
VYStatus SMC_CBandCompress(SMCGlobals* g, CodecCompressParams* params);
VYStatus SMC_CBusy(SMCGlobals*, ImageSequence);
