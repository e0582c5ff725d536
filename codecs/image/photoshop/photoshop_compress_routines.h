// The Photoshop compressor's instance record and routines (photoshop_compress_routines.cpp).
#pragma once

#include "host/components/components.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

// Holds the per-instance state and declares the entry points that the selector table refers to.
// Open allocates the record and stores the component instance in it, GetCodecInfo reads it back,
// and Close disposes of it. The compression routines ignore the record and work from their
// parameters alone.
struct PhotoshopCompressorGlobals {
    ComponentInstance self = nullptr;
};

VYStatus PhotoShop_COpen(PhotoshopCompressorGlobals*, ComponentInstance self);
VYStatus PhotoShop_CClose(PhotoshopCompressorGlobals* g, ComponentInstance self);
VYStatus PhotoShop_CVersion(PhotoshopCompressorGlobals*);
VYStatus PhotoShop_CGetCodecInfo(PhotoshopCompressorGlobals* g, CodecInfo* info);
VYStatus PhotoShop_CGetCompressionTime(PhotoshopCompressorGlobals*, PixMapHandle src,
                                              const Rect* srcRect, int16_t depth, CodecQ* spatialQuality,
                                              CodecQ* temporalQuality, uint32_t* time);
VYStatus PhotoShop_CGetMaxCompressionSize(PhotoshopCompressorGlobals*, PixMapHandle src,
                                                 const Rect* srcRect, int16_t depth, CodecQ quality,
                                                 int32_t* size);
VYStatus PhotoShop_CPreCompress(PhotoshopCompressorGlobals*, CodecCompressParams* p);
// Expects the band and pixel format that PreCompress asked for. On success it also updates the
// version field of the image description.
VYStatus PhotoShop_CBandCompress(PhotoshopCompressorGlobals* g, CodecCompressParams* p);
VYStatus PhotoShop_CBusy(PhotoshopCompressorGlobals*, ImageSequence seq);
