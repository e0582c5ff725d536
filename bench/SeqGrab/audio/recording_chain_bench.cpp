// The audio channel's recording chain, in turns with ffmpeg: ten minutes of 48 kHz stereo float from a
// hand-stepped virtual microphone through the record context, the matrix mixer and the audio converter
// into the packet queue (taken out as the writer takes it), to big-endian 16-bit linear PCM beside
// `ffmpeg -f f32le -ar 48000 -ac 2 -i F -c:a pcm_s16be -f null -` and to AAC at 128 kb/s beside
// `ffmpeg ... -c:a aac -b:a 128k -f null -`, by processor time (ours the whole process's: the processing
// thread pulls too).
#include <benchmark/benchmark.h>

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
