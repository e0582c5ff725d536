// The H.263 picture decoder: one picture from a frame's compressed data into the instance's
// frame store, with the group-of-blocks loop, its resynchronisation and concealment, and the
// output of a post-filtered display copy in 'yuvs', 'yuvu' or 24- or 32-bit RGB.
#pragma once

#include <cstdint>

#include "host/core/status.h"
#include "host/core/types.h"

struct GOBGlobals;
struct InstanceGlobals;
struct MacroBlock;
struct MotionRecord;
struct FrameStore;
struct Stream;
struct SundryGlobals;

// The decompressor's per-frame record.
struct H263DecompressRecord {
    uint8_t* data;         // the compressed picture
    uint16_t callerFlags;  // 0x1000: decode without displaying
    int32_t pixelSize;
    OSType pixelFormat;
    int32_t width;  // the area drawn
    int32_t height;
    int32_t rowBytes;
    uint8_t* baseAddr;
    int32_t frameNumber;  // a new number exchanges reference and current picture
    void* storage;        // the component's storage: its first field is the instance
    int32_t bufferSize;   // 0 when not given
};

inline constexpr uint16_t kH263NoDisplay = 0x1000;
inline constexpr VYStatus kH263BadDestination = -8972;
inline constexpr VYStatus kH263OtherFormat = -8969;

VYStatus H263DMPR_Decompress(H263DecompressRecord* record);
// 1 when a group-of-blocks header was read at the current position (or the next byte boundary of
// its word), else 0 with the position unchanged.
int32_t H263DMPR_GOBHeader(GOBGlobals* gob, SundryGlobals* sundry, MacroBlock* mb, int32_t cpm, Stream* s);
// Conceals GOB `row`: every macroblock copied from the reference and marked so.
void dealWithMBOnError(MacroBlock* mb, MotionRecord (*records)[19][24], FrameStore* current, const FrameStore* previous,
                       int32_t row, int32_t mbPerGob, int32_t lumaStride, int32_t pbFrames, int32_t pictureType,
                       uint8_t* skipMap);
