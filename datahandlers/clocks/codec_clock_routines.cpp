// The codec clock: a clock whose time and direction its owner (a codec) sets. It
// never advances by itself; its callbacks are checked only when the owner or the
// time base reports a change.
#include <vector>

#include "datahandlers/clocks/clock_internal.h"
#include "datahandlers/clocks/clock_routines.h"
#include "datahandlers/clocks/clocks.h"
#include "host/components/component_kit.h"
#include "host/memory/memory.h"
#include "host/threads/threads.h"
#include "host/timebase/timebase.h"

namespace {

constexpr UInt16 kStateActive = 4;
// Covers every bit this file sets: an active state of 4 masked with ~7 becomes 0.
constexpr UInt16 kStateCleared = 1 | 2 | 4;

// One callback and its current request. CodecClockNewCallBack allocates it and fixes its kind and
// time base; CodecClockCallMeWhen fills the trigger fields that the kind uses.
struct CodecClockCallBack {
    CallBackRecord header;  // the host's; first
    VYMLMutex mutex;        // guards state
    UInt16 triggerFlags;
    UInt16 state;
    TimeBase timeBase;
    TimeRecord triggerTime;
    Fixed triggerRate;
    UInt16 extremesFlags;
    SInt16 callBackType;
    // Copies of the time base's limits, read when an extremes callback is requested and again on
    // each start or stop report.
    TimeRecord startTime;
    TimeRecord stopTime;
};
// FromHeader casts the host's pointer straight to the record, which works only while both share
// one address.
static_assert(offsetof(CodecClockCallBack, header) == 0, "the host's header must come first");

CodecClockCallBack* FromHeader(TimeBaseCallBack cb) {
    return reinterpret_cast<CodecClockCallBack*>(cb);
}

// Executes the callback once for this request.
void Fire(CodecClockCallBack* cb) {
    VYMLGrabMutex(cb->mutex);
    const bool active = (cb->state & kStateActive) != 0;
    // Testing and clearing under one lock means that two reports arriving together execute the
    // procedure once.
    cb->state &= ~kStateActive;
    VYMLReturnMutex(cb->mutex);
    // Runs with the mutex released, because the procedure may request or cancel this same
    // callback, and both take the mutex.
    if (active) ExecuteCallBack(&cb->header);
}

bool IsActive(CodecClockCallBack* cb) {
    VYMLGrabMutex(cb->mutex);
    const bool active = (cb->state & kStateActive) != 0;
    VYMLReturnMutex(cb->mutex);
    return active;
}

// Sets no timer: it compares the trigger with the time base's present time and either fires at
// once or leaves the request waiting for the next report.
void rescheduleTimeCallBack(CodecClockGlobals* g, CodecClockCallBack* cb) {
    if (!IsActive(cb)) return;
    // This is the owner's direction, 0x10000 or -0x10000, not the time base's effective rate.
    const Fixed rate = g->rate;
    TimeRecord trigger;
    bool forward, backward, exactOnly;
    if (cb->callBackType == kCallBackAtExtremes) {
        if ((cb->extremesFlags & kTriggerAtStart) && rate < 0) {
            trigger = cb->startTime;
            if (clocks::TimeValueOf(trigger) == kTimeBaseNoStartTime) return;
        } else if ((cb->extremesFlags & kTriggerAtStop) && rate > 0) {
            trigger = cb->stopTime;
            if (clocks::TimeValueOf(trigger) == kTimeBaseNoStopTime) return;
        } else {
            return;
        }
        forward = backward = true;  // the pick above already follows the direction
        // An extreme fires only when the time lands on it. With a stop time of 600, a jump from
        // 590 to 610 gives d = -10 and nothing fires.
        exactOnly = true;
    } else {
        trigger = cb->triggerTime;
        forward = (cb->triggerFlags & kTriggerTimeFwd) != 0;
        backward = (cb->triggerFlags & kTriggerTimeBwd) != 0;
        exactOnly = false;
    }
    // A trigger without a positive scale cannot be compared with a time, so the request stays as
    // it is.
    if (trigger.scale <= 0) return;
    TimeRecord now{};
    // Read in the trigger's own scale, so that the subtraction below works on like units.
    GetTimeBaseTime(cb->timeBase, trigger.scale, &now);
    const SInt64 d = clocks::TimeValueOf(trigger) - clocks::TimeValueOf(now);
    // An exact hit needs one of the direction flags but does not look at the sign of the rate.
    bool fire = d == 0 && (forward || backward);
    // A time trigger that was jumped over still fires. Trigger 100 with the time at 120 gives d =
    // -20, which fires for a forward trigger while the rate is positive; at 80, d is 20 and it
    // keeps waiting.
    if (!exactOnly) fire = fire || (forward && rate > 0 && d < 0) || (backward && rate < 0 && d > 0);
    if (fire) Fire(cb);
}

// The callbacks of the time base whose header asks for one of `bits`.
std::vector<TimeBaseCallBack> CallBacksWanting(TimeBase tb, UInt32 bits) {
    // Collected before anyone is notified: a notification can run a procedure that changes the
    // time base's list, and by then the walk is over.
    std::vector<TimeBaseCallBack> found;
    if (!tb) return found;
    for (TimeBaseCallBack cb = GetFirstCallBack(tb); cb; cb = GetNextCallBack(cb))
        if (cb->notifications & bits) found.push_back(cb);
    return found;
}

void ReadStartStop(CodecClockCallBack* cb, bool start, bool stop) {
    if (start) GetTimeBaseStartTime(cb->timeBase, 0, &cb->startTime);
    if (stop) GetTimeBaseStopTime(cb->timeBase, 0, &cb->stopTime);
}

}  // namespace

// ---- Selectors -------------------------------------------------------------------

VYStatus CodecClockOpen(CodecClockGlobals*, ComponentInstance self) {
    CodecClockGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // The owner's setters need the instance to send change reports back through the component's
    // own selectors.
    g->self = self;
    // Holds until the owner sets a time; CodecClockGetTime may be asked before that.
    g->time.scale = 15;
    g->rate = 0x10000;
    return kErrNone;
}

VYStatus CodecClockClose(CodecClockGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    // Must precede the disposal, since the time base is read from the globals.
    CancelTimeBaseCallBacks(g->timeBase);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus CodecClockVersion(CodecClockGlobals*) {
    return static_cast<VYStatus>(kCodecClockVersion);
}

// Gives the stored time as it is, so repeated calls return the same value until the owner sets
// another.
VYStatus CodecClockGetTime(CodecClockGlobals* g, TimeRecord* out) {
    if (!out) return kErrParam;
    *out = g->time;
    return kErrNone;
}

VYStatus CodecClockNewCallBack(CodecClockGlobals*, TimeBase tb, SInt16 callBackType,
                                      TimeBaseCallBack* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    const SInt16 kind = static_cast<SInt16>(callBackType & kCallBackKindMask);
    // An unsupported kind is not an error: the caller gets kErrNone with a null callback and has
    // to check the pointer.
    if (kind < kCallBackAtTime || kind > kCallBackAtExtremes) return kErrNone;
    auto* cb = new (std::nothrow) CodecClockCallBack{};
    if (!cb) return kErrMemFull;
    cb->mutex = VYMLCreateMutex();
    if (!cb->mutex) {
        delete cb;
        return kErrMemFull;
    }
    cb->timeBase = tb;
    cb->callBackType = kind;
    *out = &cb->header;
    return kErrNone;
}

VYStatus CodecClockDisposeCallBack(CodecClockGlobals*, TimeBaseCallBack header) {
    if (!header) return kErrParam;
    CodecClockCallBack* cb = FromHeader(header);
    VYMLDestroyMutex(cb->mutex);
    delete cb;
    return kErrNone;
}

// Replaces any earlier request and registers for the reports its kind needs. The trigger is not
// checked here, so a time already reached waits for the next report.
VYStatus CodecClockCallMeWhen(CodecClockGlobals*, TimeBaseCallBack header, SInt32 flags, SInt32 param2,
                                     SInt32 param3) {
    if (!header) return kErrParam;
    CodecClockCallBack* cb = FromHeader(header);
    VYMLGrabMutex(cb->mutex);
    cb->triggerFlags = static_cast<UInt16>(flags);
    cb->state = kStateActive;
    VYMLReturnMutex(cb->mutex);
    // The setters pick callbacks by these bits, so those of an earlier request are dropped before
    // the switch chooses again.
    cb->header.notifications = 0;
    AddCallBackToTimeBase(header);
    switch (cb->callBackType) {
        case kCallBackAtRate:
            cb->triggerRate = param2;
            cb->header.notifications = kCallBackWantsRateChanges;
            break;
        case kCallBackAtTime: {
            // For this kind param2 is the time value and param3 its scale: 1200 and 600 mean two
            // seconds. For a rate callback param2 is the rate itself.
            TimeRecord t{Int64ToWide(param2), param3, cb->timeBase};
            ConvertTimeScale(&t, 0);
            cb->triggerTime = t;
            cb->header.notifications = kCallBackWantsRateChanges | kCallBackWantsTimeChanges;
            break;
        }
        case kCallBackAtTimeJump:
            cb->header.notifications = kCallBackWantsTimeChanges;
            break;
        case kCallBackAtExtremes:
            cb->extremesFlags = static_cast<UInt16>(flags);
            cb->header.notifications =
                kCallBackWantsRateChanges | kCallBackWantsTimeChanges | kCallBackWantsStartStopChanges;
            // Needed at once, because CodecClockStartStopChanged refreshes only a limit that has
            // changed.
            ReadStartStop(cb, true, true);
            break;
    }
    return kErrNone;
}

VYStatus CodecClockCancelCallBack(CodecClockGlobals*, TimeBaseCallBack header) {
    if (!header) return kErrParam;
    CodecClockCallBack* cb = FromHeader(header);
    VYMLGrabMutex(cb->mutex);
    // Done before the removal from the time base, so a report that arrives in between finds the
    // callback inactive and does not execute it.
    cb->state &= ~kStateCleared;
    VYMLReturnMutex(cb->mutex);
    RemoveCallBackFromTimeBase(header);
    return kErrNone;
}

VYStatus CodecClockRateChanged(CodecClockGlobals* g, TimeBaseCallBack header) {
    if (!header) return kErrParam;
    CodecClockCallBack* cb = FromHeader(header);
    switch (cb->callBackType) {
        case kCallBackAtTime:
        case kCallBackAtExtremes:
            rescheduleTimeCallBack(g, cb);
            break;
        case kCallBackAtRate:
            // Here the time base's effective rate counts, unlike in the time checks, which use the
            // owner's direction.
            if (IsActive(cb) &&
                RateTriggerFires(cb->triggerFlags, GetTimeBaseEffectiveRate(cb->timeBase), cb->triggerRate))
                Fire(cb);
            break;
        default:
            break;
    }
    return kErrNone;
}

VYStatus CodecClockTimeChanged(CodecClockGlobals* g, TimeBaseCallBack header) {
    if (!header) return kErrParam;
    CodecClockCallBack* cb = FromHeader(header);
    if (cb->callBackType == kCallBackAtTimeJump) {
        // The report itself is the trigger, so no times are compared.
        Fire(cb);
    } else {
        rescheduleTimeCallBack(g, cb);
    }
    return kErrNone;
}

// The owner's setters find the callbacks to notify through this time base; while it is null they
// notify none.
VYStatus CodecClockSetTimeBase(CodecClockGlobals* g, TimeBase tb) {
    g->timeBase = tb;
    return kErrNone;
}

VYStatus CodecClockStartStopChanged(CodecClockGlobals* g, TimeBaseCallBack header,
                                           Boolean startChanged, Boolean stopChanged) {
    if (!header) return kErrParam;
    CodecClockCallBack* cb = FromHeader(header);
    // The copies must be fresh before the check below, which compares against them.
    ReadStartStop(cb, startChanged, stopChanged);
    if (cb->callBackType == kCallBackAtTime || cb->callBackType == kCallBackAtExtremes)
        rescheduleTimeCallBack(g, cb);
    return kErrNone;
}

VYStatus VYCodecClockSetTimeRoutine(CodecClockGlobals* g, const TimeRecord* time) {
    if (!time || time->scale < 1) return kErrParam;
    g->time.value = time->value;
    g->time.scale = time->scale;
    g->time.base = nullptr;
    // The new time is already stored, so a callback that asks this clock for the time gets the new
    // value.
    for (TimeBaseCallBack cb : CallBacksWanting(g->timeBase, kCallBackWantsTimeChanges))
        ClockTimeChanged(g->self, cb);
    return kErrNone;
}

VYStatus VYCodecClockSetRateRoutine(CodecClockGlobals* g, Fixed rate) {
    // Only the sign is kept: 0x8000 becomes 0x10000, -0x20000 becomes -0x10000, and 0 counts as
    // forward.
    const Fixed direction = rate < 0 ? -0x10000 : 0x10000;
    // Callbacks hear only of a reversal; going from 0x10000 to 0x20000 reports nothing.
    if (direction == g->rate) return kErrNone;
    g->rate = direction;
    for (TimeBaseCallBack cb : CallBacksWanting(g->timeBase, kCallBackWantsRateChanges))
        ClockRateChanged(g->self, cb);
    return kErrNone;
}

// Gives the direction, not the rate that was passed in: after setting 0x8000 it returns 0x10000.
VYStatus VYCodecClockGetRateRoutine(CodecClockGlobals* g, Fixed* rate) {
    if (!rate) return kErrParam;
    *rate = g->rate;
    return kErrNone;
}
