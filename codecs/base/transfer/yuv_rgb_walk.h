// The inner run of the unscaled-width converters into 32-bit ARGB: whole blocks of four two-pixel groups
// (eight pixels) walking the source row, for as long as the dither position stays eight bytes below its
// restart limit (so that no restart falls inside a block). The versions, chosen once
// per process, each giving exactly the bytes of the converters' own per-group steps: plain, AVX2 with table
// gathers, and AVX-512 with byte and word permutes (sixty-four pixels at a time) where the pin table
// reduces to 256 entries.
#pragma once

#include <cstdint>

#include "codecs/common/cpu_features.h"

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
    // The pin table as 256 entries from index pinLow on, when every index the walk can form reads as
    // pinSpan[clamp(index - pinLow, 0, 255)] (YUVWalkPinSpan); else null. The byte-permute walk needs it.
    const uint8_t* pinSpan;
    int32_t pinLow;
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

// Whether every pin index a walk over these chroma tables (at unsigned chroma 0, or moved for signed
// chroma) and the dither bytes in [dither, limit) can form (a luma sample 0..255, a dither byte and a
// chroma contribution) reads as span[clamp(index - *low, 0, 255)]; when it does, fills span (256 bytes)
// and *low. Reads only pin entries such indices can reach.
bool YUVWalkPinSpan(const uint8_t* pin, const int16_t* cbToBlue, const int16_t* cbToGreen,
                    const int16_t* crToRed, const int16_t* crToGreen, bool signedChroma,
                    const uint8_t* dither, const uint8_t* limit, uint8_t* span, int32_t* low);
