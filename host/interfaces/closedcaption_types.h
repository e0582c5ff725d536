// Records and constants shared by closed-caption decoders ('tdig') and the channels that poll them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/types.h"

inline constexpr OSType kClosedCaptionDecoderType = FourCC("tdig");

// Caption state bits, as ClosedCaptionIdle stores them.
inline constexpr UInt32 kVYCaptionNewContent = 0x1;
inline constexpr UInt32 kVYCaptionRowChanged = 0x2;
inline constexpr UInt32 kVYCaptionErase = 0x4;
inline constexpr UInt32 kVYCaptionRollUp2 = 0x10;
inline constexpr UInt32 kVYCaptionRollUp3 = 0x20;
inline constexpr UInt32 kVYCaptionRollUp4 = 0x40;
inline constexpr UInt32 kVYCaptionRollUpMask = kVYCaptionRollUp2 | kVYCaptionRollUp3 | kVYCaptionRollUp4;
inline constexpr UInt32 kVYCaptionFinishedText = 0x200;

inline constexpr int kVYCaptionRows = 4;
inline constexpr int kVYCaptionRowCells = 32;
// The most finished text a decoder writes in one ClosedCaptionGetText.
inline constexpr SInt32 kVYCaptionTextMax = 512;

// The caption screen a decoder fills: four rows of 33 bytes, top row first, whose byte 0 is the
// decoder's own and bytes 1-32 the row's character cells (0 = empty cell); bytes 132-399 are the
// decoder's; byte 400 is the current row (0-3) of the roll-up presentations.
struct CaptionScreen {
    uint8_t rows[kVYCaptionRows][kVYCaptionRowCells + 1];
    uint8_t decoderPrivate[268];
    uint8_t currentRow;
    uint8_t pad;
};
static_assert(offsetof(CaptionScreen, decoderPrivate) == 132);
static_assert(offsetof(CaptionScreen, currentRow) == 400);
