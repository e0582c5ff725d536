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
// reference indices.
bool QualifiesForZeroMvRun(const MacroBlock* mb, uint8_t* pair);

}  // namespace h264
