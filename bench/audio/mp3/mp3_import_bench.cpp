// The MP3 importer and the sound path over long files made by make_long_mp3.sh (beside this
// file): importing an hour of variable-rate MP3 (a reference per frame) beside `ffprobe
// -show_packets` on the same file, and `vistrel play` of ten minutes beside the bare decoder
// kit decoding the same frames. The import is timed in wall time, with the ratio as a counter
// (import / ffprobe); the play in processor time (see PlayTenMinutesBesideTheKit). The folder
// of generated files is removed when the process ends.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
        if (!made) std::abort();
        const std::string dir = made;
        static std::string remove = dir;
        std::atexit([] { std::system(("rm -rf '" + remove + "'").c_str()); });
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
        if (VYNewMovieFromPath(&movie, hour.c_str(), 0) != kErrNone) {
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

// The bare kit decoding the whole of `bytes` from memory; with `out` >= 0 its 16-bit samples are written
// to that file too, 256 KB at a time, as a WAVE sink writes its blocks.
long long KitDecode(const std::vector<unsigned char>& bytes, int out) {
    std::vector<unsigned char> ring(8192);
    CMpgaDecoder decoder(ring.data(), static_cast<int>(ring.size()), 0, 0, 0);
    constexpr size_t kBlock = size_t{256} << 10;
    std::vector<unsigned char> block(out >= 0 ? kBlock : 0);
    size_t used = 0;
    unsigned char pcm[kMpgaMaxFrameOutputBytes];
    size_t fed = 0;
    long long samples = 0;
    for (;;) {
        int written = 0;
        const VYStatus s = decoder.DecodeFrame(pcm, sizeof pcm, &written);
        if (written) {
            samples += written / 4;
            if (out >= 0) {
                for (size_t at = 0; at < static_cast<size_t>(written);) {
                    const size_t n = std::min(kBlock - used, static_cast<size_t>(written) - at);
                    std::memcpy(block.data() + used, pcm + at, n);
                    used += n;
                    at += n;
                    if (used == kBlock) {
                        if (::write(out, block.data(), used) != static_cast<ssize_t>(used)) return -1;
                        used = 0;
                    }
                }
            }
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
    if (out >= 0 && used && ::write(out, block.data(), used) != static_cast<ssize_t>(used)) return -1;
    return samples;
}

// Ten minutes played by `vistrel play` into a WAVE file and into /dev/null, beside the bare kit decoding the
// same frames from memory, and the kit writing its samples into a file of the same size. The four runs of a
// repetition go in a different order each time (run with --benchmark_repetitions for medians); every file
// written is removed before the run that writes it, so no run pays for freeing another's pages. The ratios
// are per repetition: kit / play into /dev/null (neither writes a file), kit / play into the file, and kit
// writing / play into the file (both write the same bytes).
void PlayTenMinutesBesideTheKit(benchmark::State& state) {
    const std::string ten = Folder() + "/ten.mp3";
    const std::string wav = Folder() + "/ten.wav";
    const std::string raw = Folder() + "/kit.raw";
    const std::vector<unsigned char> bytes = ReadAll(ten);
    static int round = 0;
    double playWav = 0, playNull = 0, kit = 0, kitWrite = 0;
    for (auto _ : state) {
        const double t0 = Now();
        for (int step = 0; step < 4; ++step) {
            switch ((step + round) % 4) {
                case 0: {
                    std::remove(wav.c_str());
                    const double c0 = ChildrenCpuSeconds();
                    RunForOutput("'" + std::string(VISTREL_TOOL) + "' play '" + ten + "' --wav '" + wav + "'");
                    playWav = ChildrenCpuSeconds() - c0;
                    break;
                }
                case 1: {
                    const double c0 = ChildrenCpuSeconds();
                    RunForOutput("'" + std::string(VISTREL_TOOL) + "' play '" + ten + "' --wav /dev/null");
                    playNull = ChildrenCpuSeconds() - c0;
                    break;
                }
                case 2: {
                    const double c0 = ProcessCpuSeconds();
                    benchmark::DoNotOptimize(KitDecode(bytes, -1));
                    kit = ProcessCpuSeconds() - c0;
                    break;
                }
                default: {
                    std::remove(raw.c_str());
                    const double c0 = ProcessCpuSeconds();
                    const int fd = ::open(raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                    const long long samples = KitDecode(bytes, fd);
                    if (fd >= 0) ::close(fd);
                    kitWrite = ProcessCpuSeconds() - c0;
                    if (fd < 0 || samples < 0) {
                        state.SkipWithError("the kit's file could not be written");
                        return;
                    }
                    break;
                }
            }
        }
        ++round;
        state.SetIterationTime(Now() - t0);
    }
    std::remove(wav.c_str());
    std::remove(raw.c_str());
    state.counters["play_wav_cpu_s"] = playWav;
    state.counters["play_null_cpu_s"] = playNull;
    state.counters["kit_cpu_s"] = kit;
    state.counters["kit_write_cpu_s"] = kitWrite;
    state.counters["kit_per_play_null"] = playNull > 0 ? kit / playNull : 0;
    state.counters["kit_per_play_wav"] = playWav > 0 ? kit / playWav : 0;
    state.counters["kit_write_per_play_wav"] = playWav > 0 ? kitWrite / playWav : 0;
}
BENCHMARK(PlayTenMinutesBesideTheKit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The bare kit alone, once (for counting its instructions beside the play's under callgrind).
void KitDecodesTenMinutes(benchmark::State& state) {
    const std::vector<unsigned char> bytes = ReadAll(Folder() + "/ten.mp3");
    long long samples = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(samples = KitDecode(bytes, -1));
    state.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK(KitDecodesTenMinutes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
