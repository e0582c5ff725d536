// The process's kept codec memory taken and given back from several threads at once (sequences end and
// codecs give memory back on the host's threads): no block is ever out to two takers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "host/icm/codec_memory_blocks.h"

namespace {

TEST(CodecMemoryBlocksThreads, NoBlockIsOutToTwoTakersAtOnce) {
    FreeKeptCodecMemoryBlocks();
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    constexpr size_t kSize = 64 * 1024;
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const char mark = static_cast<char>('a' + t);
            for (int r = 0; r < kRounds; ++r) {
                Ptr b = NewCodecMemoryBlock(kSize - static_cast<size_t>(r % 7) * 1024);
                if (b == nullptr) {
                    clashes.fetch_add(1);
                    return;
                }
                std::memset(b, mark, 4096);
                std::this_thread::yield();
                for (size_t k = 0; k < 4096; ++k)
                    if (b[k] != mark) {
                        clashes.fetch_add(1);
                        break;
                    }
                DisposeCodecMemoryBlock(b);
            }
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_EQ(CodecMemoryBlocksOut(), 0u);
    // A fresh block of a size is made only while every kept block that could serve it is out, so
    // there are at most as many of each of the seven sizes asked for as there are threads (a kept
    // smaller block does not serve a larger request).
    EXPECT_LE(KeptCodecMemoryBytes(), 7 * static_cast<size_t>(kThreads) * kSize);
    FreeKeptCodecMemoryBlocks();
}

}  // namespace
