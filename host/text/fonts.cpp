// The font registry over fontconfig (which file holds each face of the table), FreeType (outlines,
// names, metrics, glyph images) and HarfBuzz (shaping), and the Glyphery font calls over it.
#include "host/text/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <mutex>

#include "host/core/status.h"
#include "host/core/system_library.h"
#include "host/memory/memory.h"
#include "host/text/fonts_internal.h"
#include "host/text/script_manager.h"
#include "host/text/text_encodings.h"

namespace vistrel::text {
namespace {

struct FaceSpec {
    const char* family;  // fontconfig's family and style names, matched exactly
    const char* style;
    // FamilyFace compares these bits whole with the bold and italic bits asked for, and
    // ResolveFace synthesises what was asked for and is missing here. A wrong value would either
    // embolden a bold file again or leave the text plain.
    StyleField style_bits;  // bold, italic
};
// The faces, in ID order (ID = index + 1).
constexpr FaceSpec kFaces[] = {
    {"DejaVu Sans", "Book", 0},
    {"DejaVu Sans", "Bold", kVYFaceBold},
    {"DejaVu Sans", "Oblique", kVYFaceItalic},
    {"DejaVu Sans", "Bold Oblique", kVYFaceBold | kVYFaceItalic},
    {"DejaVu Serif", "Book", 0},
    {"DejaVu Serif", "Bold", kVYFaceBold},
    {"DejaVu Serif", "Italic", kVYFaceItalic},
    {"DejaVu Serif", "Bold Italic", kVYFaceBold | kVYFaceItalic},
    {"DejaVu Sans Mono", "Book", 0},
    {"DejaVu Sans Mono", "Bold", kVYFaceBold},
    {"DejaVu Sans Mono", "Oblique", kVYFaceItalic},
    {"DejaVu Sans Mono", "Bold Oblique", kVYFaceBold | kVYFaceItalic},
    {"Droid Sans Fallback", "Regular", 0},
};
constexpr size_t kFaceCount = std::size(kFaces);

// A family is a run of neighbouring rows of kFaces, so the order of that table matters: the
// monospace family, with firstFace 8 and faceCount 4, covers indexes 8 to 11, which are font IDs 9
// to 12. Families may share a run.
struct FamilySpec {
    FontFamilyID number;
    const char* name;
    SInt16 script;
    uint8_t firstFace;  // index of its plain face in kFaces; its styled faces follow (up to 4)
    uint8_t faceCount;
};
// Searches take the first row that fits, so the order decides ties. "Droid Sans Fallback" stands
// in four rows, and both GetFNum and OwnFamily answer the Japanese one, which comes first.
constexpr FamilySpec kFamilies[] = {
    {kVYSystemFont, "System", kVYScriptRoman, 0, 4},
    {kVYApplFont, "Application", kVYScriptRoman, 0, 4},
    {kVYSerifFont, "DejaVu Serif", kVYScriptRoman, 4, 4},
    {kVYSansSerifFont, "DejaVu Sans", kVYScriptRoman, 0, 4},
    {kVYMonospaceFont, "DejaVu Sans Mono", kVYScriptRoman, 8, 4},
    {kVYFontJapanese, "Droid Sans Fallback", kVYScriptJapanese, 12, 1},
    {kVYFontChineseTrad, "Droid Sans Fallback", kVYScriptChineseTrad, 12, 1},
    {kVYFontKorean, "Droid Sans Fallback", kVYScriptKorean, 12, 1},
    {kVYFontChineseSimp, "Droid Sans Fallback", kVYScriptChineseSimp, 12, 1},
};
struct Alias {
    const char* name;
    FontFamilyID family;
};
// Compared exactly, case included. GetFNum tries these after the family names, while
// GYUFindFontFromName tries them before the names stored in the fonts.
constexpr Alias kAliases[] = {{"Helvetica", kVYSansSerifFont}, {"Courier", kVYMonospaceFont}, {"Times", kVYSerifFont}};

struct NameRecord {
    FontPlatformCode platform;
    FontScriptCode script;  // the record's encoding
    FontLanguageCode language;
    FontNameCode code;
    std::string bytes;  // as stored
    std::string utf8;   // empty when the record does not convert
};

// Filled by ReadFace while the registry is being made and not changed afterwards, so names,
// metrics and file are read without the lock. The FreeType face is different: sizing it and
// loading a glyph change its state, so RenderGlyph uses it under the lock.
struct Face {
    bool present = false;
    std::string file;
    FT_Face ft = nullptr;
    hb_face_t* hb = nullptr;
    // Font units per em, the divisor that turns the file's metrics into fractions of the em.
    int32_t upem = 2048;
    std::vector<NameRecord> names;
    GYFontMetrics metrics{};
};

// Both caches keep their most recently used entries first and drop from the back past their bounds.
using FontKey = std::pair<GYFontID, int32_t>;  // face, scale
using GlyphKey = std::tuple<GYFontID, int32_t, uint32_t, uint32_t>;  // face, size, glyph, synthesis
struct CachedFont {
    FontKey key;
    // The list entry owns one reference, released when the entry is evicted.
    hb_font_t* font;  // the cache's reference; shapers take their own
};
struct CachedGlyph {
    GlyphKey key;
    std::shared_ptr<const GlyphImage> image;  // callers keep theirs past an eviction
    // What the entry added to glyphBytes, kept so that eviction subtracts exactly the same amount.
    size_t bytes;
};

// For each cache the list holds the entries in order of use, and the map finds them by key through
// list iterators. Moving a list node keeps its iterator valid, so a hit needs no change to the
// map. Adding or dropping an entry must change both together, under the lock.
struct Registry {
    std::mutex lock;  // FreeType faces, the caches
    FT_Library library = nullptr;
    Face faces[kFaceCount];
    std::list<CachedFont> fontOrder;
    std::map<FontKey, std::list<CachedFont>::iterator> hbFonts;
    std::list<CachedGlyph> glyphOrder;
    std::map<GlyphKey, std::list<CachedGlyph>::iterator> glyphs;
    // Equals the sum of bytes over glyphOrder.
    size_t glyphBytes = 0;
};

// fontconfig is opened when the registry is first made: it brings its XML parser with it, which a
// process that draws no text need not load.
#define FONTCONFIG_FUNCTIONS(X)                                                                            \
    X(FcInitLoadConfigAndFonts) X(FcConfigDestroy) X(FcPatternCreate) X(FcPatternAddString)                \
        X(FcPatternGetString) X(FcPatternDestroy) X(FcObjectSetCreate) X(FcObjectSetAdd)                   \
            X(FcObjectSetDestroy) X(FcFontList) X(FcFontSetDestroy)
struct FontconfigTable {
    FONTCONFIG_FUNCTIONS(VY_LIBRARY_MEMBER)
};

// The one list of functions is expanded twice, into the table's members and into the rows that
// name them, so a function added to the list appears in both.
const FontconfigTable& Fc() {
    return VYRequiredLibrary<FontconfigTable>("libfontconfig.so.1", [](FontconfigTable& t) {
        return std::vector<VYLibraryFunction>{FONTCONFIG_FUNCTIONS(VY_LIBRARY_ROW)};
    });
}

// The glyph images kept: their coverage and what each entry costs besides (image record, nodes,
// counts), at most kGlyphCacheBytes; an image larger than that is drawn and not kept.
constexpr size_t kGlyphCacheBytes = 16 << 20;
// Charged for empty images too, so that blank glyphs also count towards the bound: with no
// coverage at all, 16777216 / 192 allows at most 87381 entries.
constexpr size_t kGlyphEntryBytes = 192;
// HarfBuzz fonts kept (one per face and size, each with its own caches).
constexpr size_t kShapingFonts = 64;

// Appends one code point in one to four bytes, with six bits in each byte after the first. For
// example, 0x20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
// The shifts bind tighter than the ors.
void AppendUTF8(std::string* out, uint32_t c) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | c >> 6));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | c >> 12));
        out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | c >> 18));
        out->push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The record's text in UTF-8: UTF-16 big-endian for the Unicode and Microsoft platforms, ASCII
// for the classic platform's Roman records.
std::string RecordUTF8(const NameRecord& r) {
    std::string out;
    const auto* p = reinterpret_cast<const uint8_t*>(r.bytes.data());
    const size_t n = r.bytes.size();
    if (r.platform == kFontUnicodePlatform || r.platform == kFontMicrosoftPlatform) {
        // Half a UTF-16 unit at the end makes the whole record count as not convertible, and it
        // also keeps the p[i + 1] below within the bytes.
        if (n % 2 != 0) return {};
        for (size_t i = 0; i < n; i += 2) {
            uint32_t c = uint32_t{p[i]} << 8 | p[i + 1];
            // A high surrogate followed by a low one makes a single code point: D835 DC00 gives
            // 0x10000 + (0x35 << 10) + 0 = 0x1D400. The test of i + 3 keeps the second unit inside
            // the record, and the extra step of 2 passes over it.
            if (c >= 0xD800 && c < 0xDC00 && i + 3 < n) {
                const uint32_t lo = uint32_t{p[i + 2]} << 8 | p[i + 3];
                if (lo >= 0xDC00 && lo < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                    i += 2;
                }
            }
            AppendUTF8(&out, c);
        }
        return out;
    }
    if (r.platform == kFontClassicPlatform && r.script == 0) {
        // ASCII bytes are the same in Roman and in UTF-8, so the stored bytes serve as they are.
        // One byte from 0x80 up makes the result empty.
        for (size_t i = 0; i < n; ++i)
            if (p[i] >= 0x80) return {};
        return r.bytes;
    }
    return {};
}

// The file of a face of the table: a font whose first family and first style are the ones named.
std::string FindFile(FcConfig* config, const FaceSpec& spec) {
    const FontconfigTable& fc = Fc();
    std::string file;
    FcPattern* pattern = fc.FcPatternCreate();
    fc.FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(spec.family));
    fc.FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(spec.style));
    FcObjectSet* objects = fc.FcObjectSetCreate();
    // The patterns in the listing carry just the properties asked for here, and the loop below
    // reads all three.
    for (const char* o : {FC_FAMILY, FC_STYLE, FC_FILE}) fc.FcObjectSetAdd(objects, o);
    FcFontSet* set = fc.FcFontList(config, pattern, objects);
    if (set != nullptr) {
        // fontconfig matches a name against any of the names a font lists, so the first family and
        // the first style are compared again here. Fonts lacking one of the properties are passed
        // over, and the first font that fits ends the search.
        for (int i = 0; i < set->nfont && file.empty(); ++i) {
            FcChar8 *family = nullptr, *style = nullptr, *path = nullptr;
            if (fc.FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch ||
                fc.FcPatternGetString(set->fonts[i], FC_STYLE, 0, &style) != FcResultMatch ||
                fc.FcPatternGetString(set->fonts[i], FC_FILE, 0, &path) != FcResultMatch)
                continue;
            if (std::strcmp(reinterpret_cast<const char*>(family), spec.family) == 0 &&
                std::strcmp(reinterpret_cast<const char*>(style), spec.style) == 0)
                file = reinterpret_cast<const char*>(path);
        }
        // The path belongs to the set. It has been copied into file by now, so the set can go.
        fc.FcFontSetDestroy(set);
    }
    fc.FcObjectSetDestroy(objects);
    fc.FcPatternDestroy(pattern);
    return file;
}

// Opens the file twice, in FreeType for names, metrics and outlines and in HarfBuzz for shaping. A
// face counts as installed when both succeed; after a failure present stays false and FaceOf
// answers null for it.
void ReadFace(Registry* reg, Face* f) {
    if (FT_New_Face(reg->library, f->file.c_str(), 0, &f->ft) != 0) {
        f->ft = nullptr;
        return;
    }
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(f->file.c_str());
    if (blob == nullptr) {
        // Without a HarfBuzz face the text could not be shaped, so the FreeType face is given back
        // as well.
        FT_Done_Face(f->ft);
        f->ft = nullptr;
        return;
    }
    f->hb = hb_face_create(blob, 0);
    // The HarfBuzz face holds its own reference to the blob, so this one is released at once.
    hb_blob_destroy(blob);
    // Fonts made from this face are used by several threads, and from here on nothing can alter
    // it.
    hb_face_make_immutable(f->hb);
    FT_Face ft = f->ft;
    f->upem = ft->units_per_EM > 0 ? ft->units_per_EM : 2048;
    const FT_UInt count = FT_Get_Sfnt_Name_Count(ft);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName n;
        // A record that cannot be read is left out, so the index that GYUFindFontName reports
        // counts the records kept in names.
        if (FT_Get_Sfnt_Name(ft, i, &n) != 0) continue;
        // The bytes belong to the FreeType face and have no terminating zero, so they are copied
        // by their length.
        NameRecord r{n.platform_id, n.encoding_id, n.language_id, n.name_id,
                     std::string(reinterpret_cast<const char*>(n.string), n.string_len), {}};
        r.utf8 = RecordUTF8(r);
        f->names.push_back(std::move(r));
    }
    // The metrics are stored as fractions of the em and scaled by the callers. With 2048 units per
    // em, an ascender of 1536 becomes 0.75, which is 9 pixels at size 12.
    const float u = static_cast<float>(f->upem);
    GYFontMetrics& m = f->metrics;
    m.version = 1;
    m.ascent = ft->ascender / u;
    m.descent = ft->descender / u;
    // The descender is negative below the baseline, so this is the line height less the ascent and
    // the depth of the descent. It can come out negative, and MetricsOf raises it to 0.
    m.leading = (ft->height - ft->ascender + ft->descender) / u;
    m.maxAdvanceWidth = ft->max_advance_width / u;
    m.underlinePosition = ft->underline_position / u;
    m.underlineThickness = ft->underline_thickness / u;
    m.minLeftSideBearing = ft->bbox.xMin / u;
    m.minRightSideBearing = (ft->max_advance_width - ft->bbox.xMax) / u;
    // FreeType answers null for a table the font does not have. The fields taken from it then keep
    // the zeros that metrics started with.
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2))) {
        m.avgAdvanceWidth = os2->xAvgCharWidth / u;
        // The x-height and cap height exist in this table from version 2 on.
        if (os2->version >= 2) {
            m.xHeight = os2->sxHeight / u;
            m.capHeight = os2->sCapHeight / u;
        }
        // The weight class as a stem: a rough stand-in the callers only scale.
        m.stemWidth = os2->usWeightClass / 4000.0f;
    }
    // The angle is stored as 16.16 fixed point, hence the division by 65536.
    if (const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(ft, FT_SFNT_POST)))
        m.italicAngle = static_cast<float>(post->italicAngle) / 65536.0f;
    f->present = true;
}

// Made once, on first use, even when several threads arrive together. It stays allocated for the
// life of the process, so pointers from FaceOf remain valid. If FreeType or fontconfig does not
// start, the loop does not run and every face stays absent, so that lookups fail in the ordinary
// way.
Registry& Reg() {
    static Registry* reg = [] {
        auto* r = new Registry;
        FcConfig* config = Fc().FcInitLoadConfigAndFonts();
        if (FT_Init_FreeType(&r->library) != 0) r->library = nullptr;
        for (size_t i = 0; i < kFaceCount && r->library != nullptr && config != nullptr; ++i) {
            r->faces[i].file = FindFile(config, kFaces[i]);
            if (!r->faces[i].file.empty()) ReadFace(r, &r->faces[i]);
        }
        // Nothing in the registry points into the configuration: each path was copied into its
        // face.
        if (config != nullptr) Fc().FcConfigDestroy(config);
        return r;
    }();
    return *reg;
}

// The gate for font IDs coming from outside: 0, an ID past the table and a face that is not
// installed all give null. Code that indexes kFaces or faces by id - 1 relies on this check having
// been made first.
const Face* FaceOf(GYFontID id) {
    if (id < 1 || id > kFaceCount) return nullptr;
    const Face& f = Reg().faces[id - 1];
    return f.present ? &f : nullptr;
}

const FamilySpec* FamilyOf(FontFamilyID number) {
    for (const FamilySpec& f : kFamilies)
        if (f.number == number) return &f;
    return nullptr;
}

// The family's face for the bold and italic bits: exact, else the plain face (0 when not installed).
GYFontID FamilyFace(const FamilySpec& family, StyleField style, bool* exact) {
    // Underline, condense and extend have no faces of their own, so they are masked off before the
    // comparison.
    const StyleField want = style & (kVYFaceBold | kVYFaceItalic);
    for (int i = 0; i < family.faceCount; ++i) {
        const size_t index = family.firstFace + i;
        if (kFaces[index].style_bits == want && FaceOf(static_cast<GYFontID>(index + 1)) != nullptr) {
            *exact = true;
            return static_cast<GYFontID>(index + 1);
        }
    }
    *exact = false;
    // Bold italic does not fall back to bold when its own face is absent; it goes to the plain
    // face, and ResolveFace then synthesises both. Bold in the Japanese family likewise gives ID
    // 13, its single face.
    const GYFontID plain = family.firstFace + 1u;
    return FaceOf(plain) != nullptr ? plain : 0;
}

// Independent settings with no other data depending on them, so relaxed loads and stores are
// enough.
std::atomic<bool> gAntiAlias{true};
std::atomic<int16_t> gAntiAliasMinSize{0};
std::atomic<bool> gOutlinePreferred{false};

bool Matches(uint32_t want, uint32_t have, uint32_t any) {
    return want == any || want == have;
}

}  // namespace

// Turns a face and a requested style into what the drawing code needs. Bits the face already has
// are not synthesised again, and out is written only on success. The functions below index by
// font.id unchecked, so a ResolvedFont handed to them should come from here or from ResolveFont.
bool ResolveFace(GYFontID id, StyleField face, int32_t size, ResolvedFont* out) {
    if (FaceOf(id) == nullptr) return false;
    const StyleField has = kFaces[id - 1].style_bits;
    ResolvedFont r;
    r.id = id;
    // Zero or a negative size means the default of 12. The upper bound keeps the size in 1/64
    // pixel small: 32767 * 64 = 2097088.
    r.size = size > 0 ? std::min<int32_t>(size, 32767) : GetDefFontSize();
    r.synthBold = (face & kVYFaceBold) && !(has & kVYFaceBold);
    r.synthItalic = (face & kVYFaceItalic) && !(has & kVYFaceItalic);
    r.underline = (face & kVYFaceUnderline) != 0;
    // A synthesised bold face is widened by its emboldening, a pixel for every 24 of the size.
    if (r.synthBold) r.extraAdvance += (r.size * 64 + 12) / 24;
    // Advances are in 1/64 pixel, so 64 is one whole pixel per glyph. Condense and extend given
    // together cancel out.
    if (face & kVYFaceCondense) r.extraAdvance -= 64;
    if (face & kVYFaceExtend) r.extraAdvance += 64;
    *out = r;
    return true;
}

// Falls back to the application font when the family is unknown or its plain face is not
// installed, unlike GYUFONDtoFontID, which reports an error. It fails only when that fallback has
// no face either. The lookup of kVYApplFont can be dereferenced because the family table has a row
// for it.
bool ResolveFont(FontFamilyID family, StyleField face, int32_t size, ResolvedFont* out) {
    const FamilySpec* spec = FamilyOf(family);
    bool exact = false;
    GYFontID id = spec != nullptr ? FamilyFace(*spec, face, &exact) : 0;
    if (id == 0) id = FamilyFace(*FamilyOf(kVYApplFont), face, &exact);
    if (id == 0) return false;
    return ResolveFace(id, face, size, out);
}

namespace {

// A reference of the caller's to a HarfBuzz font, so that one the cache drops meanwhile stays alive.
struct FontRef {
    hb_font_t* font;
    // Takes over the reference it is given and does not add one.
    explicit FontRef(hb_font_t* f) : font(f) {}
    // A copy would release the same reference twice.
    FontRef(const FontRef&) = delete;
    FontRef& operator=(const FontRef&) = delete;
    ~FontRef() { hb_font_destroy(font); }
};

// The synthesised styles are not part of the key: they do not alter the HarfBuzz font, since the
// extra width is added to the advances after shaping. Plain text and synthesised bold of one face
// and size therefore share an entry.
FontRef HBFont(const ResolvedFont& font) {
    Registry& reg = Reg();
    // Makes HarfBuzz answer in 1/64 pixel: size 12 gives a scale of 768 for one em.
    const int32_t scale = font.size * 64;
    const FontKey key{font.id, scale};
    std::lock_guard<std::mutex> lock(reg.lock);
    if (auto it = reg.hbFonts.find(key); it != reg.hbFonts.end()) {
        reg.fontOrder.splice(reg.fontOrder.begin(), reg.fontOrder, it->second);
        // The caller's reference is taken while the lock is held. Afterwards another thread could
        // evict the entry and release the cache's reference.
        return FontRef(hb_font_reference(it->second->font));
    }
    hb_font_t* f = hb_font_create(reg.faces[font.id - 1].hb);
    hb_font_set_scale(f, scale, scale);
    hb_ot_font_set_funcs(f);
    // The font is used for shaping outside the lock, possibly by several threads at once, so it
    // must not change any more.
    hb_font_make_immutable(f);
    reg.fontOrder.push_front({key, f});
    reg.hbFonts.emplace(key, reg.fontOrder.begin());
    // The new entry is at the front and is not the one dropped. The map entry goes first because
    // its key is read from the list node that is about to be removed.
    while (reg.fontOrder.size() > kShapingFonts) {
        reg.hbFonts.erase(reg.fontOrder.back().key);
        hb_font_destroy(reg.fontOrder.back().font);
        reg.fontOrder.pop_back();
    }
    return FontRef(hb_font_reference(f));
}

// One buffer per thread, reused between calls, so shaping needs no lock on it and the thread's end
// releases it. The arrays ShapeInto hands out lie inside it and hold until the same thread shapes
// again.
hb_buffer_t* ThreadBuffer() {
    struct Holder {
        hb_buffer_t* buffer = hb_buffer_create();
        ~Holder() { hb_buffer_destroy(buffer); }
    };
    thread_local Holder holder;
    return holder.buffer;
}

// Shapes into the thread's buffer and answers its glyphs.
unsigned ShapeInto(const ResolvedFont& font, const uint16_t* text, size_t length, hb_glyph_info_t** info,
                   hb_glyph_position_t** pos, hb_direction_t direction = HB_DIRECTION_LTR) {
    hb_buffer_t* buffer = ThreadBuffer();
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, text, static_cast<int>(length), 0, static_cast<int>(length));
    // Fills in the script and language from the text. The direction is then set outright, so a run
    // guessed as right-to-left is still laid out in the direction the caller passed.
    hb_buffer_guess_segment_properties(buffer);
    hb_buffer_set_direction(buffer, direction);
    // Held until hb_shape has returned, so an eviction by another thread cannot free the font in
    // the middle of shaping.
    const FontRef f = HBFont(font);
    hb_shape(f.font, buffer, nullptr, 0);
    unsigned count = 0;
    *info = hb_buffer_get_glyph_infos(buffer, &count);
    *pos = hb_buffer_get_glyph_positions(buffer, &count);
    return count;
}

}  // namespace

// Answers the total advance in 1/64 pixel, and with glyphs null it only measures. Each glyph gets
// the pen position before its own advance, and its cluster is the index of the UTF-16 unit it came
// from.
int32_t Shape(const ResolvedFont& font, const uint16_t* text, size_t length, std::vector<ShapedGlyph>* glyphs) {
    if (glyphs != nullptr) glyphs->clear();
    if (length == 0) return 0;
    hb_glyph_info_t* info;
    hb_glyph_position_t* pos;
    const unsigned count = ShapeInto(font, text, length, &info, &pos);
    int32_t x = 0;
    if (glyphs != nullptr) glyphs->reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const int32_t advance = pos[i].x_advance + font.extraAdvance;
        if (glyphs != nullptr)
            glyphs->push_back({info[i].codepoint, info[i].cluster, x, pos[i].x_offset, pos[i].y_offset, advance});
        x += advance;
    }
    return x;
}

// The pen runs downwards here and its position takes the place of x in the result. Unlike in
// Shape, glyphs must not be null.
int32_t ShapeVertical(const ResolvedFont& font, const uint16_t* text, size_t length, std::vector<ShapedGlyph>* glyphs) {
    glyphs->clear();
    if (length == 0) return 0;
    hb_glyph_info_t* info;
    hb_glyph_position_t* pos;
    const unsigned count = ShapeInto(font, text, length, &info, &pos, HB_DIRECTION_TTB);
    int32_t y = 0;
    glyphs->reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        // HarfBuzz counts y upwards, so advances down the page are negative: -768 becomes 768. The
        // extra advance is added after the sign is turned.
        const int32_t advance = -pos[i].y_advance + font.extraAdvance;
        glyphs->push_back({info[i].codepoint, info[i].cluster, y, pos[i].x_offset, pos[i].y_offset, advance});
        y += advance;
    }
    return y;
}

bool FaceHasCharacter(GYFontID id, uint32_t codepoint) {
    ResolvedFont f;
    // The size has no bearing on whether a character is mapped; 12 merely names a font to ask.
    if (!ResolveFace(id, 0, 12, &f)) return false;
    hb_codepoint_t glyph = 0;
    const FontRef ref = HBFont(f);
    return hb_font_get_nominal_glyph(ref.font, codepoint, &glyph) != 0;
}

// Gives each UTF-16 unit the advance of the glyphs whose cluster starts there. If two units form
// one glyph 640 wide, the result is 640 and 0; several glyphs of one cluster add up on its first
// unit. The sum equals what Shape answers for the same text.
void UnitAdvances(const ResolvedFont& font, const uint16_t* text, size_t length, std::vector<int32_t>* advances) {
    advances->assign(length, 0);
    if (length == 0) return;
    hb_glyph_info_t* info;
    hb_glyph_position_t* pos;
    const unsigned count = ShapeInto(font, text, length, &info, &pos);
    for (unsigned i = 0; i < count; ++i)
        if (info[i].cluster < length) (*advances)[info[i].cluster] += pos[i].x_advance + font.extraAdvance;
}

// Needs a font whose face is installed, since the result of FaceOf is used unchecked.
LineMetrics MetricsOf(const ResolvedFont& font) {
    const Face* f = FaceOf(font.id);
    const GYFontMetrics& m = f->metrics;
    const double s = font.size;
    LineMetrics lm;
    // Rounded up so that no part of a glyph within the ascent is cut off. The small slack absorbs
    // floating-point error: 9.00001 stays 9 and does not become 10.
    lm.ascent = static_cast<int32_t>(std::ceil(m.ascent * s - 1e-4));
    lm.descent = static_cast<int32_t>(std::ceil(-m.descent * s - 1e-4));
    lm.leading = std::max<int32_t>(0, static_cast<int32_t>(std::lround(m.leading * s)));
    // The extra advance is rounded up to whole pixels: 32 adds (32 + 63) / 64 = 1. For condensed
    // text, -64 gives -1 / 64, which truncates to 0, so the maximum is not narrowed.
    lm.widMax = static_cast<int32_t>(std::ceil(m.maxAdvanceWidth * s - 1e-4)) + (font.extraAdvance + 63) / 64;
    return lm;
}

// The font gives the middle of the line as a negative distance from the baseline. The offset is
// positive downwards and marks the line's top. With position -0.1, thickness 0.05 and size 40, the
// thickness is 2 and the offset 4 - 2 / 2 = 3. Both are at least 1, so small text keeps a visible
// line that clears the baseline.
void UnderlineOf(const ResolvedFont& font, int32_t* offset, int32_t* thickness) {
    const GYFontMetrics& m = FaceOf(font.id)->metrics;
    *thickness = std::max<int32_t>(1, static_cast<int32_t>(std::lround(m.underlineThickness * font.size)));
    *offset = std::max<int32_t>(1, static_cast<int32_t>(std::lround(-m.underlinePosition * font.size)) -
                                       *thickness / 2);
}

bool AntiAliasAt(int32_t size) {
    return gAntiAlias.load(std::memory_order_relaxed) && size >= gAntiAliasMinSize.load(std::memory_order_relaxed);
}

std::shared_ptr<const GlyphImage> RenderGlyph(const ResolvedFont& font, uint32_t glyph) {
    Registry& reg = Reg();
    // Synthesised bold and italic change the pixels and so belong to the key. Underline and the
    // extra advance do not touch the image and are left out.
    const uint32_t synth = (font.synthBold ? 1u : 0u) | (font.synthItalic ? 2u : 0u);
    const auto key = std::make_tuple(font.id, font.size, glyph, synth);
    // Held through the rendering as well as the lookup: the face has a single current size and a
    // single glyph slot, which another thread would overwrite.
    std::lock_guard<std::mutex> lock(reg.lock);
    if (auto it = reg.glyphs.find(key); it != reg.glyphs.end()) {
        reg.glyphOrder.splice(reg.glyphOrder.begin(), reg.glyphOrder, it->second);
        return it->second->image;
    }
    // A glyph that fails to load or render keeps this empty image. It is cached like the others,
    // so the attempt is not repeated while the entry lasts.
    auto image = std::make_shared<GlyphImage>();
    FT_Face ft = reg.faces[font.id - 1].ft;
    // At 72 dots per inch a point is a pixel, so the size is in pixels, passed in 1/64. Hinting is
    // off, which keeps the outlines in line with the unhinted advances used in shaping, and
    // embedded bitmaps are refused because the styles below work on outlines.
    if (FT_Set_Char_Size(ft, 0, static_cast<FT_F26Dot6>(font.size) * 64, 72, 72) == 0 &&
        FT_Load_Glyph(ft, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Outline* outline = &ft->glyph->outline;
        // The same amount that ResolveFace adds to the advance, so the two must change together:
        // at size 12 it is (768 + 12) / 24 = 32, half a pixel. The 0 leaves the height as it was.
        if (font.synthBold) FT_Outline_EmboldenXY(outline, (font.size * 64 + 12) / 24, 0);
        if (font.synthItalic) {
            // Moves x by 0x3333 / 0x10000 of y: a point 10 pixels above the baseline goes 2 pixels
            // right, and points on the baseline stay.
            FT_Matrix shear{0x10000, 0x3333, 0, 0x10000};  // leans 0.2 to the right
            FT_Outline_Transform(outline, &shear);
        }
        if (FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bm = ft->glyph->bitmap;
            image->left = ft->glyph->bitmap_left;
            image->top = ft->glyph->bitmap_top;
            image->width = static_cast<int32_t>(bm.width);
            image->height = static_cast<int32_t>(bm.rows);
            image->coverage.resize(static_cast<size_t>(image->width) * image->height);
            // FreeType may pad its rows to a pitch wider than the image, so they are copied one by
            // one into rows of exactly width bytes. The bitmap belongs to the glyph slot and lasts
            // only until the next glyph is loaded.
            for (int32_t y = 0; y < image->height; ++y)
                std::memcpy(image->coverage.data() + static_cast<size_t>(y) * image->width,
                            bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch, image->width);
        }
    }
    const size_t bytes = image->coverage.size() + kGlyphEntryBytes;
    // Returned before the eviction below, which would otherwise empty the whole cache for an image
    // that cannot fit.
    if (bytes > kGlyphCacheBytes) return image;
    // Room is made before the image is added, so glyphBytes does not pass the bound even briefly.
    // Callers still holding an evicted image keep it through their shared pointer.
    while (!reg.glyphOrder.empty() && reg.glyphBytes + bytes > kGlyphCacheBytes) {
        reg.glyphBytes -= reg.glyphOrder.back().bytes;
        reg.glyphs.erase(reg.glyphOrder.back().key);
        reg.glyphOrder.pop_back();
    }
    reg.glyphOrder.push_front({key, image, bytes});
    reg.glyphs.emplace(key, reg.glyphOrder.begin());
    reg.glyphBytes += bytes;
    return image;
}

FontCacheUsage CacheUsage() {
    Registry& reg = Reg();
    // Taken so that the counts and the bytes describe the same moment.
    std::lock_guard<std::mutex> lock(reg.lock);
    return {reg.glyphOrder.size(), reg.glyphBytes, kGlyphCacheBytes, reg.fontOrder.size(), kShapingFonts};
}

// Unit k comes from the bytes starts[k] up to starts[k + 1]. A last entry equal to the length
// closes the final unit, so starts has one entry more than units, and empty or null text gives
// just the entry 0.
void DecodeBytes(const void* text, int32_t length, SInt16 script, DecodedText* out) {
    out->units.clear();
    out->starts.clear();
    if (text == nullptr || length <= 0) {
        out->starts.push_back(0);
        return;
    }
    const auto* p = static_cast<const uint8_t*>(text);
    bool ascii = true;
    // Text wholly in ASCII needs no converter: units and offsets are the bytes and their
    // positions.
    for (int32_t i = 0; i < length && ascii; ++i) ascii = p[i] < 0x80;
    if (ascii) {
        out->units.assign(p, p + length);
        out->starts.resize(length + 1);
        for (int32_t i = 0; i <= length; ++i) out->starts[i] = i;
        return;
    }
    UInt8 lead[256] = {};
    // Roman, and a script for which no parse table is filled in, is read one byte per character
    // through the Roman table below.
    const bool multi = script != kVYScriptRoman && FillParseTable(lead, script);
    if (!multi) {
        // One byte a character: Orvane Roman's 256 characters, converted once.
        static const std::array<uint16_t, 256> roman = [] {
            std::array<uint16_t, 256> units{};
            uint8_t all[256];
            for (int b = 0; b < 256; ++b) all[b] = static_cast<uint8_t>(b);
            Handle h = NewHandle(0);
            // The table is used only if all 256 characters came out as one unit each, 512 bytes in
            // total. Otherwise ASCII stands for itself and the rest become '?'.
            const bool ok = h != nullptr && VYTextConvertBufferToHandle(all, 256, kBKStringEncodingOrvaneRoman,
                                                                         kBKStringEncodingUTF16BE, h) == kErrNone &&
                            GetHandleSize(h) == 512;
            for (int b = 0; b < 256; ++b) {
                const auto* u = ok ? reinterpret_cast<const uint8_t*>(*h) + 2 * b : nullptr;
                units[b] = ok ? static_cast<uint16_t>(u[0] << 8 | u[1]) : (b < 0x80 ? b : '?');
            }
            DisposeHandle(h);
            return units;
        }();
        out->units.resize(length);
        out->starts.resize(length + 1);
        for (int32_t i = 0; i < length; ++i) {
            out->units[i] = roman[p[i]];
            out->starts[i] = i;
        }
        out->starts[length] = length;
        return;
    }
    // One character at a time through the converter, so that a malformed one stays one '?'.
    for (int32_t i = 0; i < length;) {
        // A lead byte takes the next byte with it, except as the last byte of the text, where it
        // stands alone. If 8A is a lead byte, the bytes 41 8A BF 42 give three units with starts
        // 0, 1, 3 and 4.
        const int32_t n = multi && lead[p[i]] && i + 1 < length ? 2 : 1;
        uint16_t unit = '?';
        if (p[i] < 0x80) {
            unit = p[i];
        } else {
            Handle h = NewHandle(0);
            if (h != nullptr &&
                VYTextConvertBufferToHandle(p + i, static_cast<ByteCount>(n),
                                            static_cast<TextEncoding>(script),
                                            kBKStringEncodingUTF16BE, h) == kErrNone &&
                GetHandleSize(h) >= 2) {
                const auto* u = reinterpret_cast<const uint8_t*>(*h);
                unit = static_cast<uint16_t>(u[0] << 8 | u[1]);
            }
            DisposeHandle(h);
        }
        out->units.push_back(unit);
        out->starts.push_back(i);
        i += n;
    }
    out->starts.push_back(length);
}

}  // namespace vistrel::text

using namespace vistrel::text;

VYStatus GYUFONDtoFontID(FontFamilyID family, StyleField style, GYFontID* id) {
    if (id == nullptr) return kErrParam;
    *id = kGYInvalidFontID;
    // The output already holds the invalid ID by now, so every failure below leaves it defined. A
    // style without its own face still succeeds with the plain face, and the caller is not told of
    // the difference.
    const FamilySpec* spec = FamilyOf(family);
    if (spec == nullptr) return kErrFontNotFound;
    bool exact = false;
    const GYFontID face = FamilyFace(*spec, style, &exact);
    if (face == 0) return kErrFontNotFound;
    *id = face;
    return kErrNone;
}

namespace {

// The family a face belongs to by name (DejaVu Sans is 21, not the system font that uses it).
FontFamilyID OwnFamily(GYFontID id) {
    // The first family that fits wins, so the trip through GYUFONDtoFontID and back need not
    // return the same number: the Korean family gives face 13, and face 13 gives the Japanese
    // family.
    for (const FamilySpec& f : kFamilies)
        if (f.number != kVYSystemFont && f.number != kVYApplFont && id - 1 >= f.firstFace &&
            id - 1 < static_cast<GYFontID>(f.firstFace + f.faceCount))
            return f.number;
    return kVYSystemFont;
}

}  // namespace

VYStatus GYUFontIDtoFOND(GYFontID id, FontFamilyID* family, StyleField* style) {
    if (FaceOf(id) == nullptr) return kErrFontInvalid;
    if (family != nullptr) *family = OwnFamily(id);
    if (style != nullptr) *style = kFaces[id - 1].style_bits;
    return kErrNone;
}

// The form of the answer depends on the platform asked for: with any platform it is UTF-8, with a
// particular one it is the bytes as the font stores them.
VYStatus GYUFindFontName(GYFontID id, FontNameCode code, FontPlatformCode platform, FontScriptCode script,
                         FontLanguageCode language, ByteCount maxNameLength, Ptr name,
                         ByteCount* actualNameLength, UInt32* fontNameIndex) {
    const Face* f = FaceOf(id);
    if (f == nullptr) return kErrFontInvalid;
    const std::string* found = nullptr;
    UInt32 index = 0;
    // With any platform, the Microsoft English record first: its name is the one shown.
    if (platform == kFontNoPlatformCode) {
        // With no language given, this pass wants 0x409. If it finds nothing, the next loop takes
        // the first fitting record in the font's order.
        for (size_t i = 0; i < f->names.size() && found == nullptr; ++i) {
            const NameRecord& r = f->names[i];
            if (r.code == code && r.platform == kFontMicrosoftPlatform && !r.utf8.empty() &&
                Matches(script, r.script, kFontNoScriptCode) &&
                (language == kFontNoLanguageCode ? r.language == 0x409 : r.language == language)) {
                found = &r.utf8;
                index = static_cast<UInt32>(i);
            }
        }
    }
    for (size_t i = 0; i < f->names.size() && found == nullptr; ++i) {
        const NameRecord& r = f->names[i];
        if (r.code != code || !Matches(platform, r.platform, kFontNoPlatformCode) ||
            !Matches(script, r.script, kFontNoScriptCode) || !Matches(language, r.language, kFontNoLanguageCode))
            continue;
        // A record without a UTF-8 form cannot be the answer when UTF-8 is what the caller gets.
        if (platform == kFontNoPlatformCode && r.utf8.empty()) continue;
        found = platform == kFontNoPlatformCode ? &r.utf8 : &r.bytes;
        index = static_cast<UInt32>(i);
    }
    if (found == nullptr) return kErrFontNotFound;
    // Copies at most maxNameLength bytes and adds no terminating zero. The length reported below
    // is the full one, so a caller can ask first with a null name and then again with a buffer of
    // that size.
    if (name != nullptr) std::memcpy(name, found->data(), std::min<size_t>(maxNameLength, found->size()));
    if (actualNameLength != nullptr) *actualNameLength = static_cast<ByteCount>(found->size());
    if (fontNameIndex != nullptr) *fontNameIndex = index;
    return kErrNone;
}

VYStatus GYUFindFontFromName(const void* name, ByteCount nameLength, FontNameCode code, FontPlatformCode platform,
                             FontScriptCode script, FontLanguageCode language, GYFontID* id) {
    if (id == nullptr || (name == nullptr && nameLength != 0)) return kErrParam;
    *id = kGYInvalidFontID;
    const std::string wanted(static_cast<const char*>(name), nameLength);
    if (wanted.empty()) return kErrFontNotFound;
    // Aliases are settled before the fonts are searched, with platform, script and language
    // ignored, and give the plain face of their family.
    if (code == kFontFamilyName || code == kFontFullName) {
        for (const Alias& a : kAliases) {
            if (wanted == a.name) {
                bool exact;
                const GYFontID face = FamilyFace(*FamilyOf(a.family), 0, &exact);
                if (face == 0) return kErrFontNotFound;
                *id = face;
                return kErrNone;
            }
        }
    }
    // The lowest ID wins when several faces carry the name, as the styles of one family may, and
    // the plain face comes first in each family.
    for (GYFontID face = 1; face <= kFaceCount; ++face) {
        const Face* f = FaceOf(face);
        if (f == nullptr) continue;
        for (const NameRecord& r : f->names) {
            // The name may be given in the record's own bytes or in UTF-8, so plain ASCII text
            // finds a record stored as UTF-16.
            if (r.code == code && Matches(platform, r.platform, kFontNoPlatformCode) &&
                Matches(script, r.script, kFontNoScriptCode) && Matches(language, r.language, kFontNoLanguageCode) &&
                (r.bytes == wanted || (!r.utf8.empty() && r.utf8 == wanted))) {
                *id = face;
                return kErrNone;
            }
        }
    }
    return kErrFontNotFound;
}

VYStatus GYFontGetHorizontalMetrics(GYFontID id, UInt32 options, GYFontMetrics* metrics) {
    (void)options;
    if (metrics == nullptr) return kErrParam;
    const Face* f = FaceOf(id);
    if (f == nullptr) return kErrFontInvalid;
    *metrics = f->metrics;
    return kErrNone;
}

void GetFNum(ConstStringPtr name, SInt16* familyID) {
    if (familyID == nullptr) return;
    *familyID = 0;
    if (name == nullptr) return;
    // The name is a Pascal string: its first byte is the length and no zero ends it. An unknown
    // name leaves the 0 set above.
    const std::string wanted(reinterpret_cast<const char*>(name + 1), name[0]);
    for (const FamilySpec& f : kFamilies) {
        if (wanted == f.name) {
            *familyID = f.number;
            return;
        }
    }
    for (const Alias& a : kAliases) {
        if (wanted == a.name) {
            *familyID = a.family;
            return;
        }
    }
}

void GetFontName(SInt16 familyID, StringPtr name) {
    if (name == nullptr) return;
    name[0] = 0;
    const FamilySpec* f = FamilyOf(familyID);
    if (f == nullptr) return;
    // The length has to fit in the one byte in front of the text. For an unknown family the name
    // stays empty.
    const size_t n = std::min<size_t>(255, std::strlen(f->name));
    name[0] = static_cast<unsigned char>(n);
    std::memcpy(name + 1, f->name, n);
}

SInt16 GetDefFontSize() {
    return 12;
}

SInt16 FontToScript(SInt16 familyID) {
    const FamilySpec* f = FamilyOf(familyID);
    return f != nullptr ? f->script : kVYScriptRoman;
}

Boolean IsAntiAliasedTextEnabled(SInt16* minFontSize) {
    if (minFontSize != nullptr) *minFontSize = gAntiAliasMinSize.load(std::memory_order_relaxed);
    return gAntiAlias.load(std::memory_order_relaxed) ? 1 : 0;
}

VYStatus SetAntiAliasedTextEnabled(Boolean enable, SInt16 minFontSize) {
    // A negative minimum becomes 0, which with smoothing on lets AntiAliasAt accept every size
    // from 0 up.
    gAntiAliasMinSize.store(std::max<SInt16>(0, minFontSize), std::memory_order_relaxed);
    gAntiAlias.store(enable != 0, std::memory_order_relaxed);
    return kErrNone;
}

void SetOutlinePreferred(Boolean preferred) {
    gOutlinePreferred.store(preferred != 0, std::memory_order_relaxed);
}

Boolean GetOutlinePreferred() {
    return gOutlinePreferred.load(std::memory_order_relaxed) ? 1 : 0;
}

std::vector<VYFontFaceInfo> VYListFontFaces() {
    std::vector<VYFontFaceInfo> out;
    for (GYFontID id = 1; id <= kFaceCount; ++id) {
        const Face* f = FaceOf(id);
        // Faces that are not installed are skipped, so the IDs in the list can have gaps.
        if (f == nullptr) continue;
        VYFontFaceInfo info;
        info.id = id;
        info.family = OwnFamily(id);
        info.familyName = kFaces[id - 1].family;
        info.styleName = kFaces[id - 1].style;
        info.file = f->file;
        for (FontNameCode code : {kFontFullName, kFontPostscriptName}) {
            // The first call, with no buffer, learns the length, and the second fills a string of
            // that size. A name the font lacks leaves its field empty.
            ByteCount n = 0;
            if (GYUFindFontName(id, code, kFontNoPlatformCode, kFontNoScriptCode, kFontNoLanguageCode, 0, nullptr, &n,
                                nullptr) != kErrNone)
                continue;
            std::string s(n, '\0');
            GYUFindFontName(id, code, kFontNoPlatformCode, kFontNoScriptCode, kFontNoLanguageCode, n, s.data(), &n,
                            nullptr);
            (code == kFontFullName ? info.fullName : info.postScriptName) = s;
        }
        out.push_back(std::move(info));
    }
    return out;
}
