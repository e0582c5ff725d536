// vistrel decode FILE --png DIR against `ffmpeg -i FILE DIR/%04d.png` (its image2 muxer, its PNG encoder on
// as many threads as it likes) on 300 frames of 1080p H.264 with B pictures (testsrc2 by ffmpeg's libx264,
// made for the run): both write every frame as a PNG file, and both are timed by the wall clock, as a user
// waits for them, in alternating rounds (TimePairs). The counter vs_ffmpeg is ffmpeg's time over ours
// (below 1: ours is the slower); the goal is ours at most 1.2 times ffmpeg's, vs_ffmpeg at least 0.83.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/bench_support.h"

namespace {

struct Movie {
    bool ok = false;
    std::string dir, movie, tool;
    ~Movie() {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};

const Movie& Get() {
    static const Movie m = [] {
        Movie out;
        char tmpl[] = "/tmp/vistrel-png-frames-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return out;
        out.dir = tmpl;
        out.movie = out.dir + "/hd.mov";
        // The tool sits beside the benchmarks in the build tree: build/X/bench/.. -> build/X/tools/vistrel.
        out.tool =
            std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / "vistrel";
        out.ok = std::filesystem::exists(out.tool) &&
                 std::system(
                     ("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 300 "
                      "-pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 3 -b-pyramid normal '" +
                      out.movie + "'")
                         .c_str()) == 0;
        return out;
    }();
    return m;
}

// The wall-clock seconds a frame of one run of the command, writing into a fresh folder; -1 on failure.
double SecondsPerFrame(const std::string& command, const std::string& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool all =
        std::filesystem::exists(folder + "/frame_0300.png") || std::filesystem::exists(folder + "/0300.png");
    std::filesystem::remove_all(folder);
    return status == 0 && all ? seconds / 300 : -1;
}

void BM_PngFramesAgainstFfmpeg(benchmark::State& state) {
    const Movie& m = Get();
    if (!m.ok) {
        state.SkipWithError("no movie (ffmpeg with libx264) or no vistrel tool");
        return;
    }
    const std::string ours = m.dir + "/ours", theirs = m.dir + "/theirs";
    PairedTimes t;
    for (auto _ : state) {
        t = TimePairs(
            BenchRounds(3),
            [&] {
                return SecondsPerFrame(
                    "'" + m.tool + "' decode '" + m.movie + "' --png '" + ours + "' > /dev/null", ours);
            },
            [&] {
                return SecondsPerFrame(
                    "ffmpeg -v error -nostdin -i '" + m.movie + "' '" + theirs + "/%04d.png'", theirs);
            });
        if (!t.ok) {
            state.SkipWithError("a run failed");
            return;
        }
    }
    ReportPairs(state, t, "ffmpeg", 1920.0 * 1080);
}

BENCHMARK(BM_PngFramesAgainstFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
