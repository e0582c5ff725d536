// The Bjontegaard rate difference of two rate-quality curves: log10 of each curve's rate
// fitted as a cubic in its quality (least squares), both integrated over the qualities both
// curves cover; the result is the mean rate of the test curve against the reference's, as a
// fraction (-0.1: the test needs 10 % fewer bits for the same quality).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace h264_bench {

struct RatePoint {
    double rate;     // bits (any unit, the same for both curves)
    double quality;  // dB of PSNR, or any measure that rises with the rate
};

namespace detail {
// Least-squares cubic y(x) = c0 + c1 x + c2 x^2 + c3 x^3 by the normal equations.
inline std::array<double, 4> FitCubic(const std::vector<double>& x, const std::vector<double>& y) {
    double a[4][5] = {};
    for (size_t k = 0; k < x.size(); ++k) {
        double p[7];
        p[0] = 1;
        for (int i = 1; i < 7; ++i) p[i] = p[i - 1] * x[k];
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) a[r][c] += p[r + c];
            a[r][4] += p[r] * y[k];
        }
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        for (int c = 0; c < 5; ++c) std::swap(a[col][c], a[pivot][c]);
        if (a[col][col] == 0) return {0, 0, 0, 0};
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            const double f = a[r][col] / a[col][col];
            for (int c = col; c < 5; ++c) a[r][c] -= f * a[col][c];
        }
    }
    return {a[0][4] / a[0][0], a[1][4] / a[1][1], a[2][4] / a[2][2], a[3][4] / a[3][3]};
}
inline double IntegrateCubic(const std::array<double, 4>& c, double lo, double hi) {
    auto primitive = [&](double x) { return c[0] * x + c[1] * x * x / 2 + c[2] * x * x * x / 3 + c[3] * x * x * x * x / 4; };
    return primitive(hi) - primitive(lo);
}
}  // namespace detail

// NaN when either curve has fewer than four points or the curves share no quality range.
inline double BdRate(const std::vector<RatePoint>& reference, const std::vector<RatePoint>& test) {
    if (reference.size() < 4 || test.size() < 4) return std::nan("");
    std::vector<double> q1, r1, q2, r2;
    for (const RatePoint& p : reference) {
        q1.push_back(p.quality);
        r1.push_back(std::log10(p.rate));
    }
    for (const RatePoint& p : test) {
        q2.push_back(p.quality);
        r2.push_back(std::log10(p.rate));
    }
    const double lo = std::max(*std::min_element(q1.begin(), q1.end()), *std::min_element(q2.begin(), q2.end()));
    const double hi = std::min(*std::max_element(q1.begin(), q1.end()), *std::max_element(q2.begin(), q2.end()));
    if (!(hi > lo)) return std::nan("");
    const double a1 = detail::IntegrateCubic(detail::FitCubic(q1, r1), lo, hi);
    const double a2 = detail::IntegrateCubic(detail::FitCubic(q2, r2), lo, hi);
    return std::pow(10.0, (a2 - a1) / (hi - lo)) - 1.0;
}

}  // namespace h264_bench
