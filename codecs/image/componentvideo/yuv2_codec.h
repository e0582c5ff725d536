// The component video codec ('yuv2', 'imdc' and 'imco' from one component): the instance record, the
// per-frame record, and every selector routine (the decompressor's in yuv2_decompress.cpp, the
// compressor's in yuv2_compress.cpp).
#pragma once

#include <cstdint>

#include "codecs/image/componentvideo/yuv2_convert.h"
#include "codecs/image/componentvideo/yuv2_tables.h"
#include "host/components/components.h"
#include "host/graphics/color_lookup.h"
#include "host/interfaces/imagecodec_types.h"

// Both registration rows, the decompressor first.
extern const ComponentRegistration kComponentVideoRegistrations[2];
// Named as the entry by both registration rows, so decompressor and compressor calls arrive here
// alike; storage is the instance's YUVU_CDGlobals.
VYStatus YUVU_CDComponentDispatch(ComponentParameters* params, void* storage);

namespace yuv2 {

// The version is in the high 16 bits and the revision in the low 16: 3 and 0x1C. The codec
// information record repeats both numbers.
inline constexpr uint32_t kComponentVideoVersion = 0x0003001C;
// The ID of the information record's second copy, beside the public one.
inline constexpr SInt16 kComponentVideoInfoID = -19121;

// One layout serves both component types. The compressor's routines use just shared and
// compressedSoFar.
struct YUVU_CDGlobals {
    // May be null: PreCompress then answers kErrMemFull, and band compression passes a null encode
    // table on.
    YUVU_SharedTables* shared;
    // Takes the selectors this codec leaves to it. While it is null, YUVU_CDCanDo answers 0 for
    // whatever has no routine here.
    ComponentInstance base;
    ComponentInstance self;
    // Bytes written so far for the current frame. The first band sets it to 0, further bands add
    // to it, and the last band stores it in the image description.
    int32_t compressedSoFar;
    uint8_t holdsRowTableLock;
    uint8_t remapLocked;
    RemapTableHandle remapTable;
    uint8_t* gammaCurve;
    uint8_t rowMode;
    int32_t outputDepth;  // frame mode: 8, 16, 32 or 40
    Fixed gamma;
    // Fixed values are 16.16, so a whole pixel is 0x10000 and half a pixel is 0x8000.
    Fixed yStart, xStart;
    int32_t clipTop, clipLeft;
    int32_t width, rows;
    Fixed xStep, yStep;
    YUVU_SharedHandle* slots[4];
    int32_t noiseSize;
    OSType componentType;
};

struct YUVU_DecompressRecord {
    YUVURowDecoder routine;
    const uint8_t* remapData;
    const uint8_t* sourceData;
    uint8_t* destAddress;
    // The distance in bytes from one row's start to the next, which may exceed the bytes of the
    // pixels themselves.
    int32_t destRowBytes;
    int16_t width;  // even
    int32_t bandRows;
    int32_t sourceBytesPerRow;
    Rect destRect;
    int32_t sourceRowStride;
    // Our own: the frame's height and readable bytes, so that a whole-frame conversion stays inside.
    int32_t height;
    int64_t sourceBytes;
};

// The whole-frame conversion for the instance's output depth.
void SG_DecompressFrame(const YUVU_CDGlobals* g, const YUVU_DecompressRecord* record);

VYStatus YUVU_CDOpen(YUVU_CDGlobals* g, ComponentInstance self);
VYStatus YUVU_CDClose(YUVU_CDGlobals* g, ComponentInstance self);
VYStatus YUVU_CDCanDo(YUVU_CDGlobals* g, SInt16 selector);
VYStatus YUVU_CDVersion(YUVU_CDGlobals* g);
VYStatus YUVU_CDUnregister(YUVU_CDGlobals* g);
VYStatus YUVU_CDGetCodecInfo(YUVU_CDGlobals* g, CodecInfo* info);
VYStatus YUVU_CDBusy(YUVU_CDGlobals* g, ImageSequence sequence);
VYStatus YUVU_CDDisposeMemory(YUVU_CDGlobals* g, Ptr data);
VYStatus YUVU_CDNewImageBufferMemory(YUVU_CDGlobals* g, CodecDecompressParams* params, int32_t flags,
                                     ICMMemoryDisposedProcPtr memoryGoneProc, void* refCon);
VYStatus YUVU_CDExtractAndCombineFields(YUVU_CDGlobals* g, int32_t fieldFlags, void* data1, int32_t dataSize1,
                                        ImageDescriptionHandle desc1, void* data2, int32_t dataSize2,
                                        ImageDescriptionHandle desc2, void* outputData, int32_t* outDataSize,
                                        ImageDescriptionHandle descOut);
VYStatus YUVU_CDRequestGammaLevel(YUVU_CDGlobals* g, Fixed srcGammaLevel, Fixed dstGammaLevel,
                                  int32_t* codecCanMatch);
VYStatus YUVU_CDGetSourceDataGammaLevel(YUVU_CDGlobals* g, Fixed* sourceDataGammaLevel);
VYStatus YUVU_CDPreflight(YUVU_CDGlobals* g, CodecDecompressParams* params);
VYStatus YUVU_CDInitialize(YUVU_CDGlobals* g, BaseCodecCapabilities* capabilities);
VYStatus YUVU_CDBeginBand(YUVU_CDGlobals* g, CodecDecompressParams* params, BaseCodecBandRecord* band,
                          uint32_t flags);
VYStatus YUVU_CDDrawBand(YUVU_CDGlobals* g, BaseCodecBandRecord* band);
VYStatus YUVU_CDEndBand(YUVU_CDGlobals* g, BaseCodecBandRecord* band, VYStatus result, int16_t flags);
VYStatus YUVU_CDQueueStarting(YUVU_CDGlobals* g);
VYStatus YUVU_CDQueueStopping(YUVU_CDGlobals* g);

// Must run before the first band, since this is where the compressor gets the encode table built.
VYStatus YUVU_CDPreCompress(YUVU_CDGlobals* g, CodecCompressParams* params);
// Bands must come in order, with the first and last flagged: the running byte count depends on
// both flags.
VYStatus YUVU_CDBandCompress(YUVU_CDGlobals* g, CodecCompressParams* params);
// Works from srcRect alone; the pixels, depth and quality have no say, because the format's size
// is fixed by the dimensions.
VYStatus YUVU_CDGetMaxCompressionSize(YUVU_CDGlobals* g, PixMapHandle src, const Rect* srcRect, int16_t depth,
                                      CodecQ quality, int32_t* size);
// Computed from the description's width and height. Neither the data nor the data procedure is
// touched, so both may be absent.
VYStatus YUVU_CDGetCompressedImageSize(YUVU_CDGlobals* g, ImageDescriptionHandle desc, Ptr data,
                                       int32_t bufferSize, ICMDataProcRecord* dataProc, int32_t* dataSize);
VYStatus YUVU_CDGetCompressionTime(YUVU_CDGlobals* g, PixMapHandle src, const Rect* srcRect, int16_t depth,
                                   CodecQ* spatialQuality, CodecQ* temporalQuality, uint32_t* time);
// Rows of `width` (even) 32-bit pixels to 'yuv2' rows; answers the bytes written.
int32_t CompressStrips(uint8_t* destination, const uint8_t* source, int32_t sourceRowBytes, int32_t width,
                       int32_t rows, const uint16_t* encodeTable);

}  // namespace yuv2
