// The MP3 importer and the sound path over long files made by make_long_mp3.sh (beside this
// file): importing an hour of variable-rate MP3 (a reference per frame) beside `ffprobe
// -show_packets` on the same file, and `vistrel play` of ten minutes beside the bare decoder
// kit decoding the same frames. Each figure is wall time of one run, with the ratio as a
// counter (import / ffprobe, kit / play), and for the play the processor time of both.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/audio/mpga/mpga_decoder.h"
#include "host/core/status.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"

namespace {

// Processor time (user and system) of the children this process has waited for.
double ChildrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const std::string& Folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/vistrel-mp3-bench-XXXXXX";
        const char* made = mkdtemp(name);
        const std::string dir = made ? made : "/tmp";
        const std::string script = std::string(VISTREL_SOURCE_DIR) + "/bench/audio/mp3/make_long_mp3.sh";
        std::system(("bash '" + script + "' '" + dir + "'").c_str());
        return dir;
    }();
    return folder;
}

std::vector<unsigned char> ReadAll(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        unsigned char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return bytes;
}

void ImportHourBesideFfprobe(benchmark::State& state) {
    VistrelInitialize();
    const std::string hour = Folder() + "/hour.mp3";
    double ours = 0, theirs = 0;
    SInt64 frames = 0;
    for (auto _ : state) {
        double t0 = Now();
        Movie movie = nullptr;
        if (VYNewMovieFromPath(&movie, hour.c_str(), 0) != noErr) {
            state.SkipWithError("import failed");
            return;
        }
        ours = Now() - t0;
        frames = GetMediaSampleCount(GetTrackMedia(GetMovieIndTrack(movie, 1)));
        DisposeMovie(movie);
        t0 = Now();
        RunForOutput("ffprobe -v error -show_packets -of compact '" + hour + "' > /dev/null");
        theirs = Now() - t0;
        state.SetIterationTime(ours);
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["ours_s"] = ours;
    state.counters["ffprobe_s"] = theirs;
    state.counters["ours_per_ffprobe"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(ImportHourBesideFfprobe)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void PlayTenMinutesBesideTheKit(benchmark::State& state) {
    const std::string ten = Folder() + "/ten.mp3";
    const std::string wav = Folder() + "/ten.wav";
    const std::vector<unsigned char> bytes = ReadAll(ten);
    double play = 0, kit = 0, playCpu = 0, kitCpu = 0;
    for (auto _ : state) {
        double t0 = Now();
        const double c0 = ChildrenCpuSeconds();
        RunForOutput("'" + std::string(VISTREL_TOOL) + "' play '" + ten + "' --wav '" + wav + "'");
        play = Now() - t0;
        playCpu = ChildrenCpuSeconds() - c0;
        t0 = Now();
        const double k0 = ProcessCpuSeconds();
        std::vector<unsigned char> ring(8192);
        CMpgaDecoder decoder(ring.data(), static_cast<int>(ring.size()), 0, 0, 0);
        unsigned char pcm[kMpgaMaxFrameOutputBytes];
        size_t fed = 0;
        long long samples = 0;
        for (;;) {
            int written = 0;
            const OSErr s = decoder.DecodeFrame(pcm, sizeof pcm, &written);
            if (written) {
                samples += written / 4;
                continue;
            }
            if (s == kMpgaSyncSearched || s == kMpgaSyncNeedData) {
                if (fed == bytes.size()) {
                    decoder.SetInputEof();
                    continue;
                }
                fed += static_cast<size_t>(decoder.Fill(
                    bytes.data() + fed, static_cast<int>(std::min<size_t>(4096, bytes.size() - fed))));
                continue;
            }
            if (s == kMpgaSyncLost) continue;
            break;
        }
        kit = Now() - t0;
        kitCpu = ProcessCpuSeconds() - k0;
        benchmark::DoNotOptimize(samples);
        state.SetIterationTime(play);
    }
    state.counters["play_s"] = play;
    state.counters["kit_s"] = kit;
    state.counters["kit_per_play"] = play > 0 ? kit / play : 0;
    // Processor time: the play's waits for its preparation thread on a busy machine aside.
    state.counters["play_cpu_s"] = playCpu;
    state.counters["kit_cpu_s"] = kitCpu;
    state.counters["kit_per_play_cpu"] = playCpu > 0 ? kitCpu / playCpu : 0;
}
BENCHMARK(PlayTenMinutesBesideTheKit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
