/*
 * Wraps each pthread or POSIX semaphore object in its own heap record, so callers hold plain
 * pointers and a null pointer means creation failed. The constructors undo what they have built
 * when a later step fails, so no half-made object gets out. Lock, signal and wait calls hand back
 * the platform's status unchanged. Joining and freeing a thread are separate steps, and ThreadJoin
 * has to come first because it reads the id from the record that ThreadDispose frees.
 */
#include "codecs/h264/decode/threads.h"

#include <cerrno>
#include <ctime>

#include "codecs/h264/decode/memory.h"

namespace h264 {

std::atomic<int> gThreadNewFailAfter{-1};

namespace {

// Spends one unit of the creation budget per call: starting from 2, two calls pass, the third
// finds 0 and fails, and the count stays at 0. A negative value skips the loop and is never
// changed.
bool ThreadCreationAllowed() {
    int left = gThreadNewFailAfter.load();
    while (left >= 0) {
        if (left == 0) return false;
        // A failed exchange reloads left, so the loop tests the fresh value and concurrent callers
        // cannot spend the same unit twice.
        if (gThreadNewFailAfter.compare_exchange_weak(left, left - 1)) return true;
    }
    return true;
}

}  // namespace

Thread* ThreadNew(ThreadEntry entry, void* arg) {
    if (!ThreadCreationAllowed()) return nullptr;
    auto* thread = static_cast<Thread*>(jvtNewPtrClear(sizeof(Thread)));
    if (thread == nullptr) return nullptr;
    if (pthread_create(&thread->id, nullptr, entry, arg) != 0) {
        jvtDisposePTR(thread);
        return nullptr;
    }
    return thread;
}

void* ThreadJoin(Thread* thread) {
    void* result = nullptr;
    if (thread != nullptr) pthread_join(thread->id, &result);
    return result;
}

void ThreadDispose(Thread* thread) {
    jvtDisposePTR(thread);
}

Mutex* MutexNew() {
    auto* mutex = static_cast<Mutex*>(jvtNewPtrClear(sizeof(Mutex)));
    if (mutex == nullptr) return nullptr;
    if (pthread_mutex_init(&mutex->m, nullptr) != 0) {
        jvtDisposePTR(mutex);
        return nullptr;
    }
    return mutex;
}

void MutexDispose(Mutex* mutex) {
    if (mutex == nullptr) return;
    pthread_mutex_destroy(&mutex->m);
    jvtDisposePTR(mutex);
}

int MutexLock(Mutex* mutex) {
    return pthread_mutex_lock(&mutex->m);
}
int MutexUnlock(Mutex* mutex) {
    return pthread_mutex_unlock(&mutex->m);
}

Condv* CondvNew() {
    auto* condv = static_cast<Condv*>(jvtNewPtrClear(sizeof(Condv)));
    if (condv == nullptr) return nullptr;
    pthread_condattr_t attr;
    bool made = pthread_condattr_init(&attr) == 0;
    if (made) {
        // The clock must match the one CondvWaitFor reads, since its deadline is an absolute time
        // on that clock.
        made = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(&condv->c, &attr) == 0;
        pthread_condattr_destroy(&attr);
    }
    if (!made) {
        jvtDisposePTR(condv);
        return nullptr;
    }
    return condv;
}

void CondvDispose(Condv* condv) {
    if (condv == nullptr) return;
    pthread_cond_destroy(&condv->c);
    jvtDisposePTR(condv);
}

// A signal with no waiter is lost, so the awaited state must be changed under the mutex and tested
// before waiting.
int CondvSignal(Condv* condv) {
    return pthread_cond_signal(&condv->c);
}
int CondvBroadcast(Condv* condv) {
    return pthread_cond_broadcast(&condv->c);
}
int CondvWait(Condv* condv, Mutex* mutex) {
    return pthread_cond_wait(&condv->c, &mutex->m);
}
int CondvWaitFor(Condv* condv, Mutex* mutex, uint32_t microseconds) {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    // The sum can pass one second, and tv_nsec must stay below 1000000000: 999000000 ns plus 2000
    // microseconds gives 1001000000, stored as one more second and 1000000 ns.
    const uint64_t ns = static_cast<uint64_t>(until.tv_nsec) + uint64_t{microseconds} * 1000;
    until.tv_sec += static_cast<time_t>(ns / 1000000000);
    until.tv_nsec = static_cast<long>(ns % 1000000000);
    return pthread_cond_timedwait(&condv->c, &mutex->m, &until);
}

Semaphore* SemaphoreNew(void* /*unused*/, int32_t initialCount) {
    if (initialCount < 0) return nullptr;
    auto* semaphore = static_cast<Semaphore*>(jvtNewPtrClear(sizeof(Semaphore)));
    if (semaphore == nullptr) return nullptr;
    if (sem_init(&semaphore->sem, 0, static_cast<unsigned>(initialCount)) != 0) {
        jvtDisposePTR(semaphore);
        return nullptr;
    }
    return semaphore;
}

void SemaphoreDispose(Semaphore* semaphore) {
    if (semaphore == nullptr) return;
    sem_destroy(&semaphore->sem);
    jvtDisposePTR(semaphore);
}

int SemaphoreGet(Semaphore* semaphore) {
    int status;
    // A signal handler can interrupt sem_wait without a count being taken, so only EINTR is
    // retried.
    do {
        status = sem_wait(&semaphore->sem);
    } while (status != 0 && errno == EINTR);
    return status;
}

int SemaphoreRelease(Semaphore* semaphore) {
    return sem_post(&semaphore->sem);
}

}  // namespace h264
