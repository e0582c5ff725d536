// The RPZA compressor ('imco'/'rpza'): 16-bit 555 or 32-bit ARGB source frames into RPZA frames, key frames
// and, against the previous frame, difference frames whose unchanged blocks are skips.
#pragma once

#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

struct RPZACompressorGlobals {
    ComponentInstance self = nullptr;
    UInt8 similarity = 0;          // of the frame to the previous one, collected over its bands
    int32_t frameSize = 0;         // bytes of the current frame written so far, header included
    Handle liveCapture = nullptr;  // never made here; freed in Close when present
};

extern const ComponentRegistration kRPZACompressorRegistration;
VYStatus RPZA_CComponentDispatch(ComponentParameters* params, void* storage);

VYStatus RPZA_COpen(RPZACompressorGlobals*, ComponentInstance self);
VYStatus RPZA_CClose(RPZACompressorGlobals* g, ComponentInstance self);
VYStatus RPZA_CVersion(RPZACompressorGlobals*);
VYStatus RPZA_CGetCodecInfo(RPZACompressorGlobals* g, CodecInfo* info);
VYStatus RPZA_CGetCompressionTime(RPZACompressorGlobals*, PixMapHandle, const Rect*, int16_t,
                                         CodecQ* spatial, CodecQ* temporal, uint32_t* time);
VYStatus RPZA_CGetMaxCompressionSize(RPZACompressorGlobals*, PixMapHandle, const Rect* src,
                                            int16_t depth, CodecQ quality, int32_t* size);
VYStatus RPZA_CPreCompress(RPZACompressorGlobals* g, CodecCompressParams* p);
VYStatus RPZA_CBandCompress(RPZACompressorGlobals* g, CodecCompressParams* p);
VYStatus RPZA_CBusy(RPZACompressorGlobals*, ImageSequence);
