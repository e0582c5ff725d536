#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/script/script_natives.h"
#include "host/text/scrap.h"
#include "tests/flash/edittext/edit_text_fixtures.h"

namespace flash::testing {
namespace {

std::vector<std::string> g_calls;

// "go here" with "here" a link to url.
RichEdit* Linked(TextStage& s, const char* url, const char* target) {
    RichEdit* e = s.Field("styled");  // an HTML field
    e->SetText("go here");
    ECharFormat f = e->typingFormat;
    f.SetLink(url);
    f.SetWindow(target);
    e->SetSel(3, 7, 1);
    e->SetSelectionCharFormat(f);
    e->SetSel(0, 0, 1);
    return e;
}

TEST(EditTextLinks, AReleaseOverALinkPressesIt) {
    TextStage s;
    std::vector<std::string> log;
    s.player.logSink = [](void* d, const char* line) { static_cast<std::vector<std::string>*>(d)->push_back(line); };
    s.player.logData = &log;
    RichEdit* e = Linked(s, "http://example.com/", "_blank");
    const int y = e->bounds.ymin + 2;
    const int onLink = e->CalcXPos(0, 5, nullptr, 0), offLink = e->CalcXPos(0, 0, nullptr, 0) + 1;
    char* url = nullptr;
    EXPECT_EQ(e->AnchorFromPos(onLink, y, &url), 1);
    EXPECT_STREQ(url, "http://example.com/");
    FreeStr(url);
    EXPECT_EQ(e->AnchorFromPos(offLink, y, &url), 0);
    EXPECT_EQ(url, nullptr);
    e->DoMouse(onLink, y, 2);
    bool got = false;
    for (const std::string& l : log) got |= l.rfind("GetURL http://example.com/ _blank", 0) == 0;
    EXPECT_TRUE(got);
    // No target: "_self".
    log.clear();
    RichEdit* self = Linked(s, "page.html", "");
    self->DoMouse(onLink, y, 2);
    got = false;
    for (const std::string& l : log) got |= l.rfind("GetURL page.html _self", 0) == 0;
    EXPECT_TRUE(got);
    // A field that is not HTML has no links.
    RichEdit* plain = s.Field("plain");
    EXPECT_EQ(plain->AnchorFromPos(plain->bounds.xmin + 1, plain->bounds.ymin + 1, &url), 0);
}

TEST(EditTextLinks, AsfunctionCallsWithItsOneArgument) {
    TextStage s;
    ScriptAtom fn;
    ASSERT_TRUE(fn.NewObject(&s.player, -1));
    fn.value.object->nativeFunction = [](NativeInfo& info) {
        std::string call = "myFunc";
        for (int i = 0; i < info.numArgs; ++i) {
            char* a = info.player->ToString(info.args[i]);
            call += std::string(" [") + (a ? a : "") + "]";
            FreeStr(a);
        }
        g_calls.push_back(call);
    };
    s.movie->object->SetSlot("myFunc", fn, 0, 0);
    g_calls.clear();
    const int depth = s.player.stack.count;
    RichEdit* e = Linked(s, "ASFunction:myFunc,hello", "");
    e->DoMouse(e->CalcXPos(0, 5, nullptr, 0), e->bounds.ymin + 2, 2);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0], "myFunc [hello]");
    EXPECT_EQ(s.player.stack.count, depth);
    // Without an argument; a function that is not there leaves the stack as it was.
    e->OnAnchorPressed("asfunction:myFunc", nullptr);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1], "myFunc");
    e->OnAnchorPressed("asfunction:nothere,x", nullptr);
    EXPECT_EQ(s.player.stack.count, depth);
}

TEST(EditTextLinks, EnabledCommands) {
    TextStage s;
    ClearCurrentScrap();
    struct Case {
        const char* field;
        int anchor, caret;
        bool scrap;
        int commands;
    };
    const Case cases[] = {
        {"plain", 0, 0, false, 32},      {"plain", 0, 2, false, 32 | 4 | 2 | 16},
        {"plain", 0, 0, true, 32 | 8},   {"secret", 0, 2, true, 32 | 16 | 8},
        {"reader", 0, 2, true, 32 | 4},  {"boxed", 0, 2, true, 0},
    };
    for (const Case& c : cases) {
        ClearCurrentScrap();
        if (c.scrap) {
            ScrapRef scrap = nullptr;
            GetCurrentScrap(&scrap);
            PutScrapFlavor(scrap, kScrapFlavorTypeText, 0, 2, "x");
        }
        RichEdit* e = s.Field(c.field);
        e->SetText("abcd");
        e->SetSel(c.anchor, c.caret, 1);
        EXPECT_EQ(e->GetEnabledCommands(), c.commands) << c.field << " " << c.anchor << "-" << c.caret << " " << c.scrap;
    }
}

}  // namespace
}  // namespace flash::testing

namespace flash::testing {
namespace {

// A NoSelect HTML field takes a button hit only over a link.
TEST(EditTextLinks, NoSelectFieldsAreHitOnlyOverALink) {
    TextStage s;
    for (SObject* o = s.movie->rootObject->firstChild; o; o = o->next) o->visible = std::string(o->name) == "styled";
    RichEdit* e = s.Field("styled");
    e->flags |= kVYEditNoSelect;
    e->SetText("go here");
    ECharFormat f = e->typingFormat;
    f.SetLink("page.html");
    e->SetSel(3, 7, 1);
    e->SetSelectionCharFormat(f);
    // To the stage's top, inside the device rectangle (points in device pixels).
    s.Named("styled")->matrix.ty = -s.Named("styled")->character->bounds.ymin;
    e->CheckTransform();
    const int y = e->bounds.ymin + 2;
    SPOINT onLink{e->CalcXPos(0, 5, nullptr, 0), y}, offLink{e->CalcXPos(0, 0, nullptr, 0) + 1, y};
    EXPECT_EQ(s.display.HitButton(&onLink), s.Named("styled"));
    EXPECT_EQ(s.display.HitButton(&offLink), nullptr);
    e->flags &= ~kVYEditNoSelect;
    EXPECT_EQ(s.display.HitButton(&offLink), s.Named("styled"));
}

}  // namespace
}  // namespace flash::testing

namespace flash::testing {
namespace {

// A button whose hit record is an edit text: the record is tested with a field of its own, made
// for the test and freed after it; the button's timeline stays, and the variable's one field
// stays its only binding.
TEST(EditTextLinks, AButtonsEditTextRecordIsHitInsideItsBounds) {
    TextStage s("button_field.swf");
    SObject* button = s.Named("button");
    RichEdit* owner = s.Field("owner");
    ASSERT_TRUE(button && owner);
    ASSERT_EQ(button->charType, kVYCharButton);
    ASSERT_TRUE(owner->varName && owner->varName[0]);
    // The fields bound to the variable: the owner and the field the button shows in its up state.
    auto bindings = [&] {
        int n = 0;
        while (s.player.editTexts.Lookup(owner->varName, n)) ++n;
        return n;
    };
    const int bound = bindings();
    ASSERT_EQ(bound, 2);
    // The stage draws a twip to a device unit.
    struct Case {
        int x, y;
        SObject* hit;
    } cases[] = {
        {800 + 300, 300 + 100, button},  // inside the record under the button's matrix
        {800 + 590, 300 + 190, button},
        {300, 100, nullptr},  // where the record would lie without the button's matrix
        {800 + 300, 300 + 300, nullptr},
        {300, 1300, owner->object},
    };
    for (const Case& c : cases) {
        SPOINT p{c.x, c.y};
        EXPECT_EQ(s.display.HitButton(&p), c.hit) << c.x << "," << c.y;
        EXPECT_EQ(bindings(), bound) << c.x << "," << c.y << ": the record's own field is gone";
        ASSERT_TRUE(s.movie->rootObject->thread) << "the timeline the record borrowed";
    }
}

// A field turned by its matrix is hit inside its own rectangle, not anywhere in its device box: the
// box's corners lie outside the turned field. Both the button walk and the object hit test.
TEST(EditTextLinks, ATurnedFieldIsHitInsideItsOwnRectangle) {
    TextStage s("button_field.swf");
    RichEdit* owner = s.Field("owner");
    ASSERT_TRUE(owner);
    SObject* o = owner->object;
    const SRECT r = o->character->bounds;
    // An eighth of a turn about the origin, moved clear of the stage's edges.
    o->matrix = MATRIX{46341, 46341, -46341, 46341, 2000, 0};
    s.display.Modify(o);
    auto at = [&](int x, int y) {
        SPOINT local{x, y}, dev;
        MatrixTransformPoint(&o->matrix, &local, &dev);
        return dev;
    };
    SRECT box;
    MatrixTransformRect(&o->matrix, &r, &box);
    const int cx = (r.xmin + r.xmax) / 2, cy = (r.ymin + r.ymax) / 2;
    struct Case {
        const char* where;
        SPOINT p;
        bool hit;
    } cases[] = {
        {"centre", at(cx, cy), true},
        {"inside a corner", at(r.xmin + 20, r.ymin + 20), true},
        {"past the top edge", at(cx, r.ymin - 40), false},
        {"past the right edge", at(r.xmax + 40, cy), false},
        {"the box's top left corner", SPOINT{box.xmin + 20, box.ymin + 20}, false},
        {"the box's bottom right corner", SPOINT{box.xmax - 20, box.ymax - 20}, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(RectPointIn(&box, &c.p) || !c.hit) << c.where;
        SPOINT p = c.p;
        EXPECT_EQ(s.display.HitButton(&p), c.hit ? o : nullptr) << c.where;
        p = c.p;
        EXPECT_EQ(s.display.HitTest(&p), c.hit ? o : nullptr) << c.where;
    }
}


}  // namespace
}  // namespace flash::testing
