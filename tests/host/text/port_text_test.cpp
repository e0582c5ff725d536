#include "host/text/port_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/graphics/drawing.h"
#include "host/memory/memory.h"
#include "host/text/script_manager.h"
#include "host/text/text_encodings.h"
#include "tests/support/png_image.h"
#include "tests/support/test_data.h"

namespace {

using vistrel::test::RgbaImage;

std::string Encoded(const std::string& utf8, TextEncoding encoding) {
    Handle h = NewHandle(0);
    EXPECT_EQ(VYTextConvertBufferToHandle(utf8.data(), static_cast<ByteCount>(utf8.size()), kBKStringEncodingUTF8,
                                          encoding, h),
              kErrNone);
    std::string out(*h, static_cast<size_t>(GetHandleSize(h)));
    DisposeHandle(h);
    return out;
}

RGBColor Colour(uint32_t rgb) {
    auto widen = [](uint32_t c) { return static_cast<uint16_t>(c * 0x101); };
    return RGBColor{widen(rgb >> 16 & 0xFF), widen(rgb >> 8 & 0xFF), widen(rgb & 0xFF)};
}

// A white 32-bit world, current.
struct World {
    GWorldPtr world = nullptr;
    World(int16_t width, int16_t height, OSType format = k32ARGBPixelFormat) {
        const Rect bounds{0, 0, height, width};
        EXPECT_EQ(VYNewGWorld(&world, format, &bounds, nullptr, nullptr, 0), kErrNone);
        SetGWorld(world, nullptr);
    }
    ~World() { DisposeGWorld(world); }
    RgbaImage Pixels() const {
        RgbaImage image;
        EXPECT_TRUE(vistrel::test::PixMapToRgba(GetGWorldPixMap(world), &image));
        return image;
    }
    uint32_t At(int h, int v) const {
        const RgbaImage p = Pixels();
        const uint8_t* px = &p.rgba[(static_cast<size_t>(v) * p.width + h) * 4];
        return uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2];
    }
};

// The share of pixels whose every channel is within 8 of the reference's.
double CloseShare(const RgbaImage& got, const RgbaImage& want, int* worst) {
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    if (got.width != want.width || got.height != want.height) return 0;
    size_t close = 0;
    *worst = 0;
    for (size_t i = 0; i < got.rgba.size(); i += 4) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(got.rgba[i + c] - want.rgba[i + c]));
        *worst = std::max(*worst, d);
        close += d <= 8;
    }
    return static_cast<double>(close) / (got.rgba.size() / 4);
}

// hb-view draws through cairo, whose coverage differs from FreeType's own rendering (which this host
// draws, glyph for glyph) by more than 8 levels on up to 1.2% of the pixels of these lines, always on
// glyph edges; so the share asked is 98.5%.
constexpr double kCloseShare = 0.985;

// DrawString against hb-view's drawing of the same file, size and colour (make_refs.sh).
TEST(PortText, DrawingMatchesHarfBuzzView) {
    struct Case {
        const char* ref;
        SInt16 family;
        StyleField face;
        SInt16 size;
        int16_t baseline;
        uint32_t colour;
        const char* text;
        TextEncoding encoding;
    };
    const Case cases[] = {
        {"sans24.png", kVYSansSerifFont, 0, 24, 23, 0x1F4E9A, "Hamburg Été", kBKStringEncodingOrvaneRoman},
        {"serifbold18.png", kVYSerifFont, kVYFaceBold, 18, 17, 0x000000, "Quixotic façade",
         kBKStringEncodingOrvaneRoman},
        {"mono12.png", kVYMonospaceFont, 0, 12, 12, 0xA02010, "mono 0123 {}", kBKStringEncodingOrvaneRoman},
        {"droid20.png", kVYFontJapanese, 0, 20, 22, 0x000000, "漢字とかな", kBKStringEncodingOrvaneJapanese},
    };
    for (const Case& c : cases) {
        RgbaImage want;
        ASSERT_TRUE(vistrel::test::ReadPng(TestDataPath("/text/fonts/", c.ref), &want)) << c.ref;
        World w(static_cast<int16_t>(want.width), static_cast<int16_t>(want.height));
        TextFont(c.family);
        TextFace(c.face);
        TextSize(c.size);
        const RGBColor fore = Colour(c.colour);
        RGBForeColor(&fore);
        MoveTo(0, c.baseline);
        const std::string bytes = Encoded(c.text, c.encoding);
        DrawText(bytes.data(), 0, static_cast<SInt16>(bytes.size()));
        EXPECT_EQ(PWError(), kErrNone);
        int worst = 0;
        const double share = CloseShare(w.Pixels(), want, &worst);
        EXPECT_GE(share, kCloseShare) << c.ref << " worst difference " << worst;
        // The pen moved by the text's width.
        Point pen;
        GetPen(&pen);
        EXPECT_EQ(pen.h, TextWidth(bytes.data(), 0, static_cast<SInt16>(bytes.size())));
        if (share < kCloseShare) vistrel::test::WritePng(std::string("/tmp/") + c.ref, GetGWorldPixMap(w.world));
    }
}

// TETextBox wraps at the box's width and lays each line by the justification.
TEST(PortText, TextBoxMatchesHarfBuzzViewLines) {
    const char* text = "The quick brown fox jumps over the lazy dog. Pack my box.";
    struct Case {
        SInt16 just;
        const char* ref;
    };
    for (const Case c : {Case{kVYTEJustLeft, "box_left.png"}, Case{kVYTEJustCenter, "box_center.png"},
                         Case{kVYTEJustRight, "box_right.png"}}) {
        RgbaImage want;
        ASSERT_TRUE(vistrel::test::ReadPng(TestDataPath("/text/fonts/", c.ref), &want));
        World w(static_cast<int16_t>(want.width), static_cast<int16_t>(want.height));
        TextFont(kVYSansSerifFont);
        TextFace(0);
        TextSize(16);
        const RGBColor black{0, 0, 0};
        RGBForeColor(&black);
        const Rect box{0, 0, static_cast<int16_t>(want.height), static_cast<int16_t>(want.width)};
        TETextBox(text, static_cast<SInt32>(std::strlen(text)), &box, c.just);
        EXPECT_EQ(PWError(), kErrNone);
        int worst = 0;
        const double share = CloseShare(w.Pixels(), want, &worst);
        EXPECT_GE(share, kCloseShare) << c.ref << " worst difference " << worst;
        if (share < kCloseShare) vistrel::test::WritePng(std::string("/tmp/") + c.ref, GetGWorldPixMap(w.world));
    }
    World w(20, 20);
    const Rect box{0, 0, 20, 20};
    TETextBox("x", -1, &box, 0);
    EXPECT_EQ(PWError(), kErrParam);
    TETextBox("x", 1, nullptr, 0);
    EXPECT_EQ(PWError(), kErrParam);
}

// Transfer modes and clipping, exact on a small world: the copy mode fills the text's box with the
// back colour, the transparent and or modes draw only the glyphs; nothing lands outside the clip.
TEST(PortText, ModesAndClipping) {
    const RGBColor red{0xFFFF, 0, 0}, blue{0, 0, 0xFFFF}, white{0xFFFF, 0xFFFF, 0xFFFF};
    auto draw = [&](SInt16 mode, const Rect* clip) {
        auto w = std::make_unique<World>(40, 20);
        const Rect all{0, 0, 20, 40};
        RGBForeColor(&blue);
        PaintRect(&all);  // a blue ground
        RGBForeColor(&red);
        RGBBackColor(&white);
        TextFont(kVYMonospaceFont);
        TextFace(0);
        TextSize(12);
        TextMode(mode);
        if (clip != nullptr) ClipRect(clip);
        MoveTo(2, 14);
        DrawString(reinterpret_cast<ConstStringPtr>("\x02Hi"));
        EXPECT_EQ(PWError(), kErrNone);
        return w;
    };
    FontInfo fi;
    {
        World probe(4, 4);
        TextFont(kVYMonospaceFont);
        TextSize(12);
        GetFontInfo(&fi);
    }
    const int16_t width = [] {
        World probe(4, 4);
        TextFont(kVYMonospaceFont);
        TextSize(12);
        return StringWidth(reinterpret_cast<ConstStringPtr>("\x02Hi"));
    }();
    {
        auto w = draw(kSrcCopyMode, nullptr);
        const RgbaImage p = w->Pixels();
        for (int v = 0; v < 20; ++v)
            for (int h = 0; h < 40; ++h) {
                const uint8_t* px = &p.rgba[(static_cast<size_t>(v) * 40 + h) * 4];
                const bool inBox = h >= 2 && h < 2 + width && v >= 14 - fi.ascent && v < 14 + fi.descent;
                if (!inBox) {
                    EXPECT_TRUE(px[0] == 0 && px[1] == 0 && px[2] == 255) << h << "," << v;
                } else {
                    // Back colour mixed with the fore colour only: never any of the blue ground.
                    EXPECT_EQ(px[0], 255) << h << "," << v;
                    EXPECT_EQ(px[1], px[2]) << h << "," << v;
                }
            }
    }
    for (SInt16 mode : {kSrcOrMode, kTransparentMode}) {
        auto w = draw(mode, nullptr);
        const RgbaImage p = w->Pixels();
        int reddish = 0;
        for (size_t i = 0; i < p.rgba.size(); i += 4) {
            EXPECT_EQ(p.rgba[i + 1], 0);  // red over blue: never any green, so no white box
            reddish += p.rgba[i] > 0;
        }
        EXPECT_GT(reddish, 20);
    }
    // A clip of the left half: the right half stays as it was; the left half as unclipped.
    const Rect left{0, 0, 20, 6};
    auto clipped = draw(kSrcOrMode, &left);
    auto whole = draw(kSrcOrMode, nullptr);
    const RgbaImage a = clipped->Pixels(), b = whole->Pixels();
    for (int v = 0; v < 20; ++v)
        for (int h = 0; h < 40; ++h) {
            const size_t i = (static_cast<size_t>(v) * 40 + h) * 4;
            if (h < 6)
                EXPECT_EQ(std::memcmp(&a.rgba[i], &b.rgba[i], 3), 0) << h << "," << v;
            else
                EXPECT_TRUE(a.rgba[i] == 0 && a.rgba[i + 1] == 0 && a.rgba[i + 2] == 255) << h << "," << v;
        }
}

// A world whose pixel map cannot be drawn draws nothing and says so; an empty text draws nothing.
TEST(PortText, UndrawablePortsAndEmptyText) {
    World w(10, 10);
    PixMapHandle pm = GetGWorldPixMap(w.world);
    const Ptr saved = (*pm)->baseAddr;
    (*pm)->baseAddr = nullptr;
    MoveTo(0, 8);
    DrawString(reinterpret_cast<ConstStringPtr>("\x01W"));
    EXPECT_NE(PWError(), kErrNone);
    Point pen;
    GetPen(&pen);
    EXPECT_EQ(pen.h, 0);
    (*pm)->baseAddr = saved;
    DrawText("", 0, 0);
    EXPECT_EQ(PWError(), kErrNone);
    EXPECT_EQ(w.At(5, 5), 0xFFFFFFu);
}

// Anti-aliasing off (or below its minimum size) leaves only the fore and back colours.
TEST(PortText, WithoutAntiAliasingTwoColours) {
    SInt16 savedMin = 0;
    const Boolean saved = IsAntiAliasedTextEnabled(&savedMin);
    SetAntiAliasedTextEnabled(true, 30);
    World w(60, 30);
    TextFont(kVYSerifFont);
    TextSize(24);
    MoveTo(0, 22);
    DrawString(reinterpret_cast<ConstStringPtr>("\x03" "Aw@"));
    const RgbaImage p = w.Pixels();
    int black = 0;
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        EXPECT_TRUE(p.rgba[i] == 0 || p.rgba[i] == 255);
        black += p.rgba[i] == 0;
    }
    EXPECT_GT(black, 50);
    SetAntiAliasedTextEnabled(saved, savedMin);
}

}  // namespace
