// Glyphery layouts: styles resolved against the font registry, runs shaped once into pieces (one face
// each: a run splits where transient font matching gives characters another face), per-unit advances
// and their prefix sums for measuring, ICU's break iterators for lines, words and characters, and
// drawing into a Slatework context's cairo surface.
#include "host/text/glyphery.h"

#include <unicode/ubrk.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "host/core/status.h"
#include "host/drawing/slatework_internal.h"
#include "host/text/fonts_internal.h"
#include "host/text/theme.h"

using namespace vistrel::text;
using vistrel::drawing::Cairo;

namespace {

// 16,777,216 UTF-16 units. The two creation calls and GYUSetTextPointerLocation refuse more, so
// offsets in a text fit the int32_t that ICU takes and `offset + length` stays small once both
// have been checked.
constexpr UniCharCount kMaxTextLength = 1u << 24;
std::atomic<uint64_t> gSequence{1};

// Relaxed order is enough: callers need numbers that differ, not an order between threads. All
// styles draw from the one counter, so two styles do not share a number, and replacing a run's
// style by another one shows up in GYUTextLayoutRecord::Shape.
uint64_t NextSequence() {
    return gSequence.fetch_add(1, std::memory_order_relaxed);
}

// What a tag's value is: its size and whether a change of it needs the runs shaped again.
struct TagInfo {
    GYUAttributeTag tag;
    // GYUSetAttributes wants exactly this many bytes. Resolve and Flag rely on that and read
    // stored values without looking at their length.
    ByteCount size;
    // False for the underline and the colour, which DrawAttributes reads again at each drawing. A
    // tag that moves or changes glyphs must have true here, or layouts go on using the pieces and
    // advances they shaped before.
    bool shapes;
};
constexpr TagInfo kStyleTags[] = {
    {kGYUBoldfaceTag, 1, true},         {kGYUItalicTag, 1, true},
    {kGYUUnderlineTag, 1, false},       {kGYUCondensedTag, 1, true},
    {kGYUExtendedTag, 1, true},         {kGYUFontTag, 4, true},
    {kGYUSizeTag, 4, true},             {kGYUVerticalCharacterTag, 2, true},
    {kGYUImposeWidthTag, 4, true},      {kGYURGBAlphaColorTag, 16, false},
    {kGYUFontMatrixTag, 24, true},
};

// Null for a tag that is not a style attribute, which the callers turn into kErrParam. The result
// points into the constant table and stays valid.
const TagInfo* StyleTag(GYUAttributeTag tag) {
    for (const TagInfo& t : kStyleTags)
        if (t.tag == tag) return &t;
    return nullptr;
}

// Copies the bytes instead of casting the pointer: values come from callers' untyped pointers or
// from byte vectors, and neither promises the alignment or the type that a direct read would need.
template <typename T>
T Load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Refuses values that Resolve and the shaper could not use. It assumes that value is not null and
// has the tag's full size, so GYUSetAttributes tests both before calling it.
VYStatus CheckStyleValue(GYUAttributeTag tag, const void* value) {
    switch (tag) {
    case kGYUFontTag: {
        FontFamilyID family;
        StyleField style;
        return GYUFontIDtoFOND(Load<GYFontID>(value), &family, &style) == kErrNone ? kErrNone : kErrFontInvalid;
    }
    case kGYUSizeTag: {
        // A 16.16 size above 0 and up to 32767. The upper bound also leaves room for the half that
        // Resolve adds when rounding: (32767 << 16) + 0x8000 still fits in 32 bits.
        const Fixed size = Load<Fixed>(value);
        return size > 0 && size <= (32767 << 16) ? kErrNone : kErrParam;
    }
    case kGYUVerticalCharacterTag:
        return Load<UInt16>(value) <= kGYUStronglyVertical ? kErrNone : kErrParam;
    case kGYUImposeWidthTag:
        return Load<Fixed>(value) >= 0 ? kErrNone : kErrParam;
    case kGYURGBAlphaColorTag:
    case kGYUFontMatrixTag: {
        // Both are plain float arrays: four colour components or the six numbers of the matrix. An
        // infinity or NaN would spread into advances and pixel positions, so one bad component
        // refuses the value. Components outside 0 to 1 pass here and are clamped by Resolve.
        const size_t n = tag == kGYURGBAlphaColorTag ? 4 : 6;
        float f[6];
        std::memcpy(f, value, n * sizeof(float));
        for (size_t i = 0; i < n; ++i)
            if (!std::isfinite(f[i])) return kErrParam;
        return kErrNone;
    }
    // The one-byte switches: any byte is accepted, and Flag takes whatever is not 0 as on.
    default:
        return kErrNone;
    }
}

}  // namespace

// A style keeps just the attributes that were set, as raw bytes by tag. An absent tag means its
// default, which Resolve supplies. Layouts refer to the record by pointer and notice a change
// through shapeSequence.
struct GYUStyleRecord {
    std::map<GYUAttributeTag, std::vector<uint8_t>> attributes;
    // A new number, not a flag, because several layouts may use the style: each compares the
    // number with the one it shaped with and reshapes in its own time.
    uint64_t shapeSequence = NextSequence();  // changes with every attribute that shaping reads
};

namespace {

// A style's attributes as drawing and shaping use them.
struct Resolved {
    ResolvedFont font;
    bool vertical = false;
    int32_t impose = 0;  // 1/64 pixel; 0 none
    float rgba[4] = {0, 0, 0, 1};
    float matrix[6] = {1, 0, 0, 1, 0, 0};
    bool hasMatrix = false;
};

// An absent switch is off. Index 0 exists because the table gives each switch a size of one byte.
bool Flag(const GYUStyleRecord& s, GYUAttributeTag tag) {
    auto it = s.attributes.find(tag);
    return it != s.attributes.end() && it->second[0] != 0;
}

// 0 when the application font has no installed face. Font IDs start at 1, so Resolve's ResolveFace
// is then handed an ID of no face, and the fallback by family takes over.
GYFontID DefaultFace() {
    GYFontID id = 0;
    if (GYUFONDtoFontID(kVYApplFont, 0, &id) != kErrNone) return 0;
    return id;
}

// Turns a style into a face, a size and drawing values, starting from the defaults and overwriting
// what the style sets. A null style gives the pure defaults, which GYUGetAttribute uses to answer
// for an attribute that is not set. The font comes last because it depends on the font tag, the
// size and all the face bits together.
Resolved Resolve(const GYUStyleRecord* s) {
    Resolved r;
    GYFontID id = DefaultFace();
    Fixed size = 12 << 16;
    StyleField face = 0;
    if (s != nullptr) {
        if (auto it = s->attributes.find(kGYUFontTag); it != s->attributes.end()) id = Load<GYFontID>(it->second.data());
        if (auto it = s->attributes.find(kGYUSizeTag); it != s->attributes.end()) size = Load<Fixed>(it->second.data());
        if (Flag(*s, kGYUBoldfaceTag)) face |= kVYFaceBold;
        if (Flag(*s, kGYUItalicTag)) face |= kVYFaceItalic;
        if (Flag(*s, kGYUUnderlineTag)) face |= kVYFaceUnderline;
        if (Flag(*s, kGYUCondensedTag)) face |= kVYFaceCondense;
        if (Flag(*s, kGYUExtendedTag)) face |= kVYFaceExtend;
        if (auto it = s->attributes.find(kGYUVerticalCharacterTag); it != s->attributes.end())
            r.vertical = Load<UInt16>(it->second.data()) == kGYUStronglyVertical;
        // From 16.16 to 1/64 pixel, rounded: 10.5 pixels are stored as 688128, and (688128 + 512)
        // >> 10 is 672, which is 10.5 times 64. A width that rounds to 0 counts as none.
        if (auto it = s->attributes.find(kGYUImposeWidthTag); it != s->attributes.end())
            r.impose = (Load<Fixed>(it->second.data()) + 512) >> 10;
        if (auto it = s->attributes.find(kGYURGBAlphaColorTag); it != s->attributes.end())
            std::memcpy(r.rgba, it->second.data(), sizeof r.rgba);
        if (auto it = s->attributes.find(kGYUFontMatrixTag); it != s->attributes.end()) {
            std::memcpy(r.matrix, it->second.data(), sizeof r.matrix);
            // An exact identity counts as no matrix, so the text keeps the whole-pixel path in
            // DrawLine and skips Transform. Any other value, a mere translation included, sends
            // the drawing through cairo's transform.
            r.hasMatrix = !(r.matrix[0] == 1 && r.matrix[1] == 0 && r.matrix[2] == 0 && r.matrix[3] == 1 &&
                            r.matrix[4] == 0 && r.matrix[5] == 0);
        }
    }
    // Composite scales the components to bytes and packs them beside each other in a pixel, so a
    // component above 1 would spill into its neighbour.
    for (float& c : r.rgba) c = std::isfinite(c) ? std::clamp(c, 0.0f, 1.0f) : 0.0f;
    // The family's own bold or italic face when it has one; the rest is synthesised.
    const StyleField wanted = face & (kVYFaceBold | kVYFaceItalic);
    // The lookup goes from the face to its family and back with the extra bits added to the face's
    // own: a bold face with the italic switch on asks for bold italic. When either step fails, id
    // stays as it was and ResolveFace gets the bits to work with.
    if (wanted != 0) {
        FontFamilyID family = 0;
        StyleField own = 0;
        GYFontID styled = 0;
        if (GYUFontIDtoFOND(id, &family, &own) == kErrNone &&
            GYUFONDtoFontID(family, static_cast<StyleField>(own | wanted), &styled) == kErrNone)
            id = styled;
    }
    // Rounds 16.16 to whole pixels, at least 1: 12.5 is 819200, plus 32768 makes 851968, shifted
    // down 13. A size of 0.25 would round to 0 and is raised to 1.
    const int32_t pixels = std::max<int32_t>(1, (size + 0x8000) >> 16);
    // An ID that ResolveFace refuses falls back to the application family, so a layout is still
    // measured and drawn when its style's face cannot be had.
    if (!ResolveFace(id, face, pixels, &r.font)) ResolveFont(kVYApplFont, face, pixels, &r.font);
    return r;
}

// Each control is optional so that "not set" differs from 0. Effective needs the difference: a
// line that sets a width of 0 overrides the layout's width, a line that sets none inherits it.
struct Controls {
    std::optional<Fixed> width, rotation, ascent, descent;
    std::optional<Fract> justification, flush;
    std::optional<GYULineLayoutOptions> options;
};

// The runs of a layout are in text order, do not overlap, are not empty and together cover [start,
// end). The creation calls and GYUSetRunStyle keep this, and Shape depends on it. The style is a
// borrowed pointer: it must live as long as a run refers to it.
struct Run {
    UniCharArrayOffset start, end;
    GYUStyle style;
};

// A stretch of one run shaped in one face.
struct Piece {
    // Offsets into the layout's whole text, while the clusters of the glyphs count from the
    // piece's start. Adding the two gives a glyph's unit in the text.
    UniCharArrayOffset start, end;
    // An index, not a pointer, into the layout's runs. DrawLine uses it to read the run's current
    // colour and underline.
    size_t run;
    // The style as it was when shaped, with the face that really holds the glyphs, which under
    // transient matching may differ from the run's own face.
    Resolved style;
    std::vector<ShapedGlyph> glyphs;  // x from the piece's start
};

// White space that hangs at the end of a line: it is left out when a line is fitted, flushed or
// justified. The no-break space 0xA0 and the ideographic space 0x3000 count here, though Place
// stretches the plain space 0x20 alone.
bool IsSpace(UniChar c) {
    return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029 || c == 0x3000 ||
           c == 0xA0;
}

// Characters that end a line whatever its width. Place treats a line ending in one as the last of
// its paragraph and does not justify it.
bool IsHardBreak(UniChar c) {
    return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029 || c == 0x0B || c == 0x0C || c == 0x85;
}

// The shaper gives line ends and separators the face's .notdef (or a glyph of their own): in a laid-out
// line they end the line, drawing nothing and taking no room, so their glyphs go and the pen of every
// glyph after them comes back by their advance.
void DropLineBreaks(const UniChar* text, size_t length, std::vector<ShapedGlyph>* glyphs) {
    // Compacts the vector in place; kept cannot overtake the glyph being read. With three glyphs
    // of advance 500 and the middle one a line feed, the third moves from x 1000 to 500 and the
    // vector shrinks to two.
    int32_t back = 0;
    size_t kept = 0;
    for (ShapedGlyph& g : *glyphs) {
        if (g.cluster < length && IsHardBreak(text[g.cluster])) {
            back += g.advance;
            continue;
        }
        // Moved back by what was dropped before it. The glyphs kept retain their cluster, so their
        // advances still reach the right unit in Shape.
        g.x -= back;
        (*glyphs)[kept++] = g;
    }
    glyphs->resize(kept);
}

// The font matrix turns a glyph about its origin, so its advance along the line (x for horizontal
// glyphs, the column's downward y for vertical ones) and its offsets go through the matrix with it:
// the pens then stay where the transformed glyphs are drawn.
void Transform(const Resolved& style, std::vector<ShapedGlyph>* glyphs) {
    // Works on the linear part of the matrix; the translation in m[4] and m[5] moves the drawn
    // glyph but not the pens.
    const float* m = style.matrix;  // x' = a x + c y, y' = b x + d y (y up)
    const double along = style.vertical ? m[3] : m[0];
    auto clamp = [](double v) {
        // Held to 2^30 either way before the conversion, since a large matrix could push the
        // product beyond 32 bits, and converting such a double to an integer is undefined.
        return static_cast<int32_t>(std::llround(std::clamp(v, -1073741824.0, 1073741824.0)));
    };
    // The pens are rebuilt from the changed advances, not scaled one by one, so they match the
    // sums in prefix exactly. With a horizontal factor of 1.5, advances of 640 become 960 and the
    // second glyph's pen moves from 640 to 960.
    int64_t x = 0;
    for (ShapedGlyph& g : *glyphs) {
        const double dx = g.dx, dy = g.dy;
        g.dx = clamp(m[0] * dx + m[2] * dy);
        g.dy = clamp(m[1] * dx + m[3] * dy);
        g.advance = clamp(g.advance * along);
        g.x = static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
        x += g.advance;
    }
}

// Closes its ICU iterator on destruction. Copying one would close the same iterator twice, so the
// layout record that holds three of them stays where it was allocated and is handled by pointer.
struct BreakIterator {
    UBreakIterator* it = nullptr;
    ~BreakIterator() {
        if (it != nullptr) ubrk_close(it);
    }
};

}  // namespace

// A layout owns a copy of its text, a reference to the highlight colour, its ICU iterators and
// perhaps a default style; the context and the styles in its runs belong to others. Measuring and
// drawing call Shape first, which does nothing while the stored results still hold. Breaks,
// controls and caret offsets all count UTF-16 units from the beginning of text, not from start.
struct GYUTextLayoutRecord {
    std::vector<UniChar> text;
    UniCharArrayOffset start = 0, end = 0;  // the range laid out
    std::vector<Run> runs;
    Controls controls;
    // Keyed by the exact offset at which a line starts. A line that comes to start elsewhere does
    // not find the entry.
    std::map<UniCharArrayOffset, Controls> lineControls;
    ZGColorRef highlight = nullptr;
    ZGContextRef context = nullptr;
    // Sorted offsets strictly between start and end. The two ends are implied, so an empty set
    // means one line.
    std::set<UniCharArrayOffset> softBreaks;
    bool transient = false;
    GYUHighlightMethod method = kGYUInvertHighlighting;
    std::optional<GYUUnhighlightData> unhighlight;
    GYUStyle ownStyle = nullptr;  // the default style of a layout made without runs

    // Shaped state, valid while the text, the runs, their styles' shaping attributes and the matching
    // switch stay as they were.
    bool shaped = false;
    // The transient switch as 0 or 1, then one shapeSequence for each run in order: the state that
    // the pieces and prefix were made from.
    std::vector<uint64_t> shapedSequences;
    std::vector<Piece> pieces;
    // One entry more than the range has units, starting with 0, so the advance of any stretch is
    // one subtraction. Advances of 500, 300 and 400 give 0, 500, 800, 1200.
    std::vector<int64_t> prefix;  // prefix[i - start]: the advance of [start, i), 1/64 pixel
    // Opened at first use by Breaks and closed by TextChanged when the text is replaced.
    BreakIterator lineBreaks, wordBreaks, charBreaks;

    ~GYUTextLayoutRecord() {
        ZGColorRelease(highlight);
        // Deletes just the style the layout made for itself, whether or not a run still points at
        // it. The other styles in the runs are the callers' to dispose of.
        delete ownStyle;
    }

    // To be called after each change of text, start or end. The iterators read the text vector's
    // own buffer and were opened for the old range, so keeping one would have it walk over
    // replaced memory.
    void TextChanged() {
        shaped = false;
        for (BreakIterator* b : {&lineBreaks, &wordBreaks, &charBreaks}) {
            if (b->it != nullptr) ubrk_close(b->it);
            b->it = nullptr;
        }
    }

    // Opens the iterator at first use and keeps it for later calls. Its boundaries count from
    // start, not from the beginning of text: callers subtract start before asking and add it to
    // the answer. Null when ICU cannot open one, which the callers report as kErrParam.
    UBreakIterator* Breaks(BreakIterator& b, UBreakIteratorType type) {
        if (b.it == nullptr) {
            UErrorCode status = U_ZERO_ERROR;
            b.it = ubrk_open(type, "", reinterpret_cast<const UChar*>(text.data()) + start, static_cast<int32_t>(end - start), &status);
            if (U_FAILURE(status)) {
                // Left null, so the next call tries to open it again.
                b.it = nullptr;
                return nullptr;
            }
        }
        return b.it;
    }

    void Shape();
    // Valid only after Shape, with start <= a <= b <= end. The difference holds natural advances;
    // justification is added by LinePlacement::Position.
    int64_t Advance(UniCharArrayOffset a, UniCharArrayOffset b) {
        return prefix[b - start] - prefix[a - start];
    }
    // The advance of [a, b) without its trailing white space.
    int64_t Visible(UniCharArrayOffset a, UniCharArrayOffset b) {
        while (b > a && IsSpace(text[b - 1])) --b;
        return Advance(a, b);
    }
    // The soft line that holds offset.
    void LineOf(UniCharArrayOffset offset, UniCharArrayOffset* ls, UniCharArrayOffset* le) const {
        // upper_bound gives an offset lying on a break to the line that begins there. With the
        // range 0 to 20 and breaks at 8 and 15, offset 7 is in [0, 8), offset 8 in [8, 15) and
        // offset 20 in [15, 20).
        auto it = softBreaks.upper_bound(offset);
        *le = it == softBreaks.end() ? end : *it;
        if (it == softBreaks.begin()) {
            *ls = start;
        } else {
            --it;
            *ls = *it;
        }
    }
    // The layout's controls with the line's own laid over them one by one. The lookup is by the
    // exact line start, so drawing from the middle of a line uses the layout's controls, unless
    // that offset has an entry.
    Controls Effective(UniCharArrayOffset lineStart) const {
        Controls c = controls;
        auto it = lineControls.find(lineStart);
        if (it != lineControls.end()) {
            const Controls& l = it->second;
            if (l.width) c.width = l.width;
            if (l.rotation) c.rotation = l.rotation;
            if (l.ascent) c.ascent = l.ascent;
            if (l.descent) c.descent = l.descent;
            if (l.justification) c.justification = l.justification;
            if (l.flush) c.flush = l.flush;
            if (l.options) c.options = l.options;
        }
        return c;
    }
};

namespace {

const std::vector<GYFontID>& AllFaces() {
    // Listed once, since the registry does not change while the process runs. The order by font ID
    // decides which face wins when several have a character.
    static const std::vector<GYFontID> faces = [] {
        std::vector<GYFontID> ids;
        for (const VYFontFaceInfo& f : VYListFontFaces()) ids.push_back(f.id);
        return ids;
    }();
    return faces;
}

}  // namespace

void GYUTextLayoutRecord::Shape() {
    // A fingerprint of what shaping depends on. Comparing it spares the styles from knowing their
    // layouts: a style changed after the last shaping has a new number here. Changes the list
    // cannot show, such as moved run boundaries, must clear shaped themselves.
    std::vector<uint64_t> sequences;
    sequences.reserve(runs.size() + 1);
    sequences.push_back(transient ? 1 : 0);
    for (const Run& r : runs) sequences.push_back(r.style->shapeSequence);
    if (shaped && sequences == shapedSequences) return;
    pieces.clear();
    prefix.assign(end - start + 1, 0);
    // Advances are gathered by unit first and summed at the end, because a piece's glyphs need not
    // come in the order of their units.
    std::vector<int64_t> unit(end - start, 0);
    for (size_t ri = 0; ri < runs.size(); ++ri) {
        const Run& run = runs[ri];
        const Resolved style = Resolve(run.style);
        // Split where transient matching gives characters another face.
        UniCharArrayOffset i = run.start;
        while (i < run.end) {
            // Extends the piece while characters want the same face. The first character is always
            // taken, so j ends beyond i and the outer loop advances.
            UniCharArrayOffset j = i;
            GYFontID face = style.font.id;
            bool first = true;
            while (j < run.end) {
                UChar32 c;
                UniCharArrayOffset k = j;
                // Steps over a whole code point, so a surrogate pair cannot be divided between two
                // pieces.
                U16_NEXT(text.data(), k, run.end, c);
                GYFontID want = style.font.id;
                // Spaces and control characters stay with the run's face: they draw nothing, and a
                // word space missing from a face would otherwise split the text for no gain.
                if (transient && !IsSpace(static_cast<UniChar>(c)) && c >= 0x20 &&
                    !FaceHasCharacter(style.font.id, static_cast<uint32_t>(c))) {
                    for (GYFontID other : AllFaces())
                        if (FaceHasCharacter(other, static_cast<uint32_t>(c))) {
                            // When no face has the character, want stays the run's own face, and
                            // the text is shaped there with whatever the face gives for a missing
                            // character.
                            want = other;
                            break;
                        }
                }
                if (first) {
                    face = want;
                    first = false;
                } else if (want != face) {
                    break;
                }
                // Accepted: the piece now reaches the end of this code point. The character that
                // broke the loop is read again as the first of the next piece.
                j = k;
            }
            Piece p;
            p.start = i;
            p.end = j;
            p.run = ri;
            p.style = style;
            // The borrowed face is resolved afresh at the run's size with the run's synthesised
            // bits. The extra advance is put back afterwards, because the condense and extend bits
            // are not among those passed and the run's spacing would otherwise change in the
            // middle.
            if (face != style.font.id) {
                StyleField bits = 0;
                if (style.font.synthBold) bits |= kVYFaceBold;
                if (style.font.synthItalic) bits |= kVYFaceItalic;
                if (style.font.underline) bits |= kVYFaceUnderline;
                const int32_t extra = style.font.extraAdvance;
                ResolveFace(face, bits, style.font.size, &p.style.font);
                p.style.font.extraAdvance = extra;
            }
            if (style.vertical)
                ShapeVertical(p.style.font, text.data() + i, j - i, &p.glyphs);
            else
                vistrel::text::Shape(p.style.font, text.data() + i, j - i, &p.glyphs);
            // This order matters. Line ends go first so that they get no imposed width; the matrix
            // comes next so that it works on the shaper's advances; the imposed width comes last,
            // so that the matrix does not scale it.
            DropLineBreaks(text.data() + i, j - i, &p.glyphs);
            if (style.hasMatrix) Transform(style, &p.glyphs);
            if (style.impose > 0) {
                // Each glyph gets the same advance and a pen at a multiple of it: with 672, the
                // pens are 0, 672, 1344. The glyphs keep their offsets.
                int32_t x = 0;
                for (ShapedGlyph& g : p.glyphs) {
                    g.x = x;
                    g.advance = style.impose;
                    x += style.impose;
                }
            }
            // A glyph's whole advance goes to the unit its cluster starts at. A ligature over two
            // units with advance 700 gives 700 and 0, so the caret between them stands at the
            // ligature's end.
            for (const ShapedGlyph& g : p.glyphs)
                if (g.cluster < j - i) unit[i - start + g.cluster] += g.advance;
            pieces.push_back(std::move(p));
            i = j;
        }
    }
    // The running sum turns unit advances into caret positions. 64 bits leave room for a text of
    // the greatest length in large type.
    for (size_t k = 0; k < unit.size(); ++k) prefix[k + 1] = prefix[k] + unit[k];
    // Stored together with the pieces, after all the work is done, so a later call compares
    // against the state that was really used.
    shapedSequences = std::move(sequences);
    shaped = true;
}

namespace {

VYStatus CheckLayout(GYUTextLayout layout) {
    return layout != nullptr ? kErrNone : kErrParam;
}

// [start, start + length) against the range; kGYUToTextEnd reaches its end.
bool Range(GYUTextLayout l, UniCharArrayOffset start, UniCharCount length, UniCharArrayOffset* a,
           UniCharArrayOffset* b) {
    // Subtracts start from the end where adding start and length might wrap: start is known to lie
    // within the range by then, so the difference cannot go below 0. An empty range at the very
    // end is accepted.
    if (start < l->start || start > l->end) return false;
    if (length == kGYUToTextEnd) length = l->end - start;
    if (length > l->end - start) return false;
    *a = start;
    *b = start + length;
    return true;
}

// 16.16 to 1/64 pixel, rounded to nearest: half a pixel, 32768, gives 32. Widened first, so adding
// 512 cannot overflow near the greatest Fixed.
int32_t ToPixels64(Fixed v) {
    return static_cast<int32_t>((int64_t{v} + 512) >> 10);
}

// The reverse of ToPixels64: 65536 / 64 is 1024. A Fixed ends just below 32768 pixels, so a line
// of 40000 pixels is reported as the greatest Fixed and does not wrap to a negative number.
Fixed FromPixels64(int64_t v) {
    return static_cast<Fixed>(std::clamp<int64_t>(v * 1024, INT32_MIN, INT32_MAX));
}

// How a line is laid: its caret positions from the origin along the line (1/64 pixel), ascent,
// descent and rotation.
struct LinePlacement {
    // Place makes one for each measurement or drawing. It holds for as long as the layout is not
    // shaped again or changed, and Position accepts offsets from ls to le, both included.
    UniCharArrayOffset ls = 0, le = 0;
    int64_t offset = 0;       // flush
    int64_t perSpace = 0;     // justification added to each space
    int64_t ascent = 0, descent = 0;  // 1/64 pixel
    double rotation = 0;      // degrees, counter-clockwise
    GYUTextLayout layout = nullptr;
    // An entry for each offset from ls to le, one more than the line has units. It keeps Position
    // a few additions, without counting spaces again for each caret.
    std::vector<int64_t> spacesBefore;  // spaces of [ls, i) that take the justification

    // With a flush offset of 100, a natural advance of 2000 up to i, 133 for each space and two
    // spaces before i, the caret stands at 100 + 2000 + 266 = 2366.
    int64_t Position(UniCharArrayOffset i) const {
        return offset + layout->Advance(ls, i) + perSpace * spacesBefore[i - ls];
    }
};

void LineMetricsOf(GYUTextLayout l, UniCharArrayOffset ls, UniCharArrayOffset le, int64_t* ascent,
                   int64_t* descent) {
    int32_t a = 0, d = 0;
    bool any = false;
    auto take = [&](const Resolved& s) {
        // Vertical characters are centred on the line, so the size is split around it instead of
        // asking the face for its metrics. The odd pixel goes to the ascent: size 13 gives 7 and
        // 6.
        if (s.vertical) {
            const int32_t half = (s.font.size + 1) / 2;
            a = std::max(a, half);
            d = std::max(d, s.font.size - half);
        } else {
            const LineMetrics m = MetricsOf(s.font);
            a = std::max(a, m.ascent);
            d = std::max(d, m.descent);
        }
        any = true;
    };
    // The greatest ascent and the greatest descent of the pieces touching the line, taken
    // separately: they may come from different faces. The pieces must be current, so callers run
    // Shape first.
    for (const Piece& p : l->pieces)
        if (p.start < le && p.end > ls) take(p.style);
    if (!any) {
        // An empty line: the style at its start.
        const Piece* near = nullptr;
        // The last piece starting at or before the line, so an empty line after a final line feed
        // is as tall as the text before it. A layout with no pieces falls to its first run's style
        // or the defaults.
        for (const Piece& p : l->pieces)
            if (p.start <= ls) near = &p;
        if (near != nullptr)
            take(near->style);
        else
            take(Resolve(l->runs.empty() ? nullptr : l->runs.front().style));
    }
    // A line's ascent or descent control replaces the measured value, unless it holds
    // kGYUseLineHeight, which asks for the measured one. The two are independent.
    const Controls c = l->Effective(ls);
    *ascent = c.ascent && *c.ascent != kGYUseLineHeight ? ToPixels64(*c.ascent) : int64_t{a} * 64;
    *descent = c.descent && *c.descent != kGYUseLineHeight ? ToPixels64(*c.descent) : int64_t{d} * 64;
}

// Works out where a line's carets fall: shape, take the line's controls, measure, then justify and
// last flush. Justification precedes flush because flush shares out only the room that stretching
// the spaces has left.
LinePlacement Place(GYUTextLayout l, UniCharArrayOffset ls, UniCharArrayOffset le) {
    l->Shape();
    LinePlacement p;
    p.layout = l;
    p.ls = ls;
    p.le = le;
    const Controls c = l->Effective(ls);
    // 16.16 degrees as a double. Users whose y runs down negate it.
    p.rotation = c.rotation ? *c.rotation / 65536.0 : 0.0;
    LineMetricsOf(l, ls, le, &p.ascent, &p.descent);
    p.spacesBefore.assign(le - ls + 1, 0);
    // A missing or zero width switches off both justification and flush: there is no room to share
    // out.
    const int64_t width = c.width && *c.width > 0 ? ToPixels64(*c.width) : 0;
    const int64_t visible = l->Visible(ls, le);
    UniCharArrayOffset lastVisible = le;
    while (lastVisible > ls && IsSpace(l->text[lastVisible - 1])) --lastVisible;
    int64_t used = visible;
    // A fraction whose one is 0x40000000: 0 leaves the line as it is, one fills the width, and
    // greater values are held to one below.
    const Fract just = c.justification.value_or(0);
    // The last line of a paragraph, or of the range, keeps its natural spacing, however few words
    // it has.
    const bool lastOfParagraph = le >= l->end || IsHardBreak(l->text[le - 1]);
    if (width > 0 && just > 0 && visible < width && !lastOfParagraph) {
        int64_t spaces = 0;
        // Counts plain spaces up to the last visible character. Those hanging at the end are
        // beyond the width already and must not take a share of the room.
        for (UniCharArrayOffset i = ls; i < lastVisible; ++i) spaces += l->text[i] == 0x20;
        if (spaces > 0) {
            // Whole 1/64 pixels for each space, the remainder dropped. A width of 6400 with 6000
            // visible and three spaces gives 400 / 3 = 133 each, so the line ends at 6399.
            p.perSpace = (width - visible) * std::min<int64_t>(just, 0x40000000) / 0x40000000 / spaces;
            used += p.perSpace * spaces;
        }
    }
    if (p.perSpace > 0) {
        int64_t n = 0;
        for (UniCharArrayOffset i = ls; i < le; ++i) {
            // Stored before the space itself is counted: the space keeps its place, and what
            // follows it moves. Trailing spaces all see the final count.
            p.spacesBefore[i - ls] = n;
            if (i < lastVisible && l->text[i] == 0x20) ++n;
        }
        p.spacesBefore[le - ls] = n;
    }
    const Fract flush = std::clamp<Fract>(c.flush.value_or(0), 0, 0x40000000);
    // A share of the room left over: a width of 6400 with 4000 used and a flush of 0x20000000, one
    // half, starts the line at 1200, centred. A line wider than the width stays at 0.
    if (width > 0 && used < width && flush > 0) p.offset = (width - used) * flush / 0x40000000;
    return p;
}

// --- Drawing -----------------------------------------------------------------------------------------

struct DeviceRect {
    int32_t left, top, right, bottom;
};

// The clip as whole-pixel device rectangles when the context draws with the plain flip (y up, one unit
// a pixel, whole-pixel translation); false otherwise.
bool PlainDevice(cairo_t* cr, int32_t* x0, int32_t* y0, std::vector<DeviceRect>* clip) {
    cairo_matrix_t m;
    Cairo().cairo_get_matrix(cr, &m);
    // Glyph images can go straight to pixels just when a unit is a pixel and the origin lies on a
    // whole one. Scaling, turning or a fractional shift would need resampling, so DrawLine then
    // draws through cairo.
    if (m.xx != 1 || m.yx != 0 || m.xy != 0 || m.yy != -1 || m.x0 != std::floor(m.x0) || m.y0 != std::floor(m.y0))
        return false;
    *x0 = static_cast<int32_t>(m.x0);
    *y0 = static_cast<int32_t>(m.y0);
    cairo_rectangle_list_t* list = Cairo().cairo_copy_clip_rectangle_list(cr);
    // cairo reports an error status when the clip cannot be given as rectangles, for instance a
    // curved path. That counts as not plain, and cairo then applies the clip itself.
    const bool ok = list->status == CAIRO_STATUS_SUCCESS;
    if (ok) {
        clip->clear();
        for (int i = 0; i < list->num_rectangles; ++i) {
            const cairo_rectangle_t& r = list->rectangles[i];
            // User rectangles: y up, so the device top is y0 - (y + height).
            double l = m.x0 + r.x, rr = m.x0 + r.x + r.width;
            double t = m.y0 - (r.y + r.height), b = m.y0 - r.y;
            if (l > rr) std::swap(l, rr);
            if (t > b) std::swap(t, b);
            clip->push_back({static_cast<int32_t>(std::lround(l)), static_cast<int32_t>(std::lround(t)),
                             static_cast<int32_t>(std::lround(rr)), static_cast<int32_t>(std::lround(b))});
        }
    }
    // The list must be destroyed whichever status it carries, so this stands outside the branch.
    Cairo().cairo_rectangle_list_destroy(list);
    return ok;
}

struct Colour {
    float rgba[4];
};

// Lays coverage over the surface's pixels with the port's own blend, colour straight.
void Composite(cairo_surface_t* surface, const std::vector<uint8_t>& cov, int32_t cl, int32_t ct, int32_t w,
               int32_t h, const std::vector<DeviceRect>& clip, const Colour& colour) {
    // cairo needs a flush before its pixels are touched directly and a mark_dirty afterwards.
    // Without the first, pending drawing could be missed; without the second, cairo might go on
    // using what it remembers of the old pixels.
    Cairo().cairo_surface_flush(surface);
    uint8_t* data = Cairo().cairo_image_surface_get_data(surface);
    const int stride = Cairo().cairo_image_surface_get_stride(surface);
    const int32_t sw = Cairo().cairo_image_surface_get_width(surface), sh = Cairo().cairo_image_surface_get_height(surface);
    const uint32_t fr = static_cast<uint32_t>(std::lround(colour.rgba[0] * 255));
    const uint32_t fg = static_cast<uint32_t>(std::lround(colour.rgba[1] * 255));
    const uint32_t fb = static_cast<uint32_t>(std::lround(colour.rgba[2] * 255));
    const uint32_t fa = static_cast<uint32_t>(std::lround(colour.rgba[3] * 255));
    for (const DeviceRect& c : clip) {
        // The overlap of the clip rectangle, the coverage box and the surface. It keeps both the
        // row and the coverage index within bounds; when nothing overlaps, l >= r or t >= b and
        // the loops do not run.
        const int32_t l = std::max({c.left, cl, 0}), r = std::min({c.right, cl + w, sw});
        const int32_t t = std::max({c.top, ct, 0}), b = std::min({c.bottom, ct + h, sh});
        for (int32_t y = t; y < b; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
            for (int32_t x = l; x < r; ++x) {
                uint32_t a = cov[static_cast<size_t>(y - ct) * w + (x - cl)];
                if (a == 0) continue;
                // The colour's alpha scales the coverage: coverage 128 with alpha 128 gives (16384
                // + 127) / 255 = 64.
                if (fa != 255) a = (a * fa + 127) / 255;
                const uint32_t d = row[x];
                // Source over destination in integers, with 127 added for rounding. On a
                // destination component of 0, a colour of 255 with a of 64 gives (16320 + 127) /
                // 255 = 64. With a of 255 the destination drops out altogether.
                auto mix = [&](uint32_t dc, uint32_t f) { return (dc * (255 - a) + f * a + 127) / 255; };
                // Premultiplied destination; the source colour premultiplied by its coverage.
                const uint32_t da = d >> 24;
                // Alpha follows the same blend with a source of 255, so an opaque destination
                // stays at 255 and the components remain premultiplied by the pixel's alpha.
                const uint32_t oa = (da * (255 - a) + 255 * a + 127) / 255;
                row[x] = oa << 24 | mix(d >> 16 & 255, fr) << 16 | mix(d >> 8 & 255, fg) << 8 | mix(d & 255, fb);
            }
        }
    }
    Cairo().cairo_surface_mark_dirty(surface);
}

// Points into the layout's pieces, so it must be used before the layout is shaped again or
// destroyed.
struct GlyphPlacement {
    const Piece* piece;
    const ShapedGlyph* glyph;
    int64_t u;  // along the line, 1/64 pixel, from the origin
};

void Glyphs(const LinePlacement& p, std::vector<GlyphPlacement>* out) {
    GYUTextLayout l = p.layout;
    for (const Piece& piece : l->pieces) {
        // Pieces follow the runs, not the lines, so a line may begin or end inside a piece. Whole
        // pieces outside it are passed over here, single glyphs by their cluster below.
        if (piece.end <= p.ls || piece.start >= p.le) continue;
        for (const ShapedGlyph& g : piece.glyphs) {
            const UniCharArrayOffset unit = piece.start + g.cluster;
            if (unit < p.ls || unit >= p.le) continue;
            // The glyph's pen along the line: where its piece starts, plus its place in the piece.
            const int64_t base = l->Advance(p.ls, piece.start > p.ls ? piece.start : p.ls);
            // For a piece that began on an earlier line, the advance before the line's start is
            // taken off. If the piece starts at 0, the line at 4 and the advance between them is
            // 2000, a glyph with x 2500 lands at 500.
            const int64_t before = piece.start < p.ls ? l->Advance(piece.start, p.ls) : 0;
            out->push_back({&piece, &g, p.offset + base + g.x - before + p.perSpace * p.spacesBefore[unit - p.ls]});
        }
    }
}

// What drawing reads of a run's style now (colour, underline, font matrix change without shaping).
void DrawAttributes(const GYUStyleRecord* style, Resolved* r) {
    // A changed colour or underline does not reshape, so the values kept in the piece may be old.
    // Of the font, the underline alone is taken over: the glyph numbers belong to the face the
    // piece was shaped in, which has to stay.
    const Resolved now = Resolve(style);
    std::copy(now.rgba, now.rgba + 4, r->rgba);
    std::copy(now.matrix, now.matrix + 6, r->matrix);
    r->hasMatrix = now.hasMatrix;
    r->font.underline = now.font.underline;
}

// The drawing of a line's glyphs into the context, with the origin (x, y) in its space (y up).
VYStatus DrawLine(GYUTextLayout l, const LinePlacement& p, Fixed x, Fixed y) {
    cairo_t* cr = vistrel::drawing::CairoOf(l->context);
    if (cr == nullptr) return kErrParam;
    std::vector<GlyphPlacement> glyphs;
    Glyphs(p, &glyphs);
    // The context's y runs up, so a positive rotation is counter-clockwise and (ux, uy) is the
    // direction of the line.
    const double r = p.rotation * M_PI / 180.0;
    const double ux = std::cos(r), uy = std::sin(r);
    const int64_t ox = ToPixels64(x), oy = ToPixels64(y);
    int32_t x0 = 0, y0 = 0;
    std::vector<DeviceRect> clip;
    const bool plain = PlainDevice(cr, &x0, &y0, &clip);
    // Glyphs by style run colour: one composite per piece.
    for (const Piece& piece : l->pieces) {
        if (piece.end <= p.ls || piece.start >= p.le) continue;
        // A copy, so the current colour and underline do not alter the shaped piece.
        Resolved s = piece.style;
        DrawAttributes(l->runs[piece.run].style, &s);
        const Colour colour{{s.rgba[0], s.rgba[1], s.rgba[2], s.rgba[3]}};
        // Vertical characters are turned a further 90 degrees against the line. In a line rotated
        // by -90 degrees, running down the page, they add up to 0 and stand upright.
        const double glyphTurn = p.rotation + (s.vertical ? 90.0 : 0.0);
        const bool upright = std::fabs(std::remainder(glyphTurn, 360.0)) < 1e-9;
        const bool axis = std::fabs(ux) < 1e-12 || std::fabs(uy) < 1e-12;
        const bool smooth = AntiAliasAt(s.font.size);
        int32_t ulOffset = 0, ulThickness = 0;
        if (s.font.underline) UnderlineOf(s.font, &ulOffset, &ulThickness);
        // The direct path wants upright glyphs on a horizontal or vertical line, a plain device
        // and no matrix. A vertical style with a rotation of -90 degrees qualifies; a horizontal
        // style with that rotation has turned glyphs and goes through cairo.
        if (plain && upright && axis && !s.hasMatrix) {
            // Whole-pixel glyphs composited as the port composites its text.
            struct Placed {
                std::shared_ptr<const GlyphImage> image;
                int32_t left, top;
            };
            std::vector<Placed> placed;
            int32_t L = INT32_MAX, T = INT32_MAX, R = INT32_MIN, B = INT32_MIN;
            auto extend = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
                // An empty image, such as a space, would otherwise stretch the box to a place
                // where nothing is drawn.
                if (a >= c || b >= d) return;
                L = std::min(L, a);
                T = std::min(T, b);
                R = std::max(R, c);
                B = std::max(B, d);
            };
            // The extent of the pens along the line, for the underline. It uses advances, not
            // images, so spaces are underlined too.
            int64_t uMin = INT64_MAX, uMax = INT64_MIN;
            for (const GlyphPlacement& g : glyphs) {
                if (g.piece != &piece) continue;
                // Holds a reference for as long as the piece is being drawn, so the image stays
                // even if the glyph cache drops it meanwhile.
                auto image = RenderGlyph(s.font, g.glyph->glyph);
                // The pen in device 1/64 pixels (rows down).
                const int64_t penX = int64_t{x0} * 64 + ox + std::llround(g.u * ux);
                // Device rows run down while the context's y runs up, hence the minus signs here
                // and the plus signs for x.
                const int64_t penY = int64_t{y0} * 64 - oy - std::llround(g.u * uy);
                // Adding 32 before the floor division rounds to the nearest pixel, also for
                // negative positions: 1000 gives 1032 / 64 = 16, and -40 gives -8 / 64, floored to
                // -1. Images are placed on whole pixels, which keeps a glyph's pixels the same
                // wherever it stands.
                const int32_t gx = FloorDiv64(penX + g.glyph->dx + 32);
                const int32_t gy = FloorDiv64(penY + 32) - FloorDiv64(int64_t{g.glyph->dy} + 32);
                const int32_t left = gx + image->left, top = gy - image->top;
                extend(left, top, left + image->width, top + image->height);
                placed.push_back({std::move(image), left, top});
                uMin = std::min(uMin, g.u);
                uMax = std::max(uMax, g.u + g.glyph->advance);
            }
            const bool underline = s.font.underline && !s.vertical && uMin < uMax && uy == 0;
            const int32_t baseline = FloorDiv64(int64_t{y0} * 64 - oy + 32);
            // Without a glyph placed uMin and uMax keep their start values: no underline, and no
            // sum with them.
            const int32_t ulStart = underline ? FloorDiv64(int64_t{x0} * 64 + ox + uMin + 32) : 0;
            const int32_t ulEnd = underline ? FloorDiv64(int64_t{x0} * 64 + ox + uMax + 32) : 0;
            // The underline joins the box before the coverage is allocated; lay writes without a
            // bounds check and relies on that.
            if (underline) extend(ulStart, baseline + ulOffset, ulEnd, baseline + ulOffset + ulThickness);
            // Nothing to draw: each image was empty and there is no underline. extend moves all
            // four sides together, so L < R also means T < B.
            if (L >= R) continue;
            const int32_t w = R - L, h = B - T;
            // One coverage plane for the whole piece. Overlapping glyphs and the underline are
            // merged here first, so a translucent colour does not darken where they meet.
            std::vector<uint8_t> cov(static_cast<size_t>(w) * h, 0);
            auto lay = [&](int32_t px, int32_t py, uint32_t a) {
                if (a == 0) return;
                uint8_t& c = cov[static_cast<size_t>(py - T) * w + (px - L)];
                // The union of two coverages: 200 and 100 give 200 + 100 - 78 = 222. It cannot
                // pass 255, and adding to full coverage changes nothing.
                c = static_cast<uint8_t>(c + a - (c * a + 127) / 255);
            };
            for (const Placed& pl : placed)
                for (int32_t yy = 0; yy < pl.image->height; ++yy)
                    for (int32_t xx = 0; xx < pl.image->width; ++xx) {
                        uint32_t a = pl.image->coverage[static_cast<size_t>(yy) * pl.image->width + xx];
                        // Half coverage decides between on and off when the size is drawn without
                        // smoothing.
                        if (!smooth) a = a >= 128 ? 255 : 0;
                        lay(pl.left + xx, pl.top + yy, a);
                    }
            if (underline)
                for (int32_t yy = baseline + ulOffset; yy < baseline + ulOffset + ulThickness; ++yy)
                    for (int32_t xx = ulStart; xx < ulEnd; ++xx) lay(xx, yy, 255);
            Composite(Cairo().cairo_get_target(cr), cov, L, T, w, h, clip, colour);
            continue;
        }
        // Any other transform: each glyph's coverage as a mask through the context's transform, turned
        // with the line and the font matrix.
        Cairo().cairo_save(cr);
        // The colour is the source and each glyph's coverage the mask, so cairo applies the alpha.
        // The save around it keeps the context's own source and transform for the caller.
        Cairo().cairo_set_source_rgba(cr, colour.rgba[0], colour.rgba[1], colour.rgba[2], colour.rgba[3]);
        const double gt = glyphTurn * M_PI / 180.0;
        for (const GlyphPlacement& g : glyphs) {
            if (g.piece != &piece) continue;
            auto image = RenderGlyph(s.font, g.glyph->glyph);
            if (image->width == 0 || image->height == 0) continue;
            // cairo asks for its own row length for 8-bit masks, padded to its alignment, while
            // the glyph image has rows of exactly its width. The rows are therefore copied one by
            // one.
            const int stride = Cairo().cairo_format_stride_for_width(CAIRO_FORMAT_A8, image->width);
            std::vector<uint8_t> bytes(static_cast<size_t>(stride) * image->height, 0);
            for (int32_t yy = 0; yy < image->height; ++yy)
                for (int32_t xx = 0; xx < image->width; ++xx) {
                    uint8_t a = image->coverage[static_cast<size_t>(yy) * image->width + xx];
                    if (!smooth) a = a >= 128 ? 255 : 0;
                    bytes[static_cast<size_t>(yy) * stride + xx] = a;
                }
            // The surface uses the memory of bytes without copying it, so it is destroyed at the
            // end of this pass, before the vector goes.
            cairo_surface_t* mask = Cairo().cairo_image_surface_create_for_data(bytes.data(), CAIRO_FORMAT_A8, image->width,
                                                                        image->height, stride);
            Cairo().cairo_save(cr);
            // The pen in the context's space: the origin plus the way along the line, kept at
            // fractions of a pixel since cairo resamples the mask anyway.
            const double px = ox / 64.0 + g.u / 64.0 * ux, py = oy / 64.0 + g.u / 64.0 * uy;
            const double dx = g.glyph->dx / 64.0, dy = g.glyph->dy / 64.0;
            // The shaper's offsets are given in the glyph's own upright frame, so they are turned
            // by the glyph's angle before they are added to the pen.
            Cairo().cairo_translate(cr, px + dx * std::cos(gt) - dy * std::sin(gt), py + dx * std::sin(gt) + dy * std::cos(gt));
            Cairo().cairo_rotate(cr, gt);
            if (s.hasMatrix) {
                cairo_matrix_t fm;
                Cairo().cairo_matrix_init(&fm, s.matrix[0], s.matrix[1], s.matrix[2], s.matrix[3], s.matrix[4], s.matrix[5]);
                // A matrix that flattens the plane has no inverse, and handing it to cairo would
                // put the context into an error state that stops all later drawing. Such a matrix
                // is left out.
                if (std::fabs(fm.xx * fm.yy - fm.xy * fm.yx) > 1e-9) Cairo().cairo_transform(cr, &fm);
            }
            Cairo().cairo_scale(cr, 1, -1);  // the image's rows run down
            Cairo().cairo_mask_surface(cr, mask, image->left, -image->top);
            Cairo().cairo_restore(cr);
            Cairo().cairo_surface_destroy(mask);
        }
        // Runs on the outer saved state, since each glyph's transform was undone by its own
        // restore. The context is moved to the line's origin and turned with it, so the rectangle
        // can be given along the line.
        if (s.font.underline && !s.vertical) {
            int64_t uMin = INT64_MAX, uMax = INT64_MIN;
            for (const GlyphPlacement& g : glyphs)
                if (g.piece == &piece) {
                    uMin = std::min(uMin, g.u);
                    uMax = std::max(uMax, g.u + g.glyph->advance);
                }
            if (uMin < uMax) {
                Cairo().cairo_translate(cr, ox / 64.0, oy / 64.0);
                Cairo().cairo_rotate(cr, r);
                Cairo().cairo_new_path(cr);
                // y runs up here, so the bar's lower edge is at minus offset minus thickness, and
                // its height reaches up to minus offset.
                Cairo().cairo_rectangle(cr, uMin / 64.0, -ulOffset - ulThickness, (uMax - uMin) / 64.0, ulThickness);
                Cairo().cairo_fill(cr);
            }
        }
        Cairo().cairo_restore(cr);
    }
    return kErrNone;
}

// The trapezoid of [a, b) of a placed line, about the origin (x, y), y down.
GYUTrapezoid Trapezoid(const LinePlacement& p, UniCharArrayOffset a, UniCharArrayOffset b, Fixed x, Fixed y,
                       UInt16 type) {
    // The carets come from the placed line, so flush and justification are included. With a equal
    // to b the trapezoid collapses to a segment, which GYUOffsetToPosition uses as the caret.
    int64_t ua = p.Position(a), ub = p.Position(b);
    if (type == kGYUseDeviceOrigins) {
        // Whole pixels along the line: 100 becomes 132 / 64 = 2, times 64 = 128. The ascent and
        // descent stay as they are.
        ua = (ua + 32) / 64 * 64;
        ub = (ub + 32) / 64 * 64;
    }
    // y down: the line runs along (cos t, sin t) with t = -rotation, its ascent side along (sin t, -cos t).
    const double t = -p.rotation * M_PI / 180.0;
    double dx = std::cos(t), dy = std::sin(t);
    // The cosine of 90 degrees comes out near 6e-17, not 0. Cleared here, so that edges of upright
    // and vertical lines are exactly parallel to the axes.
    if (std::fabs(dx) < 1e-12) dx = 0;
    if (std::fabs(dy) < 1e-12) dy = 0;
    const double upx = dy, upy = -dx;
    auto at = [&](int64_t u, int64_t v) {
        // 1024 takes 1/64 pixel to 16.16. Without rotation, u of 640 and v of 768 give x + 10 and
        // y - 12 pixels: the ascent side is above the baseline, where y is smaller.
        const double fx = x + (u * dx + v * upx) * 1024.0, fy = y + (u * dy + v * upy) * 1024.0;
        return FixedPoint{static_cast<Fixed>(std::llround(fx)), static_cast<Fixed>(std::llround(fy))};
    };
    GYUTrapezoid tz;
    tz.upperLeft = at(ua, p.ascent);
    tz.upperRight = at(ub, p.ascent);
    tz.lowerRight = at(ub, -p.descent);
    tz.lowerLeft = at(ua, -p.descent);
    return tz;
}

VYStatus SetControls(Controls* c, GYUTextLayout l, bool layoutWide, UInt32 count, const GYUAttributeTag tags[],
                     const ByteCount sizes[], const ConstGYUAttributeValuePtr values[]) {
    // Serves the whole layout and single lines alike: c receives the plain controls, and l is
    // touched only for the highlight colour and the context. The caller has already checked l.
    if (count > kGYUMaxAttributes || (count > 0 && (tags == nullptr || sizes == nullptr || values == nullptr)))
        return kErrParam;
    // Checked first, so that a refused list changes nothing.
    for (UInt32 i = 0; i < count; ++i) {
        if (values[i] == nullptr) return kErrParam;
        // The size for the plain controls; the two pointer-valued tags change it to the size of a
        // pointer.
        ByteCount want = 4;
        switch (tags[i]) {
        case kGYULineWidthTag:
        case kGYULineRotationTag:
        case kGYULineJustificationFactorTag:
        case kGYULineFlushFactorTag:
        case kGYULineLayoutOptionsTag:
        case kGYULineAscentTag:
        case kGYULineDescentTag:
            break;
        case kGYULineHighlightColorTag:
        case kGYUZGContextTag:
            // The colour and the context belong to the layout as a whole, so a line's controls may
            // not carry them.
            if (!layoutWide) return kErrParam;
            want = sizeof(void*);
            break;
        default:
            return kErrParam;
        }
        if (sizes[i] != want) return kErrParam;
        if (tags[i] == kGYULineWidthTag && Load<Fixed>(values[i]) < 0) return kErrParam;
    }
    for (UInt32 i = 0; i < count; ++i) {
        const void* v = values[i];
        switch (tags[i]) {
        case kGYULineWidthTag: c->width = Load<Fixed>(v); break;
        case kGYULineRotationTag: c->rotation = Load<Fixed>(v); break;
        case kGYULineJustificationFactorTag: c->justification = Load<Fract>(v); break;
        case kGYULineFlushFactorTag: c->flush = Load<Fract>(v); break;
        case kGYULineLayoutOptionsTag: c->options = Load<GYULineLayoutOptions>(v); break;
        case kGYULineAscentTag: c->ascent = Load<Fixed>(v); break;
        case kGYULineDescentTag: c->descent = Load<Fixed>(v); break;
        case kGYULineHighlightColorTag: {
            // The new colour is retained before the old one is released. In the other order,
            // setting the same colour again could free it while it is still wanted.
            ZGColorRef colour = ZGColorRetain(Load<ZGColorRef>(v));
            ZGColorRelease(l->highlight);
            l->highlight = colour;
            break;
        }
        case kGYUZGContextTag:
            // Not retained: the context's last release writes its pixels back, which must happen while
            // their owner still has them, whatever layouts remain.
            l->context = Load<ZGContextRef>(v);
            break;
        default: break;
        }
    }
    return kErrNone;
}

}  // namespace

// --- Styles ------------------------------------------------------------------------------------------

VYStatus GYUCreateStyle(GYUStyle* style) {
    if (style == nullptr) return kErrParam;
    *style = new GYUStyleRecord;
    return kErrNone;
}

VYStatus GYUDisposeStyle(GYUStyle style) {
    if (style == nullptr) return kErrParam;
    // Deleted at once, with no count of its users. Layouts hold plain pointers to their styles, so
    // a layout whose runs use this one has to be disposed of, or given another style, first.
    delete style;
    return kErrNone;
}

VYStatus GYUSetAttributes(GYUStyle style, UInt32 count, const GYUAttributeTag tags[], const ByteCount sizes[],
                          const ConstGYUAttributeValuePtr values[]) {
    if (style == nullptr || count > kGYUMaxAttributes ||
        (count > 0 && (tags == nullptr || sizes == nullptr || values == nullptr)))
        return kErrParam;
    // All tags, sizes and values are checked before the first is stored, so a refused call leaves
    // the style as it was.
    for (UInt32 i = 0; i < count; ++i) {
        const TagInfo* t = StyleTag(tags[i]);
        if (t == nullptr || sizes[i] != t->size || values[i] == nullptr) return kErrParam;
        if (VYStatus err = CheckStyleValue(tags[i], values[i]); err != kErrNone) return err;
    }
    bool reshape = false;
    for (UInt32 i = 0; i < count; ++i) {
        const auto* bytes = static_cast<const uint8_t*>(values[i]);
        // Creates the slot when the attribute was not set. An empty slot differs in size from any
        // value, so setting a shaping attribute for the first time counts as a change, even to its
        // default.
        std::vector<uint8_t>& slot = style->attributes[tags[i]];
        if (StyleTag(tags[i])->shapes && (slot.size() != sizes[i] || !std::equal(slot.begin(), slot.end(), bytes)))
            reshape = true;
        slot.assign(bytes, bytes + sizes[i]);
    }
    // Once for the whole list, and not at all if no shaping attribute got a new value: storing the
    // same font again costs the layouts nothing.
    if (reshape) style->shapeSequence = NextSequence();
    return kErrNone;
}

VYStatus GYUCopyAttributes(GYUStyle source, GYUStyle dest) {
    if (source == nullptr || dest == nullptr) return kErrParam;
    // Merges: attributes that the source does not set keep their value in dest. The values were
    // checked when the source took them, so they are not checked again.
    for (const auto& [tag, value] : source->attributes) dest->attributes[tag] = value;
    // Without comparing values, so layouts using dest shape again at their next use even if
    // nothing changed.
    dest->shapeSequence = NextSequence();
    return kErrNone;
}

VYStatus GYUGetAttribute(GYUStyle style, GYUAttributeTag tag, ByteCount expectedSize, GYUAttributeValuePtr value,
                         ByteCount* actualSize) {
    const TagInfo* t = StyleTag(tag);
    if (style == nullptr || t == nullptr) return kErrParam;
    // Reported before the value is looked at, so a caller may pass a null value to ask for the
    // size, or learn it from a call refused for too small a buffer.
    if (actualSize != nullptr) *actualSize = t->size;
    if (value == nullptr) return kErrNone;
    if (expectedSize < t->size) return kErrParam;
    auto it = style->attributes.find(tag);
    if (it != style->attributes.end()) {
        std::memcpy(value, it->second.data(), t->size);
        return kErrNone;
    }
    // The default.
    const Resolved d = Resolve(nullptr);
    // 0 is the default for the attributes without a case below: the switches are off, no vertical
    // characters and no imposed width.
    std::memset(value, 0, t->size);
    switch (tag) {
    case kGYUFontTag: std::memcpy(value, &d.font.id, 4); break;
    case kGYUSizeTag: {
        const Fixed size = 12 << 16;
        std::memcpy(value, &size, 4);
        break;
    }
    case kGYURGBAlphaColorTag: std::memcpy(value, d.rgba, 16); break;
    case kGYUFontMatrixTag: std::memcpy(value, d.matrix, 24); break;
    default: break;
    }
    return kErrNone;
}

// --- Layouts -----------------------------------------------------------------------------------------

VYStatus GYUCreateTextLayout(GYUTextLayout* layout) {
    if (layout == nullptr) return kErrParam;
    auto* l = new GYUTextLayoutRecord;
    // An empty layout keeps a style ready, which GYUSetTextPointerLocation gives to the text when
    // it arrives.
    l->ownStyle = new GYUStyleRecord;
    *layout = l;
    return kErrNone;
}

VYStatus GYUCreateTextLayoutWithTextPtr(UniCharArrayPtr text, UniCharArrayOffset offset, UniCharCount length,
                                        UniCharCount totalLength, UInt32 runCount, const UniCharCount runLengths[],
                                        const GYUStyle styles[], GYUTextLayout* layout) {
    if (layout == nullptr) return kErrParam;
    *layout = nullptr;
    // The offset is checked against the total first, so the subtractions from it below cannot go
    // under 0.
    if (totalLength > kMaxTextLength || (text == nullptr && totalLength > 0) || offset > totalLength) return kErrParam;
    if (length == kGYUToTextEnd) length = totalLength - offset;
    if (length > totalLength - offset) return kErrParam;
    if (runCount > 0 && (runLengths == nullptr || styles == nullptr)) return kErrParam;
    for (UInt32 i = 0; i < runCount; ++i)
        if (styles[i] == nullptr) return kErrParam;
    std::vector<Run> runs;
    UniCharArrayOffset at = offset;
    for (UInt32 i = 0; i < runCount; ++i) {
        const UniCharArrayOffset rangeEnd = offset + length;
        UniCharCount n = runLengths[i];
        // The rest of the range goes to this run. Later runs then have nothing left: they pass
        // with a length of 0 or kGYUToTextEnd and are refused with any other.
        if (n == kGYUToTextEnd) n = rangeEnd - at;
        if (n > rangeEnd - at) return kErrParam;
        // Empty runs are left out, so the runs that Shape walks each have at least one unit.
        if (n == 0) continue;
        runs.push_back({at, at + n, styles[i]});
        at += n;
    }
    // Allocated after the last check, so the refusals above have nothing to free and leave *layout
    // null.
    auto* l = new GYUTextLayoutRecord;
    l->text.assign(text, text + totalLength);
    l->start = offset;
    l->end = offset + length;
    if (runCount == 0) {
        l->ownStyle = new GYUStyleRecord;
        // Run lengths that fall short are made up here and in the branch below. For a range of 10
        // units with lengths 4 and 3, the second run becomes [4, 10), so the runs always cover the
        // range.
        if (length > 0) runs.push_back({offset, offset + length, l->ownStyle});
    } else if (at < l->end) {
        // The rest takes the last style.
        if (!runs.empty())
            runs.back().end = l->end;
        else
            runs.push_back({offset, l->end, styles[runCount - 1]});
    }
    l->runs = std::move(runs);
    *layout = l;
    return kErrNone;
}

VYStatus GYUCreateTextLayoutWithTextHandle(Handle text, UniCharArrayOffset offset, UniCharCount length,
                                           UniCharCount totalLength, UInt32 runCount,
                                           const UniCharCount runLengths[], const GYUStyle styles[],
                                           GYUTextLayout* layout) {
    if (layout != nullptr) *layout = nullptr;
    if (totalLength > kMaxTextLength) return kErrParam;
    const UniChar* units = nullptr;
    if (totalLength > 0) {
        if (text == nullptr || *text == nullptr) return kErrParam;
        // The handle's size is in bytes, two for each unit. Dividing it, instead of doubling
        // totalLength, keeps the comparison clear of overflow.
        if (static_cast<size_t>(GetHandleSize(text)) / 2 < totalLength) return kErrParam;
        units = reinterpret_cast<const UniChar*>(*text);
    }
    // The text is copied out of the handle (a copy of the units: the block may move later).
    std::vector<UniChar> copy(totalLength);
    if (totalLength > 0) std::memcpy(copy.data(), units, size_t{totalLength} * 2);
    return GYUCreateTextLayoutWithTextPtr(copy.data(), offset, length, totalLength, runCount, runLengths, styles,
                                          layout);
}

VYStatus GYUSetTextPointerLocation(GYUTextLayout layout, UniCharArrayPtr text, UniCharArrayOffset offset,
                                   UniCharCount length, UniCharCount totalLength) {
    if (CheckLayout(layout) != kErrNone) return kErrParam;
    if (totalLength > kMaxTextLength || (text == nullptr && totalLength > 0) || offset > totalLength) return kErrParam;
    if (length == kGYUToTextEnd) length = totalLength - offset;
    if (length > totalLength - offset) return kErrParam;
    // The new text takes the first run's style, or the layout's own when there are no runs. It has
    // to be read before the runs are cleared.
    GYUStyle style = layout->runs.empty() ? layout->ownStyle : layout->runs.front().style;
    if (style == nullptr) style = layout->ownStyle = new GYUStyleRecord;
    layout->text.assign(text, text + totalLength);
    layout->start = offset;
    layout->end = offset + length;
    layout->runs.clear();
    if (length > 0) layout->runs.push_back({offset, offset + length, style});
    // Breaks and line controls are offsets into the old text and mean nothing in the new one. The
    // layout's own controls, context and highlight settings stay.
    layout->softBreaks.clear();
    layout->lineControls.clear();
    // Last, when text, start and end are all in place: the next Shape and the next iterator then
    // work on the new range.
    layout->TextChanged();
    return kErrNone;
}

VYStatus GYUDisposeTextLayout(GYUTextLayout layout) {
    if (layout == nullptr) return kErrParam;
    delete layout;
    return kErrNone;
}

VYStatus GYUSetRunStyle(GYUTextLayout layout, GYUStyle style, UniCharArrayOffset start, UniCharCount length) {
    UniCharArrayOffset a, b;
    if (layout == nullptr || style == nullptr || !Range(layout, start, length, &a, &b)) return kErrParam;
    if (a == b) return kErrNone;
    // Rebuilds the list in order around the new run. Giving [3, 6) the style B in a run [0, 10) of
    // A yields [0, 3) A, [3, 6) B and [6, 10) A.
    std::vector<Run> runs;
    // The new run goes in once, at the first old run that it touches or that lies after it,
    // however many runs it covers.
    bool placed = false;
    for (const Run& r : layout->runs) {
        if (r.end <= a || r.start >= b) {
            if (!placed && r.start >= b) {
                runs.push_back({a, b, style});
                placed = true;
            }
            runs.push_back(r);
            continue;
        }
        if (r.start < a) runs.push_back({r.start, a, r.style});
        if (!placed) {
            runs.push_back({a, b, style});
            placed = true;
        }
        if (r.end > b) runs.push_back({b, r.end, r.style});
    }
    if (!placed) runs.push_back({a, b, style});
    layout->runs = std::move(runs);
    // Needed besides the sequence numbers: moving the boundary between two runs leaves the same
    // styles in the same order, and Shape would see no difference.
    layout->shaped = false;
    return kErrNone;
}

VYStatus GYUSetTransientFontMatching(GYUTextLayout layout, Boolean on) {
    if (layout == nullptr) return kErrParam;
    // No need to clear shaped: Shape keeps the switch as the first entry of its sequences and
    // notices the change by itself.
    layout->transient = on != 0;
    return kErrNone;
}

VYStatus GYUSetLayoutControls(GYUTextLayout layout, UInt32 count, const GYUAttributeTag tags[],
                              const ByteCount sizes[], const ConstGYUAttributeValuePtr values[]) {
    if (layout == nullptr) return kErrParam;
    return SetControls(&layout->controls, layout, true, count, tags, sizes, values);
}

VYStatus GYUGetLayoutControl(GYUTextLayout layout, GYUAttributeTag tag, ByteCount expectedSize,
                             GYUAttributeValuePtr value, ByteCount* actualSize) {
    if (layout == nullptr) return kErrParam;
    const Controls& c = layout->controls;
    // The controls are 4-byte values and go through one word; the colour and the context go
    // through pointer. Controls that are not set report their default, which is kGYUseLineHeight
    // for ascent and descent.
    int32_t word = 0;
    const void* pointer = nullptr;
    ByteCount size = 4;
    switch (tag) {
    case kGYULineWidthTag: word = c.width.value_or(0); break;
    case kGYULineRotationTag: word = c.rotation.value_or(0); break;
    case kGYULineJustificationFactorTag: word = c.justification.value_or(0); break;
    case kGYULineFlushFactorTag: word = c.flush.value_or(0); break;
    case kGYULineLayoutOptionsTag: word = static_cast<int32_t>(c.options.value_or(0)); break;
    case kGYULineAscentTag: word = c.ascent.value_or(kGYUseLineHeight); break;
    case kGYULineDescentTag: word = c.descent.value_or(kGYUseLineHeight); break;
    // The layout's own reference is handed out without a retain, so a caller that keeps the colour
    // beyond the layout must retain it.
    case kGYULineHighlightColorTag: pointer = layout->highlight; size = sizeof(void*); break;
    case kGYUZGContextTag: pointer = layout->context; size = sizeof(void*); break;
    default: return kErrParam;
    }
    if (actualSize != nullptr) *actualSize = size;
    if (value == nullptr) return kErrNone;
    if (expectedSize < size) return kErrParam;
    if (size == 4)
        std::memcpy(value, &word, 4);
    else
        std::memcpy(value, &pointer, sizeof pointer);
    return kErrNone;
}

VYStatus GYUSetLineControls(GYUTextLayout layout, UniCharArrayOffset lineStart, UInt32 count,
                            const GYUAttributeTag tags[], const ByteCount sizes[],
                            const ConstGYUAttributeValuePtr values[]) {
    if (layout == nullptr || lineStart < layout->start || lineStart > layout->end) return kErrParam;
    // Works on a copy that starts from what the line already has: new controls add to the earlier
    // ones, and a refused list leaves those unchanged.
    Controls c = layout->lineControls[lineStart];
    const VYStatus err = SetControls(&c, layout, false, count, tags, sizes, values);
    if (err == kErrNone) layout->lineControls[lineStart] = c;
    return err;
}

// --- Lines -------------------------------------------------------------------------------------------

VYStatus GYUBreakLine(GYUTextLayout layout, UniCharArrayOffset lineStart, Fixed lineWidth, Boolean setSoftBreak,
                      UniCharArrayOffset* lineBreak) {
    if (layout == nullptr || lineBreak == nullptr || lineStart < layout->start || lineStart > layout->end)
        return kErrParam;
    GYUTextLayout l = layout;
    // The line's own width if it has one, else the layout's. With neither, the width is 0 and the
    // call is refused.
    if (lineWidth == kGYUUseLineControlWidth) lineWidth = l->Effective(lineStart).width.value_or(0);
    if (lineWidth <= 0) return kErrParam;
    l->Shape();
    const int64_t width = ToPixels64(lineWidth);
    UniCharArrayOffset result = l->end;
    VYStatus status = kErrNone;
    if (lineStart < l->end) {
        UBreakIterator* it = l->Breaks(l->lineBreaks, UBRK_LINE);
        if (it == nullptr) return kErrParam;
        UniCharArrayOffset best = lineStart, first = l->end;
        // Walks the break opportunities after lineStart and keeps the last one that fits. Trailing
        // white space is not counted, so the space between two words may hang over the edge and
        // stays on this line.
        for (int32_t b = ubrk_following(it, static_cast<int32_t>(lineStart - l->start)); b != UBRK_DONE;
             b = ubrk_next(it)) {
            const UniCharArrayOffset at = l->start + static_cast<UniCharArrayOffset>(b);
            // Remembers the first opportunity as the limit for the search by characters below.
            if (first == l->end) first = at;
            if (l->Visible(lineStart, at) > width) break;
            best = at;
            // The rule status belongs to the boundary just returned, so it is read before the
            // iterator moves on. After a line feed the line ends, even if more would fit.
            const int32_t rule = ubrk_getRuleStatus(it);
            if (rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT) break;  // a forced break
        }
        if (best > lineStart) {
            result = best;
        } else {
            // Nothing fits up to the first opportunity: as many characters as fit, at least one.
            UBreakIterator* chars = l->Breaks(l->charBreaks, UBRK_CHARACTER);
            if (chars == nullptr) return kErrParam;
            // lineStart lies before the end, so a boundary follows it. That first character is
            // taken whatever its width, so a caller looping over lines always gets ahead.
            int32_t c = ubrk_following(chars, static_cast<int32_t>(lineStart - l->start));
            UniCharArrayOffset fit = l->start + static_cast<UniCharArrayOffset>(c);
            for (int32_t n = ubrk_next(chars); n != UBRK_DONE; n = ubrk_next(chars)) {
                const UniCharArrayOffset at = l->start + static_cast<UniCharArrayOffset>(n);
                // Uses the full advance, spaces included, and goes no further than the first
                // opportunity.
                if (at > first || l->Advance(lineStart, at) > width) break;
                fit = at;
            }
            result = fit;
            // Not a failure: *lineBreak is set, and the status tells the caller that the line ends
            // inside a word.
            status = kErrGYULineBreakInWord;
        }
    }
    if (setSoftBreak) {
        // Older breaks strictly inside the new line are removed, or LineOf would still cut it
        // there. Those at lineStart and beyond the result stay.
        auto from = l->softBreaks.upper_bound(lineStart);
        auto to = l->softBreaks.lower_bound(result);
        l->softBreaks.erase(from, to);
        if (result > l->start && result < l->end) l->softBreaks.insert(result);
    }
    *lineBreak = result;
    return status;
}

VYStatus GYUSetSoftLineBreak(GYUTextLayout layout, UniCharArrayOffset offset) {
    if (layout == nullptr || offset < layout->start || offset > layout->end) return kErrParam;
    // A break at either end of the range is accepted but not stored, because LineOf supplies the
    // ends itself.
    if (offset > layout->start && offset < layout->end) layout->softBreaks.insert(offset);
    return kErrNone;
}

VYStatus GYUGetSoftLineBreaks(GYUTextLayout layout, UniCharArrayOffset start, UniCharCount length, UInt32 maxCount,
                              UniCharArrayOffset breaks[], UInt32* count) {
    UniCharArrayOffset a, b;
    if (layout == nullptr || count == nullptr || !Range(layout, start, length, &a, &b)) return kErrParam;
    std::vector<UniCharArrayOffset> found;
    // A break at a is included and one at b is not, so neighbouring ranges report each break once.
    for (auto it = layout->softBreaks.lower_bound(a); it != layout->softBreaks.end() && *it < b; ++it)
        found.push_back(*it);
    *count = static_cast<UInt32>(found.size());
    // Without an array the call just counts. With one that is too small it writes no breaks but
    // has already set *count, so the caller can make room and ask again.
    if (breaks == nullptr) return kErrNone;
    if (found.size() > maxCount) return kErrParam;
    std::copy(found.begin(), found.end(), breaks);
    return kErrNone;
}

VYStatus GYUGetUnjustifiedBounds(GYUTextLayout layout, UniCharArrayOffset start, UniCharCount length,
                                 Fixed* textBefore, Fixed* textAfter, Fixed* ascent, Fixed* descent) {
    UniCharArrayOffset a, b;
    if (layout == nullptr || !Range(layout, start, length, &a, &b)) return kErrParam;
    layout->Shape();
    int64_t asc = 0, desc = 0;
    // Takes the range as if it were a line, with the ascent and descent controls set for an entry
    // at a.
    LineMetricsOf(layout, a, b, &asc, &desc);
    if (textBefore != nullptr) *textBefore = 0;
    // The natural advance, trailing spaces included and without justification or flush, as its
    // name says.
    if (textAfter != nullptr) *textAfter = FromPixels64(layout->Advance(a, b));
    if (ascent != nullptr) *ascent = FromPixels64(asc);
    if (descent != nullptr) *descent = FromPixels64(desc);
    return kErrNone;
}

// --- Drawing and geometry ----------------------------------------------------------------------------

VYStatus GYUDrawText(GYUTextLayout layout, UniCharArrayOffset start, UniCharCount length, Fixed x, Fixed y) {
    UniCharArrayOffset a, b;
    if (layout == nullptr || !Range(layout, start, length, &a, &b) || layout->context == nullptr) return kErrParam;
    if (a == b) return kErrNone;
    // The range is laid out as a line of its own: a is at the origin, and flush and justification
    // are worked out for [a, b), not for the soft line around it.
    return DrawLine(layout, Place(layout, a, b), x, y);
}

VYStatus GYUGetGlyphBounds(GYUTextLayout layout, Fixed x, Fixed y, UniCharArrayOffset start, UniCharCount length,
                           UInt16 typeOfBounds, UInt32 maxCount, GYUTrapezoid bounds[], UInt32* count) {
    UniCharArrayOffset a, b;
    if (layout == nullptr || !Range(layout, start, length, &a, &b) || typeOfBounds > kGYUseFractionalOrigins ||
        (bounds != nullptr && maxCount == 0))
        return kErrParam;
    // One trapezoid for any range that is not empty: the text runs in one direction, so a stretch
    // of it is not broken up.
    if (count != nullptr) *count = a < b ? 1 : 0;
    if (a == b || bounds == nullptr) return kErrNone;
    UniCharArrayOffset ls, le;
    layout->LineOf(a, &ls, &le);
    if (b > le) le = b;  // a range past its line is measured as one line
    // The whole soft line is placed, not just the range, so the origin is the line's start and the
    // range stands where it falls within the line.
    const LinePlacement p = Place(layout, ls, le);
    bounds[0] = Trapezoid(p, a, b, x, y, typeOfBounds);
    return kErrNone;
}

VYStatus GYUMeasureTextImage(GYUTextLayout layout, UniCharArrayOffset start, UniCharCount length, Fixed x, Fixed y,
                             Rect* box) {
    UniCharArrayOffset a, b;
    if (layout == nullptr || box == nullptr || !Range(layout, start, length, &a, &b)) return kErrParam;
    *box = Rect{0, 0, 0, 0};
    if (a == b) return kErrNone;
    const LinePlacement p = Place(layout, a, b);
    std::vector<GlyphPlacement> glyphs;
    Glyphs(p, &glyphs);
    // Negated against DrawLine, because the result is a Rect with y down.
    const double r = -p.rotation * M_PI / 180.0;
    const double ux = std::cos(r), uy = std::sin(r);
    int32_t L = INT32_MAX, T = INT32_MAX, R = INT32_MIN, B = INT32_MIN;
    for (const GlyphPlacement& g : glyphs) {
        auto image = RenderGlyph(g.piece->style.font, g.glyph->glyph);
        if (image->width == 0 || image->height == 0) continue;
        const int64_t penX = ToPixels64(x) + std::llround(g.u * ux), penY = ToPixels64(y) + std::llround(g.u * uy);
        // The same rounding as in DrawLine's whole-pixel path, so for unrotated text the box meets
        // the pixels that are drawn.
        const int32_t gx = FloorDiv64(penX + g.glyph->dx + 32);
        const int32_t gy = FloorDiv64(penY + 32) - FloorDiv64(int64_t{g.glyph->dy} + 32);
        const Resolved& s = g.piece->style;
        if (!s.hasMatrix) {
            L = std::min(L, gx + image->left);
            T = std::min(T, gy - image->top);
            R = std::max(R, gx + image->left + image->width);
            B = std::max(B, gy - image->top + image->height);
            continue;
        }
        // The image's corners about its origin (y up) through the font matrix, as it is drawn.
        const double xs[2] = {double(image->left), double(image->left) + image->width};
        const double ys[2] = {double(image->top), double(image->top) - image->height};
        for (double cx : xs)
            for (double cy : ys) {
                const double X = s.matrix[0] * cx + s.matrix[2] * cy, Y = s.matrix[1] * cx + s.matrix[3] * cy;
                // Held within the range of int32_t before the conversion, with room for gx and gy
                // to be added: a large matrix could take a corner beyond it.
                const auto at = [](double v) { return static_cast<int32_t>(std::clamp(v, -1e9, 1e9)); };
                L = std::min(L, gx + at(std::floor(X)));
                R = std::max(R, gx + at(std::ceil(X)));
                T = std::min(T, gy - at(std::ceil(Y)));
                B = std::max(B, gy - at(std::floor(Y)));
            }
    }
    if (L < R) {
        // A Rect has 16-bit sides, so a larger box is cut to what they hold. When no glyph has an
        // image the box stays all 0.
        auto c16 = [](int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); };
        *box = Rect{c16(T), c16(L), c16(B), c16(R)};
    }
    return kErrNone;
}

VYStatus GYUSetHighlightingMethod(GYUTextLayout layout, GYUHighlightMethod method,
                                  const GYUUnhighlightData* unhighlightData) {
    if (layout == nullptr || method > kGYURedrawHighlighting) return kErrParam;
    layout->method = method;
    if (unhighlightData != nullptr)
        layout->unhighlight = *unhighlightData;
    else
        layout->unhighlight.reset();
    return kErrNone;
}

namespace {

// Fills the range's bounds (whole pixels) with the colour, or inverts them, and for the redraw method
// draws the line's text again inside them.
VYStatus Highlight(GYUTextLayout layout, Fixed x, Fixed y, UniCharArrayOffset start, UniCharCount length,
                   const float* fill) {
    UniCharArrayOffset a, b;
    if (layout == nullptr || !Range(layout, start, length, &a, &b) || layout->context == nullptr) return kErrParam;
    if (a == b) return kErrNone;
    cairo_t* cr = vistrel::drawing::CairoOf(layout->context);
    UniCharArrayOffset ls, le;
    layout->LineOf(a, &ls, &le);
    if (b > le) le = b;
    const LinePlacement p = Place(layout, ls, le);
    // The bounds about the origin, y down, taken into the context's space (y up) on whole pixels.
    const GYUTrapezoid t = Trapezoid(p, a, b, 0, 0, kGYUseDeviceOrigins);
    // All four corners are needed: on a rotated line, any of them may be the leftmost or the
    // topmost. What gets filled is the upright box around them.
    const FixedPoint corners[4] = {t.upperLeft, t.upperRight, t.lowerRight, t.lowerLeft};
    double l = 1e18, r = -1e18, top = 1e18, bottom = -1e18;
    for (const FixedPoint& c : corners) {
        l = std::min(l, c.x / 65536.0);
        r = std::max(r, c.x / 65536.0);
        top = std::min(top, c.y / 65536.0);
        bottom = std::max(bottom, c.y / 65536.0);
    }
    const double ox = std::round(x / 65536.0), oy = std::round(y / 65536.0);
    Cairo().cairo_save(cr);
    Cairo().cairo_new_path(cr);
    // The trapezoid has y down and the context y up, so the rectangle starts at its bottom edge,
    // oy - bottom, and extends upwards. Rounded edges make neighbouring ranges meet without a
    // seam.
    Cairo().cairo_rectangle(cr, ox + std::round(l), oy - std::round(bottom), std::round(r) - std::round(l),
                    std::round(bottom) - std::round(top));
    if (layout->method == kGYUInvertHighlighting && fill == nullptr) {
        // The difference with white turns each colour component into its complement, so doing it a
        // second time over the same pixels brings the first picture back.
        Cairo().cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
        Cairo().cairo_set_source_rgba(cr, 1, 1, 1, 1);
        Cairo().cairo_fill(cr);
        Cairo().cairo_restore(cr);
        return kErrNone;
    }
    // Keeps the path for the fill and limits the text drawn afterwards to the range: the whole
    // line is drawn again, but just the part inside the highlight changes.
    Cairo().cairo_clip_preserve(cr);
    // An explicit fill comes first, from unhighlighting, then the layout's own colour, then the
    // system's highlight colour.
    if (fill != nullptr) {
        Cairo().cairo_set_source_rgba(cr, fill[0], fill[1], fill[2], fill[3]);
    } else if (layout->highlight != nullptr) {
        float c[4];
        ZGColorGetRGBA(layout->highlight, c);
        Cairo().cairo_set_source_rgba(cr, c[0], c[1], c[2], c[3]);
    } else {
        RGBColor c{};
        LMGetHiliteRGB(&c);
        Cairo().cairo_set_source_rgba(cr, c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0, 1);
    }
    Cairo().cairo_fill(cr);
    const VYStatus err = DrawLine(layout, p, x, y);
    Cairo().cairo_restore(cr);
    return err;
}

}  // namespace

VYStatus GYUHighlightText(GYUTextLayout layout, Fixed x, Fixed y, UniCharArrayOffset start, UniCharCount length) {
    return Highlight(layout, x, y, start, length, nullptr);
}

VYStatus GYUUnhighlightText(GYUTextLayout layout, Fixed x, Fixed y, UniCharArrayOffset start, UniCharCount length) {
    if (layout == nullptr) return kErrParam;
    // With the invert method, highlighting and unhighlighting are the same operation, so calls
    // have to come in pairs over the same range.
    if (layout->method == kGYUInvertHighlighting) return Highlight(layout, x, y, start, length, nullptr);
    // Opaque white when the caller gave no background. The text is drawn again on top, but
    // whatever else lay behind it is not restored.
    const GYURGBAlphaColor back = layout->unhighlight ? layout->unhighlight->backColor : GYURGBAlphaColor{1, 1, 1, 1};
    const float fill[4] = {back.red, back.green, back.blue, back.alpha};
    return Highlight(layout, x, y, start, length, fill);
}

// --- Hit testing and the caret -----------------------------------------------------------------------

VYStatus GYUPositionToOffset(GYUTextLayout layout, Fixed x, Fixed y, UniCharArrayOffset* ioOffset,
                             Boolean* isLeading, UniCharArrayOffset* secondaryOffset) {
    if (layout == nullptr || ioOffset == nullptr || *ioOffset < layout->start || *ioOffset > layout->end)
        return kErrParam;
    UniCharArrayOffset ls, le;
    // The offset passed in chooses the line to test; just the place along that line is looked up.
    // A caller with several lines has to set *ioOffset to an offset of the right one.
    layout->LineOf(*ioOffset, &ls, &le);
    const LinePlacement p = Place(layout, ls, le);
    // The location along the line (y down: the line runs along (cos t, sin t), t = -rotation).
    const double t = -p.rotation * M_PI / 180.0;
    // Projects the point on the line's direction, so its distance from the baseline has no effect.
    // Dividing by 1024 takes 16.16 to 1/64 pixel.
    const double u = (x * std::cos(t) + y * std::sin(t)) / 1024.0;
    // The answer for a point beyond the last character: the line's end, as a trailing edge.
    UniCharArrayOffset offset = le;
    bool leading = false;
    if (ls == le || u < p.Position(ls)) {
        offset = ls;
        leading = true;
    } else {
        UBreakIterator* chars = layout->Breaks(layout->charBreaks, UBRK_CHARACTER);
        if (chars == nullptr) return kErrParam;
        UniCharArrayOffset from = ls;
        for (int32_t n = ubrk_following(chars, static_cast<int32_t>(ls - layout->start)); n != UBRK_DONE;
             n = ubrk_next(chars)) {
            const UniCharArrayOffset to = layout->start + static_cast<UniCharArrayOffset>(n);
            if (to > le) break;
            // A character occupies the stretch between two carets. For one from 0 to 640, u of 300
            // lies in the first half and gives its own offset as leading; u of 400 gives the
            // offset after it as trailing.
            const double left = static_cast<double>(p.Position(from)), right = static_cast<double>(p.Position(to));
            if (u < (left + right) / 2) {
                offset = from;
                leading = true;
                break;
            }
            if (u < right) {
                offset = to;
                leading = false;
                break;
            }
            from = to;
        }
    }
    *ioOffset = offset;
    if (isLeading != nullptr) *isLeading = leading;
    if (secondaryOffset != nullptr) *secondaryOffset = offset;
    return kErrNone;
}

VYStatus GYUOffsetToPosition(GYUTextLayout layout, UniCharArrayOffset offset, Boolean /*isLeading*/,
                             GYUCaret* main, GYUCaret* secondary, Boolean* caretIsSplit) {
    if (layout == nullptr || main == nullptr || offset < layout->start || offset > layout->end) return kErrParam;
    UniCharArrayOffset ls, le;
    layout->LineOf(offset, &ls, &le);
    const LinePlacement p = Place(layout, ls, le);
    // The empty range at the offset gives a segment from ascent to descent, tilted with the line.
    // It is measured from the line's origin, which the caller adds. An offset on a soft break
    // belongs to the line that starts there.
    const GYUTrapezoid t = Trapezoid(p, offset, offset, 0, 0, kGYUseFractionalOrigins);
    main->fX = t.upperLeft.x;
    main->fY = t.upperLeft.y;
    main->fDeltaX = t.lowerLeft.x;
    main->fDeltaY = t.lowerLeft.y;
    // Text runs in one direction here, so the caret is not split and the secondary one equals the
    // main one.
    if (secondary != nullptr) *secondary = *main;
    if (caretIsSplit != nullptr) *caretIsSplit = false;
    return kErrNone;
}

namespace {

VYStatus Move(GYUTextLayout layout, UniCharArrayOffset offset, GYUCursorMovementType movement, bool forward,
              UniCharArrayOffset* newOffset) {
    if (layout == nullptr || newOffset == nullptr || offset < layout->start || offset > layout->end ||
        movement > kGYUByCharacterCluster)
        return kErrParam;
    // The iterators and the ICU macros count from the start of the range, so the offset is shifted
    // here and shifted back at the end.
    const int32_t rel = static_cast<int32_t>(offset - layout->start);
    const int32_t n = static_cast<int32_t>(layout->end - layout->start);
    int32_t to = rel;
    if (movement == kGYUByCharacter) {
        // By character means by code point: a surrogate pair is one step, but a combining accent
        // is a step of its own. At either end of the range the offset stays where it is.
        const UniChar* s = layout->text.data() + layout->start;
        if (forward && to < n) {
            U16_FWD_1(s, to, n);
        } else if (!forward && to > 0) {
            U16_BACK_1(s, 0, to);
        }
    } else {
        UBreakIterator* it = movement == kGYUByWord ? layout->Breaks(layout->wordBreaks, UBRK_WORD)
                                                    : layout->Breaks(layout->charBreaks, UBRK_CHARACTER);
        if (it == nullptr) return kErrParam;
        const int32_t b = forward ? ubrk_following(it, rel) : ubrk_preceding(it, rel);
        // ICU answers UBRK_DONE when no boundary is left in that direction; the movement then
        // stops at the end of the range.
        to = b == UBRK_DONE ? (forward ? n : 0) : b;
    }
    *newOffset = layout->start + static_cast<UniCharArrayOffset>(to);
    return kErrNone;
}

}  // namespace

VYStatus GYUNextCursorPosition(GYUTextLayout layout, UniCharArrayOffset offset, GYUCursorMovementType movement,
                               UniCharArrayOffset* newOffset) {
    return Move(layout, offset, movement, true, newOffset);
}

VYStatus GYUPreviousCursorPosition(GYUTextLayout layout, UniCharArrayOffset offset, GYUCursorMovementType movement,
                                   UniCharArrayOffset* newOffset) {
    return Move(layout, offset, movement, false, newOffset);
}
