// The shared chunk allocator under slice jobs on several threads: every thread's
// allocator takes and gives back chunks at once, no chunk is handed to two threads, and
// what each thread writes into its slots stays its own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "codecs/h264/decode/frame_mv_cache.h"

namespace {

using namespace h264;

TEST(DescriptorAllocatorThreads, ChunksAreNeverShared) {
    DescriptorAllocator* allocator = DescriptorAllocator::New();
    constexpr int kThreads = 6;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ThreadAllocator mine;
            mine.Init(2000, allocator);
            for (int round = 0; round < 40; ++round) {
                std::vector<BiPartSrcDescriptor*> slots;
                for (int i = 0; i < 600; ++i) {
                    BiPartSrcDescriptor* d = mine.Get(1 + (i % 16));
                    if (d == nullptr) {
                        ++failures;
                        break;
                    }
                    d->mvL0[0] = static_cast<int16_t>(t);
                    d->mvL0[1] = static_cast<int16_t>(round);
                    slots.push_back(d);
                }
                for (BiPartSrcDescriptor* d : slots) {
                    if (d->mvL0[0] != t || d->mvL0[1] != round) ++failures;
                }
                mine.Invalidate();
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    allocator->Dispose();
}

}  // namespace
