// The audio context engine mixing sixteen tracks onto a device.
//
// BM_MixSixteenTracks: a root context on a hand-stepped 48 kHz stereo device with sixteen
// stereo track contexts (each an input procedure playing a sine into an output context
// on its own bus of the root's mixer); one iteration steps the device by one 512-frame
// buffer, which the device's I/O thread renders through the whole tree. Beside it in the
// same run, alternating, its anchor: the host's matrix mixer alone mixing sixteen stereo
// inputs fed by the same kind of supplier. "vs_mixer" is the mixer's time over the
// engine's (1 = as fast); "rt_share" the engine's time as a share of the buffer's 10.7 ms
// of real time at 48 kHz.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "bundle/bundle.h"
#include "host/audio/audio_context.h"
#include "host/audio/audio_device.h"
#include "host/interfaces/audio_context_glue.h"
#include "host/interfaces/audio_unit_glue.h"
#include "render/audio/audio_context_channel.h"
#include "render/audio/output_device.h"
#include "render/audio/stream_format.h"

namespace {

// At kRate this is 512 / 48000, or about 10.67 ms of sound, the span rt_share is measured against.
constexpr UInt32 kFrames = 512;
constexpr UInt32 kTracks = 16;
constexpr Float64 kRate = 48000;
using Clock = std::chrono::steady_clock;

// One second of a sine, played round and round.
struct Wavetable {
    std::vector<float> table;
    size_t position = 0;
    // A whole number of hertz completes whole cycles in the one-second table, so the wrap from end
    // to start has no jump. At amplitude 0.05, sixteen tracks add up to at most 0.8 and stay below
    // full scale.
    explicit Wavetable(double frequency) : table(static_cast<size_t>(kRate)) {
        for (size_t i = 0; i < table.size(); ++i)
            table[i] =
                static_cast<float>(0.05 * std::sin(2 * M_PI * frequency * static_cast<double>(i) / kRate));
    }
    static VYStatus Render(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                           UInt32 frames, AudioBufferList* list) {
        auto* w = static_cast<Wavetable*>(refCon);
        for (UInt32 done = 0; done < frames;) {
            // Copies up to the end of the table at most, then goes round again. From position
            // 47800, a request for 512 frames copies 200, wraps to 0 and copies 312, leaving the
            // position at 312. Copying instead of computing sines keeps the supplier's cost small
            // on both sides of the comparison.
            const UInt32 n =
                std::min<UInt32>(frames - done, static_cast<UInt32>(w->table.size() - w->position));
            for (UInt32 b = 0; b < list->mNumberBuffers; ++b)
                std::memcpy(static_cast<float*>(list->mBuffers[b].mData) + done,
                            w->table.data() + w->position, size_t{n} * 4);
            done += n;
            w->position = (w->position + n) % w->table.size();
        }
        return kErrNone;
    }
};

// Owns the device, the root context on it and the tracks below the root. It offers two ways to
// render a buffer: Cycle goes through the device's thread, and Render calls the device processor's
// callback on the caller's own thread.
struct Engine {
    SonorelDeviceID device = 0;
    BKStringRef uid = nullptr;
    VYAudioContextRef root = nullptr;
    std::vector<ComponentInstance> tracks;
    // Held by pointer because each supplier keeps the raw address of its Wavetable. Growing the
    // vector moves the pointers but not the tables.
    std::vector<std::unique_ptr<Wavetable>> sines;
    Engine() {
        VistrelInitialize();
        device = VYAudioAddDevice("MixBenchDevice", kRate);
        // From here on the device advances only when it is stepped, so a buffer is rendered when
        // Cycle asks for one and not by a clock.
        VYAudioDeviceSetHandStepped(device, true);
        // The same string the device was added under, which is how the root context finds it.
        uid = BKStringCreateWithCString(nullptr, "MixBenchDevice", kBKStringEncodingUTF8);
        VYAudioContextCreateForAudioDevice(nullptr, uid, &root);
        for (UInt32 t = 0; t < kTracks; ++t) {
            ComponentDescription d = kAudioContextChannel;
            ComponentInstance track = nullptr;
            AudioContextCreateChildContext(root, &d, &track);
            AudioProcessorDescription in = kAudioContextProcessorInputProc,
                                      out = kAudioContextProcessorOutputContext;
            // The input and output processors go in before the track is initialised, and the
            // supplier is set before it starts, so a started track has something to play.
            AudioContextAddProcessor(track, 1, &in);
            AudioContextAddProcessor(track, 1, &out);
            AudioContextInitialize(track);
            // The tracks run from 220 Hz up to 1045 Hz in steps of 55. MixerAlone uses the same
            // series, so both sides mix the same signals.
            sines.push_back(std::make_unique<Wavetable>(220.0 + 55.0 * t));
            AudioContextSupplier supplier{kAudioContextSupplierSize, 0, &Wavetable::Render,
                                          sines.back().get()};
            AudioContextElement input{kAudioContextElementSize, 0, kAudioContextScopeInput, 0};
            AudioContextSetSupplier(track, &input, &supplier);
            AudioContextStart(track, nullptr, 0x19);
            tracks.push_back(track);
        }
        // Started last, when all sixteen tracks are already attached and running.
        AudioContextStart(root, nullptr, 0x19);
    }
    // Stops the root before anything is taken away. The tracks go before their parent, and the
    // device is removed only after the context using it. The sine tables are members, so they
    // outlive this body and every track that reads them.
    ~Engine() {
        AudioContextStop(root, nullptr, 0x01);
        for (ComponentInstance t : tracks)
            AudioContextRelease(t, nullptr);
        VYAudioContextRelease(root);
        VYAudioRemoveDevice(device);
        BKRelease(uid);
    }
    void Cycle() { VYAudioDeviceStep(device, kFrames); }
    // The device's render callback called here, without the hop to the device's thread.
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
    // Raw bytes sized at run time, since the list has to hold two buffer entries, one for each
    // channel.
    std::vector<unsigned char> listMemory = std::vector<unsigned char>(SonorelBufferListSize(2));
    // A count of its own, advanced by Render alone and independent of the device's time.
    Float64 sampleTime = 1e6;
    // Looks the output processor up again on each call, so that small cost is part of the measured
    // time. The local named device hides the member of the same name, which is the device's ID.
    void Render() {
        void* channel = nullptr;
        AudioContextPrivateGetChannel(root, &channel);
        // The cast is unchecked: position 10 of the root's channel has to hold the output device
        // processor.
        auto* device = static_cast<AudioContextProcessorOutputDevice*>(
            static_cast<AudioContextChannel*>(AudioContextBase::FromOpaque(channel))->ProcessorAt(10));
        auto* list = reinterpret_cast<AudioBufferList*>(listMemory.data());
        // The list is filled in afresh each time, so the render always starts from these two
        // buffers and their full sizes.
        list->mNumberBuffers = 2;
        list->mBuffers[0] = {1, kFrames * 4, left.data()};
        list->mBuffers[1] = {1, kFrames * 4, right.data()};
        AudioTimeStamp ts{};
        ts.mSampleTime = sampleTime;
        ts.mFlags = kSonorelTimeStampSampleTimeValid;
        SonorelUnitRenderActionFlags flags = 0;
        AudioContextProcessorOutputDevice::OutputDeviceRender(device, &flags, &ts, 0, kFrames, list);
        benchmark::DoNotOptimize(left.data());
        sampleTime += kFrames;
    }
};

// The host's matrix mixer alone: sixteen stereo inputs into a stereo output.
struct MixerAlone {
    SonorelUnit unit = nullptr;
    std::vector<std::unique_ptr<Wavetable>> sines;
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
    std::vector<unsigned char> listMemory = std::vector<unsigned char>(SonorelBufferListSize(2));
    Float64 sampleTime = 0;
    // Follows the order the unit needs: bus counts, slice size and formats, then initialisation,
    // then the volumes. The per-bus calls in the loop depend on the element count having been
    // raised to sixteen first.
    MixerAlone() {
        const ComponentDescription d{kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer, kVistrelManufacturer,
                                     0, 0};
        OpenAComponent(FindNextComponent(nullptr, &d), &unit);
        AudioStreamBasicDescription stereo{};
        InitializeCanonicalStreamFormat(2, kRate, false, &stereo);
        UInt32 buses = kTracks, one = 1, frames = kFrames;
        SonorelUnitSetProperty(unit, kSonorelUnitPropertyElementCount, kSonorelUnitScopeInput, 0, &buses,
                             sizeof buses);
        SonorelUnitSetProperty(unit, kSonorelUnitPropertyElementCount, kSonorelUnitScopeOutput, 0, &one,
                             sizeof one);
        SonorelUnitSetProperty(unit, kSonorelUnitPropertyMaximumFramesPerSlice, kSonorelUnitScopeGlobal, 0, &frames,
                             sizeof frames);
        SonorelUnitSetProperty(unit, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0, &stereo,
                             sizeof stereo);
        for (UInt32 t = 0; t < kTracks; ++t) {
            sines.push_back(std::make_unique<Wavetable>(220.0 + 55.0 * t));
            SonorelUnitSetProperty(unit, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeInput, t, &stereo,
                                 sizeof stereo);
            SonorelUnitRenderCallbackRecord callback{&Wavetable::Render, sines.back().get()};
            SonorelUnitSetProperty(unit, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeInput, t,
                                 &callback, sizeof callback);
        }
        SonorelUnitInitialize(unit);
        // In a matrix mixer a sample is scaled by its input channel, its crosspoint, its output
        // channel and the master. All four volumes are set to 1 so that the sum reaches the output
        // unchanged.
        SonorelUnitSetParameter(unit, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal, kMatrixMixerMasterElement,
                              1, 0);
        for (UInt32 o = 0; o < 2; ++o)
            SonorelUnitSetParameter(unit, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                  MatrixMixerOutputChannelElement(o), 1, 0);
        for (UInt32 t = 0; t < kTracks; ++t) {
            SonorelUnitSetParameter(unit, kMatrixMixerParamEnable, kSonorelUnitScopeInput, t, 1, 0);
            for (UInt32 c = 0; c < 2; ++c) {
                // Input channels are numbered across all the buses, two to a track. Track 3's
                // right channel is 2 * 3 + 1 = 7 and is joined to output 1. Only left to left and
                // right to right crosspoints are opened.
                const UInt32 g = 2 * t + c;
                SonorelUnitSetParameter(unit, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                      MatrixMixerInputChannelElement(g), 1, 0);
                SonorelUnitSetParameter(unit, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                      MatrixMixerCrosspointElement(g, c), 1, 0);
            }
        }
    }
    ~MixerAlone() { CloseComponent(unit); }
    // Renders one buffer on the calling thread into this object's own memory, the counterpart of
    // Engine::Render. Advancing the sample time by kFrames keeps successive renders contiguous.
    void Cycle() {
        auto* list = reinterpret_cast<AudioBufferList*>(listMemory.data());
        list->mNumberBuffers = 2;
        list->mBuffers[0] = {1, kFrames * 4, left.data()};
        list->mBuffers[1] = {1, kFrames * 4, right.data()};
        AudioTimeStamp ts{};
        ts.mSampleTime = sampleTime;
        ts.mFlags = kSonorelTimeStampSampleTimeValid;
        SonorelUnitRenderActionFlags flags = 0;
        SonorelUnitRender(unit, &flags, &ts, 0, kFrames, list);
        benchmark::DoNotOptimize(left.data());
        sampleTime += kFrames;
    }
};

// Times the engine with the device's thread in the path. The library's own time per iteration
// covers both the engine and the mixer, so the figures to compare are the counters, which keep the
// two apart.
void BM_MixSixteenTracks(benchmark::State& state) {
    Engine engine;
    MixerAlone mixer;
    // These buffers are rendered but not timed, so first-use costs stay out of the averages.
    for (int i = 0; i < 50; ++i) {  // warm both up
        engine.Cycle();
        mixer.Cycle();
    }
    Clock::duration engineTime{}, mixerTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        engine.Cycle();
        auto t1 = Clock::now();
        mixer.Cycle();
        auto t2 = Clock::now();
        engineTime += t1 - t0;
        mixerTime += t2 - t1;
    }
    const double engineSeconds = std::chrono::duration<double>(engineTime).count();
    const double mixerSeconds = std::chrono::duration<double>(mixerTime).count();
    const double cycles = static_cast<double>(state.iterations());
    // Above 1 the engine is faster than the bare mixer. The test avoids dividing by zero if no
    // time was recorded.
    state.counters["vs_mixer"] = engineSeconds > 0 ? mixerSeconds / engineSeconds : 0;
    // Time per buffer over the buffer's length in sound: 107 us against 10,667 us gives about
    // 0.01, or one percent of real time.
    state.counters["rt_share"] = engineSeconds / cycles / (kFrames / kRate);
    state.counters["engine_us"] = engineSeconds / cycles * 1e6;
    state.counters["mixer_us"] = mixerSeconds / cycles * 1e6;
}
BENCHMARK(BM_MixSixteenTracks)->Unit(benchmark::kMicrosecond);

// The same tree rendered by calling the device's render callback on this thread: the
// engine's own work for a buffer, against the matrix mixer alone.
void BM_MixSixteenTracksRenderOnly(benchmark::State& state) {
    Engine engine;
    MixerAlone mixer;
    engine.Cycle();  // the device's thread has installed everything
    // Warms up through Render, the same path that is timed below. The device is not stepped again
    // after the one Cycle above, so its thread is not asked for buffers while this one renders the
    // tree.
    for (int i = 0; i < 50; ++i) {
        engine.Render();
        mixer.Cycle();
    }
    Clock::duration engineTime{}, mixerTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        engine.Render();
        auto t1 = Clock::now();
        mixer.Cycle();
        auto t2 = Clock::now();
        engineTime += t1 - t0;
        mixerTime += t2 - t1;
    }
    const double engineSeconds = std::chrono::duration<double>(engineTime).count();
    const double mixerSeconds = std::chrono::duration<double>(mixerTime).count();
    const double cycles = static_cast<double>(state.iterations());
    state.counters["vs_mixer"] = engineSeconds > 0 ? mixerSeconds / engineSeconds : 0;
    state.counters["rt_share"] = engineSeconds / cycles / (kFrames / kRate);
    // Set beside engine_us from BM_MixSixteenTracks, the difference shows roughly what going
    // through the device's thread adds to a buffer.
    state.counters["engine_us"] = engineSeconds / cycles * 1e6;
    state.counters["mixer_us"] = mixerSeconds / cycles * 1e6;
}
BENCHMARK(BM_MixSixteenTracksRenderOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
