// The picture-level rate controller, version 1: the family's older member, without the coded
// picture buffer or the scene-change restart of the plan, with a low-delay buffer model that adds
// QP penalties and an optional regression model for P pictures. It is stated by its differences
// from version 2 (rate_control2.h), whose activity measure and quantiser search it shares.
#pragma once

#include <cstdint>

#include "codecs/h264/encoder/ratecontrol/rate_control2.h"

namespace h264 {

using InputParameters = InputParameters2;
using StatParameters = StatParameters2;

struct img_par {
    int32_t mbCount;
    int32_t pictureType;  // 0 I, 1 P, 2 B
    int32_t qp;
    int32_t width, height;
};

// Version 1's rate record: the version-2 fields it shares (its scaleI, scaleP, avgPQp and
// budgetDeviation unused: version 1 takes the absolute virtual-buffer form for every type) and
// its own.
struct _rate {
    Rate2 common;
    uint8_t sceneChange;  // the picture's own flag
    double bufferIFloor, bufferPFloor;  // the initial bufferI and bufferP
    double gopCarry;  // bits of earlier plans not yet handed out
    float intraQpRatio;
    // The low-delay buffers, kbit.
    float delayCapacityTarget, delayCapacityRate;
    float delayLevelTarget, delayLevelRate;
    float lastIntraBitsF, lastPBitsF;
    double lastTargetP;
    float pBitsHistory[4];  // the last four P pictures' sizes, oldest first
    uint32_t countI;
    int32_t offsetInEffect;  // the motion-hint offset added to the last P picture
};

struct _rcglobal {
    RcGlobal2 common;
    int32_t lastQp;  // of the last picture of any type
    int32_t lastBQp;
};

struct RateControllerInfo {
    int64_t lastPictureBits;
    double lastPictureQp;
    double codedQp;
    InputParameters input;
    img_par image;
    StatParameters stats;
    _rate rate;
    _rcglobal global;
};

void RateControllerInfoInit(RateControllerInfo* info);
void InitInputImgPars(const void* sps, const void* pps, int32_t width, int32_t height, const RateControlParams2& params,
                      InputParameters* input, img_par* image);
void InitRate(const InputParameters* input, const img_par* image, _rate* rate, int32_t intraBudgetFrames,
              float intraQpRatio);
void InitRcGlobal(_rcglobal* global);

// Before a picture: the rates, the motion-hint offset, the plan (at I pictures) and the targets,
// the activity, then the type's decision into image->qp. picture gives the ordinal, the scene
// flag, the field flag and the motion hint; earliest may be null.
void RateandQualityController(InputParameters* input, img_par* image, const uint8_t* luma, int32_t stride, _rate* rate,
                              _rcglobal* global, ThreadedBatch* pool, const Frame* picture, const Frame* earliest);
void I_FrameRc(const InputParameters* input, _rate* rate, _rcglobal* global, int32_t sceneChange, int32_t* qpOut);
void P_FrameRc(const InputParameters* input, _rate* rate, _rcglobal* global, int32_t sceneChange, int32_t* qpOut);
void B_FrameRc(const InputParameters* input, _rate* rate, _rcglobal* global, int32_t sceneChange, int32_t* qpOut);

// After a picture.
void CompAvgQntBrate(img_par* image, _rate* rate, double qp, double* qpOut, int64_t bits, _rcglobal* global);
void UpdatePicCtrs(const InputParameters* input, img_par* image, StatParameters* stats, _rate* rate, int32_t bits,
                   _rcglobal* global);

// The motion-hint offset of version 1 (-3 .. 5): no buffer term and no square root.
int32_t MotionHintQpOffset1(int64_t hint, int64_t smoothed, uint32_t avgNonIntraBits, uint32_t pictureBudget);

inline void DEBUG_RcDump(const char*, ...) {}

}  // namespace h264
