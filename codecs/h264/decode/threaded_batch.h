// The worker pool of a decoder or encoder instance: a caller hands it an array of
// independent jobs and blocks until every one has run. The caller always runs job 0
// itself and then keeps taking jobs with the workers; only as many workers as the batch
// needs are woken. The caller wakes only the first worker before it starts job 0, and that
// worker wakes the others before it takes a job (as many as jobs are left untaken), so the
// caller's job starts after one wake-up and every worker after at most two.
// The caller waits for the jobs, not for the workers: on a busy machine a woken worker may
// get a processor only after the caller has run every job itself, and the batch then ends
// without it. Such a late worker finds no job (or a later batch's) and sleeps again.
#pragma once

#include <atomic>
#include <cstdint>

#include "codecs/h264/decode/threads.h"

namespace h264 {

struct ThreadedBatchJob {
    void (*function)(void* arg);  // its result is not used
    void* arg;
};

struct ThreadedBatch;

struct ThreadedBatchSlave {
    ThreadedBatch* pool;
    Semaphore* start;  // released once per batch the worker is woken for
    Thread* thread;
    uint32_t wakeups;  // times the worker was woken (under the pool mutex, counted at the release)
    int32_t index;     // in the pool's worker array
    uint32_t lastBatchTaken;  // the batch number in which the worker last took a job (pool mutex)
};

struct ThreadedBatch {
    Mutex* mutex;  // guards the batch fields below
    ThreadedBatchJob* jobs;
    int32_t jobCount;  // kThreadedBatchQuit tells the workers to end
    uint32_t nextJob;
    ThreadedBatchSlave** slaves;
    int32_t slaveCount;
    int32_t woken;  // workers woken for the batch in progress
    int32_t jobsFinished;  // of the batch in progress, the caller's counted
    Condv* finished;       // signalled, with the mutex held, when the batch's last job ends
    // Statistics, under the mutex: batches run with workers, the threads (the caller
    // counted) that took at least one job in them, summed over those batches, and the
    // batches in which every woken worker took one.
    uint32_t batchNumber;
    uint64_t threadsTakingPart;
    uint32_t batchTakingPart;  // of the batch in progress
    uint32_t batchesAllTakingPart;
    // Time, under the mutex, in nanoseconds: the batches' own (from their start to the return
    // of the last job), the jobs' summed, and of each batch its longest job, summed. Beside
    // the caller's whole time they tell what its threads waited for: the time outside
    // batches, the batches' longest jobs (uneven work), and the jobs' time against one thread.
    uint64_t batchNanoseconds;
    uint64_t jobNanoseconds;
    uint64_t longestJobNanoseconds;
    uint64_t batchLongest;  // of the batch in progress
};

constexpr int32_t kThreadedBatchQuit = -1;

// threads - 1 workers (0 is taken as 1). Workers whose thread or semaphores cannot be made
// are left out, so the pool runs with those that exist. Null when the pool record or its
// mutex cannot be made.
ThreadedBatch* ThreadedBatchNew(int32_t threads);
// Runs every job exactly once; returns when all have finished. Not to be called on one
// pool from two threads at once, nor from a job of the same pool.
void ThreadedBatchProcess(ThreadedBatch* pool, ThreadedBatchJob* jobs, int32_t count);
// Workers plus the caller.
int32_t ThreadedBatchGetNumThreads(const ThreadedBatch* pool);
// Whether the batch in progress has jobs no thread has taken yet (false between batches).
bool ThreadedBatchHasJobsLeft(ThreadedBatch* pool);
// Ends and joins every worker and frees the pool; null is accepted.
void ThreadedBatchDispose(ThreadedBatch* pool);

// Test hook: while set, a woken worker waits (up to 10 seconds) before it looks at the
// batch, as a worker that gets no processor would, so that tests see batches end without it.
extern std::atomic<bool> gThreadedBatchHoldWorkers;

// The worker operations.
ThreadedBatchSlave* ThreadedBatchSlaveNew(ThreadedBatch* pool);  // null when any part fails
void ThreadedBatchSlaveStartIt(ThreadedBatchSlave* slave);
void ThreadedBatchSlaveJoin(ThreadedBatchSlave* slave);
void ThreadedBatchSlaveDispose(ThreadedBatchSlave* slave);
// Takes and runs jobs until none is left (workers and the caller alike); slave is null for
// the caller.
void ThreadedBatchSlaveProcessJobs(ThreadedBatch* pool, ThreadedBatchSlave* slave = nullptr);

}  // namespace h264
