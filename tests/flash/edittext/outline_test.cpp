// Outline fields (outline.swf, make_edit_text_fixtures.py): measured from the embedded font's layout
// record and drawn from its glyph outlines through the raster, rotated with their object.
#include <gtest/gtest.h>

#include "flash/bits/bit_buffer.h"
#include "flash/display/character_parser.h"
#include "tests/flash/edittext/edit_text_fixtures.h"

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
    HeadlessPlayer player;
    DisplayList display;
    std::vector<uint8_t> bytes;
    ScriptPlayer* movie = nullptr;
    CBitBuffer bits;
};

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

}  // namespace
}  // namespace flash::testing
