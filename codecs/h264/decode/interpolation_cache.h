// The record of a frame's interpolation cache: which field it stands for, the refill flags
// and the fill state that make motion compensation fill it again before use, and its lock.
// Inter prediction (codecs/h264/inter/interpolation.h) fills it on demand: the border
// columns of the picture's rows, replicated from the edge samples, under the lock of the
// frame's first cache, published through the fill state once complete.
#pragma once

#include <atomic>
#include <cstdint>

#include "codecs/h264/decode/threads.h"

namespace h264 {

struct FramePixels;

struct InterpolationCache {
    int32_t fieldParity;  // 0 the frame cache, 2 and 1 the two field caches
    uint8_t refillPending[3];
    // 0: to be filled again before use. In the frame's first cache, the rows filled: bit 0
    // the top field's (even) rows, bit 1 the bottom field's; in a field cache 1 once its
    // field is filled. Stored with release order once the fill is complete.
    std::atomic<int32_t> fillState;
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
