// Threads making, drawing into and disposing worlds at once, each with its own current port, while
// another thread keeps asking whether their ports are still valid.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/core/endian.h"
#include "host/graphics/graphics.h"

namespace {

TEST(GraphicsThreads, PortsAreOwnedPerThreadAndValidityIsSafeToAsk) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::atomic<GWorldPtr> latest[kThreads] = {};
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread watcher([&] {
        while (!done.load()) {
            for (auto& slot : latest)
                IsValidPort(slot.load());  // may be live or already gone
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                GWorldPtr w = nullptr;
                const Rect r{0, 0, 8, 8};
                if (NewGWorld(&w, t % 2 ? 16 : 32, &r, nullptr, nullptr, 0) != 0) {
                    wrong++;
                    continue;
                }
                latest[t].store(w);
                SetGWorld(w, nullptr);
                const RGBColor c{static_cast<uint16_t>(t * 0x1111), 0, 0};
                RGBForeColor(&c);
                PaintRect(&r);
                CGrafPtr current = nullptr;
                GetGWorld(&current, nullptr);
                RGBColor fg{};
                GetForeColor(&fg);
                if (current != w || fg.red != c.red) wrong++;
                latest[t].store(nullptr);
                DisposeGWorld(w);
            }
        });
    }
    for (auto& w : workers)
        w.join();
    done = true;
    watcher.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
