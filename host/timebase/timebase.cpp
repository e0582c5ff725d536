#include "host/timebase/timebase.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/core/fixmath.h"
#include "host/core/object_refs.h"
#include "host/core/status.h"
#include "host/interfaces/clock_glue.h"

// Internal times are in fine units: 1/65536 of a microsecond. Every scale up to about
// 10^9 round-trips exactly through them, and int128 holds any int64 time of any scale.
using Fine = __int128;

namespace {

constexpr Fine kFinePerSecond = Fine(1000000) * 65536;
constexpr int kMaxChainDepth = 64;
// The wall clock starts here rather than at 0, so that 32-bit millisecond deadlines
// a little before "now" stay positive, and far from the 24.8 days at which they wrap.
constexpr int kWallClockStartSeconds = 1000;

Fine DivRound(Fine a, Fine b) {  // b > 0; nearest, an exact half away from zero
    // Times of every ordinary scale fit 64 bits: one machine division instead of the 128-bit routine.
    if (a >= Fine(INT64_MIN) && a <= Fine(INT64_MAX) && b <= Fine(INT64_MAX)) {
        const auto a64 = static_cast<int64_t>(a), b64 = static_cast<int64_t>(b);
        const int64_t q = a64 / b64;
        const int64_t r = a64 % b64;  // |r| < b: b - |r| cannot overflow, 2 * r could
        if (r == 0) return q;
        if (r > 0) return r >= b64 - r ? q + 1 : q;
        return -r >= b64 + r ? q - 1 : q;
    }
    const Fine q = a / b;
    const Fine r = a % b;
    if (r == 0) return q;
    if (a >= 0) return (2 * r >= b) ? q + 1 : q;
    return (-2 * r >= b) ? q - 1 : q;
}

SInt64 Saturate64(Fine v) {
    if (v > Fine(INT64_MAX)) return INT64_MAX;
    if (v < Fine(INT64_MIN)) return INT64_MIN;
    return static_cast<SInt64>(v);
}

Fine ToFine(SInt64 value, VYTimeScale scale) {
    if (value == INT64_MAX) return std::numeric_limits<Fine>::max() / 4;
    if (value == INT64_MIN) return std::numeric_limits<Fine>::min() / 4;
    // A scale that divides the fine units of a second (a microsecond clock's, 600, 1000): exact
    // without a division.
    if (scale > 0 && static_cast<int64_t>(kFinePerSecond) % scale == 0)
        return Fine(value) * (static_cast<int64_t>(kFinePerSecond) / scale);
    return DivRound(Fine(value) * kFinePerSecond, scale);
}

SInt64 FromFine(Fine f, VYTimeScale scale) {
    if (f >= std::numeric_limits<Fine>::max() / 4) return INT64_MAX;
    if (f <= std::numeric_limits<Fine>::min() / 4) return INT64_MIN;
    // Guard the product: beyond this the int64 result saturates anyway.
    constexpr Fine kLimit = Fine(1) << 95;
    if (f > kLimit) return INT64_MAX;
    if (f < -kLimit) return INT64_MIN;
    return Saturate64(DivRound(f * scale, kFinePerSecond));
}

// delta * rate / 65536, rounded.
Fine ScaleByRate(Fine delta, Fixed rate) {
    constexpr Fine kLimit = Fine(1) << 90;
    delta = std::clamp(delta, -kLimit, kLimit);
    return DivRound(delta * rate, 65536);
}

struct Limit {
    bool set = false;
    SInt64 value = 0;
    VYTimeScale scale = 0;
};

}  // namespace

struct TimeBaseRecord {
    Fixed rate = 0;
    VYTimeScale scale = 600;  // own scale: that of the last time set
    Fine ref = 0;           // time at masterRef
    Fine masterRef = 0;     // master's time when `ref` was taken
    // A rate started at a master time to come (VYSetTimeBaseRateAt): the time shown stands at `ref` until
    // the master reaches masterRef.
    bool standing = false;
    Limit start, stop;
    SInt32 flags = 0;
    TimeBase master = nullptr;
    ComponentInstance clock = nullptr;  // opened by this time base
    std::vector<TimeBase> slaves;
    CallBackRecord* callbacks = nullptr;  // armed callbacks, AddCallBackToTimeBase order
    bool wallClock = false;
};

namespace {

// ---- Shared state ----------------------------------------------------------------

struct WorkItem {
    CallBackRecord* cb = nullptr;      // a callback to run ...
    UInt32 token = 0;                  // ... while its generation still matches
    TimeBaseSyncTask* task = nullptr;  // or a queued task
};

struct State {
    std::mutex lock;
    std::condition_variable wake;  // callback thread: new work or changed times
    std::condition_variable idle;  // a procedure or task finished
    std::unordered_set<TimeBase> bases;
    std::unordered_set<CallBackRecord*> callbacks;
    std::deque<WorkItem> queue;
    std::unordered_set<TimeBaseSyncTask*> queuedTasks;
    TimeBaseSyncTask* runningTask = nullptr;
    bool threadStarted = false;
    TSThread thread = 0;
    bool recheck = false;  // times changed since the thread last looked
    // Clock instances that made callbacks: an instance a time base let go stays open
    // until the last callback it made is disposed, which only it can free.
    struct ClockUse {
        int callbacks = 0;
        bool released = false;
    };
    std::unordered_map<ComponentInstance, ClockUse> clocks;
};

State& S() {
    static State* s = new State;  // never destroyed: the callback thread outlives main
    return *s;
}

thread_local VYStatus tError = kErrNone;

// Time-base calls that can fail report through the movie error as well.
void SetError(VYStatus err) {
    tError = err;
    SetMoviesError(err);
}
// Callbacks this thread is now running or notifying a clock about, innermost last.
thread_local std::vector<CallBackRecord*> tActive;

bool Live(TimeBase tb) {
    return tb && S().bases.count(tb) != 0;
}
bool Live(TimeBaseCallBack cb) {
    return cb && S().callbacks.count(cb) != 0;
}

int SelfCount(TimeBaseCallBack cb) {
    return static_cast<int>(std::count(tActive.begin(), tActive.end(), cb));
}

// ---- Time arithmetic (under the lock) --------------------------------------------

Fine PinnedNow(TimeBase tb, int depth);

// A looping time base runs round from its start to its stop time (or back and forth between them,
// palindrome) instead of stopping there: it needs both times, the stop after the start.
bool Looping(const TimeBaseRecord* tb) {
    return (tb->flags & kLoopTimeBase) && tb->start.set && tb->stop.set &&
           ToFine(tb->stop.value, tb->stop.scale) > ToFine(tb->start.value, tb->start.scale);
}
bool Palindrome(const TimeBaseRecord* tb) {
    return Looping(tb) && (tb->flags & kPalindromeLoopTimeBase);
}

// Which run through the loop an unfolded time is in: 0 from the start time to the stop time, 1 the
// one after (backward for a palindrome), -1 the one before.
Fine PassOf(const TimeBaseRecord* tb, Fine t) {
    const Fine start = ToFine(tb->start.value, tb->start.scale);
    const Fine length = ToFine(tb->stop.value, tb->stop.scale) - start;
    const Fine u = t - start;
    return u >= 0 ? u / length : -((-u + length - 1) / length);
}

// The time a looping base shows for an unfolded time.
Fine Fold(const TimeBaseRecord* tb, Fine t) {
    const Fine start = ToFine(tb->start.value, tb->start.scale);
    const Fine length = ToFine(tb->stop.value, tb->stop.scale) - start;
    const Fine pass = PassOf(tb, t);
    Fine within = t - start - pass * length;  // 0 <= within < length
    if ((tb->flags & kPalindromeLoopTimeBase) && (pass & 1)) within = length - within;
    return start + within;
}

// The time shown: within the start and stop times, or folded into them while looping.
Fine Clamp(const TimeBaseRecord* tb, Fine t) {
    if (Looping(tb)) return Fold(tb, t);
    if (tb->stop.set) t = std::min(t, ToFine(tb->stop.value, tb->stop.scale));
    if (tb->start.set) t = std::max(t, ToFine(tb->start.value, tb->start.scale));
    return t;
}

// What a time base keeps as its reference: a looping one keeps the unfolded time, so that its passes
// (and a palindrome's direction) carry on through rate and limit changes.
Fine Settle(const TimeBaseRecord* tb, Fine t) {
    return Looping(tb) ? t : Clamp(tb, t);
}

// The clock's time in fine units; the microsecond counter when the clock fails.
Fine ClockNow(ComponentInstance clock, VYTimeScale* scaleOut = nullptr) {
    if (clock) {
        TimeRecord tr{};
        if (ClockGetTime(clock, &tr) == kErrNone && tr.scale > 0) {
            if (scaleOut) *scaleOut = tr.scale;
            return ToFine(WideToInt64(tr.value), tr.scale);
        }
    }
    if (scaleOut) *scaleOut = 1000000;
    return Fine(Microseconds()) * 65536;
}

Fine MasterNow(TimeBase tb, int depth) {
    if (tb->master && depth < kMaxChainDepth) return PinnedNow(tb->master, depth + 1);
    return ClockNow(tb->clock);
}

Fine UnpinnedFrom(const TimeBaseRecord* tb, Fine masterNow) {
    return tb->ref + ScaleByRate(masterNow - tb->masterRef, tb->rate);
}

// The time shown before the pins: a planned start stands until its master time.
Fine ShownFrom(const TimeBaseRecord* tb, Fine masterNow) {
    return tb->standing && masterNow < tb->masterRef ? tb->ref : UnpinnedFrom(tb, masterNow);
}

Fine PinnedNow(TimeBase tb, int depth = 0) {
    return Clamp(tb, ShownFrom(tb, MasterNow(tb, depth)));
}
Fine UnpinnedNow(TimeBase tb) {
    return UnpinnedFrom(tb, MasterNow(tb, 0));
}

// Takes the present as the new reference, so that a change from now on starts there.
void Rebase(TimeBase tb) {
    const Fine m = MasterNow(tb, 0);
    tb->ref = Settle(tb, ShownFrom(tb, m));
    tb->masterRef = m;
    tb->standing = false;
}

// -1 while a palindrome runs back from its stop time, else 1.
int Direction(TimeBase tb) {
    return Palindrome(tb) && (PassOf(tb, UnpinnedNow(tb)) & 1) ? -1 : 1;
}

// The rate at which the shown time moves; `ownTurn` false leaves out this base's own palindrome
// direction (the rate of its unfolded time).
Fixed EffectiveRate(TimeBase tb, bool ownTurn = true) {
    Fixed r = ownTurn ? tb->rate * Direction(tb) : tb->rate;
    int depth = 0;
    for (TimeBase m = tb->master; m && depth < kMaxChainDepth; m = m->master, ++depth)
        r = FixMul(r, m->rate * Direction(m));
    return r;
}

TimeBase RootOf(TimeBase tb) {
    int depth = 0;
    while (tb->master && depth++ < kMaxChainDepth)
        tb = tb->master;
    return tb;
}

// The root clock's time (fine units) at which tb reads t; false through a stopped base.
bool TimeToRoot(TimeBase tb, Fine t, Fine* root) {
    for (int depth = 0; tb && depth < kMaxChainDepth; ++depth) {
        if (tb->rate == 0) return false;
        constexpr Fine kLimit = Fine(1) << 90;
        const Fine d = std::clamp(t - tb->ref, -kLimit, kLimit);
        t = tb->masterRef +
            DivRound(d * 65536 * (tb->rate < 0 ? -1 : 1), tb->rate < 0 ? -Fine(tb->rate) : Fine(tb->rate));
        if (!tb->master) break;
        tb = tb->master;
    }
    *root = t;
    return true;
}

Fine RootToTime(TimeBase tb, Fine root, int depth = 0) {
    const Fine m = (tb->master && depth < kMaxChainDepth) ? RootToTime(tb->master, root, depth + 1) : root;
    return UnpinnedFrom(tb, m);
}

void CollectDescendants(TimeBase tb, std::vector<TimeBase>* out, int depth = 0) {
    out->push_back(tb);
    if (depth >= kMaxChainDepth) return;
    for (TimeBase s : tb->slaves)
        CollectDescendants(s, out, depth + 1);
}

// ---- Callback thread -------------------------------------------------------------

void CallBackThreadMain();

void EnsureThread() {  // under the lock
    State& s = S();
    if (s.threadStarted) return;
    s.threadStarted = true;
    std::thread(CallBackThreadMain).detach();
}

void DeferredTrampoline(RefConType param);

// Disarms a host callback that is due and hands it to the one that runs it. A
// deferred-task callback is installed here, under the lock, so that a cancel (which
// uninstalls it after taking its turn at the lock) always finds it installed or gone.
void FireHost(CallBackRecord* cb) {
    cb->armed = false;
    const UInt16 type = static_cast<UInt16>(cb->callBackType);
    if ((type & kCallBackAtInterrupt) && (type & kCallBackAtDeferredTask)) {
        cb->deferredToken = cb->generation;
        DTInstall(&cb->deferred);
        return;
    }
    S().queue.push_back(WorkItem{cb, cb->generation, nullptr});
    EnsureThread();
    S().wake.notify_one();
}

void PrepareDeferred(CallBackRecord* cb) {
    cb->deferred.qType = kDeferredTaskQueueType;
    cb->deferred.dtAddr = DeferredTrampoline;
    cb->deferred.dtParam = reinterpret_cast<RefConType>(cb);
}

// Finishes a dispose that had to wait for the record's own procedure to return.
void FinishDispose(CallBackRecord* cb, std::unique_lock<std::mutex>& hold);

void Unpin(CallBackRecord* cb, std::unique_lock<std::mutex>& hold);

// Runs the procedure with the record pinned; the lock is held on entry and exit.
void RunPinned(CallBackRecord* cb, std::unique_lock<std::mutex>& hold) {
    CallBackProcPtr proc = cb->proc;
    const RefConType refCon = cb->refCon;
    ++cb->busy;
    tActive.push_back(cb);
    hold.unlock();
    if (proc) proc(cb, refCon);
    hold.lock();
    Unpin(cb, hold);
}

std::unordered_set<CallBackRecord*>& DisposePending() {
    static auto* set = new std::unordered_set<CallBackRecord*>;
    return *set;
}

void Unpin(CallBackRecord* cb, std::unique_lock<std::mutex>& hold) {
    --cb->busy;
    auto it = std::find(tActive.rbegin(), tActive.rend(), cb);
    if (it != tActive.rend()) tActive.erase(std::next(it).base());
    S().idle.notify_all();
    if (cb->busy == 0 && DisposePending().count(cb)) FinishDispose(cb, hold);
}

void DeferredTrampoline(RefConType param) {
    auto* cb = reinterpret_cast<CallBackRecord*>(param);
    std::unique_lock<std::mutex> hold(S().lock);
    // DTUninstall in Cancel and Dispose keeps a cancelled record from getting here.
    if (!Live(cb) || DisposePending().count(cb) || cb->deferredToken != cb->generation) return;
    RunPinned(cb, hold);
}

// Is this armed host time or extremes callback due; if not, in how many
// microseconds of the host clock might it be (-1: not while nothing changes)?
bool DueNow(CallBackRecord* cb, SInt64* waitMicros) {
    *waitMicros = -1;
    TimeBase tb = cb->timeBase;
    const Fixed rate = EffectiveRate(tb);
    const Fine now = PinnedNow(tb);
    const SInt16 kind = cb->callBackType & kCallBackKindMask;
    Fine target = 0;
    bool forward = false, backward = false;
    if (kind == kCallBackAtTimeJump || kind == kCallBackAtRate) {
        // A looping base's time jumps back at each pass (a palindrome's rate turns instead); the
        // callback fires at the first pass after the one it was armed in.
        if (!Looping(tb) || (kind == kCallBackAtRate) != Palindrome(tb)) return false;
        const Fixed lineRate = EffectiveRate(tb, false);
        if (lineRate == 0) return false;
        const Fine u = UnpinnedNow(tb);
        const Fine pass = PassOf(tb, u);
        if (pass != cb->triggerSub)
            return kind == kCallBackAtTimeJump || RateTriggerFires(cb->triggerFlags, rate, cb->param2);
        const Fine start = ToFine(tb->start.value, tb->start.scale);
        const Fine length = ToFine(tb->stop.value, tb->stop.scale) - start;
        const Fine edge = start + (lineRate > 0 ? pass + 1 : pass) * length;
        const Fine distance = lineRate > 0 ? edge - u : u - edge + 1;
        const Fine rateAbs = lineRate < 0 ? -Fine(lineRate) : Fine(lineRate);
        Fine micros = (distance + rateAbs - 1) / rateAbs;
        if (RootOf(tb)->clock) micros = std::min<Fine>(micros, 50000);
        *waitMicros = static_cast<SInt64>(std::clamp<Fine>(micros, 1000, 3600LL * 1000000));
        return false;
    }
    if (kind == kCallBackAtTime) {
        target = cb->triggerSub;
        forward = (cb->triggerFlags & kTriggerTimeFwd) != 0;
        backward = (cb->triggerFlags & kTriggerTimeBwd) != 0;
    } else {  // extremes
        if ((cb->triggerFlags & kTriggerAtStop) && rate > 0 && tb->stop.set) {
            target = ToFine(tb->stop.value, tb->stop.scale);
            forward = true;
        } else if ((cb->triggerFlags & kTriggerAtStart) && rate < 0 && tb->start.set) {
            target = ToFine(tb->start.value, tb->start.scale);
            backward = true;
        } else {
            return false;
        }
    }
    if (forward && rate > 0) {
        if (now >= target) return true;
        if (tb->stop.set && target > ToFine(tb->stop.value, tb->stop.scale))
            return false;  // pinned short of it
    } else if (backward && rate < 0) {
        if (now <= target) return true;
        if (tb->start.set && target < ToFine(tb->start.value, tb->start.scale)) return false;
    } else {
        return false;
    }
    // Fine units per microsecond of tb time: 65536; at the effective rate, tb time
    // moves rate/65536 per real microsecond.
    const Fine distance = target > now ? target - now : now - target;
    const Fine rateAbs = rate < 0 ? -Fine(rate) : Fine(rate);
    Fine micros = (distance + rateAbs - 1) / rateAbs;
    // A root clock may not follow the host clock: look again at least every 50 ms.
    if (RootOf(tb)->clock) micros = std::min<Fine>(micros, 50000);
    *waitMicros = static_cast<SInt64>(std::clamp<Fine>(micros, 1000, 3600LL * 1000000));
    return false;
}

// The callbacks the host's thread watches: armed ones of a time base that no clock of their
// own schedules, at a time, at the extremes, or at the passes of a looping base.
bool WatchedByThread(const CallBackRecord* cb) {
    if (cb->clock || !cb->armed || !cb->timeBase) return false;
    const SInt16 kind = cb->callBackType & kCallBackKindMask;
    return kind == kCallBackAtTime || kind == kCallBackAtExtremes || Looping(cb->timeBase);
}

void CallBackThreadMain() {
    State& s = S();
    std::unique_lock<std::mutex> hold(s.lock);
    s.thread = TSGetCurrentThread();
    for (;;) {
        if (!s.queue.empty()) {
            WorkItem item = s.queue.front();
            s.queue.pop_front();
            if (item.task) {
                s.queuedTasks.erase(item.task);
                s.runningTask = item.task;
                TimeBaseSyncTaskProcPtr proc = item.task->proc;
                hold.unlock();
                if (proc) proc(item.task);
                hold.lock();
                s.runningTask = nullptr;
                s.idle.notify_all();
            } else if (Live(item.cb) && item.cb->generation == item.token &&
                       !DisposePending().count(item.cb)) {
                RunPinned(item.cb, hold);
            }
            continue;
        }
        s.recheck = false;
        SInt64 wait = -1;
        std::vector<CallBackRecord*> due;
        for (CallBackRecord* cb : s.callbacks) {
            if (!WatchedByThread(cb)) continue;
            SInt64 w = -1;
            if (DueNow(cb, &w)) {
                due.push_back(cb);
            } else if (w >= 0 && (wait < 0 || w < wait)) {
                wait = w;
            }
        }
        for (CallBackRecord* cb : due)
            FireHost(cb);
        if (!s.queue.empty() || s.recheck) continue;
        if (wait < 0) {
            s.wake.wait(hold);
        } else {
            s.wake.wait_for(hold, std::chrono::microseconds(wait));
        }
    }
}

void Wake() {  // under the lock
    State& s = S();
    s.recheck = true;
    if (!s.threadStarted) {
        // Nothing to watch until something is armed; arming starts the thread.
        bool any = false;
        for (CallBackRecord* cb : s.callbacks)
            if (!cb->clock && cb->armed) any = true;
        if (!any) return;
        EnsureThread();
    }
    s.wake.notify_one();
}

// ---- Change notifications --------------------------------------------------------

struct ClockNote {
    ComponentInstance clock;
    CallBackRecord* cb;
    SInt16 selector;  // kClockRateChangedSelect, kClockTimeChangedSelect or kClockStartStopChangedSelect
    bool startChanged, stopChanged;
};

struct Change {
    std::vector<TimeBase> affected;
    std::vector<Fixed> rateBefore;
    bool timeJump = false;
    bool startChanged = false, stopChanged = false;
};

void BeginChange(TimeBase tb, Change* c) {
    CollectDescendants(tb, &c->affected);
    for (TimeBase b : c->affected)
        c->rateBefore.push_back(EffectiveRate(b));
}

// Fires the host's rate, time-jump and stopped-at-time callbacks the change calls
// for, pins the clock callbacks to notify, and wakes the callback thread. Under the
// lock; the notes are delivered by DeliverNotes without it.
void EndChange(const Change& c, std::vector<ClockNote>* notes) {
    for (size_t i = 0; i < c.affected.size(); ++i) {
        TimeBase b = c.affected[i];
        const Fixed before = c.rateBefore[i];
        const Fixed after = EffectiveRate(b);
        const bool rateChanged = before != after;
        const bool own = i == 0;
        for (CallBackRecord* cb = b->callbacks; cb; cb = cb->next) {
            const SInt16 kind = cb->callBackType & kCallBackKindMask;
            if (cb->clock) {
                if (!own || !cb->armed) continue;
                if (rateChanged && (cb->notifications.load() & kCallBackWantsRateChanges))
                    notes->push_back({cb->clock, cb, kClockRateChangedSelect, false, false});
                if (c.timeJump && (cb->notifications.load() & kCallBackWantsTimeChanges))
                    notes->push_back({cb->clock, cb, kClockTimeChangedSelect, false, false});
                if ((c.startChanged || c.stopChanged) &&
                    (cb->notifications.load() & kCallBackWantsStartStopChanges))
                    notes->push_back(
                        {cb->clock, cb, kClockStartStopChangedSelect, c.startChanged, c.stopChanged});
                continue;
            }
            if (!cb->armed) continue;
            if (kind == kCallBackAtRate && rateChanged &&
                RateTriggerFires(cb->triggerFlags, after, cb->param2)) {
                FireHost(cb);
            } else if (kind == kCallBackAtTimeJump && c.timeJump) {
                FireHost(cb);
            } else if (kind == kCallBackAtTime && rateChanged && after == 0 &&
                       (cb->triggerFlags & kTriggerTimeEither) && PinnedNow(b) == cb->triggerSub) {
                // Stopping exactly on the time counts as reaching it.
                FireHost(cb);
            }
        }
    }
    for (ClockNote& n : *notes) {
        ++n.cb->busy;
        tActive.push_back(n.cb);
    }
    Wake();
}

void DeliverNotes(std::unique_lock<std::mutex>& hold, const std::vector<ClockNote>& notes) {
    if (notes.empty()) return;
    hold.unlock();
    for (const ClockNote& n : notes) {
        switch (n.selector) {
            case kClockRateChangedSelect:
                ClockRateChanged(n.clock, n.cb);
                break;
            case kClockTimeChangedSelect:
                ClockTimeChanged(n.clock, n.cb);
                break;
            default:
                ClockStartStopChanged(n.clock, n.cb, n.startChanged, n.stopChanged);
                break;
        }
    }
    hold.lock();
    for (const ClockNote& n : notes)
        Unpin(n.cb, hold);
}

// Runs `change` on a live, changeable time base and delivers what follows from it.
template <class F>
void ChangeTimeBase(TimeBase tb, F&& change) {
    std::unique_lock<std::mutex> hold(S().lock);
    if (!Live(tb) || tb->wallClock) {
        SetError(kErrParam);
        return;
    }
    SetError(kErrNone);
    Change c;
    BeginChange(tb, &c);
    change(c);
    std::vector<ClockNote> notes;
    EndChange(c, &notes);
    DeliverNotes(hold, notes);
}

VYTimeScale ScaleOfTimeBase(TimeBase tb) {
    return GetTimeBaseScale(tb);
}

void InstallScaleProc() {
    static std::once_flag once;
    std::call_once(once, [] { SetTimeBaseScaleProc(ScaleOfTimeBase); });
}

void FillRecord(TimeRecord* tr, Fine t, VYTimeScale scale, TimeBase base) {
    tr->value = Int64ToWide(FromFine(t, scale));
    tr->scale = scale;
    tr->base = base;
}

// The master time (fine units) a slaveZero record names.
Fine ZeroInMaster(const TimeRecord* zero) {
    return ToFine(WideToInt64(zero->value), zero->scale);
}

void Detach(TimeBase tb) {  // from its master; under the lock
    if (!tb->master) return;
    auto& v = tb->master->slaves;
    v.erase(std::remove(v.begin(), v.end(), tb), v.end());
    tb->master = nullptr;
}

// A time base lets go of its clock instance (without the lock).
void ReleaseClock(ComponentInstance clock) {
    if (!clock) return;
    State& s = S();
    std::unique_lock<std::mutex> hold(s.lock);
    auto it = s.clocks.find(clock);
    if (it == s.clocks.end() || it->second.callbacks == 0) {
        if (it != s.clocks.end()) s.clocks.erase(it);
        hold.unlock();
        CloseComponent(clock);
        return;
    }
    it->second.released = true;
    hold.unlock();
    ClockSetTimeBase(clock, nullptr);
}

void FinishDispose(CallBackRecord* cb, std::unique_lock<std::mutex>& hold) {
    State& s = S();
    DisposePending().erase(cb);
    s.callbacks.erase(cb);
    for (CallBackRecord* other : s.callbacks)
        if (other->next == cb) other->next = cb->next;  // a walk steps over it
    if (cb->listed && cb->timeBase) {
        CallBackRecord** p = &cb->timeBase->callbacks;
        while (*p && *p != cb)
            p = &(*p)->next;
        if (*p) *p = cb->next;
    }
    cb->listed = false;
    ComponentInstance clock = cb->clock;
    hold.unlock();
    if (!clock) {
        delete cb;
        hold.lock();
        return;
    }
    ClockDisposeCallBack(clock, cb);
    hold.lock();
    auto it = s.clocks.find(clock);
    if (it != s.clocks.end() && --it->second.callbacks == 0 && it->second.released) {
        s.clocks.erase(it);
        hold.unlock();
        CloseComponent(clock);
        hold.lock();
    }
}

}  // namespace

bool RateTriggerFires(SInt32 flags, Fixed rate, Fixed triggerRate) {
    const SInt64 d = SInt64(rate) - SInt64(triggerRate);
    switch (flags & kTriggerRateMask) {
        case kTriggerRateChange:
            return true;
        case kTriggerRateLT:
            return d < 0;
        case kTriggerRateGT:
            return d > 0;
        case kTriggerRateEqual:
            return d == 0;
        case kTriggerRateLTE:
            return d <= 0;
        case kTriggerRateGTE:
            return d >= 0;
        case kTriggerRateNotEqual:
            return d != 0;
        default:
            return false;  // kTriggerRateNever
    }
}

// ---- Time bases ------------------------------------------------------------------

TimeBase NewTimeBase() {
    InstallScaleProc();
    auto* tb = new (std::nothrow) TimeBaseRecord;
    if (!tb) {
        SetError(kErrMemFull);
        return nullptr;
    }
    tb->ref = 0;
    tb->masterRef = ClockNow(nullptr);
    std::lock_guard<std::mutex> hold(S().lock);
    S().bases.insert(tb);
    SetError(kErrNone);
    return tb;
}

TimeBase VYGetWallClockTimeBase() {
    static TimeBase wall = [] {
        TimeBase tb = NewTimeBase();
        if (!tb) return tb;
        std::lock_guard<std::mutex> hold(S().lock);
        tb->wallClock = true;
        tb->rate = kFixed1;
        tb->scale = 1000000;
        tb->masterRef = ClockNow(nullptr);
        tb->ref = Fine(kWallClockStartSeconds) * kFinePerSecond;
        return tb;
    }();
    return wall;
}

void DisposeTimeBase(TimeBase tb) {
    State& s = S();
    std::unique_lock<std::mutex> hold(s.lock);
    if (!Live(tb) || tb->wallClock) {
        SetError(kErrParam);
        return;
    }
    SetError(kErrNone);
    std::vector<CallBackRecord*> mine;
    for (CallBackRecord* cb : s.callbacks)
        if (cb->timeBase == tb) mine.push_back(cb);
    hold.unlock();
    for (CallBackRecord* cb : mine)
        CancelCallBack(cb);
    hold.lock();
    if (!Live(tb)) return;  // disposed by another thread meanwhile
    for (CallBackRecord* cb : s.callbacks) {
        if (cb->timeBase != tb) continue;
        cb->timeBase = nullptr;
        cb->listed = false;
        cb->next = nullptr;
    }
    // Slaves run on from where they are, on the host clock.
    for (TimeBase slave : std::vector<TimeBase>(tb->slaves)) {
        Rebase(slave);
        const Fine m = ClockNow(nullptr);
        Detach(slave);
        slave->masterRef = m;
        Fixed eff = FixMul(slave->rate, EffectiveRate(tb));
        slave->rate = eff;
    }
    Rebase(tb);
    Detach(tb);
    s.bases.erase(tb);
    ComponentInstance clock = tb->clock;
    Wake();
    hold.unlock();
    ReleaseClock(clock);
    delete tb;
}

TimeValue GetTimeBaseTime(TimeBase tb, VYTimeScale scale, TimeRecord* tr) {
    std::unique_lock<std::mutex> hold(S().lock);
    if (!Live(tb)) {
        if (tr) *tr = TimeRecord{};
        return 0;
    }
    if (scale <= 0) scale = tb->scale;
    const Fine t = PinnedNow(tb);
    const SInt64 v = FromFine(t, scale);
    if (tr) FillRecord(tr, t, scale, tb);
    return static_cast<TimeValue>(v);
}

void SetTimeBaseTime(TimeBase tb, const TimeRecord* tr) {
    if (!tr || tr->scale <= 0) {
        SetError(kErrParam);
        return;
    }
    TimeRecord t = *tr;
    if (t.base && t.base != tb) ConvertTime(&t, tb);
    ChangeTimeBase(tb, [&](Change& c) {
        tb->ref = Clamp(tb, ToFine(WideToInt64(t.value), t.scale));
        tb->masterRef = MasterNow(tb, 0);
        tb->standing = false;
        tb->scale = t.scale;
        c.timeJump = true;
    });
}

void SetTimeBaseValue(TimeBase tb, TimeValue t, VYTimeScale scale) {
    TimeRecord tr{Int64ToWide(t), scale, nullptr};
    SetTimeBaseTime(tb, &tr);
}

Fixed GetTimeBaseRate(TimeBase tb) {
    std::lock_guard<std::mutex> hold(S().lock);
    return Live(tb) ? tb->rate : 0;
}

void SetTimeBaseRate(TimeBase tb, Fixed r) {
    ChangeTimeBase(tb, [&](Change&) {
        Rebase(tb);
        tb->rate = r;
    });
}

void VYSetTimeBaseRateAt(TimeBase tb, Fixed r, const TimeRecord* masterTime) {
    if (!masterTime || masterTime->scale <= 0) return SetTimeBaseRate(tb, r);
    ChangeTimeBase(tb, [&](Change&) {
        Rebase(tb);
        tb->rate = r;
        const Fine at = ToFine(WideToInt64(masterTime->value), masterTime->scale);
        // Only a start to come stands; a master time passed already starts now.
        if (r != 0 && at > tb->masterRef) {
            tb->masterRef = at;
            tb->standing = true;
        }
    });
}

Fixed GetTimeBaseEffectiveRate(TimeBase tb) {
    std::lock_guard<std::mutex> hold(S().lock);
    return Live(tb) ? EffectiveRate(tb) : 0;
}

namespace {
TimeValue GetLimit(TimeBase tb, bool stop, VYTimeScale scale, TimeRecord* tr) {
    std::lock_guard<std::mutex> hold(S().lock);
    if (!Live(tb)) {
        if (tr) *tr = TimeRecord{};
        return 0;
    }
    if (scale <= 0) scale = tb->scale;
    const Limit& l = stop ? tb->stop : tb->start;
    SInt64 v = stop ? kTimeBaseNoStopTime : kTimeBaseNoStartTime;
    if (l.set) v = FromFine(ToFine(l.value, l.scale), scale);
    if (tr) *tr = TimeRecord{Int64ToWide(v), scale, tb};
    return static_cast<TimeValue>(v);
}

void SetLimit(TimeBase tb, bool stop, const TimeRecord* tr) {
    if (tr && tr->scale <= 0) {
        SetError(kErrParam);
        return;
    }
    TimeRecord t{};
    if (tr) {
        t = *tr;
        if (t.base && t.base != tb) ConvertTime(&t, tb);
    }
    ChangeTimeBase(tb, [&](Change& c) {
        Rebase(tb);  // the time so far counts with the old limits
        Limit& l = stop ? tb->stop : tb->start;
        l.set = tr != nullptr;
        l.value = WideToInt64(t.value);
        l.scale = t.scale;
        // A time outside the new limits moves inside them.
        const Fine pinned = Settle(tb, tb->ref);
        if (pinned != tb->ref) {
            tb->ref = pinned;
            c.timeJump = true;
        }
        (stop ? c.stopChanged : c.startChanged) = true;
    });
}
}  // namespace

TimeValue GetTimeBaseStartTime(TimeBase tb, VYTimeScale scale, TimeRecord* tr) {
    return GetLimit(tb, false, scale, tr);
}
TimeValue GetTimeBaseStopTime(TimeBase tb, VYTimeScale scale, TimeRecord* tr) {
    return GetLimit(tb, true, scale, tr);
}
void SetTimeBaseStartTime(TimeBase tb, const TimeRecord* tr) {
    SetLimit(tb, false, tr);
}
void SetTimeBaseStopTime(TimeBase tb, const TimeRecord* tr) {
    SetLimit(tb, true, tr);
}

SInt64 VYGetTimeBaseLoopPass(TimeBase tb) {
    std::lock_guard<std::mutex> hold(S().lock);
    return Live(tb) && Looping(tb) ? static_cast<SInt64>(PassOf(tb, UnpinnedNow(tb))) : 0;
}

SInt32 GetTimeBaseFlags(TimeBase tb) {
    std::lock_guard<std::mutex> hold(S().lock);
    return Live(tb) ? tb->flags : 0;
}

bool VYTimeBaseAwaitsFrames(TimeBase tb) {
    std::lock_guard<std::mutex> hold(S().lock);
    if (!Live(tb)) return false;
    int depth = 0;
    for (TimeBase t = tb; t && depth <= kMaxChainDepth; t = t->master, ++depth)
        if (t->flags & kVYTimeBaseAwaitsFrames) return true;
    return false;
}

void SetTimeBaseFlags(TimeBase tb, SInt32 flags) {
    std::lock_guard<std::mutex> hold(S().lock);
    if (!Live(tb) || tb->wallClock) return;
    // The time shown now goes on as it is under the new flags.
    const Fine m = MasterNow(tb, 0);
    const Fine shown = Clamp(tb, ShownFrom(tb, m));
    const bool backward = Direction(tb) < 0;
    tb->flags = flags;
    tb->masterRef = m;
    tb->standing = false;
    tb->ref = Settle(tb, shown);
    if (backward && Palindrome(tb)) {
        // Still on the way back: the same time in the pass after the first.
        const Fine start = ToFine(tb->start.value, tb->start.scale);
        const Fine length = ToFine(tb->stop.value, tb->stop.scale) - start;
        tb->ref = start + 2 * length - (shown - start);
    }
    Wake();
}

SInt32 GetTimeBaseStatus(TimeBase tb, TimeRecord* unpinnedTime) {
    std::lock_guard<std::mutex> hold(S().lock);
    if (!Live(tb)) {
        if (unpinnedTime) *unpinnedTime = TimeRecord{};
        return 0;
    }
    // A looping base never runs outside its times: its unpinned time is the one it shows.
    const Fine t = Looping(tb) ? PinnedNow(tb) : UnpinnedNow(tb);
    SInt32 status = 0;
    if (tb->start.set && t < ToFine(tb->start.value, tb->start.scale)) status |= kTimeBaseBeforeStartTime;
    if (tb->stop.set && t > ToFine(tb->stop.value, tb->stop.scale)) status |= kTimeBaseAfterStopTime;
    if (unpinnedTime) FillRecord(unpinnedTime, t, tb->scale, tb);
    return status;
}

VYStatus GetTimeBaseRateChangeStatus(TimeBase tb, VYTimeScale scale, Fixed* rateChangedTo, SInt32* flags,
                                  TimeRecord* rateChangeTimeBaseTime, TimeRecord* rateChangeWallTime,
                                  TimeRecord* rateChangeMovieTime) {
    {
        std::lock_guard<std::mutex> hold(S().lock);
        if (!Live(tb)) return kErrParam;
    }
    if (flags) *flags = GetTimeBaseStatus(tb, nullptr) & ~kTimeBaseRateChanging;
    if (rateChangedTo) *rateChangedTo = GetTimeBaseRate(tb);
    TimeRecord now{};
    GetTimeBaseTime(tb, scale, &now);
    if (rateChangeTimeBaseTime) *rateChangeTimeBaseTime = now;
    if (rateChangeMovieTime) *rateChangeMovieTime = now;
    if (rateChangeWallTime) GetTimeBaseTime(VYGetWallClockTimeBase(), scale, rateChangeWallTime);
    return kErrNone;
}

VYTimeScale GetTimeBaseScale(TimeBase tb) {
    std::lock_guard<std::mutex> hold(S().lock);
    return Live(tb) ? tb->scale : 0;
}

void SetTimeBaseMasterTimeBase(TimeBase slave, TimeBase master, const TimeRecord* slaveZero) {
    if (slaveZero && slaveZero->scale <= 0) {
        SetError(kErrParam);
        return;
    }
    ComponentInstance oldClock = nullptr;
    bool refused = false;
    ChangeTimeBase(slave, [&](Change& c) {
        if (master && (!Live(master))) {
            refused = true;
            return;
        }
        for (TimeBase m = master; m; m = m->master) {
            if (m == slave) {
                refused = true;
                return;
            }
        }
        Rebase(slave);
        Detach(slave);
        oldClock = slave->clock;
        slave->clock = nullptr;
        slave->master = master;
        if (master) master->slaves.push_back(slave);
        const Fine m = MasterNow(slave, 0);
        if (slaveZero) {
            slave->masterRef = ZeroInMaster(slaveZero);
            slave->standing = false;
            slave->ref = 0;
            c.timeJump = true;
        } else {
            slave->masterRef = m;
        }
    });
    if (refused) SetError(kErrParam);
    ReleaseClock(oldClock);
}

TimeBase GetTimeBaseMasterTimeBase(TimeBase tb) {
    std::lock_guard<std::mutex> hold(S().lock);
    return Live(tb) ? tb->master : nullptr;
}

void SetTimeBaseMasterClock(TimeBase tb, Component clockMeister, const TimeRecord* slaveZero) {
    if (slaveZero && slaveZero->scale <= 0) {
        SetError(kErrParam);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(S().lock);
        if (!Live(tb) || tb->wallClock) {
            SetError(kErrParam);
            return;
        }
    }
    ComponentInstance clock = nullptr;
    if (clockMeister) {
        const VYStatus err = OpenAComponent(clockMeister, &clock);
        if (err != kErrNone) {
            SetError(err);
            return;
        }
        ClockSetTimeBase(clock, tb);
    }
    ComponentInstance oldClock = nullptr;
    bool gone = false;
    ChangeTimeBase(tb, [&](Change& c) {
        Rebase(tb);
        Detach(tb);
        oldClock = tb->clock;
        tb->clock = clock;
        if (slaveZero) {
            tb->masterRef = ZeroInMaster(slaveZero);
            tb->standing = false;
            tb->ref = 0;
            c.timeJump = true;
        } else {
            tb->masterRef = MasterNow(tb, 0);
            tb->standing = false;
        }
    });
    if (tError != kErrNone) gone = true;
    if (gone && clock) CloseComponent(clock);
    ReleaseClock(oldClock);
}

void SetTimeBaseMasterClock(TimeBase tb, ComponentInstance sameClockAs, const TimeRecord* slaveZero) {
    SetTimeBaseMasterClock(tb, sameClockAs ? GetComponentOfInstance(sameClockAs) : Component(nullptr),
                           slaveZero);
}

ComponentInstance GetTimeBaseMasterClock(TimeBase tb) {
    std::lock_guard<std::mutex> hold(S().lock);
    return Live(tb) ? RootOf(tb)->clock : nullptr;
}

void SetTimeBaseOffsetTimeBase(TimeBase tb, TimeBase offsetTB, const TimeRecord* offset) {
    if (!offset || offset->scale <= 0) {
        SetError(kErrParam);
        return;
    }
    if (tb) {
        SetTimeBaseRate(offsetTB, kFixed1);
        TimeRecord zero = *offset;  // offsetTB = tb - offset: its zero lies at tb's time `offset`
        zero.base = tb;
        SetTimeBaseMasterTimeBase(offsetTB, tb, &zero);
        return;
    }
    ChangeTimeBase(offsetTB, [&](Change& c) {
        // offsetTB = master + offset: its zero lies at the master's time -offset.
        offsetTB->masterRef = -ToFine(WideToInt64(offset->value), offset->scale);
        offsetTB->standing = false;
        offsetTB->ref = 0;
        c.timeJump = true;
    });
}

VYStatus GetTimeBaseError() {
    return tError;
}

void ConvertTime(TimeRecord* tr, TimeBase newBase) {
    if (!tr || tr->scale <= 0 || !tr->base) return;
    std::lock_guard<std::mutex> hold(S().lock);
    TimeBase from = tr->base;
    if (!Live(from) || !Live(newBase)) return;
    if (from == newBase) return;
    const Fine t = ToFine(WideToInt64(tr->value), tr->scale);
    TimeBase rootFrom = RootOf(from), rootTo = RootOf(newBase);
    Fine root = 0;
    if (!TimeToRoot(from, t, &root)) {
        root = ClockNow(rootTo->clock);
    } else if (rootFrom->clock != rootTo->clock) {
        // Different clocks: they meet at the present moment.
        root = ClockNow(rootTo->clock) + (root - ClockNow(rootFrom->clock));
    }
    FillRecord(tr, RootToTime(newBase, root), tr->scale, newBase);
}

void ConvertTimeToClockTime(TimeRecord* tr) {
    if (!tr || tr->scale <= 0 || !tr->base) return;
    std::lock_guard<std::mutex> hold(S().lock);
    TimeBase from = tr->base;
    if (!Live(from)) return;
    VYTimeScale clockScale = 1000000;
    const Fine now = ClockNow(RootOf(from)->clock, &clockScale);
    Fine root = 0;
    if (!TimeToRoot(from, ToFine(WideToInt64(tr->value), tr->scale), &root)) root = now;
    FillRecord(tr, root, clockScale, nullptr);
}

// ---- Callbacks -------------------------------------------------------------------

TimeBaseCallBack NewCallBack(TimeBase tb, SInt16 callBackType) {
    const SInt16 kind = callBackType & kCallBackKindMask;
    if (kind < kCallBackAtTime || kind > kCallBackAtExtremes) return nullptr;
    ComponentInstance clock = nullptr;
    {
        std::lock_guard<std::mutex> hold(S().lock);
        if (!Live(tb)) return nullptr;
        clock = tb->clock;
    }
    TimeBaseCallBack cb = nullptr;
    if (clock) {
        if (ClockNewCallBack(clock, tb, callBackType, &cb) != kErrNone) cb = nullptr;
    }
    if (!cb) {
        clock = nullptr;
        cb = new (std::nothrow) CallBackRecord{};
        if (!cb) return nullptr;
        PrepareDeferred(cb);
    }
    std::lock_guard<std::mutex> hold(S().lock);
    cb->timeBase = tb;
    cb->callBackType = callBackType;
    cb->clock = clock;
    if (clock) ++S().clocks[clock].callbacks;
    if (!Live(tb)) cb->timeBase = nullptr;
    S().callbacks.insert(cb);
    return cb;
}

namespace {
void ListOnTimeBase(CallBackRecord* cb) {  // under the lock
    if (cb->listed || !cb->timeBase) return;
    CallBackRecord** p = &cb->timeBase->callbacks;
    while (*p)
        p = &(*p)->next;
    *p = cb;
    cb->next = nullptr;
    cb->listed = true;
}

void Unlist(CallBackRecord* cb) {  // under the lock
    if (!cb->listed || !cb->timeBase) {
        cb->listed = false;
        return;
    }
    CallBackRecord** p = &cb->timeBase->callbacks;
    while (*p && *p != cb)
        p = &(*p)->next;
    if (*p) *p = cb->next;
    // `next` keeps the successor, so that a walk that cancels as it goes (first,
    // cancel, next, ...) reaches every callback.
    cb->listed = false;
}
}  // namespace

VYStatus CallMeWhen(TimeBaseCallBack cb, CallBackProcPtr proc, RefConType refCon, SInt32 flags, SInt32 param2,
                 SInt32 param3) {
    State& s = S();
    std::unique_lock<std::mutex> hold(s.lock);
    if (!Live(cb) || DisposePending().count(cb)) return kErrParam;
    if (!cb->timeBase) return kErrParam;
    const SInt16 kind = cb->callBackType & kCallBackKindMask;
    if (kind == kCallBackAtTime && param3 <= 0) return kErrParam;
    cb->proc = proc;
    cb->refCon = refCon;
    cb->triggerFlags = flags;
    cb->param2 = param2;
    cb->param3 = param3;
    cb->armed = true;
    if (cb->clock) {
        ComponentInstance clock = cb->clock;
        ++cb->busy;
        tActive.push_back(cb);
        hold.unlock();
        const VYStatus err = ClockCallMeWhen(clock, cb, flags, param2, param3);
        hold.lock();
        if (err != kErrNone) cb->armed = false;
        Unpin(cb, hold);
        return err;
    }
    if (kind == kCallBackAtTime) cb->triggerSub = ToFine(param2, param3);
    // Time jumps and rate turns of a looping base: the pass it is armed in.
    if ((kind == kCallBackAtTimeJump || kind == kCallBackAtRate) && cb->timeBase && Looping(cb->timeBase))
        cb->triggerSub = PassOf(cb->timeBase, UnpinnedNow(cb->timeBase));
    ListOnTimeBase(cb);
    Wake();
    return kErrNone;
}

namespace {
// Cancels; `again` says whether a clock hears of a cancel of a callback that is
// already neither armed nor listed.
VYStatus Cancel(TimeBaseCallBack cb, bool again) {
    State& s = S();
    std::unique_lock<std::mutex> hold(s.lock);
    if (!Live(cb)) return kErrParam;
    const bool idle = !cb->armed && !cb->listed;
    cb->armed = false;
    ++cb->generation;  // queued runs of it are void
    ComponentInstance clock = cb->clock;
    if (clock && (again || !idle)) {
        ++cb->busy;
        tActive.push_back(cb);
        hold.unlock();
        ClockCancelCallBack(clock, cb);
        hold.lock();
        Unpin(cb, hold);
        if (!Live(cb)) return kErrNone;
    } else if (!clock) {
        Unlist(cb);
        hold.unlock();
        DTUninstall(&cb->deferred);  // after this it cannot start from the timer thread
        hold.lock();
    }
    // Wait for a run of it on another thread, but not for one this thread is inside.
    s.idle.wait(hold, [&] { return !Live(cb) || cb->busy <= SelfCount(cb); });
    return kErrNone;
}
}  // namespace

void VYTimeBaseClockMoved() {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    // Once the thread runs, only a callback the move made due needs it now; the others keep the
    // wait it planned (a clock that moves by hand is looked at again every 50 ms anyway). A clock
    // moved at every device buffer would otherwise wake the thread that often.
    if (s.threadStarted) {
        bool due = false;
        for (CallBackRecord* cb : s.callbacks) {
            SInt64 w = -1;
            if (WatchedByThread(cb) && DueNow(cb, &w)) {
                due = true;
                break;
            }
        }
        if (!due) return;
    }
    Wake();
}

bool VYTimeBaseCallBackDue(TimeBaseCallBack cb) {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!cb || !Live(cb) || DisposePending().count(cb)) return false;
    SInt64 w = -1;
    return WatchedByThread(cb) && DueNow(cb, &w);
}

VYStatus CancelCallBack(TimeBaseCallBack cb) {
    return Cancel(cb, true);
}

void DisposeCallBack(TimeBaseCallBack cb) {
    if (!cb) return;
    if (Cancel(cb, false) != kErrNone) return;
    std::unique_lock<std::mutex> hold(S().lock);
    if (!Live(cb) || DisposePending().count(cb)) return;
    if (cb->busy > 0) {
        // Disposed from inside its own procedure: freed when that returns.
        DisposePending().insert(cb);
        return;
    }
    FinishDispose(cb, hold);
}

VYStatus ExecuteCallBack(TimeBaseCallBack cb) {
    State& s = S();
    std::unique_lock<std::mutex> hold(s.lock);
    if (!Live(cb) || DisposePending().count(cb)) return kErrParam;
    // A clock's late trigger after a cancel does not run.
    if (cb->clock && !cb->armed) return kErrNone;
    const UInt16 type = static_cast<UInt16>(cb->callBackType);
    if (!(type & kCallBackAtInterrupt) && !(s.threadStarted && s.thread == TSGetCurrentThread())) {
        s.queue.push_back(WorkItem{cb, cb->generation, nullptr});
        EnsureThread();
        s.wake.notify_one();
        return kErrNone;
    }
    RunPinned(cb, hold);
    return kErrNone;
}

VYStatus AddCallBackToTimeBase(TimeBaseCallBack cb) {
    std::lock_guard<std::mutex> hold(S().lock);
    if (!Live(cb) || !cb->timeBase) return kErrParam;
    ListOnTimeBase(cb);
    return kErrNone;
}

VYStatus RemoveCallBackFromTimeBase(TimeBaseCallBack cb) {
    std::lock_guard<std::mutex> hold(S().lock);
    if (!Live(cb)) return kErrParam;
    Unlist(cb);
    return kErrNone;
}

TimeBaseCallBack GetFirstCallBack(TimeBase tb) {
    std::lock_guard<std::mutex> hold(S().lock);
    return Live(tb) ? tb->callbacks : nullptr;
}

TimeBaseCallBack GetNextCallBack(TimeBaseCallBack cb) {
    std::lock_guard<std::mutex> hold(S().lock);
    return Live(cb) && Live(cb->next) ? cb->next : nullptr;
}

void CancelTimeBaseCallBacks(TimeBase tb) {
    std::vector<TimeBaseCallBack> listed;
    {
        std::lock_guard<std::mutex> hold(S().lock);
        if (!Live(tb)) return;
        for (TimeBaseCallBack cb = tb->callbacks; cb && Live(cb); cb = cb->next)
            listed.push_back(cb);
    }
    // Each is cancelled outside the lock, as a clock's routines run when their callback goes.
    for (TimeBaseCallBack cb : listed)
        CancelCallBack(cb);
}

TimeBase GetCallBackTimeBase(TimeBaseCallBack cb) {
    std::lock_guard<std::mutex> hold(S().lock);
    return Live(cb) ? cb->timeBase : nullptr;
}

SInt16 GetCallBackType(TimeBaseCallBack cb) {
    std::lock_guard<std::mutex> hold(S().lock);
    return Live(cb) ? cb->callBackType : 0;
}

// ---- Tasks on the callback thread ------------------------------------------------

VYStatus QueueSyncTaskOnTimeBaseThread(TimeBaseSyncTask* task, TimeBase) {
    if (!task || !task->proc) return kErrParam;
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.queuedTasks.count(task)) return kErrNone;
    s.queuedTasks.insert(task);
    s.queue.push_back(WorkItem{nullptr, 0, task});
    EnsureThread();
    s.wake.notify_one();
    return kErrNone;
}

VYStatus DequeueSyncTaskFromTimeBaseThread(TimeBaseSyncTask* task, TimeBase) {
    if (!task) return kErrParam;
    State& s = S();
    std::unique_lock<std::mutex> hold(s.lock);
    if (s.queuedTasks.erase(task)) {
        s.queue.erase(
            std::remove_if(s.queue.begin(), s.queue.end(), [&](const WorkItem& w) { return w.task == task; }),
            s.queue.end());
        return kErrNone;
    }
    if (s.thread != TSGetCurrentThread()) s.idle.wait(hold, [&] { return s.runningTask != task; });
    return kErrQueueElementNotFound;
}
