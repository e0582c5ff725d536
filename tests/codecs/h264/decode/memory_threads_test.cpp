// Decoder instances are created on any thread, and each sets the cache-line parameters
// first: threads racing on it all see one set of values.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "codecs/h264/decode/memory.h"

namespace {

using namespace h264;

// Eight threads wait in a spin loop until all have arrived, so that their set-up calls overlap as
// much as possible. Each then checks that length, mask, shift and helper belong together, and
// makes allocations that rely on them. Failures are counted in an atomic and judged after the
// join.
TEST(H264CacheLinesThreads, InstancesRacingOnTheSetUpSeeOneSetOfValues) {
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < kThreads) {
            }
            SetupCachelineParameters();
            const UInt32 length = gCacheLineLength;
            // Values from a half-finished set-up would break one of these relations, whichever
            // length was chosen.
            if (length == 0 || gCacheLineLengthMask != length - 1 ||
                (1u << gCacheLineLengthShift) != length || gjvtDCBZ == nullptr)
                ++bad;
            for (int i = 0; i < 100; ++i) {
                void* p = jvtNewPtrMemAligned(64 + i);
                if (p == nullptr || reinterpret_cast<uintptr_t>(p) % length != 0) ++bad;
                jvtDisposePTRMemAligned(p);
                // The sizes run from 0 to 99, so an empty request must return a block too.
                void* c = jvtNewPtrCacheAligned(static_cast<UInt32>(i));
                if (c == nullptr) ++bad;
                jvtDisposePTRCacheAligned(c);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
