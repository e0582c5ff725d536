// Time bases and their callbacks.
//
// A time base turns the time of its master into a time of its own: time =
// (master time - master reference) * rate + reference, then pinned between the
// start and stop times when those are set. The master is one of
//  - a clock component instance (SetTimeBaseMasterClock): the time base opens its
//    own instance, tells it the time base (ClockSetTimeBase) and asks it for the
//    time (ClockGetTime);
//  - another time base (SetTimeBaseMasterTimeBase): the effective rate is this
//    rate times the master's effective rate, and the master's pinned time drives;
//  - nothing: the host's microsecond counter drives.
// Times are kept internally with 16 fractional bits below the time base's own scale
// (the scale of the last time set), so rate changes do not lose time.
//
// Callbacks. A callback belongs to one time base and has a kind (low 14 bits of its
// type) and a way of being run (the two high bits):
//  - synchronous (neither bit): runs on the host's callback thread, the thread that
//    also runs the tasks queued with QueueSyncTaskOnTimeBaseThread; ExecuteCallBack
//    from any other thread hands it to that thread;
//  - kCallBackAtInterrupt: runs wherever it is triggered (ExecuteCallBack runs it
//    in the caller's context; the host's own triggers run it on the callback thread);
//  - kCallBackAtInterrupt | kCallBackAtDeferredTask: the host's own triggers run it
//    as a host deferred task (on the timer thread), ExecuteCallBack runs it at once.
// When the time base's master clock implements callbacks, NewCallBack asks the
// clock (ClockNewCallBack) and the clock schedules it: CallMeWhen, CancelCallBack
// and DisposeCallBack go to the clock, and the time base tells the clock of rate,
// time and start/stop changes for each callback whose header asks for them.
// Otherwise the host schedules it on the callback thread. Either way a callback
// fires once per CallMeWhen. After CancelCallBack or DisposeCallBack returns, the
// callback's procedure does not run again; if it is running on another thread the
// call waits for it, unless it is called from inside that procedure.
//
// The time-base lock is held while ClockGetTime runs: a clock must not call time-base
// routines from its ClockGetTime. Every other clock selector is called without it.
#pragma once

#include <atomic>

#include "host/components/components.h"
#include "host/core/object_refs.h"  // TimeBaseCallBack
#include "host/core/timerecord.h"
#include "host/core/types.h"
#include "host/threads/threads.h"
#include "host/threads/time.h"

using CallBackProcPtr = void (*)(TimeBaseCallBack cb, RefConType refCon);

// Callback kinds (low 14 bits of the type) and how they run (high bits).
inline constexpr SInt16 kCallBackAtTime = 1;
inline constexpr SInt16 kCallBackAtRate = 2;
inline constexpr SInt16 kCallBackAtTimeJump = 3;
inline constexpr SInt16 kCallBackAtExtremes = 4;
inline constexpr UInt16 kCallBackKindMask = 0x3FFF;
inline constexpr UInt16 kCallBackAtInterrupt = 0x8000;
inline constexpr UInt16 kCallBackAtDeferredTask = 0x4000;  // only together with kCallBackAtInterrupt

// CallMeWhen flags. Time callbacks: direction of play in which the time counts.
inline constexpr SInt32 kTriggerTimeFwd = 1;
inline constexpr SInt32 kTriggerTimeBwd = 2;
inline constexpr SInt32 kTriggerTimeEither = 3;
// Rate callbacks: how the new effective rate compares with the trigger rate.
inline constexpr SInt32 kTriggerRateChange = 0;  // any change
inline constexpr SInt32 kTriggerRateLT = 4;
inline constexpr SInt32 kTriggerRateGT = 8;
inline constexpr SInt32 kTriggerRateEqual = 0x10;
inline constexpr SInt32 kTriggerRateLTE = 0x14;
inline constexpr SInt32 kTriggerRateGTE = 0x18;
inline constexpr SInt32 kTriggerRateNotEqual = 0x1C;
inline constexpr SInt32 kTriggerRateNever = 0x0C;
inline constexpr SInt32 kTriggerRateMask = 0x1C;
// Whether a rate callback fires for a new effective rate: how `rate` compares with
// `triggerRate`, by the kTriggerRate bits of its flags. Time bases and clock components
// both ask this.
bool RateTriggerFires(SInt32 flags, Fixed rate, Fixed triggerRate);
// Extremes callbacks.
inline constexpr SInt32 kTriggerAtStart = 1;
inline constexpr SInt32 kTriggerAtStop = 2;

// Bits of a callback header's first word, set by the clock that schedules it: the
// changes of its time base the clock wants to hear of.
inline constexpr UInt32 kCallBackWantsRateChanges = 1;
inline constexpr UInt32 kCallBackWantsTimeChanges = 2;
inline constexpr UInt32 kCallBackWantsStartStopChanges = 4;

// The header every callback starts with. A clock that creates callbacks allocates
// its own record with this header as its first member (value-initialised, `new
// ClockCallBack{}`), and frees it in ClockDisposeCallBack; the host fills in and owns
// every field below but the first, which the clock may write at any time.
struct CallBackRecord {
    std::atomic<UInt32> notifications{0};  // kCallBackWants* bits: written by the clock
    TimeBase timeBase = nullptr;           // null once the time base was disposed
    SInt16 callBackType = 0;               // kind and run bits as given to NewCallBack
    CallBackProcPtr proc = nullptr;
    RefConType refCon = 0;
    ComponentInstance clock = nullptr;  // the clock that made and schedules it; null: the host does
    CallBackRecord* next = nullptr;     // in the time base's list (AddCallBackToTimeBase)
    bool listed = false;
    // Host scheduling, for callbacks the host schedules itself.
    bool armed = false;
    SInt32 triggerFlags = 0;
    SInt32 param2 = 0;            // trigger time value or rate
    SInt32 param3 = 0;            // trigger time scale
    __int128 triggerSub = 0;      // trigger time in the time base's fine units
    bool pendingExecute = false;  // waiting on the callback thread's queue
    UInt32 generation = 0;        // bumped by every CallMeWhen and cancel
    int busy = 0;                 // procedures of this record now running
    TSThread busyThread = 0;      // the thread running it when busy is 1
    DeferredTask deferred{};      // for host-scheduled deferred-task callbacks
    UInt32 deferredToken = 0;     // generation when `deferred` was installed
};

// Status bits of GetTimeBaseStatus.
inline constexpr SInt32 kTimeBaseBeforeStartTime = 1;
inline constexpr SInt32 kTimeBaseAfterStopTime = 2;
// A planned rate change is pending; the record then holds its delay. This host plans
// none, so the bit is never set; clocks read it.
inline constexpr SInt32 kTimeBaseRateChanging = 4;

// Start and stop times that were never set read back as these values (no limit).
inline constexpr SInt64 kTimeBaseNoStartTime = INT64_MIN;
inline constexpr SInt64 kTimeBaseNoStopTime = INT64_MAX;

// ---- Time bases ------------------------------------------------------------------

TimeBase NewTimeBase();  // null when out of memory (kErrMemFull from GetTimeBaseError)
// Cancels the callbacks still on it (their records stay the caller's, for
// DisposeCallBack), closes its clock and lets its slaves run on from where they are.
// The wall-clock time base is never disposed.
void DisposeTimeBase(TimeBase tb);
// The process-wide time base that follows the microsecond counter at rate 1 (scale
// 1000000), from 1000 s at its first use: created once, never disposed, never changed.
TimeBase VYGetWallClockTimeBase();

// The current time in `scale` (0: the time base's own scale), pinned between start
// and stop. Returns the low 32 bits of the value; the record (when given) gets all of
// it. An invalid time base gives 0 and a record of value 0.
TimeValue GetTimeBaseTime(TimeBase tb, VYTimeScale scale, TimeRecord* tr);
// The record's time is converted from its own time base (when it names another one)
// and becomes the time; its scale becomes the time base's own scale.
void SetTimeBaseTime(TimeBase tb, const TimeRecord* tr);
void SetTimeBaseValue(TimeBase tb, TimeValue t, VYTimeScale scale);
Fixed GetTimeBaseRate(TimeBase tb);
void SetTimeBaseRate(TimeBase tb, Fixed r);
// The rate r from a moment to come: the master's time (its clock's, in any scale) at which the time starts
// to move, as a clock's ClockGetTimesForRateChange prefers. Until then the time shown stands where it is,
// while GetTimeBaseStatus's unpinned time is the one the rate, running from now, would show (behind it by
// what is left of the wait). Another rate, time or master before then ends the wait; a master time
// already passed starts the rate now.
void VYSetTimeBaseRateAt(TimeBase tb, Fixed r, const TimeRecord* masterTime);
Fixed GetTimeBaseEffectiveRate(TimeBase tb);
TimeValue GetTimeBaseStartTime(TimeBase tb, VYTimeScale scale, TimeRecord* tr);
void SetTimeBaseStartTime(TimeBase tb, const TimeRecord* tr);  // null: no start time
TimeValue GetTimeBaseStopTime(TimeBase tb, VYTimeScale scale, TimeRecord* tr);
void SetTimeBaseStopTime(TimeBase tb, const TimeRecord* tr);  // null: no stop time
// Flags. kLoopTimeBase: with a start and a stop time (the stop after the start) the time runs round
// from the start to the stop time and on from the start again, instead of stopping; with
// kPalindromeLoopTimeBase as well it runs back from the stop time to the start and forward again, and
// the effective rate is negative while it runs back. Time-jump callbacks (loop) and rate callbacks
// (palindrome) the host schedules fire at the first end reached after they were armed; a clock that
// schedules callbacks is not told of the ends. Changing the flags keeps the time shown. A slave follows
// its master's shown time. Other bits are kept for their callers.
inline constexpr SInt32 kLoopTimeBase = 1;
inline constexpr SInt32 kPalindromeLoopTimeBase = 2;
SInt32 GetTimeBaseFlags(TimeBase tb);
// Which run through its loop a looping time base is in: 0 from the start time to the stop time, 1
// the one after (a palindrome's way back), -1 the one before; 0 when it does not loop.
SInt64 VYGetTimeBaseLoopPass(TimeBase tb);
void SetTimeBaseFlags(TimeBase tb, SInt32 flags);
// A flag of this host's for the owner of a time base whose time moves only when the owner steps it and
// stands at each frame that falls due until that frame is shown (a play on the hand-stepped clock). Its
// time then says where the owner has stepped to, not how far a decoder is behind, so a decoder drops no
// frame to catch it up. It holds for the time base and every one that follows it.
inline constexpr SInt32 kVYTimeBaseAwaitsFrames = 0x40000000;
// Whether tb or a master on its chain has kVYTimeBaseAwaitsFrames.
bool VYTimeBaseAwaitsFrames(TimeBase tb);
// kTimeBase* bits; the record (when given) gets the unpinned time in the own scale.
SInt32 GetTimeBaseStatus(TimeBase tb, TimeRecord* unpinnedTime);
// The planned rate change of a time base: its status bits (as GetTimeBaseStatus; kTimeBaseRateChanging
// when a change is pending), the rate it changes to and, in scale (0: the time base's own), when it takes
// effect in the time base's time, the wall clock's time and the movie's time. This host plans no rate
// changes: the rate is the current one and the three records the time base's current time (the wall record
// in the wall clock's time). Each out parameter may be null. kErrParam (-50) for an invalid time base.
VYStatus GetTimeBaseRateChangeStatus(TimeBase tb, VYTimeScale scale, Fixed* rateChangedTo, SInt32* flags,
                                  TimeRecord* rateChangeTimeBaseTime, TimeRecord* rateChangeWallTime,
                                  TimeRecord* rateChangeMovieTime);
// The scale ConvertTimeScale uses for a scale of 0 (0 for an invalid time base).
VYTimeScale GetTimeBaseScale(TimeBase tb);

// Masters. slaveZero, when given, is the master's time (in any scale, its base the
// master or none) at which this time base's time is 0; without it the time goes on
// from where it is. A master time base whose chain leads back here is refused
// (kErrParam from GetTimeBaseError).
void SetTimeBaseMasterTimeBase(TimeBase slave, TimeBase master, const TimeRecord* slaveZero);
TimeBase GetTimeBaseMasterTimeBase(TimeBase tb);
// Opens an instance of the clock for this time base; a null clock goes back to the
// microsecond counter. When the clock is replaced or the time base disposed, the
// instance is closed, or, while callbacks it made are not yet disposed, told that it
// has no time base (ClockSetTimeBase with none) and closed with the last of them.
void SetTimeBaseMasterClock(TimeBase tb, Component clockMeister, const TimeRecord* slaveZero);
void SetTimeBaseMasterClock(TimeBase tb, ComponentInstance sameClockAs, const TimeRecord* slaveZero);
ComponentInstance GetTimeBaseMasterClock(TimeBase tb);  // the root's clock, or null
// With a time base: offsetTB follows tb at rate 1, offset by minus `offset`
// (offsetTB time = tb time - offset). Without one: offsetTB keeps its master and its
// offset becomes +`offset` (offsetTB time = master time + offset). Both put a
// latency time base the latency ahead of the time base it follows when the first
// form is given minus the latency and the second the latency itself.
void SetTimeBaseOffsetTimeBase(TimeBase tb, TimeBase offsetTB, const TimeRecord* offset);
// The status of the last time-base call on this thread that can fail (NewTimeBase and
// the setters); those calls set the thread's movie error (GetMoviesError) too.
VYStatus GetTimeBaseError();

// The record's time (in its own time base) becomes the same moment in newBase; the
// scale stays the record's. Time bases on unrelated roots meet at the present moment.
// A stopped time base on the way maps every time to the present moment.
void ConvertTime(TimeRecord* tr, TimeBase newBase);
// The record's time becomes the time of its time base's root clock (the master
// clock's, or the microsecond counter's at scale 1000000); the base is cleared.
void ConvertTimeToClockTime(TimeRecord* tr);

// ---- Callbacks -------------------------------------------------------------------

// Null for an invalid time base, a kind outside 1-4, or out of memory.
TimeBaseCallBack NewCallBack(TimeBase tb, SInt16 callBackType);
void DisposeCallBack(TimeBaseCallBack cb);  // null passes
// Arms the callback: time callbacks at the time param2 in scale param3 (flags: the
// direction), rate callbacks at a rate change compared with param2 (flags: the
// comparison), extremes callbacks at the start (flags 1, playing backwards) or stop
// (flags 2, forwards), time-jump callbacks at the next time change. A time already
// passed in the direction of play fires at once.
VYStatus CallMeWhen(TimeBaseCallBack cb, CallBackProcPtr proc, RefConType refCon, SInt32 flags, SInt32 param2,
                 SInt32 param3);
VYStatus CancelCallBack(TimeBaseCallBack cb);
// A clock whose time moves by its owner's hand (not with the microsecond counter) tells the host
// it moved: the callbacks the host schedules are looked at again at once, and those now due fire.
void VYTimeBaseClockMoved();
// Whether the host's callback thread has the callback to run now: armed, watched by that thread and
// its moment reached in the time base's own terms. False for a callback a clock schedules itself.
bool VYTimeBaseCallBackDue(TimeBaseCallBack cb);
// Runs the procedure now, as described above.
VYStatus ExecuteCallBack(TimeBaseCallBack cb);
// For clocks: the list of a time base's armed callbacks.
VYStatus AddCallBackToTimeBase(TimeBaseCallBack cb);
VYStatus RemoveCallBackFromTimeBase(TimeBaseCallBack cb);
TimeBaseCallBack GetFirstCallBack(TimeBase tb);
TimeBaseCallBack GetNextCallBack(TimeBaseCallBack cb);
// Cancels every callback the time base lists (what a clock does as it closes). The list is
// taken first: a callback cancelled meanwhile by another thread is cancelled again, which
// does nothing.
void CancelTimeBaseCallBacks(TimeBase tb);
TimeBase GetCallBackTimeBase(TimeBaseCallBack cb);
SInt16 GetCallBackType(TimeBaseCallBack cb);

// ---- Tasks on the callback thread ------------------------------------------------

struct TimeBaseSyncTask;
using TimeBaseSyncTaskProcPtr = void (*)(TimeBaseSyncTask* task);
struct TimeBaseSyncTask {
    QElemPtr qLink;  // not used by this host
    SInt16 qType;
    SInt16 flags;
    TimeBaseSyncTaskProcPtr proc;
    RefConType refCon;  // the caller's own value
};

// Runs the task once, soon, on the callback thread (in order with the synchronous
// callbacks). A task already waiting is not queued twice. kErrParam without a proc.
// The time base is accepted for callers that name one; every time base shares the
// one thread.
VYStatus QueueSyncTaskOnTimeBaseThread(TimeBaseSyncTask* task, TimeBase tb);
// Takes a waiting task out before it runs; kErrQueueElementNotFound when it is not
// waiting. A task running on the callback thread is waited for (unless called from it).
VYStatus DequeueSyncTaskFromTimeBaseThread(TimeBaseSyncTask* task, TimeBase tb);
