// Run-loop timers: a callback called again and again at an interval, while the timer is attached to
// the calling thread's run loop. Without a real event loop here, the run loop turns where the host
// waits for events: the application-modal loop (host/dialogs/modal.h) fires the due timers after each
// event it delivers, its clock the tick count (host/threads/time.h), which a dialog script moves on
// ("ticks N"). Timers belong to the thread that made them.
#pragma once

#include "host/core/types.h"

struct VYRunLoopTimer;
using VYRunLoopTimerRef = VYRunLoopTimer*;
using VYRunLoopTimerCallBack = void (*)(VYRunLoopTimerRef timer, void* info);

// A timer first due `firstFire` seconds from now (0: at once), then every `interval` seconds (0: once).
// Null for no callback or a negative time.
VYRunLoopTimerRef VYRunLoopTimerCreate(double firstFire, double interval, VYRunLoopTimerCallBack callback,
                                       void* info);
// Attaches it to the calling thread's run loop in the common modes (again: no change); an invalid
// timer is not attached.
void VYRunLoopAddCommonModesTimer(VYRunLoopTimerRef timer);
// Detaches it (it keeps its schedule).
void VYRunLoopRemoveTimer(VYRunLoopTimerRef timer);
bool VYRunLoopContainsTimer(VYRunLoopTimerRef timer);
// Detaches it for good: it never fires again.
void VYRunLoopTimerInvalidate(VYRunLoopTimerRef timer);
bool VYRunLoopTimerIsValid(VYRunLoopTimerRef timer);
// Frees it (invalidated first); null passes.
void VYRunLoopTimerRelease(VYRunLoopTimerRef timer);
// Calls the callback of every attached timer that is due, once each, and schedules its next firing
// (an interval's whole multiple after the last, so that a late turn does not fire a burst). Answers
// how many fired.
UInt32 VYRunLoopFireDueTimers();
