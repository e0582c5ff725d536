// The per-macroblock QP of activity adaptation.
#include "codecs/h264/encoder/compressor/qp.h"

#include <algorithm>
#include <cstdlib>

namespace h264 {

// Adapts a QP in three independent steps, for a macroblock, for a whole picture and after rate
// control; each works from its arguments alone and clamps last, so intermediate values may leave
// the QP range.
int AdjustMbQp(int qp, double activity, double average, double strength) {
    int result = qp;
    if (average > 0) {
        // The absolute value keeps the clamp's bounds in order when strength is negative. QP 30 at
        // strength 0.5 gives limit 3; activity twice the average then adds 2.
        const int limit = std::abs(strength < 1 ? static_cast<int>(strength * qp * 0.25) : qp / 4);
        const int change = std::clamp(static_cast<int>(strength * 4 * (activity - average) / average), -limit, limit);
        result = std::clamp(qp + change, 0, 51);
    }
    return std::clamp(result, 12, 51);
}

int PictureQpForActivity(int qp, uint32_t activity, uint32_t reference, uint32_t qpPerHierarchyCount,
                         uint32_t packedCounts) {
    if (reference >= 1 && reference <= 65534) {
        const int a = static_cast<int>(std::min<uint32_t>(activity, 65535)), r = static_cast<int>(reference);
        const int q4 = qp / 4;
        if (r < a) {
            qp += std::min(q4 * (a - r) / r, q4);
        } else {
            // At equal activity the quotient truncates to 0, leaving the QP alone. QP 32, r 100, a
            // 50: 1150 / 100 lowers it by 11.
            qp -= ((r - a) * (3 * qp / 4) - r / 2) / r;
        }
    }
    if (qpPerHierarchyCount != 0) qp += static_cast<int>(qpPerHierarchyCount * (packedCounts & 15));
    return std::clamp(qp, 0, 51);
}

int LimitRateControlledQp(int qp, uint32_t sliceType, const uint32_t lastQp[3], double bitRate, int width, int height,
                          double frameRate, bool* bAt51) {
    const uint32_t kind = sliceType % 5;
    const bool b = kind == 1, p = kind == 0, i = kind == 2;
    // Capped while unsigned, so a huge "none yet" value stays above 51 instead of turning
    // negative.
    const int lastP = static_cast<int>(std::min<uint32_t>(lastQp[1], 99));
    const int lastI = static_cast<int>(std::min<uint32_t>(lastQp[2], 99));
    if (b && lastP < 52 && qp >= 1.75 * lastP) qp = lastP + 2;
    // The bands of bits per pixel and picture by frame rate.
    struct Band {
        double rate, threshold;
    };
    // Rates must ascend, since the first match wins.
    static constexpr Band kBands[] = {{10, 0.2605}, {12, 0.217},   {15, 0.1736}, {24, 0.13025},
                                      {30, 0.1085}, {50, 0.08683}, {60, 0.0521}};
    double threshold = 0;
    if (frameRate > 0)
        for (const Band& band : kBands)
            if (frameRate <= band.rate) {
                threshold = band.threshold;
                break;
            }
    const double pixels = static_cast<double>(width) * height * frameRate;
    // 1280x720 at 30 pictures a second falls under its band below about 3 Mbit/s.
    if (threshold > 0 && pixels > 0 && bitRate / pixels < threshold) {
        if (p && lastI < 52 && qp > lastI + 5) {
            // With lastI 38, QP 44 becomes 40 but 43 stays.
            qp = std::min(lastI + 5, 40);
        } else if (b && lastI < 52 && qp > lastI + 7) {
            qp = std::min(lastI + 7, 42);
        } else if (i && lastP < 52 && qp > lastP + 5) {
            qp = std::min(lastP + 5, 40);
        }
    }
    qp = std::clamp(qp, 0, 51);
    if (bAt51 != nullptr) *bAt51 = b && qp == 51;
    return qp;
}

}  // namespace h264
