#include "codecs/h264/encoder/ratecontrol/rate_control2_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/encoder/analysis/visual_activity.h"
#include "codecs/h264/encoder/buffer/cpb.h"
#include "codecs/h264/encoder/ratecontrol/rate_control2_qp.h"

namespace h264 {

namespace {

constexpr int32_t kAdaptiveMinQp = 12;
constexpr int32_t kMaxOffsetUp = 5, kMaxOffsetDown = -3, kMaxGain = 20;
constexpr double kBWeightOfP = 1.4;

double cl(double v) {
    return Clipaccuracy(v);
}

// A target from bits over a divisor of weighted picture counts. More pictures of a type than the
// plan held run its count below 0: each count is taken as at least 0 and the divisor as at least
// 1, so the target is at most the bits left.
int64_t Target(double bits, double divisor, int64_t minTarget, double rounding) {
    if (!(divisor >= 1)) divisor = 1;
    const double t = cl(bits / divisor) + rounding;
    if (!std::isfinite(t)) return minTarget;
    const int64_t v = static_cast<int64_t>(std::clamp(t, -9.0e18, 9.0e18));
    return std::max(v, minTarget);
}

// count x a / b with the count at least 0; no term when either is 0.
double Term(int32_t count, double a, double b) {
    if (count <= 0 || !(b > 0)) return 0;
    return cl(count * a / b);
}

bool HasBuffer(const CPB* cpb) {
    return cpb != nullptr && (cpb->bitRate > 0 || cpb->bufferSize > 0);
}

// The pending-rate switch of low delay: the picture's rates taken, a new run of pictures planned.
void PendingRateSwitch(Rate2* r, RcGlobal2* g, double frameRate) {
    r->rateChanged = g->pictureBitRate != g->bitRate ? 1 : 0;
    g->bitRate = g->pictureBitRate;
    g->frameRate = frameRate;
    const int32_t l = g->pendingGopLength;
    const int32_t m = std::max(r->anchorSpacing, 1);
    g->remainingP = l / m;
    g->remainingB = l - g->remainingP;
    r->remainingBits += cl(l * g->bitRate) / g->frameRate;
}

}  // namespace

int32_t MotionHintQpOffset(int64_t h, int64_t p, int64_t e, int64_t f, int32_t avgNonIntraBits, int32_t pictureBudget) {
    const int64_t d = h - p;
    if (d == 0 || p <= 0) return 0;
    auto root = [](uint64_t v) { return static_cast<int64_t>(isqrt(static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFu)))); };
    if (d > 0) {
        const uint32_t divisor = static_cast<uint32_t>(std::max(pictureBudget, 0)) + 1;
        const uint64_t q = static_cast<uint32_t>(std::max(avgNonIntraBits, 0)) / divisor;
        const uint64_t arg = q * q * 10 * static_cast<uint64_t>(e * e / 125 + 1);
        const int64_t g = std::min<int64_t>(q > 0xFFFFF ? kMaxGain : root(arg), kMaxGain);
        return static_cast<int32_t>(std::min<int64_t>(g * d / p, kMaxOffsetUp));
    }
    const int64_t g = std::min<int64_t>(root(static_cast<uint64_t>(f * f / 125 + 1)), kMaxGain);
    return static_cast<int32_t>(std::max<int64_t>(-(g * -d / p), kMaxOffsetDown));
}

void RateandQualityController2(InputParameters2* input, ImageParameters2* image, const uint8_t* luma, int32_t stride,
                               Rate2* r, RcGlobal2* g, ThreadedBatch* pool, const CPB* cpb, const Frame* picture,
                               const Frame* earliest) {
    const int32_t type = image->pictureType;
    // Step 1: the rates, taken whole from the first picture this controller sees (which is not
    // picture 0 when that one never reached it) and smoothed or switched afterwards.
    if (picture->pictureOrdinal == 0 || !(g->frameRate > 0)) {
        g->frameRate = g->pictureFrameRate;
        g->bitRate = static_cast<float>(input->bitRate);
    } else if (!input->lowDelay) {
        g->frameRate = static_cast<double>(0.1f) * g->pictureFrameRate + static_cast<double>(0.9f) * g->frameRate;
    }
    // Step 2.
    if (input->adaptive && input->limitQpJumps) r->minQp = kAdaptiveMinQp;
    // Step 3: the scene flag, with the earliest uncoded picture's for P pictures.
    bool scene = picture->sceneCut != 0;
    if (earliest != nullptr && type == 1 && earliest->sceneCut != 0) scene = true;
    image->sceneChange = scene ? 1 : 0;
    // Step 4: the QP offset from the motion hint.
    if (input->adaptive) {
        r->complexityQpOffset = 0;
        if (type != 0) {
            const VisualActivity& va = picture->visualActivity;
            const int64_t h = va.newerAverage;
            int64_t p = r->motionHintSmoothed;
            if (scene || p == -1) p = va.firstNewerMeasure;
            int64_t e = 100, f = 0;
            if (cpb != nullptr && cpb->bufferTicks > 0) {
                const int64_t s = cpb->bufferTicks;
                // The clock wraps as the buffer model's does: the difference stays exact.
                const int64_t wait = static_cast<int32_t>(static_cast<uint32_t>(cpb->lastRemoval) -
                                                          static_cast<uint32_t>(cpb->lastFinalArrival));
                e = (s - wait) * 100 / s;
                f = 100 - e;
            }
            r->complexityQpOffset = MotionHintQpOffset(h, p, e, f, r->avgNonIntraBits, r->pictureBudget);
            r->motionHintSmoothed = static_cast<int32_t>((h + 7 * p + 4) >> 3);
        }
    }
    // Step 5: the activity sums start again in the measure itself (step 7).
    // Step 6: the bit targets.
    double& R = r->remainingBits;
    const double xi = r->complexityI;
    double xp = r->complexityP, xb = r->complexityB;
    const double fr = g->frameRate, br = g->bitRate;
    const int32_t m = std::max(r->anchorSpacing, 1);
    bool computedI = false, computedP = false, computedB = false;
    int64_t ti = r->targetI, tp = r->targetP, tb = r->targetB;
    if (type == 0 || scene) {
        const int32_t n = r->picturesAfterIntra + 1;
        const double old = n != 0 ? cl(static_cast<double>(r->gopBudget) * (n - r->codedInGop) / n) : 0.0;
        const double gop = r->gopBudget;
        double s = -static_cast<double>(r->budgetDeviation);
        if (s >= 0 && s > 0.1 * gop)
            s = (s - 0.1 * gop) * 0.5 + 0.1 * gop;
        else if (s < -0.2 * gop)
            s = (s + 0.2 * gop) * 0.5 - 0.2 * gop;
        g->kp = r->kp;
        g->kb = r->kb;
        g->minTarget = static_cast<double>(r->minTarget);
        if (!input->adaptive) {
            R = R - old + cl(r->picturesAfterIntra * br / fr);
        } else {
            R = cl(s + cl(n * br / fr));
            if (R < 0) R = 0;
        }
        g->remainingI = 1;
        g->remainingP = r->picturesAfterIntra / m + r->picturesAfterIntra % m;
        g->remainingB = r->picturesAfterIntra - g->remainingP;
        // The buffer's cap on the plan; without a configured buffer there is none.
        if (HasBuffer(cpb)) R = std::min(R, n * static_cast<double>(cpb->bitRate) / fr + cpb->bufferSize / 2);
        const double divisor = Term(g->remainingP, xp, xi * g->kp) + Term(g->remainingB, xb, xi * g->kb) +
                               std::max(g->remainingI, 0);
        ti = Target(R, divisor, r->minTarget, 0.0);
        g->remainingI = 0;
        r->codedInGop = 0;
        r->gopBudget = static_cast<int32_t>(std::clamp(R + 0.5, -2.0e9, 2.0e9));
        r->pictureBudget = n > 0 ? static_cast<int32_t>(std::clamp(R / n, -2.0e9, 2.0e9)) : 0;
        if (input->lowDelay) {
            ti = static_cast<int64_t>(r->intraBudgetSeconds * br);
            ti = static_cast<int64_t>(0.9 * static_cast<double>(ti) + 0.5);
        }
        computedI = true;
    }
    // Pictures past the planned group without an intra picture (an intra period longer than the
    // group): the next group's pictures and bits, as when a group starts. The group is past only
    // when its pictures are all spent: the plan's mix of P and B pictures may differ from the
    // coded one, so one kind running out early is not the group's end.
    if (!computedI && !input->lowDelay && (type == 1 || type == 2) && g->remainingP + g->remainingB <= 0) {
        const int32_t l = std::max(r->picturesAfterIntra + 1, 1);
        g->remainingP = l / m + l % m;
        g->remainingB = l - g->remainingP;
        R += cl(l * br / fr);
    }
    if (!computedI && type == 1) {
        g->kb = kBWeightOfP;
        const double divisor = Term(g->remainingB, xb * g->kp, xp * kBWeightOfP) + std::max(g->remainingP, 0);
        tp = Target(R, divisor, r->minTarget, 0.5);
        --g->remainingP;
        if (input->numB == 0 && input->lowDelay && g->remainingP == 0)
            PendingRateSwitch(r, g, g->pictureFrameRate);
        else
            r->rateChanged = 0;
        computedP = true;
    } else if (!computedI && type == 2) {
        xp = cl(xp);
        xb = cl(xb);
        const double divisor = Term(g->remainingP, xp * g->kb, xb * g->kp) + std::max(g->remainingB, 0);
        tb = Target(R, divisor, r->minTarget, 0.5);
        --g->remainingB;
        if (input->lowDelay && g->remainingB == 0) {
            const double limited = std::clamp(g->pictureFrameRate, 2.0, 30.0);
            int32_t l = static_cast<int32_t>(limited + 0.5);
            if (l % 2 != 0) --l;
            g->pendingGopLength = l;
            PendingRateSwitch(r, g, limited);
        } else {
            r->rateChanged = 0;
        }
        computedB = true;
    }
    r->complexityI = cl(xi);
    r->complexityP = cl(xp);
    r->complexityB = cl(xb);
    R = cl(R);
    auto stored = [](int64_t t) { return static_cast<int64_t>(cl(static_cast<double>(t)) + 0.5); };
    if (computedI) r->targetI = stored(ti);
    if (computedP) r->targetP = stored(tp);
    if (computedB) r->targetB = stored(tb);
    // Step 7.
    ComputeActivityMeasuresPerPict(input, image, r, luma, picture, stride, pool);
    // Step 8: the type's QP decision.
    if (type == 0 || (type == 1 && scene))
        I_Frame_SceneChange_Rc2(input, cpb, r, g, image->sceneChange, &image->qp);
    else if (type == 1)
        P_FrameRc2(input, cpb, r, g, 0, &image->qp);
    else if (type == 2)
        B_FrameRc2(input, cpb, r, g, image->sceneChange, &image->qp);
}

}  // namespace h264
