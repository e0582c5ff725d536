// The application event target from several threads at once: handlers installed and removed on some
// while others send events; a handler is called only while installed, and each send reaches the
// handler every thread keeps installed throughout.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/core/status.h"
#include "host/dialogs/events.h"

namespace {

constexpr OSType kClass = 0x74657374;  // 'test'

VYStatus Count(EventRef, void* userData) {
    static_cast<std::atomic<int>*>(userData)->fetch_add(1, std::memory_order_relaxed);
    return kErrNone;
}

TEST(AppEventTargetThreads, InstallRemoveAndSendAtOnce) {
    const EventTypeSpec type{kClass, 1};
    std::atomic<int> kept{0};
    EventHandlerRef keeper = nullptr;
    ASSERT_EQ(kErrNone, InstallApplicationEventHandler(Count, 1, &type, &kept, &keeper));
    constexpr int kThreads = 4, kRounds = 200;
    std::vector<std::atomic<int>> churned(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                EventHandlerRef h = nullptr;
                EXPECT_EQ(kErrNone, InstallApplicationEventHandler(Count, 1, &type, &churned[t], &h));
                EventRef e = VYCreateEventRef(kClass, 1);
                EXPECT_EQ(kErrNone, SendEventToApplication(e));
                ReleaseEvent(e);
                EXPECT_EQ(kErrNone, RemoveEventHandler(h));
            }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(kThreads * kRounds, kept.load());
    // Each thread's own handler heard at least its own sends.
    for (int t = 0; t < kThreads; ++t) EXPECT_GE(churned[t].load(), kRounds);
    EXPECT_EQ(kErrNone, RemoveEventHandler(keeper));
    EventRef e = VYCreateEventRef(kClass, 1);
    EXPECT_EQ(-9874, SendEventToApplication(e));
    ReleaseEvent(e);
}

}  // namespace
