// The animation codec's instance record, which the decompressor and the compressor share (each uses its own
// fields), the decompressor's per-frame record and the run mask frames draw their clipping through.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

// Decompressor flags.
inline constexpr UInt16 kRLEFlagDoubled = 0x1;
inline constexpr UInt16 kRLEFlagDither = 0x2;
inline constexpr UInt16 kRLEFlagRemap = 0x4;
inline constexpr UInt16 kRLEFlagBanded = 0x8;
inline constexpr UInt16 kRLEFlagClip = 0x80;
// Compressor flags (kRLEFlagBanded as above).
inline constexpr UInt16 kRLEFlagKeyFrame = 0x4000;
inline constexpr UInt16 kRLEFlagUpdatePrevious = 0x8000;

// A run mask (animation_masks.h) shared by the instance and every queued frame that draws through it: the
// last to let go frees it.
struct RLERunMask {
    std::atomic<int32_t> users{1};
    Handle runs = nullptr;  // row records, then 0xFFFF
};
RLERunMask* RLENewRunMask();
void RLERetainRunMask(RLERunMask* mask);
void RLEReleaseRunMask(RLERunMask* mask);  // null passes

struct RLEGlobals;
// A drawing procedure: lineCount lines from *data (advanced past what it read, left on the end-of-picture
// marker when it met one), reading no more than `budget` bytes; with `skip` it draws nothing.
using RLEDecompressProc = void (*)(RLEGlobals* g, const UInt8** data, int32_t budget, int32_t skip);

struct RLEGlobals {
    ComponentInstance self = nullptr;
    ComponentInstance base = nullptr;  // the image codec base (decompressor only)

    // ---- Decompressor ----
    RLEDecompressProc proc = nullptr;
    UInt8* dstBase = nullptr;  // first byte of the band's first line
    int32_t dstRowBytes = 0;
    int32_t bitsPerLine = 0;  // destination pixel size x rectangle width
    Rect dstRect{};
    int32_t startLine = 0;  // coded lines begin this many lines below the call's first line
    int32_t lineCount = 0;
    int32_t width = 0;
    int32_t unitsPerLine = 0;
    int16_t depth = 0;  // 1-32 (grey depths less 32)
    int16_t depthIndex = 0;
    int16_t dstIndex = 0;
    UInt16 flags = 0;
    UInt16 unitCode = 0;
    CTabHandle colorTable = nullptr;
    RemapTableHandle remapTable = nullptr;
    GDHandle remapDevice = nullptr;  // a device of the destination's depth, for 16- and 32-bit lookups
    RLERunMask* runMask = nullptr;
    bool runMaskLocked = false;
    bool remapLocked = false;
    int32_t bandHeight = 0;
    int32_t codedStart = 0;           // the current frame's start line in the image
    const UInt8* dataEnd = nullptr;   // first byte past its lines (null when loading)
    const UInt8* nextLine = nullptr;  // where its drawing goes on in the next band
    // What the procedures read beside the fields above (set in the scratch copy DrawBand draws from).
    const UInt8* remapEntries = nullptr;  // the remap table's entries (after its header)
    size_t remapBytes = 0;
    const UInt16* runs = nullptr;  // the run mask's records
    size_t runCount = 0;           // 16-bit values in them

    // ---- Compressor ----
    const UInt8* srcBase = nullptr;
    int32_t srcRowBytes = 0;
    UInt8* prevBase = nullptr;
    int32_t prevRowBytes = 0;
    UInt16 headerStart = 0;
    UInt16 headerCount = 0;
    int32_t codeLines = 0;  // lines to code in the current call
    int16_t codedIndex = 0;
    int16_t coderIndex = 0;
    UInt16 cflags = 0;
    int32_t lineState = 0;
    UInt32 tolerances = 0;  // temporal in the high half, spatial in the low half
    uint32_t totalUnits = 0;
    uint32_t unchangedUnits = 0;
    int32_t frameBytes = 0;
    UInt32 lastWordMask = 0;
    int32_t codedUnitsPerLine = 0;
    int16_t codedDepth = 0;
    int32_t bufferBytes = 0;  // the output buffer of the current frame
    int32_t mapBytes = 0;     // the 'imap' chunk written before the picture of the current frame
};

// What the image codec base keeps for every queued frame: all a frame draws with, so that a frame drawn
// after a later frame began (the base may run the later BeginBand first) draws as it was set up.
struct RLEDecompressRecord {
    RLEGlobals* globals;
    UInt8* dstBase;
    int32_t dstRowBytes;
    int32_t lineCount;
    UInt16 flags;
    int16_t dstIndex;
    int32_t startLine;
    Rect dstRect;
    UInt16 unitCode;
    int32_t bitsPerLine;
    int32_t bandTop;
    int32_t bandBottom;
    PixMapPtr maskBits;
    int32_t* conditionFlags;
    int16_t rawDepth;
    const UInt8* lineData;  // first coded line; null when loading or for a later band
    int32_t budget;         // bytes that may be read from lineData
    UInt8 scheduled;
    // Ours.
    RLEDecompressProc proc;
    RLERunMask* runMask;  // held while the frame is queued
    int32_t width;
    int32_t unitsPerLine;
    int32_t bandHeight;
    int32_t imageHeight;
    int32_t codedStart;  // the frame's start line in the image
    UInt8 makeMask;      // the caller asked for the changed-pixel mask in maskBits
};
