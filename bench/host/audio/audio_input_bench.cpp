// The audio devices' inputs: a virtual eight-channel tone beside a plain loop of the same sines, and the
// output unit's input element handing captured buffers over (a hand-stepped device stepped a buffer at a
// time, its input callback rendering element 1 kRenders times, so the device's step is spread thin)
// beside memcpy of the same frames as many times; ten minutes of 48 kHz stereo 16-bit read from an ALSA
// file-plugin PCM through a capture device and the output unit's input element into float buffers, beside
// arecord reading the same PCM, by processor time, in buffers of 512 and 4096 frames.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_support.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_input.h"
#include "host/audio/audio_units.h"
#include "host/bedrock/bkstring.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/interfaces/audio_unit_types.h"
#include "host/settings/settings.h"

namespace {

// Frames in a buffer for the tone and the hand-stepped device; the ALSA rows take their size from
// the benchmark's argument instead.
constexpr UInt32 kFrames = 512;
// Shared by Taker::Input and the memcpy loop, so both sides move the same amount: 256 x 512 stereo
// float frames, 1 MiB a call.
constexpr int kRenders = 256;

void BM_ToneInputBesideALoop(benchmark::State& state) {
    std::vector<VYToneChannel> tones;
    for (int c = 0; c < 8; ++c)
        tones.push_back({220.0 * (c + 1), 0.5, 0.1 * c});
    VYAudioInputRef tone = VYMakeToneInput(48000, tones);
    std::vector<float> a(kFrames * 8), b(kFrames * 8);
    // Runs on across rounds, so the loop's sines continue from call to call instead of starting
    // again at phase zero. It counts frames, not samples.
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
                // Interleaved output, eight samples a frame, with one sin call for each sample.
                for (UInt32 i = 0; i < kFrames; ++i, ++n)
                    for (int c = 0; c < 8; ++c)
                        b[i * 8 + c] = static_cast<float>(
                            tones[c].amplitude * std::sin(2 * M_PI * tones[c].frequency * double(n) / 48000 + tones[c].phase));
                benchmark::DoNotOptimize(b.data());
                return true;
            });
        if (!t.ok) return state.SkipWithError("a side failed");
        ReportPairs(state, t, "loop", 0);
        // A buffer lasts 512 / 48000 s, about 10.67 ms, so a median Read of 10.67 us would show as
        // 1000.
        state.counters["x_realtime"] = kFrames / 48000.0 / t.aMedian;
    }
}
BENCHMARK(BM_ToneInputBesideALoop)->Iterations(1)->Unit(benchmark::kMillisecond);

// The client of the input element. The unit calls Input when captured frames are ready, and Input
// pulls them with SonorelUnitRender on element 1 into its own planes, ignoring the buffer list it
// was passed.
struct Taker {
    SonorelUnit unit = nullptr;
    std::vector<float> left, right;
    // Raw bytes, because a list for two buffers is longer than the declared AudioBufferList;
    // SonorelBufferListSize(2) gives the size.
    std::vector<unsigned char> list;
    static VYStatus Input(void* refCon, SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32,
                          UInt32 frames, AudioBufferList*) {
        auto* t = static_cast<Taker*>(refCon);
        auto* l = reinterpret_cast<AudioBufferList*>(t->list.data());
        l->mNumberBuffers = 2;
        // One channel a buffer, 4 bytes a sample: 2048 bytes for 512 frames.
        l->mBuffers[0] = {1, frames * 4, t->left.data()};
        l->mBuffers[1] = {1, frames * 4, t->right.data()};
        // Renders the same slice again and again, with the same time stamp, and stops at the first
        // error so that the step can report it.
        for (int i = 0; i < kRenders; ++i)
            if (VYStatus err = SonorelUnitRender(t->unit, flags, time, 1, frames, l)) return err;
        return kErrNone;
    }
};

void BM_InputElementBesideMemcpy(benchmark::State& state) {
    VYAudioResetDevices();
    const SonorelDeviceID mic = VYAudioAddInputDevice("bench-mic", 48000, 2, VYMakeImpulseInput(480, 2));
    // The device advances when VYAudioDeviceStep is called, so the timed lambda decides when a
    // buffer is delivered and no clock is waited for.
    VYAudioDeviceSetHandStepped(mic, true);
    // Must match the size of Taker's planes: a longer slice would be rendered past their ends.
    VYAudioDeviceSetBufferFrameSize(mic, kFrames);
    VYRegisterHostAudioUnits();
    const ComponentDescription d{kSonorelUnitTypeOutput, kSonorelUnitSubTypeHALOutput, kVistrelManufacturer, 0, 0};
    Component c = FindNextComponent(nullptr, &d);
    Taker taker;
    taker.left.resize(kFrames);
    taker.right.resize(kFrames);
    taker.list.resize(SonorelBufferListSize(2));
    if (!c || OpenAComponent(c, &taker.unit) != kErrNone) return state.SkipWithError("no output unit");
    // Input is switched on at element 1 and output off at element 0, which leaves the unit as a
    // capture client. This, the device and the callback are all set before the unit is
    // initialised.
    const UInt32 on = 1, off = 0;
    SonorelUnitSetProperty(taker.unit, kSonorelOutputUnitPropertyEnableIO, kSonorelUnitScopeInput, 1, &on, 4);
    SonorelUnitSetProperty(taker.unit, kSonorelOutputUnitPropertyEnableIO, kSonorelUnitScopeOutput, 0, &off, 4);
    SonorelUnitSetProperty(taker.unit, kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0, &mic,
                           sizeof mic);
    // The unit calls back with the address of taker, so taker has to outlive the unit;
    // CloseComponent below runs before it goes out of scope.
    SonorelUnitRenderCallbackRecord cb{Taker::Input, &taker};
    SonorelUnitSetProperty(taker.unit, kSonorelOutputUnitPropertySetInputCallback, kSonorelUnitScopeGlobal, 0, &cb,
                           sizeof cb);
    if (SonorelUnitInitialize(taker.unit) != kErrNone || AudioOutputUnitStart(taker.unit) != kErrNone)
        return state.SkipWithError("the unit did not start");
    // Two channels in one block: 4096 bytes a copy, as many as the two planes take in one render.
    std::vector<float> from(kFrames * 2, 0.25f), to(kFrames * 2);
    for (auto _ : state) {
        const PairedTimes t = TimeCallPairs(
            BenchRounds(5), [&] { return VYAudioDeviceStep(mic, kFrames) == kErrNone; },
            [&] {
                for (int i = 0; i < kRenders; ++i) {
                    std::memcpy(to.data(), from.data(), to.size() * sizeof(float));
                    // Makes the compiler treat the copied bytes as read; without it the repeated
                    // identical copies could be folded into one.
                    benchmark::ClobberMemory();
                }
                return true;
            });
        if (!t.ok) return state.SkipWithError("a side failed");
        ReportPairs(state, t, "memcpy", 0);
    }
    // Stopped and closed first, while the device and taker still exist, and then the devices are
    // reset for the next benchmark.
    AudioOutputUnitStop(taker.unit);
    CloseComponent(taker.unit);
    VYAudioResetDevices();
}
BENCHMARK(BM_InputElementBesideMemcpy)->Iterations(1)->Unit(benchmark::kMillisecond);

// Renders element 1 once a buffer into two float planes, counting the frames, until it has `wanted`.
struct Capturer {
    SonorelUnit unit = nullptr;
    std::vector<float> left, right;
    std::vector<unsigned char> list = std::vector<unsigned char>(SonorelBufferListSize(2));
    // Atomic, as is failed, because the callback writes them on the I/O thread while the
    // benchmark's thread polls them.
    std::atomic<UInt64> frames{0};
    UInt64 wanted = 0;
    std::atomic<bool> failed{false};
    static VYStatus Input(void* refCon, SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32,
                          UInt32 n, AudioBufferList*) {
        auto* t = static_cast<Capturer*>(refCon);
        if (t->left.size() < n) return kErrParam;  // never on the I/O thread's hot path: sized for 'fsiz' first
        auto* l = reinterpret_cast<AudioBufferList*>(t->list.data());
        l->mNumberBuffers = 2;
        l->mBuffers[0] = {1, n * 4, t->left.data()};
        l->mBuffers[1] = {1, n * 4, t->right.data()};
        // A failed render is noted here rather than returned: the polling loop sees the flag,
        // stops waiting and fails the round. The flag isn't cleared, so later rounds fail as well.
        if (SonorelUnitRender(t->unit, flags, time, 1, n, l) != kErrNone) t->failed = true;
        t->frames += n;
        return kErrNone;
    }
};

void BM_AlsaCaptureBesideArecord(benchmark::State& state) {
    // 600 s at 48 kHz is 28,800,000 frames, or 56,250 callbacks with buffers of 512.
    constexpr int kSeconds = 600;
    const std::string config = BenchScratchPath("alsa_capture", "asound.conf");
    {
        FILE* f = std::fopen(config.c_str(), "w");
        if (!f) return state.SkipWithError("cannot write the configuration");
        // The PCM takes its samples from /dev/zero, which doesn't run dry, and drops whatever is
        // played to it. It needs no sound card, and both sides open it by the name "cap".
        std::fputs("pcm.cap { type file slave.pcm \"nul\" file \"/dev/null\" infile \"/dev/zero\" format \"raw\"\n"
                   "          hint.description \"Bench capture\" }\n"
                   "pcm.nul { type null }\n",
                   f);
        std::fclose(f);
    }
    VYAudioResetDevices();
    // Set before the capture devices are attached, so that the attach can find the PCM defined in
    // this file.
    VYSetUserDefault(kVYAudioAlsaConfigKey, config.c_str());
    VYAudioAttachCaptureDevices();
    BKStringRef uid = BKStringCreateWithCString(nullptr, "alsa:cap", kBKStringEncodingUTF8);
    SonorelDeviceID device = 0;
    // Translates a UID to a device ID: the input is the string reference and the result is written
    // to device. It starts at 0, which the check further down takes as not found.
    SonorelValueTranslation tr{&uid, sizeof uid, &device, sizeof device};
    UInt32 size = sizeof tr;
    AudioHardwareGetProperty(kSonorelHardwarePropertyDeviceForUID, &size, &tr);
    BKRelease(uid);
    AudioStreamBasicDescription s16{};
    s16.mSampleRate = 48000;
    s16.mFormatID = kSonorelFormatLinearPCM;
    s16.mFormatFlags = kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagsNativeEndian | kSonorelFormatFlagIsPacked;
    // Two channels of 2 bytes make a 4-byte frame, and a packet is one frame. This is the format
    // arecord is asked for below (S16_LE, 2 channels, 48000), so both read the same amount.
    s16.mBytesPerFrame = s16.mBytesPerPacket = 4;
    s16.mFramesPerPacket = 1;
    s16.mChannelsPerFrame = 2;
    s16.mBitsPerChannel = 16;
    if (!device || SonorelDeviceSetProperty(device, 0, true, kSonorelDevicePropertyPhysicalFormat, sizeof s16, &s16))
        return state.SkipWithError("no capture device");
    // Buffers of the row's size ('fsiz'): the device's default and its largest (arecord reads 6000-frame periods).
    const auto bufferFrames = static_cast<UInt32>(state.range(0));
    if (SonorelDeviceSetProperty(device, 0, true, kSonorelDevicePropertyBufferFrameSize, sizeof bufferFrames,
                                 &bufferFrames))
        return state.SkipWithError("the buffer size was refused");
    VYRegisterHostAudioUnits();
    const ComponentDescription d{kSonorelUnitTypeOutput, kSonorelUnitSubTypeHALOutput, kVistrelManufacturer, 0, 0};
    Component c = FindNextComponent(nullptr, &d);
    Capturer cap;
    // Sized for the largest buffer whichever row is running, so the callback needs no allocation
    // and its size check passes for both arguments.
    cap.left.resize(kSonorelDeviceMaxBufferFrames);
    cap.right.resize(kSonorelDeviceMaxBufferFrames);
    if (!c || OpenAComponent(c, &cap.unit) != kErrNone) return state.SkipWithError("no output unit");
    const UInt32 on = 1, off = 0;
    SonorelUnitSetProperty(cap.unit, kSonorelOutputUnitPropertyEnableIO, kSonorelUnitScopeInput, 1, &on, 4);
    SonorelUnitSetProperty(cap.unit, kSonorelOutputUnitPropertyEnableIO, kSonorelUnitScopeOutput, 0, &off, 4);
    SonorelUnitSetProperty(cap.unit, kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0, &device,
                           sizeof device);
    SonorelUnitRenderCallbackRecord cb{Capturer::Input, &cap};
    SonorelUnitSetProperty(cap.unit, kSonorelOutputUnitPropertySetInputCallback, kSonorelUnitScopeGlobal, 0, &cb,
                           sizeof cb);
    if (SonorelUnitInitialize(cap.unit) != kErrNone) return state.SkipWithError("the unit did not initialise");
    // The same configuration file reaches arecord through the environment, and -d takes kSeconds,
    // so the two sides cover the same length.
    const std::string peer = "ALSA_CONFIG_PATH='" + config + "' arecord -q -D cap -f S16_LE -c 2 -r 48000 -d " +
                             std::to_string(kSeconds) + " -t raw /dev/null";
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(3),
            [&]() -> double {
                // Cleared before the start, while no callback is running; cleared later, it could
                // lose frames already counted.
                cap.frames = 0;
                // Processor time of the whole process, so the work done on the I/O thread counts
                // although this thread mostly sleeps.
                const double before = ProcessCpuSeconds();
                if (AudioOutputUnitStart(cap.unit) != kErrNone) return -1;
                // Checked every 5 ms or so, so a round may capture somewhat more than the
                // 28,800,000 frames. The UInt64 keeps the product and the comparison in 64 bits.
                while (cap.frames < UInt64{kSeconds} * 48000 && !cap.failed)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                AudioOutputUnitStop(cap.unit);
                return cap.failed ? -1 : ProcessCpuSeconds() - before;
            },
            [&] { return ChildCpuSeconds(peer); });
        if (!t.ok) return state.SkipWithError("a side failed");
        ReportPairs(state, t, "arecord", 0);
        // Seconds of audio for a second of processor time: a median of 0.5 s gives 1200.
        state.counters["x_realtime"] = kSeconds / t.aMedian;
    }
    CloseComponent(cap.unit);
    VYAudioResetDevices();
    // Takes the setting away again, so that later code in this process doesn't pick up the bench's
    // ALSA configuration.
    VYRemoveUserDefault(kVYAudioAlsaConfigKey);
}
BENCHMARK(BM_AlsaCaptureBesideArecord)
    ->Arg(kSonorelDeviceDefaultBufferFrames)
    ->Arg(kSonorelDeviceMaxBufferFrames)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
