// The BMP compressor's instance record and routines (bmp_compress_routines.cpp).
#pragma once

#include "host/components/components.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kBMPSettingEmitHeader = 0x626D6568;  // 'bmeh'

struct BMPCompressorGlobals {
    ComponentInstance self = nullptr;
    UInt32 emitHeader = 0;  // non-zero: whole files
};

ComponentResult BMPCompressor_CDOpen(BMPCompressorGlobals*, ComponentInstance self);
ComponentResult BMPCompressor_CDClose(BMPCompressorGlobals* g, ComponentInstance self);
ComponentResult BMPCompressor_CDVersion(BMPCompressorGlobals*);
ComponentResult BMPCompressor_CDGetCodecInfo(BMPCompressorGlobals* g, CodecInfo* info);
ComponentResult BMPCompressor_CDGetCompressionTime(BMPCompressorGlobals*, PixMapHandle src,
                                                   const Rect* srcRect, int16_t depth, CodecQ* spatialQuality,
                                                   CodecQ* temporalQuality, uint32_t* time);
ComponentResult BMPCompressor_CDGetMaxCompressionSize(BMPCompressorGlobals*, PixMapHandle src,
                                                      const Rect* srcRect, int16_t depth, CodecQ quality,
                                                      int32_t* size);
ComponentResult BMPCompressor_CDPreCompress(BMPCompressorGlobals*, CodecCompressParams* p);
ComponentResult BMPCompressor_CDBandCompress(BMPCompressorGlobals* g, CodecCompressParams* p);
ComponentResult BMPCompressor_CDBusy(BMPCompressorGlobals*, ImageSequence seq);
ComponentResult BMPCompressor_CDGetSettings(BMPCompressorGlobals* g, Handle settings);
ComponentResult BMPCompressor_CDSetSettings(BMPCompressorGlobals* g, Handle settings);
ComponentResult BMPCompressor_CDSetEmitHeader(BMPCompressorGlobals* g, Boolean emitHeader);
