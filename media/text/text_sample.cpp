// The text media sample format: ExtractTextData's parse of a sample and its modifier atoms under
// the current description, the decoding of its text, 3GPP style records, font tables and the
// conversion of 3GPP descriptions into text descriptions.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/text/fonts.h"
#include "host/text/port_text.h"
#include "host/text/script_manager.h"
#include "host/text/text_encodings.h"
#include "media/text/text_routines.h"

namespace textmedia {
namespace {

constexpr VYStatus kErrTextLength = -2034;  // the text length is negative or passes the sample
constexpr VYStatus kErrTextAtomShort = kErrBadSampleDescription;  // 'styl' or 'krok' shorter than its count
constexpr Size kElement = static_cast<Size>(kScrpSTElementSize);
constexpr Size kTx3gStyle = static_cast<Size>(kTx3gStyleRecordSize);

// A view into the sample's bytes, not a copy: data points just past the atom's 8-byte header,
// inside the sample handle. It holds good while ParseTextSample keeps that handle locked.
struct Atom {
    OSType type;
    const UInt8* data;
    Size size;  // payload bytes
};

// The inverse of ScriptOfLanguage for the four CJK scripts. Other scripts give 0, which
// ScriptOfLanguage maps to Roman, so the two tables must change together.
SInt16 LanguageOfScript(ScriptCode s) {
    switch (s) {
    case kVYScriptJapanese: return 11;
    case kVYScriptChineseTrad: return 19;
    case kVYScriptKorean: return 23;
    case kVYScriptChineseSimp: return 33;
    default: return 0;
    }
}

ScriptCode ScriptOfLanguage(SInt16 language) {
    switch (language) {
    case 11: return kVYScriptJapanese;
    case 19: return kVYScriptChineseTrad;
    case 23: return kVYScriptKorean;
    case 33: return kVYScriptChineseSimp;
    default: return kVYScriptRoman;
    }
}

// The last resort when a font name cannot be resolved. A language outside the four CJK codes gets
// the Roman script's application font.
SInt16 ApplicationFontOf(SInt16 language) {
    return static_cast<SInt16>(GetScriptVariable(ScriptOfLanguage(language), kVYScriptApplicationFont));
}

// Whether a counted name is the system font's.
bool IsSystemFontName(ConstStringPtr name) {
    // The length bytes are compared first, so memcmp runs over exactly name[0] bytes of two names
    // of equal length. The match is exact, case included.
    Str255 system{};
    GetFontName(kVYSystemFont, system);
    return system[0] == name[0] && std::memcmp(system + 1, name + 1, name[0]) == 0;
}

// A family is installed when it has a face (the registry keeps families whose files are found).
bool Installed(ConstStringPtr name) {
    if (name[0] == 0) return false;
    SInt16 family = 0;
    GetFNum(name, &family);
    // Family 0 is ambiguous: it is the system font's number and also what an unknown name leaves
    // in family. It therefore counts as installed just when the name is the system font's own.
    if (family == 0 && !IsSystemFontName(name)) return false;
    GYFontID id = 0;
    return GYUFONDtoFontID(family, 0, &id) == kErrNone;
}

// Counted strings carry their length in one byte, so longer input is cut to 255 bytes. With n of 0
// bytes is not read and may be null.
void PascalFrom(const UInt8* bytes, size_t n, Str255 out) {
    n = std::min<size_t>(n, 255);
    out[0] = static_cast<UInt8>(n);
    if (n) std::memcpy(out + 1, bytes, n);
}

// Folds a UTF-8 name for comparing generic names: ASCII case, and the accented Latin-1 letters to
// their base letters.
std::string FoldName(const std::string& s) {
    // One base letter for each of U+00C0 to U+00FF, the characters whose UTF-8 form is C3 and one
    // more byte. For example C3 A9 gives 0xC0 + 0x29 = 0xE9, index 41 of the table, which is 'e'.
    static const char kBase[] =
        "AAAAAAACEEEEIIII" "DNOOOOO*OUUUUYTs" "aaaaaaaceeeeiiii" "dnooooo/ouuuuyty";
    std::string out;
    for (size_t i = 0; i < s.size();) {
        unsigned c = static_cast<UInt8>(s[i]);
        // A C3 at the very end has no second byte to read, so it falls through and is copied as it
        // stands, like the bytes of other non-ASCII characters.
        if (c == 0xC3 && i + 1 < s.size()) {
            const unsigned cp = 0xC0 + (static_cast<UInt8>(s[i + 1]) & 0x3F);
            out += kBase[cp - 0xC0];
            i += 2;
            continue;
        }
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        ++i;
    }
    return out;
}

// The Roman fonts are family numbers used directly. The CJK ones are names, looked up when needed
// because their families may not be installed.
struct Generic {
    const char* name;
    FontFamilyID roman;
    const char* japanese;
    const char* chineseTrad;
    const char* korean;
    const char* chineseSimp;
};
constexpr Generic kGenericFonts[] = {
    {"serif", kVYSerifFont, "IPAMincho", "AR PL UMing TW", "UnBatang", "AR PL UMing CN"},
    {"sans-serif", kVYSansSerifFont, "IPAPGothic", "Noto Sans CJK TC", "UnDotum", "Noto Sans CJK SC"},
    {"monospace", kVYMonospaceFont, "IPAGothic", "Noto Sans CJK TC", "UnDotum", "Noto Sans CJK SC"},
};

// A generic name's font for the language, or -1 when the name is not generic.
SInt32 GenericFont(const std::string& utf8, SInt16 language) {
    const std::string folded = FoldName(utf8);
    for (const Generic& gen : kGenericFonts) {
        // The whole folded name must match, so "Sans-Serif" is generic while "sans-serif light" is
        // not.
        if (folded != gen.name) continue;
        const char* platform = nullptr;
        switch (language) {
        case 11: platform = gen.japanese; break;
        case 19: platform = gen.chineseTrad; break;
        case 23: platform = gen.korean; break;
        case 33: platform = gen.chineseSimp; break;
        // Languages without a CJK font of their own take the fixed Roman family, with no check
        // that it is installed.
        default: return gen.roman;
        }
        Str255 name{};
        PascalFrom(reinterpret_cast<const UInt8*>(platform), std::strlen(platform), name);
        if (Installed(name)) {
            SInt16 family = 0;
            GetFNum(name, &family);
            return family;
        }
        // Once the name is known to be generic the answer is a font, not -1, so the caller's walk
        // through a comma list ends here even when the preferred face is missing.
        return ApplicationFontOf(language);
    }
    return -1;
}

// A non-generic name (in the language's encoding, with its UTF-8 form for the font's name table):
// the installed family, 0 for the system font's name, else a face found by family or PostScript
// name. -1 when nothing has that name.
SInt32 NamedFont(ConstStringPtr name, const std::string& utf8) {
    SInt16 family = 0;
    GetFNum(name, &family);
    if (family != 0) return family;
    // GetFNum's 0 is told apart here: the system font's name resolves to the system font, while
    // another name goes on to the search by name table.
    if (IsSystemFontName(name)) return kVYSystemFont;
    // The family name is tried before the PostScript name. A face that is found but has no family
    // number does not end the search; the next kind of name gets its turn.
    for (FontNameCode code : {kFontFamilyName, kFontPostscriptName}) {
        GYFontID id = 0;
        if (GYUFindFontFromName(utf8.data(), static_cast<ByteCount>(utf8.size()), code, kFontNoPlatformCode,
                                kFontNoScriptCode, kFontNoLanguageCode, &id) == kErrNone) {
            FontFamilyID f = 0;
            StyleField style = 0;
            if (GYUFontIDtoFOND(id, &f, &style) == kErrNone) return f;
        }
    }
    return -1;
}

// Writes one style scrap element in big-endian order. Start takes 4 bytes, height, ascent, font,
// face and size 2 each, and the colour 6, which makes the 20 bytes of an element; the face's
// second byte is filler and is zeroed.
void StoreElement(UInt8* e, SInt32 start, SInt16 height, SInt16 ascent, SInt16 font, UInt8 face, SInt16 size,
                  const RGBColor& c) {
    StoreBE32(e + kScrpSTStart, static_cast<UInt32>(start));
    StoreBE16(e + kScrpSTHeight, static_cast<UInt16>(height));
    StoreBE16(e + kScrpSTAscent, static_cast<UInt16>(ascent));
    StoreBE16(e + kScrpSTFont, static_cast<UInt16>(font));
    e[kScrpSTFace] = face;
    e[kScrpSTFace + 1] = 0;
    StoreBE16(e + kScrpSTSize, static_cast<UInt16>(size));
    StoreBE16(e + kScrpSTColor, c.red);
    StoreBE16(e + kScrpSTColor + 2, c.green);
    StoreBE16(e + kScrpSTColor + 4, c.blue);
}

// Ascent and line height of a font, size and face, measured in the current port with its text
// settings put back.
void MeasureFont(SInt16 font, SInt16 size, UInt8 face, SInt16* ascent, SInt16* height) {
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    // TextFont, TextSize and TextFace change the current port, so its values are read first and
    // set again after measuring. Without that, converting a style would alter whatever the caller
    // draws next.
    const SInt16 oldFont = port ? GetPortTextFont(port) : 0, oldSize = port ? GetPortTextSize(port) : 0;
    const StyleField oldFace = port ? GetPortTextFace(port) : 0;
    TextFont(font);
    TextSize(size);
    TextFace(face);
    FontInfo info{};
    GetFontInfo(&info);
    *ascent = info.ascent;
    *height = static_cast<SInt16>(info.ascent + info.descent + info.leading);
    TextFont(oldFont);
    TextSize(oldSize);
    TextFace(oldFace);
}

// The 3GPP font table of a description: its entries' bytes, bounded by the table box and the
// description.
bool FontTable(Handle d, const UInt8** entries, Size* length, UInt16* count) {
    const Size total = GetHandleSize(d);
    // The description must reach the first entry before the type is read, since a short handle has
    // no bytes there.
    if (total < static_cast<Size>(kTx3gFontTableEntries) || LoadBE32(*d + kTx3gFontTableType) != FourCC("ftab"))
        return false;
    const Size box = LoadBE32(*d + kTx3gFontTableSize);
    // Room is what the handle holds from the box's size field on. The 10 bytes taken off are the
    // box's size, type and count. A box claiming 40 bytes with 30 left gives 20 bytes of entries,
    // and a box claiming 4 gives none. The entries pointer refers into the handle and goes stale
    // if the handle moves.
    const Size room = total - static_cast<Size>(kTx3gFontTableSize);
    *entries = reinterpret_cast<const UInt8*>(*d) + kTx3gFontTableEntries;
    *length = std::min(box >= 10 ? box : 10, room) - 10;
    *count = LoadBE16(*d + kTx3gFontTableCount);
    return true;
}

// The description's default style element and font name.
struct TextDefaults {
    // Stays all zero when the description is too short to hold a whole default style.
    UInt8 style[20] = {};
    // Stays an empty counted string when the description has no name or the name runs past its
    // end.
    Str255 fontName = {};
};

// Reads the defaults without failing: a null or short description yields zeros, which callers
// treat as font 0 and an empty name.
TextDefaults DefaultsOf(Handle d) {
    TextDefaults out;
    const Size n = d ? GetHandleSize(d) : 0;
    if (n >= static_cast<Size>(kTextDescDefaultStyle + kScrpSTElementSize))
        std::memcpy(out.style, *d + kTextDescDefaultStyle, kScrpSTElementSize);
    if (n > static_cast<Size>(kTextDescFontName)) {
        const Size len = static_cast<UInt8>((*d)[kTextDescFontName]);
        if (len <= n - static_cast<Size>(kTextDescFontName) - 1)
            PascalFrom(reinterpret_cast<const UInt8*>(*d) + kTextDescFontName + 1, static_cast<size_t>(len),
                       out.fontName);
    }
    // The default style covers the text from its first character, whatever start the description
    // stored.
    StoreBE32(out.style + kScrpSTStart, 0);
    return out;
}

}  // namespace

// ---- Fonts and styles of 3GPP ----

SInt16 LanguageOfCJKFontName(ConstStringPtr name) {
    struct Entry {
        const char* name;
        SInt16 language;
    };
    static constexpr Entry kNames[] = {
        {"IPAGothic", 11},       {"IPAMincho", 11},        {"IPAPGothic", 11},       {"IPAPMincho", 11},
        {"TakaoGothic", 11},     {"TakaoMincho", 11},      {"AR PL UMing TW", 19},   {"AR PL UKai TW", 19},
        {"Noto Sans CJK TC", 19}, {"AR PL UMing CN", 33},  {"AR PL UKai CN", 33},    {"Noto Sans CJK SC", 33},
        {"UnBatang", 23},        {"UnDotum", 23},          {"Noto Sans CJK KR", 23},
    };
    // An empty name would compare zero bytes and so match the first entry of the table.
    if (name[0] == 0) return 0;
    for (const Entry& e : kNames) {
        // Only the shorter of the two lengths is compared, so either name may be the beginning of
        // the other: "IPAGothic Bold" gives 11. A short name takes the first entry that fits, so
        // "Noto Sans CJK" gives 19 and the order of the table matters.
        const size_t n = std::min<size_t>(name[0], std::strlen(e.name));
        if (std::memcmp(name + 1, e.name, n) == 0) return e.language;
    }
    return 0;
}

// Finds the record's font ID in the description's font table, resolves the names listed there to a
// family, and measures that family for the height and ascent which a 3GPP record does not carry. A
// font that cannot be resolved is no error; it becomes the language's application font.
VYStatus ConvertTx3gStyleToScrpSTElement(Handle d, const UInt8* rec, UInt8* element, SInt16 language) {
    if (!d || !*d || !rec || !element) return kErrParam;
    const SInt8 state = HGetState(d);
    // Entries points into the handle while the code below allocates other handles, so the
    // description must not move until the state is put back.
    HLock(d);
    const UInt16 fontID = LoadBE16(rec + kTx3gStyleFont);
    SInt32 family = -1;
    const UInt8* entries = nullptr;
    Size length = 0;
    UInt16 count = 0;
    if (FontTable(d, &entries, &length, &count)) {
        Size pos = 0;
        // An entry is a 16-bit font ID, a length byte and the name, so at least 3 bytes must be
        // left. Both the count and the table's length bound the scan.
        for (UInt16 i = 0; i < count && length - pos >= 3; ++i) {
            const UInt16 id = LoadBE16(entries + pos);
            const Size nameLength = entries[pos + 2];
            if (nameLength > length - pos - 3) break;  // a name past the table ends the scan
            if (id != fontID) {
                pos += 3 + nameLength;
                continue;
            }
            const std::string utf8(reinterpret_cast<const char*>(entries + pos + 3), static_cast<size_t>(nameLength));
            // The registry is fixed, so a name list resolves the same way every time: each thread
            // keeps the answers of the lists it has seen (a track names a handful).
            thread_local std::unordered_map<std::string, SInt32> resolved;
            // The language is part of the key because the same list can resolve differently for
            // another language, as "serif" does for 11 and 19.
            const std::string key = std::to_string(language) + '\0' + utf8;
            if (auto it = resolved.find(key); it != resolved.end()) {
                family = it->second;
                break;
            }
            TextEncoding encoding = kBKStringEncodingOrvaneRoman;
            VYGetTextEncodingFromLangCode(language, &encoding);
            // Each name of the comma list in turn; the first that resolves wins.
            size_t at = 0;
            // Takes "Foo, serif" in turns: "Foo" is tried first; if it gives -1, at stands on the
            // comma, the separators are skipped and "serif" follows. The loop ends at the first
            // family of 0 or more.
            while (family < 0 && at < utf8.size()) {
                while (at < utf8.size() && std::strchr(", \t\r\n", utf8[at])) ++at;
                size_t stop = utf8.find(',', at);
                if (stop == std::string::npos) stop = utf8.size();
                std::string piece = utf8.substr(at, stop - at);
                while (!piece.empty() && std::strchr(" \t\r\n", piece.back())) piece.pop_back();
                at = stop;
                if (piece.empty()) continue;
                // Generic names are tested on the UTF-8 form, before any conversion, since the
                // table they are compared with is plain ASCII.
                family = GenericFont(piece, language);
                if (family >= 0) break;
                Str255 name{};
                OwnedHandle converted(NewHandle(0));
                // GetFNum takes names in the language's 8-bit encoding. If the conversion fails
                // the UTF-8 bytes serve as the name, which is the same thing for ASCII names.
                if (converted && VYTextConvertBufferToHandle(piece.data(), static_cast<ByteCount>(piece.size()),
                                                             kBKStringEncodingUTF8, encoding,
                                                             converted.get()) == kErrNone)
                    PascalFrom(reinterpret_cast<const UInt8*>(*converted.get()),
                               static_cast<size_t>(GetHandleSize(converted.get())), name);
                else
                    PascalFrom(reinterpret_cast<const UInt8*>(piece.data()), piece.size(), name);
                family = NamedFont(name, piece);
            }
            // Emptying the cache at 256 lists keeps it from growing without bound. Lists that
            // resolved to nothing are stored as -1 too, so they are not searched again.
            if (resolved.size() >= 256) resolved.clear();
            resolved.emplace(key, family);
            break;
        }
    }
    // Reached with -1 when there is no font table, the ID is not in it, or no name of its list
    // resolved.
    if (family < 0) family = ApplicationFontOf(language);
    const UInt8 face = rec[kTx3gStyleFace];
    const SInt16 size = rec[kTx3gStyleSize];
    // Multiplying by 0x101 spreads an 8-bit component over 16 bits: 0x80 becomes 0x8080 and 0xFF
    // becomes 0xFFFF, so full intensity stays full.
    const RGBColor colour{static_cast<UInt16>(rec[kTx3gStyleColor] * 0x101),
                          static_cast<UInt16>(rec[kTx3gStyleColor + 1] * 0x101),
                          static_cast<UInt16>(rec[kTx3gStyleColor + 2] * 0x101)};
    SInt16 ascent = 0, height = 0;
    MeasureFont(static_cast<SInt16>(family), size, face, &ascent, &height);
    StoreElement(element, LoadBE16(rec + kTx3gStyleStart), height, ascent, static_cast<SInt16>(family), face, size,
                 colour);
    HSetState(d, state);
    return kErrNone;
}

// Works in two passes: the entries are listed with their bounds checked, then rewritten into a
// separate buffer if the names carry a byte-order mark. A table of 8-bit names is left untouched
// and reported as success.
VYStatus ConformFontTable(Handle d) {
    if (!d || !*d) return kErrParam;
    const SInt8 state = HGetState(d);
    const UInt8* entries = nullptr;
    Size length = 0;
    UInt16 count = 0;
    if (!FontTable(d, &entries, &length, &count)) {
        HSetState(d, state);
        return -1;
    }
    struct Entry {
        UInt16 id;
        Size at;
        Size length;
    };
    std::vector<Entry> list;
    Size pos = 0;
    for (UInt16 i = 0; i < count && length - pos >= 3; ++i) {
        const Size n = entries[pos + 2];
        if (n > length - pos - 3) break;  // an entry that does not fit ends the table
        list.push_back({LoadBE16(entries + pos), pos + 3, n});
        pos += 3 + n;
    }
    auto bomOf = [&](const Entry& e) -> UInt16 { return LoadBE16(entries + e.at); };
    // The first name longer than 2 bytes decides for the table, since a shorter one cannot hold a
    // mark and a character. Without a mark there, nothing is rewritten.
    const Entry* first = nullptr;
    for (const Entry& e : list)
        if (e.length > 2) {
            first = &e;
            break;
        }
    if (!first || (bomOf(*first) != 0xFEFF && bomOf(*first) != 0xFFFE)) {
        HSetState(d, state);
        return kErrNone;
    }
    // The new table is gathered outside the handle because entries still points into it, and
    // resizing the handle would make that pointer stale.
    std::vector<UInt8> table;
    for (const Entry& e : list) {
        const UInt8* name = entries + e.at;
        table.push_back(static_cast<UInt8>(e.id >> 8));
        table.push_back(static_cast<UInt8>(e.id));
        const UInt16 bom = e.length > 2 ? LoadBE16(name) : 0;
        if (e.length > 2 && (bom == 0xFEFF || bom == 0xFFFE)) {
            // Leaves out the 2-byte mark and rounds a stray last byte up to a character: 8 bytes
            // give 3 characters, 9 bytes give 4.
            const Size chars = (e.length - 1) / 2;
            table.push_back(static_cast<UInt8>(chars));
            for (Size c = 0; c < chars; ++c) {
                // Code unit c + 1 after the mark; its low byte.
                const Size unit = 2 + 2 * c;
                // In big-endian order the low byte is the second of the unit, and an odd length
                // can leave it outside the name: with 9 bytes the fourth unit starts at 8 and byte
                // 9 does not exist, so 0 stands in.
                const UInt8 low = bom == 0xFEFF ? (unit + 1 < e.length ? name[unit + 1] : 0) : name[unit];
                table.push_back(low);
            }
        } else {
            table.push_back(static_cast<UInt8>(e.length));
            table.insert(table.end(), name, name + e.length);
        }
    }
    // The fixed part, the box's 10-byte header and the rewritten entries. The description ends
    // with its font table afterwards.
    const Size newSize = static_cast<Size>(kTx3gFixedSize) + 10 + static_cast<Size>(table.size());
    if (VYStatus err = VYSetHandleSize(d, newSize)) {
        HSetState(d, state);
        return err;
    }
    // The pointer is taken anew because resizing may have moved the block.
    UInt8* p = reinterpret_cast<UInt8*>(*d);
    StoreBE32(p + kTx3gFontTableSize, static_cast<UInt32>(table.size() + 10));
    StoreBE32(p + kTx3gFontTableType, FourCC("ftab"));
    // The number of entries actually kept, which is less than the stored count if the scan stopped
    // at an entry that did not fit.
    StoreBE16(p + kTx3gFontTableCount, static_cast<UInt16>(list.size()));
    if (!table.empty()) std::memcpy(p + kTx3gFontTableEntries, table.data(), table.size());
    // The description's first field is its own size and has to follow the handle's new size.
    StoreBE32(p, static_cast<UInt32>(newSize));
    HSetState(d, state);
    return kErrNone;
}

bool IsTimedTextDescription(Handle d) {
    return d && *d && VYIsTimedTextDescriptionBytes(reinterpret_cast<const UInt8*>(*d), static_cast<size_t>(GetHandleSize(d)));
}

VYStatus ConvertTx3gDescription(Handle tx3g, SInt16 language, Handle* textDescription) {
    if (!tx3g || !*tx3g || !textDescription) return kErrParam;
    *textDescription = nullptr;
    // Must come before the style conversion, which reads the names as 8-bit or UTF-8 text. A
    // description without a font table gives -1 here and is not converted.
    if (VYStatus err = ConformFontTable(tx3g)) return err;
    // The handle starts cleared, so fields not stored below read as 0. OwnedHandle frees it if the
    // style conversion fails.
    OwnedHandle out(NewHandleClear(static_cast<Size>(kTextDescInstanceSize)));
    if (!out) return MemErrorOr(kErrMemFull);
    UInt8 element[20] = {};
    if (VYStatus err = ConvertTx3gStyleToScrpSTElement(tx3g, reinterpret_cast<const UInt8*>(*tx3g) + kTx3gDefaultStyle,
                                                       element, language))
        return err;
    // Both pointers are taken after the conversion, which allocates memory and could have moved
    // either handle.
    UInt8* p = reinterpret_cast<UInt8*>(*out.get());
    const UInt8* s = reinterpret_cast<const UInt8*>(*tx3g);
    StoreBE32(p + kTextDescSize, static_cast<UInt32>(kTextDescInstanceSize));
    StoreBE32(p + kTextDescFormat, kTextDescriptionFormat);
    std::memcpy(p + kTextDescDataRefIndex, s + kTx3gDataRefIndex, 2);
    // Just the flags in the mask are carried over; other bits of the 3GPP description are dropped.
    StoreBE32(p + kTextDescDisplayFlags, LoadBE32(s + kTx3gDisplayFlags) & kTx3gKeptDisplayFlags);
    // The 3GPP field is a signed byte and the text description's is 32 bits wide, so the sign is
    // extended: 0xFF becomes -1, stored as 0xFFFFFFFF.
    StoreBE32(p + kTextDescJustification, static_cast<UInt32>(static_cast<SInt32>(static_cast<SInt8>(s[kTx3gHorizontalJust]))));
    for (int i = 0; i < 3; ++i) StoreBE16(p + kTextDescBackground + 2 * i, static_cast<UInt16>(s[kTx3gBackground + i] * 0x101));
    std::memcpy(p + kTextDescDefaultBox, s + kTx3gDefaultBox, 8);
    std::memcpy(p + kTextDescDefaultStyle, element, sizeof element);
    *textDescription = out.release();
    return kErrNone;
}

// ---- Text ----

void NormalizeLineEndings(UInt16* t, size_t count, SInt32 justification) {
    // Replacements are made one for one and the text keeps its length, because style runs,
    // highlights and links address it by character offset. Removing a character would shift them
    // all.
    UInt16 previous = 0;  // the previous character as it was before replacement
    for (size_t i = 0; i < count; ++i) {
        const UInt16 c = t[i];
        if (c == 0x0085 || c == 0x2028 || c == 0x2029) {
            t[i] = '\r';
        } else if (c == '\t') {
            t[i] = ' ';
        } else if (c == '\n') {
            // A lone LF becomes CR. For a CR LF pair one of the two turns into a space: "a\r\nb"
            // becomes "a \rb", or "a\r b" when right-justified, where the space then begins the
            // next line instead of ending the first.
            if (previous != '\r') {
                t[i] = '\r';
            } else if (justification == kTextJustRight) {
                t[i] = ' ';
            } else {
                t[i] = '\r';
                t[i - 1] = ' ';
            }
        }
        // Keeps c, not t[i]: an LF already turned into CR must not make a second LF look like the
        // end of a pair, so two LFs stay two line breaks.
        previous = c;
    }
}

namespace {

// The language by which a non-Unicode text is decoded.
SInt16 DecodingLanguage(G* g, const TextDefaults& defaults) {
    // The sources are asked in order: the media's language, the application script when the
    // default font is 0 or 1, the built-in name table when the font is not installed, and last the
    // encoding of the installed font. A failure in that last step gives 0.
    const SInt16 media = g->media ? GetMediaLanguage(g->media) : 0;
    if (media != 0) return media;
    const SInt16 font = LoadBES16(defaults.style + kScrpSTFont);
    if (font < 2) return LanguageOfScript(GetApplicationScript());
    if (!Installed(defaults.fontName)) return LanguageOfCJKFontName(defaults.fontName);
    TextEncoding encoding = 0;
    if (UpgradeScriptInfoToTextEncoding(kVYTextNone, kVYTextNone, kVYTextNone, defaults.fontName, &encoding) != kErrNone)
        return 0;
    ScriptCode script = 0;
    LangCode language = kVYTextNone;
    if (RevertTextEncodingToScriptInfo(encoding, &script, &language, nullptr) != kErrNone || language == kVYTextNone)
        return 0;
    return language;
}

// Decodes the text bytes into UTF-16 (host order) in *out.
VYStatus DecodeText(G* g, const UInt8* text, Size length, bool unicode, const TextDefaults& defaults,
                    SInt32 justification, Handle out) {
    TextEncoding from = kBKStringEncodingUnicode;
    if (unicode) {
        UInt32 form = 0;
        ByteCount offset = 0, textLength = 0;
        // Empty text has no format to identify, so it is taken as UTF-8 without asking.
        if (length > 0) {
            if (VYStatus err = VYIdentifyTextBufferFormat(text, static_cast<ByteCount>(length), &form, &offset, &textLength))
                return err;
        } else {
            form = kVYUnicodeUTF8Form;
        }
        // The byte-order mark is not text.
        from = VYUnicodeEncodingOfForm(form);
        text += offset;
        length = static_cast<Size>(textLength);
    } else {
        const SInt16 language = DecodingLanguage(g, defaults);
        from = kBKStringEncodingOrvaneRoman;
        VYGetTextEncodingFromLangCode(language, &from);
    }
    // The conversion gets a real address even for empty text, for which the caller's pointer may
    // be null.
    static const UInt8 kNothing = 0;
    if (VYStatus err = VYTextConvertBufferToHandle(length ? text : &kNothing, static_cast<ByteCount>(length), from,
                                                   kBKStringEncodingUnicode, out))
        return err;
    // The count is in UTF-16 units, 2 bytes each; a character outside the basic plane counts as
    // two.
    const Size units = GetHandleSize(out) / 2;
    NormalizeLineEndings(reinterpret_cast<UInt16*>(*out), static_cast<size_t>(units), justification);
    return kErrNone;
}

// A style scrap handle of `count` elements.
Handle NewScrap(const std::vector<UInt8>& elements) {
    // The elements are already big-endian, so just the count in front is stored here. The caller
    // owns the handle, or gets null when memory runs out.
    const Size count = static_cast<Size>(elements.size()) / kElement;
    Handle h = NewHandle(2 + static_cast<Size>(elements.size()));
    if (!h) return nullptr;
    StoreBE16(*h, static_cast<UInt16>(count));
    if (!elements.empty()) std::memcpy(*h + 2, elements.data(), elements.size());
    return h;
}

SInt32 Clamp(SInt32 v, SInt32 lo, SInt32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The wired-text container gets one hypertext item for a 3GPP link.
VYStatus AddHyperlink(G* g, TextSampleData* r, SInt32 start, SInt32 end, const std::string& url,
                      const std::string& alternate, bool unicode) {
    // The container is made with the sample's first link and belongs to the record; later links
    // add their items to the same one.
    if (!r->wiredText) {
        if (VYStatus err = VYNewAtomContainer(&r->wiredText)) return err;
    }
    VYAtomContainer c = r->wiredText;
    VYAtom wtxt = VYFindChildByID(c, kParentAtomIsContainer, kTextAtomWiredText, 1, nullptr);
    if (!wtxt) {
        if (VYStatus err = VYInsertChild(c, kParentAtomIsContainer, kTextAtomWiredText, 1, 0, 0, nullptr, &wtxt))
            return err;
    }
    // Count plus one puts the new item last, so links keep the order of their atoms: with two
    // items present the next gets index 3.
    const int16_t index = static_cast<int16_t>(VYCountChildrenOfType(c, wtxt, kWiredTextItem) + 1);
    VYAtom item = 0;
    if (VYStatus err = VYInsertChild(c, wtxt, kWiredTextItem, 0, index, 0, nullptr, &item)) return err;
    UInt8 be[4];
    StoreBE32(be, static_cast<UInt32>(start));
    if (VYStatus err = VYInsertChild(c, item, kWiredTextStart, 1, 0, 4, be, nullptr)) return err;
    StoreBE32(be, static_cast<UInt32>(end));
    if (VYStatus err = VYInsertChild(c, item, kWiredTextEnd, 1, 0, 4, be, nullptr)) return err;
    // A link without a URL keeps its range but gets no click event.
    if (url.empty()) return kErrNone;
    VYAtom event = 0, action = 0;
    if (VYStatus err = VYInsertChild(c, item, kWiredEvent, static_cast<VYAtomID>(kWiredEventClick), 0, 0, nullptr, &event))
        return err;
    if (VYStatus err = VYInsertChild(c, event, kWiredAction, 1, 0, 0, nullptr, &action)) return err;
    StoreBE32(be, kWiredActionGoToURL);
    if (VYStatus err = VYInsertChild(c, action, kWiredActionWhich, 1, 0, 4, be, nullptr)) return err;
    // The extra byte stores the string's terminating zero with the parameter.
    if (VYStatus err = VYInsertChild(c, action, kWiredActionParameter, 1, 0, static_cast<int32_t>(url.size() + 1),
                                     url.c_str(), nullptr))
        return err;
    if (alternate.empty()) return kErrNone;
    std::string text = alternate;
    if (unicode) {
        // The URL is stored as it came, but the status text goes into the 8-bit encoding of the
        // media's language when the sample is Unicode.
        TextEncoding to = kBKStringEncodingOrvaneRoman;
        VYGetTextEncodingFromLangCode(g->media ? GetMediaLanguage(g->media) : 0, &to);
        UInt32 form = 0;
        ByteCount offset = 0, n = 0;
        OwnedHandle converted(NewHandle(0));
        if (!converted) return MemErrorOr(kErrMemFull);
        if (VYStatus err = VYIdentifyTextBufferFormat(alternate.data(), static_cast<ByteCount>(alternate.size()), &form,
                                                      &offset, &n))
            return err;
        if (VYStatus err = VYTextConvertBufferToHandle(alternate.data(), static_cast<ByteCount>(alternate.size()),
                                                       VYUnicodeEncodingOfForm(form), to, converted.get()))
            return err;
        text.assign(*converted.get(), static_cast<size_t>(GetHandleSize(converted.get())));
    }
    VYAtom second = 0;
    if (VYStatus err = VYInsertChild(c, event, kWiredAction, 2, 0, 0, nullptr, &second)) return err;
    StoreBE32(be, kWiredActionStatusString);
    if (VYStatus err = VYInsertChild(c, second, kWiredActionWhich, 1, 0, 4, be, nullptr)) return err;
    if (VYStatus err = VYInsertChild(c, second, kWiredActionParameter, 1, 0, static_cast<int32_t>(text.size() + 1),
                                     text.c_str(), nullptr))
        return err;
    StoreBE32(be, 0);
    return VYInsertChild(c, second, kWiredActionParameter, 2, 0, 4, be, nullptr);
}

// An atom container from a payload, checked; kErrParam when it does not hold together.
VYStatus ContainerOf(const Atom& a, VYAtomContainer* out) {
    return VYNewAtomContainerFromBytes(a.data, static_cast<size_t>(a.size), out);
}

}  // namespace

// ---- Extraction ----

VYStatus ParseTextSample(G* g, TextSampleData* r, Handle sample, Size size, Boolean fresh, Rect* boxOut,
                         SInt32* delayOut, TextSampleContent* content) {
    if (!g || !r) return kErrParam;
    Handle d = g->textDescription;
    // With no description, or one too short to name its format, nothing is parsed: the call
    // succeeds and leaves the record and the outputs as they were. An unknown format below is
    // treated the same way.
    if (!d || GetHandleSize(d) < static_cast<Size>(kTextDescFormat + 4)) return kErrNone;
    const OSType format = LoadBE32(*d + kTextDescFormat);
    if (format != kTextDescriptionFormat && format != kPlainTextDescriptionFormat) return kErrNone;
    if (!sample || (!*sample && size > 0) || size < 0) return kErrParam;
    // For 3GPP media textDescription is expected to hold the converted description and this handle
    // the 3GPP one. The flag decides how most atoms below are laid out.
    const bool tx3g = g->timedTextDescription != nullptr;
    const Size descSize = GetHandleSize(d);
    const TextDefaults defaults = DefaultsOf(d);
    // The fixed fields; those a short description lacks read as 0.
    UInt8 fixed[kTextDescFixedSize] = {};
    std::memcpy(fixed, *d, static_cast<size_t>(std::min<Size>(descSize, sizeof fixed)));
    const UInt32 displayFlags = LoadBE32(fixed + kTextDescDisplayFlags);
    const SInt32 justification = LoadBES32(fixed + kTextDescJustification);
    Rect box = {LoadBES16(fixed + kTextDescDefaultBox), LoadBES16(fixed + kTextDescDefaultBox + 2),
                LoadBES16(fixed + kTextDescDefaultBox + 4), LoadBES16(fixed + kTextDescDefaultBox + 6)};
    // 3GPP text whose description gives no box (ffmpeg writes 0 0 0 0) takes the track's, as players
    // draw it; in a track of no size, whose box is the movie's, a band across its bottom fifth.
    if (tx3g && (box.bottom <= box.top || box.right <= box.left)) {
        box = g->trackBox;
        // In a box from 0 to 240, a fifth is 48, so the band runs from 192 to 240. The lower limit
        // of 1 keeps a very low box from giving an empty band.
        if (g->sizeless) box.top = static_cast<SInt16>(box.bottom - std::max(1, (box.bottom - box.top) / 5));
    }
    const SInt16 defaultSize = LoadBES16(defaults.style + kScrpSTSize);
    // A tenth of the default size, so 24 points give 2. Sizes up to 9 would divide to 0 and get 1
    // instead.
    const SInt16 shadowDefault = defaultSize > 9 ? static_cast<SInt16>(defaultSize / 10) : 1;

    if (fresh) {
        // The record is wiped below, but the sample it stands for does not change, so the number
        // is carried across. The handles must be released first, as the assignment overwrites the
        // last references to them.
        const SInt32 number = r->sampleNumber;
        ClearSampleData(r);
        const TextSampleData cleared{};
        *r = cleared;
        r->sampleNumber = number;
        r->backgroundColor = {LoadBE16(fixed + kTextDescBackground), LoadBE16(fixed + kTextDescBackground + 2),
                              LoadBE16(fixed + kTextDescBackground + 4)};
        r->displayFlags = displayFlags;
        r->justification = static_cast<SInt16>(justification);
        if (tx3g && GetHandleSize(g->timedTextDescription) > static_cast<Size>(kTx3gVerticalJust))
            r->verticalJustification = static_cast<SInt8>((*g->timedTextDescription)[kTx3gVerticalJust]);
        // -1 in both fields means no highlight.
        r->hiliteStart = r->hiliteEnd = -1;
        r->dropShadowOffset = {shadowDefault, shadowDefault};
        r->dropShadowTransparency = 127;
        // A direction is set just when the text scrolls in or out; the horizontal flag then
        // chooses between the two, so at most one of them is set.
        const bool scrolls = (displayFlags & (kTextScrollIn | kTextScrollOut)) != 0;
        r->verticalScroll = scrolls && !(displayFlags & kTextHorizScroll);
        r->horizontalScroll = scrolls && (displayFlags & kTextHorizScroll);
        r->reverseScroll = (displayFlags & kTextReverseScroll) != 0;
        r->continuousScroll = (displayFlags & kTextContinuousScroll) != 0;
        r->dontScale = (displayFlags & kTextDontAutoScale) != 0;
        // Every extraction drops a wired-text container still waiting for the next added sample.
        VYDisposeAtomContainer(g->hypertextData);
        g->hypertextData = nullptr;
    }
    // Whether the text can be selected follows whether the track takes the key focus.
    g->editState = static_cast<UInt16>((g->editState & ~1u) | (g->focusEnabled ? 1u : 0u));

    const UInt8* bytes = size ? reinterpret_cast<const UInt8*>(*sample) : nullptr;
    const SInt8 state = HGetState(sample);
    HLock(sample);
    // Text and atoms point into the sample, which must stay locked to the end. The destructor puts
    // the handle's state back on each of the many return paths below.
    struct Unlock {
        Handle h;
        SInt8 s;
        ~Unlock() { HSetState(h, s); }
    } unlock{sample, state};

    const UInt8* text = bytes;
    Size textLength = size;
    std::vector<Atom> atoms;
    // A plain text sample is text from its first byte to its last. The other format starts with a
    // 16-bit length, and modifier atoms follow the text.
    if (format == kTextDescriptionFormat) {
        if (size < 2) return kErrTextLength;
        const Size length = LoadBES16(bytes);
        if (length < 0 || length > size - 2) return kErrTextLength;
        text = bytes + 2;
        textLength = length;
        Size pos = 2 + length;
        // An atom's size includes its 8-byte header. In a sample of 30 bytes with 6 bytes of text
        // the atoms start at 8, and one of size 22 ends exactly at 30 with a payload of 14. A
        // malformed size ends the list quietly and the atoms before it still count.
        while (pos < size) {
            if (size - pos < 8) break;
            const Size atomSize = LoadBES32(bytes + pos);
            if (atomSize < 8 || atomSize > size - pos) break;
            atoms.push_back({LoadBE32(bytes + pos + 4), bytes + pos + 8, atomSize - 8});
            pos += atomSize;
        }
    }
    // The encoding first: it decides how this sample's text reads.
    for (const Atom& a : atoms)
        if (a.type == kTextAtomEncoding && a.size >= 4) g->textEncoding = LoadBE32(a.data);
    // 3GPP text is read as Unicode whatever encoding is stored.
    const bool unicode = g->textEncoding == kTextEncodingUnicode || tx3g;

    // A parse that is not fresh does not decode the text again, so it takes the count of the
    // earlier fresh one. The ranges below are clamped to this count.
    SInt32 characters = static_cast<SInt32>(r->characterCount);
    OwnedHandle decoded;
    if (fresh) {
        decoded.reset(NewHandle(0));
        if (!decoded) return MemErrorOr(kErrMemFull);
        if (VYStatus err = DecodeText(g, text, textLength, unicode, defaults, justification, decoded.get())) return err;
        characters = static_cast<SInt32>(GetHandleSize(decoded.get()) / 2);
        r->characterCount = static_cast<UInt32>(characters);
    }

    // Style runs: the description's default style unless the sample carries its own.
    std::vector<UInt8> styles(defaults.style, defaults.style + kScrpSTElementSize);
    bool styled = false;
    // The 3GPP style runs need the language of the media for their fonts.
    const SInt16 mediaLanguage = g->media ? GetMediaLanguage(g->media) : 0;
    Handle fontTable = nullptr;  // 'ftab' of a text sample, applied after 'styl'
    // Remembered here and applied after the walk, because the 'styl' atom whose font numbers it
    // explains may come later in the sample.
    const Atom* ftab = nullptr;
    SInt32 delay = 0;
    bool hasHiliteColor = false, hasKaraoke = false;
    std::vector<std::pair<SInt32, SInt32>> blinks;
    const Atom* alternateFonts = nullptr;
    (void)fontTable;

    for (const Atom& a : atoms) {
        switch (a.type) {
        case kTextAtomStyle: {
            // A damaged style or karaoke atom fails the whole parse, while most other atoms that
            // are too short are just ignored.
            if (a.size < 2) return kErrTextAtomShort;
            const Size count = LoadBES16(a.data);
            if (count < 0) return kErrTextAtomShort;
            if (!tx3g) {
                // Dividing the room avoids an overflow in count times 20: a payload of 42 bytes
                // holds (42 - 2) / 20 = 2 elements.
                if (count > (a.size - 2) / kElement) return kErrTextAtomShort;
                if (count > 0) styles.assign(a.data + 2, a.data + 2 + count * kElement);  // none: the default
            } else {
                if (count > (a.size - 2) / kTx3gStyle) return kErrTextAtomShort;
                // A 3GPP record has a start and an end, a scrap element just a start, so stretches
                // without a record need elements of their own. For 10 characters with records 2 to
                // 5 and 5 to 7, elements start at 0 (default), 2, 5 and 7 (default).
                styles.clear();
                SInt32 previousEnd = 0;
                // The text length of a 3GPP sample, in the units its records count.
                SInt32 limit = static_cast<SInt32>(textLength);
                // After a big-endian mark the text is UTF-16, two bytes to a unit, so the byte
                // length is halved.
                if (textLength >= 2 && LoadBE16(text) == 0xFEFF) limit = static_cast<SInt32>(textLength / 2);
                UInt8 element[20];
                auto gap = [&](SInt32 start) {
                    std::memcpy(element, defaults.style, sizeof element);
                    StoreBE32(element + kScrpSTStart, static_cast<UInt32>(start));
                    styles.insert(styles.end(), element, element + sizeof element);
                };
                for (Size i = 0; i < count; ++i) {
                    const UInt8* rec = a.data + 2 + i * kTx3gStyle;
                    const SInt32 start = LoadBE16(rec + kTx3gStyleStart);
                    if (start != previousEnd) gap(previousEnd);
                    if (VYStatus err = ConvertTx3gStyleToScrpSTElement(g->timedTextDescription, rec, element, mediaLanguage))
                        return err;
                    styles.insert(styles.end(), element, element + sizeof element);
                    previousEnd = LoadBE16(rec + kTx3gStyleEnd);
                }
                if (count > 0 && previousEnd < limit) gap(previousEnd);
                // A count of 0 adds no elements, and the later steps need at least one.
                if (styles.empty()) styles.assign(defaults.style, defaults.style + kScrpSTElementSize);
            }
            styled = true;
            break;
        }
        case kTextAtomFontTable:
            if (!tx3g) ftab = &a;
            break;
        case kTextAtomHilite: {
            SInt32 start = 0, end = 0;
            if (tx3g) {
                // 3GPP stores two 16-bit offsets. The classic atom has two 32-bit fields, of which
                // the low halves are used.
                if (a.size < 4) break;
                start = LoadBES16(a.data);
                end = LoadBES16(a.data + 2);
            } else {
                if (a.size < 8) break;
                start = static_cast<SInt16>(LoadBE32(a.data) & 0xFFFF);
                end = static_cast<SInt16>(LoadBE32(a.data + 4) & 0xFFFF);
            }
            start = Clamp(start, 0, characters);
            end = Clamp(end, 0, characters);
            // Tested after clamping: in a text of 10 characters 3 to 50 becomes 3 to 10, while 12
            // to 15 collapses to 10 to 10 and means no highlight.
            if (start < end) {
                r->hiliteStart = start;
                r->hiliteEnd = end;
            } else {
                r->hiliteStart = r->hiliteEnd = -1;
            }
            break;
        }
        case kTextAtomHiliteColor:
            if (tx3g) {
                if (a.size < 4) break;
                // The 3GPP colour has a fourth byte, which is required to be there but not used.
                r->hiliteColor = {static_cast<UInt16>(a.data[0] * 0x101), static_cast<UInt16>(a.data[1] * 0x101),
                                  static_cast<UInt16>(a.data[2] * 0x101)};
            } else {
                if (a.size < 6) break;
                r->hiliteColor = {LoadBE16(a.data), LoadBE16(a.data + 2), LoadBE16(a.data + 4)};
            }
            r->hasHiliteColor = 1;
            // The record's flag serves later drawing; this local one tells the karaoke test after
            // the walk that the colour came with this very sample.
            hasHiliteColor = true;
            break;
        case kTextAtomScrollDelay:
            if (a.size >= 4) delay = LoadBES32(a.data);
            break;
        case kTextAtomDropShadowOffset:
            if (a.size >= 4) {
                SInt16 v = LoadBES16(a.data), h = LoadBES16(a.data + 2);
                // One offset out of range discards the pair, so both directions fall back to the
                // default together.
                if (v > 256 || v < -256 || h > 256 || h < -256) v = h = shadowDefault;
                r->dropShadowOffset = {v, h};
            }
            break;
        case kTextAtomDropShadowTransparency:
            if (a.size >= 2) r->dropShadowTransparency = std::min<SInt16>(LoadBES16(a.data), 256);
            break;
        case kTextAtomTextBox:
            if (a.size >= 8)
                box = {LoadBES16(a.data), LoadBES16(a.data + 2), LoadBES16(a.data + 4), LoadBES16(a.data + 6)};
            break;
        case kTextAtomKaraoke: {
            // A 3GPP list begins with a 32-bit start time and a 16-bit count, a classic one with a
            // 32-bit count. The 8-byte entries are the same.
            const Size header = tx3g ? 6 : 4;
            if (a.size < header) return kErrTextAtomShort;
            const SInt32 count = tx3g ? LoadBE16(a.data + 4) : LoadBES32(a.data);
            if (count <= 0) break;
            if (count > (a.size - header) / 8) return kErrTextAtomShort;
            // Both layouts are kept in one form, a 32-bit count and then the entries, big-endian:
            // 3 entries take 4 + 3 * 8 = 28 bytes.
            Handle k = NewHandle(4 + static_cast<Size>(count) * 8);
            if (!k) return MemErrorOr(kErrMemFull);
            StoreBE32(*k, static_cast<UInt32>(count));
            for (SInt32 i = 0; i < count; ++i) {
                const UInt8* e = a.data + header + i * 8;
                UInt8* o = reinterpret_cast<UInt8*>(*k) + 4 + i * 8;
                std::memcpy(o, e, 4);
                // The first 4 bytes of an entry are copied as they are; the two character offsets
                // are clamped so that they stay inside the text.
                StoreBE16(o + 4, static_cast<UInt16>(Clamp(LoadBE16(e + 4), 0, characters)));
                StoreBE16(o + 6, static_cast<UInt16>(Clamp(LoadBE16(e + 6), 0, characters)));
            }
            DisposeHandle(g->karaokeData);
            g->karaokeData = k;
            if (tx3g) g->karaokeStart = LoadBES32(a.data);
            hasKaraoke = true;
            break;
        }
        case kTextAtomWiredText:
        case kTextAtomHypertext: {
            VYAtomContainer c = nullptr;
            // Not an error for the sample: the walk over the atoms ends here, and what was read
            // before it is kept and used.
            if (ContainerOf(a, &c) != kErrNone) goto walkEnd;  // a container that does not hold together
            VYDisposeAtomContainer(r->wiredText);
            r->wiredText = c;
            break;
        }
        case kTextAtomHyperlink: {
            if (a.size < 5) goto walkEnd;
            const SInt32 start = Clamp(LoadBE16(a.data), 0, characters);
            const SInt32 end = Clamp(LoadBE16(a.data + 2), 0, characters);
            const Size urlLength = a.data[4];
            // The URL must leave room for the length byte of the alternate text. With a payload of
            // 20 and a URL of 10, that byte is at 15 and the alternate text may have 20 - 6 - 10 =
            // 4 bytes.
            if (urlLength > a.size - 5 - 1) goto walkEnd;
            const std::string url(reinterpret_cast<const char*>(a.data + 5), static_cast<size_t>(urlLength));
            const Size altLength = a.data[5 + urlLength];
            if (altLength > a.size - 6 - urlLength) goto walkEnd;
            const std::string alt(reinterpret_cast<const char*>(a.data + 6 + urlLength), static_cast<size_t>(altLength));
            // A 'wtxt' or 'htxt' of the same sample replaces what the links build.
            bool replaced = false;
            for (const Atom& b : atoms) replaced = replaced || b.type == kTextAtomWiredText || b.type == kTextAtomHypertext;
            if (!replaced)
                if (VYStatus err = AddHyperlink(g, r, start, end, url, alt, unicode)) return err;
            break;
        }
        case kTextAtomImage: {
            const UInt8* p = a.data;
            Size left = a.size;
            Handle description = nullptr;
            // The payload holds an optional image description atom, then the data atom. The
            // description stays in a local handle until the data is checked, so the failing paths
            // have to dispose of it.
            if (left >= 8 && LoadBE32(p + 4) == kTextAtomImageDescription) {
                const Size n = LoadBES32(p);
                if (n < 8 || n > left) goto walkEnd;
                const UInt8* idsc = p + 8;
                // An image description begins with its own size. That many bytes are copied, and
                // padding after it in the atom is left out.
                const Size own = n - 8 >= 4 ? LoadBES32(idsc) : 0;
                if (own < 4 || own > n - 8) goto walkEnd;  // the description's size must fit its atom
                if (PtrToHand(idsc, &description, own) != kErrNone) return MemErrorOr(kErrMemFull);
                p += n;
                left -= n;
            }
            if (left >= 8 && LoadBE32(p + 4) == kTextAtomImageData) {
                const Size n = LoadBES32(p);
                if (n < 8 || n > left) {
                    DisposeHandle(description);
                    goto walkEnd;
                }
                Handle data = nullptr;
                if (PtrToHand(p + 8, &data, n - 8) != kErrNone) {
                    DisposeHandle(description);
                    return MemErrorOr(kErrMemFull);
                }
                DisposeHandle(r->imageData);
                r->imageData = data;
            }
            if (description) {
                DisposeHandle(r->imageDescription);
                r->imageDescription = description;
            }
            break;
        }
        case kTextAtomMetrics: {
            // The smallest useful payload: 12 bytes of its own fields and the 10-byte head (size,
            // type, count) of the line atom. A damaged metrics atom is skipped and the walk goes
            // on.
            if (a.size < 12 + 10) break;
            r->metricsBackground = {LoadBE16(a.data), LoadBE16(a.data + 2), LoadBE16(a.data + 4)};
            r->metricsOrientation = LoadBES16(a.data + 10);
            const UInt8* l = a.data + 12;
            const Size left = a.size - 12;
            const Size lsize = LoadBES32(l);
            if (LoadBE32(l + 4) != kTextAtomLineData || lsize < 10 || lsize > left) break;
            const Size lines = LoadBE16(l + 8);
            if (lines > (lsize - 10) / 8) break;
            const UInt8* c = l + lsize;
            const Size cleft = left - lsize;
            if (cleft < 10) break;
            const Size csize = LoadBES32(c);
            if (LoadBE32(c + 4) != kTextAtomCharacterData || csize < 10 || csize > cleft) break;
            const Size entries = LoadBE16(c + 8);
            if (entries > (csize - 10) / 2) break;
            Handle lh = nullptr, ch = nullptr;
            // The copy starts at the 16-bit count, hence the 2 bytes before the lines: 3 lines
            // make 26 bytes. Both handles are made before either old one is released, so the
            // record does not end up with a mixed pair.
            if (PtrToHand(l + 8, &lh, 2 + lines * 8) != kErrNone) return MemErrorOr(kErrMemFull);
            if (PtrToHand(c + 8, &ch, 2 + entries * 2) != kErrNone) {
                DisposeHandle(lh);
                return MemErrorOr(kErrMemFull);
            }
            DisposeHandle(r->lineMetrics);
            DisposeHandle(r->characterPositions);
            r->lineMetrics = lh;
            r->characterPositions = ch;
            // The length in bytes as stored in the sample, not in decoded characters.
            r->metricsTextLength = static_cast<SInt16>(textLength);
            break;
        }
        case kTextAtomAlternateFonts:
            alternateFonts = &a;
            break;
        case kTextAtomEvents:
        case kTextAtomFrameActions: {
            VYAtomContainer c = nullptr;
            if (ContainerOf(a, &c) != kErrNone) goto walkEnd;
            // Actions belong to the instance, not to the record; the reference picks the field,
            // and the container it held before is released.
            VYAtomContainer& slot = a.type == kTextAtomEvents ? g->trackActions : g->frameActions;
            VYDisposeAtomContainer(slot);
            slot = c;
            break;
        }
        case kTextAtomTextWrap:
            if (tx3g && a.size >= 1) r->wraps = a.data[0] == 1;
            break;
        case kTextAtomBlink:
            // The ranges are just gathered here. Their colours come from the style runs, which are
            // final after the walk.
            if (tx3g && a.size >= 4 && r->sampleNumber != g->hiliteSampleNumber) {
                const SInt32 start = Clamp(LoadBE16(a.data), 0, characters);
                const SInt32 end = Clamp(LoadBE16(a.data + 2), 0, characters);
                if (start < end) blinks.emplace_back(start, end);
            }
            break;
        default:
            break;
        }
        // Normal cases go on to the next atom and skip the label. A break inside the switch would
        // leave the switch alone, so the cases that must end the whole walk jump to walkEnd.
        continue;
    walkEnd:
        break;
    }

    // Alternate fonts stand in for a description font that is not installed.
    if (alternateFonts && !Installed(defaults.fontName)) {
        // The atom is a row of counted names in order of preference, and the first one available
        // is taken.
        Size pos = 0;
        while (pos < alternateFonts->size) {
            const Size n = alternateFonts->data[pos];
            if (n > alternateFonts->size - pos - 1) break;  // a name past the atom ends the list
            Str255 name{};
            PascalFrom(alternateFonts->data + pos + 1, static_cast<size_t>(n), name);
            pos += 1 + n;
            if (Installed(name) || IsSystemFontName(name)) {
                SInt16 family = 0;
                GetFNum(name, &family);
                // Just the default style is changed. Styles the sample brought itself keep their
                // own font numbers.
                if (!styled) StoreBE16(styles.data() + kScrpSTFont, static_cast<UInt16>(family));
                break;
            }
        }
    }

    // The font table names the fonts of a text sample's styles.
    if (ftab && !tx3g) {
        const SInt16 language = DecodingLanguage(g, defaults);
        for (size_t e = 0; e + kScrpSTElementSize <= styles.size(); e += kScrpSTElementSize) {
            UInt8* element = styles.data() + e;
            const SInt16 font = LoadBES16(element + kScrpSTFont);
            // Family numbers 0 and 1 are not names from the table and stay as they are. So does a
            // number the table does not list.
            if (font <= 1) continue;
            Size pos = 0;
            while (ftab->size - pos >= 3) {
                const SInt16 number = LoadBES16(ftab->data + pos);
                const Size n = ftab->data[pos + 2];
                if (n == 0 || n > ftab->size - pos - 3) break;  // an empty name, or one past the atom
                if (number == font) {
                    Str255 name{};
                    PascalFrom(ftab->data + pos + 3, static_cast<size_t>(n), name);
                    SInt16 family = 0;
                    if (Installed(name) || IsSystemFontName(name))
                        GetFNum(name, &family);
                    else
                        family = ApplicationFontOf(language);
                    StoreBE16(element + kScrpSTFont, static_cast<UInt16>(family));
                    break;
                }
                pos += 3 + n;
            }
        }
    }

    // Every style start lies inside the text, in order.
    {
        // A start may not lie before its predecessor or past the end: in a text of 20 characters
        // the starts 0, 8, 5 and 40 become 0, 8, 8 and 20. The blink split below relies on this
        // order.
        SInt32 previous = 0;
        for (size_t e = 0; e + kScrpSTElementSize <= styles.size(); e += kScrpSTElementSize) {
            UInt8* element = styles.data() + e;
            SInt32 start = Clamp(LoadBES32(element + kScrpSTStart), previous, characters);
            if (e == 0) start = Clamp(LoadBES32(element + kScrpSTStart), 0, characters);
            StoreBE32(element + kScrpSTStart, static_cast<UInt32>(start));
            previous = start;
        }
    }

    // Blink ranges, split at the style runs, each piece with its run's colour.
    if (!blinks.empty()) {
        const size_t runs = styles.size() / kScrpSTElementSize;
        for (const auto& [start, end] : blinks) {
            for (size_t i = 0; i < runs; ++i) {
                const UInt8* element = styles.data() + i * kScrpSTElementSize;
                const SInt32 runStart = LoadBES32(element + kScrpSTStart);
                // An element has no end of its own; it reaches to the next start, and the last one
                // to the end of the text. A blink from 2 to 9 over runs starting at 0 and 5 gives
                // the pieces 2 to 5 and 5 to 9.
                const SInt32 runEnd = i + 1 < runs ? LoadBES32(element + kScrpSTElementSize + kScrpSTStart) : characters;
                const SInt32 from = std::max(start, runStart), to = std::min(end, runEnd);
                if (from >= to) continue;
                UInt8 entry[10];
                StoreBE16(entry, static_cast<UInt16>(from));
                StoreBE16(entry + 2, static_cast<UInt16>(to));
                std::memcpy(entry + 4, element + kScrpSTColor, 6);
                if (!g->blinkList) {
                    g->blinkList = NewHandle(0);
                    if (!g->blinkList) return MemErrorOr(kErrMemFull);
                }
                // Pieces are appended to whatever the list already holds; this function does not
                // empty it.
                if (VYStatus err = PtrAndHand(entry, g->blinkList, sizeof entry)) return err;
            }
        }
    }

    if (tx3g && hasKaraoke && hasHiliteColor) g->karaokeTextColorHilite = true;

    // The image: the sample's own description, else the sample description's 'idsc' extension.
    if (fresh && r->imageData && !r->imageDescription && descSize > static_cast<Size>(kTextDescFixedSize) &&
        !tx3g) {
        // Extensions follow the fixed part and the characters of the font name, whose length
        // varies. They are walked like atoms, and the first image description ends the search.
        const Size nameLength = static_cast<UInt8>((*d)[kTextDescFontName]);
        Size pos = static_cast<Size>(kTextDescFixedSize) + nameLength;
        while (descSize - pos >= 8) {
            const Size n = LoadBES32(*d + pos);
            if (n < 8 || n > descSize - pos) break;
            if (LoadBE32(*d + pos + 4) == kTextAtomImageDescription) {
                const Size own = n - 8 >= 4 ? LoadBES32(*d + pos + 8) : 0;
                if (own >= 4 && own <= n - 8 && PtrToHand(*d + pos + 8, &r->imageDescription, own) != kErrNone)
                    return MemErrorOr(kErrMemFull);
                break;
            }
            pos += n;
        }
    }
    // An image needs both its description and its data, from whichever source the description
    // came.
    r->drawsImage = r->imageDescription && r->imageData && !(displayFlags & kTextImageNotOpaque);

    if (fresh) {
        // The record keeps the box's size with its corner at 0, 0 and its position in boxMatrix. A
        // box from top 192 to 240 and left 0 to 320 becomes 0, 0, 48, 320 with a vertical
        // translation of 192.0.
        r->textBoxRect = {0, 0, static_cast<SInt16>(box.bottom - box.top), static_cast<SInt16>(box.right - box.left)};
        r->textBox[0] = r->textBox[1] = 0;
        // The shift to 16.16 is done on an unsigned value, so that a negative difference is not
        // shifted as a signed number.
        r->textBox[2] = static_cast<Fixed>(static_cast<UInt32>(box.right - box.left) << 16);
        r->textBox[3] = static_cast<Fixed>(static_cast<UInt32>(box.bottom - box.top) << 16);
        SetIdentityMatrix(&r->boxMatrix);
        r->boxMatrix.matrix[2][0] = static_cast<Fixed>(static_cast<UInt32>(box.left) << 16);
        r->boxMatrix.matrix[2][1] = static_cast<Fixed>(static_cast<UInt32>(box.top) << 16);
        std::memcpy(r->drawBox, r->textBox, sizeof r->drawBox);
        std::memcpy(r->baseDrawBox, r->textBox, sizeof r->baseDrawBox);
    }
    // A fresh parse reports the box moved to 0, 0; another parse reports it where it lies in the
    // track.
    if (boxOut) *boxOut = fresh ? r->textBoxRect : box;
    if (delayOut) *delayOut = delay;
    if (content && fresh) {
        // The scrap is made before content is touched, so running out of memory leaves what it
        // held. The decoded text then passes from its owner to content, which frees it.
        Handle scrap = NewScrap(styles);
        if (!scrap) return MemErrorOr(kErrMemFull);
        DisposeHandle(content->styles);
        content->styles = scrap;
        DisposeHandle(content->text);
        content->text = decoded.release();
        content->styled = styled;
    }
    return kErrNone;
}

}  // namespace textmedia
