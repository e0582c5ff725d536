#include "codecs/h264/encoder/ratecontrol/singlepass.h"

#include <algorithm>
#include <cmath>

#include "codecs/h264/decode/frame.h"

namespace h264 {

namespace {

constexpr double kIntraQpOffset = 2.912561;  // 6 log2(1.4): I steps 1.4 times smaller than P
constexpr double kBQpOffset = 2.27107;       // 6 log2(1.3): B steps 1.3 times larger
constexpr double kIntraStepRatio = 1.4;
constexpr double kBStepRatio = 1.3;
constexpr double kStepBand = 1.514528;
constexpr double kMotionToTexture = 3.162278;  // sqrt(10)
constexpr double kMinComplexity = 10.0;
constexpr double kMinStep = 0.85;
constexpr int kFirstQp = 23;
constexpr int kMinQp = 12, kMaxQp = 51;
constexpr uint8_t kNoReference = 11;
constexpr double kDefaultFrameRate = 30.0;
// How far (a share of the bits so far) the stream may run over or under its rate before the model
// corrects its step. At 4 % the streams ended 3-7 % over: what the first picture and the model's lag
// add comes on top of what the band lets pass (720p testsrc2 at 0.3, 1 and 4 Mbit/s: 1.067, 1.042,
// 1.030; at 1 %: 1.051, 1.012, 1.010).
constexpr double kVYRateCorrectionBand = 0.01;

bool IsI(uint8_t t) {
    return t == 2 || t == 4 || t == 7 || t == 9;
}
bool IsP(uint8_t t) {
    return t == 0 || t == 3 || t == 5 || t == 8;
}
bool IsB(uint8_t t) {
    return t == 1 || t == 6;
}

int ClampQp(int qp) {
    return std::clamp(qp, kMinQp, kMaxQp);
}

int RoundHalfUp(double v) {
    return static_cast<int>(std::floor(v + 0.5));
}

}  // namespace

double RcQstepOfQp(double qp) {
    return 0.85 * std::pow(2.0, (qp - 12.0) / 6.0);
}

int RcQpOfQstep(double q) {
    if (!(q > 0)) return -1000;
    const double qp = std::floor(6.0 * std::log(q / 0.85) / std::log(2.0) + 12.0 + 0.5);
    // Far outside the QP range either way the value only needs to stay outside it.
    return static_cast<int>(std::clamp(qp, -1000.0, 1000.0));
}

// ---- The model ---------------------------------------------------------------------------

void QCM::Initialize(double budget, int64_t totalPictures) {
    *this = QCM{};
    B = budget;
    N = totalPictures;
}

void QCM::CloseWindow() {
    if (windowCount > 0) overshootRatio = static_cast<double>(overshootCount) / windowCount;
    K2 = 0;
    windowKSum = 0;
    windowZeroCount = 0;
    overshootCount = 0;
    windowCount = -1;
}

double QCM::EstimateQfromC(double complexity, double x) {
    const double n = pictureCount;
    // Before any update the per-picture budget is the plain one.
    const double Bn = pictureCount > 0 ? (n + 1) * B / n : B;
    double q = K / Bn;
    if (x > 0.01 && 1.5 * K < K2) ++overshootCount;
    if (x > kVYRateCorrectionBand) {
        bool correct = true;
        double a = 0;
        const double total = static_cast<double>(N);
        if (static_cast<int64_t>(pictureCount) >= N)
            a = (x - kVYRateCorrectionBand) * B;
        else if (x * n / total <= kVYRateCorrectionBand)
            correct = false;
        else
            a = (x - kVYRateCorrectionBand) * n * B / (total - n);
        if (correct) {
            double r = 1.0;
            if (K2 > K && K > 0) r = overshootRatio <= 0.03 ? ((K + K2) / 2) / K : K2 / K;
            // A correction as large as the budget itself leaves the greatest multiplier.
            const double g = Bn - a > 0 ? Bn / (Bn - a) : 2.0;
            const double m = r >= g ? r : std::min(g, 2.0);
            if (m > 1) q *= m;
        }
    } else if (x < -kVYRateCorrectionBand) {
        // As far under: the bits saved are spent over the pictures still to come, the step
        // falling at most to half. (Correcting only overshoot left a stream that had once fallen
        // under its rate under it to the end: the noisy 720p clip at 0.3 Mbit/s ran 9 % under.)
        const double total = static_cast<double>(N);
        double a = 0;
        if (static_cast<int64_t>(pictureCount) >= N)
            a = (x + kVYRateCorrectionBand) * B;
        else if (-x * n / total > kVYRateCorrectionBand)
            a = (x + kVYRateCorrectionBand) * n * B / (total - n);
        if (a < 0) q *= std::max(Bn / (Bn - a), 0.5);
    }
    return q * complexity;
}

void QCM::UpdateModel(double Q, double complexity, double bits, const QcmBufferLevels* levels) {
    ++pictureCount;
    ++windowCount;
    if (complexity == 0) {
        ++zeroCount;
        ++windowZeroCount;
        zeroBitsSum += bits;
        averageZeroBits = zeroBitsSum / zeroCount;
    } else if (complexity > 0) {
        const double k = bits * Q / complexity;
        lastK = k;
        kSum += k;
        K = kSum / (pictureCount - zeroCount);
        if (windowCount > 0) {
            windowKSum += k;
            // A window of zero-complexity pictures only has no mean yet.
            if (windowCount > windowZeroCount) K2 = windowKSum / (windowCount - windowZeroCount);
        }
    }
    if (levels != nullptr)
        bufferFullness = levels->size > 0 ? static_cast<int32_t>(
                                                100 - ((levels->size - (levels->levelA - levels->levelB)) * 100) /
                                                          levels->size)
                                          : 0;
}

// ---- The controller ------------------------------------------------------------------------

void SinglepassRatecontroller::Initialize(uint32_t width, uint32_t height, const SinglepassRcParams& params) {
    *this = SinglepassRatecontroller{};
    widthInMbs = (width + 15) / 16;
    heightInMbs = (height + 15) / 16;
    paramBitRate = params.bitRate;
    paramFrameRate = params.frameRate > 0 ? params.frameRate : kDefaultFrameRate;
    fixedRate = params.fixedPeriods;
    bitRateInUse = static_cast<float>(paramBitRate);
    frameRateInUse = paramFrameRate;
    budget = bitRateInUse / frameRateInUse;
    model.Initialize(paramBitRate / paramFrameRate, params.frameLimit);
    textureModel.Initialize(paramBitRate / paramFrameRate, params.frameLimit);
}

void SinglepassRatecontroller::RC_GetRefInfo2New(const Frame* current, const Frame* forward, const Frame* backward) {
    const auto distance = [&](const Frame* ref) {
        return current->frameNumber > ref->frameNumber ? current->frameNumber - ref->frameNumber
                                                       : ref->frameNumber - current->frameNumber;
    };
    fwdQp = 0, fwdDistance = 0, fwdType = kNoReference;
    bwdQp = 0, bwdDistance = 0, bwdType = kNoReference;
    if ((IsP(currentType) || IsB(currentType)) && forward != nullptr) {
        fwdQp = forward->pictureQp;
        fwdDistance = distance(forward);
        fwdType = forward->sliceType;
    }
    if (IsB(currentType) && backward != nullptr) {
        bwdQp = backward->pictureQp;
        bwdDistance = distance(backward);
        bwdType = backward->sliceType;
    }
}

int SinglepassRatecontroller::ComputePicQp(const Frame* current, const Frame* next, Frame* const* forwardList,
                                           Frame* const* backwardList) {
    // Step 1: the references.
    RC_GetRefInfo2New(current, forwardList != nullptr ? forwardList[0] : nullptr,
                      backwardList != nullptr ? backwardList[0] : nullptr);
    // Step 2: pictures nobody predicts from are rate-controlled as B pictures.
    if (!IsB(currentType) && !current->referenceFlag) currentType = 1;
    const uint8_t type = currentType;
    // Step 3: the rates. A frame rate of 0 would make the budget infinite: 30 a second.
    const double reported = reportedFrameRate > 0 ? reportedFrameRate : kDefaultFrameRate;
    if (current->frameNumber == 0) {
        frameRateInUse = reported;
        bitRateInUse = static_cast<float>(paramBitRate);
    } else if (!fixedRate) {
        frameRateInUse = static_cast<double>(0.1f) * reported + static_cast<double>(0.9f) * frameRateInUse;
    }
    budget = bitRateInUse / frameRateInUse;
    // Step 4: the scene flag, with the next frame's for P-like pictures.
    uint8_t s = current->sceneCut != 0;
    if (IsP(type) && next != nullptr && next->sceneCut != 0) s = 1;
    // Step 5: the complexity.
    forcedIntra = 0;
    double t = std::sqrt(static_cast<double>(current->visualActivity.averageTexture));
    double c;
    if (IsI(type)) {
        c = std::max(t, kMinComplexity);
    } else if (IsP(type)) {
        if (s) {
            c = std::max(t, kMinComplexity);
        } else {
            const double m = std::sqrt(static_cast<double>(current->sceneMeasure));
            if (t <= kMinComplexity || m <= kMotionToTexture * t) {
                c = std::max(m, kMinComplexity);
            } else {
                c = t;
                s = 1;
                forcedIntra = 1;
            }
        }
    } else {
        c = kMinComplexity;
        t = 0;
    }
    texture = t;
    sceneFlag = s;
    // Step 6: smoothing.
    if (IsB(type))
        C = c;
    else
        C = prevC <= 0 ? c : (7 * prevC + c) / 8;
    // Step 7.
    int qp;
    if (IsI(type) || (IsP(type) && s)) {
        qp = firstPicture ? kFirstQp : ClampQp(EstimateQp(2));
        iQp = qp;
        intraFlag = 1;
        model.CloseWindow();
    } else if (IsP(type)) {
        qp = ClampQp(EstimateQp(0));
        intraFlag = 0;
        pQp = qp;
    } else if (IsB(type)) {
        qp = ClampQp(BframeRc());
        bQp = qp;
    } else {
        qp = kMinQp;
    }
    lastQp = qp;
    return qp;
}

int SinglepassRatecontroller::EstimateQp(uint8_t type) {
    const bool prevIntra = IsI(prevType) || (IsP(prevType) && prevSceneFlag);
    const double x = static_cast<double>(excess) / ((static_cast<double>(pictureCount) + 1) * bitRateInUse /
                                                    frameRateInUse);
    bool modelUsed = false;
    double q;
    if (IsI(type) && !IsI(prevType)) {
        q = RcQstepOfQp(avgQp) / kIntraStepRatio;
    } else if (IsP(type) && prevIntra) {
        q = RcQstepOfQp(iQp + 2);
    } else {
        q = model.EstimateQfromC(C, x);
        modelUsed = true;
    }
    q = std::max(q, kMinStep);
    // The buffer factor.
    double D = 2 * bitRateInUse;
    const double root = std::sqrt(std::floor(static_cast<double>(pictureCount) / 25));
    if (root > 1) D *= root;
    double f = D > 0 ? std::clamp(static_cast<double>(excess) / D + 1, 0.5, 2.0) : 1.0;
    if (pictureCount < 5) f = 1.0;
    if (model.bufferFullness > 60) f = std::max(f, 1.0);
    q *= f;
    if (modelUsed) {
        const double r = prevIntra ? RcQstepOfQp(iQp + kIntraQpOffset) : RcQstepOfQp(pQp);
        double upper = r * kStepBand, lower = r / kStepBand;
        if (f > 1.05) upper *= kStepBand;
        if (f < 0.95) lower /= kStepBand;
        q = q < lower ? lower : std::min(q, upper);
    }
    lastQstep = q;
    return RcQpOfQstep(q);
}

int SinglepassRatecontroller::BframeRc() const {
    const bool i0 = IsI(fwdType), i1 = IsI(bwdType);
    if (i0 && i1) return RoundHalfUp((fwdQp + bwdQp) / 2.0 + kIntraQpOffset + kBQpOffset);
    if (i0) return RoundHalfUp(fwdQp + kBQpOffset);
    if (i1) return RoundHalfUp(bwdQp + kBQpOffset);
    const double d0 = fwdDistance, d1 = bwdDistance;
    if (d0 < 1 && d1 > 0) return RoundHalfUp(bwdQp + kBQpOffset);
    if (d0 < 1) return RoundHalfUp(kBQpOffset);
    if (d1 < 1) return RoundHalfUp(fwdQp + kBQpOffset);
    return RoundHalfUp((d1 * fwdQp + d0 * bwdQp) / (d0 + d1) + kBQpOffset);
}

void SinglepassRatecontroller::Update(uint32_t bits, int qp) {
    const uint8_t type = currentType;
    lastQp = qp;
    // The QP the picture was coded at, which the compressor's checks may have raised above the
    // one asked for (a first picture too large is coded again one QP higher each time): the
    // pictures that follow take their steps from it.
    if (IsI(type) || (IsP(type) && sceneFlag))
        iQp = qp;
    else if (IsP(type))
        pQp = qp;
    else if (IsB(type))
        bQp = qp;
    excess += static_cast<int64_t>(bits - budget + 0.5);
    lastBits = bits;
    totalBits += bits;
    ++pictureCount;
    firstPicture = 0;
    const double Q = RcQstepOfQp(qp);
    avgQpWeight = 0.95 * avgQpWeight + 1;
    avgQpSum = 0.95 * avgQpSum + (IsI(type) ? qp + kIntraQpOffset : qp);
    avgQp = avgQpSum / avgQpWeight;
    prevType = type;
    prevSceneFlag = sceneFlag;
    if (!IsB(type)) lastNonBType = type;
    prevTexture = texture;
    prevC = C;
    const double q = IsB(type) ? Q / kBStepRatio : Q;
    if (C > 0) model.UpdateModel(q, C, bits, nullptr);
    if (IsP(type)) textureModel.UpdateModel(q, texture, bits, nullptr);
}

bool SinglepassRatecontroller::FirstFrameIsTooLarge(uint32_t bits) const {
    auto F = static_cast<int64_t>(frameRateInUse * 100);
    if (F > 3000 && (F < 5000 || F > 6000)) F = 3000;
    // In 64 bits: at 60 pictures a second the product passes 2^32 from about 716,000 bits.
    return static_cast<uint64_t>(std::max<int64_t>(F, 0)) * bits > uint64_t{1000} * paramBitRate;
}

}  // namespace h264
