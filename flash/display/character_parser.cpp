/*
 * Turns shape, morph, glyph and static text records into rasterizer edges and colours, pushed on
 * lists whose heads the caller passes in. The builders for the three character kinds check that
 * there is data to read, set up a reader and report how many colours they pushed. One record loop
 * serves shapes and glyphs; a second walks a morph's start and end records in step. Fills go
 * through the edge adder and lines through a stroker on the same edge list. A clip layer, known
 * from the display list's current build object, gets one shared colour and no lines.
 */
#include "flash/display/character_parser.h"

#include <cstring>

#include "flash/display/character_edges.h"
#include "flash/display/display_list.h"
#include "flash/geom/fixed.h"
#include "flash/player/splayer.h"
#include "flash/swf/script_player.h"

namespace flash {

namespace {

constexpr int kVYTagDefineShape3 = 32;
constexpr int kVYTagDefineText2 = 33;
constexpr int kVYTagDefineFont2 = 48;
constexpr int kVYFontWideOffsets = 0x08;
constexpr int kVYTextHasFont = 0x08;
constexpr int kVYTextHasColor = 0x04;
constexpr int kVYTextHasY = 0x02;
constexpr int kVYTextHasX = 0x01;
// Glyphs are drawn in a 1024-unit em: a text height h (twips) scales them by h / 1024.
constexpr int32_t kVYGlyphScalePerTwip = 64;

int32_t Sat(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v); }

// The difference and the sum are formed in 64 bits and saturated, so coordinates far apart clamp
// instead of wrapping. The ratio is 16.16 fixed point: between 100 and 300 a ratio of 32768 gives
// 200.
int32_t Lerp(int32_t a, int32_t b, int32_t ratio) { return Sat(int64_t{a} + FixedMul(ratio, Sat(int64_t{b} - a))); }

// The character's bytes, when it has any to read (at most what a reader's offsets reach).
long DataLength(const SCharacter* ch) {
    // Zero stands alike for missing pointers and for an empty or inverted range, so a caller needs
    // one test before it reads.
    if (!ch || !ch->data || !ch->dataEnd || ch->dataEnd <= ch->data) return 0;
    const long n = static_cast<long>(ch->dataEnd - ch->data);
    return n > kVYShapeOpenEnd ? kVYShapeOpenEnd : n;
}

// A character without a player counts as loaded.
bool LoadFailed(const SCharacter* ch) { return ch->player && ch->player->errorState != 0; }

bool BitsValid(DisplayList* d) { return d->raster.BitsValid() != 0; }

// The answer comes from the object that the outer BuildEdges recorded on the list, so buildObject
// must be set before a builder runs.
int IsClipLayer(DisplayList* d) { return d->buildObject && d->buildObject->clipDepth ? 1 : 0; }

void DeviceBounds(const SRECT* r, const MATRIX* m, SRECT* out) {
    // Emptied first, so an empty r gives an empty result; Setup then skips its size test.
    RectSetEmpty(out);
    if (!RectIsEmpty(r)) MatrixTransformRect(m, r, out);
}

int CountNew(RColor* head, RColor* old) {
    // Colours are pushed at the head, so the ones in front of the old head are those this build
    // made.
    int n = 0;
    for (RColor* c = head; c && c != old; c = c->next) ++n;
    return n;
}

int ShapeEdges(DisplayList* d, SCharacter* ch, int, const MATRIX* m, const ColorTransform* cx, REdge** edges,
               RColor** colors) {
    const long n = DataLength(ch);
    if (!n || LoadFailed(ch)) return 0;
    RColor* old = *colors;
    SCharacterParser p(d, ch->player, ch->data, 0, n, m, edges, colors, IsClipLayer(d));
    if (cx) p.colorTransform = *cx;
    // DefineShape3 stores its colours with alpha, which changes how many bytes the style reader
    // takes for a colour.
    p.hasAlpha = ch->tagCode == kVYTagDefineShape3;
    SRECT b;
    DeviceBounds(&ch->bounds, m, &b);
    p.BuildEdges(1, &b);
    return CountNew(*colors, old);
}

int MorphEdges(DisplayList* d, SCharacter* ch, int ratio, const MATRIX* m, const ColorTransform* cx, REdge** edges,
               RColor** colors) {
    const long n = DataLength(ch);
    if (!n || LoadFailed(ch)) return 0;
    RColor* old = *colors;
    SCharacterParser p(d, ch->player, ch->data, 0, n, m, edges, colors, IsClipLayer(d));
    if (cx) p.colorTransform = *cx;
    p.ratio = ratio;
    p.hasAlpha = 1;
    SRECT b0, b1, b;
    DeviceBounds(&ch->bounds, m, &b0);
    DeviceBounds(&ch->endBounds, m, &b1);
    // The interpolated shape lies between the two ends, so the test for huge coordinates has to
    // see the bounds of both.
    RectUnion(&b0, &b1, &b);
    p.BuildMorphEdges(&b);
    return CountNew(*colors, old);
}

// A text record's colour: the colour transform applied, premultiplied below alpha 255, on the
// list in order, cached when the raster has bits.
RColor* NewTextColor(DisplayList* d, RColor** colors, SRGB c, const ColorTransform* cx, uint32_t order) {
    RColor* color = d->NewSolidColor(cx && cx->flags ? cx->Apply(c) : c);
    if (!color) return nullptr;
    color->next = *colors;
    *colors = color;
    color->order = order;
    if (BitsValid(d)) color->BuildCache();
    return color;
}

// Walks the text records with font, colour, pen position and scale carried from one record to the
// next, since a record states just what changes. Entries without a usable font or colour still
// move the pen, so later glyphs land where they belong.
int TextEdges(DisplayList* d, SCharacter* ch, int, const MATRIX* m, const ColorTransform* cx, REdge** edges,
              RColor** colors) {
    const long n = DataLength(ch);
    if (!n || LoadFailed(ch)) return 0;
    RColor* old = *colors;
    SParser p;
    p.Attach(ch->data, 0, static_cast<int32_t>(n));
    MATRIX own, textMatrix;
    p.GetMatrix(&own);
    // The text's own matrix applies first, then the object's.
    MatrixConcat(&own, m, &textMatrix);
    const int glyphBits = p.GetByte();
    const int advanceBits = p.GetByte();
    if (glyphBits > 32 || advanceBits > 32) return 0;
    SRECT bounds;
    DeviceBounds(&ch->bounds, m, &bounds);
    const bool clipLayer = IsClipLayer(d);
    RColor* color = nullptr;
    // A clip layer's colour is made before the first record, because its glyphs ignore the
    // records' colours; without it there is nothing to clip with.
    if (clipLayer && !(color = CreateClipColor(d, colors))) return 0;
    const bool alpha = ch->tagCode == kVYTagDefineText2;
    SCharacter* font = nullptr;
    int32_t x = 0, y = 0, scale = 0x10000;
    uint32_t order = 0;
    while (p.position < p.tagEnd) {
        const int flags = p.GetByte();
        if (flags == 0) break;
        if (flags & kVYTextHasFont) {
            font = ch->player ? ch->player->FindCharacter(p.GetWord()) : nullptr;
            if (font && font->type != kVYCharKindFont) font = nullptr;
        }
        if (flags & kVYTextHasColor) {
            // Read for a clip layer too, or the reader would fall out of step with the fields that
            // follow.
            const SRGB c = p.GetColor(alpha ? 1 : 0);
            if (!clipLayer) {
                RColor* made = NewTextColor(d, colors, c, cx, order++);
                if (!made) break;  // the colour pool is exhausted: the build ends
                color = made;
            }
        }
        // The word is signed: 0xFFF6 places the pen at -10.
        if (flags & kVYTextHasX) x = static_cast<int16_t>(p.GetWord());
        if (flags & kVYTextHasY) y = static_cast<int16_t>(p.GetWord());
        // A height of 240 twips gives 240 x 64 = 15360, which is 240 / 1024 in 16.16 fixed point.
        if (flags & kVYTextHasFont) scale = Sat(int64_t{p.GetWord()} * kVYGlyphScalePerTwip);
        const int count = p.GetByte();
        // The entries must lie within the data: count x (glyph + advance bits) bits at most.
        const int64_t bitsLeft = (int64_t{p.tagEnd} - p.position) * 8;
        // With 5 glyph bits and 11 advance bits an entry takes 16 bits, so 10 bytes left hold 5
        // entries and a count of 6 ends the text. When both bit counts are zero the test is
        // skipped, which also avoids dividing by zero; the count is then still at most 255.
        const int perGlyph = glyphBits + advanceBits;
        if (count && perGlyph && count > bitsLeft / perGlyph) break;
        // The entries start on a byte boundary, so the bit reader is reset for each record.
        p.InitBits();
        for (int i = 0; i < count; ++i) {
            const int32_t index = static_cast<int32_t>(p.GetBits(glyphBits));
            const int32_t advance = p.GetSBits(advanceBits);
            if (font && color) {
                const MATRIX gm{scale, 0, 0, scale, x, y};
                MATRIX full;
                MatrixConcat(&gm, &textMatrix, &full);
                BuildGlyphEdges(d, font, index, &full, color, edges, &bounds);
            }
            // The pen stays where the last glyph left it, so a record without an x of its own
            // continues the line.
            x = Sat(int64_t{x} + advance);
        }
    }
    return CountNew(*colors, old);
}

}  // namespace

SCharacterParser::SCharacterParser(DisplayList* d, ScriptPlayer* p, unsigned char* bytes, long start, long end,
                                   const MATRIX* m, REdge** edgeList, RColor** colors, int clip)
    : SShapeParser(p, bytes, start, const_cast<MATRIX*>(m), end, &d->colorAlloc),
      display(d),
      clipLayer(clip),
      edgeList_(edgeList) {
    // The edge pool and both list heads are the display list's and the caller's, so what the
    // reader builds outlives the reader.
    edgeAlloc = &d->edgeAlloc;
    edges = edgeList;
    colorList = colors;
    raster = BitsValid(d) ? &d->raster : nullptr;
}

void SCharacterParser::Setup(SStroker* stroker, const SRECT* bounds) {
    edges = edgeList_;
    // The thinnest stroke is one whole pixel, which is factor sub-pixels; a factor of zero or less
    // is taken as 1.
    stroker->minWidth = display->raster.factor > 0 ? display->raster.factor : 1;
    if (bounds && !RectIsEmpty(bounds) &&
        (bounds->xmin < -kVYBigCoordinate || bounds->xmax > kVYBigCoordinate || bounds->ymin < -kVYBigCoordinate ||
         bounds->ymax > kVYBigCoordinate)) {
        // An xmax of 32001 turns clipping on, 32000 does not. The edge adder and the stroker both
        // need the flag, as they put edges on the same list.
        clip = 1;
        stroker->clip = 1;
    }
    // No fill is in force until a record selects one, so edges before that are not added.
    color1 = color2 = nullptr;
}

int SCharacterParser::ClipStyles() {
    // The colour is made once and used again when a later style table arrives. The loops start at
    // 1 and leave slot 0 as it was.
    if (!clipColor && !(clipColor = CreateClipColor(display, colorList))) return 0;
    for (int32_t i = 1; i <= fillCount; ++i) fillTable[i] = clipColor;
    for (int32_t i = 1; i <= lineCount; ++i) lineTable[i].color = nullptr;
    return 1;
}

// Settles the pair so that color1 is set whenever either side has a fill, which lets the record
// loops test color1 alone. Fills on both sides use the edge rule; a single fill uses winding for
// glyphs and even-odd otherwise. With fill 0 empty and fill 1 set, the colour moves to color1.
void SCharacterParser::FillChange(int morph) {
    RColor* f0 = fillTable[fill0Index];
    RColor* f1 = fillTable[fill1Index];
    if (morph && f0 == f1) f1 = nullptr;
    if (!f0 && f1) {
        f0 = f1;
        f1 = nullptr;
    }
    color1 = f0;
    color2 = f1;
    fillRule = f0 && f1 ? kVYFillEdgeRule : useWinding ? kVYFillWinding : kVYFillEvenOdd;
}

void SCharacterParser::BuildEdges(int withStyles, const SRECT* bounds) {
    SStroker stroker(&display->edgeAlloc, edgeList_);
    Setup(&stroker, bounds);
    if (withStyles) {
        if (!GetStyles()) return;
        if (clipLayer && !ClipStyles()) return;
    } else {
        // Glyph data has no style table: it opens with two 4-bit counts that give the width of the
        // style indexes in the records.
        InitBits();
        fillBits = static_cast<int32_t>(GetBits(4));
        lineBits = static_cast<int32_t>(GetBits(4));
    }
    bool stroking = false;
    for (;;) {
        CURVE c;
        const int flags = GetEdge(&c);
        if (flags == kVYShapeEndRecord) break;
        if (flags == 0) {
            if (color1) AddCurve(&c);
            if (stroking) stroker.AddStrokeCurve(&c);
            continue;
        }
        // A new style table has overwritten the slots, so the clip colour is put back before
        // FillChange reads them.
        if ((flags & kVYShapeNewStyles) && clipLayer && !ClipStyles()) break;
        if (flags & (kVYShapeFill0 | kVYShapeFill1 | kVYShapeNewStyles)) FillChange(0);
        // A move, a line change or a new style table ends the current stroke. The slot now
        // selected decides whether another begins; a clip layer has none.
        if (flags & (kVYShapeLine | kVYShapeMoveTo | kVYShapeNewStyles)) {
            stroker.EndStroke();
            const SLineSlot& slot = lineTable[lineIndex];
            stroking = !clipLayer && slot.color;
            if (stroking) stroker.BeginStroke(slot.width, slot.color);
        }
    }
    // The last stroke has no record after it to close it, so it is closed here.
    stroker.EndStroke();
    display->strokeEdgesBuilt += stroker.edgesMade;
    // DrawingOf compares this total before and after a build and does not keep a drawing that used
    // bitmap fills.
    display->bitmapFillsBuilt += bitmapFills;
}

void SCharacterParser::BuildMorphEdges(const SRECT* bounds) {
    SStroker stroker(&display->edgeAlloc, edgeList_);
    Setup(&stroker, bounds);
    const uint32_t offset = GetDWord();
    // The offset counts from the byte after its own four: a field at 100 holding 40 puts the end
    // records at 144.
    const int64_t endStart = int64_t{SParser::position} + offset;
    // End records outside the character: nothing is built.
    if (!offset || endStart >= tagEnd) return;
    // A second reader follows the end records while this one follows the start records. Styles and
    // style changes come from the start side, and the end side supplies coordinates.
    SShapeParser endParser(player, data, static_cast<long>(endStart), &matrix, tagEnd, colorAlloc);
    endParser.InitBits();
    endParser.fillBits = static_cast<int32_t>(endParser.GetBits(4));
    endParser.lineBits = static_cast<int32_t>(endParser.GetBits(4));
    if (!GetMorphStyles()) return;
    if (clipLayer && !ClipStyles()) return;
    InitBits();
    fillBits = static_cast<int32_t>(GetBits(4));
    lineBits = static_cast<int32_t>(GetBits(4));
    bool stroking = false;
    for (;;) {
        CURVE s;
        const int flags = GetEdge(&s);
        if (flags == kVYShapeEndRecord) break;
        if (flags == 0) {
            CURVE e;
            int ef = endParser.GetEdge(&e);
            // The end records have moves of their own; one is stepped over to reach the edge that
            // pairs with the start edge.
            if (ef != 0 && ef != kVYShapeEndRecord) ef = endParser.GetEdge(&e);
            if (ef != 0) e = s;  // the end shape ran out of edges: the start edge stands
            CURVE out;
            out.anchor1 = SPOINT{Lerp(s.anchor1.x, e.anchor1.x, ratio), Lerp(s.anchor1.y, e.anchor1.y, ratio)};
            out.control = SPOINT{Lerp(s.control.x, e.control.x, ratio), Lerp(s.control.y, e.control.y, ratio)};
            out.anchor2 = SPOINT{Lerp(s.anchor2.x, e.anchor2.x, ratio), Lerp(s.anchor2.y, e.anchor2.y, ratio)};
            // A straight edge paired with a curved one has to be drawn as a curve, through the
            // interpolated control point.
            out.isLine = s.isLine && e.isLine;
            if (color1) AddCurve(&out);
            if (stroking) stroker.AddStrokeCurve(&out);
            continue;
        }
        if (flags & (kVYShapeFill0 | kVYShapeFill1)) FillChange(1);
        if (flags & (kVYShapeLine | kVYShapeMoveTo)) {
            stroker.EndStroke();
            const SLineSlot& slot = lineTable[lineIndex];
            // A line whose interpolated width has fallen below 1 is not stroked, although the
            // stroker has a minimum width.
            stroking = !clipLayer && slot.color && slot.width >= 1;
            if (stroking) stroker.BeginStroke(slot.width, slot.color);
        }
    }
    stroker.EndStroke();
    display->strokeEdgesBuilt += stroker.edgesMade;
    display->bitmapFillsBuilt += bitmapFills;
}

RColor* CreateClipColor(DisplayList* display, RColor** list) {
    auto* c = static_cast<RColor*>(display->colorAlloc.Alloc());
    if (!c) return nullptr;
    std::memset(static_cast<void*>(c), 0, sizeof(RColor));
    const bool bits = BitsValid(display);
    c->SetUp(&display->raster);
    c->next = *list;
    *list = c;
    c->transparent = 1;
    c->colorType = kVYColorClip;
    c->order = 0;
    if (bits) c->BuildCache();
    return c;
}

int32_t FontGlyphCount(const SCharacter* font) {
    const long n = DataLength(font);
    if (!n) return 0;
    const bool wide = font->tagCode == kVYTagDefineFont2 && (font->fontFlags & kVYFontWideOffsets);
    const long entry = wide ? 4 : 2;
    int64_t count;
    if (font->tagCode == kVYTagDefineFont2) {
        count = font->glyphCount;
    } else {
        if (n < 2) return 0;
        // The first offset points just past the offset table, so a first offset of 40 means 40 / 2
        // = 20 glyphs.
        count = (font->data[0] | font->data[1] << 8) / 2;
    }
    // No more entries than the offset table's bytes can hold.
    if (count > n / entry) count = n / entry;
    return count < 0 ? 0 : static_cast<int32_t>(count);
}

int BuildGlyphEdges(DisplayList* display, SCharacter* font, int32_t index, const MATRIX* m, RColor* color,
                    REdge** edges, const SRECT* bounds) {
    if (!font || index < 0 || index >= FontGlyphCount(font)) return 0;
    const long n = DataLength(font);
    const bool wide = font->tagCode == kVYTagDefineFont2 && (font->fontFlags & kVYFontWideOffsets);
    const uint8_t* e = font->data + static_cast<long>(index) * (wide ? 4 : 2);
    // The top byte is made unsigned before the shift, so a value of 128 or more does not run into
    // an int's sign bit.
    const uint32_t offset = wide ? (e[0] | e[1] << 8 | e[2] << 16 | static_cast<uint32_t>(e[3]) << 24)
                                 : static_cast<uint32_t>(e[0] | e[1] << 8);
    if (offset >= static_cast<uint32_t>(n)) return 0;
    RColor* none = nullptr;
    SCharacterParser p(display, font->player, font->data, static_cast<long>(offset), n, m, edges, &none, 0);
    // A glyph has one fill, slot 1, in the caller's colour, and no line styles. The tables are
    // filled here because BuildEdges is called without styles.
    p.useWinding = 1;
    p.fillTable[1] = color;
    p.fillCount = 1;
    p.lineCount = 0;
    p.BuildEdges(0, bounds);
    return 1;
}

void AddRectEdge(const SPOINT* a, const SPOINT* b, RColor* color, DisplayList* display, REdge** list,
                 SStroker* stroker) {
    if (stroker) {
        CURVE c;
        CurveSetLine(a, b, &c);
        stroker->AddStrokeCurve(&c);
        return;
    }
    display->AddRectEdge(a, b, color, list);
}

void AddRect(const SRECT* r, const MATRIX* m, RColor* color, DisplayList* display, REdge** list, SStroker* stroker) {
    if (!stroker) {
        display->AddRect(r, m, color, list);
        return;
    }
    SPOINT c[4];
    for (int k = 0; k < 4; ++k) {
        SPOINT p;
        RectGetPoint(r, k, &p);
        MatrixTransformPoint(m, &p, &c[k]);
    }
    // Returning to corner 0 closes the outline with its fourth side.
    static const int kOrder[5] = {0, 3, 2, 1, 0};
    stroker->BeginStroke(1, color);
    for (int k = 0; k < 4; ++k) AddRectEdge(&c[kOrder[k]], &c[kOrder[k + 1]], color, display, list, stroker);
    stroker->EndStroke();
}

void InstallCharacterBuilders() {
    // Until this has run, BuildEdges finds no builder for these kinds and makes nothing.
    SetCharacterEdges(kVYCharKindShape, ShapeEdges);
    SetCharacterEdges(kVYCharKindMorphShape, MorphEdges);
    SetCharacterEdges(kVYCharKindText, TextEdges);
}

}  // namespace flash
