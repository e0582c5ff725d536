// The worker pool of a decoder or encoder instance: a caller hands it an array of
// independent jobs and blocks until every one has run. The caller always runs job 0
// itself and, when there are more jobs than threads, keeps taking jobs with the workers;
// only as many workers as the batch needs are woken.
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
};

struct ThreadedBatch {
    Mutex* mutex;  // guards the batch fields below
    ThreadedBatchJob* jobs;
    int32_t jobCount;  // kThreadedBatchQuit tells the workers to end
    uint32_t nextJob;
    ThreadedBatchSlave** slaves;
    int32_t slaveCount;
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
// Ends and joins every worker and frees the pool; null is accepted.
void ThreadedBatchDispose(ThreadedBatch* pool);

// The worker operations.
ThreadedBatchSlave* ThreadedBatchSlaveNew(ThreadedBatch* pool);  // null when any part fails
void ThreadedBatchSlaveStartIt(ThreadedBatchSlave* slave);
void ThreadedBatchSlaveWaitUntilDone(ThreadedBatchSlave* slave);
void ThreadedBatchSlaveJoin(ThreadedBatchSlave* slave);
void ThreadedBatchSlaveDispose(ThreadedBatchSlave* slave);
// Takes and runs jobs until none is left (workers and the caller alike).
void ThreadedBatchSlaveProcessJobs(ThreadedBatch* pool);

}  // namespace h264
