// Wired mouse events: the rollover ('entr', 'exit', 'move'), the mouse-down's end ('cend', 'trig',
// also for a mouse-up the application missed), the arrow cursor coming back, consumed events,
// version-1 records, the event list's coordinates, the nesting bound, and every ref-con the
// controller holds disposed exactly once, also when an action closes the controller. The tracks are
// handled by a double whose objects are rectangles; each hit test makes a new ref-con (the object's
// number in the low 16 bits), so equal objects come as different ref-cons. Then the events an
// application hands to MCIsPlayerEvent and the key commands of action 6.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "controller/common/std_key_focus.h"
#include "controller/common/std_player.h"
#include "controller/input/input.h"
#include "controller/wired/events/wired_events.h"
#include "host/components/components.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/component.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/threads/time.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/wired_builders.h"

namespace {

using vistrel::test::OpenStandardController;
using vistrel::test::WBE32;
using vistrel::test::WBuild;
using vistrel::test::WLeaf;
using vistrel::test::WNode;

constexpr OSType kObjectMediaType = FourCC("wevt");

struct Heard {
    OSType type;
    RefConType object;  // low 16 bits of the ref-con
    UInt32 version;
    UInt32 where;
};

// What every instance of the double shares: the live ref-cons and what it was asked.
struct Ledger {
    std::set<RefConType> live;
    int made = 0;
    int doubleDisposed = 0;
    std::vector<Heard> heard;
    bool consumeInHandler = false;
    OSType consumeType = 0;
    bool noActions = false;
    std::set<RefConType> focusable;  // objects answering true for ref-con property 1
    UInt8 nestedAnswer = 0;          // what MediaMCIsPlayerEvent answers for a mouse-down
    std::vector<std::pair<RefConType, intptr_t>> focusSet;  // ref-con property 2 as set
};
Ledger* gLedger = nullptr;

struct ObjectHandler {
    std::map<RefConType, Rect> objects;  // object number -> rectangle in movie coordinates
    UInt32 serial = 0;
};

template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return i < p->ParameterCount() ? FromComponentSlot<T>(p->params[i]) : T{};
}

VYStatus ObjectDispatch(ComponentParameters* p, void* storage) {
    auto* h = static_cast<ObjectHandler*>(storage);
    switch (p->what) {
        case kComponentOpenSelect:
            SetComponentInstanceStorage(Arg<ComponentInstance>(p, 0), new ObjectHandler);
            return kErrNone;
        case kComponentCloseSelect:
            delete h;
            return kErrNone;
        case kMediaHandlerInitSelect:
            return kErrNone;
        case kMediaHasCharacteristicSelect:
            if (auto* has = Arg<Boolean*>(p, 1))
                *has = Arg<OSType>(p, 0) == FourCC("actn") || Arg<OSType>(p, 0) == FourCC("keyf");
            return kErrNone;
        case kMediaHitTestForTargetRefConSelect: {
            const Point at = Arg<Point>(p, 1);
            auto* out = Arg<RefConType*>(p, 2);
            *out = 0;
            for (const auto& [object, rect] : h->objects)
                if (PtInRect(at, &rect)) {
                    *out = object | (++h->serial << 16);
                    gLedger->live.insert(*out);
                    ++gLedger->made;
                }
            return kErrNone;
        }
        case kMediaHitTestTargetRefConSelect: {
            const RefConType ref = Arg<RefConType>(p, 0);
            auto it = h->objects.find(ref & 0xFFFF);
            *Arg<Boolean*>(p, 3) = it != h->objects.end() && PtInRect(Arg<Point>(p, 2), &it->second);
            return kErrNone;
        }
        case kMediaTargetRefConsEqualSelect:
            *Arg<Boolean*>(p, 2) = (Arg<RefConType>(p, 0) & 0xFFFF) == (Arg<RefConType>(p, 1) & 0xFFFF);
            return kErrNone;
        case kMediaNavigateTargetRefConSelect: {
            // Objects in number order; navigation names them by number alone.
            auto* ref = Arg<RefConType*>(p, 1);
            const RefConType from = *ref & 0xFFFF;
            RefConType found = 0;
            if (Arg<SInt32>(p, 0) == 0) {
                auto it = from ? h->objects.upper_bound(from) : h->objects.begin();
                if (it != h->objects.end()) found = it->first;
            } else {
                auto it = from ? h->objects.lower_bound(from) : h->objects.end();
                if (it != h->objects.begin()) found = std::prev(it)->first;
            }
            *ref = found;
            return kErrNone;
        }
        case kMediaRefConSetPropertySelect:
            if (Arg<SInt32>(p, 1) == 2)
                gLedger->focusSet.emplace_back(Arg<RefConType>(p, 0) & 0xFFFF, Arg<intptr_t>(p, 2));
            return kErrNone;
        case kMediaRefConGetPropertySelect:
            if (Arg<SInt32>(p, 1) != 1) return kErrParam;
            *Arg<UInt32*>(p, 2) = gLedger->focusable.count(Arg<RefConType>(p, 0) & 0xFFFF) ? 1 : 0;
            return kErrNone;
        case kMediaMCIsPlayerEventSelect: {
            const auto* e = Arg<const EventRecord*>(p, 0);
            *Arg<Boolean*>(p, 1) = e && e->what == 1 ? gLedger->nestedAnswer : 0;
            return kErrNone;
        }
        case kMediaDisposeTargetRefConSelect:
            if (!gLedger->live.erase(Arg<RefConType>(p, 0))) ++gLedger->doubleDisposed;
            return kErrNone;
        case kMediaGetActionsForVYEventSelect: {
            const auto* e = Arg<const VYEventRecord*>(p, 0);
            gLedger->heard.push_back({e->eventType, Arg<RefConType>(p, 1) & 0xFFFF, e->version, e->where});
            if (gLedger->consumeInHandler && e->eventType == gLedger->consumeType) return kErrEventConsumed;
            if (gLedger->noActions) return kErrNone;
            // One action of the do-nothing band under the root.
            *Arg<VYAtomContainer*>(p, 2) = WBuild({WNode(FourCC("actn"), {WLeaf(FourCC("whic"), WBE32(0x1C10))})});
            *Arg<VYAtom*>(p, 3) = kParentAtomIsContainer;
            return kErrNone;
        }
        default:
            return kErrBadComponentSelector;
    }
}

// What the filter does when an event's action runs.
struct FilterPlan {
    OSType consumeOn = 0;  // sets eventConsumed
    OSType closeOn = 0;    // closes the controller
    OSType setCursorOn = 0;
    ComponentInstance mc = nullptr;
    std::vector<std::string> list;  // the event list's where/h and where/v, read inside the action
    std::vector<std::pair<SInt16, intptr_t>> actions;  // every action the filter saw, with its value
};
FilterPlan* gPlan = nullptr;

Boolean Filter(ComponentInstanceRecord*, SInt16 action, void* params, RefConType refCon) {
    auto* r = reinterpret_cast<StdPlayerInstance*>(refCon);
    if (gPlan) gPlan->actions.emplace_back(action, reinterpret_cast<intptr_t>(params));
    if (action != kMCActionExecuteOneActionForVYEvent || !gPlan) return false;
    WiredStackFrame top{nullptr, nullptr};
    localVariableStack_Top(r, &top);
    const OSType type = top.event ? top.event->eventType : 0;
    if (type == gPlan->consumeOn) r->eventConsumed = 1;
    if (type == gPlan->setCursorOn) r->wiredCursorSet[0] = r->wiredCursorSet[1] = 1;
    if (type == kVYEventMouseClick) {
        VYListElementRef root = getRootElementForTarget(r, r->movie, nullptr, true);
        for (const char* path : {"event.where.h", "event.where.v"}) {
            VYListElementRef el = nullptr;
            VYListElementRefNew(VYListElementRefGetList(root), &el, 0);
            char buf[32] = {};
            UInt32 used = 0;
            if (VYListFindChildElementByPathName(root, path, el) == kErrNone)
                VYListCopyElementDataToPtr(el, sizeof buf - 1, buf, &used);
            gPlan->list.emplace_back(buf);
            VYListElementRefDispose(el);
        }
        VYListElementRefDispose(root);
    }
    if (type == gPlan->closeOn && gPlan->mc) {
        ComponentInstance mc = gPlan->mc;
        gPlan->mc = nullptr;
        CloseComponent(mc);
    }
    return false;
}

class WiredEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        gLedger = &ledger;
        gPlan = &plan;
        ComponentRegistration reg{};
        reg.description = {kMediaHandlerComponentType, kObjectMediaType, FourCC("test"), 0, 0};
        reg.entry = ObjectDispatch;
        reg.name = "Wired Object Test Media";
        reg.version = 0x00010000;
        component = RegisterComponentWithEntry(reg);
        ASSERT_NE(nullptr, component);
        const Rect bounds{100, 100, 260, 300};
        window = NewCWindow(nullptr, &bounds, nullptr, true, kPlainDBoxProc, kFirstWindowOfClass, false, 0);
        ASSERT_NE(nullptr, window);
        movie = NewMovie(0);
        Track t = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
        Media media = t ? NewTrackMedia(t, kObjectMediaType, 600, nullptr, 0) : nullptr;
        ASSERT_NE(nullptr, media);
        VYSetMediaDuration64(media, 600);
        InsertMediaIntoTrack(t, 0, 0, 600, 0x10000);
        track = t;
        // Objects 3 and 4 side by side, 5 far right.
        Handler()->objects = {{3, Rect{10, 10, 40, 40}}, {4, Rect{10, 40, 40, 70}}, {5, Rect{10, 120, 40, 150}}};
        SetMovieGWorld(movie, GetWindowPort(window), nullptr);
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, GetWindowPort(window), Point{0, 0}));
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        ASSERT_TRUE(r->hasWiredActions);
        ASSERT_EQ(kErrNone, MCSetActionFilterWithRefCon(mc, Filter, reinterpret_cast<RefConType>(r)));
        plan.mc = mc;
    }
    void TearDown() override {
        VYEndPollMode();
        if (mc && plan.mc) CloseComponent(mc);
        if (movie) DisposeMovie(movie);
        if (window) DisposeWindow(window);
        UnregisterComponent(component);
        EXPECT_TRUE(ledger.live.empty()) << ledger.live.size() << " ref-cons never disposed";
        EXPECT_EQ(0, ledger.doubleDisposed);
        gLedger = nullptr;
        gPlan = nullptr;
    }
    ObjectHandler* Handler() {
        return static_cast<ObjectHandler*>(GetComponentInstanceStorage(GetMediaHandler(GetTrackMedia(track))));
    }
    // One idle with the mouse at the point (movie port coordinates) and the button as given.
    void IdleAt(SInt16 h, SInt16 v, bool down = false) {
        const VYPollSample s{0, Point{static_cast<SInt16>(v + 100), static_cast<SInt16>(h + 100)}, down, 0};
        samples.assign(8, s);  // the idle reads the mouse and the button more than once
        VYSetPollSamples(samples.data(), samples.size());
        doRefConIdle(r);
        VYEndPollMode();
    }
    // A mouse-down on the object under the point, as the click road records it.
    void PressOn(SInt16 h, SInt16 v) {
        Track t = nullptr;
        RefConType ref = 0;
        resolveRefConForLocation(r, Point{v, h}, &t, &ref);
        ASSERT_NE(0u, ref);
        VYEventRecord e{};
        stuffVYEventRecord(r, &e, kVYEventMouseClick, Point{v, h});
        ASSERT_EQ(kErrNone, sendVYEventToRefCon(r, t, ref, &e));
        r->mouseDownTrack = t;
        r->mouseDownRefCon = ref;
        r->lastMousePoint = Point{v, h};
    }
    std::vector<std::pair<OSType, RefConType>> Events() const {
        std::vector<std::pair<OSType, RefConType>> out;
        for (const Heard& e : ledger.heard) out.emplace_back(e.type, e.object);
        return out;
    }

    Ledger ledger;
    FilterPlan plan;
    Component component = nullptr;
    WindowRef window = nullptr;
    Movie movie = nullptr;
    Track track = nullptr;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
    std::vector<VYPollSample> samples;
};

using Seq = std::vector<std::pair<OSType, RefConType>>;
constexpr OSType kEntr = FourCC("entr"), kExit = FourCC("exit"), kMove = FourCC("move"), kClik = FourCC("clik"),
                 kCend = FourCC("cend"), kTrig = FourCC("trig");

TEST_F(WiredEvents, RolloverSequences) {
    struct Case {
        const char* name;
        std::vector<Point> path;  // (v, h) a point per idle
        Seq expected;
    };
    const std::vector<Case> cases = {
        {"3 to 4 at one idle", {{20, 20}, {20, 50}}, {{kEntr, 3}, {kMove, 3}, {kExit, 3}, {kEntr, 4}, {kMove, 4}}},
        {"moves inside 4, one still idle", {{20, 50}, {25, 52}, {25, 52}, {26, 52}},
         {{kEntr, 4}, {kMove, 4}, {kMove, 4}, {kMove, 4}}},
        {"leaving the movie box", {{20, 20}, {200, 20}}, {{kEntr, 3}, {kMove, 3}, {kExit, 3}}},
        {"onto nothing inside the box", {{20, 20}, {80, 80}}, {{kEntr, 3}, {kMove, 3}, {kExit, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdleAt(250, 250);  // away from the box: the rollover is left
        r->lastMousePoint = Point{-1, -1};
        ledger.heard.clear();
        for (Point p : c.path) IdleAt(p.h, p.v);
        EXPECT_EQ(c.expected, Events());
    }
}

TEST_F(WiredEvents, MouseDownEnds) {
    struct Case {
        const char* name;
        Point release;  // (v, h)
        Seq expected;
    };
    const std::vector<Case> cases = {
        {"released over it", {20, 20}, {{kClik, 3}, {kCend, 3}, {kTrig, 3}}},
        {"released outside it", {20, 130}, {{kClik, 3}, {kCend, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ledger.heard.clear();
        PressOn(20, 20);
        r->lastMousePoint = c.release;
        doRefConMouseUp(r);
        EXPECT_EQ(c.expected, Events());
        EXPECT_EQ(0u, r->mouseDownRefCon);
    }
}

TEST_F(WiredEvents, AMissedMouseUpEndsAtTheNextIdleWithTheButtonUp) {
    IdleAt(20, 20);
    PressOn(20, 20);
    ledger.heard.clear();
    IdleAt(22, 22, true);  // still held: nothing ends
    EXPECT_NE(0u, r->mouseDownRefCon);
    IdleAt(22, 22, false);
    EXPECT_EQ((Seq{{kMove, 3}, {kCend, 3}, {kTrig, 3}}), Events());
    EXPECT_EQ(0u, r->mouseDownRefCon);
}

TEST_F(WiredEvents, TheArrowComesBackWhenTheNextObjectSetsNoCursor) {
    plan.setCursorOn = kEntr;
    IdleAt(20, 20);  // 3 sets a cursor on entering
    EXPECT_EQ(1, r->wiredCursorSet[0]);
    plan.setCursorOn = 0;
    SetThemeCursor(kThemeWatchCursor);
    // With a mouse-down pending, the cursor stays.
    PressOn(20, 20);
    IdleAt(20, 130, true);
    EXPECT_EQ(kThemeWatchCursor, VYGetCursorState().theme);
    EXPECT_EQ(1, r->wiredCursorSet[0]);
    r->lastMousePoint = Point{20, 130};
    doRefConMouseUp(r);  // released away from 3: the arrow
    EXPECT_EQ(kThemeArrowCursor, VYGetCursorState().theme);
    EXPECT_EQ(0, r->wiredCursorSet[0]);
    // Without one: leaving for object 4, which sets none.
    plan.setCursorOn = kEntr;
    IdleAt(20, 20);
    plan.setCursorOn = 0;
    SetThemeCursor(kThemeWatchCursor);
    IdleAt(20, 50);
    EXPECT_EQ(kThemeArrowCursor, VYGetCursorState().theme);
}

TEST_F(WiredEvents, ConsumedEvents) {
    Track t = nullptr;
    RefConType ref = 0;
    resolveRefConForLocation(r, Point{20, 20}, &t, &ref);
    VYEventRecord e{};
    stuffVYEventRecord(r, &e, kClik, Point{20, 20});
    EXPECT_EQ(kErrNone, sendVYEventToRefCon(r, t, ref, &e));
    plan.consumeOn = kClik;  // a consume action: -2129 though the handler answered 0
    EXPECT_EQ(kErrEventConsumed, sendVYEventToRefCon(r, t, ref, &e));
    plan.consumeOn = 0;
    ledger.consumeInHandler = true;
    ledger.consumeType = kClik;  // the handler takes it itself: nothing runs
    EXPECT_EQ(kErrEventConsumed, sendVYEventToRefCon(r, t, ref, &e));
    // The fields a delivery changes are put back, and its frame is gone.
    EXPECT_EQ(nullptr, r->currentEventTrack);
    EXPECT_EQ(0u, r->currentEventRefCon);
    WiredStackFrame top{nullptr, nullptr};
    localVariableStack_Top(r, &top);
    EXPECT_EQ(nullptr, top.event);
    MediaDisposeTargetRefCon(GetMediaHandler(GetTrackMedia(t)), ref);
}

TEST_F(WiredEvents, RecordsAndTheirLists) {
    // A version-1 record never has its payload word taken as a list.
    Track t = nullptr;
    RefConType ref = 0;
    resolveRefConForLocation(r, Point{20, 20}, &t, &ref);
    VYEventRecord e{};
    e.version = 1;
    e.eventType = kClik;
    e.flags = kVYEventHasList;
    e.payload = reinterpret_cast<VYListRef>(static_cast<uintptr_t>(0x1234));
    e.where = (20u << 16) | 30u;
    EXPECT_EQ(kErrNone, sendVYEventToRefCon(r, t, ref, &e));
    // The list's point is in the movie's own coordinates: the movie scaled by 2 and moved by (5, 7).
    MatrixRecord m;
    SetIdentityMatrix(&m);
    ScaleMatrix(&m, 2 << 16, 2 << 16, 0, 0);
    TranslateMatrix(&m, 7 << 16, 5 << 16);
    SetMovieMatrix(movie, &m);
    stuffVYEventRecord(r, &e, kClik, Point{45, 67});
    EXPECT_EQ(2u, e.version);
    EXPECT_EQ((45u << 16) | 67u, e.where);
    plan.list.clear();
    EXPECT_EQ(kErrNone, sendVYEventToRefCon(r, t, ref, &e));
    EXPECT_EQ((std::vector<std::string>{"30", "20"}), plan.list);
    MediaDisposeTargetRefCon(GetMediaHandler(GetTrackMedia(t)), ref);
}

TEST_F(WiredEvents, DeliveriesCountTowardTheNestingBound) {
    Track t = nullptr;
    RefConType ref = 0;
    resolveRefConForLocation(r, Point{20, 20}, &t, &ref);
    const UInt32 before = r->wiredDepth;
    r->wiredDepth = kWiredMaxNesting;
    VYEventRecord e{};
    stuffVYEventRecord(r, &e, kClik, Point{20, 20});
    ledger.heard.clear();
    EXPECT_EQ(kErrParam, sendVYEventToRefCon(r, t, ref, &e));
    EXPECT_TRUE(ledger.heard.empty());
    r->wiredDepth = before;
    EXPECT_EQ(kErrNone, sendVYEventToRefCon(r, t, ref, &e));
    EXPECT_EQ(before, r->wiredDepth);
    MediaDisposeTargetRefCon(GetMediaHandler(GetTrackMedia(t)), ref);
}

TEST_F(WiredEvents, ClickAndHoldPointAndChildMovies) {
    Point p{20, 20};
    EXPECT_EQ(1u, internalDoAction(r, kMCActionClickAndHoldPoint, &p));
    p = Point{80, 80};
    EXPECT_EQ(0u, internalDoAction(r, kMCActionClickAndHoldPoint, &p));
}

// A filter closing the controller inside each event of the rollover and the mouse-up: the record
// stays sound until the last holder lets go, and every ref-con is disposed once (the teardown's
// checks; ASan sees the record).
TEST_F(WiredEvents, AnActionClosingTheController) {
    for (OSType closeOn : {kEntr, kExit, kMove, kCend, kTrig}) {
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&closeOn), 4));
        if (!plan.mc) {
            mc = OpenStandardController();
            ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, GetWindowPort(window), Point{0, 0}));
            r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
            ASSERT_EQ(kErrNone, MCSetActionFilterWithRefCon(mc, Filter, reinterpret_cast<RefConType>(r)));
            plan.mc = mc;
        }
        plan.closeOn = closeOn;
        StdPlayerInstance* held = r;
        StdPlayerHold(held);
        IdleAt(20, 20);
        if (StdPlayerValid(held)) IdleAt(22, 22);
        if (StdPlayerValid(held)) PressOn(22, 22);
        if (StdPlayerValid(held)) doRefConMouseUp(held);
        if (StdPlayerValid(held)) IdleAt(20, 130);
        EXPECT_FALSE(StdPlayerValid(held));
        StdPlayerRelease(held);
        EXPECT_EQ(nullptr, plan.mc);
        mc = nullptr;
        plan.closeOn = 0;
    }
}

// ---- Events and key commands ----

EventRecord KeyEvent(UInt8 character, UInt16 modifiers, UInt16 what = 3) {
    EventRecord e{};
    e.what = what;
    e.message = character | (0x31u << 8);
    e.modifiers = modifiers;
    e.where = Point{120, 120};
    return e;
}

bool Saw(const FilterPlan& plan, SInt16 action, intptr_t value) {
    for (const auto& [a, v] : plan.actions)
        if (a == action && v == value) return true;
    return false;
}
bool Saw(const FilterPlan& plan, SInt16 action) {
    for (const auto& a : plan.actions)
        if (a.first == action) return true;
    return false;
}

TEST_F(WiredEvents, VolumeKeys) {
    MCDoAction(mc, kMCActionSetKeysEnabled, reinterpret_cast<void*>(1));
    struct Case {
        const char* name;
        UInt8 key;
        UInt16 modifiers;
        SInt16 start, step, expected;
    };
    const std::vector<Case> cases = {
        {"up by the default step", kKeyUpArrow, 0, 0x80, 0, 0xC0},
        {"option-up, step 0: 4096 clamped to 256", kKeyUpArrow, 0x800, 0x80, 0, 0x100},
        {"shift-option-up: clamped to 768", kKeyUpArrow, 0xA00, 0x80, 0, 0x300},
        {"down by a step of 16", kKeyDownArrow, 0, 0x80, 16, 0x70},
        {"down past 0", kKeyDownArrow, 0x800, 0x80, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetMovieVolume(movie, c.start);
        r->volumeStep = c.step;
        const EventRecord e = KeyEvent(c.key, c.modifiers);
        EXPECT_EQ(1, MCIsPlayerEvent(mc, &e));
        EXPECT_EQ(c.expected, GetMovieVolume(movie));
    }
}

TEST_F(WiredEvents, KeysOffAndControllerKeysOff) {
    Track t = nullptr;
    RefConType ref = 0;
    resolveRefConForLocation(r, Point{20, 20}, &t, &ref);
    r->focusTrack = t;
    r->focusRefCon = ref;
    const EventRecord space = KeyEvent(kKeySpace, 0);
    // Keys off: nothing reaches the focused object or the commands.
    MCDoAction(mc, kMCActionSetKeysEnabled, nullptr);
    ledger.heard.clear();
    EXPECT_EQ(0, MCIsPlayerEvent(mc, &space));
    EXPECT_TRUE(ledger.heard.empty());
    EXPECT_FALSE(Saw(plan, kMCActionPrerollAndPlay));
    // Controller keys off: the object still hears the key, space plays nothing.
    MCDoAction(mc, kMCActionSetKeysEnabled, reinterpret_cast<void*>(1));
    MCDoAction(mc, kMCActionSetControllerKeysEnabled, nullptr);
    EXPECT_EQ(0, MCIsPlayerEvent(mc, &space));
    ASSERT_EQ(1u, ledger.heard.size());
    EXPECT_EQ(FourCC("key "), ledger.heard[0].type);
    EXPECT_FALSE(Saw(plan, kMCActionPrerollAndPlay));
    // The object consuming the key takes it: the volume stays.
    MCDoAction(mc, kMCActionSetControllerKeysEnabled, reinterpret_cast<void*>(1));
    ledger.consumeInHandler = true;
    ledger.consumeType = FourCC("key ");
    SetMovieVolume(movie, 0x80);
    const EventRecord up = KeyEvent(kKeyUpArrow, 0);
    EXPECT_EQ(1, MCIsPlayerEvent(mc, &up));
    EXPECT_EQ(0x80, GetMovieVolume(movie));
    r->focusTrack = nullptr;
    r->focusRefCon = 0;
    MediaDisposeTargetRefCon(GetMediaHandler(GetTrackMedia(t)), ref);
}

TEST_F(WiredEvents, PlayPauseAndSteps) {
    MCDoAction(mc, kMCActionSetKeysEnabled, reinterpret_cast<void*>(1));
    SetMoviePreferredRate(movie, 0x10000);
    r->preferredRate = 0x10000;
    // Space during a pre-preroll cancels it and plays nothing.
    r->prerolling = 1;
    const EventRecord space = KeyEvent(kKeySpace, 0);
    EXPECT_EQ(1, MCIsPlayerEvent(mc, &space));
    EXPECT_EQ(0, r->prerolling);
    EXPECT_FALSE(Saw(plan, kMCActionPrerollAndPlay));
    // Then space plays at the preferred rate; period stops.
    EXPECT_EQ(1, MCIsPlayerEvent(mc, &space));
    EXPECT_TRUE(Saw(plan, kMCActionPrerollAndPlay, 0x10000));
    const EventRecord period = KeyEvent(kKeyPeriod, 0);
    EXPECT_EQ(1, MCIsPlayerEvent(mc, &period));
    EXPECT_TRUE(Saw(plan, kMCActionPlay, 0));
    // Right arrow steps one frame, left one back; another key is not taken.
    plan.actions.clear();
    const EventRecord right = KeyEvent(kKeyRightArrow, 0), left = KeyEvent(kKeyLeftArrow, 0, 5);
    EXPECT_EQ(1, MCIsPlayerEvent(mc, &right));
    EXPECT_EQ(1, MCIsPlayerEvent(mc, &left));
    EXPECT_TRUE(Saw(plan, kMCActionStep, 1));
    EXPECT_TRUE(Saw(plan, kMCActionStep, -1));
    const EventRecord other = KeyEvent('q', 0);
    EXPECT_EQ(0, MCIsPlayerEvent(mc, &other));
}

TEST_F(WiredEvents, TabMovesTheKeyFocus) {
    MCDoAction(mc, kMCActionSetKeysEnabled, reinterpret_cast<void*>(1));
    MCDoAction(mc, kMCActionSetControllerKeysEnabled, nullptr);  // Tab still runs
    const EventRecord tab = KeyEvent(kKeyTab, 0), shiftTab = KeyEvent(kKeyTab, 0x200);
    struct Step {
        const EventRecord* key;
        SInt32 answer;
        RefConType focus;
    };
    const std::vector<Step> steps = {
        {&tab, 1, 3}, {&tab, 1, 4}, {&tab, 1, 5}, {&tab, 0, 5}, {&shiftTab, 1, 4}, {&shiftTab, 1, 3}, {&shiftTab, 0, 3},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].answer, MCIsPlayerEvent(mc, steps[i].key));
        EXPECT_EQ(track, r->focusTrack);
        EXPECT_EQ(steps[i].focus, r->focusRefCon);
    }
    // Without a focus, shift-Tab starts from the last object.
    switchFocusRefConAndTrack(r, nullptr, 0);
    EXPECT_EQ(1, MCIsPlayerEvent(mc, &shiftTab));
    EXPECT_EQ(5u, r->focusRefCon);
    switchFocusRefConAndTrack(r, nullptr, 0);
}

TEST_F(WiredEvents, OptionArrowsJumpBetweenSelectionEdges) {
    MCDoAction(mc, kMCActionSetKeysEnabled, reinterpret_cast<void*>(1));
    r->editingEnabled = 1;
    SetMovieSelection(movie, 100, 200);
    SetMovieTimeValue(movie, 0);
    const EventRecord right = KeyEvent(kKeyRightArrow, 0x800), left = KeyEvent(kKeyLeftArrow, 0x800);
    struct Step {
        const EventRecord* key;
        TimeValue time;
    };
    const std::vector<Step> steps = {{&right, 100}, {&right, 300}, {&right, 600}, {&left, 300}, {&left, 100}, {&left, 0}};
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(1, MCIsPlayerEvent(mc, steps[i].key));
        EXPECT_EQ(steps[i].time, GetMovieTime(movie, nullptr));
    }
}

TEST_F(WiredEvents, SuspendResumeAndTheMenuBar) {
    EventRecord e{};
    e.what = 15;
    e.message = 0x01000000;
    EXPECT_EQ(0, MCIsPlayerEvent(mc, &e));
    EXPECT_TRUE(Saw(plan, kMCActionSuspend));
    EXPECT_FALSE(Saw(plan, kMCActionResume));
    e.message = 0x01000001;
    MCIsPlayerEvent(mc, &e);
    EXPECT_TRUE(Saw(plan, kMCActionResume));
    // A mouse-down in the menu bar is not taken; its modifiers are kept for the edit menu.
    EventRecord down{};
    down.what = 1;
    down.where = Point{2, 30};
    down.modifiers = 0x800;
    EXPECT_EQ(0, MCIsPlayerEvent(mc, &down));
    EXPECT_EQ(0x800u, r->menuModifiers);
}


// ---- Clicks in the movie ----

EventRecord MouseDown(Point local, UInt32 when = 5000, UInt16 modifiers = 0) {
    EventRecord e{};
    e.what = 1;
    e.where = local;
    e.when = when;
    e.modifiers = modifiers;
    return e;
}

TEST_F(WiredEvents, AWiredClickPressesTheObjectAndMovesTheFocus) {
    struct Case {
        const char* name;
        Point at;  // (v, h)
        bool focusable;
        UInt32 answer;
        Seq heard;  // the click, then its end at the mouse-up
    };
    const std::vector<Case> cases = {
        {"an object that takes the focus", {20, 20}, true, 9, {{kClik, 3}, {kCend, 3}, {kTrig, 3}}},
        {"one that does not", {20, 50}, false, 1, {{kClik, 4}, {kCend, 4}, {kTrig, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ledger.heard.clear();
        ledger.focusable.clear();
        if (c.focusable) ledger.focusable.insert(3);
        const EventRecord e = MouseDown(c.at);
        plan.actions.clear();
        EXPECT_EQ(c.answer, doMovieClick(r, &e));
        EXPECT_NE(0u, r->mouseDownRefCon);
        EXPECT_EQ(0u, r->lastMovieClickTime);
        EXPECT_FALSE(Saw(plan, kMCActionPlay));  // the object took the click: the movie plays on
        EXPECT_EQ(c.focusable ? 3u : 0u, r->focusRefCon & 0xFFFF);
        r->lastMousePoint = c.at;
        doRefConMouseUp(r);
        EXPECT_EQ(c.heard, Events());
        // The focus's ref-con is the focus's: it goes when the focus does.
        switchFocusRefConAndTrack(r, nullptr, 0);
    }
}

// A focus taken by a click holds the hit test's ref-con: whichever way the focus moves on, that
// ref-con is disposed once, and not while the press still holds it (then the release disposes it).
// The teardown closes the controller with the last focus held and checks every ref-con went once.
TEST_F(WiredEvents, AClickedFocusIsDisposedOnceWhenTheFocusMoves) {
    MCDoAction(mc, kMCActionSetKeysEnabled, reinterpret_cast<void*>(1));
    const EventRecord tab = KeyEvent(kKeyTab, 0);
    struct Case {
        const char* name;
        bool releaseFirst;  // the press on object 3 ends before the focus moves
        std::function<void()> move;
        RefConType focusAfter;
    };
    const std::vector<Case> cases = {
        {"a click on another object", true, [&] {
             const EventRecord e = MouseDown(Point{20, 50}, 9000);
             doMovieClick(r, &e);
             r->lastMousePoint = Point{20, 50};
             doRefConMouseUp(r);
         }, 4},
        {"Tab", true, [&] { MCIsPlayerEvent(mc, &tab); }, 4},
        {"Tab while the press holds it", false, [&] { MCIsPlayerEvent(mc, &tab); }, 4},
        {"a nested controller taking the focus", true, [&] {
             ledger.nestedAnswer = 0x9;
             EventRecord e = MouseDown(Point{120, 120});
             MCIsPlayerEvent(mc, &e);
             ledger.nestedAnswer = 0;
         }, 5},
        {"the focus cleared", true, [&] { switchFocusRefConAndTrack(r, nullptr, 0); }, 0},
        {"the movie changed", true, [&] { MCMovieChanged(mc, movie); }, 0},
        {"the movie changed with the pointer on it", true, [&] {
             IdleAt(20, 20);  // the rollover's own ref-con of the object
             MCMovieChanged(mc, movie);
         }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ledger.focusable = {3, 4};
        const EventRecord e = MouseDown(Point{20, 20});
        ASSERT_EQ(9u, doMovieClick(r, &e));
        const RefConType clicked = r->focusRefCon;
        ASSERT_TRUE(ledger.live.count(clicked));
        r->lastMousePoint = Point{20, 20};
        if (c.releaseFirst) doRefConMouseUp(r);
        EXPECT_TRUE(ledger.live.count(clicked));  // the focus holds it
        c.move();
        EXPECT_EQ(c.focusAfter, r->focusRefCon & 0xFFFF);
        EXPECT_EQ(!c.releaseFirst ? 1u : 0u, ledger.live.count(clicked));
        if (!c.releaseFirst) doRefConMouseUp(r);
        EXPECT_FALSE(ledger.live.count(clicked));
        EXPECT_EQ(0, ledger.doubleDisposed);
        switchFocusRefConAndTrack(r, nullptr, 0);
        EXPECT_TRUE(ledger.live.empty()) << ledger.live.size() << " still live";
    }
    // The last one taken is held at the close (the teardown).
    const EventRecord e = MouseDown(Point{20, 20}, 12000);
    ASSERT_EQ(9u, doMovieClick(r, &e));
    r->lastMousePoint = Point{20, 20};
    doRefConMouseUp(r);
    EXPECT_EQ(1u, ledger.live.size());
}

TEST_F(WiredEvents, AClickWhileAPressWaitsEndsThatPressFirst) {
    PressOn(20, 20);  // object 3, its release never seen
    ledger.heard.clear();
    const EventRecord e = MouseDown(Point{20, 50});
    EXPECT_EQ(1u, doMovieClick(r, &e));
    EXPECT_EQ((Seq{{kCend, 3}, {kClik, 4}}), Events());  // released away from 3: no 'trig'
    EXPECT_EQ(4u, r->mouseDownRefCon & 0xFFFF);
    r->lastMousePoint = Point{20, 50};
    doRefConMouseUp(r);  // the teardown finds every ref-con disposed once
}

TEST_F(WiredEvents, AConsumedOrMissedClickFallsToTheMovie) {
    // The handler consumes 'clik': the ref-con is let go and the click stops the movie.
    ledger.consumeInHandler = true;
    ledger.consumeType = kClik;
    EventRecord e = MouseDown(Point{20, 20});
    plan.actions.clear();
    EXPECT_EQ(1u, doMovieClick(r, &e));
    EXPECT_EQ(0u, r->mouseDownRefCon);
    EXPECT_TRUE(Saw(plan, kMCActionPlay, 0));
    // Nothing under the point: the same.
    ledger.consumeInHandler = false;
    e = MouseDown(Point{80, 80}, 6000);
    plan.actions.clear();
    EXPECT_EQ(1u, doMovieClick(r, &e));
    EXPECT_TRUE(Saw(plan, kMCActionPlay, 0));
    // A non-linear movie (controller flag 0x200) takes no click of its own.
    MCDoAction(mc, kMCActionSetFlags, reinterpret_cast<void*>(static_cast<intptr_t>(0x200)));
    e = MouseDown(Point{80, 80}, 7000);
    plan.actions.clear();
    EXPECT_EQ(0u, doMovieClick(r, &e));
    EXPECT_FALSE(Saw(plan, kMCActionPlay));
}

TEST_F(WiredEvents, LinksAreFollowedUnlessFlag4000) {
    Handle link = NewHandle(0);
    const char text[] = "<http://example.com/next.mov> T<myself>";
    PtrAndHand(text, link, sizeof text - 1);
    ASSERT_EQ(kErrNone, AddUserData(GetMovieUserData(movie), link, FourCC("href")));
    DisposeHandle(link);
    for (SInt32 flags : {0, 0x4000}) {
        SCOPED_TRACE(flags);
        MCDoAction(mc, kMCActionSetFlags, reinterpret_cast<void*>(static_cast<intptr_t>(flags)));
        const EventRecord e = MouseDown(Point{20, 20});
        plan.actions.clear();
        ledger.heard.clear();
        EXPECT_EQ(1u, doMovieClick(r, &e));
        EXPECT_EQ(flags == 0, Saw(plan, kMCActionLinkToURLExtended));
        EXPECT_TRUE(ledger.heard.empty());  // the link wins over the object under the point
        EXPECT_FALSE(Saw(plan, kMCActionPlay));
    }
}

TEST_F(WiredEvents, ANestedControllerTakingTheFocusMovesIt) {
    ledger.nestedAnswer = 0x9;
    EventRecord e = MouseDown(Point{120, 120});
    EXPECT_EQ(9, MCIsPlayerEvent(mc, &e));
    EXPECT_EQ(track, r->focusTrack);
    EXPECT_EQ(5u, r->focusRefCon);  // the object the handler names for 'clik'
    ASSERT_FALSE(ledger.focusSet.empty());
    EXPECT_EQ((std::pair<RefConType, intptr_t>{5, 1}), ledger.focusSet.back());
    // An answer of 1 is the result, and nothing moves.
    ledger.nestedAnswer = 1;
    ledger.focusSet.clear();
    EXPECT_EQ(1, MCIsPlayerEvent(mc, &e));
    EXPECT_TRUE(ledger.focusSet.empty());
    ledger.nestedAnswer = 0;
    switchFocusRefConAndTrack(r, nullptr, 0);
}

}  // namespace

namespace {

TEST(GrowAndScratcher, GrowSnapsWithOption) {
    // A 160 x 120 movie; the wanted height as a scale of its natural height, width held by aspect.
    const Rect bounds{10, 10, 2000, 2000};
    struct Case {
        double scale;
        bool shift, option;
        SInt16 width, height;
    };
    const std::vector<Case> cases = {
        {1.6, false, true, 160, 120}, {0.6, false, true, 80, 60},   {0.2, false, true, 40, 30},
        {2.7, false, true, 320, 240}, {1.6, false, false, 256, 192}, {2.7, true, true, 320, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const Fixed h = static_cast<Fixed>(c.scale * 120 * 65536.0);
        const GrowSize s = growSizeFor(0, h, 160, 120, c.shift, c.option, bounds);
        EXPECT_EQ(c.width, s.width);
        EXPECT_EQ(c.height, s.height);
    }
    // Shift alone: free; the bounds limit both; no natural size: height 0.
    GrowSize s = growSizeFor(300 << 16, 50 << 16, 160, 120, true, false, bounds);
    EXPECT_EQ(300, s.width);
    EXPECT_EQ(50, s.height);
    s = growSizeFor(3000 << 16, 5 << 16, 160, 120, true, false, bounds);
    EXPECT_EQ(2000, s.width);
    EXPECT_EQ(10, s.height);
    s = growSizeFor(300 << 16, 50 << 16, 0, 0, false, false, bounds);
    EXPECT_EQ(300, s.width);
    EXPECT_EQ(0, s.height);
}

TEST(GrowAndScratcher, ScratcherRates) {
    const Rect rect{0, 100, 16, 140};  // centre 120, dead zone 118-122
    struct Case {
        SInt16 x;
        Fixed rate;
    };
    const std::vector<Case> cases = {
        {118, 0}, {120, 0}, {122, 0}, {100, -3 * 65536}, {130, 0x18000}, {90, -3 * 65536}, {200, 3 * 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(c.rate, scratcherPositionToRate(rect, c.x));
    }
    EXPECT_EQ(120, scratcherRateToPosition(0, rect));
    EXPECT_EQ(130, scratcherRateToPosition(0x18000, rect));
    EXPECT_EQ(102, scratcherRateToPosition(-3 * 65536, rect));
    // A rectangle too narrow for a ramp: the full rate, no division by zero.
    const Rect narrow{0, 100, 16, 108};
    EXPECT_EQ(3 * 65536, scratcherPositionToRate(narrow, 107));
    EXPECT_EQ(-3 * 65536, scratcherPositionToRate(narrow, 100));
}

}  // namespace
