// Movie actions through a standard controller: the controller actions each row delivers (watched
// by a filter), the chapter actions on an ffmpeg movie whose chapters ffprobe reports
// (tests/data/wired/make_metadata_movie.sh), the time stack with its labels, the scale, the
// language and the names and IDs from user data.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bundle/bundle.h"
#include "controller/wired/actions/wired_actions.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/core/geometry.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/test_data.h"
#include "tests/support/wired_builders.h"

using namespace vistrel::test;

namespace {

using Heard = std::vector<std::pair<SInt16, SInt64>>;

// The set holds just what these tests compare. Lookups such as kMCActionGetChapterTime and the
// kMCActionExecuteOneActionForVYEvent that Run sends are left out, so they can't appear in an
// expected list.
const std::set<SInt16> kWatched = {kMCActionPlay,
                                   kMCActionGoToTime,
                                   kMCActionSetVolume,
                                   kMCActionStep,
                                   kMCActionSetLooping,
                                   kMCActionSetLoopIsPalindrome,
                                   kMCActionControllerSizeChanged,
                                   kMCActionSetSelectionBegin,
                                   kMCActionSetSelectionDuration,
                                   kMCActionSetPlaySelection,
                                   kMCActionMovieEdited,
                                   kMCActionPrerollAndPlay,
                                   kMCActionGoToTimeAndPlay};

// Handed to Filter as its refCon. It is a member of the fixture, so it outlives the controller,
// which TearDown closes.
struct Watch {
    StdPlayerInstance* r = nullptr;
    Heard heard;
};

// The controller actions an action delivers (not the ones they run in turn), with their values:
// times by value.
Boolean Filter(ComponentInstanceRecord*, SInt16 action, void* params, RefConType refCon) {
    // Depth 1 is the MCDoAction a test makes itself, depth 2 is what the wired action sends, and
    // anything deeper is the controller's own follow-up. Requiring 2 also keeps the plain
    // kMCActionPlay calls of the tests out of heard.
    auto* w = reinterpret_cast<Watch*>(refCon);
    if (!w->r || w->r->actionDepth != 2 || !kWatched.count(action)) return false;
    // For actions such as play, step and set volume the parameter is the number itself, carried in
    // the pointer. The lines below replace it where it is a real address.
    SInt64 v = reinterpret_cast<intptr_t>(params);
    // These three pass a pointer to a TimeRecord. Recording the pointer would compare addresses,
    // so its 64-bit time is taken instead.
    if (action == kMCActionGoToTime || action == kMCActionSetSelectionBegin || action == kMCActionSetSelectionDuration)
        v = WideToInt64(static_cast<const TimeRecord*>(params)->value);
    // Just the time is kept. The rate in the same record is not compared by any expected list.
    if (action == kMCActionGoToTimeAndPlay) v = static_cast<const MCTimeAndRate*>(params)->time;
    // The parameter of these two is no part of what the tests expect, so it becomes a fixed 0 to
    // keep the pairs comparable.
    if (action == kMCActionMovieEdited || action == kMCActionControllerSizeChanged) v = 0;
    w->heard.emplace_back(action, v);
    // False lets the controller go on and carry out the action. The tests that read the movie time
    // or matrix afterwards depend on it.
    return false;
}

// Builds an 'actn' atom: the action code as a big-endian 'whic' leaf, then the parameters in the
// order given. With no parameters it is just the code, which is how the missing-parameter case is
// made.
WAtom Action(SInt32 code, std::vector<WAtom> parms = {}) {
    std::vector<WAtom> kids{WLeaf(FourCC("whic"), WBE32(static_cast<uint32_t>(code)))};
    for (size_t i = 0; i < parms.size(); ++i)
        kids.push_back(std::move(parms[i]));
    return WNode(FourCC("actn"), std::move(kids));
}
// A 16-bit parameter, big-endian. The cast to unsigned keeps the bit pattern, so -5 is stored as
// FF FB.
WAtom P16(SInt32 index, SInt16 v) {
    return WLeaf(FourCC("parm"), WBE16(static_cast<uint16_t>(v)), index);
}
// A 32-bit parameter, used for times, for rates and scales in 16.16 fixed point (0x10000 is 1.0),
// and for flags and language codes.
WAtom P32(SInt32 index, SInt32 v) {
    return WLeaf(FourCC("parm"), WBE32(static_cast<uint32_t>(v)), index);
}
// A short text (type 7) as stored: a length byte and the characters.
WAtom PText(SInt32 index, const std::string& s) {
    return WLeaf(FourCC("parm"), WPascal(s), index);
}

// Each test calls Attach itself because the movies differ: most use a generated one, the chapter
// test opens a file. Until then mc, movie and r are null.
class MovieActions : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
    void Attach(Movie m) {
        movie = m;
        ASSERT_NE(nullptr, movie);
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        // The movie goes in before the filter, so whatever the controller does while taking it on
        // is not recorded.
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
        // The controller's own storage. Tests read its state here and also write fields such as
        // looping and controllerFlags to set up a case without sending an action.
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        watch.r = r;
        ASSERT_EQ(kErrNone, MCSetActionFilterWithRefCon(mc, Filter, reinterpret_cast<RefConType>(&watch)));
    }
    void TearDown() override {
        // The controller goes first, as it still refers to the movie. The null checks cover an
        // Attach that stopped halfway at a failed assertion.
        if (mc) CloseComponent(mc);
        if (movie) DisposeMovie(movie);
    }
    // Runs the action through controller action 64; the actions it delivered are in watch.heard.
    VYStatus Run(const WAtom& action) {
        // Cleared for each run, so a check sees the actions of the latest Run and nothing older.
        watch.heard.clear();
        VYAtomContainer c = WBuild({action});
        EXPECT_NE(nullptr, c);
        // The spec names the container and the 'actn' atom inside it, so the container has to live
        // until MCDoAction returns. Run owns it and disposes of it after that.
        MCResolvedEventSpec spec{c, WFind(c, {FourCC("actn")}), nullptr, 0};
        // The controller's result carries the action's own status, which is how the tests see
        // errors such as kErrParam.
        const auto status = static_cast<VYStatus>(MCDoAction(mc, kMCActionExecuteOneActionForVYEvent, &spec));
        VYDisposeAtomContainer(c);
        return status;
    }

    WiredMediaHandler wiredHandler;  // the 'wtst' tracks of NewWiredMovie, as long as the movie lives
    Watch watch;
    Movie movie = nullptr;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
};

TEST_F(MovieActions, EachRowDeliversItsControllerActions) {
    Attach(NewWiredMovie(600));
    // Taken from the controller, since going to the end is expected to land on exactly this value.
    const SInt64 duration = r->duration;
    struct Case {
        const char* what;
        WAtom action;
        VYStatus status;
        Heard heard;
    };
    // The expected pairs are in order of delivery: going to the start or the end first stops the
    // movie (play with rate 0) and then sets the time. A selection given as begin and end is sent
    // as begin and length, so 100 to 250 becomes 100 and 250 - 100 = 150.
    const std::vector<Case> cases = {
        {"volume 256 is held to 255", Action(0x400, {P16(1, 256)}), kErrNone, {{kMCActionSetVolume, 255}}},
        {"volume below 0", Action(0x400, {P16(1, -5)}), kErrNone, {{kMCActionSetVolume, 0}}},
        {"a stopped movie starts through preroll", Action(0x401, {P32(1, 0x10000)}), kErrNone,
         {{kMCActionPrerollAndPlay, 0x10000}}},
        {"rate 0 stops", Action(0x401, {P32(1, 0)}), kErrNone, {{kMCActionPlay, 0}}},
        {"go to a time, stopped", Action(0x403, {P32(1, 200)}), kErrNone, {{kMCActionGoToTime, 200}}},
        {"go to the start", Action(0x405), kErrNone, {{kMCActionPlay, 0}, {kMCActionGoToTime, 0}}},
        {"go to the end", Action(0x406), kErrNone, {{kMCActionPlay, 0}, {kMCActionGoToTime, duration}}},
        {"step forward", Action(0x407), kErrNone, {{kMCActionStep, 1}}},
        {"step backward", Action(0x408), kErrNone, {{kMCActionStep, -1}}},
        {"select 100 to 250", Action(0x409, {P32(1, 100), P32(2, 250)}), kErrNone,
         {{kMCActionSetSelectionBegin, 100}, {kMCActionSetSelectionDuration, 150}}},
        {"play selection only, toggled", Action(0x40B, {WLeaf(FourCC("parm"), {1}, 1)}), kErrNone,
         {{kMCActionSetPlaySelection, 1}}},
        {"go to a time and play", Action(0x40E, {P32(1, 300), P32(2, 0x20000)}), kErrNone,
         {{kMCActionGoToTimeAndPlay, 300}}},
        {"the movie changed", Action(0x40D), kErrNone, {{kMCActionMovieEdited, 0}}},
        {"a code below the range", Action(5), kErrParam, {}},
        {"a parameter missing", Action(0x400), kErrParam, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.status, Run(c.action));
        EXPECT_EQ(c.heard, watch.heard);
        // Stops the movie again, because the rows expect a stopped one: a rate would otherwise go
        // out as kMCActionPlay and not as preroll, and a time as kMCActionGoToTimeAndPlay.
        MCDoAction(mc, kMCActionPlay, nullptr);
    }
}

TEST_F(MovieActions, RateAndLoopingFollowTheirState) {
    Attach(NewWiredMovie(600));
    // Playing: a new rate is set with action 8.
    SetMovieRate(movie, 0x10000);
    // The movie already runs at 1.0, so the change to 2.0 needs no preroll. The same action on a
    // stopped movie gives kMCActionPrerollAndPlay.
    EXPECT_EQ(kErrNone, Run(Action(0x401, {P32(1, 0x20000)})));
    EXPECT_EQ((Heard{{kMCActionPlay, 0x20000}}), watch.heard);
    EXPECT_EQ(kErrNone, Run(Action(0x403, {P32(1, 50)})));
    EXPECT_EQ((Heard{{kMCActionGoToTimeAndPlay, 50}}), watch.heard);  // play goes on from there
    // Stopped before the looping cases, which depend on the two stored flags and not on playback.
    SetMovieRate(movie, 0);
    struct Case {
        UInt8 looping, palindrome;
        SInt32 value;
        Heard heard;
    };
    // Bit 0 of the value is looping and bit 1 is palindrome, each compared with the stored byte
    // and sent if it differs. For value 3 looping is 3 & 1 = 1, equal to the stored 1, while
    // palindrome is 3 & 2 = 2, which differs from 1.
    const std::vector<Case> cases = {
        {0, 0, 1, {{kMCActionSetLooping, 1}}},
        {0, 0, 0, {}},
        // Both on already: no looping change, palindrome sent again (2 is not the stored 1).
        {1, 1, 3, {{kMCActionSetLoopIsPalindrome, 2}}},
        {1, 1, 0, {{kMCActionSetLooping, 0}, {kMCActionSetLoopIsPalindrome, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Written straight into the storage, so each row starts from its own state and not from
        // what the previous row left.
        r->looping = c.looping;
        r->palindrome = c.palindrome;
        EXPECT_EQ(kErrNone, Run(Action(0x402, {P32(1, c.value)})));
        EXPECT_EQ(c.heard, watch.heard);
    }
}

// ffprobe's chapter starts of the fixture, in milliseconds.
std::vector<std::pair<SInt64, std::string>> ProbedChapters() {
    std::vector<std::pair<SInt64, std::string>> out;
    std::ifstream in(TestDataPath("/wired/metadata.txt"));
    std::string line;
    // A file that can't be opened yields no lines and so an empty list, which the caller's check
    // for three chapters catches.
    while (std::getline(in, line)) {
        // rfind with position 0 can match at the start alone, so this is a prefix test.
        if (line.rfind("chapter|", 0) != 0) continue;
        const size_t s = line.find("start="), t = line.find("tag:title=");
        // The offsets skip the keys themselves: "start=" has 6 characters and "tag:title=" has 10.
        // stoll stops at the first character that is no digit, while the title runs to the end of
        // the line and so has to be the last field.
        out.emplace_back(std::stoll(line.substr(s + 6)), line.substr(t + 10));
    }
    return out;
}

TEST_F(MovieActions, ChaptersLandOnFfprobesStarts) {
    Movie m = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&m, TestDataPath("/wired/metadata.mov").c_str(), 0));
    Attach(m);
    const auto chapters = ProbedChapters();
    ASSERT_EQ(3u, chapters.size());
    // The controller has to have found the same three chapters, or the steps below would compare
    // against the wrong starts.
    ASSERT_EQ(3, r->chapterCount);
    const SInt64 scale = GetMovieTimeScale(movie);
    // Milliseconds to movie time units, multiplied first so that the division loses less than one
    // unit. With a scale of 600, for example, 1500 ms gives 1500 * 600 / 1000 = 900.
    const auto start = [&](size_t i) { return chapters[i].first * scale / 1000; };
    const auto now = [&] { return static_cast<SInt64>(GetMovieTime(movie, nullptr)); };
    // By name (action 71 answers the start), then by steps.
    EXPECT_EQ(kErrNone, Run(Action(0x404, {PText(1, chapters[1].second)})));
    EXPECT_EQ(start(1), now());
    // An unknown name is no error. The action returns kErrNone and sends nothing.
    EXPECT_EQ(kErrNone, Run(Action(0x404, {PText(1, "No such chapter")})));
    EXPECT_TRUE(watch.heard.empty());
    struct Case {
        const char* what;
        WAtom action;
        SInt64 then;  // the movie time afterwards; -1: unchanged
    };
    // The rows are one walk and their order matters: each starts where the one before ended, the
    // first at the second chapter. Chapter numbers count from 1 while start() counts from 0, so
    // "number 2" lands on start(1), and 3 is the current chapter after "last".
    const std::vector<Case> cases = {
        {"next", Action(0x40F), start(2)},
        {"next at the last", Action(0x40F), -1},
        {"previous", Action(0x410), start(1)},
        {"first", Action(0x411), start(0)},
        {"first at the first", Action(0x411), -1},
        {"previous at the first", Action(0x410), -1},
        {"last", Action(0x412), start(2)},
        {"number 0", Action(0x413, {P16(1, 0)}), -1},
        {"number past the count", Action(0x413, {P16(1, 4)}), -1},
        {"the current number", Action(0x413, {P16(1, 3)}), -1},
        {"number 2", Action(0x413, {P16(1, 2)}), start(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SInt64 before = now();
        EXPECT_EQ(kErrNone, Run(c.action));
        EXPECT_EQ(c.then < 0 ? before : c.then, now());
        // An unchanged time could also come from a jump to the same place, so these rows must have
        // sent no watched action either.
        if (c.then < 0) {
            EXPECT_TRUE(watch.heard.empty());
        }
    }
    // A selection from chapter to chapter; a second name no chapter has changes nothing.
    const SInt64 ts = r->timeScale;
    EXPECT_EQ(kErrNone, Run(Action(0x40A, {PText(1, chapters[0].second), PText(2, chapters[2].second)})));
    EXPECT_EQ((Heard{{kMCActionSetSelectionBegin, start(0) * ts / scale},
                     {kMCActionSetSelectionDuration, (start(2) - start(0)) * ts / scale}}),
              watch.heard);
    // Both names are looked up before anything is sent: the first one exists, yet not even the
    // selection's begin goes out.
    EXPECT_EQ(kErrNone, Run(Action(0x40A, {PText(1, chapters[0].second), PText(2, "Nowhere")})));
    EXPECT_TRUE(watch.heard.empty());
    // The chapter lookup itself: scale 0 for a name no chapter has.
    struct {
        StringPtr name;
        TimeRecord time;
    } look{const_cast<StringPtr>(reinterpret_cast<ConstStringPtr>("\x04Last")), {}};
    MCDoAction(mc, kMCActionGetChapterTime, &look);
    // A nonzero scale means the name was found. The time comes in that scale and is converted to
    // the movie's before it is compared.
    EXPECT_NE(0, look.time.scale);
    EXPECT_EQ(start(2), WideToInt64(look.time.value) * scale / look.time.scale);
    // A name has to match in full: "Las" is a prefix of "Last" and must fail. The record still
    // holds the previous answer, so the 0 below shows that the lookup itself wrote it.
    look.name = const_cast<StringPtr>(reinterpret_cast<ConstStringPtr>("\x03Las"));
    MCDoAction(mc, kMCActionGetChapterTime, &look);
    EXPECT_EQ(0, look.time.scale);
}

TEST_F(MovieActions, TheTimeStackPopsInReverseAndToTheNewestLabel) {
    Attach(NewWiredMovie(600));
    // The stack lives in an atom container of the controller. Its entries are counted at the end
    // of this test.
    ASSERT_NE(nullptr, r->movieStack);
    const auto at = [&](TimeValue t) { SetMovieTimeValue(movie, t); };
    const auto now = [&] { return GetMovieTime(movie, nullptr); };
    EXPECT_EQ(kErrNone, Run(Action(0x1807)));  // empty: nothing
    EXPECT_TRUE(watch.heard.empty());
    // 100 and 200 are pushed and the movie moves on to 350. The pops return to 200 and then to
    // 100, and the third finds the stack empty and leaves the movie at 100.
    at(100);
    Run(Action(0x1805));
    at(200);
    Run(Action(0x1805));
    at(350);
    EXPECT_EQ(kErrNone, Run(Action(0x1807)));
    EXPECT_EQ(200, now());
    EXPECT_EQ(kErrNone, Run(Action(0x1807)));
    EXPECT_EQ(100, now());
    EXPECT_EQ(kErrNone, Run(Action(0x1807)));
    EXPECT_EQ(100, now());
    // Labels: the newest match, ignoring case but not diacritical marks; it and everything newer go.
    const std::vector<std::pair<TimeValue, std::string>> pushes = {
        {10, "intro"}, {20, "Scene"}, {30, "SCENE"}, {40, "end"}, {50, "caf\x8E"}};
    // Oldest first, so the stack holds 10, 20, 30, 40, 50 with 50 on top.
    for (const auto& [t, label] : pushes) {
        at(t);
        EXPECT_EQ(kErrNone, Run(Action(0x1806, {PText(1, label)})));
    }
    // A time that was not pushed, so a pop that wrongly matched would show.
    at(500);
    EXPECT_EQ(kErrNone, Run(Action(0x1808, {PText(1, "cafe")})));
    EXPECT_EQ(500, now());  // é is not e
    // Both 20 "Scene" and 30 "SCENE" match and the newer one wins. Entries 30, 40 and 50 go, 10
    // and 20 stay.
    EXPECT_EQ(kErrNone, Run(Action(0x1808, {PText(1, "scene")})));
    EXPECT_EQ(30, now());
    // A pop without a label takes the top entry even though it was pushed with one.
    EXPECT_EQ(kErrNone, Run(Action(0x1807)));
    EXPECT_EQ(20, now());  // the older "Scene" stayed
    // A label that is not on the stack removes nothing: "INTRO" below still finds the entry at 10.
    EXPECT_EQ(kErrNone, Run(Action(0x1808, {PText(1, "missing")})));
    EXPECT_EQ(20, now());
    EXPECT_EQ(kErrNone, Run(Action(0x1808, {PText(1, "INTRO")})));
    EXPECT_EQ(10, now());
    // The entries are 'stak' atoms under the first 'moov' atom. None may be left once the oldest
    // one has been popped.
    EXPECT_EQ(0, VYCountChildrenOfType(r->movieStack, VYFindChildByIndex(r->movieStack, 0, FourCC("moov"), 1, nullptr),
                                       FourCC("stak")));
}

TEST_F(MovieActions, ScaleSetsTheMatrixUnlessRefused) {
    Attach(NewWiredMovie(600));
    MatrixRecord before{};
    GetMovieMatrix(movie, &before);
    // Compares all bytes of the matrix, so a change to any element counts, not just to the two
    // scales.
    const auto same = [&] {
        MatrixRecord m{};
        GetMovieMatrix(movie, &m);
        return std::memcmp(&m, &before, sizeof m) == 0;
    };
    // A scale of 0 in one direction drops the whole action: the valid 2.0 for the other is not
    // applied either, and the status is still kErrNone.
    EXPECT_EQ(kErrNone, Run(Action(0x414, {P32(1, 0x20000), P32(2, 0)})));
    EXPECT_TRUE(same());
    EXPECT_TRUE(watch.heard.empty());
    // With this flag set the controller refuses to scale, again without an error. It is cleared
    // below so that the same action can then succeed.
    r->controllerFlags |= 0x8000;
    EXPECT_EQ(kErrNone, Run(Action(0x414, {P32(1, 0x20000), P32(2, 0x30000)})));
    EXPECT_TRUE(same());
    r->controllerFlags &= ~0x8000u;
    EXPECT_EQ(kErrNone, Run(Action(0x414, {P32(1, 0x20000), P32(2, 0x30000)})));
    MatrixRecord m{};
    GetMovieMatrix(movie, &m);
    EXPECT_EQ(0x20000, m.matrix[0][0]);
    EXPECT_EQ(0x30000, m.matrix[1][1]);
    // Scaling replaces the two diagonal elements and leaves the horizontal offset where it was.
    EXPECT_EQ(before.matrix[2][0], m.matrix[2][0]);
    EXPECT_EQ((Heard{{kMCActionControllerSizeChanged, 0}}), watch.heard);
}

TEST_F(MovieActions, LanguageChoosesAnAlternate) {
    Attach(NewWiredMovie(600));
    // Three sound tracks without a size, at volume 0x100, which is 1.0 in 8.8 fixed point.
    Track english = NewMovieTrack(movie, 0, 0, 0x100), french = NewMovieTrack(movie, 0, 0, 0x100);
    Track loose = NewMovieTrack(movie, 0, 0, 0x100);
    for (Track t : {english, french, loose}) {
        Media m = NewTrackMedia(t, FourCC("soun"), 600, nullptr, 0);
        ASSERT_NE(nullptr, m);
        // The French and the loose track share language 1, so what separates them is the alternate
        // group set below.
        SetMediaLanguage(m, t == english ? 0 : 1);
    }
    VYSetTrackAlternateGroup(english, 1);
    VYSetTrackAlternateGroup(french, 1);
    // Within the group the track in the chosen language is enabled and the other one is disabled.
    EXPECT_EQ(kErrNone, Run(Action(0x40C, {P32(1, 1)})));
    EXPECT_FALSE(GetTrackEnabled(english));
    EXPECT_TRUE(GetTrackEnabled(french));
    EXPECT_TRUE(GetTrackEnabled(loose));  // in no group
    EXPECT_EQ(kErrNone, Run(Action(0x40C, {P32(1, 7)})));  // no track in that language: unchanged
    EXPECT_TRUE(GetTrackEnabled(french));
    // Choosing language 0 again shows that a disabled track can still be picked.
    EXPECT_EQ(kErrNone, Run(Action(0x40C, {P32(1, 0)})));
    EXPECT_TRUE(GetTrackEnabled(english));
    EXPECT_FALSE(GetTrackEnabled(french));
}

TEST_F(MovieActions, NamesAndIDsFromUserData) {
    Attach(NewWiredMovie(600));
    UserData ud = GetMovieUserData(movie);
    ASSERT_NE(nullptr, ud);
    // Appends an item: indexes count from 1, so the count plus 1 is the next free one.
    const auto plug = [&](const std::string& s) {
        ASSERT_EQ(kErrNone, SetUserDataItem(ud, s.data(), static_cast<Size>(s.size()), FourCC("plug"),
                                            CountUserDataType(ud, FourCC("plug")) + 1));
    };
    Handle name = NewHandle(0);
    // Starts at -1 so that the 0 for a movie without an ID is seen to be written.
    SInt32 id = -1;
    ASSERT_EQ(kErrNone, getMovieNameFromUserData(movie, name));
    // Without a name the handle is resized to one byte, the 0 length of an empty Pascal string.
    EXPECT_EQ(1, GetHandleSize(name));
    EXPECT_EQ(0, (*name)[0]);
    EXPECT_EQ(kErrNone, getMovieIDFromUserData(movie, &id));
    EXPECT_EQ(0, id);
    // An item without a key is passed over. The two after it are found whatever the case of their
    // keys.
    plug("short");
    plug("MovieName=Intro");
    plug("MOVIEID=42");
    ASSERT_EQ(kErrNone, getMovieNameFromUserData(movie, name));
    // Six bytes: the length 5 and the five characters. The handle has to have exactly this size,
    // as the comparison takes in all of it.
    EXPECT_EQ(std::string("\x05Intro", 6), std::string(*name, static_cast<size_t>(GetHandleSize(name))));
    EXPECT_EQ(kErrNone, getMovieIDFromUserData(movie, &id));
    EXPECT_EQ(42, id);
    // The controller's own answers (actions 90 and 91).
    Str255 fromController{};
    MCDoAction(mc, kMCActionGetMovieName, fromController);
    EXPECT_EQ(std::string("\x05Intro", 6), std::string(reinterpret_cast<char*>(fromController), 6));
    SInt32 controllerID = 0;
    MCDoAction(mc, kMCActionGetMovieID, &controllerID);
    EXPECT_EQ(42, controllerID);
    DisposeHandle(name);
    // A name past 255 bytes is cut to 255.
    Movie other = NewMovie(0);
    UserData oud = GetMovieUserData(other);
    const std::string longName = "moviename=" + std::string(300, 'n');
    ASSERT_EQ(kErrNone, SetUserDataItem(oud, longName.data(), static_cast<Size>(longName.size()), FourCC("plug"), 1));
    Handle cut = NewHandle(0);
    ASSERT_EQ(kErrNone, getMovieNameFromUserData(other, cut));
    // One length byte plus the 255 characters that fit. The other 45 of the 300 are dropped.
    EXPECT_EQ(256, GetHandleSize(cut));
    // char may be signed, in which case a length byte of 255 would read as -1, hence the cast.
    EXPECT_EQ(255, static_cast<UInt8>((*cut)[0]));
    DisposeHandle(cut);
    DisposeMovie(other);
    // Track names.
    Str255 trackName{};
    // The name is stored as 7 plain characters without a length byte. getTrackName puts the length
    // in front.
    ASSERT_EQ(kErrNone, SetUserDataItem(GetTrackUserData(GetMovieIndTrack(movie, 1)), "Buttons", 7, FourCC("name"), 1));
    EXPECT_EQ(kErrNone, getTrackName(GetMovieIndTrack(movie, 1), trackName));
    // The literal is split because B is a hexadecimal digit and would otherwise be read as part of
    // the \x07 escape.
    EXPECT_EQ(std::string("\x07" "Buttons", 8), std::string(reinterpret_cast<char*>(trackName), 8));
    Track bare = NewMovieTrack(movie, 0, 0, 0);
    // The buffer still holds "Buttons" from the call before, so the 0 length shows that a failing
    // call empties it.
    EXPECT_EQ(kErrInvalidMedia, getTrackName(bare, trackName));
    EXPECT_EQ(0, trackName[0]);
}

}  // namespace
