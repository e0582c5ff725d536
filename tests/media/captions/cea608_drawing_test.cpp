// The CEA-608 drawing renderer: the grid it lays in an area, and the background boxes it fills, read
// back pixel by pixel from a bitmap context flipped as the media handler flips it (y down from the
// top). Glyphs are the text layout's business and are not compared here.
#include <gtest/gtest.h>

#include <vector>

#include "bundle/bundle.h"
#include "host/drawing/slatework.h"
#include "media/captions/cea608_drawing_renderer.h"
#include "media/captions/cea608_parser.h"

namespace {

TEST(CEA608Drawing, GridOfAnArea) {
    const struct {
        float w, h;
        CEA608FCCSlateworkRenderer::Grid g;
    } cases[] = {
        {640, 480, {480, 512, 16, 25.6f, 64, 48}},
        {480, 480, {360, 384, 12, 19.2f, 48, 96}},  // narrower than 4:3: centred vertically
        {1280, 720, {720, 768, 24, 38.4f, 256, 72}},
    };
    for (const auto& c : cases) {
        const auto g = CEA608FCCSlateworkRenderer::GridFor(c.w, c.h);
        EXPECT_FLOAT_EQ(g.h, c.g.h) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(g.gw, c.g.gw);
        EXPECT_FLOAT_EQ(g.cw, c.g.cw);
        EXPECT_FLOAT_EQ(g.rh, c.g.rh);
        EXPECT_FLOAT_EQ(g.left, c.g.left);
        EXPECT_FLOAT_EQ(g.top, c.g.top);
    }
}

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
    void Clear() {
        ZGContextClearRect(context_, Area());
        ZGContextFlush(context_);
    }
    // Alpha and red of the pixel x, y (y from the top).
    std::pair<int, int> At(int x, int y) {
        ZGContextFlush(context_);
        const UInt8* p = bytes_.data() + (static_cast<size_t>(y) * static_cast<size_t>(w_) + static_cast<size_t>(x)) * 4;
        return {p[0], p[1]};
    }

  private:
    int w_, h_;
    std::vector<UInt8> bytes_;
    ZGColorSpaceRef space_ = nullptr;
    ZGContextRef context_ = nullptr;
};

void Chars(CEA608Renderer& r, const char* s) {
    for (; *s; ++s) r.Character(0, static_cast<UniChar>(*s), false);
}

constexpr std::pair<int, int> kOpaqueBlack{255, 0}, kNothing{0, 0};

TEST(CEA608Drawing, BackgroundBoxesReachACellBeyondTheirRuns) {
    VistrelInitialize();
    CEA608FCCSlateworkRenderer r;
    Canvas canvas(640, 480);
    r.ResumeDirectCaptioning(1);
    r.PreambleAddressCode(1, 15, &kCaptionDefaultStyle, 0);
    Chars(r, "A");
    r.TabOffset(1, 3);  // columns 2-4 stay empty
    Chars(r, "B");      // column 5
    ASSERT_TRUE(r.IsDisplayDirty());
    EXPECT_EQ(r.Render(canvas.Context(), canvas.Area(), canvas.Area()), kErrNone);
    EXPECT_FALSE(r.IsDisplayDirty());
    // Row 15 spans y 406.4 to 432 (433 with the box's extra pixel); cells are 16 wide from x 64.
    const int y = 425;
    EXPECT_EQ(canvas.At(52, y), kOpaqueBlack);  // the cell left of column 1
    EXPECT_EQ(canvas.At(90, y), kOpaqueBlack);  // column 2, one cell past "A"
    EXPECT_EQ(canvas.At(104, y), kNothing);     // column 3, in the gap
    EXPECT_EQ(canvas.At(120, y), kOpaqueBlack); // column 4, one cell before "B" after the gap
    EXPECT_EQ(canvas.At(154, y), kOpaqueBlack); // column 6, one cell past "B"
    EXPECT_EQ(canvas.At(170, y), kNothing);
    EXPECT_EQ(canvas.At(52, 400), kNothing);    // row 14 holds nothing
    // The glyphs land in their cells, upright: ink of "A" in column 1, of "B" in column 5, none in the
    // gap, and more of "A" in the row's lower half than in its top fifth (its apex is narrow).
    auto ink = [&](int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += canvas.At(x, y).second > 128;
        return n;
    };
    EXPECT_GT(ink(64, 80, 407, 432), 10);
    EXPECT_GT(ink(128, 144, 407, 432), 10);
    EXPECT_EQ(ink(96, 112, 407, 432), 0);
    EXPECT_GT(ink(64, 80, 420, 432), ink(64, 80, 407, 412));
}

TEST(CEA608Drawing, TransparentBackgroundGivesATransparentBox) {
    VistrelInitialize();
    CEA608FCCSlateworkRenderer r;
    Canvas canvas(640, 480);
    r.ResumeDirectCaptioning(1);
    r.PreambleAddressCode(1, 15, &kCaptionDefaultStyle, 0);
    Chars(r, "A ");
    r.Backspace(1);
    r.MidRowCode(1, &cea608::kAttributeCodes2[0]);  // background transparent
    Chars(r, "B");
    r.Render(canvas.Context(), canvas.Area(), canvas.Area());
    EXPECT_EQ(canvas.At(52, 425).first, 255);   // the run before keeps its black box
    EXPECT_EQ(canvas.At(118, 425), kNothing);   // one cell past "B", inside its transparent box
}

TEST(CEA608Drawing, RollUpSlidesWithinItsWindow) {
    VistrelInitialize();
    const struct {
        SInt64 elapsed;
        std::pair<int, int> at400, at425;
    } steps[] = {
        {0, kNothing, kOpaqueBlack},           // the line still at row 15's place
        {6500, kOpaqueBlack, kNothing},        // half way up
        {13013, kOpaqueBlack, kNothing},       // at row 14
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.elapsed);
        CEA608FCCSlateworkRenderer r;
        Canvas canvas(640, 480);
        r.RollUpCaptions(1, 2);
        Chars(r, "A");
        r.SetCurrentTime(30000);
        r.CarriageReturn(1);  // "A" moves to row 14
        r.SetCurrentTime(30000 + s.elapsed);
        r.Render(canvas.Context(), canvas.Area(), canvas.Area());
        EXPECT_EQ(canvas.At(52, 400), s.at400);
        EXPECT_EQ(canvas.At(52, 425), s.at425);
        EXPECT_EQ(canvas.At(52, 370), kNothing);  // above the two-row window: clipped
    }
}

TEST(CEA608Drawing, DisplayOffDrawsNothing) {
    VistrelInitialize();
    CEA608FCCSlateworkRenderer r;
    EXPECT_NE(r.Font(), kGYInvalidFontID);
    Canvas canvas(640, 480);
    r.ResumeDirectCaptioning(1);
    Chars(r, "A");
    r.SetProperty(kTextRendererPropertyKey_DoDisplay, kBKBooleanFalse);
    r.Render(canvas.Context(), canvas.Area(), canvas.Area());
    EXPECT_EQ(canvas.At(52, 425), kNothing);
    EXPECT_FALSE(r.IsDisplayDirty());
    // The registry makes it for the drawing kind.
    TextRendererBase* made = TextRendererCreate(kCaptionMediaType, kCEA608Format, kTextRendererKindDrawing, nullptr);
    EXPECT_NE(dynamic_cast<CEA608FCCSlateworkRenderer*>(made), nullptr);
    TextRendererDestroy(made);
}

}  // namespace
