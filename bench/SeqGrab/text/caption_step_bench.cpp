// The text channel's capture step, timed per call: one SGIdle of the channel on the hand-stepped
// capture clock, a tick apart, with a caption due at every tick (a pop-on caption of four rows
// written, a roll-up line written and drawn, a pop-on caption drawn into an offscreen preview), and an
// idle with nothing due. Control paths: times per call, no ratio.
//
//     build/release/bench/caption_step_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bundle/bundle.h"
#include "host/capture/caption_decoder.h"
#include "host/capture/capture_clock.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"

namespace {

constexpr int kSteps = 20000;  // captions in the script, one a tick
constexpr SInt64 kTick = 1000000 / 60;

VYStatus Count(SGChannel, Ptr, int32_t, int32_t*, int32_t, TimeValue, int16_t, RefConType refCon) {
    ++*reinterpret_cast<long*>(refCon);
    return kErrNone;
}

std::string Script(const char* kind) {
    std::string s;
    char line[160];
    for (int i = 1; i <= kSteps; ++i) {
        const double t = i / 60.0;
        if (std::string(kind) == "popon")
            std::snprintf(line, sizeof line, "%.6f 1 \"CAPTION %05d\" \"SECOND ROW OF THE CAPTION\" \"THIRD\" \"FOURTH\"\n",
                          t, i);
        else if (std::string(kind) == "rollup")
            std::snprintf(line, sizeof line, "%.6f %s \"OLDER LINE\" \"\" \"\" \"LINE %05d\" row=3\n", t,
                          i % 2 ? "11" : "12", i);
        else
            line[0] = 0;
        s += line;
    }
    return s;
}

void Step(benchmark::State& state, const char* kind, int32_t usage) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("the bundle did not start");
    VYCaptureClockSetHandStepped(true);
    if (VYVirtualCaptionSetScript(Script(kind)) != kErrNone) return state.SkipWithError("script refused");
    ComponentInstance grabber = nullptr;
    OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &grabber);
    GWorldPtr port = nullptr;
    const Rect r{0, 0, 60, 320};
    NewGWorld(&port, 32, &r, nullptr, nullptr, 0);
    SGChannel channel = nullptr;
    long written = 0;
    if (!grabber || !port || StatusOf(SGInitialize(grabber)) || StatusOf(SGSetGWorld(grabber, port, nullptr)) ||
        StatusOf(SGNewChannel(grabber, kSGTextChannelSubType, &channel)) ||
        StatusOf(SGSetChannelUsage(channel, usage)) ||
        StatusOf(SGSetDataProc(grabber, &Count, reinterpret_cast<RefConType>(&written))) ||
        StatusOf(SGSetDataRef(grabber, nullptr, 0, kSGOutputDontMakeMovie)) || StatusOf(SGStartRecord(grabber)))
        return state.SkipWithError("no text channel");
    for (auto _ : state) {
        VYCaptureClockStep(kTick);
        if (StatusOf(SGIdle(channel))) return state.SkipWithError("idle failed");
    }
    state.counters["samples"] = static_cast<double>(written);
    SGStop(grabber);
    CloseComponent(grabber);
    DisposeGWorld(port);
    VYVirtualCaptionSetScript("");
    VYCaptureClockSetHandStepped(false);
}

void BM_PopOnCaptionWritten(benchmark::State& state) { Step(state, "popon", kSGUsageRecord); }
void BM_RollUpLineWrittenAndDrawn(benchmark::State& state) {
    Step(state, "rollup", kSGUsageRecord | kSGUsagePlayDuringRecord);
}
void BM_PopOnCaptionDrawn(benchmark::State& state) { Step(state, "popon", kSGUsageRecord | kSGUsagePlayDuringRecord); }
void BM_NothingDue(benchmark::State& state) { Step(state, "none", kSGUsageRecord); }
BENCHMARK(BM_PopOnCaptionWritten)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RollUpLineWrittenAndDrawn)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PopOnCaptionDrawn)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NothingDue)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);

}  // namespace
