// The sound channel's recording: ten minutes of 44.1 kHz 16-bit stereo from a hand-stepped virtual sound
// input driver reading a raw file, through the two driver buffers and the reserved file space into a
// stored movie; beside ffmpeg storing the same samples from the same file in a movie. Stored as 'twos'
// (ffmpeg: pcm_s16be) and as 'ima4' through the sound converter (ffmpeg: adpcm_ima_qt). Both sides by
// processor time (user and system), in turns; the real-time multiple of each side is reported too.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/capture/capture_clock.h"
#include "host/components/component_kit.h"
#include "host/core/fourcc.h"
#include "host/files/aliases.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgsound_glue.h"
#include "host/movies/hand_clock.h"
#include "host/sound/sound_input.h"
#include "host/timebase/timebase.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 600;
constexpr UInt32 kStepFrames = 4096;

// The driver offers no compression: 'ima4' is the sound converter's.
// Ten minutes of a chord with a little noise, 16-bit little-endian stereo (the byte order the host's raw
// file input reads; ffmpeg reads the same bytes as s16le).
const std::string& SamplesFile() {
    static const std::string path = [] {
        const std::string p = BenchScratchPath("sound", "samples.s16le");
        FILE* f = std::fopen(p.c_str(), "wb");
        if (!f) return std::string();
        std::vector<unsigned char> second(kRate * 4);
        UInt32 noise = 1;
        for (int s = 0; s < kSeconds; ++s) {
            for (int i = 0; i < kRate; ++i) {
                noise = noise * 1664525u + 1013904223u;
                const int n = static_cast<int>(noise >> 24) - 128;
                const int l = static_cast<int>(((i * 440 / 7) % 200) * 60 - 6000) + n * 8;
                const int r = static_cast<int>(((i * 660 / 11) % 300) * 40 - 6000) - n * 8;
                second[i * 4] = static_cast<unsigned char>(l & 0xFF);
                second[i * 4 + 1] = static_cast<unsigned char>((l >> 8) & 0xFF);
                second[i * 4 + 2] = static_cast<unsigned char>(r & 0xFF);
                second[i * 4 + 3] = static_cast<unsigned char>((r >> 8) & 0xFF);
            }
            std::fwrite(second.data(), 1, second.size(), f);
        }
        std::fclose(f);
        static const std::string removeAtExit = p;
        std::atexit([] { std::remove(removeAtExit.c_str()); });
        return p;
    }();
    return path;
}

double ChildrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// Processor seconds of one recording stored as `type`; negative on a failure.
double GrabberPass(OSType type) {
    const std::string out = BenchScratchPath("sound", "grabber.mov");
    std::remove(out.c_str());
    VYRemoveVirtualSoundInputs();
    SInt16 driver = 0;
    if (VYAddVirtualSoundInput("classic:raw:" + SamplesFile() + ",s16le,2@44100,stepped=1,buffer=4096,compress=0,name=Bench",
                               &driver)) {
        std::fprintf(stderr, "sound_record_bench: no driver over %s\n", SamplesFile().c_str());
        return -1;
    }
    const double cpu = ProcessCpuSeconds();
    VYCaptureClockSetHandStepped(true);
    VYHandClockSetMicros(0);
    ComponentInstance g = nullptr, clock = nullptr;
    if (OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &g) != kErrNone || SGInitialize(g))
        return -1;
    OpenAComponent(VYHandClockComponent(), &clock);
    TimeBase tb = nullptr;
    SGGetTimeBase(g, &tb);
    SetTimeBaseMasterClock(tb, clock, nullptr);
    SGChannel c = nullptr;
    VYStatus err = StatusOf(SGNewChannel(g, kSGSoundChannelSubType, &c));
    if (!err) err = StatusOf(SGSetChannelUsage(c, kSGUsageRecord));
    if (!err) err = StatusOf(SGSetSoundInputParameters(c, 16, 2, type));
    AliasHandle alias = nullptr;
    NewAliasMinimalFromFullPath(static_cast<SInt16>(out.size()), out.c_str(), nullptr, nullptr, &alias);
    SGSetFlags(g, 0);
    if (!err) err = StatusOf(SGSetDataRef(g, reinterpret_cast<Handle>(alias), kAliasDataRefType, kSGOutputToDisk | 0x200));
    DisposeHandle(reinterpret_cast<Handle>(alias));
    if (!err) err = StatusOf(SGStartRecord(g));
    const UInt64 total = static_cast<UInt64>(kRate) * kSeconds;
    for (UInt64 done = 0; done < total && !err; done += kStepFrames) {
        VYCaptureClockStep(static_cast<SInt64>(kStepFrames * 1e6 / kRate));
        err = VYSoundInputStep(driver, kStepFrames);
        if (!err) err = StatusOf(SGIdle(g));
    }
    const VYStatus stop = StatusOf(SGStop(g));
    CloseComponent(g);
    CloseComponent(clock);
    VYCaptureClockSetHandStepped(false);
    VYRemoveVirtualSoundInputs();
    const double seconds = ProcessCpuSeconds() - cpu;
    std::remove(out.c_str());
    if (err || stop) std::fprintf(stderr, "sound_record_bench: recording: %d, stop %d\n", err, stop);
    return err || stop ? -1 : seconds;
}

double FfmpegPass(const char* codec) {
    const std::string out = BenchScratchPath("sound", "ffmpeg.mov");
    const std::string cmd = "ffmpeg -v error -nostdin -f s16le -ar 44100 -ac 2 -i " + SamplesFile() + " -c:a " + codec +
                            " -y " + out;
    const double cpu = ChildrenCpuSeconds();
    const int r = std::system(cmd.c_str());
    const double seconds = ChildrenCpuSeconds() - cpu;
    std::remove(out.c_str());
    return r == 0 ? seconds : -1;
}

void Run(benchmark::State& state, OSType type, const char* codec) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("the bundle did not start");
    if (SamplesFile().empty()) return state.SkipWithError("no scratch file");
    for (auto _ : state) {
        const PairedTimes t =
            TimePairs(BenchRounds(3), [type] { return GrabberPass(type); }, [codec] { return FfmpegPass(codec); });
        if (!t.ok) return state.SkipWithError("a side failed");
        state.counters["vs_ffmpeg"] = t.ratioMedian;
        state.counters["vs_ffmpeg_low"] = t.ratioLow;
        state.counters["vs_ffmpeg_high"] = t.ratioHigh;
        state.counters["ours_cpu_s"] = t.aMedian;
        state.counters["ffmpeg_cpu_s"] = t.bMedian;
        state.counters["ours_x_real_time"] = kSeconds / t.aMedian;
        state.counters["ffmpeg_x_real_time"] = kSeconds / t.bMedian;
    }
}

void BM_RecordTwosAgainstFfmpeg(benchmark::State& state) { Run(state, FourCC("twos"), "pcm_s16be"); }
BENCHMARK(BM_RecordTwosAgainstFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RecordIma4AgainstFfmpeg(benchmark::State& state) { Run(state, FourCC("ima4"), "adpcm_ima_qt"); }
BENCHMARK(BM_RecordIma4AgainstFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
