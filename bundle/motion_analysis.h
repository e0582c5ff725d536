// What the bundle offers its tools of the H.264 encoder's motion analysis: frames given in turn
// as '2vuy' rows, each analysed against the one before it as the precompressor does (the coarse
// 16x16 analysis of list 0, lambda 0), with the picture's statistics and, when asked, every
// macroblock's coarse result; and the precompressor's picture analyses of each frame: texture
// statistics, flatness, macroblock classes at a QP, the correlation with the frame before, and
// the masking strength and motion hint over a window of frames.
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
    // The picture analyses (every frame, the first too).
    UInt32 averageTexture = 0;
    UInt16 frameActivity = 0, spatialComplexity = 0;
    UInt16 motionMeasure = 0;         // avgMbSad as 16 bits; 0 for the first frame
    UInt32 flatMacroblocks = 0;       // flat as the fast mode decision tests it at the analyser's QP
    bool haveCorrelation = false;     // false for the first frame
    double correlation = 0;           // of the luma with the frame before
    UInt32 classes[7] = {0, 0, 0, 0, 0, 0, 0};  // by class, in kVistrelMbClassValues order
};

// The macroblock classes of the 8x8-variance classification, in the order the counts keep them:
// flat, horizontal, vertical, other texture, ordinary, high variance, textured.
inline constexpr uint8_t kVistrelMbClassValues[7] = {0, 1, 2, 3, 5, 15, 50};

// An analyser of frames of width x height (1 .. 8192 each) searched over searchRange whole samples
// (1 .. 64). kErrParam for a size or range outside; kErrMemFull.
VYStatus VistrelMotionAnalyserNew(int width, int height, UInt32 searchRange, VistrelMotionAnalyser** analyser);
void VistrelMotionAnalyserDispose(VistrelMotionAnalyser* analyser);
// The QP of the classification and the flat test (0 .. 51; 26 until set). kErrParam outside.
VYStatus VistrelMotionAnalyserSetQp(VistrelMotionAnalyser* analyser, UInt32 qp);
// The masking strength and motion hint of a frame of the given spatial complexity from the motion
// measures of a window of frames: measures[olderCount] is the frame's own, the older ones before
// it, newerCount newer ones after (no scene cuts). kErrParam for a null output.
VYStatus VistrelMaskingStrength(UInt16 spatialComplexity, const UInt16* measures, UInt32 olderCount,
                                UInt32 newerCount, UInt16* maskingStrength, UInt16* motionHint);
// The next frame: rowBytes apart, at least 2 x width bytes each (pairs of pixels, Cb Y Cr Y). The
// frame is analysed against the one given before it; mbs (may be null) receives its macroblocks in
// raster order. kErrParam for a null frame or rows too short.
VYStatus VistrelMotionAnalyseFrame(VistrelMotionAnalyser* analyser, const uint8_t* twoVuy, size_t rowBytes,
                                   VistrelMotionFrame* frame, std::vector<VistrelMotionMacroblock>* mbs);

// The H.264 decode-complexity model of a track's pictures as the library's decoder decodes them:
// made from the track's 'avcC' record, given its samples in decode order; each picture's decode
// time is the model's estimate from the decoder's statistics of it, in microseconds.
struct VistrelH264DecodeModel;

// kErrParam for a null pointer; kErrCodecBadData for an 'avcC' that does not hold a parameter set
// the decoder takes; kErrMemFull.
VYStatus VistrelH264DecodeModelNew(const uint8_t* avcC, size_t size, VistrelH264DecodeModel** model);
void VistrelH264DecodeModelDispose(VistrelH264DecodeModel* model);
// The next sample (length-prefixed NAL units as the 'avcC' says) and its picture's estimate and
// slice type. The decoder's status for a sample it cannot decode (the estimate is then 0).
VYStatus VistrelH264DecodeModelPush(VistrelH264DecodeModel* model, const uint8_t* sample, size_t size,
                                    UInt32* decodeTimeUs, UInt8* sliceType);
