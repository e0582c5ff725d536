// Runs of skipped macroblocks that predict with zero motion from the same references: the
// prediction is the co-located area of the reference (or the rounded average of the two
// references), so a run is rebuilt by one copy or average per row segment instead of one
// interpolation per macroblock.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/macroblock.h"

namespace h264 {

// A pending run: from start to end (column, row) in raster order, and its reference pair
// (kRefIdxNone for a list that is not used).
struct ZeroMvRun {
    bool pending;
    uint32_t start[2];
    uint32_t end[2];
    uint8_t refIdx[2];
};

// 0, or -1 for a run that cannot be rebuilt this way (no list used, a field picture, a
// start after the end, references of another geometry, a reference missing).
int MotionCompGroupOfZeroMv16x16Mbs(MacroBlock* mb, const uint32_t* start, const uint32_t* end,
                                    const uint8_t* refIdxPair);

// Whether a skipped macroblock, its motion derived, may join a run; *pair gets its
// reference indices. Inline: it is asked for every skipped macroblock.
inline bool QualifiesForZeroMvRun(const MacroBlock* mb, uint8_t* pair) {
    const MbPredInfo* p = mb->predInfo;
    if (p->weightedPredFlag != 0 || p->weightedBipredIdc != 0) return false;
    const BiPartSrcDescriptor* parts = mb->ctx != nullptr ? mb->ctx->parts : nullptr;
    if (parts == nullptr || p->interParts.numParts != 1 || parts[0].layout != kLayout16x16) return false;
    const BiPartSrcDescriptor& d = parts[0];
    if (d.refIdxL0 == kRefIdxNone && d.refIdxL1 == kRefIdxNone) return false;
    if (d.refIdxL0 != kRefIdxNone && (d.mvL0[0] != 0 || d.mvL0[1] != 0)) return false;
    if (d.refIdxL1 != kRefIdxNone && (d.mvL1[0] != 0 || d.mvL1[1] != 0)) return false;
    pair[0] = d.refIdxL0;
    pair[1] = d.refIdxL1;
    return true;
}

}  // namespace h264
