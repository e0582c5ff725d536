// Flash fills beside cairo 1.16's patterns, one run: full 640 x 480 32-bit frames of a three-stop
// linear gradient, a radial gradient, and a 256 x 256 bitmap tiled at 0.7 scale and 17 degrees,
// point-sampled and bilinear, each painted by ours (one frame-sized rectangle, factor 1) and by
// cairo (cairo_paint with the linear, radial and surface patterns, CAIRO_EXTEND_REPEAT, NEAREST and
// BILINEAR) on the same geometry, in turns. Goals: gradients at least 1.0x cairo, bitmaps nearest
// at least 0.8x and bilinear at least 1.0x. Counters: Mpixel/s of each and the ratios (ours over
// cairo's). Then the 8-bit writers (ordered and error diffusion to the 216-colour cube) beside a
// plain byte store of the same frame (reported only).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "flash/bits/bit_buffer.h"
#include "flash/bits/bitmap_core.h"
#include "flash/bits/color_table.h"
#include "flash/geom/curve.h"
#include "flash/raster/bitmap_fill.h"
#include "flash/raster/edge_adder.h"
#include "flash/raster/gradient.h"
#include "flash/raster/raster.h"

namespace {

using namespace flash;
using Clock = std::chrono::steady_clock;

constexpr int W = 640, H = 480, kFrames = 20, kBitmap = 256;
constexpr double kScale = 0.7, kAngle = 17 * M_PI / 180;

// Keeps the fraction of a millisecond, which a cast to whole milliseconds would drop.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Fill {
    int kind;  // 0 linear, 1 radial, 2 bitmap nearest, 3 bitmap bilinear
};

// Both painters take their stops from here, so a change of colours reaches ours and cairo's alike.
// Ratios run from 0 to 255. It is called for kinds 0 and 1, the two gradients.
GradColorRamp Stops(int kind) {
    if (kind == 0)
        return GradColorRamp{3, {0, 128, 255}, {MakeSRGB(255, 0, 0, 255), MakeSRGB(0, 200, 60, 255), MakeSRGB(30, 40, 250, 255)}};
    return GradColorRamp{2, {0, 255}, {MakeSRGB(255, 255, 200, 255), MakeSRGB(20, 60, 200, 255)}};
}

// Device to pattern space: the gradient square (or the bitmap) scaled, rotated, centred.
void Inverse(int kind, double& xx, double& yx, double& xy, double& yy, double& x0, double& y0) {
    // The gradient square is 32768 units wide and is spread over 500 pixels, which makes 65.536
    // units a pixel. A bitmap at scale 0.7 advances about 1.43 texels a pixel, so its 256 texels
    // cover about 179 pixels and the frame needs several tiles.
    const double scale = kind < 2 ? 32768.0 / 500 : 1.0 / kScale;  // pattern units per device pixel
    xx = std::cos(kAngle) * scale, yx = -std::sin(kAngle) * scale;
    xy = std::sin(kAngle) * scale, yy = std::cos(kAngle) * scale;
    // Chosen so that the centre of the frame, (320, 240), lands on the pattern's origin: xx * 320
    // + xy * 240 + x0 is 0, and likewise for y.
    x0 = -(xx * W / 2 + xy * H / 2), y0 = -(yx * W / 2 + yy * H / 2);
}

// Our side of the comparison: the frame, the raster, the edge pool and the source bitmap live
// across frames, while the colour and the edges are set up anew in Frame.
struct Ours {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t{W} * H * 4);
    CBitBuffer bits;
    CRaster raster;
    ChunkAllocBase pool;
    SBitmapCore bitmap;
    RColor color;

    Ours() {
        // The buffer borrows the vector's storage, so the vector must not be resized while it is
        // attached.
        bits.bits = pixels.data();
        bits.pixelFormat = kVYPixelFormat32;
        bits.depth = 32;
        bits.rowBytes = W * 4;
        bits.width = W;
        bits.height = H;
        pool.Init(sizeof(REdge), 64, 0, 0x42454E43);
        bitmap.PIInit();
        bitmap.PICreate(kVYBitmap32, kBitmap, kBitmap, nullptr, 0);
        // The lock is held from here to the destructor, because the pixels are written below and
        // read by the bitmap fills in Frame.
        bitmap.LockBits();
        for (int y = 0; y < kBitmap; ++y)
            for (int x = 0; x < kBitmap; ++x) {
                uint8_t* p = bitmap.pixels + y * bitmap.rowBytes + 4 * x;
                // Bytes in the order alpha, red, green, blue, giving the same picture as cairo's
                // bitmap: x = 3, y = 5 is stored as 255, 3, 5, 6.
                p[0] = 255, p[1] = static_cast<uint8_t>(x), p[2] = static_cast<uint8_t>(y), p[3] = static_cast<uint8_t>(x ^ y);
            }
    }
    ~Ours() {
        // The vector owns the pixels, so the buffer lets go of them before it is destroyed. The
        // bitmap is then unlocked before it is freed, undoing the constructor's steps in reverse.
        bits.bits = nullptr;
        bitmap.UnlockBits();
        bitmap.PIFree();
    }
    // Paints one whole frame: attach and begin, set up the colour, build the edges of a
    // frame-sized rectangle, paint, then release. The caller's clock covers all of it, including
    // the set-up and the freeing.
    void Frame(int kind) {
        raster.smoothBitmaps = kind == 3;
        raster.Attach(&bits, nullptr, 1);
        raster.BeginPaint();
        // Wipes the colour left by the previous frame. Whatever it had cached must be released by
        // then, which is why Frame ends with FreeCache.
        std::memset(static_cast<void*>(&color), 0, sizeof color);
        color.SetUp(&raster);
        double xx, yx, xy, yy, x0, y0;
        Inverse(kind, xx, yx, xy, yy, x0, y0);
        // To 16.16 fixed point, rounded to nearest: 0.5 becomes 32768.
        const auto fx = [](double v) { return static_cast<int32_t>(std::lround(v * 65536)); };
        if (kind < 2) {
            color.colorType = kVYColorGradient;
            color.grad.fillType = kind == 0 ? kVYFillLinearGradient : kVYFillRadialGradient;
            color.grad.ramp = Stops(kind);
            // The translation here is scaled by 256, not by the 65536 used for the four factors
            // and for the bitmap's translation below. Passing it through fx would move the
            // gradient far off the frame.
            color.grad.invMatrix = MATRIX{fx(xx), fx(yx), fx(xy), fx(yy), static_cast<int32_t>(x0 * 256), static_cast<int32_t>(y0 * 256)};
        } else {
            color.colorType = kVYColorBitmap;
            color.bm.bitmap = &bitmap;
            color.bm.invMatrix = MATRIX{fx(xx), fx(yx), fx(xy), fx(yy), fx(x0), fx(y0)};
            color.bm.colorTransform.Clear();
        }
        // The adder builds the list through the pointer set in edges, so list must stay in place
        // until the last curve has been added.
        REdge* list = nullptr;
        REdgeAdder adder;
        adder.edgeAlloc = &pool;
        adder.color1 = &color;
        adder.fillRule = kVYFillEvenOdd;
        adder.edges = &list;
        const SPOINT c[4] = {{0, 0}, {W, 0}, {W, H}, {0, H}};
        // The modulus closes the outline: k = 3 joins (0, 480) back to (0, 0).
        for (int k = 0; k < 4; ++k) {
            CURVE cv;
            CurveSetLine(&c[k], &c[(k + 1) % 4], &cv);
            adder.AddCurve(&cv);
        }
        raster.AddEdges(list, &color, nullptr);
        raster.PaintBits();
        color.FreeCache();
        // The edges go back to the pool after PaintBits, which still needs them. The next pointer
        // is read before Free, as the edge may not be touched afterwards.
        for (REdge* e = list; e;) {
            REdge* next = e->next;
            pool.Free(e);
            e = next;
        }
    }
};

// Cairo's side: the patterns are built once here, so its timed Frame holds no pattern set-up,
// whereas ours fills in its colour on each frame.
struct Cairo {
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_surface_t* bitmap = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kBitmap, kBitmap);
    cairo_pattern_t* patterns[4] = {};
    Cairo() {
        // Cairo asks for a flush before its pixels are touched directly, and for mark_dirty
        // afterwards so that it drops anything it cached of the old contents.
        cairo_surface_flush(bitmap);
        uint8_t* d = cairo_image_surface_get_data(bitmap);
        const int stride = cairo_image_surface_get_stride(bitmap);
        for (int y = 0; y < kBitmap; ++y)
            for (int x = 0; x < kBitmap; ++x) {
                // ARGB32 is a native-endian word with premultiplied colour; with alpha at 255 the
                // premultiplied values equal the plain ones.
                const uint32_t v = 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t(x ^ y);
                std::memcpy(d + y * stride + 4 * x, &v, 4);
            }
        cairo_surface_mark_dirty(bitmap);
        for (int kind = 0; kind < 4; ++kind) {
            cairo_pattern_t* p;
            if (kind < 2) {
                // The line from -16384 to 16384 and the radius of 16384 span the same 32768 units
                // that Inverse assumes.
                p = kind == 0 ? cairo_pattern_create_linear(-16384, 0, 16384, 0) : cairo_pattern_create_radial(0, 0, 0, 0, 0, 16384);
                const GradColorRamp r = Stops(kind);
                // Ratios are divided by 256, so 128 falls at exactly 0.5 and 255 at about 0.996,
                // just short of the end.
                for (int i = 0; i < r.nColors; ++i)
                    cairo_pattern_add_color_stop_rgb(p, r.ratios[i] / 256.0, SRGBRed(r.colors[i]) / 255.0,
                                                     SRGBGreen(r.colors[i]) / 255.0, SRGBBlue(r.colors[i]) / 255.0);
                // The gradient spans 500 pixels of a 640-pixel frame, so the outer parts take the
                // end colours.
                cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
            } else {
                p = cairo_pattern_create_for_surface(bitmap);
                cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
                cairo_pattern_set_filter(p, kind == 2 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
            }
            double xx, yx, xy, yy, x0, y0;
            Inverse(kind, xx, yx, xy, yy, x0, y0);
            cairo_matrix_t m;
            // A cairo pattern matrix maps user space to pattern space, the direction Inverse
            // already yields, so no inversion is needed.
            cairo_matrix_init(&m, xx, yx, xy, yy, x0, y0);
            cairo_pattern_set_matrix(p, &m);
            patterns[kind] = p;
        }
    }
    ~Cairo() {
        // The surface pattern holds its own reference to the bitmap; the surface goes away once
        // both references are dropped.
        for (auto* p : patterns) cairo_pattern_destroy(p);
        cairo_surface_destroy(bitmap);
        cairo_surface_destroy(surf);
    }
    void Frame(int kind) {
        cairo_t* cr = cairo_create(surf);
        cairo_set_source(cr, patterns[kind]);
        cairo_paint(cr);
        cairo_destroy(cr);
        // Makes cairo finish pending drawing inside the timed part.
        cairo_surface_flush(surf);
    }
};

void BM_FillsBesideCairo(benchmark::State& state) {
    Ours ours;
    Cairo cairo;
    const char* names[4] = {"linear", "radial", "bitmap_nearest", "bitmap_bilinear"};
    for (auto _ : state) {
        for (int kind = 0; kind < 4; ++kind) {
            Clock::duration tOurs{}, tCairo{};
            // The two sides alternate frame by frame, so that a slow spell of the machine is
            // shared between them. One reading, t1, ends our frame and starts cairo's.
            for (int f = 0; f < kFrames; ++f) {
                auto t0 = Clock::now();
                ours.Frame(kind);
                auto t1 = Clock::now();
                cairo.Frame(kind);
                auto t2 = Clock::now();
                tOurs += t1 - t0;
                tCairo += t2 - t1;
            }
            const double pixels = double{W} * H * kFrames;
            // Pixels over microseconds is Mpixel/s: 6,144,000 pixels in 20 ms give 307.2. The
            // ratio divides speeds, so above 1 means ours is faster.
            const double o = pixels / (Ms(tOurs) * 1000.0), c = pixels / (Ms(tCairo) * 1000.0);
            const std::string k = names[kind];
            state.counters[k + "_Mpixel_per_s"] = o;
            state.counters[k + "_cairo_Mpixel_per_s"] = c;
            state.counters[k + "_ratio"] = o / c;
        }
    }
}
BENCHMARK(BM_FillsBesideCairo)->Iterations(1)->Unit(benchmark::kMillisecond);

// The 8-bit writers on a frame of varied colours, beside a plain byte store of the same frame.
void BM_EightBitWriters(benchmark::State& state) {
    SColorTable cube{};
    SetStandardColors(&cube);
    SColorInfo* info = CreateColorInfo(&cube);
    std::vector<uint8_t> pixels(size_t{W} * H);
    CBitBuffer bits;
    bits.bits = pixels.data();
    bits.pixelFormat = kVYPixelFormat8;
    bits.depth = 8;
    bits.rowBytes = W;
    bits.width = W;
    bits.height = H;
    bits.colorInfo = info;
    std::vector<RGBI> row(W);
    // Channels that wrap at different rates keep neighbouring pixels different: x = 300 gives 44,
    // 132, 211.
    for (int x = 0; x < W; ++x) row[x] = MakeRGBI(x & 255, (x * 3) & 255, 255 - (x & 255), 255);
    for (auto _ : state) {
        for (int mode = 1; mode <= 2; ++mode) {
            // A new raster for each mode, so that ordered dithering leaves no state behind for
            // error diffusion.
            CRaster raster;
            raster.ditherMode = mode;
            raster.Attach(&bits, nullptr, 1);
            raster.BeginPaint();
            const auto t0 = Clock::now();
            for (int f = 0; f < kFrames; ++f) {
                for (int y = 0; y < H; ++y) {
                    // The row is selected before its slab is written; drawRGBSlab is given a span
                    // and colours but no y.
                    raster.SetYCoord(y);
                    raster.drawRGBSlab(&raster, 0, W, row.data());
                }
            }
            const auto t1 = Clock::now();
            raster.PaintBits();  // ends the paint (frees the error rows)
            state.counters[mode == 1 ? "ordered_Mpixel_per_s" : "diffusion_Mpixel_per_s"] =
                double{W} * H * kFrames / (Ms(t1 - t0) * 1000.0);
        }
        const auto t0 = Clock::now();
        for (int f = 0; f < kFrames; ++f) {
            for (int y = 0; y < H; ++y) {
                uint8_t* p = pixels.data() + size_t{W} * y;
                // Stands in for the least an 8-bit writer could do: read one channel and store a
                // byte from 0 to 63, with no search for a colour.
                for (int x = 0; x < W; ++x) p[x] = static_cast<uint8_t>(RGBIRed(row[x]) >> 2);
                benchmark::DoNotOptimize(p);
            }
        }
        const auto t1 = Clock::now();
        state.counters["plain_store_Mpixel_per_s"] = double{W} * H * kFrames / (Ms(t1 - t0) * 1000.0);
    }
    // The buffer drops its pointers to the vector and to the colour info before the info is
    // released, so it is not destroyed holding either.
    bits.bits = nullptr;
    bits.colorInfo = nullptr;
    ReleaseColorInfo(info);
}
BENCHMARK(BM_EightBitWriters)->Iterations(1);

}  // namespace
