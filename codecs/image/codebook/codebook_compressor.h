// The codebook video compressor ('imco'/'cvid'), on its own (no base): 32-bit ARGB, 'yuvs' or 'yuvu'
// frames into codebook video frames of one to three strips, whole in the caller's buffer, at a quality or
// a data rate, against the previous frame when the temporal quality is not 0, a difference frame that
// looks like a scene change coded again as a key frame. Depth 40 writes grey codebooks, depth 8 codebooks
// of the image's colour-table indices.
#pragma once

#include "codecs/image/codebook/codebook_compress.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

struct VQCGlobals {
    ComponentInstance self = nullptr;
    VQTileContext tiles{};  // made by the first PreCompress
};

extern const ComponentRegistration kVQCompressorRegistration;
VYStatus VQ_CComponentDispatch(ComponentParameters* params, void* storage);

VYStatus VQ_COpen(VQCGlobals*, ComponentInstance self);
VYStatus VQ_CClose(VQCGlobals* g, ComponentInstance self);
VYStatus VQ_CVersion(VQCGlobals*);
VYStatus VQ_CGetCodecInfo(VQCGlobals* g, CodecInfo* info);
VYStatus VQ_CGetCompressionTime(VQCGlobals*, PixMapHandle, const Rect*, int16_t, CodecQ* spatialQuality,
                                CodecQ* temporalQuality, uint32_t* time);
VYStatus VQ_CGetMaxCompressionSize(VQCGlobals*, PixMapHandle, const Rect* rect, int16_t, CodecQ, int32_t* size);
VYStatus VQ_CPreCompress(VQCGlobals* g, CodecCompressParams* params);
VYStatus VQ_CBandCompress(VQCGlobals* g, CodecCompressParams* params);
VYStatus VQ_CBusy(VQCGlobals*, ImageSequence);
