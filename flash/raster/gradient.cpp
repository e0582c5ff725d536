/*
 * Paints gradient fills by turning each device pixel into an index 0..256 and reading its colour
 * from a prebuilt ramp. BuildGradientCache has to succeed first: it takes ramp storage from the
 * raster's pool, fills it from the stops and puts the matching slab procedures on the colour.
 * Those procedures cut a run into chunks, carry the first pixel of a chunk through the inverse
 * matrix and step along the row from there. The row is the raster's pixelY, so that must be
 * current before a slab or single pixel is asked for.
 */
#include "flash/raster/gradient.h"

#include <cstring>

#include "flash/geom/geometry.h"
#include "flash/raster/raster.h"

namespace flash {

namespace {

// Sizes the stack buffers below. Each chunk also starts again from a full matrix transform, so
// what the truncated per-pixel step loses adds up over 255 steps at most.
constexpr int kChunk = 256;

inline RGBI RampEntry(const uint8_t* ramp, int32_t i) {
    const uint8_t* e = ramp + 4 * i;
    return MakeRGBI(e[2], e[1], e[0], e[3]);
}

// 256 is a valid result, since the ramp has 257 entries.
inline int32_t Clamp256(int64_t v) { return v < 0 ? 0 : v > 256 ? 256 : static_cast<int32_t>(v); }

// Gradient coordinates (the square -16384..16384 spanning -2^22..2^22) of device pixel (x, y).
SPOINT GradientPoint(const RColor* color, int32_t x, int32_t y) {
    // Pixels become 1/256 units. Past about 8.4 million pixels the product leaves 32 bits, so it
    // is held at the limit rather than wrapping to the opposite side.
    const SPOINT p{static_cast<int32_t>(int64_t{x} * 256 > INT32_MAX   ? INT32_MAX
                                        : int64_t{x} * 256 < INT32_MIN ? INT32_MIN
                                                                       : x * 256),
                   static_cast<int32_t>(int64_t{y} * 256 > INT32_MAX   ? INT32_MAX
                                        : int64_t{y} * 256 < INT32_MIN ? INT32_MIN
                                                                       : y * 256)};
    SPOINT g;
    MatrixTransformPoint(&color->grad.invMatrix, &p, &g);
    return g;
}

void BuildLinearSlab(RColor* color, int32_t x0, int32_t x1, RGBI* buffer) {
    const uint8_t* ramp = color->grad.rampCache;
    const SPOINT g = GradientPoint(color, x0, color->raster->pixelY);
    int64_t gx = g.x;
    // A pixel is 256 units and the matrix is 16.16, so one step is a * 256 / 65536, which is a >>
    // 8.
    const int64_t step = color->grad.invMatrix.a >> 8;
    // The square covers the whole ramp: gx = -2^22 gives -128 + 128 = 0, gx = 0 gives 128, gx =
    // 2^22 gives 256. Pixels outside it take the nearer end colour.
    for (int32_t i = 0, n = x1 - x0; i < n; ++i, gx += step) buffer[i] = RampEntry(ramp, Clamp256((gx >> 15) + 128));
}

void BuildSlab(RColor* color, int32_t x0, int32_t x1, RGBI* buffer) {
    // Any fill type other than radial is drawn as linear.
    if (color->grad.fillType == kVYFillRadialGradient) BuildRadialGradientSlab(color, x0, x1, buffer);
    else BuildLinearSlab(color, x0, x1, buffer);
}

}  // namespace

bool BuildGradientRamp(const GradColorRamp& stops, uint8_t* out) {
    const int n = stops.nColors > 8 ? 8 : stops.nColors;
    if (n == 0) return false;
    for (int32_t i = 0; i < kVYRampEntries; ++i) {
        // k ends as the first stop whose ratio is at least i. With ratios 0 and 255, entry 0 is
        // stop 0's colour, entries 1 to 255 are interpolated, and entry 256 is past both and takes
        // the last colour.
        int k = 0;
        while (k < n && i > stops.ratios[k]) ++k;  // a stop is passed only when i exceeds its ratio
        // Lanes are blue, green, red, alpha, the byte order RampEntry reads back.
        int32_t ch[4];
        const auto channels = [](SRGB c, int32_t* v) {
            v[0] = static_cast<int32_t>(SRGBBlue(c));
            v[1] = static_cast<int32_t>(SRGBGreen(c));
            v[2] = static_cast<int32_t>(SRGBRed(c));
            v[3] = static_cast<int32_t>(SRGBAlpha(c));
        };
        if (k == 0) {
            channels(stops.colors[0], ch);
        } else if (k == n) {
            channels(stops.colors[n - 1], ch);
        } else {
            const int32_t rL = stops.ratios[k - 1], rR = stops.ratios[k];
            int32_t cL[4], cR[4];
            channels(stops.colors[k - 1], cL);
            channels(stops.colors[k], cR);
            for (int c = 0; c < 4; ++c) {
                // Here rL < i <= rR even for unsorted stops, because k passed rL only when i
                // exceeded it and stopped at rR. Both weights are therefore non-negative and add
                // up to the divisor.
                ch[c] = rR == rL ? cL[c] : ((rR - i) * cL[c] + (i - rL) * cR[c]) / (rR - rL);
                ch[c] = ch[c] < 0 ? 0 : ch[c] > 255 ? 255 : ch[c];
            }
        }
        if (ch[3] == 0) {
            ch[0] = ch[1] = ch[2] = 0;
        } else if (ch[3] < 255) {
            // Premultiplies with a shift instead of a division by 255: alpha 128 and channel 200
            // give (129 * 200) >> 8 = 100.
            for (int c = 0; c < 3; ++c) ch[c] = ((ch[3] + 1) * ch[c]) >> 8;
        }
        for (int c = 0; c < 4; ++c) out[4 * i + c] = static_cast<uint8_t>(ch[c]);
    }
    return true;
}

// On false the colour's procedures and flags are untouched. On success the colour holds a pool
// item until FreeGradientCache; a ramp it already held is not released here.
bool BuildGradientCache(RColor* color) {
    CRaster* r = color->raster;
    if (!r || color->grad.ramp.nColors == 0) return false;
    auto* ramp = static_cast<uint8_t*>(r->rampAlloc.Alloc());
    if (!ramp) return false;
    BuildGradientRamp(color->grad.ramp, ramp);
    color->grad.rampCache = ramp;
    bool transparent = false;
    // One entry below full alpha makes the whole colour transparent, so the colour stack keeps
    // painting what lies beneath it.
    for (int32_t i = 0; i < kVYRampEntries; ++i) transparent |= ramp[4 * i + 3] < 255;
    color->transparent = transparent;
    color->drawSlabProc = DrawGradientSlab;
    // An opaque gradient can overwrite the buffer without reading it, which saves the blend for
    // each pixel.
    color->compositeSlabProc = transparent ? CompositeGradientSlab : BuildGradientSlab;
    color->cacheValid = 1;
    color->cacheKey = kVYCacheKeyNone;
    return true;
}

// Needs color->raster still set, since the ramp goes back to that raster's pool. Clearing the
// pointer makes a second call harmless.
void FreeGradientCache(RColor* color) {
    if (color->grad.rampCache && color->raster) color->raster->rampAlloc.Free(color->grad.rampCache);
    color->grad.rampCache = nullptr;
}

void BuildGradientSlab(RColor* color, int32_t x0, int32_t x1, RGBI* buffer) {
    for (int32_t a = x0; a < x1; a += kChunk) {
        const int32_t b = x1 - a > kChunk ? a + kChunk : x1;
        BuildSlab(color, a, b, buffer + (a - x0));
    }
}

// The buffer is read as well as written, so the caller must have filled x0..x1-1 with the pixels
// beneath.
void CompositeGradientSlab(RColor* color, int32_t x0, int32_t x1, RGBI* buffer) {
    RGBI own[kChunk];
    for (int32_t a = x0; a < x1; a += kChunk) {
        const int32_t b = x1 - a > kChunk ? a + kChunk : x1;
        BuildSlab(color, a, b, own);
        RGBI* dst = buffer + (a - x0);
        for (int32_t i = 0; i < b - a; ++i) dst[i] = CompositeOver(dst[i], own[i]);
    }
}

void DrawGradientSlab(RColor* color, int32_t x0, int32_t x1) {
    CRaster* r = color->raster;
    RGBI own[kChunk];
    for (int32_t a = x0; a < x1; a += kChunk) {
        const int32_t b = x1 - a > kChunk ? a + kChunk : x1;
        BuildSlab(color, a, b, own);
        // The pattern gets the absolute column a, not an offset into the chunk, so chunk borders
        // do not shift its start.
        ApplyRGBPattern(color->pattern, r->pixelY, a, b, own);
        r->drawRGBSlab(r, a, b, own);
    }
}

void BuildRadialGradientSlab(RColor* color, int32_t x0, int32_t x1, RGBI* buffer) {
    const uint8_t* ramp = color->grad.rampCache;
    const SPOINT g = GradientPoint(color, x0, color->raster->pixelY);
    int64_t gx = g.x, gy = g.y;
    const int64_t sx = color->grad.invMatrix.a >> 8, sy = color->grad.invMatrix.b >> 8;
    // The radius 2^22 shifted by 14 is 256, the last entry. Only the first pixel needs a length;
    // the others compare squares.
    int32_t index = PointLength(&g) >> 14;
    if (index > 256) index = 256;
    if (index < 0) index = 0;
    int32_t change = 0;
    for (int32_t n = x1 - x0, k = 0; k < n; ++k, gx += sx, gy += sy) {
        if (k > 0) {
            // The largest i <= 256 with i * i <= d, searched from the previous index plus its change.
            const int64_t qx = gx >> 14, qy = gy >> 14;
            const int64_t d = qx * qx + qy * qy;  // |q| < 2^50 after the 64-bit steps: no overflow
            // Neighbouring pixels change index by similar amounts, so repeating the last change
            // starts the search close to the answer. With index 10, change 2 and d = 170 it starts
            // at 12 and moves to 13, as 13 * 13 = 169 fits and 14 * 14 does not.
            int32_t i = index + change;
            i = i < 0 ? 0 : i > 256 ? 256 : i;
            if (d >= 256 * 256) {
                i = 256;
            } else {
                while (i > 0 && int64_t{i} * i > d) --i;
                while (i < 256 && int64_t{i + 1} * (i + 1) <= d) ++i;
            }
            change = i - index;
            index = i;
        }
        buffer[k] = RampEntry(ramp, index);
    }
}

void CalcGradientPixel(RColor* color, int32_t x) {
    // Both tests matter: FreeGradientCache clears the ramp pointer but leaves cacheValid as it
    // was.
    if (!color->cacheValid || !color->grad.rampCache) return;  // the placeholder keeps its rgb
    const SPOINT g = GradientPoint(color, x, color->raster->pixelY);
    int32_t index;
    if (color->grad.fillType == kVYFillRadialGradient) index = Clamp256(PointLength(&g) >> 14);
    else index = Clamp256((int64_t{g.x} >> 15) + 128);
    color->rgb = RampEntry(color->grad.rampCache, index);
}

}  // namespace flash
