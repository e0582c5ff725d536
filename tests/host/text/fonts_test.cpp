/*
 * Checks the font table, shaping, metrics, name lookups, smoothing settings and glyph caches
 * against figures from elsewhere: hb-shape advances stored in advances.txt, FreeType's own face
 * fields and values worked out by hand. A line of strings.txt is turned into UTF-16 for the shaper
 * or into a script's encoding for the port calls, and its line number links it to the stored
 * advances. Faces are matched to those rows by the base name of their font file. Tests that
 * measure through the port first make a small graphics world current, because TextFont, TextFace
 * and TextSize act on the current port.
 */
#include "host/text/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/text/fonts_internal.h"
#include "host/text/port_text.h"
#include "host/text/script_manager.h"
#include "host/text/text_encodings.h"
#include "tests/support/test_data.h"

namespace {

using vistrel::text::ResolvedFont;

std::string FontsData(const std::string& name) {
    return TestDataPath("/text/fonts/", name);
}

// The position of a line is the string index used in advances.txt, so inserting or reordering
// lines breaks the link. Blank lines are kept and count too.
std::vector<std::string> Strings() {
    std::ifstream in(FontsData("strings.txt"));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Asks the converter for big-endian text and joins the bytes by hand, so the units come out right
// whatever the byte order of the machine. Characters beyond 16 bits stay as two units.
std::u16string Utf16(const std::string& utf8) {
    Handle h = NewHandle(0);
    EXPECT_EQ(VYTextConvertBufferToHandle(utf8.data(), static_cast<ByteCount>(utf8.size()), kBKStringEncodingUTF8,
                                          kBKStringEncodingUTF16BE, h),
              kErrNone);
    std::u16string out;
    // The handle is dereferenced only after the conversion, which has to grow it from zero bytes
    // and may move its block.
    const auto* p = reinterpret_cast<const uint8_t*>(*h);
    // For example the bytes 6F 22 become 0x6F22. The test on i + 1 keeps the loop from reading
    // past the end if the size were odd.
    for (Size i = 0; i + 1 < GetHandleSize(h); i += 2) out.push_back(static_cast<char16_t>(p[i] << 8 | p[i + 1]));
    DisposeHandle(h);
    return out;
}

// The text in a script's encoding, as the port calls take it.
std::string Encoded(const std::string& utf8, TextEncoding encoding) {
    Handle h = NewHandle(0);
    EXPECT_EQ(VYTextConvertBufferToHandle(utf8.data(), static_cast<ByteCount>(utf8.size()), kBKStringEncodingUTF8,
                                          encoding, h),
              kErrNone);
    // Built with an explicit length and copied before the handle goes. Its size is in bytes, which
    // is what TextWidth is given as its count.
    std::string out(*h, static_cast<size_t>(GetHandleSize(h)));
    DisposeHandle(h);
    return out;
}

// An unknown id gives an empty string, which matches no expected file name. A path without a slash
// is returned whole, because npos + 1 wraps round to 0.
std::string FileName(GYFontID id) {
    for (const VYFontFaceInfo& f : VYListFontFaces())
        if (f.id == id) return f.file.substr(f.file.rfind('/') + 1);
    return {};
}

// Every face of the table is installed by the set-up script.
TEST(FontRegistry, ListsEveryFaceOnce) {
    const std::vector<VYFontFaceInfo> faces = VYListFontFaces();
    ASSERT_EQ(faces.size(), 13u);
    for (size_t i = 0; i < faces.size(); ++i) {
        // Ids are the table positions counted from 1. NameLookups depends on this when it takes 2
        // for DejaVu Sans Bold, so a face added in the middle of the table shifts what other tests
        // expect.
        EXPECT_EQ(faces[i].id, i + 1);
        EXPECT_FALSE(faces[i].file.empty());
        EXPECT_FALSE(faces[i].fullName.empty());
        EXPECT_FALSE(faces[i].postScriptName.empty());
    }
    EXPECT_EQ(faces[0].fullName, "DejaVu Sans");
    EXPECT_EQ(faces[1].postScriptName, "DejaVuSans-Bold");
    EXPECT_EQ(faces[12].family, kVYFontJapanese);
}

// Every face's advances against hb-shape's for the strings, glyph by glyph, exact in 1/64 pixel.
TEST(FontRegistry, AdvancesEqualHarfBuzzShaping) {
    const std::vector<std::string> strings = Strings();
    ASSERT_EQ(strings.size(), 6u);
    // Maps base file names to ids, since the stored rows name the file without its directory.
    std::map<std::string, GYFontID> byFile;
    for (const VYFontFaceInfo& f : VYListFontFaces()) byFile[f.file.substr(f.file.rfind('/') + 1)] = f.id;
    std::ifstream in(FontsData("advances.txt"));
    int checked = 0;
    // A row holds the file name, the size, the string index and a comma-separated list of advances
    // with no spaces, so one >> reads the whole list.
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string file, list;
        int size = 0, index = 0;
        fields >> file >> size >> index >> list;
        // Checked before the lookup below, where operator[] would quietly add a missing file with
        // id 0.
        ASSERT_TRUE(byFile.count(file)) << file;
        std::vector<int32_t> expected;
        std::istringstream items(list);
        for (std::string item; std::getline(items, item, ',');) expected.push_back(std::stoi(item));
        ResolvedFont font;
        ASSERT_TRUE(vistrel::text::ResolveFace(byFile[file], 0, size, &font));
        const std::u16string text = Utf16(strings[index]);
        std::vector<vistrel::text::ShapedGlyph> glyphs;
        const int32_t total =
            vistrel::text::Shape(font, reinterpret_cast<const uint16_t*>(text.data()), text.size(), &glyphs);
        // Fatal, because the loop below indexes expected by glyph number. The count is of glyphs,
        // which need not equal the number of characters.
        ASSERT_EQ(glyphs.size(), expected.size()) << line;
        int32_t sum = 0;
        for (size_t g = 0; g < glyphs.size(); ++g) {
            EXPECT_EQ(glyphs[g].advance, expected[g]) << line << " glyph " << g;
            sum += expected[g];
        }
        // The total returned must be the plain sum of the advances, still in 1/64 pixel and not
        // rounded on the way.
        EXPECT_EQ(total, sum);
        ++checked;
    }
    // 13 faces, 2 sizes and 6 strings make 156 rows. Without this count a missing or shortened
    // file would pass with nothing compared.
    EXPECT_EQ(checked, 13 * 2 * 6);
}

// TextWidth in the port's family, face and size: hb-shape's advances summed, then rounded.
TEST(FontRegistry, TextWidthRoundsTheShapedAdvance) {
    const std::vector<std::string> strings = Strings();
    struct Case {
        SInt16 family;
        StyleField face;
        int size;
        int string;
        // The face the family and style should lead to. It takes part in the key for the expected
        // width, so a wrong face shows up as a wrong width.
        const char* file;
        TextEncoding encoding;
    };
    // Between them the rows take a plain, a bold, an italic and a bold italic face, a size left at
    // 0, and text in a Japanese encoding.
    const Case cases[] = {
        {kVYSansSerifFont, 0, 12, 1, "DejaVuSans.ttf", kBKStringEncodingOrvaneRoman},
        {kVYSansSerifFont, kVYFaceBold, 24, 2, "DejaVuSans-Bold.ttf", kBKStringEncodingOrvaneRoman},
        {kVYSerifFont, kVYFaceItalic, 12, 3, "DejaVuSerif-Italic.ttf", kBKStringEncodingOrvaneRoman},
        {kVYMonospaceFont, kVYFaceBold | kVYFaceItalic, 24, 0, "DejaVuSansMono-BoldOblique.ttf",
         kBKStringEncodingOrvaneRoman},
        {kVYSystemFont, 0, 0, 0, "DejaVuSans.ttf", kBKStringEncodingOrvaneRoman},  // size 0 is 12
        {kVYFontJapanese, 0, 24, 4, "DroidSansFallbackFull.ttf", kBKStringEncodingOrvaneJapanese},
    };
    // Keyed by file, size and string index joined with spaces, such as "DejaVuSans.ttf 12 0".
    std::map<std::string, int32_t> sums;
    std::ifstream in(FontsData("advances.txt"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string file, list, key;
        int size, index;
        fields >> file >> size >> index >> list;
        int32_t sum = 0;
        std::istringstream items(list);
        for (std::string item; std::getline(items, item, ',');) sum += std::stoi(item);
        sums[file + " " + std::to_string(size) + " " + std::to_string(index)] = sum;
    }
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, 8, 8};
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    // The font calls below take no port argument, so this world has to be the current one before
    // the first of them. Nothing is drawn, so 8 x 8 pixels are enough.
    SetGWorld(world, nullptr);
    for (const Case& c : cases) {
        TextFont(c.family);
        TextFace(c.face);
        TextSize(static_cast<SInt16>(c.size));
        const std::string bytes = Encoded(strings[c.string], c.encoding);
        const int size = c.size == 0 ? 12 : c.size;
        // A key that is not in the map yields 0, so a missing row fails as a width mismatch.
        const int32_t sum = sums[std::string(c.file) + " " + std::to_string(size) + " " + std::to_string(c.string)];
        // Adding 32, half a pixel, rounds to the nearest pixel: 2975 gives 46 and 2976, exactly
        // 46.5, gives 47. The sum is rounded once. Three advances of 474 make 1422, or 22 pixels,
        // where rounding each to 7 first would give 21.
        EXPECT_EQ(TextWidth(bytes.data(), 0, static_cast<SInt16>(bytes.size())), (sum + 32) / 64)
            << c.file << " " << strings[c.string];
    }
    TextFont(kVYSansSerifFont);
    TextFace(0);
    TextSize(12);
    // The first byte is the length, 7. StringWidth reads it itself, while TextWidth is given the
    // text from pascal + 1 with an offset and a count.
    unsigned char pascal[] = "\x07Hamburg";
    EXPECT_EQ(StringWidth(pascal), (sums["DejaVuSans.ttf 12 0"] + 32) / 64);
    // A negative count measures nothing and returns 0; the reason is left in PWError, which is
    // read straight after so that no other call comes between.
    EXPECT_EQ(TextWidth(pascal + 1, 2, -1), 0);
    EXPECT_EQ(PWError(), kErrParam);
    // Condense and extend take a pixel a character; synthesised faces never narrow the text.
    const SInt16 plain = TextWidth(pascal + 1, 0, 7);
    TextFace(kVYFaceExtend);
    // Seven characters, so seven pixels more here and seven fewer when condensed.
    EXPECT_EQ(TextWidth(pascal + 1, 0, 7), plain + 7);
    TextFace(kVYFaceCondense);
    EXPECT_EQ(TextWidth(pascal + 1, 0, 7), plain - 7);
    TextFont(kVYFontJapanese);
    TextFace(kVYFaceBold);  // no bold face: emboldened, a pixel wider for every 24 of the size
    TextSize(24);
    const std::string kanji = Encoded("漢字", kBKStringEncodingOrvaneJapanese);
    // The plain width is taken first as the base. At size 24 the emboldening adds one pixel to a
    // character, and the text has two, hence the 2 below.
    TextFace(0);
    const SInt16 regular = TextWidth(kanji.data(), 0, static_cast<SInt16>(kanji.size()));
    TextFace(kVYFaceBold);
    EXPECT_EQ(TextWidth(kanji.data(), 0, static_cast<SInt16>(kanji.size())), regular + 2);
    DisposeGWorld(world);
}

// Metrics per unit size are FreeType's figures of the face divided by its units per em.
TEST(FontRegistry, HorizontalMetricsAreTheFacesOwn) {
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    for (const VYFontFaceInfo& info : VYListFontFaces()) {
        FT_Face face;
        ASSERT_EQ(FT_New_Face(lib, info.file.c_str(), 0, &face), 0);
        // Held as a float so that the divisions below keep their fractions; the face's own fields
        // are integers.
        const float u = face->units_per_EM;
        GYFontMetrics m{};
        ASSERT_EQ(GYFontGetHorizontalMetrics(info.id, 0, &m), kErrNone);
        EXPECT_FLOAT_EQ(m.ascent, face->ascender / u) << info.file;
        EXPECT_FLOAT_EQ(m.descent, face->descender / u) << info.file;
        EXPECT_LT(m.descent, 0);
        // The line gap is the height less the ascent and the depth of the descent. The descender
        // is negative, so it is added: for DejaVu Sans 2384 - 1901 + (-483) = 0.
        EXPECT_FLOAT_EQ(m.leading, (face->height - face->ascender + face->descender) / u);
        EXPECT_FLOAT_EQ(m.maxAdvanceWidth, face->max_advance_width / u);
        EXPECT_FLOAT_EQ(m.underlinePosition, face->underline_position / u);
        EXPECT_FLOAT_EQ(m.underlineThickness, face->underline_thickness / u);
        // The table belongs to the face and must not be used after FT_Done_Face.
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        ASSERT_NE(os2, nullptr);
        EXPECT_FLOAT_EQ(m.avgAdvanceWidth, os2->xAvgCharWidth / u);
        // The OS/2 table has the x-height and capital height only from version 2 on, so older
        // faces are not compared on them.
        if (os2->version >= 2) {
            EXPECT_FLOAT_EQ(m.xHeight, os2->sxHeight / u);
            EXPECT_FLOAT_EQ(m.capHeight, os2->sCapHeight / u);
        }
        const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
        // The angle is stored in 16.16 fixed point, so dividing by 65536 gives degrees.
        EXPECT_FLOAT_EQ(m.italicAngle, post->italicAngle / 65536.0f);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    GYFontMetrics m;
    // 99 lies beyond the 13 faces. The next line pairs a valid face with a null result, which is a
    // parameter error instead.
    EXPECT_EQ(GYFontGetHorizontalMetrics(99, 0, &m), kErrFontInvalid);
    EXPECT_EQ(GYFontGetHorizontalMetrics(1, 0, nullptr), kErrParam);
}

// GetFontInfo: the face's ascent and descent at the size, rounded up; the line gap rounded.
TEST(FontRegistry, FontInfoAtASize) {
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, 8, 8};
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    SetGWorld(world, nullptr);
    TextFont(kVYSansSerifFont);
    TextSize(24);
    FontInfo fi{};
    GetFontInfo(&fi);
    // DejaVu Sans: ascender 1901, descender -483, height 2384, 2048 units per em.
    EXPECT_EQ(fi.ascent, 23);  // 22.28
    // Positive here, unlike the descent of the unit metrics, which is below zero.
    EXPECT_EQ(fi.descent, 6);  // 5.66
    EXPECT_EQ(fi.leading, 0);
    TextSize(16);
    GetFontInfo(&fi);
    // At 16 the figures are 14.85 and 3.77, which become 15 and 4. The second size also shows that
    // GetFontInfo follows a new TextSize.
    EXPECT_EQ(fi.ascent, 15);
    EXPECT_EQ(fi.descent, 4);
    DisposeGWorld(world);
}

// Names: family numbers, Glyphery names by code, aliases; nothing outside the table.
TEST(FontRegistry, NameLookups) {
    struct Case {
        const char* name;
        // Says which kind of name is searched. The same text can be found under one code and not
        // under another, as the two Helvetica rows show.
        FontNameCode code;
        VYStatus status;
        const char* file;  // of the face found
    };
    const Case cases[] = {
        {"DejaVu Sans", kFontFamilyName, kErrNone, "DejaVuSans.ttf"},
        {"DejaVu Serif Bold", kFontFullName, kErrNone, "DejaVuSerif-Bold.ttf"},
        {"DejaVuSansMono-Oblique", kFontPostscriptName, kErrNone, "DejaVuSansMono-Oblique.ttf"},
        {"Droid Sans Fallback", kFontFamilyName, kErrNone, "DroidSansFallbackFull.ttf"},
        {"Helvetica", kFontFullName, kErrNone, "DejaVuSans.ttf"},
        {"Courier", kFontFamilyName, kErrNone, "DejaVuSansMono.ttf"},
        {"Times", kFontFamilyName, kErrNone, "DejaVuSerif.ttf"},
        {kVYMonospacedFontFullName, kFontFullName, kErrNone, "DejaVuSansMono.ttf"},
        {"Helvetica", kFontPostscriptName, kErrFontNotFound, nullptr},  // aliases are family and full names
        {"Nonexistent Font", kFontFamilyName, kErrFontNotFound, nullptr},
        {"Arial", kFontFamilyName, kErrFontNotFound, nullptr},  // fontconfig would give DejaVu Sans
        {"sans-serif", kFontFullName, kErrFontNotFound, nullptr},
        {"dejavu sans", kFontFamilyName, kErrFontNotFound, nullptr},  // names compare exactly
    };
    for (const Case& c : cases) {
        GYFontID id = 0;
        // A failed search must also set the id to kGYInvalidFontID, which the else branch below
        // checks, so callers need not rely on the status alone.
        EXPECT_EQ(GYUFindFontFromName(c.name, static_cast<ByteCount>(std::strlen(c.name)), c.code,
                                      kFontNoPlatformCode, kFontNoScriptCode, kFontNoLanguageCode, &id),
                  c.status)
            << c.name;
        if (c.file != nullptr)
            EXPECT_EQ(FileName(id), c.file) << c.name;
        else
            EXPECT_EQ(id, kGYInvalidFontID) << c.name;
    }
    // A name read with a platform given comes as stored: the Microsoft records are UTF-16.
    GYFontID sans = 0;
    ASSERT_EQ(GYUFONDtoFontID(kVYSansSerifFont, 0, &sans), kErrNone);
    char raw[64];
    ByteCount n = 0;
    ASSERT_EQ(GYUFindFontName(sans, kFontFamilyName, kFontMicrosoftPlatform, kFontNoScriptCode, kFontNoLanguageCode,
                              sizeof raw, raw, &n, nullptr),
              kErrNone);
    // Eleven characters of two bytes make 22. The length is given because the text starts with a
    // zero byte, at which a plain C string would already end.
    EXPECT_EQ(std::string(raw, n), std::string("\0D\0e\0j\0a\0V\0u\0 \0S\0a\0n\0s", 22));
    GYFontID again = 0;
    // Feeds the stored bytes back with the same platform, so reading a name and searching for it
    // must agree on the encoding.
    EXPECT_EQ(GYUFindFontFromName(raw, n, kFontFamilyName, kFontMicrosoftPlatform, kFontNoScriptCode,
                                  kFontNoLanguageCode, &again),
              kErrNone);
    EXPECT_EQ(again, sans);
    EXPECT_EQ(GYUFindFontName(99, kFontFamilyName, kFontNoPlatformCode, kFontNoScriptCode, kFontNoLanguageCode, 0,
                              nullptr, &n, nullptr),
              kErrFontInvalid);
    // The face is valid and the name code is not in it, which is told apart from the unknown face
    // above.
    EXPECT_EQ(GYUFindFontName(sans, 250, kFontNoPlatformCode, kFontNoScriptCode, kFontNoLanguageCode, 0, nullptr, &n,
                              nullptr),
              kErrFontNotFound);

    // Families: numbers to names and back; the system font's name resolves to 0 as every unknown does.
    struct Family {
        SInt16 number;
        const char* name;
    };
    const Family families[] = {{0, "System"},          {1, "Application"},      {20, "DejaVu Serif"},
                               {21, "DejaVu Sans"},    {22, "DejaVu Sans Mono"}, {16384, "Droid Sans Fallback"}};
    for (const Family& f : families) {
        Str255 name;
        GetFontName(f.number, name);
        // name[0] is the length of a Pascal string; the characters follow it without a closing
        // zero.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), f.name);
        SInt16 number = -1;
        GetFNum(name, &number);
        EXPECT_EQ(number, f.number) << f.name;
    }
    // Courier and Arial are split from their length bytes because a hex escape takes in all the
    // hex digits that follow: "\x05Arial" would begin with the single character 0x5A. The last
    // entry is an empty name.
    for (const char* alias : {"\x09Helvetica", "\x07" "Courier", "\x05Times", "\x05" "Arial", "\x00"}) {
        SInt16 number = -1;
        GetFNum(reinterpret_cast<ConstStringPtr>(alias), &number);
        const std::string a(alias + 1, static_cast<size_t>(alias[0]));
        // Arial and the empty name are unknown and give 0, the same number as the system font, so
        // 0 alone does not prove that a name was found.
        EXPECT_EQ(number, a == "Helvetica" ? 21 : a == "Courier" ? 22 : a == "Times" ? 20 : 0) << a;
    }
    Str255 none;
    // No family has the number 3, and the name comes back with length 0 rather than being left
    // unset.
    GetFontName(3, none);
    EXPECT_EQ(none[0], 0);
    EXPECT_EQ(GetDefFontSize(), 12);

    // Families to faces: a style of its own where one exists, else the plain face.
    struct Style {
        SInt16 family;
        StyleField style;
        VYStatus status;
        const char* file;
    };
    // Underline has no face of its own, so italic with underline finds the italic file. The Droid
    // family has no bold file and falls back to its plain one, while an unknown family finds
    // nothing at all.
    const Style styles[] = {
        {21, kVYFaceBold | kVYFaceItalic, kErrNone, "DejaVuSans-BoldOblique.ttf"},
        {20, kVYFaceItalic | kVYFaceUnderline, kErrNone, "DejaVuSerif-Italic.ttf"},
        {0, 0, kErrNone, "DejaVuSans.ttf"},
        {28672, kVYFaceBold, kErrNone, "DroidSansFallbackFull.ttf"},
        {3, 0, kErrFontNotFound, nullptr},
    };
    for (const Style& s : styles) {
        GYFontID id = 0;
        EXPECT_EQ(GYUFONDtoFontID(s.family, s.style, &id), s.status) << s.family;
        if (s.file != nullptr) {
            EXPECT_EQ(FileName(id), s.file);
        } else {
            EXPECT_EQ(id, kGYInvalidFontID);
        }
    }
    FontFamilyID family = -1;
    StyleField style = 0xFF;
    // The way back from a face to its family and style. Both outputs start with values no answer
    // here uses, so they must really be written.
    ASSERT_EQ(GYUFontIDtoFOND(2, &family, &style), kErrNone);
    EXPECT_EQ(family, 21);
    EXPECT_EQ(style, kVYFaceBold);
    EXPECT_EQ(GYUFontIDtoFOND(0, &family, &style), kErrFontInvalid);
}

TEST(FontRegistry, AntiAliasingAndOutlineSettings) {
    SInt16 min = -1;
    ASSERT_EQ(SetAntiAliasedTextEnabled(false, 9), kErrNone);
    EXPECT_FALSE(IsAntiAliasedTextEnabled(&min));
    EXPECT_EQ(min, 9);
    // With smoothing switched off the size no longer matters: 24 is above the minimum of 9 and
    // still gets none.
    EXPECT_FALSE(vistrel::text::AntiAliasAt(24));
    ASSERT_EQ(SetAntiAliasedTextEnabled(true, 12), kErrNone);
    EXPECT_TRUE(IsAntiAliasedTextEnabled(&min));
    EXPECT_EQ(min, 12);
    // The minimum itself is included: 10 is below 12 and stays unsmoothed, 12 is smoothed.
    EXPECT_FALSE(vistrel::text::AntiAliasAt(10));
    EXPECT_TRUE(vistrel::text::AntiAliasAt(12));
    SetAntiAliasedTextEnabled(true, 0);
    SetOutlinePreferred(true);
    EXPECT_TRUE(GetOutlinePreferred());
    SetOutlinePreferred(false);
    EXPECT_FALSE(GetOutlinePreferred());
}

// The glyph images and HarfBuzz fonts kept stay within their bounds however many sizes and glyphs
// are drawn: the least recently used go first, a glyph used all along stays, and one dropped is
// rendered again the same.
TEST(FontRegistry, CachesStayWithinTheirBoundsAsSizesGrow) {
    using namespace vistrel::text;
    std::vector<uint16_t> ascii;
    // The printable ASCII characters after the space, 0x21 to 0x7E, 94 in all.
    for (uint16_t c = 0x21; c < 0x7F; ++c) ascii.push_back(c);
    ResolvedFont small;
    ASSERT_TRUE(ResolveFont(kVYSansSerifFont, 0, 12, &small));
    std::vector<ShapedGlyph> glyphs;
    Shape(small, ascii.data(), ascii.size(), &glyphs);
    // One glyph for each character lets a glyph be found by its character code less 0x21, as is
    // done for W at the end.
    ASSERT_EQ(glyphs.size(), ascii.size());
    const auto kept = RenderGlyph(small, glyphs[0].glyph);
    ResolvedFont first;
    ASSERT_TRUE(ResolveFont(kVYSansSerifFont, 0, 16, &first));
    // The coverage is copied because this image is meant to be dropped from the cache and compared
    // later with a fresh rendering.
    const std::vector<uint8_t> firstCoverage = RenderGlyph(first, glyphs[1].glyph)->coverage;
    size_t coverage = 0;
    for (int size = 16; size <= 300; ++size) {
        ResolvedFont f;
        ASSERT_TRUE(ResolveFont(kVYSansSerifFont, 0, size, &f));
        // One character and no glyph output are enough to make the shaper set up a font for this
        // size.
        EXPECT_GT(Shape(f, ascii.data(), 1, nullptr), 0);  // a HarfBuzz font for every size
        // Drawing all 94 glyphs at every eighth size, 16 to 296, gives 36 rounds and 3384 images.
        // Glyph numbers belong to the face and not to a size, so those shaped at 12 serve here
        // too.
        if (size % 8 == 0)
            for (const ShapedGlyph& g : glyphs) coverage += RenderGlyph(f, g.glyph)->coverage.size();
        // Compares the pointers, so an equal image rendered anew would not do. Asking for it at
        // every size is also what keeps it among the recently used.
        EXPECT_EQ(RenderGlyph(small, glyphs[0].glyph), kept) << size;
        const FontCacheUsage u = CacheUsage();
        // Checked inside the loop, since the limits must hold at each step and not just after the
        // last one.
        ASSERT_LE(u.glyphBytes, u.glyphByteLimit) << size;
        ASSERT_LE(u.shapingFonts, u.shapingFontLimit) << size;
    }
    const FontCacheUsage u = CacheUsage();
    EXPECT_GT(coverage, 2 * u.glyphByteLimit);  // far more was drawn than is kept
    // Equal and not merely below: the cache fills up to its limit, so the loop really did reach
    // the point where fonts have to go.
    EXPECT_EQ(u.shapingFonts, u.shapingFontLimit);
    // Contents are compared this time, not pointers, as the image may have been dropped and
    // rendered again since.
    EXPECT_EQ(RenderGlyph(first, glyphs[1].glyph)->coverage, firstCoverage);
    // An image larger than the whole cache is drawn and not kept.
    ResolvedFont huge;
    ASSERT_TRUE(ResolveFont(kVYSansSerifFont, 0, 6000, &huge));
    const size_t before = CacheUsage().glyphImages;
    // W is entry 0x57 - 0x21 = 54.
    const auto big = RenderGlyph(huge, glyphs['W' - 0x21].glyph);
    EXPECT_GT(big->coverage.size(), u.glyphByteLimit);
    EXPECT_LE(CacheUsage().glyphBytes, u.glyphByteLimit);
    // The count stays the same, so the huge image was not kept and did not push out the others to
    // make room.
    EXPECT_EQ(CacheUsage().glyphImages, before);
}

}  // namespace
