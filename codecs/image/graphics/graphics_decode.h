// The graphics decoding procedures: one per destination form and scale, each with the skipping procedure of
// its family, all made from one template (graphics_decode.cpp).
//
// A procedure decodes `blockRows` block rows from the data position into the destination position and
// keeps the three colour caches in its destination's own form, so that cached sets need no conversion:
//   8-bit (plain and remapped)  the source value (doubled output: the value twice, 16 bits)
//   16-bit big-endian 5-5-5     P0 of the colour's lookup entry (doubled: P0 twice, 32 bits)
//   32-bit ARGB                 the pixel with alpha 0xFF
// The destination must hold whole blocks (a multiple of 4 pixels both ways, 8 at double size); the
// decompressor draws partial blocks through a staging area of its own.
//
// The codes of a block row normally cover exactly its blocks. Some writers let a code run past a row's last
// block (a skip or one-colour run, a colour set's blocks); its remaining blocks then begin the next block
// row, also in the next call or the next band (the carry below). A procedure stops at once, leaving both
// positions as they were and setting `stopped`, when a repeat would copy more blocks than lie to its left in
// its row (a repeat never runs on into the next row), when a block row would pass the band end, and when a
// code would read at or past `dataEnd`. The frame then shows what was drawn before the stop.
#pragma once

#include <cstdint>

#include "host/core/types.h"

inline constexpr UInt16 kSMCFlagDoubled = 0x2000;
inline constexpr UInt16 kSMCFlagRemapped = 0x4000;
inline constexpr UInt16 kSMCFlagSkipping = 0x8000;

struct SMCDecodeState;
using SMCDecodeProc = void (*)(SMCDecodeState* state);

// The decoding fields of the decompressor's instance record, which every band works on a copy of.
struct SMCDecodeState {
    SMCDecodeProc decodeProc = nullptr;  // chosen by BeginBand for the destination
    const UInt8* dataPosition = nullptr;  // next code to read
    const UInt8* dataEnd = nullptr;       // first byte past what may be read
    UInt8* destPosition = nullptr;        // first pixel of the current block row's top line
    UInt8* bandEnd = nullptr;             // first byte past the band's destination
    int32_t rowBytes = 0;
    UInt16 blocksAcross = 0;
    UInt16 blockRows = 0;
    UInt16 heightRemainder = 0;
    UInt16 flags = 0;              // kSMCFlagDoubled, kSMCFlagRemapped, kSMCFlagSkipping
    UInt8* twoColourCache = nullptr;  // 256 slots of 2 colours
    UInt8* fourColourCache = nullptr;
    UInt8* eightColourCache = nullptr;
    UInt32 twoColourSlot = 0;  // next slot of each cache, 0 to 255
    UInt32 fourColourSlot = 0;
    UInt32 eightColourSlot = 0;
    const UInt8* remapEntries = nullptr;  // 256 four-byte entries after the remap table's header
    bool stopped = false;                 // the last call stopped on bad data
    // The blocks of the last code that run on into the next block row: its operation, how many, its colour
    // or set slot, and the flags or values of those blocks.
    UInt8 carryOp = 0;
    int16_t carryBlocks = 0;
    UInt8 carryColour = 0;
    UInt8 carrySlot = 0;
    UInt8 carryBytes[15 * 16] = {};
};

// Drawing procedures.
void SMCDECOMPRESS8(SMCDecodeState* state);
void SMCDECOMPRESS8X2(SMCDecodeState* state);
void SMCDECOMPRESS8TO8(SMCDecodeState* state);
void SMCDECOMPRESS8TO8X2(SMCDecodeState* state);
void SMCDECOMPRESS8TO16BERGB(SMCDecodeState* state);
void SMCDECOMPRESS8TO16BERGBX2(SMCDecodeState* state);
void SMCDECOMPRESS8TO32AR(SMCDecodeState* state);
void SMCDECOMPRESS8TO32ARX2(SMCDecodeState* state);

// Skipping procedures: read the codes of `blockRows` block rows, store new colour sets in the family's
// cache form (the doubled form when kSMCFlagDoubled is set) and draw nothing; the destination position
// stays. They never stop on a code that crosses a block row: its blocks run on into the next row.
void SMCSkip8(SMCDecodeState* state);
void SMCSKIP8TO16BERGB(SMCDecodeState* state);
void SMCSKIP8TO32AR(SMCDecodeState* state);

// The bytes one cached colour takes in a procedure's caches (the decompressor sizes its caches by it).
int SMCCacheColourBytes(SMCDecodeProc proc);
// Destination bytes per pixel of a procedure, and its scale (1 or 2).
int SMCDestinationBytes(SMCDecodeProc proc);
int SMCScale(SMCDecodeProc proc);
// Whether a procedure reads the remap table's entries.
bool SMCUsesRemapEntries(SMCDecodeProc proc);
