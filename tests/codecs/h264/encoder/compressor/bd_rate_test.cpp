// The benchmark's Bjontegaard rate difference: equal curves give 0, a curve at 0.9 of the
// rates -10 %, at 1.2 times +20 %, whatever the qualities' spacing; too few points or curves
// without a common quality range give NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bench/codecs/h264/bd_rate.h"

namespace {

using h264_bench::BdRate;
using h264_bench::RatePoint;

std::vector<RatePoint> Scaled(const std::vector<RatePoint>& c, double f) {
    std::vector<RatePoint> out = c;
    for (RatePoint& p : out) p.rate *= f;
    return out;
}

TEST(BdRate, EqualAndScaledCurves) {
    const std::vector<std::vector<RatePoint>> curves = {
        {{1000, 30.1}, {1800, 33.0}, {3300, 36.2}, {6000, 39.4}},
        {{250, 28.0}, {400, 30.5}, {900, 34.9}, {2500, 40.2}, {5200, 43.0}},
    };
    for (const auto& c : curves) {
        EXPECT_NEAR(BdRate(c, c), 0.0, 1e-9);
        EXPECT_NEAR(BdRate(c, Scaled(c, 0.9)), -0.10, 1e-9);
        EXPECT_NEAR(BdRate(c, Scaled(c, 1.2)), 0.20, 1e-9);
        EXPECT_NEAR(BdRate(Scaled(c, 0.9), c), 1 / 0.9 - 1, 1e-9);
    }
    const std::vector<RatePoint> low = {{100, 20}, {200, 21}, {300, 22}, {400, 23}};
    const std::vector<RatePoint> high = {{100, 30}, {200, 31}, {300, 32}, {400, 33}};
    EXPECT_TRUE(std::isnan(BdRate(low, high)));
    EXPECT_TRUE(std::isnan(BdRate({{1, 1}, {2, 2}, {3, 3}}, low)));
}

}  // namespace
