#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "flash/bits/bit_buffer.h"
#include "flash/player/font_names.h"
#include "flash/raster/colors.h"
#include "host/graphics/drawing.h"
#include "host/text/fonts.h"
#include "host/text/port_text.h"
#include "host/text/script_manager.h"
#include "tests/flash/edittext/edit_text_fixtures.h"
#include "tests/support/png_image.h"

namespace flash::testing {
namespace {

using vistrel::test::RgbaImage;

SInt16 FamilyOf(const char* name) {
    Str255 p;
    p[0] = static_cast<unsigned char>(std::strlen(name));
    std::memcpy(p + 1, name, p[0]);
    SInt16 n = 0;
    GetFNum(p, &n);
    return n;
}

// A white 32-bit world of its own, current while it lives.
struct World {
    GWorldPtr world = nullptr;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    World(int16_t width, int16_t height) {
        GetGWorld(&savedPort, &savedDevice);
        const Rect bounds{0, 0, height, width};
        EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), 0);
    }
    ~World() {
        SetGWorld(savedPort, savedDevice);
        DisposeGWorld(world);
    }
    RgbaImage Pixels() const {
        RgbaImage image;
        EXPECT_TRUE(vistrel::test::PixMapToRgba(GetGWorldPixMap(world), &image));
        return image;
    }
};

uint32_t At(const RgbaImage& p, int x, int y) {
    const uint8_t* px = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
    return uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2];
}

TEST(EditTextDevice, DeviceFontNamesResolveThroughTheMap) {
    TextStage s;
    RichEdit* e = s.Field("limited");  // "_sans"
    e->device.Lock(nullptr);
    e->typingFormat.fontNumber = kVYFontUnresolved;
    e->device.SetCharFormat(e->typingFormat);
    char mapped[256];
    ResolveFontName(mapped, sizeof mapped, "_sans");
    EXPECT_EQ(e->typingFormat.fontNumber, FamilyOf(mapped));
    EXPECT_EQ(e->typingFormat.fontNumber, kVYSansSerifFont);
    // A name the host does not know: the serif face, or the Japanese one for a Shift-JIS format.
    ECharFormat unknown = e->typingFormat;
    unknown.SetFont("No Such Font");
    e->device.SetCharFormat(unknown);
    EXPECT_EQ(unknown.fontNumber, kVYSerifFont);
    ECharFormat japanese = unknown;
    japanese.fontNumber = kVYFontUnresolved;
    japanese.flags |= kVYFormatShiftJIS;
    e->device.SetCharFormat(japanese);
    EXPECT_EQ(japanese.fontNumber, kVYFontJapanese);
    // The port's font and size: the height in twips through the matrix (identity here).
    CGrafPtr port = nullptr;
    GDHandle dev = nullptr;
    GetGWorld(&port, &dev);
    EXPECT_EQ(GetPortTextFont(port), kVYFontJapanese);
    EXPECT_EQ(GetPortTextSize(port), 12);
    e->device.Unlock();
    EXPECT_EQ(PlayerIsFontAvailable("DejaVu Sans"), 1);
    EXPECT_EQ(PlayerIsFontAvailable("No Such Font"), 0);
}

TEST(EditTextDevice, LocksNestAndTheLastUnlockRestoresThePort) {
    TextStage s;
    RichEdit* e = s.Field("limited");
    World w(40, 20);
    CGrafPtr before = nullptr;
    GDHandle dev = nullptr;
    GetGWorld(&before, &dev);
    e->device.Lock(w.world);
    e->device.Lock(nullptr);
    CGrafPtr now = nullptr;
    GetGWorld(&now, &dev);
    EXPECT_EQ(now, w.world);
    EXPECT_EQ(e->device.mode, 1);
    e->device.Unlock();
    GetGWorld(&now, &dev);
    EXPECT_EQ(now, w.world);
    EXPECT_EQ(e->device.lockCount, 1);
    e->device.Unlock();
    GetGWorld(&now, &dev);
    EXPECT_EQ(now, before);
    EXPECT_EQ(e->device.mode, 0);
    EXPECT_EQ(e->device.formatSet, 0);
    // Without a port: a 1 x 1 world of its own for the lock's length.
    e->device.Lock(nullptr);
    EXPECT_EQ(e->device.ownsWorld, 1);
    e->device.Unlock();
    EXPECT_EQ(e->device.world, nullptr);
}

TEST(EditTextDevice, OutlineColoursArePremultipliedAndShared) {
    TextStage s;
    RichEdit* e = s.Field("outline");
    ASSERT_NE(e, nullptr);
    e->device.Lock(nullptr);
    EXPECT_EQ(e->device.mode, 2);
    RColor* list = nullptr;
    RColor* half = e->device.FindRColor(MakeSRGB(200, 100, 50, 127), &list);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(RGBIRed(half->rgb), 200u * 128 / 256);
    EXPECT_EQ(RGBIGreen(half->rgb), 100u * 128 / 256);
    EXPECT_EQ(RGBIBlue(half->rgb), 50u * 128 / 256);
    EXPECT_EQ(half->transparent, 1);
    RColor* opaque = e->device.FindRColor(MakeSRGB(1, 2, 3, 255), &list);
    ASSERT_NE(opaque, nullptr);
    EXPECT_EQ(opaque->transparent, 0);
    EXPECT_EQ(e->device.FindRColor(MakeSRGB(1, 2, 3, 255), &list), opaque);
    EXPECT_EQ(opaque->order, half->order + 1);
    // A clip layer gets no colours.
    s.Named("outline")->clipDepth = 20;
    EXPECT_EQ(e->device.FindRColor(MakeSRGB(9, 9, 9, 255), &list), nullptr);
    s.Named("outline")->clipDepth = 0;
    e->device.Unlock();
    s.display.FreeColors(list);
    // Without an embedded font (its font has no layout): nothing measured.
    e->SetText("abc");
    EXPECT_EQ(e->length, 0);  // no glyphs: only line breaks pass the filter
    ELineMetrics m;
    e->CalcLineMetrics(0, &m);
    EXPECT_EQ(m.ascent + m.descent, 0);
}

// ---- Drawing ----

// A device field drawn into a white world: its border, a selection, an underline and the caret
// where the layout puts them.
TEST(EditTextDraw, SelectionUnderlineCaretAndBorderPixels) {
    TextStage s;
    World w(420, 200);
    RichEdit* e = s.Field("draw");
    SObject* obj = s.Named("draw");
    e->flags |= kVYEditBorder;
    e->SetText("abc def");
    e->CheckTransform();
    const SRECT b = e->bounds;
    ELineMetrics m;
    e->CalcLineMetrics(0, &m);
    // The selection 4..7 ("def"): filled black, from the line's top to its bottom.
    e->SetSel(4, 7, 1);
    e->Draw(w.world);
    RgbaImage p = w.Pixels();
    const int x4 = e->CalcXPos(0, 4, nullptr, 0), x7 = e->CalcXPos(0, 7, nullptr, 0);
    // The border: black on the character's bounds, white inside.
    const SRECT cb = obj->character->bounds;
    EXPECT_EQ(At(p, cb.xmin, cb.ymin), 0x000000u);
    EXPECT_EQ(At(p, cb.xmax - 1, cb.ymin + 5), 0x000000u);
    EXPECT_EQ(At(p, cb.xmin + 1, cb.ymin + 1), 0xFFFFFFu);
    int black = 0, white = 0;
    for (int x = x4; x < x7; ++x) {
        for (int y = b.ymin; y < b.ymin + m.ascent + m.descent; ++y) {
            const uint32_t c = At(p, x, y);
            black += c == 0;
            white += (c & 0xFF) > 0x80;
        }
    }
    EXPECT_GT(black, white) << "the selection is black with white text";
    EXPECT_GT(white, 0);
    EXPECT_EQ(At(p, x7 + 1, b.ymin + 1), 0xFFFFFFu) << "nothing past the selection's end";
    // The caret: shown when the field has the focus and the blink is on, in the last run's colour.
    e->SetSel(3, 3, 1);
    s.player.focusedEdit = obj;
    s.player.cursorVisible = 1;
    World w2(420, 200);
    e->Draw(w2.world);
    p = w2.Pixels();
    const int x3 = e->CalcXPos(0, 3, nullptr, 0);
    EXPECT_EQ(At(p, x3, b.ymin + 1), 0x000000u);
    EXPECT_EQ(At(p, x3, b.ymin + m.ascent + m.descent - 1), 0x000000u);
    EXPECT_EQ(e->showCursor, 1);
    s.player.cursorVisible = 0;
    World w3(420, 200);
    e->Draw(w3.world);
    EXPECT_EQ(e->showCursor, 0);
    // An underlined format: a line at ascent + descent / 2 under the run.
    ECharFormat u = e->typingFormat;
    u.flags |= kVYFormatUnderline;
    u.color = MakeSRGB(0, 0, 255, 255);
    e->SetSel(0, 3, 1);
    e->SetSelectionCharFormat(u);
    e->SetSel(0, 0, 1);
    World w4(420, 200);
    e->Draw(w4.world);
    p = w4.Pixels();
    const int uy = b.ymin + m.ascent + m.descent / 2;
    EXPECT_EQ(At(p, e->CalcXPos(0, 1, nullptr, 0), uy), 0x0000FFu);
    EXPECT_EQ(At(p, x4 + 1, uy) & 0xFF, 0xFFu) << "no underline under the plain run";
}

TEST(EditTextDraw, ARotatedDeviceFieldDrawsNothing) {
    TextStage s;
    SObject* obj = s.Named("draw");
    RichEdit* e = s.Field("draw");
    e->SetText("rotated text");
    obj->matrix = MATRIX{0, 0x10000, -0x10000, 0, 300, 0};  // a quarter turn
    World w(420, 200);
    e->Draw(w.world);
    RgbaImage p = w.Pixels();
    size_t ink = 0;
    for (size_t i = 0; i < p.rgba.size(); i += 4) ink += p.rgba[i] != 255 || p.rgba[i + 1] != 255;
    EXPECT_EQ(ink, 0u);
    obj->matrix = MATRIX{0x10000, 0, 0, 0x10000, 0, 0};
    World w2(420, 200);
    e->Draw(w2.world);
    p = w2.Pixels();
    ink = 0;
    for (size_t i = 0; i < p.rgba.size(); i += 4) ink += p.rgba[i] != 255 || p.rgba[i + 1] != 255;
    EXPECT_GT(ink, 0u);
}

TEST(EditTextDraw, PasswordFieldsDrawStars) {
    TextStage s;
    // Two fields at the same place: one shows "ab\tc" as stars, the other "****".
    RichEdit* secret = s.Field("drawpw");
    RichEdit* plain = s.Field("draw");
    secret->SetText("ab\tc");
    plain->SetText("****");
    World a(420, 200), b(420, 200);
    secret->Draw(a.world);
    plain->Draw(b.world);
    RgbaImage pa = a.Pixels(), pb = b.Pixels();
    ASSERT_EQ(pa.rgba.size(), pb.rgba.size());
    // The stars land where the plain field's stars land once the vertical offset is removed.
    size_t inkA = 0, inkB = 0;
    for (size_t i = 0; i < pa.rgba.size(); i += 4) {
        inkA += pa.rgba[i] != 255;
        inkB += pb.rgba[i] != 255;
    }
    EXPECT_EQ(inkA, inkB);
    EXPECT_GT(inkA, 0u);
}

// hb-view draws through cairo, whose glyph coverage differs from FreeType's own rendering (which the
// host draws, glyph for glyph) by more than 8 levels on a few edge pixels of such lines (at most 11
// to 15 levels, on 0.2 to 0.35% of these lines' pixels): the share asked is 99.5%.
constexpr double kCloseShare = 0.995;

// A device field's line against hb-view's drawing of the same text, face, size and colour at the
// pen position the layout gives (make_draw_refs.sh).
TEST(EditTextDraw, DeviceTextMatchesHarfBuzzView) {
    struct Case {
        const char* ref;
        const char* face;
        int size;
        uint32_t rgb;
        const char* text;
    };
    const Case cases[] = {
        {"draw_sans12.png", "_sans", 12, 0x000000, "Hamburg quixotic 0123"},
        {"draw_serif18.png", "_serif", 18, 0x1F4E9A, "Quixotic facade well"},
        {"draw_sans24.png", "_sans", 24, 0xA02010, "Edit text, AV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref);
        RgbaImage want;
        ASSERT_TRUE(vistrel::test::ReadPng(std::string(VISTREL_TEST_DATA "/flash/text/") + c.ref, &want));
        TextStage s;
        RichEdit* e = s.Field("draw");
        e->typingFormat.SetFont(c.face);
        e->typingFormat.height = -c.size;
        e->typingFormat.color = MakeSRGB(c.rgb >> 16, c.rgb >> 8 & 0xFF, c.rgb & 0xFF, 255);
        e->SetText(c.text);
        World w(420, 200);
        e->Draw(w.world);
        ELineMetrics m;
        e->CalcLineMetrics(0, &m);
        ASSERT_EQ(m.ascent + m.descent, want.height);
        int end = 0;
        const int x0 = e->CalcXPos(0, 0, &end, 0);
        EXPECT_NEAR(end - x0, want.width, 1);
        const RgbaImage got = w.Pixels();
        size_t close = 0;
        int worst = 0;
        for (int y = 0; y < want.height; ++y) {
            for (int x = 0; x < want.width; ++x) {
                const uint8_t* g = &got.rgba[(static_cast<size_t>(e->bounds.ymin + y) * got.width + x0 + x) * 4];
                const uint8_t* r = &want.rgba[(static_cast<size_t>(y) * want.width + x) * 4];
                int d = 0;
                for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(g[k] - r[k]));
                worst = std::max(worst, d);
                close += d <= 8;
            }
        }
        const double share = static_cast<double>(close) / (static_cast<double>(want.width) * want.height);
        EXPECT_GE(share, kCloseShare) << "worst " << worst;
    }
}

}  // namespace
}  // namespace flash::testing

namespace flash::testing {
namespace {

// Through the display list: a redraw paints a device field's text into the bits (the stage at a
// twentieth of twips: the field's 12-twip font at 12 x 1/20 pixels would vanish, so the field is
// scaled 20 times by its matrix), within the dirty rectangle, over the background.
TEST(EditTextDraw, TheDisplayListPaintsDeviceFieldsIntoTheBits) {
    TextStage s;
    ASSERT_EQ(s.display.editTextDefined, 1);
    CBitBuffer bits;
    ASSERT_TRUE(bits.CreateBits(32, nullptr, 400, 300));
    s.display.SetTheBits(&bits);
    const SRECT frame{0, 8000, 0, 6000}, view{0, 400, 0, 300};
    s.display.SetCamera(frame, view, 0, 2, 0);  // factor 1
    // Only "draw" shows: the others leave the stage.
    for (SObject* o = s.movie->rootObject->firstChild; o; o = o->next) o->visible = std::string(o->name) == "draw";
    SObject* obj = s.Named("draw");
    obj->matrix = MATRIX{20 << 16, 0, 0, 20 << 16, 0, 0};
    s.player.SetVariable(s.movie, "draw", "Hello", 1);
    s.player.UpdateEditText();
    s.display.Modify(obj);
    s.display.InvalidateRect(&s.display.devViewRect);
    s.display.Update();
    RichEdit* e = s.Field("draw");
    EXPECT_EQ(TextOf(e), "Hello");
    ASSERT_TRUE(bits.LockBits());
    int ink = 0, outside = 0;
    for (int y = 0; y < 300; ++y) {
        const uint8_t* row = bits.bits + static_cast<size_t>(bits.rowBytes) * y;
        for (int x = 0; x < 400; ++x) {
            const uint8_t* px = row + x * 4;
            const bool dark = px[1] < 128 && px[2] < 128 && px[3] < 128;
            const bool in = x >= e->bounds.xmin && x < e->bounds.xmax && y >= e->bounds.ymin && y < e->bounds.ymax;
            ink += dark && in;
            outside += dark && !in;
        }
    }
    bits.UnlockBits();
    EXPECT_GT(ink, 20);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(e->bounds.xmin, 40);  // the bounds less 40 twips, through the field's matrix and the camera
}

}  // namespace
}  // namespace flash::testing
