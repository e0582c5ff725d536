// The movie media handler's waits for data and its idle passes: a child whose data arrive at a set
// rate (the trickling importer) is hidden while they lag, stopped when they run out (a time-slaved one
// stops the parent), resumed ten seconds on; a pre-preroll of a slaved child waits for the data; and
// the precompositing, activation, preflight and picture passes of the idle.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/moviecontroller_types.h"
#include "host/interfaces/moviemedia_glue.h"
#include "host/memory/memory.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/timebase/idle_manager.h"
#include "host/movies/track_display.h"
#include "media/movie/movie_media.h"
#include "smil/timing/media_element_array.h"
#include "tests/support/controller_double.h"
#include "tests/support/movie_media_movies.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trickle_importer.h"

namespace {

using vistrel::test::ControllerDouble;
using vistrel::test::MovieMediaSample;
using vistrel::test::TrickleImporter;
using moviemedia::kStatusCodeLoading;
using moviemedia::kWiredActionRestartAtTime;
using moviemedia::kWiredActionStatusMessage;

const std::string kData = std::string(VISTREL_TEST_DATA "/moviemedia/");
constexpr TimeValue kSecond = 600;  // the parents' and the trickled children's time scale

// A wired action the handler ran on the parent: its code and parameters.
struct WiredAction {
    // Taken from the big-endian 'whic' atom. The parameters stay raw bytes, so a test compares
    // them with what BE32 or Text builds.
    SInt32 code;
    std::vector<std::vector<UInt8>> parameters;
};

// Installed as the wired action hook, with the fixture's wired_ as refCon. It reads one action,
// 'actn' with ID 1. If that atom is absent, or its 'whic' cannot be read as four bytes, nothing is
// logged, so a malformed action shows up in a test as a missing one.
void RecordAction(Movie, SInt32, VYAtomContainer actions, void* refCon) {
    auto* log = static_cast<std::vector<WiredAction>*>(refCon);
    const VYAtom action = VYFindChildByID(actions, kParentAtomIsContainer, FourCC("actn"), 1, nullptr);
    if (!action) return;
    WiredAction a{};
    UInt8 which[4] = {};
    if (VYCopyAtomDataToPtr(actions, VYFindChildByID(actions, action, FourCC("whic"), 1, nullptr), false, 4, which,
                            nullptr) != kErrNone)
        return;
    a.code = static_cast<SInt32>(LoadBE32(which));
    // Atom indexes count from 1, so the loop runs from 1 to n inclusive and keeps the parameters
    // in their order in the container.
    for (SInt16 i = 1, n = VYCountChildrenOfType(actions, action, FourCC("parm")); i <= n; ++i) {
        const VYAtom parm = VYFindChildByIndex(actions, action, FourCC("parm"), i, nullptr);
        // Parameters differ in length (a 32-bit number or a text), so each is read into a 256-byte
        // buffer that is then cut to the size reported.
        std::vector<UInt8> bytes(256);
        SInt32 size = 0;
        VYCopyAtomDataToPtr(actions, parm, true, static_cast<SInt32>(bytes.size()), bytes.data(), &size);
        bytes.resize(static_cast<size_t>(size));
        a.parameters.push_back(bytes);
    }
    log->push_back(a);
}

// The form in which a numeric wired parameter is logged: BE32(1200) is 00 00 04 B0.
std::vector<UInt8> BE32(SInt32 v) {
    std::vector<UInt8> b(4);
    StoreBE32(b.data(), static_cast<UInt32>(v));
    return b;
}

// The form in which a text parameter is logged, with its closing zero. Text("") is therefore one
// zero byte and not an empty vector, which matters when a cleared status message is expected.
std::vector<UInt8> Text(const std::string& s) {
    std::vector<UInt8> b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

// A pre-preroll's completions, in order.
struct Completions {
    std::vector<VYStatus> statuses;
    // Static, so that it can be passed as a plain callback; the refCon must be the Completions
    // object, which has to outlive the wait. Every call is appended, so a completion reported
    // twice is seen as well as one that is missing.
    static void Proc(ComponentInstance, VYStatus status, void* refCon) {
        static_cast<Completions*>(refCon)->statuses.push_back(status);
    }
};

// Holds one parent movie at a time and drives its media handler directly. A test sets importer_ to
// say how much of the child has arrived, calls Idle, then looks at the child's record, at the
// actions the controller double received and at the wired actions in wired_.
class MovieStall : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        // Read during SetUp, so a derived fixture that wants no controller double must clear the
        // flag in its constructor.
        if (withController_) controller_.emplace();
        // The setting is global to the process, so the old value is kept here and put back in
        // TearDown.
        follow_ = VYGetMoviesFollowDataReferences();
        VYSetMoviesFollowDataReferences(true);
        std::ofstream(dir_.Join("slow.trkl")) << "trickled";
        // The parent's sample names its child by bare file name, so the children are put in the
        // directory where parent.mov is written.
        std::filesystem::copy_file(kData + "child2s.mov", dir_.Join("child2s.mov"));
        VYSetMovieWiredActionHook(RecordAction, &wired_);
        // With 2 s of 20 s there, a parent time of 3 s lies one second beyond the child's data.
        // Most waits below start from this; a test that needs other figures changes them before it
        // calls Parent.
        importer_.duration = 20 * kSecond;
        importer_.loaded = 2 * kSecond;
    }
    void TearDown() override {
        // The hook goes before the movie is disposed: its refCon points at wired_, and nothing run
        // during the disposal should be logged.
        VYSetMovieWiredActionHook(nullptr, nullptr);
        DisposeMovie(parent_);
        VYSetMoviesFollowDataReferences(follow_);
    }
    // A parent whose one sample (20 s unless said) names the trickled child, slaved or not.
    MovieMediaGlobals* Parent(bool slaved, const std::string& child = "slow.trkl", TimeValue seconds = 20) {
        // Each call writes parent.mov anew and overwrites parent_, track_ and handler_ without
        // disposing the old movie. A test that calls it more than once must dispose parent_ itself
        // in between.
        MovieMediaSample s;
        s.URL(1, child);
        // A free child has no 'slti' atom at all, rather than one holding 0.
        if (slaved) s.Byte(FourCC("slti"), 1);
        // EXPECT is used because gtest's ASSERT macros can only leave a function that returns
        // void. The null tests below carry a failure on to the caller, which asserts that the
        // result is not null.
        EXPECT_TRUE(vistrel::test::WriteMovieMediaMovie(dir_.Join("parent.mov"), {{s.Bytes(), seconds * kSecond}}));
        EXPECT_EQ(VYNewMovieFromPath(&parent_, dir_.Join("parent.mov").c_str(), 0), kErrNone);
        track_ = parent_ ? GetMovieIndTrackType(parent_, 1, kMovieMediaSubType) : nullptr;
        handler_ = track_ ? GetMediaHandler(GetTrackMedia(track_)) : nullptr;
        if (!handler_) return nullptr;
        // The tests call the handler themselves instead of tasking the parent, so the media is
        // activated by hand before the first idle.
        MediaSetActive(handler_, true);
        // The instance's storage is the handler's own globals. Tests read curMovie and the flags
        // from it live, so the pointer is good only as long as parent_ is.
        return static_cast<MovieMediaGlobals*>(GetComponentInstanceStorage(handler_));
    }
    // One idle of the handler at the parent's time.
    SInt32 Idle(SInt32 flags = 0) {
        // The handler gets the parent's time twice: as a media time, converted through the track,
        // and as the full time record.
        TimeRecord now{};
        const TimeValue t = GetMovieTime(parent_, &now);
        SInt32 out = 0;
        EXPECT_EQ(MediaIdle(handler_, TrackTimeToMediaTime(t, track_), flags, &out, &now), kErrNone);
        return out;
    }
    // The host ends a child's pre-preroll on its callback thread; idles pass the outcome on.
    template <class Done>
    void IdleUntil(const Done& done) {
        // Gives up after 400 rounds of 5 ms, about two seconds at the least, without reporting a
        // failure. The caller must check the outcome afterwards.
        for (int i = 0; i < 400 && !done(); ++i) {
            Idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Picks out one code, so that other actions the handler ran on the parent do not disturb a
    // count. The result is a copy and does not grow with later idles.
    std::vector<WiredAction> Actions(SInt32 code) const {
        std::vector<WiredAction> out;
        for (const WiredAction& a : wired_)
            if (a.code == code) out.push_back(a);
        return out;
    }
    bool withController_ = true;
    std::optional<ControllerDouble> controller_;
    TrickleImporter importer_;
    std::vector<WiredAction> wired_;
    ScopedTempDir dir_;
    Movie parent_ = nullptr;
    Track track_ = nullptr;
    ComponentInstance handler_ = nullptr;
    Boolean follow_ = false;
};

// A free child has a controller of its own, so its wait shows as a play action with rate 0 on that
// controller and ends with a preroll-and-play.
TEST_F(MovieStall, ChildThatRunsOutIsStoppedAndResumesTenSecondsOn) {
    MovieMediaGlobals* g = Parent(false);
    ASSERT_NE(g, nullptr);
    // One second beyond the 2 s of data, yet the child is not stalled until its own rate is set
    // below.
    SetMovieTimeValue(parent_, 3 * kSecond);
    Idle();
    ChildMovieRecord* r = g->curMovie;
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->controller, nullptr);
    // Stopped, the child waits for nothing.
    Idle();
    EXPECT_EQ(r->stalled, 0);
    EXPECT_TRUE(controller_->ValuesOf(kMCActionPlay).empty());
    SetMovieRate(r->movie, 0x10000);
    Idle();
    EXPECT_EQ(r->stalled, 1);
    EXPECT_EQ(r->stallTime, 2 * kSecond);  // where its data end, in the parent's time
    // Exactly one action with rate 0: the child was stopped once. Comparing the whole list also
    // rules out a play action before it.
    EXPECT_EQ(controller_->ValuesOf(kMCActionPlay), std::vector<int64_t>{0});
    // Ten seconds beyond the stop are needed, however they come.
    struct Step {
        TimeValue loaded;
        bool resumed;
    };
    // The stop was at 2 s, so data must reach 12 s, or 7200 units. 11 s and 7199 units leave the
    // child stalled and 7200 resume it. The steps share one child and build on each other, so
    // their order matters.
    for (const Step& s : {Step{11 * kSecond, false}, Step{12 * kSecond - 1, false}, Step{12 * kSecond, true}}) {
        importer_.loaded = s.loaded;
        Idle();
        EXPECT_EQ(r->stalled, s.resumed ? 0 : 1) << s.loaded;
        EXPECT_EQ(controller_->ValuesOf(kMCActionPrerollAndPlay).size(), s.resumed ? 1u : 0u) << s.loaded;
    }
    // The child is restarted at its preferred rate, and only once in all the steps.
    EXPECT_EQ(controller_->ValuesOf(kMCActionPrerollAndPlay), std::vector<int64_t>{GetMoviePreferredRate(r->movie)});
}

TEST_F(MovieStall, ChildDeliveredAtARateResumesWhenItsWholeRestIsThere) {
    // A child whose last seconds are fewer than ten resumes once all of it is there.
    importer_.duration = 8 * kSecond;
    // One second arrives per delivery. The stop at 2 s would call for data up to 12 s, but the
    // child ends at 8 s, so six deliveries complete it and the ten-second rule gives way to the
    // child's end.
    importer_.perIdle = kSecond;
    MovieMediaGlobals* g = Parent(false);
    ASSERT_NE(g, nullptr);
    SetMovieTimeValue(parent_, 5 * kSecond);
    Idle();
    ASSERT_NE(g->curMovie, nullptr);
    ChildMovieRecord* r = g->curMovie;
    SetMovieRate(r->movie, 0x10000);
    Idle();
    ASSERT_EQ(r->stalled, 1);
    int idles = 0;
    // The limit of 20 turns a child that never resumes into a failed check instead of an endless
    // loop.
    while (r->stalled && idles < 20) {
        Idle();
        ++idles;
    }
    EXPECT_EQ(r->stalled, 0);
    // Shows that the child did not resume early: the whole 8 s had arrived by then.
    EXPECT_EQ(importer_.loaded, 8 * kSecond);
    // Six deliveries are needed; the bound leaves room for two more idles.
    EXPECT_LE(idles, 8);
}

// A slaved child cannot be stopped alone, since it follows the parent's time. The handler instead
// runs a restart action on the parent.
TEST_F(MovieStall, SlavedChildThatRunsOutStopsTheParentWhereItsDataEnd) {
    MovieMediaGlobals* g = Parent(true);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(VYSetMovieHandClock(parent_), kErrNone);
    SetMovieTimeValue(parent_, 3 * kSecond);
    Idle();
    ASSERT_NE(g->curMovie, nullptr);
    EXPECT_TRUE(Actions(kWiredActionRestartAtTime).empty());  // the parent is stopped
    // The parent's rate is what makes the shortage count here: at the same time of 3 s, the idle
    // above ran no restart.
    SetMovieRate(parent_, 0x10000);
    Idle();
    const std::vector<WiredAction> restarts = Actions(kWiredActionRestartAtTime);
    ASSERT_EQ(restarts.size(), 1u);
    // The parameters are a time and a rate. 2 s is where the child's data end (1200 units), and
    // rate 0 leaves the parent stopped there.
    EXPECT_EQ(restarts[0].parameters, (std::vector<std::vector<UInt8>>{BE32(2 * kSecond), BE32(0)}));
    EXPECT_EQ(g->curMovie->stalled, 0);  // the parent's pre-preroll makes the wait
    SetMovieRate(parent_, 0);
}

// From a start at 3 s, ten seconds of data reach to 13 s. With 14 s there the pre-preroll does not
// stall; with 2 s it does, and the parent is sent a status message until the data come.
TEST_F(MovieStall, PrePrerollOfASlavedChildWaitsForTenSecondsOfData) {
    struct Case {
        const char* name;
        TimeValue loaded;  // when the pre-preroll begins
        bool atOnce;
    };
    for (const Case& c : {Case{"data there", 14 * kSecond, true}, Case{"data missing", 2 * kSecond, false}}) {
        SCOPED_TRACE(c.name);
        importer_.loaded = c.loaded;
        wired_.clear();
        MovieMediaGlobals* g = Parent(true);
        ASSERT_NE(g, nullptr);
        Completions done;
        ASSERT_EQ(MediaPrePrerollBegin(handler_, 3 * kSecond, 0x10000, Completions::Proc, &done), kErrNone);
        ASSERT_NE(g->curMovie, nullptr);
        EXPECT_EQ(g->curMovie->stalled, c.atOnce ? 0 : 1);
        if (!c.atOnce) {
            Str255 words{};
            // Fetches the expected words from the handler's own string list, so the test does not
            // depend on their wording. A Str255 keeps its length in the first byte, hence the text
            // starts at words + 1.
            GetComponentIndString(handler_, words, kMovieMediaStringListID, 5);
            const std::vector<WiredAction> status = Actions(kWiredActionStatusMessage);
            ASSERT_EQ(status.size(), 1u);
            EXPECT_EQ(status[0].parameters[0], Text(std::string(words + 1, words + 1 + words[0])));
            EXPECT_EQ(status[0].parameters[1], BE32(kStatusCodeLoading));
            // One unit short of 13 s, 7799 of 7800, to pin the limit exactly.
            importer_.loaded = 13 * kSecond - 1;
            Idle();
            // Completions come from another thread and are passed on by an idle. The pause and the
            // second idle give a premature one the time to show itself.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Idle();
            EXPECT_TRUE(done.statuses.empty());
            importer_.loaded = 13 * kSecond;
            Idle();
            EXPECT_EQ(g->curMovie->stalled, 0);
            ASSERT_EQ(Actions(kWiredActionStatusMessage).size(), 2u);
            // The message is taken down by a second one with empty text, sent when the wait ends.
            EXPECT_EQ(Actions(kWiredActionStatusMessage)[1].parameters[0], Text(""));
        }
        // Even with the data there, the completion may need idles to arrive, so both cases wait
        // here. The list must then hold a single kErrNone.
        IdleUntil([&] { return !done.statuses.empty(); });
        EXPECT_EQ(done.statuses, std::vector<VYStatus>{kErrNone});
        DisposeMovie(parent_);
        // Cleared so that TearDown does not dispose the same movie again after the last case.
        parent_ = nullptr;
    }
}

// The same start with the same 2 s of data as the waiting case above, but for a free child. The
// completion is checked without any idle in between, so it must have come during the call itself.
TEST_F(MovieStall, PrePrerollOfAChildThatIsNotSlavedEndsBeforeItReturns) {
    Parent(false);
    ASSERT_NE(handler_, nullptr);
    Completions done;
    ASSERT_EQ(MediaPrePrerollBegin(handler_, 3 * kSecond, 0x10000, Completions::Proc, &done), kErrNone);
    EXPECT_EQ(done.statuses, std::vector<VYStatus>{kErrNone});
}

TEST_F(MovieStall, AWaitingPrePrerollHearsWhenItIsReplacedCancelledOrItsChildCloses) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*end)(ComponentInstance handler);
    };
    const Case cases[] = {
        {"replaced", [](ComponentInstance h) { MediaPrePrerollBegin(h, 4 * kSecond, 0x10000, nullptr, nullptr); }},
        {"cancelled", [](ComponentInstance h) { MediaPrePrerollCancel(h); }},
        {"media disabled", [](ComponentInstance h) { MediaSetActive(h, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieMediaGlobals* g = Parent(true);
        ASSERT_NE(g, nullptr);
        Completions done;
        ASSERT_EQ(MediaPrePrerollBegin(handler_, 3 * kSecond, 0x10000, Completions::Proc, &done), kErrNone);
        // Makes sure there is a wait to end: the slaved child has 2 s of the 13 s it needs.
        ASSERT_TRUE(done.statuses.empty());
        c.end(handler_);
        // The callback is told within the ending call, before any idle. In the "replaced" case the
        // new pre-preroll has no callback, so the status can only belong to the first one.
        EXPECT_EQ(done.statuses, std::vector<VYStatus>{kErrUserCanceled});
        // The wait is over: data arriving later call nobody.
        importer_.loaded = 20 * kSecond;
        Idle();
        EXPECT_EQ(done.statuses.size(), 1u);
        DisposeMovie(parent_);
        parent_ = nullptr;
        // Back to too little data, or the next case's pre-preroll would have nothing to wait for.
        importer_.loaded = 2 * kSecond;
    }
}

// Being hidden depends on whether data reach the current time, not on the ten-second margin used
// for resuming.
TEST_F(MovieStall, ChildIsHiddenWhileItsDataLagBehindItsTime) {
    MovieMediaGlobals* g = Parent(true);
    ASSERT_NE(g, nullptr);
    const Rect box{0, 0, 240, 320};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &box, nullptr, nullptr, 0), kErrNone);
    // The parent needs a port of its own here, because the test also checks that the loading
    // animation is drawn.
    SetMovieGWorld(parent_, world, nullptr);
    SetMovieTimeValue(parent_, 3 * kSecond);
    Idle();
    ChildMovieRecord* r = g->curMovie;
    ASSERT_NE(r, nullptr);
    struct Step {
        TimeValue loaded;
        UInt8 hidden;
    };
    // At a time of 3 s, data up to 2 s hide the child and data up to exactly 3 s show it. Dropping
    // to 1 s hides it again, so the state is worked out anew and not fixed by the first success.
    for (const Step& s : {Step{2 * kSecond, 1}, Step{3 * kSecond, 0}, Step{kSecond, 1}, Step{20 * kSecond, 0}}) {
        importer_.loaded = s.loaded;
        const SInt32 out = Idle(kTaskFlagMustDraw);
        EXPECT_EQ(r->forceClip, s.hidden) << s.loaded;
        // A movie without a clip region gives null, which counts as visible; the child is hidden
        // when its clip exists and is empty. The region is disposed at the end of each step.
        RgnHandle clip = GetMovieClipRgn(r->movie);
        // Hidden, the child shows nothing and the loading animation is drawn in its place.
        EXPECT_EQ(clip != nullptr && EmptyRgn(clip), s.hidden == 1) << s.loaded;
        if (s.hidden) {
            EXPECT_TRUE(out & kTaskFlagDrew) << s.loaded;
        }
        DisposeRgn(clip);
    }
    // The parent lives on until TearDown, so it is taken off the world before the world is
    // disposed.
    SetMovieGWorld(parent_, nullptr, nullptr);
    DisposeGWorld(world);
}

}  // namespace

namespace {

// The idle's passes over a child that is there whole (ffmpeg's 2 s child).
class MovieIdlePasses : public MovieStall {
  protected:
    // Must happen here and not in SetUp, because the base SetUp reads the flag. These tests
    // compare drawn pixels and do without the controller double.
    MovieIdlePasses() { withController_ = false; }
    void SetUp() override {
        // Comes first: it copies child2s.mov into the directory and turns on the following of data
        // references, both needed to open the parent.
        MovieStall::SetUp();
        g_ = Parent(true, "child2s.mov", 2);
        ASSERT_NE(g_, nullptr);
        ASSERT_EQ(NewGWorld(&world_, 32, &box_, nullptr, nullptr, 0), kErrNone);
        Paint(world_);
        SetMovieGWorld(parent_, world_, nullptr);
        // The middle of the 2 s child, and the time whose frame Alone draws for comparison.
        SetMovieTimeValue(parent_, kSecond);
    }
    // The order matters: the parent lets go of the world, the world is disposed, and only then
    // does the base class dispose the parent.
    void TearDown() override {
        SetMovieGWorld(parent_, nullptr, nullptr);
        DisposeGWorld(world_);
        MovieStall::TearDown();
    }
    // Fills a world with a colour no child frame has.
    void Paint(GWorldPtr w) {
        PixMapHandle pm = GetGWorldPixMap(w);
        // Fills 240 full rows, the height of box_. Pixels reads the same range, so a pass that
        // should draw nothing must leave every byte as it was.
        std::memset((*pm)->baseAddr, 0x5A, static_cast<size_t>((*pm)->rowBytes) * 240);
    }
    static std::vector<UInt8> Pixels(GWorldPtr w) {
        PixMapHandle pm = GetGWorldPixMap(w);
        const auto* p = reinterpret_cast<const UInt8*>((*pm)->baseAddr);
        return std::vector<UInt8>(p, p + static_cast<size_t>((*pm)->rowBytes) * 240);
    }
    // The child's frame at 1 s drawn on its own over the same box.
    std::vector<UInt8> Alone() {
        // Not painted first, unlike the other worlds. A painted world can match this one only if
        // the child has covered all of the paint.
        GWorldPtr alone = nullptr;
        EXPECT_EQ(NewGWorld(&alone, 32, &box_, nullptr, nullptr, 0), kErrNone);
        Movie m = nullptr;
        EXPECT_EQ(VYNewMovieFromPath(&m, (kData + "child2s.mov").c_str(), 0), kErrNone);
        SetMovieGWorld(m, alone, nullptr);
        SetMovieBox(m, &box_);
        // A movie's time scale is its number of units per second, so this value is one second
        // whatever scale the child has.
        SetMovieTimeValue(m, GetMovieTimeScale(m));
        TaskMovie(m);
        std::vector<UInt8> out = Pixels(alone);
        DisposeMovie(m);
        DisposeGWorld(alone);
        return out;
    }
    const Rect box_{0, 0, 240, 320};
    MovieMediaGlobals* g_ = nullptr;
    GWorldPtr world_ = nullptr;
};

TEST_F(MovieIdlePasses, PrecompositingIntoTheRootsOwnPortOnlyAsksForTheFinalPass) {
    const std::vector<UInt8> before = Pixels(world_);
    // The whole result is compared, so no drawing may be reported along with the request; the
    // pixels are checked separately.
    EXPECT_EQ(Idle(kTaskFlagMustDraw | 0x200), 0x40);
    EXPECT_EQ(Pixels(world_), before);
    // The final pass draws the child.
    EXPECT_TRUE(Idle(kTaskFlagMustDraw) & kTaskFlagDrew);
    // The earlier pass must not keep the final one from drawing: the same child at the same time
    // now gives the full frame.
    EXPECT_EQ(Pixels(world_), Alone());
}

// The two idles differ only in what came before. The first loads the child and reports it; the
// second finds it active already and reports nothing.
TEST_F(MovieIdlePasses, ActivationReportSaysOnlyWhetherAChildBecameActive) {
    struct Step {
        SInt32 out;
    };
    EXPECT_EQ(Idle(0x800), 0x20);  // the child is loaded and activated in this call
    EXPECT_EQ(Idle(0x800), 0);
    ASSERT_NE(g_->curMovie, nullptr);
}

TEST_F(MovieIdlePasses, PreflightSaysTheChildWouldDrawAndDrawsNothing) {
    const std::vector<UInt8> before = Pixels(world_);
    const SInt32 out = Idle(kTaskFlagMustDraw | 0x20);
    // The exact result is checked, and the pixels after it, so the answer about drawing has to
    // come without any drawing.
    EXPECT_EQ(out, 4);
    EXPECT_EQ(Pixels(world_), before);
}

TEST_F(MovieIdlePasses, PicturePassDrawsTheChildsFrameIntoTheCurrentPort) {
    Idle();  // the child is loaded and shown
    GWorldPtr picture = nullptr;
    ASSERT_EQ(NewGWorld(&picture, 32, &box_, nullptr, nullptr, 0), kErrNone);
    Paint(picture);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    // The parent stays attached to world_ while the current port is another world. This separates
    // a pass that follows the current port from one that draws into the parent's.
    SetGWorld(picture, nullptr);
    const std::vector<UInt8> parentBefore = Pixels(world_);
    Idle(0x4);
    // The caller's port is put back before the comparisons and before the picture world is
    // disposed, so it never stays current after its disposal.
    SetGWorld(savedPort, savedDevice);
    EXPECT_EQ(Pixels(picture), Alone());
    // The frame went into the picture alone; the parent's own port is untouched.
    EXPECT_EQ(Pixels(world_), parentBefore);
    DisposeGWorld(picture);
}

}  // namespace

namespace {

// A slaved child of a stopped parent has nothing to do, so the handler asks for no further idle. A
// playing parent, or a free child that may run by itself, makes it ask again shortly.
TEST_F(MovieIdlePasses, NextIdleIsAskedForOnlyWhileTheChildNeedsTime) {
    struct Case {
        const char* name;
        bool slaved;
        Fixed rate;
        bool never;
    };
    const Case cases[] = {
        {"slaved, parent stopped", true, 0, true},
        {"slaved, parent playing", true, 0x10000, false},
        {"free child, parent stopped", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp has already made a parent, and each round replaces the last. The final one is left
        // in parent_ for TearDown.
        DisposeMovie(parent_);
        g_ = Parent(c.slaved, "child2s.mov", 2);
        ASSERT_NE(g_, nullptr);
        IdleManager manager = nullptr;
        ASSERT_EQ(VYIdleManagerOpen(nullptr, &manager), kErrNone);
        // Giving the handler a manager made here lets the test read the handler's own request from
        // it.
        MediaGSetIdleManager(handler_, manager);
        ASSERT_EQ(VYSetMovieHandClock(parent_), kErrNone);
        SetMovieRate(parent_, c.rate);
        Idle();
        ASSERT_NE(g_->curMovie, nullptr);
        // The child's own manager hangs below the track's: only the track's request is looked at.
        if (IdleManager childManager = GetMovieIdleManager(g_->curMovie->movie))
            VYIdleManagerSetParent(childManager, nullptr);
        TimeRecord next{};
        ASSERT_EQ(VYIdleManagerGetNextIdleTime(manager, &next), kErrNone);
        const SInt64 at = WideToInt64(next.value);
        if (c.never) {
            EXPECT_EQ(at, kIdleManagerNever);
        } else {
            // The request was made during the idle and is measured a little later, so about 250
            // units ahead is accepted with 50 either way.
            EXPECT_NEAR(static_cast<double>(at - VYIdleManagerNow()), 250.0, 50.0);
        }
        SetMovieRate(parent_, 0);
        // The handler lets go of the manager before it is disposed, since the movie lives on into
        // the next round or TearDown.
        MediaGSetIdleManager(handler_, nullptr);
        VYIdleManagerDispose(manager);
    }
}

}  // namespace

namespace {

// A longer child lengthens the parent's sample and a shorter one cuts it. The 5 s sample grows to
// 8 s with one media sample added; the 10 s sample shrinks to 2 s with none added.
TEST_F(MovieStall, SampleThatAdoptsItsChildsDurationTakesItsLength) {
    struct Case {
        const char* child;
        TimeValue sampleSeconds;
        double childSeconds;
        SInt32 samplesAdded;
    };
    std::filesystem::copy_file(std::string(VISTREL_TEST_DATA "/moviemedia/rawchild.mov"), dir_.Join("rawchild.mov"));
    for (const Case& c : {Case{"rawchild.mov", 5, 8.0, 1}, Case{"child2s.mov", 10, 2.0, 0}}) {
        SCOPED_TRACE(c.child);
        MovieMediaSample s;
        // The parent is built by hand because Parent does not write the 'sltr' atom, which this
        // test needs beside 'slti'.
        s.URL(1, c.child).Byte(FourCC("slti"), 1).Byte(FourCC("sltr"), 1);
        ASSERT_TRUE(vistrel::test::WriteMovieMediaMovie(dir_.Join("parent.mov"), {{s.Bytes(), c.sampleSeconds * kSecond}}));
        DisposeMovie(parent_);
        ASSERT_EQ(VYNewMovieFromPath(&parent_, dir_.Join("parent.mov").c_str(), 0), kErrNone);
        track_ = GetMovieIndTrackType(parent_, 1, kMovieMediaSubType);
        ASSERT_NE(track_, nullptr);
        handler_ = GetMediaHandler(GetTrackMedia(track_));
        MediaSetActive(handler_, true);
        // Counted before the idle, because that idle loads the child and changes the length.
        const SInt32 samplesBefore = GetMediaSampleCount(GetTrackMedia(track_));
        Idle();
        auto* g = static_cast<MovieMediaGlobals*>(GetComponentInstanceStorage(handler_));
        ASSERT_NE(g->curMovie, nullptr);
        EXPECT_EQ(g->curMovie->durationAdopted, 1);
        // One unit of the 600 per second is allowed for rounding between the time scales.
        EXPECT_NEAR(static_cast<double>(GetTrackDuration(track_)) / kSecond, c.childSeconds, 1.0 / kSecond);
        EXPECT_EQ(GetMediaSampleCount(GetTrackMedia(track_)) - samplesBefore, c.samplesAdded);
        // The child's sample now spans the track to its end.
        EXPECT_EQ(g->curMovie->sampleTrackEnd + 1, GetTrackDuration(track_));
        EXPECT_EQ(VYGetMoviePrivateInfo(parent_, FourCC("dbcs")), 0);
    }
}

}  // namespace

namespace {

struct CallbackLog {
    std::vector<SInt16> actions;
    static VYStatus Proc(RefConType refCon, SInt16 action, void*, Boolean* handled) {
        // The refCon is passed as an integer type and must be the log's address. Only the action
        // is kept; the answer is always "handled", which lets a test see where that answer is
        // passed on.
        reinterpret_cast<CallbackLog*>(refCon)->actions.push_back(action);
        if (handled) *handled = true;
        return kErrNone;
    }
};

// Calls the filter that the handler installed on the child's controller, as that controller would.
// Play and restart are turned into wired actions for the parent only when the child is slaved;
// status and links go to the parent whether or not the controller is told to act itself.
TEST_F(MovieStall, ChildControllerActionsReachTheParent) {
    struct Case {
        const char* name;
        bool slaved;
        SInt16 action;
        Boolean taken;  // the filter's answer: the child's controller does not act itself
        SInt32 wired;   // the wired action run on the parent (0: none)
    };
    const Case cases[] = {
        {"slaved play", true, kMCActionPlay, true, 0x401},
        {"free play", false, kMCActionPlay, false, 0},
        {"slaved restart at a time", true, kMCActionGoToTimeAndPlay, true, kWiredActionRestartAtTime},
        {"free restart", false, kMCActionGoToTimeAndPlay, false, 0},
        {"status", true, kMCActionShowStatusString, false, kWiredActionStatusMessage},
        {"link", false, kMCActionLinkToURL, true, 0x1802},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wired_.clear();
        MovieMediaGlobals* g = Parent(c.slaved, "child2s.mov", 2);
        ASSERT_NE(g, nullptr);
        Idle();
        ChildMovieRecord* r = g->curMovie;
        ASSERT_NE(r, nullptr);
        ASSERT_NE(controller_->filter, nullptr);
        // The refCon is the child's record, through which the filter finds the child the action
        // came from.
        ASSERT_EQ(controller_->filterRefCon, reinterpret_cast<RefConType>(r));
        const VYTimeScale childScale = GetMovieTimeScale(r->movie);
        // An offset in the parent's units, set so that the restart time must be both rescaled and
        // shifted.
        r->timeOffset.value = Int64ToWide(2000);
        // Five seconds in the child's scale at half rate. The parent should get 5 × 600 + 2000 =
        // 5000 units, with the rate unchanged.
        MCTimeAndRate at{5 * childScale, 0x8000};
        MCStatusStringRecord status{4, "Hello"};
        Handle link = NewHandle(8);
        // Exactly eight characters without a closing zero. The expected parameter has the zero, so
        // the filter has to take the length from the handle and add it.
        std::memcpy(*link, "http://x", 8);
        void* params = nullptr;
        // For play the parameter is the rate itself in the pointer's place; the other actions pass
        // the address of a record, or a handle.
        if (c.action == kMCActionPlay) params = reinterpret_cast<void*>(intptr_t{0x10000});
        if (c.action == kMCActionGoToTimeAndPlay) params = &at;
        if (c.action == kMCActionShowStatusString) params = &status;
        if (c.action == kMCActionLinkToURL) params = link;
        // Reset so that the value checked at the end was set by this one filter call.
        g->userRateOverride = 0;
        EXPECT_EQ(controller_->filter(r->controller, c.action, params, controller_->filterRefCon), c.taken);
        // When no action is expected the whole log is taken, so that an action of any code fails
        // the check.
        const std::vector<WiredAction> ran = c.wired ? Actions(c.wired) : wired_;
        if (!c.wired) {
            EXPECT_TRUE(ran.empty());
        } else {
            ASSERT_EQ(ran.size(), 1u);
            std::vector<std::vector<UInt8>> want;
            if (c.action == kMCActionPlay) want = {BE32(0x10000)};
            if (c.action == kMCActionGoToTimeAndPlay) want = {BE32(5 * kSecond + 2000), BE32(0x8000)};
            if (c.action == kMCActionShowStatusString) want = {Text("Hello"), BE32(4)};
            if (c.action == kMCActionLinkToURL) want = {Text("http://x")};
            EXPECT_EQ(ran[0].parameters, want);
        }
        // The child's own controller asked the parent to play: the slave rate is left alone.
        EXPECT_EQ(g->userRateOverride, c.taken && c.slaved ? 1 : 0);
        DisposeHandle(link);
        DisposeMovie(parent_);
        parent_ = nullptr;
    }
}

// With a callback set, a link goes to it and not to the parent as a wired action, which is what
// happens in the table above.
TEST_F(MovieStall, LinkGoesThroughTheParentsControllerCallbackWhenThereIsOne) {
    MovieMediaGlobals* g = Parent(false, "child2s.mov", 2);
    ASSERT_NE(g, nullptr);
    CallbackLog log;
    // The callback is handed over as an untyped pointer, so the compiler does not check that Proc
    // has the signature the handler calls.
    ASSERT_EQ(MediaSetDoMCActionCallback(handler_, reinterpret_cast<void*>(&CallbackLog::Proc), &log), kErrNone);
    Idle();
    ASSERT_NE(g->curMovie, nullptr);
    Handle link = NewHandle(1);
    **link = 'x';
    EXPECT_TRUE(controller_->filter(g->curMovie->controller, kMCActionLinkToURL, link, controller_->filterRefCon));
    // A change of the child is announced the same way.
    EXPECT_FALSE(controller_->filter(g->curMovie->controller, kMCActionMovieChanged, nullptr, controller_->filterRefCon));
    EXPECT_EQ(log.actions, (std::vector<SInt16>{kMCActionLinkToURL, kMCActionMovieChanged}));
    // The callback took the place of the wired action; it was not called in addition to it.
    EXPECT_TRUE(wired_.empty());
    void* proc = nullptr;
    RefConType refCon = 0;
    ASSERT_EQ(MovieMediaGetDoMCActionCallback(handler_, &proc, &refCon), kErrNone);
    EXPECT_EQ(proc, reinterpret_cast<void*>(&CallbackLog::Proc));
    EXPECT_EQ(refCon, reinterpret_cast<RefConType>(&log));
    // Both results are wanted, so a null place for the callback is refused.
    EXPECT_EQ(MovieMediaGetDoMCActionCallback(handler_, nullptr, &refCon), kErrParam);
    DisposeHandle(link);
}

}  // namespace

namespace {

struct LoadEvents {
    std::vector<std::vector<UInt32>> events;
    Track track = nullptr;
    static VYStatus Proc(void* refCon, Track track, RefConType target, const void* event) {
        auto* log = static_cast<LoadEvents*>(refCon);
        // The track is kept only if the target is zero. The later comparison with track_ therefore
        // checks the target too.
        log->track = target ? nullptr : track;
        // The event is read as four 32-bit words and copied, since the pointer is used only during
        // the call.
        const auto* words = static_cast<const UInt32*>(event);
        log->events.push_back(std::vector<UInt32>(words, words + 4));
        return kErrNone;
    }
};

TEST_F(MovieStall, IdleActionsHandTheTracksLoadEventToTheActionsCallback) {
    Parent(false, "child2s.mov", 2);
    ASSERT_NE(handler_, nullptr);
    EXPECT_EQ(MediaDoIdleActions(handler_), kErrNone);  // no callback: nothing
    LoadEvents log;
    ASSERT_EQ(MediaSetActionsCallback(handler_, reinterpret_cast<void*>(&LoadEvents::Proc), &log), kErrNone);
    EXPECT_EQ(MediaDoIdleActions(handler_), kErrNone);
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0], (std::vector<UInt32>{1, FourCC("load"), 0, 0}));
    // Also shows that the event was aimed at the track itself, with no target inside it.
    EXPECT_EQ(log.track, track_);
}

}  // namespace

namespace {

TEST_F(MovieStall, KeyFocusGoesThroughTheChildsController) {
    MovieMediaGlobals* g = Parent(false, "child2s.mov", 2);
    ASSERT_NE(g, nullptr);
    // Starts at a value other than zero, to show that the call writes zero even when there is no
    // child to ask.
    RefConType ref = 7;
    // Without a child nothing is asked.
    EXPECT_EQ(MediaNavigateTargetRefCon(handler_, 0, &ref), kErrNone);
    EXPECT_EQ(ref, 0u);
    Idle();
    ASSERT_NE(g->curMovie, nullptr);
    // The double's fixed answers: 42 as the new focus, and mode 2, which the property queries
    // further down report.
    controller_->keyFocusResult = 42;
    controller_->keyFocusMode = 2;
    struct Step {
        SInt32 navigation;
        VYStatus status;
        RefConType answer;
        UInt16 mode;  // of the query sent; 0: none sent
    };
    // The steps run on one handler and depend on their order. After 'clik' has taken the focus,
    // navigation 0 is answered with 0 and sends no query; a navigation of 5 is refused.
    const Step steps[] = {
        {1, kErrNone, 42, 1},
        {static_cast<SInt32>(FourCC("clik")), kErrNone, 42, 2},
        {0, kErrNone, 0, 0},  // the click holds the focus
        {5, kErrParam, 0, 0},
    };
    for (const Step& s : steps) {
        controller_->keyFocusQueries.clear();
        // The value is both input and output: 3 must arrive in the query, and must be replaced by
        // the answer, or by 0 when no query is sent.
        ref = 3;
        EXPECT_EQ(MediaNavigateTargetRefCon(handler_, s.navigation, &ref), s.status) << s.navigation;
        EXPECT_EQ(ref, s.answer) << s.navigation;
        ASSERT_EQ(controller_->keyFocusQueries.size(), s.mode ? 1u : 0u) << s.navigation;
        if (s.mode) {
            EXPECT_EQ(controller_->keyFocusQueries[0].refCon, 3u);
            EXPECT_EQ(controller_->keyFocusQueries[0].navigation, s.navigation);
            EXPECT_EQ(controller_->keyFocusQueries[0].mode, s.mode);
        }
    }
    // Taking the focus away frees navigation again.
    EXPECT_EQ(MediaRefConSetProperty(handler_, 9, 2, nullptr), kErrNone);
    EXPECT_EQ(g->navigationFocusHeld, 0);
    EXPECT_EQ(MediaRefConSetProperty(handler_, 9, 1, nullptr), kErrParam);
    UInt8 can = 0;
    EXPECT_EQ(MediaRefConGetProperty(handler_, 0, 2, &can), kErrNone);
    // The double's mode of 2 has bit 1 set and bit 0 clear, so property 2 reads 1 and property 1
    // below reads 0.
    EXPECT_EQ(can, 1);  // mode bit 1
    EXPECT_EQ(MediaRefConGetProperty(handler_, 0, 1, &can), kErrNone);
    EXPECT_EQ(can, 0);
    // Starts at 99 so that the zero has to be written by the call.
    UInt32 flags = 99;
    EXPECT_EQ(MediaRefConGetProperty(handler_, 0, 3, &flags), kErrNone);
    EXPECT_EQ(flags, 0u);  // outside an idle call
    EXPECT_EQ(MediaRefConGetProperty(handler_, 0, 4, &flags), kErrParam);
    EXPECT_EQ(MediaRefConGetProperty(handler_, 0, 1, nullptr), kErrParam);
}

}  // namespace

namespace {

// The characteristic needs the element array; 'noti' can only switch it off. A value of 1 without
// an array does not turn it on.
TEST_F(MovieStall, TrackWithAnElementArrayAnnouncesChangesUnlessNotToldTo) {
    struct Case {
        const char* name;
        bool array;
        int notify;  // -1: no 'noti'
        Boolean has;
    };
    const Case cases[] = {
        {"array", true, -1, true},
        {"array, noti 0", true, 0, false},
        {"no array, noti 1", false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parent(false, "child2s.mov", 2);
        ASSERT_NE(handler_, nullptr);
        VYAtomContainer props = nullptr;
        ASSERT_EQ(VYNewAtomContainer(&props), kErrNone);
        if (c.array) {
            VYAtom deps = 0;
            ASSERT_EQ(VYInsertChild(props, kParentAtomIsContainer, FourCC("mmdp"), 1, 0, 0, nullptr, &deps), kErrNone);
            // One element: the movie track, its times left to its media.
            smil::MediaElementArray one = NewHandleClear(sizeof(smil::MediaElement));
            // The handle comes cleared, so every field but the track ID is zero.
            smil::MediaElements(one)[0].trackID = static_cast<SInt32>(GetTrackID(track_));
            ASSERT_EQ(smil::BuildAtomFromMediaElementArray(props, deps, one), kErrNone);
            // Disposed before the container is used, so the container has to hold its own copy of
            // the elements.
            DisposeHandle(one);
        }
        if (c.notify >= 0) {
            const UInt8 b = static_cast<UInt8>(c.notify);
            ASSERT_EQ(VYInsertChild(props, kParentAtomIsContainer, FourCC("noti"), 1, 0, 1, &b, nullptr), kErrNone);
        }
        ASSERT_EQ(SetMediaPropertyAtom(GetTrackMedia(track_), props), kErrNone);
        VYDisposeAtomContainer(props);
        // The handler is told of the change directly, after the new atom is in place and before it
        // is asked.
        EXPECT_EQ(MediaTrackPropertyAtomChanged(handler_), kErrNone);
        // Starts as the opposite of the expected answer, so a call that succeeds without writing
        // one still fails the check.
        Boolean has = !c.has;
        ASSERT_EQ(MediaHasCharacteristic(handler_, FourCC("noti"), &has), kErrNone);
        EXPECT_EQ(has, c.has);
        DisposeMovie(parent_);
        parent_ = nullptr;
    }
}

}  // namespace
