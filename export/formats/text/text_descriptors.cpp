// Text samples read with bounds, the descriptor forms and the styled text writers of the text
// exporter. Sample and description layouts are big-endian and read byte by byte.
#include "export/formats/text/text_descriptors.h"

#include <algorithm>
#include <cstring>

#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/unicode.h"
#include "host/text/fonts.h"
#include "host/text/text_encodings.h"

namespace spit_text {

// The keyword and value texts of the list; 43 and 44 have no use.
constinit const char* const kDescriptorStrings[kDescriptorStringCount] = {
    "vistrel-text", "typeface", "regular", "strong", "slanted", "underlined", "outlined", "shadowed",
    "narrow", "wide", "flush-left", "flush-right", "centred", "natural", "point-size", "ink", "paper",
    "box-height", "box-width", "units-per-second", "stamps", "hidden", "fixed-scale", "clip-to-box",
    "movie-paper", "shrink-box", "scroll-in", "scroll-out", "scroll-across", "scroll-back", "scroll-on",
    "flow-across", "shadow", "smooth", "keyed", "inverse-mark", "yes", "no", "align", "since-last",
    "from-start", "lang", "", "", "box", "mark", "mark-ink", "scroll-wait", "shadow-offset",
    "shadow-alpha", "sing-along", "sing-along-flow", "mark-by-ink", "encoding", "link", "link-end",
    "change",
};

namespace {

constexpr const char* const* kStrings = kDescriptorStrings;

// Display flag bits in the order of indices 22-36, then 52 and 53.
constexpr uint32_t kFlagBits[17] = {0x1,   0x2,   0x4,    0x8,    0x10,   0x20,   0x40,   0x80,  0x100,
                                    0x200, 0x400, 0x1000, 0x2000, 0x4000, 0x8000, 0x800, 0x10000};
// Maps a position in kFlagBits to its keyword index: 0-14 give 22-36 in a straight run, 15 and 16
// give 52 and 53. Position 10 is bit 0x400 and gives 32; position 15 is bit 0x800 and gives 52,
// which is why 0x800 stands out of numeric order in the table.
int FlagKeyword(int i) { return i < 15 ? kDescFlagFirst + i : (i == 15 ? kDescFlagContinuousKaraoke : kDescFlagTextColourHighlight); }

// Leaves the descriptor unfinished: the caller must append the closing brace after any value.
void Open(std::string& out, int keyword) {
    out += GetEatSpitTextString(keyword, true);
}

RGB16 LoadRGB(const uint8_t* p) { return {LoadBE16(p), LoadBE16(p + 2), LoadBE16(p + 4)}; }
Rect16 LoadRect(const uint8_t* p) {
    return {LoadBES16(p), LoadBES16(p + 2), LoadBES16(p + 4), LoadBES16(p + 6)};
}

bool IsWhite(const RGB16& c) { return c.red == 65535 && c.green == 65535 && c.blue == 65535; }
// Just the exact maximum in all three components counts as white; 65535, 65535, 65534 is kept as
// it is.
RGB16 WhiteAsBlack(const RGB16& c) { return IsWhite(c) ? RGB16{} : c; }

// The links of a flattened hypertext container: each 'htxt' of the root's 'wtxt' through its first
// 'clik' action 0x1802 that has a URL. kErrParam when the container is malformed.
VYStatus ReadLinks(const uint8_t* data, size_t size, std::vector<Link>* links) {
    // From here on, faults in a single link are skipped with `continue` rather than returned, so
    // control reaches the dispose call at the end.
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainerOverBytes(data, size, &c) != kErrNone) return kErrParam;
    const VYAtom wtxt = VYFindChildByIndex(c, kParentAtomIsContainer, FourCC("wtxt"), 1, nullptr);
    // A container without a 'wtxt' is no error: the count is 0 and the link list stays as it was.
    const int16_t count = wtxt ? VYCountChildrenOfType(c, wtxt, FourCC("htxt")) : 0;
    for (int16_t i = 1; i <= count; ++i) {
        const VYAtom h = VYFindChildByIndex(c, wtxt, FourCC("htxt"), i, nullptr);
        // Scratch space shared by the start, the end and the action number, so each must be
        // decoded before the next copy overwrites it.
        uint8_t b[4];
        Link link;
        const VYAtom strt = VYFindChildByIndex(c, h, FourCC("strt"), 1, nullptr);
        const VYAtom end = VYFindChildByIndex(c, h, FourCC("end "), 1, nullptr);
        if (!strt || VYCopyAtomDataToPtr(c, strt, false, 4, b, nullptr) != kErrNone) continue;
        link.start = LoadBE32(b);
        if (!end || VYCopyAtomDataToPtr(c, end, false, 4, b, nullptr) != kErrNone) continue;
        link.end = LoadBE32(b);
        // The event is looked up by ID, and that ID is the four characters 'clik' taken as a
        // number; the other lookups here go by type and position.
        const VYAtom evnt = VYFindChildByID(c, h, FourCC("evnt"), static_cast<VYAtomID>(FourCC("clik")), nullptr);
        const int16_t actions = evnt ? VYCountChildrenOfType(c, evnt, FourCC("actn")) : 0;
        bool found = false;
        for (int16_t a = 1; a <= actions && !found; ++a) {
            const VYAtom actn = VYFindChildByIndex(c, evnt, FourCC("actn"), a, nullptr);
            const VYAtom whic = VYFindChildByIndex(c, actn, FourCC("whic"), 1, nullptr);
            if (!whic || VYCopyAtomDataToPtr(c, whic, false, 4, b, nullptr) != kErrNone) continue;
            if (LoadBE32(b) != 0x1802) continue;
            const VYAtom parm = VYFindChildByIndex(c, actn, FourCC("parm"), 1, nullptr);
            if (!parm) continue;
            char url[256];
            int32_t got = 0;
            if (VYCopyAtomDataToPtr(c, parm, true, sizeof url, url, &got) != kErrNone) continue;
            // The URL may fill its atom without a terminating zero, so the search for one stops at
            // the number of bytes copied.
            link.url.assign(url, strnlen(url, static_cast<size_t>(got)));
            found = true;
        }
        // A link for which no matching action gave a URL is dropped.
        if (found) links->push_back(std::move(link));
    }
    VYDisposeAtomContainer(c);
    return kErrNone;
}

}  // namespace

std::string GetEatSpitTextString(int index, bool withBrace) {
    // Beyond the list even the brace is left out. Within it, index 1 with a brace gives
    // "{vistrel-text" and index 39 without one gives "align".
    if (index < 1 || index > kDescriptorStringCount) return {};
    std::string s = withBrace ? "{" : "";
    return s + kStrings[index - 1];
}

// Reads 20 bytes from `p` with no check of its own; callers must have made sure they are there.
// The offsets must stay in step with StoreStyleEntry.
StyleEntry LoadStyleEntry(const uint8_t* p) {
    StyleEntry e;
    e.startChar = LoadBES32(p);
    e.lineHeight = LoadBES16(p + 4);
    e.ascent = LoadBES16(p + 6);
    e.font = LoadBES16(p + 8);
    e.face = p[10];
    // Byte 11 is padding after the one-byte face, so the size starts at 12.
    e.size = LoadBES16(p + 12);
    e.colour = LoadRGB(p + 14);
    return e;
}

void StoreStyleEntry(uint8_t* p, const StyleEntry& e) {
    StoreBES32(p, e.startChar);
    StoreBES16(p + 4, e.lineHeight);
    StoreBES16(p + 6, e.ascent);
    StoreBES16(p + 8, e.font);
    p[10] = e.face;
    // The padding byte is written too, so the stored entry does not depend on what the buffer held
    // before.
    p[11] = 0;
    StoreBES16(p + 12, e.size);
    StoreBE16(p + 14, e.colour.red);
    StoreBE16(p + 16, e.colour.green);
    StoreBE16(p + 18, e.colour.blue);
}

// Checks each length against the bytes left before reading. `out` is reset first, so a reused
// object carries nothing over, but after kErrParam it may hold the parts read so far. Its `text`
// points into `data`, which must outlive it.
VYStatus ReadTextSample(OSType type, const uint8_t* data, size_t size, TextSample* out, bool* known) {
    *out = TextSample{};
    *known = true;
    if (type == FourCC("teXt")) {
        out->text = data;
        out->textLength = size;
        return kErrNone;
    }
    if (type != FourCC("text")) {
        *known = false;
        return kErrNone;
    }
    // Must come before the next check, where `size - 2` is unsigned and would wrap for a shorter
    // sample.
    if (size < 2) return kErrParam;
    const int16_t length = LoadBES16(data);
    // The sign is tested before the cast, which would turn a negative length into a huge one. With
    // 10 bytes in the sample, a length of 8 fits and 9 is refused.
    if (length < 0 || static_cast<size_t>(length) > size - 2) return kErrParam;
    out->text = data + 2;
    out->textLength = static_cast<size_t>(length);
    size_t pos = 2 + static_cast<size_t>(length);
    // `pos` never passes `size`, since an atom larger than the rest is refused below, so the
    // subtraction cannot wrap. Fewer than 8 bytes left cannot hold an atom header and are ignored.
    while (size - pos >= 8) {
        const uint32_t atomSize = LoadBE32(data + pos);
        // Tested before the minimum size, or the zero that ends the list would be taken for a
        // malformed atom.
        if (atomSize == 0) break;
        if (atomSize < 8 || atomSize > size - pos) return kErrParam;
        const OSType atomType = LoadBE32(data + pos + 4);
        const uint8_t* b = data + pos + 8;
        const size_t n = atomSize - 8;
        // Moves on before the atom is handled, so the `continue` for an unknown type still reaches
        // the next atom. The size includes the 8 header bytes.
        pos += atomSize;
        auto need = [&](size_t bytes) { return n >= bytes; };
        if (atomType == FourCC("styl")) {
            if (!need(2)) return kErrParam;
            const int16_t count = LoadBES16(b);
            // Dividing the space instead of multiplying the count keeps the test free of overflow.
            // An atom body of 42 bytes has room for (42 - 2) / 20 = 2 entries, so a count of 3 is
            // refused.
            if (count < 0 || static_cast<size_t>(count) > (n - 2) / kStyleEntrySize) return kErrParam;
            // A later atom of the same type replaces the earlier one instead of adding to it.
            out->styles.clear();
            for (int16_t i = 0; i < count; ++i) out->styles.push_back(LoadStyleEntry(b + 2 + i * kStyleEntrySize));
            out->hasStyles = true;
        } else if (atomType == FourCC("tbox")) {
            if (!need(8)) return kErrParam;
            out->textBox = LoadRect(b);
            out->hasTextBox = true;
        } else if (atomType == FourCC("hlit")) {
            if (!need(8)) return kErrParam;
            out->highlightStart = LoadBE32(b);
            out->highlightEnd = LoadBE32(b + 4);
            out->hasHighlight = true;
        } else if (atomType == FourCC("hclr")) {
            if (!need(6)) return kErrParam;
            out->highlightColour = LoadRGB(b);
            out->hasHighlightColour = true;
        } else if (atomType == FourCC("dlay")) {
            if (!need(4)) return kErrParam;
            out->scrollDelay = LoadBES32(b);
            out->hasScrollDelay = true;
        } else if (atomType == FourCC("drpo")) {
            if (!need(4)) return kErrParam;
            // The vertical offset is stored first, then the horizontal one.
            out->dropShadowV = LoadBES16(b);
            out->dropShadowH = LoadBES16(b + 2);
            out->hasDropShadowOffset = true;
        } else if (atomType == FourCC("drpt")) {
            if (!need(2)) return kErrParam;
            out->dropShadowTransparency = LoadBES16(b);
            out->hasDropShadowTransparency = true;
        } else if (atomType == FourCC("krok")) {
            if (!need(4)) return kErrParam;
            const int32_t count = LoadBES32(b);
            // Same test as for the styles, with 4 bytes of count and 8 per entry: a body of 20
            // bytes holds at most 2.
            if (count < 0 || static_cast<size_t>(count) > (n - 4) / 8) return kErrParam;
            out->karaoke.clear();
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t* e = b + 4 + static_cast<size_t>(i) * 8;
                out->karaoke.push_back({LoadBE32(e), LoadBES16(e + 4), LoadBES16(e + 6)});
            }
            out->hasKaraoke = true;
        } else if (atomType == FourCC("encd")) {
            if (!need(4)) return kErrParam;
            out->encoding = LoadBE32(b);
            out->hasEncoding = true;
        } else if (atomType == FourCC("htxt") || atomType == FourCC("wtxt")) {
            // Both types hand their body to ReadLinks as a whole container. The flag below is set
            // even when no usable link was found in it.
            out->links.clear();
            if (ReadLinks(b, n, &out->links) != kErrNone) return kErrParam;
            out->hasHypertext = true;
        } else {
            // Skips the push below, so unknown types stay out of `atomOrder`; a known type that
            // occurs twice is listed twice.
            continue;
        }
        out->atomOrder.push_back(atomType);
    }
    return kErrNone;
}

// The last field read is the 20-byte style at offset 38, which gives the minimum of 58. When the
// description is too short, `out` is left untouched.
bool ReadTextDescription(const uint8_t* d, size_t size, TextDescription* out) {
    if (size < kTextDescriptionMinSize) return false;
    out->displayFlags = LoadBE32(d + 16);
    out->justification = LoadBES32(d + 20);
    out->background = LoadRGB(d + 24);
    out->box = LoadRect(d + 30);
    out->defaultStyle = LoadStyleEntry(d + 38);
    return true;
}

// The digits after the point count units of `timeFraction`; they are not a decimal part. Time 1530
// at scale 600 with fraction 30 is 2 s and 330 left over, 330 * 30 / 600 = 16 rounded down, hence
// "[00:00:02.16]". `buffer` must have room for 24 bytes.
int TimeValueToCode(int64_t time, int32_t timeScale, int32_t timeFraction, char* buffer) {
    if (timeScale <= 0) timeScale = 1;
    if (time < 0) time = 0;
    // Relies on `timeScale` having been made positive above, as it may take over that value.
    if (timeFraction <= 0) timeFraction = timeScale;
    // Enough digits for the largest fraction, which is one less than `timeFraction`: 30 gives up
    // to 29 and 100 up to 99, both two digits.
    const int digits = timeFraction <= 10 ? 1 : timeFraction <= 100 ? 2 : timeFraction <= 1000 ? 3 : 4;
    int64_t seconds = time / timeScale;
    int64_t fraction = (time % timeScale) * timeFraction / timeScale;
    // Four digits hold ten-thousandths at most: a finer fraction is written in those.
    if (timeFraction > 10000) fraction = (time % timeScale) * 10000 / timeScale;
    // Two hour digits: past 99:59:59 the stamp stays there.
    if (seconds > 99 * 3600 + 59 * 60 + 59) {
        seconds = 99 * 3600 + 59 * 60 + 59;
        fraction = 0;
    }
    const int64_t hours = seconds / 3600, minutes = (seconds % 3600) / 60, secs = seconds % 60;
    char frac[24];
    // Zero padding keeps the width fixed: 5 units of 30 are written as "05".
    std::snprintf(frac, sizeof frac, "%0*lld", digits, static_cast<long long>(fraction));
    return std::snprintf(buffer, 24, "[%02lld:%02lld:%02lld.%.*s]", static_cast<long long>(hours),
                         static_cast<long long>(minutes), static_cast<long long>(secs), digits, frac);
}

std::string TimeCode(int64_t time, int32_t timeScale, int32_t timeFraction) {
    char b[24];
    const int n = TimeValueToCode(time, timeScale, timeFraction, b);
    return std::string(b, static_cast<size_t>(n));
}

void WriteDesc(std::string& out, int keyword) {
    Open(out, keyword);
    out += '}';
}

// This form has no space after the colon, as in "{align:centred}", while the colour, rectangle,
// two-number and karaoke forms write one.
void WriteDescAndString(std::string& out, int keyword, const std::string& value) {
    Open(out, keyword);
    out += ':';
    out += value;
    out += '}';
}

void WriteDescAndNum(std::string& out, int keyword, int64_t value) {
    WriteDescAndString(out, keyword, std::to_string(value));
}

void WriteDescAndColour(std::string& out, int keyword, const RGB16& c) {
    Open(out, keyword);
    out += ": " + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue) + "}";
}

// The order is top, left, bottom, right, as in "{box: 0, 0, 60, 320}".
void WriteDescAndRect(std::string& out, int keyword, const Rect16& r) {
    Open(out, keyword);
    out += ": " + std::to_string(r.top) + ", " + std::to_string(r.left) + ", " + std::to_string(r.bottom) + ", " +
           std::to_string(r.right) + "}";
}

void WriteDescAndTwoNums(std::string& out, int keyword, int64_t a, int64_t b) {
    Open(out, keyword);
    out += ": " + std::to_string(a) + ", " + std::to_string(b) + "}";
}

// Writes the number of entries, then end time, start and end character of each. One entry ending
// at 300 over characters 0 to 4, converted from scale 600 to 30, gives "{sing-along: 1; 15, 0,
// 4;}".
void WriteDescAndKaraoke(std::string& out, int keyword, const std::vector<KaraokeEntry>& entries,
                         int32_t mediaScale, int32_t timeFraction) {
    Open(out, keyword);
    out += ": ";
    out += std::to_string(entries.size());
    out += ';';
    for (const KaraokeEntry& e : entries) {
        // Widened to 64 bits so that the product below cannot overflow. If either scale is zero or
        // negative the time is written unconverted, which also avoids dividing by zero.
        int64_t t = e.endTime;
        if (mediaScale > 0 && timeFraction > 0 && mediaScale != timeFraction) t = t * timeFraction / mediaScale;
        out += ' ';
        out += std::to_string(t);
        out += ", ";
        out += std::to_string(e.startChar);
        out += ", ";
        out += std::to_string(e.endChar);
        out += ';';
    }
    out += '}';
}

// Set bits are written in table order and bits outside the table are ignored: 0x801 gives
// "{hidden:yes}{sing-along-flow:yes}".
void WriteDisplayFlags(std::string& out, uint32_t flags) {
    for (int i = 0; i < 17; ++i)
        if (flags & kFlagBits[i]) WriteDescAndString(out, FlagKeyword(i), GetEatSpitTextString(kDescFlagSet, false));
}

// Newly set flags come first, then the cleared ones; unchanged flags write nothing. Going from 0x3
// to 0x5 gives "{clip-to-box:yes}{fixed-scale:no}".
void WriteDisplayFlagDifferences(std::string& out, uint32_t oldFlags, uint32_t newFlags) {
    for (int i = 0; i < 17; ++i)
        if ((newFlags & kFlagBits[i]) && !(oldFlags & kFlagBits[i]))
            WriteDescAndString(out, FlagKeyword(i), GetEatSpitTextString(kDescFlagSet, false));
    for (int i = 0; i < 17; ++i)
        if (!(newFlags & kFlagBits[i]) && (oldFlags & kFlagBits[i]))
            WriteDescAndString(out, FlagKeyword(i), GetEatSpitTextString(kDescFlagCleared, false));
}

void WriteJustification(std::string& out, int32_t j) {
    int value = 0;
    switch (j) {
        case -2: value = kDescJustifyLeft; break;
        case -1: value = kDescJustifyRight; break;
        case 1: value = kDescJustifyCentre; break;
        case 0: value = kDescJustifyDefault; break;
        // Returns before anything is appended, so no half-written descriptor is left.
        default: return;
    }
    WriteDescAndString(out, kDescJustification, GetEatSpitTextString(value, false));
}

void WriteFace(std::string& out, uint8_t face) {
    if (face == 0) {
        WriteDesc(out, kDescPlain);
        return;
    }
    // Bit 0x80 has no keyword, so a face of 0x80 alone writes nothing. 0x03 gives
    // "{strong}{slanted}".
    for (int bit = 0; bit < 7; ++bit)
        if (face & (1u << bit)) WriteDesc(out, kDescFaceFirst + bit);
}

void StyleTable::Append(const std::vector<StyleEntry>& entries, int32_t charsBefore) {
    // Just a lone entry is compared, and its start is not part of the comparison: the last stored
    // style simply goes on. Lists of two or more are appended whole, even if their first entry
    // repeats the last one.
    if (entries.size() == 1 && !entries_.empty()) {
        const StyleEntry& a = entries_.back();
        const StyleEntry& b = entries[0];
        if (a.lineHeight == b.lineHeight && a.ascent == b.ascent && a.font == b.font && a.face == b.face &&
            a.size == b.size && WhiteAsBlack(a.colour) == WhiteAsBlack(b.colour))
            return;
    }
    for (StyleEntry e : entries) {
        // A start read from a file may be near the 32-bit limit: the sum saturates there.
        e.startChar = static_cast<int32_t>(std::clamp<int64_t>(int64_t{e.startChar} + charsBefore, INT32_MIN, INT32_MAX));
        e.colour = WhiteAsBlack(e.colour);
        entries_.push_back(e);
    }
}

std::vector<uint8_t> StyleTable::Stored() const {
    // 32767 is the largest value the signed 16-bit count can hold. An empty table is stored as two
    // zero bytes.
    const size_t count = std::min<size_t>(entries_.size(), 32767);
    std::vector<uint8_t> bytes(2 + count * kStyleEntrySize);
    StoreBES16(bytes.data(), static_cast<int16_t>(count));
    for (size_t i = 0; i < count; ++i) StoreStyleEntry(bytes.data() + 2 + i * kStyleEntrySize, entries_[i]);
    return bytes;
}

std::string HostFontName(int16_t fontID) {
    // A Pascal string: byte 0 is the length and the characters follow. It is zeroed first, so a
    // name left unwritten reads as empty.
    Str255 name{};
    GetFontName(fontID, name);
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

// Works on byte offsets into `body`, the text as it will be written, and walks the style runs over
// it, cutting each at the links that start inside. `current` carries the style from call to call,
// so pass the same object for successive samples to get descriptors for changes alone. The error
// return comes before anything is appended to `out`.
VYStatus WriteDescText(std::string& out, const uint8_t* text, size_t length, const std::vector<StyleEntry>& styles,
                       WriterStyle* current, uint32_t encoding, const std::vector<Link>* links,
                       FontNameProc fontName) {
    // The text as written and, per character, its byte offset there (one more for the end).
    std::string body(reinterpret_cast<const char*>(text), length);
    std::vector<size_t> offsets;
    bool unicode = false;
    if (encoding == kTextEncodingUnicode && length > 0) {
        UInt32 form = 0;
        ByteCount start = 0, count = 0;
        if (VYIdentifyTextBufferFormat(text, length, &form, &start, &count) != kErrNone) return kErrParam;
        // In any other form the bytes are kept as they are and character positions are taken as
        // byte offsets.
        if (form == kVYUnicodeUTF16BEForm || form == kVYUnicodeUTF16LEForm || form == kVYUnicodeDefaultForm) {
            unicode = true;
            const bool little = form == kVYUnicodeUTF16LEForm;
            body.clear();
            // An odd byte at the end is dropped.
            const size_t units = count / 2;
            offsets.reserve(units + 1);
            for (size_t i = 0; i < units; ++i) {
                // One offset per 16-bit unit, since positions count units. For "A", a surrogate
                // pair and "B" the offsets become 0, 1, 5, 5, 6: the second half of the pair
                // points past its four UTF-8 bytes, so no cut can fall inside them.
                offsets.push_back(body.size());
                const uint8_t* u = text + start + i * 2;
                uint16_t unit[2] = {little ? LoadLE16(u) : LoadBE16(u), 0};
                size_t take = 1;
                if (unit[0] >= 0xD800 && unit[0] < 0xDC00 && i + 1 < units) {
                    const uint8_t* v = u + 2;
                    unit[1] = little ? LoadLE16(v) : LoadBE16(v);
                    // A high surrogate without a low one after it is converted alone, and the next
                    // unit is then handled in its own right.
                    if (unit[1] >= 0xDC00 && unit[1] < 0xE000) take = 2;
                }
                std::string piece;
                if (!VYUTF16ToUTF8(unit, take, &piece)) piece.assign(1, '?');
                body += piece;
                if (take == 2) {
                    offsets.push_back(body.size());
                    ++i;
                }
            }
            offsets.push_back(body.size());
        }
    }
    auto at = [&](int64_t ch) -> size_t {
        if (ch < 0) ch = 0;
        if (!unicode) return std::min<size_t>(static_cast<size_t>(ch), body.size());
        // `offsets` has at least its end entry whenever `unicode` is set, so the subtraction
        // cannot wrap. Positions past the end land on the end of the text.
        return offsets[std::min<size_t>(static_cast<size_t>(ch), offsets.size() - 1)];
    };
    // Link offsets are bytes of the stored text: halved for UTF-16 to count its characters.
    auto linkAt = [&](uint32_t byte) { return unicode ? at(byte / 2) : at(byte); };

    // Links by their start (the first of equal starts kept), taken in that order.
    std::vector<std::pair<size_t, size_t>> order;  // (start in the written text, index)
    if (links) {
        // Starts are compared after conversion, so different stored values can coincide: bytes 4
        // and 5 of UTF-16 text are both character 2. The index is kept because sorting loses the
        // original position.
        for (size_t i = 0; i < links->size(); ++i) order.emplace_back(linkAt((*links)[i].start), i);
        // The sort must be stable, and must come before std::unique, which drops adjacent equals
        // and keeps the first: together they keep the link listed earliest.
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        order.erase(std::unique(order.begin(), order.end(),
                                [](const auto& a, const auto& b) { return a.first == b.first; }),
                    order.end());
    }
    size_t nextLink = 0;
    auto writeStyle = [&](const StyleEntry& s) {
        if (s.font != current->font) {
            WriteDescAndString(out, kDescFont, fontName(s.font));
            current->font = s.font;
        }
        if (s.size != current->size) {
            WriteDescAndNum(out, kDescSize, s.size);
            current->size = s.size;
        }
        if (s.face != current->face) {
            // The face keywords name single bits, so the old face is cleared first: going from
            // 0x01 to 0x02 writes "{regular}{slanted}". For 0 WriteFace writes the plain keyword
            // itself.
            if (s.face != 0) WriteDesc(out, kDescPlain);
            WriteFace(out, s.face);
            current->face = s.face;
        }
        if (!(s.colour == current->colour)) {
            WriteDescAndColour(out, kDescTextColour, s.colour);
            current->colour = s.colour;
        }
    };
    // At least one pass, so that text without styles is still written.
    const size_t runs = std::max<size_t>(styles.size(), 1);
    size_t written = 0;  // runs out of order never write text twice
    for (size_t r = 0; r < runs; ++r) {
        // The first run begins at 0 whatever its start says, so text ahead of the first entry is
        // not lost.
        size_t pos = r == 0 || styles.empty() ? 0 : std::max(written, at(styles[r].startChar));
        // Starts of 0, 5, 3 over 10 bytes give the runs 0-5, 5-5 and 5-10: the middle one is
        // empty, and an empty run writes neither text nor style.
        const size_t end = r + 1 < styles.size() ? std::max(pos, at(styles[r + 1].startChar)) : body.size();
        bool styled = false;
        while (pos < end) {
            // The next link: the smallest start at or after pos.
            while (nextLink < order.size() && order[nextLink].first < pos) ++nextLink;
            const bool haveLink = nextLink < order.size();
            const size_t linkStart = haveLink ? order[nextLink].first : end;
            const size_t plainEnd = std::min(end, linkStart);
            // The second condition lets the style out even when a link begins right at the start
            // of the run, so it precedes the link descriptor.
            if (plainEnd > pos || !styled) {
                if (!styled && !styles.empty()) writeStyle(styles[r]);
                styled = true;
                out.append(body, pos, plainEnd - pos);
                pos = plainEnd;
            }
            // No link starts inside this run, and its text is complete. `nextLink` stays put, so a
            // link further on is still there for a later run.
            if (!haveLink || linkStart >= end) break;
            const Link& link = (*links)[order[nextLink].second];
            ++nextLink;
            // A link is closed at the end of its run and not opened again in the next. An end
            // before the start gives an empty link. With a link over bytes 4-8, "see docs now"
            // becomes "see {link:...}docs{link-end} now", the URL standing at the dots.
            const size_t linkEnd = std::min(end, std::max(linkStart, linkAt(link.end)));
            WriteDescAndString(out, kDescLinkStart, link.url);
            out.append(body, linkStart, linkEnd - linkStart);
            WriteDesc(out, kDescLinkEnd);
            // Links that start inside the one just written now lie before `pos` and are passed
            // over by the skip at the top of the loop.
            pos = linkEnd;
        }
        written = std::max(written, pos);
    }
    // Written for an empty sample as well, which then consists of the CR alone.
    out += '\r';
    return kErrNone;
}

}  // namespace spit_text
