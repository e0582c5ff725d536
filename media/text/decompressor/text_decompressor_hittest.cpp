// The text decompressor's hit tests (points to offsets, words, the caret, a range's rectangle, the
// laid-out size) and its data sources (draw box, highlights, colours, shadow), with the text-colour
// overrides that highlights make.
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "media/text/decompressor/text_decompressor.h"
#include "media/text/decompressor/text_decompressor_globals.h"

namespace {

// Texts the destination-space modes take: their offsets are signed 16-bit.
constexpr UInt32 kMaxDestinationModeText = 32767;
constexpr UniChar kCarriageReturn = 0x000D;

// The index of a type here is the index of its seed in sourceSeeds, so the order must match that
// field, and a new type also needs a larger count where TextGlypherySourceChanged first fills the
// seeds.
const OSType kSeedTypes[7] = {kTextDrawBoxAtom,       kTextHighlightSource,   kTextBackColorSource,
                              kTextBorderColorSource, kTextShadowColorSource, kTextShadowMatrixSource,
                              kTextForeColorSource};

// The pointer goes straight into the handle's block, so it is fetched afresh for each use and not
// kept.
const UniChar* Units(const TextGlypheryGlobals* g) {
    return g->text ? reinterpret_cast<const UniChar*>(*g->text) : nullptr;
}

// The length is tested first: with no text the index textLength - 1 would wrap, and Units may be
// null.
bool EndsInReturn(const TextGlypheryGlobals* g) {
    return g->textLength > 0 && Units(g)[g->textLength - 1] == kCarriageReturn;
}

// The trailing-edge rule.
UInt32 TrailingEdge(const TextGlypheryGlobals* g, UInt32 offset, bool leading) {
    // A hit on the trailing side steps back to the unit before, except at the two ends of the
    // text. With 10 units, a trailing 5 becomes 4, while a trailing 10 stays 10 and a trailing 0
    // stays 0.
    if (!leading && offset != 0 && offset != g->textLength) --offset;
    // The zero test has to come first, since textLength is unsigned and textLength - 1 would wrap
    // to a huge value for empty text.
    if (g->textLength == 0 || offset > g->textLength - 1) offset = g->textLength;
    return offset;
}

// The first line whose accumulated height (rounded) exceeds the distance below the box top.
size_t LineAtDistance(const TextGlypheryGlobals* g, int32_t distance) {
    int64_t sum = 0;
    for (size_t i = 0; i < g->LineCount(); ++i) {
        sum += int64_t{g->lineMetrics[i][0]} + g->lineMetrics[i][1];
        if (FixRound(SaturateFixed(sum)) > distance) return i;
    }
    // A distance past the last line gives the last line. With no lines this would wrap, so both
    // callers return early when LineCount() is 0.
    return g->LineCount() - 1;
}

// Moves a drawing origin from one line's baseline to the next: this line's descent plus the next
// line's ascent. Columns go left in mode 1 and right in the other vertical modes. After the last
// line nothing moves, as there is no next ascent to read.
void Advance(const TextGlypheryGlobals* g, size_t line, Fixed* x, Fixed* y) {
    if (line + 1 >= g->LineCount()) return;
    const int64_t s = int64_t{g->lineMetrics[line][1]} + g->lineMetrics[line + 1][0];
    if (g->verticalMode == 0) *y = SaturateFixed(*y + s);
    else if (g->verticalMode == 1) *x = SaturateFixed(*x - s);
    else *x = SaturateFixed(*x + s);
}

// Works in the untransformed draw box and needs no PreDraw. Points outside the text are pinned to
// its ends rather than refused: above the box gives offset 0 with the leading byte 1, below the
// text gives textLength with the byte 0.
VYStatus PointToOffset(TextGlypheryGlobals* g, void* data, Point where, int32_t* hit) {
    uint8_t* leadingOut = static_cast<uint8_t*>(data);
    if (!g->layout || g->textLength == 0 || g->LineCount() == 0) {
        hit[0] = 0;
        *leadingOut = 0;
        return kErrNone;
    }
    const FixedRect& box = g->drawBox;
    const int32_t top = FixRound(box.top);
    if (where.v < top) {
        hit[0] = 0;
        *leadingOut = 1;
        return kErrNone;
    }
    // The comparison is strict, so a point exactly on the bottom edge goes on to LineAtDistance,
    // which falls back to the last line.
    if ((int64_t{where.v} << 16) > int64_t{box.top} + TextTotalHeight16(g)) {
        hit[0] = static_cast<int32_t>(g->textLength);
        *leadingOut = 0;
        return kErrNone;
    }
    const size_t L = LineAtDistance(g, where.v - top);
    // The offset is set to the line's first code unit before the call, which tells the layout
    // which line is meant, and holds the hit afterwards.
    UniCharArrayOffset offset = g->LineStart(L);
    Boolean leading = false;
    const Fixed x = SaturateFixed(int64_t{where.h} * 65536 - box.left);
    // The point is made relative to the line's own origin: the first line's baseline is the box
    // top plus its ascent, and TextLineOffset leads from there to line L.
    const Fixed y = SaturateFixed(int64_t{where.v} * 65536 -
                                  (int64_t{box.top} + g->lineMetrics[0][0] + TextLineOffset(g, L)));
    if (VYStatus err = GYUPositionToOffset(g->layout, x, y, &offset, &leading, nullptr)) return err;
    hit[0] = static_cast<int32_t>(TrailingEdge(g, offset, leading));
    *leadingOut = leading ? 1 : 0;
    return kErrNone;
}

// Unlike PointToOffset this reports a miss: hit[0] stays -1 unless the point, taken through the
// matrix, falls inside the glyph bounds of a line. Space beside a short line is therefore a miss,
// even within the draw box.
VYStatus DestinationPointToOffset(TextGlypheryGlobals* g, Point where, int32_t* hit) {
    hit[0] = -1;
    if (!g->layout || g->textLength == 0 || g->LineCount() == 0) return kErrNone;
    if (g->textLength > kMaxDestinationModeText) return kErrParam;
    // transformedDrawBox is valid only from here to PostDraw, so later failures are carried in
    // status instead of returning early. The early returns all stand above this call.
    PreDraw(g);
    VYStatus status = kErrNone;
    Point p = where;
    TransformPoints(&g->matrix, &p, 1);
    const FixedRect& box = g->transformedDrawBox;
    const int32_t top = FixRound(box.top);
    // The range is half open: the row at the rounded bottom of the text is already outside.
    if (p.v >= top && p.v < FixRound(SaturateFixed(int64_t{box.top} + TextTotalHeight16(g)))) {
        const size_t L = LineAtDistance(g, p.v - top);
        Fixed x = 0, y = 0;
        getDrawingOrigin(g, box, static_cast<SInt16>(L), &x, &y);
        const UInt32 start = g->LineStart(L);
        Rect r{};
        status = TextSegmentRect(g, x, y, start, g->lineEnds[L] - start, &r);
        if (status == kErrNone && PtInRect(p, &r)) {
            UniCharArrayOffset offset = start;
            Boolean leading = false;
            status = GYUPositionToOffset(g->layout, SaturateFixed(int64_t{p.h} * 65536 - x),
                                         SaturateFixed(int64_t{p.v} * 65536 - y), &offset, &leading, nullptr);
            if (status == kErrNone) hit[0] = static_cast<int32_t>(TrailingEdge(g, offset, leading));
        }
    }
    PostDraw(g);
    return status;
}

// hit is both input and output: hit[0] brings the offset, then hit[0] and hit[1] receive the
// word's start and end, so the caller must provide two elements.
VYStatus WordAround(TextGlypheryGlobals* g, int32_t* hit) {
    const UInt32 offset = static_cast<UInt32>(hit[0]);
    UniCharArrayOffset next = 0, previous = 0;
    if (VYStatus err = GYUNextCursorPosition(g->layout, offset, kGYUByWord, &next)) return err;
    // The backward search starts one unit later, so that an offset on the first unit of a word
    // finds that word's start and not the one before. For "ab cd" and offset 3, it starts at 4,
    // inside "cd".
    if (VYStatus err = GYUPreviousCursorPosition(g->layout, offset + 1, kGYUByWord, &previous)) return err;
    hit[0] = static_cast<int32_t>(previous);
    hit[1] = static_cast<int32_t>(next);
    return kErrNone;
}

VYStatus TextSize(TextGlypheryGlobals* g, void* data) {
    const Fixed width = GetTotalWidth(g), height = TextTotalHeight16(g);
    const Fixed out[2] = {g->verticalMode == 0 ? width : height, g->verticalMode == 0 ? height : width};
    std::memcpy(data, out, sizeof out);
    return kErrNone;
}

// Saturates instead of wrapping, so a far coordinate stays on its own side: 40000 becomes 32767,
// where a plain cast would make it negative.
int16_t Clamp16(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

VYStatus CaretRect(TextGlypheryGlobals* g, void* data, const int32_t* hit) {
    const FixedRect& box = g->drawBox;
    Rect r{};
    if (!g->layout || g->textLength == 0) {
        const int16_t top = Clamp16(FixRound(box.top)), left = Clamp16(FixRound(box.left));
        r = Rect{top, left, Clamp16(top + 12), left};
        std::memcpy(data, &r, sizeof r);
        return kErrNone;
    }
    const UInt32 o = static_cast<UInt32>(hit[0]);
    // After a final return the caret stands on an empty line that the layout does not hold. Its
    // position is therefore taken from offset 0, and the line index below moves it down.
    const bool afterFinalReturn = o == g->textLength && EndsInReturn(g);
    GYUCaret caret{};
    if (VYStatus err = GYUOffsetToPosition(g->layout, afterFinalReturn ? 0 : o, true, &caret, nullptr, nullptr))
        return err;
    const size_t n = g->LineCount();
    size_t L = 0;
    if (n != 0 && o >= g->lineEnds[0]) {
        L = n;
        for (size_t i = 0; i < n; ++i)
            if (g->lineEnds[i] > o) {
                L = i;
                break;
            }
        // When no line ends after o, L is n, one past the last line. With text "ab", return and o
        // = 3, L stays 1, for which TextLineOffset repeats the last metrics. With "abc" and o = 3,
        // L goes back to 0, the line holding the last unit.
        if (L == n && o == g->textLength && !EndsInReturn(g)) L = n - 1;
    }
    const int64_t Y = int64_t{box.top} + TextLineOffset(g, L);
    // The rectangle carries the caret's two end points, one in top and left, the other in bottom
    // and right. The shift rounds down, unlike FixRound: 10.75 gives 10 and -0.25 gives -1.
    r.top = Clamp16(static_cast<int32_t>((Y + caret.fY) >> 16));
    r.left = Clamp16(static_cast<int32_t>((int64_t{box.left} + caret.fX) >> 16));
    r.bottom = Clamp16(static_cast<int32_t>((Y + caret.fDeltaY) >> 16));
    r.right = Clamp16(static_cast<int32_t>((int64_t{box.left} + caret.fDeltaX) >> 16));
    std::memcpy(data, &r, sizeof r);
    return kErrNone;
}

// Joins the glyph rectangles of the range's part on each line, in the transformed draw box, then
// maps the union back through the inverse matrix. On an error data is left unwritten; an empty
// range writes a zero rectangle and succeeds.
VYStatus RangeRect(TextGlypheryGlobals* g, void* data, const int32_t* hit) {
    Rect result{};
    if (!g->layout || g->LineCount() == 0) {
        std::memcpy(data, &result, sizeof result);
        return kErrNone;
    }
    if (g->textLength > kMaxDestinationModeText) return kErrParam;
    const UInt32 start = hit[0] < 0 ? 0 : static_cast<UInt32>(hit[0]);
    // A negative end becomes 0, which the start >= end test below turns into an empty range; an
    // end past the text is cut to its length.
    const UInt32 end = hit[1] < 0 ? 0 : std::min(static_cast<UInt32>(hit[1]), g->textLength);
    size_t first = g->LineCount();
    for (size_t i = 0; i < g->LineCount(); ++i)
        if (g->lineEnds[i] > start) {
            first = i;
            break;
        }
    // A range that starts past the text has no line: an empty rectangle.
    if (first == g->LineCount() || start >= end) {
        std::memcpy(data, &result, sizeof result);
        return kErrNone;
    }
    PreDraw(g);
    const FixedRect& box = g->transformedDrawBox;
    const Fixed width =
        SaturateFixed(g->verticalMode == 0 ? int64_t{box.right} - box.left : int64_t{box.bottom} - box.top);
    const GYUAttributeTag tag = kGYULineWidthTag;
    const ByteCount size = sizeof width;
    const ConstGYUAttributeValuePtr value = &width;
    VYStatus status = GYUSetLayoutControls(g->layout, 1, &tag, &size, &value);
    if (status == kErrNone) {
        size_t last = g->LineCount() - 1;
        for (size_t i = first; i < g->LineCount(); ++i)
            if (g->lineEnds[i] >= end) {
                last = i;
                break;
            }
        Fixed x = 0, y = 0;
        getDrawingOrigin(g, box, static_cast<SInt16>(first), &x, &y);
        for (size_t line = first; line <= last && status == kErrNone; ++line) {
            // The first line begins at the range's start and the last stops at its end; lines
            // between are taken whole. With line ends 5, 10, 15 and the range 3 to 12 the pieces
            // are 3 to 5, 5 to 10 and 10 to 12.
            const UInt32 from = line == first ? start : g->LineStart(line);
            const UInt32 to = line == last ? end : g->lineEnds[line];
            Rect r{};
            status = TextSegmentRect(g, x, y, from, to > from ? to - from : 0, &r);
            if (status != kErrNone) break;
            // The first rectangle is assigned, so the initial zero rectangle, which lies at the
            // origin, does not enter the union.
            if (line == first) result = r;
            else UnionRect(&result, &r, &result);
            Advance(g, line, &x, &y);
        }
        if (status == kErrNone) {
            MatrixRecord inverse{};
            // If the matrix has no inverse the rectangle is returned in transformed coordinates.
            if (InverseMatrix(&g->matrix, &inverse)) TransformRect(&inverse, &result, nullptr);
            std::memcpy(data, &result, sizeof result);
        }
    }
    PostDraw(g);
    return status;
}

VYStatus SetStyleColour(GYUStyle style, const GYURGBAlphaColor& c) {
    const GYUAttributeTag tag = kGYURGBAlphaColorTag;
    const ByteCount size = sizeof c;
    const ConstGYUAttributeValuePtr value = &c;
    return GYUSetAttributes(style, 1, &tag, &size, &value);
}

// Each override run owns its style, so each is disposed exactly once here. The layout must then be
// given other runs, as TakeHighlights does with the base runs.
void DropOverrides(TextGlypheryGlobals* g) {
    for (GYUStyle s : g->overrideRuns.styles) GYUDisposeStyle(s);
    g->overrideRuns = {};
    g->hasOverrides = false;
}

// New highlight records: the previous overrides go, kinds 8 and 2 become text-colour overrides.
VYStatus TakeHighlights(TextGlypheryGlobals* g, const uint8_t* data, int32_t count) {
    g->highlights.clear();
    if (g->hasOverrides) {
        DropOverrides(g);
        if (VYStatus err = SetLayoutRuns(g, g->baseRuns)) return err;
    }
    // A count of zero is how a source removes its highlights: the old ones are gone and the base
    // runs are back.
    if (count == 0) return kErrNone;
    g->highlights.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* r = data + static_cast<size_t>(i) * kTextHighlightRecordSize;
        g->highlights[static_cast<size_t>(i)] = TextHighlight{LoadBE32(r),      LoadBE32(r + 4),  LoadBE32(r + 8),
                                                              LoadBE16(r + 12), LoadBE16(r + 14), LoadBE16(r + 16),
                                                              LoadBE16(r + 18)};
    }
    VYStatus status = kErrNone;
    for (const TextHighlight& h : g->highlights) {
        if (h.kind == kTextHighlightTextColour) {
            const GYURGBAlphaColor c{h.red / 65535.0f, h.green / 65535.0f, h.blue / 65535.0f, h.alpha / 65535.0f};
            status = overrideStyle(g, h.start, h.end, kGYURGBAlphaColorTag, sizeof c, &c);
        } else if (h.kind == kTextHighlightInverse) {
            // Each base run's colour inverted over the part of the range it holds.
            UInt32 current = h.start, runStart = 0;
            // current is the first unit not yet treated. With base runs of 5, 5, 5 and the range 3
            // to 12, the passes override 3 to 5, 5 to 10 and 10 to 12, and the last run ends the
            // loop.
            for (size_t i = 0; i < g->baseRuns.Count() && status == kErrNone; ++i) {
                const UInt32 runEnd = runStart + g->baseRuns.lengths[i];
                if (runStart <= current && current < runEnd) {
                    GYURGBAlphaColor c{};
                    // The colour is read from the base run, not the override, so two overlapping
                    // inverse highlights do not cancel each other out.
                    status = GYUGetAttribute(g->baseRuns.styles[i], kGYURGBAlphaColorTag, sizeof c, &c, nullptr);
                    if (status != kErrNone) break;
                    const GYURGBAlphaColor inverted{1.0f - c.red, 1.0f - c.green, 1.0f - c.blue, 1.0f};
                    status = overrideStyle(g, current, std::min(runEnd, h.end), kGYURGBAlphaColorTag, sizeof inverted,
                                           &inverted);
                    if (runEnd >= h.end) break;
                    current = runEnd;
                }
                runStart = runEnd;
            }
        }
        if (status != kErrNone) break;
    }
    // This runs even after an error, so the layout gets whatever overrides were made; the first
    // error is still the one returned.
    if (g->hasOverrides) {
        const VYStatus err = SetLayoutRuns(g, g->overrideRuns);
        if (status == kErrNone) status = err;
    }
    return status;
}

// Makes a style that the caller owns: a copy of from, with one attribute changed when value is
// given. A null value makes a plain copy and ignores tag and size. On failure the new style is
// disposed and out is null.
VYStatus NewStyleWith(GYUStyle from, GYUAttributeTag tag, ByteCount size, const void* value, GYUStyle* out) {
    *out = nullptr;
    if (VYStatus err = GYUCreateStyle(out)) return err;
    VYStatus err = GYUCopyAttributes(from, *out);
    if (err == kErrNone && value) err = GYUSetAttributes(*out, 1, &tag, &size, &value);
    if (err != kErrNone) {
        GYUDisposeStyle(*out);
        *out = nullptr;
    }
    return err;
}

}  // namespace

VYStatus TextGlypheryHitTestDataWithFlags(TextGlypheryGlobals* g, ImageDescriptionHandle, void* data, Size dataSize,
                                          Point where, int32_t* hit, int32_t flags) {
    Size want = 0;
    // The first switch only settles the exact size data must have, so nothing is written on a bad
    // call. An unknown flag succeeds without touching hit or data.
    switch (flags) {
    case kTextHitPointToOffset:
    case kTextHitDestinationPoint:
    case kTextHitWord: want = 1; break;
    case kTextHitTextSize:
    case kTextHitCaret:
    case kTextHitRangeRect: want = 8; break;
    default: return kErrNone;
    }
    if (dataSize != want || data == nullptr) return kErrParam;
    if (hit == nullptr && flags != kTextHitTextSize) return kErrParam;
    switch (flags) {
    case kTextHitPointToOffset: return PointToOffset(g, data, where, hit);
    case kTextHitDestinationPoint: return DestinationPointToOffset(g, where, hit);
    case kTextHitWord: return WordAround(g, hit);
    case kTextHitTextSize: return TextSize(g, data);
    case kTextHitCaret: return CaretRect(g, data, hit);
    // Only kTextHitRangeRect can arrive here, since the first switch has returned for unknown
    // flags.
    default: return RangeRect(g, data, hit);
    }
}

// Measures the glyph bounds of each line and returns the widest in whole pixels, as 16.16. If a
// measurement fails, the widest line so far is returned and the error is not reported.
Fixed GetTotalWidth(const TextGlypheryGlobals* g) {
    if (!g->layout || g->LineCount() == 0) return 0;
    Fixed x = g->drawBox.left, y = SaturateFixed(int64_t{g->drawBox.top} + g->lineMetrics[0][0]);
    int32_t widest = 0;
    for (size_t i = 0; i < g->LineCount(); ++i) {
        GYUTrapezoid t{};
        UInt32 n = 0;
        const UInt32 start = g->LineStart(i);
        if (GYUGetGlyphBounds(g->layout, x, y, start, g->lineEnds[i] - start, kGYUseCaretOrigins, 1, &t, &n) !=
            kErrNone)
            break;
        if (n != 0) {
            const int64_t w = g->verticalMode == 0 ? int64_t{FixRound(t.lowerRight.x)} - FixRound(t.upperLeft.x)
                                                   : int64_t{FixRound(t.upperRight.y)} - FixRound(t.lowerLeft.y);
            // The upper limit 0x7FFF is the largest whole part that stays positive after the final
            // shift to 16.16; a negative extent counts as 0.
            widest = static_cast<int32_t>(std::clamp<int64_t>(std::max<int64_t>(widest, w), 0, 0x7FFF));
        }
        if (i + 1 < g->LineCount()) y = SaturateFixed(int64_t{y} + g->lineMetrics[i][1] + g->lineMetrics[i + 1][0]);
    }
    return static_cast<Fixed>(static_cast<uint32_t>(widest) << 16);
}

VYStatus TextGlypherySourceChanged(TextGlypheryGlobals* g, uint32_t, uint32_t, CDSequenceDataSourcePtr sources,
                                   int32_t*) {
    try {
        // Seeds start at 0, so a source whose first changeSeed is 0 counts as unchanged.
        if (g->sourceSeeds.empty()) g->sourceSeeds.assign(7, 0);
        VYStatus status = kErrNone;
        for (CDSequenceDataSourcePtr s = sources; s != nullptr; s = s->next) {
            const OSType* kind = std::find(std::begin(kSeedTypes), std::end(kSeedTypes), s->sourceType);
            if (kind == std::end(kSeedTypes)) continue;
            UInt32& seed = g->sourceSeeds[static_cast<size_t>(kind - kSeedTypes)];
            if (seed == static_cast<UInt32>(s->changeSeed)) continue;
            // The seed is stored before the payload is checked, so a refused payload is not looked
            // at again until its seed changes.
            seed = static_cast<UInt32>(s->changeSeed);
            const uint8_t* d = static_cast<const uint8_t*>(s->dataPtr);
            const int32_t size = s->dataSize;
            auto sized = [&](int32_t want) { return size == want && (want == 0 || d != nullptr); };
            switch (s->sourceType) {
            case kTextDrawBoxAtom:
                if (!sized(16)) return kErrParam;
                g->drawBox = FixedRect{LoadBES32(d), LoadBES32(d + 4), LoadBES32(d + 8), LoadBES32(d + 12)};
                break;
            case kTextHighlightSource:
                // The size is the number of records.
                if (size < 0 || (size > 0 && d == nullptr)) return kErrParam;
                status = TakeHighlights(g, d, size);
                break;
            case kTextBackColorSource:
                if (!sized(8)) return kErrParam;
                // The eight bytes are alpha, red, green, blue. The alpha is skipped here and
                // backgroundAlpha keeps its value.
                g->backgroundColour = RGBColor{LoadBE16(d + 2), LoadBE16(d + 4), LoadBE16(d + 6)};
                break;
            case kTextBorderColorSource:
                if (!sized(8)) return kErrParam;
                g->borderColours.fill(RGBColor{LoadBE16(d + 2), LoadBE16(d + 4), LoadBE16(d + 6)});
                break;
            case kTextShadowColorSource:
                if (!sized(8)) return kErrParam;
                g->shadowColour = {LoadBE16(d), LoadBE16(d + 2), LoadBE16(d + 4), LoadBE16(d + 6)};
                break;
            case kTextShadowMatrixSource:
                if (!sized(36)) return kErrParam;
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) g->shadowMatrix.matrix[i][j] = LoadBES32(d + (i * 3 + j) * 4);
                break;
            default: {  // 'tsfc'
                if (!sized(8)) return kErrParam;
                const GYURGBAlphaColor c{LoadBE16(d + 2) / 65535.0f, LoadBE16(d + 4) / 65535.0f,
                                         LoadBE16(d + 6) / 65535.0f, LoadBE16(d) / 65535.0f};
                status = kErrNone;
                for (GYUStyle style : g->baseRuns.styles)
                    if ((status = SetStyleColour(style, c)) != kErrNone) break;
                // Override runs that only copy a base style take the new colour too; those a highlight
                // coloured keep theirs.
                for (size_t i = 0; status == kErrNone && i < g->overrideRuns.Count(); ++i)
                    if (!g->overrideRuns.ownColour[i]) status = SetStyleColour(g->overrideRuns.styles[i], c);
                break;
            }
            }
        }
        return status;
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
}

VYStatus overrideStyle(TextGlypheryGlobals* g, UInt32 start, UInt32 end, GYUAttributeTag tag, ByteCount size,
                       const void* value) {
    TextRunList& o = g->overrideRuns;
    if (!g->hasOverrides) {
        // The first override copies every base run, so later changes leave the base styles alone.
        // The list is built aside: if a copy fails, its styles are disposed, and overrideRuns and
        // hasOverrides stay as they were.
        TextRunList made;
        for (size_t i = 0; i < g->baseRuns.Count(); ++i) {
            GYUStyle s = nullptr;
            VYStatus err = NewStyleWith(g->baseRuns.styles[i], tag, size, nullptr, &s);
            if (err != kErrNone) {
                for (GYUStyle m : made.styles) GYUDisposeStyle(m);
                return err;
            }
            made.styles.push_back(s);
            made.lengths.push_back(g->baseRuns.lengths[i]);
            made.ownColour.push_back(0);
        }
        o = std::move(made);
        g->hasOverrides = true;
    }
    // An empty or reversed range changes nothing (its pieces would have negative lengths).
    if (o.Count() == 0 || start >= end) return kErrNone;
    size_t i = 0;
    UInt32 runStart = 0;
    for (; i < o.Count(); ++i) {
        if (start < runStart + o.lengths[i]) break;
        runStart += o.lengths[i];
    }
    // A range that starts at or past the end of the last run changes nothing.
    if (i == o.Count()) return kErrNone;
    // Only a text colour marks a run as having its own colour; this mark keeps a later 'tsfc'
    // source from repainting it.
    const uint8_t colours = tag == kGYURGBAlphaColorTag;
    auto set = [&](size_t j) {
        if (colours) o.ownColour[j] = 1;
        return GYUSetAttributes(o.styles[j], 1, &tag, &size, &value);
    };
    // Splits run j into pieces of the given lengths and styles (the run's own style among them); the
    // pieces carrying the attribute are marked.
    auto split = [&](size_t j, std::initializer_list<UInt32> lengths, std::initializer_list<GYUStyle> styles,
                     std::initializer_list<bool> marked) {
        // The old mark is read before the run is erased, because unmarked pieces inherit it. No
        // style is disposed: the old one passes to one of the pieces.
        const uint8_t was = o.ownColour[j];
        const auto at = static_cast<std::ptrdiff_t>(j);
        std::vector<uint8_t> flags;
        for (bool m : marked) flags.push_back(m && colours ? 1 : was);
        o.lengths.erase(o.lengths.begin() + at);
        o.styles.erase(o.styles.begin() + at);
        o.ownColour.erase(o.ownColour.begin() + at);
        o.lengths.insert(o.lengths.begin() + at, lengths);
        o.styles.insert(o.styles.begin() + at, styles);
        o.ownColour.insert(o.ownColour.begin() + at, flags.begin(), flags.end());
    };
    // The runs after run j (which ended at pos) up to end.
    auto following = [&](size_t j, UInt32 pos) -> VYStatus {
        // pos is where run j ends, so the loop begins with the run after it. Runs wholly inside
        // the range are changed in place; one that crosses end is split and ends the work. A range
        // longer than the text stops at the last run.
        for (++j; j < o.Count() && pos < end; ++j) {
            const UInt32 runEnd = pos + o.lengths[j];
            if (runEnd <= end) {
                if (VYStatus err = set(j)) return err;
                pos = runEnd;
                continue;
            }
            GYUStyle s = nullptr;
            if (VYStatus err = NewStyleWith(o.styles[j], tag, size, value, &s)) return err;
            // The front piece takes the new style and the remainder keeps the old one: a run from
            // 10 to 15 with end at 12 becomes lengths 2 and 3.
            split(j, {end - pos, runEnd - end}, {s, o.styles[j]}, {true, false});
            break;
        }
        return kErrNone;
    };
    const UInt32 runEnd = runStart + o.lengths[i];
    GYUStyle old = o.styles[i];
    if (start == runStart) {
        if (runEnd == end) return set(i);
        if (runEnd > end) {
            GYUStyle s = nullptr;
            if (VYStatus err = NewStyleWith(old, tag, size, value, &s)) return err;
            split(i, {end - start, runEnd - end}, {s, old}, {true, false});
            return kErrNone;
        }
        if (VYStatus err = set(i)) return err;
        return following(i, runEnd);
    }
    if (runEnd > end) {
        // The range lies inside one run, which becomes three: a run of 10 with the range 3 to 7
        // gives 3, 4, 3. The last piece needs its own copy of the old style, since a handle shared
        // by two runs would be disposed twice.
        GYUStyle s = nullptr, rest = nullptr;
        if (VYStatus err = NewStyleWith(old, tag, size, value, &s)) return err;
        if (VYStatus err = NewStyleWith(old, tag, size, nullptr, &rest)) {
            GYUDisposeStyle(s);
            return err;
        }
        split(i, {start - runStart, end - start, runEnd - end}, {old, s, rest}, {false, true, false});
        return kErrNone;
    }
    GYUStyle s = nullptr;
    if (VYStatus err = NewStyleWith(old, tag, size, value, &s)) return err;
    // The run is cut at start and its tail takes the attribute. Runs of 5, 5, 5 with the range 3
    // to 12 become 3, 2, 5, 5 here, and following then makes them 3, 2, 5, 2, 3.
    split(i, {start - runStart, runEnd - start}, {old, s}, {false, true});
    if (runEnd == end) return kErrNone;
    // The tail just inserted is run i + 1 and ends at runEnd, so following continues from there.
    return following(i + 1, runEnd);
}
