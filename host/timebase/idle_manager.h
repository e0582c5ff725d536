// Idle managers: how a client (a movie, a media handler, a data handler) says when
// it next needs time, so that an idle loop tasks it only then.
//
// Times are milliseconds of the wall-clock time base (VYGetWallClockTimeBase at
// scale 1000), "now" or "never". Managers form trees: a manager needs an idle when
// its own request or any descendant's is due, so a parent (a movie's manager) is
// tasked when a child (one of its data handlers) asks, and the parent's task passes
// the time on to the child. A request stays until the client sets another one.
//
// The host idle loop keeps a list of (manager, procedure) entries; VYIdleLoopTask
// calls every entry whose manager needs an idle.
#pragma once

#include "host/core/object_refs.h"  // IdleManager
#include "host/core/timerecord.h"
#include "host/core/types.h"

// The next idle time of a manager that needs none.
inline constexpr SInt64 kIdleManagerNever = INT64_MAX;
// A request at or beyond this many milliseconds counts as never (the 32-bit
// "far away" value callers pass).
inline constexpr SInt64 kIdleManagerNeverMilliseconds = 0x7FFFFFFF;

// A new manager without a request (never), with the given parent (or none).
VYStatus VYIdleManagerOpen(IdleManager parent, IdleManager* manager);
// Its children lose their parent; its idle-loop entries are removed.
VYStatus VYIdleManagerDispose(IdleManager manager);  // null passes
// A parent that is the manager itself or one of its descendants is refused (kErrParam).
VYStatus VYIdleManagerSetParent(IdleManager manager, IdleManager parent);
IdleManager VYIdleManagerGetParent(IdleManager manager);

// The record is converted to the wall-clock time base (when it names another one)
// and to milliseconds; a record without a time base is taken as wall-clock time.
VYStatus VYIdleManagerSetNextIdleTime(IdleManager manager, const TimeRecord* next);
VYStatus VYIdleManagerSetNextIdleTimeNow(IdleManager manager);
VYStatus VYIdleManagerSetNextIdleTimeNever(IdleManager manager);
// duration in scale (units per second) from now.
VYStatus VYIdleManagerSetNextIdleTimeDelta(IdleManager manager, TimeValue duration, VYTimeScale scale);
// The earliest request of the manager and its descendants, as wall-clock
// milliseconds (scale 1000, base the wall clock); kIdleManagerNever when none. A
// request for "now" reads as the present millisecond.
VYStatus VYIdleManagerGetNextIdleTime(IdleManager manager, TimeRecord* next);
// True when that earliest request is due. kErrParam for an invalid manager.
VYStatus VYIdleManagerNeedsAnIdle(IdleManager manager, Boolean* needsOne);

// The wall-clock time in milliseconds.
SInt64 VYIdleManagerNow();

// ---- Host idle loop ------------------------------------------------------------

using VYIdleProcPtr = void (*)(IdleManager manager, RefConType refCon);

VYStatus VYIdleLoopAdd(IdleManager manager, VYIdleProcPtr proc, RefConType refCon);
// After it returns the procedure is not called again for that entry; a call running
// on another thread is waited for, unless this is called from inside it.
// kErrQueueElementNotFound when there is no such entry.
VYStatus VYIdleLoopRemove(IdleManager manager, VYIdleProcPtr proc, RefConType refCon);
// Calls every entry whose manager needs an idle, on this thread; returns the
// milliseconds until the next request of any entry (0: some entry is due again,
// kIdleManagerNeverMilliseconds: none).
SInt32 VYIdleLoopTask();
// The milliseconds until the next request of any entry, as VYIdleLoopTask answers them, without
// tasking anything.
SInt32 VYIdleLoopTimeUntilNextTask();
// A count that moves on with every new request anywhere (a watcher compares it with the last seen).
UInt64 VYIdleLoopRequestCount();
// Waits until an entry's manager needs an idle or at most `milliseconds`; true when
// one does. A new request anywhere ends the wait early.
bool VYIdleLoopWait(UInt32 milliseconds);
