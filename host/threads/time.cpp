/*
 * Derives monotonic microseconds and ticks from steady_clock, turns wall-clock time into
 * 1904-based seconds and calendar dates, and runs timer and deferred tasks on one detached thread.
 * The manual tick count is per thread, while the test date and the location offset are
 * process-wide atomics. InsTime, PrimeTime and DTInstall change the queues under the mutex in
 * TimerState and signal the thread when it has work; TimerThreadMain takes tasks out and calls
 * their procedures with that mutex released. A timer has to be installed before it can be primed.
 * RmvTime and DTUninstall use the running pointers to see whether a procedure is still being
 * executed.
 */
#include "host/threads/time.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

#include "host/core/status.h"
#include "host/threads/thread_internal.h"

// ---- Clocks ----------------------------------------------------------------------

UInt64 Microseconds() {
    // The starting point of steady_clock is unspecified, so only differences between two readings
    // mean anything.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<UInt64>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

void Microseconds(UnsignedWide* microTickCount) {
    if (microTickCount != nullptr) *microTickCount = UInt64ToUnsignedWide(Microseconds());
}

namespace {
// tTicks is read only while tManualTicks is true on the same thread.
thread_local bool tManualTicks = false;
thread_local UInt32 tTicks = 0;
}  // namespace

UInt32 TickCount() {
    if (tManualTicks) return tTicks;
    // Multiplying first keeps the fraction until the end: 50000 microseconds give 3 ticks, 49999
    // give 2. The product is 64 bits wide, and the cast makes the result wrap.
    return static_cast<UInt32>(Microseconds() * 60u / 1000000u);
}

void Delay(UInt32 ticks, UInt32* finalTicks) {
    if (tManualTicks) {
        tTicks += ticks;
    } else if (ticks != 0) {
        // The deadline is fixed once, so short sleeps do not add up to an error. 3 ticks are 50000
        // microseconds; 1 tick is 16666, rounded down.
        const UInt64 until = Microseconds() + static_cast<UInt64>(ticks) * 1000000u / 60u;
        // nanosleep can return early when a signal arrives, so the clock is read again and only
        // the rest is slept.
        for (UInt64 now = Microseconds(); now < until; now = Microseconds()) {
            const UInt64 left = until - now;
            // The nanosecond part has to stay below one second: 1500000 microseconds left become 1
            // s and 500000000 ns.
            timespec ts{static_cast<time_t>(left / 1000000u), static_cast<long>(left % 1000000u * 1000u)};
            nanosleep(&ts, nullptr);
        }
    }
    if (finalTicks) *finalTicks = TickCount();
}

void VYSetManualTickCount(bool manual, UInt32 start) {
    tManualTicks = manual;
    tTicks = start;
}

bool VYIsTickCountManual() {
    return tManualTicks;
}

void VYAdvanceManualTickCount(UInt32 ticks) {
    if (tManualTicks) tTicks += ticks;
}

namespace {
std::atomic<SInt32> gLocationOffset{0};
std::atomic<bool> gDaylightSaving{false};
}  // namespace

namespace {
std::atomic<bool> gDateTimeSet{false};
std::atomic<SInt64> gDateTimeSeconds{0};
}  // namespace

void VYSetLongDateTimeForTests(bool set, LongDateTime seconds) {
    // The value goes in before the flag, so a thread that sees the flag turn true does not read
    // the value from before this call.
    gDateTimeSeconds.store(seconds);
    gDateTimeSet.store(set);
}

void VYSetDateTimeForTests(bool set, UInt32 seconds) {
    VYSetLongDateTimeForTests(set, static_cast<LongDateTime>(seconds));
}

void VYGetLongDateTime(LongDateTime* seconds) {
    if (seconds == nullptr) return;
    // The test value is returned as it is: the location offset is not added to it.
    if (gDateTimeSet.load()) {
        *seconds = gDateTimeSeconds.load();
        return;
    }
    const std::time_t now = std::time(nullptr);
    *seconds = static_cast<SInt64>(now) + static_cast<SInt64>(kSecondsFrom1904To1970) +
               static_cast<SInt64>(gLocationOffset.load());
}

void GetDateTime(UInt32* seconds) {
    if (seconds == nullptr) return;
    LongDateTime wide = 0;
    // The cast below keeps the low 32 bits: 4294967296 gives 0, and -1 gives 4294967295.
    VYGetLongDateTime(&wide);
    *seconds = static_cast<UInt32>(static_cast<UInt64>(wide));
}

// ---- Machine location and dates ----------------------------------------------------

void ReadLocation(MachineLocation* location) {
    if (location == nullptr) return;
    location->latitude = 0;
    location->longitude = 0;
    // The offset is cut to 24 bits in two's complement, so a reader must extend the sign from bit
    // 23. -3600 is 0xFFFFF1F0 and is stored as 0x00FFF1F0, or as 0x80FFF1F0 with the
    // daylight-saving flag.
    const UInt32 flag = gDaylightSaving.load() ? 0x80000000u : 0u;
    location->gmtDelta = static_cast<SInt32>((static_cast<UInt32>(gLocationOffset.load()) & 0x00FFFFFFu) | flag);
}

void VYSetLocation(SInt32 offsetSeconds, bool daylightSaving) {
    constexpr SInt32 kMost = 14 * 3600;
    // The limit is 50400 seconds either way, which fits the 24 bits ReadLocation has for it; 60000
    // is stored as 50400.
    gLocationOffset.store(offsetSeconds < -kMost ? -kMost : offsetSeconds > kMost ? kMost : offsetSeconds);
    gDaylightSaving.store(daylightSaving);
}

void VYSetLocationOffset(SInt32 seconds) {
    VYSetLocation(seconds, false);
}

void LongSecondsToDate(const LongDateTime* seconds, LongDateRec* date) {
    if (seconds == nullptr || date == nullptr) return;
    constexpr SInt64 kDay = 86400;
    const SInt64 s = *seconds;
    SInt64 days = s / kDay;
    SInt64 rest = s % kDay;
    // C++ division rounds toward zero, but times before 1904 need rounding down. -1 gives day 0
    // and rest -1, corrected to day -1 and rest 86399, which is 1903-12-31 23:59:59.
    if (rest < 0) {
        rest += kDay;
        --days;
    }
    // Days since 1904-01-01 to a civil date (days from 0000-03-01 in 400-year eras).
    const SInt64 z = days + 695361;  // 1904-01-01 is day 695361 counted from 0000-03-01
    // Rounds down for negative z as well, which keeps doe within 0 to 146096.
    const SInt64 era = (z >= 0 ? z : z - 146096) / 146097;
    const SInt64 doe = z - era * 146097;
    // Years here start on 1 March, so a leap day falls at the end of its year. For day 0, z is
    // 695361, era 4, doe 110973, yoe 303 and doy 306.
    const SInt64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const SInt64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month index with 0 for March and 11 for February. Continuing with doy 306: mp is 10, day 1
    // and month 1; January and February belong to the next civil year, so the year is 303 + 1600 +
    // 1 = 1904.
    const SInt64 mp = (5 * doy + 2) / 153;
    const SInt64 day = doy - (153 * mp + 2) / 5 + 1;
    const SInt64 month = mp < 10 ? mp + 3 : mp - 9;
    const SInt64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    date->era = year >= 1 ? 0 : 1;
    date->year = static_cast<SInt16>(year);
    date->month = static_cast<SInt16>(month);
    date->day = static_cast<SInt16>(day);
    date->hour = static_cast<SInt16>(rest / 3600);
    date->minute = static_cast<SInt16>(rest / 60 % 60);
    date->second = static_cast<SInt16>(rest % 60);
    // 1904-01-01 was a Friday (6 with Sunday 1).
    date->dayOfWeek = static_cast<SInt16>(((days % 7) + 7 + 5) % 7 + 1);
    // In a leap year the days after February move up by one: 1 March 1904 is 59 + 1 + 1 = 61.
    date->dayOfYear = static_cast<SInt16>(kBefore[month - 1] + day + (leap && month > 2 ? 1 : 0));
}

// ---- The timer thread ------------------------------------------------------------

namespace {
using Clock = std::chrono::steady_clock;

// `at` may be used only while active is true; once the entry leaves the due list the iterator is
// invalid.
struct TimerEntry {
    bool active = false;
    UInt64 due = 0;                               // Microseconds at which it fires
    std::multimap<UInt64, TMTask*>::iterator at;  // its place in the due list while active
};

// The lock guards all the other members. `due` is sorted by time and keeps tasks with equal times
// in the order they were primed. The running pointers are set only while the thread is inside that
// task's procedure.
struct TimerState {
    std::mutex lock;
    std::condition_variable work;      // wakes the timer thread
    std::condition_variable finished;  // wakes removers waiting for a running procedure
    std::unordered_map<TMTask*, TimerEntry> installed;
    std::multimap<UInt64, TMTask*> due;
    std::deque<DeferredTask*> deferred;
    TMTask* runningTimer = nullptr;
    DeferredTask* runningDeferred = nullptr;
};

// Created once and never freed: the thread may still be waiting on it while the
// process runs its exit handlers.
TimerState* gTimer = nullptr;
std::once_flag gTimerOnce;
thread_local bool tIsTimerThread = false;

void TimerThreadMain(TimerState* t) {
    tIsTimerThread = true;
    std::unique_lock<std::mutex> hold(t->lock);
    for (;;) {
        // Checked first on each pass, so the deferred queue is emptied before the next timer is
        // looked at.
        if (!t->deferred.empty()) {
            DeferredTask* task = t->deferred.front();
            t->deferred.pop_front();
            const DeferredTaskProcPtr proc = task->dtAddr;
            const RefConType param = task->dtParam;
            // Set before the lock is released, so DTUninstall can tell that a task no longer in
            // the queue is still running. The task has already been popped, so its procedure may
            // queue it again.
            t->runningDeferred = task;
            hold.unlock();
            proc(param);
            hold.lock();
            t->runningDeferred = nullptr;
            t->finished.notify_all();
            continue;
        }
        if (t->due.empty()) {
            t->work.wait(hold);
            continue;
        }
        const auto first = t->due.begin();
        const UInt64 now = Microseconds();
        if (first->first > now) {
            // PrimeTime's signal ends this wait early, and the loop then looks at the first entry
            // again, which may be a newer and earlier one.
            t->work.wait_for(hold, std::chrono::microseconds(first->first - now));
            continue;
        }
        TMTask* task = first->second;
        t->due.erase(first);
        // Marked idle before the procedure runs, because PrimeTime called from inside it would
        // otherwise erase through an iterator that is no longer valid.
        if (const auto entry = t->installed.find(task); entry != t->installed.end())
            entry->second.active = false;
        const TimerProcPtr proc = task->tmAddr;
        t->runningTimer = task;
        hold.unlock();
        // The record is not read after this call, since the procedure may have removed and freed
        // it.
        if (proc != nullptr) proc(task);
        hold.lock();
        t->runningTimer = nullptr;
        t->finished.notify_all();
    }
}

TimerState& Timer() {
    std::call_once(gTimerOnce, [] {
        gTimer = new TimerState;
        std::thread(TimerThreadMain, gTimer).detach();
    });
    return *gTimer;
}

// Waits until `running` no longer names the task, unless the caller is the timer
// thread or waiting would deadlock on a framework mutex the caller holds. The wait
// re-checks every millisecond because the second condition has no wake-up of its own.
template <typename Task>
void WaitWhileRunning(TimerState& t, std::unique_lock<std::mutex>& hold, Task* const& running, Task* task) {
    if (IsHostTimerThread()) return;
    // `running` is a reference to the field in TimerState, so each pass sees what the timer thread
    // last stored under the lock.
    while (running == task) {
        if (HostTimerThreadWaitsOnMutexOfCaller()) return;
        t.finished.wait_for(hold, std::chrono::milliseconds(1));
    }
}
}  // namespace

bool IsHostTimerThread() {
    return tIsTimerThread;
}

VYStatus InsTime(TMTaskPtr task) {
    if (task == nullptr) return kErrParam;
    TimerState& t = Timer();
    std::lock_guard<std::mutex> hold(t.lock);
    // An existing entry is left as it is, so installing a primed task again does not stop it.
    t.installed.try_emplace(task);
    return kErrNone;
}

VYStatus PrimeTime(TMTaskPtr task, SInt32 count) {
    if (task == nullptr) return kErrParam;
    TimerState& t = Timer();
    // A count of 5 becomes 5000 microseconds, and -250 becomes 250. The value is widened before it
    // is negated because the smallest SInt32 has no positive counterpart in 32 bits.
    const UInt64 delay =
        count >= 0 ? static_cast<UInt64>(count) * 1000u : static_cast<UInt64>(-static_cast<SInt64>(count));
    std::lock_guard<std::mutex> hold(t.lock);
    const auto found = t.installed.find(task);
    if (found == t.installed.end()) return kErrQueueElementNotFound;
    TimerEntry& entry = found->second;
    if (entry.active) t.due.erase(entry.at);
    entry.active = true;
    // The delay runs from this call and not from the previous due time.
    entry.due = Microseconds() + delay;
    entry.at = t.due.emplace(entry.due, task);
    t.work.notify_one();
    return kErrNone;
}

VYStatus RmvTime(TMTaskPtr task) {
    if (task == nullptr) return kErrParam;
    TimerState& t = Timer();
    std::unique_lock<std::mutex> hold(t.lock);
    const auto found = t.installed.find(task);
    if (found == t.installed.end()) return kErrQueueElementNotFound;
    SInt32 left = 0;
    if (found->second.active) {
        const UInt64 now = Microseconds();
        const UInt64 remaining = found->second.due > now ? found->second.due - now : 0;
        // An overdue task reports 0. More than 2147483647 microseconds, about 35.8 minutes, does
        // not fit, so a task with an hour left reports -2147483647.
        left = remaining > 0x7FFFFFFFu ? SInt32(-0x7FFFFFFF) : -static_cast<SInt32>(remaining);
        t.due.erase(found->second.at);
    }
    // Erased before waiting, so a procedure still running gets kErrQueueElementNotFound if it
    // tries to prime itself again.
    t.installed.erase(found);
    task->tmCount = left;
    WaitWhileRunning(t, hold, t.runningTimer, task);
    return kErrNone;
}

VYStatus DTInstall(DeferredTaskPtr task) {
    if (task == nullptr || task->qType != kDeferredTaskQueueType || task->dtAddr == nullptr) return kErrParam;
    TimerState& t = Timer();
    std::lock_guard<std::mutex> hold(t.lock);
    // Only waiting tasks are compared. One that is running has left the queue and is accepted for
    // another run.
    for (DeferredTask* waiting : t.deferred) {
        if (waiting == task) return kErrNone;
    }
    t.deferred.push_back(task);
    t.work.notify_one();
    return kErrNone;
}

VYStatus DTUninstall(DeferredTaskPtr task) {
    if (task == nullptr) return kErrParam;
    TimerState& t = Timer();
    std::unique_lock<std::mutex> hold(t.lock);
    bool found = false;
    for (auto it = t.deferred.begin(); it != t.deferred.end(); ++it) {
        if (*it == task) {
            t.deferred.erase(it);
            found = true;
            break;
        }
    }
    if (t.runningDeferred == task) {
        found = true;
        WaitWhileRunning(t, hold, t.runningDeferred, task);
    }
    return found ? kErrNone : kErrQueueElementNotFound;
}

void SecondsToDate(UInt32 seconds, DateTimeRec* date) {
    if (!date) return;
    // Widened from unsigned, so values above 0x7FFFFFFF stay dates after 1904 and do not turn
    // negative.
    const LongDateTime wide = seconds;
    LongDateRec d{};
    LongSecondsToDate(&wide, &d);
    *date = DateTimeRec{d.year, d.month, d.day, d.hour, d.minute, d.second, d.dayOfWeek};
}
