// Graphics ('smc ') frames: 8-bit pictures (256 indexed colours, or 8-bit grey at depth 40) cut into blocks
// of 4 by 4 pixels, each block coded as a skip, a repeat of the block (or pair) to its left, one colour, a
// set of two, four or eight colours, or sixteen values. Colour sets live in three caches of 256 slots.
//
// A frame: a 32-bit big-endian header (flags in bits 31-24, the size of the whole frame in bits 23-0), an
// optional extension chunk (header bit 28: a 32-bit length that counts itself, then bytes readers skip),
// then the codes of block row 0, block row 1 and so on; the codes of a block row cover exactly its blocks.
#pragma once

#include <cstdint>

#include "host/core/fourcc.h"
#include "host/core/types.h"

inline constexpr OSType kSMCCodecType = FourCC("smc ");
inline constexpr UInt32 kSMCCodecVersion = 0x0003001E;
inline constexpr SInt16 kSMCCodecInfoID = -19133;

inline constexpr int kSMCHeaderSize = 4;
inline constexpr UInt32 kSMCSizeMask = 0x00FFFFFF;
inline constexpr UInt32 kSMCMaxFrameSize = 0x00FFFFFF;  // the 24-bit size field's largest value

// Header flag bits.
inline constexpr UInt32 kSMCHeaderNoSkips = 0x80000000;     // set unless a block was skipped
inline constexpr UInt32 kSMCHeaderTemporal = 0x40000000;    // coded against the previous frame
inline constexpr UInt32 kSMCHeaderNoRepeats = 0x20000000;   // set unless a repeat was used
inline constexpr UInt32 kSMCHeaderExtension = 0x10000000;   // an extension chunk follows the header
inline constexpr UInt32 kSMCHeaderResetCaches = kSMCHeaderNoSkips | kSMCHeaderTemporal;

// The operations of a code's first byte (its high four bits).
enum SMCOperation : UInt8 {
    kSMCSkip = 0x0,
    kSMCSkipLong = 0x1,
    kSMCRepeat1 = 0x2,
    kSMCRepeat1Long = 0x3,
    kSMCRepeat2 = 0x4,
    kSMCRepeat2Long = 0x5,
    kSMCOneColour = 0x6,
    kSMCOneColourLong = 0x7,
    kSMCTwoNew = 0x8,
    kSMCTwoCached = 0x9,
    kSMCFourNew = 0xA,
    kSMCFourCached = 0xB,
    kSMCEightNew = 0xC,
    kSMCEightCached = 0xD,
    kSMCSixteen = 0xE,
    kSMCSixteenToo = 0xF,  // read as 0xE; never written
};

inline constexpr int kSMCCacheSlots = 256;

inline constexpr int32_t SMCBlocksAcross(int32_t width) {
    return (width + 3) / 4;
}
inline constexpr int32_t SMCBlocksDown(int32_t height) {
    return (height + 3) / 4;
}
// The most bytes one block row takes: a row of sixteen-colour codes.
inline constexpr int64_t SMCRowLimit(int64_t blocksAcross) {
    return 16 * blocksAcross + blocksAcross / 16 + 1;
}
// The most bytes a frame takes.
inline constexpr int64_t SMCMaxFrameBytes(int64_t blocksAcross, int64_t blocksDown) {
    return kSMCHeaderSize + blocksDown * SMCRowLimit(blocksAcross);
}
// What a reader that loads data piecewise asks for before each block row.
inline constexpr int32_t SMCRowRequest(int32_t blocksAcross) {
    return 17 * blocksAcross + 4;
}
