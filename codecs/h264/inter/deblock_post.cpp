/*
 * Takes decoded macroblock rows through a private 4:2:0 copy: copy in, deblock in place, convert
 * to the destination. The copy hangs on lf->display and is kept from picture to picture while it
 * is large enough. Its written counter carries progress between calls, so a picture's rows must
 * arrive in address order, starting at macroblock 0. The planes passed in are only read.
 */
#include "codecs/h264/inter/deblock_post.h"

#include <algorithm>
#include <cstring>

#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/memory.h"
#include "codecs/h264/dsp/yuv_to_2vuy.h"
#include "codecs/h264/inter/deblock.h"
#include "codecs/h264/inter/loop_filter.h"
#include "host/core/status.h"

namespace h264 {

namespace {

// Makes the copy hold lines x width luma samples (and the chroma half of them).
DisplayFilter* Reserve(LoopFilterInfo* lf, uint32_t width, uint32_t lines) {
    DisplayFilter* d = lf->display;
    // A larger copy is reused with its old stride, so later code steps by d->lumaStride, not by
    // the picture width.
    if (d != nullptr && d->lines >= lines && static_cast<uint32_t>(d->lumaStride) >= width) return d;
    DisplayFilter_Dispose(d);
    // Cleared before allocating, so a failure below leaves no pointer to the freed copy.
    lf->display = nullptr;
    d = static_cast<DisplayFilter*>(jvtNewPtrClear(sizeof(DisplayFilter)));
    if (d == nullptr) return nullptr;
    // One block holds both planes: 1920 x 1088 takes 2088960 luma bytes, then 1044480 of
    // interleaved chroma at the same stride and half the lines.
    const size_t lumaBytes = static_cast<size_t>(width) * lines;
    d->luma = static_cast<uint8_t*>(jvtNewPtrClear(lumaBytes + lumaBytes / 2));
    if (d->luma == nullptr) {
        jvtDisposePTR(d);
        return nullptr;
    }
    d->chroma = d->luma + lumaBytes;
    d->lumaStride = d->chromaStride = static_cast<int32_t>(width);
    d->lines = lines;
    lf->display = d;
    return d;
}

// Writes the visible part of picture lines from .. to - 1 of the copy as '2vuy'.
void Write(const LoopFilterInfo* lf, const FramePixels* pixels, const DisplayFilter* d, uint32_t from,
           uint32_t to) {
    const int32_t top = pixels->displayTop, left = pixels->displayLeft;
    const int32_t width = std::min<int32_t>(pixels->displayWidth, d->lumaStride - left);
    const int32_t height = std::min<int32_t>(pixels->displayHeight, static_cast<int32_t>(d->lines) - top);
    // An odd offset would split a chroma sample shared by two lines or columns.
    if (width <= 0 || height <= 0 || top < 0 || left < 0 || (top & 1) || (left & 1)) return;
    int32_t first = std::max<int32_t>(static_cast<int32_t>(from) - top, 0);
    int32_t last = std::min<int32_t>(static_cast<int32_t>(to) - top, height);
    if (last < height) last &= ~1;
    first &= ~1;
    if (last - first < 2) return;
    const bool field = lf->fieldPic != 0;
    uint8_t* destination = lf->destination;
    ptrdiff_t step = lf->destinationRowBytes;
    // A field fills every other destination row, starting one row down when parity is set.
    if (field) {
        if (pixels->parity) destination += step;
        step *= 2;
    }
    const Yuv420To2vuyKernels& k = Yuv420To2vuyFamily().Get();
    const bool dither = lf->variant == 1 || lf->dithering != 0;
    const bool from709 = lf->convert709To601 != 0;
    Yuv420To2vuyKernel kernel;
    if (lf->gammaTable != nullptr)
        kernel = dither ? (from709 ? k.dither709Gamma : k.ditherGamma) : (from709 ? k.from709Gamma : k.gamma);
    else
        kernel = dither ? (from709 ? k.dither709 : k.dither) : (from709 ? k.from709 : k.plain);
    if (lf->monochrome) {
        // No chroma was decoded: grey, as the planes hold it.
        std::memset(d->chroma + static_cast<ptrdiff_t>(top / 2 + first / 2) * d->chromaStride, 0x80,
                    static_cast<size_t>((last - first) / 2) * d->chromaStride);
    }
    // Both plane pointers are at the window's corner, since first and last count from there.
    // Chroma moves down top / 2 lines but right by left whole bytes, because each Cb and Cr pair
    // spans two luma columns.
    kernel(d->luma + static_cast<ptrdiff_t>(top) * d->lumaStride + left,
           d->chroma + static_cast<ptrdiff_t>(top / 2) * d->chromaStride + left, width, first, last,
           d->lumaStride, d->chromaStride, destination, static_cast<int>(step), lf->gammaTable);
}

}  // namespace

int DisplayFilter_FilterRows(LoopFilterInfo* lf, const FramePixels* pixels, const DeblockPicture* picture,
                             uint32_t first, uint32_t end) {
    const uint32_t w = lf->widthInMbs, h = lf->heightInMbs;
    if (w == 0 || h == 0 || end <= first || lf->destination == nullptr) return 0;
    const uint32_t lines = 16 * h, width = 16 * w;
    DisplayFilter* d = Reserve(lf, width, lines);
    if (d == nullptr) return kErrMemFull;
    uint32_t r0, r1;
    // MBAFF addresses run through macroblock pairs, so 2 * w of them cover two rows: with w = 120,
    // addresses 240 to 479 give r0 = 2 and r1 = 4.
    if (lf->mbaffFrame) {
        r0 = first / (2 * w) * 2;
        r1 = (end - 1) / (2 * w) * 2 + 2;
    } else {
        r0 = first / w;
        r1 = (end - 1) / w + 1;
    }
    r1 = std::min(r1, h);
    if (r0 >= r1) return 0;
    if (first == 0) d->written = 0;
    // Only the new rows are copied. Copying the row above again would undo its filtering, which
    // this row's top edge builds on.
    for (uint32_t line = 16 * r0; line < 16 * r1; ++line)
        std::memcpy(d->luma + static_cast<size_t>(line) * d->lumaStride,
                    picture->luma + static_cast<ptrdiff_t>(line) * picture->lumaStride, width);
    for (uint32_t line = 8 * r0; line < 8 * r1; ++line)
        std::memcpy(d->chroma + static_cast<size_t>(line) * d->chromaStride,
                    picture->chroma + static_cast<ptrdiff_t>(line) * picture->chromaStride, width);
    DeblockPicture copy = *picture;
    copy.luma = d->luma;
    copy.chroma = d->chroma;
    copy.lumaStride = d->lumaStride;
    copy.chromaStride = d->chromaStride;
    copy.standardFilter = true;
    // The strengths are looked up by macroblock address, so those of this range must be in
    // lf->strengths before the call.
    Deblock_FilterRange(copy, first, end, lf->strengths);
    // The row below changes up to six lines above its top edge. The dither's pattern runs on
    // from each row pair to the next, so a dithered picture is written once, whole.
    const bool last = end >= lf->numMbs;
    const bool dither = lf->variant == 1 || lf->dithering != 0;
    if (dither && !last) return 0;
    // Holding back eight lines covers those six and keeps the boundary even for chroma: r1 = 1
    // releases 8 lines, r1 = 2 releases 24.
    const uint32_t ready = last ? lines : 16 * r1 - 8;
    if (ready > d->written) {
        Write(lf, pixels, d, d->written, ready);
        d->written = ready;
    }
    return 0;
}

void DisplayFilter_Dispose(DisplayFilter* filter) {
    if (filter == nullptr) return;
    // This frees chroma too, which points into the same block.
    jvtDisposePTR(filter->luma);
    jvtDisposePTR(filter);
}

}  // namespace h264
