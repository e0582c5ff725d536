// Eight sequences with channel effects starting on eight threads at once: the effect's process-wide byte
// tables are built once, whichever thread comes first.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "tests/effects/components/channel/channel_fixture.h"

namespace {

using namespace channel_test;

TEST(ChannelThreads, EightSequencesStartAtOnce) {
    VistrelInitialize();
    constexpr int kThreads = 8;
    const Size2 s{33, 17};
    std::atomic<int> ready{0};
    std::vector<size_t> wrong(kThreads, 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint8_t> a(static_cast<size_t>(s.w * s.h * 4)), b(a.size());
            for (size_t i = 0; i < a.size(); ++i) {
                a[i] = static_cast<uint8_t>(i * 7 + t);
                b[i] = static_cast<uint8_t>(i * 13 + 3 * t);
            }
            Description d;
            d.Selector(4, 0x33);  // blue from the second source, inverted: both tables are read
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            const std::vector<uint8_t> got = Render(d, s, &a, &b, false);
            size_t bad = got.size() == a.size() ? 0 : 1;
            for (size_t i = 0; bad == 0 && i + 3 < got.size(); i += 4)
                bad += got[i] != a[i] || got[i + 1] != b[i + 1] || got[i + 2] != b[i + 2] ||
                       got[i + 3] != static_cast<uint8_t>(255 - b[i + 3]);
            wrong[t] = bad;
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0u) << "thread " << t;
}

}  // namespace
