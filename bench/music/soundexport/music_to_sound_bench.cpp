// The music-to-sound exporter: a dense 3-minute file (bench/music/tuneplayer/make_dense_tune.py: eight
// parts, 64 notes a second, about ten sounding at once) through `vistrel export --music` (the MIDI file
// imported, walked by the MIDI exporter and rendered offline by the software synthesizer with FluidR3_GM
// into AIFF) beside `fluidsynth -ni -F OUT.aif -r 44100 -R 0 -C 0` of the same file and bank; the
// processor time of each process, a 1-second file's taken off (so loading the bank cancels), in turns.
//                                                                              target: at least 0.8x
// Reported: the ratio (above 1: ours the faster), MB/s of AIFF written, and voices x real-time factor
// (the sounding notes, about ten, times the music's seconds over ours).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"

namespace {

constexpr double kVoices = 64 * 0.150;  // notes a second x seconds each sounds

void BM_MusicToSound(benchmark::State& state) {
    const char* bank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    const std::string tool = BenchToolPath();
    if (tool.empty() || access(bank, R_OK) != 0) return state.SkipWithError("no tool or no FluidR3_GM");
    const std::string script = std::string(VISTREL_TEST_DATA) + "/../../bench/music/tuneplayer/make_dense_tune.py";
    const std::string dirs[2] = {BenchScratchPath("tosound", "1s"), BenchScratchPath("tosound", "180s")};
    const int seconds[2] = {1, 180};
    for (int i = 0; i < 2; ++i) {
        const std::string make = "mkdir -p '" + dirs[i] + "' && /usr/bin/python3 '" + script + "' '" + dirs[i] + "' " +
                                 std::to_string(seconds[i]);
        if (std::system(make.c_str()) != 0) return state.SkipWithError("make_dense_tune.py failed (python3-mido?)");
    }
    auto ours = [&](int i) {
        return ChildCpuSeconds("'" + tool + "' export '" + dirs[i] + "/dense.mid' '" + dirs[i] +
                               "/ours.aif' --music > /dev/null");
    };
    auto theirs = [&](int i) {
        return ChildCpuSeconds(std::string("fluidsynth -ni -q -F '") + dirs[i] + "/theirs.aif' -r 44100 -R 0 -C 0 '" +
                               bank + "' '" + dirs[i] + "/dense.mid' > /dev/null 2>&1");
    };
    const int rounds = BenchRounds(3);
    std::vector<double> ratios, oursSeconds, theirsSeconds;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            // In turns: each side first in every other round.
            double o = 0, t = 0;
            if (r % 2 == 0) {
                o = ours(1) - ours(0);
                t = theirs(1) - theirs(0);
            } else {
                t = theirs(1) - theirs(0);
                o = ours(1) - ours(0);
            }
            if (o <= 0 || t <= 0) return state.SkipWithError("a render failed");
            ratios.push_back(t / o);
            oursSeconds.push_back(o);
            theirsSeconds.push_back(t);
        }
    }
    struct stat st {};
    const double bytes = stat((dirs[1] + "/ours.aif").c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0;
    const Spread s = SpreadOf(ratios);
    const double o = SpreadOf(oursSeconds).median;
    state.counters["ratio"] = s.median;
    state.counters["ratio_least"] = s.least;
    state.counters["ratio_greatest"] = s.greatest;
    state.counters["ours_s_per_179s"] = o;
    state.counters["fluidsynth_s_per_179s"] = SpreadOf(theirsSeconds).median;
    state.counters["MB_per_s"] = o > 0 ? bytes / o / 1e6 : 0;
    state.counters["voices_x_realtime"] = o > 0 ? kVoices * 179.0 / o : 0;
    for (const std::string& d : dirs) std::system(("rm -rf '" + d + "'").c_str());
}
BENCHMARK(BM_MusicToSound)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
