#include "codecs/h264/encoder/compressor/pool_convert.h"

#include <algorithm>

#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/threaded_batch.h"

namespace h264 {

namespace {

constexpr int32_t kMaxBands = 16;
// Below this many row pairs a band, waking the workers costs more than it saves.
constexpr int32_t kMinPairsPerBand = 16;

struct ConvertBand {
    FramePixels pixels;  // the picture's, its origins moved to the band's first row
    const uint8_t* source;
    int32_t sourceRowBytes;
    int32_t rows;
    int32_t width;
};

void ConvertBandJob(void* arg) {
    ConvertBand* b = static_cast<ConvertBand*>(arg);
    FramePixels_ConvertFrom_2vuy(&b->pixels, b->source, b->sourceRowBytes, b->rows, b->width);
}

}  // namespace

void ConvertFrom2vuyOnPool(ThreadedBatch* pool, FramePixels* pixels, const uint8_t* source, int32_t sourceRowBytes,
                           int32_t height, int32_t width) {
    const int32_t rows = std::min(height, pixels->height16);
    const int32_t pairs = rows / 2;
    const int32_t threads = pool != nullptr ? ThreadedBatchGetNumThreads(pool) : 1;
    const int32_t bands = std::clamp(std::min(threads, pairs / kMinPairsPerBand), 1, kMaxBands);
    if (bands <= 1) {
        FramePixels_ConvertFrom_2vuy(pixels, source, sourceRowBytes, height, width);
        return;
    }
    ConvertBand band[kMaxBands];
    ThreadedBatchJob jobs[kMaxBands];
    for (int32_t k = 0; k < bands; ++k) {
        // Whole row pairs a band; an odd last row is left, as the plain conversion leaves it.
        const int32_t first = 2 * (pairs * k / bands), end = k + 1 == bands ? rows : 2 * (pairs * (k + 1) / bands);
        ConvertBand& b = band[k];
        b.pixels = *pixels;
        b.pixels.lumaOrigin = pixels->lumaOrigin + static_cast<ptrdiff_t>(first) * pixels->lumaStride;
        b.pixels.chromaOrigin = pixels->chromaOrigin + static_cast<ptrdiff_t>(first / 2) * pixels->chromaStride;
        b.pixels.height16 = pixels->height16 - first;
        b.source = source + static_cast<ptrdiff_t>(first) * sourceRowBytes;
        b.sourceRowBytes = sourceRowBytes;
        b.rows = end - first;
        b.width = width;
        jobs[k] = {ConvertBandJob, &b};
    }
    ThreadedBatchProcess(pool, jobs, bands);
}

}  // namespace h264
