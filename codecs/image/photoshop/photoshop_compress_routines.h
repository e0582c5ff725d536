// The Photoshop compressor's instance record and routines (photoshop_compress_routines.cpp).
#pragma once

#include "host/components/components.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

struct PhotoshopCompressorGlobals {
    ComponentInstance self = nullptr;
};

ComponentResult PhotoShop_COpen(PhotoshopCompressorGlobals*, ComponentInstance self);
ComponentResult PhotoShop_CClose(PhotoshopCompressorGlobals* g, ComponentInstance self);
ComponentResult PhotoShop_CVersion(PhotoshopCompressorGlobals*);
ComponentResult PhotoShop_CGetCodecInfo(PhotoshopCompressorGlobals* g, CodecInfo* info);
ComponentResult PhotoShop_CGetCompressionTime(PhotoshopCompressorGlobals*, PixMapHandle src,
                                              const Rect* srcRect, int16_t depth, CodecQ* spatialQuality,
                                              CodecQ* temporalQuality, uint32_t* time);
ComponentResult PhotoShop_CGetMaxCompressionSize(PhotoshopCompressorGlobals*, PixMapHandle src,
                                                 const Rect* srcRect, int16_t depth, CodecQ quality,
                                                 int32_t* size);
ComponentResult PhotoShop_CPreCompress(PhotoshopCompressorGlobals*, CodecCompressParams* p);
ComponentResult PhotoShop_CBandCompress(PhotoshopCompressorGlobals* g, CodecCompressParams* p);
ComponentResult PhotoShop_CBusy(PhotoshopCompressorGlobals*, ImageSequence seq);
