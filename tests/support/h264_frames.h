// Decoder frames the H.264 tests and benchmarks make for themselves: a frame owned by a
// unique pointer that frees its pixels, and one of random samples.
#pragma once

#include <cstdint>
#include <memory>
#include <random>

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

}  // namespace h264_test
