// The BMP compressor's instance record and routines (bmp_compress_routines.cpp).
#pragma once

#include "host/components/components.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

// The type of the single atom in the settings container; its data is one byte, non-zero for whole
// files.
inline constexpr OSType kBMPSettingEmitHeader = 0x626D6568;  // 'bmeh'

// One record for each open instance, made by CDOpen and released by CDClose.
struct BMPCompressorGlobals {
    // Needed to find the codec information resource of this instance.
    ComponentInstance self = nullptr;
    UInt32 emitHeader = 0;  // non-zero: whole files
};

// Stores the new record with the instance, so the first argument is not used.
VYStatus BMPCompressor_CDOpen(BMPCompressorGlobals*, ComponentInstance self);
VYStatus BMPCompressor_CDClose(BMPCompressorGlobals* g, ComponentInstance self);
VYStatus BMPCompressor_CDVersion(BMPCompressorGlobals*);
VYStatus BMPCompressor_CDGetCodecInfo(BMPCompressorGlobals* g, CodecInfo* info);
VYStatus BMPCompressor_CDGetCompressionTime(BMPCompressorGlobals*, PixMapHandle src,
                                                   const Rect* srcRect, int16_t depth, CodecQ* spatialQuality,
                                                   CodecQ* temporalQuality, uint32_t* time);
// An upper bound that includes headers and palette, whatever `emitHeader` says.
VYStatus BMPCompressor_CDGetMaxCompressionSize(BMPCompressorGlobals*, PixMapHandle src,
                                                      const Rect* srcRect, int16_t depth, CodecQ quality,
                                                      int32_t* size);
VYStatus BMPCompressor_CDPreCompress(BMPCompressorGlobals*, CodecCompressParams* p);
// Expects the whole image in one call, as CDPreCompress asks, and fails if the output buffer
// cannot hold all of it.
VYStatus BMPCompressor_CDBandCompress(BMPCompressorGlobals* g, CodecCompressParams* p);
VYStatus BMPCompressor_CDBusy(BMPCompressorGlobals*, ImageSequence seq);
VYStatus BMPCompressor_CDGetSettings(BMPCompressorGlobals* g, Handle settings);
// Returns kErrNone even for settings it does not recognise.
VYStatus BMPCompressor_CDSetSettings(BMPCompressorGlobals* g, Handle settings);
VYStatus BMPCompressor_CDSetEmitHeader(BMPCompressorGlobals* g, Boolean emitHeader);
