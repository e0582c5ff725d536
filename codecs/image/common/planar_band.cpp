/*
 * Allocates a locked scratch block for a run of rows, narrows a band to the rows a mask can reach,
 * and checks and computes where an image lands in its destination. The block may hold fewer rows
 * than asked, so callers step by the rows field of StillBandBuffer. StillBandRows takes the
 * rectangle StillMaskRowRange returns. No state is kept here between calls: it sits in the
 * structures the caller passes.
 */
#include "codecs/image/common/planar_band.h"

#include <algorithm>

#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"

namespace {
constexpr int64_t kBandBufferBytes = 512 * 1024;
}  // namespace

VYStatus StillBandBufferMake(StillBandBuffer* b, int32_t rows, int64_t rowBytes) {
    // The sizes are not compared with those of the existing buffer, so a larger row needs
    // StillBandBufferDispose first.
    if (b->handle) return kErrNone;
    // The floors of 1 keep the division below off zero and the clamp's upper bound at or above its
    // lower. Rows of 3000 bytes give 524288 / 3000 = 174 at most; rows beyond 512 KB give 0,
    // raised to 1.
    rows = std::max(rows, 1);
    rowBytes = std::max<int64_t>(rowBytes, 1);
    // Chunks of a few hundred kilobytes stay in the cache between the reads of the channels and the
    // writing of the pixels, and cost no fresh pages at every frame.
    rows = static_cast<int32_t>(std::clamp<int64_t>(kBandBufferBytes / rowBytes, 1, rows));
    while (rows > 1 && int64_t{rows} * rowBytes > INT32_MAX)
        rows /= 2;
    if (int64_t{rows} * rowBytes > INT32_MAX) return kErrMemFull;
    for (;;) {
        b->handle = NewHandle(static_cast<Size>(int64_t{rows} * rowBytes));
        if (b->handle) break;
        if (rows == 1) return kErrMemFull;
        rows = std::max(rows / 2, 1);
    }
    // Locked before the dereference: bytes points into a relocatable block and holds only while
    // that block cannot move.
    HLock(b->handle);
    b->bytes = reinterpret_cast<uint8_t*>(*b->handle);
    b->rows = rows;
    return kErrNone;
}

void StillBandBufferDispose(StillBandBuffer* b) {
    if (b->handle) DisposeHandle(b->handle);
    *b = StillBandBuffer{};
}

Rect StillMaskRowRange(const CodecDecompressParams* p, int32_t height) {
    Rect range{0, 0, 0, 0};
    const RgnHandle mask = p->maskRegion;
    if (!mask || reinterpret_cast<intptr_t>(mask) == -1) return range;
    Rect bounds{};
    GetRegionBounds(mask, &bounds);
    MatrixRecord identity;
    SetIdentityMatrix(&identity);
    const MatrixRecord& m = p->matrix ? *p->matrix : identity;
    MatrixRecord inverse = identity;
    // A matrix without an inverse leaves the mask bounds unmapped.
    if (!InverseMatrix(&m, &inverse)) inverse = identity;
    TransformRect(&inverse, &bounds, nullptr);
    // The scale is 16.16 fixed point: 2.5 widens by 2 rows, 0.5 by none.
    const int32_t widen = m.matrix[0][0] >> 16;
    const int32_t top = std::max<int32_t>(0, int32_t{bounds.top} - widen);
    const int32_t bottom = std::min<int32_t>(height, int32_t{bounds.bottom} + widen);
    range.top = static_cast<int16_t>(std::clamp<int32_t>(top, INT16_MIN, INT16_MAX));
    range.bottom = static_cast<int16_t>(std::clamp<int32_t>(bottom, INT16_MIN, INT16_MAX));
    range.left = bounds.left;
    range.right = bounds.right;
    return range;
}

bool StillBandRows(const Rect& range, int32_t start, int32_t stop, int32_t width, int32_t* first,
                   int32_t* last) {
    *first = start;
    *last = stop;
    if (range.top == 0 && range.left == 0 && range.bottom == 0 && range.right == 0) return start < stop;
    // The band's rectangle (start, 0, stop, width) met with the range.
    const int32_t top = std::max<int32_t>(start, range.top), bottom = std::min<int32_t>(stop, range.bottom);
    // Columns only decide whether anything is left and are not returned. Band 16 to 32 against
    // rows 20 to 100 gives 20 to 32.
    const int32_t left = std::max<int32_t>(0, range.left), right = std::min<int32_t>(width, range.right);
    if (top >= bottom || left >= right) return false;
    *first = top;
    *last = bottom;
    return true;
}

VYStatus StillDestinationOf(const CodecDecompressParams* p, int32_t width, int32_t height, int bitsPerPixel,
                         StillDestination* d) {
    const PixMap& pm = p->dstPixMap;
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&pm);
    const int32_t dx = int32_t{p->dstRect.left} - pm.bounds.left,
                  dy = int32_t{p->dstRect.top} - pm.bounds.top;
    // Sums are taken in 64 bits so that a huge width or height cannot wrap past the bounds.
    if (!pm.baseAddr || dx < 0 || dy < 0 || width < 0 || height < 0 ||
        int64_t{dy} + height > int32_t{pm.bounds.bottom} - pm.bounds.top ||
        int64_t{dx} + width > int32_t{pm.bounds.right} - pm.bounds.left ||
        (int64_t{dx} + width) * bitsPerPixel > int64_t{rowBytes} * 8)
        return kErrParam;
    d->rowBytes = rowBytes;
    d->row0 = reinterpret_cast<uint8_t*>(pm.baseAddr) + static_cast<ptrdiff_t>(dy) * rowBytes +
              static_cast<ptrdiff_t>(int64_t{dx} * bitsPerPixel / 8);
    return kErrNone;
}
