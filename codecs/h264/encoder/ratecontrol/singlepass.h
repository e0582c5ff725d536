// The single-pass rate controller: the QP of each picture of a single-pass encode, from a
// model that relates a picture's complexity to the quantiser step that codes it at the
// budget (QCM), the stream's excess over its budget and the QPs of the references.
//
// Picture types are slice_type numbers: P-like 0, 3, 5, 8; I-like 2, 4, 7, 9; B 1, 6.
#pragma once

#include <cstdint>

namespace h264 {

struct Frame;

// Quantiser steps and QPs: Q(qp) = 0.85 x 2^((qp - 12) / 6), and its rounded inverse.
double RcQstepOfQp(double qp);
int RcQpOfQstep(double q);

// What the buffer-fullness figure of the model reads of a coded picture buffer: its size
// and the two levels whose difference is the room in use.
struct QcmBufferLevels {
    int64_t size;
    int64_t levelA, levelB;
};

// The Q-from-complexity model: k = bits x Q / C, averaged over the stream (K) and over the
// window since the last I picture (K2).
struct QCM {
    double averageZeroBits = 0;  // of zero-complexity pictures
    double reserved[2] = {0, 0};
    double K = 0;
    double K2 = 0;
    double lastK = 0;
    double zeroBitsSum = 0, kSum = 0, windowKSum = 0;
    double B = 0;  // bit budget per picture
    int32_t pictureCount = 0, zeroCount = 0;
    int32_t windowCount = -1;  // the window's first picture is not counted
    int32_t windowZeroCount = 0;
    int32_t overshootCount = 0;  // window pictures with K2 > 1.5 K while over budget
    double overshootRatio = 0;   // of the previous window
    int64_t N = 2147483647;      // pictures in the stream
    int32_t bufferFullness = 0;  // per cent, from the levels given to the update

    void Initialize(double budget, int64_t totalPictures);
    // The step for complexity C at relative overshoot x of the stream so far.
    double EstimateQfromC(double C, double x);
    void UpdateModel(double Q, double C, double bits, const QcmBufferLevels* levels);
    void CloseWindow();
};

// The parameters the controller copies.
struct SinglepassRcParams {
    uint32_t bitRate = 0;  // bits a second
    double frameRate = 30.0;
    int64_t frameLimit = 2147483647;
    uint8_t fixedPeriods = 0;  // keep the first picture's rates
};

struct SinglepassRatecontroller {
    uint8_t firstPicture = 1;  // until the first Update
    uint8_t intraFlag = 0;     // set at I pictures, cleared at the next P picture
    int32_t pQp = 0, bQp = 0, iQp = 0, lastQp = 0;
    double bitRateInUse = 0, frameRateInUse = 0;
    double reportedFrameRate = 30.0;  // the compressor's, for the current picture
    uint32_t paramBitRate = 0;
    double paramFrameRate = 0;
    uint8_t fixedRate = 0;
    uint8_t currentType = 0;  // set by the caller before ComputePicQp
    uint8_t sceneFlag = 0;
    double budget = 0;          // bits a picture
    int64_t excess = 0;         // sum of bits - budget, rounded a picture
    uint64_t totalBits = 0;
    uint64_t pictureCount = 0;
    uint32_t lastBits = 0;
    double avgQpWeight = 0.01, avgQpSum = 0.23, avgQp = 23.0;
    double lastQstep = 0;
    uint8_t prevType = 2, lastNonBType = 2;
    uint8_t prevSceneFlag = 0;
    double C = 0, prevC = 0;
    double texture = 0, prevTexture = 0;
    uint8_t forcedIntra = 0;  // the motion was far too costly: the picture is treated as an I picture
    // The references: QP, distance and type (11 when there is none).
    int32_t fwdQp = 0, bwdQp = 0;
    uint32_t fwdDistance = 0, bwdDistance = 0;
    uint8_t fwdType = 11, bwdType = 11;
    uint32_t widthInMbs = 0, heightInMbs = 0;
    QCM model;
    QCM textureModel;  // P pictures against their texture complexity: updated, not read

    void Initialize(uint32_t width, uint32_t height, const SinglepassRcParams& params);
    // The QP of the current picture (type in currentType), 12 .. 51. next may be null; the
    // lists' first entries are the forward and backward references (either list may be
    // null or start with null).
    int ComputePicQp(const Frame* current, const Frame* next, Frame* const* forwardList, Frame* const* backwardList);
    void Update(uint32_t bits, int qp);
    int EstimateQp(uint8_t type);
    int BframeRc() const;
    void RC_GetRefInfo2New(const Frame* current, const Frame* forward, const Frame* backward);
    // The first picture took more than ten picture budgets.
    bool FirstFrameIsTooLarge(uint32_t bits) const;
};

}  // namespace h264
