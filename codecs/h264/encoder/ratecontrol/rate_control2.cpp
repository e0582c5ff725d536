/*
 * Sets up the version 2 controller's records, folds each coded picture's size back into them, and
 * measures the source's spatial activity. InitRate2 reads the input and image records that
 * InitInputImgPars2 fills, so it must run after it. For each picture the driver sets the bit
 * targets, calls ComputeActivityMeasuresPerPict, then picks the QP. Once the picture is coded,
 * CompAvgQntBrate2 and UpdatePicCtrs2 update the complexities, remaining bits and counters in
 * Rate2, from which the driver derives its next plan and targets.
 */
#include "codecs/h264/encoder/ratecontrol/rate_control2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// Clears just the three last-picture fields; the nested records have their own initialisers.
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
    // Only the low byte of the 32-bit switch survives, so a value such as 0x100 reads as off.
    input->adaptive = static_cast<uint8_t>(params.adaptiveRateControl & 0xFF);
    input->rqRegression = static_cast<uint8_t>(params.rqRegression & 0xFF);
    input->limitQpJumps = static_cast<uint8_t>(params.limitQpJumps & 0xFF);
    *image = ImageParameters2{};
    image->width = width;
    image->height = height;
    // The product is taken in 64 bits before dividing by the 256 samples of a macroblock: 1920 x
    // 1088 gives 8160.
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
    // An eighth of an average picture: at 3,000,000 bit/s and 30 frames/s, 12500 bits against
    // 100000. The driver's Target uses it as a floor even when the plan is overspent.
    r->targetI = r->targetP = r->targetB = r->minTarget;
    // Steps 3-6.
    r->complexityI = cl(br * 160 / 115);
    r->complexityP = cl(br * 60 / 115);
    r->complexityB = cl(br * 42 / 115);
    r->remainingBits = 0;
    r->reaction = cl(2 * br / fr);
    // Chosen so that bufferI * 31 / reaction starts at 10. With the same rates, reaction is 200000
    // and bufferI about 64516 bits.
    r->bufferI = cl(10 * r->reaction / 31);
    r->bufferP = cl(r->bufferI * r->kp);
    r->bufferB = cl(r->kb * r->bufferI);
    // Step 7.
    r->motionHintSmoothed = -1;
    // scaleI and scaleP hold the same starting quotient of 10, the P one weighted by kp.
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

// bitRate and frameRate stay 0 here. The driver takes a zero frameRate as the sign that no picture
// has been seen and adopts the first picture's rates whole instead of smoothing towards them.
void InitRcGlobal2(RcGlobal2* g) {
    *g = RcGlobal2{};
    g->firstIntra = g->firstP = g->firstB = g->afterIntra = 1;
    g->pendingGopLength = kPendingGopLength;
    g->pictureBitRate = 100000.0;
    g->pictureFrameRate = 30.0;
}

// ---- After a picture ------------------------------------------------------------------------

void CompAvgQntBrate2(ImageParameters2* image, Rate2* r, double, double* qpOut, int64_t bits, RcGlobal2*, const Frame*,
                      const CPB*) {
    // The QP comes from the image record, so image->qp must still hold the value the picture was
    // coded with.
    const int32_t q = image->qp;
    if (qpOut) *qpOut = q;
    const double b = static_cast<double>(bits);
    // Step 1.
    if (image->pictureType == 0 || image->sceneChange) {
        r->lastBitsI = bits;
        r->lastQpI = q;
    } else if (image->pictureType == 1) {
        r->lastBitsP = bits;
        r->lastQpP = q;
    } else if (image->pictureType == 2) {
        r->lastBitsB = bits;
        r->lastQpB = q;
    }
    // Steps 2-5.
    const double s = std::pow(2.0, (q - 12) / 6.0);
    if (image->pictureType == 0)
        r->complexityI = s * b;
    else if (image->pictureType == 1)
        r->complexityP = (7 * r->complexityP + s * b) / 8;
    else if (image->pictureType == 2)
        r->complexityB = s * b;
    // May go below zero when the plan is overspent; the debt is kept and carried into later
    // targets.
    r->remainingBits -= b;
    r->complexityI = cl(r->complexityI);
    r->complexityP = cl(r->complexityP);
    r->complexityB = cl(r->complexityB);
    r->remainingBits = cl(r->remainingBits);
    // Step 6, on 32-bit integers (the sum wraps as theirs does).
    if (image->pictureType == 1 || image->pictureType == 2) {
        // A rounded running mean with weight 3/4 on the past: 40000 followed by a 20000-bit
        // picture gives 140002 >> 2 = 35000.
        const uint32_t sum =
            3u * static_cast<uint32_t>(r->avgNonIntraBits) + static_cast<uint32_t>(bits) + 2u;
        r->avgNonIntraBits = static_cast<int32_t>(sum) >> 2;
    }
}

void UpdatePicCtrs2(const InputParameters2*, ImageParameters2* image, StatParameters2* stats, Rate2* r, int32_t bits,
                    RcGlobal2* g) {
    // Before the driver has set a frame rate a picture has no budget to deviate from.
    const double budget = g->frameRate > 0 ? g->bitRate / g->frameRate : 0.0;
    // Positive means overspent: 120000 bits against a budget of 100000 add 20000. The driver
    // negates the total to get the surplus for its next adaptive plan.
    r->budgetDeviation += static_cast<int64_t>(bits - budget + 0.5);
    stats->bits = bits;
    stats->unused = 0;
    if (image->pictureType == 1) ++r->countP;
    if (image->pictureType == 2) ++r->countB;
    g->firstIntra = 0;
    // Set back to 0 by the driver when it plans a new group; until then it tells how much of the
    // old budget is still unspent.
    ++r->codedInGop;
}

// ---- Spatial activity ----------------------------------------------------------------------------

void get_vars2(const uint8_t* block, int32_t k, int32_t row, int32_t column, int32_t n, Rate2* r, int32_t step) {
    // The last row read is row + step * (n - 1). With n 8 and step 2, row 1 ends at 15 and is
    // accepted, row 2 ends at 16 and is refused.
    if (k < 0 || k >= 16 || n < 1 || step < 1 || row < 0 || column < 0 || column + n > 16 ||
        row + static_cast<int64_t>(step) * (n - 1) >= 16)
        return;
    const uint32_t count = static_cast<uint32_t>(n * n);
    uint32_t sum = 0;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
            sum += block[(row + y * step) * 16 + column + x];
    const int32_t mean = static_cast<int32_t>((sum + count / 2) / count);
    uint32_t squares = 0;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            const int32_t d = block[(row + y * step) * 16 + column + x] - mean;
            squares += static_cast<uint32_t>(d * d);
        }
    r->var4x4[k] = static_cast<int32_t>((squares + 8) >> 4);
}

void pixvars_pic2(const uint8_t* luma, int32_t stride, int32_t rowOffset, int32_t columnOffset, int32_t, Rate2* r,
                  int32_t, const VisualActivity*) {
    // One pass over the samples: each 4x4 block's sum and sum of squares, the 8x8 quadrants'
    // the sums of theirs. A variance about the rounded mean m is sq - 2 m s + count m^2 exactly,
    // the same as summing (sample - m)^2.
    const uint8_t* origin = luma + static_cast<ptrdiff_t>(rowOffset) * stride + columnOffset;
    uint32_t sums[16], squares[16];
    for (int k = 0; k < 16; ++k) {
        // Blocks are numbered in raster order, four to a row: k = 6 starts at row 4, column 8.
        const uint8_t* b = origin + static_cast<ptrdiff_t>(4 * (k / 4)) * stride + 4 * (k % 4);
        uint32_t s1 = 0, s2 = 0;
        for (int y = 0; y < 4; ++y, b += stride)
            for (int x = 0; x < 4; ++x) {
                const uint32_t v = b[x];
                s1 += v;
                s2 += v * v;
            }
        sums[k] = s1;
        squares[k] = s2;
    }
    // count must equal 1 << shift. Eight samples of 10 and eight of 13 give sum 184, rounded mean
    // 12 and sq 2152, so dev is 2152 - 4416 + 2304 = 40 and the result (40 + 8) >> 4 = 3. The
    // signed 64-bit terms matter because the middle one is subtracted.
    auto variance = [](uint32_t sum, uint32_t sq, uint32_t count, uint32_t shift) {
        const int64_t m = (sum + count / 2) / count;
        const int64_t dev = static_cast<int64_t>(sq) - 2 * m * sum + static_cast<int64_t>(count) * m * m;
        return static_cast<uint32_t>((dev + (int64_t{1} << (shift - 1))) >> shift);
    };
    for (int q = 0; q < 4; ++q) {
        // For q = 3, k0 is 10 and the quadrant is made of blocks 10, 11, 14 and 15.
        const int k0 = 8 * (q >> 1) + 2 * (q & 1);  // the quadrant's top-left 4x4 block
        const uint32_t s8 = sums[k0] + sums[k0 + 1] + sums[k0 + 4] + sums[k0 + 5];
        const uint32_t q8 = squares[k0] + squares[k0 + 1] + squares[k0 + 4] + squares[k0 + 5];
        r->var8x8[q] = static_cast<float>(variance(s8, q8, 64, 6));
    }
    for (int k = 0; k < 16; ++k)
        r->var4x4[k] = static_cast<int32_t>(variance(sums[k], squares[k], 16, 4));
}

void ComputeActivityMeasuresPerPict(const InputParameters2*, ImageParameters2* image, Rate2* r, const uint8_t* luma,
                                    const Frame*, int32_t stride, ThreadedBatch*) {
    const int32_t n = image->mbCount, w = image->width / 16;
    // Leaving here keeps the previous picture's activity figures in place.
    if (n <= 0 || w <= 0 || luma == nullptr) return;
    // The previous picture's mean activity must be read before the sum is cleared. On the first
    // picture it is the 400 per macroblock that InitRate2 stored.
    const double a = cl(r->activitySum / n);
    r->activitySum = 0;
    double minVarSum = 0, normSum = 0;
    for (int32_t mb = 0; mb < n; ++mb) {
        const int32_t x = mb % w, y = mb / w;
        pixvars_pic2(luma + static_cast<ptrdiff_t>(16 * y) * stride + 16 * x, stride, 0, 0, 8, r, mb, nullptr);
        float v = 100000000.0f;
        for (float e : r->var8x8)
            v = std::min(v, e);
        int32_t m4 = 100000000;
        for (int32_t e : r->var4x4)
            m4 = std::min(m4, e);
        // The minimum over the quadrants lets one flat quadrant mark the whole macroblock as low
        // activity. Adding 1 keeps act, and so the next picture's mean, above zero.
        const double act = static_cast<double>(v) + 1.0;
        // Lies between 0.5 and 2, and is 1 when act equals the previous mean. With a = 400, act
        // 100 gives 600 / 900 = 0.67 and act 1600 gives 3600 / 2400 = 1.5.
        normSum += (2 * act + a) / (act + 2 * a);
        r->activitySum += act;
        minVarSum += m4;
    }
    r->avgNormActivity = cl(normSum / n);
    r->avgMinVar4x4 = cl(minVarSum / n);
}

}  // namespace h264
