// Fill colours: what the rasterizer paints a region with. A colour is set up by its creator
// (SetUp, then its kind's fields), cached once the raster has bits (BuildCache: its slab
// procedures and ready-made pattern pixels) and asked during painting to draw a slab straight into
// the bits, to composite a slab over an RGBI buffer, or to compute one pixel.
//
// This header has the solid kind; the gradient kind is in gradient.h, the bitmap kind in
// bitmap_fill.h; the indexed writers in indexed.h.
#pragma once

#include <cstdint>

#include "flash/geom/geometry.h"
#include "flash/raster/color_transform.h"
#include "flash/raster/rgb.h"

namespace flash {

class CRaster;
struct RColor;
struct SBitmapCore;

using DrawSlabProc = void (*)(RColor* color, int32_t x0, int32_t x1);
using CompositeSlabProc = void (*)(RColor* color, int32_t x0, int32_t x1, RGBI* buffer);
using CalcPixelProc = void (*)(RColor* color, int32_t x);

// Kinds (colorType).
constexpr uint8_t kVYColorSolid = 0;
constexpr uint8_t kVYColorBitmap = 1;
constexpr uint8_t kVYColorGradient = 2;
constexpr uint8_t kVYColorClip = 3;

// The end mark of a clip chain (a clip colour's own clipColor).
inline RColor* const kVYClipChainEnd = reinterpret_cast<RColor*>(uintptr_t{1});

// A gradient's stops.
struct GradColorRamp {
    uint8_t nColors;  // at most 8
    uint8_t ratios[8];
    SRGB colors[8];
};

// Channel maps of a bitmap fill's colour transform: red, green, blue, alpha, then a flag.
struct RColorMap {
    uint8_t red[256];
    uint8_t green[256];
    uint8_t blue[256];
    uint8_t alpha[256];
    uint8_t unpremultiply;
};

// What a bitmap colour hands its source readers.
struct BltInfo {
    RColor* owner;
    int32_t dx, dy;  // 16.16 source step per destination pixel
    uint8_t* baseAddr;
    int32_t rowBytes;
    const uint32_t* colors;  // the source colour table's entries
    int32_t width, height;
    const uint8_t* invTable;  // the destination's inverse table (8-bit writers)
};
using BltProc = void (*)(const BltInfo& info, SPOINT& position, int n, void* destination);

struct RColorSolid {
    uint8_t patternPixels[4][16];  // the 4 x 4 pattern in the bits' pixel format, 16 bytes a row
};

struct RColorBitmap {
    uint16_t fillType;  // bit 0: clipped (else tiled); bit 1: never smoothed
    uint8_t smooth;
    SBitmapCore* bitmap;
    MATRIX bitmapMatrix;
    MATRIX invMatrix;  // device pixel (x 65536) to bitmap 16.16
    ColorTransform colorTransform;
    RColorMap* colorMap;
    BltProc generalBlt;
    BltProc fastBlt;
    BltInfo bltInfo;
};

struct RColorGradient {
    uint32_t fillType;  // 0x10 linear, 0x12 radial
    MATRIX gradientMatrix;
    MATRIX invMatrix;  // device pixel (x 256) to gradient coordinates (x 256)
    GradColorRamp ramp;
    uint8_t* rampCache;  // 257 entries of blue, green, red, alpha, premultiplied
};

struct RColor {
    CRaster* raster;
    RColor* nextActive;  // the raster's active stack
    RColor* next;        // the owner's colour list
    uint32_t order;      // stacking order
    RColor* clipColor;   // enclosing clip colour; null none; kVYClipChainEnd ends a chain
    uint8_t transparent; // some pixel of the fill has alpha below 255
    // Inside flag or winding count while painting. 32 bits: an 8-bit count wraps to 0 after 256
    // windings while the colour is still on the stack, and a second insertion would corrupt it.
    int32_t visible;
    uint8_t colorType;
    uint8_t cacheValid;
    DrawSlabProc drawSlabProc;
    CompositeSlabProc compositeSlabProc;
    RGBI rgb;            // the solid colour (premultiplied), or the last pixel computed
    int32_t pattern;     // highlight pattern 0..3; the engine's fills leave it 0
    int32_t cacheKey;    // (y << 16) | (x & 0xFFFF) of the pixel in rgb
    union {
        RColorSolid solid;
        RColorBitmap bm;
        RColorGradient grad;
    };

    // raster set; pattern, links, clip colour, visible, transparent, kind (solid), cache cleared.
    void SetUp(CRaster* r);
    void BuildCache();
    void FreeCache();
};

// A solid colour from a packed one: premultiplied rgb, transparent below alpha 255 (a helper for
// the creators: the shape reader premultiplies with alpha + 1, as here).
void SetSolidColor(RColor* color, SRGB c);

// Tables and shared procedures.
constexpr int32_t kVYCacheKeyNone = static_cast<int32_t>(0x80008000u);
extern const uint16_t grayPatList[17];
extern const uint32_t pixMaskTab[32];
extern const uint16_t Sq256[258];
extern const CalcPixelProc CalcPixelProcs[4];
extern const DrawSlabProc solidSlabProcTable[9];

// dst = dst x (256 - alpha) / 256 + src per channel (the premultiplied over).
inline RGBI CompositeOver(RGBI dst, RGBI src) {
    const uint32_t k = 256 - (src.redAlpha & 0xFFFF);
    return RGBI{((dst.blueGreen * k >> 8) & kVYLaneMask) + src.blueGreen,
                ((dst.redAlpha * k >> 8) & kVYLaneMask) + src.redAlpha};
}

void CompositeSolidSlab(RColor* color, int32_t x0, int32_t x1, RGBI* buffer);
// Kept without callers: src over dst for n pixels, one colour over n pixels, a buffer of rgb.
void CompositeRGB(const RGBI* src, RGBI* dst, int n);
void CompositeRGBSolid(const RGBI* c, RGBI* dst, int n);
void BuildSolidSlab(RColor* color, int32_t x0, int32_t x1, RGBI* buffer);
void CalcSolidPixel(RColor* color, int32_t x);
// The colour (with its highlight pattern) in chunks of at most 256 pixels through the raster's
// drawRGBSlab: the placeholder of gradients and bitmaps.
void DrawDitherSlab(RColor* color, int32_t x0, int32_t x1);
void ApplyRGBPattern(int32_t pattern, int32_t y, int32_t x0, int32_t x1, RGBI* buffer);
// Lays a 4 x 4 pattern (row 0 in the top nibble, leftmost pixel in a nibble's top bit) out as
// ready pixels, each row's nibble rotated left by the phase: p1 where a bit is set, else p0.
void ExpandPat(uint32_t bits, int phase, uint32_t pixel1, uint32_t pixel0, int pixelFormat, int rowStride,
               uint8_t* out);
void DrawSolidSlab1(RColor* color, int32_t x0, int32_t x1);
void DrawSolidSlab2(RColor* color, int32_t x0, int32_t x1);
void DrawSolidSlab4(RColor* color, int32_t x0, int32_t x1);
void DrawSolidSlab8(RColor* color, int32_t x0, int32_t x1);
void DrawSolidSlab16(RColor* color, int32_t x0, int32_t x1);
void DrawSolidSlab24(RColor* color, int32_t x0, int32_t x1);
void DrawSolidSlab32(RColor* color, int32_t x0, int32_t x1);

}  // namespace flash
