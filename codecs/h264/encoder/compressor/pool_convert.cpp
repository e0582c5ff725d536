#include "codecs/h264/encoder/compressor/pool_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/threaded_batch.h"
#include "host/core/status.h"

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

// How many bands a pass over rows rows takes: one a thread, none under kMinPairsPerBand row
// pairs.
int32_t BandCount(ThreadedBatch* pool, int32_t rows) {
    const int32_t threads = pool != nullptr ? ThreadedBatchGetNumThreads(pool) : 1;
    return std::clamp(std::min(threads, rows / 2 / kMinPairsPerBand), 1, kMaxBands);
}

// Band k of bands over rows rows.
int32_t BandStart(int32_t rows, int32_t k, int32_t bands) {
    return static_cast<int32_t>(static_cast<int64_t>(rows) * k / bands);
}

struct PlaneBand {
    FramePixels* destination;  // the copy's; null for the PSNR
    const FramePixels* a;
    const FramePixels* b;
    int32_t lumaFirst, lumaEnd, chromaFirst, chromaEnd;
    uint64_t sse[3];  // luma, Cb, Cr (the PSNR's)
};

void CopyBandJob(void* arg) {
    PlaneBand* band = static_cast<PlaneBand*>(arg);
    const FramePixels* s = band->a;
    FramePixels* d = band->destination;
    for (int32_t r = band->lumaFirst; r < band->lumaEnd; ++r)
        std::memcpy(d->lumaOrigin + static_cast<ptrdiff_t>(r) * d->lumaStride,
                    s->lumaOrigin + static_cast<ptrdiff_t>(r) * s->lumaStride, static_cast<size_t>(s->width16));
    for (int32_t r = band->chromaFirst; r < band->chromaEnd; ++r)
        std::memcpy(d->chromaOrigin + static_cast<ptrdiff_t>(r) * d->chromaStride,
                    s->chromaOrigin + static_cast<ptrdiff_t>(r) * s->chromaStride, static_cast<size_t>(s->width16));
}

void SquaredErrorBandJob(void* arg) {
    PlaneBand* band = static_cast<PlaneBand*>(arg);
    const FramePixels* a = band->a;
    const FramePixels* b = band->b;
    uint64_t sse[3] = {};
    for (int32_t r = band->lumaFirst; r < band->lumaEnd; ++r) {
        const uint8_t* pa = a->lumaOrigin + static_cast<ptrdiff_t>(r) * a->lumaStride;
        const uint8_t* pb = b->lumaOrigin + static_cast<ptrdiff_t>(r) * b->lumaStride;
        for (int32_t x = 0; x < a->width16; ++x) {
            const int d = pa[x] - pb[x];
            sse[0] += static_cast<uint64_t>(d * d);
        }
    }
    for (int32_t r = band->chromaFirst; r < band->chromaEnd; ++r) {
        const uint8_t* pa = a->chromaOrigin + static_cast<ptrdiff_t>(r) * a->chromaStride;
        const uint8_t* pb = b->chromaOrigin + static_cast<ptrdiff_t>(r) * b->chromaStride;
        for (int32_t x = 0; x < a->width16; ++x) {
            const int d = pa[x] - pb[x];
            sse[1 + (x & 1)] += static_cast<uint64_t>(d * d);
        }
    }
    std::memcpy(band->sse, sse, sizeof sse);
}

// Runs job over the bands of a's planes (luma and chroma rows of its 16-row size).
void RunPlaneBands(ThreadedBatch* pool, const FramePixels* a, const FramePixels* b, FramePixels* destination,
                   void (*job)(void*), PlaneBand* band, int32_t bands) {
    ThreadedBatchJob jobs[kMaxBands];
    for (int32_t k = 0; k < bands; ++k) {
        band[k] = PlaneBand{destination,
                            a,
                            b,
                            BandStart(a->height16, k, bands),
                            BandStart(a->height16, k + 1, bands),
                            BandStart(a->chromaHeight16, k, bands),
                            BandStart(a->chromaHeight16, k + 1, bands),
                            {}};
        jobs[k] = {job, &band[k]};
    }
    if (bands == 1 || pool == nullptr) {
        for (int32_t k = 0; k < bands; ++k) job(&band[k]);
    } else {
        ThreadedBatchProcess(pool, jobs, bands);
    }
}

// The plain PSNR of a plane's squared error over its samples.
double PlanePsnr(uint64_t sse, uint64_t samples) {
    if (sse == 0) return Clipaccuracy(999.0);
    return Clipaccuracy(10.0 * std::log10(static_cast<double>(samples) * 65025.0 / static_cast<double>(sse)));
}

}  // namespace

int CopyFrameOnPool(ThreadedBatch* pool, FramePixels* destination, const FramePixels* source) {
    if (destination->width16 != source->width16 || destination->height16 != source->height16) return kErrParam;
    PlaneBand band[kMaxBands];
    RunPlaneBands(pool, source, nullptr, destination, CopyBandJob, band, BandCount(pool, source->height16));
    return 0;
}

double OverallPsnrOnPool(ThreadedBatch* pool, const FramePixels* a, const FramePixels* b) {
    PlaneBand band[kMaxBands];
    const int32_t bands = BandCount(pool, a->height16);
    RunPlaneBands(pool, a, b, nullptr, SquaredErrorBandJob, band, bands);
    uint64_t sse[3] = {};
    for (int32_t k = 0; k < bands; ++k)
        for (int i = 0; i < 3; ++i) sse[i] += band[k].sse[i];
    const uint64_t n = static_cast<uint64_t>(a->width16) * a->height16;
    const double y = PlanePsnr(sse[0], n), cb = PlanePsnr(sse[1], n / 4), cr = PlanePsnr(sse[2], n / 4);
    return Clipaccuracy((4 * y + cb + cr) / 6);
}

void ConvertFrom2vuyOnPool(ThreadedBatch* pool, FramePixels* pixels, const uint8_t* source, int32_t sourceRowBytes,
                           int32_t height, int32_t width) {
    const int32_t rows = std::min(height, pixels->height16);
    const int32_t pairs = rows / 2;
    const int32_t bands = BandCount(pool, rows);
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
