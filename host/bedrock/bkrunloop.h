// Run loops and their timers: each thread has one run loop, which fires the timers attached to it
// while the thread runs it (BKRunLoopRunInMode). Times are absolute seconds of the run loop clock
// (BKAbsoluteTimeGetCurrent): the steady clock of the machine, or a clock stepped by hand that a test
// or the tool installs for the process, so that timers fire as that time is moved on and not as the
// machine's time passes.
//
// A timer belongs to the thread whose run loop it is added to; it fires there, from inside
// BKRunLoopRunInMode, and only there. A timer is reference counted (created with one reference).
#pragma once

#include "host/core/types.h"

using BKAbsoluteTime = double;  // seconds
using BKTimeInterval = double;  // seconds

struct BKRunLoopRecord;
using BKRunLoopRef = BKRunLoopRecord*;
struct BKRunLoopTimerRecord;
using BKRunLoopTimerRef = BKRunLoopTimerRecord*;
using BKRunLoopTimerCallBack = void (*)(BKRunLoopTimerRef timer, void* info);

// The modes a timer is attached in. This run loop has one set of timers: every mode names it.
using BKRunLoopMode = const char*;
inline constexpr BKRunLoopMode kBKRunLoopCommonModes = "kBKRunLoopCommonModes";
inline constexpr BKRunLoopMode kBKRunLoopDefaultMode = "kBKRunLoopDefaultMode";

// BKRunLoopRunInMode's answers.
inline constexpr SInt32 kBKRunLoopRunFinished = 1;      // no timer was attached
inline constexpr SInt32 kBKRunLoopRunTimedOut = 3;
inline constexpr SInt32 kBKRunLoopRunHandledSource = 4;

// ---- The clock ----------------------------------------------------------------------------------

// Now on the run loop clock.
BKAbsoluteTime BKAbsoluteTimeGetCurrent();
// Replaces the process's run loop clock by one that moves only when stepped (true), starting at
// `start`, or puts the steady clock back (false).
void VYRunLoopUseSteppedClock(bool stepped, BKAbsoluteTime start = 0);
bool VYRunLoopClockIsStepped();
// Moves the stepped clock on (negative or non-finite steps are ignored; nothing with the steady
// clock). Timers do not fire until a run loop runs.
void VYRunLoopStepClock(BKTimeInterval seconds);

// ---- Run loops ----------------------------------------------------------------------------------

BKRunLoopRef BKRunLoopGetCurrent();
// Fires the timers of the calling thread's run loop as they fall due, until `seconds` of the run
// loop clock have passed (0: the timers due now, once each). With the stepped clock the clock is
// moved to each firing in turn and then to the end; with the steady clock the thread sleeps between
// firings (and the time passes even with no timer attached). With `returnAfterSourceHandled`, answers
// after the first firing.
SInt32 BKRunLoopRunInMode(BKRunLoopMode mode, BKTimeInterval seconds, Boolean returnAfterSourceHandled);
// Called on every turn of the calling thread's run loop before it looks for due timers (the host's
// services that must see each turn); `proc` null or already added: nothing.
using VYRunLoopObserverProc = void (*)(void* info);
void VYRunLoopAddObserver(VYRunLoopObserverProc proc, void* info);
void VYRunLoopRemoveObserver(VYRunLoopObserverProc proc, void* info);

// ---- Timers -------------------------------------------------------------------------------------

// A timer first due at `fireDate`, then every `interval` seconds after (0 or less: once). Null for no
// callout or a date that is not a number.
BKRunLoopTimerRef BKRunLoopTimerCreate(BKAbsoluteTime fireDate, BKTimeInterval interval,
                                       BKRunLoopTimerCallBack callout, void* info);
void BKRunLoopTimerRetain(BKRunLoopTimerRef timer);
// The last release frees it (invalidated first). Null passes.
void BKRunLoopTimerRelease(BKRunLoopTimerRef timer);
// Attaches it (a run loop holds a reference to its timers); an invalid timer, one attached already or
// a run loop that is not the calling thread's is refused (nothing happens).
void BKRunLoopAddTimer(BKRunLoopRef loop, BKRunLoopTimerRef timer, BKRunLoopMode mode);
bool BKRunLoopContainsTimer(BKRunLoopRef loop, BKRunLoopTimerRef timer, BKRunLoopMode mode);
// Its next firing. Set from inside its own callout, it replaces the firing the interval would give.
void BKRunLoopTimerSetNextFireDate(BKRunLoopTimerRef timer, BKAbsoluteTime fireDate);
BKAbsoluteTime BKRunLoopTimerGetNextFireDate(BKRunLoopTimerRef timer);
BKTimeInterval BKRunLoopTimerGetInterval(BKRunLoopTimerRef timer);
// Detaches it for good: it never fires again.
void BKRunLoopTimerInvalidate(BKRunLoopTimerRef timer);
Boolean BKRunLoopTimerIsValid(BKRunLoopTimerRef timer);
