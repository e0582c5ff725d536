// The device of edit-text fields: mode 1 measures and draws with the host's text calls into the
// current port (device pixels); mode 2 measures the embedded font and turns rectangles and the clip
// into rasterizer edges (twips under the field's matrix).
#include <algorithm>
#include <cstring>

#include "flash/bits/bit_buffer.h"
#include "flash/display/character_parser.h"
#include "flash/display/char_maps.h"
#include "flash/display/display_list.h"
#include "flash/edittext/rich_edit.h"
#include "flash/player/font_names.h"
#include "flash/player/splayer.h"
#include "flash/raster/colors.h"
#include "flash/raster/edges.h"
#include "flash/raster/stroker.h"
#include "flash/swf/script_player.h"
#include "host/graphics/drawing.h"
#include "host/text/fonts.h"
#include "host/text/port_text.h"
#include "host/text/script_manager.h"

namespace flash {

namespace {

// The first three are bits of a font's fontFlags: layout data present, 4-byte instead of 2-byte
// offsets, 2-byte instead of 1-byte codes. kVYNoGlyph is what FindGlyph answers for a code the
// font lacks, and callers test for it before using the result as an index.
enum : int32_t {
    kVYFontHasLayout = 0x80,
    kVYFontWideOffsets = 0x08,
    kVYFontWideCodes = 0x04,
    kVYNoGlyph = 0xFFFF,
    kVYTextModeOr = 1,  // srcOr
};

// Turns the host's length-prefixed name into a C string, cut to n - 1 characters; n must be at
// least 1.
const char* FamilyName(SInt16 family, char* out, size_t n) {
    Str255 name;
    GetFontName(family, name);
    const size_t len = std::min<size_t>(name[0], n - 1);
    std::memcpy(out, name + 1, len);
    out[len] = 0;
    return out;
}

// The length has to fit one byte, so longer names are cut at 255. An unknown name gives 0, which
// is also the system font's number.
SInt16 FontNumber(const char* name) {
    Str255 p;
    const size_t n = std::min<size_t>(std::strlen(name), 255);
    p[0] = static_cast<unsigned char>(n);
    std::memcpy(p + 1, name, n);
    SInt16 family = 0;
    GetFNum(p, &family);
    return family;
}

// Multiplying by 257 repeats the byte in both halves of the 16-bit channel: 0x80 becomes 0x8080
// and 0xFF becomes 0xFFFF. Alpha is dropped.
RGBColor ToRGB(SRGB c) {
    auto w = [](uint32_t v) { return static_cast<uint16_t>(v * 257); };
    return RGBColor{w(SRGBRed(c)), w(SRGBGreen(c)), w(SRGBBlue(c))};
}

// The font character's bytes: [data, dataEnd).
struct FontBytes {
    const uint8_t* p;
    const uint8_t* end;
    // Compares n with the bytes left instead of adding at + n, so large values cannot overflow.
    // With 10 bytes, 2 at offset 8 fit and 3 do not.
    bool Has(int64_t at, int64_t n) const { return at >= 0 && n >= 0 && at <= end - p && n <= end - p - at; }
    // Little-endian and unchecked, like U32: callers ask Has first. Bytes 0x34 0x12 give 0x1234.
    int U16(int64_t at) const { return p[at] | p[at + 1] << 8; }
    int64_t U32(int64_t at) const {
        return int64_t{p[at]} | int64_t{p[at + 1]} << 8 | int64_t{p[at + 2]} << 16 | int64_t{p[at + 3]} << 24;
    }
};

// Missing data becomes a null pair of length 0, for which Has refuses any read of one byte or
// more.
FontBytes BytesOf(SCharacter* font) {
    if (!font || !font->data || !font->dataEnd || font->dataEnd < font->data) return FontBytes{nullptr, nullptr};
    return FontBytes{font->data, font->dataEnd};
}

int CodeSize(SCharacter* font) { return (font->fontFlags & kVYFontWideCodes) ? 2 : 1; }

}  // namespace

const char* EditSerifFontName() {
    static char name[256];
    // The static initializer runs once, so the host is asked a single time and the returned
    // pointer stays valid.
    static const char* once = FamilyName(kVYSerifFont, name, sizeof name);
    return once;
}

const char* EditJapaneseFontName() {
    static char name[256];
    static const char* once = FamilyName(kVYFontJapanese, name, sizeof name);
    return once;
}

int PlayerIsFontAvailable(const char* name) {
    if (!name || !*name) return 0;
    // FontNumber's 0 is ambiguous, unknown or the system font, so in that case the name is
    // compared with the system font's own.
    if (FontNumber(name) != 0) return 1;
    char system[256];
    return std::strcmp(FamilyName(0, system, sizeof system), name) == 0 ? 1 : 0;
}

// ---- Locking ----

CGrafPtr EDevice::Port() const {
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    return port;
}

void EDevice::Lock(CGrafPtr port) {
    // Locks nest: only the outermost one chooses the mode and the port, and an inner call's port
    // argument is ignored.
    if (lockCount++ > 0) return;
    // Outline fields measure from the movie's font data and draw into edge lists, so the host's
    // port is left alone.
    if (owner && (owner->flags & kVYEditUseOutlines)) {
        mode = 2;
        return;
    }
    mode = 1;
    GetGWorld(&savedPort, &savedDevice);
    if (port) {
        SetGWorld(port, nullptr);
        return;
    }
    // With no port to draw into, a one-pixel offscreen world gives the text calls something to
    // measure in. ownsWorld tells Unlock to dispose of it.
    const Rect one{0, 0, 1, 1};
    if (NewGWorld(&world, 32, &one, nullptr, nullptr, 0) == 0 && world) {
        ownsWorld = 1;
        SetGWorld(world, nullptr);
    }
}

void EDevice::Unlock() {
    // An Unlock without a matching Lock does nothing, so the count never goes below zero.
    if (lockCount <= 0) return;
    if (--lockCount > 0) return;
    if (mode == 1) {
        if (savedClip) {
            // The clip goes back before SetGWorld below, because Port() answers with whatever port
            // is current.
            if (CGrafPtr p = Port()) SetPortClipRegion(p, savedClip);
            DisposeRgn(savedClip);
            savedClip = nullptr;
        }
        SetGWorld(savedPort, savedDevice);
        // Disposed of only after the saved port is current again, so the current port is never one
        // that is gone.
        if (ownsWorld) DisposeGWorld(world);
        world = nullptr;
        ownsWorld = 0;
        savedPort = nullptr;
        savedDevice = nullptr;
    }
    mode = 0;
    // The next Lock may bring another port, which does not have this font set; clearing the flag
    // makes SetCharFormat issue its calls again.
    formatSet = 0;
}

// ---- Formats and metrics ----

void EDevice::SetCharFormat(ECharFormat& f) {
    // The same format as last time within this lock needs no new calls.
    if (formatSet && format.IsEqual(f)) return;
    // The number found is written back into the caller's format, so its name is resolved only
    // once.
    if (mode == 1 && f.fontNumber == kVYFontUnresolved) {
        char list[256];
        ResolveFontName(list, sizeof list, f.faceName);
        // Starts at -1 because 0 is a valid family, the system font.
        SInt16 number = -1;
        // Candidates, comma-separated.
        for (char* s = list; s && *s && number < 0;) {
            // For "A, B" the comma becomes a terminator and A is tried; if it is not installed, s
            // moves past the comma, the space is skipped and B is tried. The first installed name
            // ends the loop.
            char* comma = std::strchr(s, ',');
            if (comma) *comma = 0;
            while (*s == ' ') ++s;
            if (*s && PlayerIsFontAvailable(s)) number = FontNumber(s);
            s = comma ? comma + 1 : nullptr;
        }
        if (number < 0) number = (f.flags & kVYFormatShiftJIS) ? kVYFontJapanese : kVYSerifFont;
        f.fontNumber = static_cast<uint16_t>(number);
    }
    format = f;
    formatSet = 1;
    // In mode 2 the copy in format is all that is needed; the measuring and drawing methods read
    // it from there.
    if (mode != 1) return;
    TextFont(static_cast<SInt16>(f.fontNumber));
    TextMode(kVYTextModeOr);
    // A negative height is the size itself, a positive one is ten times the size: -12 gives 12 and
    // 240 gives 24. The 64-bit negation holds even for the smallest 32-bit value.
    int64_t size = f.height < 0 ? -int64_t{f.height} : f.height / 10;
    // Host text cannot take the field's matrix, so its vertical scale goes into the size: with d
    // at 0x20000, size 12 becomes 24.
    if (owner && owner->object && !(owner->flags & kVYEditUseOutlines)) size = size * owner->matrix.d / 65536;
    TextSize(static_cast<SInt16>(std::clamp<int64_t>(size, 0, 32767)));
    StyleField face = 0;
    if (f.flags & kVYFormatBold) face |= kVYFaceBold;
    if (f.flags & kVYFormatItalic) face |= kVYFaceItalic;
    TextFace(face);
}

// third differs by mode: the host's widest character in mode 1, half of ascent plus descent in
// mode 2. All three stay 0 if no usable font is found.
void EDevice::GetFontMetrics(int& ascent, int& descent, int& third) {
    ascent = descent = third = 0;
    if (mode == 1) {
        FontInfo info{};
        GetFontInfo(&info);
        ascent = info.ascent;
        descent = info.descent;
        third = info.widMax;
        return;
    }
    int table = 0;
    SCharacter* font = GetFontChar(format, table);
    if (!font) return;
    const FontBytes b = BytesOf(font);
    // The layout data follows the code table directly: with the table at 500 and 100 two-byte
    // codes, it starts at 700 with ascent and then descent.
    const int64_t layout = int64_t{table} + int64_t{font->glyphCount} * CodeSize(font);
    if (!b.Has(layout, 4)) return;
    const int64_t h = std::abs(int64_t{format.height});
    // Font units are 1024 to the em, so an ascent of 800 at height 240 is 192000 >> 10, or 187.
    ascent = static_cast<int>((b.U16(layout) * h) >> 10);
    descent = static_cast<int>((b.U16(layout + 2) * h) >> 10);
    third = (ascent + descent) / 2;
}

// Looks for an asset exported under the face name first, then for a font by name and style. On any
// failure it returns null and leaves the offset at 0; on success the offset counts from the start
// of the font's data.
SCharacter* EDevice::GetFontChar(ECharFormat& f, int& codeTableOffset) {
    codeTableOffset = 0;
    SCharacter* ch = owner ? owner->Character() : nullptr;
    ScriptPlayer* movie = ch ? ch->player : nullptr;
    if (!movie) return nullptr;
    SCharacter* font = movie->FindAsset(f.faceName);
    if (!font || font->type != kVYCharKindFont) {
        font = movie->FindFont(f.faceName, static_cast<unsigned char>(f.flags & (kVYFormatBold | kVYFormatItalic |
                                                                                  kVYFormatShiftJIS)));
    }
    // A font without layout data has no advances or ascent to measure with, so it is refused.
    if (!font || font->type != kVYCharKindFont || !(font->fontFlags & kVYFontHasLayout)) return nullptr;
    const FontBytes b = BytesOf(font);
    if (!b.p || font->glyphCount <= 0) return nullptr;
    const int size = (font->fontFlags & kVYFontWideOffsets) ? 4 : 2;
    // The entry after the last glyph offset holds the code table's position: for 100 glyphs it is
    // at byte 200, or 400 with wide offsets.
    const int64_t at = int64_t{font->glyphCount} * size;
    if (!b.Has(at, size)) return nullptr;
    const int64_t table = size == 4 ? b.U32(at) : b.U16(at);
    // The code table and the layout record's fixed part lie inside the tag.
    if (!b.Has(table, int64_t{font->glyphCount} * CodeSize(font))) return nullptr;
    codeTableOffset = static_cast<int>(table);
    return font;
}

// A binary search, so the codes must be in ascending order. Among 65, 66, 67, 70, a search for 67
// tries index 1, moves lo to 2 and returns 2. A font with no glyphs never enters the loop.
int EDevice::FindGlyph(SCharacter* font, int table, uint16_t code) {
    if (!font) return kVYNoGlyph;
    const FontBytes b = BytesOf(font);
    const int cs = CodeSize(font);
    const int n = font->glyphCount;
    // This one check covers the whole table, so the reads in the loop need none.
    if (!b.Has(table, int64_t{n} * cs)) return kVYNoGlyph;
    int lo = 0, hi = n - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = cs == 2 ? b.U16(table + int64_t{mid} * 2) : b.p[table + mid];
        if (c == code) return mid;
        if (c < code) lo = mid + 1;
        else hi = mid - 1;
    }
    return kVYNoGlyph;
}

int32_t EDevice::Advance(SCharacter* font, int table, uint16_t code) {
    const int g = FindGlyph(font, table, code);
    if (g == kVYNoGlyph) return 0;
    const FontBytes b = BytesOf(font);
    // The 6 bytes are ascent, descent and leading, and each advance takes 2. With the table at
    // 500, 100 one-byte codes and glyph 4, that is 500 + 100 + 6 + 8 = 614.
    const int64_t at = int64_t{table} + int64_t{font->glyphCount} * CodeSize(font) + 6 + int64_t{g} * 2;
    if (!b.Has(at, 2)) return 0;
    // Advances are signed, so the cast must come before widening to 64 bits.
    const int64_t advance = static_cast<int16_t>(b.U16(at));
    const int64_t h = std::abs(int64_t{format.height});
    return static_cast<int16_t>((advance * h) >> 10);
}

// Writes the host's byte form and returns its length. Codes above 255 take two bytes, high byte
// first, and such a pair is never split when room runs out.
int EDevice::Bytes(const EChar* chars, int n, unsigned char* out, int room) {
    int k = 0;
    const bool shiftJIS = (format.flags & kVYFormatShiftJIS) != 0;
    for (int i = 0; i < n && k < room; ++i) {
        const uint16_t c = chars[i].code;
        if (c > 255) {
            if (k + 2 > room) break;
            out[k++] = static_cast<unsigned char>(c >> 8);
            out[k++] = static_cast<unsigned char>(c & 0xFF);
        } else {
            // The movie's Windows codes as the host's Orvane ones.
            out[k++] = static_cast<unsigned char>(shiftJIS ? c : MapSingleChar(c, 0));
        }
    }
    return k;
}

void EDevice::GetTextWidth(const EChar* chars, int n, int& width) {
    width = 0;
    if (n <= 0 || !chars) return;
    if (mode == 1) {
        // The host measures at most 32,767 bytes a call.
        unsigned char buf[1024];
        int64_t sum = 0;
        while (n > 0) {
            // 500 characters take at most 1000 bytes, so each batch fits buf whole and no
            // character is lost between batches.
            const int take = std::min(n, 500);
            const int k = Bytes(chars, take, buf, sizeof buf);
            sum += TextWidth(buf, 0, static_cast<SInt16>(k));
            chars += take;
            n -= take;
        }
        width = static_cast<int>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
        return;
    }
    int table = 0;
    SCharacter* font = GetFontChar(format, table);
    if (!font) return;
    int64_t sum = 0;
    // Codes without a glyph add 0, just as TextOut skips them without moving the pen, so measured
    // and drawn widths agree.
    for (int i = 0; i < n; ++i) sum += Advance(font, table, chars[i].code);
    width = static_cast<int>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// ---- Drawing ----

void EDevice::TextOut(int x, int y, const EChar* chars, int n, SRGB color) {
    if (n <= 0 || !chars) return;
    if (mode == 1) {
        CGrafPtr port = Port();
        if (!port) return;
        if (owner) color = owner->colorTransform.Apply(color);
        const RGBColor c = ToRGB(color);
        RGBForeColor(&c);
        Rect r;
        GetPortBounds(port, &r);
        // The port's bounds need not start at 0, so their corner is added to the field's
        // coordinates.
        MoveTo(static_cast<int16_t>(x + r.left), static_cast<int16_t>(y + r.top));
        unsigned char buf[1024];
        while (n > 0) {
            const int take = std::min(n, 500);
            const int k = Bytes(chars, take, buf, sizeof buf);
            // Drawing moves the port's pen, so each batch continues where the last one ended and a
            // single MoveTo is enough.
            DrawText(buf, 0, static_cast<SInt16>(k));
            chars += take;
            n -= take;
        }
    }
    // Mode 1 comes through here too, its text already drawn, and leaves.
    if (mode != 2 || !owner) return;
    DisplayList* d = owner->Display();
    int table = 0;
    SCharacter* font = GetFontChar(format, table);
    if (!d || !font) return;
    // The color is passed as it came: FindRColor applies the field's color transform itself, and
    // doing it here as well would apply it twice.
    RColor* rc = FindRColor(color, &owner->colors);
    if (!rc) return;
    // Clipped to the character's bounds less 40 twips, on the device.
    SRECT clip{kVYRectEmpty, 0, 0, 0};
    if (SCharacter* ch = owner->Character()) {
        const SRECT& cb = ch->bounds;
        if (!RectIsEmpty(&cb)) {
            // The max keeps the far edge from crossing the near one: with an inset of 40, bounds
            // from 0 to 60 give 40 to 40, not 40 to 20.
            const SRECT inset{cb.xmin + kVYEditInset, std::max(cb.xmax - kVYEditInset, cb.xmin + kVYEditInset),
                              cb.ymin + kVYEditInset, std::max(cb.ymax - kVYEditInset, cb.ymin + kVYEditInset)};
            MatrixTransformRect(&owner->matrix, &inset, &clip);
        }
    }
    // Maps 1024 font units to the height in 16.16: height 240 gives 15360, and 15360 / 65536
    // equals 240 / 1024.
    const int32_t scale = static_cast<int32_t>(std::min<int64_t>(std::abs(int64_t{format.height}) * 64, 0x7FFFFFFF));
    int64_t pen = x;
    for (int i = 0; i < n; ++i) {
        const int g = FindGlyph(font, table, chars[i].code);
        if (g == kVYNoGlyph) continue;
        const MATRIX glyph{scale, 0, 0, scale, static_cast<int32_t>(std::clamp<int64_t>(pen, INT32_MIN, INT32_MAX)), y};
        MATRIX m;
        // The glyph is scaled and placed at the pen first, then carried to the device by the
        // field's matrix.
        MatrixConcat(&glyph, &owner->matrix, &m);
        BuildGlyphEdges(d, font, g, &m, rc, &owner->edges, RectIsEmpty(&clip) ? nullptr : &clip);
        pen += Advance(font, table, chars[i].code);
    }
}

// toDecorations chooses between the decoration lists and the text's own in mode 2; in mode 1 it
// has no effect.
void EDevice::DrawLine(int x1, int y1, int x2, int y2, SRGB color, int toDecorations) {
    if (mode == 2) {
        DisplayList* d = owner ? owner->Display() : nullptr;
        if (!d) return;
        REdge** edges = toDecorations ? &owner->decorations.edges : &owner->edges;
        RColor* rc = FindRColor(color, toDecorations ? &owner->decorations.colors : &owner->colors);
        if (!rc) return;
        SPOINT a{x1, y1}, b{x2, y2};
        MatrixTransformPoint(&owner->matrix, &a, &a);
        MatrixTransformPoint(&owner->matrix, &b, &b);
        SStroker stroker(&d->edgeAlloc, edges);
        // The end points are already in device units, so the stroke's width is too: one pixel's
        // worth of sub-pixels, whatever the field's scale.
        stroker.minWidth = std::max(d->raster.factor, 1);
        stroker.BeginStroke(stroker.minWidth, rc);
        CURVE c;
        CurveSetLine(&a, &b, &c);
        stroker.AddStrokeCurve(&c);
        stroker.EndStroke();
        return;
    }
    if (mode != 1) return;
    CGrafPtr port = Port();
    if (!port) return;
    if (owner) color = owner->colorTransform.Apply(color);
    const RGBColor c = ToRGB(color);
    RGBForeColor(&c);
    Rect r;
    GetPortBounds(port, &r);
    MoveTo(static_cast<int16_t>(x1 + r.left), static_cast<int16_t>(y1 + r.top));
    LineTo(static_cast<int16_t>(x2 + r.left), static_cast<int16_t>(y2 + r.top));
}

void EDevice::EDFillRect(int x1, int y1, int x2, int y2, SRGB color) {
    if (mode == 1) {
        CGrafPtr port = Port();
        if (!port) return;
        if (owner) color = owner->colorTransform.Apply(color);
        const RGBColor c = ToRGB(color);
        RGBForeColor(&c);
        Rect pb;
        GetPortBounds(port, &pb);
        // Argument order matters: the host's Rect is top, left, bottom, right, while SRECT in the
        // mode 2 branch is xmin, xmax, ymin, ymax.
        const Rect r{static_cast<int16_t>(y1 + pb.top), static_cast<int16_t>(x1 + pb.left),
                     static_cast<int16_t>(y2 + pb.top), static_cast<int16_t>(x2 + pb.left)};
        PaintRect(&r);
        return;
    }
    if (mode != 2 || !owner) return;
    DisplayList* d = owner->Display();
    RColor* rc = FindRColor(color, &owner->decorations.colors);
    if (!d || !rc) return;
    const SRECT r{x1, x2, y1, y2};
    d->AddRect(&r, &owner->matrix, rc, &owner->decorations.edges);
}

// The white fill comes first so that the border lands on top of it; in mode 2 a color added later
// gets the higher order.
void EDevice::DrawBorderAndBackground(int x1, int y1, int x2, int y2) {
    EDFillRect(x1, y1, x2, y2, SRGB{0xFFFFFFFFu});
    if (mode == 2 && owner) {
        DisplayList* d = owner->Display();
        RColor* black = FindRColor(SRGB{0xFF000000u}, &owner->decorations.colors);
        if (!d || !black) return;
        SStroker stroker(&d->edgeAlloc, &owner->decorations.edges);
        stroker.minWidth = std::max(d->raster.factor, 1);
        const SRECT r{x1, x2, y1, y2};
        AddRect(&r, &owner->matrix, black, d, &owner->decorations.edges, &stroker);
        return;
    }
    if (mode == 1) {
        const SRGB black{0xFF000000u};
        // The host's pen paints right of and below its point, so the far lines sit one pixel in: a
        // box from 0,0 to 10,5 gets them at x 9 and y 4, inside the filled area.
        DrawLine(x1, y1, x2 - 1, y1, black, 1);
        DrawLine(x2 - 1, y1, x2 - 1, y2 - 1, black, 1);
        DrawLine(x2 - 1, y2 - 1, x1, y2 - 1, black, 1);
        DrawLine(x1, y2 - 1, x1, y1, black, 1);
    }
}

void EDevice::ClipRect(int x1, int y1, int x2, int y2) {
    if (mode == 1) {
        CGrafPtr port = Port();
        if (!port) return;
        // Saved on the first call of a lock only. Later calls are thus limited by the port's
        // original clip, not by each other, and Unlock can put it back.
        if (!savedClip) {
            savedClip = NewRgn();
            if (savedClip) GetPortClipRegion(port, savedClip);
        }
        Rect pb;
        GetPortBounds(port, &pb);
        Rect r{static_cast<int16_t>(y1 + pb.top), static_cast<int16_t>(x1 + pb.left),
               static_cast<int16_t>(y2 + pb.top), static_cast<int16_t>(x2 + pb.left)};
        // Within the clip the port had (a redraw's rectangle): text outside it is not drawn twice.
        if (savedClip) {
            Rect was;
            GetRegionBounds(savedClip, &was);
            r.top = std::max(r.top, was.top);
            r.left = std::max(r.left, was.left);
            // Limiting bottom to at least top makes a rectangle outside the old clip empty instead
            // of inverted: 0 to 10 against 20 to 30 becomes 20 to 20.
            r.bottom = std::max(r.top, std::min(r.bottom, was.bottom));
            r.right = std::max(r.left, std::min(r.right, was.right));
        }
        ::ClipRect(&r);
        return;
    }
    if (mode != 2 || !owner) return;
    DisplayList* d = owner->Display();
    if (!d) return;
    // In mode 2 a clip is a special color with its own edges, kept in the owner's clip lists for
    // BuildEditTextOutline to hand over.
    RColor* c = d->CreateClipColor();
    if (!c) return;
    c->next = owner->clip.colors;
    owner->clip.colors = c;
    const SRECT r{x1, x2, y1, y2};
    d->AddRect(&r, &owner->matrix, c, &owner->clip.edges);
}

// Finds or makes the list's solid color for the transformed color, so equal colors share one
// entry. Null means draw nothing, and each caller here checks for it.
RColor* EDevice::FindRColor(SRGB color, RColor** list) {
    if (!owner || !list) return nullptr;
    if (owner->colorTransform.flags) color = owner->colorTransform.Apply(color);
    RColor probe{};
    SetSolidColor(&probe, color);
    uint32_t highest = 0;
    for (RColor* c = *list; c; c = c->next) {
        if (c->colorType == kVYColorSolid && c->rgb.blueGreen == probe.rgb.blueGreen &&
            c->rgb.redAlpha == probe.rgb.redAlpha) {
            return c;
        }
        highest = std::max(highest, c->order);
    }
    // An object with a clipDepth gets no new colors, so drawing that would need one is skipped.
    if (owner->object && owner->object->clipDepth) return nullptr;
    DisplayList* d = owner->Display();
    RColor* c = d ? d->NewSolidColor(color) : nullptr;
    if (!c) return nullptr;
    // A new color goes above all those in its list; the first one gets order 1.
    c->order = highest + 1;
    c->next = *list;
    *list = c;
    return c;
}

}  // namespace flash

namespace flash {

void DrawDeviceEditText(DisplayList* display, SObject* obj, const ColorTransform* cx) {
    RichEdit* e = obj ? dynamic_cast<RichEdit*>(obj->editText) : nullptr;
    // Fields that use outlines are turned away here; BuildEditTextOutline takes those and refuses
    // the rest.
    if (!display || !e || (e->flags & kVYEditUseOutlines) || !display->bits || !display->bits->gworld) return;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    CGrafPtr port = display->bits->gworld;
    // Must come before the clip is set, since ClipRect acts on the current port.
    SetGWorld(port, nullptr);
    RgnHandle old = NewRgn();
    if (old) GetPortClipRegion(port, old);
    // The paint's rectangle, in whole pixels.
    const SRECT& k = display->raster.edgeClip;
    const int f = std::max(display->raster.factor, 1);
    Rect pb;
    GetPortBounds(port, &pb);
    auto px = [](int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32767, 32767)); };
    // Near edges round down and far edges round up, so partly covered pixels are included: with
    // factor 4, 5 to 9 becomes pixels 1 to 3. The 64-bit sum keeps the rounding from overflowing.
    const Rect clip{px(k.ymin / f + pb.top), px(k.xmin / f + pb.left), px((int64_t{k.ymax} + f - 1) / f + pb.top),
                    px((int64_t{k.xmax} + f - 1) / f + pb.left)};
    ::ClipRect(&clip);
    // Set on each paint, so that a null cx does not leave the field with the last paint's
    // transform.
    e->colorTransform = cx ? *cx : ColorTransform{0, 256, 0, 256, 0, 256, 0, 256, 0};
    e->Draw(port);
    if (old) {
        SetPortClipRegion(port, old);
        DisposeRgn(old);
    }
    SetGWorld(savedPort, savedDevice);
}

}  // namespace flash

namespace flash {

// Fills lists in the order decorations, text, clip. An early 0 leaves them untouched.
int BuildEditTextOutline(DisplayList* display, SObject* obj, const ColorTransform* cx, EEdgeList lists[3]) {
    RichEdit* e = obj ? dynamic_cast<RichEdit*>(obj->editText) : nullptr;
    if (!display || !e || !(e->flags & kVYEditUseOutlines)) return 0;
    // What the last paint handed over is the display's now.
    e->decorations = EEdgeList{};
    e->clip = EEdgeList{};
    e->edges = nullptr;
    e->colors = nullptr;
    e->colorTransform = cx ? *cx : ColorTransform{0, 256, 0, 256, 0, 256, 0, 256, 0};
    // No port is needed: with outlines in use, Lock picks mode 2 and the drawing goes into the
    // field's lists.
    e->Draw(nullptr);
    lists[0] = e->decorations;
    lists[1] = EEdgeList{e->edges, e->colors};
    lists[2] = e->clip;
    // The lists now belong to the caller, so the field lets go of its pointers without freeing
    // anything.
    e->decorations = EEdgeList{};
    e->clip = EEdgeList{};
    e->edges = nullptr;
    e->colors = nullptr;
    // A clip alone does not count as something to draw.
    return lists[0].edges || lists[1].edges ? 1 : 0;
}

}  // namespace flash
