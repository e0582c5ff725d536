// How far two runs of 8-bit samples are apart: the largest difference and the PSNR (99 dB for
// equal runs), for comparing decoded planes with a reference decoder's.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

struct SampleDifference {
    int32_t peak = 0;
    double psnr = 99;
};

inline SampleDifference CompareSamples(const uint8_t* a, const uint8_t* b, size_t n) {
    SampleDifference d;
    double sq = 0;
    for (size_t i = 0; i < n; ++i) {
        const int32_t e = std::abs(a[i] - b[i]);
        d.peak = std::max(d.peak, e);
        sq += static_cast<double>(e) * e;
    }
    if (sq > 0) d.psnr = 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sq);
    return d;
}

inline double SamplePSNR(const uint8_t* a, const uint8_t* b, size_t n) { return CompareSamples(a, b, n).psnr; }
