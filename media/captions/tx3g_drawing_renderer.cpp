/*
 * Draws one subtitle into a graphics context, building the layout and styles afresh for each
 * drawing. Render takes the attributed string, makes a text layout over its characters, gives each
 * attribute run a style through CreateStyle, then has CalculateTextInBox break the lines and
 * DrawTextInBoxForLines draw them over the band. These helpers share mLayout, mContext, mWidth and
 * mHeight, which Render fills first, so they rely on a drawing being under way. The soft breaks
 * live in the layout, so the lines have to be counted before they are drawn.
 */
#include "media/captions/tx3g_drawing_renderer.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bknumber.h"
#include "media/captions/subtitle_attributes.h"

namespace {

constexpr char kDefaultFontName[] = "Helvetica";
constexpr float kBandAlpha = 0.4f;
// Caps both the counting in CalculateTextInBox and the drawing loop, so the band and the text
// agree on the number of lines.
constexpr UInt32 kMostLines = 2;

// 16.16 fixed point, rounded to the nearest step: 1.5 becomes 98304.
Fixed ToFixed(float v) {
    return static_cast<Fixed>(std::lround(v * 65536.0));
}
float FromFixed(Fixed v) {
    return static_cast<float>(v) / 65536.0f;
}

// A name that does not fit the buffer as UTF-8, or that no font has, gives kGYInvalidFontID, which
// lets CreateStyle go on to the next name of the list.
GYFontID FontNamed(BKStringRef name) {
    char utf8[256];
    if (!BKStringGetCString(name, utf8, sizeof utf8, kBKStringEncodingUTF8)) return kGYInvalidFontID;
    GYFontID id = kGYInvalidFontID;
    if (GYUFindFontFromName(utf8, std::strlen(utf8), kFontFullName, kFontNoPlatformCode, kFontNoScriptCode,
                            kFontNoLanguageCode, &id) != kErrNone)
        return kGYInvalidFontID;
    return id;
}

// A missing key counts as false. The value is cast unchecked, so the key has to be one whose value
// is a Boolean.
bool Flag(BKDictionaryRef d, BKStringRef key) {
    BKTypeRef v = BKDictionaryGetValue(d, key);
    return v && BKBooleanGetValue(static_cast<BKBooleanRef>(v));
}

// The style's font metrics scaled to the type size: ascent, descent and leading, all positive.
void LineMetrics(GYUStyle style, float size, float* ascent, float* descent, float* leading) {
    // When the font or its metrics cannot be read all three results are 0. The metrics are per
    // unit of type size and may be negative: a descent of -0.25 at size 30 gives 7.5.
    GYFontID font = kGYInvalidFontID;
    GYFontMetrics m{};
    if (GYUGetAttribute(style, kGYUFontTag, sizeof font, &font, nullptr) != kErrNone ||
        GYFontGetHorizontalMetrics(font, 0, &m) != kErrNone)
        m = GYFontMetrics{};
    *ascent = std::fabs(m.ascent) * size;
    *descent = std::fabs(m.descent) * size;
    *leading = std::fabs(m.leading) * size;
}

}  // namespace

// Gives null when memory runs out, so the exception does not reach the code that calls the
// factory.
TextRendererBase* SubtitleTx3gSlateworkRenderer::CreateRenderer() {
    try {
        return new SubtitleTx3gSlateworkRenderer;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Sets controls on mLayout too, so a layout has to exist before the call. On an error *out stays
// null and the unfinished style is disposed here; the caller disposes only what came with
// kErrNone.
VYStatus SubtitleTx3gSlateworkRenderer::CreateStyle(ZGContextRef context, BKDictionaryRef attributes, GYUStyle* out) {
    *out = nullptr;
    GYUStyle style = nullptr;
    if (VYStatus err = GYUCreateStyle(&style)) return err;
    GYFontID font = kGYInvalidFontID;
    if (auto list = static_cast<BKArrayRef>(BKDictionaryGetValue(attributes, kVYSubtitleAttributeFontListKey));
        BKGetTypeID(list) == BKArrayGetTypeID()) {
        // The first name that gives a font wins, and entries that are not strings are passed over.
        // The default font is looked up only when the attributes hold no list.
        for (BKIndex i = 0; i < BKArrayGetCount(list) && font == kGYInvalidFontID; ++i) {
            BKTypeRef name = BKArrayGetValueAtIndex(list, i);
            if (BKGetTypeID(name) == BKStringGetTypeID()) font = FontNamed(static_cast<BKStringRef>(name));
        }
    } else {
        GYUFindFontFromName(kDefaultFontName, std::strlen(kDefaultFontName), kFontFullName, kFontNoPlatformCode,
                            kFontNoScriptCode, kFontNoLanguageCode, &font);
    }
    float rgba[4] = {0, 0, 0, 1};
    if (auto colour = static_cast<BKDictionaryRef>(BKDictionaryGetValue(attributes, kVYSubtitleAttributeTextColorKey))) {
        const BKStringRef keys[4] = {kVYSubtitleAttributeColorRedComponentKey, kVYSubtitleAttributeColorGreenComponentKey,
                                     kVYSubtitleAttributeColorBlueComponentKey, kVYSubtitleAttributeColorAlphaComponentKey};
        float c[4];
        bool all = true;
        for (int i = 0; i < 4; ++i) {
            SInt32 v = 0;
            BKTypeRef n = BKDictionaryGetValue(colour, keys[i]);
            all = all && n && BKNumberGetValue(static_cast<BKNumberRef>(n), kBKNumberSInt32Type, &v);
            c[i] = static_cast<float>(v) / 255.0f;
        }
        // A colour with a missing or unreadable component is dropped whole, leaving opaque black
        // instead of a mixture. Components run from 0 to 255: 51 becomes 0.2.
        if (all) std::memcpy(rgba, c, sizeof rgba);
    }
    const float matrix[6] = {1, 0, 0, 1, 0, 0};
    const Boolean italic = Flag(attributes, kVYSubtitleAttributeFaceStyleItalicKey);
    const Boolean underline = Flag(attributes, kVYSubtitleAttributeFaceStyleUnderlineKey);
    // Goes into every style; the text's own bold attribute is not consulted.
    const Boolean bold = true;
    const Fixed size = ToFixed(mHeight / 3);
    // Three parallel lists: entry i of each belongs to the same attribute, so an addition goes
    // into all three at the same place. The values are addresses of the locals above, which have
    // to outlive GYUSetAttributes.
    std::vector<GYUAttributeTag> tags{kGYUFontMatrixTag, kGYURGBAlphaColorTag, kGYUItalicTag, kGYUUnderlineTag,
                                      kGYUBoldfaceTag, kGYUSizeTag};
    std::vector<ByteCount> sizes{sizeof matrix, sizeof rgba, sizeof italic, sizeof underline, sizeof bold, sizeof size};
    std::vector<ConstGYUAttributeValuePtr> values{matrix, rgba, &italic, &underline, &bold, &size};
    // With no font found the tag is left out, so that an invalid ID is never set.
    if (font != kGYInvalidFontID) {
        tags.push_back(kGYUFontTag);
        sizes.push_back(sizeof font);
        values.push_back(&font);
    }
    VYStatus err = GYUSetAttributes(style, static_cast<UInt32>(tags.size()), tags.data(), sizes.data(), values.data());
    if (!err) {
        const Fixed lineHeight = kGYUseLineHeight;
        const GYUAttributeTag controls[] = {kGYUZGContextTag, kGYULineAscentTag, kGYULineDescentTag};
        const ByteCount controlSizes[] = {sizeof context, sizeof lineHeight, sizeof lineHeight};
        const ConstGYUAttributeValuePtr controlValues[] = {&context, &lineHeight, &lineHeight};
        err = GYUSetLayoutControls(mLayout, 3, controls, controlSizes, controlValues);
    }
    if (err) {
        GYUDisposeStyle(style);
        return err;
    }
    *out = style;
    return kErrNone;
}

// Returns 0 for an empty text, a box without width or a failed break, and DrawTextInBoxForLines
// turns that 0 into an error.
UInt32 SubtitleTx3gSlateworkRenderer::CalculateTextInBox(float left, float right) {
    // A line width already set on the layout takes precedence; the box counts only when there is
    // none.
    Fixed width = 0;
    if (GYUGetLayoutControl(mLayout, kGYULineWidthTag, sizeof width, &width, nullptr) != kErrNone || width <= 0)
        width = ToFixed(right - left);
    if (width <= 0) return 0;
    const UniCharArrayOffset end = static_cast<UniCharArrayOffset>(VYBKAttributedStringGetLength(mString));
    UInt32 lines = 0;
    for (UniCharArrayOffset start = 0; start < end && lines < kMostLines;) {
        UniCharArrayOffset next = start;
        // Each break is where the next line starts: breaks at 18 and 35 in a text of 40 give two
        // lines and leave the rest unmeasured. A break that does not move past start ends the
        // count, since the loop would otherwise not advance.
        const VYStatus err = GYUBreakLine(mLayout, start, width, true, &next);
        // A word wider than the line is broken inside: still a line.
        if ((err != kErrNone && err != kErrGYULineBreakInWord) || next <= start) return 0;
        ++lines;
        start = next;
    }
    return lines;
}

VYStatus SubtitleTx3gSlateworkRenderer::DrawTextInBoxForLines(float left, float right, float top, UInt32 lines,
                                                              BKDictionaryRef attributes) {
    if (lines == 0) return -1;
    // Made only to measure the line, so it is disposed before any drawing.
    GYUStyle style = nullptr;
    if (VYStatus err = CreateStyle(mContext, attributes, &style)) return err;
    float a, d, l;
    LineMetrics(style, mHeight / 3, &a, &d, &l);
    GYUDisposeStyle(style);
    const UniCharArrayOffset end = static_cast<UniCharArrayOffset>(VYBKAttributedStringGetLength(mString));
    // The first call has no room for offsets and only asks how many there are; the second fetches
    // them.
    UInt32 count = 0;
    if (VYStatus err = GYUGetSoftLineBreaks(mLayout, 0, end, 0, nullptr, &count)) return err;
    std::vector<UniCharArrayOffset> breaks(count);
    if (count > 0) {
        if (VYStatus err = GYUGetSoftLineBreaks(mLayout, 0, end, count, breaks.data(), &count)) return err;
    }
    VYStatus status = kErrNone;
    UniCharArrayOffset start = 0;
    float baseline = top - a;
    for (UInt32 i = 0; i < lines && i < kMostLines; ++i) {
        // A text of more lines than are shown ends at the last shown line's break.
        const UniCharArrayOffset stop = i < breaks.size() ? breaks[i] : end;
        GYUTrapezoid bounds{};
        UInt32 n = 0;
        if (VYStatus err = GYUGetGlyphBounds(mLayout, 0, 0, start, stop - start, kGYUseFractionalOrigins, 1, &bounds, &n))
            return err;
        const float w = n ? FromFixed(bounds.upperRight.x - bounds.upperLeft.x) : 0;
        const float x = left + std::trunc(((right - left) - w) / 2);
        status = GYUDrawText(mLayout, start, stop - start, ToFixed(x), ToFixed(baseline));
        if (status) return status;
        baseline -= d + l + a;
        start = stop;
    }
    return status;
}

VYStatus SubtitleTx3gSlateworkRenderer::Render(ZGContextRef context, ZGRect area, ZGRect) {
    mWidth = area.size.width;
    mHeight = area.size.height;
    const float size = mHeight / 3, margin = size * 0.1875f;
    const BKIndex length = VYBKAttributedStringGetLength(mString);
    if (!mString || length == 0) {
        mDirty = 0;
        return kErrNone;
    }
    BKRange first;
    // The first character's attributes stand for the whole subtitle in the forced test, the band
    // height and the line spacing. For the forced flag that is enough, as the parser sets it over
    // all the text.
    BKDictionaryRef attributes = VYBKAttributedStringGetAttributesAndLongestEffectiveRange(
        mString, 0, BKRangeMake(0, length), &first);
    if (!attributes || !context) return kErrNone;
    if (!DoesDisplay() && !Flag(attributes, kVYSubtitleAttributeForcedKey)) {
        mDirty = 0;  // forced subtitles are drawn even with the display off
        return kErrNone;
    }
    const UniChar* chars = BKStringGetCharactersPtr(VYBKAttributedStringGetString(mString));
    const auto total = static_cast<UniCharCount>(length);
    if (VYStatus err = GYUCreateTextLayout(&mLayout)) return err;
    mContext = context;
    if (VYStatus err = GYUSetTextPointerLocation(mLayout, chars, 0, total, total)) {
        GYUDisposeTextLayout(mLayout);
        mLayout = nullptr;
        return err;
    }
    GYUSetTransientFontMatching(mLayout, true);
    std::vector<GYUStyle> styles;
    VYStatus status = kErrNone;
    // Steps from run to run. A failure ends the loop, but the styles made so far stay in the list
    // and are disposed with the rest.
    for (BKIndex i = 0; i < length && !status;) {
        BKRange run;
        BKDictionaryRef a = VYBKAttributedStringGetAttributes(mString, i, &run);
        GYUStyle s = nullptr;
        status = CreateStyle(context, a, &s);
        if (!status) {
            styles.push_back(s);
            status = GYUSetRunStyle(mLayout, s, static_cast<UniCharArrayOffset>(run.location),
                                    static_cast<UniCharCount>(run.length));
        }
        i = run.location + run.length;
    }
    if (!status) {
        GYUStyle s = nullptr;
        status = CreateStyle(context, attributes, &s);
        float a = 0, d = 0, l = 0;
        if (!status) {
            LineMetrics(s, size, &a, &d, &l);
            GYUDisposeStyle(s);
        }
        const float lineHeight = a + d;
        if (!status) {
            // Turns the flipped context to y up from the bottom edge, without which the glyphs
            // would stand on their heads: with a height of 90, y 10 lands 80 below the top.
            ZGContextSaveGState(context);
            ZGContextScaleCTM(context, 1, -1);
            ZGContextTranslateCTM(context, 0, -mHeight);
            const UInt32 lines = CalculateTextInBox(0, mWidth);
            // Leading counts only between lines. A height of 90 gives size 30 and margin 5.625;
            // with ascent 24, descent 6 and leading 3, two lines need 60 + 3 + 11.25 = 74.25, and
            // the baselines fall at 44.625 and 11.625.
            const float bandHeight = static_cast<float>(lines) * lineHeight +
                                     (static_cast<float>(lines) - 1) * l + 2 * margin;
            ZGContextSetRGBFillColor(context, 0, 0, 0, kBandAlpha);
            if (bandHeight > 0) ZGContextFillRect(context, ZGRectMake(0, 0, mWidth, bandHeight));
            ZGContextTranslateCTM(context, area.origin.x, area.origin.y);
            status = DrawTextInBoxForLines(0, mWidth,
                                           margin + static_cast<float>(lines) * lineHeight +
                                               (static_cast<float>(lines) - 1) * l,
                                           lines, attributes);
            ZGContextRestoreGState(context);
        }
    }
    GYUDisposeTextLayout(mLayout);
    mLayout = nullptr;
    mContext = nullptr;
    for (GYUStyle s : styles) GYUDisposeStyle(s);
    // After an error mDirty keeps its value, so a failed drawing is not recorded as done.
    if (!status) mDirty = 0;
    return status;
}
