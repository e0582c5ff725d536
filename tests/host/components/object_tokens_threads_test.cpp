// Object tokens across threads: a token disposed while another thread delivers to it waits for that
// delivery, and its reference constant is never reached afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/components/component_messages.h"
#include "host/components/object_tokens.h"
#include "host/core/fourcc.h"

namespace {

struct Target {
    std::atomic<int> running{0};
    std::atomic<int> delivered{0};
    std::atomic<bool> freed{false};
};

VYStatus Slow(void* refCon, void*) {
    auto* t = static_cast<Target*>(refCon);
    EXPECT_FALSE(t->freed.load());
    t->running.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    EXPECT_FALSE(t->freed.load());
    t->running.fetch_sub(1);
    t->delivered.fetch_add(1);
    return kErrNone;
}

TEST(ObjectTokensThreads, DisposalWaitsForDeliveriesOnOtherThreads) {
    for (int round = 0; round < 20; ++round) {
        auto* target = new Target;
        SInt32 id = 0;
        VYObjectToken token = nullptr;
        ASSERT_EQ(VYAllocateObjectToken(&id, &token, 0, 0, Slow, target), kErrNone);
        std::atomic<bool> stop{false};
        std::vector<std::thread> senders;
        for (int i = 0; i < 3; ++i) {
            senders.emplace_back([&] {
                VYComponentMessage m;
                VYInitComponentMessage(&m, FourCC("prop"), FourCC("get "));
                while (!stop.load() && VYDispatchObjectTokenMessage(id, &m) == kErrNone) {
                }
            });
        }
        while (target->delivered.load() == 0) std::this_thread::yield();
        ASSERT_EQ(VYDisposeObjectToken(token), kErrNone);
        // No delivery runs once disposal returns: the target may go.
        EXPECT_EQ(target->running.load(), 0);
        target->freed.store(true);
        stop.store(true);
        for (std::thread& t : senders) t.join();
        delete target;
    }
}

}  // namespace
