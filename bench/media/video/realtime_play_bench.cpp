// A movie played in real time as a player plays it: 1080p60 H.264 (x264, ffmpeg's testsrc2 with a white
// square in its corner for the first frame of every second) with 48 kHz AAC (a 1 kHz click at the start of
// every second), 30 s, made by ffmpeg once per run. The sound plays to the system's default audio device
// (ALSA's file plugin in front of the paced test card, so what was heard is kept), the pictures into a
// pixel-buffer visual context polled every 2 ms as a screen would be (there is no window yet), the
// process held to two cores (the first two it may use). Counters: frames_due and frames_shown; av_min_ms
// and av_max_ms, each flash's presentation time minus its click's time on the device; cpu_s, this
// process's processor time over the play, beside ffmpeg_cpu_s, ffmpeg decoding both streams of the same
// file in real time (-re, as ffplay -nodisp does) on the same two cores; underruns.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_support.h"
#include "bench/support/visual_frames.h"
#include "bundle/bundle.h"
#include "host/audio/audio_device.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_visual_context.h"
#include "host/movies/movies.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/threads/time.h"
#include "host/visual/visual_context.h"

namespace {

constexpr int kSeconds = 30;
constexpr int kFps = 60;
constexpr double kRate = 48000;

std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vistrel_realtime_bench_" + std::to_string(getpid()) + name;
}

// The first two processors this process may run on, held to them; "" when it may run on fewer.
std::string HoldToTwoCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return "";
    cpu_set_t two;
    CPU_ZERO(&two);
    std::string list;
    for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
        if (CPU_ISSET(c, &allowed)) {
            CPU_SET(c, &two);
            if (n++) list += ',';
            list += std::to_string(c);
        }
    if (CPU_COUNT(&two) < 2 || sched_setaffinity(0, sizeof two, &two) != 0) return "";
    return list;
}

using visual_bench::ArgbContext;

// The green of the pixel at (8, 8), inside the flash's square.
int CornerGreen(FWImageBufferRef image) {
    if (!FWBufferIsPixelBuffer(image) || FWPixelBufferLockBaseAddress(image, kFWPixelBufferLock_ReadOnly) != kErrNone)
        return -1;
    const auto* base = static_cast<const UInt8*>(FWPixelBufferGetBaseAddress(image));
    const int g = base[8 * FWPixelBufferGetBytesPerRow(image) + 8 * 4 + 2];
    FWPixelBufferUnlockBaseAddress(image, kFWPixelBufferLock_ReadOnly);
    return g;
}

double HostOfSample(const std::vector<AudioTimeStamp>& times, size_t sample) {
    const AudioTimeStamp* near = &times.front();
    for (const AudioTimeStamp& t : times)
        if (std::fabs(t.mSampleTime - double(sample)) < std::fabs(near->mSampleTime - double(sample))) near = &t;
    return static_cast<double>(near->mHostTime) + (double(sample) - near->mSampleTime) / kRate * 1e9;
}

void BM_RealtimePlay1080p60(benchmark::State& state) {
    const std::string home = TempPath("_home"), movie = TempPath(".mp4"), heard = home + "/heard.raw";
    RunForOutput("mkdir -p '" + home + "'");
    const std::string s = std::to_string(kSeconds), fps = std::to_string(kFps);
    RunForOutput("ffmpeg -v error -y -nostdin -f lavfi -i \"testsrc2=s=1920x1080:r=" + fps + ":d=" + s +
                 ",drawbox=x=0:y=0:w=64:h=64:color=white:t=fill:enable='lt(mod(t\\,1)\\,1/" + fps +
                 ")'\" -f lavfi -i \"aevalsrc='0.8*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.01)':s=48000:d=" + s +
                 "\" -c:v libx264 -preset ultrafast -g " + fps + " -pix_fmt yuv420p -c:a aac -b:a 128k '" + movie +
                 "'");
    const std::string rc = "pcm_type.vistrel_paced { lib \"" VISTREL_PACED_PCM "\" }\n"
                           "pcm.!default { type file slave.pcm \"card\" file \"" +
                           heard + "\" format raw }\npcm.card { type vistrel_paced rate 48000 }\n";
    if (FILE* f = std::fopen((home + "/.asoundrc").c_str(), "w")) {
        std::fputs(rc.c_str(), f);
        std::fclose(f);
    }
    setenv("HOME", home.c_str(), 1);
    const std::string cores = HoldToTwoCores();
    if (cores.empty()) {
        state.SkipWithError("fewer than two processors to hold the play to");
        return;
    }
    if (VistrelInitialize() != kErrNone || VYAudioAttachSystemDevices() == 0) {
        state.SkipWithError("no paced card");
        return;
    }
    for (auto _ : state) {
        SonorelDeviceID device = 0;
        UInt32 size = sizeof device;
        AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultOutputDevice, &size, &device);
        Movie m = nullptr;
        if (VYNewMovieFromPath(&m, movie.c_str(), 0) != kErrNone) {
            state.SkipWithError("the movie does not open");
            return;
        }
        VYVisualContextRef context = ArgbContext();
        SetMovieVisualContext(m, context);
        const VYTimeScale scale = GetMovieTimeScale(m);
        SetMovieTimeValue(m, 0);
        PrerollMovie(m, 0, 0x10000);
        const double cpuStart = ProcessCpuSeconds();
        SetMovieRate(m, 0x10000);
        std::vector<UInt64> flashes;
        std::vector<AudioTimeStamp> deviceTimes;
        int shown = 0, lastGreen = 0;
        const UInt64 wallStart = Microseconds();
        while (GetMovieTime(m, nullptr) < kSeconds * scale &&
               Microseconds() - wallStart < (kSeconds + 10) * 1000000ull) {
            MoviesTask(m, 0);
            AudioTimeStamp at{};
            if (AudioDeviceGetCurrentTime(device, &at) == kErrNone) deviceTimes.push_back(at);
            const UInt64 now = VYGetCurrentHostTime();
            const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(now);
            Boolean available = false;
            if (VYVisualContextIsNewImageAvailable(context, &ts, &available) == kErrNone && available) {
                FWImageBufferRef image = nullptr;
                if (VYVisualContextCopyImageForTime(context, nullptr, &ts, &image) == kErrNone && image) {
                    ++shown;
                    const int green = CornerGreen(image);
                    if (green > 200 && lastGreen <= 200) flashes.push_back(now);
                    lastGreen = green;
                    FWBufferRelease(image);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const double cpu = ProcessCpuSeconds() - cpuStart;
        UInt32 underruns = 0;
        size = sizeof underruns;
        AudioDeviceGetProperty(device, 0, false, kSonorelDevicePropertyUnderrunCount, &size, &underruns);
        SetMovieRate(m, 0);
        SetMovieVisualContext(m, nullptr);
        DisposeMovie(m);
        VYVisualContextRelease(context);
        VYAudioResetDevices();  // what was heard is whole once the device is gone

        std::vector<double> clicks;
        if (FILE* f = std::fopen(heard.c_str(), "rb")) {
            std::vector<float> frame(2);
            size_t quiet = static_cast<size_t>(kRate), n = 0;
            while (std::fread(frame.data(), 4, 2, f) == 2) {
                const bool loud = std::fabs(frame[0]) > 0.05f;
                if (loud && quiet > static_cast<size_t>(kRate / 4) && !deviceTimes.empty())
                    clicks.push_back(HostOfSample(deviceTimes, n));
                quiet = loud ? 0 : quiet + 1;
                ++n;
            }
            std::fclose(f);
        }
        double lo = 1e300, hi = -1e300;
        for (UInt64 flash : flashes) {
            double best = 1e300;
            for (double c : clicks)
                if (std::fabs(double(flash) - c) < std::fabs(best)) best = double(flash) - c;
            if (std::fabs(best) > 5e8) continue;
            lo = std::min(lo, best / 1e6);
            hi = std::max(hi, best / 1e6);
        }
        state.counters["frames_due"] = kSeconds * kFps;
        state.counters["frames_shown"] = shown;
        state.counters["flashes"] = static_cast<double>(flashes.size());
        state.counters["clicks"] = static_cast<double>(clicks.size());
        state.counters["av_min_ms"] = lo;
        state.counters["av_max_ms"] = hi;
        state.counters["cpu_s"] = cpu;
        state.counters["underruns"] = underruns;
        VYAudioAttachSystemDevices();
    }
    const FfmpegTimes ff = FfmpegProcessorTimes("-re -i '" + movie + "' -map 0");
    state.counters["ffmpeg_cpu_s"] = ff.user + ff.system;
    state.SetLabel("cores " + cores);
    std::remove(movie.c_str());
    std::remove(heard.c_str());
    std::remove((home + "/.asoundrc").c_str());
    rmdir(home.c_str());
}
BENCHMARK(BM_RealtimePlay1080p60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
