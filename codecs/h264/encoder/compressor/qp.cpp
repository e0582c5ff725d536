// The per-macroblock QP of activity adaptation.
#include "codecs/h264/encoder/compressor/qp.h"

#include <algorithm>
#include <cstdlib>

namespace h264 {

int AdjustMbQp(int qp, double activity, double average, double strength) {
    int result = qp;
    if (average > 0) {
        const int limit = std::abs(strength < 1 ? static_cast<int>(strength * qp * 0.25) : qp / 4);
        const int change = std::clamp(static_cast<int>(strength * 4 * (activity - average) / average), -limit, limit);
        result = std::clamp(qp + change, 0, 51);
    }
    return std::clamp(result, 12, 51);
}

}  // namespace h264
