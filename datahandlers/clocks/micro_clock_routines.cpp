// The microsecond clock ('clok'/'micr'): the host's microsecond counter as a time
// base's time source, and the scheduler of that time base's callbacks. Each callback's
// trigger becomes a one-shot host timer task (or a timer that installs a deferred
// task), planned again whenever the time base's rate, time, start or stop changes.
//
// Freeing. A callback record is freed only when no timer or deferred task of it can
// start any more and none of its routines is running. Timers are taken out of the
// host's queues (RmvTime, DTUninstall) without holding any of this file's mutexes:
// the host then waits for a routine already running, and that routine may be waiting
// for one of those mutexes. A record disposed while its own routine runs (disposed
// from inside its procedure) waits on the pending-free list; the routine frees it on
// its way out, and NewCallBack and Close sweep the list too.
//
// Lock order: gClockFreeListMutex before a callback's mutex, everywhere.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <vector>

#include "datahandlers/clocks/clock_internal.h"
#include "datahandlers/clocks/clock_routines.h"
#include "datahandlers/clocks/clocks.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/settings/settings.h"
#include "host/threads/time.h"
#include "host/timebase/timebase.h"

namespace {

// State bits of a callback.
constexpr UInt16 kStateArmed = 1;      // its timer is primed
constexpr UInt16 kStateDeferred = 2;   // its deferred task is installed
constexpr UInt16 kStateActive = 4;     // requested and not cancelled
constexpr UInt16 kStateCancelled = 8;  // cancelled while armed
constexpr UInt16 kStateFired = 0x10;

constexpr UInt32 kMicrosecondScale = 1000000;

struct MicroClockCallBack {
    CallBackRecord header;  // the host's; first, so the host's pointer is ours
    TMTask timer;           // one-shot; runs microTriggerRoutine
    UInt16 triggerFlags;
    UInt16 state;
    TimeBase timeBase;
    TimeRecord triggerTime;
    Fixed triggerRate;
    UInt16 extremesFlags;  // kTriggerAtStart, kTriggerAtStop
    SInt16 callBackType;   // the kind: kCallBackAtTime ... kCallBackAtExtremes
    TimeRecord startTime;  // the time base's, in its own scale
    TimeRecord stopTime;
    VYMLMutex mutex;  // guards everything below header and the timer's use
    MicroClockCallBack* nextPending;
    SInt64 cancelTime;       // microseconds when cancelled while armed
    UInt32 cancelTimeScale;  // kMicrosecondScale, or 0 for none
    bool useDeferredTask;
    DeferredTask deferredTask;
    // Routines of this record now running (timer or deferred); it is not freed before
    // they have all left.
    int routinesRunning;
    bool timerInstalled;  // InsTime was called; RmvTime before the record goes
    bool disposed;        // ClockDisposeCallBack was called; never armed again
};
static_assert(offsetof(MicroClockCallBack, header) == 0, "the host's header must come first");

MicroClockCallBack* FromHeader(TimeBaseCallBack cb) {
    return reinterpret_cast<MicroClockCallBack*>(cb);
}

// ---- Process-wide state ----------------------------------------------------------

pthread_once_t gClockOnce = PTHREAD_ONCE_INIT;
VYMLMutex gClockFreeListMutex = nullptr;
MicroClockCallBack* gPendingFreeList = nullptr;  // under gClockFreeListMutex
std::atomic<bool> gCancelGuard{true};
std::atomic<bool> gCancelGuardRead{false};

void createMicrosecondClockMutexOnce() {
    gClockFreeListMutex = VYMLCreateMutex();
}

bool CancelGuard() {
    return gCancelGuard.load(std::memory_order_relaxed);
}

class Hold {
  public:
    explicit Hold(VYMLMutex m) : m_(m) { VYMLGrabMutex(m_); }
    ~Hold() { VYMLReturnMutex(m_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

  private:
    VYMLMutex m_;
};

void FreeCallBackRecord(MicroClockCallBack* cb) {
    VYMLDestroyMutex(cb->mutex);
    delete cb;
}

// Takes the timer and deferred task out of the host's queues. Called with none of
// this file's mutexes held; from any thread but the timer thread, a routine of this
// record that is running has finished when it returns.
void RetireTimers(MicroClockCallBack* cb) {
    bool installed, deferred;
    {
        Hold hold(cb->mutex);
        installed = cb->timerInstalled;
        deferred = cb->useDeferredTask;
    }
    if (installed) RmvTime(&cb->timer);
    if (deferred) DTUninstall(&cb->deferredTask);
    Hold hold(cb->mutex);
    // Only removal leaves these clear; a plan made meanwhile by another thread
    // installs the timer again and sets them again.
    if (installed && cb->timerInstalled) {
        cb->timerInstalled = false;
        cb->state &= ~kStateArmed;
    }
    if (deferred) cb->state &= ~kStateDeferred;
}

void Unlink(MicroClockCallBack* cb) {  // under gClockFreeListMutex
    for (MicroClockCallBack** p = &gPendingFreeList; *p; p = &(*p)->nextPending) {
        if (*p == cb) {
            *p = cb->nextPending;
            cb->nextPending = nullptr;
            return;
        }
    }
}

// Frees the records on the pending list whose routines have all left; returns how
// many are still waiting.
size_t walkPendingFreeList() {
    if (!gClockFreeListMutex) return 0;
    std::vector<MicroClockCallBack*> done;
    size_t left = 0;
    {
        Hold list(gClockFreeListMutex);
        for (MicroClockCallBack** p = &gPendingFreeList; *p;) {
            MicroClockCallBack* cb = *p;
            bool idle;
            {
                Hold hold(cb->mutex);
                idle = cb->routinesRunning == 0;
            }
            if (idle) {
                *p = cb->nextPending;
                done.push_back(cb);
            } else {
                ++left;
                p = &cb->nextPending;
            }
        }
    }
    for (MicroClockCallBack* cb : done)
        FreeCallBackRecord(cb);
    return left;
}

// The end of every timer and deferred routine.
void RoutineDone(MicroClockCallBack* cb) {
    bool freeNow = false;
    {
        Hold list(gClockFreeListMutex);
        Hold hold(cb->mutex);
        --cb->routinesRunning;
        if (cb->disposed && cb->routinesRunning == 0) {
            Unlink(cb);
            freeNow = true;
        }
    }
    if (freeNow) {
        // Disposed from inside this routine: its timers were retired then, and from
        // the timer thread nothing else can be running.
        if (cb->timerInstalled) RmvTime(&cb->timer);
        FreeCallBackRecord(cb);
    }
}

void microTriggerRoutine(TMTask* task) {
    auto* cb = reinterpret_cast<MicroClockCallBack*>(task->tmRefCon);
    bool execute = false;
    {
        Hold hold(cb->mutex);
        ++cb->routinesRunning;
        const UInt16 state = cb->state;
        cb->state &= ~kStateArmed;  // a primed timer fires once
        if (!(state & (kStateCancelled | kStateFired)) && (state & kStateArmed) && (state & kStateActive)) {
            if (!cb->useDeferredTask) {
                cb->state |= kStateFired;
                execute = true;
            } else if (!(state & kStateDeferred)) {
                cb->state |= kStateDeferred;
                DTInstall(&cb->deferredTask);
            }
        } else if (state & kStateCancelled) {
            cb->state |= kStateFired;  // tells a waiting CallMeWhen that the timer is done
        }
    }
    if (execute) ExecuteCallBack(&cb->header);
    RoutineDone(cb);
}

void DeferredTriggerRoutine(RefConType param) {
    auto* cb = reinterpret_cast<MicroClockCallBack*>(param);
    bool execute = false;
    {
        Hold hold(cb->mutex);
        ++cb->routinesRunning;
        const UInt16 state = cb->state;
        cb->state |= kStateFired;
        cb->state &= ~kStateDeferred;
        execute =
            !(state & (kStateCancelled | kStateFired)) && (state & kStateDeferred) && (state & kStateActive);
    }
    if (execute) ExecuteCallBack(&cb->header);
    RoutineDone(cb);
}

// Executes a callback now, once per request.
void FireNow(MicroClockCallBack* cb) {
    bool execute = false;
    {
        Hold hold(cb->mutex);
        if ((cb->state & kStateActive) && !(cb->state & kStateFired)) {
            cb->state |= kStateFired;
            execute = true;
        }
    }
    if (execute) ExecuteCallBack(&cb->header);
}

SInt64 Sign(__int128 v) {
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// value in `from` units per second, as `to` units, truncated toward zero.
__int128 Rescale(__int128 value, SInt64 from, SInt64 to) {
    if (from <= 0) return 0;
    return value * to / from;
}

// Timer count for a delay of `us` microseconds (≥ 0): minus microseconds while they
// fit, else milliseconds.
SInt32 TimerCount(__int128 us) {
    if (us > 0 && us <= 0x7FFFFFFF) return -static_cast<SInt32>(us);
    const __int128 ms = us / 1000;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<SInt32>(ms);
}

void rescheduleTimeCallBack(MicroClockCallBack* cb) {
    TimeBase tb;
    bool wasArmed;
    {
        Hold hold(cb->mutex);
        if (cb->disposed) return;
        if (CancelGuard() && (cb->state & (kStateCancelled | kStateFired))) {
            cb->state &= ~kStateCancelled;
            return;
        }
        wasArmed = (cb->state & kStateArmed) != 0;
        tb = cb->timeBase;
    }
    if (wasArmed || cb->useDeferredTask) RetireTimers(cb);

    const Fixed rate = GetTimeBaseEffectiveRate(tb);
    if (rate == 0) {
        // Stopped exactly on an armed trigger: that is the moment it waited for.
        if (wasArmed) {
            TimeRecord trigger;
            {
                Hold hold(cb->mutex);
                trigger = cb->triggerTime;
            }
            TimeRecord now{};
            GetTimeBaseTime(tb, trigger.scale, &now);
            if (clocks::TimeValueOf(now) == clocks::TimeValueOf(trigger)) FireNow(cb);
        }
        return;
    }

    TimeRecord trigger;
    UInt16 flags;
    {
        Hold hold(cb->mutex);
        if (cb->callBackType == kCallBackAtExtremes) {
            const TimeRecord* target = nullptr;
            SInt64 none = 0;
            if ((cb->extremesFlags & kTriggerAtStart) && rate < 0) {
                target = &cb->startTime;
                none = kTimeBaseNoStartTime;
            } else if ((cb->extremesFlags & kTriggerAtStop) && rate > 0) {
                target = &cb->stopTime;
                none = kTimeBaseNoStopTime;
            }
            if (!target || clocks::TimeValueOf(*target) == none) return;
            cb->triggerTime = *target;
            flags = (cb->extremesFlags & kTriggerAtStart ? kTriggerTimeBwd : 0) |
                    (cb->extremesFlags & kTriggerAtStop ? kTriggerTimeFwd : 0);
        } else {
            flags = cb->triggerFlags & kTriggerTimeEither;
        }
        trigger = cb->triggerTime;
    }

    TimeRecord statusTime{};
    const SInt32 status = GetTimeBaseStatus(tb, &statusTime);
    TimeRecord current{};
    GetTimeBaseTime(tb, 0, &current);
    if (current.scale <= 0 || trigger.scale <= 0) return;
    // The time base's scale may have changed since the trigger was stored.
    ConvertTimeScale(&trigger, current.scale);
    const __int128 d = static_cast<__int128>(clocks::TimeValueOf(trigger)) - clocks::TimeValueOf(current);
    const SInt64 s = Sign(d);

    SInt32 count = 0;
    bool passed = false;
    if (cb->callBackType == kCallBackAtTime) {
        if (flags & kTriggerTimeFwd) {
            passed = rate > 0 && s < 0;
        } else if (flags == kTriggerTimeBwd) {
            passed = rate < 0 && s > 0;
        }
    }
    if (passed) {
        if (status & kTimeBaseRateChanging) {
            // Fire when the planned rate change takes effect.
            const SInt64 v = clocks::TimeValueOf(statusTime);
            if (static_cast<SInt32>(v >> 32) == -1 && static_cast<SInt32>(v) < 0) {
                count = static_cast<SInt32>(v);
            } else {
                TimeRecord wait = statusTime;
                wait.value = Int64ToWide(-v);
                ConvertTimeScale(&wait, 1000);
                count = static_cast<SInt32>(clocks::TimeValueOf(wait));
            }
        }
    } else {
        bool ok = false;
        if (flags == kTriggerTimeFwd) {
            ok = rate > 0 && s >= 0;
        } else if (flags == kTriggerTimeBwd) {
            ok = rate < 0 && s <= 0;
        } else if (flags == kTriggerTimeEither) {
            ok = (rate > 0 && s >= 0) || (rate < 0 && s <= 0);
        }
        if (!ok) return;
        __int128 e = -d;
        if (rate != 0x10000) e = e * 65536 / rate;
        e = Rescale(e, current.scale, kMicrosecondScale);
        if (e < 0) e = -e;
        if (status & kTimeBaseRateChanging) {
            TimeRecord lead = statusTime;
            ConvertTimeScale(&lead, kMicrosecondScale);
            e -= clocks::TimeValueOf(lead);
            if (e < 0) e = 0;
        }
        count = TimerCount(e);
    }

    Hold hold(cb->mutex);
    if (cb->disposed || !(cb->state & kStateActive) || (cb->state & kStateFired)) return;
    if (!cb->timerInstalled) {
        cb->timer.tmCount = 0;
        cb->timer.tmWakeUp = 0;
        InsTime(&cb->timer);
        cb->timerInstalled = true;
    }
    // A plan made meanwhile by another thread is replaced: this one saw the later state.
    cb->state |= kStateArmed;
    PrimeTime(&cb->timer, count);
}

void ReadStartStop(MicroClockCallBack* cb, bool start, bool stop) {
    TimeRecord startTime{}, stopTime{};
    if (start) GetTimeBaseStartTime(cb->timeBase, 0, &startTime);
    if (stop) GetTimeBaseStopTime(cb->timeBase, 0, &stopTime);
    Hold hold(cb->mutex);
    if (start) cb->startTime = startTime;
    if (stop) cb->stopTime = stopTime;
}

}  // namespace

// ---- Selectors -------------------------------------------------------------------

VYStatus MicroClockOpen(MicroClockGlobals*, ComponentInstance self) {
    pthread_once(&gClockOnce, createMicrosecondClockMutexOnce);
    if (!gClockFreeListMutex) return kErrMemFull;
    if (!gCancelGuardRead.exchange(true))
        gCancelGuard.store(VYDebugKeysGetBoolean(nullptr, "MicrosecondsClockFix", true));
    MicroClockGlobals* g = nullptr;
    return NewComponentGlobals(self, &g);
}

VYStatus MicroClockClose(MicroClockGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    CancelTimeBaseCallBacks(g->timeBase);
    walkPendingFreeList();
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus MicroClockVersion(MicroClockGlobals*) {
    return static_cast<VYStatus>(kMicroClockVersion);
}

VYStatus MicroClockGetTime(MicroClockGlobals*, TimeRecord* out) {
    if (!out) return kErrParam;
    out->value = Int64ToWide(static_cast<SInt64>(Microseconds()));
    out->scale = kMicrosecondScale;
    out->base = nullptr;
    return kErrNone;
}

VYStatus MicroClockNewCallBack(MicroClockGlobals*, TimeBase tb, SInt16 callBackType,
                                      TimeBaseCallBack* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    walkPendingFreeList();
    const SInt16 kind = static_cast<SInt16>(callBackType & kCallBackKindMask);
    if (kind < kCallBackAtTime || kind > kCallBackAtExtremes) return kErrNone;
    auto* cb = new (std::nothrow) MicroClockCallBack{};
    if (!cb) return kErrMemFull;
    cb->mutex = VYMLCreateMutex();
    if (!cb->mutex) {
        delete cb;
        return kErrMemFull;
    }
    cb->timeBase = tb;
    cb->callBackType = kind;
    cb->timer.tmAddr = microTriggerRoutine;
    cb->timer.tmRefCon = reinterpret_cast<RefConType>(cb);
    const UInt16 run = static_cast<UInt16>(callBackType);
    if ((run & kCallBackAtInterrupt) && (run & kCallBackAtDeferredTask)) {
        cb->useDeferredTask = true;
        cb->deferredTask.qType = kDeferredTaskQueueType;
        cb->deferredTask.dtAddr = DeferredTriggerRoutine;
        cb->deferredTask.dtParam = reinterpret_cast<RefConType>(cb);
    }
    *out = &cb->header;
    return kErrNone;
}

VYStatus MicroClockDisposeCallBack(MicroClockGlobals*, TimeBaseCallBack header) {
    if (!header) return kErrParam;
    MicroClockCallBack* cb = FromHeader(header);
    {
        Hold hold(cb->mutex);
        cb->disposed = true;  // no plan arms it from here on
    }
    RetireTimers(cb);
    bool freeNow = false;
    {
        Hold list(gClockFreeListMutex);
        Hold hold(cb->mutex);
        if (cb->routinesRunning == 0) {
            freeNow = true;
        } else {
            // Disposed from inside its own routine: the routine frees it as it leaves.
            cb->nextPending = gPendingFreeList;
            gPendingFreeList = cb;
        }
    }
    if (freeNow) FreeCallBackRecord(cb);
    return kErrNone;
}

VYStatus MicroClockCallMeWhen(MicroClockGlobals*, TimeBaseCallBack header, SInt32 flags, SInt32 param2,
                                     SInt32 param3) {
    if (!header) return kErrParam;
    MicroClockCallBack* cb = FromHeader(header);
    bool busy;
    {
        Hold hold(cb->mutex);
        if (cb->disposed) return kErrParam;
        cb->triggerFlags = static_cast<UInt16>(flags);
        busy = CancelGuard() && (cb->state & kStateCancelled) && !(cb->state & kStateFired);
    }
    // A cancel still taking its timer down: give it about a millisecond.
    for (int i = 0; busy && i < 10; ++i) {
        usleep(100);
        Hold hold(cb->mutex);
        busy = (cb->state & kStateCancelled) && !(cb->state & kStateFired);
    }
    // An earlier request's timer must not fire this one.
    RetireTimers(cb);
    {
        Hold hold(cb->mutex);
        cb->cancelTimeScale = 0;
        cb->state = kStateActive;
        cb->header.notifications = 0;
    }
    AddCallBackToTimeBase(header);
    switch (cb->callBackType) {
        case kCallBackAtRate: {
            Hold hold(cb->mutex);
            cb->triggerRate = param2;
            cb->header.notifications = kCallBackWantsRateChanges;
            break;
        }
        case kCallBackAtTime: {
            TimeRecord t{Int64ToWide(param2), param3, cb->timeBase};
            ConvertTimeScale(&t, 0);
            {
                Hold hold(cb->mutex);
                cb->triggerTime = t;
                cb->header.notifications = kCallBackWantsRateChanges | kCallBackWantsTimeChanges;
            }
            rescheduleTimeCallBack(cb);
            break;
        }
        case kCallBackAtTimeJump: {
            Hold hold(cb->mutex);
            cb->header.notifications = kCallBackWantsTimeChanges;
            break;
        }
        case kCallBackAtExtremes: {
            {
                Hold hold(cb->mutex);
                cb->extremesFlags = static_cast<UInt16>(flags);
                cb->header.notifications =
                    kCallBackWantsRateChanges | kCallBackWantsTimeChanges | kCallBackWantsStartStopChanges;
            }
            ReadStartStop(cb, true, true);
            rescheduleTimeCallBack(cb);
            break;
        }
    }
    return kErrNone;
}

VYStatus MicroClockCancelCallBack(MicroClockGlobals*, TimeBaseCallBack header) {
    if (!header) return kErrParam;
    MicroClockCallBack* cb = FromHeader(header);
    bool wasArmed;
    {
        Hold hold(cb->mutex);
        wasArmed = (cb->state & (kStateArmed | kStateDeferred)) != 0;
        if (CancelGuard()) {
            cb->state |= kStateCancelled;
            cb->state &= ~kStateActive;
            if (!wasArmed) {
                cb->state |= kStateFired;
            } else {
                cb->cancelTime = static_cast<SInt64>(Microseconds());
                cb->cancelTimeScale = kMicrosecondScale;
            }
        } else {
            cb->state &= ~kStateActive;
        }
    }
    RetireTimers(cb);
    if (CancelGuard() && wasArmed) {
        // The timer is out of the host's queues and not running: it has reported.
        Hold hold(cb->mutex);
        cb->state |= kStateFired;
    }
    RemoveCallBackFromTimeBase(header);
    return kErrNone;
}

VYStatus MicroClockRateChanged(MicroClockGlobals*, TimeBaseCallBack header) {
    if (!header) return kErrParam;
    MicroClockCallBack* cb = FromHeader(header);
    switch (cb->callBackType) {
        case kCallBackAtTime:
        case kCallBackAtExtremes:
            rescheduleTimeCallBack(cb);
            break;
        case kCallBackAtRate: {
            Fixed triggerRate;
            SInt32 flags;
            {
                Hold hold(cb->mutex);
                if (!(cb->state & kStateActive)) break;
                triggerRate = cb->triggerRate;
                flags = cb->triggerFlags;
            }
            if (RateTriggerFires(flags, GetTimeBaseEffectiveRate(cb->timeBase), triggerRate)) FireNow(cb);
            break;
        }
        default:
            break;
    }
    return kErrNone;
}

VYStatus MicroClockTimeChanged(MicroClockGlobals*, TimeBaseCallBack header) {
    if (!header) return kErrParam;
    MicroClockCallBack* cb = FromHeader(header);
    switch (cb->callBackType) {
        case kCallBackAtTime:
        case kCallBackAtExtremes:
            rescheduleTimeCallBack(cb);
            break;
        case kCallBackAtTimeJump:
            FireNow(cb);
            break;
        default:
            break;
    }
    return kErrNone;
}

VYStatus MicroClockSetTimeBase(MicroClockGlobals* g, TimeBase tb) {
    g->timeBase = tb;
    return kErrNone;
}

VYStatus MicroClockStartStopChanged(MicroClockGlobals*, TimeBaseCallBack header, Boolean startChanged,
                                           Boolean stopChanged) {
    if (!header) return kErrParam;
    MicroClockCallBack* cb = FromHeader(header);
    ReadStartStop(cb, startChanged, stopChanged);
    if (cb->callBackType == kCallBackAtTime || cb->callBackType == kCallBackAtExtremes)
        rescheduleTimeCallBack(cb);
    return kErrNone;
}

size_t MicroClockPendingFreeCount() {
    return walkPendingFreeList();
}
