// An HTML edit-text field beside expat, one run: 200 KB of generated HTML (paragraphs, fonts,
// bold, italic, links, line breaks) set into a word-wrapped device-font field (SetBuffer: the
// tokenizer, formats, lines and their breaking) and written back (GetHtmlText), each beside expat
// parsing the same bytes wrapped in one root element with empty handlers. Goals: SetBuffer at
// least 0.2x expat's rate, GetHtmlText at least 0.5x. Then 10,000 keys typed into wrapped fields of
// 100 and of 1,000 lines: microseconds a key at each (a key reflows its paragraph, not the field,
// so the two stay within 2x of each other).
#include <benchmark/benchmark.h>
#include <expat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "bench/support/bench_support.h"
#include "flash/core/engine_strings.h"
#include "flash/edittext/rich_edit.h"
#include "flash/player/splayer.h"
#include "flash/swf/script_player.h"

namespace {

using namespace flash;

constexpr size_t kBytes = 200 * 1024;

std::string Document() {
    const char* words[] = {"media", "frame", "timeline", "sprite", "field", "a", "of", "the", "button", "sound",
                           "movie", "track", "clock", "vector", "glyph", "text", "edit", "wrap", "line", "scroll"};
    const char* faces[] = {"_sans", "_serif", "Verdana"};
    const char* colors[] = {"#FF0000", "#00A040", "#123456"};
    std::mt19937 rng(291);
    std::string s;
    while (s.size() < kBytes) {
        s += rng() % 3 ? "<p align=\"left\">" : "<p align=\"center\">";
        for (int run = 0; run < 6; ++run) {
            std::string words3;
            for (int w = 0; w < 4; ++w) words3 += std::string(words[rng() % std::size(words)]) + " ";
            switch (rng() % 6) {
            case 0:
                s += "<font face=\"" + std::string(faces[rng() % 3]) + "\" size=\"" + std::to_string(10 + rng() % 8) +
                     "\" color=\"" + colors[rng() % 3] + "\">" + words3 + "</font>";
                break;
            case 1: s += "<b>" + words3 + "</b>"; break;
            case 2: s += "<i>" + words3 + "</i>"; break;
            case 3: s += "<a href=\"page" + std::to_string(rng() % 50) + ".html\">" + words3 + "</a>"; break;
            case 4: s += words3 + "<br/>"; break;
            default: s += words3 + "&amp; "; break;
            }
        }
        s += "</p>";
    }
    return s;
}

// A word-wrapped multiline HTML field (or plain, html false) of 400 pixels, "_sans" at 12 pixels.
struct Field {
    explicit Field(bool html) {
        record[0] = 0x60;
        record[1] = html ? 0x02 : 0x00;
        record[2] = 0;
        ch.type = kVYCharKindEditText;
        ch.data = record;
        ch.dataEnd = record + sizeof record;
        ch.bounds = SRECT{-kVYEditInset, 400 + kVYEditInset, -kVYEditInset, 100000};
        obj.charType = kVYCharEditText;
        obj.character = &ch;
        edit = std::make_unique<RichEdit>(&obj);
        edit->typingFormat.SetFont("_sans");
        edit->typingFormat.height = -12;
    }
    uint8_t record[3];
    SCharacter ch;
    SObject obj;
    std::unique_ptr<RichEdit> edit;
};

bool ExpatParse(const std::string& wrapped) {
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetElementHandler(p, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(p, [](void*, const XML_Char*, int) {});
    const bool ok = XML_Parse(p, wrapped.data(), static_cast<int>(wrapped.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}

void Paired(benchmark::State& state, const std::function<bool()>& ours, const std::function<bool()>& theirs) {
    PairedTimes t;
    for (auto _ : state) t = TimeCallPairs(BenchRounds(3), ours, theirs);
    if (!t.ok) {
        state.SkipWithError("a side failed");
        return;
    }
    ReportPairs(state, t, "expat", 0);
    state.counters.erase("MP/s");
    state.counters["ours_kb_per_ms"] = t.aMedian > 0 ? kBytes / 1024.0 / (t.aMedian * 1000) : 0;
    state.counters["expat_kb_per_ms"] = t.bMedian > 0 ? kBytes / 1024.0 / (t.bMedian * 1000) : 0;
}

void BM_EditTextHtmlSetBuffer(benchmark::State& state) {
    const std::string html = Document();
    const std::string wrapped = "<root>" + html + "</root>";
    Field f(true);
    Paired(state,
           [&] {
               f.edit->SetBuffer("");
               f.edit->SetBuffer(html.c_str());
               return f.edit->length > 0;
           },
           [&] { return ExpatParse(wrapped); });
    state.counters["lines"] = f.edit->lineCount;
    state.counters["formats"] = f.edit->charFormatCount;
}
BENCHMARK(BM_EditTextHtmlSetBuffer)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EditTextHtmlGetHtmlText(benchmark::State& state) {
    const std::string html = Document();
    const std::string wrapped = "<root>" + html + "</root>";
    Field f(true);
    f.edit->SetBuffer(html.c_str());
    Paired(state,
           [&] {
               char* s = f.edit->GetHtmlText(0, static_cast<int>(f.edit->length));
               const bool ok = s && *s;
               FreeStr(s);
               return ok;
           },
           [&] { return ExpatParse(wrapped); });
}
BENCHMARK(BM_EditTextHtmlGetHtmlText)->Iterations(1)->Unit(benchmark::kMillisecond);

// Microseconds a typed key into the middle of a field of `lines` paragraphs of about 60 characters.
double MicrosPerKey(int lines, int keys) {
    Field f(false);
    std::string text;
    for (int i = 0; i < lines; ++i) text += "the quick brown fox jumps over the lazy dog and away again\n";
    f.edit->SetText(text.c_str());
    const int middle = static_cast<int>(f.edit->length / 2);
    f.edit->SetSel(middle, middle, 1);
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < keys; ++k) f.edit->HandleKeyDown(k % 7 == 6 ? ' ' : 'a' + k % 26, 0);
    return SecondsSince(t0) * 1e6 / keys;
}

void BM_EditTextTypedKeys(benchmark::State& state) {
    double at100 = 0, at1000 = 0;
    for (auto _ : state) {
        at100 = MicrosPerKey(100, 10000);
        at1000 = MicrosPerKey(1000, 10000);
    }
    state.counters["us_per_key_100_lines"] = at100;
    state.counters["us_per_key_1000_lines"] = at1000;
    state.counters["ratio_1000_to_100"] = at100 > 0 ? at1000 / at100 : 0;
}
BENCHMARK(BM_EditTextTypedKeys)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
