// The graphics codec's instance record, which the decompressor and the compressor share (each uses its own
// fields), and the decompressor's per-frame record.
#pragma once

#include <cstdint>

#include "codecs/image/graphics/graphics_coder.h"
#include "codecs/image/graphics/graphics_decode.h"
#include "host/components/components.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"

struct SMCGlobals {
    ComponentInstance self = nullptr;
    ComponentInstance base = nullptr;  // the image codec base (decompressor only)

    // ---- Decompressor ----
    Handle twoColourCache = nullptr;  // 256 slots of 2, 4 and 8 colours in the procedure's form
    Handle fourColourCache = nullptr;
    Handle eightColourCache = nullptr;
    int16_t cachePixelSize = 0;  // bits of one cached colour the caches were made for; 0 = none
    bool cachesLocked = false;   // the three handles are locked and their addresses held in `decode`
    RemapTableHandle remapTable = nullptr;
    bool remapTableLocked = false;
    CTabHandle colorTable = nullptr;  // the image description's colour table
    UInt32 frameHeader = 0;           // of the frame being decoded
    UInt16 flags = 0;                 // kSMCFlagDoubled, kSMCFlagRemapped
    SMCDecodeState decode;            // the decoding fields every band works on a copy of
    GDHandle remapDevice = nullptr;   // a device of the destination's depth, for 16- and 32-bit lookups
    Handle staging = nullptr;         // whole blocks of a band whose destination ends inside a block
    // Where the frame whose first band began last lies, and the frame it is (later bands go on from
    // where the frame's previous band stopped drawing).
    const UInt8* frameEnd = nullptr;
    UInt32 frameSerial = 0;
    UInt32 drawnSerial = 0;             // the frame of the last band drawn
    const UInt8* drawnEnd = nullptr;    // where its drawing stopped; null after a stop

    // ---- Compressor ----
    int32_t bytesSoFar = 0;  // bytes of the current frame handed over or placed so far, header included
    SMCCoderState coder;     // the coding engine's fields
};

// What the image codec base keeps for every queued frame and hands to BeginBand and DrawBand.
struct SMCDecompressRecord {
    UInt16 blocksAcross;
    UInt16 blockRows;
    UInt16 heightRemainder;
    UInt16 flags;                // the instance's flags word
    int16_t firstBandStartLine;  // the start line of a frame's first band, else 0
    UInt8 resetCaches;           // the frame header has bit 31 or 30 set
    UInt8 continues;             // a later band of its frame
    // Ours, so that a frame drawn after a later frame began still draws as it was set up.
    SMCDecodeProc decodeProc;
    int16_t cachePixelSize;  // of the caches the procedure was chosen for
    int32_t startLine;       // of the band, in source lines
    int32_t lines;           // of the band, in source lines
    int32_t width;           // of the image
    const UInt8* dataEnd;    // the read limit without a data-loading procedure
    UInt32 serial;           // the frame the band belongs to
};
