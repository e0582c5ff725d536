/*
 * Picks one QP per picture so that groups of pictures keep to a bit budget, with extra rules for
 * low delay. RateandQualityController shares the group's remaining bits out by picture type (0
 * intra, 1 P, 2 B) and passes the target to I_FrameRc, P_FrameRc or B_FrameRc, which turn it into
 * a QP through a virtual buffer and the QPs of earlier pictures. After coding, CompAvgQntBrate
 * feeds the real bits back into the complexities and the remaining budget, and UpdatePicCtrs into
 * the delay levels, histories and counters. All state lives in _rate and _rcglobal, so InitRate
 * and InitRcGlobal come first, and the next choice relies on both updates.
 */
#include "codecs/h264/encoder/ratecontrol/rate_control1.h"

#include <algorithm>
#include <cmath>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/encoder/ratecontrol/rate_control2_qp.h"

namespace h264 {

namespace {

// QP added to the variance model's for later intra pictures in low delay, by bits-per-pixel class
// and then complexity column.
constexpr int32_t lrfact[9][9] = {
    {3, 3, 4, 4, 5, 5, 6, 6, 7}, {3, 3, 4, 4, 5, 5, 5, 6, 6}, {3, 3, 3, 3, 4, 4, 5, 5, 5},
    {2, 2, 3, 3, 4, 4, 4, 5, 5}, {2, 2, 3, 3, 4, 4, 4, 4, 5}, {2, 2, 3, 3, 3, 3, 4, 4, 4},
    {2, 2, 2, 2, 3, 3, 3, 3, 4}, {1, 2, 2, 2, 2, 2, 3, 3, 3}, {0, 0, 1, 1, 2, 2, 2, 2, 2},
};
// The three penalty tables, for intra, P and B pictures, have one entry for each 5 per cent of
// buffer fullness.
constexpr int32_t pbufmapqipen[20] = {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 5, 6, 7, 8, 9};
constexpr int32_t pbufmapqppen[20] = {-1, 0, 0, 0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 5, 6, 7, 8};
constexpr int32_t pbufmapqbpen[20] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 5, 6, 7, 9, 11};
// The lowest QP for a later low-delay intra picture, by bits-per-pixel class, before the cap from
// the last picture's QP.
constexpr int32_t qilmtlowdly[9] = {51, 50, 47, 44, 40, 36, 32, 28, 25};
constexpr int32_t kAdaptiveMinQp = 12, kMinQp = 12, kMaxQp = 51;

double cl(double v) {
    return Clipaccuracy(v);
}

// The clamp keeps the cast within int32_t, where an out-of-range double would be undefined; NaN
// and infinities give 0.
int32_t Truncated(double v) {
    return std::isfinite(v) ? static_cast<int32_t>(std::clamp(v, -2.0e9, 2.0e9)) : 0;
}

// A reciprocal of 0 marks a slot with no QP yet, as P_FrameRc leaves the newest one while it
// chooses.
double QpOf(float reciprocal) {
    return reciprocal > 0 ? 1.0 / reciprocal : 0.0;
}

// The low-delay buffers' fullness, per cent.
int32_t Fullness(float level, float capacity) {
    if (!(capacity > 0)) return 0;
    return std::clamp(Truncated(static_cast<double>(level) / capacity * 100), 0, 100);
}

// A penalty by fullness: the table's entry at fullness / 5, `full` past its end, -3 below it.
int32_t Penalty(const int32_t (&table)[20], int32_t fullness, int32_t full) {
    // A fullness of 37 reads entry 7, which is 2 for P pictures. Fullness stops at 100, the one
    // value that lands on index 20 and returns `full`.
    const int32_t i = fullness / 5;
    if (i < 0) return -3;
    return i >= 20 ? full : table[i];
}

// Turns the intra budget from frames into seconds and then into both delay capacities, in
// kilobits. 15 frames at 30 per second and 2,000,000 bit/s give 0.5 s and 1000 kbit. Without a
// frame rate the old values stay.
void RecomputeIntraBudget(_rate* r, const _rcglobal* g) {
    if (!(g->common.frameRate > 0)) return;
    r->common.intraBudgetSeconds = cl(r->common.intraBudgetFrames / g->common.frameRate);
    r->delayCapacityTarget = r->delayCapacityRate =
        static_cast<float>(cl(r->common.intraBudgetSeconds * g->common.bitRate / 1000));
}

ImageParameters2 AsImage2(const img_par* image) {
    ImageParameters2 im{};
    im.mbCount = image->mbCount;
    im.pictureType = image->pictureType;
    im.qp = image->qp;
    im.width = image->width;
    im.height = image->height;
    return im;
}

// The two newest P QPs' larger.
double NewestPQps(const Rate2& r) {
    return std::max(QpOf(r.refQpReciprocal[3]), QpOf(r.refQpReciprocal[2]));
}

// Bits over divisor, never under minTarget. A divisor below 1 or NaN counts as 1, so one picture
// gets no more than all the bits left, and the clamp keeps the cast within int64_t.
int64_t Target(double bits, double divisor, int64_t minTarget, double rounding) {
    if (!(divisor >= 1)) divisor = 1;
    const double t = cl(bits / divisor) + rounding;
    if (!std::isfinite(t)) return minTarget;
    return std::max(static_cast<int64_t>(std::clamp(t, -9.0e18, 9.0e18)), minTarget);
}

// Expresses count pictures of one type as a number of pictures of the type being planned, by their
// complexities. Nine P pictures, each half as complex as the weighted intra picture, count as 4.5.
// A type with no pictures left or a zero divisor adds nothing.
double Term(int32_t count, double a, double b) {
    if (count <= 0 || !(b > 0)) return 0;
    return cl(count * a / b);
}

}  // namespace

void RateControllerInfoInit(RateControllerInfo* info) {
    info->lastPictureBits = 0;
    info->lastPictureQp = info->codedQp = 0.0;
}

void InitInputImgPars(const void* sps, const void* pps, int32_t width, int32_t height, const RateControlParams2& params,
                      InputParameters* input, img_par* image) {
    ImageParameters2 im{};
    InitInputImgPars2(sps, pps, width, height, params, input, &im);
    *image = img_par{im.mbCount, im.pictureType, im.qp, im.width, im.height};
}

void InitRate(const InputParameters* input, const img_par* image, _rate* r, int32_t intraBudgetFrames,
              float intraQpRatio) {
    *r = _rate{};
    const ImageParameters2 im = AsImage2(image);
    InitRate2(input, &im, &r->common, intraBudgetFrames, intraQpRatio);
    // Taken right after InitRate2, so it keeps the starting fullness; I_FrameRc returns to it when
    // its buffer would go negative.
    r->bufferIFloor = r->common.bufferI;
    r->bufferPFloor = r->common.bufferP;
    r->intraQpRatio = intraQpRatio;
    // The global rates are not at hand here, so the configured bit rate is used;
    // RecomputeIntraBudget replaces these capacities after a rate change.
    r->delayCapacityTarget = r->delayCapacityRate =
        static_cast<float>(cl(r->common.intraBudgetSeconds * input->bitRate / 1000));
}

void InitRcGlobal(_rcglobal* g) {
    *g = _rcglobal{};
    InitRcGlobal2(&g->common);
}

// Returns a QP offset from -3 to 5 for a motion hint above or below its running average. The gain
// is about ten times the square of a / p for a rise and of p / a for a fall, at most 20, so
// overspending strengthens the rise and underspending the fall. With a = 1000, p = 999, hint 150
// and average 100, the gain is 10 and 10 * 50 / 100 gives 5.
int32_t MotionHintQpOffset1(int64_t hint, int64_t smoothed, uint32_t a, uint32_t p) {
    const int64_t d = hint - smoothed;
    // An average of 0 or less cannot serve as the divisor below.
    if (d == 0 || smoothed <= 0) return 0;
    if (d > 0) {
        const uint64_t g = std::min<uint64_t>(uint64_t{a} * (uint64_t{a} * 10 / (uint64_t{p} + 1)) / (uint64_t{p} + 1), 20);
        return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(g) * d / smoothed, 5));
    }
    const uint64_t g = std::min<uint64_t>(uint64_t{p} * (uint64_t{p} * 10 / (uint64_t{a} + 1)) / (uint64_t{a} + 1), 20);
    return static_cast<int32_t>(std::max<int64_t>(-(static_cast<int64_t>(g) * -d / smoothed), -3));
}

// Runs once before each picture is coded. The order is fixed: rates first, then the target
// computed from them, then the activity measures, and last the function for the picture type,
// which reads all of these from the shared state.
void RateandQualityController(InputParameters* input, img_par* image, const uint8_t* luma, int32_t stride, _rate* rate,
                              _rcglobal* global, ThreadedBatch* pool, const Frame* picture, const Frame* earliest) {
    Rate2& r = rate->common;
    RcGlobal2& g = global->common;
    const int32_t type = image->pictureType;
    // The rates are taken whole from the first picture this controller sees (not picture 0 when that
    // one never reached it), then smoothed or switched.
    if (picture->pictureOrdinal == 0 || !(g.frameRate > 0)) {
        g.frameRate = g.pictureFrameRate;
        g.bitRate = static_cast<float>(input->bitRate);
    } else if (!input->lowDelay) {
        // A tenth of the new rate each time: from 30, a picture rate of 60 moves it to 33. In low
        // delay the rates instead switch when a planned group runs out, further down.
        g.frameRate = static_cast<double>(0.1f) * g.pictureFrameRate + static_cast<double>(0.9f) * g.frameRate;
    }
    if (input->adaptive && input->limitQpJumps) r.minQp = kAdaptiveMinQp;
    // The scene flag is only passed on.
    bool scene = picture->sceneCut != 0;
    if (earliest != nullptr && type == 1 && earliest->sceneCut != 0) scene = true;
    rate->sceneChange = scene ? 1 : 0;
    // The motion-hint offset: the u16 hint, no restart at a scene change.
    if (input->adaptive) {
        // Cleared first, so an intra picture does not leave an older offset in force.
        r.complexityQpOffset = 0;
        if (type == 1 || type == 2) {
            const int64_t h = picture->visualActivity.motionHint;
            // -1 means no hint has been seen; the first one only seeds the average and gives no
            // offset.
            if (r.motionHintSmoothed == -1) {
                r.motionHintSmoothed = static_cast<int32_t>(h);
            } else {
                const int64_t p = r.motionHintSmoothed;
                r.complexityQpOffset = MotionHintQpOffset1(h, p, static_cast<uint32_t>(std::max(r.avgNonIntraBits, 0)),
                                                           static_cast<uint32_t>(std::max(r.pictureBudget, 0)));
                // Folded in after the offset is computed, so the hint is measured against earlier
                // pictures alone. An average of 100 and a hint of 180 give (180 + 700 + 4) >> 3 =
                // 110.
                r.motionHintSmoothed = static_cast<int32_t>((h + 7 * p + 4) >> 3);
            }
        }
    }
    // The targets.
    double& R = r.remainingBits;
    const double xi = r.complexityI;
    double xp = r.complexityP, xb = r.complexityB;
    const double fr = g.frameRate, br = g.bitRate;
    const int32_t m = std::max(r.anchorSpacing, 1);
    if (type == 0) {
        int32_t n = r.picturesAfterIntra + 1;
        // Adaptive mode plans for an eighth more pictures, 33 instead of 30, in both the budget
        // and the per-picture share.
        if (input->adaptive) n += n >> 3;
        // The part of the old budget meant for pictures that were not coded. With 3,000,000 bits
        // for 30 pictures and 27 coded it is 300,000; if R still holds 500,000, then u is 200,000
        // bits saved. A negative u is overspending.
        const double old = n != 0 ? cl(static_cast<double>(r.gopBudget) * (n - r.codedInGop) / n) : 0.0;
        const double u = R - old;
        rate->gopCarry += u;
        const double gop = r.gopBudget;
        // Savings beyond 10 per cent of the group's budget, or debts beyond 20, count by half. A
        // carry of 300,000 on a budget of 1,000,000 becomes 200,000.
        double s = rate->gopCarry;
        if (s >= 0 && s > 0.1 * gop)
            s = (s - 0.1 * gop) * 0.5 + 0.1 * gop;
        else if (s < -0.2 * gop)
            s = (s + 0.2 * gop) * 0.5 - 0.2 * gop;
        // Reloaded for each group because P pictures overwrite g.kb.
        g.kp = r.kp;
        g.kb = r.kb;
        g.minTarget = static_cast<double>(r.minTarget);
        if (!input->adaptive) {
            // The whole difference goes into the new group at once, so the carry gives back what
            // was just added to it.
            R = u + cl(r.picturesAfterIntra * br / fr);
            rate->gopCarry -= u;
        } else {
            // Only the softened part s enters the group and leaves the carry; the rest waits for
            // later groups. If even that makes the budget negative, R starts at 0 and the carry
            // keeps the full debt.
            R = cl(s + cl(n * br / fr));
            if (R >= 0)
                rate->gopCarry -= s;
            else
                R = 0;
        }
        // The intra picture counts itself in the divisor below and is taken off again once its
        // target is known.
        g.remainingI = 1;
        if (picture->fieldFlag)
            g.remainingP = m == 1 ? r.picturesAfterIntra : (r.picturesAfterIntra - 1) / 2 + 1;
        else
            g.remainingP = r.picturesAfterIntra / m + r.picturesAfterIntra % m;
        g.remainingB = r.picturesAfterIntra - g.remainingP;
        // The group's size measured in intra pictures, so that R over it is the intra picture's
        // share.
        const double divisor =
            Term(g.remainingP, xp, xi * g.kp) + Term(g.remainingB, xb, xi * g.kb) + std::max(g.remainingI, 0);
        int64_t ti = Target(R, divisor, r.minTarget, 0.0);
        g.remainingI = 0;
        // These start the new group's books: the next intra picture compares its leftovers with
        // gopBudget and codedInGop, and the motion-hint offset uses pictureBudget.
        r.codedInGop = 0;
        r.gopBudget = Truncated(R + 0.5);
        r.pictureBudget = n > 0 ? Truncated(R / n) : 0;
        if (input->lowDelay) {
            // The plan's share for the intra picture, at most the low-delay buffer's capacity (a
            // first intra picture given the whole buffer took a QP the P pictures could never
            // pay back under the rate-control limits).
            ti = std::min(ti, static_cast<int64_t>(r.intraBudgetSeconds * br));
            ti = static_cast<int64_t>(0.9 * static_cast<double>(ti) + 0.5);
        }
        r.targetI = static_cast<int64_t>(cl(static_cast<double>(ti)) + 0.5);
    }
    // Pictures past the planned group without an intra picture (an intra period longer than the
    // group): the next group's pictures and bits, as when a group starts. The group is past only
    // when its pictures are all spent: the plan's mix of P and B pictures may differ from the
    // coded one, so one kind running out early is not the group's end.
    if (!input->lowDelay && (type == 1 || type == 2) && g.remainingP + g.remainingB <= 0) {
        const int32_t l = std::max(r.picturesAfterIntra + 1, 1);
        g.remainingP = l / m + l % m;
        g.remainingB = l - g.remainingP;
        R += cl(l * br / fr);
    }
    if (type == 1) {
        // Stays in force until the next intra picture, so the B pictures' divisor below uses it
        // too.
        g.kb = 1.4;
        const double divisor = Term(g.remainingB, xb * g.kp, xp * 1.4) + std::max(g.remainingP, 0);
        r.targetP = static_cast<int64_t>(cl(static_cast<double>(Target(R, divisor, r.minTarget, 0.5))) + 0.5);
        --g.remainingP;
        // Low delay without B pictures plans its next group here. The target above was taken from
        // the old budget, the new rates are adopted only now, and rateChanged tells P_FrameRc to
        // rebuild the delay capacities.
        if (input->numB == 0 && input->lowDelay && g.remainingP == 0) {
            r.rateChanged = g.pictureBitRate != g.bitRate ? 1 : 0;
            g.bitRate = g.pictureBitRate;
            g.frameRate = g.pictureFrameRate;
            const int32_t l = g.pendingGopLength;
            g.remainingP = l / m;
            g.remainingB = l - g.remainingP;
            R += cl(l * g.bitRate) / g.frameRate;
        } else {
            r.rateChanged = 0;
        }
    } else if (type == 2) {
        xp = cl(xp);
        xb = cl(xb);
        const double divisor = Term(g.remainingP, xp * g.kb, xb * g.kp) + std::max(g.remainingB, 0);
        r.targetB = static_cast<int64_t>(cl(static_cast<double>(Target(R, divisor, r.minTarget, 0.5))) + 0.5);
        --g.remainingB;
        if (input->lowDelay && g.remainingB == 0) {
            // The next low-delay group is about one second long, with an even number of pictures:
            // 29.97 gives 30, while 25 gives 24.
            const double limited = std::clamp(g.pictureFrameRate, 2.0, 30.0);
            int32_t l = static_cast<int32_t>(limited + 0.5);
            if (l % 2 != 0) --l;
            g.pendingGopLength = l;
            r.rateChanged = g.pictureBitRate != g.bitRate ? 1 : 0;
            g.bitRate = g.pictureBitRate;
            g.frameRate = limited;
            g.remainingP = l / m;
            g.remainingB = l - g.remainingP;
            R += cl(l * g.bitRate) / g.frameRate;
        } else {
            r.rateChanged = 0;
        }
    }
    r.complexityI = cl(xi);
    r.complexityP = cl(xp);
    r.complexityB = cl(xb);
    R = cl(R);
    ImageParameters2 im = AsImage2(image);
    // Has to come before the QP functions, which multiply their buffer scale by r.avgNormActivity.
    ComputeActivityMeasuresPerPict(input, &im, &r, luma, picture, stride, pool);
    if (type == 0)
        I_FrameRc(input, rate, global, rate->sceneChange, &image->qp);
    else if (type == 1)
        P_FrameRc(input, rate, global, rate->sceneChange, &image->qp);
    else if (type == 2)
        B_FrameRc(input, rate, global, rate->sceneChange, &image->qp);
}

void I_FrameRc(const InputParameters* input, _rate* rate, _rcglobal* global, int32_t sceneChange, int32_t* qpOut) {
    Rate2& r = rate->common;
    RcGlobal2& g = global->common;
    const bool first = g.firstIntra != 0;
    if (first) {
        r.lastQpI = input->initialQpI;
        // Equal to the target, so the first picture's buffer starts from bufferI unchanged.
        r.lastBitsI = r.targetI;
        g.intraQp = input->initialQpI;
    }
    g.afterIntra = 1;
    // The buffer grows by what the last intra picture used beyond the new target.
    double D = static_cast<double>(r.lastBitsI - r.targetI) + r.bufferI;
    // An emptied buffer goes back to its starting fullness, where P and B buffers go to 0.
    if (D < 0) D = rate->bufferIFloor;
    r.bufferI = cl(D);
    // The fullness relative to r.reaction on a scale of 31, weighted by activity; nlin_qnt_picrc
    // returns the matching QP in qpm.
    double scale = cl(cl(31 * D / r.reaction) * r.avgNormActivity), step = 0;
    int32_t qpm = 0;
    nlin_qnt_picrc(0, &step, &scale, &qpm, &r);
    // The bits per pixel of the configured rates (single precision) outside low delay.
    int32_t bpp;
    if (!input->lowDelay) {
        const float pixels = static_cast<float>(input->width) * static_cast<float>(input->height) * input->frameRate;
        bpp = RcBppClassOf(pixels > 0 ? static_cast<float>(input->bitRate) / pixels : 0.0f);
    } else {
        bpp = RcBppClass(input, &g);
    }
    const int32_t c = RcComplexityClass(&r), column = RcComplexityColumn(c);
    const double b = r.cifUnits > 0 ? cl(static_cast<double>(r.targetI) / r.cifUnits) : 0.0;
    const int32_t qpVar = RcVarianceModelQp(c, b);
    int32_t delta = qpVar - qpm;
    // The first intra picture outside low delay has no coded picture to go on: the variance
    // model's QP for its target, as version 2 takes it; other ones move from the buffer's QP by at
    // most one (in low delay the P pictures' buffer rule follows from there).
    if (!first || input->lowDelay) delta = delta < -4 ? -1 : std::min(delta, 4) / 4;
    int32_t qp = qpm + delta;
    if (!input->lowDelay || first) {
        qp = std::min(qp, RcIntraQpLimit(bpp, column));
    } else {
        // Later low-delay intra pictures drop the buffer's QP and start again from the variance
        // model, corrected by rate class and buffer fullness.
        qp = qpVar + lrfact[bpp][column] - (input->lowDelayIntraMode == 0 ? 2 : 0);
        const int32_t ft = Fullness(rate->delayLevelTarget, rate->delayCapacityTarget);
        // A full target buffer (100 %) reads one past the penalties: their last one.
        qp = std::max(qpVar, qp + Penalty(pbufmapqipen, ft, pbufmapqipen[19]));
        qp = std::max(qp, qilmtlowdly[bpp]);
        // Applied after the two lower bounds, so the cap from the last picture's QP wins over
        // them.
        qp = std::min(qp, Truncated(global->lastQp * rate->intraQpRatio));
    }
    if (input->limitQpJumps) {
        // Within a scene the intra picture stays within a fifth of the last P QP: 24 to 36 around
        // 30. At a scene cut there is no such limit, and the count restarts so that the next
        // pictures are held near this intra QP.
        if (!sceneChange && g.lastPQp != 0) {
            const int32_t l = static_cast<int32_t>(0.2f * static_cast<float>(g.lastPQp));
            qp = std::clamp(qp, g.lastPQp - l, g.lastPQp + l);
        } else if (sceneChange) {
            r.picturesSinceIntra = 0;
        }
    }
    qp = std::clamp(qp, kMinQp, kMaxQp);
    g.intraQp = qp;
    *qpOut = qp;
}

void P_FrameRc(const InputParameters* input, _rate* rate, _rcglobal* global, int32_t sceneChange, int32_t* qpOut) {
    Rate2& r = rate->common;
    RcGlobal2& g = global->common;
    if (g.firstP) {
        g.firstP = 0;
        r.lastQpP = input->initialQpP;
        r.lastBitsP = r.targetP;
    }
    g.afterIntra = 0;
    const double D = static_cast<double>(r.lastBitsP - r.targetP) + r.bufferP;
    double scale = 0;
    // Unlike the intra buffer, a negative fullness is dropped: bits saved earlier are not carried
    // on, and the scale is 0.
    if (D >= 0) {
        scale = cl(31 * D / r.reaction);
        r.bufferP = D;
    } else {
        r.bufferP = 0;
    }
    scale = cl(scale * r.avgNormActivity);
    double step = 0;
    int32_t qpm = 0;
    nlin_qnt_picrc(1, &step, &scale, &qpm, &r);
    // Both histories move together so that each slot pairs one picture's bits with its QP. Slot 3
    // is the picture being planned: its target stands in until UpdatePicCtrs stores the real bits,
    // and its QP is filled in at the end.
    for (int k = 0; k < 3; ++k) {
        rate->pBitsHistory[k] = rate->pBitsHistory[k + 1];
        r.refQpReciprocal[k] = r.refQpReciprocal[k + 1];
    }
    rate->pBitsHistory[3] = static_cast<float>(r.targetP);
    r.refQpReciprocal[3] = 0;
    const int32_t bpp = RcBppClass(input, &g);
    const int32_t column = RcComplexityColumn(RcComplexityClass(&r));
    const int32_t fr = Fullness(rate->delayLevelRate, rate->delayCapacityRate);
    int32_t qp;
    bool lowDelayRule = false;
    // Three P pictures must have been coded, since the fit reads slots 0 to 2.
    if (input->rqRegression && r.countP > 2) {
        double mx = 0, my = 0, sxy = 0, sxx = 0;
        for (int k = 0; k < 3; ++k) {
            mx += r.refQpReciprocal[k];
            my += rate->pBitsHistory[k];
            sxy += static_cast<double>(r.refQpReciprocal[k]) * rate->pBitsHistory[k];
            sxx += static_cast<double>(r.refQpReciprocal[k]) * r.refQpReciprocal[k];
        }
        mx /= 3;
        my /= 3;
        // A least-squares line of bits against 1 / QP. The small constant keeps the divisor above
        // zero when all three QPs are equal.
        const double slope = (sxy - 3 * mx * my) / (sxx - 3 * mx * mx + 0.000001);
        const double intercept = my - slope * mx;
        // The line solved for the target: with slope 3,000,000, intercept 0 and a target of
        // 100,000 the QP is 30.
        const int32_t qpr = Truncated(1 / ((static_cast<double>(r.targetP) - intercept) / (slope + 0.000001)) + 0.5);
        if (input->lowDelay) {
            lowDelayRule = true;
            qp = g.lastPQp;
        } else if (qpr >= 12) {
            const int32_t q = std::clamp(qpr, 18, kMaxQp);
            // The stored float reciprocal can invert to just under the whole QP; adding 0.1 keeps
            // truncation from losing one.
            const int32_t l = Truncated(QpOf(r.refQpReciprocal[2]) + 0.1);
            // At most maxQpStep away from the last P QP: from 30 towards 36 with a step of 2 gives
            // 32.
            qp = l - std::clamp(l - q, -r.maxQpStep, r.maxQpStep);
            qp = std::min(qp, RcIntraQpLimit(bpp, column));
        } else {
            // The fit gave no usable QP, so the median of the last three is moved towards the
            // buffer's QP, by -4 to +5.
            int32_t q3[3] = {Truncated(QpOf(r.refQpReciprocal[0]) + 0.1), Truncated(QpOf(r.refQpReciprocal[1]) + 0.1),
                             Truncated(QpOf(r.refQpReciprocal[2]) + 0.1)};
            std::sort(q3, q3 + 3);
            qp = q3[1] + std::clamp(qpm - q3[1], -4, 5);
            qp = std::min(qp, RcIntraQpLimit(bpp, column));
        }
    } else {
        int32_t base = g.lastPQp;
        // The first P picture has no P before it and starts from the intra QP, which also becomes
        // lastPQp for the rules below.
        if (r.countP == 0) base = g.lastPQp = g.intraQp;
        if (!input->lowDelay) {
            qp = base + std::clamp(qpm - base, -4, 5);
        } else {
            // The first P pictures in low delay start cautiously: no reduction from the table, 3
            // more for the first, and 2 or 1 less for the second and third while the buffer is
            // fairly empty. After an intra QP of 30, a buffer 30 per cent full gives 30 + 1 + 3 =
            // 34.
            int32_t p = Penalty(pbufmapqppen, fr, 9);
            if (r.countP < 3 && p < 0) p = 0;
            qp = g.lastPQp + p;
            if (r.countP == 0) qp += 3;
            if (r.countP == 1 && fr < 40) qp -= 2;
            if (r.countP == 2 && fr < 20) qp -= 1;
        }
    }
    if (lowDelayRule) {
        const int32_t p = Penalty(pbufmapqppen, fr, 9);
        const double budget = cl(r.anchorSpacing * g.bitRate / g.frameRate);
        // lastTargetP and lastPBitsF both still belong to the previous P picture here; this one's
        // target is stored further down.
        const double lim = cl(std::min(rate->lastTargetP, 0.9 * budget));
        const int32_t l = g.lastPQp;
        qp = l + p;
        if (qp < l) {
            const int32_t most = l > 43 ? 4 : l > 36 ? 3 : l > 29 ? 2 : l > 22 ? 1 : 0;
            qp = std::max(qp, l - most);
            // No reduction when the last P picture already used 80 per cent of its limit.
            if (rate->lastPBitsF >= 0.8 * lim) qp = l;
        }
        const double last = rate->lastPBitsF;
        // A last picture far under its limit overrides the buffer penalty, the more so the fewer
        // bits it took: 40,000 of 100,000 gives l - 2.
        if (last < 0.1 * lim)
            qp = l - 4;
        else if (last < 0.25 * lim)
            qp = l - 3;
        else if (last < 0.5 * lim)
            qp = l - 2;
        else if (last <= 0.75 * lim)
            qp = l - 1;
        if (qp == l && last >= 1.25 * budget) qp += 1;
        // Low QPs may fall only slowly: by 1 below 33 and by 2 below 39. From 35, a drop of 4 ends
        // at 33.
        if (qp < l - 1) {
            if (l < 33)
                qp = l - 1;
            else if (l < 39)
                qp = l - 2;
        }
        qp = std::max(qp, 8);
    }
    if (input->limitQpJumps) {
        // After a scene cut the QP stays within a tenth of the intra QP on both sides. Otherwise
        // the first three counted pictures have only a lower bound, 26 for an intra QP of 30.
        if (sceneChange && g.intraQp != 0) {
            const int32_t l = static_cast<int32_t>(0.1 * g.intraQp);
            qp = std::clamp(qp, g.intraQp - l, g.intraQp + l);
        } else if (r.picturesSinceIntra < 3 && g.intraQp != 0) {
            qp = std::max(qp, g.intraQp - static_cast<int32_t>(0.15f * static_cast<float>(g.intraQp)));
        }
        ++r.picturesSinceIntra;
    }
    if (input->adaptive) {
        // The motion offset may lower the QP by an eighth or raise it by a quarter at most. A rise
        // must stay below 43: QP 40 with offset 5 stops at 42, and offsetInEffect records 2.
        const int32_t o = std::clamp(r.complexityQpOffset, -(qp >> 3), qp >> 2);
        if (o < 0 || qp + o < 43) {
            qp += o;
            rate->offsetInEffect = o;
        } else if (qp <= 41) {
            rate->offsetInEffect = 42 - qp;
            qp = 42;
        }
    }
    qp = std::clamp(qp, kMinQp, kMaxQp);
    g.lastPQp = qp;
    rate->lastTargetP = static_cast<double>(r.targetP);
    // Completes slot 3, cleared above, with the final QP; B_FrameRc takes its reference from it.
    r.refQpReciprocal[3] = 1.0f / static_cast<float>(qp);
    if (input->lowDelay && r.rateChanged && input->numB == 0) RecomputeIntraBudget(rate, global);
    *qpOut = qp;
}

void B_FrameRc(const InputParameters* input, _rate* rate, _rcglobal* global, int32_t sceneChange, int32_t* qpOut) {
    Rate2& r = rate->common;
    RcGlobal2& g = global->common;
    if (g.firstB) {
        g.firstB = 0;
        r.lastBitsB = r.targetB;
        r.lastQpB = input->initialQpB;
    }
    const double D = static_cast<double>(r.lastBitsB) + r.bufferB - static_cast<double>(r.targetB);
    double scale = 0;
    if (D >= 0) {
        r.bufferB = D;
        scale = cl(31 * D / r.reaction);
    } else {
        r.bufferB = 0;
    }
    double step = 0, scaled = cl(scale * r.avgNormActivity);
    int32_t qpm = 0;
    nlin_qnt_picrc(2, &step, &scaled, &qpm, &r);
    // No fit is made for B pictures; this only tells whether enough of them have been coded. A
    // spacing of 3 asks for 6.
    const bool regression =
        input->rqRegression && static_cast<int64_t>(r.countB) >= 3 * static_cast<int64_t>(r.anchorSpacing) - 3;
    double r0;
    // During the first run of B pictures only one P has been coded, so the intra QP takes the
    // place of the second reference.
    if (!regression && r.countP == 1 && r.countB < static_cast<uint32_t>(std::max(input->numB, 0)))
        r0 = std::max<double>(g.intraQp, QpOf(r.refQpReciprocal[3]));
    else
        r0 = NewestPQps(r);
    const int32_t ref = std::clamp(Truncated(r0 + 0.1), 2, kMaxQp);
    const int32_t bpp = RcBppClass(input, &g), column = RcComplexityColumn(RcComplexityClass(&r));
    int32_t delta = qpm - ref;
    // Outside low delay a B picture never goes below its reference, and only a limited distance
    // above it: reference 30, buffer QP 35 and a limit of 2 give 32.
    delta = delta < 1 ? 0 : std::min(delta, RcBDistanceLimit(bpp, column));
    int32_t qp = ref + delta;
    if (input->lowDelay) {
        const int32_t fr = Fullness(rate->delayLevelRate, rate->delayCapacityRate);
        int32_t p = Penalty(pbufmapqbpen, fr, 11);
        const int32_t qmax = Truncated(NewestPQps(r) + 0.1);
        // Replaces the QP from above. The first B pictures get an extra 3, 2 or 1 that shrinks as
        // P pictures are coded.
        if (!regression) {
            if (r.countP >= 1 && r.countP <= 3 && p < 0) p = 0;
            qp = p + qmax;
            if (r.countP == 1) qp += 3;
            if (r.countP == 2) qp += 2;
            if (r.countP == 3) qp += 1;
        } else if (cl(r.anchorSpacing * g.bitRate / g.frameRate - rate->lastPBitsF) > 0) {
            qp = p + qmax + (qmax > 35 ? 2 : 1);
        } else {
            qp = kMaxQp;
        }
    }
    if (input->limitQpJumps) {
        if (!sceneChange) {
            // Soon after an intra picture a B may go at most a fifth below its QP: not under 24
            // for 30.
            if (r.picturesSinceIntra < 3 && g.intraQp != 0 && qp < g.intraQp)
                qp = std::max(qp, g.intraQp - static_cast<int32_t>(0.2f * static_cast<float>(g.intraQp)));
            ++r.picturesSinceIntra;
        } else if (g.lastPQp != 0) {
            const int32_t l = static_cast<int32_t>(0.1 * g.lastPQp);
            qp = std::clamp(qp, g.lastPQp - l, g.lastPQp + l);
        }
    }
    qp = std::clamp(qp, kMinQp, kMaxQp);
    global->lastBQp = qp;
    if (input->lowDelay && r.rateChanged) RecomputeIntraBudget(rate, global);
    *qpOut = qp;
}

// Runs after a picture is coded, with its real size. The last bits and QP it stores per type are
// what the next picture of that type measures its buffer from.
void CompAvgQntBrate(img_par* image, _rate* rate, double, double* qpOut, int64_t bits, _rcglobal*) {
    Rate2& r = rate->common;
    const int32_t q = image->qp;
    if (qpOut) *qpOut = q;
    const double b = static_cast<double>(bits);
    // The quantizer step doubles every 6 QP, so bits times this factor compare pictures coded at
    // different QPs: 50,000 bits at QP 24 count as 200,000.
    const double s = std::pow(2.0, (q - 12) / 6.0);
    if (image->pictureType == 0) {
        r.lastBitsI = bits;
        r.lastQpI = q;
        r.complexityI = s * b;
    } else if (image->pictureType == 1) {
        r.lastBitsP = bits;
        r.lastQpP = q;
        r.complexityP = s * b;
    } else if (image->pictureType == 2) {
        r.lastBitsB = bits;
        r.lastQpB = q;
        r.complexityB = s * b;
    }
    // May go below zero; the next intra picture then sees it as overspending.
    r.remainingBits -= b;
    r.complexityI = cl(r.complexityI);
    r.complexityP = cl(r.complexityP);
    r.complexityB = cl(r.complexityB);
    r.remainingBits = cl(r.remainingBits);
    if (image->pictureType == 1 || image->pictureType == 2) {
        // A rounded running average with a weight of a quarter: 1000 and a new picture of 2000
        // bits give 5002 >> 2 = 1250.
        const uint32_t sum = 3u * static_cast<uint32_t>(r.avgNonIntraBits) + static_cast<uint32_t>(bits) + 2u;
        r.avgNonIntraBits = static_cast<int32_t>(sum) >> 2;
    }
}

void UpdatePicCtrs(const InputParameters* input, img_par* image, StatParameters* stats, _rate* rate, int32_t bits,
                   _rcglobal* global) {
    Rate2& r = rate->common;
    RcGlobal2& g = global->common;
    const int32_t type = image->pictureType;
    // The first intra picture does not fill the delay buffers. The test needs firstIntra as
    // I_FrameRc saw it, so the flag is cleared only at the end.
    if (input->lowDelay && !(type == 0 && g.firstIntra)) {
        const int64_t target = type == 0 ? r.targetI : type == 1 ? r.targetP : r.targetB;
        const double budget = g.frameRate > 0 ? g.bitRate / g.frameRate : 0.0;
        // The levels are kilobits, held within their buffers' capacities (a level held at 100 kbit
        // left a buffer of more never fuller than that share, and its penalties never applied).
        rate->delayLevelTarget = static_cast<float>(
            std::clamp(rate->delayLevelTarget + cl((bits - static_cast<double>(target)) / 1000), 0.0,
                       std::max(static_cast<double>(rate->delayCapacityTarget), 0.0)));
        // One level follows the excess over the target, the other the excess over the average
        // picture: 300,000 bits against 200,000 add 100 kbit. Intra pictures read the first, P and
        // B pictures the second.
        rate->delayLevelRate =
            static_cast<float>(std::clamp(rate->delayLevelRate + cl((bits - budget) / 1000), 0.0,
                                          std::max(static_cast<double>(rate->delayCapacityRate), 0.0)));
    }
    if (type == 0) rate->lastIntraBitsF = static_cast<float>(bits);
    if (type == 1) {
        rate->lastPBitsF = static_cast<float>(bits);
        // Replaces the target that P_FrameRc put here, so later fits use real sizes.
        rate->pBitsHistory[3] = static_cast<float>(bits);
    }
    stats->bits = bits;
    stats->unused = 0;
    if (type == 0) ++rate->countI;
    // Counted only after coding, so P_FrameRc sees 0 for the first P picture; the start-up rules
    // and the regression depend on that.
    if (type == 1) ++r.countP;
    if (type == 2) ++r.countB;
    global->lastQp = image->qp;
    g.firstIntra = 0;
    // Includes the intra picture, to match the n = picturesAfterIntra + 1 it is compared with when
    // the next group starts.
    ++r.codedInGop;
}

}  // namespace h264
