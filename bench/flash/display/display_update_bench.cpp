// The display list beside cairo 1.16, one run: 500 paths characters (closed shapes of 3-6 sides,
// half of them curved, about 40 pixels across, a third translucent) on a 640 x 480 32-bit stage at
// quality high (factor 4), 5% of them moved each frame. Ours: CalcUpdate and Update repaint the
// dirty rectangles; cairo keeps no display list and redraws the whole scene each frame (default
// anti-aliasing). Then a whole-view redraw (a camera change) beside cairo's frame, and 10,000
// HitTest calls beside cairo_in_fill over the same paths in depth order (the last hit winning).
// Goals: frames at least 3x cairo's, the whole view at least 0.8x, hit tests at least 2x.
// Counters: frames a second of each, rectangles an update and the share of the stage they cover
// (before their decomposition), hit tests a second, the ratios.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/flash/display/thread_clock.h"
#include "flash/bits/bit_buffer.h"
#include "flash/display/display_list.h"
#include "flash/display/paths_characters.h"
#include "flash/swf/script_player.h"

namespace {

using namespace flash;
using Clock = flash_bench::ThreadClock;
using flash_bench::Seconds;

// Builds one random scene in two forms, text for the display list's characters and segments for
// cairo, from the same numbers. A shape's tx and ty are the shared state: moves update them and
// pass them to MoveObject, and cairo reads them when it draws or tests hits. The moving frames
// come first, then the whole-view redraws, then the hit tests, so the later two work on the scene
// the moves left behind. Shape coordinates are in twentieths of a pixel, dirty rectangles in
// quarters of a pixel.
constexpr int W = 640, H = 480, kShapes = 500, kFrames = 60, kHits = 10000;

// Positions are relative to the shape's own origin. The control point is filled in for straight
// sides too, but Path reads it for curves alone.
struct Seg {
    double x0, y0, cx, cy, x1, y1;
    bool curve;
};

// The character's data pointer leads into text, so text must not change or move once the character
// is set up. obj is what PlaceObject returned and is not freed here.
struct Shape {
    std::vector<Seg> segs;
    double r, g, b, a;
    std::string text;
    std::unique_ptr<SCharacter> ch;
    SObject* obj = nullptr;
    int tx = 0, ty = 0;
};

// Needs at least one segment, since the first one supplies the starting point. The offset is added
// before the division by 20 that turns coordinates into pixels.
void Path(cairo_t* cr, const Shape& s, double dx, double dy) {
    cairo_new_path(cr);
    cairo_move_to(cr, (s.segs[0].x0 + dx) / 20, (s.segs[0].y0 + dy) / 20);
    for (const Seg& g : s.segs) {
        const double x1 = (g.x1 + dx) / 20, y1 = (g.y1 + dy) / 20;
        if (g.curve) {
            double x0, y0;
            // The start of the curve is read back from cairo and is therefore in pixels already.
            cairo_get_current_point(cr, &x0, &y0);
            const double cx = (g.cx + dx) / 20, cy = (g.cy + dy) / 20;
            // cairo has cubic curves only. The exact cubic for a quadratic has its controls two
            // thirds of the way from either end to the quadratic's control: ends 0 and 60 with
            // control 30 give 20 and 40.
            cairo_curve_to(cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x1 + 2.0 / 3 * (cx - x1),
                           y1 + 2.0 / 3 * (cy - y1), x1, y1);
        } else {
            cairo_line_to(cr, x1, y1);
        }
    }
    cairo_close_path(cr);
}

void BM_DisplayUpdateBesideCairo(benchmark::State& state) {
    std::mt19937 rng(287);
    std::uniform_int_distribution<int> X(0, W * 20), Y(0, H * 20), sides(3, 6), byte(0, 255), third(0, 2);
    InstallPathsCharacters();
    HeadlessPlayer player;
    DisplayList display(&player);
    CBitBuffer bits;
    if (!bits.CreateBits(32, nullptr, W, H)) {
        state.SkipWithError("no bits");
        return;
    }
    display.SetTheBits(&bits);
    const SRECT frame{0, W * 20, 0, H * 20}, view{0, W, 0, H};
    display.SetCamera(frame, view, 2, 2, 0);
    // An object with a depth but no character, which becomes the parent of all the shapes; their
    // depths are then counted within it.
    FlashPlaceInfo h;
    h.depth = 1000;
    SObject* holder = display.PlaceObject(&player.displayRoot, h);
    // Sized once: the characters and the display list hold pointers into the elements, which a
    // reallocation would move.
    std::vector<Shape> shapes(kShapes);
    for (int i = 0; i < kShapes; ++i) {
        Shape& s = shapes[i];
        // The radius runs from 300 to 810, or 15 to 40.5 pixels.
        const int n = sides(rng), r = 300 + byte(rng) * 2;
        std::vector<std::pair<int, int>> p;
        for (int k = 0; k < n; ++k) {
            const double th = 2 * M_PI * k / n;
            p.emplace_back(static_cast<int>(std::lround(r * std::cos(th))), static_cast<int>(std::lround(r * std::sin(th))));
        }
        const int alpha = third(rng) == 0 ? 128 : 255;
        // Here cr is the red component; the cairo context of that name is declared after this
        // loop.
        const int cr = byte(rng), cg = byte(rng), cb = byte(rng);
        s.r = cr / 255.0, s.g = cg / 255.0, s.b = cb / 255.0, s.a = alpha / 255.0;
        char head[64];
        // The head takes 32 characters plus the terminating zero. Its winding rule has to match
        // the fill rule set in cairoFrame.
        std::snprintf(head, sizeof head, "stage 1 1\nfill %02X%02X%02X%02X winding\n", cr, cg, cb, alpha);
        s.text = head;
        s.text += "move " + std::to_string(p[0].first) + " " + std::to_string(p[0].second) + "\n";
        const bool curved = i % 2 == 0;
        for (int k = 0; k < n; ++k) {
            const auto [x0, y0] = p[k];
            const auto [x1, y1] = p[(k + 1) % n];
            // Two thirds of the sum of both ends is four thirds of the side's midpoint, which
            // pushes the control outwards and makes the side bulge. Ends (300, 0) and (0, 300)
            // have the midpoint (150, 150) and get the control (200, 200).
            const int cx = (x0 + x1) * 2 / 3, cy = (y0 + y1) * 2 / 3;
            if (curved) {
                s.text += "curve " + std::to_string(cx) + " " + std::to_string(cy) + " " + std::to_string(x1) + " " +
                          std::to_string(y1) + "\n";
            } else {
                s.text += "line " + std::to_string(x1) + " " + std::to_string(y1) + "\n";
            }
            s.segs.push_back({double(x0), double(y0), double(cx), double(cy), double(x1), double(y1), curved});
        }
        s.ch = std::make_unique<SCharacter>();
        s.ch->type = kVYCharKindShape;
        s.ch->tag = static_cast<uint16_t>(i + 1);
        s.ch->data = reinterpret_cast<uint8_t*>(s.text.data());
        s.ch->dataEnd = s.ch->data + s.text.size();
        // The order is x low, x high, y low, y high. The margin of 10 is needed because a curved
        // side can pass the radius: with six sides and radius 810, the ends at y 701 get a control
        // at 934, and the curve peaks at 817.5, within 820.
        s.ch->bounds = SRECT{-r - 10, r + 10, -r - 10, r + 10};
        s.tx = X(rng), s.ty = Y(rng);
        FlashPlaceInfo info;
        // Depths rise with the index, so the stacking order equals the order in which cairo draws
        // the vector.
        info.depth = i + 1;
        info.flags = kVYPlaceCharacter | kVYPlaceMatrix;
        info.character = s.ch->tag;
        info.characterEntry = s.ch.get();
        // 0x10000 is 1.0 in 16.16 fixed point: no scaling or rotation, just the shape's position.
        info.matrix = MATRIX{0x10000, 0, 0, 0x10000, s.tx, s.ty};
        s.obj = display.PlaceObject(holder, info);
    }
    // Paints the initial scene before any timing, so that the first measured frame has just its
    // moves to repaint.
    display.Update();

    cairo_surface_t* cs = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t* cr = cairo_create(cs);
    const auto cairoFrame = [&] {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        for (const Shape& s : shapes) {
            Path(cr, s, s.tx, s.ty);
            cairo_set_source_rgba(cr, s.r, s.g, s.b, s.a);
            cairo_fill(cr);
        }
        // Finishes any pending drawing before the caller reads the clock.
        cairo_surface_flush(cs);
    };
    std::uniform_int_distribution<int> pick(0, kShapes - 1), step(-200, 200);
    Clock::duration ours{}, theirs{}, whole{}, cairoWhole{}, hitOurs{}, hitCairo{};
    long rectangles = 0;
    int64_t dirtyArea = 0;  // sub-pixels, before the decomposition
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            // 25 moves a frame. The picks are independent, so a shape can be drawn twice and then
            // moves twice. Steps reach 10 pixels either way and nothing holds a shape on the
            // stage.
            for (int k = 0; k < kShapes / 20; ++k) {
                Shape& s = shapes[pick(rng)];
                s.tx += step(rng), s.ty += step(rng);
                FlashPlaceInfo m;
                m.depth = s.obj->depth;
                m.flags = kVYPlaceMove | kVYPlaceMatrix;
                m.matrix = MATRIX{0x10000, 0, 0, 0x10000, s.tx, s.ty};
                display.MoveObject(holder, m);
            }
            // Ours and cairo's in turns, the side going first alternating.
            for (int side = 0; side < 2; ++side) {
                // In frame 0 side 0 is cairo and side 1 is ours; in frame 1 the order is reversed.
                // Neither side always finds the caches as the other left them.
                if ((side ^ f) & 1) {
                    const auto t0 = Clock::now();
                    // Called separately so that the dirty rectangles can be read before Update
                    // paints them. Adding up their areas falls inside our time.
                    display.CalcUpdate();
                    rectangles += display.dirtyCount;
                    for (int r = 0; r < display.dirtyCount; ++r) dirtyArea += RectArea(&display.dirtyRects[r]);
                    display.Update();
                    ours += Clock::now() - t0;
                } else {
                    const auto t0 = Clock::now();
                    cairoFrame();
                    theirs += Clock::now() - t0;
                }
            }
        }
        for (int f = 0; f < 10; ++f) {
            const auto t0 = Clock::now();
            display.ModifyCamera();
            display.Update();
            whole += Clock::now() - t0;
            const auto t1 = Clock::now();
            cairoFrame();
            cairoWhole += Clock::now() - t1;
        }
        std::uniform_int_distribution<int> px(0, W - 1), py(0, H - 1);
        long agree = 0;
        for (int i = 0; i < kHits; ++i) {
            SPOINT p{px(rng), py(rng)};
            const auto t0 = Clock::now();
            SObject* got = display.HitTest(&p);
            hitOurs += Clock::now() - t0;
            const auto t1 = Clock::now();
            SObject* want = nullptr;
            // There is no break: later shapes lie higher, so the last hit is the topmost one. If
            // nothing is hit, want stays null, and a null from HitTest then counts as agreement.
            for (const Shape& s : shapes) {
                Path(cr, s, s.tx, s.ty);
                if (cairo_in_fill(cr, p.x + 0.5 / 4 - 0.5 / 4, p.y)) want = s.obj;
            }
            hitCairo += Clock::now() - t1;
            agree += got == want;
        }
        state.counters["hit_agreement"] = static_cast<double>(agree) / kHits;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(cs);
    // The totals are divided by the counts of a single pass, which is why the benchmark is
    // registered with one iteration.
    const double oursFps = kFrames / Seconds(ours), cairoFps = kFrames / Seconds(theirs);
    state.counters["update_fps"] = oursFps;
    state.counters["cairo_fps"] = cairoFps;
    state.counters["update_ratio"] = oursFps / cairoFps;
    state.counters["rectangles_per_update"] = static_cast<double>(rectangles) / kFrames;
    // The stage has 2560 x 1920 = 4,915,200 sub-pixels. An average dirty area of 983,040 a frame
    // gives 0.2; overlapping rectangles would be counted more than once.
    state.counters["dirty_share"] = static_cast<double>(dirtyArea) / kFrames / (W * 4.0 * H * 4.0);
    // Ten frames were timed, so seconds * 1000 / 10 leaves a factor of 100: 0.05 s in total is 5
    // ms a frame.
    state.counters["whole_view_ms"] = Seconds(whole) * 100;
    state.counters["cairo_frame_ms"] = Seconds(cairoWhole) * 100;
    // Times are divided here, not rates, so cairo's goes on top; above 1 means ours is faster, as
    // in update_ratio.
    state.counters["whole_view_ratio"] = Seconds(cairoWhole) / Seconds(whole);
    state.counters["hit_tests_per_s"] = kHits / Seconds(hitOurs);
    state.counters["cairo_in_fill_per_s"] = kHits / Seconds(hitCairo);
    state.counters["hit_ratio"] = Seconds(hitCairo) / Seconds(hitOurs);
}
BENCHMARK(BM_DisplayUpdateBesideCairo)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
