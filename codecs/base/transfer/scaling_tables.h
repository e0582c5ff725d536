// The conversion tables of the scaling codec: what its kernels add instead of computing colour. Each table
// is of a numbered kind, built from a small description of the colour settings and kept by its instance
// while the wanted description stays equal.
//
// Precision p (0 or 1) is the kernel's: p = 1 kernels index tables with the sum of a pair's two samples,
// so every range below is scaled by 2^p. Indices may carry a dither value of up to +-24, which is why
// tables reach past both ends of their range.
//
//  kind  table                         data bytes  index 0 at        entries
//   1    RGB pin                       2560        byte 1024         u8, -1024 .. (256 << p) + 1023
//   2    chroma to RGB (four)          4480        48 + 1120 k       s16, unsigned chroma -24 .. (255 << p) +
//   24 3    grey luma (white at 0)         560        byte 24           u8, -24 .. (256 << p) + 23 4 colour
//   luma (level * 2)        560        byte 24           u8 5    colour chroma (level * 8)      560 byte 24
//   u8 6    colour map                   65536        byte 0            32 x 32 x 32 entries of two indices
//   7    YUV luma                       560        byte 24           u8
//   8    YUV chroma                     512        byte 0            u8, 0 .. (256 << p) - 1
// The pin table reaches 1024 entries past both ends: the chroma contributions of the largest saturation
// (2.0) reach +-929 in precision 1, beyond the 512 a narrower table would allow.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/types.h"
#include "host/graphics/graphics.h"

enum ScalingTableKind : int32_t {
    kScalingPinTable = 1,
    kScalingChromaToRGBTables = 2,
    kScalingGreyLumaTable = 3,
    kScalingColorLumaTable = 4,
    kScalingColorChromaTable = 5,
    kScalingColorMap = 6,
    kScalingYUVLumaTable = 7,
    kScalingYUVChromaTable = 8,
};

inline constexpr size_t kPinTableIndexZero = 1024;
inline constexpr size_t kPinTableSize = 2560;
inline constexpr size_t kChromaTableStride = 1120;   // bytes of one of the four chroma-to-RGB tables
inline constexpr size_t kChromaTableIndexZero = 48;  // bytes before unsigned chroma 0
inline constexpr size_t kChromaTablesSize = 4480;
inline constexpr size_t kLumaTableIndexZero = 24;
inline constexpr size_t kLumaTableSize = 560;
inline constexpr size_t kColorMapSize = 65536;
inline constexpr size_t kYUVChromaTableSize = 512;

// The colour settings a table is built from. Which fields a kind reads (and compares):
//  1: gamma, blackLining, videoRange, sixteenBit, precision
//  2: saturation, tint, precision, bt709, fullRangeChroma
//  3, 4: gamma, blackLining, videoRange, precision
//  5: precision
//  6: device, colorTableSeed, saturation, tint, precision, bt709, videoRange (of the source), fullRangeChroma
//  7, 8: gamma (7) or saturation (8), videoRange (of the source), videoOutput, precision
struct ScalingTableDescription {
    Fixed gamma = 0;  // gamma ratio, 16.16
    Fixed saturation = 0;
    Fixed tint = 0;
    GDHandle device = nullptr;
    int32_t colorTableSeed = 0;
    uint8_t blackLining = 0;
    uint8_t videoRange = 0;   // the source is video range
    uint8_t sixteenBit = 0;   // 16-bit RGB output (5 bits per component)
    uint8_t videoOutput = 0;  // YUV output in video range (unsigned chroma)
    uint8_t precision = 0;
    uint8_t bt709 = 0;
    uint8_t fullRangeChroma = 0;  // the chroma of a full-range source (its own coefficients)
};

// One built table: its data (a locked handle), its kind and the description it was built from.
struct ScalingSharedTable {
    Handle data;
    int32_t kind;
    ScalingTableDescription description;
};

// A new table of the kind, or null when memory runs out or (kind 6) the colour map cannot be built.
ScalingSharedTable* ScalingCodecLockSharedHandle(int32_t kind, const ScalingTableDescription& description);
void ScalingCodecReleaseSharedHandle(ScalingSharedTable* table);  // null passes
// 1 when the fields the kind compares are equal, else 0 (also for a kind outside 1..8).
int EqualDescriptions(int32_t kind, const ScalingTableDescription& a, const ScalingTableDescription& b);

// The fill routines, on tables already sized. `table` points at index 0.
void S_FillInPinTableRGB_3216(uint8_t* table, Fixed gamma, bool blackLining, bool videoRange, bool sixteenBit,
                              int precision);
// Each pointer is the table's entry for chroma -(128 << p) - 24; each table holds (255 << p) + 49 entries.
// fullRange: the coefficients of full-range chroma (in units of full-range luma), else of video-range
// chroma in units of video-range luma.
void S_FillInCbCrToRGBTables_3216(int16_t* cbToBlue, int16_t* cbToGreen, int16_t* crToRed, int16_t* crToGreen,
                                  Fixed saturation, Fixed tint, int precision, bool bt709, bool fullRange = false);
