#include "host/threads/mp_tasks.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

#include "host/core/status.h"

namespace {

using Clock = std::chrono::steady_clock;

// When a wait of `timeout` ends; forever gives no end.
bool EndOf(Duration timeout, Clock::time_point* end) {
    if (timeout == kDurationForever) return false;
    const auto now = Clock::now();
    *end = timeout >= 0 ? now + std::chrono::milliseconds(timeout)
                        : now + std::chrono::microseconds(-static_cast<SInt64>(timeout));
    return true;
}

// Waits under `lock` until ready() or the end; kErrTimeout at the end.
template <class Ready>
VYStatus WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Duration timeout,
                 Ready ready) {
    Clock::time_point end;
    if (!EndOf(timeout, &end)) {
        cv.wait(lock, ready);
        return kErrNone;
    }
    return cv.wait_until(lock, end, ready) ? kErrNone : kErrTimeout;
}

constexpr size_t kMinimumStack = 256 * 1024;

}  // namespace

// A queue or semaphore lives until it is deleted and its last waiter (or task) has let it go.
struct MPQueueRecord {
    struct Message {
        void* p1;
        void* p2;
        void* p3;
    };
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Message> messages;
    bool deleted = false;
    int holders = 1;  // the creator's, each waiter's, each task that will post to it
};

struct MPSemaphoreRecord {
    std::mutex lock;
    std::condition_variable wake;
    MPSemaphoreCount count = 0;
    MPSemaphoreCount maximum = 1;
    bool deleted = false;
    int holders = 1;
};

struct MPTaskRecord {
    TaskProc entry;
    void* parameter;
    MPQueueID queue;
    void* termination1;
    void* termination2;
};

namespace {

template <class R>
void Release(R* r, std::unique_lock<std::mutex>& lock) {
    const bool last = --r->holders == 0;
    lock.unlock();
    if (last) delete r;
}

// Posts a message, holding the queue while it does.
void Post(MPQueueID queue, void* p1, void* p2, void* p3) {
    std::unique_lock<std::mutex> lock(queue->lock);
    if (!queue->deleted) {
        try {
            queue->messages.push_back({p1, p2, p3});
            queue->wake.notify_one();
        } catch (const std::bad_alloc&) {
            // The message is lost with the memory; waiters time out as without it.
        }
    }
}

void* TaskMain(void* param) {
    auto* t = static_cast<MPTaskRecord*>(param);
    const VYStatus result = t->entry(t->parameter);
    if (MPQueueID q = t->queue) {
        Post(q, t->termination1, t->termination2, reinterpret_cast<void*>(static_cast<intptr_t>(result)));
        std::unique_lock<std::mutex> lock(q->lock);
        Release(q, lock);
    }
    delete t;
    return nullptr;
}

}  // namespace

Boolean _MPIsFullyInitialized() {
    return true;
}

ItemCount MPProcessors() {
    const long n = sysconf(_SC_NPROCESSORS_CONF);
    return n > 0 ? static_cast<ItemCount>(n) : 1;
}

ItemCount MPProcessorsScheduled() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<ItemCount>(n);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<ItemCount>(online) : 1;
}

VYStatus MPCreateQueue(MPQueueID* queue) {
    if (!queue) return kErrParam;
    *queue = new (std::nothrow) MPQueueRecord;
    return *queue ? kErrNone : kErrMemFull;
}

VYStatus MPDeleteQueue(MPQueueID queue) {
    if (!queue) return kErrParam;
    std::unique_lock<std::mutex> lock(queue->lock);
    if (queue->deleted) return kErrParam;
    queue->deleted = true;
    queue->messages.clear();
    queue->wake.notify_all();
    Release(queue, lock);
    return kErrNone;
}

VYStatus MPWaitOnQueue(MPQueueID queue, void** param1, void** param2, void** param3, Duration timeout) {
    if (!queue) return kErrParam;
    std::unique_lock<std::mutex> lock(queue->lock);
    if (queue->deleted) return kErrObjectDeleted;
    ++queue->holders;
    VYStatus err =
        WaitFor(queue->wake, lock, timeout, [&] { return queue->deleted || !queue->messages.empty(); });
    if (queue->deleted) {
        err = kErrObjectDeleted;
    } else if (err == kErrNone) {
        const MPQueueRecord::Message m = queue->messages.front();
        queue->messages.pop_front();
        if (param1) *param1 = m.p1;
        if (param2) *param2 = m.p2;
        if (param3) *param3 = m.p3;
    }
    Release(queue, lock);
    return err;
}

VYStatus MPCreateSemaphore(MPSemaphoreCount maximum, MPSemaphoreCount initial, MPSemaphoreID* semaphore) {
    if (!semaphore) return kErrParam;
    *semaphore = nullptr;
    if (maximum < 1 || initial > maximum) return kErrParam;
    auto* s = new (std::nothrow) MPSemaphoreRecord;
    if (!s) return kErrMemFull;
    s->count = initial;
    s->maximum = maximum;
    *semaphore = s;
    return kErrNone;
}

VYStatus MPDeleteSemaphore(MPSemaphoreID semaphore) {
    if (!semaphore) return kErrParam;
    std::unique_lock<std::mutex> lock(semaphore->lock);
    if (semaphore->deleted) return kErrParam;
    semaphore->deleted = true;
    semaphore->wake.notify_all();
    Release(semaphore, lock);
    return kErrNone;
}

VYStatus MPSignalSemaphore(MPSemaphoreID semaphore) {
    if (!semaphore) return kErrParam;
    std::lock_guard<std::mutex> lock(semaphore->lock);
    if (semaphore->deleted) return kErrObjectDeleted;
    if (semaphore->count < semaphore->maximum) ++semaphore->count;
    semaphore->wake.notify_one();
    return kErrNone;
}

VYStatus MPWaitOnSemaphore(MPSemaphoreID semaphore, Duration timeout) {
    if (!semaphore) return kErrParam;
    std::unique_lock<std::mutex> lock(semaphore->lock);
    if (semaphore->deleted) return kErrObjectDeleted;
    ++semaphore->holders;
    VYStatus err =
        WaitFor(semaphore->wake, lock, timeout, [&] { return semaphore->deleted || semaphore->count > 0; });
    if (semaphore->deleted) {
        err = kErrObjectDeleted;
    } else if (err == kErrNone) {
        --semaphore->count;
    }
    Release(semaphore, lock);
    return err;
}

VYStatus MPCreateTask(TaskProc entry, void* parameter, ByteCount stackSize, MPQueueID notifyQueue,
                      void* terminationParameter1, void* terminationParameter2, MPTaskOptions,
                      MPTaskID* task) {
    if (task) *task = nullptr;
    if (!entry) return kErrParam;
    auto* t = new (std::nothrow)
        MPTaskRecord{entry, parameter, notifyQueue, terminationParameter1, terminationParameter2};
    if (!t) return kErrMemFull;
    if (notifyQueue) {
        std::lock_guard<std::mutex> lock(notifyQueue->lock);
        if (notifyQueue->deleted) {
            delete t;
            return kErrObjectDeleted;
        }
        ++notifyQueue->holders;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, std::max<size_t>(stackSize, kMinimumStack));
    pthread_t thread;
    if (task) *task = t;
    const int rc = pthread_create(&thread, &attr, TaskMain, t);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        if (task) *task = nullptr;
        if (notifyQueue) {
            std::unique_lock<std::mutex> lock(notifyQueue->lock);
            Release(notifyQueue, lock);
        }
        delete t;
        return kErrMemFull;
    }
    return kErrNone;
}
