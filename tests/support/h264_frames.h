// Decoder frames the H.264 tests and benchmarks make for themselves: a frame owned by a
// unique pointer that frees its pixels (and one that also frees its motion records), one of
// random samples, and a smooth texture for motion searches.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "host/core/status.h"

namespace h264_test {

struct FrameDeleter {
    void operator()(h264::Frame* f) const {
        h264::DestroyFramePixels(&f->pixels);
        delete f;
    }
};
using FramePtr = std::unique_ptr<h264::Frame, FrameDeleter>;

// A frame whose motion records the test or benchmark initialised: they are freed with it.
struct MotionFrameDeleter {
    void operator()(h264::Frame* f) const {
        f->motionAnalysis.CleanUp();
        f->motionInfo.CleanUp();
        h264::DestroyFramePixels(&f->pixels);
        delete f;
    }
};
using MotionFramePtr = std::unique_ptr<h264::Frame, MotionFrameDeleter>;

// A frame of width x height samples (kind as ConstructFramePixels takes it) whose luma, then
// chroma, samples are drawn from a generator seeded with seed; null when it cannot be made.
inline FramePtr RandomFrame(int width, int height, int kind, uint32_t seed) {
    FramePtr f(new h264::Frame());
    if (h264::ConstructFramePixels(width, height, &f->pixels, kind) != kErrNone) return nullptr;
    std::mt19937 rng(seed);
    h264::FramePixels& p = f->pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.lumaOrigin[y * p.lumaStride + x] = static_cast<uint8_t>(rng());
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width; ++x)
            p.chromaOrigin[y * p.chromaStride + x] = static_cast<uint8_t>(rng());
    return f;
}

// width x height samples of noise (from a generator seeded with seed) blurred by a 9-sample box
// across and then down (edges repeated), stretched back over the sample range: texture without a
// direction, for motion searches over large pictures.
inline std::vector<uint8_t> BoxBlurredNoise(int width, int height, uint32_t seed) {
    std::vector<int> a(static_cast<size_t>(width) * height), b(a.size());
    uint32_t state = seed;
    for (int& v : a) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<int>(state >> 24);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int s = 0;
            for (int i = -4; i <= 4; ++i)
                s += a[static_cast<size_t>(y) * width + std::clamp(x + i, 0, width - 1)];
            b[static_cast<size_t>(y) * width + x] = s / 9;
        }
    std::vector<uint8_t> out(a.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int s = 0;
            for (int j = -4; j <= 4; ++j)
                s += b[static_cast<size_t>(std::clamp(y + j, 0, height - 1)) * width + x];
            out[static_cast<size_t>(y) * width + x] =
                static_cast<uint8_t>(std::clamp((s / 9 - 128) * 8 + 128, 0, 255));
        }
    return out;
}

}  // namespace h264_test
