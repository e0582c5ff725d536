// Outline fields (outline.swf, make_edit_text_fixtures.py): measured from the embedded font's layout
// record and drawn from its glyph outlines through the raster, rotated with their object.
#include <gtest/gtest.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>

#include "flash/bits/bit_buffer.h"
#include "flash/display/character_parser.h"
#include "tests/flash/edittext/edit_text_fixtures.h"
#include "tests/support/requirements.h"

namespace flash::testing {
namespace {

struct OutlineStage {
    OutlineStage() : display(&player), bytes(ReadTextFile("outline.swf")) {
        InstallCharacterBuilders();
        movie = player.Level0();
        movie->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
        movie->DrawFrame(0, 0);
        bits.CreateBits(32, nullptr, 400, 300);
        display.SetTheBits(&bits);
        const SRECT frame{0, 8000, 0, 6000}, view{0, 400, 0, 300};
        display.SetCamera(frame, view, 2, 2, 0);  // factor 4
    }
    SObject* Named(const char* name) {
        for (SObject* o = movie->rootObject->firstChild; o; o = o->next) {
            if (o->name && std::string(o->name) == name) return o;
        }
        return nullptr;
    }
    RichEdit* Field(const char* name) { return dynamic_cast<RichEdit*>(Named(name)->editText); }
    // Dark pixels and their bounds after a whole redraw.
    int Ink(SRECT* box) {
        display.InvalidateRect(&display.devViewRect);
        display.Update();
        int n = 0;
        *box = SRECT{1 << 20, -1, 1 << 20, -1};
        EXPECT_TRUE(bits.LockBits());
        for (int y = 0; y < 300; ++y) {
            const uint8_t* row = bits.bits + static_cast<size_t>(bits.rowBytes) * y;
            for (int x = 0; x < 400; ++x) {
                if (row[x * 4 + 1] < 128 && row[x * 4 + 2] < 128 && row[x * 4 + 3] < 128) {
                    ++n;
                    box->xmin = std::min(box->xmin, x);
                    box->xmax = std::max(box->xmax, x + 1);
                    box->ymin = std::min(box->ymin, y);
                    box->ymax = std::max(box->ymax, y + 1);
                }
            }
        }
        bits.UnlockBits();
        return n;
    }
    // The red, green and blue of every pixel after a whole redraw.
    std::vector<double> Pixels() {
        display.InvalidateRect(&display.devViewRect);
        display.Update();
        std::vector<double> out;
        EXPECT_TRUE(bits.LockBits());
        for (int y = 0; y < 300; ++y) {
            const uint8_t* row = bits.bits + static_cast<size_t>(bits.rowBytes) * y;
            for (int x = 0; x < 400; ++x) {
                for (int k = 1; k <= 3; ++k) out.push_back(row[x * 4 + k]);
            }
        }
        bits.UnlockBits();
        return out;
    }
    HeadlessPlayer player;
    DisplayList display;
    std::vector<uint8_t> bytes;
    ScriptPlayer* movie = nullptr;
    CBitBuffer bits;
};

// Over a box of the stage's pixels (rows of 400 pixels, three values each).
double Psnr(const std::vector<double>& a, const std::vector<double>& b, const SRECT& box) {
    double se = 0;
    size_t n = 0;
    for (int y = std::max(box.ymin, 0); y < std::min(box.ymax, 300); ++y) {
        for (int x = std::max(box.xmin, 0); x < std::min(box.xmax, 400); ++x) {
            for (int k = 0; k < 3; ++k, ++n) {
                const size_t i = (static_cast<size_t>(y) * 400 + x) * 3 + k;
                se += (a[i] - b[i]) * (a[i] - b[i]);
            }
        }
    }
    return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / se);
}

TEST(EditTextOutline, MetricsAndAdvancesComeFromTheLayoutRecord) {
    OutlineStage s;
    RichEdit* half = s.Field("half");
    ASSERT_NE(half, nullptr);
    half->SetText("aa");
    EXPECT_EQ(half->length, 2);
    // A 240-twip format: a glyph of advance 512 units moves the pen 120 twips on.
    const int x0 = half->CalcXPos(0, 0, nullptr, 1);
    EXPECT_EQ(half->CalcXPos(0, 1, nullptr, 1) - x0, 120);
    EXPECT_EQ(half->CalcXPos(0, 2, nullptr, 1) - x0, 240);
    RichEdit* e = s.Field("outline");
    e->SetText("Edit");
    ELineMetrics m;
    e->CalcLineMetrics(0, &m);
    EXPECT_EQ(m.ascent, 950 * 240 >> 10);
    EXPECT_EQ(m.descent, 241 * 240 >> 10);
    // Only glyphs the font has; typed letters fall back to the other case.
    e->SetText("");
    e->Insert("eDQz\n!", 6, 1);  // 'e' has no glyph but 'E' has; 'D' -> 'd'; 'Q', 'z', '!' none
    EXPECT_EQ(TextOf(e), "Ed\n");
    e->SetText("");
    e->Insert("eD", 2, 0);  // untyped: no case fallback
    EXPECT_EQ(TextOf(e), "");
}

TEST(EditTextOutline, GlyphsDrawAndTurnWithTheirObject) {
    OutlineStage s;
    for (SObject* o = s.movie->rootObject->firstChild; o; o = o->next) o->visible = 0;
    SObject* outline = s.Named("outline");
    SObject* device = s.Named("device");
    s.player.SetVariable(s.movie, "outline", "AAAA", 1);
    s.player.SetVariable(s.movie, "device", "AAAA", 1);
    s.player.UpdateEditText();
    outline->visible = 1;
    SRECT flat;
    const int inkFlat = s.Ink(&flat);
    EXPECT_GT(inkFlat, 50);
    // Four 'A's of 240 twips (12 pixels at this camera): about 12 pixels high, four glyphs wide.
    EXPECT_LE(flat.ymax - flat.ymin, 13);
    EXPECT_GT(flat.xmax - flat.xmin, flat.ymax - flat.ymin);
    // A quarter turn: the text runs down the stage.
    outline->matrix = MATRIX{0, 0x10000, -0x10000, 0, 3000, 0};
    s.display.Modify(outline);
    SRECT turned;
    const int inkTurned = s.Ink(&turned);
    EXPECT_NEAR(inkTurned, inkFlat, inkFlat / 5);
    EXPECT_GT(turned.ymax - turned.ymin, turned.xmax - turned.xmin);
    // The device-font twin turned the same way draws nothing.
    outline->visible = 0;
    device->visible = 1;
    device->matrix = outline->matrix;
    s.display.Modify(device);
    SRECT none;
    EXPECT_EQ(s.Ink(&none), 0);
}

// The outline field turned by its matrix against FreeType's unhinted grey rendering of the face the
// font was converted from (DejaVu Sans at 12 pixels, the field's 240 twips at 20 twips a pixel),
// each glyph's outline turned by the same matrix about its pen (the layout's pen, taken through the
// object's matrix and the camera), half a sub-row down as the raster samples, black over white. Over
// the field's box on the stage: at least 30 dB at each turn, and closer than to the same rendering
// moved half a pixel any way (so the glyphs lie where FreeType puts them, not merely look alike).
TEST(EditTextOutline, TurnedGlyphsAgainstFreeType) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    REQUIRE_OR_SKIP(FT_Init_FreeType(&library) == 0 &&
                        FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face) == 0,
                    "no DejaVu Sans (fonts-dejavu-core)");
    FT_Set_Pixel_Sizes(face, 0, 12);
    const char* text = "Edit BEx dAB";
    const double degrees[] = {0, 30, 90, 200};
    for (const double deg : degrees) {
        SCOPED_TRACE(deg);
        OutlineStage s;
        for (SObject* o = s.movie->rootObject->firstChild; o; o = o->next) o->visible = 0;
        SObject* obj = s.Named("outline");
        RichEdit* e = s.Field("outline");
        ASSERT_TRUE(obj && e);
        obj->visible = 1;
        const double c = std::cos(deg * M_PI / 180), n = std::sin(deg * M_PI / 180);
        auto fixed = [](double v) { return static_cast<int32_t>(std::lround(v * 65536)); };
        obj->matrix = MATRIX{fixed(c), fixed(n), fixed(-n), fixed(c), 3000, 2000};
        s.display.Modify(obj);
        e->SetText(text);
        const std::vector<double> ours = s.Pixels();
        ELineMetrics m;
        e->CalcLineMetrics(0, &m);
        const double baseline = e->bounds.ymin + m.ascent;
        const MATRIX& om = obj->matrix;
        const double ma = om.a / 65536.0, mb = om.b / 65536.0, mc = om.c / 65536.0, md = om.d / 65536.0;
        // FreeType's picture with every pen moved by (dx, dy) pixels.
        auto theirs = [&](double dx, double dy) {
            std::vector<double> out(static_cast<size_t>(400) * 300 * 3, 255.0);
            std::vector<uint8_t> cover(static_cast<size_t>(400) * 300);
            for (int i = 0; text[i]; ++i) {
                if (text[i] == ' ') continue;
                EXPECT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(text[i]), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
                const double fx = e->CalcXPos(0, i, nullptr, 0) - e->hscroll;
                const double px = (ma * fx + mc * baseline + om.tx) / 20.0 + dx;
                const double py = (mb * fx + md * baseline + om.ty) / 20.0 + 0.125 + dy;
                FT_Outline& outline = face->glyph->outline;
                for (int k = 0; k < outline.n_points; ++k) {
                    // The glyph's own offset, y down, turned; then on the bitmap, whose y runs up.
                    const double u = outline.points[k].x / 64.0, v = -outline.points[k].y / 64.0;
                    const double x = px + ma * u + mc * v, y = py + mb * u + md * v;
                    outline.points[k].x = static_cast<FT_Pos>(std::lround(x * 64));
                    outline.points[k].y = static_cast<FT_Pos>(std::lround((300 - y) * 64));
                }
                std::fill(cover.begin(), cover.end(), 0);
                FT_Bitmap bitmap{};
                bitmap.rows = 300;
                bitmap.width = 400;
                bitmap.pitch = 400;
                bitmap.buffer = cover.data();
                bitmap.num_grays = 256;
                bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
                EXPECT_EQ(FT_Outline_Get_Bitmap(library, &outline, &bitmap), 0);
                for (size_t p = 0; p < cover.size(); ++p) {
                    for (int k = 0; k < 3; ++k) out[p * 3 + k] *= 1 - cover[p] / 255.0;
                }
            }
            return out;
        };
        const std::vector<double> want = theirs(0, 0);
        size_t inked = 0;
        for (double v : want) inked += v < 128;
        ASSERT_GT(inked, 300u);
        // The field's box on the stage, in pixels.
        SRECT box;
        MatrixTransformRect(&om, &obj->character->bounds, &box);
        box = SRECT{box.xmin / 20, (box.xmax + 19) / 20, box.ymin / 20, (box.ymax + 19) / 20};
        const double psnr = Psnr(ours, want, box);
        RecordProperty("psnr_" + std::to_string(static_cast<int>(deg)), std::to_string(psnr));
        EXPECT_GE(psnr, 30.0);
        const double shifts[][2] = {{0.5, 0}, {-0.5, 0}, {0, 0.5}, {0, -0.5}};
        for (const auto& d : shifts) EXPECT_LT(Psnr(ours, theirs(d[0], d[1]), box), psnr) << d[0] << "," << d[1];
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

}  // namespace
}  // namespace flash::testing
