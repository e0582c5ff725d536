#include "codecs/h264/encoder/ratecontrol/rate_control2_qp.h"

#include <algorithm>
#include <cmath>

#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/encoder/buffer/cpb.h"

namespace h264 {

// The values must stay ascending: nlin_qnt_picrc uses two entries as the lower and upper bound of
// a clamp.
const double nlmqnt1[52] = {
    0.25,  0.281, 0.315, 0.353, 0.396, 0.446, 0.5,   0.561, 0.63,  0.707, 0.794, 0.891, 1.0,
    1.12,  1.26,  1.41,  1.59,  1.78,  2.0,   2.25,  2.52,  2.82,  3.18,  3.56,  4.0,   4.49,
    5.04,  5.65,  6.35,  7.13,  8.0,   8.98,  10.08, 11.31, 12.7,  14.25, 16.0,  17.96, 20.16,
    22.63, 25.39, 28.51, 32.0,  35.92, 40.31, 45.25, 50.8,  57.02, 64.0,  71.83, 80.635, 90.51,
};

namespace {

constexpr float thrvar4x4[18] = {1, 2, 4.5f, 8.5f, 12.5f, 17, 22, 28, 34, 41, 50, 60, 71, 84, 100, 120, 145, 177};
// Inclusive upper bounds, two complexity classes to a column: classes 0 and 1 give column 0, 16
// and 17 column 8.
constexpr int32_t cpxlmt[9] = {1, 3, 5, 7, 9, 11, 13, 15, 17};
constexpr double bpplmt[9] = {0.01052, 0.02104, 0.04208, 0.08416, 0.16832, 0.33664, 0.67328, 1.34656, 2.69312};
// Rows are bits-per-pixel classes, columns complexity columns; an entry is the most a B picture's
// QP may lie above its reference's.
constexpr int32_t qbdlmt[9][9] = {
    {2, 2, 2, 3, 3, 3, 4, 4, 4}, {1, 2, 2, 2, 3, 3, 3, 4, 4}, {1, 1, 2, 2, 2, 3, 3, 3, 4},
    {1, 1, 1, 2, 2, 2, 3, 3, 3}, {1, 1, 1, 1, 2, 2, 2, 3, 3}, {0, 1, 1, 1, 2, 2, 2, 2, 3},
    {0, 0, 1, 1, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 1, 1, 2, 2, 2}, {0, 0, 0, 0, 1, 1, 1, 2, 2},
};
// Numerators and offsets of the curve bi / (b - ai), one pair per complexity class. The offsets
// are all negative, so the divisor stays positive for every b from 0 up.
constexpr double bi[18] = {3313453.21342, 3993567.19336, 4565785.16255, 5138003.13174, 5715464.15501, 6104194.66665,
                           6492925.17829, 6678722.16635, 9084900.80067, 11517856.77655, 10611605.70466, 9705354.63278,
                           9777071.15962, 9848787.68646, 9920504.2133, 9992220.74014, 10623397.89991, 11435042.39299};
constexpr double ai[18] = {-68134.59213,  -87003.98467,  -106202.60465, -125401.22463, -133506.2362,  -141558.73699,
                           -149611.24778, -151588.19751, -220858.39744, -293963.81117, -254808.46319, -215653.11522,
                           -207487.50918, -199321.90315, -191155.48428, -182989.06541, -178235.75132, -169521.36854};

// The largest I QP of bits-per-pixel class k and complexity column i, less 45: row k is 10 - k
// .. 18 - k.
int32_t qiplmt(int32_t k, int32_t i) {
    // With the 45 the callers add, class 0 and column 0 give 55, past the largest QP, so nothing
    // is limited; class 8 and column 0 give 47. The limit bites only where k exceeds i by 5 or
    // more.
    return 10 - k + i;
}

constexpr int32_t kMinQp = 12, kMaxQp = 51;

double cl(double v) {
    return Clipaccuracy(v);
}

bool HasBuffer(const CPB* cpb) {
    return cpb != nullptr && (cpb->bitRate > 0 || cpb->bufferSize > 0);
}

// Bits a picture at the buffer's rate.
double Bpf(const CPB* cpb, const RcGlobal2* g) {
    return HasBuffer(cpb) && g->frameRate > 0 ? cpb->bitRate / g->frameRate : 0.0;
}

// The buffer's emptiness, per cent; 100 without a size in ticks.
int64_t Emptiness(const CPB* cpb) {
    if (cpb == nullptr || cpb->bufferTicks == 0) return 100;
    const int64_t s = cpb->bufferTicks;
    // Subtracting in 32 unsigned bits and reading the result as signed keeps the difference right
    // when the tick count wraps. With a size of 90000 ticks and a wait of 67500 the emptiness is
    // 25.
    const int64_t wait = static_cast<int32_t>(static_cast<uint32_t>(cpb->lastRemoval) -
                                              static_cast<uint32_t>(cpb->lastFinalArrival));
    return (s - wait) * 100 / s;
}

double Step(int32_t qp) {
    return nlmqnt1[std::clamp(qp, 0, 51)];
}

// Undoes the multiplication by activity that precedes the quantiser search, so the stored scale
// can be applied to a picture of another activity. At 0.2 or below the step is stored undivided,
// which keeps a tiny divisor from inflating it.
double ScaleOf(int32_t qp, double activity) {
    return activity > 0.2 ? cl(Step(qp) / activity) : cl(Step(qp));
}

// The clamp comes before the cast because converting a double outside the int32_t range is
// undefined.
int32_t Truncated(double v) {
    return static_cast<int32_t>(std::clamp(v, -2.0e9, 2.0e9));
}

}  // namespace

// Finds the nearest threshold, not the first one above: 3.25 lies 1.25 from both 2 and 4.5 and
// gets class 2. Anything above 177 gets class 17.
int32_t RcComplexityClass(const Rate2* r) {
    const float v = static_cast<float>(r->avgMinVar4x4);
    int32_t best = 0;
    float bestDistance = std::fabs(v - thrvar4x4[0]);
    for (int32_t c = 1; c < 18; ++c) {
        const float d = std::fabs(v - thrvar4x4[c]);
        if (d <= bestDistance) {  // the higher index on equal distance
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

int32_t RcComplexityColumn(int32_t c) {
    for (int32_t i = 0; i < 9; ++i)
        if (c <= cpxlmt[i]) return i;
    return 8;
}

// The bounds double from class to class and are inclusive: 0.05 gives class 3, and anything above
// the last bound class 8.
int32_t RcBppClassOf(double bpp) {
    for (int32_t k = 0; k < 9; ++k)
        if (bpp <= bpplmt[k]) return k;
    return 8;
}

int32_t RcBppClass(const InputParameters2* input, const RcGlobal2* g) {
    // The cast makes the whole product a double, so large pictures cannot overflow it. 1280x720 at
    // 30 pictures a second and 1 Mbit/s is about 0.036 bits per pixel, class 2; a frame rate of 0
    // gives class 0.
    const double pixels = static_cast<double>(input->width) * input->height * g->frameRate;
    return RcBppClassOf(pixels > 0 ? g->bitRate / pixels : 0.0);
}

// Class 0 at b = 0 gives 48.63 + 0.75, so 49. The result is not held to the QP range; that is left
// to the caller.
int32_t RcVarianceModelQp(int32_t c, double b) {
    c = std::clamp(c, 0, 17);
    return Truncated(static_cast<float>(bi[c] / (b - ai[c])) + 0.75);
}

int32_t RcIntraQpLimit(int32_t k, int32_t i) {
    return qiplmt(std::clamp(k, 0, 8), std::clamp(i, 0, 8)) + 45;
}

int32_t RcBDistanceLimit(int32_t k, int32_t i) {
    return qbdlmt[std::clamp(k, 0, 8)][std::clamp(i, 0, 8)];
}

void nlin_qnt_picrc(int32_t type, double* stepOut, double* scale, int32_t* qpOut, Rate2* r) {
    // A base of at most 21 keeps base + 30 inside the 52-entry table.
    const int32_t base = std::clamp(r->minQp, 0, kMaxQp - 30), limit = r->maxQpStep;
    const int32_t previous = type == 0 ? r->lastQpI : type == 1 ? r->lastQpP : type == 2 ? r->lastQpB : 0;
    // The search reaches QP 51 from any minQp (B pictures minQp + 30): the scale is held to the
    // step of the last QP searched, so a rate that needs a QP above minQp + 30 can have it (from
    // the controllers' minQp of 18 it once ended at 48).
    int32_t last = kMaxQp - base;
    if (type == 2) last = std::min(last, 30);
    *scale = std::clamp(*scale, nlmqnt1[base], nlmqnt1[base + last]);
    int32_t best = 0;
    float bestDistance = 0;
    for (int32_t i = 0; i <= last; ++i) {
        const float d = std::fabs(static_cast<float>(cl(*scale - nlmqnt1[base + i])));
        // On equal distance the later, higher QP wins.
        if (i == 0 || d <= bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    int32_t qp = base + best;
    // With a last QP of 30, a limit of 4 and a nearest QP of 37 the result is 34. The second clamp
    // lets the searched range win over the step limit when the last QP lies outside it.
    if (std::abs(qp - previous) > limit) {
        qp = qp > previous ? previous + limit : previous - limit;
        qp = std::clamp(qp, base, base + last);
    }
    *stepOut = nlmqnt1[qp];
    *qpOut = qp;
}

void I_Frame_SceneChange_Rc2(const InputParameters2* input, const CPB* cpb, Rate2* r, RcGlobal2* g,
                             int32_t sceneChange, int32_t* qpOut) {
    const bool first = g->firstIntra != 0;
    if (first) {
        r->lastQpI = input->initialQpI;
        r->lastBitsI = r->targetI;
        g->intraQp = input->initialQpI;
    }
    // Makes the next P picture start from this picture's QP instead of its own feedback.
    g->afterIntra = 1;
    int64_t t = r->targetI;
    const int64_t s = r->lastBitsI;
    r->bufferI = static_cast<double>(s) + r->bufferI - static_cast<double>(t);
    const bool buffer = HasBuffer(cpb);
    const double bpf = Bpf(cpb, g);
    const int64_t e = Emptiness(cpb);
    double scale;
    if (first) {
        scale = 10.0;
    } else {
        if (buffer && static_cast<double>(t) > 15 * bpf) {
            t = static_cast<int64_t>(15 * bpf);
            r->targetI = t;
        }
        const double D = static_cast<double>(s - t);
        double d;
        if (t < s && buffer) {
            // The slack is subtracted from the overshoot. Above 50 per cent emptiness a target
            // over one picture's share makes it negative, raising the scale; at 29 or below it is
            // positive and lowers the scale; from 30 to 50 it is 0.
            double rr = 0;
            if (cpb->bufferTicks == 0 || e > 50)
                rr = (bpf - static_cast<double>(t)) * (0.02 * static_cast<double>(e) - 1.0);
            else if (e <= 29)
                rr = bpf * (0.3 - 0.01 * static_cast<double>(e)) * 2.4 / 2.8;
            d = (D - rr) * 31 / r->reaction;
            if (static_cast<double>(s) > 1.5 * bpf && d < 0)
                d = 0;
            else
                d = std::clamp(d, -3.0, 5.0);
        } else {
            d = std::clamp(D * 31 / r->reaction, -3.0, 5.0);
        }
        scale = d + r->scaleI;
    }
    scale = cl(scale);
    double step = 0, scaled = cl(scale * r->avgNormActivity);
    int32_t qpm = 0;
    nlin_qnt_picrc(0, &step, &scaled, &qpm, r);
    const int32_t c = RcComplexityClass(r);
    const double b = r->cifUnits > 0 ? cl(static_cast<double>(t) / r->cifUnits) : 0.0;
    const int32_t qpVar = Truncated(static_cast<float>(bi[c] / (b - ai[c])) + 0.75);
    int32_t delta = qpVar - qpm;
    if (!first) delta = delta < -4 ? -1 : std::min(delta, 4) / 4;
    int32_t qp = std::min(qpm + delta, qiplmt(RcBppClass(input, g), RcComplexityColumn(c)) + 45);
    if (input->limitQpJumps) {
        if (!sceneChange && g->lastPQp != 0) {
            // A last P QP of 32 allows a change of 6, so 26 to 38.
            const int32_t l = static_cast<int32_t>(0.2f * static_cast<float>(g->lastPQp));
            qp = std::clamp(qp, g->lastPQp - l, g->lastPQp + l);
        } else if (sceneChange) {
            r->picturesSinceIntra = 0;
        }
    }
    qp = std::clamp(qp, kMinQp, kMaxQp);
    g->intraQp = qp;
    r->scaleI = ScaleOf(qp, r->avgNormActivity);
    *qpOut = qp;
}

void P_FrameRc2(const InputParameters2* input, const CPB* cpb, Rate2* r, RcGlobal2* g, int32_t, int32_t* qpOut) {
    if (g->firstP) {
        g->firstP = 0;
        r->lastQpP = input->initialQpP;
        r->lastBitsP = r->targetP;
    }
    if (g->afterIntra) g->lastPQp = g->intraQp;
    int64_t t = r->targetP;
    const int64_t s = r->lastBitsP;
    r->bufferP = static_cast<double>(s) + r->bufferP - static_cast<double>(t);
    const bool buffer = HasBuffer(cpb);
    const double bpf = Bpf(cpb, g);
    const int64_t e = Emptiness(cpb);
    double scaleIn;
    if (g->afterIntra) {
        scaleIn = cl(cl(10 * g->kp) * r->avgNormActivity);
    } else {
        if (buffer && static_cast<double>(t) > 5 * bpf) {
            t = static_cast<int64_t>(5 * bpf);
            r->targetP = t;
        }
        const double D = static_cast<double>(s - t);
        double d = D * 31 / r->reaction;
        const double ee = static_cast<double>(e), sd = static_cast<double>(s), td = static_cast<double>(t);
        // Without a buffer there is no slack to read: the plain feedback.
        if (buffer && e < 50 && sd > 2 * bpf) {
            // In this branch the scale can only hold or rise, as the last P picture took over two
            // pictures' share. The second slack term grows from 0 at 30 per cent emptiness to
            // nearly half the target at 49.
            double rr = 0;
            if (g->lastPQp > 12 && t < s)
                rr = bpf * (0.5 - 0.01 * ee) / 2.8;
            else if (g->lastPQp <= 12 && e >= 30)
                rr = -td * (0.025 * ee - 0.75);
            d = std::max((D - rr) * 31 / r->reaction, 0.0);
        } else if (buffer && e >= 50) {
            // The slack is 0 at 50 per cent emptiness and reaches the target's whole excess over
            // one picture's share at 100.
            const double rr = bpf < td ? (bpf - td) * (0.02 * ee - 1.0) : 0.0;
            d = (D - rr) * 31 / r->reaction;
            if (sd > bpf && d < 0) d = 0;
        }
        if (input->adaptive) d += r->complexityQpOffset;
        // The feedback moves the scale by at most 3, or a quarter of the last QP's scale where that
        // is more: the steps grow by a sixth of an octave a QP, and a fixed 3 moved a QP above 45 by
        // less than half a step, so the QP stayed put while the stream ran over its rate (720p at
        // 0.3 Mbit/s 1.20 times it).
        const double reach = std::max(3.0, 0.25 * r->scaleP * r->avgNormActivity);
        scaleIn = cl(std::clamp(d * r->avgNormActivity, -reach, reach) + r->scaleP * r->avgNormActivity);
    }
    double step = 0;
    int32_t qpm = 0;
    nlin_qnt_picrc(1, &step, &scaleIn, &qpm, r);
    for (int k = 0; k < 3; ++k)
        r->refQpReciprocal[k] = r->refQpReciprocal[k + 1];
    r->refQpReciprocal[3] = 0;
    const int32_t b0 = g->lastPQp;
    int32_t qp;
    if (g->afterIntra) {
        qp = b0;
        g->afterIntra = 0;
    } else {
        // From a last QP of 30, a search result of 37 gives 35 and one of 22 gives 26.
        qp = b0 + std::clamp(qpm - b0, -4, 5);
    }
    if (input->limitQpJumps) {
        if (r->picturesSinceIntra < 3 && g->intraQp != 0) {
            const int32_t floor = g->intraQp - static_cast<int32_t>(0.15f * static_cast<float>(g->intraQp));
            qp = std::max(qp, floor);
        }
        ++r->picturesSinceIntra;
    }
    // The average takes in the previous QP, not the one being decided; 0 means no average yet.
    r->avgPQp = r->avgPQp == 0 ? b0 : (31 * r->avgPQp + b0) / 32;
    if (buffer) {
        const int32_t a = Truncated(r->avgPQp + 0.5);
        // Below 51 per cent emptiness only the rise above the average is capped, more tightly the
        // fuller the buffer: at 10 per cent, a last QP of 31 and an average of 30 allow 34. From
        // 51 up only the fall from the last QP is limited: at most 3 from 30, then at most 1, and
        // from 85 a target of at least one picture's share forces a rise of 1.
        if (e < 51) {
            const double k = e < 16 ? 0.2 : e < 31 ? 0.4 : 0.6;
            const int32_t l = Truncated((51 - b0) * k + 0.5);
            qp = a + std::min(qp - a, l);
        } else if (e < 70) {
            qp = b0 + std::max(qp - b0, -Truncated(0.1 * b0 + 0.5));
        } else if (e < 85) {
            qp = b0 + std::max(qp - b0, bpf <= static_cast<double>(t) ? 0 : -1);
        } else {
            qp = b0 + std::max(qp - b0, static_cast<double>(t) >= bpf ? 1 : 0);
        }
    }
    qp = std::clamp(qp, kMinQp, kMaxQp);
    g->lastPQp = qp;
    if (input->lowDelay && r->rateChanged && input->numB == 0 && g->frameRate > 0)
        r->intraBudgetSeconds = cl(r->intraBudgetFrames / g->frameRate);
    // The clamp to 12 or more above rules out a division by zero here.
    r->refQpReciprocal[3] = 1.0f / static_cast<float>(qp);
    r->scaleP = ScaleOf(qp, r->avgNormActivity);
    *qpOut = qp;
}

void B_FrameRc2(const InputParameters2* input, const CPB*, Rate2* r, RcGlobal2* g, int32_t sceneChange,
                int32_t* qpOut) {
    if (g->firstB) {
        g->firstB = 0;
        r->lastBitsB = r->targetB;
        r->lastQpB = input->initialQpB;
    }
    const double D = static_cast<double>(r->lastBitsB) + r->bufferB - static_cast<double>(r->targetB);
    double scale = 0;
    if (D >= 0) {
        r->bufferB = D;
        scale = cl(31 * D / r->reaction);
    } else {
        r->bufferB = 0;
    }
    double step = 0, scaled = cl(scale * r->avgNormActivity);
    int32_t qpm = 0;
    nlin_qnt_picrc(2, &step, &scaled, &qpm, r);
    auto qpOf = [](float reciprocal) { return reciprocal > 0 ? 1.0 / reciprocal : 0.0; };
    double r0;
    if (r->countP == 1 && r->countB < static_cast<uint32_t>(std::max(input->numB, 0)))
        r0 = std::max<double>(g->intraQp, qpOf(r->refQpReciprocal[3]));
    else
        r0 = std::max(qpOf(r->refQpReciprocal[3]), qpOf(r->refQpReciprocal[2]));
    // The 0.1 makes up for the rounding of the float reciprocal, which could otherwise turn a QP
    // of 30 into 29.
    const int32_t ref = std::clamp(Truncated(r0 + 0.1), 2, kMaxQp);
    int32_t delta = qpm - ref;
    const int32_t c = RcComplexityClass(r);
    // A B picture is not coded finer than its coarser reference by this step. With a reference of
    // 30, a search result of 38, class 2 and column 4, the limit is 2 and the QP 32.
    delta = delta < 1 ? 0 : std::min(delta, qbdlmt[RcBppClass(input, g)][RcComplexityColumn(c)]);
    int32_t qp = ref + delta;
    if (input->limitQpJumps) {
        if (!sceneChange) {
            if (r->picturesSinceIntra < 3 && g->intraQp != 0 && qp < g->intraQp) {
                const int32_t l = static_cast<int32_t>(0.2f * static_cast<float>(g->intraQp));
                qp = std::max(qp, g->intraQp - l);
            }
            ++r->picturesSinceIntra;
        } else if (g->lastPQp != 0) {
            const int32_t l = static_cast<int32_t>(0.1 * g->lastPQp);
            qp = std::clamp(qp, g->lastPQp - l, g->lastPQp + l);
        }
    }
    qp = std::clamp(qp, kMinQp, kMaxQp);
    if (input->lowDelay && r->rateChanged && g->frameRate > 0)
        r->intraBudgetSeconds = cl(r->intraBudgetFrames / g->frameRate);
    *qpOut = qp;
}

int32_t RateControlBuffered::SuggestNewQpToFixUnderflow(int32_t qp, int32_t deficit) {
    if (deficit >= 0) return qp;
    // The negation is done in 64 bits so the most negative deficit does not overflow. A deficit of
    // -2500 raises the QP by 3.
    return std::clamp(qp + static_cast<int32_t>(-static_cast<int64_t>(deficit) / 1000) + 1, 0, 51);
}

}  // namespace h264
