// Multiprocessing services: tasks (preemptive threads that post a termination message when they
// end), message queues and counting semaphores, as codecs use them to spread a frame's work over the
// processors.
//
// Durations: kDurationImmediate (0) only polls, kDurationForever waits until woken, a positive value
// is milliseconds, a negative one microseconds (-n: n microseconds). A wait ends with kErrNone,
// kErrTimeout when the time ran out, or kErrObjectDeleted when the queue or semaphore was deleted
// while the caller waited (its memory goes when the last waiter has left). IDs are the host's own
// objects: use them only until they are deleted. kErrParam for null IDs and outputs.
#pragma once

#include <cstddef>

#include "host/core/types.h"

struct MPQueueRecord;
struct MPSemaphoreRecord;
struct MPTaskRecord;
using MPQueueID = MPQueueRecord*;
using MPSemaphoreID = MPSemaphoreRecord*;
using MPTaskID = MPTaskRecord*;
using ItemCount = UInt32;
using ByteCount = UInt32;
using MPSemaphoreCount = UInt32;
using MPTaskOptions = UInt32;
using Duration = SInt32;
using TaskProc = VYStatus (*)(void* parameter);

inline constexpr Duration kDurationImmediate = 0;
inline constexpr Duration kDurationForever = 0x7FFFFFFF;

// Whether the services are ready for use: always, once the host runs.
Boolean _MPIsFullyInitialized();
// The processors of the machine, and those this process may run on (at least 1 each).
ItemCount MPProcessors();
ItemCount MPProcessorsScheduled();

// ---- Queues: messages of three pointer-sized words, first in first out ----
VYStatus MPCreateQueue(MPQueueID* queue);
// Wakes the queue's waiters with kErrObjectDeleted; messages still queued are dropped.
VYStatus MPDeleteQueue(MPQueueID queue);
// Takes the oldest message; each output may be null.
VYStatus MPWaitOnQueue(MPQueueID queue, void** param1, void** param2, void** param3, Duration timeout);

// ---- Semaphores: a count from 0 to a maximum ----
// maximum >= 1, initial <= maximum.
VYStatus MPCreateSemaphore(MPSemaphoreCount maximum, MPSemaphoreCount initial, MPSemaphoreID* semaphore);
VYStatus MPDeleteSemaphore(MPSemaphoreID semaphore);
// A signal at the maximum count is absorbed.
VYStatus MPSignalSemaphore(MPSemaphoreID semaphore);
VYStatus MPWaitOnSemaphore(MPSemaphoreID semaphore, Duration timeout);

// ---- Tasks ----
// Starts entry(parameter) on a thread of its own. When it returns, its termination message
// (terminationParameter1, terminationParameter2, the status it returned) is posted to notifyQueue
// when one is given; the queue is kept alive for that even if it is deleted first. The stack has at
// least stackSize bytes and at least 256 KiB (what this host's code and its sanitizer builds need);
// options are accepted and not used. The task's ID names it until it ends; nothing waits for it but
// its message. kErrMemFull when the thread cannot be started.
VYStatus MPCreateTask(TaskProc entry, void* parameter, ByteCount stackSize, MPQueueID notifyQueue,
                      void* terminationParameter1, void* terminationParameter2, MPTaskOptions options,
                      MPTaskID* task);
