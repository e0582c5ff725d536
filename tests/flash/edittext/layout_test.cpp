#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

#include "flash/core/multibyte.h"
#include "host/settings/settings.h"
#include "host/text/script_manager.h"
#include "tests/flash/edittext/edit_text_fixtures.h"

namespace flash::testing {
namespace {

// A field laid out at a pixel size (the fixture's fields take twips as pixels) and width.
void Prepare(RichEdit* e, int size, int width, int height = 10000) {
    e->typingFormat.height = -size;
    e->typingFormat.FlushCachedMetrics();
    const SRECT r{0, width, 0, height};
    e->SetBounds(&r);
}

// Line breaks and line ends of device-font fields equal those computed from hb-shape's advances
// of the same face and size (tests/data/flash/text/make_layout_refs.py): laid out at the width, and
// laid out at half and at twice the width first, then re-broken by the new bounds.
TEST(EditTextLayout, BreaksAndLineEndsMatchHarfBuzzAdvances) {
    TextStage s;
    std::ifstream in(VISTREL_TEST_DATA "/flash/text/layout_refs.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    struct Case {
        std::string face, text;
        int size, width;
        std::vector<std::array<int, 3>> lines;
    };
    std::vector<Case> cases;
    while (std::getline(in, line)) {
        if (line.rfind("case ", 0) == 0) {
            std::istringstream ls(line.substr(5));
            Case c;
            ls >> c.face >> c.size >> c.width;
            ls.get();
            std::getline(ls, c.text);
            cases.push_back(c);
        } else if (line.rfind("line ", 0) == 0) {
            std::istringstream ls(line.substr(5));
            std::array<int, 3> l{};
            ls >> l[0] >> l[1] >> l[2];
            cases.back().lines.push_back(l);
        }
    }
    ASSERT_GT(cases.size(), 100u);
    for (const Case& c : cases) for (const int first : {0, c.width / 2, c.width * 2}) {
        RichEdit* e = s.Field(c.face == "sans" ? "wrapper" : "serifwrap");
        ASSERT_NE(e, nullptr);
        if (first) {
            Prepare(e, c.size, first);
            e->SetText(c.text.c_str());
        }
        Prepare(e, c.size, c.width);
        if (!first) e->SetText(c.text.c_str());
        const std::string what = c.face + " " + std::to_string(c.size) + " " + std::to_string(c.width) + " " + c.text +
                                 (first ? " (from " + std::to_string(first) + ")" : "");
        ASSERT_EQ(e->lineCount, static_cast<int>(c.lines.size())) << what;
        for (int i = 0; i < e->lineCount; ++i) {
            EXPECT_EQ(e->LineIndex(i), c.lines[i][0]) << what << " line " << i;
            EXPECT_EQ(e->lines[i]->length, c.lines[i][1]) << what << " line " << i;
            int end = 0;
            e->CalcXPos(i, e->lines[i]->length, &end, 1);
            EXPECT_EQ(end, c.lines[i][2]) << what << " line " << i;
        }
        ExpectInvariants(e, what);
    }
    // Paragraphs: the texts of the cases one after another, each ending a paragraph (an empty one
    // among them), re-broken by new bounds as they break when laid out at those bounds.
    std::string text;
    for (size_t i = 0; i < cases.size(); i += 16) text += cases[i].text + (i == 32 ? "\n\n" : "\n");
    RichEdit* e = s.Field("wrapper");
    for (const int width : {60, 150, 300}) {
        Prepare(e, 12, width);
        e->SetText(text.c_str());
        std::vector<std::pair<int, int>> fresh;
        for (int i = 0; i < e->lineCount; ++i) fresh.emplace_back(e->LineIndex(i), e->lines[i]->length);
        for (const int first : {width / 3, width * 3}) {
            Prepare(e, 12, first);
            e->SetText(text.c_str());
            Prepare(e, 12, width);
            std::vector<std::pair<int, int>> rebroken;
            for (int i = 0; i < e->lineCount; ++i) rebroken.emplace_back(e->LineIndex(i), e->lines[i]->length);
            EXPECT_EQ(rebroken, fresh) << width << " from " << first;
            ExpectInvariants(e, "paragraphs");
        }
    }
}

TEST(EditTextLayout, AlignmentTabsIndentAndMargins) {
    TextStage s;
    RichEdit* e = s.Field("wrapper");
    Prepare(e, 12, 300);
    // The tab width is 4 x the typing format's third metric; tabs stop at its multiples strictly
    // beyond x.
    e->typingFormat.CalcMetrics(e->device);
    e->typingFormat.charWidth = 6;
    struct Case {
        const char* what;
        EParaFormat para;
        const char* text;
        int line, col, noAlign, x;
    };
    const Case cases[] = {
        {"tab from 5", {0, 5, 0, 0, 0}, "\t\t", 0, 1, 1, 24},
        {"tab from 24", {0, 5, 0, 0, 0}, "\t\t", 0, 2, 1, 48},
        {"tab from 0", {0, 0, 0, 0, 0}, "\t", 0, 1, 1, 24},
        {"left margin", {0, 17, 0, 0, 0}, "abc", 0, 0, 1, 17},
        {"indent on a paragraph's first line", {0, 10, 0, 7, 0}, "abc", 0, 0, 1, 17},
    };
    for (const Case& c : cases) {
        e->typingParaFormat = c.para;
        e->SetText(c.text);
        EXPECT_EQ(e->CalcXPos(c.line, c.col, nullptr, c.noAlign), c.x) << c.what;
    }
    // Centre: a 100-wide line in a 300-wide field starts at 100 (a tab to 100 makes the width).
    e->typingFormat.charWidth = 25;
    e->typingParaFormat = EParaFormat{2, 0, 0, 0, 0};
    e->SetText("\t");
    int end = 0;
    EXPECT_EQ(e->CalcXPos(0, 0, &end, 0), 100);
    EXPECT_EQ(end, 200);
    EXPECT_EQ(e->CalcXPos(0, 0, nullptr, 1), 0);
    // Right: the whole extra less one.
    e->typingParaFormat = EParaFormat{1, 0, 0, 0, 0};
    e->SetText("\t");
    EXPECT_EQ(e->CalcXPos(0, 0, &end, 0), 199);
    // Indent only on the first line of a paragraph; the right margin narrows the wrap.
    e->typingFormat.charWidth = 6;
    e->typingParaFormat = EParaFormat{0, 10, 200, 7, 0};
    e->SetText("aaaa bbbb cccc dddd eeee ffff gggg");
    ASSERT_GT(e->lineCount, 1);
    EXPECT_EQ(e->CalcXPos(0, 0, nullptr, 1), 17);
    EXPECT_EQ(e->CalcXPos(1, 0, nullptr, 1), 10);
    for (int i = 0; i < e->lineCount; ++i) {
        int lineEnd = 0;
        e->CalcXPos(i, e->lines[i]->length, &lineEnd, 1);
        EXPECT_LT(lineEnd, 100) << i;
    }
}

// A missing font measures 0: a tab advances nothing (it would look for a multiple of 0 for ever)
// and lines of no height scroll as line 0.
TEST(EditTextLayout, ZeroMetricsNeitherHangNorDivide) {
    TextStage s;
    RichEdit* e = s.Field("outline");  // an outline field whose font has no glyphs
    ASSERT_NE(e, nullptr);
    e->SetText("\n\n\t\t\n");
    int end = -1;
    EXPECT_EQ(e->CalcXPos(2, 2, &end, 1), e->bounds.xmin);
    EXPECT_EQ(e->CalcLineFromY(500), 0);
    EXPECT_EQ(e->CalcLineY(3), 0);
}

TEST(EditTextLayout, ScrollLimitsAndTheReadOnlyEmptyLastLine) {
    TextStage s;
    RichEdit* ro = s.Field("reader");
    RichEdit* rw = s.Field("plain");
    for (RichEdit* e : {ro, rw}) {
        e->typingFormat.height = -16;
        e->typingFormat.FlushCachedMetrics();
        e->SetText("a\nb\nc\n");
        ASSERT_EQ(e->lineCount, 4);
        ELineMetrics m;
        e->CalcLineMetrics(0, &m);
        ASSERT_GT(m.height, 0);
        // Two lines fit.
        const SRECT r{0, 400, 0, 2 * m.height + 1};
        e->SetBounds(&r);
        EXPECT_EQ(e->CalcVisibleLines(), 2);
        EXPECT_EQ(e->CalcLineY(2), 2 * m.height);
        EXPECT_EQ(e->CalcLineFromY(2 * m.height), 2);
        EXPECT_EQ(e->CalcLineFromY(2 * m.height - 1), 1);
    }
    EXPECT_EQ(ro->CalcMaxVScrollIndex(), 1);  // the empty last line does not count
    EXPECT_EQ(rw->CalcMaxVScrollIndex(), 2);
    rw->LineScroll(10);
    EXPECT_EQ(rw->vscroll, 2);
    rw->LineScroll(-10);
    EXPECT_EQ(rw->vscroll, 0);
    rw->SetVScroll(1 << 20);
    EXPECT_EQ(rw->vscroll, 2);
    ELineMetrics m;
    rw->CalcLineMetrics(0, &m);
    rw->SetVScroll(m.height);
    EXPECT_EQ(rw->vscroll, 1);
}

TEST(EditTextLayout, FindCursorScrollsInStepsOfAQuarterField) {
    TextStage s;
    RichEdit* e = s.Field("plain");  // not wrapped
    Prepare(e, 12, 200, 400);
    e->SetText("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    const int step = 50;  // max(200 / 4, 16)
    // Inserting moves the caret without scrolling; a selection scrolls.
    EXPECT_EQ(e->hscroll, 0);
    e->SetSel(0, 0, 0);
    e->SetSel(e->TextLength(), e->TextLength(), 0);
    const int x = e->CalcXPos(0, e->TextLength(), nullptr, 0);
    ASSERT_GT(x, 200);
    const int over = x - (200 - 4);
    EXPECT_EQ(e->hscroll, std::min(step * ((over + step - 1) / step), e->CalcMaxHScroll()));
    EXPECT_GE(x - e->hscroll, 0);
    EXPECT_LT(x - e->hscroll, 200);
    e->SetSel(0, 0, 0);
    EXPECT_EQ(e->hscroll, 0);
    // The widest line plus a quarter field of room, less the field's width.
    int end = 0;
    e->CalcXPos(0, 0, &end, 0);
    EXPECT_EQ(e->CalcMaxHScroll(), end + 50 - 200);
}

TEST(EditTextLayout, PasswordFieldsMeasureStars) {
    TextStage s;
    RichEdit* secret = s.Field("secret");
    RichEdit* plain = s.Field("limited");
    secret->SetText("ab\tc");
    plain->SetText("****");
    int a = 0, b = 0;
    secret->CalcXPos(0, 4, &a, 1);
    plain->CalcXPos(0, 4, &b, 1);
    EXPECT_EQ(a, b);
    EXPECT_GT(a, 0);
}

TEST(EditTextLayout, PointsMapToTheNearestColumn) {
    TextStage s;
    RichEdit* e = s.Field("plain");
    Prepare(e, 12, 400, 400);
    e->SetText("abcdef\nxyz");
    for (int col = 0; col <= 6; ++col) {
        const int x = e->CalcXPos(0, col, nullptr, 0);
        int row = -1, c = -1;
        e->PosToRowCol(x + 1, 1, row, c);
        EXPECT_EQ(row, 0);
        EXPECT_EQ(c, std::min(col, 6)) << col;
    }
    ELineMetrics m;
    e->CalcLineMetrics(0, &m);
    int row = -1, c = -1;
    e->PosToRowCol(1000, m.height + 1, row, c);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(c, 3);
}

TEST(EditTextBreaks, DoubleByteRules) {
    // Pairs of ASCII break only after a space or hyphen, in double-byte fields too.
    struct Case {
        uint16_t a, b;
        int db, ok;
    };
    const Case ascii[] = {{'a', 'b', 1, 0}, {' ', 'b', 1, 1}, {'-', 'b', 1, 1}, {'(', 'b', 0, 0}, {'a', ' ', 0, 0}};
    for (const Case& c : ascii) EXPECT_EQ(ELocal::LineBreakOK(c.a, c.b, c.db), c.ok) << c.a << " " << c.b;
}

// The host's system script for the test, and the engine made to ask again.
struct SystemScript {
    explicit SystemScript(const char* script) {
        VYSetUserDefault(kVYScriptKey, script);
        ResetPlayerDoubleByteState();
    }
    ~SystemScript() {
        VYRemoveUserDefault(kVYScriptKey);
        ResetPlayerDoubleByteState();
    }
};

TEST(EditTextBreaks, ShiftJisLinesNeitherStartNorEndOnTheirForbiddenCodes) {
    SystemScript japanese("1");
    ASSERT_EQ(PlayerIsMultiByte(), 1);
    // Entries of the tables, one of each kind (a single code, a range's inside, a digit rule).
    EXPECT_EQ(ELocal::LineBreakOK(0x8175, 0x82A0, 1), 0);  // an opening bracket: no break after
    EXPECT_EQ(ELocal::LineBreakOK(0x82A0, 0x8142, 1), 0);  // a full stop: no break before
    EXPECT_EQ(ELocal::LineBreakOK(0x82A0, 0x8145, 1), 0);  // 0x8141-0x814B
    EXPECT_EQ(ELocal::LineBreakOK(0x8190, '5', 1), 0);     // a currency sign before a digit
    EXPECT_EQ(ELocal::LineBreakOK('5', 0x8193, 1), 0);     // a digit before a percent sign
    EXPECT_EQ(ELocal::LineBreakOK(0x82A0, 0x82A2, 1), 1);
    EXPECT_EQ(ELocal::LineBreakOK(0x82A0, 0x82A2, 0), 0);  // not a double-byte format: spaces only
    TextStage s;
    RichEdit* e = s.Field("wrapper");
    Prepare(e, 12, 100);
    e->typingFormat.flags |= kVYFormatShiftJIS;
    e->typingFormat.fontNumber = kVYFontUnresolved;
    const uint16_t opening[] = {0x8165, 0x8167, 0x8169, 0x816B, 0x816D, 0x816F, 0x8175, 0x8177};
    const uint16_t closing[] = {0x8141, 0x8142, 0x8166, 0x8168, 0x816A, 0x8176, 0x8178, 0x829F, 0x82E1};
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    std::vector<uint16_t> text;
    for (int i = 0; i < 400; ++i) {
        const uint32_t r = next() % 10;
        if (r == 0) text.push_back(opening[next() % 8]);
        else if (r == 1) text.push_back(closing[next() % 9]);
        else text.push_back(static_cast<uint16_t>(0x82A0 + next() % 80));  // hiragana
    }
    e->SetText("");
    e->Insert(text.data(), static_cast<int>(text.size()), 0);
    ExpectInvariants(e, "shift-jis");
    ASSERT_GT(e->lineCount, 5);
    auto in = [](const uint16_t* t, size_t n, uint16_t c) { return std::find(t, t + n, c) != t + n; };
    for (int i = 0; i + 1 < e->lineCount; ++i) {
        const ELine* l = e->lines[i];
        ASSERT_GT(l->length, 0);
        EXPECT_FALSE(in(opening, 8, l->chars[l->length - 1].code)) << "line " << i << " ends on an opening code";
        EXPECT_FALSE(in(closing, 9, e->lines[i + 1]->chars[0].code)) << "line " << i + 1 << " starts on a closing code";
        int end = 0;
        e->CalcXPos(i, l->length, &end, 1);
        EXPECT_LT(end, 100) << i;
    }
    // ASCII in the same field still breaks only after spaces or hyphens.
    e->SetText("abcdefgh ijklmnop qrstuvwx yz0123 456789-abcdef ghijkl");
    for (int i = 0; i + 1 < e->lineCount; ++i) {
        const ELine* l = e->lines[i];
        const uint16_t last = l->chars[l->length - 1].code;
        EXPECT_TRUE(last == ' ' || last == '-') << i;
    }
}

}  // namespace
}  // namespace flash::testing
