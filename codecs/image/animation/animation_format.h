// Animation ('rle ') frames: run-length coded lines of depth 1, 2, 4, 8, 16, 24 or 32 (33-40: grey, coded as
// depth less 32) that describe only what changed against the picture the destination holds.
//
// A frame is a row of chunks, each opened by a 32-bit big-endian chunk word: bit 31 marks an auxiliary chunk
// that drawing passes over (another chunk follows), bit 30 a key frame, bits 23-0 the chunk's size with the
// word itself. The last chunk, bit 31 clear, is the picture: a 16-bit header length H (0 or 8), with H 8 the
// start line and the line count at offsets 6 and 10 (a count of 0: the image height), then the lines from
// offset 6 + H. An auxiliary chunk 'imap' carries an 8-bit map picture the hit test answers from.
//
// Lines move in units: a 16-bit word of 16 pixels at depth 1, a 32-bit word at 2, 4 and 8, one pixel at 16
// (5-5-5), 24 (three bytes) and 32 (ARGB). Byte lines (depths 2-32): a skip byte S (0 at a line's start ends
// the picture; else the position moves S - 1 units), then codes n: 1..127 a literal of n units, 0 another
// skip byte (0 ends the line), -1 the line's end, -2..-128 one unit repeated -n times. Word lines (depth 1):
// code words with bit 15 a new line, bits 14-8 a skip in words and bits 7-0 a signed code (1..127 literal, 0
// one literal word, -1 no data, -2..-128 repeat); a line-starting word with its low 15 bits 0 ends the
// picture.
#pragma once

#include <cstdint>

#include "host/core/fourcc.h"
#include "host/core/types.h"

inline constexpr OSType kRLECodecType = FourCC("rle ");
inline constexpr OSType kRLEMapChunkType = FourCC("imap");
inline constexpr UInt32 kRLECodecVersion = 0x0003001F;
inline constexpr SInt16 kRLECodecInfoID = -19135;

inline constexpr UInt32 kRLEAuxiliaryChunk = 0x80000000;
inline constexpr UInt32 kRLEKeyFrameChunk = 0x40000000;
inline constexpr UInt32 kRLEUnitCodeBits = 0x03000000;
inline constexpr UInt32 kRLEChunkSizeMask = 0x00FFFFFF;
inline constexpr UInt32 kRLEMaxChunkSize = 0x00FFFFFF;

inline constexpr int kRLEChunkWordSize = 4;
inline constexpr int kRLEPictureHeaderSize = 6;    // chunk word and header length
inline constexpr int kRLEHeaderExtensionSize = 8;  // start line, 0, line count, 0
inline constexpr int kRLEMapHeaderSize = 22;       // the 'imap' chunk up to its map's lines

// Depth indexes (1, 2, 4, 8, 16, 32, 24) and the unit code of each.
inline constexpr int kRLEDepthIndex1 = 0;
inline constexpr int kRLEDepthIndex8 = 3;
inline constexpr int kRLEDepthIndex16 = 4;
inline constexpr int kRLEDepthIndex32 = 5;
inline constexpr int kRLEDepthIndex24 = 6;
inline constexpr UInt8 kRLEUnitCodes[7] = {2, 3, 3, 3, 2, 3, 4};

constexpr int RLEDepthIndex(int depth) {
    switch (depth) {
        case 2:
            return 1;
        case 4:
            return 2;
        case 8:
            return 3;
        case 16:
            return 4;
        case 32:
            return 5;
        case 24:
            return 6;
        default:
            return 0;
    }
}

// Units of one coded line of an image `width` pixels wide at `depth` (1-32).
constexpr int32_t RLEUnitsPerLine(int depth, int32_t width) {
    if (depth == 1) return (width + 15) / 16;
    if (depth < 16) return (depth * width + 31) / 32;
    return width;
}

// Bytes of one unit at `depth` (1: a 16-bit word).
constexpr int RLEUnitBytes(int depth) {
    if (depth == 1 || depth == 16) return 2;
    if (depth == 24) return 3;
    return 4;
}

// The depths drawn directly, by image depth and destination pixel size (0 when the pair is not).
constexpr int RLEDirectDepth(int depth, int pixelSize) {
    switch (depth) {
        case 1:
        case 2:
        case 4:
            return pixelSize == depth ? depth : 0;
        case 8:
        case 16:
        case 24:
            return pixelSize == 8 || pixelSize == 16 || pixelSize == 32 ? pixelSize : 0;
        case 32:
            return pixelSize == 32 ? 32 : 0;
        default:
            return 0;
    }
}
