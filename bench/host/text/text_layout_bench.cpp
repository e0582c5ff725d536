// A 20-line paragraph (DejaVu Sans 18, four style runs, wrapped at 400 pixels) laid out and drawn into
// a 480x640 bitmap context through Glyphery, and redrawn from the built layout; beside it the same
// text shaped by HarfBuzz, broken by ICU and drawn with cairo's glyph calls directly.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <hb-ft.h>
#include <hb.h>
#include <unicode/ubrk.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/text/glyphery.h"

namespace {

// Built on the first call and kept for the life of the program, so both sides read the same units
// and a layout's pointer into it stays valid. The size is checked only before a whole sentence is
// added, so the text ends with a complete sentence at 800 units or a little more.
const std::u16string& Paragraph() {
    static const std::u16string text = [] {
        std::u16string s;
        const char16_t* sentences[] = {
            u"Vistrel lays out text in style runs, breaks it into lines at the opportunities Unicode names, ",
            u"and draws each line into a bitmap context with the fonts of its registry. ",
            u"Captions, subtitles and text tracks all go this way, so the layout must be quick to build ",
            u"and quicker still to draw again when nothing but the frame has changed. ",
        };
        for (size_t i = 0; s.size() < 800; ++i) s += sentences[i % 4];
        return s;
    }();
    return text;
}

// One family number looked up with style 0 and style 1: the regular face is the result, the bold
// one comes back through the pointer.
GYFontID SansFace(GYFontID* bold) {
    GYFontID id = 0;
    GYUFONDtoFontID(21, 0, &id);
    GYUFONDtoFontID(21, 1, bold);
    return id;
}

struct Built {
    std::vector<GYUStyle> styles;
    GYUTextLayout layout = nullptr;
    std::vector<UniCharArrayOffset> ends;
    // 640 rows of 480 four-byte pixels, filled with 0xFF. The context draws straight into this
    // storage, so the vector must not be resized while ctx lives.
    std::vector<uint8_t> pixels = std::vector<uint8_t>(480 * 4 * 640, 0xFF);
    ZGContextRef ctx = nullptr;

    Built() {
        ZGColorSpaceRef space = ZGColorSpaceCreateDeviceRGB();
        ctx = ZGBitmapContextCreate(pixels.data(), 480, 640, 8, 480 * 4, space, kZGImageAlphaPremultipliedFirst);
        ZGColorSpaceRelease(space);
    }
    ~Built() {
        Clear();
        ZGContextRelease(ctx);
    }
    // The layout goes before the styles it was built with. Resetting the pointer and emptying the
    // vectors lets this run again, or on a Built that never had a layout; the context and pixels
    // stay.
    void Clear() {
        if (layout != nullptr) GYUDisposeTextLayout(layout);
        layout = nullptr;
        for (GYUStyle s : styles) GYUDisposeStyle(s);
        styles.clear();
        ends.clear();
    }
    // Appends to styles and ends and overwrites layout, so a second call needs Clear first.
    void Build() {
        const std::u16string& text = Paragraph();
        GYFontID bold = 0;
        const GYFontID sans = SansFace(&bold);
        // Sizes, widths and positions are 16.16 fixed point: 18 pixels is 18 * 65536 = 1179648.
        const Fixed size = 18 << 16;
        const GYURGBAlphaColor colours[4] = {{0, 0, 0, 1}, {0.6f, 0, 0, 1}, {0, 0, 0.6f, 1}, {0, 0.4f, 0, 1}};
        for (int i = 0; i < 4; ++i) {
            GYUStyle s = nullptr;
            GYUCreateStyle(&s);
            const GYFontID font = i == 1 ? bold : sans;
            const GYUAttributeTag tags[] = {kGYUFontTag, kGYUSizeTag, kGYURGBAlphaColorTag};
            // Byte sizes in the order of the tags: the font id, the Fixed size and the four floats
            // of a colour. The three arrays must stay in step.
            const ByteCount sizes[] = {4, 4, 16};
            const ConstGYUAttributeValuePtr values[] = {&font, &size, &colours[i]};
            GYUSetAttributes(s, 3, tags, sizes, values);
            styles.push_back(s);
        }
        const UniCharCount n = static_cast<UniCharCount>(text.size());
        // Three runs of a quarter each, rounded down, and a last one that takes the rest: 803
        // units would give 200, 200, 200 and 203.
        const UniCharCount runs[4] = {n / 4, n / 4, n / 4, kGYUToTextEnd};
        GYUCreateTextLayoutWithTextPtr(reinterpret_cast<const UniChar*>(text.data()), 0, n, n, 4, runs, styles.data(),
                                       &layout);
        // The layout carries the context it draws into, which is why Draw passes none.
        const GYUAttributeTag tag = kGYUZGContextTag;
        const ByteCount csize = sizeof ctx;
        const ConstGYUAttributeValuePtr value = &ctx;
        GYUSetLayoutControls(layout, 1, &tag, &csize, &value);
        // Each line starts where the one before ended, so ends holds exclusive ends and the last
        // equals n. The loop relies on every break lying past its start.
        for (UniCharArrayOffset at = 0; at < n;) {
            UniCharArrayOffset end = 0;
            GYUBreakLine(layout, at, 400 << 16, true, &end);
            ends.push_back(end);
            at = end;
        }
    }
    void Draw() {
        UniCharArrayOffset at = 0;
        // Here y grows upwards: 620 in a bitmap 640 high puts the first baseline 20 pixels below
        // the top, and each further line goes 22 lower, the same baselines as Raw's 20 + 22 *
        // line.
        Fixed y = 620 << 16;
        for (UniCharArrayOffset end : ends) {
            GYUDrawText(layout, at, end - at, 10 << 16, y);
            y -= 22 << 16;
            at = end;
        }
        ZGContextFlush(ctx);
    }
};

void BM_GlypheryLayoutAndDraw(benchmark::State& state) {
    Built b;
    for (auto _ : state) {
        // Clearing first leaves the last iteration's lines in place for the counter below.
        b.Clear();
        b.Build();
        b.Draw();
    }
    state.counters["lines"] = static_cast<double>(b.ends.size());
}
BENCHMARK(BM_GlypheryLayoutAndDraw)->Unit(benchmark::kMicrosecond);

void BM_GlypheryRedraw(benchmark::State& state) {
    Built b;
    // Styles, layout and line breaks are made before the timed loop, so only the drawing is
    // measured.
    b.Build();
    for (auto _ : state) b.Draw();
}
BENCHMARK(BM_GlypheryRedraw)->Unit(benchmark::kMicrosecond);

// The same work with the libraries called directly.
struct Raw {
    FT_Library ft = nullptr;
    FT_Face faces[2] = {};
    hb_font_t* fonts[2] = {};
    cairo_font_face_t* cfaces[2] = {};
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 480, 640);
    Raw() {
        FT_Init_FreeType(&ft);
        const char* files[2] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};
        for (int i = 0; i < 2; ++i) {
            FT_New_Face(ft, files[i], 0, &faces[i]);
            // The size is in 1/64 point; at 72 dpi a point is a pixel, so this is 18 pixels per em
            // and the advances come out in 1/64 pixel.
            FT_Set_Char_Size(faces[i], 0, 18 * 64, 72, 72);
            fonts[i] = hb_ft_font_create_referenced(faces[i]);
            cfaces[i] = cairo_ft_font_face_create_for_ft_face(faces[i], FT_LOAD_NO_HINTING);
        }
    }
    ~Raw() {
        for (int i = 0; i < 2; ++i) {
            cairo_font_face_destroy(cfaces[i]);
            hb_font_destroy(fonts[i]);
        }
        cairo_surface_destroy(surface);
    }
    void Run() {
        const std::u16string& text = Paragraph();
        const size_t n = text.size();
        const size_t bounds[5] = {0, n / 4, n / 2, 3 * n / 4, n};
        // Shape each run; advances per unit.
        struct G {
            uint32_t glyph, unit;
            int32_t x, advance;
            int run;
        };
        std::vector<G> glyphs;
        // Advances gathered by the text unit that starts each cluster. Glyphs sharing a cluster
        // add up, and units inside a ligature after its first stay 0.
        std::vector<int64_t> unit(n, 0);
        for (int r = 0; r < 4; ++r) {
            hb_buffer_t* buf = hb_buffer_create();
            // The buffer is given only this run's text, so its clusters count from 0 and bounds[r]
            // is added below to get the index in the paragraph.
            hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(text.data()) + bounds[r],
                                static_cast<int>(bounds[r + 1] - bounds[r]), 0, -1);
            hb_buffer_guess_segment_properties(buf);
            hb_shape(fonts[r == 1 ? 1 : 0], buf, nullptr, 0);
            unsigned count = 0;
            hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
            hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
            for (unsigned i = 0; i < count; ++i) {
                const uint32_t u = static_cast<uint32_t>(bounds[r] + info[i].cluster);
                glyphs.push_back({info[i].codepoint, u, 0, pos[i].x_advance, r});
                unit[u] += pos[i].x_advance;
            }
            hb_buffer_destroy(buf);
        }
        std::vector<int64_t> prefix(n + 1, 0);
        // The width of units a to b is prefix[b] - prefix[a], so the line breaker measures any
        // stretch without summing again.
        for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + unit[i];
        // ICU's line breaks, greedy.
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* it = ubrk_open(UBRK_LINE, "", reinterpret_cast<const UChar*>(text.data()),
                                       static_cast<int32_t>(n), &status);
        std::vector<size_t> ends;
        for (size_t at = 0; at < n;) {
            size_t best = at;
            for (int32_t b = ubrk_following(it, static_cast<int32_t>(at)); b != UBRK_DONE; b = ubrk_next(it)) {
                // Trailing spaces are left out of the measured width but stay on the line: with a
                // break at 6 after "runs, ", the width is taken to 5 and the next line starts at
                // 6.
                size_t e = static_cast<size_t>(b);
                while (e > at && text[e - 1] == u' ') --e;
                // The limit is 400 pixels in 1/64 units, 25600. The last break that fitted stays
                // in best.
                if (prefix[e] - prefix[at] > 400 * 64) break;
                best = static_cast<size_t>(b);
            }
            // When not even the first piece fits, the line takes one unit, so the loop still moves
            // on.
            if (best == at) best = at + 1;
            ends.push_back(best);
            at = best;
        }
        ubrk_close(it);
        // cairo's glyph calls, one per run piece of a line.
        cairo_t* cr = cairo_create(surface);
        const double colours[4][3] = {{0, 0, 0}, {0.6, 0, 0}, {0, 0, 0.6}, {0, 0.4, 0}};
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_set_font_options(cr, options);
        cairo_font_options_destroy(options);
        cairo_set_font_size(cr, 18);
        size_t line = 0, start = 0;
        std::vector<cairo_glyph_t> run;
        // No run has index -1, so the first glyph sets current; the flush before that finds
        // nothing pending and returns before indexing colours.
        int current = -1;
        // Draws the pending glyphs with the face and colour of current, so it must be called
        // before current changes.
        auto flush = [&] {
            if (run.empty()) return;
            cairo_set_font_face(cr, cfaces[current == 1 ? 1 : 0]);
            cairo_set_source_rgb(cr, colours[current][0], colours[current][1], colours[current][2]);
            cairo_show_glyphs(cr, run.data(), static_cast<int>(run.size()));
            run.clear();
        };
        for (const G& g : glyphs) {
            // A loop, not a test, because a line may have no glyph starting in it, as when a break
            // falls inside a ligature.
            while (line < ends.size() && g.unit >= ends[line]) {
                flush();
                start = ends[line];
                ++line;
            }
            if (g.run != current) {
                flush();
                current = g.run;
            }
            // Distance from the line's start, in pixels, after a 10 pixel margin: a difference of
            // 3200 gives 10 + 50 = 60.
            const double x = 10 + (prefix[g.unit] - prefix[start]) / 64.0;
            run.push_back({g.glyph, std::round(x), 20.0 + 22.0 * static_cast<double>(line)});
        }
        // The last piece has no later glyph to push it out.
        flush();
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
};

void BM_RawHarfBuzzIcuCairo(benchmark::State& state) {
    // Fonts and surface are made once, outside the timing; shaping, breaking and drawing are
    // repeated in full each iteration.
    Raw raw;
    for (auto _ : state) raw.Run();
}
BENCHMARK(BM_RawHarfBuzzIcuCairo)->Unit(benchmark::kMicrosecond);

}  // namespace
