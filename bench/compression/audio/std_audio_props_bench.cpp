// The standard audio compression component's property costs beside what they stand on:
//  - one outermost set ('qlty', two values in turn) with its notifications to a listener;
//  - the 'aac ' output's rate check (a client's rate restriction set and cleared: the applicable
//    rates of a description, each through a temporary converter) beside creating and disposing the
//    same converter directly through the host.
// VISTREL_BENCH_ROUNDS sets the rounds (5 when unset).
#include <benchmark/benchmark.h>

#include <atomic>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "compression/audio/std_audio_compression.h"
#include "host/components/component_properties.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/sound/audio_converter.h"
#include "host/sound/audio_description_helpers.h"

namespace {

std::atomic<int> heard{0};
void Listener(ComponentInstance, ComponentPropertyClass, ComponentPropertyID, void*) {
    heard.fetch_add(1, std::memory_order_relaxed);
}

AudioStreamBasicDescription Source() {
    AudioStreamBasicDescription d{};
    d.mSampleRate = 44100;
    d.mFormatID = kSonorelFormatLinearPCM;
    d.mFormatFlags = 0xE;
    d.mFramesPerPacket = 1;
    d.mChannelsPerFrame = 2;
    d.mBitsPerChannel = 16;
    d.mBytesPerFrame = d.mBytesPerPacket = 4;
    return d;
}

void BM_OutermostSetWithNotifications(benchmark::State& state) {
    VistrelInitialize();
    ComponentInstance ci = OpenDefaultComponent(kStandardCompressionType, kStandardAudioCompressionSubType);
    const AudioStreamBasicDescription in = Source();
    VYSetComponentProperty(ci, kStdAudioPropertyClass, FourCC("isbd"), sizeof in, &in);
    heard.store(0);
    VYAddComponentPropertyListener(ci, kStdAudioPropertyClass, FourCC("qlty"), Listener, nullptr);
    VYAddComponentPropertyListener(ci, kStdAudioPropertyClass, FourCC("cdst"), Listener, nullptr);
    UInt32 i = 0;
    for (auto _ : state) {
        const UInt32 q = (++i & 1) ? 0x60 : 0x40;
        if (VYSetComponentProperty(ci, kStdAudioPropertyClass, FourCC("qlty"), 4, &q) != kErrNone)
            state.SkipWithError("qlty refused");
    }
    state.counters["notifications_per_set"] =
        benchmark::Counter(static_cast<double>(heard.load()) / static_cast<double>(state.iterations()));
    CloseComponent(ci);
}
BENCHMARK(BM_OutermostSetWithNotifications);

void BM_AACRateCheckAgainstConverters(benchmark::State& state) {
    VistrelInitialize();
    ComponentInstance ci = OpenDefaultComponent(kStandardCompressionType, kStandardAudioCompressionSubType);
    const AudioStreamBasicDescription in = Source();
    AudioStreamBasicDescription aac{};
    aac.mSampleRate = 44100;
    aac.mFormatID = FourCC("aac ");
    aac.mChannelsPerFrame = 2;
    VYSetComponentProperty(ci, kStdAudioPropertyClass, FourCC("isbd"), sizeof in, &in);
    VYSetComponentProperty(ci, kStdAudioPropertyClass, FourCC("osbd"), sizeof aac, &aac);
    const SonorelValueRange wide[1] = {{8000, 96000}};
    AudioStreamBasicDescription from{};
    StreamBasicDescriptionSetCanonical(&from, in.mSampleRate, aac.mChannelsPerFrame);
    for (auto _ : state) {
        // Ours: the restriction set (its rate check builds the applicable rates of the output
        // through a temporary converter) and cleared again; theirs: the same converter made and
        // disposed twice.
        const PairedTimes t = TimeCallPairs(
            BenchRounds(5),
            [&] {
                return VYSetComponentProperty(ci, kStdAudioPropertyClass, FourCC("crr#"), sizeof wide, wide) ==
                           kErrNone &&
                       VYSetComponentProperty(ci, kStdAudioPropertyClass, FourCC("crr#"), 0, nullptr) == kErrNone;
            },
            [&] {
                for (int k = 0; k < 2; ++k) {
                    SonorelConverterRef c = nullptr;
                    AudioStreamBasicDescription to = aac;
                    if (AudioConverterNew(&from, &to, &c) != kErrNone) return false;
                    AudioConverterDispose(c);
                }
                return true;
            });
        state.counters["rounds"] = t.rounds;
        state.counters["ours_us"] = t.aMedian * 1e6;
        state.counters["converters_us"] = t.bMedian * 1e6;
        state.counters["ours_over_converters"] = t.ratioMedian > 0 ? 1.0 / t.ratioMedian : 0;
    }
    CloseComponent(ci);
}
BENCHMARK(BM_AACRateCheckAgainstConverters)->Iterations(1);

}  // namespace
