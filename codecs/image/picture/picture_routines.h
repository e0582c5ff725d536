// The picture-data decompressor's instance record, its extended drawing-procedures record and routines
// (picture_decompress.cpp).
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/imagecodec_types.h"

struct PictureDecompressorGlobals {
    ComponentInstance self = nullptr;
};

// The port's drawing procedures while a picture draws: the standard record with the codec's get-picture
// procedure, then where the picture's bytes are. The procedure finds it through the current port.
struct PenwrightProcs {
    CQDProcs procs;
    Ptr cursor = nullptr;                      // the next picture byte
    int32_t dataSize = 0;                      // the parameters' buffer size (0x7FFFFFFF when they gave 0)
    int32_t available = 0;                     // bytes readable at the cursor
    ICMDataProcRecord* dataLoading = nullptr;  // none when the parameters carry no procedure
    bool memoryOnly = false;  // the whole picture is in memory: running out is the end of the data
};

inline constexpr int32_t kPictureWholeBuffer = 0x7FFFFFFF;

VYStatus Penwright_CDOpen(PictureDecompressorGlobals*, ComponentInstance self);
VYStatus Penwright_CDClose(PictureDecompressorGlobals* g, ComponentInstance self);
VYStatus Penwright_CDVersion(PictureDecompressorGlobals*);
VYStatus Penwright_CDGetCodecInfo(PictureDecompressorGlobals* g, CodecInfo* info);
VYStatus Penwright_CDPreDecompress(PictureDecompressorGlobals*, CodecDecompressParams* p);
VYStatus Penwright_CDBandDecompress(PictureDecompressorGlobals*, CodecDecompressParams* p);
VYStatus Penwright_CDBusy(PictureDecompressorGlobals*, ImageSequence seq);
VYStatus Penwright_CDGetCompressedImageSize(PictureDecompressorGlobals*, ImageDescriptionHandle desc,
                                                   Ptr data, int32_t bufferSize, ICMDataProcRecord* dataProc,
                                                   int32_t* dataSize);

// The get-picture procedure installed for the current port.
void penwrightPtrGetPicProc(void* dataPtr, int16_t byteCount);
