// The Flash rasterizer beside cairo 1.16's image surface, one run: a 640 x 480 32-bit frame of 200
// closed shapes of 3-7 quadratic sides (about 60 pixels across, 30% translucent), and a twin of
// straight sides, drawn by ours at quality low, medium and high (edges built by the adder and
// painted, factor 1, 2, 4) and by cairo at CAIRO_ANTIALIAS_NONE, FAST and DEFAULT on the same
// paths, in turns, the side going first alternating. Goals: low at least 1.0x cairo without
// anti-aliasing, medium at least 1.0x cairo's fast mode, high at least 0.8x cairo's default.
// Counters: ms a frame of each, the ratios (cairo's time over ours), sub-rows a second of our edge
// loop. Then the solid slab writer beside a plain fill loop of the same pixels (reported only).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "flash/bits/bit_buffer.h"
#include "flash/raster/edge_adder.h"
#include "flash/raster/raster.h"

namespace {

using namespace flash;
// The thread's processor time: on a shared machine the wall clock also counts the time other
// processes had the processor.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    // Seconds are widened to 64 bits before the multiplication, which would overflow 32 bits from
    // 3 s on: 2 s and 5 ns become 2,000,000,005.
    static time_point now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point(duration(int64_t{t.tv_sec} * 1000000000 + t.tv_nsec));
    }
};

constexpr int W = 640, H = 480, kShapes = 200, kFrames = 30;

// One quadratic side: start point, control point, end point, in pixels.
struct Side {
    double x0, y0, cx, cy, x1, y1;
};
struct BenchShape {
    std::vector<Side> sides;
    SRGB color;
};

// Builds the shapes from a fixed seed, so repeated runs draw the same kind of load. Corners are
// placed around a centre first, then joined by sides that are bent or straight.
std::vector<BenchShape> Scene(bool curved) {
    std::mt19937 rng(274);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<BenchShape> shapes;
    for (int i = 0; i < kShapes; ++i) {
        BenchShape s;
        // Centres keep 30 pixels from the border while the radius runs from 22 to 38, so a corner
        // can lie up to 8 pixels outside the frame and some shapes get clipped.
        const double cx = 30 + u(rng) * (W - 60), cy = 30 + u(rng) * (H - 60), r = 22 + u(rng) * 16;
        const int n = 3 + static_cast<int>(rng() % 5);
        std::vector<std::pair<double, double>> p;
        for (int k = 0; k < n; ++k) {
            // The jitter is at most 0.3 of the step between corners, so they stay in order around
            // the centre and the straight outlines do not cross themselves.
            const double th = 2 * M_PI * (k + 0.3 * u(rng)) / n;
            const double rr = r * (0.7 + 0.3 * u(rng));
            p.emplace_back(cx + rr * std::cos(th), cy + rr * std::sin(th));
        }
        for (int k = 0; k < n; ++k) {
            const auto a = p[k], b = p[(k + 1) % n];
            const double mx = (a.first + b.first) / 2, my = (a.second + b.second) / 2;
            const double bend = curved ? 0.35 * (u(rng) - 0.3) : 0;
            // The control point is the side's midpoint pushed sideways by bend times the side's
            // length. For a side from (0, 0) to (10, 0) and a bend of 0.2 it is (5, 2); a bend of
            // 0 leaves it on the line, so the quadratic is straight.
            s.sides.push_back(Side{a.first, a.second, mx - bend * (b.second - a.second), my + bend * (b.first - a.first),
                                   b.first, b.second});
        }
        s.color = MakeSRGB(rng() & 255, rng() & 255, rng() & 255, u(rng) < 0.3 ? 128 : 255);
        shapes.push_back(s);
    }
    return shapes;
}

// Our side of the comparison. There is one colour per shape, because the edges of every shape wait
// with their colour until the single PaintBits; the vector must not be resized in between.
struct Ours {
    CRaster raster;
    CBitBuffer bits;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(static_cast<size_t>(W) * H * 4, 0xFF);
    ChunkAllocBase pool;
    std::vector<RColor> colors = std::vector<RColor>(kShapes);
    Ours() {
        bits.bits = pixels.data();
        bits.pixelFormat = kVYPixelFormat32;
        bits.depth = 32;
        bits.rowBytes = W * 4;
        bits.width = W;
        bits.height = H;
        pool.Init(sizeof(REdge), 256, 1, 0x45444745);
    }
    ~Ours() { bits.bits = nullptr; }
    // Draws the scene at the given factor and returns the sub-rows counted by the raster. The edge
    // lists are built for the whole scene first and painted together.
    int64_t Frame(const std::vector<BenchShape>& shapes, int factor) {
        // White, as CairoFrame also paints first, so both sides pay for clearing within their
        // time.
        std::memset(pixels.data(), 0xFF, pixels.size());
        raster.Attach(&bits, nullptr, factor);
        raster.getBackground = 1;
        raster.BeginPaint();
        // Reset so that the returned count belongs to this frame alone.
        raster.stats = CRaster::Stats{};
        std::vector<REdge*> made;
        for (size_t i = 0; i < shapes.size(); ++i) {
            RColor& c = colors[i];
            std::memset(static_cast<void*>(&c), 0, sizeof(c));
            c.SetUp(&raster);
            SetSolidColor(&c, shapes[i].color);
            REdge* list = nullptr;
            REdgeAdder adder;
            adder.edgeAlloc = &pool;
            adder.edges = &list;
            adder.color1 = &c;
            adder.fillRule = kVYFillEvenOdd;
            // Pixels to the raster's finer grid, rounded to nearest: at factor 4, 10.3 becomes 41;
            // at factor 1 corners snap to whole pixels.
            auto q = [&](double v) { return static_cast<int32_t>(std::lround(v * factor)); };
            for (const Side& s : shapes[i].sides) {
                CURVE cv{{q(s.x0), q(s.y0)}, {q(s.cx), q(s.cy)}, {q(s.x1), q(s.y1)}, 0};
                adder.AddCurve(&cv);
            }
            raster.AddEdges(list, &c, nullptr);
            // The list heads are kept because the edges must outlive the painting; they are
            // returned to the pool after PaintBits.
            made.push_back(list);
        }
        raster.PaintBits();
        for (REdge* l : made) {
            for (REdge* e = l; e;) {
                REdge* next = e->next;
                pool.Free(e);
                e = next;
            }
        }
        return raster.stats.subRows;
    }
};

// Fills the shapes one at a time in scene order, so that translucent ones blend over those before
// them.
void CairoFrame(cairo_t* cr, const std::vector<BenchShape>& shapes, cairo_antialias_t aa) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_antialias(cr, aa);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    for (const BenchShape& s : shapes) {
        cairo_new_path(cr);
        cairo_move_to(cr, s.sides[0].x0, s.sides[0].y0);
        for (const Side& d : s.sides) {
            // Cairo has cubic curves but no quadratic ones. Control points two thirds of the way
            // from each end to the quadratic's control give the identical curve: for x values 0,
            // 30, 60 they are 20 and 40.
            cairo_curve_to(cr, d.x0 + 2.0 / 3 * (d.cx - d.x0), d.y0 + 2.0 / 3 * (d.cy - d.y0), d.x1 + 2.0 / 3 * (d.cx - d.x1),
                           d.y1 + 2.0 / 3 * (d.cy - d.y1), d.x1, d.y1);
        }
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, SRGBRed(s.color) / 255.0, SRGBGreen(s.color) / 255.0, SRGBBlue(s.color) / 255.0,
                              SRGBAlpha(s.color) / 255.0);
        cairo_fill(cr);
    }
    // Forces any deferred drawing to be done before the caller reads the clock.
    cairo_surface_flush(cairo_get_target(cr));
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_RasterBesideCairo(benchmark::State& state) {
    Ours ours;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t* cr = cairo_create(surface);
    const int factors[3] = {1, 2, 4};
    const cairo_antialias_t modes[3] = {CAIRO_ANTIALIAS_NONE, CAIRO_ANTIALIAS_FAST, CAIRO_ANTIALIAS_DEFAULT};
    const char* names[3] = {"low", "medium", "high"};
    for (auto _ : state) {
        for (int curved = 1; curved >= 0; --curved) {
            const std::vector<BenchShape> shapes = Scene(curved);
            for (int q = 0; q < 3; ++q) {
                Clock::duration tOurs{}, tCairo{};
                int64_t subRows = 0;
                // One untimed frame of each side, so that first-use costs such as filling the edge
                // pool stay out of the averages.
                ours.Frame(shapes, factors[q]);  // warm
                CairoFrame(cr, shapes, modes[q]);
                for (int f = 0; f < 2 * kFrames; ++f) {
                    const bool oursFirst = f % 2 == 0;
                    for (int side = 0; side < 2; ++side) {
                        const auto t0 = Clock::now();
                        // True for our turn. With f = 0, side 0 is ours and side 1 cairo's; with f
                        // = 1 the order is reversed, so neither side always runs on the caches the
                        // other left.
                        if ((side == 0) == oursFirst) {
                            subRows += ours.Frame(shapes, factors[q]);
                            tOurs += Clock::now() - t0;
                        } else {
                            CairoFrame(cr, shapes, modes[q]);
                            tCairo += Clock::now() - t0;
                        }
                    }
                }
                // Averages over the 60 timed frames of each side. The ratio below divides cairo's
                // time by ours, so above 1 means ours is faster.
                const double o = Ms(tOurs) / (2 * kFrames), c = Ms(tCairo) / (2 * kFrames);
                const std::string k = std::string(curved ? "curved_" : "straight_") + names[q];
                state.counters[k + "_ms"] = o;
                state.counters[k + "_cairo_ms"] = c;
                state.counters[k + "_ratio"] = c / o;
                state.counters[k + "_subrows_per_s"] = subRows / (Ms(tOurs) / 1000.0);
            }
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_RasterBesideCairo)->Iterations(1)->Unit(benchmark::kMillisecond);

// The opaque solid slab writer beside a plain loop filling the same pixels with the same word.
void BM_SolidSlabBesidePlainFill(benchmark::State& state) {
    CRaster raster;
    CBitBuffer bits;
    std::vector<uint8_t> pixels(static_cast<size_t>(W) * 4, 0);
    bits.bits = pixels.data();
    bits.pixelFormat = kVYPixelFormat32;
    bits.depth = 32;
    bits.rowBytes = W * 4;
    bits.width = W;
    bits.height = 1;
    raster.Attach(&bits, nullptr, 1);
    // The row address is set by hand, since this benchmark calls the slab writer without beginning
    // a paint or selecting a row.
    raster.rowAddr = pixels.data();
    RColor c{};
    c.SetUp(&raster);
    SetSolidColor(&c, MakeSRGB(1, 2, 3, 255));
    // Called after the colour is set and before drawSlabProc is used, so that the writer works
    // from this colour.
    c.BuildCache();
    Clock::duration tSlab{}, tPlain{};
    long pixelsDone = 0;
    for (auto _ : state) {
        for (int i = 0; i < 20000; ++i) {
            // The clock is read around each single row on both sides, so its own cost weighs on
            // the two figures alike.
            auto t0 = Clock::now();
            c.drawSlabProc(&c, 0, W);
            tSlab += Clock::now() - t0;
            benchmark::DoNotOptimize(pixels.data());
            t0 = Clock::now();
            // On a little-endian machine this word lies in memory as 255, 1, 2, 3: alpha, red,
            // green and blue of the slab's colour.
            const uint32_t word = 0x030201FFu;
            uint8_t* p = pixels.data();
            for (int x = 0; x < W; ++x) std::memcpy(p + 4 * x, &word, 4);
            // Placed before the clock is read, so that the compiler must treat the stores as used
            // and cannot drop the loop.
            benchmark::DoNotOptimize(pixels.data());
            tPlain += Clock::now() - t0;
            pixelsDone += W;
        }
    }
    state.counters["slab_Mpixel_per_s"] = pixelsDone / (Ms(tSlab) * 1000.0);
    state.counters["plain_Mpixel_per_s"] = pixelsDone / (Ms(tPlain) * 1000.0);
}
BENCHMARK(BM_SolidSlabBesidePlainFill)->Iterations(1);

}  // namespace
