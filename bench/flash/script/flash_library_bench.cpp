// The class library, one run each: parseXML of a generated 1 MB document (the tokenizer's records
// and the library's tree building in script) beside python3's xml.dom.minidom.parseString of the
// same text (goal: at least 0.5x); Array.sort of 10,000 strings with the default comparator beside
// python3's sorted with functools.cmp_to_key over a python comparator of the same rule (goal: at
// least 0.5x); and the player's construction with the library (ms). Python's times are its own
// processor time inside its process, the best of three; ours the thread's processor time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "flash/player/splayer.h"
#include "flash/script/script_object.h"
#include "flash/script/script_xml.h"
#include "host/core/status.h"

namespace {

using flash::ScriptAtom;
using flash::ScriptObject;

// Builds the text by whole entries. The size is tested before an entry is added, so the result
// runs past bytes by up to one entry plus the closing root tag. The fixed seed keeps the input the
// same from run to run.
std::string Document(size_t bytes) {
    std::mt19937 rng(286);
    static const char* const names[] = {"item", "row", "data", "entry", "node"};
    static const char* const words[] = {"alpha", "beta &amp; gamma", "x &lt; y", "hello world", "42"};
    std::string d = "<?xml version=\"1.0\"?><root>";
    while (d.size() < bytes) {
        const char* n = names[rng() % 5];
        // One name n serves the opening and closing tags, so they match. The words already carry
        // their entities (&amp;, &lt;), so they can stand in an attribute or in text unchanged.
        d += std::string("<") + n + " k=\"" + words[rng() % 5] + "\" id=\"i" + std::to_string(rng() % 1000) + "\">";
        d += words[rng() % 5];
        d += std::string("<leaf v='1'/></") + n + ">\n";
    }
    return d + "</root>";
}

// obj's function name with one argument (none when arg is null); out gets the value.
void Call(flash::SPlayer& p, ScriptObject* obj, const char* name, ScriptAtom* arg, ScriptAtom& out, int construct) {
    // The argument has to be on the stack before the call, which is told only how many to expect.
    if (arg) p.stack.Push(*arg);
    flash::CallOnLevel0(&p, obj, name, arg ? 1 : 0, construct, &out);
}

// The script sits between double quotes on the shell's command line, so it must hold none itself;
// the callers quote with ' instead. No output gives -1, which the callers turn into a ratio of 0.
double PythonSeconds(const std::string& script) {
    const std::string out = RunForOutput("python3 -c \"" + script + "\"");
    return out.empty() ? -1 : std::stod(out);
}

void BM_ParseXMLBesideMinidom(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("the host did not start");
        return;
    }
    const std::string doc = Document(1u << 20);
    const std::string path = BenchScratchPath("flash_library_bench", "doc.xml");
    // The temporary stream closes at the end of this statement, so the text is fully written
    // before python3 opens the file.
    std::ofstream(path, std::ios::binary) << doc;
    double ours = 0;
    long nodes = 0;
    for (auto _ : state) {
        flash::HeadlessPlayer p;
        ScriptAtom x, src, r;
        Call(p, p.GlobalObject(), "XML", nullptr, x, 1);
        src.SetString(const_cast<char*>(doc.c_str()), 1);
        const auto t0 = ThreadCpuClock::now();
        Call(p, x.value.object, "parseXML", &src, r, 0);
        ours = ThreadCpuSecondsSince(t0);
        ScriptAtom root;
        p.GetVariable(x.value.object, "firstChild", root);
        ScriptAtom kids;
        // kind is checked before value.object is followed. If the parse yields no tree, nodes
        // stays 0 and root_children shows it.
        if (root.kind == flash::kVYAtomObject) p.GetVariable(root.value.object, "childNodes", kids);
        nodes = kids.kind == flash::kVYAtomObject ? kids.value.object->length : 0;
    }
    // The file is read before the timer starts, so only parsing counts. b keeps the smallest time:
    // 0.50, 0.42 and 0.45 print 0.42.
    const double python = PythonSeconds(
        "import time,xml.dom.minidom as m\nd=open('" + path +
        "').read()\nb=9\nfor _ in range(3):\n t=time.process_time();m.parseString(d);b=min(b,time.process_time()-t)\nprint(b)");
    state.counters["ours_s"] = ours;
    state.counters["minidom_s"] = python;
    // Above 1 means ours is faster: 0.30 s for python over 0.20 s for ours gives 1.5.
    state.counters["ratio"] = ours > 0 && python > 0 ? python / ours : 0;
    state.counters["root_children"] = static_cast<double>(nodes);
    std::remove(path.c_str());
}
BENCHMARK(BM_ParseXMLBesideMinidom)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SortBesideCmpToKey(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("the host did not start");
        return;
    }
    std::mt19937 rng(286);
    std::string words;
    flash::HeadlessPlayer p;
    ScriptAtom array, r;
    Call(p, p.GlobalObject(), "Array", nullptr, array, 1);
    ScriptObject* a = array.value.object;
    for (int i = 0; i < 10000; ++i) {
        std::string w;
        // n is drawn once per word, giving 3 to 10 letters. With only a to z in them, no word
        // contains the comma that separates them in the file.
        for (int k = 0, n = 3 + static_cast<int>(rng() % 8); k < n; ++k) w.push_back(static_cast<char>('a' + rng() % 26));
        ScriptAtom v;
        v.SetString(const_cast<char*>(w.c_str()), 1);
        // Elements are stored under their decimal index, "0" to "9999".
        a->SetSlot(std::to_string(i).c_str(), v, 0, 0);
        words += (i ? "," : "") + w;
    }
    double ours = 0;
    for (auto _ : state) {
        const auto t0 = ThreadCpuClock::now();
        Call(p, a, "sort", nullptr, r, 0);
        ours = ThreadCpuSecondsSince(t0);
    }
    const std::string path = BenchScratchPath("flash_library_bench", "words.txt");
    std::ofstream(path) << words;
    // sorted returns a new list and leaves w alone, so all three rounds start from the same
    // unsorted order.
    const double python = PythonSeconds(
        "import time,functools\nw=open('" + path +
        "').read().split(',')\ndef c(a,b):\n x=str(a);y=str(b)\n return -1 if x<y else (1 if y<x else 0)\nb=9\n"
        "for _ in range(3):\n t=time.process_time();sorted(w,key=functools.cmp_to_key(c));b=min(b,time.process_time()-t)\nprint(b)");
    state.counters["ours_s"] = ours;
    state.counters["python_s"] = python;
    state.counters["ratio"] = ours > 0 && python > 0 ? python / ours : 0;
    std::remove(path.c_str());
}
// The array is filled once, before the loop, so a second iteration would sort words already in
// order.
BENCHMARK(BM_SortBesideCmpToKey)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlayerWithTheLibrary(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("the host did not start");
        return;
    }
    constexpr int kPlayers = 50;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = ThreadCpuClock::now();
        // Each player is destroyed at the end of its pass, so the time covers teardown as well as
        // construction.
        for (int i = 0; i < kPlayers; ++i) {
            flash::HeadlessPlayer p;
            benchmark::DoNotOptimize(p.GlobalObject());
        }
        seconds = ThreadCpuSecondsSince(t0);
    }
    state.counters["construct_ms"] = seconds * 1000 / kPlayers;
}
BENCHMARK(BM_PlayerWithTheLibrary)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
