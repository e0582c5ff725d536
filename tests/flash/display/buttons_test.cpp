// Buttons on the display list: the records each state shows, the state machine of SetButton with
// the blocks each transition queues (against yaswfp's decode of the condition actions in
// display.txt) and the sounds it starts, the tracked button handed over when it is placed again,
// and hostile button characters read only within their tags.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "flash/sound/sound_mix.h"
#include "tests/flash/display/display_fixtures.h"

namespace flash {
namespace {

using testing::ReadDisplayFile;
using testing::Stage;

// yaswfp's condition-action records of display.swf.
struct CondRecord {
    int conditions;
    int size;
    std::vector<std::string> actions;
};
struct ButtonTruth {
    int offset = 0;
    std::vector<CondRecord> records;
};

std::map<int, ButtonTruth> ReadConditionTruth() {
    std::ifstream in(VISTREL_TEST_DATA "/flash/display/display.txt");
    std::map<int, ButtonTruth> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string word, key;
        int id;
        s >> word >> id >> key;
        if (key == "offset") {
            s >> out[id].offset;
            continue;
        }
        CondRecord r;
        std::string sizeWord, actionsWord, names;
        s >> r.conditions >> sizeWord >> r.size >> actionsWord >> names;
        std::stringstream n(names);
        for (std::string a; std::getline(n, a, ',');) r.actions.push_back(a);
        out[id].records.push_back(r);
    }
    return out;
}

// The names of a block's actions up to its End action, as yaswfp names them.
std::vector<std::string> ActionNames(const unsigned char* p, const unsigned char* end) {
    static const std::map<int, std::string> names = {{0x96, "ActionPush"},     {0x1C, "ActionGetVariable"},
                                                     {0x47, "ActionAdd2"},     {0x1D, "ActionSetVariable"},
                                                     {0x07, "ActionStop"},     {0x06, "ActionPlay"}};
    std::vector<std::string> out;
    while (p < end && *p) {
        const int code = *p;
        auto it = names.find(code);
        out.push_back(it == names.end() ? "?" : it->second);
        if (code >= 0x80) {
            if (end - p < 3) break;
            p += 3 + (p[1] | p[2] << 8);
        } else {
            ++p;
        }
    }
    return out;
}

class FlashButtons : public ::testing::Test {
protected:
    void SetUp() override {
        seen = 0;
        soundsSeen = 0;
        stage = std::make_unique<Stage>(ReadDisplayFile("display.swf"));
        mix = std::make_unique<CSoundMix>();
        mix->player = &stage->player;
        // No device: the channels stay on the mixer's list, none played.
        mix->deviceOpen = 1;
        stage->player.soundMix = mix.get();
        ASSERT_EQ(stage->movie->DrawFrame(0, 0), 0);
        b2 = stage->At(5);
        b1 = stage->At(6);
        menu = stage->At(7);
        ASSERT_TRUE(b2 && b1 && menu);
        truth = ReadConditionTruth();
        ASSERT_EQ(truth.size(), 2u);
        seen = stage->player.actionList.count;  // the clip's load handler
    }
    void TearDown() override {
        mix->RemoveAll();
        stage->player.soundMix = nullptr;
        stage.reset();
        mix.reset();
    }
    // The blocks queued since the last call, each as "button:record" of the truth ("b1:block"
    // for the first format's block), checked against yaswfp's extent and action names.
    std::vector<std::string> Queued() {
        std::vector<std::string> out;
        ActionList& list = stage->player.actionList;
        for (; seen < list.count; ++seen) {
            const ActionEntry& e = list.entries[seen];
            if (!e.code) continue;
            std::string what = "?";
            for (SObject* b : {b2, menu}) {
                const ButtonTruth& t = truth[b->characterId];
                int at = t.offset;
                for (size_t k = 0; k < t.records.size(); ++k) {
                    const CondRecord& r = t.records[k];
                    if (e.code == b->character->data + at + 4) {
                        what = std::to_string(b->characterId) + ":" + std::to_string(k);
                        EXPECT_EQ(e.end, r.size ? b->character->data + at + r.size : b->character->dataEnd) << what;
                        EXPECT_EQ(ActionNames(e.code, e.end), r.actions) << what;
                    }
                    at += r.size;
                }
            }
            if (what == "?" && e.code > b1->character->data && e.code < b1->character->dataEnd) {
                what = "21:block";
                EXPECT_EQ(e.end, b1->character->dataEnd);
                EXPECT_EQ(ActionNames(e.code, e.end), (std::vector<std::string>{"ActionPlay", "ActionStop"}));
            }
            EXPECT_EQ(e.thread, stage->movie);
            out.push_back(what);
        }
        return out;
    }
    // The sounds started since the last call: "id loops inPoint".
    std::vector<std::string> Sounds() {
        std::vector<std::string> out;
        int n = 0;
        for (CSoundChannel* c = mix->channels; c; c = c->next, ++n) {
            if (n < soundsSeen) continue;
            EXPECT_EQ(c->tag, reinterpret_cast<uintptr_t>(&stage->display));
            out.push_back(std::to_string(c->character ? c->character->tag : 0) + " " + std::to_string(c->loops) + " " +
                          std::to_string(c->inPoint));
        }
        soundsSeen = n;
        return out;
    }
    // The shown children of a button: depth:character.
    static std::vector<std::string> Shown(const SObject* b) {
        std::vector<std::string> out;
        for (const SObject* c = b->firstChild; c; c = c->next) {
            out.push_back(std::to_string(c->depth) + ":" + std::to_string(c->characterId));
        }
        return out;
    }

    std::unique_ptr<Stage> stage;
    std::unique_ptr<CSoundMix> mix;
    std::map<int, ButtonTruth> truth;
    SObject* b2 = nullptr;
    SObject* b1 = nullptr;
    SObject* menu = nullptr;
    int seen = 0;
    int soundsSeen = 0;
};

using Strings = std::vector<std::string>;

TEST_F(FlashButtons, EachStateShowsItsRecords) {
    EXPECT_EQ(b2->shownState, 1);
    EXPECT_EQ(Shown(b2), (Strings{"6:1"}));
    // The first format takes its colour transforms from the DefineButtonCxform data.
    ASSERT_NE(b1->firstChild, nullptr);
    EXPECT_EQ(b1->firstChild->cxform.redMul, 128);
    EXPECT_EQ(b1->firstChild->cxform.redAdd, 10);
    DisplayList& d = stage->display;
    d.UpdateButton(b2, 2);
    EXPECT_EQ(Shown(b2), (Strings{"7:2", "9:1"}));
    SObject* over = SPlayer::ChildAt(b2, 7);
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(over->matrix.tx, 20);
    EXPECT_EQ(over->cxform.redMul, 128);
    EXPECT_EQ(over->name, nullptr);
    SObject* both = SPlayer::ChildAt(b2, 9);
    d.UpdateButton(b2, 3);
    EXPECT_EQ(Shown(b2), (Strings{"8:3", "9:1"}));
    EXPECT_EQ(SPlayer::ChildAt(b2, 9), both);  // shown in both states: left in place
    d.UpdateButton(b2, 4);
    EXPECT_EQ(Shown(b2), (Strings{"7:2", "9:1"}));
    d.UpdateButton(b2, 1);
    EXPECT_EQ(Shown(b2), (Strings{"6:1"}));
    EXPECT_EQ(b2->shownState, 1);
}

struct ButtonStep {
    int hit;  // 0 none, 1 b2, 2 b1, 3 menu
    int down;
    int changed;
    int state;
    Strings blocks;
    Strings sounds;
};

TEST_F(FlashButtons, SetButtonTable) {
    struct Case {
        const char* what;
        std::vector<ButtonStep> steps;
    } cases[] = {
        {"pressed outside, then over a normal button: not pressed",
         {{0, 1, 0, 1, {}, {}}, {1, 1, 0, 1, {}, {}}}},
        {"pressed over a track-as-menu button: down with transition 7",
         {{0, 1, 0, 1, {}, {}}, {3, 1, 1, 3, {"22:0"}, {}}}},
        {"a click queues the release's blocks in order",
         {{1, 0, 1, 2, {"20:1"}, {}}, {1, 1, 1, 3, {}, {}}, {1, 1, 0, 3, {}, {}}, {1, 0, 1, 2, {"20:0", "20:2"}, {}}}},
        {"dragged off (4), released outside (6)",
         {{1, 0, 1, 2, {"20:1"}, {}}, {1, 1, 1, 3, {}, {}}, {0, 1, 1, 4, {}, {}}, {0, 1, 0, 4, {}, {}},
          {0, 0, 1, 1, {"20:2"}, {}}}},
        {"dragged off and back (5)",
         {{1, 0, 1, 2, {"20:1"}, {}}, {1, 1, 1, 3, {}, {}}, {0, 1, 1, 4, {}, {}}, {1, 1, 1, 3, {}, {}}}},
        {"from one button to another: 1 then 0 in one call",
         {{1, 0, 1, 2, {"20:1"}, {}}, {2, 0, 1, 2, {"20:1"}, {"31 0 10"}}, {2, 0, 0, 2, {}, {}}}},
        {"a first-format click: its block and the slots' sounds",
         {{2, 0, 1, 2, {}, {"31 0 10"}}, {2, 1, 1, 3, {}, {"30 0 0"}}, {2, 0, 1, 2, {"21:block"}, {"31 3 0"}},
          {0, 0, 1, 1, {}, {"30 1 0"}}}},
        {"a track-as-menu button left while down: idle (8)",
         {{3, 1, 1, 3, {"22:0"}, {}}, {0, 1, 1, 1, {}, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        SObject* objects[4] = {nullptr, b2, b1, menu};
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const ButtonStep& s = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            EXPECT_EQ(stage->display.SetButton(objects[s.hit], s.down), s.changed);
            EXPECT_EQ(stage->display.buttonState, s.state);
            EXPECT_EQ(Queued(), s.blocks);
            EXPECT_EQ(Sounds(), s.sounds);
            if (s.state != 1) {
                ASSERT_NE(stage->display.button, nullptr);
                EXPECT_EQ(stage->display.button->shownState, s.state);
            } else {
                EXPECT_EQ(stage->display.button, nullptr);
            }
        }
    }
}

// A transition given directly: its state, records, blocks and the tracking.
TEST_F(FlashButtons, StateTransitionByCode) {
    DisplayList& d = stage->display;
    d.DoButtonStateTransition(b2, kVYTransDownToOver);
    EXPECT_EQ(d.buttonState, kVYButtonOver);
    EXPECT_EQ(d.button, b2);
    EXPECT_EQ(d.buttonDepth, 5);
    EXPECT_EQ(Shown(b2), (Strings{"7:2", "9:1"}));
    EXPECT_EQ(Queued(), (Strings{"20:0", "20:2"}));
    d.DoButtonStateTransition(b2, kVYTransOutDownToIdle);
    EXPECT_EQ(d.buttonState, kVYButtonIdle);
    EXPECT_EQ(d.button, nullptr);
    EXPECT_EQ(Shown(b2), (Strings{"6:1"}));
    EXPECT_EQ(Queued(), (Strings{"20:2"}));
}

TEST_F(FlashButtons, ATrackedButtonPlacedAgainKeepsItsState) {
    DisplayList& d = stage->display;
    ASSERT_EQ(d.SetButton(b2, 0), 1);
    const MATRIX placed = b2->matrix;
    // Removed: no longer tracked, its identity remembered.
    d.RemoveObject(stage->Root(), 5);
    EXPECT_EQ(d.button, nullptr);
    FlashPlaceInfo info;
    info.depth = 5;
    info.flags = kVYPlaceCharacter | kVYPlaceMatrix;
    info.matrix = placed;
    info.character = 20;
    info.characterEntry = stage->movie->FindCharacter(20);
    info.characterType = kVYCharButton;
    SObject* again = d.PlaceObject(stage->Root(), info);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(d.button, again);
    EXPECT_EQ(again->shownState, 2);
    EXPECT_EQ(Shown(again), (Strings{"7:2", "9:1"}));
    // Another depth is another button: idle.
    info.depth = 15;
    SObject* other = d.PlaceObject(stage->Root(), info);
    EXPECT_EQ(other->shownState, 1);
    // A backward seek hands the tracking over to the object that survives the hold.
    ASSERT_EQ(stage->movie->DrawFrame(3, 0), 0);
    stage->movie->Seek(0);
    EXPECT_EQ(stage->At(5), again);
    EXPECT_EQ(d.button, again);
    EXPECT_EQ(again->shownState, 2);
}

// The tracked button is remembered by its parent and character entry, both by address. When
// either is freed (its character by FreeCharacter, its parent removed), a button placed later
// from an entry or under an object made in the same slot must not take the tracked state.
TEST(FlashButtonIdentity, AFreedEntryOrParentPassesNoStateOn) {
    const std::vector<uint8_t> shape{1, 0, 0x78, 0x00, 0x03, 0x20, 0x00, 0x00, 0x0C, 0x80, 0, 0, 0};
    // Button 5: shape 1 in the up state (layer 1) and in the over state (layer 2).
    const std::vector<uint8_t> button{5, 0, 0x01, 1, 0, 1, 0, 0x00, 0x02, 1, 0, 2, 0, 0x00, 0, 0};
    struct Case {
        const char* what;
        bool inSprite;  // the button inside sprite 3, which frame 1 removes and places again
    } cases[] = {{"the character freed and defined again", false}, {"the parent removed and placed again", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::MovieBytes mb;
        mb.Tag(2, shape);
        mb.Tag(7, button);
        if (c.inSprite) {
            mb.Tag(39, {3, 0, 1, 0, 0x85, 0x06, 0x02, 1, 0, 5, 0, 0x40, 0x00, 0x00, 0x00});
            mb.Tag(26, {0x02, 1, 0, 3, 0});
        } else {
            mb.Tag(26, {0x02, 1, 0, 5, 0});
        }
        mb.Show();
        mb.Tag(28, {1, 0});  // RemoveObject2 at depth 1
        if (c.inSprite) {
            mb.Tag(26, {0x02, 1, 0, 3, 0});
        } else {
            mb.Tag(3, {5, 0});  // FreeCharacter 5
            mb.Tag(7, button);
            mb.Tag(26, {0x02, 1, 0, 5, 0});
        }
        mb.Show();
        mb.End();
        Stage s(mb.Bytes());
        DisplayList& d = s.display;
        const auto tracked = [&]() -> SObject* {
            SObject* o = s.At(1);
            return c.inSprite && o ? SPlayer::ChildAt(o, 1) : o;
        };
        ASSERT_EQ(s.movie->DrawFrame(0, 0), 0);
        SObject* b = tracked();
        ASSERT_TRUE(b && b->charType == kVYCharButton);
        ASSERT_EQ(d.SetButton(b, 0), 1);
        ASSERT_EQ(b->shownState, kVYButtonOver);
        ASSERT_EQ(s.movie->DrawFrame(1, 0), 0);
        SObject* again = tracked();
        ASSERT_TRUE(again && again->charType == kVYCharButton);
        // The pools usually hand the freed slot out again (not under the address sanitizer, which
        // keeps freed blocks aside): the identity must be gone whichever address comes back.
        EXPECT_EQ(d.buttonCharacter, nullptr);
        EXPECT_EQ(d.buttonParent, nullptr);
        EXPECT_EQ(d.button, nullptr);
        EXPECT_EQ(again->shownState, kVYButtonIdle);
    }
}

// Hostile button characters: every read stays inside the character's tag (the data is a heap
// block of exactly the tag's size, so a read past it is caught by the address sanitizer).
TEST_F(FlashButtons, HostileCharactersAreReadWithinTheirTags) {
    struct Case {
        const char* what;
        int tagCode;
        std::vector<uint8_t> data;
        int blocks;
    } cases[] = {
        {"second format: the action offset past the end", 34, {0x40, 0x00, 0x00}, 0},
        {"second format: a record whose next offset passes the end", 34,
         {0x02, 0x00, 0x50, 0x00, 0x08, 0x00, 0x06, 0x00}, 0},
        {"second format: a next offset that does not move on", 34,
         {0x02, 0x00, 0x01, 0x00, 0x08, 0x00, 0x06, 0x00}, 0},
        {"second format: a last record up to the end", 34, {0x02, 0x00, 0x00, 0x00, 0x08, 0x00, 0x06}, 1},
        {"second format: records without their terminator", 34, {0x02, 0x00, 0x0F, 0x01, 0x00, 0x01}, 0},
        {"first format: records without their terminator", 7, {0x0F, 0x01, 0x00, 0x01, 0x00, 0x00}, 0},
        {"first format: a record cut in its matrix", 7, {0x0F, 0x01, 0x00, 0x01, 0x00, 0xFF}, 0},
        {"first format: terminator, then a block", 7, {0x00, 0x06, 0x00}, 1},
        {"empty", 34, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[c.data.size() + 1]);
        std::copy(c.data.begin(), c.data.end(), bytes.get());
        SCharacter ch;
        ch.player = stage->movie;
        ch.tag = 99;
        ch.type = kVYCharKindButton;
        ch.tagCode = static_cast<uint8_t>(c.tagCode);
        ch.data = bytes.get();
        ch.dataEnd = bytes.get() + c.data.size();
        // Sound and colour-transform data cut short.
        uint8_t sound[3] = {30, 0, 0x3F};
        ch.buttonSound = sound;
        ch.buttonSoundEnd = sound + 3;
        uint8_t cx[1] = {0xFF};
        ch.buttonCxform = cx;
        ch.buttonCxformEnd = cx + 1;
        FlashPlaceInfo info;
        info.depth = 40;
        info.character = 99;
        info.characterEntry = &ch;
        info.characterType = kVYCharButton;
        SObject* b = stage->display.PlaceObject(stage->Root(), info);
        ASSERT_NE(b, nullptr);
        for (int state : {2, 3, 4, 1}) stage->display.UpdateButton(b, state);
        const int before = stage->player.actionList.count;
        for (int t = 0; t <= 8; ++t) stage->display.DoButtonAction(b, t);
        int queued = 0;
        for (int i = before; i < stage->player.actionList.count; ++i) {
            const ActionEntry& e = stage->player.actionList.entries[i];
            EXPECT_GE(e.code, ch.data);
            EXPECT_LE(e.end, ch.dataEnd);
            ++queued;
        }
        EXPECT_EQ(queued, c.blocks);
        stage->display.RemoveObject(stage->Root(), 40);
        mix->RemoveAll();
        soundsSeen = 0;
    }
}

}  // namespace
}  // namespace flash
