#include "flash/raster/bitmap_fill.h"

#include <algorithm>
#include <cstring>

#include "flash/bits/bitmap_core.h"
#include "flash/geom/geometry.h"
#include "flash/raster/pixels.h"
#include "flash/raster/raster.h"

namespace flash {

namespace {

constexpr int kChunk = 256;

inline RGBI Entry(const uint32_t* colors, uint32_t index) {
    const uint32_t e = colors[index];
    return MakeRGBI(ColorEntryRed(e), ColorEntryGreen(e), ColorEntryBlue(e), ColorEntryAlpha(e));
}

// Source pixel readers at an in-range (x, y).
struct Fetch8 {
    static RGBI At(const BltInfo& in, int32_t x, int32_t y) {
        return Entry(in.colors, in.baseAddr[static_cast<ptrdiff_t>(in.rowBytes) * y + x]);
    }
};
struct Fetch16 {
    static RGBI At(const BltInfo& in, int32_t x, int32_t y) {
        const uint8_t* p = in.baseAddr + static_cast<ptrdiff_t>(in.rowBytes) * y + 2 * x;
        const uint32_t v = uint32_t{p[0]} << 8 | p[1];
        return MakeRGBI(pix16Expand[v >> 10 & 31], pix16Expand[v >> 5 & 31], pix16Expand[v & 31], 255);
    }
};
struct Fetch32 {
    static RGBI At(const BltInfo& in, int32_t x, int32_t y) {
        const uint8_t* p = in.baseAddr + static_cast<ptrdiff_t>(in.rowBytes) * y + 4 * x;
        return MakeRGBI(p[1], p[2], p[3], p[0]);
    }
};

// The position is stepped in 64 bits and left (modulo 2^32) after the last pixel.
template <class F>
void BltGeneral(const BltInfo& in, SPOINT& pos, int n, void* destination) {
    auto* out = static_cast<RGBI*>(destination);
    int64_t x = pos.x, y = pos.y;
    for (int i = 0; i < n; ++i, x += in.dx, y += in.dy) out[i] = F::At(in, static_cast<int32_t>(x >> 16), static_cast<int32_t>(y >> 16));
    pos.x = static_cast<int32_t>(x);
    pos.y = static_cast<int32_t>(y);
}

// Bilinear: the right neighbour of the last column is column 0, the lower one of the last row row 0.
template <class F, bool kAlpha>
void BltSmooth(const BltInfo& in, SPOINT& pos, int n, void* destination) {
    auto* out = static_cast<RGBI*>(destination);
    int64_t x = pos.x, y = pos.y;
    for (int i = 0; i < n; ++i, x += in.dx, y += in.dy) {
        const int32_t ix = static_cast<int32_t>(x >> 16), iy = static_cast<int32_t>(y >> 16);
        const int32_t jx = ix + 1 >= in.width ? 0 : ix + 1, jy = iy + 1 >= in.height ? 0 : iy + 1;
        const uint8_t* w = PixCoverage[(x >> 13 & 7) * 8 + (y >> 13 & 7)];
        const RGBI p[4] = {F::At(in, ix, iy), F::At(in, jx, iy), F::At(in, ix, jy), F::At(in, jx, jy)};
        if constexpr (kAlpha) {
            uint32_t bg = 0, ra = 0;
            for (int k = 0; k < 4; ++k) bg += p[k].blueGreen * w[k], ra += p[k].redAlpha * w[k];
            out[i] = RGBI{(bg >> 3) & kVYLaneMask, (ra >> 3) & kVYLaneMask};
        } else {
            uint32_t sum = 0;
            for (int k = 0; k < 4; ++k) sum += (RGBIRed(p[k]) << 21 | RGBIGreen(p[k]) << 10 | RGBIBlue(p[k]) >> 1) * w[k];
            out[i] = MakeRGBI(sum >> 24, (sum >> 13) & 255, (sum >> 2) & 255, 255);
        }
    }
    pos.x = static_cast<int32_t>(x);
    pos.y = static_cast<int32_t>(y);
}

// Sources of 1, 2 and 4 bits, through the bitmap's own readers.
void BltXtoIRead(const BltInfo& in, SPOINT& pos, int n, void* destination) {
    auto* out = static_cast<RGBI*>(destination);
    const SBitmapCore* b = in.owner->bm.bitmap;
    const bool smooth = in.owner->bm.smooth;
    int64_t x = pos.x, y = pos.y;
    for (int i = 0; i < n; ++i, x += in.dx, y += in.dy) {
        if (smooth) b->GetSSRGBPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), &out[i]);
        else b->GetRGBPixel(static_cast<int32_t>(x >> 16), static_cast<int32_t>(y >> 16), &out[i]);
    }
    pos.x = static_cast<int32_t>(x);
    pos.y = static_cast<int32_t>(y);
}

inline int32_t Sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v); }
inline int64_t FloorMod(int64_t v, int64_t m) {
    const int64_t r = v % m;
    return r < 0 ? r + m : r;
}

// The bitmap position (16.16, 64-bit) of device pixel x on the current row.
void StartPosition(const RColor* c, int32_t x, int64_t& sx, int64_t& sy) {
    const int32_t py = c->raster->pixelY;
    const SPOINT p{Sat32(int64_t{x} * 65536), Sat32(int64_t{py} * 65536)};
    SPOINT s;
    MatrixTransformPoint(&c->bm.invMatrix, &p, &s);
    sx = s.x;
    sy = s.y;
}

// Wrapped pieces that never leave the bitmap: pixels [0, n) from (sx, sy).
void SampleTiled(const RColor* c, int64_t sx, int64_t sy, int n, RGBI* out) {
    const BltInfo& in = c->bm.bltInfo;
    const int64_t w = int64_t{in.width} << 16, h = int64_t{in.height} << 16, dx = in.dx, dy = in.dy;
    for (int i = 0; i < n;) {
        const int64_t wx = FloorMod(sx + i * dx, w), wy = FloorMod(sy + i * dy, h);
        int64_t m = n - i;
        if (dx > 0) m = std::min(m, (w - 1 - wx) / dx + 1);
        if (dx < 0) m = std::min(m, wx / -dx + 1);
        if (dy > 0) m = std::min(m, (h - 1 - wy) / dy + 1);
        if (dy < 0) m = std::min(m, wy / -dy + 1);
        SPOINT p{static_cast<int32_t>(wx), static_cast<int32_t>(wy)};
        c->bm.generalBlt(in, p, static_cast<int>(m), out + i);
        i += static_cast<int>(m);
    }
}

// One clipped edge pixel at its own position (the readers clamp to the nearest edge pixel).
void SampleEdge(const RColor* c, int64_t x, int64_t y, RGBI* out) {
    const SBitmapCore* b = c->bm.bitmap;
    if (c->bm.smooth) b->GetSSRGBPixel(Sat32(x), Sat32(y), out);
    else b->GetRGBPixel(Sat32(x >> 16), Sat32(y >> 16), out);
}

// Pixels x0 .. x0 + n - 1 of the current row, before the colour map.
void SampleRun(const RColor* c, int32_t x0, int n, RGBI* out) {
    int64_t sx, sy;
    StartPosition(c, x0, sx, sy);
    if (!(c->bm.fillType & kVYBitmapClipped)) {
        SampleTiled(c, sx, sy, n, out);
        return;
    }
    const BltInfo& in = c->bm.bltInfo;
    const int64_t limX = c->bm.smooth ? in.width - 1 : in.width, limY = c->bm.smooth ? in.height - 1 : in.height;
    auto outside = [&](int i) {
        const int64_t ix = (sx + i * int64_t{in.dx}) >> 16, iy = (sy + i * int64_t{in.dy}) >> 16;
        return ix < 0 || ix >= limX || iy < 0 || iy >= limY;
    };
    int i = 0, j = n;
    for (; i < n && outside(i); ++i) SampleEdge(c, sx + i * int64_t{in.dx}, sy + i * int64_t{in.dy}, &out[i]);
    for (; j > i && outside(j - 1); --j) SampleEdge(c, sx + (j - 1) * int64_t{in.dx}, sy + (j - 1) * int64_t{in.dy}, &out[j - 1]);
    if (j > i) SampleTiled(c, sx + i * int64_t{in.dx}, sy + i * int64_t{in.dy}, j - i, out + i);
}

void SampleMapped(const RColor* c, int32_t x0, int n, RGBI* out) {
    SampleRun(c, x0, n, out);
    if (c->bm.colorMap) ApplyColorMap(c->bm.colorMap, out, n);
}

}  // namespace

void BltXtoI(const BltInfo&, SPOINT&, int, void*) {}
void Blt8toI(const BltInfo& in, SPOINT& p, int n, void* d) { BltGeneral<Fetch8>(in, p, n, d); }
void Blt16toI(const BltInfo& in, SPOINT& p, int n, void* d) { BltGeneral<Fetch16>(in, p, n, d); }
void Blt32toI(const BltInfo& in, SPOINT& p, int n, void* d) { BltGeneral<Fetch32>(in, p, n, d); }

const BltProc GeneralBltProcs[6] = {BltXtoIRead, BltXtoIRead, BltXtoIRead, Blt8toI, Blt16toI, Blt32toI};
const BltProc SmoothBltProcs[6] = {BltXtoIRead, BltXtoIRead, BltXtoIRead, BltSmooth<Fetch8, false>,
                                   BltSmooth<Fetch16, false>, BltSmooth<Fetch32, false>};
const BltProc SmoothBltProcsA[6] = {BltXtoIRead, BltXtoIRead, BltXtoIRead, BltSmooth<Fetch8, true>,
                                    BltSmooth<Fetch16, true>, BltSmooth<Fetch32, true>};

void BuildMapChannel(int32_t mult, int32_t add, uint8_t* map) {
    int32_t v = add * 256;
    for (int i = 0; i < 256; ++i, v += mult) {
        const int32_t e = v >> 8;
        map[i] = static_cast<uint8_t>(e < 0 ? 0 : e > 255 ? 255 : e);
    }
}

void ApplyColorMap(const RColorMap* map, RGBI* pixels, int n) {
    for (int i = 0; i < n; ++i) {
        RGBI& p = pixels[i];
        const uint32_t a = RGBIAlpha(p) & 255, r = RGBIRed(p) & 255, g = RGBIGreen(p) & 255, b = RGBIBlue(p) & 255;
        if (!map->unpremultiply) {
            p = MakeRGBI(map->red[r], map->green[g], map->blue[b], map->alpha[a]);
            continue;
        }
        const uint32_t na = map->alpha[a];
        if (na == 0) {
            p = RGBI{0, 0};
            continue;
        }
        // Un-premultiplied by the old alpha (a colour of alpha 0 is 0; a colour above its alpha is
        // held to 255), mapped, premultiplied by the new.
        const uint32_t k = a ? 65280 / a : 0;
        auto channel = [&](const uint8_t* m, uint32_t c) {
            uint32_t index = (k * c) >> 8;
            if (index > 255) index = 255;
            return ((na + 1) * m[index]) >> 8;
        };
        p = MakeRGBI(channel(map->red, r), channel(map->green, g), channel(map->blue, b), na);
    }
}

bool BuildBitmapCache(RColor* c) {
    CRaster* r = c->raster;
    RColorBitmap& bm = c->bm;
    bm.generalBlt = nullptr;
    bm.fastBlt = nullptr;
    bm.colorMap = nullptr;
    SBitmapCore* b = bm.bitmap;
    if (!r || !b) return false;
    b->LockBits();
    if (!b->pixels || b->width < 1 || b->height < 1 || b->width > kVYBitmapMaxSide || b->height > kVYBitmapMaxSide ||
        SBitmapBitsPerPixel(b->format) == 0 || (b->format <= 3 && !b->colorTable)) {
        b->UnlockBits();
        return false;
    }
    bm.bltInfo = BltInfo{c,        bm.invMatrix.a, bm.invMatrix.b, b->pixels, b->rowBytes,
                         b->colorTable ? b->colorTable->colors : nullptr, b->width, b->height, nullptr};
    bool transparent = c->transparent || b->transparent;
    const ColorTransform& t = bm.colorTransform;
    if (t.flags) {
        auto* map = static_cast<RColorMap*>(r->colorMapAlloc.Alloc());
        if (map) {  // none left: the transform is not applied
            BuildMapChannel(t.redMul, t.redAdd, map->red);
            BuildMapChannel(t.greenMul, t.greenAdd, map->green);
            BuildMapChannel(t.blueMul, t.blueAdd, map->blue);
            BuildMapChannel(t.alphaMul, t.alphaAdd, map->alpha);
            map->alpha[0] = 0;
            map->unpremultiply = t.alphaMul < 256 || t.alphaAdd < 0 || transparent;
            transparent = transparent || map->alpha[255] < 255;
            bm.colorMap = map;
        }
    }
    c->transparent = transparent;
    const MATRIX& m = bm.invMatrix;
    const int64_t absA = m.a < 0 ? -int64_t{m.a} : m.a;
    const bool unscaled = ((absA + 15) & ~int64_t{31}) == 0x10000 && m.b == 0 && m.c == 0;
    if (!r->smoothBitmaps || (bm.fillType & kVYBitmapNoSmoothing) || unscaled) {
        bm.smooth = 0;
        bm.generalBlt = GeneralBltProcs[b->format];
    } else {
        bm.smooth = 1;
        bm.generalBlt = transparent ? SmoothBltProcsA[b->format] : SmoothBltProcs[b->format];
    }
    c->drawSlabProc = DrawBitmapSlab;
    c->compositeSlabProc = transparent ? CompositeBitmapSlab : BuildBitmapSlab;
    c->cacheValid = 1;
    c->cacheKey = kVYCacheKeyNone;
    return true;
}

void FreeBitmapCache(RColor* c) {
    if (!c->bm.generalBlt) return;  // the placeholder holds nothing
    if (c->bm.colorMap && c->raster) c->raster->colorMapAlloc.Free(c->bm.colorMap);
    c->bm.colorMap = nullptr;
    if (c->bm.bitmap) c->bm.bitmap->UnlockBits();
    c->bm.generalBlt = nullptr;
}

void BuildBitmapSlab(RColor* c, int32_t x0, int32_t x1, RGBI* buffer) {
    for (int32_t a = x0; a < x1; a += kChunk) {
        const int32_t b = x1 - a > kChunk ? a + kChunk : x1;
        SampleMapped(c, a, b - a, buffer + (a - x0));
    }
}

void CompositeBitmapSlab(RColor* c, int32_t x0, int32_t x1, RGBI* buffer) {
    RGBI own[kChunk];
    for (int32_t a = x0; a < x1; a += kChunk) {
        const int32_t b = x1 - a > kChunk ? a + kChunk : x1;
        SampleMapped(c, a, b - a, own);
        RGBI* dst = buffer + (a - x0);
        for (int32_t i = 0; i < b - a; ++i) dst[i] = CompositeOver(dst[i], own[i]);
    }
}

void DrawBitmapSlab(RColor* c, int32_t x0, int32_t x1) {
    CRaster* r = c->raster;
    RGBI own[kChunk];
    for (int32_t a = x0; a < x1; a += kChunk) {
        const int32_t b = x1 - a > kChunk ? a + kChunk : x1;
        SampleMapped(c, a, b - a, own);
        ApplyRGBPattern(c->pattern, r->pixelY, a, b, own);
        r->drawRGBSlab(r, a, b, own);
    }
}

void CalcBitmapPixel(RColor* c, int32_t x) {
    if (!c->cacheValid || !c->bm.generalBlt) return;  // the placeholder keeps its rgb
    int64_t sx, sy;
    StartPosition(c, x, sx, sy);
    if (c->bm.fillType & kVYBitmapClipped) {
        SampleEdge(c, sx, sy, &c->rgb);
    } else {
        const BltInfo& in = c->bm.bltInfo;
        SPOINT p{static_cast<int32_t>(FloorMod(sx, int64_t{in.width} << 16)),
                 static_cast<int32_t>(FloorMod(sy, int64_t{in.height} << 16))};
        c->bm.generalBlt(in, p, 1, &c->rgb);
    }
    if (c->bm.colorMap) ApplyColorMap(c->bm.colorMap, &c->rgb, 1);
}

}  // namespace flash
