// Mapping rectangles from one rectangle's coordinates to another's.
#include <algorithm>
#include <cstdint>

#include "host/graphics/graphics.h"

namespace {

// One coordinate of one axis: v moved from [srcLo, srcLo + srcSide) to [dstLo, dstLo + dstSide).
int16_t MapCoordinate(int16_t v, int16_t srcLo, int16_t srcHi, int16_t dstLo, int16_t dstHi) {
    const int64_t srcSide = static_cast<int64_t>(srcHi) - srcLo;
    if (srcSide == 0) return v;  // no scale can be found from a zero side: the axis stays
    const int64_t dstSide = static_cast<int64_t>(dstHi) - dstLo;
    const int64_t mapped = (static_cast<int64_t>(v) - srcLo) * dstSide / srcSide + dstLo;
    return static_cast<int16_t>(std::clamp<int64_t>(mapped, INT16_MIN, INT16_MAX));
}

}  // namespace

void MapRect(Rect* r, const Rect* srcRect, const Rect* dstRect) {
    if (!r || !srcRect || !dstRect) return;
    r->top = MapCoordinate(r->top, srcRect->top, srcRect->bottom, dstRect->top, dstRect->bottom);
    r->bottom = MapCoordinate(r->bottom, srcRect->top, srcRect->bottom, dstRect->top, dstRect->bottom);
    r->left = MapCoordinate(r->left, srcRect->left, srcRect->right, dstRect->left, dstRect->right);
    r->right = MapCoordinate(r->right, srcRect->left, srcRect->right, dstRect->left, dstRect->right);
}
