// The inner run of the unscaled-width converters into 32-bit ARGB: whole blocks of four two-pixel groups
// (eight pixels) walking the source row, for as long as the dither position stays eight bytes below its
// restart limit (so that no restart falls inside a block). The versions, chosen once per process, each
// giving exactly the bytes of the converters' own per-group steps: plain (the tables), and SSE4.1 and AVX2
// on multiply-adds in registers where the tables are exactly such sums (YUVWalkFit: every matrix, range,
// saturation and tint at a gamma ratio of one). A vector version given tables that are not multiply-adds
// takes the plain steps.
#pragma once

#include <cstdint>

#include "codecs/common/cpu_features.h"

// The chroma and pin tables as arithmetic (YUVWalkFit). A chroma contribution is c * whole + ((c * fraction
// + 0x4000) >> 15) in 16 bits, whole -1, 0 or 1, c the sample less 128 (unsigned chroma) or the signed sample; the pin
// table's entry at index j is v + ((v * slope + 0x4000) >> 15) clamped to 0..255, v = j less the pin
// origin. `lift`, added to every luma sample, takes the origin off and, when every byte of the walked
// dither is the same (ditherFolded), adds that byte.
//
// A walk handed folded dither reads no dither byte, whatever its variant: every pixel takes ditherByte,
// and the record's limit only bounds how far the position moves (the converter then runs a whole row in
// one walk, and its limit lies past the dither table's end when the row is longer than what is left).
struct YUVWalkArithmetic {
    int16_t whole[4];  // blue from Cb, green from Cb, green from Cr, red from Cr
    int16_t fraction[4];
    int16_t lift;
    int16_t slope;
    bool ditherFolded;
    uint8_t ditherByte;  // every dither byte, when folded
};

struct YUVWalkRecord {
    const uint8_t* pin;  // the RGB pin table, 24 entries before index 0
    const int16_t* cbToBlue;
    const int16_t* cbToGreen;
    const int16_t* crToRed;
    const int16_t* crToGreen;
    const uint8_t* luma;  // the row's planes
    const uint8_t* cb;
    const uint8_t* cr;
    uint32_t lumaAt;  // byte offsets of the next pixel's luma and its pair's chroma
    uint32_t chromaAt;
    const uint8_t* dither;
    const uint8_t* limit;
    uint8_t* out;
    // The tables as arithmetic, when they are (YUVWalkFit); else null, and the walk reads the tables.
    const YUVWalkArithmetic* arithmetic;
};

// Runs at most `groups` groups (whole blocks of four only) and returns how many it ran, with the record's
// offsets, dither and output moved past them.
using YUVWalkProc = int32_t (*)(YUVWalkRecord* w, int32_t groups);

// One per source family: 4:1:0 (16-bit luma words), 4:2:0, packed 4:2:2 with unsigned and signed chroma.
struct YUVWalkKernels {
    YUVWalkProc k410;
    YUVWalkProc k420;
    YUVWalkProc k422Unsigned;
    YUVWalkProc k422Signed;
};

const KernelFamily<YUVWalkKernels>& YUVWalkFamily();

// Whether the four chroma tables (at unsigned chroma 0, or moved for signed chroma) and the pin table are,
// at every index a walk over the dither bytes in [dither, limit) can form, the arithmetic of
// YUVWalkArithmetic; when they are, fills *out. Reads only table entries such indices can reach.
bool YUVWalkFit(const uint8_t* pin, const int16_t* cbToBlue, const int16_t* cbToGreen, const int16_t* crToRed,
                const int16_t* crToGreen, bool signedChroma, const uint8_t* dither, const uint8_t* limit,
                YUVWalkArithmetic* out);

