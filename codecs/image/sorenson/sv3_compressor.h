// The Sorenson Video 3 (SVQ3) compressor ('imco'/'SVQ3'), over the Sorenson Video kit's SVQ3 compressor
// object, its source and frame buffers and its colour converter (host/icm/svq/sorenson_kit.h). Its
// routines share the SMC prefix with the graphics codec but nothing else.
//
// The system's codec library has no SVQ3 encoder, so the kit makes no compressor today: the bundle does
// not register this component (a caller would find a compressor that only fails); a kit that can make one
// registers it with kSMCRegistration.
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/graphics/graphics.h"
#include "host/icm/svq/sorenson_kit.h"
#include "host/interfaces/imagecodec_types.h"

struct SMCGlobals {
    ComponentInstance self;
    Compress_c* compressor;
    bool compressing;
    bool conversion;  // the kit's source format is not its 32-bit code (1)
    SV3SourceBufferAttributes sourceAttributes;
    uint32_t colourKey;
    int32_t alphaType, extendedAlphaType;
    SourceBuffer_c* source;
    FrameBuffer_c* frameBuffer;
    SV3FrameBufferAttributes frameAttributes;
    int32_t width, height;
    void* sharedMemory;
    SV3ColorConverter_c* converter;
};

extern const ComponentRegistration kSMCRegistration;
VYStatus SMC_ComponentDispatch(ComponentParameters* params, void* storage);

VYStatus SMC_Open(SMCGlobals*, ComponentInstance self);
VYStatus SMC_Close(SMCGlobals* g, ComponentInstance self);
VYStatus SMC_Version(SMCGlobals*);
VYStatus SMC_GetCodecInfo(SMCGlobals* g, CodecInfo* info);
VYStatus SMC_GetCompressionTime(SMCGlobals*, PixMapHandle src, const Rect* srcRect, int16_t depth,
                                CodecQ* spatialQuality, CodecQ* temporalQuality, uint32_t* time);
VYStatus SMC_GetMaxCompressionSize(SMCGlobals* g, PixMapHandle src, const Rect* srcRect, int16_t depth,
                                   CodecQ quality, int32_t* size);
VYStatus SMC_PreCompress(SMCGlobals* g, CodecCompressParams* params);
VYStatus SMC_BandCompress(SMCGlobals* g, CodecCompressParams* params);
VYStatus SMC_Busy(SMCGlobals*, ImageSequence seq);
VYStatus SMC_RequestSettings(SMCGlobals* g, Handle settings, Rect* parentRect, ModalFilterProcPtr filterProc);
VYStatus SMC_GetSettings(SMCGlobals* g, Handle settings);
VYStatus SMC_SetSettings(SMCGlobals* g, Handle settings);

// The kit's status as a host status: 0, any other -50 (-8966 for a frame that does not fit).
VYStatus SMResultToVYResult(int32_t kitStatus);
