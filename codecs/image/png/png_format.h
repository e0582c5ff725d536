// What the PNG decompressor and compressor share: the file signature, chunk types, the CRC-32 of chunks and
// the Adam7 pass geometry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/fourcc.h"
#include "host/core/types.h"

inline constexpr uint8_t kPNGSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

inline constexpr OSType kPNGChunkIHDR = FourCC("IHDR");
inline constexpr OSType kPNGChunkPLTE = FourCC("PLTE");
inline constexpr OSType kPNGChunkIDAT = FourCC("IDAT");
inline constexpr OSType kPNGChunkIEND = FourCC("IEND");
inline constexpr OSType kPNGChunkTRNS = FourCC("tRNS");
inline constexpr OSType kPNGChunkGAMA = FourCC("gAMA");
inline constexpr OSType kPNGChunkCHRM = FourCC("cHRM");
inline constexpr OSType kPNGChunkSBIT = FourCC("sBIT");
inline constexpr OSType kPNGChunkBKGD = FourCC("bKGD");
inline constexpr OSType kPNGChunkHIST = FourCC("hIST");
inline constexpr OSType kPNGChunkPHYS = FourCC("pHYs");
inline constexpr OSType kPNGChunkTIME = FourCC("tIME");
inline constexpr OSType kPNGChunkTEXT = FourCC("tEXt");
inline constexpr OSType kPNGChunkZTXT = FourCC("zTXt");
inline constexpr OSType kPNGChunkOFFS = FourCC("oFFs");
inline constexpr OSType kPNGChunkICCP = FourCC("iCCP");

// PNG colour types.
inline constexpr uint32_t kPNGGrey = 0;
inline constexpr uint32_t kPNGRGB = 2;
inline constexpr uint32_t kPNGPalette = 3;
inline constexpr uint32_t kPNGGreyAlpha = 4;
inline constexpr uint32_t kPNGRGBA = 6;

// The chunk CRC: CRC-32 with the reflected polynomial 0xEDB88320, register preset to all ones and the
// result complemented. Start with 0 and feed the type and data in any pieces; the result is the stored
// value.
uint32_t PNGUpdateCRC(uint32_t crc, const uint8_t* bytes, size_t count);

// One Adam7 pass: first row, first column, row step and column step.
struct PNGAdam7Pass {
    uint32_t startRow, startColumn, rowStep, columnStep;
};
// The geometry of pass 0 to 6; kErrParam for any other index.
VYStatus GetAdam7InfoForPass(uint32_t pass, PNGAdam7Pass* info);
