// The list exchange's text routines and its list work: encodeURLHandle and wrapXMLString on 1 MiB
// beside a memcpy of it (goal: at least 0.2 times memcpy's rate), the encoding kernels alone (plain
// and the one chosen for this processor) into a buffer made once, python3's
// urllib.parse.quote_plus of the same bytes timed in its own process (printed once), and the list
// side of a 1,000-element exchange: the element's children written as XML, wrapped and encoded for
// the URL, and a 1,000-element reply read into a list.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "bundle/bundle.h"
#include "controller/wired/lists/wired_lists.h"
#include "controller/wired/lists/wired_url_encode.h"
#include "host/atoms/xml_list.h"
#include "host/memory/memory.h"

namespace {

constexpr Size kBytes = 1 << 20;

Handle RandomText() {
    static Handle h = [] {
        if (VistrelInitialize()) std::abort();
        Handle t = NewHandle(kBytes);
        std::mt19937 rng(186);
        // Text-like bytes: mostly letters and spaces, some that need escapes.
        static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ0123456789<>/=&\"";
        for (Size i = 0; i < kBytes; ++i) (*t)[i] = kAlphabet[rng() % (sizeof kAlphabet - 1)];
        (*t)[kBytes - 1] = 0;
        return t;
    }();
    return h;
}

void BM_Memcpy(benchmark::State& state) {
    Handle in = RandomText();
    std::string out(kBytes, '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), *in, kBytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_EncodeURLHandle(benchmark::State& state) {
    Handle in = RandomText();
    for (auto _ : state) {
        Handle out = nullptr;
        if (encodeURLHandle(in, &out, true)) std::abort();
        DisposeHandle(out);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_EncodeURLHandle)->Unit(benchmark::kMicrosecond);

// The chosen kernel alone (arg 1) and the plain one (arg 0) into a buffer made once: the encoding
// without the handle's allocation.
void BM_EncodeURLKernel(benchmark::State& state) {
    Handle in = RandomText();
    std::string out(3 * kBytes + kURLEncodeSlack, '\0');
    const URLEncodeKernel kernel = state.range(0) ? URLEncodeChosenKernel() : EncodeURLBytesPlain;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kernel(reinterpret_cast<const uint8_t*>(*in), kBytes, out.data(), true));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_EncodeURLKernel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_WrapXMLString(benchmark::State& state) {
    Handle in = RandomText();
    for (auto _ : state) {
        Handle out = nullptr;
        if (wrapXMLString(in, &out)) std::abort();
        DisposeHandle(out);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_WrapXMLString)->Unit(benchmark::kMicrosecond);

// python3's quote_plus of the same bytes, timed inside its own process (best of 5), once.
void BM_PythonQuotePlus(benchmark::State& state) {
    Handle in = RandomText();
    const char* path = "/tmp/vistrel_lists_bench.bin";
    std::ofstream(path, std::ios::binary).write(*in, kBytes);
    double seconds = 0;
    if (FILE* f = popen("python3 -c \"import timeit,urllib.parse;b=open('/tmp/vistrel_lists_bench.bin','rb').read();"
                        "print(min(timeit.repeat(lambda: urllib.parse.quote_plus(b, safe='*/@'), number=1, repeat=5)))\"",
                        "r")) {
        if (fscanf(f, "%lf", &seconds) != 1) seconds = 0;
        pclose(f);
    }
    std::remove(path);
    for (auto _ : state) benchmark::DoNotOptimize(seconds);
    state.counters["python_quote_plus_us"] = seconds * 1e6;
    state.counters["python_MBps"] = seconds > 0 ? kBytes / seconds / 1e6 : 0;
}
BENCHMARK(BM_PythonQuotePlus)->Iterations(1);

// The list work of a 1,000-element exchange: send (XML, wrap, encode) and the reply read back.
void BM_ExchangeListWork1000(benchmark::State& state) {
    RandomText();
    VYListRef list = nullptr;
    VYListElementRef root = nullptr, e = nullptr, k = nullptr;
    if (VYListNew(&list, 0, 0, &root) || VYListElementRefNew(list, &e, 0) || VYListElementRefNew(list, &k, 0))
        std::abort();
    VYListInsertNewElement(root, "form", 1, e);
    std::string reply = "<reply>";
    for (int i = 1; i <= 1000; ++i) {
        const std::string name = "field" + std::to_string(i), value = "value " + std::to_string(i * 7);
        VYListInsertNewElement(e, name.c_str(), static_cast<UInt32>(i), k);
        VYListSetElementDataAs(k, kVYListTypeString, value.c_str(), static_cast<UInt32>(value.size() + 1));
        reply += "<" + name + ">" + value + "</" + name + ">";
    }
    reply += "</reply>";
    for (auto _ : state) {
        Handle xml = NewHandle(0), wrapped = nullptr, encoded = nullptr;
        if (VYListWriteToXML(e, 1, 1000, xml)) std::abort();
        SetHandleSize(xml, GetHandleSize(xml) + 1);
        (*xml)[GetHandleSize(xml) - 1] = 0;
        if (wrapXMLString(xml, &wrapped) || encodeURLHandle(wrapped, &encoded, true)) std::abort();
        benchmark::DoNotOptimize(*encoded);
        VYListRef back = nullptr;
        VYListElementRef backRoot = nullptr;
        if (VYListNew(&back, 0, 0, &backRoot) ||
            VYListReadFromXML(static_cast<UInt32>(reply.size()), reply.data(), backRoot, kVYListPlaceLastChild))
            std::abort();
        VYListElementRefDispose(backRoot);
        VYListDispose(back);
        DisposeHandle(xml);
        DisposeHandle(wrapped);
        DisposeHandle(encoded);
    }
    VYListElementRefDispose(k);
    VYListElementRefDispose(e);
    VYListElementRefDispose(root);
    VYListDispose(list);
}
BENCHMARK(BM_ExchangeListWork1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
