// Thread services: host threads, counting semaphores, recursive framework mutexes,
// atomic counters, per-thread storage and the classic queue headers.
//
// Rules of this implementation:
//  - Every wait either has a time-out or ends on a wake-up from another call here.
//  - Framework mutexes are recursive and owned: only the owner may return one, and a
//    mutex held by another thread is never destroyed (the call is refused).
//  - A semaphore destroyed while threads wait on it wakes them with
//    kErrObjectDeleted; its memory goes away when the last waiter has left.
//  - IncrementAtomic, DecrementAtomic and AddAtomic return the value the word had
//    BEFORE the change; the VYMLAtomic* forms return the value AFTER it.
#pragma once

#include <type_traits>

#include <cstddef>

#include "host/core/types.h"

// ---- Host threads ----------------------------------------------------------------

using TSThreadEntryProc = void* (*)(void* param);
using TSThread = uintptr_t;  // identity of a host thread; 0 = none

// Starts a thread running entry(param). The policy word and the priority are
// accepted as callers give them; every host thread runs at the process's normal
// priority (raising it would need privileges this host does not assume). The
// thread is detached: it runs until its entry returns. Returns 0 on failure.
TSThread TSCreateThreadWithPolicy(TSThreadEntryProc entry, void* param, UInt32 policy, UInt32 priority);
TSThread TSGetCurrentThread();

// ---- Semaphores ------------------------------------------------------------------

struct TSSemaphoreRecord;
using TSSemaphore = TSSemaphoreRecord*;

// Time-out seconds value that means "wait until signalled".
inline constexpr UInt32 kTSWaitForever = 0xFFFFFFFFu;

// A counting semaphore holding at most maximumCount pending signals (maximum ≥ 1,
// initial ≤ maximum). A signal while the count is at its maximum is absorbed: the
// wake-up is already pending.
VYStatus TSInitSemaphore(TSSemaphore* semaphore, UInt32 initialCount, UInt32 maximumCount);
VYStatus TSSignalSemaphore(TSSemaphore semaphore);
// Takes one signal, waiting at most seconds + nanoseconds for it. kErrNone when a
// signal was taken, kErrTimeout when the time ran out, kErrObjectDeleted when the
// semaphore was destroyed during the wait. A time-out of zero only polls.
VYStatus TSWaitOnSemaphoreRelative(TSSemaphore semaphore, UInt32 seconds, SInt32 nanoseconds);
VYStatus TSDestroySemaphore(TSSemaphore semaphore);  // null passes

// ---- Framework mutexes -----------------------------------------------------------

struct VYMLMutexRecord;
using VYMLMutex = VYMLMutexRecord*;

VYMLMutex VYMLCreateMutex();                // null when out of memory
VYStatus VYMLGrabMutex(VYMLMutex mutex);       // recursive; kErrParam for null
Boolean VYMLTryGrabMutex(VYMLMutex mutex);  // true when now held by the caller
VYStatus VYMLReturnMutex(VYMLMutex mutex);     // kErrParam when the caller does not hold it
// Destroys a mutex that no other thread holds (the caller may still hold it);
// kErrParam, and nothing freed, when another thread holds it.
VYStatus VYMLDestroyMutex(VYMLMutex mutex);  // null passes
void VYMLYieldCPU();
// Gives up the processor for about that many milliseconds (0: one yield). The
// flags word is accepted and not used.
void VYMLYieldCPUTime(UInt32 milliseconds, UInt32 flags = 0);

// True when the calling thread holds the mutex (for the host's own checks).
bool VYMLMutexIsHeldByCaller(VYMLMutex mutex);

// ---- Atomic counters -------------------------------------------------------------
// All operate on naturally aligned words and are sequentially consistent.

SInt32 IncrementAtomic(SInt32* value);           // returns the old value
SInt32 DecrementAtomic(SInt32* value);           // returns the old value
SInt32 AddAtomic(SInt32 amount, SInt32* value);  // returns the old value
// Stores newValue when *value equals oldValue; true when it did.
Boolean CompareAndSwap(UInt32 oldValue, UInt32 newValue, UInt32* value);
// The same for a pointer-sized slot (list heads, refCons).
Boolean CompareAndSwapPtr(void* oldValue, void* newValue, void** value);

SInt32 VYMLAtomicAdd(SInt32* value, SInt32 amount);  // returns the new value
SInt32 VYMLAtomicIncrement(SInt32* value);           // returns the new value
SInt32 VYMLAtomicDecrement(SInt32* value);           // returns the new value

// ---- Per-thread storage ----------------------------------------------------------

using VYPerThreadStorageProc = void (*)(void* storage);

// The calling thread's block for key: created zero-filled on the thread's first
// request for the key, then passed to the constructor; at thread exit the
// destructor gets it before it is freed. Later requests return the same block
// (their size must not exceed the first one's, else null). Null when out of
// memory, or while the thread's storage is being torn down.
void* VYGetToolboxPerThreadStorage(UInt32 key, Size size, VYPerThreadStorageProc constructor,
                                   VYPerThreadStorageProc destructor);

// ---- Queue headers ---------------------------------------------------------------
// Elements start with a link and a type word; the rest is the element's own.

struct QElem {
    QElem* qLink;
    SInt16 qType;
    SInt16 qData[1];
};
using QElemPtr = QElem*;

struct QHdr {
    SInt16 qFlags;
    QElemPtr qHead;
    QElemPtr qTail;
};
using QHdrPtr = QHdr*;

// Both are atomic with respect to each other for the same header.
void Enqueue(QElemPtr element, QHdrPtr header);   // appends
VYStatus Dequeue(QElemPtr element, QHdrPtr header);  // kErrQueueElementNotFound when absent
// Runs visit(header, refCon) holding the lock Enqueue and Dequeue take for the header: it may read
// and relink the elements itself, and must call no queue routine nor anything that could.
void VYWithQueueLocked(QHdrPtr header, void (*visit)(QHdrPtr header, void* refCon), void* refCon);
template <class F>
void VYWithQueueLockedDo(QHdrPtr header, F&& f) {
    VYWithQueueLocked(
        header, [](QHdrPtr h, void* r) { (*static_cast<std::remove_reference_t<F>*>(r))(h); }, &f);
}
