// The path renderer's span routines over 1920-pixel rows beside cairo filling a 1920 x 1 rectangle with
// the same paint, in the same run; and the transfer-mode word cache hit and missed.
//
//     build/release/bench/path_render_bench
//
// Rates are pixels per second (Gpixel/s in the counters); the transfer calls report ns per word.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bundle/bundle.h"
#include "effects/path/codec/path_codec.h"
#include "effects/path/render/draw.h"
#include "effects/path/render/spans.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/pathcodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Both the span buffers and the cairo surface take their width from this, and Rate multiplies by
// it, so changing it keeps the two sides comparable.
constexpr int kWidth = 1920;

// One pixel row with the span record that draws into it. The record is given the address of bytes,
// so the buffer must not be resized and the Row must stay where it is while the record is in use.
struct Row {
    std::vector<uint8_t> bytes;
    SpanRecord rec{};
    // The buffer is the row rounded to whole bytes plus 64 spare bytes: 7680 + 64 = 7744 at 32
    // bits per pixel, 1984 at 8. rowBytes takes the whole size, spare bytes included.
    explicit Row(int32_t pixelSize) : bytes(static_cast<size_t>(kWidth * pixelSize / 8 + 64)) {
        SetSpanPixelSize(&rec, pixelSize);
        rec.rowBytes = static_cast<int32_t>(bytes.size());
        SetSpanRow(&rec, bytes.data(), 0);
        rec.boxRight = kWidth;
        rec.boxBottom = 1;
        rec.gradientRow = -1;
    }
};

// Every iteration counts as one full row of kWidth pixels, and kIsRate divides the total by the
// measured time. A million iterations in one second give 1.92 Gpixel/s.
void Rate(benchmark::State& state) {
    state.counters["Gpixel/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth / 1e9,
                                                    benchmark::Counter::kIsRate);
}

// Packs three gradient stops of 12 bytes each: four big-endian 16-bit components, then a
// big-endian 16.16 position at byte 8. The position of stop 1 is therefore at byte 12 + 8 = 20.
std::vector<uint8_t> Stops() {
    // The last three components are the red, green and blue of the cairo patterns below: 0x2000 /
    // 65536 = 0.125, 0xE000 gives 0.875, 0x4000 gives 0.25 and 0x3000 gives 0.1875. Change both
    // sides together.
    const uint16_t v[3][4] = {
        {0xFFFF, 0xFFFF, 0, 0}, {0xFFFF, 0x2000, 0xE000, 0x4000}, {0xFFFF, 0, 0x3000, 0xFFFF}};
    // 0x6666 is 26214 / 65536, just under 0.4, the offset of cairo's middle stop.
    const Fixed pos[3] = {0, 0x6666, 0x10000};
    std::vector<uint8_t> b(36);
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 4; ++c)
            StoreBE16(b.data() + 12 * i + 2 * c, v[i][c]);
        StoreBES32(b.data() + 12 * i + 8, pos[i]);
    }
    return b;
}

// Times one span routine on a row of the given depth. pixelSize must be the depth the routine
// writes, since it sizes the buffer and, for the anti-aliased routines, also sets antiAliasFormat.
void Span(benchmark::State& state, int32_t pixelSize, SpanRoutine routine, bool antiAlias) {
    Row row(pixelSize);
    // The same paint as cairo's 0.2, 0.4, 0.6 solid: 0x33 is 51 / 255 = 0.2, 0x66 is 0.4 and 0x99
    // is 0.6.
    row.rec.color = 0xFF336699;
    row.rec.antiAlias = antiAlias;
    row.rec.antiAliasFormat = antiAlias ? pixelSize : 0;
    row.rec.leftCoverage = 0x9000;
    row.rec.rightCoverage = 0x6000;
    row.rec.leftRamp = 2;
    row.rec.rightRamp = 3;
    std::vector<uint8_t> inverse(kVYInverseColorTableBytes, 7);
    // ColorTable already contains one ColorSpec, so 255 more make room for 256 entries. ctSize
    // holds the index of the last entry, not the count, hence 255.
    std::vector<uint8_t> table(sizeof(ColorTable) + 255 * sizeof(ColorSpec));
    reinterpret_cast<ColorTable*>(table.data())->ctSize = 255;
    row.rec.colorTable = reinterpret_cast<ColorTable*>(table.data());
    row.rec.inverseColorTable = inverse.data();
    for (auto _ : state) {
        // The span bounds are set again inside the loop, so the cost of SetSpanWords is part of
        // the measured rate.
        SetSpanWords(&row.rec, 4, kWidth - 4);
        routine(&row.rec, nullptr);
        benchmark::DoNotOptimize(row.bytes.data());
    }
    Rate(state);
}

void BM_ColorSlab32(benchmark::State& s) {
    Span(s, 32, ColorSlab, false);
}
void BM_AntiAlias8(benchmark::State& s) {
    Span(s, 8, AntiAliasSlab8, true);
}
void BM_AntiAlias16(benchmark::State& s) {
    Span(s, 16, AntiAliasSlab16BE555, true);
}
void BM_AntiAlias32(benchmark::State& s) {
    Span(s, 32, AntiAliasSlab32ARGB, true);
}

// Builds the transfer record shared by the mode span and word cache benchmarks. All three matrices
// are identities in 16.16 (0x10000 is 1.0), and every component has the full range up to 0xFFFF.
TransferModeRecord Multiply() {
    TransferModeRecord r{};
    r.space = kVYPathSpaceRGB;
    for (auto* m : {&r.sourceMatrix, &r.deviceMatrix, &r.resultMatrix}) {
        for (int i = 0; i < 4; ++i)
            (*m)[i][i] = 0x10000;
    }
    for (auto& c : r.components) {
        c.mode = 11;
        c.sourceMax = c.deviceMax = c.clampMax = 0xFFFF;
    }
    GetTransferInformation(&r, nullptr, nullptr);
    return r;
}

void BM_ModeColorSlab32Multiply(benchmark::State& state) {
    Row row(32);
    const TransferModeRecord r = Multiply();
    // The span record keeps only a pointer to r, so r has to live until the loop is done.
    row.rec.transfer = &r;
    // The top byte is 0 here, unlike the 0xFF336699 of the plain spans. TransferWords passes this
    // same source word.
    row.rec.color = 0x00336699;
    // Gives the row varied destination pixels. Because 7 is odd, the byte pattern repeats only
    // after 256 bytes, so the row starts with 64 different 32-bit words; the first pixel is 0, 7,
    // 14, 21.
    for (size_t i = 0; i < row.bytes.size(); ++i)
        row.bytes[i] = static_cast<uint8_t>(i * 7);
    // Cleared once, before the timing, so what one row leaves in the cache is there for the next.
    // The pixels are not refilled either: each iteration works on the output of the one before.
    ClearTransferCache(&row.rec.transferCache);
    for (auto _ : state) {
        SetSpanWords(&row.rec, 4, kWidth - 4);
        ModeColorSlab(&row.rec, nullptr);
        benchmark::DoNotOptimize(row.bytes.data());
    }
    Rate(state);
}

// Times GradientSlab for one gradient type. The third argument of SetUpGradient depends on the
// type: 30 for linear, 900 for radial. The radial case is centred at x = 960, y = 0, as in cairo's
// radial pattern.
void Gradient(benchmark::State& state, int32_t type) {
    Row row(32);
    const std::vector<uint8_t> stops = Stops();
    SetUpGradient(&row.rec, type, type == kVYGradientLinear ? X2Fix(30) : X2Fix(900), kWidth / 2, 0,
                  stops.data(), stops.size());
    for (auto _ : state) {
        row.rec.gradientRow = -1;  // every row a new row
        SetSpanWords(&row.rec, 0, kWidth);
        GradientSlab(&row.rec, nullptr);
        benchmark::DoNotOptimize(row.bytes.data());
    }
    Rate(state);
}
void BM_GradientLinear32(benchmark::State& s) {
    Gradient(s, kVYGradientLinear);
}
void BM_GradientRadial32(benchmark::State& s) {
    Gradient(s, kVYGradientRadial);
}

// cairo filling the 1920 x 1 rectangle with the same paint.
void Cairo(benchmark::State& state, int kind) {
    // kind 0 is the solid fill, 1 the linear gradient and any other value the radial one. Surface,
    // context and pattern are made before the loop, so only building and filling the rectangle is
    // timed.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, 1);
    cairo_t* cr = cairo_create(surface);
    cairo_pattern_t* pattern = nullptr;
    if (kind == 0) {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 0.2, 0.4, 0.6, 1.0);
    } else {
        pattern = kind == 1 ? cairo_pattern_create_linear(0, 0, kWidth, 0)
                            : cairo_pattern_create_radial(kWidth / 2.0, 0, 0, kWidth / 2.0, 0, 900);
        cairo_pattern_add_color_stop_rgb(pattern, 0, 1, 0, 0);
        cairo_pattern_add_color_stop_rgb(pattern, 0.4, 0.125, 0.875, 0.25);
        cairo_pattern_add_color_stop_rgb(pattern, 1, 0, 0.1875, 1);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source(cr, pattern);
    }
    for (auto _ : state) {
        // cairo_fill clears the current path, so the rectangle must be added again each time;
        // otherwise every fill after the first would draw nothing.
        cairo_rectangle(cr, 0, 0, kWidth, 1);
        cairo_fill(cr);
    }
    cairo_surface_flush(surface);
    // The context holds its own reference to the pattern through cairo_set_source, so this drops
    // only ours. The solid fill never creates a pattern.
    if (pattern != nullptr) cairo_pattern_destroy(pattern);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    Rate(state);
}
void BM_CairoSolidFill(benchmark::State& s) {
    Cairo(s, 0);
}
void BM_CairoLinearFill(benchmark::State& s) {
    Cairo(s, 1);
}
void BM_CairoRadialFill(benchmark::State& s) {
    Cairo(s, 2);
}

// Times single calls of CalculateTransferModeWord. With hit set, the destination words run 1, 2,
// 3, 0 and repeat, so only the first four are new to the cleared cache. Otherwise a linear
// congruential sequence modulo 2^32 supplies them: its increment is odd and 1664525 - 1 is
// divisible by 4, so no word returns before all 2^32 have been used.
void TransferWords(benchmark::State& state, bool hit) {
    const TransferModeRecord r = Multiply();
    TransferCache cache;
    ClearTransferCache(&cache);
    uint32_t word = 0x12345678;
    for (auto _ : state) {
        // A hit repeats one of 4 words; a miss takes a new destination word each call.
        word = hit ? (word + 1) & 3 : word * 1664525u + 1013904223u;
        benchmark::DoNotOptimize(CalculateTransferModeWord(word, 0x00336699, &r, 32, &cache));
    }
    // The iterations are scaled by 1e-9, turned into a rate and then inverted, which leaves
    // nanoseconds per call. For example, 100 million calls in one second give 0.1, inverted to 10
    // ns.
    state.counters["ns/word"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-9,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_TransferCacheHit(benchmark::State& s) {
    TransferWords(s, true);
}
void BM_TransferCacheMiss(benchmark::State& s) {
    TransferWords(s, false);
}

// Whole paths on a 1920 x 1080 32-bit frame, cairo drawing the same geometry in the same run (quadratics
// as their equal cubics). Mpixel/s counts the frame's pixels per drawing; paths/s the DrawPath calls (for
// the circles, the circles).
constexpr int kFrameW = 1920, kFrameH = 1080;

// A point in frame pixels. off marks a quadratic control point that the curve does not pass
// through.
struct Pt {
    double x, y;
    bool off = false;
};
using Contours = std::vector<std::vector<Pt>>;

// Serializes contours into the big-endian path format: a contour count, then for each contour a
// point count, one flag bit per point in whole 32-bit words, and 8 bytes per point. The five-point
// star takes 4 + 4 + 4 + 40 = 52 bytes.
std::vector<uint8_t> MakePath(const Contours& contours) {
    std::vector<uint8_t> out(4);
    StoreBE32(out.data(), static_cast<uint32_t>(contours.size()));
    for (const auto& c : contours) {
        // at is an offset rather than a pointer because the resize may move the buffer. The word
        // count rounds up: 8 points need 1 flag word, 200 points need 7.
        const size_t at = out.size(), words = (c.size() + 31) / 32;
        out.resize(at + 4 + 4 * words + 8 * c.size());
        StoreBE32(out.data() + at, static_cast<uint32_t>(c.size()));
        for (size_t i = 0; i < c.size(); ++i) {
            if (c[i].off) {
                uint8_t* w = out.data() + at + 4 + 4 * (i / 32);
                // Flags run from the top bit down, point 0 being 0x80000000. resize zeroed the
                // words, so on-curve points need no write; eight off-curve points give 0xFF000000.
                StoreBE32(w, LoadBE32(w) | (0x80000000u >> (i % 32)));
            }
            uint8_t* q = out.data() + at + 4 + 4 * words + 8 * i;
            // Coordinates are stored as 16.16, so 1.5 becomes 0x00018000. The value must lie
            // within -32768 to just under 32768 to fit the signed 32-bit field.
            StoreBE32(q, static_cast<uint32_t>(static_cast<int32_t>(std::lround(c[i].x * 65536))));
            StoreBE32(q + 4, static_cast<uint32_t>(static_cast<int32_t>(std::lround(c[i].y * 65536))));
        }
    }
    return out;
}

// Each step turns 4 * pi / 5, or 144 degrees, so the outline joins every second corner and crosses
// itself. The middle is wound twice, and the winding rule fills it. The first point is the top
// one, at (960, 10).
Contours Star() {
    std::vector<Pt> c;
    for (int i = 0; i < 5; ++i) {
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        c.push_back({kFrameW / 2.0 + 530 * std::cos(a), kFrameH / 2.0 + 530 * std::sin(a)});
    }
    return {c};
}

// Circles of eight off-curve points (the on-curve points implied between them).
Contours Circles() {
    // The fixed seed makes every call return the same circles, so the renderer, cairo and the
    // codec all draw the same geometry.
    std::mt19937 rng(2385);
    std::uniform_real_distribution<double> x(20, kFrameW - 20), y(20, kFrameH - 20);
    Contours cs;
    for (int k = 0; k < 1000; ++k) {
        // Dividing by cos(pi / 8) puts the control points at about 12.99, so that the implied
        // midpoints fall exactly 12 from the centre. Centres keep at least 20 from the frame's
        // edges, so no circle is clipped.
        const double cx = x(rng), cy = y(rng), r = 12 / std::cos(M_PI / 8);
        std::vector<Pt> c;
        for (int i = 0; i < 8; ++i)
            c.push_back({cx + r * std::cos(i * M_PI / 4), cy + r * std::sin(i * M_PI / 4), true});
        cs.push_back(c);
    }
    return cs;
}

// A random walk of 10000 segments from the frame's centre, the same on every call. Clamping to 5
// pixels inside the edges leaves room for half of the 3-pixel pen.
Contours Polyline() {
    std::mt19937 rng(2386);
    std::uniform_real_distribution<double> step(-40, 40);
    std::vector<Pt> c = {{kFrameW / 2.0, kFrameH / 2.0}};
    for (int i = 0; i < 10000; ++i) {
        // p refers into c, and push_back may move the elements. That is fine here because the new
        // point is fully computed from p before push_back runs, and p is not read afterwards.
        const Pt& p = c.back();
        c.push_back({std::clamp(p.x + step(rng), 5.0, kFrameW - 5.0),
                     std::clamp(p.y + step(rng), 5.0, kFrameH - 5.0)});
    }
    return {c};
}

// Owns all the buffers of one DrawPath benchmark together with the record that points into them.
// rec holds addresses of path, work, pixels and bounds, so a copied Scene would still draw through
// the original's storage.
struct Scene {
    std::vector<uint8_t> path, work, pixels;
    // The order is top, left, bottom, right, so the height comes before the width.
    Rect bounds{0, 0, kFrameH, kFrameW};
    std::vector<uint8_t> stops = Stops();
    PathDrawRecord rec{};
    Scene(const Contours& c, int32_t fillType)
        : path(MakePath(c)), pixels(static_cast<size_t>(kFrameW) * kFrameH * 4) {
        // The capacity depends on both the path and the fill type, so rec.fillType must be the
        // value used here. The same n then sizes the work buffer and initializes it, which has to
        // happen before the first DrawPath.
        const uint32_t n = PathDrawCapacity(path.data(), path.size(), fillType);
        work.resize(PathWorkBufferBytes(n));
        InitPathWorkBuffer(work.data(), n);
        rec.workBuffer = work.data();
        rec.path = path.data();
        rec.pathBytes = path.size();
        rec.fillType = fillType;
        rec.color = 0xFF336699;
        // 3.0 in 16.16, matching cairo's line width of 3 in Theirs.
        rec.penWidth = 3 << 16;
        rec.miterLimit = 1 << 16;
        rec.joinKind = 1;
        rec.baseAddress = pixels.data();
        rec.bounds = &bounds;
        rec.rowBytes = kFrameW * 4;
        rec.pixelSize = 32;
        rec.antiAliasFormat = 32;
    }
};

// One iteration counts the whole frame of 2,073,600 pixels, however little of it the shape covers.
// At 500 drawings per second that is 1036.8 Mpixel/s, and with paths = 1000 it is 500,000 paths/s.
void Report(benchmark::State& state, int paths) {
    state.counters["Mpixel/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kFrameW * kFrameH / 1e6, benchmark::Counter::kIsRate);
    state.counters["paths/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * paths, benchmark::Counter::kIsRate);
}

// Times DrawPath alone: the path is serialized and the work buffer set up once, before the loop.
// The frame is not cleared between drawings, so each one lands on the result of the last.
void Ours(benchmark::State& state, const Contours& c, int32_t fillType, bool aa, bool gradient, int paths) {
    Scene s(c, fillType);
    s.rec.antiAlias = aa;
    if (gradient) {
        s.rec.gradientStops = s.stops.data();
        s.rec.gradientStopBytes = s.stops.size();
        s.rec.angleOrRadius = 30 << 16;
    }
    for (auto _ : state) {
        DrawPath(&s.rec);
        benchmark::DoNotOptimize(s.pixels.data());
    }
    Report(state, paths);
}

// Draws the same contours with cairo. Filling or stroking clears cairo's current path, so every
// iteration builds it again and that cost is timed. Only the first point of a contour is tested,
// so contours must be non-empty and either all on-curve or all off-curve.
void Theirs(benchmark::State& state, const Contours& cs, bool stroke, bool aa, bool gradient, int paths) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kFrameW, kFrameH);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, aa ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_pattern_t* pattern = nullptr;
    if (gradient) {
        pattern = cairo_pattern_create_linear(0, 0, kFrameW, kFrameH * 0.577);
        cairo_pattern_add_color_stop_rgb(pattern, 0, 1, 0, 0);
        cairo_pattern_add_color_stop_rgb(pattern, 0.4, 0.125, 0.875, 0.25);
        cairo_pattern_add_color_stop_rgb(pattern, 1, 0, 0.1875, 1);
        cairo_set_source(cr, pattern);
    } else {
        cairo_set_source_rgba(cr, 0.2, 0.4, 0.6, 1.0);
    }
    cairo_set_line_width(cr, 3);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    for (auto _ : state) {
        for (const auto& c : cs) {
            if (!c[0].off) {
                cairo_move_to(cr, c[0].x, c[0].y);
                for (size_t i = 1; i < c.size(); ++i)
                    cairo_line_to(cr, c[i].x, c[i].y);
            } else {
                // All off-curve: quadratics between the implied midpoints.
                const size_t n = c.size();
                // Midpoint between control points i and i + 1, wrapping at the end. mid(n - 1)
                // lies between the last and the first point, so it is both the start of the
                // outline and the end of its last curve.
                auto mid = [&](size_t i) {
                    return Pt{(c[i % n].x + c[(i + 1) % n].x) / 2, (c[i % n].y + c[(i + 1) % n].y) / 2};
                };
                Pt a = mid(n - 1);
                cairo_move_to(cr, a.x, a.y);
                for (size_t i = 0; i < n; ++i) {
                    const Pt b = mid(i);
                    // Raises the quadratic to a cubic: each cubic control point lies two thirds of
                    // the way from its end point to the quadratic's control point. On one axis,
                    // ends 0 and 6 with control 3 give 2 and 4.
                    cairo_curve_to(cr, a.x + 2.0 / 3 * (c[i].x - a.x), a.y + 2.0 / 3 * (c[i].y - a.y),
                                   b.x + 2.0 / 3 * (c[i].x - b.x), b.y + 2.0 / 3 * (c[i].y - b.y), b.x, b.y);
                    a = b;
                }
            }
            // Strokes stay open, to match the kVYPathFrameOpen that BM_PolylineStroke passes to
            // the renderer.
            if (!stroke) cairo_close_path(cr);
        }
        if (stroke) {
            cairo_stroke(cr);
        } else {
            cairo_fill(cr);
        }
    }
    cairo_surface_flush(surface);
    if (pattern != nullptr) cairo_pattern_destroy(pattern);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    Report(state, paths);
}

void BM_StarFill(benchmark::State& s) {
    Ours(s, Star(), kVYPathFillWinding, false, false, 1);
}
void BM_CairoStarFillNoAA(benchmark::State& s) {
    Theirs(s, Star(), false, false, false, 1);
}
void BM_StarFillAA(benchmark::State& s) {
    Ours(s, Star(), kVYPathFillWinding, true, false, 1);
}
void BM_CairoStarFillAA(benchmark::State& s) {
    Theirs(s, Star(), false, true, false, 1);
}
void BM_CirclesAA(benchmark::State& s) {
    Ours(s, Circles(), kVYPathFillWinding, true, false, 1000);
}
void BM_CairoCirclesAA(benchmark::State& s) {
    Theirs(s, Circles(), false, true, false, 1000);
}
void BM_PolylineStroke(benchmark::State& s) {
    Ours(s, Polyline(), kVYPathFrameOpen, true, false, 1);
}
void BM_CairoPolylineStroke(benchmark::State& s) {
    Theirs(s, Polyline(), true, true, false, 1);
}
void BM_StarGradient(benchmark::State& s) {
    Ours(s, Star(), kVYPathFillWinding, true, true, 1);
}
void BM_CairoStarGradient(benchmark::State& s) {
    Theirs(s, Star(), false, true, true, 1);
}

// The codec's BeginBand and DrawBand of a stream holding the same path ('argb', 'anti', 'fill', 'path',
// 'zero'), called on the component directly with one band record kept from frame to frame, as the image
// codec base keeps its frame records.
struct CodecScene {
    ComponentInstance ci = nullptr;
    std::vector<uint8_t> stream, pixels;
    ImageDescriptionHandle desc = nullptr;
    CodecDecompressParams p{};
    CodecCapabilities caps{};
    CurveBandRecord record{};
    BaseCodecBandRecord band{};
    CodecScene(const Contours& c, bool aa) : pixels(static_cast<size_t>(kFrameW) * kFrameH * 4) {
        if (VistrelInitialize() != kErrNone ||
            OpenADefaultComponent(kImageDecompressorComponentType, kVYPathCodecSubType, &ci) != kErrNone)
            std::abort();
        // Appends one atom: a big-endian size that includes the 8-byte header, the four-character
        // type, then the data. A type starting with 'z' gets size 0 instead, which marks the end.
        // The star's path atom has size 8 + 52 = 60.
        auto atom = [&](const char* type, const std::vector<uint8_t>& data) {
            const size_t at = stream.size();
            stream.resize(at + 8 + data.size());
            StoreBE32(stream.data() + at, type[0] == 'z' ? 0 : static_cast<uint32_t>(8 + data.size()));
            std::memcpy(stream.data() + at + 4, type, 4);
            if (!data.empty()) std::memcpy(stream.data() + at + 8, data.data(), data.size());
        };
        // Four 16-bit components, each an 8-bit value doubled (0x33 becomes 0x3333), which gives
        // the same colour as 0xFF336699 in Scene.
        atom("argb", {0xFF, 0xFF, 0x33, 0x33, 0x66, 0x66, 0x99, 0x99});
        atom("anti", {0, 0, 0, static_cast<uint8_t>(aa ? 1 : 0)});
        atom("fill", {0, 0, 0, 4});
        atom("path", MakePath(c));
        atom("zero", {});
        ImageDescriptionFields f{};
        f.cType = kVYPathCodecSubType;
        f.width = kFrameW;
        f.height = kFrameH;
        f.depth = 32;
        f.dataSize = static_cast<int32_t>(stream.size());
        NewImageDescription(f, &desc);
        p.imageDescription = desc;
        // Taken only after the last atom is appended, because growing the vector can move the
        // stream and leave this pointer dangling.
        p.data = reinterpret_cast<Ptr>(stream.data());
        p.bufferSize = static_cast<int32_t>(stream.size());
        p.capabilities = &caps;
        p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        p.dstPixMap.rowBytes = kFrameW * 4;
        p.dstPixMap.bounds = Rect{0, 0, kFrameH, kFrameW};
        p.dstPixMap.pixelSize = 32;
        p.dstPixMap.pixelFormat = k32ARGBPixelFormat;
        p.dstRect = p.dstPixMap.bounds;
        band.frameStorage = &record;
        // Preflight runs once, after p is complete; the timed loop then repeats only BeginBand and
        // DrawBand with the same p.
        ImageCodecPreflight(ci, &p);
    }
    ~CodecScene() {
        DisposeHandle(reinterpret_cast<Handle>(desc));
        CloseComponent(ci);
    }
};

void Codec(benchmark::State& state, const Contours& c, bool aa, int paths) {
    CodecScene s(c, aa);
    for (auto _ : state) {
        // Each frame starts from the beginning of the stream again, whatever the previous frame
        // left in the band record.
        s.band.codecData = s.p.data;
        if (ImageCodecBeginBand(s.ci, &s.p, &s.band, 0) != kErrNone) std::abort();
        ImageCodecDrawBand(s.ci, &s.band);
        benchmark::DoNotOptimize(s.pixels.data());
    }
    Report(state, paths);
}

void BM_CodecStarFillAA(benchmark::State& s) {
    Codec(s, Star(), true, 1);
}
void BM_CodecStarFill(benchmark::State& s) {
    Codec(s, Star(), false, 1);
}
void BM_CodecCirclesAA(benchmark::State& s) {
    Codec(s, Circles(), true, 1000);
}

// The path tweens' calls on a path of 100 quadratic segments (an on-curve point, then a control point,
// around a wavy circle), through the component manager: ns per call.
void Measuring(benchmark::State& state, bool toPoint) {
    ComponentInstance ci = nullptr;
    if (VistrelInitialize() != kErrNone ||
        OpenADefaultComponent(kImageDecompressorComponentType, kVYPathCodecSubType, &ci) != kErrNone)
        std::abort();
    Contours cs(1);
    for (int i = 0; i < 200; ++i) {
        // Even points are on-curve at radius 300. Odd ones are control points whose radius varies
        // by up to 40 either way, which makes the outline wavy.
        const double a = i * M_PI / 100, r = 300 + (i % 2 ? 40 : 0) * std::sin(i * 0.7);
        cs[0].push_back({960 + r * std::cos(a), 540 + r * std::sin(a), i % 2 == 1});
    }
    const std::vector<uint8_t> bytes = MakePath(cs);
    // The curve calls receive the path as a bare Ptr with no byte count, so the bytes are copied
    // into a block from NewPtr, released after the loop.
    Ptr path = NewPtr(static_cast<Size>(bytes.size()));
    std::memcpy(path, bytes.data(), bytes.size());
    wide length{};
    CurveGetLength(ci, path, 0, &length);
    Fixed at = 0;
    // Moves the query along the whole path instead of measuring a single spot. If length.lo were
    // 97000, the step would be 1000 and the distances would run 0, 1000, up to 97000 and then
    // restart at 0. Only the low word is used, so the length has to fit a Fixed.
    const Fixed step = static_cast<Fixed>(length.lo / 97);
    for (auto _ : state) {
        if (toPoint) {
            FixedPoint point{}, tangent{};
            CurveLengthToPoint(ci, path, 0, at, &point, &tangent);
            at = at + step > static_cast<Fixed>(length.lo) ? 0 : at + step;
            benchmark::DoNotOptimize(point);
        } else {
            CurveGetLength(ci, path, 0, &length);
            benchmark::DoNotOptimize(length);
        }
    }
    DisposePtr(path);
    CloseComponent(ci);
}

void BM_CurveGetLength100(benchmark::State& s) {
    Measuring(s, false);
}
void BM_CurveLengthToPoint100(benchmark::State& s) {
    Measuring(s, true);
}

}  // namespace

// Benchmarks run in the order they are registered, so each cairo case stands next to the routine
// it is compared with. A new BM_ function has to be registered here to run at all.
BENCHMARK(BM_ColorSlab32);
BENCHMARK(BM_CairoSolidFill);
BENCHMARK(BM_AntiAlias8);
BENCHMARK(BM_AntiAlias16);
BENCHMARK(BM_AntiAlias32);
BENCHMARK(BM_ModeColorSlab32Multiply);
BENCHMARK(BM_GradientLinear32);
BENCHMARK(BM_CairoLinearFill);
BENCHMARK(BM_GradientRadial32);
BENCHMARK(BM_CairoRadialFill);
BENCHMARK(BM_TransferCacheHit);
BENCHMARK(BM_TransferCacheMiss);
BENCHMARK(BM_StarFill);
BENCHMARK(BM_CairoStarFillNoAA);
BENCHMARK(BM_StarFillAA);
BENCHMARK(BM_CairoStarFillAA);
BENCHMARK(BM_CirclesAA);
BENCHMARK(BM_CairoCirclesAA);
BENCHMARK(BM_PolylineStroke);
BENCHMARK(BM_CairoPolylineStroke);
BENCHMARK(BM_StarGradient);
BENCHMARK(BM_CairoStarGradient);
BENCHMARK(BM_CodecStarFill);
BENCHMARK(BM_CodecStarFillAA);
BENCHMARK(BM_CodecCirclesAA);
BENCHMARK(BM_CurveGetLength100);
BENCHMARK(BM_CurveLengthToPoint100);
