/*
 * Allocates a picture's planes and moves pixels in and out of them: conversion to 2vuy, copies,
 * grey fill, padding, planar import and export, and PSNR measurement. A picture is one buffer
 * holding a luma plane, then a plane of interleaved Cb and Cr, each inside a border.
 * ConstructFramePixels has to succeed before a picture is used, and DestroyFramePixels frees what
 * it allocated. Both conversions to 2vuy go through ConvertTo2vuy, which settles crop, field and
 * strides, checks the range to be read, picks a kernel and passes the rows to RunKernelCalls,
 * which may split them over worker threads.
 */
#include "codecs/h264/decode/frame_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/decode/memory.h"
#include "codecs/h264/decode/threaded_batch.h"
#include "codecs/h264/dsp/yuv_to_2vuy.h"
#include "host/core/status.h"

namespace h264 {

namespace {

// Frame kinds whose planes ConstructFramePixels allocates at twice the size.
bool DoublesPlanes(int32_t kind) {
    return kind == 3 || kind == 4;
}

// Addresses count from the current origin, not from lumaHome. The row product is widened to
// ptrdiff_t before it is added, and a negative x or y reaches into the border.
uint8_t* LumaAt(const FramePixels* p, int x, int y) {
    return p->lumaOrigin + static_cast<ptrdiff_t>(y) * p->lumaStride + x;
}
// Here x counts bytes and y counts chroma rows: an even x is a Cb sample and the odd x after it
// the Cr of the same pair. Callers holding a luma row must halve it first.
uint8_t* ChromaAt(const FramePixels* p, int x, int y) {
    return p->chromaOrigin + static_cast<ptrdiff_t>(y) * p->chromaStride + x;
}

// One call of a conversion kernel over rows [first, last) of its planes.
struct KernelCall {
    // Bands of one call share all plane pointers and differ only in first and last, so the kernel
    // itself has to step to row first in the source and in the destination.
    Yuv420To2vuyKernel kernel;
    const uint8_t* luma;
    const uint8_t* chroma;
    int width, first, last, lumaStride, chromaStride;
    uint8_t* destination;
    int destinationStride;
    const uint8_t* gamma;
    void Run() const {
        kernel(luma, chroma, width, first, last, lumaStride, chromaStride, destination, destinationStride, gamma);
    }
};

// Adapts Run to the batch's void* job signature; arg must point at a KernelCall that stays alive
// until the job has run.
void RunKernelCall(void* arg) {
    static_cast<const KernelCall*>(arg)->Run();
}

// The rows a band takes at least: below that a band's wake-up costs more than its rows.
constexpr int kMinBandRows = 64;
constexpr int kMaxBands = 64;
// The bands a conversion is cut into at most: the kernels are bound by memory, so more bands
// than this gain nothing, and each band beyond them wakes one more worker per picture (which,
// on a machine busy with other work, takes a processor from the thread decoding).
constexpr int kMostBandsAtOnce = 4;

// The calls, each cut into bands of whole row pairs over the pool's threads; one thread without a pool.
void RunKernelCalls(const KernelCall* calls, int count, ThreadedBatch* batch) {
    const int threads = batch != nullptr ? ThreadedBatchGetNumThreads(batch) : 1;
    int rows = 0;
    for (int i = 0; i < count; ++i)
        rows += calls[i].last - calls[i].first;
    // 1080 rows on 8 threads give min(8, 16, 64, 4) = 4 bands, while 100 rows give 1 and run on
    // the calling thread. Zero rows also end up there, which keeps the division by rows further
    // down from dividing by zero.
    const int bandsWanted = std::min({threads, rows / kMinBandRows, kMaxBands, kMostBandsAtOnce});
    if (bandsWanted < 2) {
        for (int i = 0; i < count; ++i)
            calls[i].Run();
        return;
    }
    // Jobs point into these stack arrays, so the batch must have finished every job by the time
    // ThreadedBatchProcess returns.
    KernelCall bands[kMaxBands + 2];
    ThreadedBatchJob jobs[kMaxBands + 2];
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const KernelCall& c = calls[i];
        const int pairs = (c.last - c.first) / 2;
        // Each call gets bands in proportion to its rows, and at least one so that a short call is
        // still run. Two fields of 540 rows with 4 bands wanted get 4 * 540 / 1080 = 2 bands each.
        const int share = std::max(1, bandsWanted * (c.last - c.first) / rows);
        for (int b = 0; b < share && n < kMaxBands + 2; ++b) {
            bands[n] = c;
            // Cuts fall on even rows because two luma rows share one chroma row; an odd cut would
            // split such a pair between threads. With 270 pairs and 2 bands the ranges are 0 to
            // 270 and 270 to 540. The last band ends at c.last itself, so it also takes an odd
            // final row.
            bands[n].first = c.first + 2 * (pairs * b / share);
            bands[n].last = b + 1 == share ? c.last : c.first + 2 * (pairs * (b + 1) / share);
            jobs[n] = {RunKernelCall, &bands[n]};
            ++n;
        }
    }
    ThreadedBatchProcess(batch, jobs, n);
}

// Shared body of both public conversions. It returns 0 without writing when the visible area is
// empty or less than two rows high, and kErrParam for null arguments or a crop that leads outside
// the planes. The size converted is the smaller of the padded picture and the visible size.
int ConvertTo2vuy(const FramePixels* pixels, const PixelData* pd, uint8_t* destination, int32_t rowBytes,
                  const uint8_t* gammaTable, bool convert709To601, int wantFields, bool dither, bool interlaced,
                  ThreadedBatch* batch) {
    // The dithered kernels' noise runs on from each row pair to the next: they take the rows in one go.
    if (dither) batch = nullptr;
    if (pixels == nullptr || pd == nullptr || destination == nullptr) return kErrParam;
    const int w = std::min(pixels->width16, pd->visibleWidth);
    const int h = std::min(pixels->height16, pd->visibleHeight);
    if (w <= 0 || h <= 0) return 0;
    const bool field = pixels->fieldAddressing != 0 && pixels->allocationTag != 0;
    const bool bottom = field && pixels->parity != 0;
    // Tested before the crop enters any pointer arithmetic. A crop equal to the full width or
    // height passes here and is left to the range check on the computed addresses.
    if (pd->cropLeft < 0 || pd->cropTop < 0 || pd->cropLeft > pixels->width16 ||
        pd->cropTop > pixels->height16)
        return kErrParam;
    const uint8_t* luma =
        pixels->lumaOrigin + static_cast<ptrdiff_t>(pixels->lumaStride) * pd->cropTop + pd->cropLeft;
    // A chroma row holds one byte per luma column, as Cb and Cr alternate, so cropLeft applies
    // unchanged while the row count is halved: a cropTop of 8 moves down 4 chroma rows.
    const uint8_t* chroma =
        pixels->chromaOrigin + pd->cropLeft + static_cast<ptrdiff_t>(pixels->chromaStride) * pd->cropTop / 2;
    ptrdiff_t lumaStride = pixels->lumaStride, chromaStride = pixels->chromaStride;
    ptrdiff_t destinationStep = rowBytes;
    // A field occupies every other row of the frame. The bottom field's start has to move down by
    // the single stride before the strides are doubled; after doubling, the same addition would
    // land on the top field's second row.
    if (field) {
        if (bottom) {
            luma += lumaStride;
            chroma += chromaStride;
            destination += rowBytes;
        }
        // With wantFields set, a field's rows go to alternate destination rows, leaving the rows
        // between for the other field.
        destinationStep = static_cast<ptrdiff_t>(rowBytes) << (wantFields != 0 ? 1 : 0);
        lumaStride *= 2;
        chromaStride *= 2;
    }
    // Every byte the kernel reads lies in its plane (borders included): the crop and the
    // field addressing come from the stream.
    const uint8_t* lumaPlane = pixels->buffer;
    // Recovers the start of the chroma plane's allocation. This relies on ConstructFramePixels
    // insetting both planes by the same distance, so a change to one plane's border must be
    // carried over to this line.
    const uint8_t* chromaPlane = pixels->chromaHome - (pixels->lumaHome - pixels->buffer);
    const uint8_t* end = pixels->buffer + pixels->bufferSize;
    const int pairRows = h / 2 * 2;
    if (pairRows == 0) return 0;
    // Address of the last byte in the final whole row pair. For 1920x1080 it is luma plus 1079
    // strides plus 1919, and for chroma 539 strides plus 1919.
    const uint8_t* lumaLast = luma + (pairRows - 1) * lumaStride + (w / 2 * 2) - 1;
    const uint8_t* chromaLast = chroma + (pairRows / 2 - 1) * chromaStride + (w / 2 * 2) - 1;
    if (luma < lumaPlane || lumaLast >= chromaPlane || chroma < chromaPlane || chromaLast >= end)
        return kErrParam;
    const Yuv420To2vuyKernels& k = Yuv420To2vuyFamily().Get();
    Yuv420To2vuyKernel kernel;
    // Gamma, dithering and the 709 to 601 matrix are independent choices, giving eight kernels
    // that share one signature.
    if (gammaTable != nullptr)
        kernel = dither ? (convert709To601 ? k.dither709Gamma : k.ditherGamma)
                        : (convert709To601 ? k.from709Gamma : k.gamma);
    else
        kernel =
            dither ? (convert709To601 ? k.dither709 : k.dither) : (convert709To601 ? k.from709 : k.plain);
    // Splitting into fields needs a height divisible by 4, so that each field has an even number
    // of rows and whole chroma rows of its own: 1080 gives 540 luma and 270 chroma rows per field.
    // Other heights are converted as one progressive picture. Pictures already addressed as a
    // field are excluded because their strides are doubled by now.
    if (interlaced && !field && h % 4 == 0) {
        // Each field on its own: its rows every other frame row, its chroma every other chroma row.
        KernelCall calls[2];
        for (int parity = 0; parity < 2; ++parity)
            calls[parity] = {kernel,
                             luma + parity * lumaStride,
                             chroma + parity * chromaStride,
                             w,
                             0,
                             h / 2,
                             static_cast<int>(2 * lumaStride),
                             static_cast<int>(2 * chromaStride),
                             destination + parity * destinationStep,
                             static_cast<int>(2 * destinationStep),
                             gammaTable};
        RunKernelCalls(calls, 2, batch);
        return 0;
    }
    const KernelCall call{kernel,
                          luma,
                          chroma,
                          w,
                          0,
                          h,
                          static_cast<int>(lumaStride),
                          static_cast<int>(chromaStride),
                          destination,
                          static_cast<int>(destinationStep),
                          gammaTable};
    RunKernelCalls(&call, 1, batch);
    return 0;
}

// Macroblock 125 in a row width of 120 lies at x 80, y 16. Its chroma is 8 rows of 16 bytes,
// starting at row y / 2. A macroblock that would cross the padded picture's edge is left out,
// which matters when widthInMbs exceeds the plane's own width.
void FillMb(const FramePixels* p, int32_t mb, int32_t widthInMbs, uint8_t value) {
    const int x = (mb % widthInMbs) * 16, y = (mb / widthInMbs) * 16;
    if (x + 16 > p->width16 || y + 16 > p->height16) return;
    for (int r = 0; r < 16; ++r)
        std::memset(LumaAt(p, x, y + r), value, 16);
    for (int r = 0; r < 8; ++r)
        std::memset(ChromaAt(p, x, y / 2 + r), value, 16);
}

double PlanePSNR(uint64_t sse, uint64_t samples) {
    // Identical planes have no error to divide by, so 999 stands in for an infinite ratio.
    // Otherwise 65025 is 255 squared, the peak signal: a mean squared error of 1 gives about 48.13
    // dB.
    if (sse == 0) return Clipaccuracy(999.0);
    return Clipaccuracy(10.0 * std::log10(static_cast<double>(samples) * 65025.0 / static_cast<double>(sse)));
}

}  // namespace

// Fills the struct from scratch, so it must not own a buffer on entry: the memset would lose the
// pointer. Bad sizes and oversized pictures are refused before that memset and leave the struct
// untouched; later failures release whatever was already allocated.
int ConstructFramePixels(int32_t width, int32_t height, FramePixels* pixels, int32_t frameKind) {
    if (pixels == nullptr || width < 1 || height < 1 || static_cast<uint32_t>(width) > kMaxPictureSide ||
        static_cast<uint32_t>(height) > kMaxPictureSide)
        return kErrParam;
    // Sizes round up to whole macroblocks: 1920x1080 becomes 1920x1088 with a stride of 1984. Luma
    // then takes 1984 * 1168 bytes and chroma 1984 * 608, together 3,523,584 for a kind that is
    // not doubled.
    const int32_t width16 = (width + 15) & ~15, height16 = (height + 15) & ~15;
    const int32_t stride = width16 + 64;
    const uint64_t factor = DoublesPlanes(frameKind) ? 2 : 1;
    const uint64_t lumaBytes = static_cast<uint64_t>(stride) * (height16 + 80) * factor;
    const uint64_t chromaBytes = static_cast<uint64_t>(stride) * (height16 / 2 + 64) * factor;
    // The sums are made in 64 bits and limited here because bufferSize holds only 32; without the
    // limit the cast would truncate and the buffer would come out too small.
    if (lumaBytes + chromaBytes > UINT32_MAX - 16) return kErrMemFull;
    std::memset(static_cast<void*>(pixels), 0, sizeof(FramePixels));
    pixels->bufferSize = static_cast<uint32_t>(lumaBytes + chromaBytes);
    pixels->buffer = static_cast<uint8_t*>(jvtNewPtrPlanes(pixels->bufferSize));
    if (pixels->buffer == nullptr) {
        DestroyFramePixels(pixels);
        return kErrMemFull;
    }
    // One inset serves both planes, and ConvertTo2vuy depends on that to find where chroma begins.
    const ptrdiff_t inset = static_cast<ptrdiff_t>(kFramePixelsTopBorder) * stride + kFramePixelsLeftBorder;
    pixels->lumaHome = pixels->lumaOrigin = pixels->buffer + inset;
    pixels->chromaHome = pixels->chromaOrigin = pixels->buffer + lumaBytes + inset;
    pixels->height = height;
    pixels->height16 = pixels->codedHeight16 = height16;
    pixels->codedHeight = height;
    pixels->chromaHeight = pixels->codedChromaHeight = height / 2;
    pixels->chromaHeight16 = pixels->codedChromaHeight16 = height16 / 2;
    pixels->width = width;
    pixels->width16 = width16;
    pixels->lumaStride = stride;
    // This width is in bytes and rounded up to whole Cb/Cr pairs: a width of 175 gives 176 bytes,
    // or 88 pairs. The chroma height rounds down instead.
    pixels->chromaWidth = (width + 1) & ~1;
    pixels->chromaWidth16 = width16;
    pixels->chromaStride = stride;

    // Kind 4 gets three caches and other kinds only the first. The index is not the parity: cache
    // 1 carries parity 2 and cache 2 parity 1.
    const int kinds = frameKind == 4 ? 3 : 1;
    const int32_t parities[3] = {0, 2, 1};
    for (int i = 0; i < kinds; ++i) {
        // New is handed the picture with planes, sizes and strides set, but with the block offsets
        // and clamp bounds still zero.
        pixels->caches[i] = InterpolationCache::New(pixels, frameKind);
        if (pixels->caches[i] == nullptr) {
            DestroyFramePixels(pixels);
            return kErrMemFull;
        }
        pixels->caches[i]->fieldParity = parities[i];
    }

    const uint32_t s = static_cast<uint32_t>(stride);
    for (int field = 0; field < 2; ++field) {
        const uint32_t t = field ? 2 * s : s;
        // Byte offsets of the sixteen 4x4 blocks in H.264 block order, which finishes one 8x8
        // quarter before the next. The field table uses twice the stride: with 1984, block 3 lies
        // at 4 * 1984 + 4 = 7940 in a frame and at 15876 in a field.
        const uint32_t order[16] = {0,         4,          4 * t,      4 * t + 4,  8,      12,
                                    4 * t + 8, 4 * t + 12, 8 * t,      8 * t + 4,  12 * t, 12 * t + 4,
                                    8 * t + 8, 8 * t + 12, 12 * t + 8, 12 * t + 12};
        std::copy(order, order + 16, field ? pixels->fieldBlockOffsets : pixels->blockOffsets);
    }
    pixels->blockOffsets[16] = 0;
    // For a padded size of 1920x1088 the upper bounds are 1922, 1919, 1090 and 1087, and the last
    // four entries repeat them.
    const int32_t bounds[12] = {-19,         -16,         -19,          -16,
                                width16 + 2, width16 - 1, height16 + 2, height16 - 1,
                                width16 + 2, width16 - 1, height16 + 2, height16 - 1};
    std::copy(bounds, bounds + 12, pixels->clampBounds);
    return 0;
}

// Also cleans up a half-built picture, which works because ConstructFramePixels zeroes every
// pointer first. Pointers are cleared afterwards so that a second call finds nothing to free. The
// struct itself stays with the caller.
void DestroyFramePixels(FramePixels* pixels) {
    if (pixels == nullptr) return;
    jvtDisposePTRVectorAligned(pixels->buffer);
    jvtDisposePTR(pixels->secondLuma);
    // The loop variable is a reference to the pointer, so that clearing it changes the array and
    // not a copy.
    for (InterpolationCache*& cache : pixels->caches) {
        if (cache != nullptr) cache->Dispose();
        cache = nullptr;
    }
    pixels->buffer = pixels->secondLuma = nullptr;
    pixels->lumaOrigin = pixels->chromaOrigin = pixels->lumaHome = pixels->chromaHome = nullptr;
    pixels->bufferSize = 0;
}

// The two unnamed integers have no effect; the size converted comes from pixelData and the
// picture.
int FramePixels_ConvertTo_2vuy(const FramePixels* pixels, const PixelData* pixelData, uint8_t* destination,
                               int32_t rowBytes, int32_t, int32_t, const uint8_t* gammaTable,
                               bool convert709To601, int wantFields, bool interlaced, ThreadedBatch* batch) {
    return ConvertTo2vuy(pixels, pixelData, destination, rowBytes, gammaTable, convert709To601, wantFields,
                         false, interlaced, batch);
}

int FramePixels_ConvertTo_2vuy_with_dithering(const FramePixels* pixels, const PixelData* pixelData,
                                              uint8_t* destination, int32_t rowBytes, int32_t, int32_t,
                                              const uint8_t* gammaTable, bool convert709To601,
                                              int wantFields, bool interlaced) {
    return ConvertTo2vuy(pixels, pixelData, destination, rowBytes, gammaTable, convert709To601, wantFields,
                         true, interlaced, nullptr);
}

// Copies the luma plane alone, at its padded size, so the destination needs room for height16 rows
// with at least width16 bytes in each.
void CopyAlphaFramePixels(const FramePixels* pixels, const PixelData* pixelData, int32_t rowBytes, int32_t) {
    if (pixels == nullptr || pixelData == nullptr || pixelData->destination == nullptr) return;
    for (int r = 0; r < pixels->height16; ++r)
        std::memcpy(pixelData->destination + static_cast<ptrdiff_t>(r) * rowBytes,
                    pixels->lumaHome + static_cast<ptrdiff_t>(r) * pixels->lumaStride, pixels->width16);
}

// The copy runs the other way here: pixelData->destination is what is read.
void CopyAlphaPixelData(FramePixels* pixels, const PixelData* pixelData, int32_t rowBytes) {
    if (pixels == nullptr || pixelData == nullptr || pixelData->destination == nullptr) return;
    // Only the area common to both is copied: 1080 coded rows against 1088 padded ones leave the
    // last 8 as they were.
    const int rows = std::min(pixelData->codedHeight, pixels->height16);
    const int bytes = std::min(pixelData->codedWidth, pixels->width16);
    for (int r = 0; r < rows; ++r)
        std::memcpy(pixels->lumaOrigin + static_cast<ptrdiff_t>(r) * rowBytes,
                    pixelData->destination + static_cast<ptrdiff_t>(r) * pixelData->rowBytes, bytes);
}

// 0x80 is mid grey in luma and no colour in chroma. The borders are not touched.
void FramePixels_GenerateGreyFrame(FramePixels* pixels) {
    for (int r = 0; r < pixels->height16; ++r)
        std::memset(LumaAt(pixels, 0, r), 0x80, pixels->width16);
    for (int r = 0; r < pixels->chromaHeight16; ++r)
        std::memset(ChromaAt(pixels, 0, r), 0x80, pixels->width16);
}

void FramePixels_GenerateGreyMbs(int32_t first, int32_t last, int32_t widthInMbs, FramePixels* pixels) {
    if (widthInMbs <= 0 || first < 0) return;
    // The last index is inclusive and is cut to the picture's final macroblock, 120 * 68 - 1 =
    // 8159 for 1920x1088. The product is made in 64 bits so that a large widthInMbs cannot
    // overflow it.
    last = std::min<int64_t>(last, static_cast<int64_t>(widthInMbs) * (pixels->height16 / 16) - 1);
    for (int32_t mb = first; mb <= last; ++mb)
        FillMb(pixels, mb, widthInMbs, 0x80);
}

void FramePixels_CopyMbs(int32_t first, int32_t last, int32_t widthInMbs, const FramePixels* source,
                         FramePixels* destination) {
    if (widthInMbs <= 0 || first < 0) return;
    // One numbering by widthInMbs serves both pictures, so the smaller size of the two decides
    // which macroblocks can be copied. Those outside it are skipped one by one, since later
    // numbers may lie inside again on the next row.
    const int32_t w16 = std::min(source->width16, destination->width16);
    const int32_t h16 = std::min(source->height16, destination->height16);
    last = std::min<int64_t>(last, static_cast<int64_t>(widthInMbs) * (h16 / 16) - 1);
    for (int32_t mb = first; mb <= last; ++mb) {
        const int x = (mb % widthInMbs) * 16, y = (mb / widthInMbs) * 16;
        if (x + 16 > w16 || y + 16 > h16) continue;
        for (int r = 0; r < 16; ++r)
            std::memcpy(LumaAt(destination, x, y + r), LumaAt(source, x, y + r), 16);
        for (int r = 0; r < 8; ++r)
            std::memcpy(ChromaAt(destination, x, y / 2 + r), ChromaAt(source, x, y / 2 + r), 16);
    }
}

// Only mode 0 and equal padded sizes are accepted. Copying row by row lets the strides differ and
// leaves the destination's borders alone.
int FramePixels_CopyFrame(FramePixels* destination, const FramePixels* source, int32_t mode) {
    if (mode != 0 || destination->width16 != source->width16 || destination->height16 != source->height16)
        return kErrParam;
    for (int r = 0; r < source->height16; ++r)
        std::memcpy(LumaAt(destination, 0, r), LumaAt(source, 0, r), source->width16);
    for (int r = 0; r < source->chromaHeight16; ++r)
        std::memcpy(ChromaAt(destination, 0, r), ChromaAt(source, 0, r), source->width16);
    return 0;
}

// Fills the area between the real and the padded size. At 1920x1080 nothing is missing on the
// right, and luma rows 1080 to 1087 are filled.
void FramePixels_PadToMacroblockBoundary(FramePixels* pixels, bool isAlpha) {
    const uint8_t fill = isAlpha ? 0xFF : 0x80;
    for (int r = 0; r < pixels->height; ++r)
        std::memset(LumaAt(pixels, pixels->width, r), fill, pixels->width16 - pixels->width);
    for (int r = pixels->height; r < pixels->height16; ++r)
        std::memset(LumaAt(pixels, 0, r), fill, pixels->width16);
    for (int r = 0; r < pixels->chromaHeight; ++r) {
        uint8_t* row = ChromaAt(pixels, 0, r);
        // chromaWidth is even, so each step starts on a Cb byte and writes a whole pair.
        for (int x = pixels->chromaWidth; x + 1 < pixels->width16 + 1; x += 2) {
            row[x] = isAlpha ? 0x00 : 0x80;
            row[x + 1] = 0x80;
        }
    }
    for (int r = pixels->chromaHeight; r < pixels->chromaHeight16; ++r) {
        // The first missing chroma row repeats the row above, right-hand padding included, so the
        // loop over the columns has to run first. A picture one row high has no chroma row to
        // repeat, hence the test for r above 0.
        if (r == pixels->chromaHeight && r > 0)
            std::memcpy(ChromaAt(pixels, 0, r), ChromaAt(pixels, 0, r - 1), pixels->width16);
        else
            std::memset(ChromaAt(pixels, 0, r), fill, pixels->width16);
    }
}

// Interleaves separate Cb and Cr planes whose rows are half the luma row bytes apart. An odd width
// rounds up, so 175 reads 88 samples from each chroma row and sourceRowBytes must be at least 176.
// Padding is left to FramePixels_PadToMacroblockBoundary.
void FramePixels_CopyFromPlanar(FramePixels* pixels, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                int32_t sourceRowBytes) {
    for (int r = 0; r < pixels->height; ++r)
        std::memcpy(LumaAt(pixels, 0, r), y + static_cast<ptrdiff_t>(r) * sourceRowBytes, pixels->width);
    const ptrdiff_t chromaRowBytes = sourceRowBytes / 2;
    const int samples = pixels->chromaWidth / 2;
    for (int r = 0; r < pixels->chromaHeight; ++r) {
        uint8_t* row = ChromaAt(pixels, 0, r);
        for (int x = 0; x < samples; ++x) {
            row[2 * x] = cb[r * chromaRowBytes + x];
            row[2 * x + 1] = cr[r * chromaRowBytes + x];
        }
    }
}

void FramePixels_CopyToPlanar(const FramePixels* pixels, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t width,
                              int32_t height) {
    // The output is packed at the reduced width, not the requested one: asking for 2000 columns of
    // a 1920 wide plane puts rows 1920 bytes apart, and chroma rows 960.
    width = std::min(width, pixels->width16);
    height = std::min(height, pixels->height16);
    for (int r = 0; r < height; ++r)
        std::memcpy(y + static_cast<ptrdiff_t>(r) * width, LumaAt(pixels, 0, r), width);
    const int samples = width / 2;
    for (int r = 0; r < height / 2; ++r) {
        const uint8_t* row = ChromaAt(pixels, 0, r);
        for (int x = 0; x < samples; ++x) {
            cb[static_cast<ptrdiff_t>(r) * samples + x] = row[2 * x];
            cr[static_cast<ptrdiff_t>(r) * samples + x] = row[2 * x + 1];
        }
    }
}

// Takes height before width, unlike ConstructFramePixels. 2vuy stores two pixels as Cb, Y, Cr, Y;
// chroma comes from the upper row of each pair and the lower row's is dropped. An odd last row or
// column is not written.
void FramePixels_ConvertFrom_2vuy_scalar(FramePixels* pixels, const uint8_t* source, int32_t sourceRowBytes,
                                         int32_t height, int32_t width) {
    height = std::min(height, pixels->height16);
    width = std::min(width, pixels->width16);
    for (int r = 0; r + 1 < height; r += 2) {
        const uint8_t* upper = source + static_cast<ptrdiff_t>(r) * sourceRowBytes;
        const uint8_t* lower = upper + sourceRowBytes;
        uint8_t* y0 = LumaAt(pixels, 0, r);
        uint8_t* y1 = LumaAt(pixels, 0, r + 1);
        uint8_t* c = ChromaAt(pixels, 0, r / 2);
        for (int k = 0; k + 1 < width; k += 2) {
            // For k = 2, bytes 4 to 7 of the row are read: 4 is Cb, 5 the luma of column 2, 6 Cr
            // and 7 the luma of column 3.
            c[k] = upper[2 * k];
            c[k + 1] = upper[2 * k + 2];
            y0[k] = upper[2 * k + 1];
            y0[k + 1] = upper[2 * k + 3];
            y1[k] = lower[2 * k + 1];
            y1[k + 1] = lower[2 * k + 3];
        }
    }
}

void FramePixels_ConvertFrom_2vuy(FramePixels* pixels, const uint8_t* source, int32_t sourceRowBytes,
                                  int32_t height, int32_t width) {
    FramePixels_ConvertFrom_2vuy_scalar(pixels, source, sourceRowBytes, height, width);
}

// Unlike the function above, this reads planar data: all luma, then Cb, then Cr, without gaps. The
// row bytes argument is ignored.
void FramePixels_ConvertFrom_2vuy_scalar_FasterSP(FramePixels* pixels, const uint8_t* source, int32_t,
                                                  int32_t height, int32_t width) {
    height = std::min(height, pixels->height16);
    width = std::min(width, pixels->width16);
    for (int r = 0; r < height; ++r)
        std::memcpy(LumaAt(pixels, 0, r), source + static_cast<ptrdiff_t>(r) * width, width);
    // Plane starts follow from the reduced width and height, so the source has to be packed at
    // exactly that size. For 1920x1080, Cb starts at byte 2,073,600 and Cr at 2,592,000.
    const uint8_t* cb = source + static_cast<ptrdiff_t>(width) * height;
    const uint8_t* cr = cb + static_cast<ptrdiff_t>(width / 2) * (height / 2);
    for (int r = 0; r < height / 2; ++r) {
        uint8_t* row = ChromaAt(pixels, 0, r);
        for (int x = 0; x < width / 2; ++x) {
            row[2 * x] = cb[static_cast<ptrdiff_t>(r) * (width / 2) + x];
            row[2 * x + 1] = cr[static_cast<ptrdiff_t>(r) * (width / 2) + x];
        }
    }
}

void FramePixels_ConvertFrom_2vuy_FasterSP(FramePixels* pixels, const uint8_t* source, int32_t ignored,
                                           int32_t height, int32_t width) {
    FramePixels_ConvertFrom_2vuy_scalar_FasterSP(pixels, source, ignored, height, width);
}

// Rounds to the nearest 1/1024, halves away from zero, and adds about 0.0000019 to the magnitude:
// 1.5 becomes roughly 1.5000019. Zero, NaN, infinities and magnitudes from 9e15 up come back
// unchanged.
double Clipaccuracy(double value) {
    if (value > 0 && value < 9e15) return (std::trunc(value * 1024 + 0.5) + 0.001953125) * 0.0009765625;
    if (value < 0 && value > -9e15) return -((std::trunc(-value * 1024 + 0.5) + 0.001953125) * 0.0009765625);
    return value;
}

namespace {

// The three planes' PSNR of b against a over a's width16 x height16 picture.
FramePsnr PlanesPSNR(const FramePixels* a, const FramePixels* b) {
    // 64-bit sums are needed: the worst case at 1920x1088 is about 136 billion, far beyond 32
    // bits.
    uint64_t sse[3] = {};
    for (int r = 0; r < a->height16; ++r) {
        const uint8_t* pa = LumaAt(a, 0, r);
        const uint8_t* pb = LumaAt(b, 0, r);
        for (int x = 0; x < a->width16; ++x) {
            const int d = pa[x] - pb[x];
            sse[0] += static_cast<uint64_t>(d * d);
        }
    }
    for (int r = 0; r < a->chromaHeight16; ++r) {
        const uint8_t* pa = ChromaAt(a, 0, r);
        const uint8_t* pb = ChromaAt(b, 0, r);
        for (int x = 0; x < a->width16; ++x) {
            const int d = pa[x] - pb[x];
            // Even bytes add to the Cb sum at index 1 and odd bytes to the Cr sum at index 2.
            sse[1 + (x & 1)] += static_cast<uint64_t>(d * d);
        }
    }
    const uint64_t n = static_cast<uint64_t>(a->width16) * a->height16;
    FramePsnr v;
    v.y = PlanePSNR(sse[0], n);
    // Each chroma component has half the columns and half the rows, so a quarter of the luma
    // samples.
    v.cb = PlanePSNR(sse[1], n / 4);
    v.cr = PlanePSNR(sse[2], n / 4);
    // Averages the decibel values with weights 4, 1 and 1 instead of pooling the errors: 40, 43
    // and 43 give 41.
    v.overall = Clipaccuracy((4 * v.y + v.cb + v.cr) / 6);
    return v;
}

// Sums decibels picture by picture, so dividing a total by count gives the mean of the pictures'
// PSNR.
void AddTo(FramePsnrTotals* t, const FramePsnr& v, uint32_t bits) {
    t->y += v.y;
    t->cb += v.cb;
    t->cr += v.cr;
    t->overall += v.overall;
    t->bits += bits;
    ++t->count;
}

}  // namespace

double FramePixels_CalFrameOverallPSNR(const FramePixels* a, const FramePixels* b) {
    // Sizes are not compared here: b must be at least as large as a, whose padded size sets the
    // area read.
    return PlanesPSNR(a, b).overall;
}

int FramePixels_CalAndPrintFramePSNRAndUpdateAccumlatedCounters(
    uint32_t, uint32_t, int32_t sliceType, uint32_t bits, int32_t, int32_t, const FramePixels* reconstructed,
    const FramePixels* source, uint32_t pictureCount, FramePsnrTotals* all, FramePsnrTotals* p,
    FramePsnrTotals* b, FramePsnr* result) {
    // Equal sizes are required because PlanesPSNR walks both pictures by the first one's
    // dimensions.
    if (reconstructed == nullptr || source == nullptr || all == nullptr || p == nullptr || b == nullptr ||
        result == nullptr || reconstructed->width16 != source->width16 ||
        reconstructed->height16 != source->height16)
        return kErrParam;
    // Picture 0 starts a new run and clears all three totals. This comes after the argument check,
    // so a rejected call leaves the old totals standing.
    if (pictureCount == 0) *all = *p = *b = FramePsnrTotals{};
    *result = PlanesPSNR(reconstructed, source);
    AddTo(all, *result, bits);
    // H.264 numbers P slices 0 or 5 and B slices 1 or 6, the higher value meaning that the whole
    // picture has that type. Other types count in the overall totals only.
    if (sliceType == 0 || sliceType == 5) AddTo(p, *result, bits);
    if (sliceType == 1 || sliceType == 6) AddTo(b, *result, bits);
    std::fflush(stdout);
    return 0;
}

}  // namespace h264
