// The Photoshop decompressor's instance record and routines (photoshop_decompress_routines.cpp,
// photoshop_output.cpp).
#pragma once

#include <cstdint>

#include "codecs/image/common/data_reader.h"
#include "codecs/image/common/planar_band.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

struct PhotoshopDecompressorGlobals {
    ComponentInstance self = nullptr;
    StillDataReader reader;
    // Compressed data: per channel, height + 1 offsets (each row's first byte, then the end of the
    // channel's last row); a raw row of a per-channel block is stored negated.
    Handle rowTable = nullptr;
    int32_t height = 0, width = 0;
    int16_t bytesPerSample = 1;
    int32_t channels = 0;
    int64_t planeSize = 0;      // raw data: height x row size
    int32_t packedRowSize = 0;  // depth 1: bytes of a row of bits
    int16_t depth = 0;
    bool compressed = false;
    int16_t version = 0;
    int16_t transferMode = 0;  // without its dither bit
    StillBandBuffer band;
    Rect maskRows{};                // all zero: no limit
    OSType** pixelTypes = nullptr;  // the wanted destination formats handed to the host
    OSType colorSpace = 0;
    OSType outputFormat = 0;
    int32_t rowsDone = 0;
    int32_t passes = 1;
    ICMProgressProcRecord progress{};
};

VYStatus PhotoShop_DOpen(PhotoshopDecompressorGlobals*, ComponentInstance self);
VYStatus PhotoShop_DClose(PhotoshopDecompressorGlobals* g, ComponentInstance self);
VYStatus PhotoShop_DVersion(PhotoshopDecompressorGlobals*);
VYStatus PhotoShop_DGetCodecInfo(PhotoshopDecompressorGlobals* g, CodecInfo* info);
VYStatus PhotoShop_DPreDecompress(PhotoshopDecompressorGlobals* g, CodecDecompressParams* p);
VYStatus PhotoShop_DBandDecompress(PhotoshopDecompressorGlobals* g, CodecDecompressParams* p);
VYStatus PhotoShop_DBusy(PhotoshopDecompressorGlobals*, ImageSequence seq);
VYStatus PhotoShop_DGetCompressedImageSize(PhotoshopDecompressorGlobals*, ImageDescriptionHandle desc,
                                                  Ptr data, int32_t bufferSize, ICMDataProcRecord* dataProc,
                                                  int32_t* dataSize);
VYStatus PhotoShop_DGetSimilarity(PhotoshopDecompressorGlobals*, PixMapHandle src, const Rect* srcRect,
                                         ImageDescriptionHandle desc, Ptr data, Fixed* similarity);
VYStatus PhotoShop_DTrimImage(PhotoshopDecompressorGlobals*, ImageDescriptionHandle desc, Ptr inData,
                                     int32_t inBufferSize, ICMDataProcRecord* dataProc, Ptr outData,
                                     int32_t outBufferSize, ICMFlushProcRecord* flushProc, Rect* trimRect,
                                     ICMProgressProcRecord* progressProc);

// ---- Output routines: planes of one chunk of rows to destination pixels ----

// Each writes rows of width pixels from the planes (8-bit samples, or big-endian 16-bit ones for the deep
// formats) to dst, skipping gap bytes after each row. The colour planes are r, g, b (or c, m, y) and the
// fourth is alpha (or k); a null fourth plane is opaque.
using PhotoshopOutput = void (*)(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width,
                                 int32_t rows);
void outputPixelsCopy8(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width,
                       int32_t rows);
void outputPixelsCopy32(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width,
                        int32_t rows);
void outputPixelsStraightAlpha32(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width,
                                 int32_t rows);
void outputPixelsPreWhiteAlpha32(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width,
                                 int32_t rows);
void outputPixelsPreBlackAlpha32(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width,
                                 int32_t rows);
void outputPixelsCopyCMYK(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width,
                          int32_t rows);
void outputPixelsCopy64ARGB(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width,
                            int32_t rows);
void outputPixelsCopy48RGB(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width,
                           int32_t rows);
void outputPixelsCopy16Gray(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width,
                            int32_t rows);
void outputPixelsCopy32AlphaGray(const uint8_t* const planes[4], uint8_t* dst, int32_t gap, int32_t width,
                                 int32_t rows);
