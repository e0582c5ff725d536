// The text decompressor's drawing: the text box composed in a 32-bit offscreen (background, drop
// shadow, text, highlights, border) and copied onto the destination with the call's transfer mode;
// the line placement and the temporary scaling that the hit tests share.
#include <algorithm>
#include <climits>

#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/drawing/slatework.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/text/theme.h"
#include "media/text/decompressor/text_decompressor.h"
#include "media/text/decompressor/text_decompressor_globals.h"

namespace {

constexpr Fixed kFixedOne = 0x10000;
// The largest offscreen a draw makes (pixels); a frame's boxes come from its data.
constexpr int64_t kMaxComposePixels = int64_t{1} << 26;

int16_t Clamp16(int64_t v) {
    return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

Fixed Saturate(int64_t v) {
    return SaturateFixed(v);
}

Rect RoundedRect(const FixedRect& r) {
    return Rect{Clamp16(FixRound(r.top)), Clamp16(FixRound(r.left)), Clamp16(FixRound(r.bottom)),
                Clamp16(FixRound(r.right))};
}

// floor(D / 2) pixels of a whole number of pixels D, as 16.16.
Fixed FloorHalfPixels(int32_t d) {
    return static_cast<Fixed>(static_cast<uint32_t>(d) << 15) & ~0xFFFF;
}

const std::vector<GYUStyle>& CurrentStyles(const TextGlypheryGlobals* g) {
    return g->hasOverrides ? g->overrideRuns.styles : g->baseRuns.styles;
}

MatrixRecord Diagonal(Fixed sx, Fixed sy) {
    MatrixRecord m{};
    SetIdentityMatrix(&m);
    m.matrix[0][0] = sx;
    m.matrix[1][1] = sy;
    return m;
}

template <class T>
VYStatus SetControl(GYUTextLayout layout, GYUAttributeTag tag, T value) {
    const ByteCount size = sizeof value;
    const ConstGYUAttributeValuePtr v = &value;
    return GYUSetLayoutControls(layout, 1, &tag, &size, &v);
}

// The next line's origin from this one's.
void Advance(const TextGlypheryGlobals* g, size_t line, Fixed* x, Fixed* y) {
    if (line + 1 >= g->LineCount()) return;
    const int64_t s = int64_t{g->lineMetrics[line][1]} + g->lineMetrics[line + 1][0];
    if (g->verticalMode == 0) *y = Saturate(*y + s);
    else if (g->verticalMode == 1) *x = Saturate(*x - s);
    else *x = Saturate(*x + s);
}

// What a draw holds, given back on every path: the context, the offscreen and its locked pixels;
// the destination port is made current again.
struct DrawScope {
    TextGlypheryGlobals* g;
    GWorldPtr world = nullptr;
    PixMapHandle pixels = nullptr;
    ZGContextRef context = nullptr;
    bool destinationCurrent = false;
    void ReleaseContext() {
        if (!context) return;
        if (g->layout) SetControl<ZGContextRef>(g->layout, kGYUZGContextTag, nullptr);
        ZGContextRelease(context);
        context = nullptr;
    }
    void MakeDestinationCurrent() {
        SetGWorld(g->port, nullptr);
        destinationCurrent = true;
    }
    ~DrawScope() {
        ReleaseContext();
        if (!destinationCurrent && world) MakeDestinationCurrent();
        if (pixels) UnlockPixels(pixels);
        DisposeGWorld(world);
    }
};

VYStatus ThemeHighlightColour(RGBColor* colour) {
    Collection c = NewCollection();
    if (!c) return kErrMemFull;
    VYStatus err = GetTheme(c);
    uint8_t bytes[6] = {};
    Size size = sizeof bytes;
    if (err == kErrNone) err = GetCollectionItem(c, kVYThemeHighlightColorTag, 0, &size, bytes);
    DisposeCollection(c);
    if (err == kErrNone && size != sizeof bytes) err = kErrParam;
    if (err == kErrNone) *colour = RGBColor{LoadBE16(bytes), LoadBE16(bytes + 2), LoadBE16(bytes + 4)};
    return err;
}

// Highlights of kinds 1, 2 and 4, painted behind the text by the layout (redraw method).
VYStatus DrawHighlights(TextGlypheryGlobals* g, Fixed h) {
    RGBColor theme{};
    if (VYStatus err = ThemeHighlightColour(&theme)) return err;
    VYStatus status = kErrNone;
    bool recolour = false;
    const size_t last = g->LineCount() - 1;
    for (const TextHighlight& r : g->highlights) {
        switch (r.kind) {
        case kTextHighlightTheme: status = localSetHighlightColor(g, theme); break;
        case kTextHighlightColour:
            status = localSetHighlightColor(g, RGBColor{r.red, r.green, r.blue});
            recolour = true;
            break;
        case kTextHighlightInverse: {
            const RGBColor& b = g->backgroundColour;
            status = localSetHighlightColor(g, RGBColor{static_cast<UInt16>(~b.red), static_cast<UInt16>(~b.green),
                                                        static_cast<UInt16>(~b.blue)});
            break;
        }
        default: continue;
        }
        if (status != kErrNone) break;
        size_t first = last;
        for (size_t i = 0; i <= last; ++i)
            if (g->lineEnds[i] > r.start) {
                first = i;
                break;
            }
        size_t final = last;
        for (size_t i = first; i <= last; ++i)
            if (g->lineEnds[i] >= r.end) {
                final = i;
                break;
            }
        Fixed x = 0, y = 0;
        getDrawingOrigin(g, g->transformedDrawBox, static_cast<SInt16>(first), &x, &y);
        for (size_t line = first; line <= final; ++line) {
            const UInt32 from = std::max(r.start, g->LineStart(line));
            const UInt32 to = std::min(r.end, g->lineEnds[line]);
            if (to > from) status = GYUHighlightText(g->layout, x, Saturate(int64_t{h} - y), from, to - from);
            if (status != kErrNone) break;
            Advance(g, line, &x, &y);
        }
        if (status != kErrNone) break;
    }
    if (status == kErrNone && recolour) status = localSetHighlightColor(g, theme);
    return status;
}

// Draws every line from the origin of line 0 at (x + dx, (h - y) - dy).
void DrawLines(TextGlypheryGlobals* g, Fixed h, Fixed dx, Fixed dy) {
    Fixed x = 0, y = 0;
    getDrawingOrigin(g, g->transformedDrawBox, 0, &x, &y);
    for (size_t line = 0; line < g->LineCount(); ++line) {
        const UInt32 start = g->LineStart(line);
        if (GYUDrawText(g->layout, start, g->lineEnds[line] - start, Saturate(int64_t{x} + dx),
                        Saturate(int64_t{h} - y - dy)) != kErrNone)
            return;
        Advance(g, line, &x, &y);
    }
}

// The pixels a pen of (pw, ph) covers drawn from (h0, v0) to (h1, v1) along one axis, within the
// offscreen: one stamp of the pen over what of them the offscreen holds (the pattern keeps to the
// port, so the pixels are the line's), whatever the sizes a frame gives.
void StampSide(int64_t left, int64_t top, int64_t right, int64_t bottom, const Rect& world) {
    const int64_t l = std::max<int64_t>(left, world.left), t = std::max<int64_t>(top, world.top);
    const int64_t r = std::min<int64_t>(right, world.right), b = std::min<int64_t>(bottom, world.bottom);
    if (l >= r || t >= b) return;
    PenSize(Clamp16(r - l), Clamp16(b - t));
    MoveTo(Clamp16(l), Clamp16(t));
    LineTo(Clamp16(l), Clamp16(t));
}

void DrawBorder(TextGlypheryGlobals* g, const Rect& world) {
    const Rect r = RoundedRect(g->transformedTextBox);
    PenState pen{};
    RGBColor fore{};
    GetPenState(&pen);
    GetForeColor(&fore);
    for (int k = 0; k < 4; ++k) {
        if (!(g->borderSides & (1 << k)) || g->borderKinds[k] <= 1) continue;
        const Fixed t = g->borderThicknesses[k] == 0 ? 1 : g->borderThicknesses[k];
        // The pen is the thickness mapped through the matrix's scale and skew; its translation would
        // only move the point.
        FixedPoint p[2] = {{t, t}, {0, 0}};
        TransformFixedPoints(&g->matrix, p, 2);
        const int64_t pw = Clamp16(FixRound(Saturate(int64_t{p[0].x} - p[1].x))),
                      ph = Clamp16(FixRound(Saturate(int64_t{p[0].y} - p[1].y)));
        if (pw <= 0 || ph <= 0) continue;  // a pen of no size draws nothing
        RGBForeColor(&g->borderColours[k]);
        PenPat(&g->borderPatterns[k]);
        // Top from (left, top) to (right, top), left from (left, top) to (left, bottom), right from
        // (right - pw, top) to (right - pw, bottom), bottom from (left, bottom - ph) to (right, bottom - ph).
        switch (k) {
        case 0: StampSide(r.left, r.top, int64_t{r.right} + pw, int64_t{r.top} + ph, world); break;
        case 1: StampSide(r.left, r.top, int64_t{r.left} + pw, int64_t{r.bottom} + ph, world); break;
        case 2: StampSide(int64_t{r.right} - pw, r.top, r.right, int64_t{r.bottom} + ph, world); break;
        default: StampSide(r.left, int64_t{r.bottom} - ph, int64_t{r.right} + pw, r.bottom, world); break;
        }
    }
    RGBForeColor(&fore);
    SetPenState(&pen);
}

// Modes under which a fully transparent source pixel leaves the destination as it was.
bool TransparentKeepsDestination(SInt32 mode) {
    const int16_t m = static_cast<int16_t>(mode & 0xFFFF);
    return m == kGraphicsModeStraightAlpha || m == kGraphicsModePreBlackAlpha;
}

// Where a box with no background and no border has anything to show: the ink and glyph bounds of
// every line, shadows included, with a pixel of slack; false when it cannot be told (scaled or
// vertical lines) and the whole box is composed.
bool ContentRect(TextGlypheryGlobals* g, Rect* out) {
    if (g->backgroundAlpha != 0 || g->borderSides != 0 || !TransparentKeepsDestination(g->transferMode) ||
        g->verticalMode != 0 || g->matrix.matrix[1][1] != kFixedOne || g->matrix.matrix[0][0] != kFixedOne)
        return false;
    *out = Rect{};
    if (!g->layout || g->LineCount() == 0) return true;
    const int32_t dx = g->shadowStyles.empty() ? 0 : FixRound(g->shadowMatrix.matrix[2][0]);
    const int32_t dy = g->shadowStyles.empty() ? 0 : FixRound(g->shadowMatrix.matrix[2][1]);
    int64_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    Fixed x = 0, y = 0;
    getDrawingOrigin(g, g->transformedDrawBox, 0, &x, &y);
    for (size_t line = 0; line < g->LineCount(); ++line) {
        const UInt32 start = g->LineStart(line), length = g->lineEnds[line] - start;
        Rect ink{}, bounds{};
        if (GYUMeasureTextImage(g->layout, start, length, x, y, &ink) != kErrNone) return false;
        if (TextSegmentRect(g, x, y, start, length, &bounds) != kErrNone) return false;
        for (const Rect& r : {ink, bounds}) {
            if (EmptyRect(&r)) continue;
            left = std::min<int64_t>(left, std::min<int64_t>(r.left, int64_t{r.left} + dx));
            top = std::min<int64_t>(top, std::min<int64_t>(r.top, int64_t{r.top} + dy));
            right = std::max<int64_t>(right, std::max<int64_t>(r.right, int64_t{r.right} + dx));
            bottom = std::max<int64_t>(bottom, std::max<int64_t>(r.bottom, int64_t{r.bottom} + dy));
        }
        Advance(g, line, &x, &y);
    }
    if (left < right && top < bottom)
        *out = Rect{Clamp16(top - 1), Clamp16(left - 1), Clamp16(bottom + 1), Clamp16(right + 1)};
    return true;
}

VYStatus Compose(TextGlypheryGlobals* g) {
    if (!g->port) {
        GDHandle device = nullptr;
        GetGWorld(&g->port, &device);
    }
    // The box is composed only where the destination has pixels: what lies outside could not show.
    const Rect box = RoundedRect(g->transformedTextBox);
    Rect portBounds{};
    GetPortBounds(g->port, &portBounds);
    Rect R{};
    if (!SectRect(&box, &portBounds, &R)) return kErrNone;  // nothing of the box is visible
    // Lines are placed in the transformed draw box's width (its height for vertical text).
    if (g->layout && g->LineCount() > 0) {
        const FixedRect& d = g->transformedDrawBox;
        const Fixed lineWidth =
            Saturate(g->verticalMode == 0 ? int64_t{d.right} - d.left : int64_t{d.bottom} - d.top);
        if (VYStatus err = SetControl<Fixed>(g->layout, kGYULineWidthTag, lineWidth)) return err;
    }
    // Under the alpha modes the transparent rest of a box without background or border shows nothing.
    if (Rect content{}; ContentRect(g, &content) && !SectRect(&R, &content, &R)) return kErrNone;
    const int64_t width = int64_t{R.right} - R.left, height = int64_t{R.bottom} - R.top;
    if (width * height > kMaxComposePixels) return kErrMemFull;

    DrawScope scope{g};
    if (VYNewGWorld(&scope.world, k32ARGBPixelFormat, &R, nullptr, nullptr, 0) != kErrNone || !scope.world) {
        scope.world = nullptr;
        return kErrMemFull;
    }
    SetGWorld(scope.world, nullptr);
    PixMapHandle pm = GetGWorldPixMap(scope.world);
    if (LockPixels(pm)) scope.pixels = pm;
    RGBBackColor(&g->backgroundColour);
    RGBForeColor(&g->firstRunColour);

    Rect bounds{};
    GetPixBounds(pm, &bounds);
    const size_t w = static_cast<size_t>(bounds.right - bounds.left), hgt = static_cast<size_t>(bounds.bottom - bounds.top);
    ZGColorSpaceRef space = ZGColorSpaceCreateDeviceRGB();
    if (!space) return kErrNone;
    scope.context = ZGBitmapContextCreate(GetPixBaseAddr(pm), w, hgt, static_cast<size_t>((*pm)->cmpSize),
                                          static_cast<size_t>(VYGetPixMapHandleRowBytes(pm)), space,
                                          kZGImageAlphaPremultipliedFirst);
    ZGColorSpaceRelease(space);
    if (!scope.context) return kErrNone;  // nothing drawn
    ZGContextRef ctx = scope.context;
    const ZGRect all = ZGRectMake(0, 0, static_cast<ZGFloat>(width), static_cast<ZGFloat>(height));
    ZGContextClearRect(ctx, all);
    if (g->backgroundAlpha != 0) {
        ZGContextSaveGState(ctx);
        const RGBColor& b = g->backgroundColour;
        ZGContextSetRGBFillColor(ctx, b.red / 65535.0f, b.green / 65535.0f, b.blue / 65535.0f, 1.0f);
        ZGContextFillRect(ctx, all);
        ZGContextRestoreGState(ctx);
    }
    ZGContextTranslateCTM(ctx, static_cast<ZGFloat>(-bounds.left), static_cast<ZGFloat>(bounds.top));
    // Destination (x, y) is drawn at (x, h - y) of the context: h is the box's height, less the rows
    // of the whole box that the destination cut off.
    const Fixed h = Saturate(int64_t{g->transformedTextBox.bottom} - g->transformedTextBox.top -
                             (int64_t{box.bottom} - box.top - height) * 65536);

    VYStatus status = kErrNone;
    if (!g->layout) {
        scope.ReleaseContext();
    } else {
        if (VYStatus err = SetControl<ZGContextRef>(g->layout, kGYUZGContextTag, ctx)) {
            ZGContextRelease(scope.context);
            scope.context = nullptr;
            return err;
        }
        if (g->LineCount() > 0) {
            if (!g->shadowStyles.empty()) {
                const Fixed dx = FixMul(g->shadowMatrix.matrix[2][0], g->matrix.matrix[0][0]);
                const Fixed dy = FixMul(g->shadowMatrix.matrix[2][1], g->matrix.matrix[1][1]);
                if (VYStatus err = SetLayoutRuns(g, g->baseRuns.lengths, g->shadowStyles)) return err;
                DrawLines(g, h, dx, dy);
                if (VYStatus err = g->hasOverrides ? SetLayoutRuns(g, g->overrideRuns) : SetLayoutRuns(g, g->baseRuns))
                    return err;
            }
            DrawLines(g, h, 0, 0);
            if (!g->highlights.empty())
                if (VYStatus err = DrawHighlights(g, h)) return err;
        }
        ZGContextFlush(ctx);
        scope.ReleaseContext();
    }
    if (g->borderSides != 0) DrawBorder(g, R);

    scope.MakeDestinationCurrent();
    // The box onto the same rectangle of the destination with the transfer mode: what StdPix does
    // through the identity matrix, without mapping every pixel through it.
    CopyBits(pm, GetPortPixMap(g->port), &R, &R, static_cast<int16_t>(g->transferMode & 0xFFFF), g->maskRegion);
    return status;
}

}  // namespace

VYStatus SetStyleRunMatrix(const GYUStyle* styles, size_t count, const MatrixRecord& m) {
    const float fm[6] = {m.matrix[0][0] / 65536.0f, m.matrix[0][1] / 65536.0f, m.matrix[1][0] / 65536.0f,
                         m.matrix[1][1] / 65536.0f, 0, 0};
    const GYUAttributeTag tag = kGYUFontMatrixTag;
    const ByteCount size = sizeof fm;
    const ConstGYUAttributeValuePtr value = fm;
    for (size_t i = 0; i < count; ++i)
        if (VYStatus err = GYUSetAttributes(styles[i], 1, &tag, &size, &value)) return err;
    return kErrNone;
}

void PreDraw(TextGlypheryGlobals* g) {
    const Fixed sx = g->matrix.matrix[0][0], sy = g->matrix.matrix[1][1];
    if (sy != kFixedOne) {
        const MatrixRecord d = Diagonal(sx, sy);
        const std::vector<GYUStyle>& styles = CurrentStyles(g);
        SetStyleRunMatrix(styles.data(), styles.size(), d);
        SetStyleRunMatrix(g->shadowStyles.data(), g->shadowStyles.size(), d);
        for (auto& m : g->lineMetrics) m = {FixMul(m[0], sy), FixMul(m[1], sy)};
    }
    g->transformedTextBox = g->textBox;
    TransformFixedRect(&g->matrix, &g->transformedTextBox, nullptr);
    g->transformedDrawBox = g->drawBox;
    TransformFixedRect(&g->matrix, &g->transformedDrawBox, nullptr);
}

void PostDraw(TextGlypheryGlobals* g) {
    const Fixed sy = g->matrix.matrix[1][1];
    if (sy != kFixedOne) {
        const MatrixRecord identity = Diagonal(kFixedOne, kFixedOne);
        const std::vector<GYUStyle>& styles = CurrentStyles(g);
        SetStyleRunMatrix(styles.data(), styles.size(), identity);
        SetStyleRunMatrix(g->shadowStyles.data(), g->shadowStyles.size(), identity);
        for (auto& m : g->lineMetrics) m = {FixDiv(m[0], sy), FixDiv(m[1], sy)};
    }
    g->transformedTextBox = g->textBox;
    g->transformedDrawBox = g->drawBox;
}

VYStatus DrawNormal(TextGlypheryGlobals* g) {
    PreDraw(g);
    const VYStatus status = Compose(g);
    PostDraw(g);
    return status;
}

Fixed TextTotalHeight16(const TextGlypheryGlobals* g) {
    int64_t sum = 0;
    for (const auto& m : g->lineMetrics) sum += int64_t{m[0]} + m[1];
    return Saturate(sum);
}

int32_t TextTotalHeight(const TextGlypheryGlobals* g) {
    return FixRound(TextTotalHeight16(g));
}

Fixed TextLineOffset(const TextGlypheryGlobals* g, size_t line) {
    const size_t n = g->LineCount();
    if (n == 0) return 0;
    int64_t off = g->lineMetrics[0][0];
    for (size_t k = 1; k <= line; ++k) {
        // Past the last line its metrics are repeated.
        const auto& prev = g->lineMetrics[std::min(k - 1, n - 1)];
        const auto& cur = g->lineMetrics[std::min(k, n - 1)];
        off += int64_t{prev[1]} + cur[0];
    }
    return Saturate(off);
}

void getDrawingOrigin(const TextGlypheryGlobals* g, const FixedRect& box, SInt16 line, Fixed* x, Fixed* y) {
    const int32_t H = TextTotalHeight(g);
    const size_t L = line < 0 ? 0 : static_cast<size_t>(line);
    // Sums are formed wide and saturated: a frame's boxes may be as large as 16.16 goes.
    const int64_t Hpx = int64_t{H} * 65536;
    if (g->verticalMode == 0) {
        *x = box.left;
        const int32_t BH = static_cast<int32_t>((int64_t{box.bottom} - box.top) >> 16);
        int64_t y0 = box.top;
        if (g->verticalAlignment == 2) y0 = int64_t{box.top} + FloorHalfPixels(BH - H);
        else if (g->verticalAlignment == 3) y0 = int64_t{box.bottom} - Hpx;
        *y = Saturate(y0 + TextLineOffset(g, L));
        return;
    }
    const int32_t BW = static_cast<int32_t>((int64_t{box.right} - box.left) >> 16);
    const int64_t half = g->LineCount() > 0 ? (int64_t{g->lineMetrics[0][0]} + g->lineMetrics[0][1]) >> 1 : 0;
    const SInt16 a = g->horizontalAlignment;
    *y = box.top;
    int64_t ox = 0;
    if (g->verticalMode == 1) {
        if (a == 2) ox = box.right - half - FloorHalfPixels(BW - H);
        else if (a == 0 || a == 3) ox = box.right - half;
        else ox = box.left + Hpx - half;
    } else {
        if (a == 2) ox = box.left + half + FloorHalfPixels(BW - H);
        else if (a == 3) ox = box.right + half - Hpx;
        else ox = box.left + half;
    }
    if (L != 0) {
        const int64_t d = TextLineOffset(g, L) - half;
        ox = g->verticalMode == 1 ? ox - d : ox + d;
    }
    *x = Saturate(ox);
}

VYStatus localSetHighlightColor(TextGlypheryGlobals* g, const RGBColor& colour) {
    const RGBColor& b = g->backgroundColour;
    const GYUUnhighlightData back{{b.red / 65535.0f, b.green / 65535.0f, b.blue / 65535.0f, 1.0f}};
    if (VYStatus err = GYUSetHighlightingMethod(g->layout, kGYURedrawHighlighting, &back)) return err;
    ZGColorSpaceRef space = ZGColorSpaceCreateDeviceRGB();
    if (!space) return kErrMemFull;
    const ZGFloat parts[4] = {colour.red / 65535.0f, colour.green / 65535.0f, colour.blue / 65535.0f, 1.0f};
    ZGColorRef c = ZGColorCreate(space, parts);
    ZGColorSpaceRelease(space);
    if (!c) return kErrMemFull;
    const VYStatus err = SetControl<ZGColorRef>(g->layout, kGYULineHighlightColorTag, c);
    ZGColorRelease(c);
    return err;
}

VYStatus TextSegmentRect(const TextGlypheryGlobals* g, Fixed x, Fixed y, UInt32 start, UInt32 length, Rect* r) {
    GYUTrapezoid t{};
    UInt32 n = 0;
    if (VYStatus err = GYUGetGlyphBounds(g->layout, x, y, start, length, kGYUseCaretOrigins, 1, &t, &n)) return err;
    if (n == 0) {
        const int16_t h = Clamp16(FixRound(x)), v = Clamp16(FixRound(y));
        *r = Rect{v, h, v, h};
        return kErrNone;
    }
    if (g->verticalMode == 0)
        *r = Rect{Clamp16(FixRound(t.upperLeft.y)), Clamp16(FixRound(t.upperLeft.x)), Clamp16(FixRound(t.lowerRight.y)),
                  Clamp16(FixRound(t.lowerRight.x))};
    else
        *r = Rect{Clamp16(FixRound(t.lowerLeft.y)), Clamp16(FixRound(t.lowerLeft.x)), Clamp16(FixRound(t.upperRight.y)),
                  Clamp16(FixRound(t.upperRight.x))};
    return kErrNone;
}

VYStatus SetLayoutRuns(TextGlypheryGlobals* g, const std::vector<UInt32>& lengths, const std::vector<GYUStyle>& styles) {
    if (!g->layout) return kErrNone;
    UInt32 at = 0;
    for (size_t i = 0; i < lengths.size() && i < styles.size(); ++i) {
        if (lengths[i] == 0) continue;
        if (VYStatus err = GYUSetRunStyle(g->layout, styles[i], at, lengths[i])) return err;
        at += lengths[i];
    }
    return kErrNone;
}

VYStatus SetLayoutRuns(TextGlypheryGlobals* g, const TextRunList& runs) {
    return SetLayoutRuns(g, runs.lengths, runs.styles);
}
