// The standard controller's frame: its table, the one-movie list, the filters, the notification
// list, the callbacks on wired-action tracks, the restrictions copied from the movie, and the
// target rule.
#include <gtest/gtest.h>

#include "bundle/bundle.h"
#include "controller/common/std_player.h"
#include "controller/standard/std_routines.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"

namespace {

using vistrel::test::ActionRecorder;
using vistrel::test::NewWiredMovie;
using vistrel::test::OpenStandardController;
using vistrel::test::WiredMediaHandler;

// The tests call the standard controller's routines through its component instance and read its
// record to see what was kept. The fixture owns the controller, the movies made by NewOne and a
// media handler double that shows which callbacks the wired tracks were given. Setting a movie
// installs those callbacks and copies its restrictions; detaching it or closing the controller
// ends the link. Later tests wrap the controller in another component to count the calls it makes
// on itself, and run a movie's wired actions to see them arrive as controller actions.
StdPlayerInstance* RecordOf(ComponentInstance mc) {
    return static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
}

class StdFrame : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
    }
    // The controller goes first: it may still hold one of the movies, and closing it takes its
    // callbacks back from the tracks.
    void TearDown() override {
        CloseComponent(mc);
        for (Movie m : movies)
            DisposeMovie(m);
    }
    // The fixture keeps each movie and disposes of it in TearDown, so a test must not dispose of
    // it as well.
    Movie NewOne(TimeValue duration = 600) {
        Movie m = NewWiredMovie(duration);
        movies.push_back(m);
        return m;
    }
    ComponentInstance mc = nullptr;
    std::vector<Movie> movies;
    // As a member it is destroyed after TearDown has run, so it outlives the movies whose tracks
    // use it.
    WiredMediaHandler wired;
};

TEST_F(StdFrame, TableAnswersVersionCanDoAndRefusals) {
    EXPECT_EQ(0x0003001E, CallComponentVersion(mc));
    struct Case {
        SInt16 selector;
        VYStatus canDo;
    } cases[] = {
        {kComponentOpenSelect, 1},   {kComponentCloseSelect, 1}, {kComponentCanDoSelect, 1},
        {kComponentTargetSelect, 1}, {-5, 0},                    {-9, 0},
        {0x00, 0},                   {0x01, 0},                  {kMCSetMovieSelect, 1},
        {kMCDoActionSelect, 1},      {kMCIdleSelect, 1},         {0x26, 0},
        {0x27, 0},                   {0x3D, 0},                  {0x100, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.canDo, CallComponentCanDo(mc, c.selector)) << "selector " << c.selector;
    // What can-do denies must also be refused when called, with the same error for zero, positive
    // and negative selectors.
    EXPECT_EQ(kErrBadComponentSelector, CallComponent(mc, 0x00));
    EXPECT_EQ(kErrBadComponentSelector, CallComponent(mc, 0x3D));
    EXPECT_EQ(kErrBadComponentSelector, CallComponent(mc, -5));
}

TEST_F(StdFrame, OneMovieListAndRemoveAMovieDetachesWhateverMovieIsNamed) {
    EXPECT_EQ(0, MCCountMovies(mc));
    Movie a = NewOne(), other = NewOne();
    ASSERT_EQ(kErrNone, MCSetMovie(mc, a, nullptr, Point{0, 0}));
    EXPECT_EQ(1, MCCountMovies(mc));
    // The index is not looked at: zero, negative and too large values all give the one movie.
    for (SInt16 index : {SInt16(0), SInt16(1), SInt16(7), SInt16(-3)}) {
        Movie got = nullptr;
        ASSERT_EQ(kErrNone, MCGetIndMovie(mc, index, &got));
        EXPECT_EQ(a, got) << index;
    }
    // This movie was never attached, yet the count below drops to 0.
    EXPECT_EQ(kErrNone, MCRemoveAMovie(mc, other));
    EXPECT_EQ(0, MCCountMovies(mc));
    // Starts as a real movie, so the null below must have been written by the call.
    Movie got = other;
    MCGetIndMovie(mc, 1, &got);
    EXPECT_EQ(nullptr, got);
}

// These two filters are only stored and compared by address; their different signatures select the
// two setters.
Boolean OldFilter(ComponentInstance, SInt16*, void*) {
    return false;
}
Boolean RefConFilter(ComponentInstance, SInt16, void*, RefConType) {
    return false;
}

TEST_F(StdFrame, OneFilterAtATime) {
    StdPlayerInstance* r = RecordOf(mc);
    ASSERT_EQ(kErrNone, MCSetActionFilter(mc, OldFilter));
    EXPECT_EQ(OldFilter, r->actionFilter);
    ASSERT_EQ(kErrNone, MCSetActionFilterWithRefCon(mc, RefConFilter, 77));
    // Setting one kind clears the other, so the dispatcher never has two filters to choose from.
    // The last two lines check the opposite direction.
    EXPECT_EQ(nullptr, r->actionFilter);
    EXPECT_EQ(RefConFilter, r->actionFilterWithRefCon);
    EXPECT_EQ(77u, r->actionFilterRefCon);
    ASSERT_EQ(kErrNone, MCSetActionFilter(mc, OldFilter));
    EXPECT_EQ(nullptr, r->actionFilterWithRefCon);
}

// One procedure serves every record, so the ref-con tells the entries apart.
void NoOp(ComponentInstance, SInt16, void*, UInt32, UInt32*, RefConType) {}

TEST_F(StdFrame, NotificationListRefusesGrowsAndReusesSlots) {
    StdPlayerInstance* r = RecordOf(mc);
    for (UInt32 flags : {0u, 4u}) {
        MCActionNotificationRecord bad{0, NoOp, 1, flags};
        EXPECT_EQ(kErrParam, doAddActionNotification(&r->notifications, &bad)) << flags;
        EXPECT_EQ(1, MCDoAction(mc, kMCActionAddActionNotification, &bad));  // the add's status is not the result
        // Since the action's result is 1 even for a refused add, this word is how a caller learns
        // whether the add worked.
        EXPECT_NE(kMCNotificationAdded, bad.word);
    }
    // A refused add must not allocate the array either.
    EXPECT_EQ(0u, r->notifications.capacity);
    // Nine is one more than the first allocation holds: room grows by eight, from 0 to 8 with the
    // first record and to 16 with the ninth.
    std::vector<MCActionNotificationRecord> recs(9);
    for (size_t i = 0; i < recs.size(); ++i) {
        recs[i] = MCActionNotificationRecord{0, NoOp, static_cast<RefConType>(i + 1), kMCNotifyAfter};
        MCDoAction(mc, kMCActionAddActionNotification, &recs[i]);
        EXPECT_EQ(kMCNotificationAdded, recs[i].word);
    }
    EXPECT_EQ(16u, r->notifications.capacity);
    MCDoAction(mc, kMCActionRemoveActionNotification, &recs[3]);
    // Removing clears the flags and leaves the other entries where they are. Flags of zero mark a
    // free slot, so a record with zero flags could not be kept in the list.
    EXPECT_EQ(0u, r->notifications.entries[3].flags);
    MCActionNotificationRecord again{0, NoOp, 100, kMCNotifyBefore};
    MCDoAction(mc, kMCActionAddActionNotification, &again);
    // Slots 9 to 15 are free as well, so landing in slot 3 shows that the search starts at the
    // front.
    EXPECT_EQ(100u, r->notifications.entries[3].refCon);
    EXPECT_EQ(16u, r->notifications.capacity);
    // Matches the entry just added in all but its ref-con, which is enough for it not to be found.
    MCActionNotificationRecord missing{0, NoOp, 555, kMCNotifyBefore};
    EXPECT_EQ(kErrParam, doRemoveActionNotification(&r->notifications, &missing));
}

// A procedure that adds eight more while the list is being called: the array moves, and the new
// entries are heard in the same round.
struct Grower {
    ComponentInstance mc;
    std::vector<MCActionNotificationRecord> added = std::vector<MCActionNotificationRecord>(16);
    // The first number counts the rounds Grow saw and also stops it from adding twice; the second
    // counts calls of the added entries.
    int calls = 0, added_calls = 0;
};
void Counted(ComponentInstance, SInt16 action, void*, UInt32, UInt32*, RefConType refCon) {
    // The adds are actions too and reach the procedures already listed, so only the looping query
    // is counted.
    if (action == kMCActionGetLooping) ++reinterpret_cast<Grower*>(refCon)->added_calls;
}
void Grow(ComponentInstance, SInt16 action, void*, UInt32, UInt32*, RefConType refCon) {
    auto* g = reinterpret_cast<Grower*>(refCon);
    // The order matters: other actions leave the count untouched, and the increment yields 0 only
    // in the first looping round, which goes on to add.
    if (action != kMCActionGetLooping || g->calls++) return;
    for (auto& rec : g->added) {
        rec = MCActionNotificationRecord{0, Counted, refCon, kMCNotifyBefore};
        // A nested dispatch: the outer round is still walking the list, so it must not hold a
        // pointer into the old array.
        MCDoAction(g->mc, kMCActionAddActionNotification, &rec);
    }
}

TEST_F(StdFrame, NotificationAddedDuringTheCallMovesTheArraySafely) {
    Grower g{mc};
    MCActionNotificationRecord first{0, Grow, reinterpret_cast<RefConType>(&g), kMCNotifyBefore};
    MCDoAction(mc, kMCActionAddActionNotification, &first);
    Boolean looping = true;
    MCDoAction(mc, kMCActionGetLooping, &looping);
    EXPECT_EQ(1, g.calls);
    EXPECT_EQ(16, g.added_calls);
    // The first entry and sixteen more make 17, so the array has gone from 8 to 16 to 24.
    EXPECT_EQ(24u, RecordOf(mc)->notifications.capacity);
}

TEST_F(StdFrame, WiredTracksGetTheCallbacksAndCloseTakesThemBack) {
    Movie m = NewOne();
    ASSERT_EQ(kErrNone, MCSetMovie(mc, m, nullptr, Point{0, 0}));
    EXPECT_NE(nullptr, wired.actionsCallback);
    EXPECT_NE(nullptr, wired.doMCActionCallback);
    // The ref-con is the controller's record, not its instance, so the callback would be left with
    // a dead pointer if closing did not take it back.
    EXPECT_EQ(RecordOf(mc), wired.doMCActionRefCon);
    SInt32 info = 0;
    MCGetControllerInfo(mc, &info);
    EXPECT_TRUE(info & kMCInfoMovieHasActions);
    // The do-action callback runs actions on the controller.
    auto proc = reinterpret_cast<MCDoActionsProcPtr>(wired.doMCActionCallback);
    // Starts as true, so the false checked below must have been written by the callback.
    Boolean handled = true;
    EXPECT_EQ(kErrNone, proc(reinterpret_cast<RefConType>(wired.doMCActionRefCon), kMCActionSetLooping,
                             reinterpret_cast<void*>(1), &handled));
    // False does not mean that the action failed: the next line finds looping set.
    EXPECT_FALSE(handled);
    EXPECT_TRUE(RecordOf(mc)->looping);
    CloseComponent(mc);
    mc = nullptr;
    EXPECT_EQ(nullptr, wired.actionsCallback);
    EXPECT_EQ(nullptr, wired.doMCActionCallback);
}

TEST_F(StdFrame, SetMovieCopiesTheMoviesWiredRestrictions) {
    const UInt8 on = 1;
    Movie restricted = NewOne(), plain = NewOne();
    // Set before the movie is attached, because the controller copies the restriction at that
    // moment.
    ASSERT_EQ(kErrNone, VYSetMovieProperty(restricted, FourCC("wire"), FourCC("!url"), 1, &on));
    ASSERT_EQ(kErrNone, MCSetMovie(mc, restricted, nullptr, Point{0, 0}));
    EXPECT_EQ(1, RecordOf(mc)->noURLLinks);
    EXPECT_EQ(0, RecordOf(mc)->noWiredActions);
    // The copy replaces the earlier one: a movie without restrictions clears the flag and does not
    // inherit it.
    ASSERT_EQ(kErrNone, MCSetMovie(mc, plain, nullptr, Point{0, 0}));
    EXPECT_EQ(0, RecordOf(mc)->noURLLinks);
}

TEST_F(StdFrame, SetDurationGetCurrentTimeAndDoActionsProc) {
    EXPECT_EQ(kErrParam, MCSetDuration(mc, -1));
    EXPECT_EQ(kErrNone, MCSetDuration(mc, 300));
    TimeRecord t{Int64ToWide(120), 600, nullptr};
    // There is no movie here, so the controller keeps this time itself; 120 lies within the
    // duration of 300 and is not clamped.
    MCDoAction(mc, kMCActionGoToTime, &t);
    EXPECT_EQ(120, MCGetCurrentTime(mc, nullptr));
    MCDoActionsProcPtr proc = nullptr;
    RefConType refCon = 0;
    // Both places to write are required, and either one missing is refused.
    EXPECT_EQ(kErrParam, MCGetDoActionsProc(mc, nullptr, &refCon));
    EXPECT_EQ(kErrParam, MCGetDoActionsProc(mc, &proc, nullptr));
    EXPECT_EQ(kErrNone, MCGetDoActionsProc(mc, &proc, &refCon));
    EXPECT_EQ(reinterpret_cast<RefConType>(RecordOf(mc)), refCon);
}

// A component that makes itself the controller's target and passes every call on: it hears
// the controller's own calls.
struct Wrapper {
    ComponentInstance self = nullptr, inner = nullptr;
    std::vector<SInt16> heard;
};
// Carries the test's object into the open call, which arrives before the instance has any storage
// of its own.
Wrapper* gWrapper = nullptr;

VYStatus WrapperDispatch(ComponentParameters* p, void* storage) {
    auto* w = static_cast<Wrapper*>(storage);
    if (p->what == kComponentOpenSelect) {
        w = gWrapper;
        w->self = FromComponentSlot<ComponentInstance>(p->params[0]);
        // Later calls, the close among them, find the object through this storage.
        SetComponentInstanceStorage(w->self, w);
        w->inner = OpenStandardController();
        if (!w->inner) return kErrCantOpenHandler;
        // From here on the inner controller sends its own calls to the wrapper instead of straight
        // to itself. It has to be open before it can be given a target.
        return ComponentSetTarget(w->inner, w->self);
    }
    if (p->what == kComponentCloseSelect) {
        // Storage is null if the open never got as far as setting it.
        if (w) CloseComponent(w->inner);
        return kErrNone;
    }
    // Noted before it is passed on, so calls made while the inner controller handles this one are
    // listed after it. Open and close return earlier and are not listed.
    w->heard.push_back(p->what);
    return DelegateComponentCall(p, w->inner);
}

TEST_F(StdFrame, ItsOwnCallsGoThroughTheTarget) {
    Wrapper w;
    // Must be set before the component is opened, since the open call reads it.
    gWrapper = &w;
    ComponentRegistration reg{};
    reg.description = {kMovieControllerComponentType, FourCC("wrap"), FourCC("test"), 0, 0};
    reg.entry = WrapperDispatch;
    reg.name = "Targeting Controller";
    Component c = RegisterComponentWithEntry(reg);
    ComponentInstance outer = nullptr;
    ASSERT_EQ(kErrNone, OpenAComponent(c, &outer));
    Movie m = NewOne();
    ASSERT_EQ(kErrNone, MCNewAttachedController(outer, m, nullptr, Point{0, 0}));
    // Counts both the test's calls on the outer instance and those the inner controller makes
    // through its target.
    auto count = [&](SInt16 s) { return std::count(w.heard.begin(), w.heard.end(), s); };
    // Once from the test, once from NewAttachedController itself through the target, once from
    // RemoveAllMovies.
    EXPECT_EQ(2, count(kMCSetMovieSelect));
    EXPECT_GE(count(kMCRemoveAllMoviesSelect), 1);
    // SetMovie positions the bar, and positioning ends with the movie changed; that first change
    // sees a new box and positions once more (whose change finds the box known); SetMovie ends
    // with one more change.
    EXPECT_EQ(3, count(kMCMovieChangedSelect));
    EXPECT_EQ(2, count(kMCPositionControllerSelect));
    EXPECT_EQ(1, count(kMCSetVisibleSelect));
    // The wrapper holds no movie itself; the delegated calls reached the inner controller's
    // record.
    EXPECT_EQ(m, RecordOf(w.inner)->movie);
    // Closing the outer instance also closes the inner one, and both must be gone before the
    // component is unregistered and the local object ends.
    CloseComponent(outer);
    UnregisterComponent(c);
    gWrapper = nullptr;
}

TEST_F(StdFrame, MoviesWiredActionsRunThroughTheController) {
    Movie m = NewOne();
    ASSERT_EQ(kErrNone, MCSetMovie(mc, m, nullptr, Point{0, 0}));
    ActionRecorder heard;
    // Listens only after each action, so one action counts once.
    heard.Attach(mc, kMCNotifyAfter);
    heard.heard.clear();
    VYAtomContainer actions = nullptr;
    ASSERT_EQ(kErrNone, VYNewAtomContainer(&actions));
    for (VYAtomID id : {1, 2})
        ASSERT_EQ(kErrNone, VYInsertChild(actions, kParentAtomIsContainer, FourCC("actn"), id, 0, 0, nullptr, nullptr));
    ASSERT_EQ(kErrNone, MovieExecuteWiredActions(m, 0, actions));
    // The movie's own procedure (the controller's), not the process-wide hook: 63 once, 64 for
    // each action atom.
    EXPECT_EQ(1, heard.CountAfter(kMCActionExecuteAllActionsForVYEvent));
    EXPECT_EQ(2, heard.CountAfter(kMCActionExecuteOneActionForVYEvent));
    // Setting no movie detaches the old one, which itself stays alive for the second run.
    MCSetMovie(mc, nullptr, nullptr, Point{0, 0});
    // Drops what the first run and the detaching left, so the count below belongs to the second
    // run alone.
    heard.heard.clear();
    MovieExecuteWiredActions(m, 0, actions);  // detached: the controller hears nothing
    EXPECT_EQ(0, heard.CountAfter(kMCActionExecuteAllActionsForVYEvent));
    // Running the actions does not take the container over: it was used twice and is still the
    // test's to dispose of.
    VYDisposeAtomContainer(actions);
}

}  // namespace
