// The sprite track's wired side on a movie file's sprite track: the actions an event answers (by the
// shown image, 'othr', the handling sprite), the behaviour actions and their order and states, queued
// events through a recording callback (one 'idle' per sprite, a callback that disposes sprites and
// queues more), deferred frame events, target ref-cons, and the action variables as numbers and text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/media/sprite/sprite_track_fixture.h"

namespace {

using namespace sprite_test;

// These are the action numbers the behaviours add. The actions the tests put in themselves use
// small numbers such as 501, so the two kinds can't be confused in an answer.
constexpr SInt32 kSetImage = 3073, kCursor = 2054, kStatus = 6153;

// Holds copies of the values, so a check made after delivery doesn't depend on the event record
// the callback was handed.
struct Recorded {
    SInt32 target;
    OSType type;
};

// The empty subclass gives these tests a suite name of their own while keeping the fixture's
// setup.
class SpriteActions : public SpriteKeyTrack {};

TEST_F(SpriteActions, EventsAnswerTheActionsOfTheShownImageAndTheHandlingSprite) {
    AddSprite(1, 2);
    VYAtom e = Event(1, FourCC("clik"));
    VYAtom i1 = 0, i2 = 0, other = 0;
    ASSERT_EQ(VYInsertChild(key_, e, FourCC("indx"), 1, 0, 0, nullptr, &i1), kErrNone);
    AddAction(key_, i1, 101);
    i2 = 0;
    ASSERT_EQ(VYInsertChild(key_, Event(1, FourCC("clik")), FourCC("indx"), 2, 0, 0, nullptr, &i2), kErrNone);
    AddAction(key_, i2, 102);
    // Code 199 is in none of this test's expected answers: images 1 and 2 both have an 'indx' of
    // their own, which wins over 'othr'.
    ASSERT_EQ(VYInsertChild(key_, Event(1, FourCC("clik")), FourCC("othr"), 1, 0, 0, nullptr, &other), kErrNone);
    AddAction(key_, other, 199);
    // This action sits directly in the event atom, with no 'indx' or 'othr' level, so the shown
    // image plays no part in the answer.
    AddAction(key_, Event(1, FourCC("entr")), 201);
    AddSprite(2, 1);
    // The handling sprite supplies the actions, but the image that picks among them is that of the
    // sprite hit. Sprite 2 shows image 1 and gets 101, although sprite 1 itself shows image 2 and
    // answers 102.
    HandledBy(2, 1);  // answers with sprite 1's actions
    AddSprite(3, 1);
    HandledBy(3, 99);  // a handling sprite that does not exist
    AddSprite(4, 1);   // no events at all
    ComponentInstance h = Finish();
    struct Case {
        const char* what;
        OSType type;
        SInt32 sprite;
        std::vector<SInt32> codes;
    };
    const Case cases[] = {
        {"image 2 shown: its 'indx'", FourCC("clik"), 1, {102}},
        {"a plain 'evnt'", FourCC("entr"), 1, {201}},
        {"handled by sprite 1, by its own image 1", FourCC("clik"), 2, {101}},
        {"missing handling sprite", FourCC("clik"), 3, {-1}},
        {"no events", FourCC("clik"), 4, {-1}},
        {"no such sprite", FourCC("clik"), 42, {-1}},
        {"no 'fram' at track level", FourCC("fram"), 0, {-1}},
    };
    for (const Case& c : cases) EXPECT_EQ(Answer(h, c.type, c.sprite), c.codes) << c.what;
    // Sprite 1 shows image 1 then: no 'indx' 1 left after removal gives 'othr'.
    const SInt16 one = 1;
    // The image index travels in the pointer argument itself, not behind it, hence the cast
    // through intptr_t. Sprite 1 then answers with 101 where it gave 102 before.
    ASSERT_EQ(SpriteMediaSetSpriteProperty(h, 1, kSpriteImageIndexProperty, reinterpret_cast<void*>(intptr_t{one})),
              kErrNone);
    EXPECT_EQ(Answer(h, FourCC("clik"), 1), (std::vector<SInt32>{101}));
    SpriteEventRecord e0{};
    VYAtomContainer c = nullptr;
    VYAtom a = 0;
    // A null event record is refused here, and a null container result on the next call; both give
    // kErrParam.
    EXPECT_EQ(SpriteMediaGetSpriteActionsForVYEvent(h, nullptr, 1, &c, &a), kErrParam);
    EXPECT_EQ(MediaGetActionsForVYEvent(h, &e0, 1, nullptr, &a), kErrParam);
}

// Only image 2 has an 'indx' here. While image 1 is shown the answer is 199 from 'othr'; after the
// switch to image 2 it is 102 alone, so 'othr' is a fallback and is not added to a match.
TEST_F(SpriteActions, OthrAnswersAnImageWithoutItsOwnActions) {
    AddSprite(1, 1);
    VYAtom i2 = 0, other = 0;
    ASSERT_EQ(VYInsertChild(key_, Event(1, FourCC("clik")), FourCC("indx"), 2, 0, 0, nullptr, &i2), kErrNone);
    AddAction(key_, i2, 102);
    ASSERT_EQ(VYInsertChild(key_, Event(1, FourCC("clik")), FourCC("othr"), 1, 0, 0, nullptr, &other), kErrNone);
    AddAction(key_, other, 199);
    ComponentInstance h = Finish();
    EXPECT_EQ(Answer(h, FourCC("clik"), 1), (std::vector<SInt32>{199}));
    const SInt16 two = 2;
    ASSERT_EQ(SpriteMediaSetSpriteProperty(h, 1, kSpriteImageIndexProperty, reinterpret_cast<void*>(intptr_t{two})),
              kErrNone);
    EXPECT_EQ(Answer(h, FourCC("clik"), 1), (std::vector<SInt32>{102}));
}

TEST_F(SpriteActions, BehavioursPutTheirActionsFirstByState) {
    for (SInt32 id : {1, 2}) {
        AddSprite(id, 1);
        // The four values are indexed by state: 0 away, 1 over, 2 pressed over, 3 pressed but
        // dragged away. A value of -1 adds no action for that state, so state 3, with -1 in all
        // three lists, adds none.
        Behaviours(id, FourCC("imag"), {1, 2, 2, -1});
        Behaviours(id, FourCC("crsr"), {-1, 128, 129, -1});
        Behaviours(id, FourCC("sstr"), {-1, -1, 7, -1});
        AddAction(key_, Event(id, FourCC("clik")), 500 + id);
    }
    AddAction(key_, Event(1, FourCC("key ")), 600);
    ComponentInstance h = Finish();
    struct Step {
        const char* what;
        OSType type;
        SInt32 sprite;
        std::vector<SInt32> codes;
    };
    // The steps run in order on one handler, and each depends on the state left by those before
    // it, so a row can't be moved or dropped alone. An empty list and {-1} are different results:
    // the empty one stands where the sprite answers with no actions to run, {-1} where the event
    // gets no answer, as when sprite 2 is entered while 1 is held.
    const Step steps[] = {
        {"over 1: state 1", FourCC("entr"), 1, {kCursor, kSetImage}},
        {"pressed over 1: state 2, status first", FourCC("clik"), 1, {kStatus, kCursor, kSetImage, 501}},
        {"another sprite while 1 is pressed", FourCC("entr"), 2, {-1}},
        {"keys have no behaviours", FourCC("key "), 1, {600}},
        {"released over 1: its own actions only (none)", FourCC("cend"), 1, {}},
        {"now sprite 2 answers", FourCC("entr"), 2, {kCursor, kSetImage}},
        {"away from 2", FourCC("exit"), 2, {kSetImage}},
        {"pressed on 2", FourCC("clik"), 2, {kStatus, kCursor, kSetImage, 502}},
        {"dragged away from 2: state 3 changes nothing", FourCC("exit"), 2, {}},
        {"released away from 2: state 0", FourCC("cend"), 2, {kSetImage}},
    };
    for (const Step& s : steps) EXPECT_EQ(Answer(h, s.type, s.sprite), s.codes) << s.what;

    // The status action reads variable 7 as text, with flags 2.
    SpriteEventRecord e{};
    // The walk ended with the button released, so this press puts sprite 1 in state 2 again. The
    // answer then holds the status, cursor and image actions at indexes 1 to 3, ahead of the
    // sprite's own.
    e.eventType = FourCC("clik");
    VYAtomContainer c = nullptr;
    VYAtom a = 0;
    ASSERT_EQ(SpriteMediaGetSpriteActionsForVYEvent(h, &e, 1, &c, &a), kErrNone);
    // The variable's ID lies two levels down: parameter 1 of the action holds an operand atom, and
    // that operand has a parameter 1 of its own with the number. Parameter 2 holds the flags
    // directly.
    const VYAtom status = VYFindChildByIndex(c, a, FourCC("actn"), 1, nullptr);
    const VYAtom p1 = VYFindChildByID(c, status, FourCC("parm"), 1, nullptr);
    const VYAtom operand = VYFindChildByID(c, p1, 3079, 1, nullptr);
    const VYAtom variable = VYFindChildByID(c, operand, FourCC("parm"), 1, nullptr);
    const VYAtom p2 = VYFindChildByID(c, status, FourCC("parm"), 2, nullptr);
    UInt8 b[4] = {};
    ASSERT_EQ(VYCopyAtomDataToPtr(c, variable, false, 4, b, nullptr), kErrNone);
    EXPECT_EQ(LoadBE32(b), 7u);
    ASSERT_EQ(VYCopyAtomDataToPtr(c, p2, false, 4, b, nullptr), kErrNone);
    EXPECT_EQ(LoadBE32(b), 2u);
    // The third action sets the image. Its parameter is a 16-bit big-endian number, not 32-bit
    // like those above, and carries the state 2 entry of the 'imag' list, which is 2.
    const VYAtom image = VYFindChildByIndex(c, a, FourCC("actn"), 3, nullptr);
    const VYAtom ip = VYFindChildByID(c, image, FourCC("parm"), 1, nullptr);
    SInt32 n = 0;
    Ptr p = nullptr;
    ASSERT_EQ(VYGetAtomDataPtr(c, ip, &n, &p), kErrNone);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(LoadBE16(p), 2);
    // The answer comes in a container that the caller must dispose of.
    VYDisposeAtomContainer(c);
}

// The callback is a plain function, so it reaches the running test through these globals. They
// must be set before events are delivered, as Record uses gRecorded without a null check.
std::vector<Recorded>* gRecorded = nullptr;
ComponentInstance gHandler = nullptr;
bool gMeddle = false;

// Appends each delivery to the running test's list. The ref-con is expected to be the address of
// gRecorded, which shows that the pointer given to MediaSetActionsCallback comes back unchanged.
VYStatus Record(void* refCon, Track, RefConType target, const void* event) {
    const auto* e = static_cast<const SpriteEventRecord*>(event);
    EXPECT_EQ(refCon, &gRecorded);
    EXPECT_LE(target, RefConType{UINT32_MAX});  // a sprite's ID
    gRecorded->push_back({static_cast<SInt32>(target), e->eventType});
    // The size is tested after the push, so the meddling happens once, during the first delivery.
    // Without that limit the later deliveries would try to dispose sprite 2 again.
    if (gMeddle && gRecorded->size() == 1) {
        // The callback disposes the next sprite and queues another event while the queue is delivered.
        EXPECT_EQ(SpriteMediaDisposeSprite(gHandler, 2), kErrNone);
        EXPECT_EQ(sprite::QueueSpriteEvent(Globals(gHandler), FourCC("zzzz"), 1), kErrNone);
    }
    return kErrNone;
}

TEST_F(SpriteActions, QueuedEventsGoOutOncePerSpriteFromACopy) {
    for (SInt32 id : {1, 2, 3}) AddSprite(id, 1);
    ComponentInstance h = Finish();
    std::vector<Recorded> seen;
    gRecorded = &seen;
    gHandler = h;
    ASSERT_EQ(MediaSetActionsCallback(h, reinterpret_cast<void*>(&Record), &gRecorded), kErrNone);
    SpriteGlobals* g = Globals(h);
    ASSERT_EQ(sprite::QueueSpriteEvent(g, FourCC("evn1"), 3), kErrNone);
    // Target 0 stands for the whole track: this single queued event is delivered as one 'idle' for
    // each of sprites 1, 2 and 3, after the 'evn1' queued earlier. That makes four deliveries from
    // two queued events.
    ASSERT_EQ(sprite::QueueSpriteEvent(g, FourCC("idle"), 0), kErrNone);
    ASSERT_EQ(MediaDoIdleActions(h), kErrNone);
    const std::vector<std::pair<SInt32, OSType>> expected = {
        {3, FourCC("evn1")}, {1, FourCC("idle")}, {2, FourCC("idle")}, {3, FourCC("idle")}};
    // Fatal on a mismatch, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].target, expected[i].first);
        EXPECT_EQ(seen[i].type, expected[i].second);
    }
    EXPECT_FALSE(g->eventsQueued);

    seen.clear();
    // In this second round the callback interferes while sprite 1 is being served, so the expected
    // three deliveries shrink to two.
    gMeddle = true;
    ASSERT_EQ(sprite::QueueSpriteEvent(g, FourCC("idle"), 0), kErrNone);
    ASSERT_EQ(MediaDoIdleActions(h), kErrNone);
    gMeddle = false;
    // Sprite 2 went during delivery and is skipped; the event queued meanwhile is dropped.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, 1);
    EXPECT_EQ(seen[1].target, 3);
    EXPECT_FALSE(g->eventsQueued);
    seen.clear();
    // Another idle pass with nothing recorded shows that the event queued during delivery was
    // discarded and not merely held for the next pass.
    ASSERT_EQ(MediaDoIdleActions(h), kErrNone);
    EXPECT_TRUE(seen.empty());
    // The list is a local of this test, so the global must not keep pointing at it once the test
    // returns.
    gRecorded = nullptr;
}

TEST_F(SpriteActions, FrameEventsWaitWhileTheHintDefersThem) {
    AddSprite(1, 1);
    VYAtom frame = 0;
    // The frame atom is a child of the container itself, not of a sprite. That is why the answer
    // below is asked for with sprite 0.
    ASSERT_EQ(VYInsertChild(key_, kParentAtomIsContainer, kSpriteFrameAtomType, 1, 0, 0, nullptr, &frame), kErrNone);
    AddAction(key_, frame, 77);
    ASSERT_EQ(AddSpriteSampleToMedia(media_, key_, 100, true, nullptr), kErrNone);  // a second key sample at 100
    ComponentInstance h = Finish();
    SpriteGlobals* g = Globals(h);
    // Counts the records in the queue's handle itself instead of reading the eventsQueued flag; a
    // queue that was never allocated counts as 0. The cast keeps the division signed.
    const auto queued = [&] {
        return g->eventQueue ? GetHandleSize(g->eventQueue) / static_cast<Size>(sizeof(SpriteEventRecord)) : 0;
    };
    EXPECT_EQ(queued(), 1);  // the first sample shown
    EXPECT_EQ(Answer(h, FourCC("fram"), 0), (std::vector<SInt32>{77}));
    // Delivers the event of the first sample, so that the counts below concern the second sample
    // alone.
    ASSERT_EQ(MediaDoIdleActions(h), kErrNone);
    ASSERT_EQ(MediaSetHints(h, kSpriteHintDeferFrameEvents), kErrNone);
    SInt32 out = 0;
    // Time 150 lies in the second key sample, whose frame event would normally be queued now. With
    // the hint set, the count stays at 0.
    ASSERT_EQ(MediaIdle(h, 150, 0, &out, nullptr), kErrNone);
    EXPECT_EQ(queued(), 0);
    // Clearing the hint releases the event held back. Clearing it a second time must not queue it
    // again, so the count stays at 1.
    ASSERT_EQ(MediaSetHints(h, 0), kErrNone);
    EXPECT_EQ(queued(), 1);
    ASSERT_EQ(MediaSetHints(h, 0), kErrNone);
    EXPECT_EQ(queued(), 1);  // once
}

// A world component double: the messages it was sent, with what 'init' carried.
struct WorldLog {
    std::vector<OSType> messages;
    // Becomes true only if the init message had a movie, a track, a key container and a world
    // atom, while the handle in the first parameter was null.
    bool initCarried = false;
};
WorldLog* gWorld = nullptr;

// Accepts open and close without keeping any instance state, records the wired action messages,
// and refuses other selectors. It writes through gWorld unchecked, so the log must be set before a
// message can arrive.
VYStatus WorldDispatch(ComponentParameters* p, void*) {
    if (p->what == kComponentOpenSelect || p->what == kComponentCloseSelect) return kErrNone;
    if (p->what != kComponentExecuteWiredActionSelect) return kErrBadComponentSelector;
    const auto* m = FromComponentSlot<const SpriteWorldMessage*>(p->params[2]);
    gWorld->messages.push_back(m->message);
    if (m->message == kSpriteWorldInit)
        gWorld->initCarried = m->movie && m->track && m->keyContainer && m->worldAtom &&
                              FromComponentSlot<Handle>(p->params[0]) == nullptr;
    return kErrNone;
}

TEST_F(SpriteActions, TheWorldComponentHearsInitIdleAndClose) {
    WorldLog log;
    gWorld = &log;
    // The double has to be registered before Finish, because the handler sends its init message
    // while loading the key sample.
    Component c = RegisterComponentWithEntry(
        {{FourCC("wire"), FourCC("coco"), 0, 0, 0}, WorldDispatch, "World double", nullptr, 1});
    ASSERT_NE(c, nullptr);
    AddSprite(1, 1);
    ASSERT_EQ(VYInsertChild(key_, kParentAtomIsContainer, FourCC("Wrld"), 1, 0, 4, "wrld", nullptr), kErrNone);
    ComponentInstance h = Finish();  // loads the key and draws once
    SInt32 out = 0;
    ASSERT_EQ(MediaIdle(h, -1, 0, &out, nullptr), kErrNone);
    DisposeMovie(movie_);  // closes the handler
    // The fixture's pointer is cleared because the movie it named no longer exists.
    movie_ = nullptr;
    // Guards the index and the front and back reads below. Four is the least that can come: init,
    // an idle from the draw in Finish, one from the MediaIdle call, and close.
    ASSERT_GE(log.messages.size(), 4u);
    EXPECT_EQ(log.messages.front(), kSpriteWorldInit);
    EXPECT_TRUE(log.initCarried);
    EXPECT_EQ(log.messages[1], kSpriteWorldIdle);
    EXPECT_EQ(log.messages.back(), kSpriteWorldClose);
    EXPECT_EQ(std::count(log.messages.begin(), log.messages.end(), kSpriteWorldInit), 1);
    // Comes after the movie is disposed of, so the handler has already sent its close message to
    // the component, and before the log goes out of scope.
    UnregisterComponent(c);
    gWorld = nullptr;
}

TEST_F(SpriteActions, TargetRefCons) {
    // The IDs are deliberately out of numeric order: the navigation below follows the order in
    // which sprites were added, 4, 9, 2, and not their numbers.
    for (SInt32 id : {4, 9, 2}) AddSprite(id, 1);
    // A Pascal string: the first byte is the length, 5, so the atom holds six bytes.
    const UInt8 name[] = {5, 'D', 'o', 'o', 'r', 'X'};
    ASSERT_EQ(VYInsertChild(key_, SpriteAtom(9), kSpriteNameAtomType, 1, 0, sizeof name, name, nullptr), kErrNone);
    ComponentInstance h = Finish();
    struct Nav {
        SInt32 navigation;
        RefConType from;
        RefConType to;
        VYStatus status;
    };
    // Navigation 0 steps forward and 1 steps backward; starting from 0 gives the first or the last
    // sprite. Stepping off either end, or from an ID that isn't there, gives 0 without an error.
    // An unknown navigation value is an error and also sets the ref-con to 0.
    const Nav navs[] = {
        {0, 0, 4, kErrNone}, {0, 4, 9, kErrNone}, {0, 2, 0, kErrNone},  {0, 77, 0, kErrNone},
        {1, 0, 2, kErrNone}, {1, 9, 4, kErrNone}, {1, 4, 0, kErrNone}, {5, 4, 0, kErrParam},
    };
    for (const Nav& n : navs) {
        RefConType r = n.from;
        EXPECT_EQ(MediaNavigateTargetRefCon(h, n.navigation, &r), n.status);
        EXPECT_EQ(r, n.to) << n.navigation << " from " << n.from;
    }
    EXPECT_EQ(MediaNavigateTargetRefCon(h, 0, nullptr), kErrParam);

    // Resolving: by name (case aside), by ID (existing or not), by index.
    struct Target {
        OSType type;
        std::vector<UInt8> data;
        RefConType id;
    };
    // Names must match in full, so "door" doesn't find "DoorX". An ID is returned as given, even
    // though there is no sprite 55. Indexes are 16-bit and count from 1: 3 gives sprite 2, the
    // last one added, and 4 is past the end and gives 0.
    const Target targets[] = {
        {FourCC("spna"), {5, 'd', 'o', 'o', 'r', 'x'}, 9}, {FourCC("spna"), {4, 'd', 'o', 'o', 'r'}, 0},
        {FourCC("spid"), {0, 0, 0, 55}, 55},               {FourCC("spin"), {0, 3}, 2},
        {FourCC("spin"), {0, 4}, 0},
    };
    for (const Target& t : targets) {
        VYAtomContainer c = NewSample();
        ASSERT_EQ(VYInsertChild(c, kParentAtomIsContainer, t.type, 1, 0, static_cast<int32_t>(t.data.size()),
                                t.data.data(), nullptr),
                  kErrNone);
        // Starts at a value no row expects, so a result of 0 proves that the call wrote it. A
        // target that isn't found is still reported with kErrNone.
        RefConType r = 123;
        EXPECT_EQ(MediaResolveTargetRefCon(h, c, kParentAtomIsContainer, &r), kErrNone);
        EXPECT_EQ(r, t.id);
        VYDisposeAtomContainer(c);
    }
    Boolean any = false;
    EXPECT_EQ(MediaRefConGetProperty(h, 0, 1, &any), kErrNone);
    EXPECT_TRUE(any);
    // Property 2 can be set, as below, but not read. Setting it with a value makes sprite 9 the
    // target sprite, and setting it with null clears the target back to 0.
    EXPECT_EQ(MediaRefConGetProperty(h, 0, 2, &any), kErrParam);
    int one = 1;
    EXPECT_EQ(MediaRefConSetProperty(h, 9, 2, &one), kErrNone);
    EXPECT_EQ(Globals(h)->targetSpriteID, 9);
    EXPECT_EQ(MediaRefConSetProperty(h, 9, 2, nullptr), kErrNone);
    EXPECT_EQ(Globals(h)->targetSpriteID, 0);
}

TEST_F(SpriteActions, VariablesAsNumbersAndText) {
    // The key sample's own variables: a float 1.5 as 'flov' and a string "7 dwarfs" as 'strv'.
    VYAtom shared = 0, vars = 0;
    shared = VYFindChildByIndex(key_, kParentAtomIsContainer, kSpriteSharedDataAtomType, 1, nullptr);
    ASSERT_NE(shared, 0);
    ASSERT_EQ(VYInsertChild(key_, shared, kSpriteVariablesContainerAtomType, 1, 0, 0, nullptr, &vars), kErrNone);
    UInt8 f[4];
    const float fifteen = 1.5f;
    UInt32 bits = 0;
    // The float's bits are copied into an integer so they can be stored big-endian, the byte order
    // of atom data.
    std::memcpy(&bits, &fifteen, 4);
    StoreBE32(f, bits);
    ASSERT_EQ(VYInsertChild(key_, vars, kSpriteFloatVariableAtomType, 10, 0, 4, f, nullptr), kErrNone);
    // The size of 9 counts the eight characters and the terminating zero.
    ASSERT_EQ(VYInsertChild(key_, vars, kSpriteStringVariableAtomType, 11, 0, 9, "7 dwarfs", nullptr), kErrNone);
    AddSprite(1, 1);
    ComponentInstance h = Finish();
    // The string is built from the handle's full size, so a trailing zero byte is part of what
    // gets compared. An error comes back as its number in text, which makes a failed comparison
    // show the code. The handle belongs to the caller and is disposed of here.
    const auto text = [&](SInt32 id) {
        Handle s = nullptr;
        const VYStatus err = SpriteMediaGetActionVariableAsString(h, id, &s);
        if (err) return std::to_string(err);
        std::string out(*s, static_cast<size_t>(GetHandleSize(s)));
        DisposeHandle(s);
        return out;
    };
    const auto number = [&](SInt32 id) {
        float v = -1;
        EXPECT_EQ(SpriteMediaGetActionVariable(h, id, &v), kErrNone);
        return v;
    };
    // The explicit length of 6 takes in the terminating zero, which the returned text includes.
    EXPECT_EQ(text(10), std::string("1.500", 6));
    EXPECT_EQ(number(11), 7.0f);
    struct FloatCase {
        float value;
        const char* text;
    };
    // Whole values are written without a fraction and others with exactly three decimals, rounded:
    // 1234.5678 becomes "1234.568". Reading the variable as a number still gives the exact float,
    // so the rounding affects only the text.
    const FloatCase floats[] = {{2.0f, "2"}, {-0.25f, "-0.250"}, {0.0f, "0"}, {-3.0f, "-3"}, {1234.5678f, "1234.568"}};
    for (const FloatCase& c : floats) {
        ASSERT_EQ(SpriteMediaSetActionVariable(h, 1, &c.value), kErrNone);
        EXPECT_EQ(text(1), std::string(c.text) + '\0');
        EXPECT_EQ(number(1), c.value);
    }
    struct StringCase {
        const char* text;
        float value;
    };
    // The number is taken from the start of the text and stops at the first character that doesn't
    // fit: "-2.5e1x" gives -25, and "abc" gives 0. The text itself is kept whole, including the
    // part that isn't a number.
    const StringCase strings[] = {{"12", 12.0f}, {"abc", 0.0f}, {"-2.5e1x", -25.0f}, {"", 0.0f}};
    for (const StringCase& c : strings) {
        ASSERT_EQ(SpriteMediaSetActionVariableToString(h, 2, c.text), kErrNone);
        EXPECT_EQ(number(2), c.value) << c.text;
        EXPECT_EQ(text(2), std::string(c.text) + '\0');
    }
    // A string over a float of the same ID replaces it, a float over a string removes the string.
    const float three = 3;
    // ID 3 goes from float to string and back. If the old string were left behind, the last read
    // would still give "x" and not "3".
    ASSERT_EQ(SpriteMediaSetActionVariable(h, 3, &three), kErrNone);
    ASSERT_EQ(SpriteMediaSetActionVariableToString(h, 3, "x"), kErrNone);
    EXPECT_EQ(text(3), std::string("x", 2));
    ASSERT_EQ(SpriteMediaSetActionVariable(h, 3, &three), kErrNone);
    EXPECT_EQ(text(3), std::string("3", 2));
    VYAtomContainer vc = Globals(h)->actionVariables;
    // One 'vari' atom for each ID: 10 and 11 from the key sample, and 1, 2 and 3 set here. The
    // repeated writes to the same IDs have added no duplicates.
    EXPECT_EQ(VYCountChildrenOfType(vc, kParentAtomIsContainer, FourCC("vari")), 5);
    // Errors.
    float v = 0;
    Handle s = nullptr;
    // An ID that was never set is reported as not found, while ID 0 is refused as a bad parameter
    // for both reading and writing.
    EXPECT_EQ(SpriteMediaGetActionVariable(h, 99, &v), kErrAtomNotFound);
    EXPECT_EQ(SpriteMediaGetActionVariableAsString(h, 99, &s), kErrAtomNotFound);
    EXPECT_EQ(SpriteMediaGetActionVariable(h, 0, &v), kErrParam);
    EXPECT_EQ(SpriteMediaSetActionVariable(h, 0, &three), kErrParam);
    EXPECT_EQ(SpriteMediaSetActionVariableToString(h, 4, nullptr), kErrParam);
    EXPECT_EQ(SpriteMediaGetActionVariableAsString(h, 1, nullptr), kErrParam);
}

}  // namespace
