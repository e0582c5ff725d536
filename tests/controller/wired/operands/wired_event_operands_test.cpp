// The event operands inside real deliveries: a click in the movie and a key to the focused object
// reach a wired object through the controller's own roads, and the expressions evaluated while that
// event's actions run read its fields (26) and its list ('evpa', 7170) in the movie's coordinates.
// The track is handled by a double with one object, a rectangle; the filter evaluates the
// expressions when the event's action runs (action 63).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "controller/common/std_player.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/dialogs/events.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/component.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/wired_builders.h"

namespace {

using namespace vistrel::test;

constexpr OSType kObjectMedia = FourCC("wevo");
constexpr RefConType kObject = 3;
// The handler is asked with points of the movie's port: (10, 10)-(40, 40) of the movie, drawn twice
// its size.
const Rect kObjectRect{20, 20, 80, 80};

template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return i < p->ParameterCount() ? FromComponentSlot<T>(p->params[i]) : T{};
}

int gLiveRefCons = 0;

VYStatus ObjectDispatch(ComponentParameters* p, void*) {
    switch (p->what) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
        case kMediaHandlerInitSelect:
            return kErrNone;
        case kMediaHasCharacteristicSelect:
            if (auto* has = Arg<Boolean*>(p, 1))
                *has = Arg<OSType>(p, 0) == FourCC("actn") || Arg<OSType>(p, 0) == FourCC("keyf");
            return kErrNone;
        case kMediaHitTestForTargetRefConSelect: {
            auto* out = Arg<RefConType*>(p, 2);
            *out = PtInRect(Arg<Point>(p, 1), &kObjectRect) ? kObject : 0;
            if (*out) ++gLiveRefCons;
            return kErrNone;
        }
        case kMediaHitTestTargetRefConSelect:
            *Arg<Boolean*>(p, 3) = Arg<RefConType>(p, 0) == kObject && PtInRect(Arg<Point>(p, 2), &kObjectRect);
            return kErrNone;
        case kMediaTargetRefConsEqualSelect:
            *Arg<Boolean*>(p, 2) = Arg<RefConType>(p, 0) == Arg<RefConType>(p, 1);
            return kErrNone;
        case kMediaNavigateTargetRefConSelect:
            *Arg<RefConType*>(p, 1) = *Arg<RefConType*>(p, 1) ? 0 : kObject;
            return kErrNone;
        case kMediaRefConGetPropertySelect:
            if (Arg<SInt32>(p, 1) != 1) return kErrParam;
            *Arg<UInt32*>(p, 2) = 1;  // the object takes the key focus
            return kErrNone;
        case kMediaRefConSetPropertySelect:
            return kErrNone;
        case kMediaMCIsPlayerEventSelect:
            *Arg<Boolean*>(p, 1) = false;
            return kErrNone;
        case kMediaDisposeTargetRefConSelect:
            --gLiveRefCons;
            return kErrNone;
        case kMediaGetActionsForVYEventSelect:
            // One action of the do-nothing band, so that the event's action runs.
            *Arg<VYAtomContainer*>(p, 2) = WBuild({WNode(FourCC("actn"), {WLeaf(FourCC("whic"), WBE32(0x1C10))})});
            *Arg<VYAtom*>(p, 3) = kParentAtomIsContainer;
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

// 'expr' { 'oprn' { CODE { parts } } }
WAtom OperandExpr(OSType code, std::vector<WAtom> parts = {}) {
    return WOperandExpr(WNode(FourCC("oprn"), {WNode(code, std::move(parts))}));
}

// What the expressions gave inside each event's action, by event type.
struct Seen {
    std::map<OSType, std::vector<float>> values;
};
Seen* gSeen = nullptr;

Boolean Filter(ComponentInstanceRecord*, SInt16 action, void*, RefConType refCon) {
    auto* r = reinterpret_cast<StdPlayerInstance*>(refCon);
    if (action != kMCActionExecuteOneActionForVYEvent || !gSeen) return false;
    WiredStackFrame top{nullptr, nullptr};
    localVariableStack_Top(r, &top);
    if (!top.event) return false;
    const WAtom evpa = WNode(FourCC("targ"), {WLeaf(FourCC("evpa"), {})});
    const auto path = [](const char* s) { return WLeaf(FourCC("parm"), std::vector<uint8_t>(s, s + strlen(s)), 1); };
    const std::vector<WAtom> exprs = {
        OperandExpr(26, {WLeaf(FourCC("parm"), WBE16(1))}),
        OperandExpr(26, {WLeaf(FourCC("parm"), WBE16(2))}),
        OperandExpr(26, {WLeaf(FourCC("parm"), WBE16(3))}),
        OperandExpr(26, {WLeaf(FourCC("parm"), WBE16(4))}),
        OperandExpr(26, {WLeaf(FourCC("parm"), WBE16(5))}),
        OperandExpr(7170, {evpa, path(top.event->eventType == FourCC("key ") ? "event.scanCode" : "event.where.h")}),
        OperandExpr(7170, {evpa, path(top.event->eventType == FourCC("key ") ? "event.key" : "event.where.v")}),
    };
    std::vector<float>& out = gSeen->values[top.event->eventType];
    out.clear();
    for (const WAtom& e : exprs) {
        VYAtomContainer c = WBuild({e});
        float v = -1.0f;
        if (evaluateExpression(r, c, WFind(c, {FourCC("expr")}), &v, kWiredTypeFloat, nullptr) != kErrNone) v = -999;
        out.push_back(v);
        VYDisposeAtomContainer(c);
    }
    return false;
}

class EventOperands : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        gSeen = &seen;
        gLiveRefCons = 0;
        ComponentRegistration reg{};
        reg.description = {kMediaHandlerComponentType, kObjectMedia, FourCC("test"), 0, 0};
        reg.entry = ObjectDispatch;
        reg.name = "Wired Event Operand Media";
        component = RegisterComponentWithEntry(reg);
        ASSERT_NE(nullptr, component);
        const Rect bounds{100, 100, 400, 500};
        window = NewCWindow(nullptr, &bounds, nullptr, true, kDocumentProc, kFirstWindowOfClass, false, 0);
        ASSERT_NE(nullptr, window);
        SelectWindow(window);
        movie = NewMovie(0);
        Track t = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
        Media media = t ? NewTrackMedia(t, kObjectMedia, 600, nullptr, 0) : nullptr;
        ASSERT_NE(nullptr, media);
        VYSetMediaDuration64(media, 600);
        InsertMediaIntoTrack(t, 0, 0, 600, 0x10000);
        // The movie drawn twice its size: a point of the port is not one of the movie.
        MatrixRecord m;
        SetIdentityMatrix(&m);
        ScaleMatrix(&m, 2 << 16, 2 << 16, 0, 0);
        SetMovieMatrix(movie, &m);
        SetMovieGWorld(movie, GetWindowPort(window), nullptr);
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, GetWindowPort(window), Point{0, 0}));
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        ASSERT_TRUE(r->hasWiredActions);
        ASSERT_EQ(kErrNone, MCSetActionFilterWithRefCon(mc, Filter, reinterpret_cast<RefConType>(r)));
        MCDoAction(mc, kMCActionSetKeysEnabled, reinterpret_cast<void*>(1));
        MCActivate(mc, GetWindowPort(window), true);
    }
    void TearDown() override {
        VYEndPollMode();
        if (mc) CloseComponent(mc);
        if (movie) DisposeMovie(movie);
        if (window) DisposeWindow(window);
        UnregisterComponent(component);
        EXPECT_EQ(0, gLiveRefCons);
        gSeen = nullptr;
    }
    // A click at a point of the port, released at once.
    void ClickAt(Point local, UInt32 modifiers) {
        const Point global{static_cast<SInt16>(local.v + 100), static_cast<SInt16>(local.h + 100)};
        std::vector<VYPollSample> samples(8, VYPollSample{0, global, false, modifiers});
        VYSetPollSamples(samples.data(), samples.size());
        MCClick(mc, GetWindowPort(window), local, TickCount(), modifiers);
        VYEndPollMode();
    }

    Seen seen;
    Component component = nullptr;
    WindowRef window = nullptr;
    Movie movie = nullptr;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
};

TEST_F(EventOperands, AClickAndAKeyReadTheirOwnEvents) {
    // (68, 46) in the port is (34, 23) in the movie, inside the object.
    ClickAt(Point{46, 68}, 0x0800);
    ASSERT_TRUE(seen.values.count(FourCC("clik")));
    // Horizontal, vertical, modifiers; a click has no character or scan code; its list's point.
    EXPECT_EQ((std::vector<float>{34, 23, 0x0800, 0, 0, 34, 23}), seen.values[FourCC("clik")]);
    // The click gave the object the key focus: a key goes to it.
    ASSERT_EQ(kObject, r->focusRefCon);
    EventRecord key{};
    key.what = kKeyDown;
    key.message = 'q' | (0x0Cu << 8);
    key.modifiers = 0x200;
    key.where = Point{46 + 100, 68 + 100};
    MCIsPlayerEvent(mc, &key);
    ASSERT_TRUE(seen.values.count(FourCC("key ")));
    const std::vector<float>& k = seen.values[FourCC("key ")];
    ASSERT_EQ(7u, k.size());
    EXPECT_EQ(0x200, k[2]);
    EXPECT_EQ('q', k[3]);
    EXPECT_EQ(12.0f, k[4]);  // the scan code
    EXPECT_EQ(12.0f, k[5]);  // and the same through the event's list
    EXPECT_EQ('q', k[6]);
    // Outside any event nothing is read: no frame, no list.
    VYAtomContainer c = WBuild({OperandExpr(26, {WLeaf(FourCC("parm"), WBE16(1))})});
    float v = -1.0f;
    EXPECT_EQ(kErrNone, evaluateExpression(r, c, WFind(c, {FourCC("expr")}), &v, kWiredTypeFloat, nullptr));
    EXPECT_EQ(0.0f, v);
    VYDisposeAtomContainer(c);
}

}  // namespace
