// A word-wrapped device-font edit-text field beside HarfBuzz and FreeType called directly, one run:
// a 10,000-character paragraph of DejaVu Sans at 12 pixels in a 400-pixel field. Ours: SetText
// (inserting re-breaks the paragraph) and Draw into a 32-bit world. Theirs: hb_shape of each word
// (advances summed), greedy breaking at the same width, and FreeType rendering the glyphs at those
// positions. Then the redraw of the laid-out field beside FreeType's rendering of the same lines
// alone. Goals: at least 0.5x for the first, 0.8x for the redraw. Then the same paragraph in an
// outline field of the converted face (outline_words.swf: DejaVu Sans at 12 pixels, 20 twips a pixel,
// a 400 x 2400 stage at high quality) drawn by the display list, first (SetText, layout, glyph
// edges, raster) and again (a whole redraw of the laid-out field), beside the same FreeType sides:
// reported only. Counters: characters a millisecond of each side, the lines, the ratios.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "flash/bits/bit_buffer.h"
#include "flash/display/character_parser.h"
#include "flash/display/display_list.h"
#include "flash/edittext/rich_edit.h"
#include "flash/player/splayer.h"
#include "flash/swf/script_player.h"
#include "host/graphics/graphics.h"
#include "host/text/fonts.h"

namespace {

using namespace flash;

constexpr int kWidth = 400, kSize = 12, kChars = 10000;

std::string SansFile() {
    for (const VYFontFaceInfo& f : VYListFontFaces())
        if (f.fullName == "DejaVu Sans") return f.file;
    return {};
}

std::string Paragraph() {
    const char* words[] = {"media", "frame", "timeline", "sprite", "field", "a", "of", "the", "button", "sound",
                           "movie", "track", "clock", "vector", "glyph", "text", "edit", "wrap", "line", "scroll"};
    std::mt19937 rng(3);
    std::string s;
    while (s.size() < kChars) {
        if (!s.empty()) s += ' ';
        s += words[rng() % std::size(words)];
    }
    s.resize(kChars);
    return s;
}

// A field of its own: the record of a word-wrapped multiline field, DejaVu Sans at 12 pixels.
struct Field {
    Field() {
        static const uint8_t record[] = {0x60, 0x00, 0};  // WordWrap | Multiline, no variable
        ch.type = kVYCharKindEditText;
        ch.data = const_cast<uint8_t*>(record);
        ch.dataEnd = ch.data + sizeof record;
        ch.bounds = SRECT{-kVYEditInset, kWidth + kVYEditInset, -kVYEditInset, 100000};
        obj.charType = kVYCharEditText;
        obj.character = &ch;
        edit = std::make_unique<RichEdit>(&obj);
        edit->typingFormat.SetFont("_sans");
        edit->typingFormat.height = -kSize;
    }
    SCharacter ch;
    SObject obj;
    std::unique_ptr<RichEdit> edit;
};

struct Peer {
    Peer() {
        const std::string file = SansFile();
        hb_blob_t* blob = hb_blob_create_from_file(file.c_str());
        hb_face_t* face = hb_face_create(blob, 0);
        font = hb_font_create(face);
        hb_font_set_scale(font, kSize * 64, kSize * 64);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
        FT_Init_FreeType(&lib);
        FT_New_Face(lib, file.c_str(), 0, &ftFace);
        FT_Set_Char_Size(ftFace, 0, kSize * 64, 72, 72);
    }
    ~Peer() {
        hb_buffer_destroy(buffer);
        hb_font_destroy(font);
        FT_Done_Face(ftFace);
        FT_Done_FreeType(lib);
    }
    // The words' glyphs and advances, greedy lines of them at the width; then each line drawn.
    struct Glyph {
        unsigned index;
        int64_t x;
    };
    std::vector<std::vector<Glyph>> Layout(const std::string& text) {
        std::vector<std::vector<Glyph>> lines(1);
        int64_t x = 0;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find(' ', at);
            end = end == std::string::npos ? text.size() : end + 1;
            hb_buffer_clear_contents(buffer);
            hb_buffer_add_utf8(buffer, text.data() + at, static_cast<int>(end - at), 0, static_cast<int>(end - at));
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(font, buffer, nullptr, 0);
            unsigned n = 0;
            const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
            const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
            int64_t w = 0;
            for (unsigned i = 0; i < n; ++i) w += pos[i].x_advance;
            if (x > 0 && x + w > kWidth * 64) {
                lines.emplace_back();
                x = 0;
            }
            for (unsigned i = 0; i < n; ++i) {
                lines.back().push_back(Glyph{info[i].codepoint, x});
                x += pos[i].x_advance;
            }
            at = end;
        }
        return lines;
    }
    bool Draw(const std::vector<std::vector<Glyph>>& lines, uint8_t* canvas, int w, int h) {
        int baseline = 12;
        for (const auto& line : lines) {
            for (const Glyph& g : line) {
                if (FT_Load_Glyph(ftFace, g.index, FT_LOAD_NO_HINTING) != 0 ||
                    FT_Render_Glyph(ftFace->glyph, FT_RENDER_MODE_NORMAL) != 0)
                    return false;
                const FT_Bitmap& bm = ftFace->glyph->bitmap;
                const int left = static_cast<int>((g.x + 32) >> 6) + ftFace->glyph->bitmap_left;
                const int top = baseline - ftFace->glyph->bitmap_top;
                for (unsigned y = 0; y < bm.rows; ++y) {
                    const int cy = top + static_cast<int>(y);
                    if (cy < 0 || cy >= h) continue;
                    for (unsigned gx = 0; gx < bm.width; ++gx) {
                        const int cx = left + static_cast<int>(gx);
                        if (cx < 0 || cx >= w) continue;
                        uint8_t* c = canvas + (static_cast<size_t>(cy) * w + cx) * 4;
                        const uint8_t a = bm.buffer[y * bm.pitch + gx];
                        c[1] = c[2] = c[3] = static_cast<uint8_t>(255 - std::max<int>(255 - c[1], a));
                    }
                }
            }
            baseline += 15;
        }
        return true;
    }
    hb_font_t* font = nullptr;
    hb_buffer_t* buffer = hb_buffer_create();
    FT_Library lib = nullptr;
    FT_Face ftFace = nullptr;
};

void Paired(benchmark::State& state, const std::function<bool()>& ours, const std::function<bool()>& theirs,
            const char* anchor) {
    PairedTimes t;
    for (auto _ : state) t = TimeCallPairs(BenchRounds(7), ours, theirs);
    if (!t.ok) {
        state.SkipWithError("a side failed");
        return;
    }
    ReportPairs(state, t, anchor, 0);
    state.counters.erase("MP/s");
    state.counters["ours_chars_per_ms"] = t.aMedian > 0 ? kChars / (t.aMedian * 1000) : 0;
    state.counters["theirs_chars_per_ms"] = t.bMedian > 0 ? kChars / (t.bMedian * 1000) : 0;
}

struct World {
    GWorldPtr world = nullptr;
    World(int16_t width, int16_t height) {
        const Rect bounds{0, 0, height, width};
        NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0);
    }
    ~World() { DisposeGWorld(world); }
};

void BM_EditTextLayoutAndDraw(benchmark::State& state) {
    const std::string text = Paragraph();
    Peer peer;
    Field f;
    // The whole paragraph's height: about 20 lines of 15 pixels a 1,000 characters.
    const int h = 3200;
    World w(kWidth + 8, h);
    std::vector<uint8_t> canvas(static_cast<size_t>(kWidth + 8) * h * 4, 255);
    size_t lines = 0;
    Paired(state,
           [&] {
               f.edit->SetText(text.c_str());
               f.edit->Draw(w.world);
               return f.edit->length == kChars;
           },
           [&] {
               const auto l = peer.Layout(text);
               lines = l.size();
               return peer.Draw(l, canvas.data(), kWidth + 8, h);
           },
           "harfbuzz_freetype");
    state.counters["lines"] = f.edit->lineCount;
    state.counters["peer_lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_EditTextLayoutAndDraw)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EditTextRedraw(benchmark::State& state) {
    const std::string text = Paragraph();
    Peer peer;
    Field f;
    const int h = 3200;
    World w(kWidth + 8, h);
    f.edit->SetText(text.c_str());
    f.edit->Draw(w.world);
    const auto laid = peer.Layout(text);
    std::vector<uint8_t> canvas(static_cast<size_t>(kWidth + 8) * h * 4, 255);
    Paired(state, [&] { return f.edit->Draw(w.world), true; },
           [&] { return peer.Draw(laid, canvas.data(), kWidth + 8, h); }, "freetype");
}
BENCHMARK(BM_EditTextRedraw)->Iterations(1)->Unit(benchmark::kMillisecond);

// outline_words.swf on the headless player, its field "words" the only object, the stage 400 x
// 2400 pixels at 20 twips a pixel and factor 4.
struct OutlineStage {
    OutlineStage() : display(&player) {
        std::ifstream f(VISTREL_TEST_DATA "/flash/text/outline_words.swf", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        InstallCharacterBuilders();
        movie = player.Level0();
        movie->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
        movie->DrawFrame(0, 0);
        bits.CreateBits(32, nullptr, kWidth, 2400);
        display.SetTheBits(&bits);
        display.SetCamera(SRECT{0, kWidth * 20, 0, 48000}, SRECT{0, kWidth, 0, 2400}, 2, 2, 0);
        SObject* o = movie->rootObject ? movie->rootObject->firstChild : nullptr;
        edit = o ? dynamic_cast<RichEdit*>(o->editText) : nullptr;
    }
    void Redraw() {
        display.InvalidateRect(&display.devViewRect);
        display.Update();
    }
    HeadlessPlayer player;
    DisplayList display;
    std::vector<uint8_t> bytes;
    ScriptPlayer* movie = nullptr;
    CBitBuffer bits;
    RichEdit* edit = nullptr;
};

void BM_EditTextOutlineFirstDraw(benchmark::State& state) {
    const std::string text = Paragraph();
    Peer peer;
    OutlineStage s;
    if (!s.edit) {
        state.SkipWithError("no outline field");
        return;
    }
    const int h = 3200;
    std::vector<uint8_t> canvas(static_cast<size_t>(kWidth + 8) * h * 4, 255);
    Paired(state,
           [&] {
               s.edit->SetText(text.c_str());
               s.display.Modify(s.edit->object);
               s.Redraw();
               return s.edit->length == kChars;
           },
           [&] { return peer.Draw(peer.Layout(text), canvas.data(), kWidth + 8, h); }, "harfbuzz_freetype");
    state.counters["lines"] = s.edit->lineCount;
}
BENCHMARK(BM_EditTextOutlineFirstDraw)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EditTextOutlineRedraw(benchmark::State& state) {
    const std::string text = Paragraph();
    Peer peer;
    OutlineStage s;
    if (!s.edit) {
        state.SkipWithError("no outline field");
        return;
    }
    s.edit->SetText(text.c_str());
    s.display.Modify(s.edit->object);
    s.Redraw();
    const auto laid = peer.Layout(text);
    const int h = 3200;
    std::vector<uint8_t> canvas(static_cast<size_t>(kWidth + 8) * h * 4, 255);
    Paired(state, [&] { return s.Redraw(), true; }, [&] { return peer.Draw(laid, canvas.data(), kWidth + 8, h); },
           "freetype");
}
BENCHMARK(BM_EditTextOutlineRedraw)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
