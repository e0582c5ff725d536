// The FLC exporter: a two-minute 640 x 480 movie (ffmpeg's testsrc2 at 10 fps as 'jpeg', made in TMPDIR
// and removed after) exported as FLC through the component (the system palette, 10 fps: 1,200 frames,
// each decoded, dithered to 8 bits and encoded), beside ffmpeg's single-thread decode of the file it
// wrote (`-threads 1 -benchmark -i out.flc -f null -`), in turns (VISTREL_BENCH_ROUNDS rounds, 3 by
// default). The goal: at least 0.5 times ffmpeg's decoding speed, since encoding does more work.
// Then the image sequence exporter over the first 100 frames of the same movie, writing numbered PNGs
// through the tests' PNG graphics exporter (zlib, no filtering) until a real one is registered, beside
// `ffmpeg -threads 1 -benchmark -i F out%03d.png` (the goal with a real exporter: 0.8 times ffmpeg).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/components/component_kit.h"
#include "host/files/aliases.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/test_graphics_exporter.h"

namespace {

constexpr int kFrames = 1200;

void BM_ExportFLC(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string source = BenchScratchPath("flc-bench", "source.mov");
    const std::string out = BenchScratchPath("flc-bench", "out.flc");
    if (std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=640x480:rate=10 -frames:v " +
                     std::to_string(kFrames) + " -c:v mjpeg -q:v 3 -vtag jpeg " + source)
                        .c_str()) != 0)
        return state.SkipWithError("no ffmpeg");
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, source.c_str(), 0) != kErrNone) return state.SkipWithError("no movie");
    auto ours = [&] {
        OwnedComponentInstance exporter;
        if (OpenADefaultComponent(kMovieExportType, FourCC("flc "), exporter.out()) != kErrNone) return -1.0;
        std::remove(out.c_str());
        Handle ref = nullptr;
        if (VYNewFileURLDataRef(out.c_str(), &ref) != kErrNone) return -1.0;
        const auto start = std::chrono::steady_clock::now();
        const VYStatus err =
            MovieExportToDataRef(exporter.get(), ref, FourCC("url "), movie, nullptr, 0, GetMovieDuration(movie));
        const double seconds = SecondsSince(start);
        DisposeHandle(ref);
        return err ? -1.0 : seconds / kFrames;
    };
    PairedTimes t;
    for (auto _ : state) {
        if (ours() < 0) return state.SkipWithError("the export failed");
        t = TimePairs(BenchRounds(3), ours, [&] {
            const double seconds = FfmpegUserSeconds("-threads 1 -i " + out);
            return seconds > 0 ? seconds / kFrames : -1.0;
        });
    }
    if (!t.ok) state.SkipWithError("a side failed");
    ReportPairs(state, t, "ffmpeg_decode", 640.0 * 480.0);
    state.counters["fps"] = t.aMedian > 0 ? 1.0 / t.aMedian : 0;
    DisposeMovie(movie);
    std::remove(source.c_str());
    std::remove(out.c_str());
}
BENCHMARK(BM_ExportFLC)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ExportImageSequence(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    vistrel::test::RegisterTestGraphicsExporter();
    constexpr int kImages = 100;
    const std::string source = BenchScratchPath("imsq-bench", "source.mov");
    const std::string dir = BenchScratchPath("imsq-bench", "images");
    if (std::system(("mkdir -p " + dir + " && ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                     "testsrc2=size=640x480:rate=10 -frames:v " + std::to_string(kImages) +
                     " -c:v mjpeg -q:v 3 -vtag jpeg " + source)
                        .c_str()) != 0)
        return state.SkipWithError("no ffmpeg");
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, source.c_str(), 0) != kErrNone) return state.SkipWithError("no movie");
    const std::string target = dir + "/ours.mov";
    auto ours = [&] {
        OwnedComponentInstance exporter;
        if (OpenADefaultComponent(kMovieExportType, FourCC("imsq"), exporter.out()) != kErrNone) return -1.0;
        OwnedHandle alias;
        if (NewAliasMinimalFromFullPath(static_cast<SInt16>(target.size()), target.data(), nullptr, nullptr,
                                        alias.out()) != kErrNone)
            return -1.0;
        const auto start = std::chrono::steady_clock::now();
        const VYStatus err = MovieExportToDataRef(exporter.get(), alias.get(), FourCC("alis"), movie, nullptr, 0,
                                                  GetMovieDuration(movie));
        return err ? -1.0 : SecondsSince(start) / kImages;
    };
    PairedTimes t;
    for (auto _ : state) {
        if (ours() < 0) return state.SkipWithError("the export failed");
        t = TimePairs(BenchRounds(3), ours, [&] {
            const double seconds = FfmpegUserSeconds("-threads 1 -i " + source + " -y " + dir + "/ff%03d.png");
            return seconds > 0 ? seconds / kImages : -1.0;
        });
    }
    if (!t.ok) state.SkipWithError("a side failed");
    ReportPairs(state, t, "ffmpeg_png", 640.0 * 480.0);
    DisposeMovie(movie);
    std::system(("rm -rf " + dir).c_str());
    std::remove(source.c_str());
}
BENCHMARK(BM_ExportImageSequence)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
