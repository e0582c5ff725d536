// The movie's first key focus, given once the movie can play: the first track in key-focus order
// (compositing order, enabled, 'keyf') whose media property atom allows the focus ('kedt') and asks
// for it (bit 0 of 'kfoc') gives the focus to the first object its media handler names. The tracks
// are handled by a double that answers the key-focus calls and records the focus it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "controller/common/std_key_focus.h"
#include "controller/common/std_player.h"
#include "controller/standard/std_routines.h"
#include "host/components/components.h"
#include "host/interfaces/component.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/wired_builders.h"

namespace {

using vistrel::test::OpenStandardController;
using vistrel::test::WBE16;
using vistrel::test::WBuild;
using vistrel::test::WLeaf;

constexpr OSType kFocusMediaType = FourCC("kfts");

// One media handler instance of the double: what it answers and the focus calls it heard.
struct FocusHandler {
    bool keyf = true;
    bool failAtoms = false;
    std::vector<vistrel::test::WAtom> atoms;  // the media property atom's children
    RefConType first = 0;                     // the object navigation from 0 names
    std::vector<std::pair<RefConType, bool>> focus;  // (ref-con, given or taken)
};

template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return i < p->ParameterCount() ? FromComponentSlot<T>(p->params[i]) : T{};
}

VYStatus FocusDispatch(ComponentParameters* p, void* storage) {
    auto* h = static_cast<FocusHandler*>(storage);
    switch (p->what) {
        case kComponentOpenSelect:
            SetComponentInstanceStorage(Arg<ComponentInstance>(p, 0), new FocusHandler);
            return kErrNone;
        case kComponentCloseSelect:
            delete h;
            return kErrNone;
        case kMediaHandlerInitSelect:
            return kErrNone;
        case kMediaHasCharacteristicSelect:
            if (auto* has = Arg<Boolean*>(p, 1)) *has = Arg<OSType>(p, 0) == FourCC("keyf") && h->keyf;
            return kErrNone;
        case kMediaGetPropertyAtomSelect: {
            if (h->failAtoms) return kErrMemFull;
            auto* out = Arg<Handle*>(p, 0);
            if (out) *out = h->atoms.empty() ? nullptr : WBuild(h->atoms);
            return kErrNone;
        }
        case kMediaNavigateTargetRefConSelect:
            if (auto* ref = Arg<RefConType*>(p, 1)) *ref = Arg<SInt32>(p, 0) == 0 && *ref == 0 ? h->first : 0;
            return kErrNone;
        case kMediaRefConSetPropertySelect:
            if (Arg<SInt32>(p, 1) != 2) return kErrParam;
            h->focus.emplace_back(Arg<RefConType>(p, 0), Arg<void*>(p, 2) != nullptr);
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

struct FocusTrack {
    SInt16 layer = 0;
    bool enabled = true;
    bool keyf = true;
    int editable = -1;  // 'kedt': -1 missing (allowed), else its byte
    int flags = -1;     // 'kfoc': -1 missing (no focus asked), else its 16 bits
    bool failAtoms = false;
    RefConType first = 0;
};

class StdKeyFocus : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ComponentRegistration reg{};
        reg.description = {kMediaHandlerComponentType, kFocusMediaType, FourCC("test"), 0, 0};
        reg.entry = FocusDispatch;
        reg.name = "Key Focus Test Media";
        reg.version = 0x00010000;
        component = RegisterComponentWithEntry(reg);
        ASSERT_NE(nullptr, component);
    }
    void TearDown() override {
        if (mc) CloseComponent(mc);
        if (movie) DisposeMovie(movie);
        UnregisterComponent(component);
    }
    // A movie of the tracks given, loading (state 2000) until Load.
    void Make(const std::vector<FocusTrack>& specs) {
        movie = NewMovie(0);
        ASSERT_NE(nullptr, movie);
        for (const FocusTrack& s : specs) {
            Track t = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
            Media media = t ? NewTrackMedia(t, kFocusMediaType, 600, nullptr, 0) : nullptr;
            ASSERT_NE(nullptr, media);
            VYSetMediaDuration64(media, 600);
            InsertMediaIntoTrack(t, 0, 0, 600, 0x10000);
            SetTrackLayer(t, s.layer);
            SetTrackEnabled(t, s.enabled);
            FocusHandler* h = HandlerOf(t);
            h->keyf = s.keyf;
            h->failAtoms = s.failAtoms;
            h->first = s.first;
            if (s.editable >= 0) h->atoms.push_back(WLeaf(FourCC("kedt"), {static_cast<uint8_t>(s.editable)}));
            if (s.flags >= 0) h->atoms.push_back(WLeaf(FourCC("kfoc"), WBE16(static_cast<uint16_t>(s.flags))));
            tracks.push_back(t);
        }
        VYSetMovieLoadStates(movie, 2000, 2000, 600);
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
    }
    static FocusHandler* HandlerOf(Track t) {
        return static_cast<FocusHandler*>(GetComponentInstanceStorage(GetMediaHandler(GetTrackMedia(t))));
    }
    void Load() {
        VYSetMovieLoadStates(movie, 100000, 100000, 600);
        r->nextLoadCheck = 0;
        MCIdle(mc);
    }

    Component component = nullptr;
    Movie movie = nullptr;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
    std::vector<Track> tracks;
};

// Which track (index in the table, -1 none) gets the focus, with which object.
TEST_F(StdKeyFocus, FirstTrackAskingForTheFocusInCompositingOrderGetsIt) {
    struct Case {
        const char* name;
        std::vector<FocusTrack> tracks;
        int focused;
        RefConType object;
    } cases[] = {
        {"asked by bit 0 of kfoc", {{0, true, true, -1, 1, false, 7}}, 0, 7},
        {"kfoc missing asks for none", {{0, true, true, -1, -1, false, 7}}, -1, 0},
        {"kfoc without bit 0", {{0, true, true, -1, 2, false, 7}}, -1, 0},
        {"kedt 0 refuses it", {{0, true, true, 0, 1, false, 7}}, -1, 0},
        {"kedt 1 allows it", {{0, true, true, 1, 1, false, 7}}, 0, 7},
        {"a disabled track takes no part", {{0, false, true, -1, 1, false, 7}}, -1, 0},
        {"a track without keyf takes no part", {{0, true, false, -1, 1, false, 7}}, -1, 0},
        {"no object named: the next track", {{0, true, true, -1, 1, false, 0}, {0, true, true, -1, 1, false, 9}}, 1, 9},
        // Layer 5 is drawn first (behind layer 0), so it comes first in key-focus order.
        {"the back layer first", {{0, true, true, -1, 1, false, 4}, {5, true, true, -1, 1, false, 5}}, 1, 5},
        {"equal layers in movie order", {{2, true, true, -1, 1, false, 4}, {2, true, true, -1, 1, false, 5}}, 0, 4},
        {"atoms that cannot be read end the walk",
         {{5, true, true, -1, 1, true, 4}, {0, true, true, -1, 1, false, 5}}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.tracks);
        MCIdle(mc);
        EXPECT_EQ(nullptr, r->focusTrack);  // not while the movie cannot play
        Load();
        if (c.focused < 0) {
            EXPECT_EQ(nullptr, r->focusTrack);
            EXPECT_EQ(RefConType(0), r->focusRefCon);
        } else {
            EXPECT_EQ(tracks[static_cast<size_t>(c.focused)], r->focusTrack);
            EXPECT_EQ(c.object, r->focusRefCon);
            const auto& heard = HandlerOf(tracks[static_cast<size_t>(c.focused)])->focus;
            ASSERT_EQ(1u, heard.size());
            EXPECT_EQ(std::make_pair(c.object, true), heard[0]);  // property 2 set to 1
        }
        CloseComponent(mc);
        mc = nullptr;
        DisposeMovie(movie);
        movie = nullptr;
        tracks.clear();
    }
}

TEST_F(StdKeyFocus, WalkRunsOncePerMovie) {
    Make({{0, true, true, -1, 1, false, 7}});
    Load();
    ASSERT_EQ(tracks[0], r->focusTrack);
    FocusHandler* h = HandlerOf(tracks[0]);
    // The focus taken away by hand stays away: later idle calls walk no more.
    switchFocusRefConAndTrack(r, nullptr, 0);
    ASSERT_EQ(2u, h->focus.size());
    EXPECT_EQ(std::make_pair(RefConType(7), false), h->focus[1]);
    for (int i = 0; i < 5; ++i)
        MCIdle(mc);
    EXPECT_EQ(nullptr, r->focusTrack);
    EXPECT_EQ(2u, h->focus.size());
    // A new movie walks again.
    Movie second = NewMovie(0);
    Track t = NewMovieTrack(second, 160 << 16, 120 << 16, 0);
    Media media = NewTrackMedia(t, kFocusMediaType, 600, nullptr, 0);
    VYSetMediaDuration64(media, 600);
    InsertMediaIntoTrack(t, 0, 0, 600, 0x10000);
    HandlerOf(t)->atoms.push_back(WLeaf(FourCC("kfoc"), WBE16(1)));
    HandlerOf(t)->first = 3;
    ASSERT_EQ(kErrNone, MCSetMovie(mc, second, nullptr, Point{0, 0}));
    MCIdle(mc);
    EXPECT_EQ(t, r->focusTrack);
    EXPECT_EQ(RefConType(3), r->focusRefCon);
    MCSetMovie(mc, nullptr, nullptr, Point{0, 0});
    DisposeMovie(second);
}

}  // namespace
