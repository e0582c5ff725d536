// The inner run of the unscaled-width converters into planar 'y420' when nothing but pinning is left of the
// conversion: every dither byte neutral (24) and the level tables pinning samples to a range and keeping
// them otherwise (luma L[v] = min(max(v, lumaLow), lumaHigh), chroma likewise), which is what the scaling
// codec builds for video-range sources and destinations at a gamma ratio and saturation of 1. Blocks of
// eight pixel pairs walk the source row: sixteen luma samples, and in the upper row of a row pair eight
// chroma samples, the floor of the mean of the two chroma rows. A plain version and vector ones (SSE2,
// AVX2), chosen once per process, each giving exactly the bytes of the converters' own per-pair
// steps.
#pragma once

#include <cstdint>

#include "codecs/common/cpu_features.h"

struct YUVPlanarWalkRecord {
    const uint8_t* luma;  // the row's luma samples (bytes; packed 4:2:2 rows every second byte)
    uint32_t lumaAt;      // byte offset of the next pair's first luma sample
    uint8_t* out;         // the next pair's luma destination
    // The block chroma of the upper row of a row pair (null cbOut: a row without chroma).
    const uint8_t* cb0;
    const uint8_t* cb2;
    const uint8_t* cr0;
    const uint8_t* cr2;
    uint32_t chromaAt;  // byte offset of the next pair's chroma samples (every fourth byte in packed rows)
    uint8_t* cbOut;
    uint8_t* crOut;
    uint8_t lumaLow, lumaHigh, chromaLow, chromaHigh;
};

// Runs whole blocks of eight pairs (in packed rows only while at least one more pair follows the block, so
// that no load reaches past what the row's own pairs hold) and returns the pairs it ran, with the record
// moved past them.
using YUVPlanarWalkProc = int32_t (*)(YUVPlanarWalkRecord* w, int32_t pairs);

// Planar 4:2:0 sources (luma and chroma one byte per sample) and packed 4:2:2 ones with unsigned chroma.
struct YUVPlanarWalkKernels {
    YUVPlanarWalkProc k420;
    YUVPlanarWalkProc k422Unsigned;
};

const KernelFamily<YUVPlanarWalkKernels>& YUVPlanarWalkFamily();
