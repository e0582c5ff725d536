// The player's conversions, paths and calls, one run each, in processor time:
// - ToNumber of 1,000,000 numeric string values beside strtod on the same texts. Goal: at least
//   1.0x. Counters: ns per value of each, ratio (strtod's time over ours).
// - No outside peer for the rest: ns per GetVariable of a three-segment dot path (a.b.x) and of a
//   slash path (/a/b:x) from level 0, per native call through DoCallFunction (the String cast of
//   one number), and per IsEqual of mixed kinds (a number against a numeric string).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "flash/core/engine_strings.h"
#include "flash/player/splayer.h"

namespace {

using Clock = ThreadCpuClock;

double Seconds(Clock::time_point t0) { return ThreadCpuSecondsSince(t0); }

void BM_ToNumberBesideStrtod(benchmark::State& state) {
    constexpr int kValues = 1000000;
    std::mt19937 rng(278);
    std::vector<std::string> texts;
    texts.reserve(kValues);
    for (int i = 0; i < kValues; ++i) {
        const int kind = static_cast<int>(rng() % 3);
        if (kind == 0) texts.push_back(std::to_string(rng() % 100000));
        else if (kind == 1) texts.push_back(std::to_string(rng() % 1000) + "." + std::to_string(rng() % 1000));
        else texts.push_back(std::to_string(rng() % 10) + "." + std::to_string(rng() % 100) + "e" + std::to_string(rng() % 20));
    }
    flash::HeadlessPlayer player;
    std::vector<flash::ScriptAtom> atoms(kValues);
    for (int i = 0; i < kValues; ++i) atoms[static_cast<size_t>(i)].SetString(const_cast<char*>(texts[static_cast<size_t>(i)].c_str()), 1);
    double ours = 0, peer = 0, sum = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (auto& a : atoms) sum += player.ToNumber(a, 0);
        ours = Seconds(t0);
        t0 = Clock::now();
        for (const auto& t : texts) sum += std::strtod(t.c_str(), nullptr);
        peer = Seconds(t0);
    }
    benchmark::DoNotOptimize(sum);
    state.counters["ours_ns_per_value"] = ours * 1e9 / kValues;
    state.counters["strtod_ns_per_value"] = peer * 1e9 / kValues;
    state.counters["ratio"] = peer / ours;
}
BENCHMARK(BM_ToNumberBesideStrtod)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PathsCallsAndEquality(benchmark::State& state) {
    constexpr int kRounds = 200000;
    flash::HeadlessPlayer p;
    flash::ScriptThread* level0 = p.FindLayer(0);
    flash::SObject* a = p.PlaceObject(level0->rootObject, 1, "a", flash::kVYCharSprite);
    flash::SObject* b = p.PlaceObject(a, 1, "b", flash::kVYCharSprite);
    b->thread->object->SetNumber("x", 1, 0);
    flash::RegisterNative(&p, p.GlobalObject(), "castString", flash::CastProc, 0);
    flash::ScriptAtom value, where, n, text;
    n.SetNumber(10);
    text.SetString(const_cast<char*>("10"), 1);
    double dot = 0, slash = 0, call = 0, equal = 0;
    long found = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kRounds; ++i) found += p.GetVariable(level0, "a.b.x", value, where);
        dot = Seconds(t0);
        t0 = Clock::now();
        for (int i = 0; i < kRounds; ++i) found += p.GetVariable(level0, "/a/b:x", value, where);
        slash = Seconds(t0);
        t0 = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            p.stack.Push(n);
            p.DoCallFunction(p.GlobalObject(), level0, "castString", 1, 0);
            p.stack.PopAndDiscard();
        }
        call = Seconds(t0);
        t0 = Clock::now();
        for (int i = 0; i < kRounds; ++i) found += p.IsEqual(n, text);
        equal = Seconds(t0);
    }
    benchmark::DoNotOptimize(found);
    state.counters["dot_path_ns"] = dot * 1e9 / kRounds;
    state.counters["slash_path_ns"] = slash * 1e9 / kRounds;
    state.counters["native_call_ns"] = call * 1e9 / kRounds;
    state.counters["mixed_equal_ns"] = equal * 1e9 / kRounds;
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_PathsCallsAndEquality)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
