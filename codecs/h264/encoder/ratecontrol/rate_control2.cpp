#include "codecs/h264/encoder/ratecontrol/rate_control2.h"

#include "codecs/h264/decode/frame_pixels.h"

namespace h264 {

namespace {

constexpr int32_t kInitialQpI = 29, kInitialQpP = 29, kInitialQpB = 30;
constexpr int32_t kMaxQpStep = 2;
constexpr int32_t kMinQp = 18;
constexpr double kActivityOfFirstPicture = 400;
constexpr int32_t kPendingGopLength = 30;

double cl(double v) {
    return Clipaccuracy(v);
}

}  // namespace

void RateControllerInfoInit2(RateControllerInfo2* info) {
    info->lastPictureBits = 0;
    info->lastPictureQp = info->codedQp = 0.0;
}

void InitInputImgPars2(const void*, const void*, int32_t width, int32_t height, const RateControlParams2& params,
                       InputParameters2* input, ImageParameters2* image) {
    *input = InputParameters2{};
    input->initialQpI = kInitialQpI;
    input->initialQpP = kInitialQpP;
    input->initialQpB = kInitialQpB;
    input->width = width;
    input->height = height;
    input->lowDelay = params.fixedPeriods;
    input->lowDelayIntraMode = params.lowDelayIntraMode;
    input->gopLength = params.rcGopLength;
    input->numB = params.numBPictures;
    input->frameRate = params.frameRate;
    input->bitRate = params.bitRate;
    input->maxQpStep = kMaxQpStep;
    input->adaptive = static_cast<uint8_t>(params.adaptiveRateControl & 0xFF);
    input->rqRegression = static_cast<uint8_t>(params.rqRegression & 0xFF);
    input->limitQpJumps = static_cast<uint8_t>(params.limitQpJumps & 0xFF);
    *image = ImageParameters2{};
    image->width = width;
    image->height = height;
    image->mbCount = static_cast<int32_t>(static_cast<int64_t>(width) * height / 256);
    image->qp = kInitialQpB;
}

void InitRate2(const InputParameters2* input, const ImageParameters2* image, Rate2* r, int32_t intraBudgetFrames,
               float) {
    *r = Rate2{};
    const double fr = input->frameRate, br = input->bitRate;
    const double n = image->mbCount;
    // Step 1.
    r->picturesAfterIntra = input->gopLength - 1;
    r->anchorSpacing = input->numB + 1;
    r->kp = 1.0;
    r->kb = cl(1.4);
    // Step 2.
    r->minTarget = static_cast<int64_t>(cl(br / (8 * fr)));
    r->targetI = r->targetP = r->targetB = r->minTarget;
    // Steps 3-6.
    r->complexityI = cl(br * 160 / 115);
    r->complexityP = cl(br * 60 / 115);
    r->complexityB = cl(br * 42 / 115);
    r->remainingBits = 0;
    r->reaction = cl(2 * br / fr);
    r->bufferI = cl(10 * r->reaction / 31);
    r->bufferP = cl(r->bufferI * r->kp);
    r->bufferB = cl(r->kb * r->bufferI);
    // Step 7.
    r->motionHintSmoothed = -1;
    r->scaleI = 10.0;
    r->scaleP = 10 * r->kp;
    // Step 8: the division in single precision.
    r->intraBudgetFrames = intraBudgetFrames;
    r->intraBudgetSeconds = cl(static_cast<float>(intraBudgetFrames) / input->frameRate);
    // Steps 9-12.
    r->activitySum = n * kActivityOfFirstPicture;
    r->minQp = kMinQp;
    r->maxQpStep = input->maxQpStep;
    for (float& q : r->refQpReciprocal)
        q = 1.0f;
    r->countP = r->countB = 0;
    r->cifUnits = cl(n / 396);
    // Step 13.
    r->picturesSinceIntra = 0;
    r->codedInGop = r->gopBudget = 0;
    r->budgetDeviation = 0;
    r->avgPQp = 0;
    // Step 14.
    r->avgNonIntraBits = static_cast<int32_t>(br / (fr + 0.001));
    // Before the first picture of each type: its first target and initial QP.
    r->lastBitsI = r->lastBitsP = r->lastBitsB = r->minTarget;
    r->lastQpI = input->initialQpI;
    r->lastQpP = input->initialQpP;
    r->lastQpB = input->initialQpB;
}

void InitRcGlobal2(RcGlobal2* g) {
    *g = RcGlobal2{};
    g->firstIntra = g->firstP = g->firstB = g->afterIntra = 1;
    g->pendingGopLength = kPendingGopLength;
    g->pictureBitRate = 100000.0;
    g->pictureFrameRate = 30.0;
}

}  // namespace h264
