#include <gtest/gtest.h>

#include "flash/core/engine_clock.h"
#include "host/dialogs/events.h"
#include "tests/flash/edittext/edit_text_fixtures.h"

namespace flash::testing {
namespace {

struct Ticks {
    uint32_t now = 1000;
    static uint32_t Read(void* d) { return static_cast<Ticks*>(d)->now; }
};

// Presses at one point: a second within 250 clock units selects the word under the caret, one at
// 250 or later places the caret again (the clock moves in 16-unit ticks: 240 and 256).
TEST(EditTextMouse, DoubleClicksSelectTheWord) {
    for (const auto& [ticks, word] : std::vector<std::pair<uint32_t, bool>>{{15, true}, {16, false}}) {
        Ticks t;
        EngineTickScope clock(Ticks::Read, &t);
        TextStage s;
        RichEdit* e = s.Field("plain");
        e->SetText("one two three");
        const int x = (e->CalcXPos(0, 5, nullptr, 0) + e->CalcXPos(0, 6, nullptr, 0)) / 2 + 1;
        const int y = e->bounds.ymin + 2;
        e->DoMouse(x, y, 0);
        e->DoMouse(x, y, 2);
        EXPECT_EQ(e->selAnchor, 6);
        EXPECT_EQ(e->selCaret, 6);
        t.now += ticks;
        e->DoMouse(x, y, 0);
        if (word) {
            EXPECT_EQ(e->selAnchor, 4) << ticks;
            EXPECT_EQ(e->selCaret, 7) << ticks;
        } else {
            EXPECT_EQ(e->selAnchor, 6) << ticks;
            EXPECT_EQ(e->selCaret, 6) << ticks;
        }
    }
}

TEST(EditTextMouse, DragsSelectAndShiftExtends) {
    Ticks t;
    EngineTickScope clock(Ticks::Read, &t);
    TextStage s;
    RichEdit* e = s.Field("plain");
    e->SetText("abcdefgh");
    const int y = e->bounds.ymin + 2;
    auto at = [&](int col) { return e->CalcXPos(0, col, nullptr, 0) + 1; };
    e->DoMouse(at(1), y, 0);
    EXPECT_EQ(e->selecting, 1);
    t.now += 30;
    e->DoMouse(at(4), y, 1);
    e->DoMouse(at(4), y, 2);
    EXPECT_EQ(e->selecting, 0);
    EXPECT_EQ(e->selAnchor, 1);
    EXPECT_EQ(e->selCaret, 4);
    // A press with shift keeps the anchor.
    VYSetKeyDown(56, true);
    t.now += 30;
    e->DoMouse(at(6), y, 0);
    e->DoMouse(at(6), y, 2);
    VYSetKeyDown(56, false);
    EXPECT_EQ(e->selAnchor, 1);
    EXPECT_EQ(e->selCaret, 6);
    // NoSelect fields take no mouse selection.
    RichEdit* boxed = s.Field("boxed");
    boxed->SetText("abc");
    boxed->DoMouse(boxed->bounds.xmin + 1, boxed->bounds.ymin + 1, 0);
    EXPECT_EQ(boxed->selecting, 0);
}

// While a selection is dragged below the field, AutoScroll steps a line at most every 100 units.
TEST(EditTextMouse, AutoScrollStepsOncePerHundredUnits) {
    Ticks t;
    EngineTickScope clock(Ticks::Read, &t);
    TextStage s;
    RichEdit* e = s.Field("plain");
    e->SetText("0\n1\n2\n3\n4\n5\n6\n7\n8\n9");
    ELineMetrics m;
    e->CalcLineMetrics(0, &m);
    const SRECT r{0, 400, 0, 2 * m.height};
    e->SetBounds(&r);
    e->DoMouse(2, 2, 0);
    e->DoMouse(2, 3 * m.height, 1);  // below the field
    const int before = e->vscroll;
    t.now += 7;  // 112 units
    e->AutoScroll();
    EXPECT_EQ(e->vscroll, before + 1);
    t.now += 3;  // 48 units later: too soon
    e->AutoScroll();
    EXPECT_EQ(e->vscroll, before + 1);
    t.now += 4;
    e->AutoScroll();
    EXPECT_EQ(e->vscroll, before + 2);
    EXPECT_GT(e->selCaret, 0);
}

}  // namespace
}  // namespace flash::testing

namespace flash::testing {
namespace {

// Through the display: the button's state now and before make the press, drag and release.
TEST(EditTextMouse, TheDisplayTurnsButtonStatesIntoEvents) {
    Ticks t;
    EngineTickScope clock(Ticks::Read, &t);
    TextStage s;
    SObject* obj = s.Named("plain");
    RichEdit* e = s.Field("plain");
    e->SetText("abcdefgh");
    const int y = e->bounds.ymin + 2;
    SPOINT a{e->CalcXPos(0, 2, nullptr, 0) + 1, y}, b{e->CalcXPos(0, 5, nullptr, 0) + 1, y};
    s.display.EditTextMouse(obj, &a, 0);  // a move with the button up: nothing
    EXPECT_EQ(e->selecting, 0);
    s.display.EditTextMouse(obj, &a, 1);  // press
    EXPECT_EQ(e->selecting, 1);
    t.now += 30;
    s.display.EditTextMouse(obj, &b, 1);  // drag
    s.display.EditTextMouse(obj, &b, 0);  // release
    EXPECT_EQ(e->selecting, 0);
    EXPECT_EQ(e->selAnchor, 2);
    EXPECT_EQ(e->selCaret, 5);
    EXPECT_EQ(s.display.objectsChanged, 1);
}

}  // namespace
}  // namespace flash::testing
