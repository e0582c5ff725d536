// The step search of a whole macroblock: one whole-sample 16x16 vector of one list, from the
// candidate the macroblock analysis's prediction chose, over the 3x3 neighbourhood of a centre
// at a step that halves when the centre stays best, each point costed as its SAD plus the
// weighted bits of its difference from the start point.
#pragma once

#include <cstdint>

#include "codecs/h264/motion/motion_records.h"

namespace h264 {
struct Frame;
}

namespace h264::moest {

struct SearchStruct {
    int32_t bestCost;
    int32_t bestSad;
    int32_t bestMvCost;  // 0 until a point improves
    MotionVectors best;  // whole samples
    int32_t bestDirX, bestDirY;  // offset (-1, 0, 1) of the best from the centre it was found round
    MotionVectors start;         // whole samples; differences are counted from it
    MotionVectors centre;
    int32_t predCost;
    int32_t step;  // whole samples
    int32_t iterations;
    int32_t maxIterations;
    uint32_t done;
    int32_t pointIdx;        // 0 .. 8 in raster order, 4 the centre
    uint32_t visited[3][3];  // [row][column]: evaluated, or not to be
    uint32_t stride;
    int32_t frameWidth, frameHeight;
    uint32_t mbX, mbY;
    int32_t mbPixX, mbPixY;
    uint32_t partIdx;
    const Frame* refFrame;
};

// Whether a whole-sample vector may be searched: within the options' range, the block's
// top-left no more than 16 samples outside the picture.
bool MoEstSearchPointAdmissible(const MoEstOptions* opts, const SearchStruct* s, MotionVectors v);
void MoEstInitSearchStateMpeg4(const MoEstOptions* opts, const MoEstMbInfo* info, int list,
                               const MoEstMbMotionInfo* pred, SearchStruct* s);
// Evaluates point pointIdx round the centre.
void MoEstGetPredictionCostMpeg4(const MoEstOptions* opts, const MoEstMbInfo* info, SearchStruct* s);
// After a point: the next point, or at the end of a pass the next pass (the step halved when
// the centre stayed best, else centred on the best). False: the search is over.
bool MoEstAdvanceSearch(SearchStruct* s);
// The search of list from pred's single partition; res gets one 16x16 partition.
void MoEstFindMotionMb_OneFrame(const MoEstOptions* opts, const MoEstMbInfo* info, const MoEstMbMotionInfo* pred,
                                int list, MoEstMbMotionInfo* res);

}  // namespace h264::moest
