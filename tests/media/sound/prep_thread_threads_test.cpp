// The shared audio preparation thread: registration grows the client array by 170, the
// last unregistration ends the thread (from whichever thread it is made), clients that
// fall behind are served again in alternating urgent and non-urgent passes, and wake-ups
// during a pass cause no extra cycle.
#include "media/sound/prep_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/core/status.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Counter {
    std::atomic<int> calls{0};
};

VYStatus CountingTask(void* refCon, double*, Boolean) {
    ++static_cast<Counter*>(refCon)->calls;
    return kErrNone;
}

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 5000ms) {
    const auto end = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(AudioPrepThread, The171stRegistrationGrowsTheArrayAndKeepsEveryClient) {
    std::vector<Counter> counters(171);
    std::vector<AudioPrepThreadClient> clients;
    for (auto& c : counters)
        clients.push_back({CountingTask, nullptr, &c});
    for (int i = 0; i < 170; ++i)
        ASSERT_EQ(AudioPrepThreadRegister(&clients[i]), kErrNone);
    SInt32 count = 0, capacity = 0;
    Boolean running = false;
    AudioPrepThreadGetInfo(&count, &capacity, &running);
    EXPECT_EQ(count, 170);
    EXPECT_EQ(capacity, 170);
    EXPECT_TRUE(running);
    ASSERT_EQ(AudioPrepThreadRegister(&clients[170]), kErrNone);
    AudioPrepThreadGetInfo(&count, &capacity, &running);
    EXPECT_EQ(count, 171);
    EXPECT_EQ(capacity, 340);
    // One wake-up serves every client once more.
    for (auto& c : counters)
        c.calls.store(0);
    ASSERT_TRUE(WaitFor([&] {
        AudioPrepThreadWakeup();
        for (auto& c : counters)
            if (c.calls.load() == 0) return false;
        return true;
    }));
    // Same procedure and reference constant but another property procedure: not that client.
    AudioPrepThreadClient other = clients[0];
    other.property = [](void*, UInt32, void*) -> VYStatus { return kErrNone; };
    EXPECT_EQ(AudioPrepThreadUnregister(&other), kErrParam);
    for (int i = 170; i >= 0; --i)
        ASSERT_EQ(AudioPrepThreadUnregister(&clients[i]), kErrNone) << i;
    AudioPrepThreadGetInfo(&count, &capacity, &running);
    EXPECT_FALSE(running);
    EXPECT_EQ(AudioPrepThreadUnregister(&clients[0]), kErrParam);
    EXPECT_EQ(AudioPrepThreadWakeup(), kErrParam);
}

TEST(AudioPrepThread, LastUnregistrationEndsTheThreadFromAnyThread) {
    Counter a, b;
    AudioPrepThreadClient ca{CountingTask, nullptr, &a}, cb{CountingTask, nullptr, &b};
    // Made on a thread that is gone by the time the thread is ended.
    std::thread([&] { ASSERT_EQ(AudioPrepThreadRegister(&ca), kErrNone); }).join();
    ASSERT_TRUE(WaitFor([&] { return a.calls.load() > 0; }));  // the first cycle runs at once
    ASSERT_EQ(AudioPrepThreadRegister(&cb), kErrNone);
    EXPECT_EQ(AudioPrepThreadUnregister(&ca), kErrNone);
    Boolean running = false;
    AudioPrepThreadGetInfo(nullptr, nullptr, &running);
    EXPECT_TRUE(running);
    EXPECT_EQ(AudioPrepThreadUnregister(&cb), kErrNone);
    AudioPrepThreadGetInfo(nullptr, nullptr, &running);
    EXPECT_FALSE(running);
    // The thread has been joined: nothing calls the clients any more.
    const int before = b.calls.load();
    EXPECT_EQ(AudioPrepThreadWakeup(), kErrParam);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(b.calls.load(), before);
    // A new registration starts a new thread, which serves at once.
    a.calls.store(0);
    ASSERT_EQ(AudioPrepThreadRegister(&ca), kErrNone);
    EXPECT_TRUE(WaitFor([&] { return a.calls.load() > 0; }));
    EXPECT_EQ(AudioPrepThreadUnregister(&ca), kErrNone);
}

struct Behind {
    std::atomic<int> remaining{0};  // calls still to answer "behind"
    std::atomic<int> calls{0};
    std::vector<std::pair<double, bool>> seen;  // deadline and urgency of each call
};

VYStatus BehindTask(void* refCon, double* deadline, Boolean urgent) {
    auto* b = static_cast<Behind*>(refCon);
    b->seen.push_back({*deadline, urgent != 0});
    ++b->calls;
    return b->remaining.fetch_sub(1) > 0 ? kErrAudioPrepBehind : kErrNone;
}

TEST(AudioPrepThread, ClientsThatFallBehindAreServedAgainInAlternatingPasses) {
    Behind behind;
    Counter steady;
    AudioPrepThreadClient cs{CountingTask, nullptr, &steady}, cb{BehindTask, nullptr, &behind};
    ASSERT_EQ(AudioPrepThreadRegister(&cs), kErrNone);
    ASSERT_TRUE(WaitFor([&] { return steady.calls.load() > 0; }));
    std::this_thread::sleep_for(20ms);  // the first cycle is over: the thread sleeps
    ASSERT_EQ(AudioPrepThreadRegister(&cb), kErrNone);
    behind.remaining.store(4);
    ASSERT_EQ(AudioPrepThreadWakeup(), kErrNone);
    // Five passes: four that fell behind and the one that caught up; then the thread sleeps.
    ASSERT_TRUE(WaitFor([&] { return behind.calls.load() >= 5; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(behind.calls.load(), 5);
    EXPECT_EQ(AudioPrepThreadUnregister(&cb), kErrNone);  // joins nothing: the other client stays
    ASSERT_EQ(behind.seen.size(), 5u);
    for (size_t i = 0; i < behind.seen.size(); ++i) {
        SCOPED_TRACE(i);
        const bool urgent = i % 2 == 0;
        EXPECT_EQ(behind.seen[i].second, urgent);
        EXPECT_DOUBLE_EQ(behind.seen[i].first, urgent ? 0.025 : 0.05);  // 0.1 s over two clients
    }
    EXPECT_EQ(AudioPrepThreadUnregister(&cs), kErrNone);
}

struct Gate {
    std::atomic<int> calls{0};
    std::atomic<bool> hold{false};
    std::atomic<bool> inside{false};
};

VYStatus GateTask(void* refCon, double*, Boolean) {
    auto* g = static_cast<Gate*>(refCon);
    ++g->calls;
    g->inside.store(true);
    while (g->hold.load())
        std::this_thread::sleep_for(1ms);
    g->inside.store(false);
    return kErrNone;
}

TEST(AudioPrepThread, WakeUpsDuringAPassCauseNoExtraCycle) {
    Gate g;
    AudioPrepThreadClient c{GateTask, nullptr, &g};
    ASSERT_EQ(AudioPrepThreadRegister(&c), kErrNone);
    ASSERT_TRUE(WaitFor([&] { return g.calls.load() == 1; }));
    std::this_thread::sleep_for(30ms);  // asleep after the first cycle
    g.hold.store(true);
    ASSERT_EQ(AudioPrepThreadWakeup(), kErrNone);
    ASSERT_TRUE(WaitFor([&] { return g.inside.load(); }));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(AudioPrepThreadWakeup(), kErrNone);
    g.hold.store(false);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(g.calls.load(), 2);
    // The first wake-up after it sleeps again starts the next cycle.
    ASSERT_EQ(AudioPrepThreadWakeup(), kErrNone);
    EXPECT_TRUE(WaitFor([&] { return g.calls.load() == 3; }));
    EXPECT_EQ(AudioPrepThreadUnregister(&c), kErrNone);
}

// Several clients registering, waking and unregistering at once, with wake-ups from
// threads that are not clients; every thread made is ended and freed.
TEST(AudioPrepThread, ClientsComeAndGoFromManyThreads) {
    std::atomic<bool> stop{false};
    std::thread waker([&] {
        while (!stop.load()) {
            AudioPrepThreadWakeup();
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([w] {
            std::vector<Counter> counters(3);
            for (int round = 0; round < 60; ++round) {
                std::vector<AudioPrepThreadClient> mine;
                for (auto& c : counters)
                    mine.push_back({CountingTask, nullptr, &c});
                for (auto& c : mine)
                    ASSERT_EQ(AudioPrepThreadRegister(&c), kErrNone);
                AudioPrepThreadWakeup();
                if ((round + w) % 3 == 0) std::this_thread::sleep_for(1ms);
                for (auto& c : mine)
                    ASSERT_EQ(AudioPrepThreadUnregister(&c), kErrNone);
            }
        });
    }
    for (auto& t : workers)
        t.join();
    stop.store(true);
    waker.join();
    Boolean running = true;
    AudioPrepThreadGetInfo(nullptr, nullptr, &running);
    EXPECT_FALSE(running);
}

}  // namespace
