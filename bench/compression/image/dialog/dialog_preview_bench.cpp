// The standard compression dialog's preview redraw: the dialog run headless on a 640 x 480 testsrc2 test
// image (32-bit ARGB, made by ffmpeg at start-up) with 'jpeg' at quality 768, and in it one redraw of the
// preview (the preview discarded, then compressed from the test world and drawn: DiscardPreview) beside
// tjCompress2 plus tjDecompress2 of the same test-world pixels at the JPEG compressor's 4:2:0 and libjpeg
// quality 87 (vs_turbojpeg: turbojpeg's time over ours). Also the whole scripted run of the dialog (opened,
// the quality set by Command-3, OK, torn down) as dialog_run_ms. Paired in turns (bench/support/
// bench_support.h); items are test-world pixels.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// clang-format off
#include <turbojpeg.h>
// clang-format on

#include "bench/support/bench_support.h"
#include "bench/support/testsrc2_picture.h"
#include "bundle/bundle.h"
#include "compression/image/dialog/std_dialog_internal.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_script.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/threads/time.h"

namespace {

constexpr int kW = 640, kH = 480;

struct Run {
    benchmark::State* state;
    bool timed = false;
    static void Step(DialogRef d, size_t step, void* self) {
        auto* r = static_cast<Run*>(self);
        if (step != 1 || r->timed) return;
        r->timed = true;
        auto* g = reinterpret_cast<stdimage::StdCGlobals*>(GetWRefCon(GetDialogWindow(d)));
        if (!g->testPixMap) return;
        PixMapHandle pm = g->testPixMap;
        const int w = (*pm)->bounds.right - (*pm)->bounds.left, h = (*pm)->bounds.bottom - (*pm)->bounds.top;
        const int rowBytes = GetPixRowBytes(pm);
        const auto* base = reinterpret_cast<const unsigned char*>(GetPixBaseAddr(pm));
        tjhandle c = tjInitCompress(), dc = tjInitDecompress();
        std::vector<unsigned char> out(static_cast<size_t>(w) * h * 4);
        const int rounds = BenchRounds(5);
        const PairedTimes t = TimeCallPairs(
            rounds, [&] { stdimage::dialog::DiscardPreview(g); return g->previewData != nullptr || g->previewReady; },
            [&] {
                unsigned char* jpeg = nullptr;
                unsigned long size = 0;
                const bool ok = tjCompress2(c, base, w, rowBytes, h, TJPF_ARGB, &jpeg, &size, TJSAMP_420, 87, TJFLAG_FASTDCT) == 0 &&
                                tjDecompress2(dc, jpeg, size, out.data(), w, w * 4, h, TJPF_ARGB, TJFLAG_FASTDCT) == 0;
                tjFree(jpeg);
                return ok;
            });
        ReportPairs(*r->state, t, "turbojpeg", double{1} * w * h);
        r->state->counters["test_world_width"] = w;
        r->state->counters["test_world_height"] = h;
        tjDestroy(c);
        tjDestroy(dc);
    }
};

void BM_DialogPreviewRedraw(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone || Testsrc2Pixels().size() != static_cast<size_t>(kW) * kH * 4) {
        state.SkipWithError("no test image (ffmpeg) or no host");
        return;
    }
    ComponentInstance ci = nullptr;
    if (OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &ci) != kErrNone) {
        state.SkipWithError("no standard image compression");
        return;
    }
    const Rect bounds{0, 0, kH, kW};
    GWorldPtr world = nullptr;
    VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                       reinterpret_cast<Ptr>(const_cast<unsigned char*>(Testsrc2Pixels().data())), kW * 4);
    SCSetTestImagePixMap(ci, GetGWorldPixMap(world), nullptr, 0);
    SCSpatialSettings spatial{FourCC("jpeg"), nullptr, 32, 768};
    SCSetInfo(ci, kSCSpatialSettingsType, &spatial);
    VYDialogScript* script = nullptr;
    std::string error;
    VYParseDialogScript("ticks 1\nkey 3 cmd\nok\n", &script, &error);
    VYSetManualTickCount(true, 0);
    for (auto _ : state) {
        Run run{&state};
        VYSetDialogScript(script);
        VYSetDialogScriptObserver(&Run::Step, &run);
        SCRequestImageSettings(ci);
        // The whole run, untimed by the preview's pairs: once more without them.
        Run again{&state, true};
        VYSetDialogScript(script);
        VYSetDialogScriptObserver(&Run::Step, &again);
        const UInt64 start = Microseconds();
        SCRequestImageSettings(ci);
        state.counters["dialog_run_ms"] = static_cast<double>(Microseconds() - start) / 1000.0;
    }
    VYSetDialogScriptObserver(nullptr, nullptr);
    VYSetDialogScript(nullptr);
    VYSetManualTickCount(false, 0);
    VYDisposeDialogScript(script);
    SCSetTestImagePixMap(ci, nullptr, nullptr, 0);
    CloseComponent(ci);
    DisposeGWorld(world);
}
BENCHMARK(BM_DialogPreviewRedraw)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
