// Text in ports: shaped runs turned into one coverage image, laid over the port's pixels through
// its clip and visible regions.
#include "host/text/port_text.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host/core/status.h"
#include "host/graphics/graphics_internal.h"
#include "host/text/fonts_internal.h"
#include "host/text/script_manager.h"

using namespace vistrel::gfx;
using namespace vistrel::text;

namespace {

CGrafPtr CurrentPort() {
    GrafPtr port = nullptr;
    GetPort(&port);
    return port;
}

// Resolved afresh from the port's three text settings at each use, so the setters further down
// only store a value and need no cache to refresh.
ResolvedFont PortFont(CGrafPtr port) {
    ResolvedFont f;
    ResolveFont(port->txFont, port->txFace, port->txSize, &f);
    return f;
}

// Draws the units with their left end at x (1/64 pixel) on the baseline, within limit (port
// coordinates; null for none). Answers the advance in 1/64 pixel, or -1 when the port cannot be drawn.
int64_t DrawUnits(CGrafPtr port, const ResolvedFont& font, const uint16_t* units, size_t length, int64_t x,
                  int32_t baseline, const Rect* limit) {
    // Shaping comes before the surface check, but its advance is answered only once the surface is
    // made, so a port that cannot be drawn never moves the pen.
    std::vector<ShapedGlyph> glyphs;
    const int64_t advance = Shape(font, units, length, &glyphs);
    Surface s;
    if (!MakeSurface(port->portPixMap, &s)) return -1;
    const LineMetrics lm = MetricsOf(font);
    const bool copy = port->txMode == kSrcCopyMode;
    // The image's extent: every glyph, the underline, the box the copy mode fills.
    struct Placed {
        std::shared_ptr<const GlyphImage> image;
        int32_t left, top;
    };
    std::vector<Placed> placed;
    // The extent starts inside out, so the first box passed to extend sets all four edges. If no
    // box has an area, l stays above r and the function leaves before allocating anything.
    int32_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
    auto extend = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
        if (left >= right || top >= bottom) return;
        l = std::min(l, left);
        t = std::min(t, top);
        r = std::max(r, right);
        b = std::max(b, bottom);
    };
    for (const ShapedGlyph& g : glyphs) {
        auto image = RenderGlyph(font, g.glyph);
        // Adding 32, half a pixel, before the floor rounds to the nearest pixel on both sides of
        // zero: 100/64 gives 132/64, so 2, and -40/64 gives -8/64, so -1. Glyph offsets grow
        // upwards while port rows grow downwards, hence the subtraction from the baseline.
        const int32_t ox = FloorDiv64(x + g.x + g.dx + 32), oy = baseline - FloorDiv64(int64_t{g.dy} + 32);
        const int32_t left = ox + image->left, top = oy - image->top;
        extend(left, top, left + image->width, top + image->height);
        placed.push_back({std::move(image), left, top});
    }
    // The underline and the copy box run over the advance, not the ink, so spaces at the ends are
    // underlined and filled too.
    const int32_t start = FloorDiv64(x + 32), end = FloorDiv64(x + advance + 32);
    int32_t ulOffset = 0, ulThickness = 0;
    if (font.underline) {
        UnderlineOf(font, &ulOffset, &ulThickness);
        extend(start, baseline + ulOffset, end, baseline + ulOffset + ulThickness);
    }
    if (copy) extend(start, baseline - lm.ascent, end, baseline + lm.descent);
    // Text without ink, such as spaces in a mode other than copy, draws nothing but still answers
    // its advance so that the pen moves.
    if (l >= r) return advance;
    // Only the part that can be drawn.
    int32_t cl = std::max<int32_t>(l, s.bounds.left), ct = std::max<int32_t>(t, s.bounds.top);
    int32_t cr = std::min<int32_t>(r, s.bounds.right), cb = std::min<int32_t>(b, s.bounds.bottom);
    // The limit narrows the rectangle before the coverage is allocated, so the buffer's size
    // depends on what can show and not on the length of the text.
    if (limit != nullptr) {
        cl = std::max<int32_t>(cl, limit->left);
        ct = std::max<int32_t>(ct, limit->top);
        cr = std::min<int32_t>(cr, limit->right);
        cb = std::min<int32_t>(cb, limit->bottom);
    }
    if (cl >= cr || ct >= cb) return advance;
    Region clip, vis;
    if (!DecodeRegion(port->clipRgn, &clip) || !DecodeRegion(port->visRgn, &vis)) {
        SetError(kErrRegionOverflow);
        return -1;
    }
    // The area stays inside the rectangle from (cl, ct) to (cr, cb), which is what keeps the
    // coverage index in the pixel loop within the buffer.
    const Region area = Combine(Combine(RectRegion(cl, ct, cr, cb), clip, RegionOp::kSect), vis, RegionOp::kSect);
    if (area.Empty()) return advance;
    const int32_t w = cr - cl, h = cb - ct;
    // One byte of coverage for each pixel of the clipped rectangle, with its origin at (cl, ct).
    // Glyphs and underline gather here first, so each pixel is blended with the port just once,
    // even where shapes overlap.
    std::vector<uint8_t> cov(static_cast<size_t>(w) * h, 0);
    // Glyphs that overlap add as layers do: 1 - (1 - a)(1 - b).
    auto lay = [&](int32_t px, int32_t py, uint32_t a) {
        if (px < cl || px >= cr || py < ct || py >= cb || a == 0) return;
        uint8_t& c = cov[static_cast<size_t>(py - ct) * w + (px - cl)];
        // With both coverages at 128 this gives 256 - 64 = 192, and with either at 255 it gives
        // 255, so the sum always fits the byte.
        c = static_cast<uint8_t>(c + a - (c * a + 127) / 255);
    };
    const bool smooth = AntiAliasAt(font.size);
    for (const Placed& p : placed) {
        const GlyphImage& g = *p.image;
        // Clips the glyph's rows and columns to the buffer before looping: a glyph whose top is 10
        // in a rectangle starting at 13 begins at its row 3. An empty range simply skips the loop.
        const int32_t y0 = std::max(0, ct - p.top), y1 = std::min(g.height, cb - p.top);
        const int32_t x0 = std::max(0, cl - p.left), x1 = std::min(g.width, cr - p.left);
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t gx = x0; gx < x1; ++gx) {
                uint32_t a = g.coverage[static_cast<size_t>(y) * g.width + gx];
                // Without smoothing each pixel is all or nothing: coverage 127 disappears and 128
                // becomes solid.
                if (!smooth) a = a >= 128 ? 255 : 0;
                lay(p.left + gx, p.top + y, a);
            }
    }
    // Full coverage absorbs whatever the glyphs laid there, so the line is solid where descenders
    // cross it.
    if (font.underline)
        for (int32_t y = baseline + ulOffset; y < baseline + ulOffset + ulThickness; ++y)
            for (int32_t px = start; px < end; ++px) lay(px, y, 255);
    const ARGB fore = FromRGBColor(port->rgbFgColor), back = FromRGBColor(port->rgbBkColor);
    const int32_t boxTop = baseline - lm.ascent, boxBottom = baseline + lm.descent;
    Encoder enc(s);
    // Each band holds rows top to bottom - 1, and its xs are pairs of left and right edges with
    // the right one excluded. Walking them visits exactly the pixels inside both the clip and the
    // visible region.
    for (const Band& band : area.bands)
        for (int32_t v = band.top; v < band.bottom; ++v)
            for (size_t i = 0; i + 1 < band.xs.size(); i += 2)
                for (int32_t px = band.xs[i]; px < band.xs[i + 1]; ++px) {
                    const uint32_t a = cov[static_cast<size_t>(v - ct) * w + (px - cl)];
                    const bool inBox = copy && px >= start && px < end && v >= boxTop && v < boxBottom;
                    // A pixel with no coverage outside the copy box is left unwritten, so its
                    // stored value does not pass through a decode and encode.
                    if (a == 0 && !inBox) continue;
                    // In the copy box the glyph edges blend with the back colour and the old pixel
                    // is ignored. Ink reaching outside the box blends with what is already in the
                    // port.
                    const ARGB under = inBox ? back : s.Read(px, v);
                    // Weighted mean rounded to nearest: coverage 0 gives the colour beneath
                    // exactly, 255 the fore colour exactly, and 128 of 255 over 0 gives 128.
                    auto mix = [&](uint32_t d, uint32_t f) { return (d * (255 - a) + f * a + 127) / 255; };
                    // Any coverage at all makes the pixel fully opaque; the bare part of the copy
                    // box keeps the back colour's alpha.
                    const ARGB c = MakeARGB(AlphaOf(under) | (a != 0 ? 0xFF : 0), mix(RedOf(under), RedOf(fore)),
                                            mix(GreenOf(under), GreenOf(fore)), mix(BlueOf(under), BlueOf(fore)));
                    s.WriteRaw(px, v, enc.Encode(c, px, v, false));
                }
    return advance;
}

// Shared by the drawing calls that use the pen. The bytes are decoded by the script of the port's
// font family, so the same bytes can give different text after TextFont.
void DrawBytes(const void* text, int32_t first, int32_t count) {
    if (count < 0 || first < 0 || (text == nullptr && count > 0)) return SetError(kErrParam);
    CGrafPtr port = CurrentPort();
    DecodedText d;
    DecodeBytes(static_cast<const uint8_t*>(text) + first, count, FontToScript(port->txFont), &d);
    const ResolvedFont font = PortFont(port);
    const int64_t advance =
        DrawUnits(port, font, d.units.data(), d.units.size(), int64_t{port->pnLoc.h} * 64, port->pnLoc.v, nullptr);
    if (advance < 0) return;  // PWError says why
    // The pen moves by whole pixels, rounded to nearest: an advance of 100/64 moves it 2. The
    // clamp keeps it at the edge of the 16-bit range instead of wrapping to the other side. The
    // remainder is dropped, so text drawn in pieces can end elsewhere than the same text drawn at
    // once.
    port->pnLoc.h = static_cast<int16_t>(std::clamp<int64_t>(port->pnLoc.h + (advance + 32) / 64, -32768, 32767));
    SetError(kErrNone);
}

// Takes the same decoding, shaping and rounding as DrawBytes, but asks for no glyphs, so a
// measured width matches the pen's movement. Keep the two in step when changing either.
SInt16 WidthOf(const void* text, int32_t first, int32_t count) {
    if (count < 0 || first < 0 || (text == nullptr && count > 0)) {
        SetError(kErrParam);
        return 0;
    }
    CGrafPtr port = CurrentPort();
    DecodedText d;
    DecodeBytes(static_cast<const uint8_t*>(text) + first, count, FontToScript(port->txFont), &d);
    const int64_t advance = Shape(PortFont(port), d.units.data(), d.units.size(), nullptr);
    SetError(kErrNone);
    return static_cast<SInt16>(std::clamp<int64_t>((advance + 32) / 64, -32768, 32767));
}

}  // namespace

namespace vistrel::text {

// Turns a line's spare width, in 1/64 pixel, into whole pixels from the box's left edge. The room
// is negative when the line is wider than the box, and a centred or right-aligned line then starts
// left of it. kVYTEFlushLeft stays at 0 whatever the system's direction.
int32_t LineOffset(int64_t room, SInt16 just) {
    if (just == kVYTEJustLeft && GetSysDirection() == kVYDirectionRightToLeft) just = kVYTEJustRight;
    // The negative branch halves downwards, where plain division would go towards zero: -3 becomes
    // -2. Rounding follows: room 100 gives 50 + 32, so 1 pixel, and room -100 gives -50 + 32, so
    // -1.
    if (just == kVYTEJustCenter) return FloorDiv64((room >= 0 ? room / 2 : -((-room + 1) / 2)) + 32);
    if (just == kVYTEJustRight) return FloorDiv64(room + 32);
    return 0;
}

}  // namespace vistrel::text

void TextFont(SInt16 font) {
    CurrentPort()->txFont = font;
    SetError(kErrNone);
}
void TextSize(SInt16 size) {
    CurrentPort()->txSize = size;
    SetError(kErrNone);
}
void TextFace(StyleField face) {
    CurrentPort()->txFace = face;
    SetError(kErrNone);
}
void TextMode(SInt16 mode) {
    // The mode is stored unchecked; drawing only asks whether it is kSrcCopyMode.
    CurrentPort()->txMode = mode;
    SetError(kErrNone);
}
SInt16 GetPortTextFont(CGrafPtr port) {
    return IsValidPort(port) ? port->txFont : 0;
}
SInt16 GetPortTextSize(CGrafPtr port) {
    // 0 is also what a valid port set to the default size answers, so it does not by itself show
    // an invalid port.
    return IsValidPort(port) ? port->txSize : 0;
}
StyleField GetPortTextFace(CGrafPtr port) {
    return IsValidPort(port) ? port->txFace : 0;
}
SInt16 GetPortTextMode(CGrafPtr port) {
    return IsValidPort(port) ? port->txMode : 0;
}

void GetFontInfo(FontInfo* info) {
    if (info == nullptr) return SetError(kErrParam);
    const LineMetrics m = MetricsOf(PortFont(CurrentPort()));
    info->ascent = static_cast<SInt16>(m.ascent);
    info->descent = static_cast<SInt16>(m.descent);
    info->widMax = static_cast<SInt16>(m.widMax);
    info->leading = static_cast<SInt16>(m.leading);
    SetError(kErrNone);
}

SInt16 TextWidth(const void* textBuf, SInt16 firstByte, SInt16 byteCount) {
    return WidthOf(textBuf, firstByte, byteCount);
}
SInt16 StringWidth(ConstStringPtr s) {
    if (s == nullptr) {
        SetError(kErrParam);
        return 0;
    }
    return WidthOf(s + 1, 0, s[0]);
}
SInt16 CharWidth(SInt16 ch) {
    // Only the low byte counts: 0x0141 is measured as 0x41. DrawChar cuts its argument the same
    // way.
    const uint8_t byte = static_cast<uint8_t>(ch);
    return WidthOf(&byte, 0, 1);
}

// Grows the kept part a byte at a time and measures each attempt in full, so the cost rises with
// the number of bytes kept. The caller's text is written only after the cut is settled, since
// every attempt copies from it.
SInt16 TruncText(SInt16 width, Ptr textPtr, SInt16* length, SInt16 truncWhere) {
    if (!textPtr || !length || *length < 0 || width < 0 || (truncWhere != kVYTruncEnd && truncWhere != kVYTruncMiddle)) {
        SetError(kErrParam);
        return kVYTruncError;
    }
    const SInt16 n = *length;
    if (WidthOf(textPtr, 0, n) <= width) return kVYNotTruncated;
    const auto* text = reinterpret_cast<const uint8_t*>(textPtr);
    // The widths are measured on the whole candidate, so that the shaping across the ellipsis counts.
    std::string kept;
    // Besides testing the fit, this leaves the built text in kept, and the code after the loop
    // relies on that.
    auto candidate = [&](SInt16 head, SInt16 tail) {
        kept.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(head));
        kept.push_back(static_cast<char>(kVYEllipsisByte));
        kept.append(reinterpret_cast<const char*>(text) + (n - tail), static_cast<size_t>(tail));
        return WidthOf(kept.data(), 0, static_cast<SInt16>(kept.size())) <= width;
    };
    SInt16 head = 0, tail = 0;
    // When the ellipsis alone is too wide, only the length changes; the bytes at textPtr stay as
    // they were.
    if (!candidate(0, 0)) {
        *length = 0;
        return kVYTruncated;
    }
    while (head + tail < n) {
        // The middle keeps the start one byte ahead of the end.
        const bool front = truncWhere == kVYTruncEnd || head <= tail;
        // The first attempt that does not fit ends the search, without trying the other end.
        // Cutting the middle of ABCDEFG with room for three bytes keeps A, then G, then B: AB, the
        // ellipsis, G.
        if (front ? !candidate(SInt16(head + 1), tail) : !candidate(head, SInt16(tail + 1))) break;
        if (front) ++head;
        else ++tail;
    }
    // Rebuilds the last attempt that fitted, because the one that ended the loop left a text too
    // wide in kept.
    candidate(head, tail);
    std::memcpy(textPtr, kept.data(), kept.size());
    *length = static_cast<SInt16>(kept.size());
    SetError(kErrNone);
    return kVYTruncated;
}

SInt16 TruncString(SInt16 width, Str255 theString, SInt16 truncWhere) {
    if (!theString) {
        SetError(kErrParam);
        return kVYTruncError;
    }
    SInt16 length = theString[0];
    const SInt16 result = TruncText(width, reinterpret_cast<Ptr>(theString + 1), &length, truncWhere);
    // The length byte is rewritten only after a cut, so an error or a string that fits leaves it
    // alone.
    if (result == kVYTruncated) theString[0] = static_cast<UInt8>(length);
    return result;
}

void DrawText(const void* textBuf, SInt16 firstByte, SInt16 byteCount) {
    DrawBytes(textBuf, firstByte, byteCount);
}
void DrawString(ConstStringPtr s) {
    if (s == nullptr) return SetError(kErrParam);
    DrawBytes(s + 1, 0, s[0]);
}
void DrawChar(SInt16 ch) {
    const uint8_t byte = static_cast<uint8_t>(ch);
    DrawBytes(&byte, 0, 1);
}

// Measures and wraps the whole text first, then shapes and draws each line on its own. The pen is
// neither used nor moved.
void TETextBox(const void* text, SInt32 length, const Rect* box, SInt16 just) {
    if (box == nullptr || length < 0 || (text == nullptr && length > 0)) return SetError(kErrParam);
    CGrafPtr port = CurrentPort();
    Surface s;
    // Made only as a test: a port that cannot be drawn is reported even when the text yields no
    // line to draw.
    if (!MakeSurface(port->portPixMap, &s)) return;
    DecodedText d;
    DecodeBytes(text, length, FontToScript(port->txFont), &d);
    const ResolvedFont font = PortFont(port);
    std::vector<int32_t> advances;
    UnitAdvances(font, d.units.data(), d.units.size(), &advances);
    // In 1/64 pixel like the advances; a box with its right edge left of its left edge counts as
    // zero wide.
    const int64_t width = int64_t{std::max(0, box->right - box->left)} * 64;
    const std::vector<int32_t> starts = BreakLines(d.units.data(), d.units.size(), advances, width);
    // prefix[i] is the width of all units before i, so any range is measured by one subtraction:
    // advances 640 and 320 give 0, 640, 960.
    std::vector<int64_t> prefix(d.units.size() + 1, 0);
    for (size_t i = 0; i < d.units.size(); ++i) prefix[i + 1] = prefix[i] + advances[i];
    const LineMetrics lm = MetricsOf(font);
    int32_t baseline = box->top + lm.ascent;
    // A line is drawn as long as its top lies above the box's bottom; the last one may reach
    // below, and passing the box as limit cuts it there.
    for (size_t i = 0; i < starts.size() && baseline - lm.ascent < box->bottom; ++i) {
        const size_t from = starts[i], to = i + 1 < starts.size() ? starts[i + 1] : d.units.size();
        // Line ends are dropped from what is drawn so that they are not shaped into glyphs, while
        // the measuring below still gets the full range.
        size_t shown = to;
        while (shown > from && (d.units[shown - 1] == '\r' || d.units[shown - 1] == '\n')) --shown;
        const int64_t lineWidth = VisibleWidth(d.units.data(), prefix, from, to);
        // The offset is in whole pixels, so every line starts on a pixel edge. A 40 pixel line
        // centred in 100 has room 3840, half is 1920, and the offset is 30.
        const int64_t x = (int64_t{box->left} + LineOffset(width - lineWidth, just)) * 64;
        if (DrawUnits(port, font, d.units.data() + from, shown - from, x, baseline, box) < 0) return;
        baseline += lm.ascent + lm.descent + lm.leading;
    }
    SetError(kErrNone);
}
