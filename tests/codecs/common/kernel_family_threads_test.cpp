// Threads that use a kernel family for the first time together all get the same table.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "codecs/common/byte_swap.h"
#include "codecs/common/cpu_features.h"

namespace {

struct NameTable {
    const char* who;
};
constexpr KernelVariant<NameTable> kVariants[] = {
    {"plain", 0, {"plain"}},
    {"ssse3", kCPUSSSE3, {"ssse3"}},
};

TEST(KernelFamilyThreads, ConcurrentFirstUseChoosesOneVariant) {
    for (int round = 0; round < 20; ++round) {
        // A family keeps its first choice, so each round needs a new one to have a first use to
        // race for.
        KernelFamily<NameTable> family("names", kVariants);
        std::atomic<bool> go{false};
        std::vector<const NameTable*> seen(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i) {
            threads.emplace_back([&, i] {
                // The threads wait here until all eight exist; otherwise the early ones could
                // finish Get before the last is created.
                while (!go.load())
                    std::this_thread::yield();
                // Each thread writes its own element of a vector that is never resized, and the
                // joins come before the reads, so no lock is needed.
                seen[i] = &family.Get();
            });
        }
        go = true;
        for (auto& t : threads)
            t.join();
        for (const NameTable* s : seen)
            EXPECT_EQ(s, seen[0]);
        // Addresses are compared rather than names, so the family must hand out the entry of
        // kVariants itself and not a copy.
        EXPECT_EQ(seen[0], &ChooseKernelVariant<NameTable>(kVariants, CodecKernelFeatures()).table);
    }
}

// The bundle's own family, swapping in place from several threads at once.
TEST(KernelFamilyThreads, ByteSwapFromManyThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&wrong, i] {
            // Sizes run from 1000 to 1003. An odd size such as 1001 gives 500 pairs, and its last
            // byte must stay as it was.
            std::vector<uint8_t> data(1000 + i);
            for (size_t k = 0; k < data.size(); ++k)
                data[k] = static_cast<uint8_t>(k * 7 + i);
            const std::vector<uint8_t> original = data;
            ByteSwap().swap16(data.data(), data.data(), data.size() / 2);
            ByteSwap().swap16(data.data(), data.data(), data.size() / 2);
            if (data != original) ++wrong;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
