// Painting against outside truth: cairo's coverage without anti-aliasing (factor 1, and a
// sampling model of factors 2 and 4 made from cairo at sub-pixel resolution), cairo's own
// anti-aliasing, and exact analytic coverage of rectangles; the documented paint cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/memory/memory.h"
#include "tests/flash/raster/raster_scene.h"

namespace {

using namespace flash;
using namespace flashtest;

uint32_t Argb(RGBI c) { return RGBIAlpha(c) << 24 | RGBIRed(c) << 16 | RGBIGreen(c) << 8 | RGBIBlue(c); }
RGBI FromArgb(uint32_t p) { return MakeRGBI(p >> 16 & 255, p >> 8 & 255, p & 255, p >> 24); }

std::vector<Shape> RandomScene(std::mt19937& rng, int w, int h, int factor, bool curves, bool translucent) {
    std::vector<Shape> shapes;
    const int n = 3 + static_cast<int>(rng() % 5);
    for (int i = 0; i < n; ++i) {
        Shape s;
        s.fillRule = rng() & 1 ? kVYFillEvenOdd : kVYFillWinding;
        const int32_t cx = static_cast<int32_t>(rng() % w) * factor, cy = static_cast<int32_t>(rng() % h) * factor;
        const int32_t r = (8 + static_cast<int32_t>(rng() % (w / 3))) * factor;
        s.outlines.push_back(RandomOutline(rng, cx, cy, r, 3 + static_cast<int>(rng() % 5), curves));
        if (rng() % 3 == 0) s.outlines.push_back(RandomOutline(rng, cx + r / 3, cy, r / 2, 4, curves));
        const uint32_t alpha = translucent && rng() % 2 ? 40 + rng() % 200 : 255;
        s.color = MakeSRGB(rng() & 255, rng() & 255, rng() & 255, alpha);
        shapes.push_back(s);
    }
    return shapes;
}

// The sampling model: every sub-sample's stack composited (the raster's over), averaged over the
// pixel, blended over the background when partly covered or translucent.
std::vector<uint32_t> SamplingModel(const std::vector<Shape>& shapes, int w, int h, int factor, uint32_t background) {
    const int sw = w * factor, sh = h * factor;
    std::vector<std::vector<uint8_t>> masks;
    for (const Shape& s : shapes) masks.push_back(CairoMask(s, sw, sh));
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    for (int py = 0; py < h; ++py) {
        for (int px = 0; px < w; ++px) {
            RGBI sum{0, 0};
            for (int sy = 0; sy < factor; ++sy) {
                for (int sx = 0; sx < factor; ++sx) {
                    const size_t at = static_cast<size_t>(py * factor + sy) * sw + px * factor + sx;
                    RGBI v{0, 0};
                    for (size_t k = 0; k < shapes.size(); ++k) {
                        if (masks[k][at]) v = CompositeOver(v, Premultiplied(shapes[k].color));
                    }
                    sum.blueGreen += v.blueGreen;
                    sum.redAlpha += v.redAlpha;
                }
            }
            const int s = factor == 4 ? 4 : factor == 2 ? 2 : 0;
            const RGBI avg{(sum.blueGreen >> s) & kVYLaneMask, (sum.redAlpha >> s) & kVYLaneMask};
            out[static_cast<size_t>(py) * w + px] =
                (sum.redAlpha & 0xFFFF) == 0 ? background : Argb(CompositeOver(FromArgb(background), avg));
        }
    }
    return out;
}

std::vector<double> Channels(const std::vector<uint32_t>& argb) {
    std::vector<double> v;
    for (uint32_t p : argb) {
        v.push_back(p >> 16 & 255);
        v.push_back(p >> 8 & 255);
        v.push_back(p & 255);
    }
    return v;
}

std::vector<uint32_t> Painted(Surface& s) {
    std::vector<uint32_t> v;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) v.push_back(s.Pixel32(x, y));
    }
    return v;
}

TEST(FlashRaster, FactorOneAgreesWithCairoWithoutAntiAliasing) {
    std::mt19937 rng(1051);
    constexpr int W = 96, H = 80;
    for (int curves = 0; curves <= 1; ++curves) {
        long same = 0, total = 0;
        for (int scene = 0; scene < 100; ++scene) {
            const std::vector<Shape> shapes = RandomScene(rng, W, H, 1, curves, scene % 2 == 1);
            CRaster raster;
            Surface surface(W, H, kVYPixelFormat32);
            Painter painter;
            painter.Paint(raster, surface, 1, shapes);
            const std::vector<uint32_t> want = SamplingModel(shapes, W, H, 1, 0xFFFFFFFFu);
            const std::vector<uint32_t> got = Painted(surface);
            for (size_t i = 0; i < got.size(); ++i) same += got[i] == want[i];
            total += static_cast<long>(got.size());
        }
        const double share = static_cast<double>(same) / total;
        // Curves: the stepped curve lies up to a pixel off near the ends of flat pieces (above).
        EXPECT_GE(share, curves ? 0.98 : 0.995) << (curves ? "curved" : "straight");
        RecordProperty(curves ? "curvedIdentical" : "straightIdentical", std::to_string(share));
    }
}

TEST(FlashRaster, AntiAliasingAgreesWithTheSamplingModelAndCairo) {
    std::mt19937 rng(1052);
    constexpr int W = 64, H = 56;
    for (int factor : {2, 4}) {
        double worstModel = 99, worstCairo = 99, worstModelCurved = 99, worstCairoCurved = 99;
        for (int scene = 0; scene < 12; ++scene) {
            const std::vector<Shape> shapes = RandomScene(rng, W, H, factor, scene % 2 == 0, true);
            CRaster raster;
            Surface surface(W, H, kVYPixelFormat32);
            Painter painter;
            painter.Paint(raster, surface, factor, shapes);
            const std::vector<double> got = Channels(Painted(surface));
            const double pm = Psnr(got, Channels(SamplingModel(shapes, W, H, factor, 0xFFFFFFFFu)));
            double& wm = scene % 2 == 0 ? worstModelCurved : worstModel;
            wm = std::min(wm, pm);
            // cairo's own anti-aliasing of the same paths, half a sub-row down, over white.
            cairo_surface_t* cs = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
            cairo_t* cr = cairo_create(cs);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            for (const Shape& s : shapes) {
                cairo_new_path(cr);
                cairo_set_fill_rule(cr, s.fillRule == kVYFillEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
                for (const Outline& o : s.outlines) CairoPath(cr, o, 1.0 / factor, 0, 0.5 / factor);
                cairo_set_source_rgba(cr, SRGBRed(s.color) / 255.0, SRGBGreen(s.color) / 255.0, SRGBBlue(s.color) / 255.0,
                                      SRGBAlpha(s.color) / 255.0);
                cairo_fill(cr);
            }
            cairo_surface_flush(cs);
            std::vector<uint32_t> ref;
            const int stride = cairo_image_surface_get_stride(cs);
            const uint8_t* data = cairo_image_surface_get_data(cs);
            for (int y = 0; y < H; ++y) {
                for (int x = 0; x < W; ++x) {
                    uint32_t p;
                    std::memcpy(&p, data + y * stride + 4 * x, 4);
                    ref.push_back(p);
                }
            }
            cairo_destroy(cr);
            cairo_surface_destroy(cs);
            const double pc = Psnr(got, Channels(ref));
            double& wc = scene % 2 == 0 ? worstCairoCurved : worstCairo;
            wc = std::min(wc, pc);
        }
        // Straight-edged scenes meet the sampling model closely. Curved ones less so: curves step
        // by forward differences whose first difference leaves out the dt^2 term (the stepped
        // curve is displaced by up to A dt, a sub-pixel or two on flat pieces) and, with
        // anti-aliasing, take the x of the step that passed the row, not the row's own.
        EXPECT_GE(worstModel, 42.0) << "factor " << factor;
        EXPECT_GE(worstCairo, factor == 4 ? 36.0 : 31.0) << "factor " << factor;
        EXPECT_GE(worstModelCurved, factor == 4 ? 38.0 : 28.0) << "factor " << factor;
        EXPECT_GE(worstCairoCurved, factor == 4 ? 36.0 : 29.0) << "factor " << factor;
        const std::string f = "factor" + std::to_string(factor);
        RecordProperty(f + "Model", std::to_string(worstModel));
        RecordProperty(f + "Cairo", std::to_string(worstCairo));
        RecordProperty(f + "ModelCurved", std::to_string(worstModelCurved));
        RecordProperty(f + "CairoCurved", std::to_string(worstCairoCurved));
    }
}

// m of factor^2 sub-samples of an opaque colour over white, by the raster's integer blend.
uint32_t Covered(RGBI c, int m, int factor) {
    if (m == 0) return 0xFFFFFFFFu;
    const int s = factor == 4 ? 4 : 2;
    const RGBI v{((c.blueGreen * m) >> s) & kVYLaneMask, ((c.redAlpha * m) >> s) & kVYLaneMask};
    return Argb(CompositeOver(MakeRGBI(255, 255, 255, 255), v));
}

TEST(FlashRaster, RectangleCoverageIsExactAtEverySubPixelOffset) {
    const SRGB colour = MakeSRGB(200, 40, 90, 255);
    const RGBI c = Premultiplied(colour);
    for (int factor : {2, 4}) {
        for (int dx = 0; dx < factor; ++dx) {
            for (int dy = 0; dy < factor; ++dy) {
                const int32_t x0 = 2 * factor + dx, y0 = 3 * factor + dy, x1 = 9 * factor + (factor - 1 - dx), y1 = 7 * factor + dy;
                CRaster raster;
                Surface surface(12, 10, kVYPixelFormat32);
                Painter painter;
                Shape s;
                s.outlines = {Rectangle(x0, y0, x1, y1)};
                s.color = colour;
                painter.Paint(raster, surface, factor, {s});
                for (int py = 0; py < 10; ++py) {
                    for (int px = 0; px < 12; ++px) {
                        const int cols = std::max(0, std::min(x1, (px + 1) * factor) - std::max(x0, px * factor));
                        const int rows = std::max(0, std::min(y1, (py + 1) * factor) - std::max(y0, py * factor));
                        ASSERT_EQ(surface.Pixel32(px, py), Covered(c, cols * rows, factor))
                            << "factor " << factor << " offset " << dx << "," << dy << " pixel " << px << "," << py;
                    }
                }
            }
        }
    }
}

TEST(FlashRaster, DocumentedPaintCases) {
    const SRGB colour = MakeSRGB(10, 120, 240, 255);
    const RGBI c = Premultiplied(colour);
    struct Case {
        const char* what;
        int factor;
        Outline outline;
        int px, py;
        uint32_t want;
    };
    const Case cases[] = {
        {"factor 4, edge at sub-pixel 6 of pixel 1: 8 of 16", 4, Rectangle(6, 0, 40, 16), 1, 1, Covered(c, 8, 4)},
        {"factor 4, top at sub-row 1: 3 of 4 rows", 4, Rectangle(0, 5, 40, 16), 5, 1, Covered(c, 12, 4)},
        {"factor 4, fully covered: the colour exactly", 4, Rectangle(0, 0, 40, 16), 5, 2, Argb(c)},
        {"factor 1, span 3..7: pixel 3", 1, Rectangle(3, 0, 7, 4), 3, 1, Argb(c)},
        {"factor 1, span 3..7: pixel 6", 1, Rectangle(3, 0, 7, 4), 6, 1, Argb(c)},
        {"factor 1, span 3..7: not pixel 7", 1, Rectangle(3, 0, 7, 4), 7, 1, 0xFFFFFFFFu},
        {"factor 1, span 3..7: not pixel 2", 1, Rectangle(3, 0, 7, 4), 2, 1, 0xFFFFFFFFu},
    };
    for (const Case& k : cases) {
        CRaster raster;
        Surface surface(12, 6, kVYPixelFormat32);
        Painter painter;
        Shape s;
        s.outlines = {k.outline};
        s.color = colour;
        painter.Paint(raster, surface, k.factor, {s});
        EXPECT_EQ(surface.Pixel32(k.px, k.py), k.want) << k.what;
    }
}

TEST(FlashRaster, BackgroundWhiteOrTheBits) {
    const SRGB colour = MakeSRGB(255, 0, 0, 255);
    for (int getBackground = 0; getBackground <= 1; ++getBackground) {
        CRaster raster;
        Surface surface(8, 4, kVYPixelFormat32, 0x00);  // transparent black bits
        Painter painter;
        Shape s;
        s.outlines = {Rectangle(2, 0, 32, 16)};  // pixel 0 covered in 2 of 4 columns
        s.color = colour;
        painter.Paint(raster, surface, 4, {s}, getBackground);
        const uint32_t p = surface.Pixel32(0, 1);
        if (getBackground == 0) {
            // White with alpha 0 beneath: the alpha written is the coverage, the colour over white.
            EXPECT_EQ(p >> 24, 127u);
            EXPECT_EQ(p & 0xFFFFFF, 0xFF8080u);  // 255 x 129 / 256 + 0
        } else {
            EXPECT_EQ(p, 0x7F7F0000u);  // over the transparent black pixels
        }
    }
}

TEST(FlashRaster, LaterCallsCoverEarlierOnesAndClipChainsClip) {
    CRaster raster;
    Surface surface(40, 20, kVYPixelFormat32);
    Painter painter;
    raster.Attach(&surface.bits, nullptr, 1);
    raster.getBackground = 1;
    raster.BeginPaint();
    auto add = [&](const Outline& o, SRGB colour, RColor* clipper, uint8_t type = kVYColorSolid) {
        Shape s;
        s.outlines = {o};
        s.color = colour;
        RColor* c;
        REdge* e = painter.Edges(&raster, s, &c);
        c->colorType = type;
        raster.AddEdges(e, c, clipper);
        return c;
    };
    add(Rectangle(0, 0, 20, 20), MakeSRGB(0, 0, 255, 255), nullptr);
    add(Rectangle(10, 0, 30, 20), MakeSRGB(0, 255, 0, 255), nullptr);  // later: above
    // Two clip shapes, nested: a colour clipped by the inner paints only inside both.
    RColor* outer = add(Rectangle(0, 5, 40, 15), MakeSRGB(0, 0, 0, 255), kVYClipChainEnd, kVYColorClip);
    RColor* inner = add(Rectangle(25, 0, 35, 20), MakeSRGB(0, 0, 0, 255), outer, kVYColorClip);
    add(Rectangle(20, 0, 40, 20), MakeSRGB(255, 0, 0, 255), inner);
    raster.PaintBits();
    EXPECT_EQ(surface.Pixel32(5, 10), 0xFF0000FFu);
    EXPECT_EQ(surface.Pixel32(15, 10), 0xFF00FF00u) << "the later call covers";
    EXPECT_EQ(surface.Pixel32(27, 10), 0xFFFF0000u) << "inside both clips";
    EXPECT_EQ(surface.Pixel32(27, 2), 0xFF00FF00u) << "outside the outer clip";
    EXPECT_EQ(surface.Pixel32(22, 10), 0xFF00FF00u) << "outside the inner clip";
    EXPECT_EQ(surface.Pixel32(37, 10), 0xFFFFFFFFu) << "outside the inner clip, nothing beneath";
}

}  // namespace

namespace {

TEST(FlashRaster, SuperSampleFactorFlushAndPools) {
    CRaster raster;
    Surface surface(16, 8, kVYPixelFormat32);
    raster.Attach(&surface.bits, nullptr, 4);
    EXPECT_EQ(raster.edgeClip.xmax, 64);
    EXPECT_EQ(raster.rows, 33);
    SRECT r{1, 3, -2, 5};
    raster.ApplySuperSampleFactor(&r);
    EXPECT_EQ(r.xmin, 4);
    EXPECT_EQ(r.ymin, -8);
    raster.RemoveSuperSampleFactor(&r);
    EXPECT_EQ(r.xmax, 3);
    SRECT empty;
    RectSetEmpty(&empty);
    raster.ApplySuperSampleFactor(&empty);
    EXPECT_EQ(empty.xmin, kVYRectEmpty);
    SPOINT p{7, -9};
    raster.RemoveSuperSampleFactor(&p);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, -2);  // truncating
    MATRIX m{0x20000, 0, 0, 0x20000, 40, 80}, out;
    raster.RemoveSuperSampleFactor(&m, &out);
    EXPECT_EQ(out.a, 0x8000);
    EXPECT_EQ(out.tx, 10);
    // Flush paints what waits and makes later drawing blend with it.
    Painter painter;
    raster.BeginPaint();
    Shape s;
    s.outlines = {Rectangle(0, 0, 32, 32)};
    RColor* c = nullptr;
    REdge* e = painter.Edges(&raster, s, &c);
    raster.AddEdges(e, c, nullptr);
    EXPECT_EQ(raster.edgesAdded, 1);
    raster.Flush();
    EXPECT_EQ(raster.getBackground, 1);
    EXPECT_EQ(raster.edgesAdded, 0);
    EXPECT_EQ(surface.Pixel32(3, 3), 0xFFFF0000u);
    raster.FreeEmpties();
    EXPECT_EQ(raster.runAlloc.firstChunk, nullptr);
    EXPECT_EQ(raster.activeEdgeAlloc.firstChunk, nullptr);
    // Bits wider than the 16-bit sub-pixels reach at factor 4 draw their first 8,191 columns.
    Surface wide(9000, 1, kVYPixelFormat32);
    raster.Attach(&wide.bits, nullptr, 4);
    EXPECT_EQ(raster.bitClip.xmax, 8191);
    EXPECT_EQ(raster.edgeClip.xmax, 32764);
}

TEST(FlashRaster, ExhaustedPoolsLoseWorkButNeverStopAPaint) {
    std::mt19937 rng(7);
    const std::vector<Shape> shapes = RandomScene(rng, 64, 48, 4, true, true);
    for (long limit : {1000L, 5000L, 60000L}) {
        CRaster raster;
        Surface surface(64, 48, kVYPixelFormat32);
        Painter painter;  // its edges come first, before the limit
        raster.Attach(&surface.bits, nullptr, 4);
        raster.getBackground = 1;
        raster.BeginPaint();
        for (const Shape& s : shapes) {
            RColor* c = nullptr;
            REdge* e = painter.Edges(&raster, s, &c);
            raster.AddEdges(e, c, nullptr);
        }
        allocFailed.store(0);
        VYSetMemoryTestFailAbove(limit, 0);
        raster.PaintBits();
        VYSetMemoryTestFailAbove(0, 0);
        if (limit < 60000) {
            EXPECT_EQ(allocFailed.load(), 1) << limit;
        }
        // No run at all: every sub-row skipped, the bits untouched.
        if (limit == 1000) {
            for (uint8_t b : surface.memory) ASSERT_EQ(b, 0xFF);
        }
        allocFailed.store(0);
    }
}

// A pixel row whose sub-rows need more span storage than the pool's one chunk holds, with further
// chunks refused: the sub-row that runs out keeps what it recorded and drops the rest, the sub-rows
// after it have none, the refusals are counted, and nothing is painted outside the recorded spans.
// With memory back the row paints whole.
TEST(FlashRaster, RefusedSpanStorageDropsTheRestOfTheRow) {
    CRaster raster;
    // A sub-row's spans (one a sliver) fill two thirds of a chunk: the second sub-row runs out.
    const int spansPerBlock = static_cast<int>((kVYSpanBlockBytes - sizeof(RSpanBlock)) / sizeof(RSpan));
    const int kSlivers = spansPerBlock * raster.runAlloc.itemsPerChunk * 2 / 3, W = 4 * kSlivers;
    ASSERT_LE(W, 8000);
    Shape slivers;
    slivers.color = MakeSRGB(0, 0, 0, 255);
    for (int i = 0; i < kSlivers; ++i) slivers.outlines.push_back(Rectangle(16 * i, 0, 16 * i + 4, 4));
    Shape dot;
    dot.outlines = {Rectangle(0, 0, 4, 4)};
    Surface surface(W, 1, kVYPixelFormat32);
    Painter painter;
    VYResetMemoryTestHooks();
    allocFailed.store(0);
    painter.Paint(raster, surface, 4, {slivers});  // the active edges' chunks, kept empty after
    const std::vector<uint32_t> whole = Painted(surface);
    raster.runAlloc.FreeEmpties();
    painter.Paint(raster, surface, 4, {dot});  // one chunk of span storage, kept
    ASSERT_EQ(allocFailed.load(), 0);
    const uint32_t failuresBefore = raster.runAlloc.failures;
    std::fill(surface.memory.begin(), surface.memory.end(), 0xFF);
    raster.Attach(&surface.bits, nullptr, 4);
    raster.getBackground = 1;
    raster.BeginPaint();
    RColor* c = nullptr;
    REdge* e = painter.Edges(&raster, slivers, &c);
    raster.AddEdges(e, c, nullptr);
    VYSetMemoryTestAnswers(-1, 1000, 1000);  // no new chunk
    raster.PaintBits();
    VYResetMemoryTestHooks();
    EXPECT_EQ(allocFailed.load(), 1);
    EXPECT_GT(raster.runAlloc.failures, failuresBefore);
    // The slivers are drawn from more sub-rows on the left than on the right, and less than whole.
    std::vector<uint32_t> levels;
    for (int x = 0; x < W; ++x) {
        const uint32_t p = surface.Pixel32(x, 0);
        if (x % 4 != 0) {
            ASSERT_EQ(p, 0xFFFFFFFFu) << x;
            continue;
        }
        ASSERT_EQ(whole[static_cast<size_t>(x)], 0xFF000000u) << x;
        if (levels.empty() || levels.back() != p) levels.push_back(p);
    }
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_LT(levels[0] & 0xFF, levels[1] & 0xFF) << "darker first";
    EXPECT_GT(levels[0] & 0xFF, 0u) << "not whole";
    EXPECT_LT(levels[1], 0xFFFFFFFFu) << "the first sub-row whole";
    EXPECT_EQ(surface.Pixel32(W - 4, 0), levels[1]);
    allocFailed.store(0);
    std::fill(surface.memory.begin(), surface.memory.end(), 0xFF);
    painter.Paint(raster, surface, 4, {slivers});
    EXPECT_EQ(Painted(surface), whole);
    EXPECT_EQ(allocFailed.load(), 0);
}

// An arch whose inner edges start on a row where the active-edge pool (one chunk, no other to be
// had) is full, held by 31 bars down to row 16. Until those end, the rows lose coverage and gain
// none (the arch's outer edges without the inner ones filled the gap between its legs); from there
// the waiting edges are active at their own x and the rows are whole. With memory back the paint
// is whole.
TEST(FlashRaster, RefusedActiveEdgesLoseCoverageOnly) {
    constexpr int W = 170, H = 24, kInner = 10, kFreed = 16;
    for (int factor : {1, 2, 4}) {
        SCOPED_TRACE("factor " + std::to_string(factor));
        const int32_t f = factor;
        Shape held, late;
        held.color = MakeSRGB(0, 0, 0, 255);
        for (int i = 0; i < 31; ++i) held.outlines.push_back(Rectangle(4 * i * f, 0, (4 * i + 2) * f, kFreed * f));
        Outline arch;
        for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{
                 {130, 4}, {160, 4}, {160, H}, {150, H}, {150, kInner}, {140, kInner}, {140, H}, {130, H}}) {
            arch.points.push_back(SPOINT{x * f, y * f});
        }
        arch.controls.assign(arch.points.size(), SPOINT{0, 0});
        arch.curved.assign(arch.points.size(), false);
        late.outlines = {arch};
        CRaster raster;
        Surface surface(W, H, kVYPixelFormat32);
        Painter painter;
        VYResetMemoryTestHooks();
        allocFailed.store(0);
        painter.Paint(raster, surface, factor, {held, late});
        const std::vector<uint32_t> whole = Painted(surface);
        ASSERT_EQ(raster.activeEdgeAlloc.itemsPerChunk, 64);
        raster.activeEdgeAlloc.FreeEmpties();
        Shape dot;
        dot.outlines = {Rectangle(0, 0, f, f)};
        painter.Paint(raster, surface, factor, {dot});  // one chunk of active edges, kept
        ASSERT_EQ(allocFailed.load(), 0);
        const uint32_t failuresBefore = raster.activeEdgeAlloc.failures;
        std::fill(surface.memory.begin(), surface.memory.end(), 0xFF);
        VYSetMemoryTestAnswers(-1, 1000, 1000);  // no new chunk
        painter.Paint(raster, surface, factor, {held, late});
        VYResetMemoryTestHooks();
        EXPECT_EQ(allocFailed.load(), 1);
        EXPECT_GT(raster.activeEdgeAlloc.failures, failuresBefore);
        const std::vector<uint32_t> got = Painted(surface);
        int lost = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const size_t i = static_cast<size_t>(y) * W + x;
                if (y < kInner || y >= kFreed) {
                    ASSERT_EQ(got[i], whole[i]) << x << "," << y;
                } else {
                    ASSERT_TRUE(got[i] == whole[i] || got[i] == 0xFFFFFFFFu) << x << "," << y;
                    lost += got[i] != whole[i];
                }
            }
        }
        EXPECT_GT(lost, 0);
        allocFailed.store(0);
        std::fill(surface.memory.begin(), surface.memory.end(), 0xFF);
        painter.Paint(raster, surface, factor, {held, late});
        EXPECT_EQ(Painted(surface), whole);
        EXPECT_EQ(allocFailed.load(), 0);
    }
}

}  // namespace
