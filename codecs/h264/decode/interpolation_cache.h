// The record of a frame's interpolation cache, as far as frames and the picture buffer
// management touch it: which field it stands for, the refill flags and the fill state
// that make motion compensation fill it again before use, and its lock. The
// interpolation itself comes with inter prediction.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/threads.h"

namespace h264 {

struct FramePixels;

struct InterpolationCache {
    int32_t fieldParity;  // 0 the frame cache, 2 and 1 the two field caches
    uint8_t refillPending[3];
    int32_t fillState;  // 0: to be filled again before use
    Mutex* mutex;
    FramePixels* pixels;  // the picture it caches
    int32_t frameKind;

    // Null when the cache or its mutex cannot be made.
    static InterpolationCache* New(FramePixels* pixels, int32_t frameKind);
    void Dispose();
    // Marks the cache for a refill: flags 1, 1, 1 and fill state 0.
    void Invalidate();
};

}  // namespace h264
