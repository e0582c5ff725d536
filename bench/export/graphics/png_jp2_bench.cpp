// The PNG and JPEG 2000 exporters' speed on a 1080p testsrc2 world. PNG: the export with the 'aflt' filter
// choice beside libpng's png_image_write_to_memory of the same RGB pixels, in turns. JPEG 2000: the export
// at quality 512, timed alone (MP/s).
//
//     build/release/bench/png_jp2_bench
#include <benchmark/benchmark.h>

#include <png.h>

#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "export/graphics/common/format_exporter.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

struct Frame {
    std::vector<UInt8> argb, rgb;
    GWorldPtr world = nullptr;
    Frame() {
        const std::string a = RunForOutput("ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080 -frames:v 1 -f rawvideo "
                                           "-pix_fmt argb -");
        if (a.size() != size_t{kWidth} * kHeight * 4) return;
        argb.assign(a.begin(), a.end());
        rgb.resize(size_t{kWidth} * kHeight * 3);
        for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i)
            for (int k = 0; k < 3; ++k) rgb[i * 3 + k] = argb[i * 4 + 1 + k];
        const Rect bounds{0, 0, kHeight, kWidth};
        if (VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(argb.data()),
                               kWidth * 4))
            world = nullptr;
    }
    ~Frame() { DisposeGWorld(world); }
};

// An exporter over the world with a handle output written again from its start each time.
struct Exporter {
    ComponentInstance e = nullptr;
    Handle out = nullptr;
    Exporter(OSType type, GWorldPtr world) {
        if (OpenADefaultComponent(FourCC("grex"), type, &e) != kErrNone) return;
        out = NewHandle(0);
        if (GraphicsExportSetInputGWorld(e, world) || GraphicsExportSetOutputHandle(e, out) ||
            GraphicsExportSetOutputOffsetAndMaxSize(e, 0, 0xFFFFFFFF, false)) {
            CloseComponent(e);
            e = nullptr;
        }
    }
    ~Exporter() {
        CloseComponent(e);
        DisposeHandle(out);
    }
    bool Export() {
        UInt32 written = 0;
        return e != nullptr && GraphicsExportDoExport(e, &written) == kErrNone && written > 0;
    }
};

void BM_PNGAdaptive1080p(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    Frame f;
    if (f.world == nullptr) return state.SkipWithError("no ffmpeg");
    Exporter x(FourCC("PNGf"), f.world);
    if (x.e == nullptr) return state.SkipWithError("no PNG exporter");
    VYAtomContainer s = nullptr;
    UInt8 aflt[4];
    StoreBE32(aflt, FourCC("aflt"));
    if (GraphicsExportGetSettingsAsAtomContainer(x.e, &s) || VYExporterSetOption(s, FourCC("pngf"), aflt, 4) ||
        GraphicsExportSetSettingsFromAtomContainer(x.e, s))
        return state.SkipWithError("no settings");
    VYDisposeAtomContainer(s);
    std::vector<UInt8> memory(size_t{kWidth} * kHeight * 4);
    auto libpng = [&]() {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = kWidth;
        image.height = kHeight;
        image.format = PNG_FORMAT_RGB;
        png_alloc_size_t size = memory.size();
        return png_image_write_to_memory(&image, memory.data(), &size, 0, f.rgb.data(), kWidth * 3, nullptr) != 0;
    };
    PairedTimes t;
    for (auto _ : state) t = TimeCallPairs(BenchRounds(5), [&] { return x.Export(); }, libpng);
    if (!t.ok) return state.SkipWithError("a side failed");
    ReportPairs(state, t, "libpng", double{kWidth} * kHeight);
}
BENCHMARK(BM_PNGAdaptive1080p)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_JP2Quality512_1080p(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    Frame f;
    if (f.world == nullptr) return state.SkipWithError("no ffmpeg");
    Exporter x(FourCC("jp2 "), f.world);
    if (x.e == nullptr) return state.SkipWithError("no JPEG 2000 exporter");
    double seconds = 0;
    for (auto _ : state) seconds = CpuSecondsPerCall(3, [&] { return x.Export(); });
    if (seconds <= 0) return state.SkipWithError("the export failed");
    state.counters["ours_ms"] = seconds * 1e3;
    state.counters["MP/s"] = double{kWidth} * kHeight / 1e6 / seconds;
}
BENCHMARK(BM_JP2Quality512_1080p)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
