// A million frame numbers to time-code text and back through the time-code media handler, beside
// libavutil's av_timecode_make_string and av_timecode_init_from_string on the same numbers, at
// 29.97 drop frame and at 25 frames a second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/timecode.h>
}

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/timecode_glue.h"
#include "media/timecode/timecode_handler.h"

namespace {

// Both sides run the same frame numbers from 0 up, a flag choosing between the two rates. Ours
// turns a number into a record, the record into text and the record back into a number; Libavutil
// makes the text and parses it back. Each adds its results to a sum handed to DoNotOptimize, so
// the work can't be dropped.
constexpr int kFrames = 1000000;

// Opens the handler once, on first call, and shares it between both rates. Start-up comes first in
// the condition, so a failure there aborts before the open is tried.
ComponentInstance Handler() {
    static ComponentInstance h = [] {
        ComponentInstance tc = nullptr;
        if (VistrelInitialize() || OpenADefaultComponent(kMediaHandlerComponentType, kTimeCodeMediaSubType, &tc))
            std::abort();
        return tc;
    }();
    return h;
}

void Ours(benchmark::State& state, bool drop) {
    ComponentInstance h = Handler();
    // A frame lasts 1001 units of a 30000 scale, or 1 of 25; the last number is the whole frame
    // count per second used for counting.
    const TimeCodeDef def = drop ? MakeTimeCodeDef(kTimeCodeDropFrame, 30000, 1001, 30) : MakeTimeCodeDef(0, 25, 1, 25);
    for (auto _ : state) {
        SInt64 sum = 0;
        for (SInt32 n = 0; n < kFrames; ++n) {
            TimeCodeRecord r{};
            Str255 text{};
            TCFrameNumberToTimeCode(h, n, &def, &r);
            TCTimeCodeToString(h, &def, &r, text);
            SInt32 back = 0;
            TCTimeCodeToFrameNumber(h, &def, &r, &back);
            sum += back + text[12];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void Libavutil(benchmark::State& state, bool drop) {
    const AVRational rate = drop ? AVRational{30000, 1001} : AVRational{25, 1};
    AVTimecode tc{};
    if (av_timecode_init(&tc, rate, drop ? AV_TIMECODE_FLAG_DROPFRAME : 0, 0, nullptr) < 0) std::abort();
    for (auto _ : state) {
        // The frame numbers alone add up to 499,999,500,000, too much for 32 bits.
        SInt64 sum = 0;
        for (int n = 0; n < kFrames; ++n) {
            char text[AV_TIMECODE_STR_SIZE];
            av_timecode_make_string(&tc, text, n);
            AVTimecode back{};
            av_timecode_init_from_string(&back, rate, text, nullptr);
            sum += back.start + text[10];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK_CAPTURE(Ours, drop_2997, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libavutil, drop_2997, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, fps_25, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libavutil, fps_25, false)->Unit(benchmark::kMillisecond);

}  // namespace
