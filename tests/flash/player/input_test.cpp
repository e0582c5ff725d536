// Keyboard focus and tab order, the pointer over buttons and edit texts, keys, dragging and the
// edit-text binding, on the headless player with the recording display's scripted hit
// rectangles, button states and edit-text doubles.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "flash/core/engine_strings.h"
#include "flash/player/recording_display.h"
#include "flash/player/splayer.h"
#include "flash/script/script_builtins.h"
#include "flash/swf/script_player.h"
#include "tests/flash/swf/movie_fixtures.h"

namespace flash {
namespace {

// An edit text whose typed characters append to its text (8 deletes the last one, 37 moves the
// caret; other keys below 32 are not used).
struct TestEdit : FlashEditText {
    std::string text;
    std::string var;
    std::vector<std::string> log;
    int ScrollLine() override { return 0; }
    void SetScrollLine(int) override {}
    int CalcMaxVScrollIndex() override { return 0; }
    void SetVarName() override {}
    void SetBuffer(const char* t) override {
        text = t;
        log.push_back("buffer " + text);
    }
    void Modify() override {}
    const char* VariableName() override { return var.empty() ? nullptr : var.c_str(); }
    int TextLength() override { return static_cast<int>(text.size()); }
    char* GetBuffer() override { return CreateStr(text.c_str()); }
    void SetSel(int b, int e, int x) override {
        FlashEditText::SetSel(b, e, x);
        log.push_back("sel " + std::to_string(b) + " " + std::to_string(e));
    }
    void DoMouse(int, int, int code) override {
        selecting = 0;
        log.push_back("mouse " + std::to_string(code));
    }
    int HandleKeyDown(int key, int) override {
        if (key == 8) {
            if (!text.empty()) text.pop_back();
            return 1;
        }
        if (key == 37) return 1;  // the caret moves
        if (key < 32) return 0;
        text.push_back(static_cast<char>(key));
        return 1;
    }
};

// An action block: Push name, value; SetVariable; End.
std::vector<unsigned char> SetVariableBlock(const std::string& name, const std::string& value) {
    std::vector<unsigned char> push;
    for (const std::string* s : {&name, &value}) {
        push.push_back(0);
        push.insert(push.end(), s->begin(), s->end());
        push.push_back(0);
    }
    std::vector<unsigned char> out{0x96, static_cast<unsigned char>(push.size() & 0xFF),
                                   static_cast<unsigned char>(push.size() >> 8)};
    out.insert(out.end(), push.begin(), push.end());
    out.push_back(0x1D);
    out.push_back(0);
    return out;
}

// A clip-action block with one record for events (the reserved word, the events, the record, 0).
std::vector<unsigned char> ClipActions(int events, const std::vector<unsigned char>& actions) {
    std::vector<unsigned char> out{0, 0, static_cast<unsigned char>(events), static_cast<unsigned char>(events >> 8)};
    out.push_back(static_cast<unsigned char>(events));
    out.push_back(static_cast<unsigned char>(events >> 8));
    const uint32_t n = static_cast<uint32_t>(actions.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(n >> (8 * i)));
    out.insert(out.end(), actions.begin(), actions.end());
    out.push_back(0);
    out.push_back(0);
    return out;
}

class InputPlayer : public HeadlessPlayer {
public:
    InputPlayer() : display(this) {
        root = FindLayer(0)->rootObject;
        loaded = 1;
    }
    int DoActions(int flag) override {
        if (onActions) {
            auto hook = onActions;
            onActions = nullptr;
            hook();
        }
        return HeadlessPlayer::DoActions(flag);
    }
    // A button (or edit text with its double) under parent at depth with device bounds.
    SObject* Button(SObject* parent, int depth, int x, int y, int w = 100, int h = 50) {
        SObject* b = PlaceObject(parent, depth, nullptr, kVYCharButton);
        display.SetBounds(b, SRECT{x, x + w, y, y + h});
        return b;
    }
    SObject* Field(SObject* parent, int depth, TestEdit* e, int x, int y, int w = 200, int h = 40) {
        SObject* f = PlaceObject(parent, depth, nullptr, kVYCharEditText);
        f->editText = e;
        e->object = f;
        display.SetBounds(f, SRECT{x, x + w, y, y + h});
        return f;
    }
    std::string Var(const char* name) {
        char* v = GetVariable(FindLayer(0), name);
        std::string r = v ? v : "<none>";
        FreeStr(v);
        return r;
    }
    // The logged lines of the given kinds (prefixes), in order.
    std::vector<std::string> Lines(std::initializer_list<const char*> prefixes) {
        std::vector<std::string> out;
        for (const std::string& l : display.log) {
            for (const char* prefix : prefixes) {
                if (l.rfind(prefix, 0) == 0) {
                    out.push_back(l);
                    break;
                }
            }
        }
        return out;
    }
    std::vector<std::string> Lines(const char* prefix) {
        std::vector<std::string> out;
        for (const std::string& l : display.log) {
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        }
        return out;
    }
    RecordingDisplay display;
    SObject* root = nullptr;
    std::function<void()> onActions;
};

// ---- Tab order ----

TEST(FlashInputTabs, TabVisitsStopsInWeightOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> at;  // placement order
        std::vector<int> weights;             // of the tab map
        std::vector<int> visits;              // indexes into at
    };
    const Case cases[] = {
        {"two on a row, one below", {{0, 400}, {300, 0}, {0, 0}}, {0, 100, 800}, {2, 1, 0, 2}},
        {"rows weigh only weakly", {{600, 0}, {0, 90}}, {180, 200}, {1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputPlayer p;
        std::vector<SObject*> buttons;
        for (size_t i = 0; i < c.at.size(); ++i) buttons.push_back(p.Button(p.root, static_cast<int>(i) + 1, c.at[i].first, c.at[i].second));
        ButtonWeight* map = p.BuildButtonTabMap();
        ASSERT_NE(map, nullptr);
        ASSERT_EQ(p.tabMapCount, static_cast<int>(c.weights.size()));
        for (int i = 0; i < p.tabMapCount; ++i) EXPECT_EQ(map[i].weight, c.weights[static_cast<size_t>(i)]);
        delete[] map;
        for (int v : c.visits) {
            EXPECT_EQ(p.TabKeyDown(kVYKeyTab, 0), 1);
            EXPECT_EQ(p.focus.object, buttons[static_cast<size_t>(v)]);
            EXPECT_EQ(p.mouseState, -1);
        }
    }
}

TEST(FlashInputTabs, WeightsSaturate) {
    const SRECT far{0x7FFFFFF0, 0x7FFFFFFF, 0x7FFFFFF0, 0x7FFFFFFF};
    EXPECT_EQ(SPlayer::CalcButtonWeight(&far), INT32_MAX);
    const SRECT empty{kVYRectEmpty, 0, kVYRectEmpty, 0};
    EXPECT_EQ(SPlayer::CalcButtonWeight(&empty), INT32_MIN);
    const SRECT r{-300, 0, 90, 100};
    EXPECT_EQ(SPlayer::CalcButtonWeight(&r), 80);
}

TEST(FlashInputTabs, EqualWeightsKeepCollectionOrderAndInvisibleSubtreesHide) {
    InputPlayer p;
    SObject* clip = p.PlaceObject(p.root, 1, "clip", kVYCharSprite);
    SObject* inner = p.Button(clip, 1, 0, 0);
    SObject* later = p.Button(p.root, 2, 0, 0);
    SObject* hiddenClip = p.PlaceObject(p.root, 3, "h", kVYCharSprite);
    p.Button(hiddenClip, 1, 0, 0);
    hiddenClip->visible = 0;
    ButtonWeight* map = p.BuildButtonTabMap();
    ASSERT_EQ(p.tabMapCount, 2);
    EXPECT_EQ(map[0].button.object, inner);  // collected first: depth first below depth 1
    EXPECT_EQ(map[1].button.object, later);
    delete[] map;
}

TEST(FlashInputTabs, NoStopsClearsTheFocusAndShiftTabWraps) {
    InputPlayer p;
    EXPECT_EQ(p.TabKeyDown(kVYKeyTab, 0), 0);
    EXPECT_EQ(p.focus.object, nullptr);
    SObject* first = p.Button(p.root, 1, 0, 0);
    p.Button(p.root, 2, 300, 0);
    SObject* last = p.Button(p.root, 3, 0, 400);
    EXPECT_EQ(p.TabKeyDown(kVYKeyTab, kVYModShift), 1);  // no focus: the last
    EXPECT_EQ(p.focus.object, last);
    p.TabKeyDown(kVYKeyTab, 0);
    EXPECT_EQ(p.focus.object, first);
    p.TabKeyDown(kVYKeyTab, kVYModShift);
    EXPECT_EQ(p.focus.object, last);
    // The focus shows: the button is tracked over and the focus rectangle is its bounds.
    EXPECT_EQ(p.display.button, last);
    EXPECT_EQ(p.focusRect.ymin, 400);
}

TEST(FlashInputTabs, EnterOnAButtonThatRemovesItselfMovesToTheNextStop) {
    InputPlayer p;
    SObject* first = p.Button(p.root, 1, 0, 0);
    SObject* second = p.Button(p.root, 2, 300, 0);
    p.TabKeyDown(kVYKeyTab, 0);
    ASSERT_EQ(p.focus.object, first);
    p.onActions = [&] { p.RemoveObject(first); };
    EXPECT_EQ(p.TabKeyDown(kVYKeyEnter, 0), 1);
    EXPECT_EQ(p.focus.object, second);
    // Enter on a button that stays presses and releases it and keeps the focus.
    p.display.log.clear();
    EXPECT_EQ(p.TabKeyDown(kVYKeySpace, 0), 1);
    EXPECT_EQ(p.focus.object, second);
    const std::vector<std::string> presses = p.Lines("SetButton");
    ASSERT_GE(presses.size(), 2u);
    EXPECT_EQ(presses[0], "SetButton depth 2 down 1");
    EXPECT_EQ(presses[1], "SetButton depth 2 down 0");
}

TEST(FlashInputTabs, AFocusRemovedByTheReleaseOfItsButtonIsNotGivenBack) {
    InputPlayer p;
    SObject* only = p.Button(p.root, 1, 0, 0);
    p.TabKeyDown(kVYKeyTab, 0);
    ASSERT_EQ(p.focus.object, only);
    // The arrow releases the tracked button first; its actions remove it.
    p.onActions = [&] { p.RemoveObject(only); };
    EXPECT_EQ(p.TabKeyDown(kVYKeyRight, 0), 0);
    EXPECT_EQ(p.focus.object, nullptr);
    EXPECT_EQ(p.display.button, nullptr);
}

TEST(FlashInputTabs, EditTextsAsStops) {
    InputPlayer p;
    TestEdit readOnly, editable;
    readOnly.flags = kVYEditReadOnly;
    readOnly.text = "fixed";
    editable.text = "hello";
    p.Field(p.root, 1, &readOnly, 0, 0);
    SObject* field = p.Field(p.root, 2, &editable, 0, 100);
    SObject* button = p.Button(p.root, 3, 0, 400);
    p.TabKeyDown(kVYKeyTab, 0);
    EXPECT_EQ(p.focus.object, field);
    EXPECT_EQ(p.focusedEdit, field);
    EXPECT_EQ(editable.selAnchor, 0);
    EXPECT_EQ(editable.selCaret, 5);
    EXPECT_EQ(p.display.cursorState, 2);
    // The caret blinks in the focused field only.
    EXPECT_EQ(p.cursorVisible, 1);
    field->modified = 0;
    p.BlinkCursor();
    EXPECT_EQ(p.cursorVisible, 0);
    EXPECT_EQ(field->modified, 1);
    p.BlinkCursor();
    EXPECT_EQ(p.cursorVisible, 1);
    // Arrows and Enter belong to the field while it has the keyboard.
    EXPECT_EQ(p.TabKeyDown(kVYKeyDown, 0), 0);
    p.TabKeyDown(kVYKeyTab, 0);
    EXPECT_EQ(p.focus.object, button);
    EXPECT_EQ(p.focusedEdit, nullptr);
    EXPECT_EQ(p.cursorVisible, 0);
    p.BlinkCursor();
    EXPECT_EQ(p.cursorVisible, 0);
    p.TabKeyDown(kVYKeyTab, 0);
    EXPECT_EQ(p.focus.object, field);  // wraps past the read-only field
}

TEST(FlashInputTabs, ArrowsMoveToTheNearestNeighbourOrKeepTheFocus) {
    InputPlayer p;
    SObject* left = p.Button(p.root, 1, 0, 0);
    SObject* right = p.Button(p.root, 2, 300, 0);
    SObject* below = p.Button(p.root, 3, 0, 400);
    p.TabKeyDown(kVYKeyTab, 0);
    ASSERT_EQ(p.focus.object, left);
    p.TabKeyDown(kVYKeyRight, 0);
    EXPECT_EQ(p.focus.object, right);
    EXPECT_EQ(p.TabKeyDown(kVYKeyRight, 0), 1);  // nothing further right
    EXPECT_EQ(p.focus.object, right);
    p.TabKeyDown(kVYKeyDown, 0);
    EXPECT_EQ(p.focus.object, below);
    p.TabKeyDown(kVYKeyUp, 0);
    EXPECT_EQ(p.focus.object, left);
    // A key other than the navigation keys changes nothing; without a focus rectangle no key acts.
    EXPECT_EQ(p.TabKeyDown('a', 0), 1);
    EXPECT_EQ(p.focus.object, left);
    RectSetEmpty(&p.focusRect);
    EXPECT_EQ(p.TabKeyDown(kVYKeyRight, 0), 0);
    EXPECT_EQ(p.focus.object, left);
}

TEST(FlashInputTabs, ButtonChooseCases) {
    InputPlayer p;
    SObject* a = p.PlaceObject(p.root, 1, nullptr, kVYCharButton);
    SObject* b = p.PlaceObject(p.root, 2, nullptr, kVYCharButton);
    const SRECT r{0, 100, 0, 100};
    struct Case {
        const char* name;
        int dir;
        SRECT candidate, best;
        bool candidateWins;
    };
    const Case cases[] = {
        {"aligned beats not aligned", 2, {300, 400, 50, 150}, {150, 250, 500, 600}, true},
        {"not aligned loses to aligned", 2, {150, 250, 500, 600}, {300, 400, 50, 150}, false},
        {"both aligned: the closer", 1, {0, 100, 200, 300}, {0, 100, 400, 500}, true},
        {"both aligned: a farther one loses", 1, {0, 100, 400, 500}, {0, 100, 200, 300}, false},
        {"both aligned: equally close keeps the best", 0, {0, 100, -300, -200}, {0, 100, -300, -200}, false},
        {"down, neither aligned: one not wholly below beats one below", 1, {300, 400, 50, 150}, {200, 300, 900, 1000}, true},
        {"down, neither aligned: below loses to one not below", 1, {200, 300, 900, 1000}, {300, 400, 50, 150}, false},
        {"down, both below: the closer", 1, {200, 300, 150, 250}, {200, 300, 900, 1000}, true},
        {"left, neither aligned: the closer", 3, {-300, -200, 300, 400}, {-900, -800, 300, 400}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(p.ButtonChoose(nullptr, &r, c.dir, a, &c.candidate, b, &c.best), c.candidateWins ? a : b);
    }
    const SRECT any{0, 1, 0, 1};
    EXPECT_EQ(p.ButtonChoose(nullptr, &r, 0, nullptr, &any, b, &any), b);
    EXPECT_EQ(p.ButtonChoose(nullptr, &r, 0, a, &any, nullptr, &any), a);
}

TEST(FlashInputTabs, TheHostSlotAnsweringTrueLeavesTabToTheHost) {
    InputPlayer p;
    p.Button(p.root, 1, 0, 0);
    p.hostTabSlot = 1;
    p.hostTabAnswer = 1;
    EXPECT_EQ(p.HandleKeyDown(kVYKeyTab, 0), 0);
    EXPECT_EQ(p.focus.object, nullptr);
    // A declining slot leaves the key to the engine.
    p.hostTabAnswer = 0;
    EXPECT_EQ(p.HandleKeyDown(kVYKeyTab, 0), 1);
    EXPECT_NE(p.focus.object, nullptr);
}

TEST(FlashInputTabs, ManyStopsGrowTheArray) {
    InputPlayer p;
    for (int i = 0; i < 120; ++i) p.Button(p.root, i + 1, (i % 10) * 150, (i / 10) * 100);
    EXPECT_EQ(p.NumButtons(&p.displayRoot), 120);
    EXPECT_EQ(p.tabStopCapacity, 150);
    p.RemoveAllButtons();
    EXPECT_EQ(p.tabStopCount, 0);
    EXPECT_EQ(p.tabStops, nullptr);
}

TEST(FlashInputTabs, DeepNestingWalksThroughThePlayersChunks) {
    // Forty sprites, each inside the one before at depth 1 with a button beside it at depth 2:
    // every level leaves a sibling to come back to, more than one chunk holds. The walk takes the
    // deepest button first, then each level's on the way back, and gives every record back.
    InputPlayer p;
    constexpr int kLevels = 40;
    std::vector<SObject*> buttons;
    SObject* parent = p.root;
    for (int i = 0; i < kLevels; ++i) {
        SObject* sprite = p.PlaceObject(parent, 1, nullptr, kVYCharSprite);
        ASSERT_NE(sprite, nullptr);
        buttons.push_back(p.Button(parent, 2, i * 10, 0));
        parent = sprite;
    }
    buttons.push_back(p.Button(parent, 1, 0, 500));
    ASSERT_EQ(p.NumButtons(&p.displayRoot), kLevels + 1);
    std::vector<SObject*> want(buttons.rbegin(), buttons.rend());
    EXPECT_EQ(std::vector<SObject*>(p.tabStops, p.tabStops + p.tabStopCount), want);
    int inUse = 0, chunks = 0;
    for (ChunkBlock* c = p.chunkAlloc.firstChunk; c; c = c->next, ++chunks) {
        inUse += c->inUse;
        EXPECT_EQ(c->tag, 0x42424242u);
    }
    EXPECT_EQ(inUse, 0);
    EXPECT_GE(p.chunkAlloc.ItemSize(), 36);
    EXPECT_EQ(p.chunkAlloc.itemsPerChunk, 32);
    (void)chunks;
}

// ---- The pointer ----

TEST(FlashInputMouse, PressingOnAnEditTextFocusesItAndStartsTheSelection) {
    InputPlayer p;
    TestEdit e;
    e.text = "abc";
    SObject* field = p.Field(p.root, 1, &e, 0, 0);
    SPOINT at{50, 20};
    p.MouseDown(&at);
    EXPECT_EQ(p.focusedEdit, field);
    EXPECT_EQ(p.Lines({"XSetCapture", "EditTextMouse"}),
              (std::vector<std::string>{"XSetCapture", "EditTextMouse depth 1 at 50,20 down 1"}));
    EXPECT_EQ(p.display.cursorState, 2);
    // A press elsewhere takes the keyboard, unless a selection drag runs in the field.
    e.selecting = 1;
    SPOINT away{1000, 1000};
    p.MouseDown(&away);
    EXPECT_EQ(p.focusedEdit, field);
    e.selecting = 0;
    p.MouseDown(&away);
    EXPECT_EQ(p.focusedEdit, nullptr);
    EXPECT_EQ(p.display.cursorState, 0);
}

TEST(FlashInputMouse, AReleaseEndsTheFieldsSelectionDrag) {
    InputPlayer p;
    TestEdit e;
    SObject* field = p.Field(p.root, 1, &e, 0, 0);
    SPOINT at{50, 20};
    p.MouseDown(&at);
    e.selecting = 1;
    SPOINT further{120, 20};
    p.display.log.clear();
    p.MouseMove(&further, 1);
    EXPECT_EQ(p.Lines("EditTextMouse"), (std::vector<std::string>{"EditTextMouse depth 1 at 120,20 down 1"}));
    e.pressed = 1;
    p.MouseUp(&further);
    EXPECT_EQ(e.log.back(), "mouse 2");  // the field's own press flag was set
    EXPECT_EQ(e.pressed, 0);
    EXPECT_EQ(p.focusedEdit, field);
    EXPECT_EQ(p.Lines("SetButton"), std::vector<std::string>{});
}

TEST(FlashInputMouse, AClickOnAButtonRunsItsTransitionActions) {
    InputPlayer p;
    SObject* button = p.Button(p.root, 1, 0, 0);
    const std::vector<unsigned char> block = SetVariableBlock("clicked", "yes");
    p.display.releaseBlocks.push_back({button, block.data(), block.data() + block.size()});
    SPOINT at{10, 10};
    p.MouseMove(&at, 0);
    p.MouseDown(&at);
    EXPECT_EQ(p.Var("clicked"), "<none>");
    p.MouseUp(&at);
    EXPECT_EQ(p.Var("clicked"), "yes");
    EXPECT_EQ(p.Lines({"SetButton", "DoActions", "UpdateScreen", "UpdateCursor", "XSetCapture", "XReleaseCapture"}),
              (std::vector<std::string>{
                  // over
                  "SetButton depth 1 down 0", "DoActions(0)", "UpdateScreen", "UpdateCursor 0", "XReleaseCapture",
                  // pressed: the tracked button keeps the mouse
                  "SetButton depth 1 down 1", "DoActions(0)", "UpdateScreen", "UpdateCursor 0", "XSetCapture",
                  // released over it: its block runs and the capture goes
                  "SetButton depth 1 down 0", "DoActions(0) []", "UpdateScreen", "UpdateCursor 0", "XReleaseCapture",
                  "XReleaseCapture"}));
    EXPECT_EQ(p.mouseState, 0);
}

TEST(FlashInputMouse, APointOutsideTheDisplayIsAnUnknownState) {
    InputPlayer p;
    SPOINT inside{10, 10}, outside{2500, 10};
    EXPECT_EQ(p.DoButton(&inside, 1, 0), 1);
    EXPECT_EQ(p.mouseState, 1);
    EXPECT_EQ(p.DoButton(&outside, 0, 0), 0);
    EXPECT_EQ(p.mouseState, -1);
    // The supersampling factor scales the point before the test.
    p.display.superSample = 4;
    SPOINT near{600, 10};
    EXPECT_EQ(p.DoButton(&near, 0, 0), 0);
    // Nothing is loaded: presses are ignored.
    p.loaded = 0;
    p.mouseState = 7;
    p.MouseDown(&inside);
    EXPECT_EQ(p.mouseState, 7);
}

TEST(FlashInputMouse, DraggingAZoomedMoviePansWithinItsFrame) {
    InputPlayer p;
    ScriptPlayer* level0 = p.Level0();
    level0->frame = SRECT{0, 11000, 0, 8000};
    p.zoomRect = SRECT{0, 5500, 0, 4000};
    SPOINT start{400, 300};
    p.MouseDown(&start);
    EXPECT_EQ(p.panning, 1);
    EXPECT_EQ(p.Lines("XSetCapture").size(), 1u);
    // Dragging right would show what lies left of the frame: the view stays.
    SPOINT right{500, 300};
    p.MouseMove(&right, 1);
    EXPECT_EQ(p.zoomRect.xmin, 0);
    // Dragging left moves the view right, but never past the frame.
    SPOINT left{300, 250};
    p.MouseMove(&left, 1);
    EXPECT_GT(p.zoomRect.xmin, 0);
    EXPECT_GT(p.zoomRect.ymin, 0);
    SPOINT far{-100000, -100000};
    p.MouseMove(&far, 1);
    EXPECT_EQ(p.zoomRect.xmax, 11000);
    EXPECT_EQ(p.zoomRect.ymax, 8000);
    EXPECT_NEAR(p.zoomRect.xmax - p.zoomRect.xmin, 5500, 20);  // the mapping back rounds
    p.MouseUp(&far);
    EXPECT_EQ(p.panning, 0);
    // Without a zoom rectangle a press outside any button releases the capture.
    RectSetEmpty(&p.zoomRect);
    p.display.log.clear();
    p.MouseDown(&start);
    EXPECT_EQ(p.panning, 0);
    EXPECT_EQ(p.Lines({"XSetCapture", "XReleaseCapture"}), std::vector<std::string>{"XReleaseCapture"});
}

TEST(FlashInputMouse, CancelCapture) {
    InputPlayer p;
    SObject* button = p.Button(p.root, 1, 0, 0);
    SPOINT at{10, 10};
    p.MouseDown(&at);
    ASSERT_EQ(p.display.button, button);
    p.panning = 1;
    p.CancelCapture(0);
    EXPECT_EQ(p.mouseState, 0);
    EXPECT_EQ(p.panning, 0);
    EXPECT_EQ(p.display.button, button);
    p.display.log.clear();
    p.CancelCapture(1);
    EXPECT_EQ(p.mouseState, -1);
    EXPECT_EQ(p.display.button, nullptr);
    EXPECT_EQ(p.Lines({"SetButton", "DoActions", "UpdateScreen", "UpdateCursor"}),
              (std::vector<std::string>{"SetButton none down 0", "DoActions(0)", "UpdateScreen", "UpdateCursor 0"}));
}

TEST(FlashInputMouse, TwoPlayersKeepTheirOwnMouseWasDownFlags) {
    InputPlayer a, b;
    TestEdit ea, b1, b2;
    a.Field(a.root, 1, &ea, 0, 0);
    b.Field(b.root, 1, &b1, 0, 0);
    SObject* second = b.Field(b.root, 2, &b2, 0, 100);
    SPOINT onA{10, 10};
    a.DoButton(&onA, 1, 0);  // a's button is down ...
    EXPECT_EQ(a.mouseWasDown, 1);
    SPOINT onSecond{10, 110};
    b.DoButton(&onSecond, 1, 0);  // ... which does not keep b's press from focusing its field
    EXPECT_EQ(b.focusedEdit, second);
    // Within one player a press that follows a press does not move the focus.
    SPOINT onFirst{10, 10};
    b.DoButton(&onFirst, 1, 0);
    EXPECT_EQ(b.focusedEdit, second);
}

TEST(FlashInputEvents, AMouseMoveHandledByAClipRunsItsActionsAndOneUpdate) {
    InputPlayer p;
    SObject* clip = p.PlaceObject(p.root, 1, "c", kVYCharSprite);
    const std::vector<unsigned char> actions = SetVariableBlock("/:moved", "1");
    std::vector<unsigned char> block = ClipActions(kVYEventMouseMove, actions);
    clip->thread->behaviors.AddStaticActions(block.data(), block.data() + block.size());
    p.nextFrameTime = 0x7FFFFFFF;  // no frame due
    p.onActions = [&] { p.updateAfterEvent = 1; };
    SPOINT at{10, 10};
    p.MouseMove(&at, 0);
    EXPECT_EQ(p.Var("moved"), "1");
    EXPECT_EQ(p.updateAfterEvent, 0);
    const std::vector<std::string> calls = p.Lines({"DoActions", "UpdateScreen"});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rfind("DoActions(0) [", 0), 0u);
    EXPECT_EQ(calls[1], "UpdateScreen");
    // Nobody handles a press: nothing runs for it.
    p.display.log.clear();
    EXPECT_EQ(BehaviorList::DoEventGlobally(&p, kVYEventMouseDown, 1), 0);
    EXPECT_EQ(p.Lines({"DoActions", "UpdateScreen"}), std::vector<std::string>{});
}

// ---- Keys ----

// Runs a native of the given major's procedure on the player, from level 0.
struct NativeCall {
    NativeCall(SPlayer& p, uint32_t data, std::vector<std::string> strings = {}) {
        info.player = &p;
        info.thread = p.FindLayer(0);
        info.data = data;
        args.reset(new ScriptAtom[strings.size() + 1]);
        for (size_t i = 0; i < strings.size(); ++i) args[i].SetString(const_cast<char*>(strings[i].c_str()), 1);
        info.numArgs = static_cast<int32_t>(strings.size());
        info.args = args.get();
    }
    std::unique_ptr<ScriptAtom[]> args;
    NativeInfo info;
};

double KeyNumber(SPlayer& p, uint32_t data) {
    NativeCall c(p, data);
    KeyDispatchProc(c.info);
    return c.info.result.value.number;
}

TEST(FlashInputKeys, TheLastKeyAndTheKeyTable) {
    InputPlayer p;
    EXPECT_EQ(KeyNumber(p, 0), -1);  // getAscii before any key event
    EXPECT_EQ(KeyNumber(p, 1), -1);  // getCode
    p.display.mapCharDelta = 1;      // the host's character set to the movie's
    p.KeyDown(KeyEvent{65, 'a'});
    EXPECT_EQ(KeyNumber(p, 0), 'b');
    EXPECT_EQ(KeyNumber(p, 1), 65);
    p.KeyUp(KeyEvent{66, 'c'});
    EXPECT_EQ(KeyNumber(p, 0), 'd');
    EXPECT_EQ(KeyNumber(p, 1), 66);
    p.keyStates[0] = static_cast<int32_t>(0x80000000u);
    p.keyStates[20] = 1;
    struct Case {
        uint32_t data;
        std::vector<std::string> arg;
        bool answer;
    };
    const Case cases[] = {{2, {}, true}, {3, {}, false}, {2, {"20"}, false}, {3, {"20.9"}, true}, {2, {"0"}, true}};
    for (const Case& c : cases) {
        NativeCall call(p, c.data, c.arg);
        KeyDispatchProc(call.info);
        EXPECT_EQ(call.info.result.kind, kVYAtomBoolean);
        EXPECT_EQ(call.info.result.value.boolean != 0, c.answer) << c.data << " " << (c.arg.empty() ? "" : c.arg[0]);
    }
}

TEST(FlashInputKeys, KeyDownHandlersSeeTheDispatchFlagAndSetFocusStopsNavigation) {
    InputPlayer p;
    SObject* clip = p.PlaceObject(p.root, 1, "menu", kVYCharSprite);
    p.Button(p.root, 2, 0, 0);
    SObject* inMenu = p.Button(clip, 1, 300, 300);
    const std::vector<unsigned char> actions = SetVariableBlock("/:pressed", "1");
    std::vector<unsigned char> block = ClipActions(kVYEventKeyDown, actions);
    clip->thread->behaviors.AddStaticActions(block.data(), block.data() + block.size());
    p.nextFrameTime = 0x7FFFFFFF;
    int flagsSeen = -1;
    bool focusGiven = false;
    p.onActions = [&] {
        flagsSeen = p.keyFlags;
        NativeCall setFocus(p, 4, {"menu"});
        SelectionProc(setFocus.info);
        focusGiven = setFocus.info.result.value.boolean != 0;
    };
    EXPECT_EQ(p.KeyDown(KeyEvent{kVYKeyTab, 9}), 1);
    EXPECT_EQ(p.Var("pressed"), "1");
    EXPECT_EQ(flagsSeen, kVYKeyFlagDispatching);
    EXPECT_TRUE(focusGiven);
    EXPECT_EQ(p.keyFlags, kVYKeyFlagFocusMoved);
    EXPECT_EQ(p.focus.object, inMenu);
    // The Tab the handler answered is not also a navigation key.
    EXPECT_EQ(p.TabKeyDown(kVYKeyTab, 0), 1);
    EXPECT_EQ(p.focus.object, inMenu);
    EXPECT_EQ(p.keyFlags, 0);
    // Outside a dispatch setFocus leaves the flags alone.
    NativeCall again(p, 4, {"menu"});
    SelectionProc(again.info);
    EXPECT_EQ(p.keyFlags, 0);
}

using Bytes = std::vector<uint8_t>;
Bytes Le16(int v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A movie whose frame places: depth 1 a DefineButton2 (id 1) with a condition for key 13 that sets
// /:pressed (not a name the class library defines: names are matched without case), depth 2 a DefineButton (id 2), depth 3 a DefineButton2 (id 3) whose chain is given.
Bytes KeyButtonsMovie(const Bytes& thirdConditions, int thirdOffset) {
    testing::MovieBytes mb(1);
    const std::vector<unsigned char> setKey = SetVariableBlock("/:pressed", "enter");
    const Bytes cond = Cat({Le16(0), Le16(13 << 9), Bytes(setKey.begin(), setKey.end())});
    // id, flags, the action offset (from its own field: itself and the records' end byte), 0.
    mb.Tag(34, Cat({Le16(1), {0}, Le16(3), {0}, cond}));
    mb.Tag(7, Cat({Le16(2), {0}, Bytes(setKey.begin(), setKey.end())}));
    mb.Tag(34, Cat({Le16(3), {0}, Le16(thirdOffset), {0}, thirdConditions}));
    for (int depth = 1; depth <= 3; ++depth) mb.Tag(26, Cat({{0x02}, Le16(depth), Le16(depth)}));
    mb.Show();
    mb.End();
    return mb.Bytes();
}

struct KeyMovie {
    explicit KeyMovie(const Bytes& third, int thirdOffset = 3) : bytes(KeyButtonsMovie(third, thirdOffset)) {
        ScriptPlayer* level0 = p.Level0();
        level0->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
        level0->DrawFrame(0, 0);
        p.root = level0->rootObject;
    }
    Bytes bytes;
    InputPlayer p;
};

TEST(FlashInputKeys, DefineButton2KeyConditions) {
    KeyMovie m(Cat({Le16(0), Le16(20 << 9), {0}}));
    InputPlayer& p = m.p;
    ASSERT_NE(p.root, nullptr);
    ASSERT_EQ(p.NumButtons(p.root), 3);
    // Control (2) or command (8) held: no button reacts.
    EXPECT_EQ(p.HandleKeyDown(kVYKeyEnter, kVYModControl), 0);
    EXPECT_EQ(p.HandleKeyDown(kVYKeyEnter, kVYModCommand), 0);
    EXPECT_EQ(p.Var("pressed"), "<none>");
    EXPECT_EQ(p.HandleKeyDown(kVYKeyEnter, kVYModShift), 1);
    EXPECT_EQ(p.Var("pressed"), "enter");
    // No condition for the key (the DefineButton's actions are never a key's).
    EXPECT_EQ(p.HandleKeyDown(kVYKeySpace, 0), 0);
}

TEST(FlashInputKeys, ConditionChainsEndAtOffsetsThatDoNotMoveForward) {
    const std::vector<unsigned char> set = SetVariableBlock("/:third", "ran");
    const Bytes action(set.begin(), set.end());
    struct Case {
        const char* name;
        Bytes conditions;
        int key;
        const char* third;
        int firstOffset;
    };
    const Case cases[] = {
        {"the second record reached", Cat({Le16(5), Le16(30 << 9), {0}, Le16(0), Le16(31 << 9), action}), 31, "ran", 3},
        {"an offset into its own header", Cat({Le16(2), Le16(30 << 9), {0}, Le16(0), Le16(31 << 9), action}), 31,
         "<none>", 3},
        {"an offset past the data", Cat({Le16(0xFFF0), Le16(30 << 9), action}), 31, "<none>", 3},
        {"a first record past the data", Cat({Le16(0), Le16(31 << 9), action}), 31, "<none>", 0xFFF0},
        {"no actions (offset 0)", Cat({Le16(0), Le16(31 << 9), action}), 31, "<none>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyMovie m(c.conditions, c.firstOffset);
        m.p.HandleKeyDown(c.key, 0);
        EXPECT_EQ(m.p.Var("third"), c.third);
    }
}

// ---- Edit-text binding ----

int gChangedCalls = 0;
void ChangedProc(NativeInfo&) { ++gChangedCalls; }

// A movie of two frames, the second labelled name_changed with actions setting /:notified.
Bytes NotifyMovie() {
    testing::MovieBytes mb(2);
    mb.Show();
    std::string label = "name_changed";
    mb.Tag(43, Bytes(label.begin(), label.end() + 1));
    std::vector<unsigned char> a = SetVariableBlock("/:notified", "frame");
    mb.Tag(12, Bytes(a.begin(), a.end()));
    mb.Show();
    mb.End();
    return mb.Bytes();
}

struct BoundField {
    explicit BoundField(bool withLabel) {
        if (withLabel) {
            bytes = NotifyMovie();
            p.Level0()->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
            p.Level0()->DrawFrame(0, 0);
            p.root = p.Level0()->rootObject;
        }
        edited.var = "name";
        other.var = "name";
        field = p.Field(p.root, 1, &edited, 0, 0);
        p.Field(p.root, 2, &other, 0, 100);
        char* canonical = p.CanonicalizeVariableName(p.FindLayer(0), "name");
        p.editTexts.Add(canonical, &edited);
        p.editTexts.Add(canonical, &other);
        FreeStr(canonical);
        p.focusedEdit = field;
    }
    Bytes bytes;
    InputPlayer p;
    TestEdit edited, other;
    SObject* field = nullptr;
};

TEST(FlashInputBinding, TypingSetsTheVariableAndNotifies) {
    {
        BoundField b(true);
        EXPECT_EQ(b.p.HandleKeyDown('a', 0), 1);
        EXPECT_EQ(b.p.Var("name"), "a");
        EXPECT_EQ(b.p.Var("notified"), "frame");
    }
    {
        BoundField b(false);
        gChangedCalls = 0;
        RegisterNative(&b.p, b.p.FindLayer(0)->object, "name_changed", ChangedProc, 0);
        const int depth = b.p.stack.count;
        EXPECT_EQ(b.p.HandleKeyDown('a', 0), 1);
        EXPECT_EQ(b.p.Var("name"), "a");
        EXPECT_EQ(gChangedCalls, 1);
        EXPECT_EQ(b.p.stack.count, depth);  // the call's result dropped
        // A key that leaves the text as the variable has it sets and notifies nothing.
        EXPECT_EQ(b.p.HandleKeyDown(37, 0), 1);
        EXPECT_EQ(gChangedCalls, 1);
        // A key the field does not use goes nowhere.
        EXPECT_EQ(b.p.HandleKeyDown(3, 0), 0);
    }
}

TEST(FlashInputBinding, ScriptsRefreshEveryBoundFieldTypingNotTheEditedOne) {
    BoundField b(false);
    b.p.HandleKeyDown('a', 0);
    b.p.UpdateEditText();
    EXPECT_EQ(b.other.text, "a");
    EXPECT_EQ(std::count(b.edited.log.begin(), b.edited.log.end(), "buffer a"), 0);
    b.p.SetVariable(b.p.FindLayer(0), "name", "zz", 1);
    b.p.UpdateEditText();
    EXPECT_EQ(b.other.text, "zz");
    EXPECT_EQ(b.edited.text, "zz");
}

TEST(FlashInputBinding, TheEditTextTableKeepsAChainPerName) {
    EditTextTable t;
    TestEdit a, b, c, d;
    EXPECT_EQ(t.Add("_level0:x", &a), 1);
    EXPECT_EQ(t.Add("_LEVEL0:X", &b), 1);  // the same name, case ignored
    EXPECT_EQ(t.Add("_level0:x", &c), 1);
    EXPECT_EQ(t.Add("_level0:y", &d), 1);
    const auto chain = [&](const char* name) {
        std::string s;
        for (int i = 0; FlashEditText* e = t.Lookup(name, i); ++i) s += e == &a ? 'a' : e == &b ? 'b' : e == &c ? 'c' : 'd';
        return s;
    };
    EXPECT_EQ(chain("_level0:X"), "abc");
    EXPECT_EQ(chain("_level0:y"), "d");
    t.Remove("_level0:x", &a);  // the head
    EXPECT_EQ(chain("_level0:x"), "bc");
    t.Remove("_level0:x", &d);  // not bound to that name
    EXPECT_EQ(chain("_level0:y"), "d");
    t.Remove("_level0:x", &c);
    t.Remove("_level0:x", &b);
    EXPECT_EQ(t.Lookup("_level0:x"), nullptr);
    EXPECT_EQ(t.Add("_level0:x", &a), 1);  // the name comes back
    EXPECT_EQ(chain("_level0:x"), "a");
    EXPECT_EQ(t.Lookup(nullptr), nullptr);
    EXPECT_EQ(t.Add(nullptr, &a), 0);
}

// ---- Selection ----

std::string SelectionText(SPlayer& p, uint32_t data, std::vector<std::string> args = {}) {
    NativeCall c(p, data, std::move(args));
    SelectionProc(c.info);
    if (c.info.result.kind == kVYAtomNull) return "null";
    char* s = p.ToString(c.info.result);
    std::string r = s ? s : "<null>";
    FreeStr(s);
    return r;
}

TEST(FlashInputSelection, IndexesFocusAndSelection) {
    InputPlayer p;
    EXPECT_EQ(SelectionText(p, 2), "-1");
    EXPECT_EQ(SelectionText(p, 3), "null");
    SObject* form = p.PlaceObject(p.root, 1, "form", kVYCharSprite);
    TestEdit e;
    e.var = "name";
    e.text = "hello";
    SObject* field = p.Field(form, 1, &e, 0, 0);
    char* canonical = p.CanonicalizeVariableName(form->thread, "name");
    p.editTexts.Add(canonical, &e);
    FreeStr(canonical);
    SObject* menu = p.PlaceObject(p.root, 2, "menu", kVYCharSprite);
    SObject* button = p.Button(menu, 1, 0, 300);

    EXPECT_EQ(SelectionText(p, 4, {"form.name"}), "true");  // a variable path a field is bound to
    EXPECT_EQ(p.focusedEdit, field);
    EXPECT_EQ(SelectionText(p, 3), "_level0.form.name");
    EXPECT_EQ(SelectionText(p, 0) + " " + SelectionText(p, 1) + " " + SelectionText(p, 2), "0 5 5");
    SelectionText(p, 5, {"4", "1"});
    EXPECT_EQ(SelectionText(p, 0) + " " + SelectionText(p, 1) + " " + SelectionText(p, 2), "1 4 1");
    SelectionText(p, 5, {"0", "2", "3"});  // three arguments: nothing
    EXPECT_EQ(SelectionText(p, 2), "1");

    EXPECT_EQ(SelectionText(p, 4, {"menu"}), "true");
    EXPECT_EQ(p.focus.object, button);
    EXPECT_EQ(p.focusedEdit, nullptr);
    EXPECT_EQ(SelectionText(p, 3), "_level0.menu");
    EXPECT_EQ(SelectionText(p, 2), "-1");
    // Nothing bound to the path: false, the focus kept; no argument: false.
    EXPECT_EQ(SelectionText(p, 4, {"form.other"}), "false");
    EXPECT_EQ(SelectionText(p, 4), "false");
    EXPECT_EQ(p.focus.object, button);
}

// ---- Dragging ----

struct DragStage {
    DragStage() {
        // Level 0's frame fills the client: device points are twips.
        p.Level0()->frame = SRECT{0, 550, 0, 400};
        p.client = SRECT{0, 550, 0, 400};
        clip = p.PlaceObject(p.root, 1, "drag", kVYCharSprite);
        clip->matrix.tx = 100;
        clip->matrix.ty = 100;
        target = p.PlaceObject(p.root, 2, "target", kVYCharSprite);
        SObject* inTarget = p.PlaceObject(target, 1, nullptr, 0);
        p.display.SetBounds(inTarget, SRECT{300, 500, 0, 400});
        SObject* shape = p.PlaceObject(p.root, 3, nullptr, 0);
        p.display.SetBounds(shape, SRECT{0, 299, 0, 400});
        // The dragged clip covers everything and is hidden while the drop target is found.
        p.display.SetBounds(clip, SRECT{0, 550, 0, 400});
    }
    void Move(int x, int y) {
        SPOINT at{x, y};
        p.MouseMove(&at, 1);
    }
    InputPlayer p;
    SObject* clip = nullptr;
    SObject* target = nullptr;
};

TEST(FlashInputDrag, OffsetConstraintLockCentreAndDropTarget) {
    DragStage s;
    s.Move(50, 50);
    s.p.StartDrag(s.clip->thread, 0, nullptr);
    EXPECT_EQ(s.clip->scripted, 1);
    s.Move(80, 70);
    EXPECT_EQ(s.clip->matrix.tx, 130);  // the offset kept
    EXPECT_EQ(s.clip->matrix.ty, 120);
    EXPECT_EQ(s.clip->dropTarget, nullptr);  // over a shape of the unnamed level root
    // A constraint stops the clip at its edge; the anchor follows the clamped position.
    s.clip->dragBounds = SRECT{0, 200, 0, 200};
    s.Move(400, 70);
    EXPECT_EQ(s.clip->matrix.tx, 200);
    EXPECT_EQ(s.p.dragAnchor.x, 150);
    ASSERT_NE(s.clip->dropTarget, nullptr);
    EXPECT_STREQ(s.clip->dropTarget, "/target");
    s.Move(100, 70);  // back: 50 left of the clamped anchor
    EXPECT_EQ(s.clip->matrix.tx, 150);
    // Lock centre: the clip's origin under the pointer.
    s.p.StartDrag(s.clip->thread, 1, nullptr);
    s.Move(250, 260);
    EXPECT_EQ(s.clip->matrix.tx, 250);
    EXPECT_EQ(s.clip->matrix.ty, 260);
    EXPECT_EQ(s.clip->visible, 1);
    s.p.EndDrag();
    EXPECT_EQ(s.p.dragObject, nullptr);
    EXPECT_EQ(s.clip->dropTarget, nullptr);
    s.Move(10, 10);
    EXPECT_EQ(s.clip->matrix.tx, 250);
}

TEST(FlashInputDrag, StartDragActionsConsumeTheirOperands) {
    DragStage s;
    s.Move(50, 50);
    const auto run = [&](const Bytes& code) {
        Bytes block = Cat({code, {0}});
        s.p.actionList.PushAction(block.data(), block.data() + block.size(), s.p.FindLayer(0));
        s.p.DoActions(0);
    };
    const auto push = [](std::initializer_list<std::string> strings) {
        Bytes body;
        for (const std::string& v : strings) body = Cat({body, {0}, Bytes(v.begin(), v.end() + 1)});
        return Cat({{0x96}, Le16(static_cast<int>(body.size())), body});
    };
    // Constrained with a missing target: the four numbers go too.
    run(Cat({push({"1", "2", "3", "4", "1", "0", "nothere"}), {0x27}}));
    EXPECT_EQ(s.p.stack.count, 0);
    EXPECT_EQ(s.p.dragObject, nullptr);
    run(Cat({push({"1", "2", "30", "40", "1", "1", "/drag"}), {0x27}}));
    EXPECT_EQ(s.p.stack.count, 0);
    EXPECT_EQ(s.p.dragObject, s.clip);
    EXPECT_EQ(s.clip->dragLockCenter, 1);
    EXPECT_EQ(s.clip->dragBounds.xmin, 20);
    EXPECT_EQ(s.clip->dragBounds.ymin, 40);
    EXPECT_EQ(s.clip->dragBounds.xmax, 600);
    EXPECT_EQ(s.clip->dragBounds.ymax, 800);
    run({0x28});
    EXPECT_EQ(s.p.dragObject, nullptr);
    // Removing the dragged clip ends the drag.
    s.p.StartDrag(s.clip->thread, 0, nullptr);
    s.p.RemoveObject(s.clip);
    EXPECT_EQ(s.p.dragObject, nullptr);
    s.Move(20, 20);
}

}  // namespace
}  // namespace flash
