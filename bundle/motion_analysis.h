// What the bundle offers its tools of the H.264 encoder's motion analysis: frames given in turn
// as '2vuy' rows, each analysed against the one before it as the precompressor does (the coarse
// 16x16 analysis of list 0, lambda 0), with the picture's statistics and, when asked, every
// macroblock's coarse result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/core/types.h"

struct VistrelMotionAnalyser;

// The coarse modes, in the order the counts keep them.
enum : UInt32 { kVistrelMotionNone = 0, kVistrelMotionL0 = 1, kVistrelMotionL1 = 2, kVistrelMotionBi = 3 };

struct VistrelMotionMacroblock {
    UInt32 mode = kVistrelMotionNone;
    int16_t mvL0[2] = {0, 0};  // quarter samples; meaningful when list 0 is used
    int16_t mvL1[2] = {0, 0};
    UInt32 sadL0 = 0, costL0 = 0;  // the list-0 prediction's SAD, and SAD plus the vector cost
    UInt32 sadL1 = 0, costL1 = 0;
    UInt32 sadBi = 0, costBi = 0;
};

struct VistrelMotionFrame {
    bool analysed = false;  // false for the first frame: there is nothing before it
    UInt32 mbWidth = 0, mbHeight = 0;
    UInt32 frameSad = 0;  // the sum of the chosen predictions' SADs
    UInt32 avgMbSad = 0;
    UInt32 vectorSpreadL0 = 0;
    UInt32 modes[4] = {0, 0, 0, 0};  // macroblocks by coarse mode
};

// An analyser of frames of width x height (1 .. 8192 each) searched over searchRange whole samples
// (1 .. 64). kErrParam for a size or range outside; kErrMemFull.
VYStatus VistrelMotionAnalyserNew(int width, int height, UInt32 searchRange, VistrelMotionAnalyser** analyser);
void VistrelMotionAnalyserDispose(VistrelMotionAnalyser* analyser);
// The next frame: rowBytes apart, at least 2 x width bytes each (pairs of pixels, Cb Y Cr Y). The
// frame is analysed against the one given before it; mbs (may be null) receives its macroblocks in
// raster order. kErrParam for a null frame or rows too short.
VYStatus VistrelMotionAnalyseFrame(VistrelMotionAnalyser* analyser, const uint8_t* twoVuy, size_t rowBytes,
                                   VistrelMotionFrame* frame, std::vector<VistrelMotionMacroblock>* mbs);
