#include "host/text/glyphery.h"

#include <gtest/gtest.h>
#include <hb-ot.h>
#include <hb.h>
#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/graphics/drawing.h"
#include "host/text/port_text.h"
#include "host/text/script_manager.h"
#include "tests/support/png_image.h"
#include "tests/support/test_data.h"

namespace {

using vistrel::test::RgbaImage;

std::u16string U16(const std::string& utf8) {
    std::u16string out(utf8.size() + 1, u'\0');
    int32_t n = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &n, utf8.data(),
                  static_cast<int32_t>(utf8.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status));
    out.resize(static_cast<size_t>(n));
    return out;
}

GYFontID Face(FontFamilyID family, StyleField style = 0) {
    GYFontID id = 0;
    EXPECT_EQ(GYUFONDtoFontID(family, style, &id), kErrNone);
    return id;
}

std::string FileOf(GYFontID id) {
    for (const VYFontFaceInfo& f : VYListFontFaces())
        if (f.id == id) return f.file;
    return {};
}

// A style of a face and size, with optional extras.
struct Style {
    GYUStyle s = nullptr;
    explicit Style(GYFontID font, int size, bool bold = false, bool vertical = false) {
        EXPECT_EQ(GYUCreateStyle(&s), kErrNone);
        const Fixed fsize = size << 16;
        const Boolean b = 1;
        const UInt16 v = vertical ? kGYUStronglyVertical : kGYUStronglyHorizontal;
        std::vector<GYUAttributeTag> tags{kGYUFontTag, kGYUSizeTag, kGYUVerticalCharacterTag};
        std::vector<ByteCount> sizes{4, 4, 2};
        std::vector<ConstGYUAttributeValuePtr> values{&font, &fsize, &v};
        if (bold) {
            tags.push_back(kGYUBoldfaceTag);
            sizes.push_back(1);
            values.push_back(&b);
        }
        EXPECT_EQ(GYUSetAttributes(s, static_cast<UInt32>(tags.size()), tags.data(), sizes.data(), values.data()),
                  kErrNone);
    }
    void Colour(uint32_t rgb) {
        const GYURGBAlphaColor c{(rgb >> 16 & 255) / 255.0f, (rgb >> 8 & 255) / 255.0f, (rgb & 255) / 255.0f, 1};
        const GYUAttributeTag tag = kGYURGBAlphaColorTag;
        const ByteCount size = sizeof c;
        const ConstGYUAttributeValuePtr value = &c;
        EXPECT_EQ(GYUSetAttributes(s, 1, &tag, &size, &value), kErrNone);
    }
    ~Style() { GYUDisposeStyle(s); }
};

struct Layout {
    std::u16string text;
    GYUTextLayout l = nullptr;
    Layout(const std::string& utf8, GYUStyle style) : text(U16(utf8)) {
        const UniCharCount n = static_cast<UniCharCount>(text.size());
        EXPECT_EQ(GYUCreateTextLayoutWithTextPtr(reinterpret_cast<const UniChar*>(text.data()), 0, n, n, 1, &n,
                                                 &style, &l),
                  kErrNone);
    }
    ~Layout() { GYUDisposeTextLayout(l); }
    UniCharCount Size() const { return static_cast<UniCharCount>(text.size()); }
    Fixed Width(UniCharArrayOffset a, UniCharArrayOffset b) const {
        Fixed after = 0;
        EXPECT_EQ(GYUGetUnjustifiedBounds(l, a, b - a, nullptr, &after, nullptr, nullptr), kErrNone);
        return after;
    }
    template <typename T>
    void Control(GYUAttributeTag tag, T value) {
        const ByteCount size = sizeof value;
        const ConstGYUAttributeValuePtr v = &value;
        ASSERT_EQ(GYUSetLayoutControls(l, 1, &tag, &size, &v), kErrNone);
    }
};

// A context over a white 32-bit world's pixels.
struct Canvas {
    GWorldPtr world = nullptr;
    ZGContextRef ctx = nullptr;
    int width, height;
    Canvas(int w, int h) : width(w), height(h) {
        const Rect bounds{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        EXPECT_EQ(VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), kErrNone);
        SetGWorld(world, nullptr);
        const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
        RGBBackColor(&white);
        EraseRect(&bounds);
        EXPECT_EQ(PWBeginZGContext(world, &ctx), kErrNone);
    }
    void Attach(GYUTextLayout l) {
        const GYUAttributeTag tag = kGYUZGContextTag;
        const ByteCount size = sizeof ctx;
        const ConstGYUAttributeValuePtr v = &ctx;
        ASSERT_EQ(GYUSetLayoutControls(l, 1, &tag, &size, &v), kErrNone);
    }
    RgbaImage Pixels() {
        ZGContextFlush(ctx);
        RgbaImage image;
        EXPECT_TRUE(vistrel::test::PixMapToRgba(GetGWorldPixMap(world), &image));
        return image;
    }
    ~Canvas() {
        PWEndZGContext(world, &ctx);
        DisposeGWorld(world);
    }
};

// HarfBuzz's own advances (make_refs.sh: hb-shape at a font size in 1/64 pixel) of the reference
// strings, summed; 1/64 pixel.
TEST(GlypheryShaping, RunAdvancesAreHarfBuzzShapeAdvances) {
    std::ifstream strings(TestDataPath("/text/fonts/strings.txt"));
    std::vector<std::string> texts;
    for (std::string line; std::getline(strings, line);) texts.push_back(line);
    ASSERT_EQ(texts.size(), 6u);
    std::map<std::string, GYFontID> faces;
    for (const VYFontFaceInfo& f : VYListFontFaces()) faces.emplace(f.file.substr(f.file.rfind('/') + 1), f.id);
    std::ifstream refs(TestDataPath("/text/fonts/advances.txt"));
    int checked = 0;
    for (std::string line; std::getline(refs, line);) {
        std::istringstream in(line);
        std::string file, list;
        int size = 0, index = 0;
        in >> file >> size >> index >> list;
        if (faces.count(file) == 0) continue;
        int64_t sum = 0;
        std::istringstream advances(list);
        for (std::string a; std::getline(advances, a, ',');) sum += std::stoll(a);
        Style style(faces[file], size);
        Layout layout(texts[static_cast<size_t>(index)], style.s);
        EXPECT_EQ(layout.Width(0, layout.Size()), sum * 1024) << file << " " << size << " " << index;
        ++checked;
    }
    EXPECT_GE(checked, 100);
}

// Characters a run's face lacks take the first registered face that has them (DejaVu Sans for Latin
// in the Japanese application font, which has no Latin of its own); its own characters stay.
TEST(GlypheryShaping, TransientMatchingTakesAFaceThatHasTheCharacters) {
    const GYFontID first = VYListFontFaces().front().id;
    Style droid(Face(kVYFontJapanese), 16), latin(first, 16);
    Layout mixed("Latin日本", droid.s), plain("Latin", latin.s), kanji("日本", droid.s);
    const Fixed before = mixed.Width(0, 5);
    ASSERT_EQ(GYUSetTransientFontMatching(mixed.l, true), kErrNone);
    EXPECT_NE(mixed.Width(0, 5), before);  // shaped again with the other face
    EXPECT_EQ(mixed.Width(0, 5), plain.Width(0, 5));
    EXPECT_EQ(mixed.Width(5, 7), kanji.Width(0, 2));
}

// Line ends against ICU's line break iterator with the layout's own measure (checked above): the last
// opportunity up to which the text fits, trailing spaces hanging.
TEST(GlypheryLines, BreaksAreTheLastFittingICULineBreak) {
    struct Case {
        const char* text;
        int width;  // pixels
        FontFamilyID family;
    } cases[] = {
        {"The quick brown fox jumps over the lazy dog", 120, kVYSansSerifFont},
        {"well-known hyphen-ated words break after their hyphens", 90, kVYSansSerifFont},
        {"Spaces   hang    past the    edge of a line", 70, kVYSansSerifFont},
        {"漢字とかなの混じった文章は文字ごとに折り返す。", 100, kVYFontJapanese},
        {"Mixed 日本語 and Latin text together", 80, kVYFontJapanese},  // Latin from another face
    };
    for (const Case& c : cases) {
        Style style(Face(c.family), 16);
        Layout layout(c.text, style.s);
        ASSERT_EQ(GYUSetTransientFontMatching(layout.l, true), kErrNone);
        const std::u16string& t = layout.text;
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* icu = ubrk_open(UBRK_LINE, "", reinterpret_cast<const UChar*>(t.data()),
                                        static_cast<int32_t>(t.size()), &status);
        ASSERT_TRUE(U_SUCCESS(status));
        auto visible = [&](UniCharArrayOffset a, UniCharArrayOffset b) {
            while (b > a && (t[b - 1] == u' ')) --b;
            return layout.Width(a, b);
        };
        UniCharArrayOffset start = 0;
        int lines = 0;
        while (start < layout.Size()) {
            UniCharArrayOffset want = start;
            for (int32_t b = ubrk_following(icu, static_cast<int32_t>(start)); b != UBRK_DONE; b = ubrk_next(icu)) {
                if (visible(start, static_cast<UniCharArrayOffset>(b)) > (c.width << 16)) break;
                want = static_cast<UniCharArrayOffset>(b);
            }
            ASSERT_GT(want, start) << c.text;
            UniCharArrayOffset got = 0;
            ASSERT_EQ(GYUBreakLine(layout.l, start, c.width << 16, true, &got), kErrNone) << c.text;
            EXPECT_EQ(got, want) << c.text << " line " << lines;
            start = got;
            ++lines;
        }
        ubrk_close(icu);
        // Every break but the text's end became a soft break.
        UInt32 count = 0;
        ASSERT_EQ(GYUGetSoftLineBreaks(layout.l, 0, kGYUToTextEnd, 0, nullptr, &count), kErrNone);
        EXPECT_EQ(count, static_cast<UInt32>(lines - 1)) << c.text;
        EXPECT_GT(lines, 1) << c.text;
    }
}

TEST(GlypheryLines, AWordWiderThanTheLineBreaksInsideItAndForcedBreaksWin) {
    Style style(Face(kVYSansSerifFont), 16);
    Layout word("Donaudampfschifffahrt ok", style.s);
    UniCharArrayOffset got = 0;
    EXPECT_EQ(GYUBreakLine(word.l, 0, 60 << 16, false, &got), kErrGYULineBreakInWord);
    EXPECT_GT(got, 0u);
    EXPECT_LT(got, 21u);
    EXPECT_LE(word.Width(0, got), 60 << 16);
    EXPECT_GT(word.Width(0, got + 1), 60 << 16);
    // Even a line too narrow for one character takes one.
    EXPECT_EQ(GYUBreakLine(word.l, 0, 1 << 16, false, &got), kErrGYULineBreakInWord);
    EXPECT_EQ(got, 1u);
    // A line feed ends the line however wide it is.
    Layout hard("A\nB C", style.s);
    EXPECT_EQ(GYUBreakLine(hard.l, 0, 1000 << 16, false, &got), kErrNone);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(GYUBreakLine(hard.l, 2, 1000 << 16, false, &got), kErrNone);
    EXPECT_EQ(got, 5u);
    // The width control stands in for kGYUUseLineControlWidth; no width at all is refused.
    EXPECT_EQ(GYUBreakLine(hard.l, 0, kGYUUseLineControlWidth, false, &got), kErrParam);
    hard.Control<Fixed>(kGYULineWidthTag, 5 << 16);
    EXPECT_EQ(GYUBreakLine(hard.l, 2, kGYUUseLineControlWidth, false, &got), kErrGYULineBreakInWord);
    EXPECT_EQ(got, 3u);
}

TEST(GlypheryLines, RangesPastTheTextAndSmallBuffersAreRefused) {
    Style style(Face(kVYSansSerifFont), 12);
    Layout layout("one two three four", style.s);
    for (UniCharArrayOffset b : {4u, 8u, 14u}) ASSERT_EQ(GYUSetSoftLineBreak(layout.l, b), kErrNone);
    UniCharArrayOffset breaks[3] = {};
    UInt32 count = 0;
    EXPECT_EQ(GYUGetSoftLineBreaks(layout.l, 0, kGYUToTextEnd, 2, breaks, &count), kErrParam);
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(GYUGetSoftLineBreaks(layout.l, 0, kGYUToTextEnd, 3, breaks, &count), kErrNone);
    EXPECT_EQ(breaks[0], 4u);
    EXPECT_EQ(breaks[2], 14u);
    ASSERT_EQ(GYUGetSoftLineBreaks(layout.l, 5, 9, 3, breaks, &count), kErrNone);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(GYUGetSoftLineBreaks(layout.l, 10, 9, 3, breaks, &count), kErrParam);
    EXPECT_EQ(GYUGetUnjustifiedBounds(layout.l, 19, 1, nullptr, nullptr, nullptr, nullptr), kErrParam);
    EXPECT_EQ(GYUSetSoftLineBreak(layout.l, 19), kErrParam);
    UniCharArrayOffset got = 0;
    EXPECT_EQ(GYUBreakLine(layout.l, 19, 100 << 16, false, &got), kErrParam);
    EXPECT_EQ(GYUSetRunStyle(layout.l, style.s, 10, 10), kErrParam);
    Fixed asc = 0, desc = 0;
    ASSERT_EQ(GYUGetUnjustifiedBounds(layout.l, 0, 3, nullptr, nullptr, &asc, &desc), kErrNone);
    EXPECT_EQ(asc, 12 << 16);  // DejaVu Sans 12: ascent 11.14 and descent 2.83, rounded up
    EXPECT_EQ(desc, 3 << 16);
    // The line's own ascent unless the control says otherwise.
    layout.Control<Fixed>(kGYULineAscentTag, 20 << 16);
    ASSERT_EQ(GYUGetUnjustifiedBounds(layout.l, 0, 3, nullptr, nullptr, &asc, nullptr), kErrNone);
    EXPECT_EQ(asc, 20 << 16);
    layout.Control<Fixed>(kGYULineAscentTag, kGYUseLineHeight);
    ASSERT_EQ(GYUGetUnjustifiedBounds(layout.l, 0, 3, nullptr, nullptr, &asc, nullptr), kErrNone);
    EXPECT_EQ(asc, 12 << 16);
    // Too long a text.
    GYUTextLayout big = nullptr;
    std::vector<UniChar> units((1u << 24) + 1, u'a');
    const UniCharCount n = static_cast<UniCharCount>(units.size());
    EXPECT_EQ(GYUCreateTextLayoutWithTextPtr(units.data(), 0, n, n, 1, &n, &style.s, &big), kErrParam);
    EXPECT_EQ(big, nullptr);
    // A handle shorter than the text it is said to hold.
    Handle h = NewHandle(6);
    UniCharCount three = 3, four = 4;
    EXPECT_EQ(GYUCreateTextLayoutWithTextHandle(h, 0, 4, 4, 1, &four, &style.s, &big), kErrParam);
    ASSERT_EQ(GYUCreateTextLayoutWithTextHandle(h, 0, 3, 3, 1, &three, &style.s, &big), kErrNone);
    GYUDisposeTextLayout(big);
    DisposeHandle(h);
    // Drawing without a context.
    EXPECT_EQ(GYUDrawText(layout.l, 0, 3, 0, 0), kErrParam);
}

// Offsets and positions: the caret of each offset, hit on either side of it, comes back with the
// right edge.
TEST(GlypheryCaret, OffsetsAndPositionsRoundTripWithLeadingAndTrailingEdges) {
    Style style(Face(kVYSansSerifFont), 20);
    Layout layout("Wave to AV, café!", style.s);
    const UniCharCount n = layout.Size();
    std::vector<Fixed> carets;
    for (UniCharArrayOffset o = 0; o <= n; ++o) {
        GYUCaret c{};
        ASSERT_EQ(GYUOffsetToPosition(layout.l, o, true, &c, nullptr, nullptr), kErrNone);
        EXPECT_EQ(c.fX, layout.Width(0, o)) << o;
        EXPECT_EQ(c.fY, -(19 << 16));  // ascent above the baseline, y down
        EXPECT_EQ(c.fDeltaY, 5 << 16);
        carets.push_back(c.fX);
    }
    for (UniCharArrayOffset o = 0; o < n; ++o) {
        const Fixed left = carets[o], right = carets[o + 1];
        UniCharArrayOffset got = 0;
        Boolean leading = false;
        ASSERT_EQ(GYUPositionToOffset(layout.l, left + (right - left) / 4, 0, &got, &leading, nullptr), kErrNone);
        EXPECT_EQ(got, o);
        EXPECT_TRUE(leading) << o;
        got = 0;
        ASSERT_EQ(GYUPositionToOffset(layout.l, right - (right - left) / 4, 3 << 16, &got, &leading, nullptr), kErrNone);
        EXPECT_EQ(got, o + 1);
        EXPECT_FALSE(leading) << o;
    }
    UniCharArrayOffset got = 0;
    Boolean leading = false;
    ASSERT_EQ(GYUPositionToOffset(layout.l, -(10 << 16), 0, &got, &leading, nullptr), kErrNone);
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(leading);
    ASSERT_EQ(GYUPositionToOffset(layout.l, carets[n] + (50 << 16), 0, &got, &leading, nullptr), kErrNone);
    EXPECT_EQ(got, n);
    EXPECT_FALSE(leading);
    // Within the line of a soft break, relative to that line's start.
    ASSERT_EQ(GYUSetSoftLineBreak(layout.l, 8), kErrNone);
    GYUCaret c{};
    ASSERT_EQ(GYUOffsetToPosition(layout.l, 10, true, &c, nullptr, nullptr), kErrNone);
    EXPECT_EQ(c.fX, layout.Width(8, 10));
    got = 8;
    ASSERT_EQ(GYUPositionToOffset(layout.l, 1 << 16, 0, &got, &leading, nullptr), kErrNone);
    EXPECT_EQ(got, 8u);
}

// Word moves land on ICU's word boundaries; character moves step over surrogate pairs.
TEST(GlypheryCaret, WordAndCharacterMovesFollowICU) {
    Style style(Face(kVYFontJapanese), 16);
    Layout layout("Hello, wide world. 日本語のテキスト 𝄞x", style.s);
    const std::u16string& t = layout.text;
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* words = ubrk_open(UBRK_WORD, "", reinterpret_cast<const UChar*>(t.data()),
                                      static_cast<int32_t>(t.size()), &status);
    ASSERT_TRUE(U_SUCCESS(status));
    for (UniCharArrayOffset o = 0; o <= layout.Size(); ++o) {
        UniCharArrayOffset next = 0, prev = 0;
        ASSERT_EQ(GYUNextCursorPosition(layout.l, o, kGYUByWord, &next), kErrNone);
        ASSERT_EQ(GYUPreviousCursorPosition(layout.l, o, kGYUByWord, &prev), kErrNone);
        const int32_t wantNext = ubrk_following(words, static_cast<int32_t>(o));
        const int32_t wantPrev = ubrk_preceding(words, static_cast<int32_t>(o));
        EXPECT_EQ(next, wantNext == UBRK_DONE ? layout.Size() : static_cast<UniCharArrayOffset>(wantNext)) << o;
        EXPECT_EQ(prev, wantPrev == UBRK_DONE ? 0u : static_cast<UniCharArrayOffset>(wantPrev)) << o;
    }
    ubrk_close(words);
    // The word around offset 8 ("wide"), as the text decompressor asks for it.
    UniCharArrayOffset next = 0, prev = 0;
    ASSERT_EQ(GYUNextCursorPosition(layout.l, 8, kGYUByWord, &next), kErrNone);
    ASSERT_EQ(GYUPreviousCursorPosition(layout.l, 9, kGYUByWord, &prev), kErrNone);
    EXPECT_EQ(prev, 7u);
    EXPECT_EQ(next, 11u);
    const UniCharArrayOffset clef = static_cast<UniCharArrayOffset>(t.find(u'x') - 2);
    ASSERT_EQ(GYUNextCursorPosition(layout.l, clef, kGYUByCharacter, &next), kErrNone);
    EXPECT_EQ(next, clef + 2);
    ASSERT_EQ(GYUPreviousCursorPosition(layout.l, clef + 2, kGYUByCharacter, &prev), kErrNone);
    EXPECT_EQ(prev, clef);
    EXPECT_EQ(GYUNextCursorPosition(layout.l, layout.Size() + 1, kGYUByWord, &next), kErrParam);
    EXPECT_EQ(GYUNextCursorPosition(layout.l, 0, 9, &next), kErrParam);
}

// Vertical characters are shaped top to bottom: a column's advance is HarfBuzz's vertical one, its
// bounds run down from the origin, one em wide around the centre line.
TEST(GlypheryVertical, ColumnsRunDownWithHarfBuzzVerticalAdvances) {
    const GYFontID droid = Face(kVYFontJapanese);
    Style style(droid, 20, false, true);
    Layout layout("縦書きの文", style.s);
    const Fixed rotation = -90 << 16;
    const GYUAttributeTag tag = kGYULineRotationTag;
    const ByteCount size = 4;
    const ConstGYUAttributeValuePtr value = &rotation;
    ASSERT_EQ(GYUSetLineControls(layout.l, 0, 1, &tag, &size, &value), kErrNone);
    // HarfBuzz's own vertical shaping of the same file.
    hb_blob_t* blob = hb_blob_create_from_file(FileOf(droid).c_str());
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    hb_font_set_scale(font, 20 * 64, 20 * 64);
    hb_ot_font_set_funcs(font);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(layout.text.data()),
                        static_cast<int>(layout.Size()), 0, -1);
    hb_buffer_set_direction(buffer, HB_DIRECTION_TTB);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    int64_t column = 0;
    for (unsigned i = 0; i < count; ++i) column -= pos[i].y_advance;
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    EXPECT_EQ(layout.Width(0, layout.Size()), column * 1024);
    GYUTrapezoid t{};
    UInt32 n = 0;
    ASSERT_EQ(GYUGetGlyphBounds(layout.l, 100 << 16, 10 << 16, 0, kGYUToTextEnd, kGYUseCaretOrigins, 1, &t, &n),
              kErrNone);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(t.lowerLeft.x, 90 << 16);  // half an em to the left of the centre line
    EXPECT_EQ(t.upperLeft.x, 110 << 16);
    EXPECT_EQ(t.lowerLeft.y, 10 << 16);
    EXPECT_EQ(t.upperRight.y, (10 << 16) + column * 1024);
    // Drawn, the ink is a column: taller than wide, below the origin.
    Canvas canvas(60, 140);
    canvas.Attach(layout.l);
    ASSERT_EQ(GYUDrawText(layout.l, 0, kGYUToTextEnd, 30 << 16, 130 << 16), kErrNone);
    const RgbaImage img = canvas.Pixels();
    int top = 1000, bottom = -1, left = 1000, right = -1;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.rgba[(static_cast<size_t>(y) * img.width + x) * 4] < 128) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_GE(top, 10);
    EXPECT_GT(bottom - top, 4 * (right - left));
    EXPECT_LE(bottom, 10 + static_cast<int>(column / 64) + 1);
    EXPECT_GE(left, 19);
    EXPECT_LE(right, 41);
}

double CloseShare(const RgbaImage& got, const RgbaImage& want, int* worst) {
    if (got.width != want.width || got.height != want.height) return 0;
    size_t close = 0;
    *worst = 0;
    for (size_t i = 0; i < got.rgba.size(); i += 4) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(got.rgba[i + c] - want.rgba[i + c]));
        *worst = std::max(*worst, d);
        close += d <= 8;
    }
    return static_cast<double>(close) / (got.rgba.size() / 4);
}

// Text drawn into a context against hb-view's drawings of the same file, size and colour
// (tests/data/text/make_refs.sh), and against DrawString into a port: the same pixels.
TEST(GlypheryDrawing, DrawingMatchesHarfBuzzViewAndDrawString) {
    struct Case {
        const char* ref;
        FontFamilyID family;
        bool bold;
        int size, baseline;
        uint32_t colour;
        const char* text;
        TextEncoding encoding;
    } cases[] = {
        {"sans24.png", kVYSansSerifFont, false, 24, 23, 0x1F4E9A, "Hamburg Été", kBKStringEncodingOrvaneRoman},
        {"serifbold18.png", kVYSerifFont, true, 18, 17, 0x000000, "Quixotic façade", kBKStringEncodingOrvaneRoman},
        {"mono12.png", kVYMonospaceFont, false, 12, 12, 0xA02010, "mono 0123 {}", kBKStringEncodingOrvaneRoman},
        {"droid20.png", kVYFontJapanese, false, 20, 22, 0x000000, "漢字とかな", kBKStringEncodingOrvaneJapanese},
    };
    for (const Case& c : cases) {
        RgbaImage want;
        ASSERT_TRUE(vistrel::test::ReadPng(TestDataPath("/text/fonts/", c.ref), &want)) << c.ref;
        Style style(Face(c.family), c.size, c.bold);
        style.Colour(c.colour);
        Layout layout(c.text, style.s);
        Canvas canvas(want.width, want.height);
        canvas.Attach(layout.l);
        ASSERT_EQ(GYUDrawText(layout.l, 0, kGYUToTextEnd, 0, (want.height - c.baseline) << 16), kErrNone);
        const RgbaImage got = canvas.Pixels();
        int worst = 0;
        const double share = CloseShare(got, want, &worst);
        // As the port's text (host/text/port_text_test.cpp): FreeType's coverage against cairo's.
        EXPECT_GE(share, 0.985) << c.ref << " worst " << worst;
        RecordProperty(std::string("close_share_") + c.ref, std::to_string(share));
        // The same string by DrawString into a port.
        GWorldPtr world = nullptr;
        const Rect bounds{0, 0, static_cast<int16_t>(want.height), static_cast<int16_t>(want.width)};
        ASSERT_EQ(VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), kErrNone);
        SetGWorld(world, nullptr);
        const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
        RGBBackColor(&white);
        EraseRect(&bounds);
        TextFont(c.family);
        TextFace(c.bold ? kVYFaceBold : 0);
        TextSize(static_cast<SInt16>(c.size));
        const RGBColor fore{static_cast<uint16_t>((c.colour >> 16 & 255) * 0x101),
                            static_cast<uint16_t>((c.colour >> 8 & 255) * 0x101),
                            static_cast<uint16_t>((c.colour & 255) * 0x101)};
        RGBForeColor(&fore);
        MoveTo(0, static_cast<int16_t>(c.baseline));
        Handle bytes = NewHandle(0);
        ASSERT_EQ(VYTextConvertBufferToHandle(c.text, static_cast<ByteCount>(std::strlen(c.text)),
                                              kBKStringEncodingUTF8, c.encoding, bytes),
                  kErrNone);
        DrawText(*bytes, 0, static_cast<SInt16>(GetHandleSize(bytes)));
        DisposeHandle(bytes);
        RgbaImage port;
        ASSERT_TRUE(vistrel::test::PixMapToRgba(GetGWorldPixMap(world), &port));
        DisposeGWorld(world);
        size_t differ = 0;
        for (size_t i = 0; i < port.rgba.size(); i += 4)
            for (int k = 0; k < 3; ++k) differ += port.rgba[i + k] != got.rgba[i + k];
        EXPECT_EQ(differ, 0u) << c.ref;
    }
}

// Line ends and separators draw nothing and take no room (HarfBuzz alone shapes CR and LF as the
// face's .notdef, a box with an advance: hb-shape gives ".notdef=1+14" for "a\r" in DejaVu Sans at 24
// pixels). A line holding one, at its end or inside it, draws exactly the pixels of the line without it,
// which match hb-view's drawing of that text (above), and is as wide as hb-shape's advances of it.
// An underlined run that places no glyph (only line ends, which draw nothing) draws no underline,
// and its empty extent is never added to the pen position (the sanitizer tree checks the sums).
TEST(GlypheryLines, AnUnderlinedRunOfLineEndsDrawsNothing) {
    Style style(Face(kVYSansSerifFont), 24);
    const Boolean on = 1;
    const GYUAttributeTag tag = kGYUUnderlineTag;
    const ByteCount size = 1;
    const ConstGYUAttributeValuePtr value = &on;
    ASSERT_EQ(GYUSetAttributes(style.s, 1, &tag, &size, &value), kErrNone);
    for (const char* text : {"\r\n", "\n", "\u2028"}) {
        Layout layout(text, style.s);
        Canvas canvas(40, 30);
        const RgbaImage blank = canvas.Pixels();
        canvas.Attach(layout.l);
        EXPECT_EQ(GYUDrawText(layout.l, 0, kGYUToTextEnd, 0, 7 << 16), kErrNone);
        EXPECT_EQ(canvas.Pixels().rgba, blank.rgba);
    }
}

TEST(GlypheryLines, LineBreakCharactersDrawNothingAndTakeNoRoom) {
    // hb-shape's advances of "Hamburg" in DejaVu Sans at 24 pixels (make_refs.sh), 1/64 pixel.
    int64_t hamburg = -1;
    std::ifstream refs(TestDataPath("/text/fonts/advances.txt"));
    for (std::string line; std::getline(refs, line);) {
        std::istringstream in(line);
        std::string file, list;
        int size = 0, index = 0;
        in >> file >> size >> index >> list;
        if (file != "DejaVuSans.ttf" || size != 24 || index != 0) continue;
        hamburg = 0;
        std::istringstream advances(list);
        for (std::string a; std::getline(advances, a, ',');) hamburg += std::stoll(a);
    }
    ASSERT_GT(hamburg, 0);
    Style style(Face(kVYSansSerifFont), 24);
    style.Colour(0x1F4E9A);
    auto draw = [&](const Layout& layout) {
        Canvas canvas(160, 30);
        canvas.Attach(layout.l);
        EXPECT_EQ(GYUDrawText(layout.l, 0, kGYUToTextEnd, 0, 7 << 16), kErrNone);
        return canvas.Pixels();
    };
    Layout plain("Hamburg Été", style.s);
    const RgbaImage want = draw(plain);
    for (const char* brk : {"\r", "\n", "\r\n", "\u2028", "\u2029"}) {
        Layout end(std::string("Hamburg") + brk, style.s);
        EXPECT_EQ(end.Width(0, end.Size()), hamburg * 1024) << brk;
        Layout inside(std::string("Hamburg") + brk + " Été", style.s);
        EXPECT_EQ(inside.Width(0, inside.Size()), plain.Width(0, plain.Size())) << brk;
        const RgbaImage got = draw(inside);
        ASSERT_EQ(got.rgba.size(), want.rgba.size());
        size_t differ = 0;
        for (size_t i = 0; i < got.rgba.size(); ++i) differ += got.rgba[i] != want.rgba[i];
        EXPECT_EQ(differ, 0u) << brk;
        // The caret after the break is where the text before it ends.
        const UniCharArrayOffset after = static_cast<UniCharArrayOffset>(end.Size());
        GYUCaret at{}, before{};
        ASSERT_EQ(GYUOffsetToPosition(end.l, after, true, &at, nullptr, nullptr), kErrNone);
        ASSERT_EQ(GYUOffsetToPosition(end.l, 7, true, &before, nullptr, nullptr), kErrNone);
        EXPECT_EQ(at.fX, before.fX) << brk;
    }
}

// A font matrix scales the line with its glyphs: text at 12 points through a scale of 2 has the
// advances of the same text at 24 points, and its strokes are drawn where the 24-point ones are (and
// the other way through a scale of 0.5); the caret of each character is at its stroke's left.
TEST(GlypheryDrawing, AFontMatrixScalesAdvancesWithTheGlyphs) {
    struct Case {
        int size;
        float scale;
        int plainSize;
    } cases[] = {{12, 2.0f, 24}, {32, 0.5f, 16}};
    // Darkness-weighted centres of the runs of inked columns of the image.
    auto strokes = [](const RgbaImage& image) {
        std::vector<double> centres;
        double mass = 0, moment = 0;
        for (int x = 0; x <= image.width; ++x) {
            int dark = 0;
            for (int y = 0; x < image.width && y < image.height; ++y)
                dark += 255 - image.rgba[(static_cast<size_t>(y) * image.width + x) * 4 + 1];
            if (dark > 64) {
                mass += dark;
                moment += double(dark) * x;
            } else if (mass > 0) {
                centres.push_back(moment / mass);
                mass = moment = 0;
            }
        }
        return centres;
    };
    for (const Case& c : cases) {
        Style scaled(Face(kVYSansSerifFont), c.size), plain(Face(kVYSansSerifFont), c.plainSize);
        const float m[6] = {c.scale, 0, 0, c.scale, 0, 0};
        const GYUAttributeTag tag = kGYUFontMatrixTag;
        const ByteCount size = sizeof m;
        const ConstGYUAttributeValuePtr value = m;
        Layout a("l l i l", scaled.s), b("l l i l", plain.s);
        // (Each advance is rounded to 1/64 pixel after scaling.)
        const Fixed unscaled = a.Width(0, a.Size());
        ASSERT_EQ(GYUSetAttributes(scaled.s, 1, &tag, &size, &value), kErrNone);
        EXPECT_NEAR(a.Width(0, a.Size()), unscaled * c.scale, 8 * 1024) << c.size;
        EXPECT_NEAR(a.Width(0, a.Size()), b.Width(0, b.Size()), 6 * 1024) << c.size;
        std::vector<double> got, want;
        for (auto [layout, out] : {std::pair{&a, &got}, std::pair{&b, &want}}) {
            Canvas canvas(120, 40);
            canvas.Attach(layout->l);
            ASSERT_EQ(GYUDrawText(layout->l, 0, kGYUToTextEnd, 4 << 16, 10 << 16), kErrNone);
            *out = strokes(canvas.Pixels());
        }
        ASSERT_EQ(got.size(), 4u) << c.size;
        ASSERT_EQ(want.size(), 4u) << c.size;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1.5) << c.size << " stroke " << i;
        // Each character's caret lies just left of its stroke, as in the plain text.
        const UniCharArrayOffset starts[] = {0, 2, 4, 6};
        for (size_t k = 0; k < 4; ++k) {
            GYUCaret ca{}, cb{};
            ASSERT_EQ(GYUOffsetToPosition(a.l, starts[k], true, &ca, nullptr, nullptr), kErrNone);
            ASSERT_EQ(GYUOffsetToPosition(b.l, starts[k], true, &cb, nullptr, nullptr), kErrNone);
            EXPECT_NEAR(ca.fX / 65536.0, cb.fX / 65536.0, 1.5) << c.size << " caret " << starts[k];
        }
        // The ink measured is the ink drawn.
        Rect ia{}, ib{};
        ASSERT_EQ(GYUMeasureTextImage(a.l, 0, kGYUToTextEnd, 0, 0, &ia), kErrNone);
        ASSERT_EQ(GYUMeasureTextImage(b.l, 0, kGYUToTextEnd, 0, 0, &ib), kErrNone);
        EXPECT_NEAR(ia.left, ib.left, 2) << c.size;
        EXPECT_NEAR(ia.right, ib.right, 2) << c.size;
        EXPECT_NEAR(ia.top, ib.top, 2) << c.size;
        EXPECT_NEAR(ia.bottom, ib.bottom, 2) << c.size;
    }
}

// The flush factor places a line in its width; full justification spreads the room over the spaces
// of every line but a paragraph's last.
TEST(GlypheryDrawing, FlushAndJustificationPlaceTheLineInItsWidth) {
    Style style(Face(kVYSansSerifFont), 16);
    Layout layout("ab cd ef\ngh", style.s);
    layout.Control<Fixed>(kGYULineWidthTag, 200 << 16);
    ASSERT_EQ(GYUSetSoftLineBreak(layout.l, 6), kErrNone);
    const Fixed first = layout.Width(0, 5);  // "ab cd" without its trailing space
    GYUCaret c{};
    layout.Control<Fract>(kGYULineFlushFactorTag, 0x20000000);
    ASSERT_EQ(GYUOffsetToPosition(layout.l, 0, true, &c, nullptr, nullptr), kErrNone);
    EXPECT_NEAR(c.fX, ((200 << 16) - first) / 2, 1024);
    layout.Control<Fract>(kGYULineFlushFactorTag, 0x40000000);
    ASSERT_EQ(GYUOffsetToPosition(layout.l, 0, true, &c, nullptr, nullptr), kErrNone);
    EXPECT_NEAR(c.fX, (200 << 16) - first, 1024);
    layout.Control<Fract>(kGYULineFlushFactorTag, 0);
    layout.Control<Fract>(kGYULineJustificationFactorTag, 0x40000000);
    ASSERT_EQ(GYUOffsetToPosition(layout.l, 5, true, &c, nullptr, nullptr), kErrNone);
    EXPECT_NEAR(c.fX, 200 << 16, 1024);  // the first line reaches the width
    ASSERT_EQ(GYUOffsetToPosition(layout.l, 8, true, &c, nullptr, nullptr), kErrNone);
    EXPECT_EQ(c.fX, layout.Width(6, 8));  // the paragraph's last line (before the line feed) is not spread
}

// A style's colour changed after the layout was shaped reaches the next drawing.
TEST(GlypheryDrawing, ColourChangesReachTheNextDrawingWithoutAnotherLayout) {
    Style style(Face(kVYSansSerifFont), 24);
    style.Colour(0xFF0000);
    Layout layout("IIII", style.s);
    Canvas canvas(60, 30);
    canvas.Attach(layout.l);
    auto darkest = [&](int channel) {
        const RgbaImage img = canvas.Pixels();
        int low = 255;
        for (size_t i = 0; i < img.rgba.size(); i += 4) low = std::min<int>(low, img.rgba[i + channel]);
        return low;
    };
    ASSERT_EQ(GYUDrawText(layout.l, 0, kGYUToTextEnd, 2 << 16, 6 << 16), kErrNone);
    EXPECT_EQ(darkest(1), 0);    // red ink: no green
    EXPECT_EQ(darkest(2), 0);
    EXPECT_EQ(darkest(0), 255);  // and full red everywhere
    style.Colour(0x0000FF);
    ASSERT_EQ(GYUDrawText(layout.l, 0, kGYUToTextEnd, 2 << 16, 6 << 16), kErrNone);
    EXPECT_EQ(darkest(0), 0);  // blue over the red
}

// The redraw method fills the range's bounds with the highlight colour and draws its text again; every
// pixel outside them stays as the plain drawing left it.
TEST(GlypheryHighlight, RedrawHighlightsLeaveTheTextOutsideTheRangeUnchanged) {
    Style style(Face(kVYSansSerifFont), 20);
    Layout layout("Highlight me here", style.s);
    Canvas canvas(200, 30);
    canvas.Attach(layout.l);
    ASSERT_EQ(GYUSetHighlightingMethod(layout.l, kGYURedrawHighlighting, nullptr), kErrNone);
    const ZGFloat hc[4] = {1, 1, 0, 1};
    ZGColorSpaceRef space = ZGColorSpaceCreateDeviceRGB();
    ZGColorRef colour = ZGColorCreate(space, hc);
    layout.Control<ZGColorRef>(kGYULineHighlightColorTag, colour);
    ZGColorRelease(colour);
    ZGColorSpaceRelease(space);
    const Fixed x = 4 << 16, y = 8 << 16;
    ASSERT_EQ(GYUDrawText(layout.l, 0, kGYUToTextEnd, x, y), kErrNone);
    const RgbaImage plain = canvas.Pixels();
    ASSERT_EQ(GYUHighlightText(layout.l, x, y, 10, 2), kErrNone);
    const RgbaImage lit = canvas.Pixels();
    GYUTrapezoid t{};
    ASSERT_EQ(GYUGetGlyphBounds(layout.l, x, (30 << 16) - y, 10, 2, kGYUseDeviceOrigins, 1, &t, nullptr), kErrNone);
    const int l = t.upperLeft.x >> 16, r = t.upperRight.x >> 16, top = t.upperLeft.y >> 16,
              bottom = t.lowerLeft.y >> 16;
    int yellow = 0;
    for (int py = 0; py < 30; ++py)
        for (int px = 0; px < 200; ++px) {
            const size_t i = (static_cast<size_t>(py) * 200 + px) * 4;
            const bool inside = px >= l && px < r && py >= top && py < bottom;
            if (!inside) {
                for (int k = 0; k < 3; ++k) ASSERT_EQ(lit.rgba[i + k], plain.rgba[i + k]) << px << "," << py;
            } else if (plain.rgba[i] == 255 && plain.rgba[i + 2] == 255) {
                // Paper inside the range takes the highlight colour.
                EXPECT_EQ(lit.rgba[i + 2], 0) << px << "," << py;
                ++yellow;
            }
        }
    EXPECT_GT(yellow, 50);
    // The range's ink is still there over the highlight.
    int ink = 0;
    for (int py = top; py < bottom; ++py)
        for (int px = l; px < r; ++px) ink += lit.rgba[(static_cast<size_t>(py) * 200 + px) * 4] < 100;
    EXPECT_GT(ink, 10);
}

}  // namespace
