// The video settings dialog's preview redraw: the dialog run headless with a 640 x 480 testsrc2 picture
// (made by ffmpeg at start-up, recorded as a picture of its 32-bit pixels) and 'jpeg' at quality 768, at
// the full-size step (a 600 x 450 test world: three times the preview at most), and in it one redraw of
// the preview (UpdateTestImage: the test world compressed as one frame through a compression session,
// decompressed, copied under the preview) beside tjCompress2 plus tjDecompress2 of the same test-world
// pixels at the JPEG compressor's 4:2:0 and libjpeg quality 87 (vs_turbojpeg: turbojpeg's time over
// ours), paired in turns (bench/support/bench_support.h); items are test-world pixels. Also the dialog
// utilities' number formatting, one call each.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// clang-format off
#include <turbojpeg.h>
// clang-format on

#include "bench/support/bench_support.h"
#include "bench/support/testsrc2_picture.h"
#include "bundle/bundle.h"
#include "compression/dialogutil/dialog_utils.h"
#include "compression/video/dialog/std_video_dialog.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_script.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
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
        stdvideo::dialog::StdVideoDialogRecord* rec = stdvideo::dialog::RecordOf(d);
        if (!rec->testWorld || !rec->previewReady) {
            r->state->SkipWithError("no preview");
            return;
        }
        PixMapHandle pm = GetGWorldPixMap(rec->testWorld);
        const int w = rec->worldWidth, h = rec->worldHeight;
        const int rowBytes = GetPixRowBytes(pm);
        const auto* base = reinterpret_cast<const unsigned char*>(GetPixBaseAddr(pm));
        tjhandle c = tjInitCompress(), dc = tjInitDecompress();
        std::vector<unsigned char> out(static_cast<size_t>(w) * h * 4);
        const PairedTimes t = TimeCallPairs(
            BenchRounds(5),
            [&] {
                stdvideo::dialog::UpdateTestImage(d, 1);
                return rec->previewReady != 0;
            },
            [&] {
                unsigned char* jpeg = nullptr;
                unsigned long size = 0;
                const bool ok = tjCompress2(c, base, w, rowBytes, h, TJPF_ARGB, &jpeg, &size, TJSAMP_420, 87,
                                            TJFLAG_FASTDCT) == 0 &&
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

void BM_VideoPreviewRedraw(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone || Testsrc2Pixels().size() != static_cast<size_t>(kW) * kH * 4) {
        state.SkipWithError("no test image (ffmpeg) or no host");
        return;
    }
    ComponentInstance ci = nullptr;
    if (OpenADefaultComponent(kStandardCompressionType, kStandardVideoCompressionSubType, &ci) != kErrNone) {
        state.SkipWithError("no standard video compression");
        return;
    }
    PicHandle picture = Testsrc2Picture();
    SCDefaultPixMapSettings(ci, nullptr, 1);
    SCSpatialSettings spatial{FourCC("jpeg"), nullptr, 32, 768};
    SCSetInfo(ci, kSCSpatialSettingsType, &spatial);
    SCSetTestImagePictHandle(ci, picture, nullptr, 1);  // the full-size step
    VYDialogScript* script = nullptr;
    std::string error;
    VYParseDialogScript("ticks 1\ncancel\n", &script, &error);
    VYSetManualTickCount(true, 0);
    for (auto _ : state) {
        Run run{&state};
        VYSetDialogScript(script);
        VYSetDialogScriptObserver(&Run::Step, &run);
        SCRequestSequenceSettings(ci);
    }
    VYSetDialogScriptObserver(nullptr, nullptr);
    VYSetDialogScript(nullptr);
    VYSetManualTickCount(false, 0);
    VYDisposeDialogScript(script);
    CloseComponent(ci);
    DisposeHandle(reinterpret_cast<Handle>(picture));
}
BENCHMARK(BM_VideoPreviewRedraw)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CDUNumberFormatting(benchmark::State& state) {
    Str255 text{};
    double v = 29.97;
    for (auto _ : state) {
        CDU_ConvertDoubleToStringNoTrailingZeros(v, text, 3);
        benchmark::DoNotOptimize(text);
        v += 0.001;
    }
}
BENCHMARK(BM_CDUNumberFormatting);

void BM_CDUNumberParsing(benchmark::State& state) {
    const uint8_t text[] = {5, '2', '9', '.', '9', '7'};
    for (auto _ : state) benchmark::DoNotOptimize(CDU_ConvertStringToDouble(text, 3));
}
BENCHMARK(BM_CDUNumberParsing);

}  // namespace
