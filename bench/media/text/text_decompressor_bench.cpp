// The text decompressor on a two-line subtitle frame (DejaVu Sans 36, white, centred, over a
// transparent 1280 x 100 box at the bottom of a 1280 x 720 ARGB world, composed with the
// premultiplied-alpha mode): laid out again and drawn (caller flags 0x1000), and drawn again after a
// new 'hlit' (two highlight records that alternate). The floor: HarfBuzz shaping the same two lines
// and cairo drawing them into a 1280 x 720 image surface with the same font file, size and colour,
// the work the decompressor cannot avoid. Times are per frame; ratio_* = floor / ours.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <hb-ft.h>
#include <hb.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/memory/memory.h"
#include "host/text/fonts.h"
#include "media/text/decompressor/text_decompressor.h"

namespace {

// Both the decompressor's frame and the floor take their text from here, so they shape the same
// characters. The lines have 37 and 28 UTF-16 units.
const std::u16string kLines[2] = {u"This is the first line of a subtitle,", u"and here is its second line."};
constexpr int kSize = 36;
constexpr int kWidth = 1280, kHeight = 720, kBoxHeight = 100;

// Writes big-endian at a byte offset into space that must already exist; the vector is not grown.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    StoreBE32(v.data() + at, x);
}

// Appends an atom of the type and data to the list.
void AppendAtom(std::vector<uint8_t>& list, OSType type, const std::vector<uint8_t>& data) {
    // Kept as an offset, not a pointer, because the resize may move the storage. The stored size
    // counts the 8-byte header, so the 16-byte box becomes an atom of 24.
    const size_t at = list.size();
    list.resize(at + 8 + data.size());
    Put32(list, at, static_cast<uint32_t>(8 + data.size()));
    Put32(list, at + 4, type);
    if (!data.empty()) std::memcpy(list.data() + at + 8, data.data(), data.size());
}

// The frame: box, style set (one white run, centred, explicit breaks), text.
std::vector<uint8_t> SubtitleFrame(GYFontID font) {
    // The return takes index 37, so the second line starts at 38 and the whole text has 66 units.
    const std::u16string text = kLines[0] + u"\r" + kLines[1];
    std::vector<uint8_t> box(16);
    // The first two fields stay zero; the far edges, 1280 and 100, are written as 16.16 fixed
    // point.
    Put32(box, 8, kWidth << 16);
    Put32(box, 12, kBoxHeight << 16);
    // A 158-byte head followed by one 96-byte style run. The run count at 154 must agree with the
    // runs that follow, and the run's end is the text's length in units, 66, not in bytes.
    std::vector<uint8_t> set(158 + 96, 0);
    Put32(set, 0, kTextStyleSetNoWrap);
    StoreBE16(set.data() + 4, 2);
    StoreBE16(set.data() + 6, 2);
    Put32(set, 154, 1);
    Put32(set, 158 + 4, static_cast<uint32_t>(text.size()));
    Put32(set, 158 + 8, font);
    Put32(set, 158 + 12, kSize << 16);
    for (size_t at : {24, 26, 28, 30}) StoreBE16(set.data() + 158 + at, 0xFFFF);
    std::vector<uint8_t> units(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) StoreBE16(units.data() + 2 * i, text[i]);
    std::vector<uint8_t> frame;
    // The sizes add up to 24 + 262 + 140 = 426 bytes, which is also the data size given to
    // Description.
    AppendAtom(frame, FourCC("tovr"), box);
    AppendAtom(frame, FourCC("tosd"), set);
    AppendAtom(frame, FourCC("totd"), units);
    return frame;
}

// Builds an 86-byte big-endian image description, whose first field is its own length. The width
// and height are those of the text box, 1280 x 100, not of the world; the matrix places the box
// later.
std::vector<uint8_t> Description(size_t dataSize) {
    std::vector<uint8_t> d(86, 0);
    Put32(d, 0, 86);
    Put32(d, 4, FourCC("text"));
    StoreBE16(d.data() + 16, 1);
    Put32(d, 24, 0x300);
    StoreBE16(d.data() + 32, kWidth);
    StoreBE16(d.data() + 34, kBoxHeight);
    Put32(d, 36, 72 << 16);
    Put32(d, 40, 72 << 16);
    Put32(d, 44, static_cast<uint32_t>(dataSize));
    StoreBE16(d.data() + 48, 1);
    StoreBE16(d.data() + 82, 32);
    StoreBE16(d.data() + 84, 0xFFFF);
    return d;
}

// Owns the drawing world, the sequence and the description, and keeps the frame bytes and
// highlight records that are passed by pointer. Construction stops at the first failed step with
// ok still false, so users must check ok before calling Frame.
struct Subtitle {
    GWorldPtr world = nullptr;
    ImageSequence seq = 0;
    Handle desc = nullptr;
    std::vector<uint8_t> frame;
    CDSequenceDataSourcePtr highlights = nullptr;
    std::vector<uint8_t> records[2];
    bool ok = false;
    Subtitle() {
        if (VistrelInitialize() != 0) return;
        GYFontID font = 0;
        if (GYUFONDtoFontID(kVYSansSerifFont, 0, &font) != 0) return;
        frame = SubtitleFrame(font);
        const std::vector<uint8_t> d = Description(frame.size());
        desc = NewHandle(static_cast<Size>(d.size()));
        std::memcpy(*desc, d.data(), d.size());
        // A Rect lists top, left, bottom, right, so the height comes before the width.
        const Rect bounds{0, 0, kHeight, kWidth};
        if (VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0) != 0) return;
        MatrixRecord m{};
        SetIdentityMatrix(&m);
        // Moves the box down by 720 - 100 = 620 rows, in 16.16 fixed point, so that it covers rows
        // 620 to 719.
        TranslateMatrix(&m, 0, (kHeight - kBoxHeight) << 16);
        if (DecompressSequenceBegin(&seq, reinterpret_cast<ImageDescriptionHandle>(desc), world, nullptr, nullptr, &m,
                                    kGraphicsModePreBlackAlpha, nullptr, 0, 0x3FF, nullptr) != 0)
            return;
        if (CDSequenceNewDataSource(seq, &highlights, kTextHighlightSource, 1, nullptr, nullptr, nullptr) != 0) return;
        // Each 40-byte buffer holds two 20-byte records, one range in each line. Buffer 0 marks
        // units 0 to 4 ("This") and 38 to 42, at the start of the second line; buffer 1 marks 5 to
        // 12 and 40 to 46. The ends are exclusive.
        for (int i = 0; i < 2; ++i) {
            records[i].assign(40, 0);
            Put32(records[i], 0, i ? 5 : 0), Put32(records[i], 4, i ? 12 : 4), Put32(records[i], 8, kTextHighlightColour);
            Put32(records[i], 20, i ? 40 : 38), Put32(records[i], 24, i ? 46 : 42), Put32(records[i], 28, kTextHighlightTextColour);
            StoreBE16(records[i].data() + 12 + 20, 0xFFFF);
            StoreBE16(records[i].data() + 14 + 20, 0xFFFF);
        }
        // Draws once with the layout flag before any timing, so the first redraw with flags 0
        // follows a frame already laid out. Only success here sets ok.
        ok = Frame(kCodecFlagCatchUp) == 0;
    }
    ~Subtitle() {
        // The sequence ends before the world it draws into is disposed of.
        if (seq) CDSequenceEnd(seq);
        DisposeGWorld(world);
        DisposeHandle(desc);
    }
    VYStatus Frame(CodecFlags flags) {
        // The same bytes are sent every time; the flags alone tell a frame to be laid out again
        // from a plain redraw.
        return DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(frame.data()), static_cast<int32_t>(frame.size()),
                                        flags, nullptr, nullptr);
    }
};

Subtitle& Shared() {
    // Built on the first call, which both benchmarks make before their loops, so the setup is not
    // timed. They share one sequence and its state.
    static Subtitle s;
    return s;
}

void BM_TextDecompressorRebuildAndDraw(benchmark::State& state) {
    Subtitle& s = Shared();
    if (!s.ok) return state.SkipWithError("no subtitle sequence");
    for (auto _ : state)
        if (s.Frame(kCodecFlagCatchUp) != 0) return state.SkipWithError("frame failed");
}
BENCHMARK(BM_TextDecompressorRebuildAndDraw)->Unit(benchmark::kMicrosecond);

void BM_TextDecompressorRedrawWithHighlights(benchmark::State& state) {
    Subtitle& s = Shared();
    if (!s.ok) return state.SkipWithError("no subtitle sequence");
    int i = 0;
    for (auto _ : state) {
        // The 2 matches the records in each buffer. Switching buffers after every frame means each
        // draw has ranges different from the one before.
        CDSequenceSetSourceData(s.highlights, s.records[i].data(), 2);
        i ^= 1;
        if (s.Frame(0) != 0) return state.SkipWithError("frame failed");
    }
}
BENCHMARK(BM_TextDecompressorRedrawWithHighlights)->Unit(benchmark::kMicrosecond);

// HarfBuzz and cairo alone: both lines shaped and drawn, centred, into the same size of surface.
void BM_HarfBuzzCairoFloor(benchmark::State& state) {
    GYFontID font = 0;
    if (VistrelInitialize() != 0 || GYUFONDtoFontID(kVYSansSerifFont, 0, &font) != 0)
        return state.SkipWithError("no font");
    std::string file;
    for (const VYFontFaceInfo& f : VYListFontFaces())
        if (f.id == font) file = f.file;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, file.c_str(), 0, &face) != 0)
        return state.SkipWithError("no face");
    // Sizes are in 1/64 point; at 72 dpi a point is a pixel, so this gives 36 pixels, the same as
    // the cairo size. It must come before the HarfBuzz font is made, which takes its scale from
    // the face.
    FT_Set_Char_Size(face, kSize * 64, kSize * 64, 72, 72);
    hb_font_t* hb = hb_ft_font_create_referenced(face);
    cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_font_face(cr, cf);
    cairo_set_font_size(cr, kSize);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    std::vector<cairo_glyph_t> glyphs;
    for (auto _ : state) {
        for (int line = 0; line < 2; ++line) {
            hb_buffer_t* buf = hb_buffer_create();
            hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(kLines[line].data()),
                                static_cast<int>(kLines[line].size()), 0, -1);
            // Sets direction, script and language from the text; hb_shape needs the direction set.
            hb_buffer_guess_segment_properties(buf);
            hb_shape(hb, buf, nullptr, 0);
            unsigned n = 0;
            const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
            const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
            double width = 0;
            // Centring needs the full width before the first glyph is placed. Advances are in 1/64
            // pixel: a sum of 38,400 is 600 pixels, which puts x at 340.
            for (unsigned i = 0; i < n; ++i) width += pos[i].x_advance / 64.0;
            // The baselines fall at 660 and 702, both within the box's rows.
            double x = (kWidth - width) / 2, y = kHeight - kBoxHeight + 40 + 42 * line;
            glyphs.resize(n);
            for (unsigned i = 0; i < n; ++i) {
                // After shaping, codepoint holds a glyph index, which is what cairo expects. The y
                // offset is subtracted because HarfBuzz counts upwards and cairo downwards.
                glyphs[i] = {info[i].codepoint, x + pos[i].x_offset / 64.0, y - pos[i].y_offset / 64.0};
                x += pos[i].x_advance / 64.0;
            }
            cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(n));
            hb_buffer_destroy(buf);
        }
        // Completes any pending drawing within the timed iteration.
        cairo_surface_flush(surface);
    }
    // FT_Done_FreeType comes last because it also frees the face, which the cairo and HarfBuzz
    // fonts refer to.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(cf);
    hb_font_destroy(hb);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_HarfBuzzCairoFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
