// Output conversion of the JPEG decoder: one converter per image turns each MCU's inverse-
// DCT samples into destination pixels (colour conversion, chroma replication, range mapping,
// gamma and clamping in one pass), chosen by GetConversionRoutine.
//
// Samples are signed 16-bit values, 32 times the level, centred on zero (levels -128..127
// arrive as -4096..4064; overshoot is allowed). Every output byte goes through a 1280-entry
// table indexed by the sample shifted right by 4 (twice the level resolution), which halves
// it, adds 128, clamps and corrects gamma; indexes beyond a table's ends take its end value.
//
// Two block layouts, chosen together with the inverse DCT:
//  - separate: each 8x8 block 64 samples in raster order, a component's blocks one after
//    another (2x1: left, right; 2x2: top-left, top-right, bottom-left, bottom-right);
//  - 4:2:0 (three components sampled 2x2, 1x1, 1x1): luma as one 16x16 raster, then a 16x8
//    raster with Cb in columns 0-7 and Cr in 8-15; component 0 points at the first,
//    component 1 at the second.
#pragma once

#include <array>

#include "codecs/jpeg/jpeg_idct.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"

struct JPEGDGlobals;
struct ConversionTables;

// Up to four components, in frame order (Y/grey/R, Cb/G, Cr/B, alpha/K).
struct ComponentBlocks {
    const SInt16* component[4];
};

// (top-left pixel of the MCU, its samples, destination row bytes, tables)
using JPEGConverterProc = void (*)(UInt8* destination, const ComponentBlocks* blocks, SInt32 rowBytes,
                                   const ConversionTables* tables);

// What the converters read, in this order.
struct ConversionTables {
    const SInt16* colourDifference;    // centre of sJPEGyuvrgbTables (entry 256 of the first sub-table)
    const UInt8* unsignedClamp;        // entry 640 of pinTableUnsigned
    const UInt8* fullRange;            // centre of the derived table (kind 1)
    const UInt8* videoChroma;          // entry 641 of pinTableITU601Chroma
    const UInt8* videoLuma;            // centre of the derived table (kinds 2 and 3)
    const UInt8* videoLuma2;           // a second copy of videoLuma
    JPEGConverterProc innerConverter;  // of the upsampling path
    SInt16 componentCount;
    SInt16 mcuSampling;               // largest horizontal factor in the high nibble, vertical in the low
    SInt16 bytesPerPixel;             // of the upsampling path
    UInt8 sampling[5];                // per component
    JPEGConverterProc vectorRoutine;  // of the unaligned-destination wrappers
    SInt16 vectorRows;
};

// Static tables, indexed through pointers to their centres.
// pinTableUnsigned: k in -640..639 (entry 640 + k) is clamp((k + 257) >> 1, 0, 255).
extern const std::array<UInt8, 1280> pinTableUnsigned;
// pinTableITU601Chroma: k in -641..638 (entry 641 + k), full-range chroma mapped to 16..240
// around 128.
extern const std::array<UInt8, 1280> pinTableITU601Chroma;
// Four sub-tables of 512 entries one after another, each centred on its entry 256 and
// indexed by a chroma level m in -256..255: 32 m times the coefficient of Cb to G, Cr to G,
// Cb to B and Cr to R, to the nearest integer.
extern const std::array<SInt16, 4 * 512> sJPEGyuvrgbTables;

// The table form's chroma terms for every 16-bit chroma sample C, indexed by its level
// (C + 16) >> 5 (-1024..1024) through entry kJPEGChromaTermsCentre, the level clamped to
// -256..255 as the table form clamps it: for Cb the terms to G and B, for Cr those to G and
// R, the entries of sJPEGyuvrgbTables. The 4:2:0 RGB converters look chroma up here, with
// neither the clamp nor a separate index per sub-table.
struct JPEGChromaTerms {
    SInt16 green, other;
};
inline constexpr int kJPEGChromaTermsCentre = 1024;
inline constexpr int kJPEGChromaTermsSize = 2 * kJPEGChromaTermsCentre + 1;
extern const std::array<JPEGChromaTerms, kJPEGChromaTermsSize> sJPEGCbTerms;
extern const std::array<JPEGChromaTerms, kJPEGChromaTermsSize> sJPEGCrTerms;

inline constexpr int kJPEGPinLow = -640;
inline constexpr int kJPEGPinHigh = 639;
// The record's derived table is stored with its end values repeated on both sides, so that
// its pointer may be indexed from -kJPEGDerivedReach to kJPEGDerivedReach - 1 with the same
// results as the clamped index: far enough for the sum of any 16-bit sample and any chroma
// term of the colour equations (shifted right by 4), which the 4:2:0 RGB converters look up
// without end checks.
inline constexpr int kJPEGDerivedReach = 6144;
inline constexpr int kJPEGDerivedTableSize = 2 * kJPEGDerivedReach;
inline constexpr int kJPEGChromaPinLow = -641;
inline constexpr int kJPEGChromaPinHigh = 638;

// Colour spaces of the selector (0: the component count decides).
inline constexpr OSType kJPEGColourRGB24 = 24;
inline constexpr OSType kJPEGColourCMYK = FourCC("cmyk");  // four components as they are stored

// Bytes per pixel of a destination format as the converters write it.
int DestinationBytesPerPixel(OSType destination);

// Chooses the converter (and the inverse DCT, stored in the record) for one image. On any
// failure *converter is DoNothing and neither the IDCT choice nor the tables change.
// Statuses: kErrCodecBadColorSpace, kErrParam, kErrMemFull (a table-form converter asked
// for without the table flag).
VYStatus GetConversionRoutine(JPEGDGlobals* g, JPEGConverterProc* converter, ConversionTables* conversionTables,
                           UInt8* destinationBase, SInt32 rowBytes, int componentCount, const UInt8* sampling,
                           OSType colourSpace, OSType destination, UInt32 tableFlag, Fixed scale);

// Builds the gamma table and the derived table for `kind` (1 full range, 2 video, 3 video
// with black at 0 and at most 239) and points the tables at them.
void UpdatePinAndGammaTables(JPEGDGlobals* g, int kind);

// The converter to use for this destination: its vector twin, a wrapper of the twin for a
// destination whose address or row bytes is not a multiple of 16, or the converter itself.
JPEGConverterProc AccelerateConversionRoutine(JPEGDGlobals* g, JPEGConverterProc converter,
                                              UInt8* destinationBase, SInt32 rowBytes);

void DoNothing(UInt8* destination, const ComponentBlocks* blocks, SInt32 rowBytes, const ConversionTables* t);

// The upsampling path for MCUs sampled above 1x1: each 8x8 position of the MCU is given to
// the inner converter with every component brought to that position's resolution.
void UpsampleThenContinue(UInt8* destination, const ComponentBlocks* blocks, SInt32 rowBytes,
                          const ConversionTables* t);
// The 8x8 block of one component for position (h, v): the current block itself, or the
// part of it that covers the position scaled up into `out`. Advances *block as needed.
const SInt16* FilterBlock(int key, SInt16* out, const SInt16** block, int h, int v, int hLast, int vLast);

// Unaligned-destination wrappers: run tables->vectorRoutine on an aligned area whose rows
// are exactly 16, 32 or 64 bytes, then copy its tables->vectorRows rows out.
void vec_Misaligned16BytesWide(UInt8* destination, const ComponentBlocks* blocks, SInt32 rowBytes,
                               const ConversionTables* t);
void vec_Misaligned32BytesWide(UInt8* destination, const ComponentBlocks* blocks, SInt32 rowBytes,
                               const ConversionTables* t);
void vec_Misaligned64BytesWide(UInt8* destination, const ComponentBlocks* blocks, SInt32 rowBytes,
                               const ConversionTables* t);
