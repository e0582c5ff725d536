// The BMP decompressor's instance record and routines (bmp_decompress_routines.cpp, bmp_read.cpp).
#pragma once

#include "host/components/components.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

// Compression values of the 'bmp ' extension.
inline constexpr UInt32 kBMPUncompressed = 0;
// ReadBMP accepts this value only with 8-bit pixels.
inline constexpr UInt32 kBMPRLE8 = 1;
// ReadBMP accepts this value only with 4-bit pixels.
inline constexpr UInt32 kBMPRLE4 = 2;
// Also the highest value accepted; ReadFormatFacts rejects anything above it.
inline constexpr UInt32 kBMPBitFields = 3;

// Holds the compression as a big-endian 32-bit value.
inline constexpr OSType kBMPExtensionCompression = 0x626D7020;  // 'bmp '
// Holds one byte, zero when the top row is stored first.
inline constexpr OSType kBMPExtensionBottomUp = 0x626D7031;     // 'bmp1'
// Holds four big-endian 32-bit masks in the order red, green, blue, fourth.
inline constexpr OSType kBMPExtensionMasks = 0x626D7032;        // 'bmp2'
inline constexpr OSType kBMP565PixelFormat = 0x4C353635;        // 'L565'

// Also the number of bytes asked of the loading procedure at each refill. It has to fit the 16-bit
// bytesLeft.
inline constexpr int32_t kBMPReadBufferSize = 1024;

// PreDecompress fills the format fields, and BandDecompress fills the data and destination fields
// before calling ReadBMP.
struct BMPDecompressorGlobals {
    ComponentInstance self = nullptr;
    UInt32 compression = 0;
    // Bytes in one stored row, padding included; the uncompressed reader advances dataPtr by this
    // much.
    int32_t bmpRowBytes = 0;
    int16_t height = 0;
    int16_t width = 0;
    Boolean hasCompressionExtension = 0;
    // The read position in the caller's data, borrowed and never released here.
    Ptr dataPtr = nullptr;
    int32_t dataSize = 0;
    Ptr dataStart = nullptr;
    Ptr dataEnd = nullptr;  // the last byte
    // When zero, the readers do not check against the end of the data.
    Boolean dataSizeKnown = 0;
    Ptr destStart = nullptr;
    Ptr destEnd = nullptr;  // the last byte
    ICMDataProcPtr dataProc = nullptr;
    RefConType dataRefCon = 0;
    // Owned by the instance and used by the run-length readers only when a loading procedure
    // supplies the data.
    Ptr readBuffer = nullptr;
    Ptr readPosition = nullptr;
    // Bytes not yet taken from readPosition onward; at zero the next request refills the buffer.
    int16_t bytesLeft = 0;
    Boolean bottomUp = 1;
    Boolean bitFields = 0;
    UInt32 redMask = 0, greenMask = 0, blueMask = 0, fourthMask = 0;
    OSType pixelFormat = 0;
    // Owned by the instance, and null when clutID is not 0.
    CTabHandle colorTable = nullptr;
    int16_t clutID = 0;
    // The description's own depth, so 36 and 40 stay as they are here.
    int16_t depth = 0;
};

VYStatus BMP_CDOpen(BMPDecompressorGlobals*, ComponentInstance self);
VYStatus BMP_CDClose(BMPDecompressorGlobals* g, ComponentInstance self);
VYStatus BMP_CDVersion(BMPDecompressorGlobals*);
VYStatus BMP_CDGetCodecInfo(BMPDecompressorGlobals* g, CodecInfo* info);
VYStatus BMP_CDPreDecompress(BMPDecompressorGlobals* g, CodecDecompressParams* p);
VYStatus BMP_CDBandDecompress(BMPDecompressorGlobals* g, CodecDecompressParams* p);
VYStatus BMP_CDBusy(BMPDecompressorGlobals*, ImageSequence seq);
VYStatus BMP_CDGetCompressedImageSize(BMPDecompressorGlobals*, ImageDescriptionHandle desc, Ptr data,
                                             int32_t bufferSize, ICMDataProcRecord* dataProc,
                                             int32_t* dataSize);
VYStatus BMP_CDGetSimilarity(BMPDecompressorGlobals*, PixMapHandle src, const Rect* srcRect,
                                    ImageDescriptionHandle desc, Ptr data, Fixed* similarity);
VYStatus BMP_CDTrimImage(BMPDecompressorGlobals*, ImageDescriptionHandle desc, Ptr inData,
                                int32_t inBufferSize, ICMDataProcRecord* dataProc, Ptr outData,
                                int32_t outBufferSize, ICMFlushProcRecord* flushProc, Rect* trimRect,
                                ICMProgressProcRecord* progressProc);
VYStatus BMP_CDIsImageDescriptionEquivalent(BMPDecompressorGlobals* g, ImageDescriptionHandle newDesc,
                                                   Boolean* equivalent);

// Decodes every row of the image from the data source into the destination (bmp_read.cpp); depth 36 and 40
// come as 4 and 8.
VYStatus ReadBMP(BMPDecompressorGlobals* g, int16_t depth, Ptr firstPixel, int32_t dstRowBytes);
