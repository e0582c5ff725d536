// The Targa compressor's instance record and routines (targa_compress_routines.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/components/components.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

struct TargaCompressorGlobals {
    ComponentInstance self = nullptr;
};

VYStatus Targa_COpen(TargaCompressorGlobals*, ComponentInstance self);
VYStatus Targa_CClose(TargaCompressorGlobals* g, ComponentInstance self);
VYStatus Targa_CVersion(TargaCompressorGlobals*);
VYStatus Targa_CGetCodecInfo(TargaCompressorGlobals* g, CodecInfo* info);
VYStatus Targa_CGetCompressionTime(TargaCompressorGlobals*, PixMapHandle src, const Rect* srcRect,
                                          int16_t depth, CodecQ* spatialQuality, CodecQ* temporalQuality,
                                          uint32_t* time);
VYStatus Targa_CGetMaxCompressionSize(TargaCompressorGlobals*, PixMapHandle src, const Rect* srcRect,
                                             int16_t depth, CodecQ quality, int32_t* size);
VYStatus Targa_CPreCompress(TargaCompressorGlobals*, CodecCompressParams* p);
VYStatus Targa_CBandCompress(TargaCompressorGlobals* g, CodecCompressParams* p);
VYStatus Targa_CBusy(TargaCompressorGlobals*, ImageSequence seq);

// One row of n stored pixels of `bytes` bytes each (1 to 4) as run-length packets: runs of 3 or more
// equal pixels (at most 128 a packet), the rest as raw packets of at most 128 pixels. Writes at most
// capacity bytes at out; the count written, or -1 when the packets do not fit.
int64_t TargaPackRow(const uint8_t* pixels, int32_t n, int bytes, uint8_t* out, int64_t capacity);
