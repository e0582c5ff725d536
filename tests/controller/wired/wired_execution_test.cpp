// Running wired actions through a standard controller: the route of each code, targets in the
// movie, actions handed to another controller with checked source tokens, and the nesting bound.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/components/components.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/wired_builders.h"

using namespace vistrel::test;

namespace {

// Runs wired actions through a controller and observes which family handler the engine picks and
// what it is handed. Recorders replace the real handlers of six families; each logs its call in
// gHeard and returns 77, or runs the same action again while gReenter is above zero. Run wraps an
// action atom in a container, sets the event context on the controller's record, and sends it
// through MCDoAction; the tests then compare the returned status with the log. The log, the
// re-entry counter and the routes are global, so the fixture resets them around each test.
StdPlayerInstance* RecordOf(ComponentInstance mc) {
    return static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
}

// One handler call as the family saw it. The source is read out during the call because Run
// disposes of the container before the test looks at the log.
struct Heard {
    WiredFamily family;
    SInt32 code;
    StdPlayerInstance* r;
    Movie movie;
    Track track;
    SInt32 sprite;
    WiredSource source;
};
std::vector<Heard> gHeard;
// How many more times a recorder runs its action again before it returns 77.
int gReenter = 0;

// Each family gets its own instantiation, so the log shows which route was taken and not just
// which code arrived. The entry is logged before any re-entry, so gHeard is in call order and its
// size is the number of levels reached.
template <WiredFamily F>
VYStatus Record(const WiredFamilyCall& call) {
    Heard h{F, call.code, call.r, call.movie, call.track, call.spriteID, {}};
    WiredReadSource(call.container, &h.source);
    gHeard.push_back(h);
    if (gReenter > 0) {
        // Counted down before the nested call, otherwise the recursion would end only at the
        // engine's bound.
        --gReenter;
        return executeOneAction(call.r, call.container, call.action);
    }
    return 77;  // a status the family made
}

// Families without a recorder, such as kVR and kMusic, appear only in the range table, which looks
// codes up and runs nothing.
void InstallRecorders() {
    SetWiredFamilyRoute(WiredFamily::kMovie, Record<WiredFamily::kMovie>);
    SetWiredFamilyRoute(WiredFamily::kTrack, Record<WiredFamily::kTrack>);
    SetWiredFamilyRoute(WiredFamily::kSprite, Record<WiredFamily::kSprite>);
    SetWiredFamilyRoute(WiredFamily::kSystem, Record<WiredFamily::kSystem>);
    SetWiredFamilyRoute(WiredFamily::kSpriteTrack, Record<WiredFamily::kSpriteTrack>);
    SetWiredFamilyRoute(WiredFamily::kMultiTarget, Record<WiredFamily::kMultiTarget>);
}

constexpr OSType kActn = FourCC("actn");
constexpr OSType kTarg = FourCC("targ");

// The code is a big-endian 32-bit 'whic' leaf, placed before targets and other children. Leaving
// it out takes a bare 'actn' node, as the first routing case does.
WAtom Action(SInt32 code, std::vector<WAtom> more = {}) {
    std::vector<WAtom> kids{WLeaf(FourCC("whic"), WBE32(static_cast<uint32_t>(code)))};
    for (auto& m : more)
        kids.push_back(std::move(m));
    return WNode(kActn, std::move(kids));
}
WAtom Target(std::vector<WAtom> designators) {
    return WNode(kTarg, std::move(designators));
}

// Stores the bare characters with no length byte or terminator. Targets that name a track, 'trna'
// and 'motn', are matched against this item.
void AddName(Track t, const char* name) {
    ASSERT_EQ(SetUserDataItem(GetTrackUserData(t), name, static_cast<Size>(std::strlen(name)), FourCC("name"), 1),
              kErrNone);
}

// A controller on a movie with two tracks: the wired one, "Buttons", at index 1 and a video one,
// "Picture", at index 2. Tests rely on that order when they target tracks by index.
class WiredExecution : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        InstallRecorders();
        // The log and counter outlive a fixture, and the nesting test can leave the counter above
        // zero.
        gHeard.clear();
        gReenter = 0;
        mc = OpenStandardController();
        ASSERT_NE(mc, nullptr);
        movie = NewWiredMovie(600);
        ASSERT_NE(movie, nullptr);
        wired = GetMovieIndTrack(movie, 1);
        AddName(wired, "Buttons");
        video = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
        ASSERT_NE(video, nullptr);
        ASSERT_NE(NewTrackMedia(video, FourCC("vide"), 600, nullptr, 0), nullptr);
        AddName(video, "Picture");
        ASSERT_EQ(MCSetMovie(mc, movie, nullptr, Point{0, 0}), kErrNone);
        r = RecordOf(mc);
    }
    void TearDown() override {
        if (mc) CloseComponent(mc);
        if (movie) DisposeMovie(movie);
        // Routes are set without naming a controller, so recorders left in place would also serve
        // later tests.
        for (int f = 1; f < static_cast<int>(WiredFamily::kCount); ++f)
            SetWiredFamilyRoute(static_cast<WiredFamily>(f), nullptr);
    }
    // Runs the action through controller action 64.
    VYStatus Run(const WAtom& action, Track eventTrack = nullptr, RefConType refCon = 0) {
        VYAtomContainer c = WBuild({action});
        EXPECT_NE(c, nullptr);
        // Stands in for an event on a sprite: the track is the default target and the reference
        // constant the default sprite. Both are cleared after the call, so the next Run begins
        // outside any event.
        r->currentEventTrack = eventTrack;
        r->currentEventRefCon = refCon;
        MCResolvedEventSpec spec{c, WFind(c, {kActn}), nullptr, 0};
        // For this controller action the return value is the wired action's own status, which is
        // how a recorder's 77 gets back to the test.
        const auto status = static_cast<VYStatus>(MCDoAction(mc, kMCActionExecuteOneActionForVYEvent, &spec));
        r->currentEventTrack = nullptr;
        r->currentEventRefCon = 0;
        VYDisposeAtomContainer(c);
        return status;
    }
    ComponentInstance mc = nullptr;
    Movie movie = nullptr;
    Track wired = nullptr, video = nullptr;
    StdPlayerInstance* r = nullptr;
};

}  // namespace

// Checks codes on both sides of several family borders, such as 0x414 and 0x415. Ranges do not
// follow the high byte: 0x1802 is a system code, 0x1805 and 0x1808 are movie codes, and 0x1809 is
// system again. Negative codes count as movie actions, and gaps such as 0x2400 give kNone.
TEST(WiredRanges, CodesRouteByRange) {
    const struct {
        SInt32 code;
        WiredFamily family;
    } cases[] = {
        {-5, WiredFamily::kMovie},         {0x414, WiredFamily::kMovie},       {0x415, WiredFamily::kTrack},
        {0x809, WiredFamily::kTrack},      {0x80A, WiredFamily::kSprite},      {0xC16, WiredFamily::kSprite},
        {0xC17, WiredFamily::kVR},         {0x100E, WiredFamily::kMusic},      {0x1402, WiredFamily::kSystem},
        {0x1802, WiredFamily::kSystem},    {0x1805, WiredFamily::kMovie},      {0x1808, WiredFamily::kMovie},
        {0x1809, WiredFamily::kSystem},    {0x1815, WiredFamily::kSpriteTrack}, {0x1C10, WiredFamily::kNone},
        {0x2400, WiredFamily::kNone},      {0x2403, WiredFamily::kFlashTrack}, {0x2807, WiredFamily::kMovieTrack},
        {0x2C03, WiredFamily::kTextTrack}, {0x3017, WiredFamily::kMultiTarget}, {0x340A, WiredFamily::kMultiTarget},
        {0x340B, WiredFamily::kNone},      {0x3500, WiredFamily::kNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WiredFamilyOfCode(c.code), c.family) << std::hex << c.code;
}

// A heard count of 0 means the action ended before any family was called, either quietly with
// kErrNone or refused with an error. Code 0xC05 lies in the sprite range, yet it must reach the
// system family already rewritten as 0x1802. A 'motn' that finds no track is ignored, but one that
// finds a track of the wrong kind makes the action fail.
TEST_F(WiredExecution, ActionsReachTheirFamilyWithTheirTarget) {
    const auto trid = [](Track t) { return WLeaf(FourCC("trid"), WBE32(static_cast<uint32_t>(GetTrackID(t)))); };
    const struct {
        const char* what;
        WAtom action;
        Track eventTrack;
        RefConType refCon;
        VYStatus status;
        size_t heard;
        WiredFamily family;
        SInt32 code;
    } cases[] = {
        {"no 'whic'", WNode(kActn, {}), nullptr, 0, kErrNone, 0, WiredFamily::kNone, 0},
        {"a movie action", Action(0x400), nullptr, 0, 77, 1, WiredFamily::kMovie, 0x400},
        {"0x415 is a track action", Action(0x415, {Target({trid(video)})}), nullptr, 0, 77, 1, WiredFamily::kTrack,
         0x415},
        {"0x1C10 does nothing", Action(0x1C10), nullptr, 0, kErrNone, 0, WiredFamily::kNone, 0},
        {"0x3500 does nothing", Action(0x3500), nullptr, 0, kErrNone, 0, WiredFamily::kNone, 0},
        {"0xC05 runs as 0x1802", Action(0xC05), nullptr, 0, 77, 1, WiredFamily::kSystem, 0x1802},
        {"a track action outside an event", Action(0x500), nullptr, 0, kErrTrackNotInMovie, 0, WiredFamily::kNone, 0},
        {"'mopa' without a parent", Action(0x400, {Target({WLeaf(FourCC("mopa"), {})})}), nullptr, 0,
         kErrInvalidMovie, 0, WiredFamily::kNone, 0},
        {"'motn' naming no track is passed over", Action(0x400, {Target({WLeaf(FourCC("motn"), WPascal("nope"))})}),
         nullptr, 0, 77, 1, WiredFamily::kMovie, 0x400},
        {"'motn' naming a video track: no movie",
         Action(0x400, {Target({WLeaf(FourCC("motn"), WPascal("PICTURE"))})}), nullptr, 0, kErrInvalidMovie, 0,
         WiredFamily::kNone, 0},
        {"a track by name, case aside", Action(0x500, {Target({WLeaf(FourCC("trna"), WPascal("buttons"))})}), nullptr,
         0, 77, 1, WiredFamily::kTrack, 0x500},
        {"a track by index expression",
         Action(0x500, {Target({WNode(FourCC("trin"), {WOperator(FourCC("add "), {WConst(0.6f), WConst(0.9f)})})})}),
         nullptr, 0, 77, 1, WiredFamily::kTrack, 0x500},
        {"a default sprite on an event of sprite 7", Action(0x900), wired, 7, 77, 1, WiredFamily::kSprite, 0x900},
        {"a sprite of no event", Action(0x900), nullptr, 0, kErrTrackNotInMovie, 0, WiredFamily::kNone, 0},
        {"a list action", Action(0x3400), nullptr, 0, 77, 1, WiredFamily::kMultiTarget, 0x3400},
    };
    for (const auto& c : cases) {
        gHeard.clear();
        EXPECT_EQ(Run(c.action, c.eventTrack, c.refCon), c.status) << c.what;
        // Must be fatal: the checks below read gHeard[0], which does not exist if the call was
        // missed.
        ASSERT_EQ(gHeard.size(), c.heard) << c.what;
        if (c.heard) {
            EXPECT_EQ(gHeard[0].family, c.family) << c.what;
            EXPECT_EQ(gHeard[0].code, c.code) << c.what;
            EXPECT_EQ(gHeard[0].r, r);
        }
        // Refused actions have to count back as well, or their leftovers would add up until the
        // nesting bound stopped ordinary actions.
        EXPECT_EQ(r->wiredDepth, 0u) << c.what;
    }
    // Targets as the families see them.
    gHeard.clear();
    Run(Action(0x500, {Target({WLeaf(FourCC("trna"), WPascal("Picture"))})}));
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].track, video);
    EXPECT_EQ(gHeard[0].movie, movie);
    gHeard.clear();
    // 0.6 + 0.9 is 1.5. Truncation would select track 1, and the table above could not tell, since
    // either track gives 77.
    Run(Action(0x500, {Target({WNode(FourCC("trin"), {WOperator(FourCC("add "), {WConst(0.6f), WConst(0.9f)})})})}));
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].track, video);  // 1.5 rounds to 2
    gHeard.clear();
    // With no target in the action, both the track and the sprite ID come from the event.
    Run(Action(0x900), wired, 7);
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].sprite, 7);
    EXPECT_EQ(gHeard[0].track, wired);
}

// A suppressed action reports success, not an error, so the empty log is the only sign that it did
// not run. Code 0x40D still gets through to its family.
TEST_F(WiredExecution, WiredActionsOffRunOnlyTheMovieChangedAction) {
    r->noWiredActions = 1;
    EXPECT_EQ(Run(Action(0x400)), kErrNone);
    EXPECT_EQ(Run(Action(0x400, {WNode(FourCC("cust"), {})})), kErrNone);  // custom ones too
    EXPECT_TRUE(gHeard.empty());
    EXPECT_EQ(Run(Action(0x40D)), 77);
    EXPECT_EQ(gHeard.size(), 1u);
}

// Movie data can make actions run actions without end; the engine stops at the bound and
// every level counts back.
TEST_F(WiredExecution, NestingStopsAtTheBound) {
    // Far more re-entries than the bound allows. The engine refuses the level past
    // kWiredMaxNesting with kErrParam, and every recorder hands that status up unchanged.
    gReenter = 1000;
    EXPECT_EQ(Run(Action(0x1802)), kErrParam);
    EXPECT_EQ(gHeard.size(), static_cast<size_t>(kWiredMaxNesting));
    EXPECT_EQ(r->wiredDepth, 0u);
    // The first run leaves part of the 1000 unused, so the counter is set afresh. Ten re-entries
    // plus the first call make 11 entries, and the innermost 77 comes all the way back.
    gReenter = 10;
    gHeard.clear();
    EXPECT_EQ(Run(Action(0x1802)), 77);
    EXPECT_EQ(gHeard.size(), 11u);
}

TEST_F(WiredExecution, ActionListsKeepTheLastStatus) {
    // Only the middle action has a handler. Its 77 is replaced by the kErrNone of the do-nothing
    // action after it.
    VYAtomContainer c = WBuild({WNode(FourCC("list"), {Action(0x1C10), Action(0x400), Action(0x3500)})});
    MCResolvedEventSpec spec{c, WFind(c, {FourCC("list")}), nullptr, 0};
    // For a list, MCDoAction answers 1 instead of the list's status, so the status itself is
    // checked by calling performActionList directly. Each of the two passes logs 0x400 once.
    EXPECT_EQ(MCDoAction(mc, kMCActionPerformActionList, &spec), 1);
    EXPECT_EQ(performActionList(r, c, spec.atom), kErrNone);  // the last one's
    EXPECT_EQ(gHeard.size(), 2u);
    VYDisposeAtomContainer(c);
}

// An action whose movie the application finds ('mona', answered through action 70) goes to
// that movie's controller, without its 'mona', carrying the sender as checked tokens.
namespace {
// The filter is a plain function installed with a reference constant of 0, so it reaches the other
// movie and controller through globals.
ComponentInstance gOtherController = nullptr;
Movie gOtherMovie = nullptr;
Boolean AnswerExternal(ComponentInstance, SInt16 action, void* params, RefConType) {
    // False lets the controller carry on with every other action as usual.
    if (action != kMCActionGetExternalMovie || !params) return false;
    auto* req = static_cast<WiredExternalMovieRequest*>(params);
    // The name is a Pascal string; testing the length byte first means that only the whole name
    // matches, not a longer one that begins with "Other".
    if (req->kind == FourCC("mona") && req->name[0] == 5 && std::memcmp(req->name + 1, "Other", 5) == 0) {
        *req->movie = gOtherMovie;
        *req->controller = gOtherController;
    }
    // Also true for an unknown name, with the results left untouched; the engine then reports
    // kErrInvalidMovie, as the "Else" case shows.
    return true;
}
}  // namespace

TEST_F(WiredExecution, ForwardedActionsCarryCheckedTokens) {
    gOtherMovie = NewWiredMovie(600);
    gOtherController = OpenStandardController();
    ASSERT_EQ(MCSetMovie(gOtherController, gOtherMovie, nullptr, Point{0, 0}), kErrNone);
    MCSetActionFilterWithRefCon(mc, AnswerExternal, 0);
    // The result is kErrNone although the recorder returned 77: the sender does not get the status
    // of the action run by the other controller.
    EXPECT_EQ(Run(Action(0x400, {Target({WLeaf(FourCC("mona"), WPascal("Other"))})}), wired, 9), kErrNone);
    ASSERT_EQ(gHeard.size(), 1u);
    // The action runs on the receiver's record and movie, while the source fields below still name
    // the sender's movie, event track, sprite and controller.
    EXPECT_EQ(gHeard[0].r, RecordOf(gOtherController));
    EXPECT_EQ(gHeard[0].movie, gOtherMovie);
    EXPECT_TRUE(gHeard[0].source.present);
    EXPECT_EQ(gHeard[0].source.movie, movie);
    EXPECT_EQ(gHeard[0].source.track, wired);
    EXPECT_EQ(gHeard[0].source.refCon, 9u);
    EXPECT_EQ(gHeard[0].source.controller, mc);
    // Unknown names find nothing.
    gHeard.clear();
    EXPECT_EQ(Run(Action(0x400, {Target({WLeaf(FourCC("mona"), WPascal("Else"))})})), kErrInvalidMovie);
    EXPECT_TRUE(gHeard.empty());
    CloseComponent(gOtherController);
    DisposeMovie(gOtherMovie);
}

// Source atoms in a container from a movie may name anything: forged or stale tokens read as
// none, never as objects.
TEST_F(WiredExecution, ForgedSourcesReadAsAbsent) {
    Movie gone = NewMovie(0);
    // The token has to be taken while the movie exists; disposing of the movie afterwards is what
    // makes it stale.
    const UInt32 goneToken = VYGetMovieToken(gone);
    DisposeMovie(gone);
    // Each token is judged by itself: in the last row the movie and controller are refused, yet
    // the video track is still found.
    const struct {
        UInt32 movie, track, controller;
        bool movieLive, trackLive, controllerLive;
    } cases[] = {
        {VYGetMovieToken(movie), VYGetTrackToken(wired), static_cast<UInt32>(reinterpret_cast<uintptr_t>(mc)), true,
         true, true},
        {goneToken, 0x12345678, 0xDEADBEEF, false, false, false},
        {0xFFFFFFFF, VYGetTrackToken(video), 0, false, true, false},
    };
    for (const auto& c : cases) {
        VYAtomContainer a = WBuild({WLeaf(FourCC("smov"), WBE32(c.movie)), WLeaf(FourCC("strk"), WBE32(c.track)),
                                    WLeaf(FourCC("sref"), WBE32(3)), WLeaf(FourCC("scon"), WBE32(c.controller))});
        WiredSource s;
        // Bad tokens are no error. The source still counts as present because its atoms are there,
        // and the reference constant, being a plain number, is returned as given.
        ASSERT_EQ(WiredReadSource(a, &s), kErrNone);
        EXPECT_TRUE(s.present);
        EXPECT_EQ(s.movie != nullptr, c.movieLive);
        EXPECT_EQ(s.track != nullptr, c.trackLive);
        EXPECT_EQ(s.controller != nullptr, c.controllerLive);
        EXPECT_EQ(s.refCon, 3u);
        VYDisposeAtomContainer(a);
    }
}

// The keys ignore case and the first matching item wins, so "Intro" beats "later". Items with
// other keys are skipped, an ID stops at the first character that is not a digit ("-7x" gives -7),
// and a missing ID reads as 0.
TEST_F(WiredExecution, MovieNamesAndIDsFromPlugItems) {
    const struct {
        std::vector<const char*> plugs;
        const char* name;  // null: none
        SInt32 id;
    } cases[] = {
        {{"MOVIENAME=Intro", "moviename=later"}, "Intro", 0},
        {{"other", "moviename=Second", "movieid=42"}, "Second", 42},
        {{}, nullptr, 0},
        {{"movieid=-7x"}, nullptr, -7},
    };
    for (const auto& c : cases) {
        Movie m = NewMovie(0);
        for (const char* p : c.plugs) {
            // The handle holds exactly the characters, without a terminator, so readers have to
            // take the length from the handle's size.
            Handle h = NewHandle(static_cast<Size>(std::strlen(p)));
            std::memcpy(*h, p, std::strlen(p));
            ASSERT_EQ(AddUserData(GetMovieUserData(m), h, FourCC("plug")), kErrNone);
            DisposeHandle(h);
        }
        Str255 name{};
        EXPECT_EQ(WiredMovieName(m, name), c.name != nullptr);
        if (c.name) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), c.name);
        }
        EXPECT_EQ(WiredMovieID(m), c.id);
        DisposeMovie(m);
    }
    // Pascal strings of length 4. The last one differs only in its final letter, so a comparison
    // that stopped early would wrongly accept it.
    const unsigned char x[] = "\x04" "Tree", y[] = "\x04" "tREE", z[] = "\x04" "Tref";
    EXPECT_TRUE(WiredNamesEqual(x, y));
    EXPECT_FALSE(WiredNamesEqual(x, z));
}
