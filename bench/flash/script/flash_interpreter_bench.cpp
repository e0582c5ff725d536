// The action interpreter, one run each, in processor time:
// - A loop of 10,000,000 iterations over a timeline variable by name (i = i + 1, a compare, If,
//   Jump), assembled by the kit (tests/data/flash/script/bench_loops.swf, make_bench_loops.py), beside python3
//   running `while i < n: i = i + 1` at module level (names looked up in a dict). Goal: at least
//   0.3x CPython's per-iteration speed. Counters: ns per iteration of each, ratio (python's time
//   over ours), actions per second.
// - A script function of two arguments called 1,000,000 times beside a python3 function called as
//   often (reported). Counters: ns per call of each, ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ctime>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "flash/core/engine_clock.h"
#include "flash/core/engine_strings.h"
#include "flash/player/splayer.h"
#include "flash/swf/script_player.h"

namespace {

using Clock = ThreadCpuClock;

double Seconds(Clock::time_point t0) { return ThreadCpuSecondsSince(t0); }

using Bytes = std::vector<uint8_t>;

// The DoAction tags of the kit's bench_loops.swf, in file order.
std::vector<Bytes> ReadLoops() {
    std::ifstream f(VISTREL_TEST_DATA "/flash/script/bench_loops.swf", std::ios::binary);
    const Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<Bytes> out;
    if (b.size() < 9) return out;
    size_t p = 8 + (5 + 4 * (b[8] >> 3) + 7) / 8 + 4;
    while (p + 2 <= b.size()) {
        const int head = b[p] | b[p + 1] << 8;
        p += 2;
        size_t len = head & 63;
        if (len == 63) {
            if (p + 4 > b.size()) break;
            len = b[p] | b[p + 1] << 8 | b[p + 2] << 16 | static_cast<size_t>(b[p + 3]) << 24;
            p += 4;
        }
        if (len > b.size() - p || head >> 6 == 0) break;
        if (head >> 6 == 12) out.emplace_back(b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(p + len));
        p += len;
    }
    return out;
}

// Seconds python3 takes for the text's loop (its own process time), or a negative value.
double PythonSeconds(const std::string& setup, const std::string& loop) {
    const std::string cmd = "python3 -c 'import time\n" + setup + "\nt=time.process_time()\n" + loop +
                            "\nprint(time.process_time()-t)' 2>/dev/null";
    double s = -1;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        if (std::fscanf(p, "%lf", &s) != 1) s = -1;
        pclose(p);
    }
    return s;
}

// The engine's clock stands still: the stuck check, which reads it, never ends the loops on a
// loaded machine.
uint32_t StillTicks(void*) { return 1000; }

struct Player {
    Player() : clock(StillTicks, nullptr) { p.Level0()->version = 6; }
    flash::EngineTickScope clock;
    double Run(const Bytes& code) {
        p.actionList.PushAction(code.data(), code.data() + code.size(), p.FindLayer(0));
        const auto t0 = Clock::now();
        p.DoActions(0);
        return Seconds(t0);
    }
    flash::HeadlessPlayer p;
};

void BM_LoopBesidePython(benchmark::State& state) {
    constexpr int kIterations = 10000000;
    const std::vector<Bytes> loops = ReadLoops();
    if (loops.size() < 2) {
        state.SkipWithError("bench_loops.swf is missing");
        return;
    }
    const Bytes& code = loops[0];
    double ours = 0, peer = -1;
    for (auto _ : state) {
        Player player;
        ours = player.Run(code);
        char* i = player.p.GetVariable(nullptr, "i");
        if (!i || std::string(i) != std::to_string(kIterations)) state.SkipWithError("the loop did not count");
        flash::FreeStr(i);
        peer = PythonSeconds("i=0\nn=" + std::to_string(kIterations), "while i < n: i = i + 1");
    }
    const double actions = 2.0 + static_cast<double>(kIterations) * 12.0 + 6.0;
    state.counters["ours_ns_per_iteration"] = ours * 1e9 / kIterations;
    state.counters["python_ns_per_iteration"] = peer * 1e9 / kIterations;
    state.counters["ratio"] = peer > 0 ? peer / ours : 0;
    state.counters["actions_per_second"] = actions / ours;
}
BENCHMARK(BM_LoopBesidePython)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CallsBesidePython(benchmark::State& state) {
    constexpr int kCalls = 1000000;
    const std::vector<Bytes> loops = ReadLoops();
    if (loops.size() < 2) {
        state.SkipWithError("bench_loops.swf is missing");
        return;
    }
    const Bytes& code = loops[1];
    double ours = 0, peer = -1;
    for (auto _ : state) {
        Player player;
        ours = player.Run(code);
        char* i = player.p.GetVariable(nullptr, "i");
        if (!i || std::string(i) != std::to_string(kCalls)) state.SkipWithError("the calls did not count");
        flash::FreeStr(i);
        peer = PythonSeconds("def f(a, b): return a + b\ni=0\nn=" + std::to_string(kCalls),
                             "while i < n:\n f(i, 1)\n i = i + 1");
    }
    state.counters["ours_ns_per_call"] = ours * 1e9 / kCalls;
    state.counters["python_ns_per_call"] = peer * 1e9 / kCalls;
    state.counters["ratio"] = peer > 0 ? peer / ours : 0;
}
BENCHMARK(BM_CallsBesidePython)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
