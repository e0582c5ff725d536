// Multiprocessing tasks, queues and semaphores the way a codec uses them to share a frame's work:
// workers started with a done signal, released with a go signal, stopped by a null job and counted
// back through their termination messages; waits that time out or end when the object is deleted.
#include "host/threads/mp_tasks.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/core/status.h"
#include "host/threads/threads.h"

namespace {

using namespace std::chrono_literals;

struct Work {
    MPSemaphoreID go = nullptr, done = nullptr;
    SInt32 counter = 0;  // worker numbers and claimed units
    std::atomic<const int*> job{nullptr};
    std::atomic<int> units[64];
    int unitCount = 0;
};

// Each worker takes a number, then claims units of each job until none are left.
VYStatus Worker(void* parameter) {
    auto* w = static_cast<Work*>(parameter);
    const SInt32 number = IncrementAtomic(&w->counter);
    for (;;) {
        MPSignalSemaphore(w->done);
        if (MPWaitOnSemaphore(w->go, kDurationForever) != kErrNone) return kErrParam;
        if (!w->job.load()) return 100 + number;  // told to stop
        for (SInt32 u = IncrementAtomic(&w->counter); u < w->unitCount; u = IncrementAtomic(&w->counter))
            ++w->units[u];
    }
}

TEST(MPTasks, WorkersShareAJobAndReportTheirEnd) {
    ASSERT_TRUE(_MPIsFullyInitialized());
    ASSERT_GE(MPProcessors(), 1u);
    ASSERT_GE(MPProcessors(), MPProcessorsScheduled());
    const int tasks = 4;
    Work w;
    MPQueueID queue = nullptr;
    ASSERT_EQ(kErrNone, MPCreateQueue(&queue));
    ASSERT_EQ(kErrNone, MPCreateSemaphore(0x7FFFFFFF, 0, &w.go));
    ASSERT_EQ(kErrNone, MPCreateSemaphore(0x7FFFFFFF, 0, &w.done));
    w.counter = 1;
    for (int i = 0; i < tasks; ++i) {
        MPTaskID id = nullptr;
        ASSERT_EQ(kErrNone, MPCreateTask(Worker, &w, 12288, queue, reinterpret_cast<void*>(0x11),
                                      reinterpret_cast<void*>(0x22), 0, &id));
        EXPECT_NE(nullptr, id);
        ASSERT_EQ(kErrNone, MPWaitOnSemaphore(w.done, kDurationForever));  // it has started
    }
    // Three jobs of 64 units: every unit is done once per job, by whichever thread claims it.
    const int frame = 1;
    w.unitCount = 64;
    for (int job = 1; job <= 3; ++job) {
        w.counter = 0;
        w.job = &frame;
        for (int i = 0; i < tasks; ++i)
            ASSERT_EQ(kErrNone, MPSignalSemaphore(w.go));
        for (SInt32 u = IncrementAtomic(&w.counter); u < w.unitCount; u = IncrementAtomic(&w.counter))
            ++w.units[u];
        for (int i = 0; i < tasks; ++i)
            ASSERT_EQ(kErrNone, MPWaitOnSemaphore(w.done, kDurationForever));
        for (int u = 0; u < w.unitCount; ++u)
            ASSERT_EQ(job, w.units[u].load()) << "unit " << u;
    }
    // Stop them: one go each, then one termination message each.
    w.job = nullptr;
    for (int i = 0; i < tasks; ++i)
        ASSERT_EQ(kErrNone, MPSignalSemaphore(w.go));
    for (int i = 0; i < tasks; ++i) {
        void *a = nullptr, *b = nullptr, *result = nullptr;
        ASSERT_EQ(kErrNone, MPWaitOnQueue(queue, &a, &b, &result, 5000));
        EXPECT_EQ(reinterpret_cast<void*>(0x11), a);
        EXPECT_EQ(reinterpret_cast<void*>(0x22), b);
        EXPECT_GE(reinterpret_cast<intptr_t>(result), 100);
    }
    EXPECT_EQ(kErrTimeout, MPWaitOnQueue(queue, nullptr, nullptr, nullptr, kDurationImmediate));
    EXPECT_EQ(kErrNone, MPDeleteQueue(queue));
    EXPECT_EQ(kErrNone, MPDeleteSemaphore(w.go));
    EXPECT_EQ(kErrNone, MPDeleteSemaphore(w.done));
}

// Whether the thread `id` (once it names itself) comes to sleep in a futex wait within 10 s: the
// kernel's view of it, as nothing in the wait can be seen from outside.
bool SleepsInAWait(const std::atomic<pid_t>& id) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        if (const pid_t t = id.load()) {
            std::ifstream wchan("/proc/self/task/" + std::to_string(t) + "/wchan");
            std::string where;
            std::getline(wchan, where);
            if (where.find("futex") != std::string::npos) return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST(MPTasks, WaitsTimeOutOrEndWithTheObject) {
    MPSemaphoreID s = nullptr;
    ASSERT_EQ(kErrNone, MPCreateSemaphore(2, 0, &s));
    MPQueueID q = nullptr;
    ASSERT_EQ(kErrNone, MPCreateQueue(&q));
    struct Case {
        Duration timeout;
        std::chrono::microseconds least;
    };
    for (const Case& c : {Case{kDurationImmediate, 0us}, Case{-500, 500us}, Case{20, 20ms}}) {
        SCOPED_TRACE(c.timeout);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(kErrTimeout, MPWaitOnSemaphore(s, c.timeout));
        EXPECT_GE(std::chrono::steady_clock::now() - start, c.least);
        start = std::chrono::steady_clock::now();
        EXPECT_EQ(kErrTimeout, MPWaitOnQueue(q, nullptr, nullptr, nullptr, c.timeout));
        EXPECT_GE(std::chrono::steady_clock::now() - start, c.least);
    }
    // Signals beyond the maximum are absorbed.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(kErrNone, MPSignalSemaphore(s));
    EXPECT_EQ(kErrNone, MPWaitOnSemaphore(s, kDurationImmediate));
    EXPECT_EQ(kErrNone, MPWaitOnSemaphore(s, kDurationImmediate));
    EXPECT_EQ(kErrTimeout, MPWaitOnSemaphore(s, kDurationImmediate));
    // Deleting wakes the waiters. Each is deleted only once its waiter sleeps inside the wait: a
    // wait begun after the deletion would use a freed object (on a busy machine a fixed pause was
    // not always long enough, and the late waiter hung).
    std::atomic<VYStatus> semaphoreWait{1}, queueWait{1};
    std::atomic<pid_t> aId{0}, bId{0};
    std::thread a([&] {
        aId = static_cast<pid_t>(syscall(SYS_gettid));
        semaphoreWait = MPWaitOnSemaphore(s, kDurationForever);
    });
    std::thread b([&] {
        bId = static_cast<pid_t>(syscall(SYS_gettid));
        queueWait = MPWaitOnQueue(q, nullptr, nullptr, nullptr, kDurationForever);
    });
    ASSERT_TRUE(SleepsInAWait(aId)) << "the semaphore's waiter never waited";
    ASSERT_TRUE(SleepsInAWait(bId)) << "the queue's waiter never waited";
    EXPECT_EQ(kErrNone, MPDeleteSemaphore(s));
    EXPECT_EQ(kErrNone, MPDeleteQueue(q));
    a.join();
    b.join();
    EXPECT_EQ(kErrObjectDeleted, semaphoreWait.load());
    EXPECT_EQ(kErrObjectDeleted, queueWait.load());
    // Bad arguments.
    MPSemaphoreID bad = nullptr;
    EXPECT_EQ(kErrParam, MPCreateSemaphore(0, 0, &bad));
    EXPECT_EQ(kErrParam, MPCreateSemaphore(1, 2, &bad));
    EXPECT_EQ(kErrParam, MPWaitOnSemaphore(nullptr, 0));
    EXPECT_EQ(kErrParam, MPCreateTask(nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr));
}

// A task whose queue is deleted before it ends still ends cleanly.
TEST(MPTasks, ATaskOutlivingItsQueue) {
    MPQueueID q = nullptr;
    ASSERT_EQ(kErrNone, MPCreateQueue(&q));
    MPSemaphoreID release = nullptr;
    ASSERT_EQ(kErrNone, MPCreateSemaphore(1, 0, &release));
    static std::atomic<bool> ended{false};
    ended = false;
    ASSERT_EQ(kErrNone, MPCreateTask(
                         [](void* p) -> VYStatus {
                             MPWaitOnSemaphore(static_cast<MPSemaphoreID>(p), kDurationForever);
                             ended = true;
                             return kErrNone;
                         },
                         release, 0, q, nullptr, nullptr, 0, nullptr));
    ASSERT_EQ(kErrNone, MPDeleteQueue(q));
    ASSERT_EQ(kErrNone, MPSignalSemaphore(release));
    for (int i = 0; i < 500 && !ended; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(ended);
    std::this_thread::sleep_for(5ms);  // its message goes nowhere
    EXPECT_EQ(kErrNone, MPDeleteSemaphore(release));
}

}  // namespace
