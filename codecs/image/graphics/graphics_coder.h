// The graphics coding engine: block rows of an 8-bit picture into graphics codes (graphics_format.h).
//
// The engine walks each block row once, left to right, keeping one pending run (a code under construction
// the next block may join). Each block is decided in a fixed order: unchanged since the previous frame
// (skip), equal to the block to its left or part of a repeated pair (repeat), one colour, two, four or eight
// colours, or sixteen. A block that cannot join the pending run closes it, and the closed run is written
// with its colour set looked up in, or added to, the matching cache. The coding is lossless.
//
// The compressor's caches mirror what a reader's caches hold. A four- or eight-colour entry remembers where
// its colour bytes were written (its back-reference) while that output is still in the compressor's buffer,
// so that a later run needing one more colour can fill an unused place of the set there.
#pragma once

#include <cstdint>

#include "host/core/types.h"

// The pending run's kinds.
enum SMCRunState : int16_t {
    kSMCRunSkip = 0,
    kSMCRunRepeat1 = 1,
    kSMCRunRepeat2 = 2,
    kSMCRunOneColour = 3,
    kSMCRunTwoColours = 4,
    kSMCRunFourColours = 5,
    kSMCRunEightColours = 6,
    kSMCRunSixteenColours = 7,
    kSMCRunNone = 8,
};

// One entry of the compressor's four- and eight-colour caches.
template <int N>
struct SMCCacheEntry {
    UInt8* backReference;  // where the set's N colour bytes lie in the output, or null
    int32_t colours;       // places in use, 1 to N
    UInt8 colour[N];
};
using SMCFourColourEntry = SMCCacheEntry<4>;
using SMCEightColourEntry = SMCCacheEntry<8>;

// The coding engine's fields of the instance record.
struct SMCCoderState {
    const UInt8* sourcePosition = nullptr;    // top-left pixel of the next block to read
    const UInt8* previousPosition = nullptr;  // the same block of the previous frame; null without one
    UInt8* outputPosition = nullptr;          // next byte of code output
    int32_t sourceRowBytes = 0;
    int32_t previousRowBytes = 0;
    UInt16 blocksAcross = 0;
    UInt32 rightEdgeMask = 0;  // 0, or the top (width mod 4) bytes set: the last block's pixels in the image
    UInt16 blockRows = 0;      // block rows to code in this call
    UInt16 lastRows = 0;       // lines of the call's last block row inside the image (1-3), or 0 when whole
    bool cutRow = false;       // coding a last block row with last rows not 0
    UInt32 headerFlags = 0;    // the frame header's flag bits, cleared as blocks are skipped or repeated
    UInt32 skippedBlocks = 0;  // blocks of the frame coded as skipped
    int16_t runState = kSMCRunNone;
    int16_t runCount = -1;  // blocks (for a two-block repeat: pairs) in the pending run, minus 1
    UInt8 runColours[8] = {};
    int16_t runColourCount = 0;
    const UInt8* runStart = nullptr;  // source position of the run's first block (two to eight colours)
    const UInt8* runBlock = nullptr;  // the run's one block, when it is a row's last block past the edge
    UInt8* sixteenCodeByte = nullptr;  // output byte kept for the code of the pending sixteen-colour run
    UInt8 blockColours[16] = {};       // distinct values of the current block, in order of first appearance
    int16_t blockColourCount = 0;
    UInt8 blocks[4][16] = {};          // the block buffers; which is which is below
    UInt8 current = 0, previous = 1, twoLeft = 2, spare = 3;  // indices into blocks
    const UInt8* currentSource = nullptr;  // source position of the current block
    Handle twoColourCache = nullptr;       // 256 pairs
    Handle fourColourCache = nullptr;      // 256 SMCFourColourEntry
    Handle eightColourCache = nullptr;     // 256 SMCEightColourEntry
    UInt32 twoColourSlots = 0;             // sets added to each cache since the frame began (not wrapped)
    UInt32 fourColourSlots = 0;
    UInt32 eightColourSlots = 0;
};

// Codes `blockRows` block rows from the source (and previous) position, appending codes at the output
// position. On return the source and previous positions stand at the start of the block row after the last
// one coded, the output position after the last code and the run state is none.
void SMCCompress8(SMCCoderState* state);
// Writes the pending run and starts an empty one from the current block (the caller sets its state).
void ChangeState(SMCCoderState* state);
// The run's set in the matching cache: its slot, or -1 after adding it.
int CCacheSearch2(SMCCoderState* state);
int CCacheSearch4(SMCCoderState* state);
int CCacheSearch8(SMCCoderState* state);
// Adds the block's colours missing from the run's: 0 (the run's colour count as it was) when more than
// `limit` colours would be needed, else 1.
int MergeColors(SMCCoderState* state, int limit);
// Makes whichever cache is missing; the memory manager's status on failure.
VYStatus OpenCCaches(SMCCoderState* state);
void ResetCCaches(SMCCoderState* state);          // the slot counters to 0
void ResetCCachesCopyback(SMCCoderState* state);  // every back-reference to none
void CloseCCaches(SMCCoderState* state);
