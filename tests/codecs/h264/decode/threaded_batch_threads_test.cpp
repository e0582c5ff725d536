// The worker pool: every job runs exactly once, the caller's share of a batch, which
// workers a batch wakes, pools that lost workers at creation, several pools at work at
// once, and its time figures. Also the semaphore and thread wrappers the pool stands on.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "codecs/h264/decode/threaded_batch.h"

namespace {

using namespace h264;

struct JobRecord {
    std::atomic<int> runs{0};
    std::atomic<pthread_t> thread{};
    std::atomic<int>* order = nullptr;  // where a run writes its place in order
    int place = -1;
};

void RecordJob(void* arg) {
    auto* r = static_cast<JobRecord*>(arg);
    r->runs.fetch_add(1);
    r->thread.store(pthread_self());
    if (r->order != nullptr) r->place = r->order->fetch_add(1);
}

struct Batch {
    std::vector<JobRecord> records;
    std::vector<ThreadedBatchJob> jobs;
    std::atomic<int> order{0};
    explicit Batch(int n) : records(n), jobs(n) {
        for (int i = 0; i < n; ++i) {
            records[i].order = &order;
            jobs[i] = {RecordJob, &records[i]};
        }
    }
};

// Semaphore releases, counted by whoever releases.
uint32_t Wakeups(const ThreadedBatch* pool, int i) {
    MutexLock(pool->mutex);
    const uint32_t w = pool->slaves[i]->wakeups;
    MutexUnlock(pool->mutex);
    return w;
}

struct PoolCase {
    int threads;  // asked for
    int jobs;     // in the batch
    int woken;    // workers that may be woken (the first always is)
};

class PoolCases : public ::testing::TestWithParam<PoolCase> {};

TEST_P(PoolCases, EveryJobOnceAndOnlyTheNeededWorkers) {
    const PoolCase c = GetParam();
    ThreadedBatch* pool = ThreadedBatchNew(c.threads);
    ASSERT_NE(pool, nullptr);
    const int workers = c.threads <= 1 ? 0 : c.threads - 1;
    ASSERT_EQ(ThreadedBatchGetNumThreads(pool), workers + 1);
    for (int round = 0; round < 3; ++round) {
        Batch batch(c.jobs);
        ThreadedBatchProcess(pool, batch.jobs.data(), c.jobs);
        const pthread_t self = pthread_self();
        for (int i = 0; i < c.jobs; ++i) {
            EXPECT_EQ(batch.records[i].runs.load(), 1) << "job " << i;
            const bool onCaller = pthread_equal(batch.records[i].thread.load(), self);
            if (i == 0 || workers == 0) {
                EXPECT_TRUE(onCaller) << "job " << i;
            }
            if (workers == 0) {
                EXPECT_EQ(batch.records[i].place, i);  // array order
            }
        }
        // The first worker is woken by every batch that has work for one; the others by it, when
        // it still finds jobs left (the caller may have run them all by then), at most once a batch.
        for (int w = 0; w < workers; ++w) {
            const uint32_t wakeups = Wakeups(pool, w);
            if (w >= c.woken) {
                EXPECT_EQ(wakeups, 0u) << "worker " << w;
            } else if (w == 0) {
                EXPECT_EQ(wakeups, static_cast<uint32_t>(round + 1)) << "worker " << w;
            } else {
                EXPECT_LE(wakeups, static_cast<uint32_t>(round + 1)) << "worker " << w;
            }
        }
    }
    ThreadedBatchDispose(pool);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PoolCases,
    ::testing::Values(PoolCase{0, 0, 0}, PoolCase{0, 5, 0}, PoolCase{1, 1, 0}, PoolCase{1, 7, 0},
                      PoolCase{2, 1, 0}, PoolCase{2, 2, 1}, PoolCase{2, 9, 1}, PoolCase{4, 0, 0},
                      PoolCase{4, 1, 0}, PoolCase{4, 2, 1}, PoolCase{4, 4, 3}, PoolCase{4, 5, 3},
                      PoolCase{4, 10, 3}, PoolCase{4, 1000, 3}, PoolCase{8, 2, 1}, PoolCase{8, 4, 3},
                      PoolCase{8, 6, 5}, PoolCase{8, 8, 7}, PoolCase{8, 30, 7}),
    [](const ::testing::TestParamInfo<PoolCase>& info) {
        return "threads" + std::to_string(info.param.threads) + "_jobs" + std::to_string(info.param.jobs);
    });

// With more jobs than threads the caller takes jobs after job 0: the workers' jobs hold
// their threads until the caller has run a second job, so the batch can only end if it
// does.
struct HoldState {
    pthread_t caller;
    std::atomic<int> callerExtra{0};
    std::atomic<int> runs{0};
};

void HoldUntilCallerTakesOne(void* arg) {
    auto* s = static_cast<HoldState*>(arg);
    s->runs.fetch_add(1);
    if (pthread_equal(pthread_self(), s->caller)) {
        s->callerExtra.fetch_add(1);
        return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (s->callerExtra.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

void Nothing(void*) {}

TEST(ThreadedBatch, CallerTakesJobsAfterJobZeroWhenJobsOutnumberThreads) {
    ThreadedBatch* pool = ThreadedBatchNew(4);
    ASSERT_NE(pool, nullptr);
    HoldState s;
    s.caller = pthread_self();
    std::vector<ThreadedBatchJob> jobs(10, ThreadedBatchJob{HoldUntilCallerTakesOne, &s});
    jobs[0] = {Nothing, nullptr};
    ThreadedBatchProcess(pool, jobs.data(), 10);
    EXPECT_EQ(s.runs.load(), 9);
    EXPECT_GE(s.callerExtra.load(), 1);
    ThreadedBatchDispose(pool);
}

// Woken workers pass the batch on before they take a job: with one job per thread, each
// job holds its thread until every thread of the batch runs one, which ends only if every
// worker was woken while the others still hold theirs. The pool's counts then say that
// every thread took part in every batch.
struct Gathering {
    int expected;
    std::atomic<int> arrived{0};
    std::atomic<int> timedOut{0};
};

void WaitForEveryThread(void* arg) {
    auto* g = static_cast<Gathering*>(arg);
    g->arrived.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g->arrived.load() < g->expected) {
        if (std::chrono::steady_clock::now() > until) {
            g->timedOut.fetch_add(1);
            return;
        }
        std::this_thread::yield();
    }
}

TEST(ThreadedBatch, EveryWokenWorkerRunsBesideTheOthersAndIsCounted) {
    for (int threads : {2, 3, 4, 8}) {
        ThreadedBatch* pool = ThreadedBatchNew(threads);
        ASSERT_NE(pool, nullptr);
        ASSERT_EQ(ThreadedBatchGetNumThreads(pool), threads);
        constexpr int kBatches = 5;
        for (int b = 0; b < kBatches; ++b) {
            Gathering g;
            g.expected = threads;
            std::vector<ThreadedBatchJob> jobs(threads, ThreadedBatchJob{WaitForEveryThread, &g});
            ThreadedBatchProcess(pool, jobs.data(), threads);
            EXPECT_EQ(g.timedOut.load(), 0) << threads << " threads, batch " << b;
        }
        MutexLock(pool->mutex);
        EXPECT_EQ(pool->batchNumber, static_cast<uint32_t>(kBatches));
        EXPECT_EQ(pool->threadsTakingPart, static_cast<uint64_t>(kBatches) * threads);
        EXPECT_EQ(pool->batchesAllTakingPart, static_cast<uint32_t>(kBatches));
        MutexUnlock(pool->mutex);
        ThreadedBatchDispose(pool);
    }
}

// A batch does not wait for workers that get no processor: while the woken workers are held
// (as on a machine busy with other work), the caller runs every job itself and returns. Once
// let go, the held workers wake for batches that have ended, find no job, and wake no one;
// later batches still run every job once, beside the workers again.
TEST(ThreadedBatch, BatchesEndWithoutWorkersThatCameTooLate) {
    for (int threads : {2, 4, 8}) {
        ThreadedBatch* pool = ThreadedBatchNew(threads);
        ASSERT_NE(pool, nullptr);
        gThreadedBatchHoldWorkers.store(true);
        for (int n : {2, threads, 3 * threads}) {
            Batch batch(n);
            ThreadedBatchProcess(pool, batch.jobs.data(), n);
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(batch.records[i].runs.load(), 1) << threads << " threads, job " << i << " of " << n;
                EXPECT_TRUE(pthread_equal(batch.records[i].thread.load(), pthread_self()))
                    << threads << " threads, job " << i << " of " << n;
            }
        }
        MutexLock(pool->mutex);
        EXPECT_EQ(pool->batchesAllTakingPart, 0u);
        MutexUnlock(pool->mutex);
        // Only the first worker was woken (three times, one per batch); the batches it was
        // woken for ended before it could pass them on.
        EXPECT_EQ(Wakeups(pool, 0), 3u);
        gThreadedBatchHoldWorkers.store(false);
        Gathering g;
        g.expected = threads;
        std::vector<ThreadedBatchJob> jobs(threads, ThreadedBatchJob{WaitForEveryThread, &g});
        ThreadedBatchProcess(pool, jobs.data(), threads);
        EXPECT_EQ(g.timedOut.load(), 0) << threads << " threads";
        for (int w = 1; w < threads - 1; ++w)
            EXPECT_LE(Wakeups(pool, w), 1u) << threads << " threads, worker " << w;
        ThreadedBatchDispose(pool);
    }
}

// Workers that cannot be made are left out; the pool runs with the ones that exist.
TEST(ThreadedBatch, MissingWorkersStillCompleteTheBatch) {
    struct {
        int allowed;  // thread creations that succeed
        int expectThreads;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}};
    for (const auto& c : cases) {
        gThreadNewFailAfter.store(c.allowed);
        ThreadedBatch* pool = ThreadedBatchNew(4);
        gThreadNewFailAfter.store(-1);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(ThreadedBatchGetNumThreads(pool), c.expectThreads);
        for (int n : {1, 2, 3, 4, 17}) {
            Batch batch(n);
            ThreadedBatchProcess(pool, batch.jobs.data(), n);
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(batch.records[i].runs.load(), 1)
                    << c.allowed << " workers, job " << i << " of " << n;
        }
        ThreadedBatchDispose(pool);
    }
}

TEST(ThreadedBatch, DisposeAcceptsNullAndIdlePools) {
    ThreadedBatchDispose(nullptr);
    for (int threads : {-3, 0, 1, 2, 8})
        ThreadedBatchDispose(ThreadedBatchNew(threads));
}

// Eight instances, each with its own pool, pushing batches at once.
TEST(ThreadedBatch, IndependentPoolsAtOnce) {
    constexpr int kInstances = 8;
    std::atomic<int> failures{0};
    std::vector<std::thread> instances;
    for (int t = 0; t < kInstances; ++t) {
        instances.emplace_back([&, t] {
            ThreadedBatch* pool = ThreadedBatchNew(1 + t % 4);
            if (pool == nullptr) {
                ++failures;
                return;
            }
            for (int round = 0; round < 200; ++round) {
                const int n = 1 + (round * 7 + t) % 12;
                Batch batch(n);
                ThreadedBatchProcess(pool, batch.jobs.data(), n);
                for (int i = 0; i < n; ++i)
                    if (batch.records[i].runs.load() != 1) ++failures;
            }
            ThreadedBatchDispose(pool);
        });
    }
    for (auto& th : instances)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

// The jobs' writes are seen by the caller after the batch (no atomics in the jobs).
void AddOne(void* arg) {
    ++*static_cast<uint64_t*>(arg);
}

TEST(ThreadedBatch, JobResultsVisibleToTheCaller) {
    ThreadedBatch* pool = ThreadedBatchNew(4);
    ASSERT_NE(pool, nullptr);
    std::vector<uint64_t> counters(64, 0);
    std::vector<ThreadedBatchJob> jobs(64);
    for (int i = 0; i < 64; ++i)
        jobs[i] = {AddOne, &counters[i]};
    for (int round = 1; round <= 50; ++round) {
        ThreadedBatchProcess(pool, jobs.data(), 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(counters[i], static_cast<uint64_t>(round));
    }
    ThreadedBatchDispose(pool);
}

void* ReturnArg(void* arg) {
    return arg;
}

struct SemaphoreHandOver {
    Semaphore* ping;
    Semaphore* pong;
    int value = 0;
};

void* Ponger(void* arg) {
    auto* s = static_cast<SemaphoreHandOver*>(arg);
    for (int i = 0; i < 100; ++i) {
        SemaphoreGet(s->ping);
        ++s->value;
        SemaphoreRelease(s->pong);
    }
    return nullptr;
}

void SleepJob(void* arg) {
    std::this_thread::sleep_for(std::chrono::milliseconds(*static_cast<int*>(arg)));
}

// The pool's time figures over a batch of jobs that sleep known times: the jobs' sum at
// least their sleeps, the longest at least the longest sleep and no more than the sum, the
// batch at least its longest job (and, on one thread, at least every job).
TEST(ThreadedBatch, TimeFiguresCoverTheJobs) {
    struct Case {
        int threads;
        std::vector<int> sleeps;  // milliseconds
    };
    const Case cases[] = {{1, {20}}, {1, {12, 4, 4}}, {4, {20, 4, 4, 4}}, {2, {4, 16, 4, 4, 4}}};
    for (const Case& c : cases) {
        ThreadedBatch* pool = ThreadedBatchNew(c.threads);
        ASSERT_NE(pool, nullptr);
        std::vector<int> sleeps = c.sleeps;
        std::vector<ThreadedBatchJob> jobs;
        int longest = 0, sum = 0;
        for (int& ms : sleeps) {
            jobs.push_back({SleepJob, &ms});
            longest = std::max(longest, ms);
            sum += ms;
        }
        for (int round = 1; round <= 2; ++round) {
            ThreadedBatchProcess(pool, jobs.data(), static_cast<int32_t>(jobs.size()));
            MutexLock(pool->mutex);
            const uint64_t job = pool->jobNanoseconds, top = pool->longestJobNanoseconds, batch = pool->batchNanoseconds;
            MutexUnlock(pool->mutex);
            const std::string what = std::to_string(c.threads) + " threads, " + std::to_string(sleeps.size()) +
                                     " jobs, round " + std::to_string(round);
            EXPECT_GE(job, round * 1000000ull * static_cast<uint64_t>(sum)) << what;
            EXPECT_GE(top, round * 1000000ull * static_cast<uint64_t>(longest)) << what;
            EXPECT_LE(top, job) << what;
            EXPECT_GE(batch, top) << what;
            if (c.threads == 1) {
                EXPECT_GE(batch, job) << what;
            }
        }
        ThreadedBatchDispose(pool);
    }
}

TEST(ThreadWrappers, JoinReturnsTheThreadsResultAndSemaphoresHandOver) {
    int marker = 0;
    Thread* t = ThreadNew(ReturnArg, &marker);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ThreadJoin(t), &marker);
    ThreadDispose(t);

    // A starting count is taken without waiting.
    Semaphore* counted = SemaphoreNew(nullptr, 2);
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(SemaphoreGet(counted), 0);
    EXPECT_EQ(SemaphoreGet(counted), 0);
    SemaphoreDispose(counted);
    EXPECT_EQ(SemaphoreNew(nullptr, -1), nullptr);

    SemaphoreHandOver s{SemaphoreNew(nullptr, 0), SemaphoreNew(nullptr, 0)};
    Thread* ponger = ThreadNew(Ponger, &s);
    ASSERT_NE(ponger, nullptr);
    for (int i = 0; i < 100; ++i) {
        SemaphoreRelease(s.ping);
        SemaphoreGet(s.pong);
        ASSERT_EQ(s.value, i + 1);
    }
    ThreadJoin(ponger);
    ThreadDispose(ponger);
    SemaphoreDispose(s.ping);
    SemaphoreDispose(s.pong);
}

struct CondvState {
    Mutex* mutex;
    Condv* condv;
    int stage = 0;
};

void* CondvWaiter(void* arg) {
    auto* s = static_cast<CondvState*>(arg);
    MutexLock(s->mutex);
    while (s->stage == 0)
        CondvWait(s->condv, s->mutex);
    s->stage = 2;
    CondvBroadcast(s->condv);
    MutexUnlock(s->mutex);
    return nullptr;
}

TEST(ThreadWrappers, ConditionVariableWakesTheWaiter) {
    CondvState s{MutexNew(), CondvNew()};
    ASSERT_NE(s.mutex, nullptr);
    ASSERT_NE(s.condv, nullptr);
    Thread* t = ThreadNew(CondvWaiter, &s);
    ASSERT_NE(t, nullptr);
    MutexLock(s.mutex);
    s.stage = 1;
    CondvSignal(s.condv);
    while (s.stage != 2)
        CondvWait(s.condv, s.mutex);
    MutexUnlock(s.mutex);
    ThreadJoin(t);
    ThreadDispose(t);
    CondvDispose(s.condv);
    MutexDispose(s.mutex);
}

}  // namespace
