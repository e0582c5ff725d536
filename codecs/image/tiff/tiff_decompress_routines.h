// The TIFF decompressor's instance record, its data spooler, the directory it reads for one image, and
// the routines of its reading (tiff_spooler.cpp, tiff_directory.cpp), band decompression (tiff_band.cpp)
// and strip decoders (tiff_strips.cpp, tiff_fax.cpp).
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kTIFFExtensionColorSpace = FourCC("cspc");
inline constexpr OSType kTIFFExtensionPlanar = FourCC("plnr");
inline constexpr OSType kTIFFExtensionTile = FourCC("tile");
inline constexpr OSType kTIFFExtensionRowsPerStrip = FourCC("strp");
inline constexpr OSType kTIFFExtensionIndex = FourCC("indx");

inline constexpr OSType kTIFFColorSpaceRGB = FourCC("rgb ");
inline constexpr OSType kTIFFColorSpaceCMYK = FourCC("cmyk");
inline constexpr OSType kTIFFDeepGrey = FourCC("b16g");
inline constexpr OSType kTIFFDeepGreyAlpha = FourCC("b32a");
inline constexpr OSType kTIFFDeepRGB = FourCC("b48r");
inline constexpr OSType kTIFFDeepARGB = FourCC("b64a");
inline constexpr uint32_t kTIFFDepthGrey12 = 12121212;
inline constexpr uint32_t kTIFFPaletteWithAlpha = 30303;

inline constexpr int32_t kTIFFLZWStackSize = 4100;
inline constexpr int32_t kTIFFLongestLZWString = 4099;
inline constexpr int32_t kTIFFMostDirectRead = 32768;

// Where the strip being decoded may write: the rows of the destination pixel map from the strip's first row
// on, and the bytes of each row from the strip's first pixel to the pixel map's right edge.
struct TIFFDestinationClip {
    int32_t rows;
    int32_t bytes;
};

struct TIFFDecompressorGlobals {
    ComponentInstance self = nullptr;
    Handle wantedPixelTypes = nullptr;  // up to two pixel-format codes and a 0
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    uint32_t rowsPerStrip = 0;
    Handle faxReferenceLine = nullptr;  // the fax decoder's line records
    int32_t depth = 0;
    OSType colorSpace = kTIFFColorSpaceRGB;
    uint32_t planar = 0;
    uint32_t imageIndex = 1;
    uint32_t colorMap[256] = {};
    uint8_t lzwStack[kTIFFLZWStackSize] = {};
    uint8_t bitReversal[256] = {};
    TIFFDestinationClip clip = {};  // set by the band before each strip
    Ptr scratch = nullptr;          // the strip decoders' work area, kept from strip to strip
    Size scratchSize = 0;
};

// The strip decoders' work area of at least `bytes` bytes (null when it cannot be had); the band lets a
// large one go when it ends (TIFFReleaseScratch).
uint8_t* TIFFScratch(TIFFDecompressorGlobals* g, uint64_t bytes);
void TIFFReleaseScratch(TIFFDecompressorGlobals* g, Size keep);

// The reading state of one band: every byte of the file is reached through it.
struct TIFFSpooler {
    uint32_t position = 0;  // offset of the byte at dataPtr
    Ptr dataPtr = nullptr;
    ICMDataProcPtr dataProc = nullptr;
    RefConType dataRefCon = 0;
    Ptr spool = nullptr;  // used once one read asks for more than 32,768 bytes through a procedure
    int32_t spoolCapacity = 0;
    int32_t spoolLength = 0;
    Ptr source = nullptr;  // where the next spooled byte comes from
    bool spoolValid = false;
    Ptr begin = nullptr;  // the data's first byte, when bounded
    Ptr end = nullptr;
    bool bounded = false;
};

// A spooler over the decompress parameters' data: bounded by the buffer size (or, when that is 0 and there
// is no procedure, by the image description's data size) when there is no data-loading procedure.
void SpoolerInit(TIFFSpooler* s, const CodecDecompressParams* p);
// Makes size bytes available at *cursor (null: the data pointer) and points *cursor at them.
VYStatus SpoolerRead(TIFFSpooler* s, Ptr* cursor, int32_t size);
// Moves *cursor (null: the data pointer) to the given offset from the start of the data.
VYStatus SpoolerSeek(TIFFSpooler* s, Ptr* cursor, uint32_t position);
void SpoolerDispose(TIFFSpooler* s);

// One tag's facts as the directory reader keeps them.
struct TIFFField {
    bool present = false;
    bool isInline = false;
    bool made = false;  // made by the structural checks: no file location
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t valueSize = 1;
    uint32_t location = 0;  // file offset of the values (of the entry's value field when inline)
    uint32_t value = 0;     // the single value of an inline entry
};

struct TIFFImageDirectory {
    bool bigEndian = false;
    bool hasWidth = false, hasLength = false, hasPhotometric = false;
    uint32_t width = 0;
    uint32_t length = 0;
    uint32_t compression = 1;
    uint32_t photometric = 0;
    uint32_t fillOrder = 1;
    uint32_t samplesPerPixel = 1;
    bool hasRowsPerStrip = false;
    uint32_t rowsPerStrip = 0x07FFFFFF;
    uint32_t stripsPerImage = 1;
    uint32_t planarConfiguration = 1;
    uint32_t t4Options = 0;
    bool predictor = false;
    uint32_t inkSet = 1;
    uint32_t yCbCrPositioning = 1;
    bool hasTileWidth = false, hasTileLength = false;
    uint32_t tileWidth = 0, tileLength = 0;
    uint32_t tilesPerImage = 0;
    bool tiled = false;
    bool madeByteCount = false;
    uint32_t madeByteCountValue = 0;
    TIFFField bitsPerSample, stripOffsets, stripByteCounts, colorMap, tileOffsets, tileByteCounts,
        extraSamples, sampleFormat, yCbCrCoefficients, yCbCrSubSampling;
};

// Reads the header, walks to the directory of the instance's image index, reads its entries and runs the
// structural checks.
VYStatus ReadTIFFDirectory(TIFFDecompressorGlobals* g, TIFFSpooler* s, int32_t descriptionWidth,
                        int32_t descriptionHeight, TIFFImageDirectory* d);
// Reads `count` values of a SHORT or LONG field at index `first` (kErrCodecBadData for another type).
VYStatus ReadTIFFValues(TIFFSpooler* s, const TIFFImageDirectory& d, const TIFFField& f, uint32_t first,
                     uint32_t count, uint32_t* out);

// A sample field of the grey-with-alpha layouts.
struct TIFFSampleField {
    uint32_t bits;
    uint32_t multiplier;
    uint32_t xorValue;
    uint32_t keepMask;
    uint32_t advance;
};
struct SampleFieldTable {
    uint32_t count;
    TIFFSampleField fields[4];
};

struct StripDecodeInfo {
    Fixed lumaRed, lumaGreen, lumaBlue;
    Fixed crToRed, cbToBlue, redToGreen, blueToGreen;
    uint32_t subsamplingH, subsamplingV;
    uint32_t positioning;
    uint32_t fillOrderReversed;
    uint32_t faxKind;
};

inline constexpr uint32_t kTIFFFlagPredictor = 1;
inline constexpr uint32_t kTIFFFlagDeep = 2;

using TIFFStripDecoder = VYStatus (*)(TIFFDecompressorGlobals* g, TIFFSpooler* s, uint32_t bigEndian,
                                   uint32_t planeStep, uint32_t photometric, uint32_t depth, uint32_t flags,
                                   const SampleFieldTable* fields, const StripDecodeInfo* info,
                                   uint32_t stripOffset, uint32_t stripByteCount, uint32_t width,
                                   uint32_t rows, Ptr destination, int32_t rowBytes);

VYStatus DecompressStrip_NoCompression(TIFFDecompressorGlobals* g, TIFFSpooler* s, uint32_t bigEndian,
                                    uint32_t planeStep, uint32_t photometric, uint32_t depth, uint32_t flags,
                                    const SampleFieldTable* fields, const StripDecodeInfo* info,
                                    uint32_t stripOffset, uint32_t stripByteCount, uint32_t width,
                                    uint32_t rows, Ptr destination, int32_t rowBytes);
VYStatus DecompressStrip_PackBits(TIFFDecompressorGlobals* g, TIFFSpooler* s, uint32_t bigEndian,
                               uint32_t planeStep, uint32_t photometric, uint32_t depth, uint32_t flags,
                               const SampleFieldTable* fields, const StripDecodeInfo* info,
                               uint32_t stripOffset, uint32_t stripByteCount, uint32_t width, uint32_t rows,
                               Ptr destination, int32_t rowBytes);
VYStatus DecompressStrip_LZW(TIFFDecompressorGlobals* g, TIFFSpooler* s, uint32_t bigEndian, uint32_t planeStep,
                          uint32_t photometric, uint32_t depth, uint32_t flags,
                          const SampleFieldTable* fields, const StripDecodeInfo* info, uint32_t stripOffset,
                          uint32_t stripByteCount, uint32_t width, uint32_t rows, Ptr destination,
                          int32_t rowBytes);
// zlib strips (Compression 8 and 32946), inflated through a zlib data decompressor, with the same layouts
// as LZW strips.
VYStatus DecompressStrip_Deflate(TIFFDecompressorGlobals* g, TIFFSpooler* s, uint32_t bigEndian,
                              uint32_t planeStep, uint32_t photometric, uint32_t depth, uint32_t flags,
                              const SampleFieldTable* fields, const StripDecodeInfo* info, uint32_t stripOffset,
                              uint32_t stripByteCount, uint32_t width, uint32_t rows, Ptr destination,
                              int32_t rowBytes);
// LZW strips whose decoded rows fit within this many bytes are decoded whole before conversion (32 MiB);
// larger ones string by string through the code table. Tests lower it to drive the second form.
uint64_t TIFFWholeLZWStripLimit();
void TIFFSetWholeLZWStripLimit(uint64_t bytes);
VYStatus DecompressStrip_Fax(TIFFDecompressorGlobals* g, TIFFSpooler* s, uint32_t bigEndian, uint32_t planeStep,
                          uint32_t photometric, uint32_t depth, uint32_t flags,
                          const SampleFieldTable* fields, const StripDecodeInfo* info, uint32_t stripOffset,
                          uint32_t stripByteCount, uint32_t width, uint32_t rows, Ptr destination,
                          int32_t rowBytes);

VYStatus TIFF_DOpen(TIFFDecompressorGlobals*, ComponentInstance self);
VYStatus TIFF_DClose(TIFFDecompressorGlobals* g, ComponentInstance self);
VYStatus TIFF_DVersion(TIFFDecompressorGlobals*);
VYStatus TIFF_DGetCodecInfo(TIFFDecompressorGlobals* g, CodecInfo* info);
VYStatus TIFF_DPreDecompress(TIFFDecompressorGlobals* g, CodecDecompressParams* p);
VYStatus TIFF_DBandDecompress(TIFFDecompressorGlobals* g, CodecDecompressParams* p);
VYStatus TIFF_DBusy(TIFFDecompressorGlobals*, ImageSequence seq);
VYStatus TIFF_DGetCompressedImageSize(TIFFDecompressorGlobals*, ImageDescriptionHandle desc, Ptr data,
                                             int32_t bufferSize, ICMDataProcRecord* dataProc,
                                             int32_t* dataSize);
VYStatus TIFF_DGetSimilarity(TIFFDecompressorGlobals*, PixMapHandle src, const Rect* srcRect,
                                    ImageDescriptionHandle desc, Ptr data, Fixed* similarity);
VYStatus TIFF_DTrimImage(TIFFDecompressorGlobals*, ImageDescriptionHandle desc, Ptr inData,
                                int32_t inBufferSize, ICMDataProcRecord* dataProc, Ptr outData,
                                int32_t outBufferSize, ICMFlushProcRecord* flushProc, Rect* trimRect,
                                ICMProgressProcRecord* progressProc);
VYStatus TIFF_DIsImageDescriptionEquivalent(TIFFDecompressorGlobals* g, ImageDescriptionHandle newDesc,
                                                   Boolean* equivalent);
