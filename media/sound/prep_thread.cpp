/*
 * Keeps a process-wide table of client callbacks and runs them in passes on one worker thread.
 * Clients sit in an array threaded by two index lists, active and free, and the worker, the
 * registration calls and the diagnostics reach it under one mutex. The array hangs off a state
 * block passed as the thread's argument, so whoever holds the lock finds the state through the
 * published thread handle. Wake-ups skip the mutex and rely on an atomic count that the final
 * unregistration waits out before it kills the thread.
 */
#include "media/sound/prep_thread.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "host/core/status.h"
#include "host/threads/threads.h"

namespace {

// Links are array indices rather than pointers, so both lists stay valid when the entries are
// copied into a larger array.
struct ClientEntry {
    AudioPrepTaskProc task;
    AudioPrepPropertyProc property;
    void* refCon;
    SInt64 reserved;  // cleared at registration
    SInt32 next;      // next entry of the active or the free list; -1 ends a list
};

struct ProcessRecord;

// Owned by the thread, which frees it on exit. While the lock is free, count equals the length of
// the active list.
struct ThreadState {
    ProcessRecord* process;
    ClientEntry* clients;
    SInt32 activeHead;
    SInt32 freeHead;
    SInt32 count;
    SInt32 capacity;
};

struct ProcessRecord {
    VYMLMutex lock;
    // Written under the lock; read without it by wake-ups, which count themselves in
    // `waking` so that the thread is not freed under them.
    std::atomic<VYThread> thread{nullptr};
    std::atomic<SInt32> waking{0};
};

ProcessRecord gProcess;
pthread_once_t gOnce = PTHREAD_ONCE_INIT;

void AudioPrepInit() {
    gProcess.lock = VYMLCreateMutex();
}

// Takes `array` in as the new client array when it is larger and can hold the clients;
// returns the array the caller is to free (the old one, or `array` when not taken).
ClientEntry* GrowClientList(ThreadState* state, ClientEntry* array, SInt32 capacity) {
    // Another caller may have grown the array while this one was allocating, so a size that is no
    // longer larger is refused.
    if (state->count >= capacity || capacity <= state->capacity) return array;
    for (SInt32 i = 0; i < state->capacity; ++i)
        array[i] = state->clients[i];
    // Pushing from the top down leaves the lowest new slot at the head: growing from 170 to 340
    // pushes 339 down to 170, and 170 is handed out first.
    for (SInt32 i = capacity - 1; i >= state->capacity; --i) {
        array[i].next = state->freeHead;
        state->freeHead = i;
    }
    ClientEntry* old = state->clients;
    state->clients = array;
    state->capacity = capacity;
    return old;
}

ClientEntry* NewClientArray(SInt32 capacity) {
    return static_cast<ClientEntry*>(calloc(static_cast<size_t>(capacity), sizeof(ClientEntry)));
}

SInt32 ThreadEntry(VYThread thread) {
    auto* state = static_cast<ThreadState*>(VYThreadGetArgument(thread));
    ProcessRecord* process = state->process;
    while (!VYThreadWasKilled(thread, false)) {
        // A negative wait result runs no pass; control goes back to the kill check.
        if (VYThreadWaitSignal(thread, 0.0) < 0) continue;
        SInt32 pass = 0;
        bool again;
        do {
            VYMLGrabMutex(process->lock);
            again = false;
            // Passes alternate, starting with an urgent one. A second, non-urgent pass follows
            // only if some client reported itself behind.
            const bool urgent = (pass & 1) == 0;
            for (SInt32 i = state->activeHead; i != -1; i = state->clients[i].next) {
                // The clients share 0.1 seconds per pass, or half that when urgent: with 4 clients
                // a slice is 0.025 s, or 0.0125 s urgent. An empty list never gets here, so count
                // is not zero.
                double deadline = 0.1 / state->count;
                if (urgent) deadline *= 0.5;
                const ClientEntry& entry = state->clients[i];
                if (entry.task(entry.refCon, &deadline, urgent) == kErrAudioPrepBehind) again = true;
            }
            ++pass;
            VYMLReturnMutex(process->lock);
            // Yielding after the lock is returned lets registrations and unregistrations in
            // between passes.
            VYMLYieldCPUTime(1);
        } while (again && !VYThreadWasKilled(thread, false));
    }
    // The handle was taken out of the process record before the kill, so no other caller can still
    // reach this state and no lock is needed.
    free(state->clients);
    delete state;
    return 0;
}

// The locked thread state, making the state and the thread when there is none.
VYStatus LockState(ProcessRecord* process, ThreadState** out) {
    *out = nullptr;
    pthread_once(&gOnce, AudioPrepInit);
    if (process->lock == nullptr) return kErrMemFull;
    VYStatus err = VYMLGrabMutex(process->lock);
    if (err != kErrNone) return err;
    if (VYThread t = process->thread.load()) {
        *out = static_cast<ThreadState*>(VYThreadGetArgument(t));
        return kErrNone;
    }
    auto* state = new (std::nothrow) ThreadState{process, nullptr, -1, -1, 0, 0};
    ClientEntry* array = NewClientArray(kAudioPrepClientGrowth);
    if (state == nullptr || array == nullptr) {
        delete state;
        free(array);
        VYMLReturnMutex(process->lock);
        return kErrMemFull;
    }
    // With capacity still 0 the new array is always taken and the old one is null, so this free
    // does nothing.
    free(GrowClientList(state, array, kAudioPrepClientGrowth));
    VYThread thread = nullptr;
    err = VYThreadCreateWithAbsolutePriority(ThreadEntry, state, kAudioPrepThreadPriority, &thread);
    // No thread took over the state, so it is released here.
    if (err != kErrNone) {
        free(state->clients);
        delete state;
        VYMLReturnMutex(process->lock);
        return err;
    }
    process->thread.store(thread);
    *out = state;
    return kErrNone;
}

bool SameClient(const ClientEntry& entry, const AudioPrepThreadClient* client) {
    return entry.task == client->task && entry.property == client->property && entry.refCon == client->refCon;
}

}  // namespace

VYStatus AudioPrepThreadRegister(const AudioPrepThreadClient* client) {
    // The thread calls task without a null check, so a null one is refused here. Duplicates are
    // accepted: a triple registered twice is served twice and needs two unregistrations.
    if (client == nullptr || client->task == nullptr) return kErrParam;
    ThreadState* state = nullptr;
    VYStatus err = LockState(&gProcess, &state);
    if (err != kErrNone) return err;
    ClientEntry* spare = nullptr;
    while (state->freeHead == -1) {
        const SInt32 capacity = state->capacity + kAudioPrepClientGrowth;
        // Allocation happens outside the lock so that a running pass is not held up by it.
        VYMLReturnMutex(gProcess.lock);
        // Holds what the previous round left over: a replaced array or one that was refused.
        free(spare);
        spare = NewClientArray(capacity);
        if (spare == nullptr) return kErrMemFull;
        // The lock was returned: the state may have gone with its thread meanwhile.
        err = LockState(&gProcess, &state);
        if (err != kErrNone) {
            free(spare);
            return err;
        }
        if (state->freeHead == -1) spare = GrowClientList(state, spare, capacity);
    }
    const SInt32 index = state->freeHead;
    ClientEntry& entry = state->clients[index];
    state->freeHead = entry.next;
    entry.task = client->task;
    entry.property = client->property;
    entry.refCon = client->refCon;
    entry.reserved = 0;
    entry.next = state->activeHead;
    // New clients go to the head, so the latest registration is served first.
    state->activeHead = index;
    ++state->count;
    VYMLReturnMutex(gProcess.lock);
    free(spare);
    return kErrNone;
}

VYStatus AudioPrepThreadUnregister(const AudioPrepThreadClient* client) {
    if (client == nullptr) return kErrParam;
    pthread_once(&gOnce, AudioPrepInit);
    // Without a lock no registration can have succeeded, so there is nothing to remove.
    if (gProcess.lock == nullptr) return kErrParam;
    VYStatus err = VYMLGrabMutex(gProcess.lock);
    if (err != kErrNone) return err;
    VYThread current = gProcess.thread.load();
    if (current == nullptr) {
        VYMLReturnMutex(gProcess.lock);
        return kErrParam;
    }
    auto* state = static_cast<ThreadState*>(VYThreadGetArgument(current));
    // Walking the address of the link rather than the entry lets the head and later entries be
    // unlinked the same way.
    SInt32* link = &state->activeHead;
    while (*link != -1 && !SameClient(state->clients[*link], client))
        link = &state->clients[*link].next;
    if (*link == -1) {
        VYMLReturnMutex(gProcess.lock);
        return kErrParam;
    }
    const SInt32 index = *link;
    ClientEntry& entry = state->clients[index];
    *link = entry.next;
    entry.next = state->freeHead;
    state->freeHead = index;
    entry.task = nullptr;
    entry.property = nullptr;
    entry.refCon = nullptr;
    VYThread taken = nullptr;
    if (--state->count == 0) {
        taken = current;
        // Cleared under the lock, so a registration arriving from now on makes a fresh state and
        // thread.
        gProcess.thread.store(nullptr);
    }
    VYMLReturnMutex(gProcess.lock);
    if (taken == nullptr) return kErrNone;
    // A wake-up that read the handle before it was taken out finishes its signal before
    // the wrapper goes.
    while (gProcess.waking.load() != 0)
        VYMLYieldCPU();
    return VYThreadKill(&taken, nullptr, nullptr);
}

VYStatus AudioPrepThreadWakeup() {
    // Counting in must precede reading the handle: either this call sees null, or the
    // unregistering side sees the count and waits.
    gProcess.waking.fetch_add(1);
    VYThread t = gProcess.thread.load();
    const VYStatus err = t != nullptr ? VYThreadSignal(t) : kErrParam;
    gProcess.waking.fetch_sub(1);
    return err;
}

void AudioPrepThreadGetInfo(SInt32* clients, SInt32* capacity, Boolean* running) {
    SInt32 count = 0, cap = 0;
    bool alive = false;
    pthread_once(&gOnce, AudioPrepInit);
    if (gProcess.lock != nullptr && VYMLGrabMutex(gProcess.lock) == kErrNone) {
        if (VYThread t = gProcess.thread.load()) {
            auto* state = static_cast<ThreadState*>(VYThreadGetArgument(t));
            count = state->count;
            cap = state->capacity;
            alive = true;
        }
        VYMLReturnMutex(gProcess.lock);
    }
    // Outputs are optional, and those given are written even when the lock could not be had.
    if (clients != nullptr) *clients = count;
    if (capacity != nullptr) *capacity = cap;
    if (running != nullptr) *running = alive;
}
