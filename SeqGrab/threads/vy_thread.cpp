/*
 * Runs worker threads on top of pthreads and lets other threads wake them, hand them work, end
 * them and join them. The creator fills a record and StartThread runs the entry with it; from then
 * on the worker sleeps on the record's semaphore and reads its to-do word and killed flag. Plain
 * signals are merged through the signalled flag, while killing only raises a flag that the worker
 * must notice itself. The record is shared by both sides, so a worker must be joined before its
 * record is freed.
 */
#include "SeqGrab/threads/vy_thread.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "host/core/status.h"

namespace {

// Signals pile up only through VYThreadSetToDo; VYThreadSignal keeps at most one pending.
constexpr UInt32 kMaximumPendingSignals = 0x7FFFFFFF;

// The wrapper whose entry the calling thread runs. A new thread may run before its
// creator has the thread's id, so the worker knows itself through this, not the id.
thread_local VYThread tRunningWrapper = nullptr;

bool IsWorker(VYThread t) {
    return t->hasCreator && tRunningWrapper == t;
}

// The thread a wait is for: the worker, or for a wrapper without an entry its creator.
bool IsWrappedThread(VYThread t) {
    return t->hasCreator ? tRunningWrapper == t : pthread_equal(pthread_self(), t->thread) != 0;
}

// Call this only once the worker is joined or was never started, since a running worker still uses
// the semaphore and mutex.
void FreeRecord(VYThread t) {
    TSDestroySemaphore(t->semaphore);
    pthread_mutex_destroy(&t->mutex);
    delete t;
}

// Runs however the thread ends (entry returned, VYThreadExit, VYThreadWasKilled with the
// exit flag). The semaphore and the mutex stay until the record is freed.
void CleanupThread(void* param) {
    static_cast<VYThread>(param)->killed.store(1, std::memory_order_release);
}

void* StartThread(void* param) {
    auto* t = static_cast<VYThread>(param);
    tRunningWrapper = t;
    SInt32 result = 0;
    // The push and pop are macros that open and close one block, so they must stay paired in this
    // function and result must be declared outside them. Popping with 1 runs the handler on a
    // normal return as well.
    pthread_cleanup_push(CleanupThread, t);
    result = t->entry(t);
    pthread_cleanup_pop(1);
    // The exit value travels as a pointer; VYThreadReap reverses the casts, so -1 comes back as
    // -1.
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

// Round-robin scheduling at the asked priority; refused without the privilege, which
// leaves the default scheduling, as the caller expects.
void SetPriority(VYThread t, SInt32 priority, Boolean absolute) {
    t->importance = VYThreadPriorityImportance(priority, absolute);
    const int lo = sched_get_priority_min(SCHED_RR);
    const int hi = sched_get_priority_max(SCHED_RR);
    if (lo < 0 || hi < lo) return;
    sched_param param{};
    // With a range of 1 to 99, a request for 150 becomes 99 and one for -5 becomes 1.
    param.sched_priority = std::clamp(static_cast<int>(priority), lo, hi);
    (void)pthread_setschedparam(t->thread, SCHED_RR, &param);
}

}  // namespace

SInt32 VYThreadPriorityImportance(SInt32 priority, Boolean absolute) {
    // With a round-robin maximum of 99, an absolute 90 gives -9, while a relative 5 stays 5.
    return absolute ? priority - sched_get_priority_max(SCHED_RR) : priority;
}

VYStatus VYThreadCreateEx(VYThreadEntryProc entry, void* argument, SInt32 priority, Boolean absolute,
                          VYThread* outThread) {
    *outThread = nullptr;
    auto* t = new (std::nothrow) VYThreadRecord{};
    if (t == nullptr) return kErrMemFull;
    // The one initial count makes the first wait return at once, so a worker's loop gets a first
    // pass before anyone signals.
    if (TSInitSemaphore(&t->semaphore, 1, kMaximumPendingSignals) != kErrNone) {
        delete t;
        return kErrMemFull;
    }
    if (pthread_mutex_init(&t->mutex, nullptr) != 0) {
        TSDestroySemaphore(t->semaphore);
        delete t;
        return kErrMemFull;
    }
    t->argument = argument;
    t->entry = entry;
    t->toDo.store(0);
    t->signalled.store(0);
    t->killed.store(0);
    // Without an entry the record wraps the calling thread: nothing is started, the priority is
    // ignored and reaping skips the join.
    if (entry == nullptr) {
        t->thread = pthread_self();
        t->hasCreator = false;
        *outThread = t;
        return kErrNone;
    }
    t->creator = pthread_self();
    t->hasCreator = true;
    // The worker may run before this call returns, so the fields its entry reads are filled in
    // above. The caller's outThread is still null at that point; the entry must use its own
    // argument.
    const int err = pthread_create(&t->thread, nullptr, StartThread, t);
    if (err != 0) {
        FreeRecord(t);
        return static_cast<VYStatus>(err);
    }
    if (priority != 0) SetPriority(t, priority, absolute);
    *outThread = t;
    return kErrNone;
}

VYStatus VYThreadCreate(VYThreadEntryProc entry, void* argument, SInt32 priority, VYThread* outThread) {
    return VYThreadCreateEx(entry, argument, priority, false, outThread);
}

VYStatus VYThreadCreateWithAbsolutePriority(VYThreadEntryProc entry, void* argument, SInt32 priority,
                                            VYThread* outThread) {
    return VYThreadCreateEx(entry, argument, priority, true, outThread);
}

void* VYThreadGetArgument(VYThread thread) {
    return thread->argument;
}

VYStatus VYThreadSignal(VYThread thread) {
    // Only the caller that turns the flag from 0 to 1 posts the semaphore; ten signals before the
    // next wait add one count.
    if (thread->signalled.exchange(1, std::memory_order_acq_rel) != 0) return kErrNone;
    return TSSignalSemaphore(thread->semaphore) == kErrNone ? kErrNone : kErrParam;
}

SInt32 VYThreadWaitSignal(VYThread thread, double timeout) {
    if (!IsWrappedThread(thread)) return 0;
    if (thread->killed.load(std::memory_order_acquire) != 0) return -1;
    // Cleared before sleeping: if it were cleared after waking, a signal sent in between would
    // find the flag set, post nothing and be lost.
    thread->signalled.store(0, std::memory_order_release);
    bool timedOut;
    if (timeout == 0.0) {
        timedOut = TSWaitOnSemaphoreRelative(thread->semaphore, kTSWaitForever, 0) != kErrNone;
    } else {
        // A negative time-out only takes a pending signal.
        const double limit = std::isnan(timeout) || timeout < 0.0 ? 0.0 : timeout;
        const double whole = std::floor(limit);
        // A huge time-out is capped just below kTSWaitForever, so it stays finite and the cast
        // cannot overflow. A time-out of 2.25 gives 2 seconds and 250000000 nanoseconds.
        const UInt32 seconds = whole >= 4294967294.0 ? kTSWaitForever - 1 : static_cast<UInt32>(whole);
        const auto nanoseconds = static_cast<SInt32>((limit - whole) * 1000000000.0);
        timedOut = TSWaitOnSemaphoreRelative(thread->semaphore, seconds, nanoseconds) == kErrTimeout;
    }
    // A kill also wakes the semaphore, so the flag is read again to tell it from an ordinary
    // signal.
    if (thread->killed.load(std::memory_order_acquire) != 0) return -1;
    return timedOut ? 1 : 0;
}

Boolean VYThreadWasKilled(VYThread thread, Boolean exitIfKilled) {
    if (thread == nullptr) return false;
    const bool killed = thread->killed.load(std::memory_order_acquire) != 0;
    // Only the worker may be ended here; other threads just get the answer, whatever exitIfKilled
    // says.
    if (killed && exitIfKilled && IsWorker(thread)) pthread_exit(nullptr);
    return killed;
}

void VYThreadExit(VYThread /*thread*/, SInt32 exitValue) {
    pthread_exit(reinterpret_cast<void*>(static_cast<intptr_t>(exitValue)));
}

SInt32 VYThreadSetToDo(VYThread thread, SInt32 value) {
    pthread_mutex_lock(&thread->mutex);
    const SInt32 previous = thread->toDo.load(std::memory_order_relaxed);
    // Requests merge by keeping the highest: with 2 pending, 1 changes nothing and 3 replaces it.
    // Zero clears the word without a wake-up, and the returned value tells the worker what it
    // took.
    if (value == 0 || value > previous) thread->toDo.store(value, std::memory_order_release);
    pthread_mutex_unlock(&thread->mutex);
    if (value != 0) TSSignalSemaphore(thread->semaphore);
    return previous;
}

SInt32 VYThreadGetToDo(VYThread thread) {
    return thread->toDo.load(std::memory_order_acquire);
}

VYStatus VYThreadReap(VYThread* handle, SInt32* exitValue, double* runTime) {
    if (handle == nullptr || *handle == nullptr) return kErrParam;
    VYThread t = *handle;
    // Joining itself would never return; the worker leaves the record to another thread.
    if (IsWorker(t)) return kErrParam;
    int err = 0;
    if (t->hasCreator) {
        void* value = nullptr;
        err = pthread_join(t->thread, &value);
        if (err == 0 && exitValue != nullptr)
            *exitValue = static_cast<SInt32>(reinterpret_cast<intptr_t>(value));
    }
    *handle = nullptr;
    if (runTime != nullptr) {
        *runTime = static_cast<double>(t->runTimeSeconds) * 1000000000.0 +
                   static_cast<double>(t->runTimeNanoseconds);
    }
    FreeRecord(t);
    return static_cast<VYStatus>(err);
}

VYStatus VYThreadKill(VYThread* handle, SInt32* exitValue, double* runTime) {
    if (handle == nullptr || *handle == nullptr) return kErrParam;
    VYThread t = *handle;
    // Raised before the wake-up so that the woken worker is sure to see it.
    t->killed.store(1, std::memory_order_release);
    if (t->signalled.exchange(1, std::memory_order_acq_rel) == 0) {
        if (TSSignalSemaphore(t->semaphore) != kErrNone) return kErrParam;
    }
    // A worker killing itself is only flagged; its handle stays valid for another thread to reap.
    if (IsWorker(t)) return kErrNone;
    return VYThreadReap(handle, exitValue, runTime);
}
