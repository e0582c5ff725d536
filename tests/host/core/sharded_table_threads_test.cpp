// Lock-free lookups in the sharded key table while other threads change the same shards:
// keys that stay put are always found with their whole value, keys never added are never
// found, and keys coming and going are found only with their own value, through growth
// and the rebuilds that drop removed slots.
#include "host/core/sharded_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

// Two words, so a lookup that mixed two writes would show.
struct Pair {
    uint64_t key;
    uint64_t check;  // ~key
};
Pair pairOf(uint64_t key) {
    return Pair{key, ~key};
}

TEST(ShardedTableThreads, LookupsSeeWholeEntriesWhileShardsChange) {
    ShardedKeyTable<Pair, 4, 2> table;  // two shards, so readers and writers share them
    constexpr uint64_t kStable = 100;   // odd keys 1, 3, ...: added first, never removed
    constexpr uint64_t kChurn = 256;    // even keys, added and removed by the writers
    for (uint64_t i = 0; i < kStable; ++i)
        ASSERT_TRUE(table.Insert(2 * i + 1, pairOf(2 * i + 1)));

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    auto writer = [&](int me) {
        std::mt19937_64 rng(me);
        std::vector<bool> in(kChurn, false);
        for (int round = 0; round < 10; ++round) {
            // Fill a share of the churn keys (growing the arrays), then empty it again in a
            // random order (leaving removed slots for rebuilds to drop).
            for (uint64_t i = me; i < kChurn; i += 2) {
                const uint64_t key = 2 * i + 2;
                if (!table.Insert(key, pairOf(key))) failures.fetch_add(1);
                in[i] = true;
            }
            for (int n = 0; n < 20000; ++n) {
                const uint64_t i = (rng() % (kChurn / 2)) * 2 + me;
                const uint64_t key = 2 * i + 2;
                Pair out{};
                if (in[i]) {
                    if (!table.Erase(key, &out) || out.key != key) failures.fetch_add(1);
                } else if (!table.Insert(key, pairOf(key))) {
                    failures.fetch_add(1);
                }
                in[i] = !in[i];
            }
            for (uint64_t i = me; i < kChurn; i += 2)
                if (in[i]) {
                    table.Erase(2 * i + 2);
                    in[i] = false;
                }
        }
    };
    auto reader = [&](int me) {
        std::mt19937_64 rng(100 + me);
        uint64_t lookups = 0;
        while (!stop.load(std::memory_order_relaxed) || lookups < 50000) {
            ++lookups;
            Pair out{};
            const uint64_t stable = 2 * (rng() % kStable) + 1;
            if (!table.Find(stable, &out) || out.key != stable || out.check != ~stable) failures.fetch_add(1);
            const uint64_t churn = 2 * (rng() % kChurn) + 2;
            if (table.Find(churn, &out) && (out.key != churn || out.check != ~churn)) failures.fetch_add(1);
            if (table.Contains(1000000 + 2 * (rng() % kChurn) + 1)) failures.fetch_add(1);
        }
    };
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back(reader, r);
    std::thread w0(writer, 0), w1(writer, 1);
    w0.join();
    w1.join();
    stop.store(true);
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(table.Count(), kStable);
}

}  // namespace
