// Character edges beside cairo 1.16 and FreeType, one run each, on a 640 x 480 32-bit stage at
// quality high (factor 4):
// (a) 200 closed outlines (3-6 sides, half of them curved, about 40 pixels across) stroked 3
//     pixels wide with round joins and caps: the stroker's edges painted by the rasterizer, beside
//     cairo_stroke with round joins and caps of the same paths. Goal: at least 1.0x.
// (b) 2,000 glyphs of DejaVu Sans (objects.swf's DefineFont2, converted by fontTools) at 12 and 24
//     pixels in DefineText records (one a row of pens), placed on a display list without a
//     background colour: the first draw builds every text's edges (after FreeCache), a redraw of
//     the whole view paints the edges the texts kept, both blended over the bits. Beside FreeType
//     loading and rendering the same glyphs unhinted and blending them at the same pen positions.
//     Goals:
//     redraw at least 1.0x, first draw at least 0.5x.
// Counters: ms a frame and the ratio for (a); us a glyph and ms a frame of each draw and their
// ratios for (b).
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "bench/flash/display/thread_clock.h"
#include "flash/bits/bit_buffer.h"
#include "flash/display/character_parser.h"
#include "flash/display/display_list.h"
#include "flash/raster/stroker.h"
#include "flash/swf/script_player.h"

namespace {

using namespace flash;
using Clock = flash_bench::ThreadClock;
using flash_bench::Seconds;

constexpr int W = 640, H = 480, F = 4, kOutlines = 200, kFrames = 20, kGlyphs = 2000, kGlyphFrames = 5;

struct Seg {
    SPOINT to, control;
    bool curve;
};
struct Outline {
    SPOINT start;
    std::vector<Seg> segs;
};

std::vector<Outline> Outlines() {
    std::mt19937 rng(289);
    std::uniform_int_distribution<int> X(30 * F, (W - 30) * F), Y(30 * F, (H - 30) * F), sides(3, 6);
    std::uniform_real_distribution<double> jitter(0.5, 1.0), bend(-0.3, 0.3);
    std::vector<Outline> out;
    for (int i = 0; i < kOutlines; ++i) {
        const int cx = X(rng), cy = Y(rng), n = sides(rng), r = 20 * F;
        std::vector<SPOINT> p;
        for (int k = 0; k < n; ++k) {
            const double th = 2 * M_PI * k / n, rr = r * jitter(rng);
            p.push_back(SPOINT{cx + static_cast<int32_t>(rr * std::cos(th)), cy + static_cast<int32_t>(rr * std::sin(th))});
        }
        Outline o{p[0], {}};
        for (int k = 0; k < n; ++k) {
            const SPOINT a = p[k], b = p[(k + 1) % n];
            const double s = bend(rng);
            const SPOINT c{static_cast<int32_t>((a.x + b.x) / 2.0 - s * (b.y - a.y)),
                           static_cast<int32_t>((a.y + b.y) / 2.0 + s * (b.x - a.x))};
            o.segs.push_back(Seg{b, c, i % 2 == 1});
        }
        out.push_back(o);
    }
    return out;
}

void BM_StrokesBesideCairo(benchmark::State& state) {
    const std::vector<Outline> outlines = Outlines();
    CBitBuffer bits;
    if (!bits.CreateBits(32, nullptr, W, H)) {
        state.SkipWithError("no bits");
        return;
    }
    ChunkAllocBase pool;
    pool.Init(sizeof(REdge), 600, 1, 0x53544B42);
    CRaster raster;
    RColor color;
    std::memset(static_cast<void*>(&color), 0, sizeof color);
    cairo_surface_t* cs = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t* cr = cairo_create(cs);
    double ours = 0, theirs = 0;
    // The raster paints into locked bits only (unlocked ones have no pixels to write).
    bits.LockBits();
    for (int y = 0; y < H; ++y) std::memset(bits.bits + static_cast<size_t>(bits.rowBytes) * y, 0, W * 4u);
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            const auto t0 = Clock::now();
            raster.Attach(&bits, nullptr, F);
            raster.getBackground = 0;
            raster.BeginPaint();
            color.SetUp(&raster);
            SetSolidColor(&color, SRGB{0xFF201008u});
            REdge* list = nullptr;
            SStroker s(&pool, &list);
            s.minWidth = F;
            for (const Outline& o : outlines) {
                s.BeginStroke(3 * F, &color);
                SPOINT at = o.start;
                for (const Seg& g : o.segs) {
                    CURVE c;
                    if (g.curve) CurveSet(&at, &g.control, &g.to, &c);
                    else CurveSetLine(&at, &g.to, &c);
                    s.AddStrokeCurve(&c);
                    at = g.to;
                }
                s.EndStroke();
            }
            raster.AddEdges(list, &color, nullptr);
            raster.PaintBits();
            while (REdge* e = list) {
                list = e->next;
                pool.Free(e);
            }
            color.FreeCache();
            const auto t1 = Clock::now();
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_rgba(cr, 1, 1, 1, 1);
            cairo_paint(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
            cairo_set_source_rgb(cr, 0.03, 0.06, 0.12);
            cairo_set_line_width(cr, 3);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            for (const Outline& o : outlines) {
                cairo_new_path(cr);
                cairo_move_to(cr, o.start.x / double(F), o.start.y / double(F));
                SPOINT at = o.start;
                for (const Seg& g : o.segs) {
                    if (g.curve) {
                        const double x0 = at.x / double(F), y0 = at.y / double(F), x1 = g.control.x / double(F);
                        const double y1 = g.control.y / double(F), x2 = g.to.x / double(F), y2 = g.to.y / double(F);
                        cairo_curve_to(cr, x0 + 2.0 / 3 * (x1 - x0), y0 + 2.0 / 3 * (y1 - y0), x2 + 2.0 / 3 * (x1 - x2),
                                       y2 + 2.0 / 3 * (y1 - y2), x2, y2);
                    } else {
                        cairo_line_to(cr, g.to.x / double(F), g.to.y / double(F));
                    }
                    at = g.to;
                }
                cairo_close_path(cr);
                cairo_stroke(cr);
            }
            cairo_surface_flush(cs);
            const auto t2 = Clock::now();
            ours += Seconds(t1 - t0);
            theirs += Seconds(t2 - t1);
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(cs);
    // What the strokes covered (a check that the frames were painted).
    long painted = 0;
    for (int y = 0; y < H; ++y) {
        const uint8_t* row = bits.bits + static_cast<size_t>(bits.rowBytes) * y;
        for (int x = 0; x < W * 4; x += 4) painted += row[x] | row[x + 1] | row[x + 2] | row[x + 3] ? 1 : 0;
    }
    bits.UnlockBits();
    state.counters["painted_pixels"] = static_cast<double>(painted);
    state.counters["ours_ms_frame"] = ours * 1000 / kFrames;
    state.counters["cairo_ms_frame"] = theirs * 1000 / kFrames;
    state.counters["ratio"] = theirs / ours;
}

std::vector<uint8_t> ReadFile(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void BM_GlyphsBesideFreeType(benchmark::State& state) {
    const int pixels = static_cast<int>(state.range(0));
    InstallCharacterBuilders();
    std::vector<uint8_t> bytes = ReadFile(VISTREL_TEST_DATA "/flash/shapes/objects.swf");
    HeadlessPlayer player;
    DisplayList display(&player);
    ScriptPlayer* movie = player.Level0();
    movie->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
    movie->SetDataComplete(1);
    movie->DrawFrame(0, 0);
    SCharacter* font = movie->FindCharacter(10);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (!font || FT_Init_FreeType(&library) != 0 ||
        FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face) != 0) {
        state.SkipWithError("no font");
        return;
    }
    CBitBuffer bits;
    bits.CreateBits(32, nullptr, W, H);
    display.SetTheBits(&bits);
    const SRECT frame{0, W * 20, 0, H * 20}, view{0, W, 0, H};
    display.SetCamera(frame, view, 2, 2, 0);
    // No background colour: the glyphs are blended over the bits, as FreeType's over its canvas.
    display.SetBackgroundColor(SRGB{0}, 1);
    static const char kChars[] = "Vistrel";
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
    // Pen positions: rows of glyphs, advancing by FreeType's advance (the same for both).
    struct Pen {
        int glyph;
        int x, y;  // pixels
    };
    std::vector<Pen> pens;
    int x = 4, y = pixels + 4;
    for (int i = 0; i < kGlyphs; ++i) {
        const int g = i % 7;
        FT_Load_Char(face, static_cast<FT_ULong>(kChars[g]), FT_LOAD_NO_HINTING);
        const int adv = static_cast<int>(face->glyph->advance.x >> 6);
        if (x + adv + 4 > W) {
            x = 4;
            y += pixels + 2;
            if (y > H - 4) y = pixels + 4;
        }
        pens.push_back({g, x, y});
        x += adv;
    }
    // One DefineText a row of pens: a record with font 10, black, the row's start and the height,
    // then the row's glyphs (8-bit indexes, 16-bit advances in twips).
    struct Row {
        std::vector<uint8_t> bytes;
        SCharacter ch;
    };
    std::vector<std::unique_ptr<Row>> rows;
    for (size_t i = 0; i < pens.size();) {
        size_t j = i + 1;
        while (j < pens.size() && j - i < 255 && pens[j].y == pens[i].y && pens[j].x > pens[j - 1].x) ++j;
        auto row = std::make_unique<Row>();
        std::vector<uint8_t>& b = row->bytes;
        const auto word = [&](int v) {
            b.push_back(static_cast<uint8_t>(v & 0xFF));
            b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        };
        b.push_back(0);     // the identity matrix
        b.push_back(8);     // glyph bits
        b.push_back(16);    // advance bits
        b.push_back(0x8F);  // font, colour, x, y
        word(10);
        b.insert(b.end(), {0, 0, 0});
        word(pens[i].x * 20);
        word(pens[i].y * 20);
        word(pixels * 20);
        b.push_back(static_cast<uint8_t>(j - i));
        for (size_t k = i; k < j; ++k) {
            const int advance = (k + 1 < j ? pens[k + 1].x - pens[k].x : pixels) * 20;
            b.push_back(static_cast<uint8_t>(pens[k].glyph));
            b.push_back(static_cast<uint8_t>((advance >> 8) & 0xFF));  // bits are read from the top
            b.push_back(static_cast<uint8_t>(advance & 0xFF));
        }
        b.push_back(0);
        row->ch.type = kVYCharKindText;
        row->ch.tagCode = 11;
        row->ch.player = movie;
        row->ch.data = b.data();
        row->ch.dataEnd = b.data() + b.size();
        const int x1 = pens[j - 1].x + 2 * pixels;
        row->ch.bounds = SRECT{pens[i].x * 20 - 400, x1 * 20, (pens[i].y - 2 * pixels) * 20, (pens[i].y + pixels) * 20};
        FlashPlaceInfo place;
        place.depth = static_cast<int32_t>(rows.size()) + 1;
        place.flags = kVYPlaceCharacter | kVYPlaceMatrix;
        place.characterEntry = &row->ch;
        place.characterType = kVYCharKindText;
        display.PlaceObject(&player.displayRoot, place);
        rows.push_back(std::move(row));
        i = j;
    }
    std::vector<uint32_t> canvas(static_cast<size_t>(W) * H);
    double first = 0, redraw = 0, theirs = 0;
    for (auto _ : state) {
        for (int f = 0; f < kGlyphFrames; ++f) {
            // A first draw builds every row's edges; a redraw paints what the rows kept.
            display.FreeCache();
            const SRECT all{0, W * F, 0, H * F};
            display.InvalidateRect(&all);
            const auto t0 = Clock::now();
            display.Update();
            const auto t1 = Clock::now();
            display.InvalidateRect(&all);
            display.Update();
            const auto t2 = Clock::now();
            for (const Pen& p : pens) {
                FT_Load_Char(face, static_cast<FT_ULong>(kChars[p.glyph]), FT_LOAD_NO_HINTING | FT_LOAD_RENDER);
                const FT_Bitmap& b = face->glyph->bitmap;
                const int left = p.x + face->glyph->bitmap_left, top = p.y - face->glyph->bitmap_top;
                for (unsigned r = 0; r < b.rows; ++r) {
                    const int yy = top + static_cast<int>(r);
                    if (yy < 0 || yy >= H) continue;
                    for (unsigned c = 0; c < b.width; ++c) {
                        const int xx = left + static_cast<int>(c);
                        if (xx < 0 || xx >= W) continue;
                        const uint32_t a = b.buffer[r * b.pitch + c];
                        uint32_t& d = canvas[static_cast<size_t>(yy) * W + xx];
                        const uint32_t keep = 255 - a;
                        d = ((((d >> 16) & 255) * keep / 255) << 16) | ((((d >> 8) & 255) * keep / 255) << 8) |
                            ((d & 255) * keep / 255) | 0xFF000000u;
                    }
                }
            }
            const auto t3 = Clock::now();
            first += Seconds(t1 - t0);
            redraw += Seconds(t2 - t1);
            theirs += Seconds(t3 - t2);
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    state.counters["first_us_glyph"] = first * 1e6 / (kGlyphs * kGlyphFrames);
    state.counters["redraw_us_glyph"] = redraw * 1e6 / (kGlyphs * kGlyphFrames);
    state.counters["freetype_us_glyph"] = theirs * 1e6 / (kGlyphs * kGlyphFrames);
    state.counters["first_ms_frame"] = first * 1000 / kGlyphFrames;
    state.counters["redraw_ms_frame"] = redraw * 1000 / kGlyphFrames;
    state.counters["first_ratio"] = theirs / first;
    state.counters["redraw_ratio"] = theirs / redraw;
}

}  // namespace

BENCHMARK(BM_StrokesBesideCairo)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlyphsBesideFreeType)->Arg(12)->Arg(24)->Iterations(1)->Unit(benchmark::kMillisecond);
