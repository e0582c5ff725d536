// Idle managers: requests, their propagation to parents, and the host idle loop.
#include "host/timebase/idle_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/timebase/timebase.h"

namespace {

// Reads the effective idle time and checks that it comes back in milliseconds on the wall-clock
// time base, the form in which it can be compared with VYIdleManagerNow(). The checks are EXPECT
// because gtest's ASSERT macros need a function that returns void.
SInt64 Next(IdleManager m) {
    TimeRecord tr{};
    EXPECT_EQ(VYIdleManagerGetNextIdleTime(m, &tr), kErrNone);
    EXPECT_EQ(tr.scale, 1000);
    EXPECT_EQ(tr.base, VYGetWallClockTimeBase());
    return WideToInt64(tr.value);
}

bool Needs(IdleManager m) {
    Boolean needs = false;
    EXPECT_EQ(VYIdleManagerNeedsAnIdle(m, &needs), kErrNone);
    return needs;
}

// A fresh four-manager hierarchy for each test: root is the parent of mid and other, and mid is
// the parent of leaf. A request on leaf thus has two levels to climb, while other reaches root
// without passing mid.
struct Tree {
    IdleManager root = nullptr, mid = nullptr, leaf = nullptr, other = nullptr;
    Tree() {
        EXPECT_EQ(VYIdleManagerOpen(nullptr, &root), kErrNone);
        EXPECT_EQ(VYIdleManagerOpen(root, &mid), kErrNone);
        EXPECT_EQ(VYIdleManagerOpen(mid, &leaf), kErrNone);
        EXPECT_EQ(VYIdleManagerOpen(root, &other), kErrNone);
    }
    // Children go before their parents. A test that disposes a member itself sets it to null
    // first, so that no stale handle is passed here.
    ~Tree() {
        for (IdleManager m : {leaf, mid, other, root})
            VYIdleManagerDispose(m);
    }
};

TEST(IdleManager, RequestsPropagateToEveryAncestor) {
    Tree t;
    // Taken once, before any request: every expected time in the table is an offset from this
    // moment.
    const SInt64 now = VYIdleManagerNow();
    EXPECT_GT(now, 0);
    EXPECT_EQ(VYIdleManagerGetParent(t.leaf), t.mid);
    // A new manager needs nothing.
    EXPECT_EQ(Next(t.root), kIdleManagerNever);
    EXPECT_FALSE(Needs(t.root));

    // The rows build on each other, since each request stays in force until its own manager
    // replaces it. A manager's effective time is the earliest of its own request and those below
    // it. After "mid never", for example, mid falls back to the leaf's 5000, and root takes the
    // smaller of that and the sibling's 2000.
    struct Step {
        const char* what;
        IdleManager Tree::*who;
        enum { kDelta, kNow, kNever, kAt } how;
        // Not used by kNow and kNever rows.
        SInt64 ms;                           // delta or wall-clock time
        SInt64 rootNext, midNext, leafNext;  // expected, relative to now; kIdleManagerNever as is
        bool rootNeeds;
    } steps[] = {
        {"leaf in 5 s", &Tree::leaf, Step::kDelta, 5000, 5000, 5000, 5000, false},
        {"sibling in 2 s: root takes the earliest", &Tree::other, Step::kDelta, 2000, 2000, 5000, 5000,
         false},
        {"mid now", &Tree::mid, Step::kNow, 0, 0, 0, 5000, true},
        {"mid never: the leaf's request remains", &Tree::mid, Step::kNever, 0, 2000, 5000, 5000, false},
        {"sibling at a past wall-clock time", &Tree::other, Step::kAt, -100, -100, 5000, 5000, true},
        {"leaf never", &Tree::leaf, Step::kNever, 0, -100, kIdleManagerNever, kIdleManagerNever, true},
        {"the 32-bit far-away value is never", &Tree::other, Step::kAt, kIdleManagerNeverMilliseconds,
         kIdleManagerNever, kIdleManagerNever, kIdleManagerNever, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        IdleManager m = t.*s.who;
        switch (s.how) {
            case Step::kDelta:
                // The scale of 1000 units per second makes the delta milliseconds.
                ASSERT_EQ(VYIdleManagerSetNextIdleTimeDelta(m, TimeValue(s.ms), 1000), kErrNone);
                break;
            case Step::kNow:
                ASSERT_EQ(VYIdleManagerSetNextIdleTimeNow(m), kErrNone);
                break;
            case Step::kNever:
                ASSERT_EQ(VYIdleManagerSetNextIdleTimeNever(m), kErrNone);
                break;
            case Step::kAt: {
                // The sentinel is passed unshifted; with now added it would be an ordinary time
                // far ahead instead of the value that means never.
                const SInt64 at = s.ms == kIdleManagerNeverMilliseconds ? s.ms : now + s.ms;
                TimeRecord tr{Int64ToWide(at), 1000, VYGetWallClockTimeBase()};
                ASSERT_EQ(VYIdleManagerSetNextIdleTime(m, &tr), kErrNone);
                break;
            }
        }
        auto expect = [&](IdleManager who, SInt64 rel) {
            const SInt64 got = Next(who);
            if (rel == kIdleManagerNever) {
                EXPECT_EQ(got, kIdleManagerNever);
            } else {
                // Deltas and "now" count from the moment of their own call, a little after now was
                // read, hence the 50 ms of slack.
                EXPECT_NEAR(double(got - now), double(rel), 50.0);
            }
        };
        expect(t.root, s.rootNext);
        expect(t.mid, s.midNext);
        expect(t.leaf, s.leafNext);
        EXPECT_EQ(Needs(t.root), s.rootNeeds);
    }
}

TEST(IdleManager, ParentsChangeAndDisposeDetaches) {
    Tree t;
    VYIdleManagerSetNextIdleTimeNow(t.leaf);
    EXPECT_TRUE(Needs(t.root));
    // A loop is refused.
    EXPECT_EQ(VYIdleManagerSetParent(t.root, t.leaf), kErrParam);
    EXPECT_EQ(VYIdleManagerSetParent(t.mid, t.mid), kErrParam);
    // Moving the leaf under the sibling keeps the root needing it; the mid no longer.
    EXPECT_EQ(VYIdleManagerSetParent(t.leaf, t.other), kErrNone);
    // mid never had a request of its own; its need came from the leaf and leaves with it.
    EXPECT_FALSE(Needs(t.mid));
    EXPECT_TRUE(Needs(t.other));
    EXPECT_TRUE(Needs(t.root));
    // Disposing the sibling leaves the leaf without a parent and the root without a need.
    EXPECT_EQ(VYIdleManagerDispose(t.other), kErrNone);
    // Keeps ~Tree from passing the disposed handle again.
    t.other = nullptr;
    EXPECT_EQ(VYIdleManagerGetParent(t.leaf), nullptr);
    EXPECT_FALSE(Needs(t.root));
    // The request belongs to the leaf, so it survives the loss of the parent.
    EXPECT_TRUE(Needs(t.leaf));
    // A disposed manager is refused, not touched.
    Boolean needs = false;
    IdleManager gone = nullptr;
    ASSERT_EQ(VYIdleManagerOpen(nullptr, &gone), kErrNone);
    VYIdleManagerDispose(gone);
    EXPECT_EQ(VYIdleManagerNeedsAnIdle(gone, &needs), kErrParam);
    EXPECT_EQ(VYIdleManagerSetNextIdleTimeNow(gone), kErrParam);
    EXPECT_EQ(VYIdleManagerOpen(gone, &gone), kErrParam);
    // The failed open also cleared its output, which held the stale handle until then.
    EXPECT_EQ(gone, nullptr);
    EXPECT_EQ(VYIdleManagerSetNextIdleTimeDelta(t.leaf, 10, 0), kErrParam);
    EXPECT_EQ(VYIdleManagerSetNextIdleTime(t.leaf, nullptr), kErrParam);
}

TEST(IdleManager, RequestsInAnotherTimeBaseAreWallClockTimes) {
    // A movie time base at rate 2: its time 4 s ahead is 2 wall seconds ahead.
    TimeBase tb = NewTimeBase();
    SetTimeBaseValue(tb, 0, 600);
    SetTimeBaseRate(tb, 2 * kFixed1);
    IdleManager m = nullptr;
    ASSERT_EQ(VYIdleManagerOpen(nullptr, &m), kErrNone);
    TimeRecord tr{Int64ToWide(2400), 600, tb};
    const SInt64 now = VYIdleManagerNow();
    ASSERT_EQ(VYIdleManagerSetNextIdleTime(m, &tr), kErrNone);
    // 2400 units at scale 600 are 4 s of movie time, which rate 2 covers in 2000 ms. The slack is
    // for the time base running on between these calls.
    EXPECT_NEAR(double(Next(m) - now), 2000.0, 20.0);
    // A record without a time base is a wall-clock time, in any scale.
    TimeRecord wall{Int64ToWide((now + 3000) * 1000), 1000000, nullptr};
    ASSERT_EQ(VYIdleManagerSetNextIdleTime(m, &wall), kErrNone);
    // Exact, unlike the check above: an absolute wall-clock time does not depend on when the call
    // is made, and whole milliseconds survive the conversion from microseconds.
    EXPECT_EQ(Next(m), now + 3000);
    VYIdleManagerDispose(m);
    DisposeTimeBase(tb);
}

struct Client {
    IdleManager manager = nullptr;
    int tasked = 0;
    SInt64 nextDelta = -1;  // what it asks for after its task: -1 never, else ms from now
    bool removeSelf = false;
};

// Counts the call, then replaces the manager's request, because being tasked does not clear a
// request by itself: the child's in the test below still stands after a pass. Removal comes last
// and names the same manager, procedure and refCon that were given to VYIdleLoopAdd.
void ClientIdle(IdleManager manager, RefConType refCon) {
    auto* c = reinterpret_cast<Client*>(refCon);
    EXPECT_EQ(manager, c->manager);
    ++c->tasked;
    if (c->nextDelta < 0) {
        VYIdleManagerSetNextIdleTimeNever(manager);
    } else {
        VYIdleManagerSetNextIdleTimeDelta(manager, TimeValue(c->nextDelta), 1000);
    }
    if (c->removeSelf) {
        EXPECT_EQ(VYIdleLoopRemove(manager, ClientIdle, reinterpret_cast<RefConType>(c)), kErrNone);
    }
}

TEST(IdleLoop, TasksOnlyWhatAskedForTime) {
    Client a, b, c;
    // The three managers have no parent, so a request on one cannot make another due.
    for (Client* cl : {&a, &b, &c}) {
        ASSERT_EQ(VYIdleManagerOpen(nullptr, &cl->manager), kErrNone);
        ASSERT_EQ(VYIdleLoopAdd(cl->manager, ClientIdle, reinterpret_cast<RefConType>(cl)), kErrNone);
    }
    // A child's request gets its parent's entry tasked.
    IdleManager child = nullptr;
    ASSERT_EQ(VYIdleManagerOpen(b.manager, &child), kErrNone);

    // With no request anywhere the wait is the 32-bit never value, not 0, which would mean due at
    // once.
    EXPECT_EQ(VYIdleLoopTask(), static_cast<SInt32>(kIdleManagerNeverMilliseconds));
    EXPECT_EQ(a.tasked + b.tasked + c.tasked, 0);

    VYIdleManagerSetNextIdleTimeNow(a.manager);
    VYIdleManagerSetNextIdleTimeNow(child);
    VYIdleManagerSetNextIdleTimeDelta(c.manager, 60000, 1000);
    a.nextDelta = 30000;
    const SInt32 wait = VYIdleLoopTask();
    EXPECT_EQ(a.tasked, 1);
    EXPECT_EQ(b.tasked, 1);
    EXPECT_EQ(c.tasked, 0);
    // b's own request is never, but the child still asks: it is due again at once.
    EXPECT_EQ(wait, 0);
    VYIdleManagerSetNextIdleTimeNever(child);
    const SInt32 later = VYIdleLoopTask();
    EXPECT_EQ(b.tasked, 1);
    // c still waits for its 60 s, so a's 30 s is the shorter wait; the slack covers the time since
    // a was tasked.
    EXPECT_NEAR(double(later), 30000.0, 100.0);  // a's next request

    // An entry may take itself out from inside its procedure.
    c.removeSelf = true;
    VYIdleManagerSetNextIdleTimeNow(c.manager);
    VYIdleLoopTask();
    // This request is made on a manager that no longer has an entry in the loop, so the pass that
    // follows must leave the count at 1.
    VYIdleManagerSetNextIdleTimeNow(c.manager);
    VYIdleLoopTask();
    EXPECT_EQ(c.tasked, 1);
    // The entry already went from inside the procedure, so a second removal finds nothing.
    EXPECT_EQ(VYIdleLoopRemove(c.manager, ClientIdle, reinterpret_cast<RefConType>(&c)),
              kErrQueueElementNotFound);

    EXPECT_EQ(VYIdleLoopAdd(nullptr, ClientIdle, 0), kErrParam);
    EXPECT_EQ(VYIdleLoopAdd(a.manager, nullptr, 0), kErrParam);
    VYIdleManagerDispose(child);
    for (Client* cl : {&a, &b, &c})
        VYIdleManagerDispose(cl->manager);
}

}  // namespace
