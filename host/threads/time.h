// Clocks, timer tasks and deferred tasks.
//
// Clocks: Microseconds is monotonic (it never goes back and does not follow changes
// of the wall clock); TickCount counts 1/60 s on the same clock; GetDateTime gives
// wall-clock seconds since 1904-01-01 in the machine's local time: universal time plus
// the time-zone offset of the machine location (ReadLocation). The host reads no
// time-zone settings: the offset is 0, so GetDateTime is UTC, unless VYSetLocationOffset
// gives it another.
//
// Timer and deferred tasks all run on one host timer thread, started on first use
// and kept for the life of the process. Records belong to the caller; the host
// never touches one after RmvTime or DTUninstall has returned, so it may be freed
// then. Guarantees:
//  - A primed timer fires once per PrimeTime. Its procedure may prime it again.
//  - After RmvTime (DTUninstall) returns, the task's procedure does not start
//    again. If it is running on the timer thread at that moment, the call waits for
//    it to finish, except when called from the timer thread itself (from inside a
//    task), and except when the running procedure is blocked grabbing a framework
//    mutex that the caller holds: waiting would never end, so the call returns at
//    once and the procedure finishes after the caller lets the mutex go. A
//    procedure that shares a mutex with its remover must therefore check, under
//    that mutex, whether it is still wanted.
//  - Deferred tasks run before timers that are due at the same moment, in the
//    order they were installed.
#pragma once

#include "host/core/types.h"
#include "host/threads/threads.h"

// ---- Clocks ----------------------------------------------------------------------

UInt64 Microseconds();
void Microseconds(UnsignedWide* microTickCount);
UInt32 TickCount();                 // 60 per second, wraps at 32 bits
// Waits `ticks` sixtieths of a second (the tick count after it in *finalTicks when given). On a thread
// whose tick count is manual (below) it waits not at all and advances that count instead.
void Delay(UInt32 ticks, UInt32* finalTicks);
// Makes the calling thread's tick count manual, starting at `start` (scripted dialogs and their tests
// step time themselves: TickCount on this thread then answers the manual count, which only Delay and
// VYAdvanceManualTickCount move); false returns the thread to the clock. Other threads keep the clock.
void VYSetManualTickCount(bool manual, UInt32 start);
bool VYIsTickCountManual();
void VYAdvanceManualTickCount(UInt32 ticks);
void GetDateTime(UInt32* seconds);  // seconds since 1904-01-01 00:00:00, wraps in February 2040
// For tests: GetDateTime answers `seconds` (local time, the location offset already in it) while
// `set` is true; false returns it to the wall clock. Process-wide.
void VYSetDateTimeForTests(bool set, UInt32 seconds);
using LongDateTime = SInt64;  // seconds since 1904-01-01 00:00:00
// The same local seconds since 1904 in 64 bits: GetDateTime's value until 2040, and past it
// without wrapping.
void VYGetLongDateTime(LongDateTime* seconds);
// For tests: VYGetLongDateTime answers `seconds` while `set` is true, and GetDateTime its low
// 32 bits; false returns both to the wall clock. Process-wide.
void VYSetLongDateTimeForTests(bool set, LongDateTime seconds);

// Seconds between 1904-01-01 and 1970-01-01.
inline constexpr UInt32 kSecondsFrom1904To1970 = 2082844800u;

// ---- Machine location and dates ---------------------------------------------------

// Where the machine is. gmtDelta: the time-zone offset in seconds east of Greenwich in its low
// 24 bits (signed), the daylight-saving flag in its top byte (0x80 while daylight-saving time is
// in effect, the offset then including its hour; set only through VYSetLocation). Latitude and
// longitude are 0.
struct MachineLocation {
    Fract latitude;
    Fract longitude;
    SInt32 gmtDelta;
};
void ReadLocation(MachineLocation* location);
// Sets the offset ReadLocation gives and GetDateTime adds (seconds, limited to +-14 hours), with
// the daylight-saving flag clear.
void VYSetLocationOffset(SInt32 seconds);
// The same with the daylight-saving flag: offsetSeconds is the whole offset in effect (daylight
// saving's hour included when daylightSaving is true).
void VYSetLocation(SInt32 offsetSeconds, bool daylightSaving);

// A date broken down (Gregorian calendar throughout; day of week 1 = Sunday).
struct LongDateRec {
    SInt16 era;  // 0 from year 1 on, 1 before
    SInt16 year;
    SInt16 month;  // 1-12
    SInt16 day;    // 1-31
    SInt16 hour;
    SInt16 minute;
    SInt16 second;
    SInt16 dayOfWeek;
    SInt16 dayOfYear;  // 1-366
};
void LongSecondsToDate(const LongDateTime* seconds, LongDateRec* date);
// The 32-bit form: seconds since 1904 as unsigned (up to 2040).
struct DateTimeRec {
    SInt16 year;
    SInt16 month;
    SInt16 day;
    SInt16 hour;
    SInt16 minute;
    SInt16 second;
    SInt16 dayOfWeek;
};
void SecondsToDate(UInt32 seconds, DateTimeRec* date);

// ---- Timer tasks -----------------------------------------------------------------

struct TMTask;
using TimerProcPtr = void (*)(TMTask* task);

struct TMTask {
    QElemPtr qLink;  // not used by this host; kept for callers that chain records
    SInt16 qType;
    TimerProcPtr tmAddr;  // called on the timer thread with the task itself
    SInt32 tmCount;       // set by RmvTime: time that was left, in negative microseconds (0 if idle)
    SInt32 tmWakeUp;      // not used by this host
    SInt32 tmReserved;
    RefConType tmRefCon;  // the caller's own value
};
using TMTaskPtr = TMTask*;

VYStatus InsTime(TMTaskPtr task);  // installs, idle; installing twice is harmless
// Starts an installed task: count > 0 is milliseconds, count < 0 is minus
// microseconds, 0 fires as soon as the timer thread gets to it. Priming an active
// task moves its time. kErrQueueElementNotFound when the task is not installed.
VYStatus PrimeTime(TMTaskPtr task, SInt32 count);
VYStatus RmvTime(TMTaskPtr task);  // kErrQueueElementNotFound when not installed

// ---- Deferred tasks --------------------------------------------------------------

inline constexpr SInt16 kDeferredTaskQueueType = 7;

using DeferredTaskProcPtr = void (*)(RefConType dtParam);

struct DeferredTask {
    QElemPtr qLink;  // not used by this host
    SInt16 qType;    // must be kDeferredTaskQueueType
    SInt16 dtFlags;
    DeferredTaskProcPtr dtAddr;
    RefConType dtParam;  // passed to dtAddr
    RefConType dtReserved;
};
using DeferredTaskPtr = DeferredTask*;

// Queues the task to run once, soon, on the timer thread. A task already waiting
// to run is not queued twice. kErrParam for a record of another queue type or
// without a procedure.
VYStatus DTInstall(DeferredTaskPtr task);
// Takes a task out of the queue before it runs (see the guarantees above);
// kErrQueueElementNotFound when it was neither waiting nor running.
VYStatus DTUninstall(DeferredTaskPtr task);
