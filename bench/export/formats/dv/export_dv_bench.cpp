// The DV stream exporter's per-frame audio work: blanking a frame's audio blocks, placing its share
// of 16-bit stereo sound through the shuffle tables (or the 12-bit code at 32 kHz) from a sample
// accumulator, and writing the AAUX packs, for each system and rate ('dvp5' with its second
// channel). Reported as frames a second and nanoseconds a frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "export/formats/dv/dv_audio_frame.h"
#include "host/core/endian.h"

namespace {

using namespace dvexport;

void BM_FrameAudio(benchmark::State& state, bool ntsc, uint32_t rate, OSType format) {
    const AudioSettings settings{ntsc, format, rate, false};
    std::vector<uint8_t> frame(FrameSize(ntsc, format), 0x5A);
    std::vector<uint8_t> chunk(4 * 24000);
    for (size_t i = 0; i < chunk.size(); i += 2) StoreBES16(&chunk[i], static_cast<int16_t>(i * 77));
    FrameSizeSequence seq;
    FrameSizeSequenceFor(rate, ntsc, false, &seq);
    uint32_t counter = 0, placed = 0;
    bool complete = false;
    SampleAccumulator acc;
    const RefillProc refill = [&](SampleAccumulator* a) -> VYStatus {
        a->Append(chunk.data(), chunk.size());
        return 0;
    };
    for (auto _ : state) {
        BlankAudio(frame.data(), settings);
        PlaceFrameAudio(frame.data(), settings, &seq, &counter, &acc, refill, &placed, &complete);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_FrameAudio, ntsc_48k, true, 48000, kFormatDV);
BENCHMARK_CAPTURE(BM_FrameAudio, ntsc_44k, true, 44100, kFormatDV);
BENCHMARK_CAPTURE(BM_FrameAudio, ntsc_32k, true, 32000, kFormatDV);
BENCHMARK_CAPTURE(BM_FrameAudio, pal_48k, false, 48000, kFormatDV);
BENCHMARK_CAPTURE(BM_FrameAudio, pal_48k_dvp5, false, 48000, kFormatDVCPRO50);

}  // namespace
