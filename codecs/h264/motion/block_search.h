// The mode decision's search of one luma block in one reference: every whole-sample point
// within a range of each centre, then the eight half-sample and the eight quarter-sample
// points round the best, each costed by the SAD of its prediction plus the weighted bits of
// its vector difference and extraBits. The first of equal costs is kept.
//
// `CostOf` is the plain definition of a point's cost; `Search` finds the same vector and cost
// as costing every point with it in that order, but takes whole-sample blocks in place in
// the reference, leaves a point once its partial SAD shows it cannot beat the best, and skips
// the points an earlier centre's window already costed.
#pragma once

#include <cstdint>

#include "codecs/h264/inter/interpolation.h"

namespace h264 {
struct Frame;
}

namespace h264::moest {

struct BlockSearch {
    const uint8_t* srcLuma;  // the macroblock's source, 16 x 16, rows 16 bytes apart
    uint32_t mbX, mbY;
    uint32_t picWidthInMbs;
    const Frame* refFrame;
    int blkX, blkY;  // the block's place in the macroblock (samples)
    PartGeom geom;
    int16_t mvp[2];      // the vector predictor (quarter samples)
    uint32_t extraBits;  // reference index and sub-macroblock type
    double motionLambda;
    // With rowLimit set, the block's rows stay within [fullRowMin, fullRowMax] (picture rows)
    // for a whole-sample vertical component and within [subRowMin, subRowMax] for any other,
    // whose interpolation reads rows round them: points outside are not costed.
    bool rowLimit = false;
    int fullRowMin = 0, fullRowMax = 0, subRowMin = 0, subRowMax = 0;

    // The SAD of the prediction at (mvx, mvy) (quarter samples) plus motionLambda x bits.
    uint64_t CostOf(int mvx, int mvy) const;
    // Vectors stay within the level's range and put the block no further than 32 samples
    // left of the picture or 16 past its right edge.
    int ClampX(int v) const;
    static int ClampY(int v);
    // ClampY, then for whole samples within the rows allowed (the block's own rows always are).
    int ClampRowY(int v) const;
    // Whether the vertical component keeps the block within the rows allowed.
    bool RowsAllowed(int mvy) const;
    // The least cost among the whole samples within range of each centre (each rounded to a
    // whole sample; the zero vector costed first), refined to half and quarter samples. The
    // vector into (*outX, *outY); its cost returned.
    uint64_t Search(const int (*centres)[2], int nCentres, int range, int* outX, int* outY) const;
};

}  // namespace h264::moest
