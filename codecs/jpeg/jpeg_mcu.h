// The per-MCU engine under the decode drivers: getyuvMB decodes a run of MCUs and draws
// each (entropy decoding with dequantisation, restart markers, inverse DCT, output
// conversion); skipMB consumes MCUs without drawing them, keeping the DC predictors and the
// restart count in step.
#pragma once

#include "codecs/jpeg/jpeg_globals.h"

// Statuses of the block decoders.
inline constexpr int kJPEGBlockBadDC = -1;    // bad DC code, coefficient overrun or a value out of range
inline constexpr int kJPEGBlockDataEnd = -2;  // the end pattern FF D8 FF D8, or bits past the data's end
inline constexpr int kJPEGBlockBadAC = -3;
inline constexpr int kJPEGBlockLastRange = -6;     // the last coefficient does not fit 16 bits
inline constexpr int kJPEGBlockBadACIgnored = -7;  // bad AC code while skipping
inline constexpr int kJPEGMCUFailed = -1;

// Decodes `count` MCUs into destination, destination + step, ... (row pitch rowBytes).
// `unused` is not read. 0, or -1 when a block fails (the MCUs before it stay drawn). A run
// that would write past the band's end (or the staging buffer's, for a destination inside
// it) draws nothing and returns 0.
int getyuvMB(JPEGDGlobals* g, UInt8* destination, SInt32 rowBytes, SInt32 unused, SInt32 step, SInt32 count);
// Entropy-decodes `count` MCUs without drawing them. 0 or -1.
int skipMB(JPEGDGlobals* g, SInt32 count);

// Clears one block of 64 coefficients with eight 16-byte stores. The stores are volatile so
// that the compiler keeps them: a memset of the block (or these stores merged into one) is
// expanded into a string store whose start-up costs more than the clearing.
inline void JPEGClearBlock(SInt16* block) {
    using Sixteen = long long __attribute__((vector_size(16), aligned(2), may_alias));
    volatile Sixteen* p = reinterpret_cast<volatile Sixteen*>(block);
    for (int i = 0; i < 8; ++i)
        p[i] = Sixteen{};
}

// One MCU's blocks, dequantised, into `coefficients` (12 blocks of 64), with one row count
// per block and a terminating 0 in rowCounts (13 bytes). 0 or a block status above;
// kErrParam (-50) for more than five components or more than 12 blocks.
int DecodeBlocks(JPEGDGlobals* g, SInt16* coefficients, UInt8* rowCounts);
// The same decoding without keeping coefficients.
int DecodeBlocksIgnored(JPEGDGlobals* g);
int DecodeBlockIgnored(JPEGDGlobals* g, SInt16* dcPredictor, const UInt16* dcFirst, const UInt16* dcSecond,
                       int dcLookahead, int dcLeadingOnes, int dcSecondBits, const UInt16* acFirst,
                       const UInt16* acSecond, int acLookahead, int acLeadingOnes, int acSecondBits);

void reset_DC_pred(JPEGDGlobals* g);

// The restart procedure run before each MCU: with a restart interval, counts the MCU down
// and at zero reads past the restart marker and resets the DC predictors.
void JPEGRestartIfDue(JPEGDGlobals* g);
