// The settings dialog's geometry: a panel's item list for a size, interpolated between its two
// layouts with 16.16 products rounded down; the window's growth and shrinking shared between the
// panel and preview areas; the split bar and the cursor over it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SeqGrab/grabber/dialog/sg_dialog.h"
#include "SeqGrab/grabber/sg_internal.h"
#include "bundle/bundle.h"
#include "host/atoms/framework_preferences.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tests/support/sg_fixture.h"
#include "tests/support/sg_test_panel.h"

namespace {

bool Same(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
std::string Show(const Rect& r) {
    return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
           std::to_string(r.right);
}
std::vector<Rect> Rects(Handle list) {
    std::vector<size_t> at;
    std::vector<Rect> out;
    if (SGItemListRects(list, &at))
        for (size_t k : at) out.push_back(SGItemRect(list, k));
    return out;
}

class ScaledItemList : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
    // The list the panel of this setup gives for the size; its status.
    VYStatus Read(const SGTestDialogPanelSetup& setup, SInt16 w, SInt16 h, SInt16 bw, SInt16 bh,
                  std::vector<Rect>* rects, Rect* bounds, std::vector<Point>* asked = nullptr) {
        RegisteredSGTestDialogPanel panel(FourCC("tchn"), setup, nullptr);
        ComponentInstance ci = nullptr;
        EXPECT_EQ(OpenAComponent(panel.component, &ci), kErrNone);
        Handle list = nullptr;
        const VYStatus err = SGReadAndScaleDITL(ci, &list, w, h, bw, bh, bounds);
        if (list) *rects = Rects(list);
        DisposeHandle(list);
        CloseComponent(ci);
        if (asked) *asked = panel.state.sizesAsked;
        return err;
    }
};

TEST_F(ScaledItemList, ItemsMovedTowardsTheLargeLayoutRoundedDown) {
    // A: one item 100 x 20 at (10, 10); B: the same item 300 x 40 at (10, 20). Base 100 x 20.
    SGTestDialogPanelSetup setup;
    setup.name = "p";
    setup.ditl = SGTestItemList({{10, 10, 30, 110}, {40, 10, 60, 50}});
    setup.dito = SGTestItemList({{10, 20, 50, 320}, {60, 30, 80, 110}});
    struct Case {
        const char* what;
        SInt16 w, h;
        Rect first, second, bounds;
    };
    // Bounds: A (10,10)-(60,110), 100 x 50; B (10,20)-(80,320), 300 x 70.
    const Case cases[] = {
        // Half way (scales 0x8000; vertically (30 - 20) / (70 - 50)): the first item left 10 + 10/2, width
        // 100 + 200/2, top 10, height 20 + 20/2; the second left 10 + 20/2, width 40 + 40/2, top 40 + 20/2.
        {"half way", 200, 30, {10, 15, 40, 215}, {50, 20, 70, 80}, {10, 15, 70, 215}},
        {"at the base: A as it is", 100, 20, {10, 10, 30, 110}, {40, 10, 60, 50}, {10, 10, 60, 110}},
        {"at B's size", 300, 40, {10, 20, 50, 320}, {60, 30, 80, 110}, {10, 20, 80, 320}},
        // One pixel below the base: scale (-1 << 16) / 200 = -327; 10 x -327 >> 16 is -1 (rounded
        // down, not towards zero), and so is 200 x -327 >> 16.
        {"below the base: negative products rounded down", 99, 20, {10, 9, 30, 108}, {40, 9, 60, 48}, {10, 9, 60, 108}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<Rect> rects;
        Rect bounds{};
        ASSERT_EQ(Read(setup, k.w, k.h, 100, 20, &rects, &bounds), kErrNone);
        ASSERT_EQ(rects.size(), 2u);
        EXPECT_TRUE(Same(rects[0], k.first)) << Show(rects[0]);
        EXPECT_TRUE(Same(rects[1], k.second)) << Show(rects[1]);
        EXPECT_TRUE(Same(bounds, k.bounds)) << Show(bounds);
    }
}

TEST_F(ScaledItemList, WhichListsAreAskedFor) {
    const SGTestBytes a = SGTestItemList({{0, 0, 20, 100}});
    const SGTestBytes b = SGTestItemList({{0, 0, 40, 300}});
    const SGTestBytes three = SGTestItemList({{0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 40, 300}});
    SGTestDialogPanelSetup every{"every", 0, 0, {}, a, true, b, {}, true};
    SGTestDialogPanelSetup noLarge{"noLarge", 0, 0, {}, a, true, {}, {}, false};
    SGTestDialogPanelSetup noSizes{"noSizes", 0, 0, {}, a, false, {}, {}, false};
    SGTestDialogPanelSetup counts{"counts", 0, 0, {}, a, true, three, {}, false};
    std::vector<Rect> rects;
    Rect bounds{};
    std::vector<Point> asked;
    // Every exact size answered: never interpolated.
    ASSERT_EQ(Read(every, 200, 30, 100, 20, &rects, &bounds, &asked), kErrNone);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].h, 200);
    EXPECT_EQ(asked[0].v, 30);
    EXPECT_TRUE(Same(rects.at(0), Rect{0, 0, 20, 100}));
    // The normal list without the large one: the request fails.
    EXPECT_NE(Read(noLarge, 200, 30, 100, 20, &rects, &bounds), kErrNone);
    // No size answered: the plain list, unscaled.
    rects.clear();
    ASSERT_EQ(Read(noSizes, 200, 30, 100, 20, &rects, &bounds), kErrNone);
    EXPECT_TRUE(Same(rects.at(0), Rect{0, 0, 20, 100}));
    // Lists of different counts: A's places kept, only the bounds move (half way here).
    ASSERT_EQ(Read(counts, 200, 30, 100, 20, &rects, &bounds), kErrNone);
    EXPECT_TRUE(Same(rects.at(0), Rect{0, 0, 20, 100}));
    EXPECT_TRUE(Same(bounds, Rect{0, 0, 30, 200})) << Show(bounds);
}

TEST_F(ScaledItemList, BoundsLeaveOutItemsMovedAway) {
    Handle h = nullptr;
    const SGTestBytes b = SGTestItemList({{0, 8010, 10, 8100}, {5, 5, 25, 45}, {0, 7990, 4, 7995}});
    ASSERT_EQ(PtrToHand(b.data(), &h, static_cast<Size>(b.size())), kErrNone);
    // 7990 + 20 passes 8000 in the same pass: left out and moved back too.
    const Rect r = SGItemListBounds(h, 20, 0, true);
    EXPECT_TRUE(Same(r, Rect{5, 25, 25, 65})) << Show(r);
    const std::vector<Rect> moved = Rects(h);
    EXPECT_TRUE(Same(moved[0], Rect{0, 30, 10, 120})) << Show(moved[0]);
    EXPECT_TRUE(Same(moved[2], Rect{0, 10, 4, 15})) << Show(moved[2]);
    DisposeHandle(h);
}

// ---- Sizing the window with a dialog up ----

class DialogSizing : public SGFixture {
  protected:
    void SetUp() override {
        SGFixture::SetUp();
        VYResetVistrelPreferenceData();
        channel = AddChannel(&state);
        state->ditl = SGTestItemList({{0, 0, 60, 80}});
        state->title = "Preview";
        SGTestDialogPanelSetup p;
        p.name = "Alpha";
        p.manufacturer = FourCC("alph");
        p.ditl = SGTestItemList({{0, 0, 20, 100}, {30, 0, 50, 80}}, {kDialogItemUser, kDialogItemEditText});
        p.dito = SGTestItemList({{0, 0, 20, 300}, {40, 0, 60, 280}}, {kDialogItemUser, kDialogItemEditText});
        panel = std::make_unique<RegisteredSGTestDialogPanel>(kSGTestChannelSubType, p, &log);
    }
    void TearDown() override {
        VYSetDialogScriptObserver(nullptr, nullptr);
        VYSetDialogScript(nullptr);
        VYDisposeDialogScript(script);
        panel.reset();
        SGFixture::TearDown();
    }
    // Runs a dialog whose first step calls `body` with the grabber's record.
    void WithDialog(void (*body)(SGGlobals*, void*), void* refCon) {
        // Each dialog opens at its computed size, not where the last one was left.
        SGGlobals* g = static_cast<SGGlobals*>(GetComponentInstanceStorage(grabber));
        if (g->dialogPositions) DisposeUserData(g->dialogPositions);
        g->dialogPositions = nullptr;
        VYResetVistrelPreferenceData();
        VYDisposeDialogScript(script);
        script = nullptr;
        std::string error;
        ASSERT_EQ(VYParseDialogScript("ticks 1\nok", &script, &error), kErrNone) << error;
        VYSetDialogScript(script);
        struct Ctx {
            SGGlobals* g;
            void (*body)(SGGlobals*, void*);
            void* refCon;
            bool ran;
        } ctx{g, body, refCon, false};
        VYSetDialogScriptObserver(
            [](DialogRef, size_t step, void* c) {
                auto* x = static_cast<Ctx*>(c);
                if (step == 1) {
                    x->body(x->g, x->refCon);
                    x->ran = true;
                }
            },
            &ctx);
        EXPECT_EQ(StatusOf(SGSettingsDialog(grabber, channel, 0, nullptr, 0, nullptr, 0)), kErrNone);
        EXPECT_TRUE(ctx.ran);
    }

    SGChannel channel = nullptr;
    SGTestChannelState* state = nullptr;
    std::vector<std::string> log;
    std::unique_ptr<RegisteredSGTestDialogPanel> panel;
    VYDialogScript* script = nullptr;
};

struct Widths {
    int32_t panel, preview;
};
Widths Of(SGDialogFields* d) {
    return {SGWidth(d->panelArea), SGWidth(d->previewArea)};
}
Rect Port(SGDialogFields* d) {
    Rect r{};
    GetPortBounds(GetDialogPort(d->dialog), &r);
    return r;
}

TEST_F(DialogSizing, GrowthAndShrinkingSharedBetweenTheAreas) {
    struct Seen {
        Widths min, grown, ratioGrown, shrunkByRatio, atMinimum;
        SInt16 minPanel, basePreview;
        Rect minBox, grownBox;
        std::vector<std::string> panelCalls;
    } seen{};
    WithDialog(
        [](SGGlobals* g, void* refCon) {
            auto* s = static_cast<Seen*>(refCon);
            SGDialogFields* d = g->dialogFields;
            s->min = Of(d);
            s->minPanel = SGWidth(d->panelMinimum);
            s->basePreview = SGWidth(d->previewBase);
            SGGetSplitBox(d, &s->minBox);
            const Rect port = Port(d);
            const SInt16 w = SGWidth(port), h = SGHeight(port);
            // By proportion of the widths.
            SGAdjustWindowSize(g, static_cast<SInt16>(w + 200), h, false, 0);
            s->grown = Of(d);
            SGGetSplitBox(d, &s->grownBox);
            // Back to the minimum: both areas at their minimums again.
            SGAdjustWindowSize(g, static_cast<SInt16>(w - 300), h, false, 0);
            s->atMinimum = Of(d);
            // By a ratio: the panel area 600/1000 of both widths after growing.
            SGAdjustWindowSize(g, static_cast<SInt16>(w + 100), h, false, 600);
            s->ratioGrown = Of(d);
            // A ratio that would take the panel below its minimum: the preview gives up the rest.
            SGAdjustWindowSize(g, static_cast<SInt16>(w + 50), h, false, 50);
            s->shrunkByRatio = Of(d);
        },
        &seen);
    const int32_t w1 = seen.min.panel, w2 = seen.min.preview;
    EXPECT_EQ(w1, seen.minPanel);
    EXPECT_EQ(seen.minBox.left, 8192);  // no split bar at the minimum width
    EXPECT_EQ(seen.grown.panel, w1 + w1 * 200 / (w1 + w2));
    EXPECT_EQ(seen.grown.panel + seen.grown.preview, w1 + w2 + 200);
    EXPECT_EQ(seen.grownBox.right - seen.grownBox.left, 8);
    EXPECT_EQ(seen.atMinimum.panel, w1);
    EXPECT_EQ(seen.atMinimum.preview, w2);
    EXPECT_EQ(seen.ratioGrown.panel, 600 * (w1 + w2 + 100) / 1000);
    EXPECT_EQ(seen.ratioGrown.panel + seen.ratioGrown.preview, w1 + w2 + 100);
    EXPECT_EQ(seen.shrunkByRatio.panel, w1);
    EXPECT_EQ(seen.shrunkByRatio.preview, w2 + 50);
    EXPECT_GE(seen.shrunkByRatio.preview, seen.basePreview);
    // Each resize took the panel out and put it back at its item offset.
    int removes = 0, installs = 0;
    for (const std::string& s : log) {
        removes += s == "Alpha Remove 7";
        installs += s == "Alpha Install 7";
    }
    EXPECT_EQ(installs, 1 + 4);
    EXPECT_EQ(removes, 4 + 1);  // and once more at OK
}

TEST_F(DialogSizing, CursorOverEditTextAndTheSplitBar) {
    struct Seen {
        ThemeCursor overNothing, overText;
        const Cursor* overTextCursor;
        int changesRepeated;
        const Cursor* overBar;
    } seen{};
    WithDialog(
        [](SGGlobals* g, void* refCon) {
            auto* s = static_cast<Seen*>(refCon);
            SGDialogFields* d = g->dialogFields;
            VYResetCursorState();
            SGChangeCursor(d, 0, Point{-50, -50});
            s->overNothing = VYGetCursorState().theme;
            // The panel's edit text is its second item.
            Rect text{};
            VYGetDialogItem(d->dialog, static_cast<SInt16>(d->panelItemOffset + 2), nullptr, &text, nullptr);
            const Point in{static_cast<SInt16>(text.top + 2), static_cast<SInt16>(text.left + 2)};
            SGChangeCursor(d, 0, in);
            s->overText = VYGetCursorState().theme;
            s->overTextCursor = VYGetCursorState().cursor;
            const int before = VYGetCursorState().changes;
            SGChangeCursor(d, 0, in);  // nothing changed: nothing done
            s->changesRepeated = VYGetCursorState().changes - before;
            SGChangeCursor(d, kSGSplitCursorID, Point{1, 1});
            s->overBar = VYGetCursorState().cursor;
        },
        &seen);
    EXPECT_EQ(seen.overNothing, kThemeArrowCursor);
    EXPECT_EQ(seen.changesRepeated, 0);
    EXPECT_NE(seen.overBar, nullptr);  // the grabber's 'CURS' -19097
}

TEST_F(DialogSizing, DraggingTheSplitBar) {
    // past: 0 a plain distance; -1 ten pixels past the panel's minimum (the mouse is held at the
    // limit, which leaves the panel exactly at its minimum); +1 ten past the preview's base (held one
    // pixel past it: nothing changes).
    struct Case {
        const char* what;
        int past, dh, dv;
        int panelChange;  // what the panel area gains (for past -1: down to its minimum)
    };
    const Case cases[] = {
        {"within both minimums", 0, 30, 0, 30},
        {"vertical movement does not count", 0, -20, 4, -20},
        {"past the panel's minimum", -1, 0, 0, 0},
        {"past the preview's base", 1, 0, 0, 0},
        {"outside the slop", 0, 30, 200, 0},
        {"far outside the slop", 0, -500, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        struct Seen {
            const Case* k;
            Widths before, after;
            Rect outline;
            int32_t lastMouse, minimum;
        } seen{&k, {}, {}, {}, 0, 0};
        WithDialog(
            [](SGGlobals* g, void* refCon) {
                auto* s = static_cast<Seen*>(refCon);
                SGDialogFields* d = g->dialogFields;
                const Rect port = Port(d);
                SGAdjustWindowSize(g, static_cast<SInt16>(SGWidth(port) + 200), SGHeight(port), false, 0);
                s->before = Of(d);
                s->minimum = SGWidth(d->panelMinimum);
                int dh = s->k->dh;
                if (s->k->past < 0) dh = -(s->before.panel - s->minimum) - 10;
                if (s->k->past > 0) dh = s->before.preview - SGWidth(d->previewBase) + 10;
                Rect box{};
                SGGetSplitBox(d, &box);
                Rect content{};
                GetWindowBounds(GetDialogWindow(d->dialog), kWindowContentRgn, &content);
                // The grip's corner, global.
                const SInt16 h = static_cast<SInt16>(content.left + (box.left + box.right) / 2 - 3);
                const SInt16 v = static_cast<SInt16>(content.top + (box.top + box.bottom) / 2 - 3);
                const VYPollSample samples[] = {
                    {0, {v, h}, true, 0},
                    {1, {static_cast<SInt16>(v + s->k->dv), static_cast<SInt16>(h + dh)}, true, 0},
                    {1, {static_cast<SInt16>(v + s->k->dv), static_cast<SInt16>(h + dh)}, false, 0},
                };
                VYSetPollSamples(samples, 3);
                SGDragSplit(g, Point{static_cast<SInt16>(v - content.top), static_cast<SInt16>(h - content.left)});
                VYEndPollMode();
                s->after = Of(d);
                s->outline = VYLastGrayRgnBounds();
                s->lastMouse = d->lastMouse.h;
            },
            &seen);
        if (k.past < 0)
            EXPECT_EQ(seen.after.panel, seen.minimum);
        else
            EXPECT_EQ(seen.after.panel - seen.before.panel, k.panelChange);
        EXPECT_EQ(seen.after.panel + seen.after.preview, seen.before.panel + seen.before.preview);
        EXPECT_EQ(SGWidth(seen.outline), 6);  // the square is wider than the 2-pixel line
        EXPECT_EQ(seen.lastMouse, -100);
    }
}

}  // namespace
