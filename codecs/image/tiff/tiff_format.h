// What TIFF reading and writing share: the header, the tag numbers and field types of the directories,
// the size of one value of each field type, the inline rule of an entry, and loads and stores in either
// of the file's byte orders.
#pragma once

#include <cstdint>

#include "host/core/endian.h"

// Header: "II" (little-endian) or "MM" (big-endian), 42 in that order, then the first directory's offset.
inline constexpr uint16_t kTIFFLittleEndianMark = 0x4949;  // "II"
inline constexpr uint16_t kTIFFBigEndianMark = 0x4D4D;     // "MM"
inline constexpr uint16_t kTIFFMagic = 42;
inline constexpr uint32_t kTIFFHeaderSize = 8;
inline constexpr uint32_t kTIFFEntrySize = 12;
// A next-directory offset that ends the chain like 0 does.
inline constexpr uint32_t kTIFFChainEndMark = 0x00080008;
inline constexpr uint32_t kTIFFMostEntries = 10000;

// Field types.
enum TIFFFieldType : uint16_t {
    kTIFFByte = 1,
    kTIFFAscii = 2,
    kTIFFShort = 3,
    kTIFFLong = 4,
    kTIFFRational = 5,
    kTIFFSByte = 6,
    kTIFFUndefined = 7,
    kTIFFSShort = 8,
    kTIFFSLong = 9,
    kTIFFSRational = 10,
    kTIFFFloat = 11,
    kTIFFDouble = 12,
};

// Bytes of one value of a field type; every type number not named (0, 13 and up) counts as one byte.
constexpr uint32_t TIFFValueSize(uint32_t type) {
    switch (type) {
        case kTIFFShort:
        case kTIFFSShort:
            return 2;
        case kTIFFLong:
        case kTIFFSLong:
        case kTIFFFloat:
            return 4;
        case kTIFFRational:
        case kTIFFSRational:
        case kTIFFDouble:
            return 8;
        default:
            return 1;
    }
}

// Whether an entry's values lie in its last four bytes: count x size, as a 32-bit product, at most 4.
constexpr bool TIFFEntryIsInline(uint32_t type, uint32_t count) {
    return static_cast<uint32_t>(count * TIFFValueSize(type)) <= 4;
}

// Tags.
enum TIFFTag : uint16_t {
    kTIFFTagNewSubfileType = 254,
    kTIFFTagImageWidth = 256,
    kTIFFTagImageLength = 257,
    kTIFFTagBitsPerSample = 258,
    kTIFFTagCompression = 259,
    kTIFFTagPhotometric = 262,
    kTIFFTagFillOrder = 266,
    kTIFFTagImageDescription = 270,
    kTIFFTagMake = 271,
    kTIFFTagModel = 272,
    kTIFFTagStripOffsets = 273,
    kTIFFTagOrientation = 274,
    kTIFFTagSamplesPerPixel = 277,
    kTIFFTagRowsPerStrip = 278,
    kTIFFTagStripByteCounts = 279,
    kTIFFTagXResolution = 282,
    kTIFFTagYResolution = 283,
    kTIFFTagPlanarConfiguration = 284,
    kTIFFTagT4Options = 292,
    kTIFFTagT6Options = 293,
    kTIFFTagResolutionUnit = 296,
    kTIFFTagSoftware = 305,
    kTIFFTagDateTime = 306,
    kTIFFTagArtist = 315,
    kTIFFTagHostComputer = 316,
    kTIFFTagPredictor = 317,
    kTIFFTagColorMap = 320,
    kTIFFTagTileWidth = 322,
    kTIFFTagTileLength = 323,
    kTIFFTagTileOffsets = 324,
    kTIFFTagTileByteCounts = 325,
    kTIFFTagInkSet = 332,
    kTIFFTagExtraSamples = 338,
    kTIFFTagSampleFormat = 339,
    kTIFFTagJPEGProc = 512,
    kTIFFTagJPEGInterchangeFormat = 513,
    kTIFFTagJPEGInterchangeFormatLength = 514,
    kTIFFTagJPEGRestartInterval = 515,
    kTIFFTagJPEGLosslessPredictors = 517,
    kTIFFTagJPEGPointTransforms = 518,
    kTIFFTagJPEGQTables = 519,
    kTIFFTagJPEGDCTables = 520,
    kTIFFTagJPEGACTables = 521,
    kTIFFTagYCbCrCoefficients = 529,
    kTIFFTagYCbCrSubSampling = 530,
    kTIFFTagYCbCrPositioning = 531,
    kTIFFTagExifIFD = 34665,
    kTIFFTagGPSIFD = 34853,
};

// Compression values.
inline constexpr uint32_t kTIFFCompressionNone = 1;
inline constexpr uint32_t kTIFFCompressionCCITTRLE = 2;
inline constexpr uint32_t kTIFFCompressionCCITTT4 = 3;
inline constexpr uint32_t kTIFFCompressionCCITTT6 = 4;
inline constexpr uint32_t kTIFFCompressionLZW = 5;
inline constexpr uint32_t kTIFFCompressionPackBits = 32773;
// zlib streams, under the number of the TIFF technical notes and the one used before it.
inline constexpr uint32_t kTIFFCompressionDeflate = 8;
inline constexpr uint32_t kTIFFCompressionDeflateOld = 32946;
inline constexpr bool TIFFIsDeflate(uint32_t compression) {
    return compression == kTIFFCompressionDeflate || compression == kTIFFCompressionDeflateOld;
}

// Photometric interpretations.
inline constexpr uint32_t kTIFFWhiteIsZero = 0;
inline constexpr uint32_t kTIFFBlackIsZero = 1;
inline constexpr uint32_t kTIFFRGB = 2;
inline constexpr uint32_t kTIFFPalette = 3;
inline constexpr uint32_t kTIFFSeparated = 5;
inline constexpr uint32_t kTIFFYCbCr = 6;

// Loads and stores in a file's byte order.
inline uint16_t TIFFLoad16(const void* p, bool bigEndian) {
    const auto* b = static_cast<const uint8_t*>(p);
    return bigEndian ? LoadBE16(b) : static_cast<uint16_t>(b[0] | b[1] << 8);
}
inline uint32_t TIFFLoad32(const void* p, bool bigEndian) {
    const auto* b = static_cast<const uint8_t*>(p);
    return bigEndian ? LoadBE32(b)
                     : static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}
inline void TIFFStore16(void* p, uint16_t v, bool bigEndian) {
    auto* b = static_cast<uint8_t*>(p);
    if (bigEndian) {
        StoreBE16(b, v);
    } else {
        b[0] = static_cast<uint8_t>(v);
        b[1] = static_cast<uint8_t>(v >> 8);
    }
}
inline void TIFFStore32(void* p, uint32_t v, bool bigEndian) {
    auto* b = static_cast<uint8_t*>(p);
    if (bigEndian) {
        StoreBE32(b, v);
    } else {
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
// The single value of an inline entry from its last four bytes: the first byte (size 1), the first 16-bit
// value (size 2) or the 32-bit value (otherwise).
inline uint32_t TIFFInlineValue(const uint8_t* valueField, uint32_t type, bool bigEndian) {
    switch (TIFFValueSize(type)) {
        case 1:
            return valueField[0];
        case 2:
            return TIFFLoad16(valueField, bigEndian);
        default:
            return TIFFLoad32(valueField, bigEndian);
    }
}
