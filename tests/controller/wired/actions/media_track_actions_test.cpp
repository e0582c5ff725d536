// Movie track actions over the movie media handler (the child data reference read back from its
// table) and music actions over a music track double whose tune player double records what is
// queued: both buffers word for word, the index bounds, no tune player, the refusals.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "controller/wired/actions/media_track_actions.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/interfaces/component.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/interfaces/moviemedia_glue.h"
#include "host/interfaces/musicmedia_glue.h"
#include "host/interfaces/tuneplayer_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "music/mediahandler/music_media_component.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/movie_media_movies.h"
#include "tests/support/stacked_media_handler.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wired_builders.h"

using namespace vistrel::test;

namespace {

// Movie track and music track actions are run through the wired engine, and their effects are read
// back from the media handlers they reach. The movie half asks the handler itself for the changed
// data reference. In the music half the handler double hands out one open tune player, and that
// player's dispatcher copies each queued buffer into a global list for the test to compare. The
// globals exist because component entry points have no access to a test's locals, so the music
// test sets them up and resets them itself. Arg reads a component parameter by position and gives
// a zero value past the parameter count.
template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return i < p->ParameterCount() ? FromComponentSlot<T>(p->params[i]) : T{};
}

WAtom P32(SInt32 index, SInt32 v) {
    return WLeaf(FourCC("parm"), WBE32(static_cast<uint32_t>(v)), index);
}
// No terminating zero is stored, so the action has to cope with text that ends where its atom
// does.
WAtom PText(SInt32 index, const std::string& s) {
    return WLeaf(FourCC("parm"), std::vector<uint8_t>(s.begin(), s.end()), index);
}

// Wraps the code, the parameters and a target track index in one 'actn' atom and returns the
// engine's status. The container is disposed here once the action has run.
VYStatus RunAction(StdPlayerInstance* r, SInt32 code, std::vector<WAtom> parms, SInt32 trackIndex = 1) {
    std::vector<WAtom> kids{WLeaf(FourCC("whic"), WBE32(static_cast<uint32_t>(code)))};
    for (WAtom& p : parms) kids.push_back(std::move(p));
    kids.push_back(WNode(FourCC("targ"), {WLeaf(FourCC("trin"), WBE32(static_cast<uint32_t>(trackIndex)))}));
    VYAtomContainer c = WBuild({WNode(FourCC("actn"), std::move(kids))});
    const VYStatus err = executeOneAction(r, c, WFind(c, {FourCC("actn")}));
    VYDisposeAtomContainer(c);
    return err;
}

TEST(MovieTrackActions, TheChildDataReferenceAndTheRefusals) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    ScopedTempDir dir;
    MovieMediaSample sample;
    // Reference 1 starts as "child.mov", so reading "other.mov" later proves that the action
    // replaced it.
    sample.URL(1, "child.mov");
    ASSERT_TRUE(WriteMovieMediaMovie(dir.Join("parent.mov"), {{sample.Bytes(), 600}}));
    Handle ref = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(dir.Join("parent.mov").c_str(), &ref));
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone, NewMovieFromDataRef(&movie, 0, nullptr, ref, FourCC("url ")));
    DisposeHandle(ref);
    // Becomes track 2, a video track used as the target of the wrong type.
    Track other = NewMovieTrack(movie, 80 << 16, 60 << 16, 0);
    ASSERT_NE(nullptr, NewTrackMedia(other, FourCC("vide"), 600, nullptr, 0));
    ComponentInstance mc = OpenStandardController();
    ASSERT_NE(nullptr, mc);
    ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
    auto* r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
    // This is the handler instance of the movie's own track, the one the action has to reach, so
    // its table shows the action's effect.
    ComponentInstance mh = GetMediaHandler(GetTrackMedia(GetMovieIndTrack(movie, 1)));
    // A new URL for reference 1, read back from the handler's table.
    ASSERT_EQ(kErrNone, RunAction(r, 0x2C00, {P32(1, 1), PText(2, "other.mov")}));
    OSType type = 0;
    Handle got = nullptr;
    ASSERT_EQ(kErrNone, MovieMediaGetChildMovieDataReference(mh, 1, 0, &type, &got, nullptr, nullptr));
    EXPECT_EQ(FourCC("url "), type);
    // The length is bounded by the handle's size, so the text reads correctly with or without a
    // terminating zero.
    EXPECT_EQ("other.mov", std::string(*got, strnlen(*got, static_cast<size_t>(GetHandleSize(got)))));
    DisposeHandle(got);
    // Off a movie track, and codes of the band that are no movie track actions.
    EXPECT_EQ(kErrMediaTypesDontMatch, RunAction(r, 0x2C01, {P32(1, 1)}, 2));
    // Aimed at track 1, a movie track, so the refusal is for the code and not for the track's
    // type.
    EXPECT_EQ(kErrParam, RunAction(r, 0x2807, {}));
    // The 3-D named-object codes are accepted and ignored.
    for (SInt32 code : {0x2400, 0x2401, 0x2402}) EXPECT_EQ(kErrNone, RunAction(r, code, {}));
    CloseComponent(mc);
    DisposeMovie(movie);
}

// ---- Music --------------------------------------------------------------------------------

constexpr OSType kMusicDouble = FourCC("musi");
constexpr OSType kTuneDouble = FourCC("tUnE");

// One queue call as the tune player received it. The defaults of rate, start, stop and flags all
// differ from the values the test expects, so a field left unset would fail the comparison.
struct Queued {
    std::vector<UInt32> words;
    UInt32 size = 0;
    Fixed rate = 0;
    SInt32 start = -1, stop = 0;
    UInt32 flags = 0;
};
std::vector<Queued> gQueued;
// While true, the music double reports success but hands out a null tune player.
bool gNoPlayer = false;
// Opened and closed by the music test; the hook just lends it out, so the instance must outlive
// the actions that queue to it.
ComponentInstance gPlayer = nullptr;

// The tune player double's entry point. It accepts open and close, records a queue call, and
// refuses other selectors, so an action that called something else on the player would get an
// error.
VYStatus TuneDispatch(ComponentParameters* p, void*) {
    switch (p->what) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
            return kErrNone;
        case kTuneQueueWithSizeSelect: {
            Queued q;
            const auto* tune = Arg<const UInt8*>(p, 0);
            q.size = Arg<UInt32>(p, 1);
            // The words are copied during the call, since the buffer belongs to the caller. A size
            // of 20 reads offsets 0 to 16 and gives five words; a tail shorter than four bytes
            // would be left out, but would still show in the recorded size.
            for (UInt32 i = 0; i + 4 <= q.size; i += 4) q.words.push_back(LoadBE32(tune + i));
            q.rate = Arg<Fixed>(p, 2);
            q.start = Arg<SInt32>(p, 3);
            q.stop = Arg<SInt32>(p, 4);
            q.flags = Arg<UInt32>(p, 5);
            gQueued.push_back(q);
            return kErrNone;
        }
        default:
            return kErrBadComponentSelector;
    }
}

// Answers the request for a tune player and passes other selectors to the base handler by
// returning nullopt. The requested index is not looked at, so a refusal for a bad index has to
// come from the action and not from this double.
std::optional<VYStatus> MusicHook(StackedMediaGlobals*, ComponentParameters* p) {
    if (p->what != kMusicMediaGetIndexedTunePlayerSelect) return std::nullopt;  // the base answers
    *Arg<ComponentInstance*>(p, 1) = gNoPlayer ? nullptr : gPlayer;
    return kErrNone;
}

TEST(MusicActions, BothBuffersWordForWordAndTheBounds) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    // The bundle's music handler stands aside for the double, which hands out a tune player that records
    // what the actions queue; it comes back at the end.
    ComponentDescription look{kMediaHandlerComponentType, kMusicDouble, 0, 0, 0};
    // Type and subtype are given and the remaining fields are zero, which matches a handler of any
    // manufacturer.
    const Component bundled = FindNextComponent(nullptr, &look);
    if (bundled) {
        ASSERT_EQ(kErrNone, UnregisterComponent(bundled));
    }
    // With no other music handler registered, the media made below must open the double.
    ASSERT_EQ(nullptr, FindNextComponent(nullptr, &look));
    ComponentRegistration reg{};
    reg.description = {kMediaHandlerComponentType, kMusicDouble, FourCC("test"), 0, 0};
    reg.entry = StackedMediaEntry<MusicHook>;
    reg.name = "Music Double";
    Component music = RegisterComponentWithEntry(reg);
    reg.description = {kTuneDouble, kTuneDouble, FourCC("test"), 0, 0};
    reg.entry = TuneDispatch;
    reg.name = "Tune Player Double";
    Component tune = RegisterComponentWithEntry(reg);
    // The player has to be open before any music action runs, because the hook hands out this
    // instance.
    ASSERT_EQ(kErrNone, OpenAComponent(tune, &gPlayer));
    ScopedTempDir dir;
    Handle ref = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(dir.Join("music.mov").c_str(), &ref));
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone, CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage,
                                           &movie));
    // A music track has no picture, hence the zero size; 0x100 is full volume in 8.8 fixed point.
    Track t = NewMovieTrack(movie, 0, 0, 0x100);
    Media m = NewTrackMedia(t, kMusicDouble, 600, ref, FourCC("url "));
    ASSERT_NE(nullptr, m);
    // One sample description.
    ASSERT_EQ(kErrNone, BeginMediaEdits(m));
    Handle desc = NewHandleClear(16);
    StoreBE32(*desc, 16);
    StoreBE32(*desc + 4, kMusicDouble);
    Handle data = NewHandleClear(4);
    TimeValue at = 0;
    ASSERT_EQ(kErrNone, AddMediaSample(m, data, 0, 4, 600, desc, 1, 0, &at));
    ASSERT_EQ(kErrNone, EndMediaEdits(m));
    DisposeHandle(desc);
    DisposeHandle(data);
    // Fixes the upper bound for the index parameter: with one description, 1 is valid, and 0 and 2
    // fall outside.
    ASSERT_EQ(1, GetMediaSampleDescriptionCount(m));
    ComponentInstance mc = OpenStandardController();
    ASSERT_NE(nullptr, mc);
    ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
    auto* r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
    // Drops anything queued while the movie was being attached, so entry 0 is the note and entry 1
    // the controller change.
    gQueued.clear();
    // Play note: index 1, part 3, delay 10, pitch 60, velocity 100, duration 300.
    ASSERT_EQ(kErrNone, RunAction(r, 0x1400, {P32(1, 1), P32(2, 3), P32(3, 10), P32(4, 60), P32(5, 100), P32(6, 300)}));
    // Set controller: part 2, delay 5, controller 7, value 0.5 (times 256: 128).
    ASSERT_EQ(kErrNone, RunAction(r, 0x1401, {P32(1, 1), P32(2, 2), P32(3, 5), P32(4, 7), P32(5, 128)}));
    ASSERT_EQ(2u, gQueued.size());
    // The delay comes first. Part 3 and pitch 60 make 0x9003003C, velocity 100 and duration 300
    // make 0x9900012C, and the duration follows again as a word of its own before the closing
    // word. Five words give the 20 bytes checked next.
    EXPECT_EQ((std::vector<UInt32>{10, 0x90000000u | (3u << 16) | 60u, 0x80000000u | (100u << 22) | 300u, 300,
                                   0x60000000u}),
              gQueued[0].words);
    EXPECT_EQ(20u, gQueued[0].size);
    // Part 2 and value 128 make 0xA0020080, and controller 7 makes 0x80000007. A controller change
    // has no duration word, so this buffer is four words long.
    EXPECT_EQ((std::vector<UInt32>{5, 0xA0000000u | (2u << 16) | 128u, 0x80000000u | 7u, 0x60000000u}),
              gQueued[1].words);
    // Both actions queue with the same settings: rate 1.0 in 16.16, start 0, and a stop of all one
    // bits, which reads as -1 in the signed field.
    for (const Queued& q : gQueued) {
        EXPECT_EQ(0x10000, q.rate);
        EXPECT_EQ(0, q.start);
        EXPECT_EQ(static_cast<SInt32>(0xFFFFFFFFu), q.stop);
        EXPECT_EQ(0x40u, q.flags);
    }
    // Index 0 or above the count: -50, nothing queued; no tune player: 0, nothing queued.
    for (SInt32 index : {0, 2})
        EXPECT_EQ(kErrParam, RunAction(r, 0x1400, {P32(1, index), P32(2, 1), P32(3, 0), P32(4, 60), P32(5, 1), P32(6, 1)}));
    gNoPlayer = true;
    EXPECT_EQ(kErrNone, RunAction(r, 0x1400, {P32(1, 1), P32(2, 1), P32(3, 0), P32(4, 60), P32(5, 1), P32(6, 1)}));
    // The flag is global and would outlast this test, so it is put back at once.
    gNoPlayer = false;
    // The list was not cleared after the first check, so a count still at two covers the refused
    // indexes and the missing player together.
    EXPECT_EQ(2u, gQueued.size());
    EXPECT_EQ(kErrParam, RunAction(r, 0x100E, {}));
    CloseComponent(mc);
    DisposeMovie(movie);
    CloseMovieStorage(storage);
    DisposeHandle(ref);
    // The player is closed after the controller and the movie that could reach it through the
    // hook, and before its component is unregistered.
    CloseComponent(gPlayer);
    gPlayer = nullptr;
    UnregisterComponent(tune);
    UnregisterComponent(music);
    // Registers the bundle's handler again just when it was taken out above, so later tests in the
    // same process find it.
    if (bundled) {
        EXPECT_NE(nullptr, RegisterComponentWithEntry(kMusicMediaHandlerRegistration));
    }
}

}  // namespace
