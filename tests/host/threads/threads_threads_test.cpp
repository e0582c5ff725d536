/*
 * Exercises semaphores, recursive mutexes, atomic counters, per-thread storage and linked queues,
 * mostly with real threads contending for them. Single-threaded cases pin down return values and
 * refusals; the concurrent ones join their threads first and then compare totals, so a lost update
 * shows as a wrong count. Where one thread must reach a point before another goes on, a semaphore
 * carries the news, and most waits have a bound so that a fault fails the test instead of hanging
 * it. The per-thread storage tests share global counters, which they reset before use.
 */
#include "host/threads/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "host/core/status.h"
#include "host/threads/time.h"

namespace {

using namespace std::chrono_literals;

// The steady clock keeps a change of the wall clock from distorting the measured wait.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- Semaphores ------------------------------------------------------------------

TEST(Semaphore, TimedWaitWithoutSignalTimesOutWithinBound) {
    TSSemaphore s = nullptr;
    ASSERT_EQ(TSInitSemaphore(&s, 0, 1), kErrNone);
    const auto start = std::chrono::steady_clock::now();
    // The time-out is given as seconds and nanoseconds, so this is 50 ms. The lower bound below
    // leaves 1 ms for rounding.
    EXPECT_EQ(TSWaitOnSemaphoreRelative(s, 0, 50'000'000), kErrTimeout);
    const double waited = SecondsSince(start);
    EXPECT_GE(waited, 0.049);
    // Not a wait without end, nor one in the wrong unit (50 s): the rest is the machine's load.
    EXPECT_LT(waited, 30.0);
    // A zero time-out only polls.
    EXPECT_EQ(TSWaitOnSemaphoreRelative(s, 0, 0), kErrTimeout);
    EXPECT_EQ(TSDestroySemaphore(s), kErrNone);
}

// With a maximum of 2, five signals leave a count of 2, so two polls succeed and the third times
// out. Polling with a zero time-out reads the count without blocking.
TEST(Semaphore, SignalBeforeWaitIsKeptAndCountStopsAtMaximum) {
    TSSemaphore s = nullptr;
    ASSERT_EQ(TSInitSemaphore(&s, 0, 2), kErrNone);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(TSSignalSemaphore(s), kErrNone);
    EXPECT_EQ(TSWaitOnSemaphoreRelative(s, 0, 0), kErrNone);
    EXPECT_EQ(TSWaitOnSemaphoreRelative(s, 0, 0), kErrNone);
    EXPECT_EQ(TSWaitOnSemaphoreRelative(s, 0, 0), kErrTimeout);  // five signals, two kept
    EXPECT_EQ(TSDestroySemaphore(s), kErrNone);

    ASSERT_EQ(TSInitSemaphore(&s, 1, 1), kErrNone);  // an initial count is a pending signal
    EXPECT_EQ(TSWaitOnSemaphoreRelative(s, 0, 0), kErrNone);
    EXPECT_EQ(TSDestroySemaphore(s), kErrNone);
}

TEST(Semaphore, SignalFromAnotherThreadWakesAnUnboundedWait) {
    TSSemaphore s = nullptr;
    ASSERT_EQ(TSInitSemaphore(&s, 0, 1), kErrNone);
    // The handle is captured by value; the semaphore itself must outlive the thread, so each
    // signaller is joined before the destroy at the end.
    std::thread signaller([s] {
        std::this_thread::sleep_for(20ms);
        TSSignalSemaphore(s);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TSWaitOnSemaphoreRelative(s, kTSWaitForever, 0), kErrNone);
    EXPECT_LT(SecondsSince(start), 30.0);  // woken by the signal, however loaded the machine
    signaller.join();
    // The read scheduler's "sleep until woken" time-out is in the same class.
    std::thread again([s] {
        std::this_thread::sleep_for(10ms);
        TSSignalSemaphore(s);
    });
    // 1.2 billion seconds is about 38 years. A deadline that overflowed would end the wait at once
    // with a time-out, so kErrNone shows that the signal ended it.
    EXPECT_EQ(TSWaitOnSemaphoreRelative(s, 1'200'000'000u, 0), kErrNone);
    again.join();
    EXPECT_EQ(TSDestroySemaphore(s), kErrNone);
}

TEST(Semaphore, DestroyWakesWaitersWithoutFreeingUnderThem) {
    TSSemaphore s = nullptr;
    ASSERT_EQ(TSInitSemaphore(&s, 0, 1), kErrNone);
    TSSemaphore ready = nullptr;
    // The maximum is 3 because all three waiters may signal before the first wait below; a smaller
    // maximum would absorb signals and leave that loop short.
    ASSERT_EQ(TSInitSemaphore(&ready, 0, 3), kErrNone);
    std::atomic<int> deleted{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([s, ready, &deleted] {
            TSSignalSemaphore(ready);
            // The 10 s bound means that a waiter which is not woken by the destroy returns with a
            // time-out and leaves the count below 3, rather than blocking the join for ever.
            if (TSWaitOnSemaphoreRelative(s, 10, 0) == kErrObjectDeleted) ++deleted;
        });
    }
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(TSWaitOnSemaphoreRelative(ready, 10, 0), kErrNone);
    std::this_thread::sleep_for(50ms);  // let them reach the wait itself
    EXPECT_EQ(TSDestroySemaphore(s), kErrNone);
    for (auto& w : waiters)
        w.join();
    EXPECT_EQ(deleted.load(), 3);
    TSDestroySemaphore(ready);
}

TEST(Semaphore, RefusesBadArguments) {
    // Starts as a non-null value so that the check after the refused call proves that a failed
    // init writes null to the handle.
    TSSemaphore s = reinterpret_cast<TSSemaphore>(1);
    EXPECT_EQ(TSInitSemaphore(&s, 0, 0), kErrParam);
    EXPECT_EQ(s, nullptr);
    // An initial count above the maximum is refused.
    EXPECT_EQ(TSInitSemaphore(&s, 2, 1), kErrParam);
    EXPECT_EQ(TSInitSemaphore(nullptr, 0, 1), kErrParam);
    EXPECT_EQ(TSSignalSemaphore(nullptr), kErrParam);
    EXPECT_EQ(TSWaitOnSemaphoreRelative(nullptr, 0, 0), kErrParam);
    // Unlike signalling or waiting, destroying null is no error.
    EXPECT_EQ(TSDestroySemaphore(nullptr), kErrNone);
}

// ---- Framework mutexes -----------------------------------------------------------

TEST(FrameworkMutex, HeldTwiceIsReleasedOnlyByTheSecondReturn) {
    VYMLMutex m = VYMLCreateMutex();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(VYMLGrabMutex(m), kErrNone);
    ASSERT_TRUE(VYMLTryGrabMutex(m));  // recursive: the owner may take it again

    // The probe has to run on another thread: the mutex is recursive, so a try by the owner would
    // succeed and tell nothing. It returns the mutex when it gets it, leaving the hold count as it
    // was.
    auto otherThreadGets = [m] {
        bool got = false;
        std::thread([m, &got] {
            got = VYMLTryGrabMutex(m);
            if (got) VYMLReturnMutex(m);
        }).join();
        return got;
    };
    EXPECT_FALSE(otherThreadGets());
    // Another thread cannot return what it does not hold.
    VYStatus foreignReturn = kErrNone;
    // Joining at once makes the result ready to read and keeps the captured local alive while the
    // thread writes to it.
    std::thread([m, &foreignReturn] { foreignReturn = VYMLReturnMutex(m); }).join();
    EXPECT_EQ(foreignReturn, kErrParam);

    EXPECT_EQ(VYMLReturnMutex(m), kErrNone);
    EXPECT_FALSE(otherThreadGets());  // still held once
    EXPECT_EQ(VYMLReturnMutex(m), kErrNone);
    EXPECT_TRUE(otherThreadGets());
    EXPECT_EQ(VYMLReturnMutex(m), kErrParam);  // not held any more
    EXPECT_EQ(VYMLDestroyMutex(m), kErrNone);
}

TEST(FrameworkMutex, ExcludesOtherThreads) {
    VYMLMutex m = VYMLCreateMutex();
    ASSERT_NE(m, nullptr);
    long counter = 0;  // plain on purpose: the mutex alone must guard it
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([m, &counter] {
            for (int i = 0; i < 5000; ++i) {
                // Grabbing twice checks that the inner return does not let another thread in
                // early. Four threads of 5000 rounds must give exactly 20000.
                VYMLGrabMutex(m);
                VYMLGrabMutex(m);
                ++counter;
                VYMLReturnMutex(m);
                VYMLReturnMutex(m);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 20000);
    EXPECT_EQ(VYMLDestroyMutex(m), kErrNone);
}

TEST(FrameworkMutex, DestroyIsRefusedWhileAnotherThreadHoldsIt) {
    VYMLMutex m = VYMLCreateMutex();
    ASSERT_NE(m, nullptr);
    // held tells this thread that the holder owns the mutex, and release lets the holder give it
    // back. Without held, the destroy could run before the grab and succeed.
    TSSemaphore held = nullptr, release = nullptr;
    ASSERT_EQ(TSInitSemaphore(&held, 0, 1), kErrNone);
    ASSERT_EQ(TSInitSemaphore(&release, 0, 1), kErrNone);
    std::thread holder([&] {
        VYMLGrabMutex(m);
        TSSignalSemaphore(held);
        TSWaitOnSemaphoreRelative(release, 10, 0);
        VYMLReturnMutex(m);
    });
    ASSERT_EQ(TSWaitOnSemaphoreRelative(held, 10, 0), kErrNone);
    // A refused destroy must leave the mutex working: the holder still returns it, and this thread
    // grabs it again below.
    EXPECT_EQ(VYMLDestroyMutex(m), kErrParam);
    TSSignalSemaphore(release);
    holder.join();
    // The owner may destroy a mutex it still holds.
    ASSERT_EQ(VYMLGrabMutex(m), kErrNone);
    EXPECT_EQ(VYMLDestroyMutex(m), kErrNone);
    TSDestroySemaphore(held);
    TSDestroySemaphore(release);
}

TEST(FrameworkMutex, NullMutexIsRefused) {
    EXPECT_EQ(VYMLGrabMutex(nullptr), kErrParam);
    EXPECT_FALSE(VYMLTryGrabMutex(nullptr));
    EXPECT_EQ(VYMLReturnMutex(nullptr), kErrParam);
    EXPECT_EQ(VYMLDestroyMutex(nullptr), kErrNone);
}

// ---- Atomic counters -------------------------------------------------------------

TEST(Atomics, ReturnValuesFollowTheirFamily) {
    struct Case {
        const char* name;
        // The two add functions take their arguments in opposite orders, so lambdas bring them to
        // this common signature.
        SInt32 (*op)(SInt32*);
        SInt32 start, returned, after;
    };
    const Case cases[] = {
        {"IncrementAtomic returns the old value", IncrementAtomic, 0, 0, 1},
        {"DecrementAtomic returns the old value", DecrementAtomic, 0, 0, -1},
        {"AddAtomic returns the old value", [](SInt32* v) { return AddAtomic(5, v); }, 10, 10, 15},
        {"VYMLAtomicIncrement returns the new value", VYMLAtomicIncrement, 0, 1, 1},
        {"VYMLAtomicDecrement returns the new value", VYMLAtomicDecrement, 1, 0, 0},
        {"VYMLAtomicAdd returns the new value", [](SInt32* v) { return VYMLAtomicAdd(v, -3); }, 10, 7, 7},
        {"IncrementAtomic wraps", IncrementAtomic, INT32_MAX, INT32_MAX, INT32_MIN},
    };
    for (const Case& c : cases) {
        SInt32 v = c.start;
        EXPECT_EQ(c.op(&v), c.returned) << c.name;
        EXPECT_EQ(v, c.after) << c.name;
    }
}

TEST(Atomics, ConcurrentCountersLoseNothingAndClaimsAreUnique) {
    SInt32 counter = 0;
    SInt32 claims = 0;
    // Sized before the threads start and never resized, so each thread can append to its own inner
    // vector without a lock.
    std::vector<std::vector<SInt32>> claimed(6);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10000; ++i) {
                // Each round adds 1 + 2 - 1 = 2, so six threads of 10000 rounds end at 120000.
                IncrementAtomic(&counter);
                VYMLAtomicAdd(&counter, 2);
                DecrementAtomic(&counter);
                claimed[t].push_back(IncrementAtomic(&claims));  // work-claiming, as segment workers do
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 6 * 10000 * 2);
    std::vector<SInt32> all;
    for (auto& c : claimed)
        all.insert(all.end(), c.begin(), c.end());
    // Once sorted, 60000 unique claims starting from 0 must equal their own indexes; a duplicate
    // or a gap makes some position differ.
    std::sort(all.begin(), all.end());
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], static_cast<SInt32>(i));
}

TEST(Atomics, CompareAndSwapOnWordsAndPointers) {
    UInt32 word = 7;
    // A failed swap must leave the word alone, which the next check confirms.
    EXPECT_FALSE(CompareAndSwap(6, 9, &word));
    EXPECT_EQ(word, 7u);
    EXPECT_TRUE(CompareAndSwap(7, 9, &word));
    EXPECT_EQ(word, 9u);

    // A lock-free list head pushed from several threads keeps every node.
    struct Node {
        Node* next;
    };
    // All 8000 nodes exist before the threads start, because the list keeps raw addresses that a
    // growing vector would invalidate.
    std::vector<Node> nodes(4 * 2000);
    void* head = nullptr;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                Node* n = &nodes[t * 2000 + i];
                void* seen;
                // next is set before the swap publishes the node, so the list is linked at every
                // moment. If another thread changed head after it was read, the swap fails and the
                // loop reads head again. Nodes are only pushed, so a head address never comes back
                // with a different next.
                do {
                    // head is a plain pointer that other threads swap, so it has to be read
                    // atomically too.
                    seen = std::atomic_ref<void*>(head).load();
                    n->next = static_cast<Node*>(seen);
                } while (!CompareAndSwapPtr(seen, n, &head));
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // A push that overwrote another would cut nodes off the chain, and the walk would count fewer
    // than 8000.
    size_t count = 0;
    for (Node* n = static_cast<Node*>(head); n != nullptr; n = n->next)
        ++count;
    EXPECT_EQ(count, nodes.size());
}

// ---- Per-thread storage ----------------------------------------------------------

struct PurgeTable {
    char entries[4096];
    UInt32 stamp;
    SInt32 total;
    SInt32 allowance;
    UInt8 enabled;
    VYMLMutex mutex;
};

// Global because the storage callbacks receive only the block and have no other way to report to
// the test.
std::atomic<int> gConstructed{0};
std::atomic<int> gDestroyed{0};
std::atomic<void*> gLastDestroyed{nullptr};
// Null except while a test wants to be told that a thread's block was destroyed.
TSSemaphore gThreadEnded = nullptr;

// Sets only the fields that are not zero; entries, stamp and total depend on the block being
// handed over zeroed.
void ConstructTable(void* p) {
    auto* t = static_cast<PurgeTable*>(p);
    t->allowance = 0x1400000;
    t->enabled = 1;
    t->mutex = VYMLCreateMutex();
    ++gConstructed;
}

void DestroyTable(void* p) {
    auto* t = static_cast<PurgeTable*>(p);
    VYMLDestroyMutex(t->mutex);
    // Kept only for comparing addresses. The block is on its way out, so this pointer must not be
    // followed.
    gLastDestroyed = p;
    ++gDestroyed;
    // The signal comes last, so a thread woken by it already sees the updated count and address.
    if (gThreadEnded != nullptr) TSSignalSemaphore(gThreadEnded);
}

// Repeats the same key, size and callbacks on each call: the first call on a thread creates and
// constructs the block, and later ones find it again.
PurgeTable* ThreadTable() {
    return static_cast<PurgeTable*>(
        VYGetToolboxPerThreadStorage(0, sizeof(PurgeTable), ConstructTable, DestroyTable));
}

// The work runs inside threads of its own because a block is destroyed only when its thread ends,
// which the test's main thread does not do here.
TEST(PerThreadStorage, OneZeroedBlockPerThreadDestroyedAtThreadExit) {
    gConstructed = gDestroyed = 0;
    PurgeTable* mine = nullptr;
    PurgeTable* theirs = nullptr;
    std::thread([&] {
        mine = ThreadTable();
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(ThreadTable(), mine);  // the same block on every call
        EXPECT_EQ(mine->allowance, 0x1400000);
        EXPECT_EQ(mine->total, 0);  // the constructor relies on the rest starting zeroed
        EXPECT_EQ(mine->entries[100], 0);
        // Asking again for more than the block holds is refused.
        EXPECT_EQ(VYGetToolboxPerThreadStorage(0, sizeof(PurgeTable) + 1, ConstructTable, DestroyTable),
                  nullptr);
        // The inner thread starts and ends while the outer block is still alive. This makes the
        // two addresses necessarily different, and the single destruction seen next can only be
        // the inner block's.
        std::thread([&] { theirs = ThreadTable(); }).join();
        EXPECT_EQ(gDestroyed.load(), 1);  // the inner thread's block went with it
        EXPECT_EQ(gLastDestroyed.load(), theirs);
    }).join();
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(gConstructed.load(), 2);
    EXPECT_EQ(gDestroyed.load(), 2);
    EXPECT_EQ(gLastDestroyed.load(), mine);
}

void* HostThreadBody(void* param) {
    *static_cast<PurgeTable**>(param) = ThreadTable();
    return nullptr;
}

TEST(PerThreadStorage, HostThreadsRunTheDestructorToo) {
    // This thread is never joined here, so the signal from DestroyTable is what marks its end. It
    // also comes after the body has stored the block's address in table.
    ASSERT_EQ(TSInitSemaphore(&gThreadEnded, 0, 1), kErrNone);
    gDestroyed = 0;
    PurgeTable* table = nullptr;
    TSThread t = TSCreateThreadWithPolicy(HostThreadBody, &table, 0x10002, 1);
    ASSERT_NE(t, 0u);
    EXPECT_NE(t, TSGetCurrentThread());
    ASSERT_EQ(TSWaitOnSemaphoreRelative(gThreadEnded, 10, 0), kErrNone);
    EXPECT_EQ(gDestroyed.load(), 1);
    EXPECT_EQ(gLastDestroyed.load(), table);
    TSSemaphore s = gThreadEnded;
    // Cleared before the semaphore goes, so that a later DestroyTable does not signal a destroyed
    // one.
    gThreadEnded = nullptr;
    TSDestroySemaphore(s);
    // Without a body to run, no thread is made and the result is 0.
    EXPECT_EQ(TSCreateThreadWithPolicy(nullptr, nullptr, 0, 0), 0u);
}

// ---- Queue headers ---------------------------------------------------------------

struct Element {
    // The link and type must come first, since the queue calls reach them through a QElemPtr cast
    // from the Element. value is the payload that lets a walk name its elements.
    QElemPtr qLink;
    SInt16 qType;
    int value;
};

QElemPtr AsQElem(Element* e) {
    return reinterpret_cast<QElemPtr>(e);
}

// Follows the links without any locking, so call it only while no other thread changes the queue.
std::vector<int> Walk(const QHdr& q) {
    std::vector<int> values;
    for (QElemPtr e = q.qHead; e != nullptr; e = e->qLink)
        values.push_back(reinterpret_cast<Element*>(e)->value);
    return values;
}

TEST(Queues, DequeueAnyElementKeepsHeadAndTail) {
    // The queue links these elements in place and does not own them, so they must outlive their
    // time in it.
    Element e[4] = {{nullptr, 0, 1}, {nullptr, 0, 2}, {nullptr, 0, 3}, {nullptr, 0, 4}};
    QHdr q{};
    for (Element& x : e)
        Enqueue(AsQElem(&x), &q);
    EXPECT_EQ(Walk(q), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Dequeue(AsQElem(&e[1]), &q), kErrNone);  // middle
    EXPECT_EQ(Dequeue(AsQElem(&e[3]), &q), kErrNone);  // tail
    // Removing the last element has to move the tail back to its predecessor, the element with
    // value 3. A stale tail would make the later append link onto an element no longer queued.
    EXPECT_EQ(q.qTail, AsQElem(&e[2]));
    // An element that has already been taken out is reported as not found.
    EXPECT_EQ(Dequeue(AsQElem(&e[3]), &q), kErrQueueElementNotFound);
    EXPECT_EQ(Dequeue(AsQElem(&e[0]), &q), kErrNone);  // head
    EXPECT_EQ(Walk(q), (std::vector<int>{3}));
    Enqueue(AsQElem(&e[0]), &q);  // the tail was kept right: appending still works
    EXPECT_EQ(Walk(q), (std::vector<int>{3, 1}));
    EXPECT_EQ(Dequeue(AsQElem(&e[2]), &q), kErrNone);
    EXPECT_EQ(Dequeue(AsQElem(&e[0]), &q), kErrNone);
    EXPECT_EQ(q.qHead, nullptr);
    EXPECT_EQ(q.qTail, nullptr);
}

TEST(Queues, ConcurrentEnqueueAndDequeueLoseNothing) {
    constexpr int kThreads = 4, kPerThread = 1500;
    // Allocated in full beforehand because the queue holds the elements' addresses.
    std::vector<Element> elements(kThreads * kPerThread);
    for (size_t i = 0; i < elements.size(); ++i)
        elements[i] = {nullptr, 0, static_cast<int>(i)};
    QHdr q{};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Seeding with the thread number repeats the same picks on each run, though the
            // interleaving of the threads still varies.
            std::mt19937 rng(t);
            std::vector<Element*> mine;
            for (int i = 0; i < kPerThread; ++i) {
                Element* e = &elements[t * kPerThread + i];
                Enqueue(AsQElem(e), &q);
                mine.push_back(e);
                // Take out a random one of our own now and then, while others append.
                if (rng() % 3 == 0) {
                    const size_t pick = rng() % mine.size();
                    // Threads remove only elements they put in themselves, so not finding one
                    // means that a concurrent change broke the chain.
                    if (Dequeue(AsQElem(mine[pick]), &q) != kErrNone) ++failures;
                    // Forgets the element, so that the final drain does not dequeue it a second
                    // time and count a false failure.
                    mine.erase(mine.begin() + static_cast<long>(pick));
                }
            }
            // A random order makes the drain remove from the head, middle and tail while other
            // threads do the same.
            std::shuffle(mine.begin(), mine.end(), rng);
            for (Element* e : mine) {
                if (Dequeue(AsQElem(e), &q) != kErrNone) ++failures;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // With 6000 elements in and out, both ends must be null again; a leftover tail would show that
    // the last removal updated only the head.
    EXPECT_EQ(q.qHead, nullptr);
    EXPECT_EQ(q.qTail, nullptr);
}

}  // namespace
