// Listener collections used from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace {

// The tests register and notify under this single class and ID pair, so a listener is told apart
// by its refcon alone.
constexpr ComponentPropertyClass kClass = FourCC("test");
constexpr ComponentPropertyID kID = FourCC("perf");

using Clock = std::chrono::steady_clock;

// Spins until `flag` is set or five seconds pass; false on time-out.
bool waitFor(const std::atomic<bool>& flag) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // A flag that is already set returns true without a look at the clock. The yield lets the
    // thread that will set it run.
    while (!flag.load()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// The fields are atomic because one listener can run on several notifying threads at once while
// the test thread reads them.
struct Counter {
    std::atomic<int> calls{0};
    std::atomic<std::thread::id> lastThread{};
};
void countingListener(ComponentInstance, ComponentPropertyClass, ComponentPropertyID, void* refcon) {
    auto* c = static_cast<Counter*>(refcon);
    // The thread is stored before the count goes up, so a reader that sees the new count also sees
    // a thread at least that recent.
    c->lastThread.store(std::this_thread::get_id());
    c->calls.fetch_add(1);
}

TEST(ListenerCollectionThreads, NotificationFromAnotherThreadWaitsForTheOwnersDispatch) {
    VYComponentPropertyListenersRef c = nullptr;
    ASSERT_EQ(VYComponentPropertyListenerCollectionCreate(&c), kErrNone);
    ASSERT_EQ(VYComponentPropertyListenerCollectionMakeDeferrable(c, 1), kErrNone);
    Counter deferred, direct;
    ASSERT_EQ(
        VYComponentPropertyListenerCollectionAddDeferredListener(c, kClass, kID, countingListener, &deferred),
        kErrNone);
    ASSERT_EQ(VYComponentPropertyListenerCollectionAddListener(c, kClass, kID, countingListener, &direct),
              kErrNone);

    std::thread render([&] {
        for (int i = 0; i < 100; ++i)
            VYComponentPropertyListenerCollectionNotifyListeners(c, nullptr, kClass, kID, nullptr, 0);
    });
    // After the join all 100 notifications have returned, so the counts below are exact and don't
    // depend on timing.
    render.join();
    EXPECT_EQ(direct.calls.load(), 100);  // ordinary listeners are called on the notifying thread
    EXPECT_EQ(deferred.calls.load(), 0);  // the deferred one waits, its notices merged
    // Dispatch runs the waiting listener on the calling thread: 100 notices become one call, and
    // its recorded thread is this one, not the notifier.
    ASSERT_EQ(VYComponentPropertyListenerCollectionDispatchDeferredIfNeeded(c), kErrNone);
    EXPECT_EQ(deferred.calls.load(), 1);
    EXPECT_EQ(deferred.lastThread.load(), std::this_thread::get_id());
    VYComponentPropertyListenerCollectionRelease(c);
}

// A listener that stays inside its call until told to leave.
struct Blocking {
    std::atomic<bool> entered{false};
    std::atomic<bool> leave{false};
    std::atomic<bool> left{false};
};
void blockingListener(ComponentInstance, ComponentPropertyClass, ComponentPropertyID, void* refcon) {
    auto* b = static_cast<Blocking*>(refcon);
    b->entered.store(true);
    // The result is ignored on purpose of flow: after a time-out the listener still sets `left`
    // and returns, so a notifier is not held forever.
    waitFor(b->leave);
    b->left.store(true);
}

TEST(ListenerCollectionThreads, RemoveReturnsOnlyAfterARunningCallEnds) {
    VYComponentPropertyListenersRef c = nullptr;
    ASSERT_EQ(VYComponentPropertyListenerCollectionCreate(&c), kErrNone);
    auto* b = new Blocking;
    ASSERT_EQ(VYComponentPropertyListenerCollectionAddListener(c, kClass, kID, blockingListener, b), kErrNone);
    std::thread notifier(
        [&] { VYComponentPropertyListenerCollectionNotifyListeners(c, nullptr, kClass, kID, nullptr, 0); });
    // The remover may start only once the listener is inside its call. Otherwise Remove could take
    // the listener out first and have no running call to wait for.
    ASSERT_TRUE(waitFor(b->entered));
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        EXPECT_EQ(VYComponentPropertyListenerCollectionRemoveListener(c, kClass, kID, blockingListener, b),
                  kErrNone);
        EXPECT_TRUE(b->left.load());  // the call had ended before Remove returned
        removed.store(true);
    });
    // The pause gives the remover time to reach Remove. The check of `left` inside the remover
    // doesn't depend on this timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed.load());
    // This must come before the joins: the remover waits for the listener, and the listener waits
    // for `leave`.
    b->leave.store(true);
    remover.join();
    notifier.join();
    EXPECT_TRUE(removed.load());
    delete b;  // safe once Remove has returned: nothing can call the listener now
    // The refcon is already deleted, so this notification must not reach the removed listener.
    VYComponentPropertyListenerCollectionNotifyListeners(c, nullptr, kClass, kID, nullptr, 0);
    VYComponentPropertyListenerCollectionRelease(c);
}

TEST(ListenerCollectionThreads, ConcurrentNotifyAddRemoveAndRelease) {
    VYComponentPropertyListenersRef c = nullptr;
    ASSERT_EQ(VYComponentPropertyListenerCollectionCreate(&c), kErrNone);
    ASSERT_EQ(VYComponentPropertyListenerCollectionMakeDeferrable(c, 1), kErrNone);
    Counter steady;
    ASSERT_EQ(VYComponentPropertyListenerCollectionAddListener(c, kClass, kID, countingListener, &steady),
              kErrNone);
    constexpr int kNotifiers = 4, kRounds = 500;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kNotifiers; ++t) {
        threads.emplace_back([&] {
            VYComponentPropertyListenerCollectionRetain(c);  // each user holds its own reference
            // Even rounds pass no flags and odd rounds pass the deferred flag, so both kinds of
            // notification run against the changing list.
            for (int i = 0; i < kRounds; ++i)
                VYComponentPropertyListenerCollectionNotifyListeners(
                    c, nullptr, kClass, kID, nullptr, i % 2 ? kComponentPropertyNotifyDeferred : 0);
            VYComponentPropertyListenerCollectionRelease(c);
        });
    }
    threads.emplace_back([&] {
        // The counter outlives the loop, and each pass removes its listener before the next, so no
        // registration is left pointing at it when the thread ends.
        Counter transient;
        while (!stop.load()) {
            VYComponentPropertyListenerCollectionAddDeferredListener(c, kClass, kID, countingListener,
                                                                     &transient);
            VYComponentPropertyListenerCollectionDispatchDeferredIfNeeded(c);
            EXPECT_EQ(VYComponentPropertyListenerCollectionRemoveListener(c, kClass, kID, countingListener,
                                                                          &transient),
                      kErrNone);
        }
    });
    // Only the notifiers, the first four threads, are joined here. The adding and removing thread
    // is last in the vector and loops until `stop` is set, so joining it earlier would hang.
    for (int t = 0; t < kNotifiers; ++t)
        threads[t].join();
    stop.store(true);
    threads.back().join();
    // The ordinary listener gets a call for each notification, with the deferred flag or without:
    // 4 * 500 = 2000.
    EXPECT_EQ(steady.calls.load(), kNotifiers * kRounds);
    VYComponentPropertyListenerCollectionRelease(c);
}

}  // namespace
