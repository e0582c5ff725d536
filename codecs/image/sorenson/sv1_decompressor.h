// The Sorenson Video (SVQ1) decompressor ('imdc'/'SVQ1'), on the image codec base and the Sorenson Video
// kit (host/icm/svq/sorenson_kit.h): the kit decodes each frame into its own frame buffers in the 'syv9'
// planar form, and BeginBand points the destination at that frame, which the 4:1:0 transfer codec then
// draws into the real destination.
//
// Threads: the base runs the band calls of one instance one at a time. The shared record on the
// component's reference value (codec information, decoder tables) is made and freed under the
// component's lock, since instances open, preflight and close on any thread.
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/graphics/graphics.h"
#include "host/icm/svq/sorenson_kit.h"
#include "host/interfaces/imagecodec_types.h"

// One per component, in all its instances.
struct SV2DecoShared {
    Handle codecInfo;     // the 'cdci' resource -18933
    SVDecTables* tables;  // made by the first Preflight that needs them
};

struct SV2DecoGlobals {
    ComponentInstance self;
    ComponentInstance base;
    SV2DecoShared* shared;
    uint8_t decoderOpen;
    int32_t paddedWidth, paddedHeight;  // the image raised to multiples of 4
    int32_t lumaHeight, lumaWidth, lumaWidth2;
    int32_t chromaHeight, chromaWidth, chromaWidth2;
    SVDecompressContext* context;
    SVDecodeMemory* decodeMemory;
    Handle wantedFormats;  // 'syv9', 0
    int32_t frameCounter;
    int32_t nextFrameCounter;
    int16_t imageWidth, imageHeight;  // of the last Preflight's description
};

// The codec's part of the base's band record.
struct SV2DecoBandRecord {
    OSType dstFormat;
    int32_t counterBefore;
    int32_t displayNumber;
    int32_t counterAfter;
    int32_t frameSize;  // ours: the bytes of the frame, for the kit, which cannot measure it
};

extern const ComponentRegistration kSV2DecoRegistration;
VYStatus SV2Deco_ComponentDispatch(ComponentParameters* params, void* storage);

VYStatus SV2Deco_Open(SV2DecoGlobals*, ComponentInstance self);
VYStatus SV2Deco_Close(SV2DecoGlobals* g, ComponentInstance self);
VYStatus SV2Deco_Version(SV2DecoGlobals*);
VYStatus SV2Deco_GetCodecInfo(SV2DecoGlobals* g, CodecInfo* info);
VYStatus SV2Deco_Busy(SV2DecoGlobals* g, ImageSequence seq);
VYStatus SV2Deco_GetCompressedImageSize(SV2DecoGlobals* g, ImageDescriptionHandle desc, Ptr data,
                                        int32_t bufferSize, ICMDataProcRecord* dataProc, int32_t* dataSize);
VYStatus SV2Deco_IsImageDescriptionEquivalent(SV2DecoGlobals* g, ImageDescriptionHandle desc,
                                              Boolean* equivalent);
VYStatus SV2Deco_Preflight(SV2DecoGlobals* g, CodecDecompressParams* params);
VYStatus SV2Deco_Initialize(SV2DecoGlobals*, BaseCodecCapabilities* capabilities);
VYStatus SV2Deco_BeginBand(SV2DecoGlobals* g, CodecDecompressParams* params, BaseCodecBandRecord* band,
                           uint32_t flags);
VYStatus SV2Deco_DrawBand(SV2DecoGlobals* g, BaseCodecBandRecord* band);
VYStatus SV2Deco_EndBand(SV2DecoGlobals* g, BaseCodecBandRecord* band, VYStatus result, int16_t flags);
VYStatus SV2Deco_QueueStarting(SV2DecoGlobals*);
VYStatus SV2Deco_QueueStopping(SV2DecoGlobals*);

// The kit's SVQ1 results as host status codes (0 to -6; others -50).
VYStatus SVQ1KitStatus(int32_t kitResult);
