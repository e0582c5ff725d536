// Bitmap fills: frames against cairo's surface patterns (repeat for tiled, pad for clipped, nearest
// and bilinear) at several scales and angles, the documented slab cases, the colour map, and
// hostile placements.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "flash/bits/bitmap_core.h"
#include "flash/bits/color_table.h"
#include "flash/raster/bitmap_fill.h"
#include "host/memory/memory.h"
#include "tests/flash/raster/raster_scene.h"

namespace {

using namespace flash;
using namespace flashtest;

struct Bitmap {
    SBitmapCore core;
    explicit Bitmap(int w, int h, int format = kVYBitmap32, const SColorTable* colors = nullptr) {
        core.PIInit();
        EXPECT_EQ(core.PICreate(format, w, h, colors, 0), 1);
        core.LockBits();
    }
    ~Bitmap() {
        core.UnlockBits();
        core.PIFree();
    }
    void Set(int x, int y, uint32_t argb) {
        uint8_t* p = core.pixels + static_cast<ptrdiff_t>(core.rowBytes) * y + 4 * x;
        p[0] = static_cast<uint8_t>(argb >> 24), p[1] = static_cast<uint8_t>(argb >> 16);
        p[2] = static_cast<uint8_t>(argb >> 8), p[3] = static_cast<uint8_t>(argb);
    }
};

// A smooth image, periodic over the tile so that the seams are smooth too.
void FillSmooth(Bitmap& b) {
    const int w = b.core.width, h = b.core.height;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double u = 2 * M_PI * x / w, v = 2 * M_PI * y / h;
            const auto level = [](double t) { return static_cast<uint32_t>(std::lround(128 + 100 * t)); };
            b.Set(x, y, 0xFF000000u | level(std::sin(u + v)) << 16 | level(std::cos(v)) << 8 | level(std::sin(u - v)));
        }
    }
}

uint32_t Argb(RGBI c) { return RGBIAlpha(c) << 24 | RGBIRed(c) << 16 | RGBIGreen(c) << 8 | RGBIBlue(c); }

// Device pixel (x 65536) to bitmap 16.16: the inverse of "scale, rotate, then move to (cx, cy)".
MATRIX Inverse(double scale, double angle, double cx, double cy) {
    const double a = std::cos(angle) / scale, b = -std::sin(angle) / scale;  // R(-angle) / scale
    MATRIX m;
    m.a = static_cast<int32_t>(std::lround(a * 65536));
    m.c = static_cast<int32_t>(std::lround(-b * 65536));
    m.b = static_cast<int32_t>(std::lround(b * 65536));
    m.d = static_cast<int32_t>(std::lround(a * 65536));
    m.tx = static_cast<int32_t>(std::lround(-(m.a * cx + m.c * cy)));
    m.ty = static_cast<int32_t>(std::lround(-(m.b * cx + m.d * cy)));
    return m;
}

struct Scene {
    int w = 96, h = 72;
    Painter painter;

    RColor* Setup(CRaster& raster, Surface& s, Bitmap& bitmap, const MATRIX& inv, uint16_t fillType, bool smooth, REdge** edges) {
        Shape shape;
        shape.outlines.push_back(Rectangle(0, 0, s.width, s.height));
        raster.Attach(&s.bits, nullptr, 1);
        raster.getBackground = 1;
        raster.smoothBitmaps = smooth;
        raster.BeginPaint();
        RColor* color;
        *edges = painter.Edges(&raster, shape, &color);
        color->colorType = kVYColorBitmap;
        color->transparent = 0;
        std::memset(static_cast<void*>(&color->bm), 0, sizeof color->bm);
        color->bm.fillType = fillType;
        color->bm.bitmap = &bitmap.core;
        color->bm.invMatrix = inv;
        color->bm.colorTransform.Clear();
        return color;
    }

    std::vector<uint32_t> Ours(Bitmap& bitmap, const MATRIX& inv, uint16_t fillType, bool smooth) {
        Surface s(w, h, kVYPixelFormat32, 0);
        CRaster raster;
        REdge* e;
        RColor* color = Setup(raster, s, bitmap, inv, fillType, smooth, &e);
        raster.AddEdges(e, color, nullptr);
        raster.PaintBits();
        color->FreeCache();
        std::vector<uint32_t> out;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out.push_back(s.Pixel32(x, y));
        return out;
    }

    std::vector<uint32_t> Cairo(Bitmap& bitmap, const MATRIX& inv, bool clipped, bool smooth) {
        const SBitmapCore& b = bitmap.core;
        cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, b.width, b.height);
        cairo_surface_flush(src);
        uint8_t* data = cairo_image_surface_get_data(src);
        const int stride = cairo_image_surface_get_stride(src);
        for (int y = 0; y < b.height; ++y) {
            for (int x = 0; x < b.width; ++x) {
                const uint8_t* p = b.pixels + y * b.rowBytes + 4 * x;
                const uint32_t v = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
                std::memcpy(data + y * stride + 4 * x, &v, 4);
            }
        }
        cairo_surface_mark_dirty(src);
        cairo_pattern_t* pat = cairo_pattern_create_for_surface(src);
        cairo_pattern_set_extend(pat, clipped ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(pat, smooth ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
        // The raster samples each pixel's top-left corner, cairo its centre; the smoothed read
        // weighs pixels by their top-left corners, cairo's bilinear by their centres.
        const double xx = inv.a / 65536.0, yx = inv.b / 65536.0, xy = inv.c / 65536.0, yy = inv.d / 65536.0;
        const double shift = smooth ? 0.5 : 0.0;
        cairo_matrix_t cm;
        cairo_matrix_init(&cm, xx, yx, xy, yy, inv.tx / 65536.0 - 0.5 * (xx + xy) + shift,
                          inv.ty / 65536.0 - 0.5 * (yx + yy) + shift);
        cairo_pattern_set_matrix(pat, &cm);
        cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(surf);
        cairo_set_source(cr, pat);
        cairo_paint(cr);
        cairo_surface_flush(surf);
        std::vector<uint32_t> out;
        const uint8_t* o = cairo_image_surface_get_data(surf);
        const int ostride = cairo_image_surface_get_stride(surf);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint32_t v;
                std::memcpy(&v, o + y * ostride + 4 * x, 4);
                out.push_back(v);
            }
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surf);
        cairo_pattern_destroy(pat);
        cairo_surface_destroy(src);
        return out;
    }
};

int MaxChannelDiff(uint32_t a, uint32_t b) {
    int d = 0;
    for (int s = 0; s < 32; s += 8) d = std::max(d, std::abs(static_cast<int>(a >> s & 255) - static_cast<int>(b >> s & 255)));
    return d;
}

TEST(BitmapFill, AgainstCairoSurfacePatterns) {
    // The smoothed read takes the top three fraction bits (weights up to an eighth off cairo's),
    // so neighbours here differ by at most about 10 levels.
    Bitmap bitmap(64, 48);
    FillSmooth(bitmap);
    const double angles[] = {0.0, 0.31, 0.9, 1.57, 2.4, -0.7, 17 * M_PI / 180};
    int worstNearest = 100, worstSmooth = 100;
    for (double scale : {0.5, 0.7, 1.6, 3.0}) {
        for (double angle : angles) {
            for (int clipped = 0; clipped < 2; ++clipped) {
                Scene scene;
                const MATRIX inv = Inverse(scale, angle, 41.3, 33.6);
                const uint16_t type = clipped ? kVYBitmapClipped : 0;
                for (int smooth = 0; smooth < 2; ++smooth) {
                    const auto ours = scene.Ours(bitmap, inv, type, smooth), cairo = scene.Cairo(bitmap, inv, clipped, smooth);
                    // A point sample within 4 raw units of a pixel boundary is either pixel by the
                    // rounding of cairo's own fixed point: such pixels are not counted.
                    size_t good = 0, counted = 0;
                    for (size_t i = 0; i < ours.size(); ++i) {
                        const int64_t x = static_cast<int64_t>(i % scene.w), y = static_cast<int64_t>(i / scene.w);
                        const int64_t sx = inv.a * x + inv.c * y + inv.tx, sy = inv.b * x + inv.d * y + inv.ty;
                        const auto nearEdge = [](int64_t v) { return (v & 0xFFFF) < 4 || (v & 0xFFFF) > 0xFFFB; };
                        if (!smooth && (nearEdge(sx) || nearEdge(sy))) continue;
                        ++counted;
                        good += MaxChannelDiff(ours[i], cairo[i]) <= (smooth ? 4 : 0);
                    }
                    const int permille = static_cast<int>(1000 * good / counted);
                    (smooth ? worstSmooth : worstNearest) = std::min(smooth ? worstSmooth : worstNearest, permille / 10);
                    if (smooth) EXPECT_GE(permille, 990) << "bilinear scale " << scale << " angle " << angle << " clipped " << clipped;
                    else EXPECT_GE(permille, 999) << "nearest scale " << scale << " angle " << angle << " clipped " << clipped;
                }
            }
        }
    }
    RecordProperty("worst_nearest_percent", worstNearest);
    RecordProperty("worst_bilinear_percent", worstSmooth);
}

TEST(BitmapFill, TiledStartAndClippedEdges) {
    Bitmap bitmap(4, 2);
    for (int x = 0; x < 4; ++x) bitmap.Set(x, 0, 0xFF000000u | uint32_t(x * 10) << 16), bitmap.Set(x, 1, 0xFF0000FFu);
    Scene scene;
    Surface s(8, 2, kVYPixelFormat32, 0);
    CRaster raster;
    REdge* e;
    RColor* color = scene.Setup(raster, s, bitmap, MATRIX{65536, 0, 0, 65536, 0, 0}, 0, false, &e);
    color->BuildCache();
    ASSERT_TRUE(color->cacheValid);
    ASSERT_NE(color->bm.generalBlt, nullptr);
    raster.pixelY = 0;
    RGBI px[6];
    BuildBitmapSlab(color, -1, 5, px);
    const uint32_t columns[] = {3, 0, 1, 2, 3, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(RGBIRed(px[i]), columns[i] * 10) << i;
    // Clipped: the edge pixels extend beyond the bounds, both ways.
    color->FreeCache();
    color->bm.fillType = kVYBitmapClipped;
    color->BuildCache();
    RGBI wide[12];
    BuildBitmapSlab(color, -4, 8, wide);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(RGBIRed(wide[i]), uint32_t(std::clamp(i - 4, 0, 3) * 10)) << i;
    raster.pixelY = 7;  // below: the last row
    BuildBitmapSlab(color, 0, 1, wide);
    EXPECT_EQ(Argb(wide[0]), 0xFF0000FFu);
    // The single-pixel path agrees.
    CalcBitmapPixel(color, -3);
    EXPECT_EQ(Argb(color->rgb), 0xFF0000FFu);
    color->FreeCache();
}

TEST(BitmapFill, ColorMapCases) {
    // Alpha multiplier 128: an opaque pixel becomes alpha 127 with its colour channels halved.
    RColorMap map{};
    ColorTransform t;
    t.Clear();
    t.alphaMul = 128;
    t.CalcFlags();
    BuildMapChannel(t.redMul, t.redAdd, map.red);
    BuildMapChannel(t.greenMul, t.greenAdd, map.green);
    BuildMapChannel(t.blueMul, t.blueAdd, map.blue);
    BuildMapChannel(t.alphaMul, t.alphaAdd, map.alpha);
    map.alpha[0] = 0;
    map.unpremultiply = 1;
    RGBI p = MakeRGBI(200, 100, 50, 255);
    ApplyColorMap(&map, &p, 1);
    EXPECT_EQ(Argb(p), 127u << 24 | 100u << 16 | 50u << 8 | 25u);

    // A transform adding alpha over a pixel of alpha 0 (no division by zero: colour 0 before the
    // map), and a colour above its alpha held to the last entry.
    BuildMapChannel(256, 100, map.alpha);
    BuildMapChannel(256, 0, map.red);
    RGBI clear = MakeRGBI(0, 0, 0, 0), over = MakeRGBI(200, 0, 0, 50);
    map.alpha[0] = 100;  // as an add term would give were entry 0 not forced
    ApplyColorMap(&map, &clear, 1);
    EXPECT_EQ(RGBIAlpha(clear), 100u);
    EXPECT_EQ(RGBIRed(clear), 0u);
    ApplyColorMap(&map, &over, 1);
    EXPECT_EQ(RGBIAlpha(over), 150u);
    EXPECT_EQ(RGBIRed(over), (151u * 255) >> 8);

    // Entries formed in steps of the multiplier, clamped both ways.
    uint8_t m[256];
    BuildMapChannel(-512, 300, m);
    EXPECT_EQ(m[0], 255);
    EXPECT_EQ(m[100], 100);
    EXPECT_EQ(m[200], 0);
}

TEST(BitmapFill, TransformedFramePaints) {
    // A colour transform with alpha 128 over an opaque bitmap composites half over the background.
    Bitmap bitmap(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) bitmap.Set(x, y, 0xFFC86432u);
    Scene scene;
    Surface s(6, 3, kVYPixelFormat32, 0);
    CRaster raster;
    REdge* e;
    RColor* color = scene.Setup(raster, s, bitmap, MATRIX{65536, 0, 0, 65536, 0, 0}, 0, false, &e);
    color->bm.colorTransform.alphaMul = 128;
    color->bm.colorTransform.CalcFlags();
    raster.AddEdges(e, color, nullptr);
    raster.PaintBits();
    EXPECT_EQ(s.Pixel32(2, 1), 127u << 24 | 100u << 16 | 50u << 8 | 25u);
    color->FreeCache();
}

TEST(BitmapFill, HostilePlacementsAndBitmaps) {
    Bitmap bitmap(5, 3);
    FillSmooth(bitmap);
    // Huge steps and offsets: one floor modulo a piece, every read inside the bitmap.
    const MATRIX hostile[] = {{0x7FFFFFFF, 0x7FFFFFFF, 3, -5, INT32_MIN, INT32_MAX},
                              {INT32_MIN, 1, INT32_MIN, 1, 0, 0},
                              {1, 0, 0, 1, -1, -1},
                              {0, 0, 0, 0, 0, 0}};
    for (const MATRIX& m : hostile) {
        for (uint16_t type : {uint16_t{0}, kVYBitmapClipped}) {
            for (bool smooth : {false, true}) {
                Scene scene;
                scene.w = 300, scene.h = 3;
                scene.Ours(bitmap, m, type, smooth);
            }
        }
    }
    // A bitmap without pixels or of width 0 draws the placeholder colour.
    SBitmapCore empty;
    empty.PIInit();
    empty.format = kVYBitmap32;
    empty.width = 0;
    empty.height = 3;
    uint8_t bytes[16] = {};
    Scene scene;
    for (int withPixels = 0; withPixels < 2; ++withPixels) {
        empty.pixelHandle = withPixels ? VYNewBorrowedHandle(bytes, sizeof bytes) : nullptr;
        Surface s(4, 2, kVYPixelFormat32, 0);
        CRaster raster;
        REdge* e;
        Bitmap dummy(1, 1);
        RColor* color = scene.Setup(raster, s, dummy, MATRIX{65536, 0, 0, 65536, 0, 0}, 0, true, &e);
        color->bm.bitmap = &empty;
        color->rgb = MakeRGBI(9, 8, 7, 255);
        raster.AddEdges(e, color, nullptr);
        raster.PaintBits();
        EXPECT_EQ(s.Pixel32(1, 1), 0xFF090807u) << withPixels;
        EXPECT_EQ(empty.lockCount, 0);
        color->FreeCache();
        DisposeHandle(empty.pixelHandle);
        empty.pixelHandle = nullptr;
    }
}

TEST(BitmapFill, SubByteSourcesReadThroughTheBitmap) {
    SColorTable pal{};
    pal.n = 2;
    pal.colors[0] = MakeColorEntry(0, 0, 0, 255);
    pal.colors[1] = MakeColorEntry(255, 0, 0, 255);
    Bitmap bitmap(8, 1, kVYBitmap1, &pal);
    bitmap.core.pixels[0] = 0xA5;  // 1 0 1 0 0 1 0 1
    Scene scene;
    Surface s(8, 1, kVYPixelFormat32, 0);
    CRaster raster;
    REdge* e;
    RColor* color = scene.Setup(raster, s, bitmap, MATRIX{65536, 0, 0, 65536, 0, 0}, 0, false, &e);
    raster.AddEdges(e, color, nullptr);
    raster.PaintBits();
    for (int x = 0; x < 8; ++x) EXPECT_EQ(s.Pixel32(x, 0), (0xA5 >> (7 - x) & 1) ? 0xFFFF0000u : 0xFF000000u) << x;
    color->FreeCache();
}

}  // namespace

namespace {

// A frame of a bitmap fill at a destination format, with the fast writer or without it.
std::vector<uint8_t> FastFrame(int dest, int source, const MATRIX& inv, uint16_t type, bool fast, bool* hadFast) {
    SColorTable pal{};
    pal.n = 256;
    for (uint32_t i = 0; i < 256; ++i) pal.colors[i] = MakeColorEntry(i, 255 - i, (i * 7) & 255, 255);
    SColorTable cube{};
    SetStandardColors(&cube);
    SColorInfo* info = dest == kVYPixelFormat8 ? CreateColorInfo(&cube) : nullptr;
    Bitmap bitmap(13, 9, source, &pal);
    for (int y = 0; y < 9; ++y)
        for (int i = 0; i < bitmap.core.rowBytes; ++i) bitmap.core.pixels[y * bitmap.core.rowBytes + i] = static_cast<uint8_t>(y * 31 + i * 17);
    if (source == kVYBitmap16) {  // the reserved top bit clear, as decoded bitmaps have it
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 13; ++x) bitmap.core.pixels[y * bitmap.core.rowBytes + 2 * x] &= 0x7F;
    }
    if (source == kVYBitmap32) {
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 13; ++x) bitmap.core.pixels[y * bitmap.core.rowBytes + 4 * x] = 255;  // opaque
    }
    Surface s(40, 6, dest, 0x5A);
    s.bits.colorInfo = info;
    CRaster raster;
    raster.ditherMode = dest == kVYPixelFormat8 ? 1 : 0;
    Scene scene;
    REdge* e;
    RColor* color = scene.Setup(raster, s, bitmap, inv, type, false, &e);
    raster.getBackground = 0;
    color->BuildCache();
    *hadFast = color->bm.fastBlt != nullptr;
    if (!fast) color->bm.fastBlt = nullptr;
    raster.AddEdges(e, color, nullptr);
    raster.PaintBits();
    color->FreeCache();
    std::vector<uint8_t> out = s.memory;
    s.bits.colorInfo = nullptr;
    ReleaseColorInfo(info);
    return out;
}

TEST(BitmapFill, FastWritersEqualTheGeneralPath) {
    const MATRIX placements[] = {
        {65536, 0, 0, 65536, -3 << 16, 1 << 16},             // unscaled, shifted: the straight copy
        {65536 - 200, 0, 0, 65536, 5 << 15, 0},              // a step just under a pixel: the copy stops at the row's end
        {65536 + 255, 0, 0, 65536, 0, 0},                    // just over
        {46000, 12000, -9000, 50000, 7 << 16, -(2 << 16)},   // rotated and scaled
    };
    struct Pair {
        int dest, source;
        bool ignoreAlpha;
    } pairs[] = {{kVYPixelFormat32, kVYBitmap8, true},  {kVYPixelFormat32, kVYBitmap16, false},
                 {kVYPixelFormat32, kVYBitmap32, false}, {kVYPixelFormat555, kVYBitmap8, false},
                 {kVYPixelFormat555, kVYBitmap16, false}, {kVYPixelFormat555, kVYBitmap32, false},
                 {kVYPixelFormat565, kVYBitmap8, false}, {kVYPixelFormat565, kVYBitmap32, false},
                 {kVYPixelFormat8, kVYBitmap8, false},   {kVYPixelFormat8, kVYBitmap32, false}};
    for (const Pair& pair : pairs) {
        for (const MATRIX& m : placements) {
            for (uint16_t type : {uint16_t{0}, kVYBitmapClipped}) {
                bool hadFast = false, unused;
                const auto fast = FastFrame(pair.dest, pair.source, m, type, true, &hadFast);
                const auto general = FastFrame(pair.dest, pair.source, m, type, false, &unused);
                ASSERT_TRUE(hadFast) << pair.dest << " " << pair.source;
                for (size_t i = 0; i < fast.size(); ++i) {
                    if (pair.ignoreAlpha && i % 4 == 0) continue;
                    ASSERT_EQ(fast[i], general[i]) << "dest " << pair.dest << " source " << pair.source << " byte " << i
                                                   << " a " << m.a << " clipped " << type;
                }
            }
        }
    }
}

TEST(BitmapFill, FastWriterRules) {
    // 5-5-5 to 5-6-5: red and green up a bit, the new low green bit the OR of the old one and the
    // top blue bit; indexed sources give alpha 0 on 32 bits.
    Bitmap b(3, 1, kVYBitmap16);
    const uint8_t words[] = {0x7F, 0xFF, 0x00, 0x10, 0x00, 0x20};
    std::memcpy(b.core.pixels, words, 6);
    CRaster raster;
    Surface s(3, 1, kVYPixelFormat565, 0);
    raster.Attach(&s.bits, nullptr, 1);
    raster.rowAddr = s.Row(0);
    RColor owner{};
    owner.raster = &raster;
    BltInfo info{&owner, 65536, 0, b.core.pixels, b.core.rowBytes, nullptr, 3, 1, nullptr};
    SPOINT p{0, 0};
    FastBltProcs[kVYPixelFormat565][kVYBitmap16](info, p, 3, s.Row(0));
    EXPECT_EQ(s.Row(0)[0] << 8 | s.Row(0)[1], 0xFFFF);
    EXPECT_EQ(s.Row(0)[2] << 8 | s.Row(0)[3], 0x0030);  // blue's top bit sets the low green bit
    EXPECT_EQ(s.Row(0)[4] << 8 | s.Row(0)[5], 0x0060);  // green 1 becomes 3 (its low bit kept)
    EXPECT_EQ(p.x, 3 << 16);
}

}  // namespace
