// The audio channel's recording chain, in turns with ffmpeg: ten minutes of 48 kHz stereo float from a
// hand-stepped virtual microphone through the record context, the matrix mixer and the audio converter
// into the packet queue (taken out as the writer takes it), to big-endian 16-bit linear PCM beside
// `ffmpeg -f f32le -ar 48000 -ac 2 -i F -c:a pcm_s16be -f null -` and to AAC at 128 kb/s beside
// `ffmpeg ... -c:a aac -b:a 128k -f null -`, by processor time (ours the whole process's: the processing
// thread pulls too). Then software play-through of the same ten minutes (previewing, post-mix, on a
// hand-stepped speaker whose clock runs 1.0001 times as fast, so the varispeed plays at 1.0001) beside
// libsamplerate alone converting the same frames at that ratio with the same medium sinc.
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "SeqGrab/audio/channel/sg_audio_channel.h"
#include "SeqGrab/audio/channel/sg_audio_channel_testing.h"
#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/audio/audio_device.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkstring.h"
#include "host/audio/audio_input.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"

namespace {

constexpr UInt32 kRate = 48000;
constexpr UInt64 kTenMinutes = 600ull * kRate;
constexpr UInt32 kStep = 4096;

AudioStreamBasicDescription Format(int which) {
    if (which == 0) return {kRate, kSonorelFormatLinearPCM, 0xE, 4, 1, 4, 2, 16, 0};
    return {kRate, kSonorelFormatMPEG4AAC, 0, 0, 1024, 0, 2, 0, 0};
}

// Seconds of processor time for the ten minutes; -1 when a frame went missing.
double ChainTenMinutes(const std::string& raw, int which) {
    VYAudioResetDevices();
    VYAudioInputRef input;
    if (VYOpenRawFileInput(raw, "f32le", 2, &input) != kErrNone) return -1;
    const SonorelDeviceID mic = VYAudioAddInputDevice("bench-mic", kRate, 2, input);
    if (!mic) return -1;
    VYAudioDeviceSetHandStepped(mic, true);
    ComponentInstance grabber = nullptr;
    SGChannel c = nullptr;
    OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &grabber);
    bool ok = grabber && !StatusOf(SGInitialize(grabber)) && !StatusOf(SGNewChannel(grabber, kSGAudioChannelSubType, &c));
    const AudioStreamBasicDescription f = Format(which);
    ok = ok && !SGSetChannelUsage(c, 1) &&
         !VYSetComponentProperty(c, kSGAudioPropClassChannel, FourCC("frmt"), sizeof f, &f) && !SGPrepare(c, false, true) &&
         !SGStartRecord(c);
    UInt64 packets = 0;
    double seconds = -1;
    if (ok) {
        const double start = ProcessCpuSeconds();
        SGAudioTestNode node;
        for (UInt64 done = 0; ok && done < kTenMinutes; done += kStep) {
            ok = VYAudioDeviceStep(mic, kStep) == kErrNone && SGAudioChannelPullNow(c) == kErrNone;
            while (SGAudioChannelTestTakeNode(c, false, &node)) packets += node.packets;
        }
        while (SGAudioChannelTestTakeNode(c, true, &node)) packets += node.packets;
        seconds = ProcessCpuSeconds() - start;
        UInt32 dropped = 0;
        VYGetComponentProperty(c, kSGAudioPropClassChannel, FourCC("drop"), sizeof dropped, &dropped, nullptr);
        // Every frame queued (AAC keeps its last frames in the encoder until a drain).
        const UInt64 frames = packets * f.mFramesPerPacket;
        if (dropped || frames + (which ? 4096 : 0) < kTenMinutes) seconds = -1;
        SGStop(c);
    }
    if (c) SGDisposeChannel(grabber, c);
    if (grabber) CloseComponent(grabber);
    VYAudioResetDevices();
    return ok ? seconds : -1;
}

double FfmpegEncode(const std::string& raw, int which) {
    const std::string codec = which == 0 ? "-c:a pcm_s16be" : "-c:a aac -b:a 128k";
    const std::string out = RunForOutput("ffmpeg -hide_banner -nostdin -benchmark -f f32le -ar 48000 -ac 2 -i " + raw +
                                         " " + codec + " -f null - 2>&1");
    const size_t user = out.find("utime="), system = out.find("stime=");
    if (user == std::string::npos || system == std::string::npos) return -1;
    return std::atof(out.c_str() + user + 6) + std::atof(out.c_str() + system + 6);
}

// Seconds of processor time for ten minutes previewed with soft play-through; -1 on a failure or when the
// speaker played nothing.
double PlayThroughTenMinutes(const std::string& raw) {
    VYAudioResetDevices();
    VYAudioInputRef input;
    if (VYOpenRawFileInput(raw, "f32le", 2, &input) != kErrNone) return -1;
    const SonorelDeviceID mic = VYAudioAddInputDevice("bench-mic", kRate, 2, input);
    const SonorelDeviceID speaker = VYAudioAddDevice("bench-speaker", kRate);
    if (!mic || !speaker) return -1;
    VYAudioDeviceSetHandStepped(mic, true);
    VYAudioDeviceSetHandStepped(speaker, true);
    VYAudioDeviceSetSkew(speaker, 1.0 / 1.0001);
    struct Loud : AudioCaptureSink {
        float peak = 0;
        void Write(const float* x, UInt32 frames, UInt32 channels, Float64) override {
            for (size_t i = 0; i < size_t{frames} * channels; i += 97) peak = std::max(peak, std::fabs(x[i]));
        }
    };
    auto loud = std::make_shared<Loud>();
    VYAudioDeviceSetCaptureSink(speaker, loud);
    ComponentInstance grabber = nullptr;
    SGChannel c = nullptr;
    OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &grabber);
    bool ok = grabber && !StatusOf(SGInitialize(grabber)) && !StatusOf(SGNewChannel(grabber, kSGAudioChannelSubType, &c));
    BKStringRef uid = BKStringCreateWithCString(nullptr, "bench-speaker", kBKStringEncodingUTF8);
    ok = ok && !VYSetComponentProperty(c, kSGAudioPropClassPreviewDevice, FourCC("uid "), sizeof uid, &uid) &&
         !SGSetChannelUsage(c, 2) && !SGPrepare(c, true, false) && !SGStartPreview(c);
    BKRelease(uid);
    double seconds = -1;
    if (ok) {
        const double start = ProcessCpuSeconds();
        // A device buffer at a time on each side, as two devices' I/O would interleave (a speaker stepped
        // far behind the microphone finds a backlog, which play-through drops).
        constexpr UInt32 kBuffer = 512;
        for (UInt64 done = 0; ok && done < kTenMinutes; done += kBuffer)
            ok = VYAudioDeviceStep(mic, kBuffer) == kErrNone && SGAudioChannelPullNow(c) == kErrNone &&
                 VYAudioDeviceStep(speaker, kBuffer) == kErrNone;
        seconds = ProcessCpuSeconds() - start;
        SGStop(c);
    }
    VYAudioDeviceSetCaptureSink(speaker, nullptr);
    if (c) SGDisposeChannel(grabber, c);
    if (grabber) CloseComponent(grabber);
    VYAudioResetDevices();
    return ok && loud->peak > 0.1f ? seconds : -1;
}

// libsamplerate alone on the same frames at the same ratio.
double LibsamplerateTenMinutes(const std::string& raw) {
    struct Feed {
        std::FILE* f = nullptr;
        std::vector<float> block = std::vector<float>(2 * kStep);
        static long Supply(void* refCon, float** data) {
            auto* feed = static_cast<Feed*>(refCon);
            const size_t got = std::fread(feed->block.data(), 2 * sizeof(float), kStep, feed->f);
            *data = feed->block.data();
            return static_cast<long>(got);
        }
    } feed;
    feed.f = std::fopen(raw.c_str(), "rb");
    if (!feed.f) return -1;
    int error = 0;
    SRC_STATE* src = src_callback_new(Feed::Supply, SRC_SINC_MEDIUM_QUALITY, 2, &error, &feed);
    if (!src) {
        std::fclose(feed.f);
        return -1;
    }
    std::vector<float> out(2 * kStep);
    const double start = ProcessCpuSeconds();
    UInt64 made = 0;
    for (;;) {
        const long n = src_callback_read(src, 1.0 / 1.0001, kStep, out.data());
        if (n <= 0) break;
        made += static_cast<UInt64>(n);
        benchmark::DoNotOptimize(out.data());
    }
    const double seconds = ProcessCpuSeconds() - start;
    src_delete(src);
    std::fclose(feed.f);
    return made + kRate > kTenMinutes / 1.0001 ? seconds : -1;
}

void BM_RecordingChainBesideFfmpeg(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("the bundle did not start");
    const int which = static_cast<int>(state.range(0));
    const std::string raw = BenchScratchPath("recording-chain", "ten-minutes.f32");
    {
        std::FILE* f = std::fopen(raw.c_str(), "wb");
        if (!f) return state.SkipWithError("cannot write the scratch file");
        std::vector<float> block(2 * kRate);
        for (UInt64 s = 0; s < 600; ++s) {
            for (UInt32 i = 0; i < kRate; ++i) {
                block[2 * i] = static_cast<float>(((i * 7 + s * 13) % 30000) / 30000.0 - 0.5);
                block[2 * i + 1] = static_cast<float>(((i * 11 + s * 3) % 20000) / 20000.0 - 0.5) * 0.5f;
            }
            std::fwrite(block.data(), sizeof(float), block.size(), f);
        }
        std::fclose(f);
    }
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(3), [&] { return ChainTenMinutes(raw, which); }, [&] { return FfmpegEncode(raw, which); });
        if (!t.ok) {
            state.SkipWithError("a side failed");
            break;
        }
        ReportPairs(state, t, "ffmpeg", 0);
    }
    std::remove(raw.c_str());
}
BENCHMARK(BM_RecordingChainBesideFfmpeg)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

void BM_SoftPlayThroughBesideLibsamplerate(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("the bundle did not start");
    const std::string raw = BenchScratchPath("recording-chain", "play-through.f32");
    {
        std::FILE* f = std::fopen(raw.c_str(), "wb");
        if (!f) return state.SkipWithError("cannot write the scratch file");
        std::vector<float> block(2 * kRate);
        for (UInt64 s = 0; s < 600; ++s) {
            for (UInt32 i = 0; i < kRate; ++i) {
                block[2 * i] = static_cast<float>(0.4 * std::sin(2 * 3.14159265358979 * 440.0 * (s * kRate + i) / kRate));
                block[2 * i + 1] = block[2 * i] * 0.5f;
            }
            std::fwrite(block.data(), sizeof(float), block.size(), f);
        }
        std::fclose(f);
    }
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(3), [&] { return PlayThroughTenMinutes(raw); }, [&] { return LibsamplerateTenMinutes(raw); });
        if (!t.ok) {
            state.SkipWithError("a side failed");
            break;
        }
        ReportPairs(state, t, "libsamplerate", 0);
    }
    std::remove(raw.c_str());
}
BENCHMARK(BM_SoftPlayThroughBesideLibsamplerate)->Iterations(1)->Unit(benchmark::kMillisecond);
