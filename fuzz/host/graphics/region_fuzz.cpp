// Regions arrive as bytes from other tracks (modifier clips): combine and draw through whatever comes.
#include <cstring>

#include "host/graphics/graphics.h"
#include "host/memory/memory.h"

// Builds a handle holding the raw input and uses it directly as a region, first in unions and
// differences with a plain rectangle, then in a rotated copy, and last as the mask of a scaled
// blit between two small worlds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Handle h = NewHandle(static_cast<Size>(size));
    if (!h) return 0;
    if (size) std::memcpy(*h, data, size);
    RgnHandle rect = NewRgn(), out = NewRgn();
    SetRectRgn(rect, -5, -5, 40, 30);
    UnionRgn(h, rect, out);
    DiffRgn(rect, h, out);
    Rect bounds;
    GetRegionBounds(h, &bounds);
    IsRegionRectangular(h);
    MatrixRecord m;
    SetIdentityMatrix(&m);
    RotateMatrix(&m, 30 << 16, 0, 0);
    // TransformRgn rewrites its region in place, so it gets a copy and h still holds the input
    // bytes when CopyBits takes it as mask.
    CopyRgn(h, out);
    TransformRgn(&m, out);
    GWorldPtr src = nullptr, dst = nullptr;
    const Rect r{0, 0, 32, 32};
    if (NewGWorld(&src, 16, &r, nullptr, nullptr, 0) == 0 &&
        NewGWorld(&dst, 8, &r, nullptr, nullptr, 0) == 0) {
        // The target spans 24 by 44 against a 32 by 32 source and starts at -4, so the blit both
        // scales and clips.
        const Rect d{-4, -4, 20, 40};
        CopyBits(GetGWorldPixMap(src), GetGWorldPixMap(dst), &r, &d, kBlendMode | kDitherCopyMode, h);
    }
    DisposeGWorld(src);
    DisposeGWorld(dst);
    DisposeRgn(rect);
    DisposeRgn(out);
    DisposeHandle(h);
    return 0;
}
