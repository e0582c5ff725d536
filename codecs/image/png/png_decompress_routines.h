// The PNG decompressor's instance record and routines (png_decompress_routines.cpp, png_chunks.cpp).
#pragma once

#include "host/components/components.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kPNGColorSpaceExtension = 0x63737063;  // 'cspc'
inline constexpr OSType kPNGNoGammaExtension = 0x706E6767;     // 'pngg'
inline constexpr OSType kPNGFormatB16G = 0x62313667;           // 'b16g'
inline constexpr OSType kPNGFormatB32A = 0x62333261;           // 'b32a'
inline constexpr OSType kPNGFormatB48R = 0x62343872;           // 'b48r'
inline constexpr OSType kPNGFormatB64A = 0x62363461;           // 'b64a'

// Pieces in which large chunks are read through the data-loading procedure.
inline constexpr uint32_t kPNGReadPiece = 16384;
// The smallest zlib output buffer.
inline constexpr uint32_t kPNGInflateBuffer = 8192;
inline constexpr uint32_t kPNGGamma16Entries = 65536;
// A grey key no sample matches: grey drawn as ARGB with every pixel opaque.
inline constexpr uint32_t kPNGNoKey = 0x10000;

inline constexpr uint32_t kPNGFlagNoGamma = 0x1;

struct PNGDecompressorGlobals {
    ComponentInstance self = nullptr;
    // Image header.
    uint32_t height = 0, width = 0, bitDepth = 0, interlace = 0, colorType = 0;
    // Pass state.
    uint32_t pass = 0, row = 0, rowStep = 1, columnStep = 1, startColumn = 0;
    uint32_t blockHeight = 0, blockWidth = 0;
    uint32_t rowPixels = 0, filteredRowBytes = 0, filterDistance = 1, bitsPerSourcePixel = 0;
    uint32_t rowsDone = 0, rowsTotal = 0;
    bool done = false;
    // Destination.
    Ptr destStart = nullptr;
    int32_t destRowBytes = 0;
    Ptr destRow = nullptr;
    int64_t destAdvance = 0;
    // Conversion.
    uint32_t conversionMode = 0, postMode = 0, outputBits = 0, outputRowBytes = 0, sourceRowBytes = 0;
    OSType dstFormat = 0;
    uint32_t palette[256] = {};
    uint32_t keyGrey = 0, keyRed = 0, keyGreen = 0, keyBlue = 0;
    // Gamma.
    uint8_t gamma8[256] = {};
    Handle gamma16 = nullptr;          // 65,536 16-bit entries
    uint16_t* gamma16Table = nullptr;  // while locked
    Fixed gamma16Exponent = 0;         // the exponent the 16-bit table holds (0: not computed)
    bool reduce16 = false;             // 16-bit samples corrected through it before they become 8-bit
    uint32_t flags = 0;
    Fixed exponent = 0x00010000;
    // Work block: zlib output buffer, current and prior filtered rows, output row.
    uint8_t* work = nullptr;
    size_t workSize = 0;
    uint8_t* inflateBuffer = nullptr;
    uint32_t inflateBufferSize = 0;
    uint32_t bytesWaiting = 0;
    uint8_t* currentRow = nullptr;
    uint8_t* priorRow = nullptr;
    uint8_t* outputRow = nullptr;
    // zlib.
    ComponentInstance zlib = nullptr;
    void* nextIn = nullptr;
    UInt32 availIn = 0, totalIn = 0;
    void* nextOut = nullptr;
    UInt32 availOut = 0, totalOut = 0;
    bool streamEnded = false;
    // Wanted destination pixel types (three entries).
    Handle wantedTypes = nullptr;
    // Per image: chunks seen.
    bool seenIHDR = false, seenPLTE = false, seenTRNS = false, seenBKGD = false, seenHIST = false,
         seenIDAT = false;
    // The destination's extent, for the checks of the rows written.
    Ptr destLimit = nullptr;
    // Data: the cursor, its start and the bytes known to lie there without a procedure.
    Ptr data = nullptr;
    Ptr dataStart = nullptr;
    int64_t dataSize = 0;
    ICMDataProcPtr dataProc = nullptr;
    RefConType dataRefCon = 0;
    ICMProgressProcRecord progress{};
};

VYStatus PNG_DOpen(PNGDecompressorGlobals*, ComponentInstance self);
VYStatus PNG_DClose(PNGDecompressorGlobals* g, ComponentInstance self);
VYStatus PNG_DVersion(PNGDecompressorGlobals*);
VYStatus PNG_DGetCodecInfo(PNGDecompressorGlobals* g, CodecInfo* info);
VYStatus PNG_DPreDecompress(PNGDecompressorGlobals* g, CodecDecompressParams* p);
VYStatus PNG_DBandDecompress(PNGDecompressorGlobals* g, CodecDecompressParams* p);
VYStatus PNG_DBusy(PNGDecompressorGlobals*, ImageSequence seq);
VYStatus PNG_DGetCompressedImageSize(PNGDecompressorGlobals*, ImageDescriptionHandle desc, Ptr data,
                                     int32_t bufferSize, ICMDataProcRecord* dataProc, int32_t* dataSize);
VYStatus PNG_DGetSimilarity(PNGDecompressorGlobals*, PixMapHandle src, const Rect* srcRect,
                            ImageDescriptionHandle desc, Ptr data, Fixed* similarity);
VYStatus PNG_DTrimImage(PNGDecompressorGlobals*, ImageDescriptionHandle desc, Ptr inData,
                        int32_t inBufferSize, ICMDataProcRecord* dataProc, Ptr outData, int32_t outBufferSize,
                        ICMFlushProcRecord* flushProc, Rect* trimRect, ICMProgressProcRecord* progressProc);

// The chunk loop of one image (png_chunks.cpp): from the signature to IEND, with the zlib instance open.
VYStatus PNGReadChunks(PNGDecompressorGlobals* g, int32_t imageWidth, int32_t imageHeight);
// Feeds one piece of IDAT data through zlib and finishes every complete row.
VYStatus HandleData_IDAT(PNGDecompressorGlobals* g, const uint8_t* piece, uint32_t length);
// The 16.16 gamma exponent of a gAMA value (gamma x 100,000); 1.0 when it lies within 2% of 1.
Fixed PNGGammaExponent(uint32_t gama);
// The 8-bit correction table of an exponent: entry v is level v corrected.
void PNGGammaTable8(Fixed exponent, uint8_t table[256]);
