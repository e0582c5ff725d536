/*
 * Makes, resets and frees a frame's interpolation cache record; the border samples are filled
 * elsewhere, on demand.
 */
#include "codecs/h264/decode/interpolation_cache.h"

#include "codecs/h264/decode/memory.h"

namespace h264 {

InterpolationCache* InterpolationCache::New(FramePixels* pixels, int32_t frameKind) {
    auto* cache = static_cast<InterpolationCache*>(jvtNewPtrClear(sizeof(InterpolationCache)));
    if (cache == nullptr) return nullptr;
    cache->mutex = MutexNew();
    if (cache->mutex == nullptr) {
        // Frees the half-made record, so callers get a complete cache or none.
        jvtDisposePTR(cache);
        return nullptr;
    }
    cache->pixels = pixels;
    cache->frameKind = frameKind;
    // The cleared memory holds refill flags of 0, which would not ask for the first fill.
    cache->Invalidate();
    return cache;
}

void InterpolationCache::Dispose() {
    MutexDispose(mutex);
    jvtDisposePTR(this);
}

void InterpolationCache::Invalidate() {
    refillPending[0] = refillPending[1] = refillPending[2] = 1;
    fillState = 0;
}

}  // namespace h264
