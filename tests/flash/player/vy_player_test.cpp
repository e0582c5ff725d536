// The host player: its slots, the key map it reads, focus and tab order, the caret's pace and the
// wired actions it appends or performs, read back with the host's atom reader.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_clock.h"
#include "flash/player/recording_display.h"
#include "flash/player/vy_player.h"
#include "flash/swf/script_player.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "host/net/net_policy.h"
#include "flash/player/flash_handler_routines.h"
#include "flash/player/flash_media_globals.h"
#include "flash/core/engine_strings.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "bundle/bundle.h"

namespace flash {
namespace {

// The tests' source of time. Stage hands Read and the clock's address to EngineTickScope, so time
// stands still until a test adds to ticks, and caret timing can be checked to the tick.
struct Clock {
    uint32_t ticks = 1000;
    static uint32_t Read(void* data) { return static_cast<Clock*>(data)->ticks; }
};

// An edit text of fixed length 5 with no scrolling. The length matters: FocusReceivedAndLost
// expects the caret at 5 once the text has the focus.
struct Edit : FlashEditText {
    int ScrollLine() override { return 0; }
    void SetScrollLine(int) override {}
    int CalcMaxVScrollIndex() override { return 0; }
    void SetVarName() override {}
    void SetBuffer(const char*) override {}
    void Modify() override { ++modifies; }
    int TextLength() override { return 5; }
    int modifies = 0;
};

// One wired action as read back: its kind and its parameters in order (4-byte ones as numbers,
// others as text), and the track ID of its target (-1: none).
struct Action {
    // Read as a big-endian 32-bit number; -1 when the atom that names the kind does not hold
    // exactly four bytes.
    int32_t kind = 0;
    // Each text starts with the parameter atom's ID, as in "id1:600" or "id2:'quit\0'", so a wrong
    // ID fails a comparison even when the value is right.
    std::vector<std::string> params;
    // Also -2, when a target atom is there but its track ID is not four bytes long.
    int32_t trackID = -1;
    bool operator==(const Action&) const = default;
};
// GoogleTest finds this by argument-dependent lookup when an expectation fails, so it has to stay
// in the same namespace as Action.
void PrintTo(const Action& a, std::ostream* os) {
    *os << a.kind;
    for (const std::string& p : a.params) {
        *os << " ";
        // A zero byte is written as \0. Text parameters carry their terminator, and without this a
        // missing one would not show in the failure message.
        for (char c : p) *os << (c ? std::string(1, c) : std::string("\\0"));
    }
    *os << " trid " << a.trackID;
}

std::string DataOf(VYAtomContainer c, VYAtom a) {
    int32_t size = 0;
    Ptr data = nullptr;
    if (VYGetAtomDataPtr(c, a, &size, &data) != kErrNone) return "<none>";
    // Built from the stored size, not up to the first zero byte, so a terminator inside the data
    // stays visible to the comparisons.
    return std::string(data, static_cast<size_t>(size));
}

// Turns a container into plain values: for each action atom its kind, then its parameters, then
// its optional target. The result holds copies, so it can be compared after the container has
// changed or gone.
std::vector<Action> ReadActions(VYAtomContainer c) {
    std::vector<Action> out;
    const int16_t n = VYCountChildrenOfType(c, kParentAtomIsContainer, kVYActionAtom);
    // Atom indexes run from 1 to the count inclusive; the parameter loop below counts the same
    // way.
    for (int16_t i = 1; i <= n; ++i) {
        VYAtom action = VYFindChildByIndex(c, kParentAtomIsContainer, kVYActionAtom, i, nullptr);
        Action a;
        VYAtomID id = 0;
        VYAtom which = VYFindChildByIndex(c, action, kVYWhichActionAtom, 1, &id);
        EXPECT_EQ(id, 1);
        const std::string w = DataOf(c, which);
        // An unreadable kind becomes -1 and the action is still listed, so the number of actions
        // stays right and the comparison fails on the kind.
        a.kind = w.size() == 4 ? static_cast<int32_t>(LoadBE32(w.data())) : -1;
        const int16_t np = VYCountChildrenOfType(c, action, kVYActionParameterAtom);
        for (int16_t k = 1; k <= np; ++k) {
            VYAtom p = VYFindChildByIndex(c, action, kVYActionParameterAtom, k, &id);
            const std::string d = DataOf(c, p);
            std::string text = "id" + std::to_string(id) + ":";
            // The layout depends on the kind: 6146 has text in its first parameter, the others a
            // number there and text from ID 2 on. So 6158 with 1, "quit", "true" reads as id1:1,
            // id2:'quit\0', id3:'true\0'.
            if (a.kind == 6146 || id >= 2) {
                text += "'" + d + "'";
            } else {
                // A numeric parameter of another length reads "<size>", which matches no expected
                // value.
                text += d.size() == 4 ? std::to_string(static_cast<int32_t>(LoadBE32(d.data()))) : "<size>";
            }
            a.params.push_back(text);
        }
        // The target is optional. A lookup that gives 0 leaves trackID at -1, which is how actions
        // sent without a track are expected below.
        VYAtom targ = VYFindChildByIndex(c, action, kVYActionTargetAtom, 1, &id);
        if (targ) {
            const std::string t = DataOf(c, VYFindChildByIndex(c, targ, kVYTargetTrackIDAtom, 1, nullptr));
            a.trackID = t.size() == 4 ? static_cast<int32_t>(LoadBE32(t.data())) : -2;
        }
        out.push_back(a);
    }
    return out;
}

// Records what the player performs, one entry in calls for each callback, so tests can tell
// several actions in one container from several calls.
struct Performed {
    std::vector<std::vector<Action>> calls;
    // Static because the player takes a plain function and a data pointer; data is the Performed
    // object. The container is read during the call, so nothing here depends on its lifetime
    // afterwards.
    static void Proc(void* data, int message, VYAtomContainer c, VYAtom atom) {
        // The player is expected to send message 72 with atom 0, the container itself, on every
        // call; a change to either fails whichever test caused the call.
        EXPECT_EQ(message, 72);
        EXPECT_EQ(atom, 0);
        static_cast<Performed*>(data)->calls.push_back(ReadActions(c));
    }
};

// The member order is part of the design. The clock exists before the scope that reads it, and the
// scope before the player; destruction runs backwards, so the display goes first, then the player,
// then the tick source.
struct Stage {
    // p and owned are the same player: p is for the tests to use, owned deletes it. Tests must not
    // delete p themselves.
    Stage() : scope(Clock::Read, &clock), p(VYPlayer::Create()), owned(p), display(p) {
        p->performProc = Performed::Proc;
        p->performData = &performed;
    }
    // Places an object under level 0's root and gives the display its bounds. SRECT is written
    // xmin, xmax, ymin, ymax, so {0, 10, 100, 110} is ten wide and starts 100 down. The type
    // argument lets the same helper place edit texts and shapes.
    SObject* Button(int depth, SRECT bounds, int type = kVYCharButton) {
        SObject* b = p->PlaceObject(p->Level0()->rootObject, depth, nullptr, type);
        display.SetBounds(b, bounds);
        return b;
    }
    Clock clock;
    EngineTickScope scope;
    VYPlayer* p;
    std::unique_ptr<VYPlayer> owned;
    RecordingDisplay display;  // goes before the player
    Performed performed;
};

TEST(FlashHostPlayer, ConstructionAndFailures) {
    VYPlayer* p = VYPlayer::Create();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->rate, 0x10000);
    // The track matrix starts as the identity. The first two columns are 16.16, where one is
    // 0x10000; the last is 2.30, where one is 0x40000000.
    EXPECT_EQ(p->trackMatrix.matrix[0][0], 0x10000);
    EXPECT_EQ(p->trackMatrix.matrix[1][1], 0x10000);
    EXPECT_EQ(p->trackMatrix.matrix[2][2], 0x40000000);
    EXPECT_EQ(p->trackMatrix.matrix[0][1], 0);
    // Both names must refer to one mixer object, not to two equal ones.
    EXPECT_EQ(p->soundMix, p->mixer);
    EXPECT_NE(p->actions, nullptr);
    EXPECT_EQ(p->collecting, 0);
    delete p;
    // Every allocation of the construction failing in turn: null or a whole player, nothing leaked.
    const int64_t strings = EngineLiveStrings();
    // nth picks which allocation fails. Once it is larger than the number Create makes, Create
    // succeeds, so the loop covers both outcomes and both are accepted.
    for (int nth = 1; nth < 400; ++nth) {
        EngineFailAllocation(nth);
        VYPlayer* q = VYPlayer::Create();
        // Switched off before anything else runs, so the failure can hit nothing but Create and
        // the deletion below works with normal allocation.
        EngineFailAllocation(0);
        if (q) {
            EXPECT_NE(q->mixer, nullptr);
            delete q;
        }
    }
    // The baseline was taken after the first player was deleted. A half-built player that left a
    // string behind at any step would raise the count.
    EXPECT_EQ(EngineLiveStrings(), strings);
}

TEST(FlashHostPlayer, Slots) {
    Stage s;
    // None of these codes moves the focus; 18 does, with or without shift. 18 is the special code
    // TranslateHostKey gives for the tab character 0x09.
    for (int key : {0, 1, 13, 17, 19, 32}) EXPECT_EQ(s.p->TabKeyDown(key, 0), 0) << key;
    EXPECT_EQ(s.p->TabKeyDown(18, 0), 1);
    EXPECT_EQ(s.p->TabKeyDown(18, kVYModShift), 1);
    s.p->loaded = 0;
    // The result follows loaded: 0 before a movie is loaded, 1 after.
    EXPECT_EQ(s.p->StartTimer(), 0);
    s.p->loaded = 1;
    EXPECT_EQ(s.p->StartTimer(), 1);
    s.p->displayRect = Rect{10, 20, 110, 220};
    SRECT r;
    // The client rectangle is the display rectangle moved to the origin: 220 - 20 gives a width of
    // 200, and 110 - 10 a height of 100.
    s.p->ClientRect(&r);
    EXPECT_EQ(r.xmin, 0);
    EXPECT_EQ(r.xmax, 200);
    EXPECT_EQ(r.ymin, 0);
    EXPECT_EQ(r.ymax, 100);
    // ShowMouse returns the state before the call. The pointer starts shown, so hiding it twice
    // gives 1 then 0, and showing it twice gives 0 then 1.
    EXPECT_EQ(s.p->ShowMouse(0), 1);
    EXPECT_EQ(s.p->ShowMouse(0), 0);
    EXPECT_EQ(s.p->ShowMouse(1), 0);
    EXPECT_EQ(s.p->ShowMouse(1), 1);
}

TEST(FlashHostPlayer, KeyStateFromTheHostKeyMap) {
    Stage s;
    // The key map belongs to the host and not to the Stage, so it is emptied here and again at the
    // end; a key left down would leak into another test.
    VYReleaseAllKeys();
    EXPECT_EQ(s.p->GetKeyState(65), 0);
    VYSetKeyDown(0, true);  // host key 0 is the engine's 65
    EXPECT_EQ(s.p->GetKeyState(65), -1);
    EXPECT_EQ(s.p->GetKeyState(83), 0);
    // Engine 13 comes from host 36 first (52 and 76 give it too): only 36 counts.
    VYSetKeyDown(52, true);
    // Host key 52 is down here, yet engine key 13 still reads as up, because the lookup stops at
    // the first host key that maps to it.
    EXPECT_EQ(s.p->GetKeyState(13), 0);
    VYSetKeyDown(36, true);
    EXPECT_EQ(s.p->GetKeyState(13), -1);
    // Keys outside 1-127 are up; host key 10 and 54 give 0, which is never asked.
    VYSetKeyDown(10, true);
    for (int key : {0, 128, -1, 255, 1000}) EXPECT_EQ(s.p->GetKeyState(key), 0) << key;
    // A key released, and the queue keeping the map from its key events.
    VYSetKeyDown(0, false);
    EXPECT_EQ(s.p->GetKeyState(65), 0);
    VYReleaseAllKeys();
    // The message packs the host key into bits 8 to 15 and the character into the low byte: 1 << 8
    // | 's' is 0x0173.
    EventRecord down{kKeyDown, 1u << 8 | 's', 0, {0, 0}, 0};  // host key 1: engine 83
    ASSERT_TRUE(VYPostEvent(down));
    EventRecord e;
    // The event has to be taken off the queue before the next one is posted and fetched; otherwise
    // the second GetNextEvent would return this key-down instead of the key-up.
    ASSERT_TRUE(GetNextEvent(kEveryEvent, &e));
    EXPECT_EQ(s.p->GetKeyState(83), -1);
    EventRecord up{kKeyUp, 1u << 8 | 's', 0, {0, 0}, 0};
    ASSERT_TRUE(VYPostEvent(up));
    ASSERT_TRUE(GetNextEvent(kEveryEvent, &e));
    EXPECT_EQ(s.p->GetKeyState(83), 0);
    VYReleaseAllKeys();
}

// Each row gives a character, the host modifier bits and a host key, then the expected engine
// code, special code and flags. Modifier 0x0100 becomes flag 8, 0x0200 flag 1 and 0x1000 flag 2,
// so 0x1300 gives 8 + 1 + 2 = 11. With 0x0100 held, a, c, v and x in either case become 12, 10, 11
// and 9, while b stays 'b'.
TEST(FlashHostPlayer, HostKeysForTheEngine) {
    struct Case {
        uint8_t character;
        uint32_t modifiers;
        uint32_t hostKey;
        int32_t code, special, flags;
    } cases[] = {
        {'a', 0, 0, 65, 'a', 0},
        {'a', 0x0100, 0, 65, 12, 8},  // command-A
        {'A', 0x0300, 0, 65, 12, 9},
        {'c', 0x0100, 8, 67, 10, 8},
        {'V', 0x0100, 9, 86, 11, 8},
        {'x', 0x0100, 7, 88, 9, 8},
        {'x', 0x1000, 7, 88, 'x', 2},  // control is no command
        {'b', 0x0100, 11, 66, 'b', 8},
        {'a', 0, 200, 0, 'a', 0},      // beyond the table
        {'a', 0, 128, 0, 'a', 0},
        {0x01, 0, 115, 36, 3, 0},
        {0x03, 0, 76, 13, 13, 0},
        {0x04, 0, 119, 35, 4, 0},
        {0x08, 0, 51, 8, 8, 0},
        {0x09, 0x0200, 48, 9, 18, 1},
        {0x0B, 0, 116, 33, 14, 0},
        {0x1B, 0, 53, 27, 19, 0},
        {0x1C, 0, 123, 37, 1, 0},
        {0x1D, 0, 124, 39, 2, 0},
        {0x1E, 0, 126, 38, 14, 0},
        {0x1F, 0, 125, 40, 15, 0},
        {0x7F, 0x1300, 117, 46, 6, 11},
    };
    for (const Case& k : cases) {
        const VYHostKey got = TranslateHostKey(k.character, k.modifiers, k.hostKey);
        EXPECT_EQ(got.event.code, k.code) << int{k.character} << " " << k.hostKey;
        // The character passes through unchanged even where the special code replaces it: 'A' with
        // 0x0300 stays 'A' while special is 12.
        EXPECT_EQ(got.event.character, k.character);
        EXPECT_EQ(got.special, k.special) << int{k.character} << " " << k.modifiers;
        EXPECT_EQ(got.modifiers, k.flags) << k.modifiers;
    }
}

TEST(FlashHostPlayer, HostPointsMapped) {
    Stage s;
    s.p->displayRect = Rect{10, 20, 110, 220};
    // A track turned 90 degrees and moved: through the inverse matrix under the hint, by the
    // display rectangle's corner without it.
    RotateMatrix(&s.p->trackMatrix, 90 << 16, 0, 0);
    // The order matters: the matrix turns first and then moves, so the (100, 5) offset is not
    // itself rotated.
    TranslateMatrix(&s.p->trackMatrix, 100 << 16, 5 << 16);
    Point host{0, 0};
    {
        Point forward{30, 20};  // the player's (20, 30), v then h
        // TransformPoints changes the point in place. This makes the host point from a known
        // player point, and the mapping under test has to undo it.
        ASSERT_EQ(TransformPoints(&s.p->trackMatrix, &forward, 1), kErrNone);
        host = forward;
        // Makes sure the matrix really moved the point. If host were still (20, 30), the check
        // below would pass without any inverse being applied.
        ASSERT_FALSE(host.h == 20 && host.v == 30);
    }
    SPOINT p{-1, -1};
    ASSERT_TRUE(s.p->MapHostPoint(host, 1, &p));
    EXPECT_EQ(p.x, 20);
    EXPECT_EQ(p.y, 30);
    // With the hint at 0 the matrix is ignored: h 50 less left 20 gives x 30, and v 40 less top 10
    // gives y 30.
    ASSERT_TRUE(s.p->MapHostPoint(Point{40, 50}, 0, &p));
    EXPECT_EQ(p.x, 30);
    EXPECT_EQ(p.y, 30);
    // A translation alone is taken off (16.16, rounded half up).
    SetIdentityMatrix(&s.p->trackMatrix);
    TranslateMatrix(&s.p->trackMatrix, (7 << 16) + 0x8000, -(3 << 16));
    ASSERT_TRUE(s.p->MapHostPoint(Point{10, 10}, 1, &p));
    EXPECT_EQ(p.x, 3);  // 2.5 -> 3
    EXPECT_EQ(p.y, 13);
    // A matrix that cannot be inverted maps no point.
    SetIdentityMatrix(&s.p->trackMatrix);
    // A horizontal scale of zero makes the determinant zero, so no inverse exists.
    ScaleMatrix(&s.p->trackMatrix, 0, 1 << 16, 0, 0);
    // Values no mapping here gives. They must survive the failed call, as a caller may keep its
    // last point when the result is false.
    p = SPOINT{-9, -9};
    EXPECT_FALSE(s.p->MapHostPoint(Point{10, 10}, 1, &p));
    EXPECT_EQ(p.x, -9);
    EXPECT_EQ(p.y, -9);
}

TEST(FlashHostPlayer, NextAndPreviousButtons) {
    Stage s;
    EXPECT_EQ(s.p->NextButton(nullptr), nullptr);  // no tab stops
    EXPECT_EQ(s.p->PreviousButton(nullptr), nullptr);
    // Weights xmin / 3 + ymin x 2: a 0, b 200, c 400.
    SObject* b = s.Button(2, SRECT{0, 10, 100, 110});
    SObject* a = s.Button(1, SRECT{0, 10, 0, 10});
    SObject* c = s.Button(3, SRECT{0, 10, 200, 210});
    SObject* sprite = s.p->PlaceObject(s.p->Level0()->rootObject, 4, nullptr, kVYCharSprite);
    // By the same formula the sprite's weight would be 300, between b and c. The cases expect b to
    // lead straight to c, so a non-button must not become a stop.
    s.display.SetBounds(sprite, SRECT{0, 10, 150, 160});
    // The order does not wrap: the last button has no next and the first no previous. Null, or an
    // object that is no button, starts from outside, so next gives the lowest weight and previous
    // the highest.
    struct Case {
        SObject* current;
        SObject* next;
        SObject* previous;
    } cases[] = {
        {nullptr, a, c},
        {sprite, a, c},  // not a button: no current object
        {a, b, nullptr},
        {b, c, a},
        {c, nullptr, b},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(s.p->NextButton(k.current), k.next);
        EXPECT_EQ(s.p->PreviousButton(k.current), k.previous);
    }
}

TEST(FlashHostPlayer, FocusReceivedAndLost) {
    Stage s;
    SObject* button = s.Button(1, SRECT{0, 10, 0, 10});
    Edit edit;
    SObject* text = s.Button(2, SRECT{0, 10, 100, 110}, kVYCharEditText);
    text->editText = &edit;
    s.p->ReceiveFocus(button);
    // Focus is kept in two places, the host's hostFocus and the engine's focus.object, and both
    // must change together on receiving and on losing it.
    EXPECT_EQ(s.p->hostFocus, button);
    EXPECT_EQ(s.p->focus.object, button);
    s.p->LoseFocus(button);
    EXPECT_EQ(s.p->hostFocus, nullptr);
    EXPECT_EQ(s.p->focus.object, nullptr);
    // The focused edit text loses its selection with the focus.
    s.p->ReceiveFocus(text);
    ASSERT_EQ(s.p->focusedEdit, text);
    // Receiving the focus puts the caret at the end of the text, which is TextLength() = 5.
    EXPECT_EQ(edit.selCaret, 5);
    // Cleared so that the 1 read below can come from nothing but LoseFocus, which marks the text
    // for redrawing its selection.
    text->modified = 0;
    s.p->LoseFocus(text);
    EXPECT_EQ(s.p->focusedEdit, nullptr);
    EXPECT_EQ(edit.selAnchor, 0);
    EXPECT_EQ(edit.selCaret, 0);
    EXPECT_EQ(text->modified, 1);
    EXPECT_EQ(s.p->focus.object, nullptr);
}

TEST(FlashHostPlayer, CaretBlinksEvery26Ticks) {
    Stage s;
    Edit edit;
    SObject* text = s.Button(2, SRECT{0, 10, 100, 110}, kVYCharEditText);
    text->editText = &edit;
    s.p->ReceiveFocus(text);
    // Taken after the focus arrives, because only the change matters. The first BlinkCursor flips
    // it at tick 1000 and starts the wait; the call at 1025 does nothing and the one at 1026 flips
    // it back.
    const int visible = s.p->cursorVisible;
    s.p->BlinkCursor();
    EXPECT_NE(s.p->cursorVisible, visible);
    s.clock.ticks += 25;
    s.p->BlinkCursor();
    EXPECT_NE(s.p->cursorVisible, visible);  // 25 ticks: no blink
    s.clock.ticks += 1;
    s.p->BlinkCursor();
    EXPECT_EQ(s.p->cursorVisible, visible);
}

TEST(FlashHostPlayer, CursorActionsCollectedOrPerformed) {
    Stage s;
    Movie movie = NewMovie(0);
    ASSERT_NE(movie, nullptr);
    Track track = NewMovieTrack(movie, 100 << 16, 100 << 16, 0);
    ASSERT_NE(track, nullptr);
    s.p->track = track;
    // A real track is used so that the action's target has an ID to compare with.
    const int32_t id = GetTrackID(track);
    SObject* button = s.Button(1, SRECT{0, 10, 0, 10});
    // No cursor: nothing.
    s.p->collecting = 1;
    // With no button, no zoom rectangle and no edit state there is no cursor to ask for, so not
    // even an empty action may be appended.
    s.p->UpdateCursor(1);
    EXPECT_TRUE(ReadActions(s.p->actions).empty());
    // Over a button, a zoom rectangle, editable text (which wins over both).
    s.display.button = button;
    s.p->UpdateCursor(1);
    s.display.button = nullptr;
    s.p->zoomRect = SRECT{0, 100, 0, 100};
    s.p->UpdateCursor(1);
    s.display.button = button;
    // All three conditions hold now. The third expected action is -19176, not the button's -19181
    // or the zoom's -19183, which fixes the order of choice.
    s.display.cursorState = 2;
    s.p->UpdateCursor(1);
    const std::string p = "id1:";  // id 0 asks the host for an unused ID: 1
    EXPECT_EQ(ReadActions(s.p->actions),
              (std::vector<Action>{{2054, {p + "-19181"}, id}, {2054, {p + "-19183"}, id}, {2054, {p + "-19176"}, id}}));
    EXPECT_TRUE(s.performed.calls.empty());
    // Not collecting: performed through the controller callback, one container a call.
    s.p->collecting = 0;
    // The display's state is unchanged, so the same action is expected, but it now goes to the
    // callback in a container of its own; the three collected ones stay as they were.
    s.p->UpdateCursor(1);
    ASSERT_EQ(s.performed.calls.size(), 1u);
    EXPECT_EQ(s.performed.calls[0], (std::vector<Action>{{2054, {p + "-19176"}, id}}));
    EXPECT_EQ(ReadActions(s.p->actions).size(), 3u);
    // The track belongs to the movie and the player outlives both, so its pointer is dropped
    // before the movie is disposed of.
    s.p->track = nullptr;
    DisposeMovie(movie);
}

TEST(FlashHostPlayer, WiredActionLayout) {
    Stage s;
    const int32_t one = 1;
    const int32_t rate = 0x20000;
    EXPECT_EQ(s.p->AddVistrelAction(1025, &rate, nullptr, nullptr), kErrNone);
    EXPECT_EQ(s.p->AddVistrelAction(1027, 600), kErrNone);
    // The text is stored as given, space included and nothing escaped, together with its
    // terminating zero byte.
    EXPECT_EQ(s.p->AddVistrelAction(6146, "http://a/b c", nullptr, nullptr), kErrNone);
    // The prefix is matched without regard to case. Text equal to the prefix is kept, but anything
    // longer gives an action with its kind and no parameters. The call still returns kErrNone, so
    // the result code alone does not show that the parameters were dropped.
    EXPECT_EQ(s.p->AddVistrelAction(6158, &one, "VistrelScript(", "x"), kErrNone);    // the prefix alone
    EXPECT_EQ(s.p->AddVistrelAction(6158, &one, "vistrelscript(go)", "x"), kErrNone);  // longer: none
    EXPECT_EQ(s.p->AddVistrelAction(6158, &one, "VISTRELSCRIPT(1", "x"), kErrNone);
    EXPECT_EQ(s.p->AddVistrelAction(6158, &one, "quit", "true"), kErrNone);
    EXPECT_EQ(s.p->AddVistrelAction(6158, &one, nullptr, "true"), kErrNone);  // a missing text
    // A kind with no known layout is still appended, without its value.
    EXPECT_EQ(s.p->AddVistrelAction(9999, 5), kErrNone);
    const std::vector<Action> want = {
        {1025, {"id1:131072"}, -1},
        {1027, {"id1:600"}, -1},
        {6146, {std::string("id1:'http://a/b c") + '\0' + "'"}, -1},
        {6158, {"id1:1", std::string("id2:'VistrelScript(") + '\0' + "'", std::string("id3:'x") + '\0' + "'"}, -1},
        {6158, {}, -1},
        {6158, {}, -1},
        {6158, {"id1:1", std::string("id2:'quit") + '\0' + "'", std::string("id3:'true") + '\0' + "'"}, -1},
        {6158, {}, -1},
        {9999, {}, -1},
    };
    // Nine calls give nine actions, including the ones without parameters, in the order they were
    // added.
    EXPECT_EQ(ReadActions(s.p->actions), want);
    // Performed at once: the four kinds, else -50 and nothing performed.
    EXPECT_EQ(s.p->performVYAction(1027, &one), kErrNone);
    EXPECT_EQ(s.p->performVYAction(6158, &one), kErrParam);
    EXPECT_EQ(s.p->performVYAction(1, &one), kErrParam);
    // Of the three calls above one reached the callback; a refused kind must fail before anything
    // is sent.
    ASSERT_EQ(s.performed.calls.size(), 1u);
    EXPECT_EQ(s.performed.calls[0], (std::vector<Action>{{1027, {"id1:1"}, -1}}));
    // The whole container goes out in a single call, so the controller sees the nine actions
    // together.
    EXPECT_EQ(s.p->performVYActions(s.p->actions), kErrNone);
    ASSERT_EQ(s.performed.calls.size(), 2u);
    EXPECT_EQ(s.performed.calls[1], want);
}

TEST(FlashHostPlayer, SoundVolumeClampedAtZero) {
    Stage s;
    // The two sides are treated separately: -5 is raised to 0, while 300 passes through unchanged.
    s.p->setSoundVolume(-5, 300);
    EXPECT_EQ(s.p->mixer->leftVolume, 0);
    EXPECT_EQ(s.p->mixer->rightVolume, 300);
}


// ---- URL requests ----

TEST(FlashHostPlayerURLs, CommandsAndPageRequestsBecomeWiredActions) {
    Stage s;
    // Adds the terminator that text parameters are stored with, so the expected strings match
    // DataOf's byte for byte.
    auto nul = [](const char* t) { return std::string(t) + '\0'; };
    // A command is appended whatever the collecting flag.
    s.p->GetURL("fscommand:quit", "true", nullptr, nullptr, 0);
    EXPECT_EQ(ReadActions(s.p->actions),
              (std::vector<Action>{{6158, {"id1:1", "id2:'" + nul("quit") + "'", "id3:'" + nul("true") + "'"}, -1}}));
    EXPECT_TRUE(s.performed.calls.empty());
    // Page requests: performed while not collecting, appended while collecting.
    s.p->GetURL("a.html", "_blank", nullptr, nullptr, 0);
    // An empty window name counts as none: the URL is sent bare, while "_blank" gives the form
    // <a.html> T<_blank>.
    s.p->GetURL("b.html", "", nullptr, nullptr, 0);
    ASSERT_EQ(s.performed.calls.size(), 2u);
    EXPECT_EQ(s.performed.calls[0], (std::vector<Action>{{6146, {"id1:'" + nul("<a.html> T<_blank>") + "'"}, -1}}));
    EXPECT_EQ(s.performed.calls[1], (std::vector<Action>{{6146, {"id1:'" + nul("b.html") + "'"}, -1}}));
    s.p->collecting = 1;
    s.p->GetURL("c.html", nullptr, nullptr, nullptr, 0);
    // back() is used because the container still holds the earlier fscommand action in front;
    // collecting adds to the end.
    EXPECT_EQ(ReadActions(s.p->actions).back(), (Action{6146, {"id1:'" + nul("c.html") + "'"}, -1}));
    EXPECT_EQ(s.performed.calls.size(), 2u);
}

// A host movie read from a file in a folder of its own, kit movies and a variables file beside it.
struct FileMovie {
    FileMovie() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        // The setting is global to the host, so it is saved here and put back by the destructor;
        // otherwise one test's choice would decide what later tests may load.
        follow = VYGetMoviesFollowDataReferences();
        const std::vector<uint8_t> mov = ReadBinaryFile(TestDataPath("/movies/avc_aac.mov"));
        const std::vector<uint8_t> swf = ReadBinaryFile(TestDataPath("/flash/display/background.swf"));
        EXPECT_FALSE(mov.empty());
        EXPECT_FALSE(swf.empty());
        // The movie gets a subfolder so that outside.swf can lie one level above it: a real,
        // readable file that a relative URL reaches only by leaving the movie's folder.
        std::string folder = dir.Join("movie");
        EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
        moviePath = folder + "/host.mov";
        EXPECT_TRUE(WriteBinaryFile(moviePath, mov));
        EXPECT_TRUE(WriteBinaryFile(folder + "/child.swf", swf));
        EXPECT_TRUE(WriteBinaryFile(dir.Join("outside.swf"), swf));
        EXPECT_TRUE(WriteFileBytes(folder + "/vars.txt", "a=1&b=x+y"));
    }
    // The movie is disposed of in the destructor's body, which runs before dir is destroyed, so
    // its file is still in place at that moment.
    ~FileMovie() {
        if (movie) DisposeMovie(movie);
        VYSetMoviesFollowDataReferences(follow);
    }
    void Open(bool followReferences) {
        // Set before the movie is opened, so opening and later loads see the same setting.
        VYSetMoviesFollowDataReferences(followReferences);
        ASSERT_EQ(VYNewMovieFromPath(&movie, moviePath.c_str(), 0), kErrNone);
    }
    ScopedTempDir dir;
    std::string moviePath;
    ::Movie movie = nullptr;
    Boolean follow = false;
};

TEST(FlashHostPlayerURLs, LevelsLoadFromTheMoviesFolderOnlyWhenReferencesAreFollowed) {
    struct Case {
        const char* name;
        bool follow;
        const char* url;
        bool loads;
    } cases[] = {
        {"beside the movie", true, "child.swf", true},
        {"following off", false, "child.swf", false},
        {"outside the folder", true, "../outside.swf", false},
        {"an absolute file URL outside it", true, "file:///etc/hostname", false},
        {"missing", true, "none.swf", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the FileMovie, so the player outlives the movie; that is why the movie
        // pointer is cleared at the end of each round.
        Stage s;
        FileMovie f;
        f.Open(c.follow);
        s.p->movie = f.movie;
        s.p->GetURL(c.url, "_level2", nullptr, nullptr, 0);
        ScriptPlayer* level2 = s.p->FindMovie(2);
        // A level counts as loaded only if it exists and has read a header, so a level made for a
        // load that then failed is not mistaken for success.
        EXPECT_EQ(level2 != nullptr && level2->gotHeader, c.loads);
        if (c.loads && level2) {
            EXPECT_EQ(level2->frameCount, 3);  // background.txt
            ASSERT_NE(level2->url, nullptr);
            EXPECT_EQ(std::string(level2->url).rfind("file://", 0), 0u) << level2->url;
            EXPECT_NE(std::strstr(level2->url, "/movie/child.swf"), nullptr) << level2->url;
            // An empty URL clears the level.
            s.p->GetURL("", "_level2", nullptr, nullptr, 0);
            EXPECT_EQ(s.p->FindMovie(2), nullptr);
        }
        // Checked after refused and failed loads as well: no downloaded data may stay attached to
        // the player.
        EXPECT_EQ(s.p->loadedData, nullptr);
        s.p->movie = nullptr;
    }
}

TEST(FlashHostPlayerURLs, VariablesAssetLayersAndTheTopLevel) {
    Stage s;
    FileMovie f;
    f.Open(true);
    s.p->movie = f.movie;
    FlashMediaGlobals handler;
    s.p->handler = &handler;
    // Variables into level 0's timeline.
    s.p->GetURL("vars.txt", "_level0", nullptr, nullptr, 0x80);
    // GetVariable gives a string the caller must release with FreeStr. "b=x+y" is form-encoded, so
    // the plus comes back as a space.
    char* a = s.p->GetVariable(s.p->FindLayer(0), "a");
    char* b = s.p->GetVariable(s.p->FindLayer(0), "b");
    EXPECT_STREQ(a, "1");
    EXPECT_STREQ(b, "x y");
    FreeStr(a);
    FreeStr(b);
    // Loading variables into level 0 does not replace its movie, so the handler must not be told
    // of a reload.
    EXPECT_EQ(handler.topLevelReloaded, 0);
    // A sprite path: the sprite becomes the loaded movie's timeline.
    ScriptThread* root = s.p->FindLayer(0);
    ASSERT_NE(s.p->PlaceObject(root->rootObject, 5, "s", kVYCharSprite), nullptr);
    s.p->GetURL("child.swf", "/s", nullptr, nullptr, 0x40);
    // Looked up again by path after the load, because the object's timeline has been replaced and
    // an earlier thread pointer could not be relied on.
    ScriptThread* sprite = s.p->FindTarget(root->rootObject, "/s");
    ASSERT_NE(sprite, nullptr);
    // This has to hold before the cast below: a thread that is its own movie is a ScriptPlayer,
    // while an ordinary sprite's is not.
    ASSERT_EQ(sprite->movie, sprite);  // a movie's own main timeline
    EXPECT_TRUE(static_cast<ScriptPlayer*>(sprite)->gotHeader);
    EXPECT_EQ(sprite->frameCount, 3);
    s.p->GetURL("child.swf", "/missing", nullptr, nullptr, 0x40);  // no such sprite: nothing
    EXPECT_EQ(s.p->FindTarget(root->rootObject, "/missing"), nullptr);
    // An asset layer.
    s.p->GetURL("child.swf", "_level3", nullptr, nullptr, 0x100);
    // Asset layers are looked up apart from the levels; flag 0x100 is what sends "_level3" there.
    ScriptPlayer* assets = s.p->FindAssetPlayer(3);
    ASSERT_NE(assets, nullptr);
    EXPECT_TRUE(assets->gotHeader);
    // Level 0 itself: the handler is told.
    s.p->GetURL("child.swf", "_level0", nullptr, nullptr, 0);
    // Exactly one notice: the variables, the sprite and the asset layer loaded earlier must not
    // have added to it.
    EXPECT_EQ(handler.topLevelReloaded, 1);
    EXPECT_TRUE(s.p->Level0()->gotHeader);
    EXPECT_EQ(s.p->Level0()->frameCount, 3);
    s.p->movie = nullptr;
}

TEST(FlashHostPlayerURLs, MovieURLsAndResolving) {
    Stage s;
    FileMovie f;
    f.Open(true);
    char* url = GetFlashMovieURL(f.movie);
    // A movie opened from a file reports this fixed URL and not its path. Relative names still
    // resolve against the real folder, as the ResolveURL check below shows.
    EXPECT_STREQ(url, "file:///bogusURL");
    FreeStr(url);
    s.p->movie = f.movie;
    char* resolved = s.p->ResolveURL("child.swf");
    ASSERT_NE(resolved, nullptr);
    EXPECT_NE(std::strstr(resolved, "/movie/child.swf"), nullptr) << resolved;
    FreeStr(resolved);
    EXPECT_EQ(s.p->ResolveURL(nullptr), nullptr);
    s.p->movie = nullptr;
    // A 'url ' anchor's own text.
    ::Movie m = NewMovie(0);
    const char text[] = "http://example.invalid/dir/m.mov";
    // sizeof counts the terminating zero byte, so the URL in the handle ends properly.
    Handle ref = NewHandle(sizeof text);
    std::memcpy(*ref, text, sizeof text);
    ASSERT_EQ(SetMovieDefaultDataRef(m, ref, FourCC("url ")), kErrNone);
    url = GetFlashMovieURL(m);
    EXPECT_STREQ(url, text);
    FreeStr(url);
    EXPECT_EQ(GetFlashMovieURL(nullptr), nullptr);
    DisposeHandle(ref);
    DisposeMovie(m);
}

TEST(FlashHostPlayerURLs, NetworkLoadsOnlyWhereTheNetworkPolicyAllows) {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    LoopbackServer server;
    server.AddBody("/dir/vars", "a=1&b=x+y");
    for (bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "allowed" : "network off");
        Stage s;
        ::Movie m = NewMovie(0);
        // The path's last part is replaced when "vars" is resolved against this URL, giving
        // /dir/vars, the body the server was given.
        const std::string anchor = server.URL("/dir/m.mov");
        Handle ref = NewHandle(static_cast<Size>(anchor.size() + 1));
        std::memcpy(*ref, anchor.c_str(), anchor.size() + 1);
        ASSERT_EQ(SetMovieDefaultDataRef(m, ref, FourCC("url ")), kErrNone);
        DisposeHandle(ref);
        // Also global to the host. Each round sets it afresh, and the test ends by turning the
        // network off again.
        ASSERT_EQ(VYSetNetworkPolicy(allowed ? "127.0.0.1" : ""), kErrNone);
        s.p->movie = m;
        // An empty variable alone would not prove the refusal, since a request could be sent and
        // its answer dropped. Comparing the request count shows that the server was not contacted.
        const size_t before = server.Requests();
        s.p->GetURL("vars", "_level0", nullptr, nullptr, 0x80);
        char* a = s.p->GetVariable(s.p->FindLayer(0), "a");
        if (allowed) {
            EXPECT_STREQ(a, "1");
        } else {
            EXPECT_TRUE(a == nullptr || *a == 0) << a;
            EXPECT_EQ(server.Requests(), before);
        }
        FreeStr(a);
        s.p->movie = nullptr;
        DisposeMovie(m);
    }
    VYSetNetworkPolicy("");
}


// ---- The media handler's routines ----

struct HandlerStage : Stage {
    // Ties both directions, the globals to the player and the player to the globals, and marks the
    // player loaded, as the routines reach the player through g.
    HandlerStage() {
        g.player = p;
        p->handler = &g;
        p->loaded = 1;
        p->displayRect = Rect{5, 10, 205, 310};  // top, left, bottom, right
    }
    FlashHostEvent Event(OSType type, int16_t h, int16_t v) {
        FlashHostEvent e;
        e.eventType = type;
        // Packs v into the high half and h into the low half: h 90, v 30 gives 0x001E005A. The
        // casts to uint16_t keep a negative h from spreading its sign into v.
        e.where = static_cast<UInt32>(static_cast<uint16_t>(v)) << 16 | static_cast<uint16_t>(h);
        return e;
    }
    VYStatus Deliver(const FlashHostEvent& e, std::vector<Action>* made = nullptr) {
        VYAtomContainer c = nullptr;
        // Any value but 0, so the check below proves that the routine wrote the atom itself.
        VYAtom a = 7;
        const VYStatus err = FlashGetActionsForVYEvent(&g, &e, 0, &c, &a);
        EXPECT_EQ(a, 0);
        if (made) *made = c ? ReadActions(c) : std::vector<Action>{};
        // The container made for an event is the caller's to dispose of, which is why it is read
        // into made first.
        VYDisposeAtomContainer(c);
        // Collecting is on just for the length of one event. If it stayed on, later actions would
        // pile up in the container instead of reaching the controller.
        EXPECT_EQ(p->collecting, 0);
        return err;
    }
    FlashMediaGlobals g;
};

TEST(FlashHandlerRoutines, EventPointsAndKeysReachTheEngine) {
    HandlerStage s;
    // Without the offscreen hint: the display rectangle's corner taken off.
    EXPECT_EQ(s.Deliver(s.Event(FourCC("move"), 90, 30)), kErrNone);
    EXPECT_EQ(s.p->mouse.x, 80);
    EXPECT_EQ(s.p->mouse.y, 25);
    // With it, through the inverse of a quarter turn then (100, 0): host (90, 30) is (30, 10).
    s.g.hint1000 = 1;
    // This matrix sends (x, y) to (100 - y, x), so player point (30, 10) lands on host (90, 30),
    // the point sent below.
    MatrixRecord& m = s.p->trackMatrix;
    m.matrix[0][0] = 0;
    m.matrix[0][1] = 0x10000;
    m.matrix[1][0] = -0x10000;
    m.matrix[1][1] = 0;
    m.matrix[2][0] = 100 << 16;
    EXPECT_EQ(s.Deliver(s.Event(FourCC("move"), 90, 30)), kErrNone);
    EXPECT_EQ(s.p->mouse.x, 30);
    EXPECT_EQ(s.p->mouse.y, 10);
    // A matrix that cannot be inverted delivers nothing.
    m.matrix[0][1] = 0;
    m.matrix[1][0] = 0;
    EXPECT_EQ(s.Deliver(s.Event(FourCC("move"), 10, 10)), kErrNone);
    EXPECT_EQ(s.p->mouse.x, 30);
    // Keys: host key 0 with 'a' is engine key 65; host key 200 is 0.
    s.g.hint1000 = 0;
    FlashHostEvent k = s.Event(FourCC("key "), 0, 0);
    // param1 carries the character and param3 the host key.
    k.param1 = 'a';
    k.param3 = 0;
    EXPECT_EQ(s.Deliver(k), kErrNone);
    EXPECT_EQ(s.p->lastKeyCode, 65);
    EXPECT_EQ(s.p->lastKeyChar, 'a');
    k.param3 = 200;
    s.Deliver(k);
    EXPECT_EQ(s.p->lastKeyCode, 0);
    // Null arguments; no player.
    VYAtomContainer c = nullptr;
    VYAtom a = 0;
    EXPECT_EQ(FlashGetActionsForVYEvent(&s.g, nullptr, 0, &c, &a), kErrParam);
    EXPECT_EQ(FlashGetActionsForVYEvent(&s.g, &k, 0, nullptr, &a), kErrParam);
    FlashMediaGlobals none;
    // A handler without a player has nothing to deliver to: that is no error, and the container
    // stays null. Null arguments, in contrast, give kErrParam.
    EXPECT_EQ(FlashGetActionsForVYEvent(&none, &k, 0, &c, &a), kErrNone);
    EXPECT_EQ(c, nullptr);
}

TEST(FlashHandlerRoutines, EnteringAButtonGivesItsCursorActionAndAConsumedKeyDownIsSaid) {
    HandlerStage s;
    // Without a track the cursor action still carries a target, with track ID 0, hence the 0 and
    // not -1 in the expected action.
    s.p->track = nullptr;
    SObject* b = s.Button(1, SRECT{0, 100, 0, 100});
    std::vector<Action> made;
    EXPECT_EQ(s.Deliver(s.Event(FourCC("entr"), 60, 50), &made), kErrNone);
    // The engine's own button tracking updates the cursor, then the event does: each time the
    // button cursor.
    ASSERT_FALSE(made.empty());
    for (const Action& a : made) EXPECT_EQ(a, (Action{2054, {"id1:-19181"}, 0})) << made.size();
    EXPECT_TRUE(s.performed.calls.empty());  // collected, not performed
    // Enter on the focused button is the engine's: -2129.
    s.p->ReceiveFocus(b);
    FlashHostEvent k = s.Event(FourCC("key "), 0, 0);
    k.param1 = 0x03;
    k.param3 = 76;
    EXPECT_EQ(s.Deliver(k), kErrTextEditConsumed);
    // A plain letter with nothing to take it is not.
    s.p->LoseFocus(b);
    k.param1 = 'q';
    k.param3 = 12;
    EXPECT_EQ(s.Deliver(k), kErrNone);
}

TEST(FlashHandlerRoutines, HitTestsAndRefConProperties) {
    HandlerStage s;
    SObject* button = s.Button(1, SRECT{0, 50, 0, 50});
    SObject* shape = s.Button(2, SRECT{100, 150, 0, 50}, 1);
    SObject* edit = s.Button(3, SRECT{200, 250, 0, 50}, kVYCharEditText);
    const Point overButton{25, 35};   // v, h: offscreen (25, 20)
    const Point overShape{25, 135};   // offscreen (125, 20)
    const Point overNothing{150, 135};
    // Starts at a value that is none of the expected results, so the zero for "no target" has to
    // be written by the routine.
    RefConType r = 1;
    struct Case {
        const char* name;
        uint8_t wholeTrack;
        Point where;
        RefConType want;
    } cases[] = {
        {"a button", 0, overButton, reinterpret_cast<RefConType>(button)},
        {"no button, flag off", 0, overShape, 0},
        {"no button, flag on, a shape", 1, overShape, reinterpret_cast<RefConType>(shape)},
        {"no button, flag on, nothing", 1, overNothing, kFlashTrackRefCon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.g.wholeTrackHit = c.wholeTrack;
        EXPECT_EQ(FlashHitTestForTargetRefCon(&s.g, 0, c.where, &r), kErrNone);
        EXPECT_EQ(r, c.want);
    }
    Boolean hit = false;
    EXPECT_EQ(FlashHitTestTargetRefCon(&s.g, reinterpret_cast<RefConType>(button), 0, overButton, &hit), kErrNone);
    EXPECT_TRUE(hit);
    // hit is still true from the call before, so the routine must set it to false and not just
    // leave it alone.
    EXPECT_EQ(FlashHitTestTargetRefCon(&s.g, reinterpret_cast<RefConType>(edit), 0, overButton, &hit), kErrNone);
    EXPECT_FALSE(hit);
    // A drag in progress: any ref-con is hit, and the dragged object is the one under the point.
    s.p->dragObject = shape;
    EXPECT_EQ(FlashHitTestTargetRefCon(&s.g, reinterpret_cast<RefConType>(edit), 0, overNothing, &hit), kErrNone);
    EXPECT_TRUE(hit);
    EXPECT_EQ(FlashHitTestForTargetRefCon(&s.g, 0, overNothing, &r), kErrNone);
    EXPECT_EQ(r, reinterpret_cast<RefConType>(shape));
    s.p->dragObject = nullptr;

    // Properties.
    const uint8_t on = 1, off = 0;
    // 9 is neither of the values a flag can have, so a read that wrote nothing would show.
    uint8_t byte = 9;
    EXPECT_EQ(FlashRefConSetProperty(&s.g, kFlashTrackRefCon, 5, &off), kErrNone);
    EXPECT_EQ(FlashRefConGetProperty(&s.g, kFlashTrackRefCon, 5, &byte), kErrNone);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(FlashRefConGetProperty(&s.g, kFlashTrackRefCon, 1, &byte), kErrNone);
    EXPECT_EQ(byte, 1);
    EXPECT_EQ(FlashRefConGetProperty(&s.g, reinterpret_cast<RefConType>(edit), 1, &byte), kErrNone);
    // Property 1 reads 1 for the track and for an edit text but 0 for a button.
    EXPECT_EQ(byte, 1);
    EXPECT_EQ(FlashRefConGetProperty(&s.g, reinterpret_cast<RefConType>(button), 1, &byte), kErrNone);
    EXPECT_EQ(byte, 0);
    uint16_t version = 7;
    EXPECT_EQ(FlashRefConGetProperty(&s.g, kFlashTrackRefCon, FourCC("swfV"), &version), kErrNone);
    EXPECT_EQ(version, 0);  // no movie loaded
    EXPECT_EQ(FlashRefConGetProperty(&s.g, kFlashTrackRefCon, 3, &byte), kErrParam);
    EXPECT_EQ(FlashRefConSetProperty(&s.g, kFlashTrackRefCon, 3, &on), kErrParam);
    // Property 2 is the focus: setting it to 1 gives the object the focus and 0 takes it away,
    // seen here in hostFocus.
    EXPECT_EQ(FlashRefConSetProperty(&s.g, reinterpret_cast<RefConType>(button), 2, &on), kErrNone);
    EXPECT_EQ(s.p->hostFocus, button);
    EXPECT_EQ(FlashRefConSetProperty(&s.g, reinterpret_cast<RefConType>(button), 2, &off), kErrNone);
    EXPECT_EQ(s.p->hostFocus, nullptr);
    FlashMediaGlobals none;
    EXPECT_EQ(FlashRefConGetProperty(&none, kFlashTrackRefCon, 5, &byte), kErrParam);
}

TEST(FlashHandlerRoutines, NavigationIDsBoundsAndButtonActions) {
    HandlerStage s;
    SObject* low = s.Button(1, SRECT{0, 40, 0, 40});
    SObject* high = s.Button(2, SRECT{0, 40, 400, 440});
    low->characterId = 7;
    high->characterId = 8;
    // The track's own ref-con is the starting point, meaning no current object. It is set again
    // before the second call because the first has overwritten it.
    RefConType r = kFlashTrackRefCon;
    EXPECT_EQ(FlashNavigateTargetRefCon(&s.g, 0, &r), kErrNone);
    EXPECT_EQ(r, reinterpret_cast<RefConType>(low));
    r = kFlashTrackRefCon;
    EXPECT_EQ(FlashNavigateTargetRefCon(&s.g, 1, &r), kErrNone);
    EXPECT_EQ(r, reinterpret_cast<RefConType>(high));
    // An unknown direction fails and also clears the ref-con, so the old target cannot be taken
    // for an answer.
    EXPECT_EQ(FlashNavigateTargetRefCon(&s.g, 2, &r), kErrParam);
    EXPECT_EQ(r, 0u);

    EXPECT_EQ(FlashIDToRefCon(&s.g, 8, &r), kErrNone);
    EXPECT_EQ(r, reinterpret_cast<RefConType>(high));
    // An unknown ID is not an error; the zero ref-con is what tells the caller that nothing was
    // found.
    EXPECT_EQ(FlashIDToRefCon(&s.g, 99, &r), kErrNone);
    EXPECT_EQ(r, 0u);
    SInt32 id = 0;
    EXPECT_EQ(FlashGetRefConID(&s.g, reinterpret_cast<RefConType>(low), &id), kErrNone);
    EXPECT_EQ(id, 7);

    // Bounds: (0, 40, 400, 440) in device units is (0, 100)-(10, 110) quartered, moved by the
    // rounded translation (2.5, -1.5 round to 3, -1), or turned a quarter about the origin.
    s.display.SetBounds(high, SRECT{0, 40, 400, 440});
    SInt32 l = -9, t = -9, rr = -9, b = -9;
    s.p->trackMatrix.matrix[2][0] = 0x28000;
    s.p->trackMatrix.matrix[2][1] = -0x18000;
    EXPECT_EQ(FlashGetRefConBounds(&s.g, reinterpret_cast<RefConType>(high), &l, &t, &rr, &b), kErrNone);
    EXPECT_EQ((std::vector<SInt32>{l, t, rr, b}), (std::vector<SInt32>{3, 99, 13, 109}));
    MatrixRecord& m = s.p->trackMatrix;
    m.matrix[0][0] = 0;
    m.matrix[0][1] = 0x10000;
    m.matrix[1][0] = -0x10000;
    m.matrix[1][1] = 0;
    m.matrix[2][0] = 0;
    m.matrix[2][1] = 0;
    // The quarter turn sends (x, y) to (-y, x), so (0, 100) goes to (-100, 0) and (10, 110) to
    // (-110, 10). The result is put back in order, with the smaller value on the left: -110 to
    // -100.
    EXPECT_EQ(FlashGetRefConBounds(&s.g, reinterpret_cast<RefConType>(high), &l, &t, &rr, &b), kErrNone);
    EXPECT_EQ((std::vector<SInt32>{l, t, rr, b}), (std::vector<SInt32>{-110, 0, -100, 10}));

    // Button actions: missing target or button -50; a real one goes to the controller.
    EXPECT_EQ(FlashDoButtonActions(&s.g, "/nowhere", 7, 2), kErrParam);
    EXPECT_EQ(FlashDoButtonActions(&s.g, "/", 55, 2), kErrParam);
    EXPECT_TRUE(s.performed.calls.empty());
    // "/" names the root timeline and 7 is low's character ID, so both lookups succeed and exactly
    // one call is recorded.
    EXPECT_EQ(FlashDoButtonActions(&s.g, "/", 7, 2), kErrNone);
    EXPECT_EQ(s.performed.calls.size(), 1u);
}

}  // namespace
}  // namespace flash
