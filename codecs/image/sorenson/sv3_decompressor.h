// The Sorenson Video 3 (SVQ3) decompressor ('imdc'/'SVQ3'), on the image codec base and the Sorenson
// Video kit's SVQ3 objects (host/icm/svq/sorenson_kit.h): the kit decodes into its frame buffer and
// DrawBand converts the frame to 32-bit ARGB or to packed 'yuvs' and 'yuvu'. The sequence header comes
// from the description's 'SMI ' extension ('SEQH', a 32-bit count, the header).
//
// Threads: the base runs the band calls of one instance one at a time; instances share nothing.
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/graphics/graphics.h"
#include "host/icm/svq/sorenson_kit.h"
#include "host/interfaces/imagecodec_types.h"

struct SV3DecoGlobals {
    ComponentInstance self;
    Handle wantedFormats;  // 12 bytes: up to two formats and a terminating 0
    OSType dstFormat;      // recorded by BeginBand
    int32_t decoderOpen;
    CIADecompress_c* decoder;
    ComponentInstance base;
    void* drawRoutine;
    Handle sequenceHeader;  // the 'SMI ' extension that carries it, or none
    int32_t extensionWidth, extensionHeight;
    int32_t imageWidth, imageHeight;
    SV3FrameBufferAttributes attributes;
    FrameBuffer_c* frameBuffer;
    void* sharedMemory;
    ColorConverter_c* converter;
    int32_t streamFormat[2];
    int32_t lastFrame;  // the frame number last decoded
    // Ours: the last decode's parameters (their colour values stand for a frame drawn again), and whether
    // any frame has been decoded since the decoder opened.
    SV3DecodeParams decodeParams;
    bool decodedAny;
};

struct SV3DecoBandRecord {
    int32_t frameSize;  // the description's data size (else the buffer's)
    int32_t accuracy;
    int32_t display;  // 1 convert, 0 decode only
    int32_t frameNumber;
    Ptr frameCopy;  // a private copy of the frame, or none
    int32_t dataCount;  // ours: the bytes of the frame that are there to read
};

extern const ComponentRegistration kSV3DecoRegistration;
VYStatus SV3Deco_ComponentDispatch(ComponentParameters* params, void* storage);

VYStatus SV3Deco_Open(SV3DecoGlobals*, ComponentInstance self);
VYStatus SV3Deco_Close(SV3DecoGlobals* g, ComponentInstance self);
VYStatus SV3Deco_Version(SV3DecoGlobals*);
VYStatus SV3Deco_GetCodecInfo(SV3DecoGlobals* g, CodecInfo* info);
VYStatus SV3Deco_Busy(SV3DecoGlobals* g, ImageSequence seq);
VYStatus SV3Deco_GetCompressedImageSize(SV3DecoGlobals* g, ImageDescriptionHandle desc, Ptr data,
                                        int32_t bufferSize, ICMDataProcRecord* dataProc, int32_t* dataSize);
VYStatus SV3Deco_IsImageDescriptionEquivalent(SV3DecoGlobals* g, ImageDescriptionHandle desc,
                                              Boolean* equivalent);
VYStatus SV3Deco_Preflight(SV3DecoGlobals* g, CodecDecompressParams* params);
VYStatus SV3Deco_Initialize(SV3DecoGlobals*, BaseCodecCapabilities* capabilities);
VYStatus SV3Deco_BeginBand(SV3DecoGlobals* g, CodecDecompressParams* params, BaseCodecBandRecord* band,
                           uint32_t flags);
VYStatus SV3Deco_DrawBand(SV3DecoGlobals* g, BaseCodecBandRecord* band);
VYStatus SV3Deco_EndBand(SV3DecoGlobals* g, BaseCodecBandRecord* band, VYStatus result, int16_t flags);
VYStatus SV3Deco_QueueStarting(SV3DecoGlobals*);
VYStatus SV3Deco_QueueStopping(SV3DecoGlobals*);

// The kit's SVQ3 results as host status codes: 0, 6 -8969, any other -50.
VYStatus SVQ3KitStatus(int32_t kitResult);
