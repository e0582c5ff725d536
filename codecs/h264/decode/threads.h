// Thin wrappers over the platform's threads, mutexes, condition variables and counting
// semaphores, as the H.264 library uses them for its worker pool and its own locks.
// Creation returns null when the platform cannot make the object; every other call takes
// what creation returned (dispose calls accept null).
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdint>

namespace h264 {

using ThreadEntry = void* (*)(void* arg);

struct Thread {
    pthread_t id;
};
struct Mutex {
    pthread_mutex_t m;
};
struct Condv {
    pthread_cond_t c;
};
struct Semaphore {
    sem_t sem;  // waiters each have their own semaphore in the pool, so wake order is theirs
};

// Starts entry(arg) at once with default attributes; null when no thread can be made.
Thread* ThreadNew(ThreadEntry entry, void* arg);
// Waits for the thread to end and returns what it returned.
void* ThreadJoin(Thread* thread);
// Frees the handle only: the thread is neither stopped nor joined.
void ThreadDispose(Thread* thread);

Mutex* MutexNew();  // default attributes (not recursive)
void MutexDispose(Mutex* mutex);
int MutexLock(Mutex* mutex);  // the platform's status
int MutexUnlock(Mutex* mutex);

Condv* CondvNew();  // timed waits run on the monotonic clock
void CondvDispose(Condv* condv);
int CondvSignal(Condv* condv);
int CondvBroadcast(Condv* condv);
int CondvWait(Condv* condv, Mutex* mutex);  // mutex held on entry and on return
// As CondvWait, returning after at most microseconds when nothing wakes the waiter
// (ETIMEDOUT then).
int CondvWaitFor(Condv* condv, Mutex* mutex, uint32_t microseconds);

// The first argument is not used; initialCount is the semaphore's starting count.
Semaphore* SemaphoreNew(void* unused, int32_t initialCount);
void SemaphoreDispose(Semaphore* semaphore);
int SemaphoreGet(Semaphore* semaphore);      // waits for a positive count and takes one
int SemaphoreRelease(Semaphore* semaphore);  // gives one back, waking one waiter

// Test hook: the number of further ThreadNew calls that succeed before every later one
// fails (negative: none fails). Lets tests see the pool run with missing workers.
extern std::atomic<int> gThreadNewFailAfter;

}  // namespace h264
