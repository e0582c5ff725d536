#include "host/dialogs/run_loop_timers.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "host/threads/time.h"

struct VYRunLoopTimer {
    VYRunLoopTimerCallBack callback = nullptr;
    void* info = nullptr;
    UInt32 interval = 0;  // ticks; 0 fires once
    UInt32 due = 0;       // tick count of the next firing
    bool valid = true;
};

namespace {

constexpr double kTicksPerSecond = 60.0;

// The calling thread's run loop: its attached timers.
std::vector<VYRunLoopTimerRef>& Attached() {
    thread_local std::vector<VYRunLoopTimerRef> timers;
    return timers;
}

UInt32 Ticks(double seconds) {
    return static_cast<UInt32>(std::min(std::llround(seconds * kTicksPerSecond), 0x7FFFFFFFLL));
}

bool IsDue(UInt32 now, UInt32 due) {
    return static_cast<SInt32>(now - due) >= 0;  // the tick count wraps
}

}  // namespace

VYRunLoopTimerRef VYRunLoopTimerCreate(double firstFire, double interval, VYRunLoopTimerCallBack callback,
                                       void* info) {
    if (!callback || !(firstFire >= 0) || !(interval >= 0)) return nullptr;
    auto* t = new (std::nothrow) VYRunLoopTimer();
    if (!t) return nullptr;
    t->callback = callback;
    t->info = info;
    t->interval = Ticks(interval);
    t->due = TickCount() + Ticks(firstFire);
    return t;
}

void VYRunLoopAddCommonModesTimer(VYRunLoopTimerRef timer) {
    if (!timer || !timer->valid || VYRunLoopContainsTimer(timer)) return;
    Attached().push_back(timer);
}

void VYRunLoopRemoveTimer(VYRunLoopTimerRef timer) {
    auto& list = Attached();
    list.erase(std::remove(list.begin(), list.end(), timer), list.end());
}

bool VYRunLoopContainsTimer(VYRunLoopTimerRef timer) {
    const auto& list = Attached();
    return timer && std::find(list.begin(), list.end(), timer) != list.end();
}

void VYRunLoopTimerInvalidate(VYRunLoopTimerRef timer) {
    if (!timer) return;
    timer->valid = false;
    VYRunLoopRemoveTimer(timer);
}

bool VYRunLoopTimerIsValid(VYRunLoopTimerRef timer) {
    return timer && timer->valid;
}

void VYRunLoopTimerRelease(VYRunLoopTimerRef timer) {
    if (!timer) return;
    VYRunLoopTimerInvalidate(timer);
    delete timer;
}

UInt32 VYRunLoopFireDueTimers() {
    const UInt32 now = TickCount();
    // A callback may attach, detach or release timers: each one is looked up again before it fires.
    const std::vector<VYRunLoopTimerRef> snapshot = Attached();
    UInt32 fired = 0;
    for (VYRunLoopTimerRef t : snapshot) {
        if (!VYRunLoopContainsTimer(t) || !t->valid || !IsDue(now, t->due)) continue;
        if (t->interval == 0) {
            t->valid = false;
            VYRunLoopRemoveTimer(t);
        } else {
            const UInt32 late = now - t->due;
            t->due += (late / t->interval + 1) * t->interval;
        }
        ++fired;
        t->callback(t, t->info);
    }
    return fired;
}
