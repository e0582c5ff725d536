#include "codecs/h264/decode/threaded_batch.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "codecs/h264/decode/memory.h"

namespace h264 {

std::atomic<bool> gThreadedBatchHoldWorkers{false};

namespace {

uint64_t Nanoseconds() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// A finished job's time into the batch's figures; the pool mutex is held.
void NoteJobTime(ThreadedBatch* pool, uint64_t spent) {
    pool->jobNanoseconds += spent;
    pool->batchLongest = std::max(pool->batchLongest, spent);
}

// Releases a worker's start, counted under the pool mutex.
void Wake(ThreadedBatch* pool, ThreadedBatchSlave* slave) {
    MutexLock(pool->mutex);
    ++slave->wakeups;
    MutexUnlock(pool->mutex);
    ThreadedBatchSlaveStartIt(slave);
}

// The caller wakes the first worker only, so that its own job starts after one wake-up
// (a woken thread may take the caller's processor from it); the first worker wakes as many
// of the others as the batch has jobs left beside the one it takes, before it takes it.
// from is the waking worker's index, -1 for the caller; wanted the workers to wake.
void WakeWorkers(ThreadedBatch* pool, int32_t from, int32_t wanted) {
    if (from < 0) {
        if (wanted > 0) Wake(pool, pool->slaves[0]);
    } else if (from == 0) {
        for (int32_t i = 1; i < wanted; ++i)
            Wake(pool, pool->slaves[i]);
    }
}

void HoldWhileAsked() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (gThreadedBatchHoldWorkers.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void* ThreadedBatchSlaveMain(void* arg) {
    auto* slave = static_cast<ThreadedBatchSlave*>(arg);
    ThreadedBatch* pool = slave->pool;
    for (;;) {
        SemaphoreGet(slave->start);
        if (gThreadedBatchHoldWorkers.load(std::memory_order_relaxed)) [[unlikely]]
            HoldWhileAsked();
        MutexLock(pool->mutex);
        const int32_t count = pool->jobCount;
        // The start may be a batch's that ended without this worker; it then wakes no one.
        const int32_t left = count > 0 ? count - static_cast<int32_t>(pool->nextJob) : 0;
        const int32_t wanted = std::min(pool->woken, left);
        MutexUnlock(pool->mutex);
        if (count == kThreadedBatchQuit) return nullptr;
        WakeWorkers(pool, slave->index, wanted);
        ThreadedBatchSlaveProcessJobs(pool, slave);
    }
}

}  // namespace

ThreadedBatchSlave* ThreadedBatchSlaveNew(ThreadedBatch* pool) {
    auto* slave = static_cast<ThreadedBatchSlave*>(jvtNewPtrClear(sizeof(ThreadedBatchSlave)));
    if (slave == nullptr) return nullptr;
    slave->pool = pool;
    slave->start = SemaphoreNew(nullptr, 0);
    if (slave->start != nullptr)
        slave->thread = ThreadNew(ThreadedBatchSlaveMain, slave);
    if (slave->thread == nullptr) {
        ThreadedBatchSlaveDispose(slave);
        return nullptr;
    }
    return slave;
}

void ThreadedBatchSlaveStartIt(ThreadedBatchSlave* slave) {
    SemaphoreRelease(slave->start);
}
void ThreadedBatchSlaveJoin(ThreadedBatchSlave* slave) {
    ThreadJoin(slave->thread);
}

void ThreadedBatchSlaveDispose(ThreadedBatchSlave* slave) {
    if (slave == nullptr) return;
    ThreadDispose(slave->thread);
    SemaphoreDispose(slave->start);
    jvtDisposePTR(slave);
}

void ThreadedBatchSlaveProcessJobs(ThreadedBatch* pool, ThreadedBatchSlave* slave) {
    uint64_t spent = 0;  // the job before, noted with the next take
    for (;;) {
        ThreadedBatchJob job{};
        bool taken = false;
        MutexLock(pool->mutex);
        if (spent != 0) {
            NoteJobTime(pool, spent);
            if (++pool->jobsFinished == pool->jobCount) CondvSignal(pool->finished);
        }
        if (pool->jobCount > 0 && pool->nextJob < static_cast<uint32_t>(pool->jobCount)) {
            job = pool->jobs[pool->nextJob++];
            taken = true;
            if (slave != nullptr && slave->lastBatchTaken != pool->batchNumber) {
                slave->lastBatchTaken = pool->batchNumber;
                ++pool->threadsTakingPart;
                ++pool->batchTakingPart;
            }
        }
        MutexUnlock(pool->mutex);
        if (!taken) return;
        const uint64_t start = Nanoseconds();
        job.function(job.arg);
        spent = std::max<uint64_t>(Nanoseconds() - start, 1);
    }
}

ThreadedBatch* ThreadedBatchNew(int32_t threads) {
    if (threads < 1) threads = 1;
    auto* pool = static_cast<ThreadedBatch*>(jvtNewPtrClear(sizeof(ThreadedBatch)));
    if (pool == nullptr) return nullptr;
    pool->mutex = MutexNew();
    pool->finished = CondvNew();
    if (pool->mutex == nullptr || pool->finished == nullptr) {
        MutexDispose(pool->mutex);
        CondvDispose(pool->finished);
        jvtDisposePTR(pool);
        return nullptr;
    }
    const int32_t wanted = threads - 1;
    if (wanted == 0) return pool;
    const uint64_t arrayBytes = static_cast<uint64_t>(wanted) * sizeof(ThreadedBatchSlave*);
    if (arrayBytes <= UINT32_MAX)
        pool->slaves = static_cast<ThreadedBatchSlave**>(jvtNewPtrClear(static_cast<UInt32>(arrayBytes)));
    if (pool->slaves == nullptr) return pool;  // no workers: every job on the caller
    for (int32_t i = 0; i < wanted; ++i) {
        ThreadedBatchSlave* slave = ThreadedBatchSlaveNew(pool);
        if (slave == nullptr) break;  // later ones would most likely fail alike
        slave->index = pool->slaveCount;
        pool->slaves[pool->slaveCount++] = slave;
    }
    if (pool->slaveCount == 0) {
        jvtDisposePTR(pool->slaves);
        pool->slaves = nullptr;
    }
    return pool;
}

void ThreadedBatchProcess(ThreadedBatch* pool, ThreadedBatchJob* jobs, int32_t count) {
    if (pool == nullptr || jobs == nullptr || count <= 0) return;
    const int32_t workers = pool->slaveCount;
    const uint64_t batchStart = Nanoseconds();
    if (workers == 0) {
        uint64_t longest = 0, sum = 0;
        for (int32_t i = 0; i < count; ++i) {
            const uint64_t start = Nanoseconds();
            jobs[i].function(jobs[i].arg);
            const uint64_t spent = Nanoseconds() - start;
            longest = std::max(longest, spent);
            sum += spent;
        }
        MutexLock(pool->mutex);
        pool->jobNanoseconds += sum;
        pool->longestJobNanoseconds += longest;
        pool->batchNanoseconds += Nanoseconds() - batchStart;
        MutexUnlock(pool->mutex);
        return;
    }
    const int32_t woken = count >= workers + 1 ? workers : count - 1;
    MutexLock(pool->mutex);
    pool->jobs = jobs;
    pool->jobCount = count;
    pool->nextJob = 1;  // job 0 is the caller's
    pool->woken = woken;
    pool->jobsFinished = 0;
    ++pool->batchNumber;
    ++pool->threadsTakingPart;  // the caller, with job 0
    pool->batchTakingPart = 1;
    pool->batchLongest = 0;
    MutexUnlock(pool->mutex);
    WakeWorkers(pool, -1, woken);
    const uint64_t firstStart = Nanoseconds();
    jobs[0].function(jobs[0].arg);
    const uint64_t firstSpent = Nanoseconds() - firstStart;
    MutexLock(pool->mutex);
    NoteJobTime(pool, firstSpent);
    ++pool->jobsFinished;
    MutexUnlock(pool->mutex);
    // Whatever no worker has taken yet, the caller takes: a worker still waiting for a
    // processor would start it later than the caller can.
    ThreadedBatchSlaveProcessJobs(pool);
    MutexLock(pool->mutex);
    while (pool->jobsFinished < count)
        CondvWaitFor(pool->finished, pool->mutex, 2000);
    if (pool->batchTakingPart == static_cast<uint32_t>(woken) + 1) ++pool->batchesAllTakingPart;
    pool->longestJobNanoseconds += pool->batchLongest;
    pool->batchNanoseconds += Nanoseconds() - batchStart;
    pool->jobs = nullptr;
    pool->jobCount = 0;
    pool->nextJob = 0;
    pool->woken = 0;
    pool->jobsFinished = 0;
    MutexUnlock(pool->mutex);
}

int32_t ThreadedBatchGetNumThreads(const ThreadedBatch* pool) {
    return pool->slaveCount + 1;
}

bool ThreadedBatchHasJobsLeft(ThreadedBatch* pool) {
    MutexLock(pool->mutex);
    const bool left = pool->jobCount > 0 && pool->nextJob < static_cast<uint32_t>(pool->jobCount);
    MutexUnlock(pool->mutex);
    return left;
}

void ThreadedBatchDispose(ThreadedBatch* pool) {
    if (pool == nullptr) return;
    // Under the mutex, so the workers' read of the quit value is ordered by the lock
    // as well as by the start semaphore.
    MutexLock(pool->mutex);
    pool->jobCount = kThreadedBatchQuit;
    MutexUnlock(pool->mutex);
    for (int32_t i = 0; i < pool->slaveCount; ++i) {
        ThreadedBatchSlaveStartIt(pool->slaves[i]);
        ThreadedBatchSlaveJoin(pool->slaves[i]);
        ThreadedBatchSlaveDispose(pool->slaves[i]);
    }
    jvtDisposePTR(pool->slaves);
    CondvDispose(pool->finished);
    MutexDispose(pool->mutex);
    jvtDisposePTR(pool);
}

}  // namespace h264
