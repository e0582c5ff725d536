// The script XML tokenizer beside expat, one run: a generated 16 MB document (nested elements
// with two to four attributes, text runs with entities, CDATA sections and comments) tokenized
// item by item by GetNext, and parsed by expat with empty handlers for start and end tags and
// character data. Goal: at least 0.5x expat. Counters: MB/s of each and the ratio (expat's time
// over ours); the items GetNext returned.
#include <benchmark/benchmark.h>

#include <expat.h>

#include <chrono>
#include <random>
#include <string>

#include "flash/script/xml_parser.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Document(size_t bytes) {
    std::mt19937 rng(276);
    std::string d = "<?xml version=\"1.0\"?><root>";
    static const char* const names[] = {"item", "row", "data", "entry", "node"};
    static const char* const words[] = {"alpha", "beta &amp; gamma", "x &lt; y", "hello world", "42", "&#65;BC"};
    while (d.size() < bytes) {
        const char* n = names[rng() % 5];
        d += "<";
        d += n;
        const int attrs = 2 + static_cast<int>(rng() % 3);
        for (int a = 0; a < attrs; ++a) d += " k" + std::to_string(a) + "=\"" + words[rng() % 6] + "\"";
        d += ">";
        switch (rng() % 4) {
            case 0: d += "<![CDATA[raw <text> & more]]>"; break;
            case 1: d += "<!-- a comment -->"; break;
            default: break;
        }
        d += words[rng() % 6];
        d += "<leaf v='1'/></";
        d += n;
        d += ">\n";
    }
    return d + "</root>";
}

void StartTag(void*, const XML_Char*, const XML_Char**) {}
void EndTag(void*, const XML_Char*) {}
void Chars(void*, const XML_Char*, int) {}

void BM_TokenizerBesideExpat(benchmark::State& state) {
    const std::string doc = Document(16u << 20);
    double ours = 0, expat = 0;
    long items = 0;
    for (auto _ : state) {
        {
            flash::XMLParser p;
            p.StartParse(const_cast<char*>(doc.c_str()), 1, 0);
            flash::XMLTag tag;
            const auto t0 = Clock::now();
            items = 0;
            while (p.GetNext(tag, flash::kVYXMLEntities) == 0) ++items;
            ours = std::chrono::duration<double>(Clock::now() - t0).count();
        }
        {
            XML_Parser x = XML_ParserCreate(nullptr);
            XML_SetElementHandler(x, StartTag, EndTag);
            XML_SetCharacterDataHandler(x, Chars);
            const auto t0 = Clock::now();
            XML_Parse(x, doc.data(), static_cast<int>(doc.size()), 1);
            expat = std::chrono::duration<double>(Clock::now() - t0).count();
            XML_ParserFree(x);
        }
    }
    const double mb = static_cast<double>(doc.size()) / (1 << 20);
    state.counters["ours_MBps"] = mb / ours;
    state.counters["expat_MBps"] = mb / expat;
    state.counters["ratio"] = expat / ours;
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_TokenizerBesideExpat)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
