// The Flash engine's primitives beside the C library and the standard containers, one run each:
// (1) vyConvertDoubleToString over 1,000,000 random finite doubles beside snprintf("%.15g") of the
// same values (goal: at least as fast; ns per value as a counter); (2) ConvertStringToDouble beside
// strtod over the texts it printed (goal: at least as fast); (3) a VarHashTable's inserts and
// lookups of 100,000 mixed-case names beside std::unordered_map<std::string, void*> with a
// case-folding hash and compare (goal: at least 0.8 times its speed); (4) URLBuilder::EncodeString
// of 64 MB (reported; libcurl's curl_easy_escape is not installed to compare with).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "flash/core/engine_strings.h"
#include "flash/core/hash_tables.h"
#include "flash/core/numbers.h"
#include "flash/core/url_builder.h"

namespace {

// Measures number formatting, number parsing, name tables and URL encoding, each in a benchmark of
// its own. Values, Texts and Names build their data on first use from fixed seeds and keep it in
// statics, so both sides of a comparison work on identical input. Texts is made from Values by the
// engine's own formatter, so the two parsers read what that formatter prints. The benchmarks fetch
// this data before their timing loops, which keeps its construction out of the results.
constexpr int kValues = 1000000;

// Random 64-bit patterns taken as doubles cover the whole exponent range, both signs and
// subnormals, unlike a uniform distribution over an interval. Patterns with all exponent bits set
// (about 1 in 2,048) are infinities or NaNs and are drawn again, hence a loop on the size and not
// on a count.
const std::vector<double>& Values() {
    static const std::vector<double> values = [] {
        std::mt19937_64 rng(272);
        std::vector<double> v;
        v.reserve(kValues);
        while (v.size() < kValues) {
            uint64_t bits = rng();
            double x;
            // Copying the bytes avoids the undefined behaviour of reading an integer through a
            // double pointer.
            std::memcpy(&x, &bits, 8);
            if (std::isfinite(x)) v.push_back(x);
        }
        return v;
    }();
    return values;
}

const std::vector<std::string>& Texts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        t.reserve(kValues);
        for (double x : Values()) {
            char* s = flash::vyConvertDoubleToString(x);
            // The text is copied into the vector before FreeStr releases the engine's string.
            t.emplace_back(s);
            flash::FreeStr(s);
        }
        return t;
    }();
    return texts;
}

void BM_FlashFormat(benchmark::State& state) {
    const auto& values = Values();
    for (auto _ : state) {
        for (double x : values) {
            char* s = flash::vyConvertDoubleToString(x);
            benchmark::DoNotOptimize(s);
            // The release is inside the timed loop, so this side pays for its string's whole life,
            // while snprintf reuses one stack buffer.
            flash::FreeStr(s);
        }
    }
    // The rate is values per second, and inverting it gives seconds per value: 1,000,000 values in
    // 0.2 s give 2e-7, which is 200 ns.
    state.counters["ns_per_value"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kValues, benchmark::Counter::kIsRate |
                                                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_FlashFormat)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SnprintfFormat(benchmark::State& state) {
    const auto& values = Values();
    // The longest text of this format has 22 characters (sign, 15 digits, point, e, exponent sign,
    // 3 exponent digits) plus the terminating zero.
    char text[40];
    for (auto _ : state) {
        for (double x : values) {
            std::snprintf(text, sizeof text, "%.15g", x);
            benchmark::DoNotOptimize(text);
        }
    }
    state.counters["ns_per_value"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kValues, benchmark::Counter::kIsRate |
                                                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_SnprintfFormat)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FlashParse(benchmark::State& state) {
    const auto& texts = Texts();
    for (auto _ : state) {
        double sum = 0;
        for (const std::string& t : texts) {
            // Starts at 0 for each text, so a parse that stored nothing could not add the previous
            // value again.
            double v = 0;
            flash::ConvertStringToDouble(t.c_str(), &v, true);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ns_per_value"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kValues, benchmark::Counter::kIsRate |
                                                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_FlashParse)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Strtod(benchmark::State& state) {
    const auto& texts = Texts();
    for (auto _ : state) {
        // The sum is there to make use of each result; with values near the largest double it may
        // overflow, and its value is not reported.
        double sum = 0;
        for (const std::string& t : texts)
            sum += std::strtod(t.c_str(), nullptr);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ns_per_value"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kValues, benchmark::Counter::kIsRate |
                                                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_Strtod)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int kNames = 100000;

// The running number makes the names distinct even when case is ignored, so no insert replaces
// another.
const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = [] {
        std::mt19937 rng(7);
        std::vector<std::string> n;
        for (int i = 0; i < kNames; ++i) {
            std::string s = "var" + std::to_string(i);
            // Draws one random bit a character; digits use up a bit too but toupper leaves them
            // alone. The suffix is added afterwards and keeps its case, so var12 may become
            // VaR12_Name.
            for (char& c : s)
                if (rng() & 1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            s += "_Name";
            n.push_back(s);
        }
        return n;
    }();
    return names;
}

void BM_VarHashTable(benchmark::State& state) {
    const auto& names = Names();
    for (auto _ : state) {
        flash::VarHashTable t(15);  // an odd count, as the engine's tables start: every bit of the hash chooses the chain
        // The name serves as key and as value. Both pointers lead into the static vector, which
        // outlives the table.
        for (const std::string& n : names)
            t.InsertItem(const_cast<char*>(n.c_str()), const_cast<char*>(n.c_str()));
        void* v = nullptr;
        int found = 0;
        for (const std::string& n : names)
            found += t.LookupItem(const_cast<char*>(n.c_str()), &v);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_VarHashTable)->Unit(benchmark::kMillisecond)->Iterations(3);

// Names that FoldEqual calls equal must get the same hash, so folding comes before mixing: with a
// and b folded to 65 and 66, both aB and Ab give 65 * 31 + 66 = 2081. The unsigned char keeps
// bytes above 127 from turning negative.
struct FoldHash {
    size_t operator()(const std::string& s) const {
        size_t h = 0;
        for (unsigned char c : s)
            h = h * 31 + flash::FoldUpper(c);
        return h;
    }
};
struct FoldEqual {
    bool operator()(const std::string& a, const std::string& b) const {
        return flash::StrEqual(a.c_str(), b.c_str());
    }
};

void BM_UnorderedMap(benchmark::State& state) {
    const auto& names = Names();
    for (auto _ : state) {
        // Built and destroyed within the iteration, like the table above, so growth and release
        // are timed too.
        std::unordered_map<std::string, void*, FoldHash, FoldEqual> m;
        for (const std::string& n : names)
            m[n] = const_cast<char*>(n.c_str());
        int found = 0;
        for (const std::string& n : names)
            found += m.count(n) != 0;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_UnorderedMap)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EncodeString(benchmark::State& state) {
    std::string text(64u << 20, ' ');
    std::mt19937 rng(1);
    // Gives bytes from 1 to 255. A zero would end the C string early, and less than the size
    // reported below would be encoded.
    for (char& c : text)
        c = static_cast<char>(1 + rng() % 255);
    for (auto _ : state) {
        flash::URLBuilder b;
        b.EncodeString(text.c_str(), true);
        benchmark::DoNotOptimize(b.length);
    }
    // Counts the input bytes, not the longer encoded output.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_EncodeString)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
