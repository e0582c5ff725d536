// The classic-sound sound file exporter ('spt1'/'WAVE') over a 10-minute movie of two sound tracks
// (a stereo and a mono 44.1 kHz 16-bit track, ffmpeg's aevalsrc, made in TMPDIR and removed after),
// mixed down to a 16-bit stereo WAVE file, each side in turns (VISTREL_BENCH_ROUNDS rounds, 3 by
// default):
//  - against ffmpeg's single-thread mix of the same movie (`-threads 1 -benchmark -i F
//    -filter_complex amix=inputs=2:normalize=0 OUT.wav`, its user time): goal at least 0.5x;
//  - against the same export through the sound file exporter's converter path ('spit'/'WAVE', the
//    movie audio extraction): the ratio is reported (vs_converter, above 1: the classic path the
//    faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"

namespace {

std::string Scratch(const char* name) {
    return BenchScratchPath("classic-sound-bench", name);
}

bool MakeSource(const std::string& path) {
    return std::system(("ffmpeg -hide_banner -loglevel error -y "
                        "-f lavfi -i 'aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*550*t):s=44100:d=600' "
                        "-f lavfi -i 'aevalsrc=0.3*sin(2*PI*880*t):s=44100:d=600' -map 0 -map 1 -c:a pcm_s16be "
                        "-disposition:a:0 default -disposition:a:1 default " +
                        path)
                           .c_str()) == 0;
}

// One export of the movie's sound into `out` by the exporter of that type; its seconds, or -1.
double ExportOnce(const std::string& path, OSType type, const std::string& out) {
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, path.c_str(), 0) != kErrNone) return -1;
    ComponentInstance exporter = nullptr;
    if (OpenADefaultComponent(type, FourCC("WAVE"), &exporter) != kErrNone) {
        DisposeMovie(movie);
        return -1;
    }
    std::remove(out.c_str());
    Handle ref = nullptr;
    VYNewFileURLDataRef(out.c_str(), &ref);
    const auto start = std::chrono::steady_clock::now();
    const VYStatus err = MovieExportToDataRef(exporter, ref, FourCC("url "), movie, nullptr, 0, GetMovieDuration(movie));
    const double seconds = SecondsSince(start);
    DisposeHandle(ref);
    CloseComponent(exporter);
    DisposeMovie(movie);
    return err == kErrNone ? seconds : -1;
}

void BM_ClassicMixdownAgainstFfmpeg(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string path = Scratch("two_tracks.mov"), out = Scratch("out.wav"), theirs = Scratch("ffmpeg.wav");
    if (!MakeSource(path)) return state.SkipWithError("no ffmpeg");
    AgainstFfmpeg f;
    for (auto _ : state)
        f = TimeAgainstFfmpeg(
            BenchRounds(3), [&] { return ExportOnce(path, FourCC("spt1"), out); },
            "-threads 1 -i " + path + " -filter_complex amix=inputs=2:normalize=0 -y " + theirs);
    std::remove(path.c_str());
    std::remove(out.c_str());
    std::remove(theirs.c_str());
    if (f.failed) return state.SkipWithError("the export failed");
    ReportAgainstFfmpeg(state, f, 600.0, "sound_seconds_per_second");
}
BENCHMARK(BM_ClassicMixdownAgainstFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ClassicMixdownAgainstConverterPath(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string path = Scratch("two_tracks.mov"), out = Scratch("classic.wav"), other = Scratch("converter.wav");
    if (!MakeSource(path)) return state.SkipWithError("no ffmpeg");
    PairedTimes t;
    for (auto _ : state)
        t = TimePairs(
            BenchRounds(3), [&] { return ExportOnce(path, FourCC("spt1"), out); },
            [&] { return ExportOnce(path, FourCC("spit"), other); });
    std::remove(path.c_str());
    std::remove(out.c_str());
    std::remove(other.c_str());
    if (!t.ok) return state.SkipWithError("an export failed");
    state.counters["rounds"] = t.rounds;
    state.counters["vs_converter"] = t.ratioMedian;
    state.counters["vs_converter_low"] = t.ratioLow;
    state.counters["vs_converter_high"] = t.ratioHigh;
    state.counters["classic_ms"] = t.aMedian * 1000;
    state.counters["converter_ms"] = t.bMedian * 1000;
}
BENCHMARK(BM_ClassicMixdownAgainstConverterPath)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
