// The caller's '2vuy' picture converted into an encoder picture on the compressor's worker
// pool, in bands of row pairs: each band is what the plain conversion makes of those rows,
// so the picture is the same on any thread count.
#pragma once

#include <cstdint>

namespace h264 {

struct FramePixels;
struct ThreadedBatch;

// As FramePixels_ConvertFrom_2vuy; on the calling thread alone without a pool (or for a
// picture too small to share). Not to be called from a job of the same pool.
void ConvertFrom2vuyOnPool(ThreadedBatch* pool, FramePixels* pixels, const uint8_t* source, int32_t sourceRowBytes,
                           int32_t height, int32_t width);

}  // namespace h264
