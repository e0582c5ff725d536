// The 3GPP drawing renderer: the band it lays under the subtitle and the lines it keeps, read back
// from a bitmap context flipped as the media handler flips it (y down from the top).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/drawing/slatework.h"
#include "media/captions/subtitle_attributes.h"
#include "media/captions/tx3g_drawing_renderer.h"

namespace {

class Canvas {
  public:
    Canvas(int w, int h) : w_(w), h_(h), bytes_(static_cast<size_t>(w * h * 4), 0) {
        space_ = ZGColorSpaceCreateDeviceRGB();
        context_ = ZGBitmapContextCreate(bytes_.data(), static_cast<size_t>(w), static_cast<size_t>(h), 8,
                                         static_cast<size_t>(w * 4), space_, kZGImageAlphaPremultipliedFirst);
        ZGContextTranslateCTM(context_, 0, static_cast<float>(h));
        ZGContextScaleCTM(context_, 1, -1);
    }
    ~Canvas() {
        ZGContextRelease(context_);
        ZGColorSpaceRelease(space_);
    }
    ZGContextRef Context() const { return context_; }
    ZGRect Area() const { return ZGRectMake(0, 0, static_cast<float>(w_), static_cast<float>(h_)); }
    // Pixels of the rectangle with a red component above half (the white text).
    int Ink(int x0, int x1, int y0, int y1) {
        ZGContextFlush(context_);
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += bytes_[(static_cast<size_t>(y) * static_cast<size_t>(w_) + static_cast<size_t>(x)) * 4 + 1] > 128;
        return n;
    }
    int Alpha(int x, int y) {
        ZGContextFlush(context_);
        return bytes_[(static_cast<size_t>(y) * static_cast<size_t>(w_) + static_cast<size_t>(x)) * 4];
    }
    // The topmost row with any ink in column x, or h when none.
    int TopOfBand(int x) {
        for (int y = 0; y < h_; ++y)
            if (Alpha(x, y) != 0) return y;
        return h_;
    }

  private:
    int w_, h_;
    std::vector<UInt8> bytes_;
    ZGColorSpaceRef space_ = nullptr;
    ZGContextRef context_ = nullptr;
};

VYBKMutableAttributedStringRef Subtitle(const std::string& text, bool forced) {
    VYBKMutableAttributedStringRef s = VYBKAttributedStringCreateMutable(kBKAllocatorDefault, 0);
    BKStringRef t = BKStringCreateWithCString(kBKAllocatorDefault, text.c_str(), kBKStringEncodingUTF8);
    VYBKAttributedStringReplaceString(s, BKRangeMake(0, 0), t);
    BKRelease(t);
    BKMutableDictionaryRef d = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
    AddColorToDictionary(d, kVYSubtitleAttributeTextColorKey, 255, 255, 255, 255);
    if (forced) BKDictionarySetValue(d, kVYSubtitleAttributeForcedKey, kBKBooleanTrue);
    if (!text.empty()) VYBKAttributedStringSetAttributes(s, BKRangeMake(0, VYBKAttributedStringGetLength(s)), d, true);
    BKRelease(d);
    return s;
}

TEST(Tx3gDrawing, BandAndLinesAtTheBottomOfTheArea) {
    VistrelInitialize();
    const std::string one = "Short", many =
        "A subtitle of many words that cannot fit on one line nor on two lines of this narrow area at all";
    int topOne = 0, topTwo = 0, topMany = 0;
    for (const auto& [text, top] : {std::pair<const std::string*, int*>{&one, &topOne}, {&many, &topMany}}) {
        SubtitleTx3gSlateworkRenderer r;
        Canvas canvas(320, 60);  // type size 20, margins 3.75
        VYBKMutableAttributedStringRef s = Subtitle(*text, false);
        r.SetAttributedString(s);
        ASSERT_TRUE(r.IsDisplayDirty());
        EXPECT_EQ(r.Render(canvas.Context(), canvas.Area(), canvas.Area()), kErrNone);
        EXPECT_FALSE(r.IsDisplayDirty());
        // The band: black at 0.4, from the bottom edge up, at the left edge where no glyph is.
        EXPECT_EQ(canvas.Alpha(2, 59), 102);
        *top = canvas.TopOfBand(2);
        if (text == &one) {
            // The one line, centred on the band: ink in the middle third, none near the edges.
            EXPECT_GT(canvas.Ink(107, 213, *top, 60), 20);
            EXPECT_EQ(canvas.Ink(0, 60, 0, 60) + canvas.Ink(260, 320, 0, 60), 0);
        }
        BKRelease(s);
    }
    // One line: one line's height and two margins (DejaVu Sans: about 23.3 + 7.5 of 60).
    EXPECT_NEAR(topOne, 60 - 31, 2);
    // More than two lines: two are shown, and the band is two lines high.
    {
        SubtitleTx3gSlateworkRenderer r;
        Canvas canvas(320, 60);
        VYBKMutableAttributedStringRef s = Subtitle("Two lines of text that need two", false);
        r.SetAttributedString(s);
        r.Render(canvas.Context(), canvas.Area(), canvas.Area());
        topTwo = canvas.TopOfBand(2);
        BKRelease(s);
    }
    EXPECT_LT(topTwo, topOne - 15);
    EXPECT_EQ(topMany, topTwo);
}

TEST(Tx3gDrawing, DisplayOffDrawsOnlyForcedSubtitles) {
    VistrelInitialize();
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced);
        SubtitleTx3gSlateworkRenderer r;
        r.SetProperty(kTextRendererPropertyKey_DoDisplay, kBKBooleanFalse);
        Canvas canvas(320, 60);
        VYBKMutableAttributedStringRef s = Subtitle("Forced or not", forced);
        r.SetAttributedString(s);
        EXPECT_EQ(r.Render(canvas.Context(), canvas.Area(), canvas.Area()), kErrNone);
        EXPECT_FALSE(r.IsDisplayDirty());
        EXPECT_EQ(canvas.Alpha(2, 59), forced ? 102 : 0);
        BKRelease(s);
    }
    // An empty subtitle draws nothing and is clean.
    SubtitleTx3gSlateworkRenderer r;
    Canvas canvas(320, 60);
    VYBKMutableAttributedStringRef empty = Subtitle("", false);
    r.SetAttributedString(empty);
    EXPECT_EQ(r.Render(canvas.Context(), canvas.Area(), canvas.Area()), kErrNone);
    EXPECT_EQ(canvas.Alpha(2, 59), 0);
    EXPECT_FALSE(r.IsDisplayDirty());
    BKRelease(empty);
    TextRendererBase* made = TextRendererCreate(kSubtitleMediaType, kTx3gFormat, kTextRendererKindDrawing, nullptr);
    EXPECT_NE(dynamic_cast<SubtitleTx3gSlateworkRenderer*>(made), nullptr);
    TextRendererDestroy(made);
}

}  // namespace
