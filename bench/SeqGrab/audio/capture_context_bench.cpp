// The audio capture contexts, in turns with their anchors:
// - ten minutes of 48 kHz stereo from a hand-stepped virtual input (a raw s16le file) through the output
//   unit's input element, the ring and FillBuffer, with one client and with eight clients of four grabbers,
//   beside `ffmpeg -f s16le -ar 48000 -ac 2 -i F -f f32le -y /dev/null` converting the same samples, by
//   processor time;
// - FillBuffer of 512 stereo frames out of a filled ring beside memcpy of the same frames;
// - software play-through of two stereo clients into a stereo device beside the matrix mixer alone
//   rendering the same two inputs into the same buffers.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SeqGrab/audio/context/sg_audio_context.h"
#include "bench/support/bench_support.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_input.h"
#include "host/audio/audio_units.h"
#include "host/components/components.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/interfaces/component_types.h"

namespace {

// Sets up virtual devices whose clocks move only when stepped, and measures the capture and output
// contexts against an anchor doing comparable work. The benchmark bodies register the audio units,
// and the device setups follow one order: reset the devices, add one, make it hand-stepped with a
// 512-frame buffer, wait for notifications, and only then look it up by UID or ID. Input goes from
// VYAudioDeviceStep to a client's FillBuffer; output is pulled by the step through Constant's
// callbacks. A side that fails returns a negative time or false, which ends the benchmark with an
// error and not a figure.
constexpr UInt32 kRate = 48000;
// 28,800,000 frames. The 64-bit literal keeps the product and the frame counts compared with it in
// UInt64.
constexpr UInt64 kTenMinutes = 600ull * kRate;
// Readers drain after each chunk, so the ring never has to hold more than 4096 new frames, well
// under its half second (24,000 frames at 48 kHz).
constexpr UInt32 kChunk = 4096;  // frames stepped and read at a time

// Processor time of the calling thread only: time asleep or spent by other threads does not count.
// 2 s and 500,000,000 ns give 2.5.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The caller owns the returned string and releases it once the contexts have been created from it.
BKStringRef Str(const char* s) {
    return BKStringCreateWithCString(nullptr, s, kBKStringEncodingUTF8);
}

// One client's reading side. The buffers and the list are kept between drains so that a steady run
// stops allocating, and total is what CaptureTenMinutes checks at the end.
struct Reader {
    VYSGAudioContext context = nullptr;
    UInt32 channels = 2;
    std::vector<std::vector<float>> buffers;
    std::vector<unsigned char> list;
    UInt64 total = 0;
    // Takes everything the context has ready in one FillBuffer call. Nothing available is a
    // success and leaves total alone; a failed property read or fill returns false.
    bool Drain() {
        UInt32 n = 0, size = 4;
        if (VYSGAudioContextGetProperty(context, kVYSGAudioContextPropertyFramesAvailable, &size, &n) != kErrNone)
            return false;
        if (n == 0) return true;
        buffers.resize(channels);
        // AudioBufferList is a variable-length struct, so two channels need more room than sizeof
        // gives; the bytes come from a vector of the computed size.
        list.assign(SonorelBufferListSize(channels), 0);
        auto* l = reinterpret_cast<AudioBufferList*>(list.data());
        l->mNumberBuffers = channels;
        for (UInt32 c = 0; c < channels; ++c) {
            // Buffers only grow. The byte size given below follows n and not the vector's length,
            // so a buffer left larger by an earlier drain does no harm.
            if (buffers[c].size() < n) buffers[c].resize(n);
            // One channel per buffer, as 4-byte floats: 4096 frames make 16,384 bytes in each.
            l->mBuffers[c] = {1, n * 4u, buffers[c].data()};
        }
        total += n;
        return VYSGAudioContextFillBuffer(context, n, nullptr, l) == kErrNone;
    }
};

// Ten minutes through `clients` input clients over `grabbers` grabbers; processor seconds, -1 on failure.
double CaptureTenMinutes(const std::string& raw, int clients, int grabbers) {
    // Each round adds "bench-mic" again, so devices are reset before the run as well as after it.
    VYAudioResetDevices();
    VYAudioInputRef input;
    if (VYOpenRawFileInput(raw, "s16le", 2, &input) != kErrNone) return -1;
    const SonorelDeviceID mic = VYAudioAddInputDevice("bench-mic", kRate, 2, input);
    if (!mic || VYAudioDeviceSetHandStepped(mic, true) || VYAudioDeviceSetBufferFrameSize(mic, 512)) return -1;
    VYAudioWaitForNotifications();
    // The address of each int serves as a grabber's identity, and the contexts are written into
    // the readers. Both vectors get their full size here and are not resized, so these addresses
    // stay valid.
    std::vector<int> grabber(grabbers);
    std::vector<Reader> readers(clients);
    BKStringRef uid = Str("bench-mic");
    bool ok = true;
    for (int i = 0; i < clients && ok; ++i) {
        // Clients are dealt round the grabbers: with 8 clients and 4 grabbers, clients 0 and 4
        // share the first and 1 and 5 the second.
        ok = VYSGAudioContextCreateInputContextWithDeviceUID(uid, &grabber[i % grabbers], &readers[i].context) ==
             kErrNone;
        if (ok && i % 2 == 1) {  // half the clients take one channel each
            // Odd clients alternate between channels: 1 and 5 take channel 0, 3 and 7 take channel
            // 1. The reader's channel count must drop to 1 along with the map, since Drain builds
            // its list from it.
            const SInt32 map[1] = {i % 4 == 1 ? 0 : 1};
            readers[i].channels = 1;
            ok = VYSGAudioContextSetProperty(readers[i].context, kVYSGAudioContextPropertyChannelMap, 4, map) == kErrNone;
        }
    }
    BKRelease(uid);
    // All clients start before the first step; one started later would miss frames and fail the
    // total check.
    for (auto& r : readers)
        if (ok) ok = VYSGAudioContextStart(r.context) == kErrNone;
    const double start = ThreadCpuSeconds();
    for (UInt64 done = 0; ok && done < kTenMinutes; done += kChunk) {
        // The last step is short: 7031 full chunks make 28,798,976 frames and leave 1024. Without
        // the minimum the totals would overshoot kTenMinutes.
        ok = VYAudioDeviceStep(mic, static_cast<Float64>(std::min<UInt64>(kChunk, kTenMinutes - done))) == kErrNone;
        for (auto& r : readers)
            if (ok) ok = r.Drain();
    }
    const double seconds = ThreadCpuSeconds() - start;
    for (auto& r : readers) {
        if (r.total != kTenMinutes) ok = false;  // every client got every frame
        VYDataObjectRelease(r.context);
    }
    VYAudioResetDevices();
    return ok ? seconds : -1;
}

double FfmpegConvert(const std::string& raw) {
    // ffmpeg prints its -benchmark line on standard error, hence the redirection into the captured
    // output.
    const std::string out = RunForOutput("ffmpeg -hide_banner -nostdin -benchmark -f s16le -ar 48000 -ac 2 -i " + raw +
                                         " -f f32le -y /dev/null 2>&1");
    const size_t user = out.find("utime="), system = out.find("stime=");
    if (user == std::string::npos || system == std::string::npos) return -1;
    // Both labels are 6 characters long, and atof stops at the unit after the digits:
    // "utime=1.250s stime=0.150s" gives 1.4. User and system time are added because the thread
    // clock on our side counts both.
    return std::atof(out.c_str() + user + 6) + std::atof(out.c_str() + system + 6);
}

void BM_TenMinutesBesideFfmpeg(benchmark::State& state) {
    VYRegisterHostAudioUnits();
    const int clients = static_cast<int>(state.range(0)), grabbers = static_cast<int>(state.range(1));
    const std::string raw = BenchScratchPath("capture-context", "ten-minutes.s16");
    {
        // A tone with a slow sweep in its amplitude, as 16-bit samples.
        std::FILE* f = std::fopen(raw.c_str(), "wb");
        if (!f) return state.SkipWithError("cannot write the scratch file");
        std::vector<int16_t> block(2 * 48000);
        for (UInt64 s = 0; s < 600; ++s) {
            for (UInt32 i = 0; i < 48000; ++i) {
                // The sum is unsigned 64-bit, so subtracting 15000 can wrap; the cast keeps the
                // low 16 bits, which gives the right negative value. A remainder of 0 becomes
                // -15000 and 29999 becomes 14999.
                block[2 * i] = static_cast<int16_t>((i * 7 + s * 13) % 30000 - 15000);
                block[2 * i + 1] = static_cast<int16_t>((i * 11 + s * 3) % 20000 - 10000);
            }
            // Samples go out in the host's byte order, which has to be little-endian to match the
            // s16le both sides read. The whole file is 115,200,000 bytes.
            std::fwrite(block.data(), 2, block.size(), f);
        }
        std::fclose(f);
    }
    for (auto _ : state) {
        // The file is written before the loop, so its cost falls on neither side. TimePairs
        // repeats the rounds itself, which is why the benchmark is registered with a single
        // iteration.
        const PairedTimes t = TimePairs(
            BenchRounds(3), [&] { return CaptureTenMinutes(raw, clients, grabbers); }, [&] { return FfmpegConvert(raw); });
        if (!t.ok) {
            state.SkipWithError("a side failed");
            break;
        }
        ReportPairs(state, t, "ffmpeg", 0);
    }
    std::remove(raw.c_str());
}
BENCHMARK(BM_TenMinutesBesideFfmpeg)->Args({1, 1})->Args({8, 4})->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FillBufferBesideMemcpy(benchmark::State& state) {
    VYRegisterHostAudioUnits();
    VYAudioResetDevices();
    const SonorelDeviceID mic = VYAudioAddInputDevice("bench-mic", kRate, 2, VYMakeToneInput(kRate, {{440}, {660}}));
    VYAudioDeviceSetHandStepped(mic, true);
    VYAudioDeviceSetBufferFrameSize(mic, 512);
    VYAudioWaitForNotifications();
    int grabber = 0;
    Reader r;
    BKStringRef uid = Str("bench-mic");
    VYSGAudioContextCreateInputContextWithDeviceUID(uid, &grabber, &r.context);
    BKRelease(uid);
    if (!r.context || VYSGAudioContextStart(r.context) != kErrNone) return state.SkipWithError("no context");
    constexpr UInt32 kFrames = 512, kCalls = 40;  // 40 x 512 frames: inside the ring's half second
    // Planar source for the memcpy side: call k reads left at 1024 * k and right 512 floats later.
    // The last call, k = 39, ends at 40,960, exactly the vector's size.
    std::vector<float> source(2 * kFrames * kCalls, 0.25f), left(kFrames), right(kFrames);
    std::vector<unsigned char> bytes(SonorelBufferListSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(bytes.data());
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(15),
            [&] {
                double timed = 0;
                for (int batch = 0; batch < 50; ++batch) {
                    // Puts in 20,480 frames, just what the 40 timed calls take out, so each batch
                    // starts from the same fill level. The literal is -1.0 because all returns of
                    // the lambda must deduce to double.
                    if (VYAudioDeviceStep(mic, kFrames * kCalls) != kErrNone) return -1.0;  // not timed
                    const double start = ThreadCpuSeconds();
                    for (UInt32 k = 0; k < kCalls; ++k) {
                        // Written again before each call, so that no call sees sizes or pointers
                        // left by the one before.
                        list->mNumberBuffers = 2;
                        list->mBuffers[0] = {1, kFrames * 4, left.data()};
                        list->mBuffers[1] = {1, kFrames * 4, right.data()};
                        if (VYSGAudioContextFillBuffer(r.context, kFrames, nullptr, list) != kErrNone) return -1.0;
                        benchmark::DoNotOptimize(left.data());
                    }
                    timed += ThreadCpuSeconds() - start;
                }
                // Seconds per call over 50 * 40 = 2000 calls; the memcpy side divides by the same
                // number.
                return timed / (50.0 * kCalls);
            },
            [&] {
                const double start = ThreadCpuSeconds();
                for (int batch = 0; batch < 50; ++batch)
                    for (UInt32 k = 0; k < kCalls; ++k) {
                        std::memcpy(left.data(), source.data() + 2 * kFrames * k, kFrames * 4);
                        std::memcpy(right.data(), source.data() + 2 * kFrames * k + kFrames, kFrames * 4);
                        benchmark::DoNotOptimize(left.data());
                        // Makes the compiler treat the copies as observed, so it cannot drop them
                        // or merge repeated ones.
                        benchmark::ClobberMemory();
                    }
                return (ThreadCpuSeconds() - start) / (50.0 * kCalls);
            });
        if (!t.ok) {
            state.SkipWithError("a side failed");
            break;
        }
        ReportPairs(state, t, "memcpy", 0);
    }
    VYDataObjectRelease(r.context);
    VYAudioResetDevices();
}
BENCHMARK(BM_FillBufferBesideMemcpy)->Iterations(1)->Unit(benchmark::kMicrosecond);

// A source of two fixed levels, cheap enough that the figures show the path around it. It writes
// two separate buffers, so it must be used with a non-interleaved stereo format.
struct Constant {
    float left, right;
    static VYStatus Render(VYSGAudioContext, void* refCon, UInt32, UInt32, const AudioTimeStamp*, UInt32 frames,
                           AudioBufferList* buffers) {
        auto* c = static_cast<Constant*>(refCon);
        for (UInt32 i = 0; i < frames; ++i) {
            static_cast<float*>(buffers->mBuffers[0].mData)[i] = c->left;
            static_cast<float*>(buffers->mBuffers[1].mData)[i] = c->right;
        }
        return kErrNone;
    }
    // The same signal under the audio unit callback's signature. Render uses only refCon, frames
    // and buffers, so the other arguments can be null or 0.
    static VYStatus Unit(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                         AudioBufferList* buffers) {
        return Render(nullptr, refCon, 0, 0, nullptr, frames, buffers);
    }
};

void BM_SoftPlayThroughBesideTheMixer(benchmark::State& state) {
    VYRegisterHostAudioUnits();
    VYAudioResetDevices();
    constexpr UInt32 kFrames = 512;
    const SonorelDeviceID out = VYAudioAddDevice("bench-out", kRate);
    VYAudioDeviceSetHandStepped(out, true);
    VYAudioDeviceSetBufferFrameSize(out, kFrames);
    VYAudioWaitForNotifications();
    // The callbacks keep pointers to these locals, so the contexts and the mixer must be gone
    // before the function returns.
    Constant a{0.25f, -0.25f}, b{0.5f, 0.125f};
    // In a non-interleaved format the byte counts describe one channel's buffer: 4 bytes per
    // frame, although there are 2 channels.
    const AudioStreamBasicDescription stereo{kRate, kSonorelFormatLinearPCM, kSonorelFormatFlagsCanonicalNonInterleaved,
                                             4, 1, 4, 2, 32, 0};
    int grabber = 0;
    VYSGAudioContext ca = nullptr, cb = nullptr;
    BKStringRef uid = Str("bench-out");
    VYSGAudioContextCreateOutputContextWithDeviceUID(uid, &grabber, &ca);
    VYSGAudioContextCreateOutputContextWithDeviceUID(uid, &grabber, &cb);
    BKRelease(uid);
    if (!ca || !cb) return state.SkipWithError("no context");
    VYSGAudioContextOutputRender ra{Constant::Render, &a, stereo, nullptr, 0}, rb{Constant::Render, &b, stereo, nullptr, 0};
    VYSGAudioContextSetProperty(ca, kVYSGAudioContextPropertyOutputRender, sizeof ra, &ra);
    VYSGAudioContextSetProperty(cb, kVYSGAudioContextPropertyOutputRender, sizeof rb, &rb);
    if (VYSGAudioContextStart(ca) || VYSGAudioContextStart(cb)) return state.SkipWithError("cannot start");
    // The anchor: a matrix mixer of the same two inputs into the same stereo buffers.
    ComponentDescription d{kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer, kVistrelManufacturer, 0, 0};
    SonorelUnit mixer = nullptr;
    OpenAComponent(FindNextComponent(nullptr, &d), &mixer);
    const UInt32 one = 1, two = 2;
    SonorelUnitSetProperty(mixer, kSonorelUnitPropertyElementCount, kSonorelUnitScopeOutput, 0, &one, 4);
    SonorelUnitSetProperty(mixer, kSonorelUnitPropertyElementCount, kSonorelUnitScopeInput, 0, &two, 4);
    SonorelUnitSetProperty(mixer, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0, &stereo, sizeof stereo);
    Constant* inputs[2] = {&a, &b};
    for (UInt32 k = 0; k < 2; ++k) {
        SonorelUnitSetProperty(mixer, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeInput, k, &stereo, sizeof stereo);
        // Inside this loop cb is the callback record and hides the context of the same name, which
        // is released after the measurements.
        SonorelUnitRenderCallbackRecord cb{Constant::Unit, inputs[k]};
        SonorelUnitSetProperty(mixer, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeInput, k, &cb, sizeof cb);
    }
    SonorelUnitInitialize(mixer);
    // A matrix mixer multiplies the master, input, crosspoint and output volumes along a path, so
    // each one on the way has to be 1 for the signal to pass unchanged.
    SonorelUnitSetParameter(mixer, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal, kMatrixMixerMasterElement, 1, 0);
    for (UInt32 i = 0; i < 4; ++i) {
        SonorelUnitSetParameter(mixer, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal, MatrixMixerInputChannelElement(i), 1, 0);
        // The two stereo inputs form channels 0 to 3, and i % 2 sends 0 and 2 to the left, 1 and 3
        // to the right. Left becomes 0.25 + 0.5 = 0.75 and right -0.25 + 0.125 = -0.125.
        SonorelUnitSetParameter(mixer, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal, MatrixMixerCrosspointElement(i, i % 2), 1, 0);
    }
    for (UInt32 j = 0; j < 2; ++j)
        SonorelUnitSetParameter(mixer, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal, MatrixMixerOutputChannelElement(j), 1, 0);
    std::vector<float> left(kFrames), right(kFrames);
    std::vector<unsigned char> bytes(SonorelBufferListSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(bytes.data());
    AudioTimeStamp time{};
    time.mFlags = kSonorelTimeStampSampleTimeValid;
    for (auto _ : state) {
        // The sides here report success as a bool and leave the timing to TimeCallPairs. Each
        // handles one 512-frame buffer per call, so the two figures cover equal amounts of sound.
        const PairedTimes t = TimeCallPairs(
            BenchRounds(15), [&] { return VYAudioDeviceStep(out, kFrames) == kErrNone; },
            [&] {
                list->mNumberBuffers = 2;
                list->mBuffers[0] = {1, kFrames * 4, left.data()};
                list->mBuffers[1] = {1, kFrames * 4, right.data()};
                SonorelUnitRenderActionFlags flags = 0;
                const bool ok = SonorelUnitRender(mixer, &flags, &time, 0, kFrames, list) == kErrNone;
                // Moves the timeline on by the frames rendered, so successive pulls carry
                // continuous sample times, across rounds too.
                time.mSampleTime += kFrames;
                benchmark::DoNotOptimize(left.data());
                return ok;
            });
        if (!t.ok) {
            state.SkipWithError("a side failed");
            break;
        }
        ReportPairs(state, t, "mixer", 0);
    }
    CloseComponent(mixer);
    VYDataObjectRelease(ca);
    VYDataObjectRelease(cb);
    VYAudioResetDevices();
}
BENCHMARK(BM_SoftPlayThroughBesideTheMixer)->Iterations(1)->Unit(benchmark::kMicrosecond);

// What the device's step costs with an output unit whose render callback writes one stereo client
// straight in (no mixer), beside the same matrix mixer anchor: the part of the play-through figure that is
// the host device's and the output unit's.
void BM_DeviceStepAloneBesideTheMixer(benchmark::State& state) {
    VYRegisterHostAudioUnits();
    VYAudioResetDevices();
    constexpr UInt32 kFrames = 512;
    const SonorelDeviceID out = VYAudioAddDevice("bench-out", kRate);
    VYAudioDeviceSetHandStepped(out, true);
    VYAudioDeviceSetBufferFrameSize(out, kFrames);
    VYAudioWaitForNotifications();
    Constant a{0.25f, -0.25f}, b{0.5f, 0.125f};
    ComponentDescription o{kSonorelUnitTypeOutput, kSonorelUnitSubTypeHALOutput, kVistrelManufacturer, 0, 0};
    SonorelUnit unit = nullptr;
    OpenAComponent(FindNextComponent(nullptr, &o), &unit);
    SonorelUnitSetProperty(unit, kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0, &out, sizeof out);
    const AudioStreamBasicDescription stereo{kRate, kSonorelFormatLinearPCM, kSonorelFormatFlagsCanonicalNonInterleaved,
                                             4, 1, 4, 2, 32, 0};
    // The input scope of element 0 is the side the client feeds; the format there has to match the
    // two float buffers Constant writes.
    SonorelUnitSetProperty(unit, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeInput, 0, &stereo, sizeof stereo);
    SonorelUnitRenderCallbackRecord cb{Constant::Unit, &a};
    SonorelUnitSetProperty(unit, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeInput, 0, &cb, sizeof cb);
    if (SonorelUnitInitialize(unit) || AudioOutputUnitStart(unit)) return state.SkipWithError("no output unit");
    ComponentDescription d{kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer, kVistrelManufacturer, 0, 0};
    SonorelUnit mixer = nullptr;
    OpenAComponent(FindNextComponent(nullptr, &d), &mixer);
    const UInt32 one = 1, two = 2;
    SonorelUnitSetProperty(mixer, kSonorelUnitPropertyElementCount, kSonorelUnitScopeOutput, 0, &one, 4);
    SonorelUnitSetProperty(mixer, kSonorelUnitPropertyElementCount, kSonorelUnitScopeInput, 0, &two, 4);
    SonorelUnitSetProperty(mixer, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0, &stereo, sizeof stereo);
    // The anchor still mixes both inputs, while the device side carries only a; this keeps it
    // comparable with the play-through benchmark's anchor.
    Constant* inputs[2] = {&a, &b};
    for (UInt32 k = 0; k < 2; ++k) {
        SonorelUnitSetProperty(mixer, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeInput, k, &stereo, sizeof stereo);
        SonorelUnitRenderCallbackRecord in{Constant::Unit, inputs[k]};
        SonorelUnitSetProperty(mixer, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeInput, k, &in, sizeof in);
    }
    SonorelUnitInitialize(mixer);
    std::vector<float> left(kFrames), right(kFrames);
    std::vector<unsigned char> bytes(SonorelBufferListSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(bytes.data());
    AudioTimeStamp time{};
    time.mFlags = kSonorelTimeStampSampleTimeValid;
    for (auto _ : state) {
        const PairedTimes t = TimeCallPairs(
            BenchRounds(15), [&] { return VYAudioDeviceStep(out, kFrames) == kErrNone; },
            [&] {
                list->mNumberBuffers = 2;
                list->mBuffers[0] = {1, kFrames * 4, left.data()};
                list->mBuffers[1] = {1, kFrames * 4, right.data()};
                SonorelUnitRenderActionFlags flags = 0;
                const bool ok = SonorelUnitRender(mixer, &flags, &time, 0, kFrames, list) == kErrNone;
                time.mSampleTime += kFrames;
                benchmark::DoNotOptimize(left.data());
                return ok;
            });
        if (!t.ok) {
            state.SkipWithError("a side failed");
            break;
        }
        ReportPairs(state, t, "mixer", 0);
    }
    // The unit is stopped and closed before the devices are reset and before a, which its callback
    // reads, goes out of scope.
    AudioOutputUnitStop(unit);
    CloseComponent(unit);
    CloseComponent(mixer);
    VYAudioResetDevices();
}
BENCHMARK(BM_DeviceStepAloneBesideTheMixer)->Iterations(1)->Unit(benchmark::kMicrosecond);

}  // namespace
