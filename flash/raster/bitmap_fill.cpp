/*
 * Turns runs of device pixels into bitmap samples, either as RGBI values in a buffer or written
 * straight into the destination row. BuildBitmapCache comes first: it locks the bitmap, records
 * the stepping data and chooses the sampler and slab procedures that fit the source, the
 * destination and the transform. The slab functions then map the first pixel through the inverse
 * matrix, cut the run into pieces that stay inside the bitmap, and give each piece to the chosen
 * sampler. A non-null generalBlt means the lock is held and the cache is usable, until
 * FreeBitmapCache releases both.
 */
#include "flash/raster/bitmap_fill.h"

#include <algorithm>
#include <cstring>

#include "flash/bits/bitmap_core.h"
#include "flash/geom/geometry.h"
#include "flash/raster/indexed.h"
#include "flash/raster/pixels.h"
#include "flash/raster/raster.h"

namespace flash {

namespace {

// Longest run sampled at once. It sizes the stack buffers of the slab functions, so their loops
// must never ask for more pixels than this.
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
        // The high byte comes first in memory, and the top bit is ignored. Bytes 0x7C 0x00 give v
        // = 0x7C00, which is red 31, green 0, blue 0.
        const uint32_t v = uint32_t{p[0]} << 8 | p[1];
        return MakeRGBI(pix16Expand[v >> 10 & 31], pix16Expand[v >> 5 & 31], pix16Expand[v & 31], 255);
    }
};
struct Fetch32 {
    // Bytes lie in memory as alpha, red, green, blue, the order To32 writes.
    static RGBI At(const BltInfo& in, int32_t x, int32_t y) {
        const uint8_t* p = in.baseAddr + static_cast<ptrdiff_t>(in.rowBytes) * y + 4 * x;
        return MakeRGBI(p[1], p[2], p[3], p[0]);
    }
};

// The position is stepped in 64 bits and left (modulo 2^32) after the last pixel.
template <class F>
void BltGeneral(const BltInfo& in, SPOINT& pos, int n, void* destination) {
    auto* out = static_cast<RGBI*>(destination);
    // 64 bits are needed because a position in the last column of a 32,767 pixel wide bitmap is
    // already close to INT32_MAX, and the step after it would overflow. Nothing here checks the
    // range, so the caller must pass a piece that stays inside the bitmap, as Pieces does.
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
        // The top three fraction bits of x and y choose one of 64 weight rows: fractions 0.5 and
        // 0.25 give 4 * 8 + 2 = row 34. The four weights follow the order of p below: the pixel,
        // its right neighbour, the lower one, the lower right one.
        const uint8_t* w = PixCoverage[(x >> 13 & 7) * 8 + (y >> 13 & 7)];
        const RGBI p[4] = {F::At(in, ix, iy), F::At(in, jx, iy), F::At(in, ix, jy), F::At(in, jx, jy)};
        if constexpr (kAlpha) {
            uint32_t bg = 0, ra = 0;
            // Each word carries two channels. An 8-bit value times an eighth-step weight needs at
            // most 11 bits, so the lanes do not run into each other, and the mask then removes
            // what the shift moves from the upper lane into the lower.
            for (int k = 0; k < 4; ++k) bg += p[k].blueGreen * w[k], ra += p[k].redAlpha * w[k];
            out[i] = RGBI{(bg >> 3) & kVYLaneMask, (ra >> 3) & kVYLaneMask};
        } else {
            uint32_t sum = 0;
            // Three channels share one 32-bit sum, each with three spare bits for the weights.
            // Blue gives up its lowest bit to fit: with weights adding up to 8, four pixels of
            // blue 255 sum to 127 * 8 = 1016, and 1016 >> 2 is 254. Red and green keep all 8 bits.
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
    // Both the point and the smooth tables hold this function, so the flag in the owning colour
    // decides here. The smooth reader takes the full 16.16 position, the plain one whole pixels.
    const bool smooth = in.owner->bm.smooth;
    int64_t x = pos.x, y = pos.y;
    for (int i = 0; i < n; ++i, x += in.dx, y += in.dy) {
        if (smooth) b->GetSSRGBPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), &out[i]);
        else b->GetRGBPixel(static_cast<int32_t>(x >> 16), static_cast<int32_t>(y >> 16), &out[i]);
    }
    pos.x = static_cast<int32_t>(x);
    pos.y = static_cast<int32_t>(y);
}

// Holds a 64-bit value at the nearest 32-bit limit instead of letting it wrap round to the other
// side of the bitmap.
inline int32_t Sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v); }
// The % operator rounds toward zero, so a negative remainder is moved up by m: -1 with m = 10
// gives 9. This makes tiles repeat evenly to the left of and above the origin.
inline int64_t FloorMod(int64_t v, int64_t m) {
    const int64_t r = v % m;
    return r < 0 ? r + m : r;
}

// The bitmap position (16.16, 64-bit) of device pixel x on the current row.
void StartPosition(const RColor* c, int32_t x, int64_t& sx, int64_t& sy) {
    const int32_t py = c->raster->pixelY;
    // Device coordinates past the 16.16 range are held at the limit: x = 40000 would be
    // 2,621,440,000 and becomes INT32_MAX.
    const SPOINT p{Sat32(int64_t{x} * 65536), Sat32(int64_t{py} * 65536)};
    SPOINT s;
    MatrixTransformPoint(&c->bm.invMatrix, &p, &s);
    sx = s.x;
    sy = s.y;
}

// Wrapped pieces that never leave the bitmap: pixels [0, n) from (sx, sy), each handed to
// emit(position, count, first pixel).
template <class Emit>
void Pieces(const RColor* c, int64_t sx, int64_t sy, int n, Emit&& emit) {
    const BltInfo& in = c->bm.bltInfo;
    const int64_t w = int64_t{in.width} << 16, h = int64_t{in.height} << 16, dx = in.dx, dy = in.dy;
    for (int i = 0; i < n;) {
        // Each piece starts from the run's own origin plus i steps, so the position a sampler
        // leaves behind, which may have wrapped, is not used. Both sides must be above 0, which
        // BuildBitmapCache checks.
        const int64_t wx = FloorMod(sx + i * dx, w), wy = FloorMod(sy + i * dy, h);
        int64_t m = n - i;
        // Counts the pixels up to the far edge. With a width of 10, a step of 1.0 and a start at
        // 8.5, it gives 1 + 1 = 2 pixels, at 8.5 and 9.5.
        if (dx > 0) m = std::min(m, (w - 1 - wx) / dx + 1);
        // Going left, the count runs down to position 0: from 2.5 with a step of -1.0 it is 2 + 1
        // = 3 pixels. A step of 0 sets no limit on its axis.
        if (dx < 0) m = std::min(m, wx / -dx + 1);
        if (dy > 0) m = std::min(m, (h - 1 - wy) / dy + 1);
        if (dy < 0) m = std::min(m, wy / -dy + 1);
        SPOINT p{static_cast<int32_t>(wx), static_cast<int32_t>(wy)};
        emit(p, static_cast<int>(m), i);
        // m is at least 1, because the wrapped position lies inside the bitmap, so the loop always
        // advances.
        i += static_cast<int>(m);
    }
}

void SampleTiled(const RColor* c, int64_t sx, int64_t sy, int n, RGBI* out) {
    Pieces(c, sx, sy, n, [&](SPOINT& p, int m, int i) { c->bm.generalBlt(c->bm.bltInfo, p, m, out + i); });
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
    // Smoothing also reads the next column and row, and BltSmooth wraps those to 0. Leaving the
    // last column and row to SampleEdge keeps the opposite edge from bleeding into a clipped fill.
    const int64_t limX = c->bm.smooth ? in.width - 1 : in.width, limY = c->bm.smooth ? in.height - 1 : in.height;
    auto outside = [&](int i) {
        const int64_t ix = (sx + i * int64_t{in.dx}) >> 16, iy = (sy + i * int64_t{in.dy}) >> 16;
        return ix < 0 || ix >= limX || iy < 0 || iy >= limY;
    };
    // Positions move along a straight line, so the inside pixels form one unbroken stretch and
    // trimming both ends is enough. Point sampling 15 unscaled pixels from column -2 of a 10 pixel
    // wide bitmap leaves i = 2 and j = 12. If the whole run is outside, the first loop does it
    // all.
    int i = 0, j = n;
    for (; i < n && outside(i); ++i) SampleEdge(c, sx + i * int64_t{in.dx}, sy + i * int64_t{in.dy}, &out[i]);
    for (; j > i && outside(j - 1); --j) SampleEdge(c, sx + (j - 1) * int64_t{in.dx}, sy + (j - 1) * int64_t{in.dy}, &out[j - 1]);
    if (j > i) SampleTiled(c, sx + i * int64_t{in.dx}, sy + i * int64_t{in.dy}, j - i, out + i);
}

void SampleMapped(const RColor* c, int32_t x0, int n, RGBI* out) {
    SampleRun(c, x0, n, out);
    if (c->bm.colorMap) ApplyColorMap(c->bm.colorMap, out, n);
}

// ---- Fast writers: source pixels straight into the destination row ----

inline void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
struct To555 {
    static constexpr int kBytes = 2;
    static void Put(const BltInfo&, uint8_t* p, RGBI c, int32_t) {
        Put16(p, (RGBIRed(c) >> 3) << 10 | (RGBIGreen(c) >> 3) << 5 | RGBIBlue(c) >> 3);
    }
};
struct To565 {
    static constexpr int kBytes = 2;
    static void Put(const BltInfo&, uint8_t* p, RGBI c, int32_t) {
        Put16(p, (RGBIRed(c) >> 3) << 11 | (RGBIGreen(c) >> 2) << 5 | RGBIBlue(c) >> 3);
    }
};
struct To32 {
    static constexpr int kBytes = 4;
    static void Put(const BltInfo&, uint8_t* p, RGBI c, int32_t) {
        p[0] = static_cast<uint8_t>(RGBIAlpha(c)), p[1] = static_cast<uint8_t>(RGBIRed(c));
        p[2] = static_cast<uint8_t>(RGBIGreen(c)), p[3] = static_cast<uint8_t>(RGBIBlue(c));
    }
};
// 8 bits: the ordered dither through the destination's inverse table (column x).
struct To8D {
    static constexpr int kBytes = 1;
    static void Put(const BltInfo& in, uint8_t* p, RGBI c, int32_t x) {
        const CRaster* r = in.owner->raster;
        const uint32_t n = ditherNoise8[r->pixelY & 7][x & 7];
        // The noise for this device pixel is added before each channel is cut to 4 bits, so 100
        // becomes level 6 with noise 0 and level 7 with noise 12. The cap keeps a level from
        // spilling into the next channel's bits of the 12-bit table index.
        const auto level = [n](uint32_t v) { return (v + n) >> 4 > 15 ? 15u : (v + n) >> 4; };
        *p = in.invTable[level(RGBIRed(c)) << 8 | level(RGBIGreen(c)) << 4 | level(RGBIBlue(c))];
    }
};

// Indexed sources give alpha 0 on 32 bits; 5-5-5 sources alpha 255.
struct Fetch8Fast {
    static RGBI At(const BltInfo& in, int32_t x, int32_t y) {
        RGBI c = Fetch8::At(in, x, y);
        // Alpha sits in the low half of redAlpha; clearing that half leaves red alone.
        c.redAlpha &= 0xFFFF0000u;
        return c;
    }
};
// 5-5-5 sources on 8 bits are taken as channel << 3.
struct Fetch16Shift {
    static RGBI At(const BltInfo& in, int32_t x, int32_t y) {
        const uint8_t* p = in.baseAddr + static_cast<ptrdiff_t>(in.rowBytes) * y + 2 * x;
        const uint32_t v = uint32_t{p[0]} << 8 | p[1];
        return MakeRGBI((v >> 10 & 31) << 3, (v >> 5 & 31) << 3, (v & 31) << 3, 255);
    }
};

template <class F, class D>
void BltFast(const BltInfo& in, SPOINT& pos, int n, void* destination) {
    auto* out = static_cast<uint8_t*>(destination);
    const CRaster* r = in.owner->raster;
    // Recovers the device column from the output address, reversing the sum in DrawBitmapSlab. The
    // dither pattern therefore stays fixed to the screen when a run is cut into pieces.
    const int32_t x0 = static_cast<int32_t>((out - r->rowAddr) / D::kBytes) - r->xOffset;
    int64_t x = pos.x, y = pos.y;
    for (int i = 0; i < n; ++i, x += in.dx, y += in.dy, out += D::kBytes) {
        D::Put(in, out, F::At(in, static_cast<int32_t>(x >> 16), static_cast<int32_t>(y >> 16)), x0 + i);
    }
    pos.x = static_cast<int32_t>(x);
    pos.y = static_cast<int32_t>(y);
}

// Same-format copies: consecutive source pixels when the row is fixed and the step is within 255
// raw units of one pixel, but never past the source row's end (the piece was cut by the true
// step); the rest is stepped.
template <int kBytes>
void BltCopy(const BltInfo& in, SPOINT& pos, int n, void* destination) {
    auto* out = static_cast<uint8_t*>(destination);
    int64_t x = pos.x, y = pos.y;
    const int64_t step = int64_t{in.dx} - 0x10000;
    int i = 0;
    if (in.dy == 0 && step >= -255 && step <= 255) {
        const int32_t ix = static_cast<int32_t>(x >> 16), iy = static_cast<int32_t>(y >> 16);
        // With dx = 0x10000 - 255 and a 1000 pixel wide row, Pieces allows 1004 pixels from column
        // 0. The block copy takes 1000 of them and the loop below the last 4.
        const int run = std::min(n, in.width - ix);
        if (run > 0) {
            std::memcpy(out, in.baseAddr + static_cast<ptrdiff_t>(in.rowBytes) * iy + static_cast<ptrdiff_t>(kBytes) * ix,
                        static_cast<size_t>(run) * kBytes);
            i = run;
            // Advances by the true step rather than by whole pixels, so in that example the loop
            // goes on at column 996 and stays inside the row.
            x += int64_t{run} * in.dx;
        }
    }
    for (; i < n; ++i, x += in.dx, y += in.dy) {
        const uint8_t* s = in.baseAddr + static_cast<ptrdiff_t>(in.rowBytes) * (y >> 16) + kBytes * (x >> 16);
        std::memcpy(out + static_cast<ptrdiff_t>(i) * kBytes, s, kBytes);
    }
    pos.x = static_cast<int32_t>(x);
    pos.y = static_cast<int32_t>(y);
}

// 5-5-5 to 5-6-5: red and green up a bit, the new lowest green bit the OR of the old lowest green
// bit and the top blue bit.
void Blt16to16AImpl(const BltInfo& in, SPOINT& pos, int n, void* destination) {
    auto* out = static_cast<uint8_t*>(destination);
    int64_t x = pos.x, y = pos.y;
    for (int i = 0; i < n; ++i, x += in.dx, y += in.dy, out += 2) {
        const uint8_t* s = in.baseAddr + static_cast<ptrdiff_t>(in.rowBytes) * (y >> 16) + 2 * (x >> 16);
        const uint32_t v = uint32_t{s[0]} << 8 | s[1];
        const uint32_t g0 = (v >> 5 & 1) | (v >> 4 & 1);
        // Pure blue 16 (v = 0x0010) has g0 = 1 and gives 0x0030.
        Put16(out, (v & 0x7FE0) << 1 | g0 << 5 | (v & 0x1F));
    }
    pos.x = static_cast<int32_t>(x);
    pos.y = static_cast<int32_t>(y);
}

}  // namespace

void BltXtoI(const BltInfo&, SPOINT&, int, void*) {}
void Blt8toI(const BltInfo& in, SPOINT& p, int n, void* d) { BltGeneral<Fetch8>(in, p, n, d); }
void Blt16toI(const BltInfo& in, SPOINT& p, int n, void* d) { BltGeneral<Fetch16>(in, p, n, d); }
void Blt32toI(const BltInfo& in, SPOINT& p, int n, void* d) { BltGeneral<Fetch32>(in, p, n, d); }

const BltProc GeneralBltProcs[6] = {BltXtoIRead, BltXtoIRead, BltXtoIRead, Blt8toI, Blt16toI, Blt32toI};
const BltProc SmoothBltProcs[6] = {BltXtoIRead, BltXtoIRead, BltXtoIRead, BltSmooth<Fetch8, false>,
                                   BltSmooth<Fetch16, false>, BltSmooth<Fetch32, false>};
// A null entry here or in FastBltProcs means there is no direct writer for the pair, and
// DrawBitmapSlab goes through an RGBI buffer instead.
const BltProc FastBltProcs8D[6] = {nullptr, nullptr, nullptr, BltFast<Fetch8, To8D>, BltFast<Fetch16Shift, To8D>,
                                   BltFast<Fetch32, To8D>};
// Where source and destination formats match, the pixel bytes are copied unchanged.
const BltProc FastBltProcs16[6] = {nullptr, nullptr, nullptr, BltFast<Fetch8, To555>, BltCopy<2>, BltFast<Fetch32, To555>};
const BltProc FastBltProcs16A[6] = {nullptr, nullptr, nullptr, BltFast<Fetch8, To565>, Blt16to16AImpl,
                                    BltFast<Fetch32, To565>};
const BltProc FastBltProcs32[6] = {nullptr, nullptr, nullptr, BltFast<Fetch8Fast, To32>, BltFast<Fetch16, To32>, BltCopy<4>};
const BltProc* const FastBltProcs[kVYPixelFormatCount] = {nullptr,        nullptr,         nullptr,
                                                          FastBltProcs8D, FastBltProcs16,  FastBltProcs16A,
                                                          nullptr,        FastBltProcs32,  nullptr};

// These keep the blended alpha, whereas SmoothBltProcs sets it to 255. BuildBitmapCache chooses
// between them by the transparent flag.
const BltProc SmoothBltProcsA[6] = {BltXtoIRead, BltXtoIRead, BltXtoIRead, BltSmooth<Fetch8, true>,
                                    BltSmooth<Fetch16, true>, BltSmooth<Fetch32, true>};

void BuildMapChannel(int32_t mult, int32_t add, uint8_t* map) {
    // v carries 8 fraction bits and is clamped only on output. With mult 128 and add 10, entry 100
    // is (2560 + 12800) >> 8 = 60.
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
        // Without un-premultiplying, the four channels are independent table lookups.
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
        // Red 64 at alpha 128 has k = 510 and index 127; with identity maps it comes back as (129
        // * 127) >> 8 = 63. Using na + 1 makes a new alpha of 255 return the mapped value exactly.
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
    // Cleared before any check, so that a failed build reads as holding nothing. A previous cache
    // must be freed first, because its map and lock are forgotten here.
    bm.generalBlt = nullptr;
    bm.fastBlt = nullptr;
    bm.colorMap = nullptr;
    SBitmapCore* b = bm.bitmap;
    if (!r || !b) return false;
    b->LockBits();
    // The side limit keeps width << 16 within int32_t: 32,767 fits and 32,768 would not. Each
    // failure after the lock must unlock again; on success the lock stays until FreeBitmapCache.
    if (!b->pixels || b->width < 1 || b->height < 1 || b->width > kVYBitmapMaxSide || b->height > kVYBitmapMaxSide ||
        SBitmapBitsPerPixel(b->format) == 0 || (b->format <= 3 && !b->colorTable)) {
        b->UnlockBits();
        return false;
    }
    // The a and b terms of the inverse matrix are the source step for one device pixel to the
    // right. The pixel and colour pointers are taken under the lock. The table pointer at the end
    // is filled in below for 8-bit destinations.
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
            // Keeps fully transparent pixels transparent even when the transform adds alpha.
            map->alpha[0] = 0;
            // An opaque bitmap whose alpha cannot drop stays at alpha 255, so the plain lookups
            // are enough for it.
            map->unpremultiply = t.alphaMul < 256 || t.alphaAdd < 0 || transparent;
            // If even an opaque pixel loses alpha, the fill must be composited from now on.
            transparent = transparent || map->alpha[255] < 255;
            bm.colorMap = map;
        }
    }
    c->transparent = transparent;
    const MATRIX& m = bm.invMatrix;
    const int64_t absA = m.a < 0 ? -int64_t{m.a} : m.a;
    // Accepts a scale from 65521 to 65552, mirrored or not, as one to one, where smoothing is
    // skipped. The 64-bit absolute value also covers INT32_MIN.
    const bool unscaled = ((absA + 15) & ~int64_t{31}) == 0x10000 && m.b == 0 && m.c == 0;
    if (!r->smoothBitmaps || (bm.fillType & kVYBitmapNoSmoothing) || unscaled) {
        bm.smooth = 0;
        bm.generalBlt = GeneralBltProcs[b->format];
    } else {
        bm.smooth = 1;
        bm.generalBlt = transparent ? SmoothBltProcsA[b->format] : SmoothBltProcs[b->format];
    }
    const int dest = r->pixelFormat;
    // The direct writers have no stage for smoothing, patterns or colour maps, so any of these
    // rules them out. For 8 bits they also need colorInfo, which supplies the inverse table.
    if (!bm.smooth && c->pattern == 0 && !bm.colorMap && dest >= 0 && dest < kVYPixelFormatCount && FastBltProcs[dest] &&
        FastBltProcs[dest][b->format] && !(dest == kVYPixelFormat8 && r->ditherMode == 2) &&
        (dest != kVYPixelFormat8 || r->colorInfo)) {
        bm.fastBlt = FastBltProcs[dest][b->format];
        bm.bltInfo.invTable = dest == kVYPixelFormat8 ? r->colorInfo->inverseTable : nullptr;
    }
    c->drawSlabProc = DrawBitmapSlab;
    // An opaque fill can simply overwrite the buffer; only a transparent one must be blended with
    // what is there.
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
    // Clearing this makes a second call return at once, so the bitmap is not unlocked twice.
    c->bm.generalBlt = nullptr;
}

// buffer[0] belongs to pixel x0, and x1 is excluded. A run of 600 is done as 256, 256 and 88
// pixels, each mapped afresh through the matrix, so rounding in the step does not build up across
// chunks.
void BuildBitmapSlab(RColor* c, int32_t x0, int32_t x1, RGBI* buffer) {
    for (int32_t a = x0; a < x1; a += kChunk) {
        const int32_t b = x1 - a > kChunk ? a + kChunk : x1;
        SampleMapped(c, a, b - a, buffer + (a - x0));
    }
}

void CompositeBitmapSlab(RColor* c, int32_t x0, int32_t x1, RGBI* buffer) {
    // The samples need a buffer of their own, because the pixels beneath are still wanted for
    // blending.
    RGBI own[kChunk];
    for (int32_t a = x0; a < x1; a += kChunk) {
        const int32_t b = x1 - a > kChunk ? a + kChunk : x1;
        SampleMapped(c, a, b - a, own);
        RGBI* dst = buffer + (a - x0);
        for (int32_t i = 0; i < b - a; ++i) dst[i] = CompositeOver(dst[i], own[i]);
    }
}

// Takes the direct path when a fast writer was chosen; otherwise it samples, maps and patterns
// each chunk before the raster's RGBI writer stores it.
void DrawBitmapSlab(RColor* c, int32_t x0, int32_t x1) {
    CRaster* r = c->raster;
    if (c->bm.fastBlt && x1 > x0) {
        // Straight into the row; clipped edge pixels one at a time through the RGBI writer.
        const int bytes = mapPixelFormatToDepth[r->pixelFormat] / 8;
        const auto fast = [&](int64_t sx, int64_t sy, int32_t first, int n) {
            Pieces(c, sx, sy, n, [&](SPOINT& p, int m, int i) {
                c->bm.fastBlt(c->bm.bltInfo, p, m, r->rowAddr + static_cast<ptrdiff_t>(first + i + r->xOffset) * bytes);
            });
        };
        int64_t sx, sy;
        StartPosition(c, x0, sx, sy);
        const BltInfo& in = c->bm.bltInfo;
        const int n = x1 - x0;
        if (!(c->bm.fillType & kVYBitmapClipped)) {
            fast(sx, sy, x0, n);
            return;
        }
        // The limits are the full sides here, unlike in SampleRun, because fastBlt is set only
        // when smoothing is off.
        auto outside = [&](int i) {
            const int64_t ix = (sx + i * int64_t{in.dx}) >> 16, iy = (sy + i * int64_t{in.dy}) >> 16;
            return ix < 0 || ix >= in.width || iy < 0 || iy >= in.height;
        };
        auto edge = [&](int i) {
            RGBI px;
            SampleEdge(c, sx + i * int64_t{in.dx}, sy + i * int64_t{in.dy}, &px);
            r->drawRGBSlab(r, x0 + i, x0 + i + 1, &px);
        };
        int i = 0, j = n;
        for (; i < n && outside(i); ++i) edge(i);
        for (; j > i && outside(j - 1); --j) edge(j - 1);
        if (j > i) fast(sx + i * int64_t{in.dx}, sy + i * int64_t{in.dy}, x0 + i, j - i);
        return;
    }
    RGBI own[kChunk];
    for (int32_t a = x0; a < x1; a += kChunk) {
        const int32_t b = x1 - a > kChunk ? a + kChunk : x1;
        SampleMapped(c, a, b - a, own);
        // The pattern works on finished colours, so it follows the colour map and comes before the
        // write.
        ApplyRGBPattern(c->pattern, r->pixelY, a, b, own);
        r->drawRGBSlab(r, a, b, own);
    }
}

// Leaves the colour of one device pixel on the current row in c->rgb, through the same sampling
// and colour map as a run.
void CalcBitmapPixel(RColor* c, int32_t x) {
    if (!c->cacheValid || !c->bm.generalBlt) return;  // the placeholder keeps its rgb
    int64_t sx, sy;
    StartPosition(c, x, sx, sy);
    if (c->bm.fillType & kVYBitmapClipped) {
        SampleEdge(c, sx, sy, &c->rgb);
    } else {
        const BltInfo& in = c->bm.bltInfo;
        // The samplers do not check their range, so a tiled position must be wrapped first. p is a
        // local copy because the sampler moves it on.
        SPOINT p{static_cast<int32_t>(FloorMod(sx, int64_t{in.width} << 16)),
                 static_cast<int32_t>(FloorMod(sy, int64_t{in.height} << 16))};
        c->bm.generalBlt(in, p, 1, &c->rgb);
    }
    if (c->bm.colorMap) ApplyColorMap(c->bm.colorMap, &c->rgb, 1);
}

}  // namespace flash
