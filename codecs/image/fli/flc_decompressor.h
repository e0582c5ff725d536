// The FLC decompressor ('imdc'/'flc '), on the image codec base: one FLI/FLC animation frame per sample
// (a 16-byte frame header, then chunks), its 8-bit pixel indices turned into 32-bit ARGB, 24-bit, 16-bit
// 555 or (through the host's remap table, with a 2x2 dither) 8-bit indexed pixels. The palette comes from
// the frames' colour chunks and carries over from frame to frame.
//
// Threads: Preflight refreshes the remap table on the caller's thread while an earlier frame's DrawBand may
// read it on the video decode task: both hold the instance's remap lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "codecs/image/common/still_frame.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr UInt32 kFLCCodecVersion = 0x00020013;
inline constexpr OSType kFLCCodecSubType = FourCC("flc ");
inline constexpr SInt16 kFLCCodecInfoID = -19109;

// Chunk types.
inline constexpr UInt16 kFLCColor256 = 4;
inline constexpr UInt16 kFLCDeltaFLC = 7;
inline constexpr UInt16 kFLCColor64 = 11;
inline constexpr UInt16 kFLCDeltaFLI = 12;
inline constexpr UInt16 kFLCBlack = 13;
inline constexpr UInt16 kFLCByteRun = 15;
inline constexpr UInt16 kFLCCopy = 16;

struct FLCDecompressorGlobals {
    ComponentInstance self = nullptr;
    ComponentInstance base = nullptr;
    UInt32* argbTable = nullptr;  // 256 entries: 32- and 24-bit destinations
    UInt16* table555 = nullptr;   // 256 entries: 16- and 8-bit destinations
    ComponentInstance target = nullptr;
    SInt32 preset = 0;
    StillRemapTable remap;
    std::mutex remapLock;  // held while the remap table is refreshed and while a decoder reads it
};

struct FLCFrameState;
using FLCDecodeProc = void (*)(FLCFrameState* state);
using FLCSkipProc = VYStatus (*)(FLCFrameState* state);

// The user area of each frame record; every field a frame relies on is set for each frame.
struct FLCFrameState {
    FLCDecompressorGlobals* instance;
    UInt8* destination;
    int32_t rowBytes;
    int16_t width;
    int32_t bandHeight;
    const UInt8* data;
    int32_t pixelFormat;
    int32_t frameSize;
    UInt16 imageType;
    int32_t imageSize, imageOffset;
    const UInt8* image;
    UInt16 colorType;
    int32_t colorSize, colorOffset;
    const UInt8* color;
    const UInt32* argbTable;
    const UInt16* table555;
    FLCSkipProc skip;
    FLCDecodeProc decode;
    const UInt8* remapEntries;  // 16,384 big-endian entries (8-bit destinations)
    UInt8 abort;
};

// Reads the frame header and finds the frame's first image and colour chunks, inside `bufferSize` bytes;
// picks the decoder for state->pixelFormat. -39 for a frame too short (fewer than 4 bytes told among them)
// or a chunk walk that goes wrong, -8969 without an image chunk of a known type or for a frame larger than
// the buffer.
VYStatus PrepareFrameDecompressState(FLCFrameState* state, int32_t bufferSize);
// Brings a colour chunk's packets into the table of the frame's destination.
void UpdateFrameColorMap(FLCFrameState* state, UInt32* argbTable, UInt16* table555);

extern const ComponentRegistration kFLCDecompressorRegistration;
VYStatus FLC_CDComponentDispatch(ComponentParameters* params, void* storage);
