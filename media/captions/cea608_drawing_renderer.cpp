/*
 * Draws the displayed caption memory row by row, reusing one text layout for all rows. The
 * constructor picks a font and reads its metrics; Render points the layout at the context,
 * measures the font once and splits each showing row into runs of one style. A run's background is
 * filled and its text style set as the row is walked, and the row's text is drawn last, on top.
 * Render ends by calling DidRender, which clears the dirty marks.
 */
#include "media/captions/cea608_drawing_renderer.h"

#include <cstring>
#include <new>

#include <algorithm>
#include "host/settings/settings.h"
#include "host/text/script_manager.h"

namespace {

constexpr char kCourier[] = "Courier";
// A font that reports an ascent of exactly 1 and no x-height gets this one.
constexpr float kFallbackXHeight = 0.5535f;

GYFontID FontByFullName(const char* name) {
    GYFontID id = kGYInvalidFontID;
    if (GYUFindFontFromName(name, std::strlen(name), kFontFullName, kFontNoPlatformCode, kFontNoScriptCode,
                            kFontNoLanguageCode, &id) != kErrNone)
        return kGYInvalidFontID;
    return id;
}

Fixed ToFixed(float v) {
    return static_cast<Fixed>(v * 65536.0f);
}

VYStatus SetRunAttributes(GYUStyle style, GYFontID font, float scale, const CaptionColor& colour, bool underline,
                          bool italic, float advance) {
    const float matrix[6] = {scale, 0, 0, scale, 0, 0};
    const float rgba[4] = {colour.red, colour.green, colour.blue, colour.alpha};
    const Boolean u = underline, i = italic;
    const Fixed width = ToFixed(advance);
    const GYUAttributeTag tags[] = {kGYUFontTag, kGYUFontMatrixTag, kGYURGBAlphaColorTag, kGYUUnderlineTag,
                                    kGYUItalicTag, kGYUImposeWidthTag};
    const ByteCount sizes[] = {sizeof font, sizeof matrix, sizeof rgba, sizeof u, sizeof i, sizeof width};
    const ConstGYUAttributeValuePtr values[] = {&font, matrix, rgba, &u, &i, &width};
    return GYUSetAttributes(style, 6, tags, sizes, values);
}

}  // namespace

CEA608FCCSlateworkRenderer::CEA608FCCSlateworkRenderer() {
    // A destructor does not run for a constructor that throws, so a layout already made is
    // released here before the exception leaves.
    if (GYUCreateTextLayout(&mLayout) != kErrNone || GYUCreateStyle(&mStyles[0]) != kErrNone) {
        if (mLayout) GYUDisposeTextLayout(mLayout);
        throw std::bad_alloc();
    }
    mFont = FontByFullName(kVYMonospacedFontFullName);
    if (mFont == kGYInvalidFontID) mFont = FontByFullName(kCourier);
    if (mFont == kGYInvalidFontID) {
        const auto family = static_cast<FontFamilyID>(GetScriptVariable(kVYSystemScript, 14));
        if (GYUFONDtoFontID(family, 0, &mFont) != kErrNone) mFont = kGYInvalidFontID;
    }
    if (mFont != kGYInvalidFontID && GYFontGetHorizontalMetrics(mFont, 0, &mMetrics) == kErrNone) {
        if (mMetrics.ascent == 1.0f && mMetrics.xHeight == 0.0f) mMetrics.xHeight = kFallbackXHeight;
    }
    mDebugGrid = VYDebugKeysGetBoolean("ClosedCaption", "ClosedCaptionDrawDebugGrid", false);
}

CEA608FCCSlateworkRenderer::~CEA608FCCSlateworkRenderer() {
    GYUDisposeTextLayout(mLayout);
    for (GYUStyle s : mStyles)
        if (s) GYUDisposeStyle(s);
}

TextRendererBase* CEA608FCCSlateworkRenderer::CreateRenderer() {
    try {
        return new CEA608FCCSlateworkRenderer;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CEA608FCCSlateworkRenderer::Grid CEA608FCCSlateworkRenderer::GridFor(float width, float height) {
    Grid g;
    // The height of the largest 4:3 box that fits; the grid covers the middle 80 percent of it
    // each way. An area of 640 x 480 gives h 480, gw 512, cw 16, rh 25.6, left 64 and top 48. One
    // of 400 x 480 is too narrow, so h becomes 300.
    g.h = width < height * 4 / 3 ? width * 3 * 0.25f : height;
    g.gw = g.h * 16 / 15;
    g.cw = g.gw * 0.03125f;
    g.rh = g.h * 0.8f / 15;
    g.left = (width - g.gw) * 0.5f;
    g.top = (height - g.h * 0.8f) * 0.5f;
    return g;
}

// A failed creation leaves the slot null, so the caller must test the result, and the next use
// tries again.
GYUStyle CEA608FCCSlateworkRenderer::RunStyle(int run) {
    GYUStyle& s = mStyles[static_cast<size_t>(run)];
    if (!s && GYUCreateStyle(&s) != kErrNone) s = nullptr;
    return s;
}

VYStatus CEA608FCCSlateworkRenderer::Render(ZGContextRef context, ZGRect area, ZGRect) {
    if (!DoesDisplay() || !context) {
        DidRenderNothing();
        return kErrNone;
    }
    const float W = area.size.width, H = area.size.height;
    Grid g = GridFor(W, H);
    VYStatus status = kErrNone;
    {
        const GYUAttributeTag tag = kGYUZGContextTag;
        const ByteCount size = sizeof context;
        const ConstGYUAttributeValuePtr value = &context;
        status = GYUSetLayoutControls(mLayout, 1, &tag, &size, &value);
    }
    // Run 0 of an earlier frame may have left its scale in this style. It goes back to 1 so that
    // the measurement below sees the font at its default size.
    if (mFont != kGYInvalidFontID)
        status = SetRunAttributes(mStyles[0], mFont, 1.0f, caption_colors::kWhite, false, false, g.cw);

    if (mDebugGrid) {
        ZGContextSetRGBFillColor(context, 0.2f, 0.2f, 0.5f, 0.2f);
        ZGContextFillRect(context, ZGRectMake(g.left, g.top, 32 * g.cw, 15 * g.rh));
        ZGContextSetRGBFillColor(context, 0.5f, 0.5f, 0.5f, 0.2f);
        for (int i = 0; i < 15; i += 2) ZGContextFillRect(context, ZGRectMake(g.left, g.top + g.rh * i, 32 * g.cw, g.rh));
        for (int i = 0; i < 32; i += 2) ZGContextFillRect(context, ZGRectMake(g.left + g.cw * i, g.top, g.cw, 15 * g.rh));
    }

    if (mMeasuredXHeight == 0) {
        const UniChar x = u'x';
        Rect box{};
        if (GYUSetTextPointerLocation(mLayout, &x, 0, 1, 1) == kErrNone && GYUSetRunStyle(mLayout, mStyles[0], 0, 1) == kErrNone &&
            GYUMeasureTextImage(mLayout, 0, 1, 0, 0, &box) == kErrNone)
            mMeasuredXHeight = static_cast<float>(box.bottom - box.top);
    }
    float s = 1, dx = 0, dy = 0;
    const float span = mMetrics.ascent - mMetrics.descent;
    if (mMeasuredXHeight > 0 && mMetrics.xHeight > 0 && span > 0) {
        // The metrics are fractions of the font size, so k is that size in drawing units. A
        // measured 6 against an xHeight of 0.5 gives 12; with a span of 1 and rows of 25.6, s is
        // about 2.13.
        const float k = mMeasuredXHeight / mMetrics.xHeight;
        s = g.rh / (k * span);
        dx = (k * mMetrics.maxAdvanceWidth - g.cw) * 0.5f;
        // The descent is taken as negative, so this lifts the baseline off the row's bottom edge:
        // -0.25 in a span of 1 gives -6.4 for a row of 25.6.
        dy = g.rh * mMetrics.descent / span;
    }

    const Memory& memory = DisplayedMemory();
    ZGContextSaveGState(context);
    if (Mode() == kCaptionModeRollUp) {
        // The clip is set before g.top moves, so the window stands still while the text slides up
        // inside it. With the cursor on row 15 and 3 rows it covers rows 13 to 15.
        ZGContextClipToRect(context, ZGRectMake(0, g.top + g.rh * (memory.cursorRow - RollUpRows()), W, g.rh * RollUpRows()));
        // CarriageReturn has already shifted the rows, so at 0 they are drawn one row lower, where
        // they stood before, and at 1 in their final place.
        g.top += g.rh * (1 - RollUpCompletedPercentage());
    }
    for (int i = 0; i < kCaptionRows; ++i) {
        const MemoryRow& row = memory.Row(i + 1);
        if (!row.IsDisplayable()) continue;
        status = GYUSetTextPointerLocation(mLayout, row.characters, 0, kCaptionColumns, kCaptionColumns);
        GYUSetTransientFontMatching(mLayout, true);
        bool previousShown = false;
        int run = 0;
        for (int c = 1; c <= kCaptionColumns; ++run) {
            bool shows = false;
            const CaptionStyle style = row.GetStyleForCell(c, &shows);
            const int n = std::max(row.GetNextStyleChange(c), c + 1);
            if (shows) {
                // The background reaches one column past the text on both sides. A run over
                // columns 5 to 8 after a hidden one has n 9 and b 4 and fills columns 4 to 9.
                // After a showing run b is 5, so that run's last character keeps its own
                // background.
                const int b = previousShown ? c : c - 1;
                const CaptionColor& bg = style.background ? *style.background : caption_colors::kBlack;
                ZGContextSetRGBFillColor(context, bg.red, bg.green, bg.blue, bg.alpha);
                ZGContextFillRect(context, ZGRectMake(g.left + g.cw * (b - 1), g.top + g.rh * i, g.cw * (n + 1 - b), g.rh + 1));
                if (GYUStyle rs = RunStyle(run); rs && mFont != kGYInvalidFontID) {
                    const CaptionColor& fg = style.foreground ? *style.foreground : caption_colors::kWhite;
                    status = SetRunAttributes(rs, mFont, s, fg, style.underline == kCaptionFlagOn,
                                              style.italic == kCaptionFlagOn, g.cw);
                    if (status == kErrNone)
                        status = GYUSetRunStyle(mLayout, rs, static_cast<UniCharArrayOffset>(c - 1),
                                                static_cast<UniCharCount>(std::min(n, kCaptionColumns + 1) - c));
                }
            }
            previousShown = shows;
            c = n;
        }
        ZGContextSaveGState(context);
        // The move to the baseline comes before the flip, since its offsets are in the context's
        // downward y.
        ZGContextTranslateCTM(context, g.left + dx, g.top + g.rh * (i + 1) + dy);
        ZGContextScaleCTM(context, 1, -1);
        status = GYUDrawText(mLayout, 0, kCaptionColumns, 0, 0);
        ZGContextRestoreGState(context);
    }
    ZGContextRestoreGState(context);
    DidRender(true);
    return status;
}
