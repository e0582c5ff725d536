// Flash track actions driven through the wired engine onto a Flash media handler double that
// records each call: the arguments as the atoms stored them (big-endian, read back whole), the
// texts with their terminating zero, the refusals of parameters shorter than their type (no call),
// going to frames and labels through the controller, and the refusals off a Flash track.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/interfaces/flashmedia_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/flash_media_double.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wired_builders.h"

using namespace vistrel::test;

namespace {

// Wired actions are built as atom containers, run through the engine against a controller's movie,
// and checked by what reached the Flash media handler double. The fixture makes a movie with a
// Flash track at index 1 and a sprite track at index 2, and keeps the controller's storage, which
// the engine needs to run an action. The small builders make indexed parameter atoms, and
// RunAction wraps them with a code and a target track. The double's call list is shared state:
// tests that loop over cases clear it before each action, the others count what has gathered since
// the fixture was built.
WAtom P(SInt32 index, std::vector<uint8_t> bytes) {
    return WLeaf(FourCC("parm"), std::move(bytes), index);
}
// The cast keeps the two's complement bits, so -5 is stored as FF FF FF FB.
WAtom P32(SInt32 index, SInt32 v) {
    return P(index, WBE32(static_cast<uint32_t>(v)));
}
WAtom P16(SInt32 index, SInt16 v) {
    return P(index, WBE16(static_cast<uint16_t>(v)));
}
// Stores the characters alone: "score" makes a leaf of five bytes and "" a leaf of none. The
// terminating zero the handler needs therefore cannot come from the atom.
WAtom PText(SInt32 index, const std::string& s) {
    return P(index, std::vector<uint8_t>(s.begin(), s.end()));
}

// Builds one 'actn' atom holding the code, the parameters and a 'targ' that picks the track by its
// index, then runs it. The parameters are taken by value because they are moved into the tree. The
// container belongs to this function and is disposed after the status is saved.
VYStatus RunAction(StdPlayerInstance* r, SInt32 code, std::vector<WAtom> parms, SInt32 trackIndex = 1) {
    std::vector<WAtom> kids{WLeaf(FourCC("whic"), WBE32(static_cast<uint32_t>(code)))};
    for (WAtom& p : parms) kids.push_back(std::move(p));
    kids.push_back(WNode(FourCC("targ"), {WLeaf(FourCC("trin"), WBE32(static_cast<uint32_t>(trackIndex)))}));
    VYAtomContainer c = WBuild({WNode(FourCC("actn"), std::move(kids))});
    const VYStatus err = executeOneAction(r, c, WFind(c, {FourCC("actn")}));
    VYDisposeAtomContainer(c);
    return err;
}

class FlashActions : public ::testing::Test {
  protected:
    // A failed ASSERT leaves SetUp at once and the test body does not run, but TearDown still
    // does, with the members not yet reached still null.
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(dir.Join("flash.mov").c_str(), &ref));
        ASSERT_EQ(kErrNone, CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage,
                                               &movie));
        // Track 1: a Flash track of one 10-second sample; track 2: a sprite track.
        Track t = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
        Media m = NewTrackMedia(t, FlashMediaDouble::kMediaType, 600, ref, FourCC("url "));
        ASSERT_NE(nullptr, m);
        ASSERT_EQ(kErrNone, BeginMediaEdits(m));
        Handle desc = NewHandleClear(16);
        // The description is 16 bytes: its own size, the media type, and eight bytes left zero by
        // NewHandleClear.
        StoreBE32(*desc, 16);
        StoreBE32(*desc + 4, FlashMediaDouble::kMediaType);
        Handle data = NewHandleClear(4);
        TimeValue at = 0;
        ASSERT_EQ(kErrNone, AddMediaSample(m, data, 0, 4, 6000, desc, 1, 0, &at));
        ASSERT_EQ(kErrNone, EndMediaEdits(m));
        // The whole media goes in at track time 0, with 0x10000 as the 16.16 rate 1.0.
        ASSERT_EQ(kErrNone, InsertMediaIntoTrack(t, 0, 0, 6000, 0x10000));
        DisposeHandle(desc);
        DisposeHandle(data);
        Track sprites = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
        // This track needs no samples, since the tests use it just as a target of the wrong type.
        ASSERT_NE(nullptr, NewTrackMedia(sprites, FourCC("sprt"), 600, nullptr, 0));
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
        // The pointer is the controller's own storage, so it must not be used after mc is closed.
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
    }
    // Takes things down in reverse order of use: the controller before the movie it plays, the
    // movie before the storage behind it.
    void TearDown() override {
        if (mc) CloseComponent(mc);
        if (movie) DisposeMovie(movie);
        if (storage) CloseMovieStorage(storage);
        DisposeHandle(ref);
    }

    // Declared first, so destroyed last. TearDown runs before any member is destroyed, so the
    // double is still there while the movie is closed.
    FlashMediaDouble flash;
    ScopedTempDir dir;
    Handle ref = nullptr;
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
};

TEST_F(FlashActions, EachCallWithItsArgumentsAsStored) {
    // Numbers and texts are compared as separate lists, each in parameter order. The button case,
    // for instance, expects its path in texts and its ID and transition in numbers.
    struct Case {
        const char* what;
        SInt32 code;
        std::vector<WAtom> parms;
        SInt16 selector;
        std::vector<SInt32> numbers;
        std::vector<std::string> texts;
    };
    // Values with differing bytes, such as 0x01020304, show a wrong byte order, and negative ones
    // show a lost sign: -2 is stored as FF FE and must arrive as -2, not 65534.
    const std::vector<Case> cases = {
        {"pan", 0x2800, {P16(1, 0x1234), P16(2, -2)}, kFlashMediaSetPanSelect, {0x1234, -2}, {}},
        {"zoom", 0x2801, {P16(1, 0x0102)}, kFlashMediaSetZoomSelect, {0x0102}, {}},
        {"zoom rectangle",
         0x2802,
         {P32(1, 0x01020304), P32(2, -5), P32(3, 0x7FFFFFFE), P32(4, 0x00010000)},
         kFlashMediaSetZoomRectSelect,
         {0x01020304, -5, 0x7FFFFFFE, 0x00010000},
         {}},
        {"variable",
         0x2805,
         {PText(1, "_level0"), PText(2, "score"), PText(3, "42"), P(4, {1})},
         kFlashMediaSetFlashVariableSelect,
         {1},
         {"_level0", "score", "42"}},
        {"variable without focus",
         0x2805,
         {PText(1, "/menu"), PText(2, "name"), PText(3, ""), P(4, {0})},
         kFlashMediaSetFlashVariableSelect,
         {0},
         {"/menu", "name", ""}},
        {"button", 0x2806, {PText(1, "_level0/play"), P32(2, 0x00030201), P32(3, -1)},
         kFlashMediaDoButtonActionsSelect, {0x00030201, -1}, {"_level0/play"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        flash.calls.clear();
        std::vector<WAtom> parms = c.parms;
        ASSERT_EQ(kErrNone, RunAction(r, c.code, std::move(parms)));
        // Must be an ASSERT, because the lines below index calls[0].
        ASSERT_EQ(1u, flash.calls.size());
        EXPECT_EQ(c.selector, flash.calls[0].selector);
        EXPECT_EQ(c.numbers, flash.calls[0].numbers);
        EXPECT_EQ(c.texts, flash.calls[0].texts);
    }
    // The handler's status is the action's.
    flash.callStatus = -9999;
    // The status stays set in the double, so this check comes last; the next test gets a new
    // fixture.
    EXPECT_EQ(-9999, RunAction(r, 0x2801, {P16(1, 3)}));
}

TEST_F(FlashActions, ShortOrMissingParametersCallNothing) {
    struct Case {
        const char* what;
        SInt32 code;
        std::vector<WAtom> parms;
    };
    // In several cases the other parameters are valid, so one bad value alone must stop the call.
    // The rectangle has a good fourth edge after its short third one. The focus flag is a single
    // byte, so it is too short just when it is empty.
    const std::vector<Case> cases = {
        {"pan y of one byte", 0x2800, {P16(1, 7), P(2, {0x01})}},
        {"pan without y", 0x2800, {P16(1, 7)}},
        {"zoom of one byte", 0x2801, {P(1, {0x02})}},
        {"rectangle with a short third edge", 0x2802, {P32(1, 0), P32(2, 0), P(3, {0, 1}), P32(4, 9)}},
        {"frame number of three bytes", 0x2803, {P(1, {0, 0, 12})}},
        {"label missing", 0x2804, {}},
        {"variable without its focus flag", 0x2805, {PText(1, "a"), PText(2, "b"), PText(3, "c")}},
        {"focus flag empty", 0x2805, {PText(1, "a"), PText(2, "b"), PText(3, "c"), P(4, {})}},
        {"button ID of two bytes", 0x2806, {PText(1, "p"), P(2, {0, 1}), P32(3, 0)}},
        {"button without transition", 0x2806, {PText(1, "p"), P32(2, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        flash.calls.clear();
        std::vector<WAtom> parms = c.parms;
        EXPECT_NE(kErrNone, RunAction(r, c.code, std::move(parms)));
        EXPECT_TRUE(flash.calls.empty());
    }
}

TEST_F(FlashActions, FramesAndLabelsMoveTheMovie) {
    // The double answers frame 12 with time 1200 and the label "intro" with 3000; the two times
    // differ so that each move shows.
    flash.frames[12] = 1200;
    flash.labels["intro"] = 3000;
    ASSERT_EQ(kErrNone, RunAction(r, 0x2803, {P32(1, 12)}));
    EXPECT_EQ(1200, GetMovieTime(movie, nullptr));
    ASSERT_EQ(kErrNone, RunAction(r, 0x2804, {PText(1, "intro")}));
    EXPECT_EQ(3000, GetMovieTime(movie, nullptr));
    // The list was not cleared between the two actions, so the frame's call is at 0 and the
    // label's at 1. Moving the movie must add no recorded call of its own.
    ASSERT_EQ(2u, flash.calls.size());
    EXPECT_EQ(std::vector<SInt32>{12}, flash.calls[0].numbers);
    EXPECT_EQ(std::vector<std::string>{"intro"}, flash.calls[1].texts);
    // A label or frame the Flash movie does not hold: the handler's status, and the movie stays.
    flash.unknownStatus = -2066;
    EXPECT_EQ(-2066, RunAction(r, 0x2804, {PText(1, "outro")}));
    EXPECT_EQ(-2066, RunAction(r, 0x2803, {P32(1, 99)}));
    EXPECT_EQ(3000, GetMovieTime(movie, nullptr));
}

TEST_F(FlashActions, OtherCodesAndOtherTracks) {
    // These run on the Flash track, so it is the code that is refused; 0x27FF lies just below the
    // first code used above, 0x2800.
    for (SInt32 code : {0x2403, 0x2600, 0x27FF}) EXPECT_EQ(kErrParam, RunAction(r, code, {})) << code;
    // Aimed at the sprite track: -2018 and no call.
    EXPECT_EQ(kErrMediaTypesDontMatch, RunAction(r, 0x2801, {P16(1, 2)}, 2));
    // The same code gave kErrParam on the Flash track, so the track's type is checked before the
    // code.
    EXPECT_EQ(kErrMediaTypesDontMatch, RunAction(r, 0x2403, {}, 2));
    EXPECT_TRUE(flash.calls.empty());
}

}  // namespace
