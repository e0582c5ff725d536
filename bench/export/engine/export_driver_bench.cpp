// The export driver end to end, each side in turns (VISTREL_BENCH_ROUNDS rounds, 5 by default), both
// timed by the wall clock around the whole program (its start, reading and writing):
//  - `vistrel export F OUT --video-path copy` over a 1080p 'raw ' + PCM movie (ffmpeg's testsrc2, 10
//    frames and a second of 48 kHz stereo 'twos', made in TMPDIR and removed after), beside
//    `ffmpeg -threads 1 -benchmark -i F -c copy OUT.mov`, fast start off and on (ffmpeg's side then
//    with `-movflags +faststart`); goal at least 0.8x;
//  - the host's FlattenMovieDataToDataRef of a movie of about 200 MB (the movie atom first, in this
//    process) beside `cp` of the file, reported.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_flatten.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"

namespace {

std::string Scratch(const char* name) {
    return BenchScratchPath("export-driver-bench", name);
}

// A 1080p 'raw ' movie of `frames` frames with a second of PCM sound.
bool MakeSource(const std::string& path, int frames) {
    const std::string line = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=10 "
                             "-f lavfi -i \"sine=frequency=440:sample_rate=48000:duration=1\" -ac 2 -frames:v " +
                             std::to_string(frames) + " -c:v rawvideo -pix_fmt rgb24 -vtag 'raw ' -c:a pcm_s16be " +
                             path;
    return std::system(line.c_str()) == 0;
}

double Timed(const std::string& line) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(line.c_str()) != 0) return -1;
    return SecondsSince(start);
}

void BM_ExportCopy(benchmark::State& state) {
    const bool fastStart = state.range(0) != 0;
    const std::string tool = BenchToolPath();
    if (tool.empty()) return state.SkipWithError("no vistrel tool beside the benchmarks");
    const std::string in = Scratch("source.mov"), ours = Scratch("ours.mov"), theirs = Scratch("theirs.mov");
    if (!MakeSource(in, 10)) return state.SkipWithError("no ffmpeg");
    const std::string oursLine =
        tool + " export " + in + " " + ours + " --video-path copy" + (fastStart ? " --fast-start" : "") + " >/dev/null";
    const std::string theirsLine = "ffmpeg -hide_banner -loglevel error -nostdin -y -threads 1 -benchmark -i " + in +
                                   " -c copy " + (fastStart ? "-movflags +faststart " : "") + theirs + " >/dev/null";
    PairedTimes t;
    for (auto _ : state)
        t = TimePairs(BenchRounds(5), [&] { return Timed(oursLine); }, [&] { return Timed(theirsLine); });
    std::remove(in.c_str());
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
    if (!t.ok) return state.SkipWithError("a side failed");
    ReportPairs(state, t, "ffmpeg_copy", 1920.0 * 1080.0 * 10);
}
BENCHMARK(BM_ExportCopy)->ArgName("fast_start")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// One flatten of the movie at `in` into `out`, in seconds; negative on failure.
double FlattenOnce(const std::string& in, const std::string& out) {
    std::remove(out.c_str());
    const auto start = std::chrono::steady_clock::now();
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, in.c_str(), 0) != kErrNone) return -1;
    Handle ref = nullptr;
    Movie flat = nullptr;
    if (VYNewFileURLDataRef(out.c_str(), &ref) == kErrNone)
        flat = FlattenMovieDataToDataRef(movie, kFlattenAddMovieToDataFork | kFlattenForceMovieResourceBeforeMovieData,
                                         ref, FourCC("url "), 0, -1, kCreateMovieStorageNoResourceFork);
    const double seconds = SecondsSince(start);
    DisposeHandle(ref);
    DisposeMovie(flat);
    DisposeMovie(movie);
    return flat ? seconds : -1;
}

void BM_Flatten200MB(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string in = Scratch("large.mov"), ours = Scratch("flat.mov"), copy = Scratch("copy.mov");
    if (!MakeSource(in, 34)) return state.SkipWithError("no ffmpeg");  // 34 frames of 6.2 MB
    std::error_code ec;
    const double bytes = static_cast<double>(std::filesystem::file_size(in, ec));
    PairedTimes t;
    for (auto _ : state)
        t = TimePairs(
            BenchRounds(5), [&] { return FlattenOnce(in, ours); },
            [&] {
                std::remove(copy.c_str());
                return Timed("cp " + in + " " + copy);
            });
    std::remove(in.c_str());
    std::remove(ours.c_str());
    std::remove(copy.c_str());
    if (!t.ok) return state.SkipWithError("a side failed");
    ReportPairs(state, t, "cp", 1920.0 * 1080.0 * 34);
    state.counters["MB"] = bytes / 1e6;
    state.counters["ours_MB/s"] = bytes / 1e6 / t.aMedian;
}
BENCHMARK(BM_Flatten200MB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
