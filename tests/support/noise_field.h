// A 256 x 256 field of texture without a direction for motion-search tests: random samples
// blurred `passes` times by a box of side 2 * radius + 1 (wrapping at the edges), then stretched
// back over the sample range by `gain` around 128. A search's SADs fall toward the true shift
// from a few samples around it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vistrel::test {

inline std::vector<int> BlurredNoiseField(uint32_t seed, int passes, int radius, int gain) {
    constexpr int n = 256;
    const int side = 2 * radius + 1;
    std::vector<int> a(n * n), b(n * n);
    uint32_t state = seed;
    for (int& v : a) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<int>(state >> 24);
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                int sum = 0;
                for (int j = -radius; j <= radius; ++j)
                    for (int i = -radius; i <= radius; ++i)
                        sum += a[((y + j + n) % n) * n + (x + i + n) % n];
                b[y * n + x] = sum / (side * side);
            }
        a.swap(b);
    }
    for (int& v : a)
        v = std::clamp((v - 128) * gain + 128, 0, 255);
    return a;
}

}  // namespace vistrel::test
