// The worker pool of a decoder or encoder instance: a caller hands it an array of
// independent jobs and blocks until every one has run. The caller always runs job 0
// itself and, when there are more jobs than threads, keeps taking jobs with the workers;
// only as many workers as the batch needs are woken. The caller wakes only the first
// worker before it starts job 0, and that worker wakes the others before it takes a job,
// so the caller's job starts after one wake-up and every worker after at most two.
#pragma once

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
    Semaphore* start;  // released once per batch the worker takes part in
    Thread* thread;
    Semaphore* done;   // released when the worker finds no job left
    uint32_t wakeups;  // batches the worker has been woken for (under the pool mutex)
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

// The worker operations.
ThreadedBatchSlave* ThreadedBatchSlaveNew(ThreadedBatch* pool);  // null when any part fails
void ThreadedBatchSlaveStartIt(ThreadedBatchSlave* slave);
void ThreadedBatchSlaveWaitUntilDone(ThreadedBatchSlave* slave);
void ThreadedBatchSlaveJoin(ThreadedBatchSlave* slave);
void ThreadedBatchSlaveDispose(ThreadedBatchSlave* slave);
// Takes and runs jobs until none is left (workers and the caller alike); slave is null for
// the caller.
void ThreadedBatchSlaveProcessJobs(ThreadedBatch* pool, ThreadedBatchSlave* slave = nullptr);

}  // namespace h264
