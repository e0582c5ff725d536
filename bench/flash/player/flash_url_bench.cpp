// URL texts, one run each: escape and unescape through EscapeProc and DecodeQueryString (into a
// timeline) of a generated 16 MB query, beside python3's urllib.parse.quote, unquote_plus and
// parse_qsl(keep_blank_values=True) on the same text (python's time is its own processor time
// inside its process, the best of three; goal: at least 5x; MB/s of each); and the GET encoding of
// a timeline with 10,000 variables (EncodeVariables, as GetURL2 builds its query; reported).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "bench/support/bench_support.h"
#include "flash/core/engine_strings.h"
#include "flash/core/url_builder.h"
#include "flash/player/splayer.h"
#include "flash/script/escape_natives.h"

namespace {

// Builds pairs such as "k7=a+b1" joined by '&'. The seed is fixed, so repeated runs get the same
// text. The size is checked before a pair is added, so the result may run over the request by part
// of the last pair. Names wrap after 5,000 (i = 5000 gives k0 again), so decoding mostly sets
// names it has already met.
std::string Query(size_t bytes) {
    std::mt19937 rng(283);
    // The mix holds plain text, escapes, a plus sign and an empty string. Drawing the empty one
    // twice gives a pair with a blank value.
    static const char* const parts[] = {"alpha", "x%20y", "a+b", "%41%42", "caf%C3%A9", "1", "", "%25"};
    std::string q;
    for (int i = 0; q.size() < bytes; ++i) {
        if (!q.empty()) q += '&';
        q.append("k").append(std::to_string(i % 5000)).append("=");
        q.append(parts[rng() % 8]).append(parts[rng() % 8]);
    }
    return q;
}

// Returns the best time in seconds, or -1 when the command printed nothing. The file is read
// before the timing starts. Both arguments go into a double-quoted shell string, and path into a
// single-quoted Python one, so path must hold neither kind of quote and call no double quote.
double Python(const std::string& path, const std::string& call) {
    std::string command = "python3 -c \"import time,urllib.parse as u\nq=open('";
    command.append(path).append("').read()\nb=9\nfor _ in range(3):\n t=time.process_time();");
    command.append(call).append(";b=min(b,time.process_time()-t)\nprint(b)\"");
    const std::string out = RunForOutput(command);
    return out.empty() ? -1 : std::stod(out);
}

// Calls the native directly through a hand-filled argument record; which travels in data and picks
// escape or unescape. The length is measured after the clock has been read, and is 0 when the
// result is not a string.
double Escape(flash::SPlayer& p, const std::string& text, uint32_t which, size_t* outLength) {
    flash::NativeInfo info;
    flash::ScriptAtom arg;
    arg.SetString(const_cast<char*>(text.c_str()), 1);
    info.player = &p;
    info.numArgs = 1;
    info.args = &arg;
    info.data = which;
    const auto t0 = ThreadCpuClock::now();
    flash::EscapeProc(info);
    const double s = ThreadCpuSecondsSince(t0);
    *outLength = info.result.kind == flash::kVYAtomString ? std::char_traits<char>::length(info.result.value.string) : 0;
    // arg is declared after info and so is destroyed first; clearing the pointer keeps info from
    // referring to a dead local.
    info.args = nullptr;
    return s;
}

// The ratio is python's time over ours, so above 1 means ours is faster: 16 MB in 0.1 s against
// 0.5 s gives 160 and 32 MB/s and a ratio of 5. A time of zero, or the -1 from Python, yields 0
// rather than a division.
void Report(benchmark::State& state, const char* name, double ours, double python, double mb) {
    const std::string n = name;
    state.counters[n + "_MBps"] = ours > 0 ? mb / ours : 0;
    state.counters[n + "_python_MBps"] = python > 0 ? mb / python : 0;
    state.counters[n + "_ratio"] = ours > 0 && python > 0 ? python / ours : 0;
}

void BM_EscapeUnescapeAndDecodeBesidePython(benchmark::State& state) {
    const std::string query = Query(16u << 20);
    const std::string path = BenchScratchPath("flash_url_bench", "query.txt");
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // python3 opens it.
    std::ofstream(path, std::ios::binary) << query;
    const double mb = static_cast<double>(query.size()) / (1 << 20);
    double escape = 0, unescape = 0, decode = 0;
    size_t escaped = 0, unescaped = 0;
    for (auto _ : state) {
        // A new player for the pass, so that decoding starts on a timeline without the query's
        // variables.
        flash::HeadlessPlayer p;
        escape = Escape(p, query, flash::kVYEscape, &escaped);
        unescape = Escape(p, query, flash::kVYUnescape, &unescaped);
        const auto t0 = ThreadCpuClock::now();
        flash::DecodeQueryString(p.FindLayer(0), query.c_str());
        decode = ThreadCpuSecondsSince(t0);
    }
    Report(state, "escape", escape, Python(path, "u.quote(q, safe='')"), mb);
    Report(state, "unescape", unescape, Python(path, "u.unquote_plus(q)"), mb);
    Report(state, "decode", decode, Python(path, "u.parse_qsl(q, keep_blank_values=True)"), mb);
    state.counters["escaped_MB"] = static_cast<double>(escaped) / (1 << 20);
    state.counters["unescaped_MB"] = static_cast<double>(unescaped) / (1 << 20);
    // Removed last, since each of the three Python calls above reads the file again.
    std::remove(path.c_str());
}
BENCHMARK(BM_EscapeUnescapeAndDecodeBesidePython)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GetEncodingOfTenThousandVariables(benchmark::State& state) {
    flash::HeadlessPlayer p;
    flash::ScriptObject* o = p.FindLayer(0)->object;
    for (int i = 0; i < 10000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "v%d", i);
        // The spaces and the ampersand cannot stand as they are in a query value, so the encoder
        // has work to do on each variable.
        o->SetVariable(name, "a value & more", 0);
    }
    double seconds = 0;
    size_t length = 0;
    for (auto _ : state) {
        const auto t0 = ThreadCpuClock::now();
        flash::URLBuilder b;
        flash::EncodeVariables(b, &p, o->firstVariable);
        seconds = ThreadCpuSecondsSince(t0);
        // Text may be null, which counts as length 0; the clock has already been read by then.
        length = b.Text() ? std::char_traits<char>::length(b.Text()) : 0;
    }
    state.counters["encode_ms"] = seconds * 1000;
    state.counters["query_bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_GetEncodingOfTenThousandVariables)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
