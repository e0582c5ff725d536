// Script objects, one run each:
// - SetSlot then FindVariable of 100,000 mixed-case names on one object (each looked up under
//   another case), beside std::unordered_map<std::string, double> with a case-folding hash and
//   equality doing the same. Goal: at least 0.8x. Counters: ns per name of each, ratio (the
//   map's time over ours).
// - One collection (Mark, then Sweep) over 1,000,000 objects in groups of ten, alternately chains
//   and cycles, one group in ten reachable from a hard-referenced root, beside python3's
//   gc.collect() over 1,000,000 dicts of the same shape (timed inside python3; both sides in
//   processor time). Goal: at least
//   1.0x. Counters: ns per object of each, ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/support/bench_support.h"
#include "flash/core/engine_strings.h"
#include "flash/script/script_object.h"

namespace {

// Processor time of the calling thread: the machine is shared, and python3's side is timed the same way.
using Clock = ThreadCpuClock;

struct BenchPlayer {
    flash::ScriptModes modes;
    flash::ScriptObjectTable table{127};
};

const flash::ScriptPlayerLink kLink = {
    nullptr,
    [](flash::SPlayer* p) { return reinterpret_cast<BenchPlayer*>(p)->modes; },
    [](flash::SPlayer* p) { return &reinterpret_cast<BenchPlayer*>(p)->table; },
    nullptr,
    nullptr,
    nullptr,
};

struct FoldHash {
    size_t operator()(const std::string& s) const {
        size_t h = 1469598103934665603ull;
        for (unsigned char c : s) h = (h ^ flash::FoldUpper(c)) * 1099511628211ull;
        return h;
    }
};
struct FoldEqual {
    bool operator()(const std::string& a, const std::string& b) const { return flash::StrEqual(a.c_str(), b.c_str()); }
};

void BM_SlotsBesideUnorderedMap(benchmark::State& state) {
    constexpr int kNames = 100000;
    std::mt19937 rng(277);
    std::vector<std::string> names, lookups;
    for (int i = 0; i < kNames; ++i) {
        std::string n = "slotName" + std::to_string(i * 7919 % 1000003);
        std::string other = n;
        for (size_t k = 0; k < n.size(); ++k) {
            if (rng() & 1) n[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(n[k])));
            if (rng() & 1) other[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(other[k])));
        }
        names.push_back(n);
        lookups.push_back(other);
    }
    flash::SetScriptPlayerLink(&kLink);
    BenchPlayer player;
    double ours = 0, map = 0, sum = 0;
    for (auto _ : state) {
        {
            flash::ScriptAtom obj, v;
            obj.NewObject(reinterpret_cast<flash::SPlayer*>(&player), -1);
            const auto t0 = Clock::now();
            for (int i = 0; i < kNames; ++i) {
                v.SetNumber(i);
                obj.value.object->SetSlot(names[i].c_str(), v, 0, 0);
            }
            for (int i = 0; i < kNames; ++i) sum += obj.value.object->FindVariable(lookups[i].c_str())->value.number;
            ours = std::chrono::duration<double>(Clock::now() - t0).count();
        }
        {
            std::unordered_map<std::string, double, FoldHash, FoldEqual> m;
            const auto t0 = Clock::now();
            for (int i = 0; i < kNames; ++i) m[names[i]] = i;
            for (int i = 0; i < kNames; ++i) sum += m.find(lookups[i])->second;
            map = std::chrono::duration<double>(Clock::now() - t0).count();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["ours_ns_per_name"] = ours * 1e9 / kNames;
    state.counters["map_ns_per_name"] = map * 1e9 / kNames;
    state.counters["ratio"] = map / ours;
    flash::SetScriptPlayerLink(nullptr);
}
BENCHMARK(BM_SlotsBesideUnorderedMap)->Iterations(1)->Unit(benchmark::kMillisecond);

const char kPython[] = R"(
import gc, time
gc.disable()
N, G = 1000000, 10
root = []
for g in range(N // G):
    objs = [{} for _ in range(G)]
    for i in range(G - 1):
        objs[i]['next'] = objs[i + 1]
    if g % 2:
        objs[-1]['next'] = objs[0]
    if g % 10 == 0:
        root.append(objs[0])
    del objs
gc.collect()  # the collection itself is what is measured below; build garbage again
root = []
for g in range(N // G):
    objs = [{} for _ in range(G)]
    for i in range(G - 1):
        objs[i]['next'] = objs[i + 1]
    if g % 2:
        objs[-1]['next'] = objs[0]
    if g % 10 == 0:
        root.append(objs[0])
    del objs
t = time.process_time()
gc.collect()
print(time.process_time() - t)
)";

double PythonCollect() {
    FILE* f = std::fopen("/tmp/flash_objects_bench_gc.py", "w");
    if (!f) return 0;
    std::fputs(kPython, f);
    std::fclose(f);
    FILE* p = popen("python3 /tmp/flash_objects_bench_gc.py", "r");
    if (!p) return 0;
    double seconds = 0;
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
    pclose(p);
    std::remove("/tmp/flash_objects_bench_gc.py");
    return seconds;
}

void BM_CollectionBesidePython(benchmark::State& state) {
    constexpr int kObjects = 1000000, kGroup = 10;
    flash::SetScriptPlayerLink(&kLink);
    double ours = 0, mark = 0;
    size_t left = 0;
    for (auto _ : state) {
        BenchPlayer player;
        flash::SPlayer* p = reinterpret_cast<flash::SPlayer*>(&player);
        {
            flash::ScriptAtom root;
            root.NewObject(p, -1);
            root.value.object->HardAddRef();
            flash::ScriptObject* r = root.value.object;
            root.Reset();
            char name[16];
            for (int g = 0; g < kObjects / kGroup; ++g) {
                flash::ScriptAtom first, cur;
                first.NewObject(p, -1);
                cur.Copy(first, 0);
                for (int i = 1; i < kGroup; ++i) {
                    flash::ScriptAtom next;
                    next.NewObject(p, -1);
                    cur.value.object->SetSlot("next", next, 0, 0);
                    cur.Copy(next, 0);
                }
                if (g % 2) cur.value.object->SetSlot("next", first, 0, 0);
                if (g % 10 == 0) {
                    std::snprintf(name, sizeof name, "%d", g);
                    r->SetSlot(name, first, 0, 0);
                }
            }
            // The chains that no root reaches went by counting already; the cycles wait for the
            // collection, as python's do.
            const auto t0 = Clock::now();
            player.table.Mark();
            const auto t1 = Clock::now();
            player.table.Sweep();
            ours = std::chrono::duration<double>(Clock::now() - t0).count();
            mark = std::chrono::duration<double>(t1 - t0).count();
            left = static_cast<size_t>(player.table.count);
            r->HardRelease();
        }
    }
    const double python = PythonCollect();
    state.counters["ours_ns_per_object"] = ours * 1e9 / kObjects;
    state.counters["python_ns_per_object"] = python * 1e9 / kObjects;
    state.counters["ratio"] = ours > 0 ? python / ours : 0;
    state.counters["mark_ns_per_object"] = mark * 1e9 / kObjects;
    state.counters["objects_left"] = static_cast<double>(left);
    flash::SetScriptPlayerLink(nullptr);
}
BENCHMARK(BM_CollectionBesidePython)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
