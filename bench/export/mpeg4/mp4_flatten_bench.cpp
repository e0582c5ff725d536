// The MPEG-4 finishing stage's flatten: a movie of about 200 MB of H.264 and AAC
// (make_flatten_bench_movie.sh, made in TMPDIR and removed after) flattened to 'M4V ' through the
// flatten callback (SpitMP4_FlattenToDataRef: the file opened, the 'moov' translated, the media
// data copied behind it), in turns with
//  - `ffmpeg -threads 1 -benchmark -i F -c copy -f mp4 out.mp4` (the whole program, wall clock;
//    goal: ours at least 0.8x), and
//  - `cp` of the file, the limit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "export/mpeg4/mp4_finish.h"
#include "host/core/fourcc.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"

namespace {

std::string Scratch(const char* name) { return BenchScratchPath("mp4-flatten-bench", name); }

double Timed(const std::string& line) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(line.c_str()) != 0) return -1;
    return SecondsSince(start);
}

double FlattenOnce(const std::string& in, const std::string& out) {
    std::remove(out.c_str());
    const auto start = std::chrono::steady_clock::now();
    Handle from = nullptr, to = nullptr;
    VYStatus err = VYNewFileURLDataRef(in.c_str(), &from);
    if (!err) err = VYNewFileURLDataRef(out.c_str(), &to);
    SpitMP4ExportState state;
    state.brandMode = FourCC("M4V ");
    state.fileType = FourCC("M4V ");
    state.writeIODS = true;
    if (!err) err = SpitMP4_FlattenToDataRef(&state, nullptr, state.brandMode, from, FourCC("url "), to, FourCC("url "), false);
    const double seconds = SecondsSince(start);
    DisposeHandle(from);
    DisposeHandle(to);
    return err ? -1 : seconds;
}

void BM_FlattenM4V(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const bool againstCp = state.range(0) != 0;
    const std::string in = Scratch("source.mov"), ours = Scratch("ours.m4v"), theirs = Scratch("theirs.mp4");
    const std::string script =
        (std::filesystem::path(VISTREL_TEST_DATA) / ".." / ".." / "bench" / "export" / "mpeg4" /
         "make_flatten_bench_movie.sh")
            .string();
    if (Timed(script + " " + in) < 0) return state.SkipWithError("no ffmpeg with libx264");
    std::error_code ec;
    const double bytes = static_cast<double>(std::filesystem::file_size(in, ec));
    const std::string other = againstCp ? "cp " + in + " " + theirs
                                        : "ffmpeg -v error -y -nostdin -threads 1 -benchmark -i " + in +
                                              " -c copy -f mp4 " + theirs + " > /dev/null";
    PairedTimes t;
    for (auto _ : state)
        t = TimePairs(
            BenchRounds(5), [&] { return FlattenOnce(in, ours); },
            [&] {
                std::remove(theirs.c_str());
                return Timed(other);
            });
    std::remove(in.c_str());
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
    if (!t.ok) return state.SkipWithError("a side failed");
    ReportPairs(state, t, againstCp ? "cp" : "ffmpeg_copy", 640.0 * 360.0 * 800);
    state.counters["MB"] = bytes / 1e6;
    state.counters["ours_MB/s"] = bytes / 1e6 / t.aMedian;
}
BENCHMARK(BM_FlattenM4V)->ArgName("against_cp")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
