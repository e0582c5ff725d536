// The size dialog's matte preview: a 640 x 480 testsrc2 picture (made by ffmpeg at start-up, recorded as
// a picture of its 32-bit pixels), crop 10 pixels at each edge, scale 50 %, matte 5 pixels, drawn into
// its 200 x 150 item (the cropped frame made again each time: CopyValuesIntoSettings discards it) beside
// libswscale's bilinear scale of the same 620 x 460 crop to the preview's image size plus a fill of the
// border (vs_swscale: swscale's time over ours), paired in turns; items are preview pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "bench/support/bench_support.h"
#include "bench/support/testsrc2_picture.h"
#include "bundle/bundle.h"
#include "compression/image/dialog/size/std_size_dialog.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/threads/time.h"

namespace {

using namespace stdimage::size;

constexpr int kW = 640, kH = 480;

struct Run {
    benchmark::State* state;
    bool timed = false;
    static void Step(DialogRef d, size_t step, void* self) {
        auto* r = static_cast<Run*>(self);
        if (step != 1 || r->timed) return;
        r->timed = true;
        auto* s = reinterpret_cast<StdCSizeDialogState*>(GetWRefCon(GetDialogWindow(d)));
        const int16_t item = Abs(s, kMattePreview);
        // The preview's image: 310 x 230 with its 5-pixel matte (320 x 240) fitted into 200 x 150.
        constexpr int kIW = 194, kIH = 144, kOW = 200, kOH = 150;
        const std::vector<unsigned char>& src = Testsrc2Pixels();
        SwsContext* ctx = sws_getContext(620, 460, AV_PIX_FMT_ARGB, kIW, kIH, AV_PIX_FMT_ARGB, SWS_BILINEAR, nullptr,
                                         nullptr, nullptr);
        std::vector<unsigned char> out(static_cast<size_t>(kOW) * kOH * 4);
        const PairedTimes t = TimeCallPairs(
            BenchRounds(5),
            [&] {
                CopyValuesIntoSettings(s);
                SizePreviewUserItem(d, item);
                return s->croppedWorld != nullptr;
            },
            [&] {
                const uint8_t* planes[1] = {src.data() + (10 * kW + 10) * 4};
                const int strides[1] = {kW * 4};
                uint8_t* dst[1] = {out.data() + (3 * kOW + 3) * 4};
                const int dstStrides[1] = {kOW * 4};
                sws_scale(ctx, planes, strides, 0, 460, dst, dstStrides);
                // The border: top and bottom rows, then the sides.
                const uint32_t colour = 0xFF000000u;
                auto fill = [&](int y0, int y1, int x0, int x1) {
                    for (int y = y0; y < y1; ++y)
                        for (int x = x0; x < x1; ++x) std::memcpy(&out[static_cast<size_t>((y * kOW + x) * 4)], &colour, 4);
                };
                fill(0, 3, 0, kOW);
                fill(kOH - 3, kOH, 0, kOW);
                fill(3, kOH - 3, 0, 3);
                fill(3, kOH - 3, kOW - 3, kOW);
                return true;
            });
        ReportPairs(*r->state, t, "swscale", double{kOW} * kOH);
        sws_freeContext(ctx);
    }
};

void BM_SizeMattePreview(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone || Testsrc2Pixels().size() != static_cast<size_t>(kW) * kH * 4) {
        state.SkipWithError("no test image (ffmpeg) or no host");
        return;
    }
    ComponentInstance ci = nullptr;
    if (OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &ci) != kErrNone) {
        state.SkipWithError("no standard image compression");
        return;
    }
    PicHandle picture = Testsrc2Picture();
    SizeSettings s = DefaultSizeSettings();
    for (int m : {kCropLeft, kCropTop, kCropRight, kCropBottom}) s.values[static_cast<size_t>(m)] = 10;
    s.values[kScaleWidth] = s.values[kScaleHeight] = 0x00320000;
    for (int m : {kMatteLeft, kMatteTop, kMatteRight, kMatteBottom}) s.values[static_cast<size_t>(m)] = 5;
    SCVideoSizeSettings record{};
    SizeSettingsToStored(s, &record);
    VYDialogScript* script = nullptr;
    std::string error;
    VYParseDialogScript("popup 4 3\ncancel\n", &script, &error);
    VYSetManualTickCount(true, 0);
    for (auto _ : state) {
        Run run{&state};
        VYSetDialogScript(script);
        VYSetDialogScriptObserver(&Run::Step, &run);
        SCVideoConductSizeDialog(ci, &record, picture);
    }
    VYSetDialogScriptObserver(nullptr, nullptr);
    VYSetDialogScript(nullptr);
    VYSetManualTickCount(false, 0);
    VYDisposeDialogScript(script);
    CloseComponent(ci);
    DisposeHandle(reinterpret_cast<Handle>(picture));
}
BENCHMARK(BM_SizeMattePreview)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
