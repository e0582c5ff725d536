// The host's text measuring and drawing beside the libraries it is built on, on the same face file:
// TextWidth of 10,000 mixed strings (words, accented letters, digits and punctuation, 4 to 60 bytes) in
// DejaVu Sans 12 beside hb_shape of the same strings with the advances summed; TETextBox of a
// paragraph of 20 lines into a 640 x 480 world beside FreeType rendering the same glyphs (loaded and
// rendered each time, unhinted, grey) at HarfBuzz's positions into a plain 8-bit buffer, line by line.
// Each pair is timed in alternating rounds of processor time (bench/support). Counters: vs_harfbuzz and
// vs_freetype (the median of the rounds' theirs-over-ours ratios: above 1 ours is faster), their range
// and each side's median per run in milliseconds.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "host/text/fonts.h"
#include "host/text/port_text.h"
#include "host/text/text_edit.h"
#include "host/text/text_encodings.h"

namespace {

std::string SansFile() {
    for (const VYFontFaceInfo& f : VYListFontFaces())
        if (f.fullName == "DejaVu Sans") return f.file;
    return {};
}

// A string in Orvane Roman and in UTF-8.
struct Both {
    std::string roman, utf8;
};

Both Convert(const std::string& utf8) {
    Handle h = NewHandle(0);
    VYTextConvertBufferToHandle(utf8.data(), static_cast<ByteCount>(utf8.size()), kBKStringEncodingUTF8,
                                kBKStringEncodingOrvaneRoman, h);
    Both b{std::string(*h, static_cast<size_t>(GetHandleSize(h))), utf8};
    DisposeHandle(h);
    return b;
}

std::vector<Both> MixedStrings(size_t count) {
    const char* words[] = {"media",  "Vistrel", "café",   "naïve", "1234,",  "façade", "Über",  "timing", "(clip)",
                           "élan",   "frame",   "42.5%",  "crème", "sound",  "ÀÉÎÕÜ", "track", "codec", "soirée",
                           "«quote»", "—dash",  "H.264", "über-", "Zoë",    "ﬁ",      "→"};
    std::mt19937 rng(7);
    std::vector<Both> out;
    for (size_t i = 0; i < count; ++i) {
        std::string s;
        const size_t n = 1 + rng() % 8;
        for (size_t w = 0; w < n; ++w) {
            if (w) s += ' ';
            s += words[rng() % std::size(words)];
        }
        out.push_back(Convert(s));
    }
    return out;
}

struct HarfBuzz {
    hb_font_t* font = nullptr;
    hb_buffer_t* buffer = hb_buffer_create();
    explicit HarfBuzz(const std::string& file, int size) {
        hb_blob_t* blob = hb_blob_create_from_file(file.c_str());
        hb_face_t* face = hb_face_create(blob, 0);
        font = hb_font_create(face);
        hb_font_set_scale(font, size * 64, size * 64);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
    ~HarfBuzz() {
        hb_buffer_destroy(buffer);
        hb_font_destroy(font);
    }
    // The advance of the text; its glyphs and positions stay in the buffer.
    int64_t Shape(const std::string& utf8) {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, utf8.data(), static_cast<int>(utf8.size()), 0, static_cast<int>(utf8.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, nullptr, 0);
        unsigned n = 0;
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
        int64_t sum = 0;
        for (unsigned i = 0; i < n; ++i) sum += pos[i].x_advance;
        return sum;
    }
};

void Paired(benchmark::State& state, const std::function<bool()>& ours, const std::function<bool()>& theirs,
            const char* anchor) {
    PairedTimes t;
    for (auto _ : state) t = TimeCallPairs(BenchRounds(15), ours, theirs);
    if (!t.ok) {
        state.SkipWithError("a side failed");
        return;
    }
    ReportPairs(state, t, anchor, 0);
    state.counters.erase("MP/s");
}

struct World {
    GWorldPtr world = nullptr;
    World(int16_t width, int16_t height) {
        const Rect bounds{0, 0, height, width};
        NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0);
        SetGWorld(world, nullptr);
        TextFont(kVYSansSerifFont);
        TextFace(0);
        TextSize(12);
    }
    ~World() { DisposeGWorld(world); }
};

void BM_TextWidth(benchmark::State& state) {
    const std::vector<Both> strings = MixedStrings(10000);
    World w(8, 8);
    HarfBuzz hb(SansFile(), 12);
    Paired(state,
           [&] {
               int64_t sum = 0;
               for (const Both& s : strings) sum += TextWidth(s.roman.data(), 0, static_cast<SInt16>(s.roman.size()));
               benchmark::DoNotOptimize(sum);
               return sum > 0;
           },
           [&] {
               int64_t sum = 0;
               for (const Both& s : strings) sum += (hb.Shape(s.utf8) + 32) / 64;
               benchmark::DoNotOptimize(sum);
               return sum > 0;
           },
           "harfbuzz");
}
BENCHMARK(BM_TextWidth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TextBox(benchmark::State& state) {
    std::string paragraph;
    const char* sentence = "The movie plays its tracks against one clock, and every frame comes on time. ";
    while (paragraph.size() < 2000) paragraph += sentence;
    World w(640, 480);
    const Rect box{0, 0, 480, 640};
    // The lines the text box makes, for the other side to draw the same glyphs.
    const Rect dest = box;
    TEHandle te = TEStyleNew(&dest, &dest);
    TEStyleInsert(paragraph.data(), static_cast<SInt32>(paragraph.size()), nullptr, te);
    std::vector<std::string> lines;
    for (int i = 0; i < (*te)->nLines; ++i)
        lines.push_back(paragraph.substr((*te)->lineStarts[i], (*te)->lineStarts[i + 1] - (*te)->lineStarts[i]));
    TEDispose(te);
    state.counters["lines"] = static_cast<double>(lines.size());
    HarfBuzz hb(SansFile(), 12);
    FT_Library lib;
    FT_Face face;
    FT_Init_FreeType(&lib);
    FT_New_Face(lib, SansFile().c_str(), 0, &face);
    FT_Set_Char_Size(face, 0, 12 * 64, 72, 72);
    std::vector<uint8_t> canvas(640 * 480);
    Paired(state,
           [&] {
               TETextBox(paragraph.data(), static_cast<SInt32>(paragraph.size()), &box, kVYTEJustLeft);
               return PWError() == kErrNone;
           },
           [&] {
               int baseline = 12;
               for (const std::string& line : lines) {
                   hb.Shape(line);
                   unsigned n = 0;
                   const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(hb.buffer, &n);
                   const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(hb.buffer, &n);
                   int64_t x = 0;
                   for (unsigned i = 0; i < n; ++i) {
                       if (FT_Load_Glyph(face, info[i].codepoint, FT_LOAD_NO_HINTING) != 0 ||
                           FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
                           return false;
                       const FT_Bitmap& bm = face->glyph->bitmap;
                       const int left = static_cast<int>((x + pos[i].x_offset + 32) >> 6) + face->glyph->bitmap_left;
                       const int top = baseline - face->glyph->bitmap_top;
                       for (unsigned y = 0; y < bm.rows; ++y) {
                           const int cy = top + static_cast<int>(y);
                           if (cy < 0 || cy >= 480) continue;
                           for (unsigned gx = 0; gx < bm.width; ++gx) {
                               const int cx = left + static_cast<int>(gx);
                               if (cx < 0 || cx >= 640) continue;
                               uint8_t& c = canvas[static_cast<size_t>(cy) * 640 + cx];
                               c = std::max(c, bm.buffer[y * bm.pitch + gx]);
                           }
                       }
                       x += pos[i].x_advance;
                   }
                   baseline += 14;
               }
               benchmark::DoNotOptimize(canvas.data());
               return true;
           },
           "freetype");
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}
BENCHMARK(BM_TextBox)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
