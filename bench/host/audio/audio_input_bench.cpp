// The audio devices' inputs: a virtual eight-channel tone beside a plain loop of the same sines, and the
// output unit's input element handing captured buffers over (a hand-stepped device stepped a buffer at a
// time, its input callback rendering element 1 kRenders times, so the device's step is spread thin)
// beside memcpy of the same frames as many times.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/support/bench_support.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_input.h"
#include "host/audio/audio_units.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/interfaces/audio_unit_types.h"

namespace {

constexpr UInt32 kFrames = 512;
constexpr int kRenders = 256;

void BM_ToneInputBesideALoop(benchmark::State& state) {
    std::vector<VYToneChannel> tones;
    for (int c = 0; c < 8; ++c)
        tones.push_back({220.0 * (c + 1), 0.5, 0.1 * c});
    VYAudioInputRef tone = VYMakeToneInput(48000, tones);
    std::vector<float> a(kFrames * 8), b(kFrames * 8);
    UInt64 n = 0;
    for (auto _ : state) {
        const PairedTimes t = TimeCallPairs(
            BenchRounds(5),
            [&] {
                tone->Read(a.data(), kFrames);
                benchmark::DoNotOptimize(a.data());
                return true;
            },
            [&] {
                for (UInt32 i = 0; i < kFrames; ++i, ++n)
                    for (int c = 0; c < 8; ++c)
                        b[i * 8 + c] = static_cast<float>(
                            tones[c].amplitude * std::sin(2 * M_PI * tones[c].frequency * double(n) / 48000 + tones[c].phase));
                benchmark::DoNotOptimize(b.data());
                return true;
            });
        if (!t.ok) return state.SkipWithError("a side failed");
        ReportPairs(state, t, "loop", 0);
        state.counters["x_realtime"] = kFrames / 48000.0 / t.aMedian;
    }
}
BENCHMARK(BM_ToneInputBesideALoop)->Iterations(1)->Unit(benchmark::kMillisecond);

struct Taker {
    SonorelUnit unit = nullptr;
    std::vector<float> left, right;
    std::vector<unsigned char> list;
    static VYStatus Input(void* refCon, SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32,
                          UInt32 frames, AudioBufferList*) {
        auto* t = static_cast<Taker*>(refCon);
        auto* l = reinterpret_cast<AudioBufferList*>(t->list.data());
        l->mNumberBuffers = 2;
        l->mBuffers[0] = {1, frames * 4, t->left.data()};
        l->mBuffers[1] = {1, frames * 4, t->right.data()};
        for (int i = 0; i < kRenders; ++i)
            if (VYStatus err = SonorelUnitRender(t->unit, flags, time, 1, frames, l)) return err;
        return kErrNone;
    }
};

void BM_InputElementBesideMemcpy(benchmark::State& state) {
    VYAudioResetDevices();
    const SonorelDeviceID mic = VYAudioAddInputDevice("bench-mic", 48000, 2, VYMakeImpulseInput(480, 2));
    VYAudioDeviceSetHandStepped(mic, true);
    VYAudioDeviceSetBufferFrameSize(mic, kFrames);
    VYRegisterHostAudioUnits();
    const ComponentDescription d{kSonorelUnitTypeOutput, kSonorelUnitSubTypeHALOutput, kVistrelManufacturer, 0, 0};
    Component c = FindNextComponent(nullptr, &d);
    Taker taker;
    taker.left.resize(kFrames);
    taker.right.resize(kFrames);
    taker.list.resize(SonorelBufferListSize(2));
    if (!c || OpenAComponent(c, &taker.unit) != kErrNone) return state.SkipWithError("no output unit");
    const UInt32 on = 1, off = 0;
    SonorelUnitSetProperty(taker.unit, kSonorelOutputUnitPropertyEnableIO, kSonorelUnitScopeInput, 1, &on, 4);
    SonorelUnitSetProperty(taker.unit, kSonorelOutputUnitPropertyEnableIO, kSonorelUnitScopeOutput, 0, &off, 4);
    SonorelUnitSetProperty(taker.unit, kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0, &mic,
                           sizeof mic);
    SonorelUnitRenderCallbackRecord cb{Taker::Input, &taker};
    SonorelUnitSetProperty(taker.unit, kSonorelOutputUnitPropertySetInputCallback, kSonorelUnitScopeGlobal, 0, &cb,
                           sizeof cb);
    if (SonorelUnitInitialize(taker.unit) != kErrNone || AudioOutputUnitStart(taker.unit) != kErrNone)
        return state.SkipWithError("the unit did not start");
    std::vector<float> from(kFrames * 2, 0.25f), to(kFrames * 2);
    for (auto _ : state) {
        const PairedTimes t = TimeCallPairs(
            BenchRounds(5), [&] { return VYAudioDeviceStep(mic, kFrames) == kErrNone; },
            [&] {
                for (int i = 0; i < kRenders; ++i) {
                    std::memcpy(to.data(), from.data(), to.size() * sizeof(float));
                    benchmark::ClobberMemory();
                }
                return true;
            });
        if (!t.ok) return state.SkipWithError("a side failed");
        ReportPairs(state, t, "memcpy", 0);
    }
    AudioOutputUnitStop(taker.unit);
    CloseComponent(taker.unit);
    VYAudioResetDevices();
}
BENCHMARK(BM_InputElementBesideMemcpy)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
