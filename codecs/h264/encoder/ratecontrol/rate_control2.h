// The picture-level rate controller, version 2: its state records and their initialisation.
// One QP a picture before it is coded, learnt from its size afterwards, in the manner of a
// complexity-weighted allocation over a group of pictures with virtual-buffer feedback and
// normalised spatial activity, adapted to H.264 quantisation, watching the coded picture buffer
// and scene changes. Every derived double it stores passes through Clipaccuracy.
#pragma once

#include <cstdint>

namespace h264 {

struct Frame;
struct CPB;
struct ThreadedBatch;
struct VisualActivity;

// The encoder parameters the controller copies (until the encoder's parameter record exists,
// its callers fill them directly).
struct RateControlParams2 {
    uint8_t fixedPeriods = 0;  // low delay
    int32_t lowDelayIntraMode = 0;
    int32_t rcGopLength = 30;
    int32_t numBPictures = 0;
    float frameRate = 30.0f;
    int32_t bitRate = 0;
    uint32_t adaptiveRateControl = 0;
    uint32_t rqRegression = 0;
    uint32_t limitQpJumps = 0;
};

struct InputParameters2 {
    int32_t initialQpI;  // 29
    int32_t initialQpP;  // 29
    int32_t width, height;  // padded to multiples of 16
    int32_t lowDelay;
    int32_t lowDelayIntraMode;  // read by version 1 only
    int32_t gopLength;
    int32_t numB;
    int32_t initialQpB;  // 30
    float frameRate;
    int32_t bitRate;
    int32_t maxQpStep;  // 2
    uint8_t adaptive;
    uint8_t rqRegression;  // read by version 1 only
    uint8_t limitQpJumps;
};

struct ImageParameters2 {
    int32_t mbCount;
    int32_t pictureType;  // 0 I, 1 P, 2 B: set by the frame pipeline before each call
    int32_t qp;           // the controller's result
    int32_t width, height;
    int32_t sceneChange;
};

struct StatParameters2 {
    int32_t bits;
    int32_t unused;  // stays 0
};

struct Rate2 {
    int32_t picturesAfterIntra;
    int32_t anchorSpacing;
    double kp, kb;  // the P and B weights of the allocation
    int64_t minTarget;
    int64_t targetI, targetP, targetB;
    double complexityI, complexityP, complexityB;  // bits x relative quantiser step
    double remainingBits;  // of the current group of pictures
    double reaction;
    double bufferI, bufferP, bufferB;  // virtual buffer fullness, bits
    double activitySum;                // of the last analysed picture
    float var8x8[4];                   // the activity measure's scratch
    int32_t minQp;
    int32_t maxQpStep;
    int32_t motionHintSmoothed;  // -1: not yet set
    double scaleI, scaleP;
    float refQpReciprocal[4];  // 1 / QP of the last four P pictures, oldest first
    uint32_t countP, countB;
    double avgNormActivity;
    int64_t lastBitsI, lastBitsP, lastBitsB;
    int32_t lastQpI, lastQpP, lastQpB;
    double cifUnits;  // picture size in units of 396 macroblocks
    int32_t var4x4[16];
    double avgMinVar4x4;
    double intraBudgetSeconds;
    int32_t intraBudgetFrames;
    int32_t rateChanged;
    int32_t codedInGop;
    int32_t gopBudget, pictureBudget;
    int64_t budgetDeviation;
    int32_t complexityQpOffset;  // -3 .. 5, from the motion hint
    int32_t avgNonIntraBits;
    double avgPQp;
    uint32_t picturesSinceIntra;
};

struct RcGlobal2 {
    int32_t firstIntra, firstP, firstB;
    int32_t afterIntra;
    int32_t intraQp;
    int32_t lastPQp;
    double minTarget;
    int32_t remainingI, remainingP, remainingB;
    double kp, kb;
    double bitRate, frameRate;
    int32_t pendingGopLength;  // 30
    double pictureBitRate, pictureFrameRate;  // the current picture's, set before every call
};

struct RateControllerInfo2 {
    int64_t lastPictureBits;  // set by the frame pipeline before the updates
    double lastPictureQp;
    double codedQp;
    InputParameters2 input;
    ImageParameters2 image;
    StatParameters2 stats;
    Rate2 rate;
    RcGlobal2 global;
};

void RateControllerInfoInit2(RateControllerInfo2* info);
// The parameter sets are not read; width and height come padded to multiples of 16.
void InitInputImgPars2(const void* sps, const void* pps, int32_t width, int32_t height,
                       const RateControlParams2& params, InputParameters2* input, ImageParameters2* image);
// intraQpRatio is version 1's.
void InitRate2(const InputParameters2* input, const ImageParameters2* image, Rate2* rate, int32_t intraBudgetFrames,
               float intraQpRatio);
void InitRcGlobal2(RcGlobal2* global);

// After a picture of `bits` bits at image->qp (the qp argument is replaced by it; *qpOut takes
// it): the last-picture memory of its type (scene changes as I), the complexity of its type, the
// remaining bits of the plan, the running size of P and B pictures. picture and cpb are not read.
void CompAvgQntBrate2(ImageParameters2* image, Rate2* rate, double qp, double* qpOut, int64_t bits, RcGlobal2* global,
                      const Frame* picture, const CPB* cpb);
// The counters after a picture: the budget deviation, the statistics, the P and B counts.
void UpdatePicCtrs2(const InputParameters2* input, ImageParameters2* image, StatParameters2* stats, Rate2* rate,
                    int32_t bits, RcGlobal2* global);

// The spatial activity of the source luma (rows stride apart), macroblock by macroblock, reduced
// to the mean normalised activity against the previous picture and the mean of each macroblock's
// smallest 4x4 variance. picture and pool are not used.
void ComputeActivityMeasuresPerPict(const InputParameters2* input, ImageParameters2* image, Rate2* rate,
                                    const uint8_t* luma, const Frame* picture, int32_t stride, ThreadedBatch* pool);
// The four 8x8 and sixteen 4x4 variances of the macroblock at luma + rowOffset rows +
// columnOffset into rate->var8x8 and rate->var4x4 (called with offsets 0 and n 8).
void pixvars_pic2(const uint8_t* luma, int32_t stride, int32_t rowOffset, int32_t columnOffset, int32_t n, Rate2* rate,
                  int32_t mb, const VisualActivity* activity);
// The variance of the n x n block at (row, column) of a 16x16 block (rows 16 bytes apart) into
// rate->var4x4[k]; a step other than 1 takes every step-th row (field lines). A block that would
// reach outside the 16x16 block leaves the entry as it is.
void get_vars2(const uint8_t* block, int32_t k, int32_t row, int32_t column, int32_t n, Rate2* rate, int32_t step);

}  // namespace h264
