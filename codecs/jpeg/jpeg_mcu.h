// The per-MCU engine under the decode drivers: getyuvMB decodes a run of MCUs and draws
// each (entropy decoding with dequantisation, restart markers, inverse DCT, output
// conversion); skipMB consumes MCUs without drawing them, keeping the DC predictors and the
// restart count in step.
#pragma once

#include <cstring>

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

// value * multiplier, rounded off by the table's shift; false when it does not fit 16 bits.
inline bool JPEGDequantise(SInt32 value, UInt32 multiplier, int shift, SInt16* out) {
    SInt64 v = static_cast<SInt64>(value) * multiplier;
    if (shift > 0) {
        v = (v + (SInt64{1} << (shift - 1))) >> shift;
    } else if (shift < 0) {
        if (shift < -16) return value == 0 ? (*out = 0, true) : false;
        v *= SInt64{1} << -shift;
    }
    if (v < -32768 || v > 32767) return false;
    *out = static_cast<SInt16>(v);
    return true;
}

// A component's table with its shift taken apart once: for the usual right shift of 1 to 62,
// one multiply, add and shift per value; other shifts go through JPEGDequantise.
struct JPEGDequantiser {
    const UInt8* multipliers;  // the table's entries, addressed by byte offset
    int shift;
    SInt64 round;
    bool plainShift;

    explicit JPEGDequantiser(const JPEGQuantTable* qt)
        : multipliers(reinterpret_cast<const UInt8*>(qt->entries)),
          shift(static_cast<SInt16>(qt->shift)),
          round(shift > 0 && shift < 63 ? SInt64{1} << (shift - 1) : 0),
          plainShift(shift > 0 && shift < 63) {}

    // The value at natural byte offset `at` of `block`; false when it does not fit 16 bits.
    bool Put(SInt32 value, int at, SInt16* block) const {
        UInt16 multiplier;
        std::memcpy(&multiplier, multipliers + at, sizeof multiplier);
        SInt16* out = reinterpret_cast<SInt16*>(reinterpret_cast<UInt8*>(block) + at);
        if (__builtin_expect(!plainShift, 0)) return JPEGDequantise(value, multiplier, shift, out);
        const SInt64 v = (static_cast<SInt64>(value) * multiplier + round) >> shift;
        if (static_cast<UInt64>(v + 32768) > 65535) return false;
        *out = static_cast<SInt16>(v);
        return true;
    }
};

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
