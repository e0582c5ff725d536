// The H.264 inter prediction equations written out sample by sample, for the tests: luma
// at quarter samples from the six-tap half samples, chroma at eighth samples, each sample
// position clamped into the picture as the standard clamps it; and the weighting formulas.
// Deliberately simple and slow: no row pointers, no borders.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace h264_test {

// A picture plane of width x height samples (for chroma: one component).
struct Plane {
    int width = 0, height = 0;
    std::vector<uint8_t> samples;

    int At(int x, int y) const {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return samples[static_cast<size_t>(y) * width + x];
    }
};

inline int Clip1(int v) {
    return std::clamp(v, 0, 255);
}

// The luma sample at quarter-sample position (4 xInt + xFrac, 4 yInt + yFrac).
inline int LumaAt(const Plane& p, int xInt, int yInt, int xFrac, int yFrac) {
    auto tap = [](int e, int f, int g, int h, int i, int j) {
        return e - 5 * f + 20 * g + 20 * h - 5 * i + j;
    };
    auto b1 = [&](int x, int y) {
        return tap(p.At(x - 2, y), p.At(x - 1, y), p.At(x, y), p.At(x + 1, y), p.At(x + 2, y),
                   p.At(x + 3, y));
    };
    auto h1 = [&](int x, int y) {
        return tap(p.At(x, y - 2), p.At(x, y - 1), p.At(x, y), p.At(x, y + 1), p.At(x, y + 2),
                   p.At(x, y + 3));
    };
    auto b = [&](int x, int y) { return Clip1((b1(x, y) + 16) >> 5); };
    auto h = [&](int x, int y) { return Clip1((h1(x, y) + 16) >> 5); };
    auto j = [&](int x, int y) {
        const int j1 = tap(h1(x - 2, y), h1(x - 1, y), h1(x, y), h1(x + 1, y), h1(x + 2, y), h1(x + 3, y));
        return Clip1((j1 + 512) >> 10);
    };
    auto avg = [](int u, int v) { return (u + v + 1) >> 1; };
    const int x = xInt, y = yInt;
    const int G = p.At(x, y);
    switch (xFrac + 4 * yFrac) {
        case 0:
            return G;
        case 1:
            return avg(G, b(x, y));  // a
        case 2:
            return b(x, y);  // b
        case 3:
            return avg(p.At(x + 1, y), b(x, y));  // c
        case 4:
            return avg(G, h(x, y));  // d
        case 5:
            return avg(b(x, y), h(x, y));  // e
        case 6:
            return avg(b(x, y), j(x, y));  // f
        case 7:
            return avg(b(x, y), h(x + 1, y));  // g
        case 8:
            return h(x, y);  // h
        case 9:
            return avg(h(x, y), j(x, y));  // i
        case 10:
            return j(x, y);  // j
        case 11:
            return avg(j(x, y), h(x + 1, y));  // k
        case 12:
            return avg(p.At(x, y + 1), h(x, y));  // n
        case 13:
            return avg(h(x, y), b(x, y + 1));  // p
        case 14:
            return avg(j(x, y), b(x, y + 1));  // q
        default:
            return avg(h(x + 1, y), b(x, y + 1));  // r
    }
}

// The w x h luma block at (x, y) displaced by (mvx, mvy) quarter samples.
inline std::vector<uint8_t> LumaBlock(const Plane& p, int x, int y, int mvx, int mvy, int w, int h) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            out[static_cast<size_t>(r) * w + c] =
                static_cast<uint8_t>(LumaAt(p, x + c + (mvx >> 2), y + r + (mvy >> 2), mvx & 3, mvy & 3));
    return out;
}

// The w x h block of one chroma component at (x, y) displaced by (mvx, mvy) eighth samples.
inline std::vector<uint8_t> ChromaBlock(const Plane& p, int x, int y, int mvx, int mvy, int w, int h) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h);
    const int xf = mvx & 7, yf = mvy & 7;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const int xi = x + c + (mvx >> 3), yi = y + r + (mvy >> 3);
            out[static_cast<size_t>(r) * w + c] = static_cast<uint8_t>(
                ((8 - xf) * (8 - yf) * p.At(xi, yi) + xf * (8 - yf) * p.At(xi + 1, yi) +
                 (8 - xf) * yf * p.At(xi, yi + 1) + xf * yf * p.At(xi + 1, yi + 1) + 32) >>
                6);
        }
    return out;
}

// Explicit single-list weighting of one sample.
inline int WeightOne(int x, int w, int o, int logWD) {
    return logWD >= 1 ? Clip1(((x * w + (1 << (logWD - 1))) >> logWD) + o) : Clip1(x * w + o);
}
// Bi-predictive weighting with the two lists' offsets.
inline int WeightTwo(int x0, int x1, int w0, int w1, int o0, int o1, int logWD) {
    return Clip1(((x0 * w0 + x1 * w1 + (1 << logWD)) >> (logWD + 1)) + ((o0 + o1 + 1) >> 1));
}

}  // namespace h264_test
