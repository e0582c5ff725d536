// The action interpreter, one run each, in processor time:
// - A loop of 10,000,000 iterations over a timeline variable by name (i = i + 1, a compare, If,
//   Jump: the records the kit's compiler writes for `while (i < n) i = i + 1`) beside python3
//   running `while i < n: i = i + 1` at module level (names looked up in a dict). Goal: at least
//   0.3x CPython's per-iteration speed. Counters: ns per iteration of each, ratio (python's time
//   over ours), actions per second.
// - A script function of two arguments called 1,000,000 times beside a python3 function called as
//   often (reported). Counters: ns per call of each, ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "flash/core/engine_clock.h"
#include "flash/core/engine_strings.h"
#include "flash/player/splayer.h"
#include "flash/swf/script_player.h"

namespace {

struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static time_point now() {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(duration(static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec));
    }
};

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

using Bytes = std::vector<uint8_t>;

void Add(Bytes& b, const Bytes& more) {
    for (uint8_t x : more) b.push_back(x);
}
Bytes Record(int code, const Bytes& body) {
    Bytes r;
    r.push_back(static_cast<uint8_t>(code));
    r.push_back(static_cast<uint8_t>(body.size()));
    r.push_back(static_cast<uint8_t>(body.size() >> 8));
    Add(r, body);
    return r;
}
Bytes Str(const char* s) {
    Bytes b = {0};
    for (; *s; ++s) b.push_back(static_cast<uint8_t>(*s));
    b.push_back(0);
    return b;
}
Bytes Int(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    return {7, uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) Add(out, p);
    return out;
}
Bytes Offset(int16_t o) { return {uint8_t(static_cast<uint16_t>(o)), uint8_t(static_cast<uint16_t>(o) >> 8)}; }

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
    // i = 0; top: if (!(i < n)) goto end; i = i + 1; goto top; end:
    const Bytes body = Cat({Record(0x96, Cat({Str("i"), Str("i")})), {0x1C}, Record(0x96, Int(1)), {0x47}, {0x1D}});
    const Bytes test = Cat({Record(0x96, Str("i")), {0x1C}, Record(0x96, Int(kIterations)), {0x48}, {0x12}});
    const int16_t skip = static_cast<int16_t>(body.size() + 5);
    const int16_t back = static_cast<int16_t>(-(static_cast<int>(test.size() + 5 + body.size() + 5)));
    const Bytes code = Cat({Record(0x96, Cat({Str("i"), Int(0)})), {0x1D}, test, Record(0x9D, Offset(skip)), body,
                            Record(0x99, Offset(back)), {0}});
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
    // function f(a, b) { return a + b; }  i = 0; top: if (!(i < n)) goto end; f(i, 1); i = i + 1; ...
    const Bytes fbody = Cat({Record(0x96, Str("a")), {0x1C}, Record(0x96, Str("b")), {0x1C}, {0x47}, {0x3E}});
    Bytes def = Str("f");
    def.erase(def.begin());
    Add(def, {2, 0, 'a', 0, 'b', 0, uint8_t(fbody.size()), uint8_t(fbody.size() >> 8)});
    const Bytes fdef = Cat({Record(0x9B, def), fbody});
    const Bytes body = Cat({Record(0x96, Cat({Int(1), Str("i")})), {0x1C}, Record(0x96, Cat({Int(2), Str("f")})), {0x3D},
                            {0x17}, Record(0x96, Cat({Str("i"), Str("i")})), {0x1C}, {0x50}, {0x1D}});
    const Bytes test = Cat({Record(0x96, Str("i")), {0x1C}, Record(0x96, Int(kCalls)), {0x48}, {0x12}});
    const int16_t skip = static_cast<int16_t>(body.size() + 5);
    const int16_t back = static_cast<int16_t>(-(static_cast<int>(test.size() + 5 + body.size() + 5)));
    const Bytes code = Cat({fdef, Record(0x96, Cat({Str("i"), Int(0)})), {0x1D}, test, Record(0x9D, Offset(skip)), body,
                            Record(0x99, Offset(back)), {0}});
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
