// The standard progress component's cost to a long operation, in turns: `vistrel transcode` of ten
// minutes of stereo 44.1 kHz sound (ffmpeg's sine sources, 16-bit big-endian) to 'ima4' with
// --progress (each update shown, every half second, also goes to the progress component's movie
// procedure and its dialog) beside the same run without it. Wall clock of the whole command;
// VISTREL_BENCH_ROUNDS sets the rounds (5 when unset). Goal: at most 2 % slower.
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
};

const Movie& Get() {
    static const Movie m = [] {
        Movie out;
        char tmpl[] = "/tmp/vistrel-progress-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return out;
        out.dir = tmpl;
        out.movie = out.dir + "/ten_minutes.mov";
        // The tool sits beside the benchmarks in the build tree: build/X/bench/.. -> build/X/tools/vistrel.
        out.tool =
            std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / "vistrel";
        out.ok = std::filesystem::exists(out.tool) &&
                 std::system(("ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=44100 "
                              "-f lavfi -i sine=frequency=550:sample_rate=44100 -filter_complex amerge=inputs=2 "
                              "-t 600 -c:a pcm_s16be '" + out.movie + "'")
                                 .c_str()) == 0;
        static std::string cleanup;
        cleanup = out.dir;
        std::atexit([] { std::filesystem::remove_all(cleanup); });
        return out;
    }();
    return m;
}

double RunSeconds(const std::string& extra) {
    const Movie& m = Get();
    const std::string out = m.dir + "/out.mov";
    std::filesystem::remove(out);
    const std::string command = "'" + m.tool + "' transcode '" + m.movie + "' '" + out + "' --audio ima4 " + extra +
                                " 2>/dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status == 0 && std::filesystem::exists(out) ? seconds : -1;
}

void BM_TranscodeWithStandardProgress(benchmark::State& state) {
    if (!Get().ok) {
        state.SkipWithError("no vistrel tool beside the benchmarks, or ffmpeg could not make the movie");
        return;
    }
    for (auto _ : state) {
        const PairedTimes t = TimePairs(BenchRounds(5), [] { return RunSeconds("--progress"); },
                                        [] { return RunSeconds(""); });
        if (!t.ok) {
            state.SkipWithError("a transcode failed");
            return;
        }
        // Above 1: the run with the progress component is slower by that factor.
        state.counters["slowdown"] = 1.0 / t.ratioMedian;
        state.counters["slowdown_low"] = 1.0 / t.ratioHigh;
        state.counters["slowdown_high"] = 1.0 / t.ratioLow;
        state.counters["with_s"] = t.aMedian;
        state.counters["without_s"] = t.bMedian;
    }
}
BENCHMARK(BM_TranscodeWithStandardProgress)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

