// The control bar's drawing costs. (1) A whole 640-pixel bar composed in its offscreen world
// from the icon sheet, beside (2) cairo painting the same strips and cells from the same sheet
// pixels into a surface of the bar's size (goal: at most 1.5 times cairo), and (3) CopyBits of
// the bar's pixels to the port (reported). (4) A time update on a playing bar: the bytes copied
// per update are reported as a counter.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "bundle/bundle.h"
#include "controller/common/std_bar.h"
#include "host/components/components.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/moviecontroller_glue.h"

namespace {

struct Fixture {
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
    GWorldPtr port = nullptr;
    bool ok = false;
    Fixture() {
        VistrelInitialize();
        mc = OpenDefaultComponent(kMovieControllerComponentType, kStandardMovieControllerSubType);
        if (!mc) return;
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        const Rect bounds{0, 0, 16, 640};
        if (VYNewGWorld(&port, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0) != kErrNone) return;
        MCSetControllerAttached(mc, false);
        MCSetControllerPort(mc, port);
        r->hasSound = 1;
        r->duration = 6000;
        MCSetControllerBoundsRect(mc, &bounds);
        MCSetVisible(mc, true);
        ok = r->barWorld && reinterpret_cast<PlayerGlobals*>(*r->globals)->offscreen;
    }
};

Fixture& F() {
    static Fixture f;
    return f;
}

void BM_BarRedraw640(benchmark::State& state) {
    Fixture& f = F();
    if (!f.ok) return state.SkipWithError("no controller");
    for (auto _ : state)
        drawControllerContents(f.r);
}
BENCHMARK(BM_BarRedraw640);

// The same copies with cairo: each icon cell, the slider's caps and tiles, the thumb.
void BM_CairoStrips640(benchmark::State& state) {
    Fixture& f = F();
    if (!f.ok) return state.SkipWithError("no controller");
    GWorldPtr sheet = reinterpret_cast<PlayerGlobals*>(*f.r->globals)->offscreen;
    PixMapHandle pm = GetGWorldPixMap(sheet);
    Rect sb{};
    GetPortBounds(sheet, &sb);
    cairo_surface_t* src = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>((*pm)->baseAddr), CAIRO_FORMAT_ARGB32, sb.right - sb.left,
        sb.bottom - sb.top, (*pm)->rowBytes & 0x3FFF);
    cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 16);
    cairo_t* cr = cairo_create(dst);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    auto blit = [&](int sx, int sy, int dx, int w) {
        cairo_set_source_surface(cr, src, dx - sx, -sy);
        cairo_rectangle(cr, dx, 0, w, 16);
        cairo_fill(cr);
    };
    const StdPlayerInstance* r = f.r;
    for (auto _ : state) {
        for (SInt16 part : {kBarPartVolume, kBarPartPlay, kBarPartStepBack, kBarPartStepForward}) {
            const Rect& p = r->partRects[part];
            blit(r->iconColumns[part] * 16, 32, p.left, p.right - p.left);
        }
        const Rect& s = r->partRects[kBarPartSlider];
        blit(0, 80, s.left, 9);
        for (int x = s.left + 9; x < s.right - 9; x += 102)
            blit(9, 80, x, std::min(102, s.right - 9 - x));
        blit(111, 80, s.right - 9, 9);
        const Rect& t = r->partRects[kBarPartThumb];
        blit(19 * 16, 32, t.left, 13);
        cairo_surface_flush(dst);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(dst);
    cairo_surface_destroy(src);
}
BENCHMARK(BM_CairoStrips640);

void BM_CopyBitsBar640(benchmark::State& state) {
    Fixture& f = F();
    if (!f.ok) return state.SkipWithError("no controller");
    const Rect& b = f.r->computedBarRect;
    for (auto _ : state)
        CopyBits(GetGWorldPixMap(f.r->barWorld), GetGWorldPixMap(f.port), &b, &b, kSrcCopyMode, nullptr);
}
BENCHMARK(BM_CopyBitsBar640);

void BM_TimeUpdate(benchmark::State& state) {
    Fixture& f = F();
    if (!f.ok) return state.SkipWithError("no controller");
    TimeValue t = 0;
    double bytes = 0, updates = 0;
    updateTimeStuff(f.r, 0);
    for (auto _ : state) {
        t = (t + 20) % 6000;
        updateTimeStuff(f.r, t);
        const Rect& d = f.r->dirtyRect;
        bytes += 4.0 * (d.right - d.left) * (d.bottom - d.top);
        ++updates;
    }
    state.counters["bytes_per_update"] = updates ? bytes / updates : 0;
}
BENCHMARK(BM_TimeUpdate);

}  // namespace
