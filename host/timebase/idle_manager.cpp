/*
 * Keeps trees of idle managers, each holding the wall-clock millisecond at which it next wants
 * attention, and calls the procedures attached to them when that time comes. A manager counts as
 * due at the earliest of its own request and those below it, so a child's request also brings its
 * parent's procedures forward. Changes are made under the mutex in IdleState; those that can move
 * an earliest time also raise the request count and signal `changed`, which wakes VYIdleLoopWait.
 * A host loop waits there, or for the time VYIdleLoopTask returns, and then calls VYIdleLoopTask,
 * which runs procedures with the mutex released so that they can make new requests.
 */
#include "host/timebase/idle_manager.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/threads/threads.h"
#include "host/timebase/timebase.h"

namespace {
constexpr SInt64 kNow = INT64_MIN;  // a request for "now" is due whatever the time
}

// Links go both ways and are changed together under the lock: a manager with a parent is in that
// parent's children exactly once.
struct IdleManagerRecord {
    IdleManager parent = nullptr;
    std::vector<IdleManager> children;
    SInt64 request = kIdleManagerNever;  // own request: wall-clock ms, kNow or never
};

namespace {

struct LoopEntry {
    IdleManager manager;
    VYIdleProcPtr proc;
    RefConType refCon;
    // Calls claimed by VYIdleLoopTask, counted from the moment the entry is found due until its
    // turn is over. It can exceed 1 when several threads run the loop or a procedure runs it
    // again.
    int busy = 0;
    // Set by VYIdleLoopRemove; from then on the entry is skipped in every search for due times.
    bool removed = false;
};

struct IdleState {
    std::mutex lock;
    std::condition_variable changed;  // a request was set, or an entry finished
    std::unordered_set<IdleManager> managers;
    std::vector<LoopEntry*> entries;
    UInt64 requests = 0;  // counts requests, so a waiter sees one made while it looked
};

IdleState& I() {
    static IdleState* s = new IdleState;  // used until the process ends
    return *s;
}

// Entries whose procedures are on this thread's stack, innermost last. An entry can be in it more
// than once if a procedure calls VYIdleLoopTask itself.
thread_local std::vector<LoopEntry*> tRunning;

// The caller must hold the lock. The pointer is only looked up, not followed, so a disposed
// manager can be passed in.
bool Live(IdleManager m) {
    return m && I().managers.count(m) != 0;
}

// The caller must hold the lock. kNow is the smallest SInt64, so it wins over any time in the
// tree. The depth limit bounds the recursion: managers more than 256 levels below m are not
// counted.
SInt64 Earliest(IdleManager m, int depth = 0) {
    SInt64 t = m->request;
    if (depth < 256)
        for (IdleManager c : m->children)
            t = std::min(t, Earliest(c, depth + 1));
    return t;
}

void DetachFromParent(IdleManager m) {
    if (!m->parent) return;
    auto& v = m->parent->children;
    v.erase(std::remove(v.begin(), v.end(), m), v.end());
    m->parent = nullptr;
}

// The setters below end here. It takes the lock itself, so it must not be called with the lock
// held.
VYStatus SetRequest(IdleManager m, SInt64 request) {
    IdleState& s = I();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!Live(m)) return kErrParam;
    // The same request again changes no one's earliest time: nothing to wake for (data
    // handlers restate theirs on every read).
    if (m->request == request) return kErrNone;
    m->request = request;
    ++s.requests;
    s.changed.notify_all();
    return kErrNone;
}

}  // namespace

SInt64 VYIdleManagerNow() {
    // The wall-clock time base is read at a scale of 1000, so the value is in milliseconds, the
    // unit all requests are kept in.
    TimeRecord tr{};
    GetTimeBaseTime(VYGetWallClockTimeBase(), 1000, &tr);
    return WideToInt64(tr.value);
}

VYStatus VYIdleManagerOpen(IdleManager parent, IdleManager* manager) {
    if (!manager) return kErrParam;
    *manager = nullptr;
    auto* m = new (std::nothrow) IdleManagerRecord;
    if (!m) return kErrMemFull;
    IdleState& s = I();
    std::lock_guard<std::mutex> hold(s.lock);
    // A parent that is not live fails the whole call, and *manager stays null.
    if (parent && !Live(parent)) {
        delete m;
        return kErrParam;
    }
    // No waiter is woken: the new manager's request is "never", which cannot make its parent due
    // any earlier.
    s.managers.insert(m);
    if (parent) {
        m->parent = parent;
        parent->children.push_back(m);
    }
    *manager = m;
    return kErrNone;
}

VYStatus VYIdleManagerDispose(IdleManager manager) {
    if (!manager) return kErrNone;
    IdleState& s = I();
    std::vector<LoopEntry*> entries;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (!Live(manager)) return kErrParam;
        for (LoopEntry* e : s.entries)
            if (e->manager == manager && !e->removed) entries.push_back(e);
    }
    for (LoopEntry* e : entries)
        VYIdleLoopRemove(e->manager, e->proc, e->refCon);
    std::lock_guard<std::mutex> hold(s.lock);
    // Checked again because the lock was free in between and another thread may have disposed of
    // the manager.
    if (!Live(manager)) return kErrParam;
    DetachFromParent(manager);
    // Children are not disposed of with their parent; they live on as roots with their own
    // requests.
    for (IdleManager c : manager->children)
        c->parent = nullptr;
    s.managers.erase(manager);
    delete manager;
    ++s.requests;  // the parent's earliest request may have moved
    s.changed.notify_all();
    return kErrNone;
}

VYStatus VYIdleManagerSetParent(IdleManager manager, IdleManager parent) {
    IdleState& s = I();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!Live(manager) || (parent && !Live(parent))) return kErrParam;
    // Walks up from the new parent and refuses a loop, including a manager made its own parent.
    // Without this, the walk itself might never end and Earliest would go round the loop until its
    // depth limit. A null parent skips the walk and just detaches the manager.
    for (IdleManager p = parent; p; p = p->parent)
        if (p == manager) return kErrParam;
    DetachFromParent(manager);
    if (parent) {
        manager->parent = parent;
        parent->children.push_back(manager);
    }
    ++s.requests;
    s.changed.notify_all();
    return kErrNone;
}

IdleManager VYIdleManagerGetParent(IdleManager manager) {
    std::lock_guard<std::mutex> hold(I().lock);
    return Live(manager) ? manager->parent : nullptr;
}

VYStatus VYIdleManagerSetNextIdleTime(IdleManager manager, const TimeRecord* next) {
    if (!next || next->scale <= 0) return kErrParam;
    TimeRecord t = *next;
    TimeBase wall = VYGetWallClockTimeBase();
    // A record without a base is taken as wall-clock time already; another base is converted
    // first, then the scale is brought to milliseconds.
    if (t.base && t.base != wall) ConvertTime(&t, wall);
    t.base = nullptr;
    ConvertTimeScale(&t, 1000);
    const SInt64 ms = WideToInt64(t.value);
    // Times at or past kIdleManagerNeverMilliseconds are stored as "never", so later comparisons
    // see one single value for it.
    return SetRequest(manager, ms >= kIdleManagerNeverMilliseconds ? kIdleManagerNever : ms);
}

VYStatus VYIdleManagerSetNextIdleTimeNow(IdleManager manager) {
    return SetRequest(manager, kNow);
}

VYStatus VYIdleManagerSetNextIdleTimeNever(IdleManager manager) {
    return SetRequest(manager, kIdleManagerNever);
}

VYStatus VYIdleManagerSetNextIdleTimeDelta(IdleManager manager, TimeValue duration, VYTimeScale scale) {
    if (scale <= 0) return kErrParam;
    // Rounded to the nearest millisecond: a duration of 1 at scale 600 is 1.67 ms and becomes 2. A
    // negative duration gives a time already past, which is due at once.
    const SInt64 delta = MulDiv64(duration, 1000, scale, RoundMode::Nearest);
    return SetRequest(manager, VYIdleManagerNow() + delta);
}

VYStatus VYIdleManagerGetNextIdleTime(IdleManager manager, TimeRecord* next) {
    if (!next) return kErrParam;
    const SInt64 now = VYIdleManagerNow();
    SInt64 t;
    {
        std::lock_guard<std::mutex> hold(I().lock);
        if (!Live(manager)) return kErrParam;
        t = Earliest(manager);
    }
    // kNow is an internal marker, so the caller gets the current time in its place. "Never" is
    // passed on as kIdleManagerNever.
    if (t == kNow) t = now;
    *next = TimeRecord{Int64ToWide(t), 1000, VYGetWallClockTimeBase()};
    return kErrNone;
}

VYStatus VYIdleManagerNeedsAnIdle(IdleManager manager, Boolean* needsOne) {
    if (!needsOne) return kErrParam;
    SInt64 earliest;
    {
        std::lock_guard<std::mutex> hold(I().lock);
        if (!Live(manager)) return kErrParam;
        earliest = Earliest(manager);
    }
    // "Now" is due and "never" is not whatever the time: the clock is read only for a time.
    if (earliest == kNow || earliest == kIdleManagerNever)
        *needsOne = earliest == kNow;
    else
        *needsOne = earliest <= VYIdleManagerNow();
    return kErrNone;
}

// ---- Host idle loop ------------------------------------------------------------

VYStatus VYIdleLoopAdd(IdleManager manager, VYIdleProcPtr proc, RefConType refCon) {
    if (!proc) return kErrParam;
    auto* e = new (std::nothrow) LoopEntry{manager, proc, refCon};
    if (!e) return kErrMemFull;
    IdleState& s = I();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!Live(manager)) {
        delete e;
        return kErrParam;
    }
    // The same manager, procedure and refCon may be added more than once; each addition is a
    // separate entry and needs its own removal.
    s.entries.push_back(e);
    ++s.requests;
    s.changed.notify_all();
    return kErrNone;
}

VYStatus VYIdleLoopRemove(IdleManager manager, VYIdleProcPtr proc, RefConType refCon) {
    IdleState& s = I();
    std::unique_lock<std::mutex> hold(s.lock);
    auto it = std::find_if(s.entries.begin(), s.entries.end(), [&](LoopEntry* e) {
        return !e->removed && e->manager == manager && e->proc == proc && e->refCon == refCon;
    });
    if (it == s.entries.end()) return kErrQueueElementNotFound;
    LoopEntry* e = *it;
    e->removed = true;
    // Calls of this entry already on this thread's stack cannot return before this function does,
    // so waiting for them would never end. They are counted here to be left out of the wait.
    const int self = static_cast<int>(std::count(tRunning.begin(), tRunning.end(), e));
    s.changed.wait(hold, [&] { return e->busy <= self; });
    if (e->busy == 0) {
        s.entries.erase(std::find(s.entries.begin(), s.entries.end(), e));
        delete e;
    }  // else the running call frees it when it returns
    return kErrNone;
}

SInt32 VYIdleLoopTask() {
    IdleState& s = I();
    const SInt64 now = VYIdleManagerNow();
    std::vector<LoopEntry*> due;
    {
        // Due entries are claimed under the lock first and called afterwards, so procedures can
        // add entries without disturbing this loop. Entries added meanwhile are left for the next
        // call.
        std::lock_guard<std::mutex> hold(s.lock);
        for (LoopEntry* e : s.entries) {
            if (e->removed || Earliest(e->manager) > now) continue;
            ++e->busy;
            due.push_back(e);
        }
    }
    for (LoopEntry* e : due) {
        bool run;
        {
            std::lock_guard<std::mutex> hold(s.lock);
            // An earlier procedure in this pass, or another thread, may have removed the entry
            // since it was claimed.
            run = !e->removed;
        }
        if (run) {
            tRunning.push_back(e);
            // Called without the lock, since the setters take it. The request is not cleared here:
            // a procedure that leaves its manager due is called again on the next VYIdleLoopTask.
            e->proc(e->manager, e->refCon);
            tRunning.pop_back();
        }
        std::lock_guard<std::mutex> hold(s.lock);
        if (--e->busy == 0 && e->removed) {
            s.entries.erase(std::find(s.entries.begin(), s.entries.end(), e));
            delete e;
        }
        s.changed.notify_all();
    }
    // The clock is read again because the procedures took time. If one left a request for 100 and
    // it is now 130, the result is 0; a request for 150 gives 20.
    const SInt64 after = VYIdleManagerNow();
    std::lock_guard<std::mutex> hold(s.lock);
    SInt64 next = kIdleManagerNever;
    for (LoopEntry* e : s.entries)
        if (!e->removed) next = std::min(next, Earliest(e->manager));
    if (next == kIdleManagerNever) return static_cast<SInt32>(kIdleManagerNeverMilliseconds);
    if (next <= after) return 0;
    return SaturateTo32(std::min<SInt64>(next - after, kIdleManagerNeverMilliseconds));
}

SInt32 VYIdleLoopTimeUntilNextTask() {
    IdleState& s = I();
    const SInt64 now = VYIdleManagerNow();
    std::lock_guard<std::mutex> hold(s.lock);
    SInt64 next = kIdleManagerNever;
    for (LoopEntry* e : s.entries)
        if (!e->removed) next = std::min(next, Earliest(e->manager));
    if (next == kIdleManagerNever) return static_cast<SInt32>(kIdleManagerNeverMilliseconds);
    if (next <= now) return 0;
    return SaturateTo32(std::min<SInt64>(next - now, kIdleManagerNeverMilliseconds));
}

// Comparing two results tells a caller whether a request was made in between; the value itself has
// no other meaning.
UInt64 VYIdleLoopRequestCount() {
    IdleState& s = I();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.requests;
}

// Returns true as soon as an entry is due and false when the time runs out first. With 0
// milliseconds it only checks, unless requests keep arriving.
bool VYIdleLoopWait(UInt32 milliseconds) {
    IdleState& s = I();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> hold(s.lock);
    for (;;) {
        SInt64 next = kIdleManagerNever;
        for (LoopEntry* e : s.entries)
            if (!e->removed) next = std::min(next, Earliest(e->manager));
        // Remembered before the lock is released for the clock reading. A request made in that gap
        // changes the count, so the loop starts over and does not sleep on an outdated time.
        const UInt64 seen = s.requests;
        hold.unlock();
        const SInt64 now = VYIdleManagerNow();
        hold.lock();
        if (next <= now) return true;
        auto until = end;
        if (next != kIdleManagerNever) {
            const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(next - now);
            // Sleeps to the earlier of the two: with 500 ms allowed and a request due in 200 ms it
            // wakes after 200, finds the time not used up and goes round to see what is due.
            until = std::min(until, due);
        }
        if (s.requests == seen) {
            if (s.changed.wait_until(hold, until, [&] { return s.requests != seen; })) continue;
            if (std::chrono::steady_clock::now() >= end) return false;
        }
    }
}
