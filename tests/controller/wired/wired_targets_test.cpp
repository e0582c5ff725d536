// Wired targets reached through doubles: sprites by name, ID and index through a sprite media
// handler double, and custom actions through handler components (one shared per handler ID and
// controller, closed when the controller's movie is replaced or the controller closes; the target
// track's own handler when it matches; one opened for the single call otherwise).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/components/components.h"
#include "host/interfaces/component.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/interfaces/spritemedia_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/wired_builders.h"

using namespace vistrel::test;

namespace {

constexpr OSType kActn = FourCC("actn");
constexpr OSType kSpriteDoubleType = FourCC("wspr");
constexpr OSType kCustomType = FourCC("wcst");

// Reads parameter i of a component call. An index past the parameter count gives a
// value-initialized T, so a missing pointer argument reads as null and one null check in the
// dispatchers covers both cases.
template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return i < p->ParameterCount() ? FromComponentSlot<T>(p->params[i]) : T{};
}

// A custom action as a handler component heard it.
struct Executed {
    // The fields are copied out of the call's context so that a test can check them after the
    // action has returned.
    Movie targetMovie;
    Track targetTrack;
    RefConType targetRefCon;
    Track sourceTrack;
    RefConType sourceRefCon;
    VYAtom atom;
};

// The sprite media handler double: three named sprites; it also takes custom actions (-9).
struct SpriteDouble {
    struct Sprite {
        SInt32 id;
        const char* name;
    };
    // The IDs are kept apart from the positions: index 2 has to give 22, so a mix-up of index and
    // ID shows up in the result.
    std::vector<Sprite> sprites = {{11, "Alpha"}, {22, "Beta"}, {33, "Gamma"}};
    // Makes name requests fail with kErrMemFull while the count, index and ref-con requests go on
    // working.
    bool failNames = false;
    std::vector<Executed> executed;
};
// The double that SpriteDispatch answers from. It must be set for as long as the component can be
// called, since the dispatcher doesn't check it.
SpriteDouble* gSprites = nullptr;

// Keeps no storage per instance: the second argument is ignored and each answer comes from
// gSprites, so all open instances share one state.
VYStatus SpriteDispatch(ComponentParameters* p, void*) {
    SpriteDouble* s = gSprites;
    switch (p->what) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
        case kMediaHandlerInitSelect:
            return kErrNone;
        case kSpriteMediaCountSpritesSelect:
            if (auto* n = Arg<SInt16*>(p, 0)) *n = static_cast<SInt16>(s->sprites.size());
            return kErrNone;
        case kSpriteMediaSpriteIndexToIDSelect: {
            // Indexes count from 1: 2 reads sprites[1] and gives 22, while 0, negatives and 4
            // upward give kErrParam. The test against 1 comes first because a negative index cast
            // to size_t would turn into a huge number.
            const auto index = Arg<SInt16>(p, 0);
            if (index < 1 || static_cast<size_t>(index) > s->sprites.size()) return kErrParam;
            if (auto* id = Arg<SInt32*>(p, 1)) *id = s->sprites[static_cast<size_t>(index - 1)].id;
            return kErrNone;
        }
        case kSpriteMediaGetSpriteNameSelect: {
            if (s->failNames) return kErrMemFull;
            const auto id = Arg<SInt32>(p, 0);
            auto* out = Arg<StringPtr>(p, 1);
            for (const auto& sp : s->sprites)
                if (sp.id == id && out) {
                    // Writes a Pascal string: "Beta" becomes the length byte 4 and four
                    // characters, with no terminating zero. The copy takes its size from the
                    // length byte just stored.
                    out[0] = static_cast<UInt8>(std::strlen(sp.name));
                    std::memcpy(out + 1, sp.name, out[0]);
                    return kErrNone;
                }
            return kErrParam;
        }
        case kMediaResolveTargetRefConSelect:
            // A fixed ref-con that no test passes in, so finding it in a recorded call proves that
            // the handler was asked to resolve the target.
            if (auto* rc = Arg<RefConType*>(p, 2)) *rc = 0x55;
            return kErrNone;
        case kComponentExecuteWiredActionSelect: {
            const auto* ctx = Arg<const WiredActionContext*>(p, 2);
            s->executed.push_back({ctx->targetMovie, ctx->targetTrack, ctx->targetRefCon, ctx->sourceTrack,
                                   ctx->sourceRefCon, Arg<VYAtom>(p, 1)});
            return kErrNone;
        }
        default:
            return kErrBadComponentSelector;
    }
}

// A custom-action handler component ('wcst'/'tst1'/'test'): its opens, closes and calls.
struct CustomDouble {
    // Totals over all instances of the component, so opens minus closes is the number still open.
    int opens = 0, closes = 0;
    std::vector<Executed> executed;
};
CustomDouble* gCustom = nullptr;

// Counts into gCustom, which must still be set when the last instance closes, because the close is
// counted too.
VYStatus CustomDispatch(ComponentParameters* p, void*) {
    switch (p->what) {
        case kComponentOpenSelect:
            ++gCustom->opens;
            return kErrNone;
        case kComponentCloseSelect:
            ++gCustom->closes;
            return kErrNone;
        case kComponentExecuteWiredActionSelect: {
            const auto* ctx = Arg<const WiredActionContext*>(p, 2);
            gCustom->executed.push_back({ctx->targetMovie, ctx->targetTrack, ctx->targetRefCon, ctx->sourceTrack,
                                         ctx->sourceRefCon, Arg<VYAtom>(p, 1)});
            return kErrNone;
        }
        default:
            return kErrBadComponentSelector;
    }
}

// Lays out a component description as five big-endian 32-bit words, 20 bytes in all. The last two
// are zero, as in the descriptions registered by SetUp.
std::vector<uint8_t> Description(OSType type, OSType subType, OSType maker) {
    std::vector<uint8_t> d;
    for (uint32_t v : {type, subType, maker, 0u, 0u}) {
        const auto b = WBE32(v);
        d.insert(d.end(), b.begin(), b.end());
    }
    return d;
}

// Type, subtype and maker must equal those SetUp registers for the custom component, or the
// actions that carry this description find no handler.
const std::vector<uint8_t> kCustomDesc = Description(kCustomType, FourCC("tst1"), FourCC("test"));
// Describes the sprite track's own media handler, which lets a custom action ask for a handler
// that the target track already has.
const std::vector<uint8_t> kSpriteDesc = Description(kMediaHandlerComponentType, kSpriteDoubleType, FourCC("test"));

// Builds an action atom with its code first, then any target or custom parts. The list is taken by
// value so that its atoms can be moved into the node.
WAtom Action(SInt32 code, std::vector<WAtom> more = {}) {
    std::vector<WAtom> kids{WLeaf(FourCC("whic"), WBE32(static_cast<uint32_t>(code)))};
    for (auto& m : more)
        kids.push_back(std::move(m));
    return WNode(kActn, std::move(kids));
}
WAtom Target(std::vector<WAtom> designators) {
    return WNode(FourCC("targ"), std::move(designators));
}
WAtom Custom(std::vector<WAtom> parts) {
    return WNode(FourCC("cust"), std::move(parts));
}
// The type is padded with two spaces because an OSType has four characters.
WAtom HandlerID(uint32_t id) {
    return WLeaf(FourCC("id  "), WBE32(id));
}
WAtom Desc(const std::vector<uint8_t>& d) {
    return WLeaf(FourCC("desc"), d);
}

struct SpriteHeard {
    Track track;
    SInt32 sprite;
};
std::vector<SpriteHeard> gSpriteCalls;
// Stands in for the sprite family and succeeds on each call, so an error status in a sprite test
// comes from finding the target, not from carrying out the action.
VYStatus RecordSprite(const WiredFamilyCall& call) {
    gSpriteCalls.push_back({call.track, call.spriteID});
    return kErrNone;
}

class WiredTargets : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        // Both doubles are in place before their components are registered, since the dispatchers
        // use them from the first open on.
        gSprites = &sprites;
        gCustom = &custom;
        gSpriteCalls.clear();
        SetWiredFamilyRoute(WiredFamily::kSprite, RecordSprite);
        ComponentRegistration s{};
        s.description = {kMediaHandlerComponentType, kSpriteDoubleType, FourCC("test"), 0, 0};
        s.entry = SpriteDispatch;
        s.name = "Sprite Test Media";
        s.version = 0x00010000;
        spriteComponent = RegisterComponentWithEntry(s);
        ComponentRegistration c{};
        c.description = {kCustomType, FourCC("tst1"), FourCC("test"), 0, 0};
        c.entry = CustomDispatch;
        c.name = "Custom Action Test";
        c.version = 0x00010000;
        customComponent = RegisterComponentWithEntry(c);
        ASSERT_TRUE(spriteComponent && customComponent);

        movie = NewMovie(0);
        // Sizes are 16.16 fixed point: 160 << 16 is a width of 160.
        spriteTrack = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
        Media media = NewTrackMedia(spriteTrack, kSpriteDoubleType, 600, nullptr, 0);
        ASSERT_NE(nullptr, media);
        // No samples are added, so the duration is set by hand; the edit below then covers media
        // time 0 to 600, one second at the media's time scale of 600.
        VYSetMediaDuration64(media, 600);
        InsertMediaIntoTrack(spriteTrack, 0, 0, 600, 0x10000);
        const char name[] = "Buttons";
        // User data takes the 7 characters without a length byte or terminator, whereas the
        // designators in the actions carry the same name as a Pascal string.
        ASSERT_EQ(kErrNone, SetUserDataItem(GetTrackUserData(spriteTrack), name, 7, FourCC("name"), 1));
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
    }
    void TearDown() override {
        // The controller goes first: closing it can close cached custom handlers, which count into
        // gCustom. The components are unregistered once the controller and movie are gone, and the
        // doubles are cleared last. A test that closes mc itself must set it to null.
        if (mc) CloseComponent(mc);
        if (movie) DisposeMovie(movie);
        SetWiredFamilyRoute(WiredFamily::kSprite, nullptr);
        UnregisterComponent(spriteComponent);
        UnregisterComponent(customComponent);
        gSprites = nullptr;
        gCustom = nullptr;
    }
    // Runs one action through the controller as if an event were being handled, writing the
    // event's track and ref-con straight into the controller's storage. By default there is no
    // event track.
    VYStatus Run(const WAtom& action, Track eventTrack = nullptr, RefConType refCon = 0) {
        VYAtomContainer c = WBuild({action});
        r->currentEventTrack = eventTrack;
        r->currentEventRefCon = refCon;
        MCResolvedEventSpec spec{c, WFind(c, {kActn}), nullptr, 0};
        const auto status = static_cast<VYStatus>(MCDoAction(mc, kMCActionExecuteOneActionForVYEvent, &spec));
        // Cleared so that a later Run or direct call doesn't inherit this event. The container is
        // disposed only now because the spec refers to it during the call.
        r->currentEventTrack = nullptr;
        r->currentEventRefCon = 0;
        VYDisposeAtomContainer(c);
        return status;
    }

    SpriteDouble sprites;
    CustomDouble custom;
    Component spriteComponent = nullptr, customComponent = nullptr;
    Movie movie = nullptr;
    Track spriteTrack = nullptr;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
};

// A sprite action (0x900) on the track named "Buttons", the sprite named by each designator.
TEST_F(WiredTargets, SpritesByNameIDAndIndex) {
    const WAtom track = WLeaf(FourCC("trna"), WPascal("Buttons"));
    // The expression case gives 10.6 and expects sprite 11, so the value is rounded, not
    // truncated. With failNames the double reports kErrMemFull, yet the action is expected to end
    // in kErrParam.
    const struct {
        const char* what;
        WAtom designator;
        bool failNames;
        VYStatus status;
        SInt32 sprite;  // 0: the family is not called
    } cases[] = {
        {"by name", WLeaf(FourCC("spna"), WPascal("Beta")), false, kErrNone, 22},
        {"by name, case aside", WLeaf(FourCC("spna"), WPascal("gAMMA")), false, kErrNone, 33},
        {"by name, diacritics count", WLeaf(FourCC("spna"), WPascal("B\xe9ta")), false, kErrParam, 0},
        {"no sprite of that name", WLeaf(FourCC("spna"), WPascal("Delta")), false, kErrParam, 0},
        {"a failing name ends the walk", WLeaf(FourCC("spna"), WPascal("Beta")), true, kErrParam, 0},
        {"by ID", WLeaf(FourCC("spid"), WBE32(33)), false, kErrNone, 33},
        {"by ID, an expression", WNode(FourCC("spid"), {WOperandExpr(WConst(10.6f))}), false, kErrNone, 11},
        {"by index", WLeaf(FourCC("spin"), WBE16(2)), false, kErrNone, 22},
        {"an index past the sprites", WLeaf(FourCC("spin"), WBE16(9)), false, kErrParam, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gSpriteCalls.clear();
        sprites.failNames = c.failNames;
        EXPECT_EQ(c.status, Run(Action(0x900, {Target({track, c.designator})})));
        if (c.sprite) {
            ASSERT_EQ(1u, gSpriteCalls.size());
            EXPECT_EQ(spriteTrack, gSpriteCalls[0].track);
            EXPECT_EQ(c.sprite, gSpriteCalls[0].sprite);
        } else {
            EXPECT_TRUE(gSpriteCalls.empty());
        }
        // The depth must be back at zero after the failing cases as well as the successful ones.
        EXPECT_EQ(0u, r->wiredDepth);
    }
    // Without a designator: the event's sprite (7 here), on the event's track.
    gSpriteCalls.clear();
    // No sprite of the double has ID 7, so the event's ref-con is passed on as it is, without a
    // lookup.
    EXPECT_EQ(kErrNone, Run(Action(0x900), spriteTrack, 7));
    ASSERT_EQ(1u, gSpriteCalls.size());
    EXPECT_EQ(7, gSpriteCalls[0].sprite);
}

// Two actions with one handler ID share one open handler; the cache lets it go when the movie is
// replaced, so the next action opens it again.
TEST_F(WiredTargets, OneHandlerForTwoActionsUntilTheMovieIsReplaced) {
    // Each Run builds a new container from this atom, so the sharing rests on the handler ID and
    // not on the container's address.
    const WAtom act = Action(0x1802, {Custom({HandlerID(5), Desc(kCustomDesc)})});
    EXPECT_EQ(kErrNone, Run(act, spriteTrack, 4));
    EXPECT_EQ(kErrNone, Run(act));
    EXPECT_EQ(1, custom.opens);
    EXPECT_EQ(0, custom.closes);
    ASSERT_EQ(2u, custom.executed.size());
    EXPECT_EQ(movie, custom.executed[0].targetMovie);
    EXPECT_EQ(spriteTrack, custom.executed[0].sourceTrack);  // the running event's
    EXPECT_EQ(RefConType(4), custom.executed[0].sourceRefCon);
    EXPECT_EQ(spriteTrack, custom.executed[0].targetTrack);  // no target: the event's track
    // The second run had neither an event nor a target, so no track is left to report.
    EXPECT_EQ(nullptr, custom.executed[1].targetTrack);
    // Another ID opens another instance.
    EXPECT_EQ(kErrNone, Run(Action(0x1802, {Custom({HandlerID(6), Desc(kCustomDesc)})})));
    EXPECT_EQ(2, custom.opens);

    Movie second = NewMovie(0);
    ASSERT_EQ(kErrNone, MCSetMovie(mc, second, nullptr, Point{0, 0}));
    EXPECT_EQ(2, custom.closes);  // both, each once
    EXPECT_EQ(kErrNone, Run(act));
    EXPECT_EQ(3, custom.opens);
    CloseComponent(mc);  // and at Close
    // Keeps TearDown from closing the controller again; r is no longer valid either.
    mc = nullptr;
    EXPECT_EQ(3, custom.closes);
    DisposeMovie(second);
}

TEST_F(WiredTargets, CustomHandlersFoundOrRefused) {
    const auto none = Description(kCustomType, FourCC("nope"), FourCC("test"));
    const WAtom toSprites = Target({WLeaf(FourCC("trna"), WPascal("Buttons"))});
    // The status tells the two paths apart: a failure with an ID is kErrCantOpenHandler, one
    // without an ID is kErrCantFindHandler.
    const struct {
        const char* what;
        WAtom action;
        VYStatus status;
        // One open and one close mean the handler was already closed when Run returned; with an ID
        // it would have stayed open.
        int opens, closes;     // of the custom double
        size_t spriteCalls;    // -9 calls the sprite track's handler heard
    } cases[] = {
        {"an ID naming no component", Action(0x1802, {Custom({HandlerID(9), Desc(none)})}), kErrCantOpenHandler, 0, 0,
         0},
        {"an ID without a description", Action(0x1802, {Custom({HandlerID(9)})}), kErrCantOpenHandler, 0, 0, 0},
        {"no ID, no component", Action(0x1802, {Custom({Desc(none)})}), kErrCantFindHandler, 0, 0, 0},
        {"no ID: opened for the call", Action(0x1802, {Custom({Desc(kCustomDesc)})}), kErrNone, 1, 1, 0},
        {"no ID: the target track's handler when it matches",
         Action(0x1802, {toSprites, Custom({Desc(kSpriteDesc)})}), kErrNone, 0, 0, 1},
        {"nothing to find", Action(0x1802, {Custom({})}), kErrCantFindHandler, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigned in place, so gCustom still points at the double while its counts start again
        // from zero.
        custom = CustomDouble{};
        sprites.executed.clear();
        EXPECT_EQ(c.status, Run(c.action));
        EXPECT_EQ(c.opens, custom.opens);
        EXPECT_EQ(c.closes, custom.closes);
        ASSERT_EQ(c.spriteCalls, sprites.executed.size());
        if (c.spriteCalls) {
            // The target track's handler hears its target ref-con (resolved by the handler).
            EXPECT_EQ(spriteTrack, sprites.executed[0].targetTrack);
            // Run passed a ref-con of 0, so 0x55 can only have come from the sprite double's
            // resolve call.
            EXPECT_EQ(RefConType(0x55), sprites.executed[0].targetRefCon);
        }
    }
}

}  // namespace
