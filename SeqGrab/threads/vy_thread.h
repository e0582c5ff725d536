// A small wrapper around a POSIX thread: a wake-up semaphore, a killed flag, one user
// argument, a to-do word and a scheduling priority. A worker's entry loops until it is
// killed, waiting for a signal and then doing its pending work; other threads wake it
// with VYThreadSignal, and its owner ends it with VYThreadKill.
//
// The semaphore and the mutex live as long as the record, so a signal, to-do request or
// kill that reaches a thread that has already ended is harmless. Any thread but the
// worker itself may join and free the record (VYThreadKill, VYThreadReap).
#pragma once

#include <pthread.h>

#include <atomic>

#include "host/core/types.h"
#include "host/threads/threads.h"

struct VYThreadRecord;
using VYThread = VYThreadRecord*;
using VYThreadEntryProc = SInt32 (*)(VYThread thread);

struct VYThreadRecord {
    pthread_t thread;       // the wrapped thread (the creating thread without an entry)
    pthread_t creator;      // the thread that made it; unset without an entry
    bool hasCreator;        // false for a wrapper made without an entry procedure
    TSSemaphore semaphore;  // wake-ups; starts with one pending
    pthread_mutex_t mutex;  // guards the to-do word in VYThreadSetToDo
    VYThreadEntryProc entry;
    void* argument;
    std::atomic<SInt32> toDo;
    std::atomic<UInt8> signalled;  // a wake-up was sent and not yet consumed by a wait
    std::atomic<UInt8> killed;     // asked to end, or ended
    SInt32 runTimeNanoseconds;     // never set: the run-time figure is always 0
    SInt32 runTimeSeconds;
    SInt32 importance;  // the precedence asked for at creation (0 when left alone)
};

VYStatus VYThreadCreateEx(VYThreadEntryProc entry, void* argument, SInt32 priority, Boolean absolute,
                          VYThread* outThread);
VYStatus VYThreadCreate(VYThreadEntryProc entry, void* argument, SInt32 priority, VYThread* outThread);
VYStatus VYThreadCreateWithAbsolutePriority(VYThreadEntryProc entry, void* argument, SInt32 priority,
                                            VYThread* outThread);

void* VYThreadGetArgument(VYThread thread);
VYStatus VYThreadSignal(VYThread thread);
// 0 woken, 1 timed out, -1 killed. Time-out in seconds; 0.0 waits without limit and a
// negative one only polls. On any thread but the wrapped one: 0 at once.
SInt32 VYThreadWaitSignal(VYThread thread, double timeout);
Boolean VYThreadWasKilled(VYThread thread, Boolean exitIfKilled);
[[noreturn]] void VYThreadExit(VYThread thread, SInt32 exitValue);
SInt32 VYThreadSetToDo(VYThread thread, SInt32 value);
SInt32 VYThreadGetToDo(VYThread thread);
VYStatus VYThreadReap(VYThread* thread, SInt32* exitValue, double* runTime);
VYStatus VYThreadKill(VYThread* thread, SInt32* exitValue, double* runTime);

// The precedence importance a priority stands for (absolute: relative to the round-robin
// maximum).
SInt32 VYThreadPriorityImportance(SInt32 priority, Boolean absolute);
