// The Photo CD decompressor's component routines. Its instance storage is a relocatable handle of the
// instance record, locked while each routine works.
#pragma once

#include "codecs/image/photocd/photocd_records.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

using PhotoCDStorage = PhotoCDInstance**;

VYStatus PhotoCD_CDOpen(PhotoCDStorage, ComponentInstance self);
VYStatus PhotoCD_CDClose(PhotoCDStorage storage, ComponentInstance self);
VYStatus PhotoCD_CDVersion(PhotoCDStorage);
VYStatus PhotoCD_CDUnregister(PhotoCDStorage storage);
VYStatus PhotoCD_CDGetCodecInfo(PhotoCDStorage storage, CodecInfo* info);
VYStatus PhotoCD_CDPreDecompress(PhotoCDStorage storage, CodecDecompressParams* p);
VYStatus PhotoCD_CDBandDecompress(PhotoCDStorage storage, CodecDecompressParams* p);
VYStatus PhotoCD_CDBusy(PhotoCDStorage, ImageSequence seq);
VYStatus PhotoCD_CDGetCompressedImageSize(PhotoCDStorage storage, ImageDescriptionHandle desc,
                                                 Ptr data, int32_t bufferSize, ICMDataProcRecord* dataProc,
                                                 int32_t* dataSize);
VYStatus PhotoCD_CDGetSimilarity(PhotoCDStorage, PixMapHandle src, const Rect* srcRect,
                                        ImageDescriptionHandle desc, Ptr data, Fixed* similarity);
VYStatus PhotoCD_CDTrimImage(PhotoCDStorage, ImageDescriptionHandle desc, Ptr inData,
                                    int32_t inBufferSize, ICMDataProcRecord* dataProc, Ptr outData,
                                    int32_t outBufferSize, ICMFlushProcRecord* flushProc, Rect* trimRect,
                                    ICMProgressProcRecord* progressProc);

// 0 for an image pack (its header consumed), 1 for a bare image, or a negative status.
VYStatus ReadHeader(PhotoCDInstance* inst, int16_t width, int16_t height, int32_t dataSize);
