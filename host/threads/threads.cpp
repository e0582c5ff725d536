#include "host/threads/threads.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "host/core/status.h"
#include "host/threads/thread_internal.h"

// ---- Host threads ----------------------------------------------------------------

namespace {
static_assert(sizeof(pthread_t) <= sizeof(TSThread), "a thread identity must fit a pointer-sized slot");

TSThread ToTSThread(pthread_t t) {
    TSThread id = 0;
    std::memcpy(&id, &t, sizeof t);
    return id;
}

struct ThreadStart {
    TSThreadEntryProc entry;
    void* param;
};

void* ThreadTrampoline(void* raw) {
    ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    return start.entry(start.param);
}

// A small number per thread, never reused, so that an owner word can be compared
// without holding a lock.
std::atomic<uint64_t> gNextThreadNumber{1};
thread_local uint64_t tThreadNumber = 0;
}  // namespace

uint64_t HostThreadNumber() {
    if (tThreadNumber == 0) tThreadNumber = gNextThreadNumber.fetch_add(1);
    return tThreadNumber;
}

TSThread TSCreateThreadWithPolicy(TSThreadEntryProc entry, void* param, UInt32 /*policy*/,
                                  UInt32 /*priority*/) {
    if (entry == nullptr) return 0;
    auto* start = new (std::nothrow) ThreadStart{entry, param};
    if (start == nullptr) return 0;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete start;
        return 0;
    }
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, ThreadTrampoline, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        return 0;
    }
    return ToTSThread(thread);
}

TSThread TSGetCurrentThread() {
    return ToTSThread(pthread_self());
}

// ---- Semaphores ------------------------------------------------------------------

struct TSSemaphoreRecord {
    std::mutex lock;
    std::condition_variable signalled;
    UInt32 count = 0;
    UInt32 maximum = 1;
    UInt32 waiters = 0;
    bool destroyed = false;
};

VYStatus TSInitSemaphore(TSSemaphore* semaphore, UInt32 initialCount, UInt32 maximumCount) {
    if (semaphore == nullptr) return kErrParam;
    *semaphore = nullptr;
    if (maximumCount == 0 || initialCount > maximumCount) return kErrParam;
    auto* s = new (std::nothrow) TSSemaphoreRecord;
    if (s == nullptr) return kErrMemFull;
    s->count = initialCount;
    s->maximum = maximumCount;
    *semaphore = s;
    return kErrNone;
}

VYStatus TSSignalSemaphore(TSSemaphore semaphore) {
    if (semaphore == nullptr) return kErrParam;
    // Notified under the lock: a woken waiter may destroy the semaphore at once, and
    // the destroy has to wait for this call to be done with it.
    std::lock_guard<std::mutex> hold(semaphore->lock);
    if (semaphore->destroyed) return kErrObjectDeleted;
    if (semaphore->count < semaphore->maximum) ++semaphore->count;
    semaphore->signalled.notify_one();
    return kErrNone;
}

VYStatus TSWaitOnSemaphoreRelative(TSSemaphore semaphore, UInt32 seconds, SInt32 nanoseconds) {
    if (semaphore == nullptr || nanoseconds < 0) return kErrParam;
    using Clock = std::chrono::steady_clock;
    // Anything beyond a century is a wait for the signal alone; it also keeps the
    // deadline arithmetic far from overflow.
    constexpr UInt32 kCentury = 100u * 365u * 24u * 3600u;
    const bool forever = seconds == kTSWaitForever || seconds > kCentury;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::seconds(forever ? 0 : seconds) + std::chrono::nanoseconds(nanoseconds);

    std::unique_lock<std::mutex> hold(semaphore->lock);
    if (semaphore->destroyed) return kErrObjectDeleted;
    VYStatus result = kErrNone;
    ++semaphore->waiters;
    while (semaphore->count == 0 && !semaphore->destroyed) {
        if (forever) {
            semaphore->signalled.wait(hold);
        } else if (semaphore->signalled.wait_until(hold, deadline) == std::cv_status::timeout) {
            if (semaphore->count == 0 && !semaphore->destroyed) result = kErrTimeout;
            break;
        }
    }
    if (semaphore->destroyed) {
        result = kErrObjectDeleted;
    } else if (result == kErrNone) {
        --semaphore->count;
    }
    const bool lastOut = --semaphore->waiters == 0 && semaphore->destroyed;
    hold.unlock();
    if (lastOut) delete semaphore;
    return result;
}

VYStatus TSDestroySemaphore(TSSemaphore semaphore) {
    if (semaphore == nullptr) return kErrNone;
    std::unique_lock<std::mutex> hold(semaphore->lock);
    if (semaphore->destroyed) return kErrObjectDeleted;
    semaphore->destroyed = true;
    if (semaphore->waiters == 0) {
        hold.unlock();
        delete semaphore;
        return kErrNone;
    }
    // The waiters wake with kErrObjectDeleted; the last one frees the record.
    semaphore->signalled.notify_all();
    return kErrNone;
}

// ---- Framework mutexes -----------------------------------------------------------

struct VYMLMutexRecord {
    pthread_mutex_t mutex;
    // HostThreadNumber of the holder, 0 when free. Relaxed is enough: a thread only
    // ever finds its own number here if it wrote it itself, and the system mutex
    // orders everything else.
    std::atomic<uint64_t> owner{0};
    UInt32 depth = 0;  // touched only by the holder
};

namespace {
// Set while the host timer thread is blocked grabbing a framework mutex, so that a
// caller removing a task can see that waiting for it would never end. The lock
// keeps the mutex record alive while it is looked at: the timer thread clears the
// slot under it before its procedure can go on (and perhaps destroy the mutex).
std::mutex gBlockedOnLock;
VYMLMutexRecord* gTimerThreadBlockedOn = nullptr;

void SetTimerThreadBlockedOn(VYMLMutexRecord* m) {
    std::lock_guard<std::mutex> hold(gBlockedOnLock);
    gTimerThreadBlockedOn = m;
}
}  // namespace

bool HostTimerThreadWaitsOnMutexOfCaller() {
    std::lock_guard<std::mutex> hold(gBlockedOnLock);
    return gTimerThreadBlockedOn != nullptr && gTimerThreadBlockedOn->owner.load() == HostThreadNumber();
}

VYMLMutex VYMLCreateMutex() {
    auto* m = new (std::nothrow) VYMLMutexRecord;
    if (m == nullptr) return nullptr;
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) {
        delete m;
        return nullptr;
    }
    // The host counts the recursion itself; the system mutex is a plain one.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_NORMAL);
    const int rc = pthread_mutex_init(&m->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        delete m;
        return nullptr;
    }
    return m;
}

VYStatus VYMLGrabMutex(VYMLMutex mutex) {
    if (mutex == nullptr) return kErrParam;
    const uint64_t me = HostThreadNumber();
    if (mutex->owner.load(std::memory_order_relaxed) == me) {
        ++mutex->depth;
        return kErrNone;
    }
    if (!IsHostTimerThread()) {
        pthread_mutex_lock(&mutex->mutex);
    } else if (pthread_mutex_trylock(&mutex->mutex) != 0) {
        SetTimerThreadBlockedOn(mutex);
        pthread_mutex_lock(&mutex->mutex);
        SetTimerThreadBlockedOn(nullptr);
    }
    mutex->owner.store(me, std::memory_order_relaxed);
    mutex->depth = 1;
    return kErrNone;
}

Boolean VYMLTryGrabMutex(VYMLMutex mutex) {
    if (mutex == nullptr) return false;
    const uint64_t me = HostThreadNumber();
    if (mutex->owner.load(std::memory_order_relaxed) == me) {
        ++mutex->depth;
        return true;
    }
    if (pthread_mutex_trylock(&mutex->mutex) != 0) return false;
    mutex->owner.store(me, std::memory_order_relaxed);
    mutex->depth = 1;
    return true;
}

VYStatus VYMLReturnMutex(VYMLMutex mutex) {
    if (mutex == nullptr || mutex->owner.load(std::memory_order_relaxed) != HostThreadNumber())
        return kErrParam;
    if (--mutex->depth == 0) {
        mutex->owner.store(0, std::memory_order_relaxed);
        pthread_mutex_unlock(&mutex->mutex);
    }
    return kErrNone;
}

bool VYMLMutexIsHeldByCaller(VYMLMutex mutex) {
    return mutex != nullptr && mutex->owner.load(std::memory_order_relaxed) == HostThreadNumber();
}

VYStatus VYMLDestroyMutex(VYMLMutex mutex) {
    if (mutex == nullptr) return kErrNone;
    if (mutex->owner.load(std::memory_order_relaxed) == HostThreadNumber()) {
        mutex->owner.store(0, std::memory_order_relaxed);
        mutex->depth = 0;
        pthread_mutex_unlock(&mutex->mutex);
    } else if (pthread_mutex_trylock(&mutex->mutex) == 0) {
        pthread_mutex_unlock(&mutex->mutex);
    } else {
        return kErrParam;  // another thread holds it: freeing it now would pull it from under them
    }
    pthread_mutex_destroy(&mutex->mutex);
    delete mutex;
    return kErrNone;
}

void VYMLYieldCPU() {
    sched_yield();
}

void VYMLYieldCPUTime(UInt32 milliseconds, UInt32 /*flags*/) {
    if (milliseconds == 0) {
        sched_yield();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

// ---- Atomic counters -------------------------------------------------------------

SInt32 IncrementAtomic(SInt32* value) {
    return std::atomic_ref<SInt32>(*value).fetch_add(1);
}
SInt32 DecrementAtomic(SInt32* value) {
    return std::atomic_ref<SInt32>(*value).fetch_sub(1);
}
SInt32 AddAtomic(SInt32 amount, SInt32* value) {
    return std::atomic_ref<SInt32>(*value).fetch_add(amount);
}

Boolean CompareAndSwap(UInt32 oldValue, UInt32 newValue, UInt32* value) {
    return std::atomic_ref<UInt32>(*value).compare_exchange_strong(oldValue, newValue);
}

Boolean CompareAndSwapPtr(void* oldValue, void* newValue, void** value) {
    return std::atomic_ref<void*>(*value).compare_exchange_strong(oldValue, newValue);
}

SInt32 VYMLAtomicAdd(SInt32* value, SInt32 amount) {
    return std::atomic_ref<SInt32>(*value).fetch_add(amount) + amount;
}
SInt32 VYMLAtomicIncrement(SInt32* value) {
    return std::atomic_ref<SInt32>(*value).fetch_add(1) + 1;
}
SInt32 VYMLAtomicDecrement(SInt32* value) {
    return std::atomic_ref<SInt32>(*value).fetch_sub(1) - 1;
}

// ---- Per-thread storage ----------------------------------------------------------

namespace {
struct PerThreadBlock {
    void* storage;
    Size size;
    VYPerThreadStorageProc destructor;
    uint64_t order;  // creation order: blocks are destroyed newest first
};

struct PerThreadTable {
    std::map<UInt32, PerThreadBlock> blocks;
    uint64_t created = 0;
    ~PerThreadTable();
};

// Plain flags (no destructor), so they can be read at any point of thread exit.
thread_local bool tPerThreadTearingDown = false;
thread_local bool tPerThreadGone = false;

PerThreadTable::~PerThreadTable() {
    tPerThreadTearingDown = true;
    while (!blocks.empty()) {
        auto newest = blocks.begin();
        for (auto it = blocks.begin(); it != blocks.end(); ++it) {
            if (it->second.order > newest->second.order) newest = it;
        }
        PerThreadBlock block = newest->second;
        blocks.erase(newest);
        if (block.destructor != nullptr) block.destructor(block.storage);
        std::free(block.storage);
    }
    tPerThreadGone = true;
}

thread_local PerThreadTable tPerThread;
}  // namespace

void* VYGetToolboxPerThreadStorage(UInt32 key, Size size, VYPerThreadStorageProc constructor,
                                   VYPerThreadStorageProc destructor) {
    // A request made while the thread's blocks are being destroyed (from a
    // destructor) is refused rather than building a block nobody would free.
    if (size <= 0 || tPerThreadGone || tPerThreadTearingDown) return nullptr;
    PerThreadTable& table = tPerThread;
    auto found = table.blocks.find(key);
    if (found != table.blocks.end()) return size <= found->second.size ? found->second.storage : nullptr;
    void* storage = std::calloc(1, static_cast<size_t>(size));
    if (storage == nullptr) return nullptr;
    table.blocks[key] = PerThreadBlock{storage, size, destructor, ++table.created};
    if (constructor != nullptr) constructor(storage);
    return storage;
}

// ---- Queue headers ---------------------------------------------------------------

namespace {
// Headers are guarded by a small set of locks chosen by address, so unrelated
// queues rarely contend and one queue always uses the same lock.
constexpr size_t kQueueLockCount = 31;
std::mutex gQueueLocks[kQueueLockCount];

std::mutex& QueueLockFor(const QHdr* header) {
    return gQueueLocks[(reinterpret_cast<uintptr_t>(header) >> 4) % kQueueLockCount];
}
}  // namespace

void Enqueue(QElemPtr element, QHdrPtr header) {
    if (element == nullptr || header == nullptr) return;
    std::lock_guard<std::mutex> hold(QueueLockFor(header));
    element->qLink = nullptr;
    if (header->qTail == nullptr) {
        header->qHead = element;
    } else {
        header->qTail->qLink = element;
    }
    header->qTail = element;
}

void VYWithQueueLocked(QHdrPtr header, void (*visit)(QHdrPtr header, void* refCon), void* refCon) {
    if (header == nullptr || visit == nullptr) return;
    std::lock_guard<std::mutex> hold(QueueLockFor(header));
    visit(header, refCon);
}

VYStatus Dequeue(QElemPtr element, QHdrPtr header) {
    if (element == nullptr || header == nullptr) return kErrParam;
    std::lock_guard<std::mutex> hold(QueueLockFor(header));
    QElemPtr previous = nullptr;
    for (QElemPtr e = header->qHead; e != nullptr; previous = e, e = e->qLink) {
        if (e != element) continue;
        if (previous == nullptr) {
            header->qHead = e->qLink;
        } else {
            previous->qLink = e->qLink;
        }
        if (header->qTail == e) header->qTail = previous;
        e->qLink = nullptr;
        return kErrNone;
    }
    return kErrQueueElementNotFound;
}
