// The compressor's part of JPEGDGlobals: the bit writer, the encoder's code tables and the
// component's settings. The decompressor leaves all of it zero.
#pragma once

#include <vector>

#include "host/core/types.h"
#include "host/interfaces/imagecodec_types.h"

// The marker byte value of a writer that never stuffs ('mjpb'): no byte equals it.
inline constexpr UInt32 kJPEGWriterNoMarkerByte = 0x100;

// The bit writer of the compressor. Bits collect in `accumulator` from the top (`bitCount` of
// them); whole bytes go out at `position`, each 0xFF followed by 0x00 unless the marker byte
// value is kJPEGWriterNoMarkerByte. Nothing is ever written at or past `end`: a byte that does
// not fit sets `overflow` instead and the writer writes nothing more until it is set up again.
struct JPEGBitWriter {
    UInt8* position = nullptr;
    UInt32 accumulator = 0;
    SInt32 bitCount = 0;
    UInt32 markerByte = 0xFF;
    UInt8* bufferStart = nullptr;
    UInt8* end = nullptr;
    bool overflow = false;
};

// Encoder Huffman tables. AC: 256 entries (code length << 16) | code, by symbol. DC: 16
// lengths, then 16 codes, by size category (0 where no code exists).
struct JPEGACCodeTable {
    UInt32 entries[256];
};
struct JPEGDCCodeTable {
    UInt16 lengths[16];
    UInt16 codes[16];
};

// The four standard code tables, built once per process.
struct JPEGSharedEGlobals {
    JPEGACCodeTable* acLuminance;
    JPEGACCodeTable* acChrominance;
    JPEGDCCodeTable* dcLuminance;
    JPEGDCCodeTable* dcChrominance;
};

struct JPEGDGlobals;
struct JPEGQuantTable;
// A gatherer: the MCU whose top-left pixel is at `source` into blocks of samples.
using JPEGGatherProc = void (*)(const UInt8* source, SInt16* blocks, SInt32 rowBytes);
// The forward DCT over `count` blocks in place.
using JPEGFDCTProc = void (*)(SInt16* blocks, int count);

struct JPEGEncoderState {
    // --- Settings (the component's) -----------------------------------------------------
    JPEGFDCTProc transformRoutine = nullptr;
    JPEGSharedEGlobals* sharedTables = nullptr;
    UInt8 samplingY = 0;  // 0 automatic; 0x11, 0x21, 0x22
    UInt8 samplingC[2] = {0x11, 0x11};
    UInt16 restartInterval = 0;  // set by the client, in MCUs
    UInt8 fieldCount = 2;
    UInt8 topFieldFirst = 1;
    UInt8 rtpjMode = 0;  // 0 off, 1 or 2
    // Client Huffman tables, [component 0 or 1][0 DC, 1 AC]: counts (byte 0 zero), the symbol
    // values and the code table built from them (null: the standard table).
    UInt8 clientCounts[2][2][17] = {};
    Handle clientValues[2][2] = {};
    Handle clientCodeTables[2][2] = {};
    Handle iccProfile = nullptr;
    Handle exifData = nullptr;
    Handle jpqtData = nullptr;

    // --- One image ----------------------------------------------------------------------
    JPEGBitWriter writer;
    UInt8* fieldHeader = nullptr;  // the Motion-JPEG field header being filled in
    UInt8* fieldStart = nullptr;
    UInt16 imageRestartInterval = 0;  // the interval of the image being written (DRI)
    UInt16 restartCounter = 0;
    SInt32 restartCountdown = 0;
    SInt64 bytesFlushed = 0;
    UInt8 mcuSampling = 0x11;
    SInt64 outputLimit = 0;
    SInt64 totalSize = 0;
    SInt32 quality = 0;  // the Q of the image: (q^3 >> 18) + 127, 0 for lossless
    JPEGGatherProc gatherer = nullptr;
    SInt16 lumaBlocks = 0, chromaBlocks = 0;
    const JPEGQuantTable* lumaMultipliers = nullptr;
    const JPEGQuantTable* chromaMultipliers = nullptr;
    const ICMFlushProcRecord* flushProc = nullptr;
    alignas(16) UInt8 staging[2048] = {};  // edge MCUs, rows 4 x MCU width bytes apart
    alignas(16) SInt16 blocks[6 * 64] = {};
    // The quantised blocks and their masks of the MCUs made ready on other threads, kept from
    // band to band.
    std::vector<SInt16> readyBlocks;
    std::vector<UInt64> readyMasks;
};
