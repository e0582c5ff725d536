// The paint codec's instance records and routines (paint_decompress.cpp, paint_compress.cpp).
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

struct PaintDecompressorGlobals {
    ComponentInstance self = nullptr;
};

// Filled by the first PreCompress and kept for the instance's life.
struct PaintCompressorGlobals {
    ComponentInstance self = nullptr;
    int16_t width = 0;           // at most 576
    int16_t height = 0;          // at most 720
    int16_t sourceRowBytes = 0;  // (width + 7) / 8
    uint8_t lastByteMask = 0;    // the width's pixels in a row's last source byte
    bool geometrySet = false;
};

VYStatus OrvanePaint_DOpen(PaintDecompressorGlobals*, ComponentInstance self);
VYStatus OrvanePaint_DClose(PaintDecompressorGlobals* g, ComponentInstance self);
VYStatus OrvanePaint_DVersion(PaintDecompressorGlobals*);
VYStatus OrvanePaint_DGetCodecInfo(PaintDecompressorGlobals* g, CodecInfo* info);
VYStatus OrvanePaint_DPreDecompress(PaintDecompressorGlobals*, CodecDecompressParams* p);
VYStatus OrvanePaint_DBandDecompress(PaintDecompressorGlobals*, CodecDecompressParams* p);
VYStatus OrvanePaint_DBusy(PaintDecompressorGlobals*, ImageSequence seq);
VYStatus OrvanePaint_DGetCompressedImageSize(PaintDecompressorGlobals*, ImageDescriptionHandle desc,
                                                    Ptr data, int32_t bufferSize, ICMDataProcRecord* dataProc,
                                                    int32_t* dataSize);

VYStatus OrvanePaint_COpen(PaintCompressorGlobals*, ComponentInstance self);
VYStatus OrvanePaint_CClose(PaintCompressorGlobals* g, ComponentInstance self);
VYStatus OrvanePaint_CVersion(PaintCompressorGlobals*);
VYStatus OrvanePaint_CGetCodecInfo(PaintCompressorGlobals* g, CodecInfo* info);
VYStatus OrvanePaint_CGetCompressionTime(PaintCompressorGlobals*, PixMapHandle src,
                                                const Rect* srcRect, int16_t depth, CodecQ* spatialQuality,
                                                CodecQ* temporalQuality, uint32_t* time);
VYStatus OrvanePaint_CGetMaxCompressionSize(PaintCompressorGlobals*, PixMapHandle src,
                                                   const Rect* srcRect, int16_t depth, CodecQ quality,
                                                   int32_t* size);
VYStatus OrvanePaint_CPreCompress(PaintCompressorGlobals* g, CodecCompressParams* p);
VYStatus OrvanePaint_CBandCompress(PaintCompressorGlobals* g, CodecCompressParams* p);
VYStatus OrvanePaint_CBusy(PaintCompressorGlobals*, ImageSequence seq);

// One page of packed rows decoded into 72-byte rows at dst (rowBytes apart, rowsInside rows and
// bytesInside bytes of each written): codes read from [*data, limit), the data-loading procedure (when
// given) asked for 128 bytes before each row. Used by BandDecompress and the tests.
struct PaintDataWindow {
    Ptr base = nullptr;   // start of the bytes known to be readable
    Ptr limit = nullptr;  // just past them
};
VYStatus PaintDecodePage(Ptr* cursor, PaintDataWindow* window, const ICMDataProcRecord* dataProc, uint8_t* dst,
                      int32_t rowBytes, int32_t rowsInside, int32_t bytesInside);
