/*
 * Keeps one run loop per thread and fires its timers from inside BKRunLoopRunInMode, against a
 * clock shared by the whole process. Each turn calls the observers, picks the earliest valid
 * timer, then either waits for its date or fires it; the wait is a sleep on the steady clock and a
 * jump of the time on the stepped one. The clock has a mutex, but the loops and timers have none:
 * of a timer's fields only the reference count is atomic, so the rest belongs to the loop's
 * thread. Callouts may add, invalidate or release timers, so the code holds its own reference
 * across each callout.
 */
#include "host/bedrock/bkrunloop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

struct BKRunLoopTimerRecord {
    std::atomic<int> references{1};
    BKAbsoluteTime fireDate = 0;
    BKTimeInterval interval = 0;
    BKRunLoopTimerCallBack callout = nullptr;
    void* info = nullptr;
    bool valid = true;
    // Set while the timer is in that loop's list and null otherwise; this is what stops a second
    // attachment.
    BKRunLoopRecord* loop = nullptr;  // the run loop it is attached to
    // Tells Fire that the callout chose a new date, which keeps a one-shot timer alive for another
    // firing.
    bool dateSetInCallout = false;
    bool firing = false;
};

struct BKRunLoopRecord {
    std::vector<BKRunLoopTimerRef> timers;  // each holds a reference
    std::vector<std::pair<VYRunLoopObserverProc, void*>> observers;
};

namespace {

// The lock guards both other fields; `now` counts only while `stepped` is true.
struct Clock {
    std::mutex lock;
    bool stepped = false;
    BKAbsoluteTime now = 0;
};

// The clock is never destroyed, so threads still running during process exit can go on reading it.
Clock& TheClock() {
    static Clock* c = new Clock;  // used until the process ends
    return *c;
}

BKAbsoluteTime SteadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The record is made on a thread's first use, and its address serves as the thread's BKRunLoopRef.
// The address is no longer valid once the thread ends.
BKRunLoopRecord& Current() {
    thread_local BKRunLoopRecord loop;
    return loop;
}

// Gives up the loop's reference, which may be the last one, so callers must not touch the timer
// afterwards unless they hold their own.
void Detach(BKRunLoopTimerRef t) {
    BKRunLoopRecord* loop = t->loop;
    if (!loop) return;
    t->loop = nullptr;
    auto& v = loop->timers;
    auto it = std::find(v.begin(), v.end(), t);
    if (it != v.end()) {
        v.erase(it);
        BKRunLoopTimerRelease(t);
    }
}

// The earliest valid attached timer, or null.
BKRunLoopTimerRef Earliest(BKRunLoopRecord& loop) {
    BKRunLoopTimerRef best = nullptr;
    // The strict comparison lets the timer attached first win when dates are equal.
    for (BKRunLoopTimerRef t : loop.timers)
        if (t->valid && (!best || t->fireDate < best->fireDate)) best = t;
    return best;
}

// Repeating timers keep to their original grid and skip missed periods instead of catching up. Due
// at 10 with interval 2 and fired at 15: floor(5 / 2) + 1 = 3 periods, so the next date is 16.
void Fire(BKRunLoopTimerRef t, BKAbsoluteTime now) {
    // The callout may invalidate the timer and drop the other references; this one keeps the
    // record alive for the reads after the callout.
    BKRunLoopTimerRetain(t);
    t->dateSetInCallout = false;
    // The next firing is planned before the callout runs, which may replace it.
    const BKAbsoluteTime due = t->fireDate;
    if (t->interval > 0) {
        const double periods = std::floor((now - due) / t->interval) + 1;
        t->fireDate = due + std::max(1.0, periods) * t->interval;
    }
    t->firing = true;
    t->callout(t, t->info);
    t->firing = false;
    // A one-shot timer ends here unless its callout gave it a new date.
    if (t->interval <= 0 && !t->dateSetInCallout) BKRunLoopTimerInvalidate(t);
    BKRunLoopTimerRelease(t);
}

}  // namespace

BKAbsoluteTime BKAbsoluteTimeGetCurrent() {
    Clock& c = TheClock();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.stepped ? c.now : SteadyNow();
}

void VYRunLoopUseSteppedClock(bool stepped, BKAbsoluteTime start) {
    Clock& c = TheClock();
    std::lock_guard<std::mutex> hold(c.lock);
    c.stepped = stepped;
    c.now = std::isfinite(start) ? start : 0;
}

bool VYRunLoopClockIsStepped() {
    Clock& c = TheClock();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.stepped;
}

void VYRunLoopStepClock(BKTimeInterval seconds) {
    // Written as a negated test so that NaN is refused along with zero and negative steps.
    if (!(seconds > 0) || !std::isfinite(seconds)) return;
    Clock& c = TheClock();
    std::lock_guard<std::mutex> hold(c.lock);
    if (c.stepped) c.now += seconds;
}

namespace {

// Moves the stepped clock forward to `when` (never back).
void StepTo(BKAbsoluteTime when) {
    Clock& c = TheClock();
    std::lock_guard<std::mutex> hold(c.lock);
    // `stepped` is tested again under the lock, as another thread may have switched clocks since
    // WaitUntil looked.
    if (c.stepped && when > c.now) c.now = when;
}

void WaitUntil(BKAbsoluteTime when) {
    if (VYRunLoopClockIsStepped()) {
        StepTo(when);
        return;
    }
    const double wait = when - SteadyNow();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

void Observe(BKRunLoopRecord& loop) {
    const auto observers = loop.observers;  // an observer may remove itself
    for (const auto& [proc, info] : observers) proc(info);
}

}  // namespace

BKRunLoopRef BKRunLoopGetCurrent() {
    return &Current();
}

// The mode is ignored. On the stepped clock at 0, a run of 1 second with a timer due at 0.25 and
// every 0.5 fires it at 0.25 and 0.75; the next date, 1.25, lies past the end, so the clock moves
// to 1 and the answer is kBKRunLoopRunTimedOut.
SInt32 BKRunLoopRunInMode(BKRunLoopMode, BKTimeInterval seconds, Boolean returnAfterSourceHandled) {
    BKRunLoopRecord& loop = Current();
    // NaN and infinite lengths take this single pass too.
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        // The timers due now, once each, earliest first.
        Observe(loop);
        const BKAbsoluteTime now = BKAbsoluteTimeGetCurrent();
        // Callouts can change loop.timers, so the pass works on a copy of the due timers.
        std::vector<BKRunLoopTimerRef> due;
        for (BKRunLoopTimerRef t : loop.timers)
            if (t->valid && t->fireDate <= now) due.push_back(t);
        std::stable_sort(due.begin(), due.end(),
                         [](BKRunLoopTimerRef a, BKRunLoopTimerRef b) { return a->fireDate < b->fireDate; });
        // All are retained before the first callout, which could otherwise free a timer later in
        // the list.
        for (BKRunLoopTimerRef t : due) BKRunLoopTimerRetain(t);
        bool fired = false;
        for (BKRunLoopTimerRef t : due) {
            // An earlier callout may have invalidated or detached this timer. Skipped timers still
            // reach the release below.
            if (t->valid && t->loop == &loop && !(fired && returnAfterSourceHandled)) {
                Fire(t, now);
                fired = true;
            }
            BKRunLoopTimerRelease(t);
        }
        if (fired && returnAfterSourceHandled) return kBKRunLoopRunHandledSource;
        return loop.timers.empty() ? kBKRunLoopRunFinished : kBKRunLoopRunTimedOut;
    }
    const BKAbsoluteTime end = BKAbsoluteTimeGetCurrent() + seconds;
    // Read before the loop, so that a run whose last timer expires on the way still answers as
    // timed out.
    const bool hadTimers = !loop.timers.empty();
    for (;;) {
        Observe(loop);
        BKRunLoopTimerRef next = Earliest(loop);
        if (!next) {
            // The time passes all the same, so that a stepped clock always moves by the run's length.
            WaitUntil(end);
            return hadTimers ? kBKRunLoopRunTimedOut : kBKRunLoopRunFinished;
        }
        const BKAbsoluteTime now = BKAbsoluteTimeGetCurrent();
        if (next->fireDate > now) {
            if (next->fireDate > end) {
                WaitUntil(end);
                return kBKRunLoopRunTimedOut;
            }
            WaitUntil(next->fireDate);
            continue;  // observers see the turn before the firing
        }
        // `next` is read again after Fire, which may have dropped the loop's reference.
        BKRunLoopTimerRetain(next);
        Fire(next, now);
        // On the stepped clock time moves only here: a timer that set itself due again at once would
        // fire for ever at one instant, so it waits a millisecond.
        if (VYRunLoopClockIsStepped() && next->valid && next->fireDate <= now) next->fireDate = now + 0.001;
        BKRunLoopTimerRelease(next);
        if (returnAfterSourceHandled) return kBKRunLoopRunHandledSource;
    }
}

void VYRunLoopAddObserver(VYRunLoopObserverProc proc, void* info) {
    if (!proc) return;
    auto& v = Current().observers;
    if (std::find(v.begin(), v.end(), std::make_pair(proc, info)) == v.end()) v.emplace_back(proc, info);
}

void VYRunLoopRemoveObserver(VYRunLoopObserverProc proc, void* info) {
    auto& v = Current().observers;
    v.erase(std::remove(v.begin(), v.end(), std::make_pair(proc, info)), v.end());
}

BKRunLoopTimerRef BKRunLoopTimerCreate(BKAbsoluteTime fireDate, BKTimeInterval interval,
                                       BKRunLoopTimerCallBack callout, void* info) {
    // NaN compares false with everything, so a timer with such a date could not be ordered among
    // the others.
    if (!callout || std::isnan(fireDate)) return nullptr;
    auto* t = new (std::nothrow) BKRunLoopTimerRecord;
    if (!t) return nullptr;
    t->fireDate = fireDate;
    t->interval = std::isfinite(interval) && interval > 0 ? interval : 0;
    t->callout = callout;
    t->info = info;
    return t;
}

void BKRunLoopTimerRetain(BKRunLoopTimerRef timer) {
    // Relaxed order is enough, because the caller already holds a reference.
    if (timer) timer->references.fetch_add(1, std::memory_order_relaxed);
}

void BKRunLoopTimerRelease(BKRunLoopTimerRef timer) {
    if (!timer) return;
    // Acquire-release order makes the other threads' earlier writes visible to the one that
    // deletes.
    if (timer->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    delete timer;  // a run loop holds a reference while attached, so it is detached already
}

void BKRunLoopAddTimer(BKRunLoopRef loop, BKRunLoopTimerRef timer, BKRunLoopMode) {
    // The lists have no lock, so a thread may add only to its own loop.
    if (!loop || !timer || !timer->valid || timer->loop || loop != &Current()) return;
    BKRunLoopTimerRetain(timer);
    timer->loop = loop;
    loop->timers.push_back(timer);
}

bool BKRunLoopContainsTimer(BKRunLoopRef loop, BKRunLoopTimerRef timer, BKRunLoopMode) {
    return loop && timer && timer->loop == loop;
}

void BKRunLoopTimerSetNextFireDate(BKRunLoopTimerRef timer, BKAbsoluteTime fireDate) {
    if (!timer || !timer->valid || std::isnan(fireDate)) return;
    timer->fireDate = fireDate;
    if (timer->firing) timer->dateSetInCallout = true;
}

BKAbsoluteTime BKRunLoopTimerGetNextFireDate(BKRunLoopTimerRef timer) {
    return timer ? timer->fireDate : 0;
}

BKTimeInterval BKRunLoopTimerGetInterval(BKRunLoopTimerRef timer) {
    return timer ? timer->interval : 0;
}

void BKRunLoopTimerInvalidate(BKRunLoopTimerRef timer) {
    if (!timer || !timer->valid) return;
    // Cleared before Detach, which may free the timer.
    timer->valid = false;
    Detach(timer);
}

Boolean BKRunLoopTimerIsValid(BKRunLoopTimerRef timer) {
    return timer && timer->valid;
}
