// Panorama actions driven through the wired engine onto the panorama services double: pan, tilt
// and field of view bound by the view's limits (clamped, wrapped, relative), the view parameters
// 512 (a toggled Boolean) and 260 (two floats, relative), nodes, hot spots and view states as
// stored; the view asked for the target track and this controller; the refusals.
#include <gtest/gtest.h>

#include <vector>

#include "bundle/bundle.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/components/components.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/interfaces/panorama_glue.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/panorama_double.h"
#include "tests/support/wired_builders.h"

using namespace vistrel::test;

namespace {

WAtom P(SInt32 index, std::vector<uint8_t> bytes) {
    return WLeaf(FourCC("parm"), std::move(bytes), index);
}
WAtom PF(SInt32 index, float v) {
    return P(index, WFloat(v));
}
WAtom Flags(SInt32 index, UInt32 flags) {
    return WLeaf(FourCC("flag"), WBE32(flags), index);
}

VYStatus RunAction(StdPlayerInstance* r, SInt32 code, std::vector<WAtom> parms) {
    std::vector<WAtom> kids{WLeaf(FourCC("whic"), WBE32(static_cast<uint32_t>(code)))};
    for (WAtom& p : parms) kids.push_back(std::move(p));
    kids.push_back(WNode(FourCC("targ"), {WLeaf(FourCC("trin"), WBE32(1))}));
    VYAtomContainer c = WBuild({WNode(FourCC("actn"), std::move(kids))});
    const VYStatus err = executeOneAction(r, c, WFind(c, {FourCC("actn")}));
    VYDisposeAtomContainer(c);
    return err;
}

struct Controlled {
    Movie movie = nullptr;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
    Controlled() {
        movie = NewMovie(0);
        Track t = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
        NewTrackMedia(t, FourCC("vide"), 600, nullptr, 0);
        mc = OpenStandardController();
        if (mc && MCSetMovie(mc, movie, nullptr, Point{0, 0}) == kErrNone)
            r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
    }
    ~Controlled() {
        if (mc) CloseComponent(mc);
        DisposeMovie(movie);
    }
};

TEST(PanoramaActions, AnglesWithinTheViewsLimits) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    PanoramaDouble vr;  // before the controller opens, which asks Gestalt 'vyvr'
    Controlled m;
    ASSERT_NE(nullptr, m.r);
    ASSERT_TRUE(m.r->vrPresent);
    struct Case {
        const char* what;
        SInt32 code;
        float current;
        std::vector<WAtom> parms;
        float expected;
    };
    // Limits: pan 0..360, tilt -45..45, field of view 5..90.
    const std::vector<Case> cases = {
        {"pan inside", 0x1000, 90, {PF(1, 120)}, 120},
        {"pan past the top, clamped", 0x1000, 90, {PF(1, 400)}, 360},
        {"pan below the bottom, clamped", 0x1000, 90, {PF(1, -10)}, 0},
        {"pan wrapped", 0x1000, 90, {PF(1, 370), Flags(1, 4)}, 10},
        {"pan wrapped below", 0x1000, 90, {PF(1, -30), Flags(1, 4)}, 330},
        {"pan relative", 0x1000, 90, {PF(1, 30), Flags(1, 2)}, 120},
        {"pan relative and wrapped", 0x1000, 350, {PF(1, 20), Flags(1, 6)}, 10},
        {"pan relative, clamped", 0x1000, 350, {PF(1, 20), Flags(1, 2)}, 360},
        {"toggle not taken: the value as given", 0x1000, 90, {PF(1, 45), Flags(1, 8)}, 45},
        {"tilt clamped", 0x1001, 0, {PF(1, 60)}, 45},
        {"tilt relative", 0x1001, -40, {PF(1, -10), Flags(1, 2)}, -45},
        {"field of view clamped", 0x1002, 45, {PF(1, 1)}, 5},
        {"field of view inside", 0x1002, 45, {PF(1, 60.5f)}, 60.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vr.pan = vr.tilt = vr.fieldOfView = c.current;
        vr.calls.clear();
        std::vector<WAtom> parms = c.parms;
        ASSERT_EQ(kErrNone, RunAction(m.r, c.code, std::move(parms)));
        const SInt16 setter = c.code == 0x1000 ? kVYVRSetPanAngleSelect
                              : c.code == 0x1001 ? kVYVRSetTiltAngleSelect
                                                 : kVYVRSetFieldOfViewSelect;
        ASSERT_FALSE(vr.calls.empty());
        EXPECT_EQ(setter, vr.calls.back().selector);
        ASSERT_EQ(1u, vr.calls.back().values.size());
        EXPECT_FLOAT_EQ(c.expected, static_cast<float>(vr.calls.back().values[0]));
    }
    // The view was asked for the target track and this controller.
    EXPECT_EQ(GetMovieIndTrack(m.movie, 1), vr.askedTrack);
    EXPECT_EQ(m.mc, vr.askedController);
    // A parameter of three bytes: nothing set.
    vr.calls.clear();
    EXPECT_NE(kErrNone, RunAction(m.r, 0x1000, {P(1, {0x43, 0x70, 0x00})}));
    for (const PanoramaCall& call : vr.calls) EXPECT_NE(kVYVRSetPanAngleSelect, call.selector);
}

TEST(PanoramaActions, ViewParametersNodesHotSpotsAndStates) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    PanoramaDouble vr;
    Controlled m;
    ASSERT_NE(nullptr, m.r);
    const auto last = [&] { return vr.calls.empty() ? PanoramaCall{0, {}} : vr.calls.back(); };
    // 512 toggled from the view's value (no parameter needed), then set as given.
    ASSERT_EQ(kErrNone, RunAction(m.r, 0x1006, {Flags(1, 8)}));
    EXPECT_TRUE(vr.flag512);
    ASSERT_EQ(kErrNone, RunAction(m.r, 0x1006, {Flags(1, 8)}));
    EXPECT_FALSE(vr.flag512);
    ASSERT_EQ(kErrNone, RunAction(m.r, 0x1006, {P(1, {1})}));
    EXPECT_TRUE(vr.flag512);
    EXPECT_EQ(kVYVRSetViewParameterSelect, last().selector);
    EXPECT_EQ((std::vector<double>{512, 1}), last().values);
    // 260: each float relative to the view's own.
    vr.pair260[0] = 1.5f;
    vr.pair260[1] = -2.0f;
    ASSERT_EQ(kErrNone, RunAction(m.r, 0x1007, {PF(1, 0.5f), PF(2, 1.0f), Flags(1, 2), Flags(2, 2)}));
    EXPECT_EQ((std::vector<double>{260, 2.0, -1.0}), last().values);
    ASSERT_EQ(kErrNone, RunAction(m.r, 0x1007, {PF(1, 7.25f), PF(2, -3.5f)}));
    EXPECT_EQ((std::vector<double>{260, 7.25, -3.5}), last().values);
    // Nodes, hot spots and states, as stored.
    ASSERT_EQ(kErrNone, RunAction(m.r, 0x1004, {P(1, WBE32(0x01020304))}));
    EXPECT_EQ(0x01020304u, vr.node);
    ASSERT_EQ(kErrNone, RunAction(m.r, 0x1005, {P(1, WBE32(0x0A0B)), P(2, {1})}));
    EXPECT_EQ(kVYVREnableHotSpotSelect, last().selector);
    EXPECT_EQ((std::vector<double>{0, 0x0A0B, 1}), last().values);
    ASSERT_EQ(kErrNone, RunAction(m.r, 0x100D, {P(1, WBE32(0x00010203)), P(2, WBE16(0x0405))}));
    EXPECT_EQ((std::vector<double>{0x00010203, 0x0405}), last().values);
    ASSERT_EQ(kErrNone, RunAction(m.r, 0x1003, {}));
    EXPECT_EQ(kVYVRShowDefaultViewSelect, last().selector);
    // Short parameters: the fetch's status and no call.
    vr.calls.clear();
    EXPECT_NE(kErrNone, RunAction(m.r, 0x1004, {P(1, {0, 1})}));
    EXPECT_NE(kErrNone, RunAction(m.r, 0x1005, {P(1, WBE32(1))}));
    EXPECT_NE(kErrNone, RunAction(m.r, 0x100D, {P(1, WBE32(1)), P(2, {5})}));
    EXPECT_TRUE(vr.calls.empty());
    // Codes of the band that are no panorama actions.
    for (SInt32 code : {0xC17, 0xFFF, 0x1008, 0x100C}) EXPECT_EQ(kErrParam, RunAction(m.r, code, {})) << code;
    // The view's failure is the action's, and nothing is called.
    vr.instanceStatus = kErrCantOpenHandler;
    EXPECT_EQ(kErrCantOpenHandler, RunAction(m.r, 0x1003, {}));
    EXPECT_TRUE(vr.calls.empty());
    // Without the services marked present every code answers 0 and nothing is asked.
    vr.instanceStatus = kErrNone;
    m.r->vrPresent = 0;
    vr.askedTrack = nullptr;
    EXPECT_EQ(kErrNone, RunAction(m.r, 0x1000, {PF(1, 10)}));
    EXPECT_EQ(nullptr, vr.askedTrack);
    EXPECT_TRUE(vr.calls.empty());
}

TEST(PanoramaActions, WithoutServicesRegistered) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    Controlled m;
    ASSERT_NE(nullptr, m.r);
    m.r->vrPresent = 1;  // marked present, but no component of the services
    EXPECT_EQ(kErrCantFindHandler, RunAction(m.r, 0x1003, {}));
}

}  // namespace
