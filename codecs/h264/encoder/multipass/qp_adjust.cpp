// The settings of the next pass from the statistics of the passes before it: the nominal
// QP and reference masking strength that should meet the target size, and for an
// underflow segment the masking factor and QP step that remove a share of its bits.
#include <algorithm>
#include <cmath>

#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/encoder/multipass/pass_stats.h"

namespace h264 {

namespace {

// Single-precision constants of the searches, widened.
constexpr double kDown = static_cast<double>(0.8f);
constexpr double kDownStep = static_cast<double>(0.85f);
constexpr double kUp = static_cast<double>(1.2f);
constexpr double kMaxRise = static_cast<double>(0.3f);

constexpr int32_t kStartStrength = 1000;
constexpr int kWidenDownTries = 30;
constexpr int kWidenUpTries = 20;
constexpr int kHalvings = 14;
constexpr double kStrengthTolerance = 1.0 / 30.0;
constexpr int32_t kNeighbourhood = 10;
constexpr int32_t kMaxStrength = 32767;  // the strengths are kept as 16-bit values

bool Negative(double error) { return error < 0; }

int32_t HeldStrength(int32_t s) { return std::min(s, kMaxStrength); }

}  // namespace

double MPMetaData::SizeErrorModel(double x) const {
    const double sign = x >= 0 ? 1.0 : -1.0;
    double y = std::fabs(x);
    // Scenes of many skipped macroblocks need larger QP changes for small errors.
    if (x <= 20 && meanPercentSkipped > 50) y = y * 50 / std::min<uint32_t>(meanPercentSkipped, 70);
    const double d = y < 10 ? y * 0.075 : (y - 10) * 0.05 + 0.75;
    return sign * d;
}

double MPMetaData::InterpolatedTarget() const {
    if (errorB == errorA) return meanMaskedQpA;
    return meanMaskedQpA + (0 - errorA) * (meanMaskedQpB - meanMaskedQpA) / (errorB - errorA);
}

int32_t MPMetaData::searchRefLumaSad(int32_t q, double t) const {
    if (frameCount == 0) return -1;
    const auto g = [&](int32_t s) { return GetSegmentAvgMaskedQp(q, s, 0, frameCount - 1) - t; };
    int32_t lo = kStartStrength, hi = kStartStrength;
    bool found = false;
    if (g(kStartStrength) <= 0) {
        for (int i = 1; i <= kWidenDownTries; ++i) {
            lo = static_cast<int32_t>(lo * kDown);
            if (g(lo) >= 0) {
                found = i < kWidenDownTries;
                break;
            }
        }
    } else {
        for (int i = 1; i <= kWidenUpTries; ++i) {
            hi = static_cast<int32_t>(hi * kUp);
            if (g(hi) <= 0) {
                found = i < kWidenUpTries;
                break;
            }
        }
    }
    if (!found) return -1;
    int32_t mid = lo;
    for (int i = 0; i < kHalvings; ++i) {
        mid = (lo + hi) / 2;
        const double d = g(mid);
        if (d > 0) {
            lo = mid;
        } else {
            hi = mid;
        }
        if (std::fabs(d) <= kStrengthTolerance) break;
    }
    return mid;
}

int32_t MPMetaData::interpRefLumaSad(int32_t q) const {
    return searchRefLumaSad(q, std::clamp(InterpolatedTarget(), 0.0, 51.0));
}

void MPMetaData::CoarseAdjustment(double e, double a, uint8_t force) {
    const int32_t q0 = nominalQp;
    const int32_t s0 = maskingStrength;
    const uint32_t last = frameCount ? frameCount - 1 : 0;
    const auto noNewQp = [&] {
        nominalQp = kNoQp;
        maskingStrength = static_cast<int16_t>(s0);
    };
    int32_t q;
    if (static_cast<uint32_t>(qpA) <= 51 && !force) {
        UpdateQpBounds();
        if (fallbackQp != kNoQp) return noNewQp();
        const int32_t gap = qpHighBound - qpLowBound;
        if (gap > 2) {
            // A QP outside 0..51 ends up at the bounds below; it starts the search there.
            const double tau = InterpolatedTarget();
            const int32_t best =
                FindNominalQpThatBestMatchesTargetAmqp(std::clamp(ToInt32(std::floor(tau + 0.5)), 0, 51), tau, s0, 0, last);
            int32_t step = best - qpB;
            if (step == 0) step = errorB > 0 ? 1 : -1;
            q = qpB + step;
        } else if (gap == 2) {
            q = qpHighBound - 1;
        } else if (Negative(errorA) == Negative(errorB) && std::fabs(errorB) > 12 && q0 > 12) {
            q = errorA < 0 ? q0 - 1 : q0 + 1;
        } else if (gap == 1) {
            return noNewQp();
        } else {
            q = q0;
        }
    } else {
        const double t = std::clamp(a + SizeErrorModel(e), 0.0, 51.0);
        q = ToInt32(std::floor(t + 0.5));
        int32_t bestStrength = s0;
        if (s0 > 0) {
            const int32_t s = searchRefLumaSad(q, t);
            if (s <= 0) {
                nominalQp = q;
                return;
            }
            bestStrength = s;
            int32_t bestQp = q;
            for (int32_t c = q - kNeighbourhood; c <= q + kNeighbourhood; ++c) {
                if (c < 1 || c > 50) continue;
                const int32_t cs = searchRefLumaSad(c, t);
                if (cs > 0 && std::abs(cs - s0) < std::abs(bestStrength - s0)) {
                    bestStrength = cs;
                    bestQp = c;
                }
            }
            q = bestQp;
            maskingStrength = static_cast<int16_t>(HeldStrength(bestStrength));
        }
        coarseQp = q;
        coarseMasking = HeldStrength(bestStrength);
    }
    q = std::clamp(q, qpLowBound, qpHighBound);
    if (q == qpA || q == qpB) return noNewQp();
    if (q != kNoQp && passIndex > 1 && !force && meanMaskedQpA >= 0 && meanMaskedQpA <= 51 && s0 > 0) {
        const int32_t s = interpRefLumaSad(q);
        if (s > 0) {
            int32_t bestStrength = s, bestQp = q;
            for (int32_t c = q - kNeighbourhood; c <= q + kNeighbourhood; ++c) {
                if (c < 1 || c > 50) continue;
                const int32_t cs = interpRefLumaSad(c);
                if (cs > 0 && std::abs(cs - s0) < std::abs(bestStrength - s0)) {
                    bestStrength = cs;
                    bestQp = c;
                }
            }
            q = bestQp;
            maskingStrength = static_cast<int16_t>(HeldStrength(bestStrength));
        }
    }
    nominalQp = q;
    if (q == kNoQp) maskingStrength = static_cast<int16_t>(s0);
}

int32_t MPMetaData::RefinedAdjustment(double e, int32_t s0, double a) const {
    const int32_t q = nominalQp;
    const auto proportional = [&] { return s0 - ToInt32(e * 2 * s0 / 100 + 0.5); };
    int32_t s;
    if (static_cast<int16_t>(maskingA) < 1 || maskingA == maskingB) {
        s = meanMaskedQpA == kNoMeanQp || errorA == errorB ? searchRefLumaSad(q, a + SizeErrorModel(e))
                                                            : interpRefLumaSad(q);
        if (s < 1) s = proportional();
    } else if (errorA == errorB) {
        s = searchRefLumaSad(q, a + SizeErrorModel(e));
        if (s < 1) s = proportional();
    } else {
        s = interpRefLumaSad(q);
        if (s < 1)
            s = ToInt32(maskingA + (0 - errorA) * (maskingB - maskingA) / (errorB - errorA) + 0.5);
    }
    // A setting already tried would only repeat a pass.
    if (s < 0 || (s == maskingA && q == qpA) || (s == maskingB && q == qpB)) return -1;
    return HeldStrength(s);
}

uint64_t MPMetaData::RangeBits(const uint32_t* table, uint32_t first, uint32_t last) const {
    if (!table || last >= frameCount || last < first) return 0;
    uint64_t sum = 0;
    for (uint32_t c = first; c <= last; ++c) sum += table[c];
    return sum;
}

void MPMetaData::bghcalculateNewAvgMaskedQp(uint32_t first, uint32_t last, double fraction, int32_t q, int32_t s,
                                            uint32_t passes, double* factorOut, int32_t* stepOut) {
    const double percent = fraction * 100;
    const double c = GetCurrentSegmentAvgMaskedQp(first, last);
    const double all = frameCount ? GetCurrentSegmentAvgMaskedQp(0, frameCount - 1) : 0.0;
    const double bits = static_cast<double>(RangeBits(frameBits, first, last));
    const double wanted = Clipaccuracy((1 - fraction) * bits);
    const double modelled = c + SizeErrorModel(percent);
    double t = modelled;
    if (passes > 1) {
        const double previous = GetPreviousSegmentAvgMaskedQp(first, last);
        const double previousBits = static_cast<double>(RangeBits(previousFrameBits, first, last));
        if (c != previous) {
            t = previousBits == bits ? c : c + (wanted - bits) * (previous - c) / (previousBits - bits);
            // A segment at QP 0 has no rise to compare; the model answers.
            if (c <= 0 || (t - c) / c > kMaxRise) t = modelled;
        }
    }
    if (t <= c || t > 46) t = modelled;
    t = std::clamp(t, 0.0, 51.0);
    if (all > 46 && (percent >= 5 || all >= 49)) qpCeilingReached = 1;
    if (t <= c) {
        *factorOut = 1.0;
        *stepOut = 0;
        return;
    }
    getframeMultFactorAndDeltaDeltaQp(t, first, last, q, s, factorOut, stepOut, c);
}

int MPMetaData::getframeMultFactorAndDeltaDeltaQp(double t, uint32_t first, uint32_t last, int32_t q, int32_t s,
                                                  double* factorOut, int32_t* stepOut, double c) const {
    const auto fail = [&] {
        *factorOut = 1.0;
        *stepOut = 1;
        return -1;
    };
    if (c <= 0 || t <= 0) return fail();
    const auto T = [&](double k, int32_t delta) { return GetTestSegAvgMaskedQp(q, delta, k, s, first, last); };
    int32_t delta = 0;
    for (;;) {
        if (q + delta <= 9 || q + delta >= 46) return fail();
        double below = 0, above = 0;
        bool bracketed = false, upward = false;
        double k = kDown * t / c;
        double previous = k;
        for (int probe = 1; probe <= 14; ++probe) {
            if (T(k, delta) < t) {
                below = k;
                if (probe == 1) {
                    upward = true;
                } else {
                    above = previous;
                    bracketed = true;
                }
                break;
            }
            previous = k;
            k *= kDownStep;
        }
        if (!bracketed && !upward) {
            if (delta > 0) return fail();
            --delta;
            continue;
        }
        if (upward) {
            if (q + delta > 45) return fail();
            k = kUp * t / c;
            for (int probe = 1; probe <= 14; ++probe) {
                if (T(k, delta) >= t) {
                    above = k;
                    bracketed = true;
                    break;
                }
                below = k;
                k *= kUp;
            }
            if (!bracketed) {
                if (delta < 0) return fail();
                ++delta;
                continue;
            }
        }
        double result = above;
        for (int i = 0; i < kHalvings; ++i) {
            const double mid = (below + above) * 0.5;
            const double v = T(mid, delta);
            if (v < t) {
                below = mid;
            } else {
                above = mid;
            }
            if (std::fabs(v - t) / t <= 0.001) {
                result = mid;
                break;
            }
            result = above;
        }
        *factorOut = result;
        *stepOut = delta;
        return 0;
    }
}

}  // namespace h264
