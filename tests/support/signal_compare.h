// Signal-to-noise ratio of a decoded signal against its reference over [from, to), in dB (as far as
// the decoded signal reaches).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

template <class T>
double SNR(const std::vector<T>& reference, const std::vector<T>& test, size_t from, size_t to) {
    double signal = 0, noise = 0;
    for (size_t i = from; i < to && i < reference.size() && i < test.size(); ++i) {
        signal += static_cast<double>(reference[i]) * static_cast<double>(reference[i]);
        const double e = static_cast<double>(reference[i]) - static_cast<double>(test[i]);
        noise += e * e;
    }
    return 10.0 * std::log10(signal / std::max(noise, 1e-30));
}
