// The sharded key table the host's registries are built on, run against a plain map
// through long random sequences: keys that collide in one probe run, keys removed and
// added again, growth and the rebuilds that drop removed slots.
#include "host/core/sharded_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>

namespace {

struct KeyShape {
    const char* what;
    uint64_t base;
    uint64_t stride;
    uint64_t count;  // distinct keys drawn from
};

// Addresses of small blocks (16 apart, high in the address space), consecutive tokens, and
// keys that all land in a handful of probe runs, each drawn from a pool small enough that
// keys are removed and added back many times.
constexpr KeyShape kShapes[] = {
    {"heap addresses", 0x7f3a12340000ull, 16, 3000},
    {"tokens", 1, 1, 3000},
    {"few keys, dense churn", 0x55550000ull, 64, 40},
    {"page-apart addresses", 0x600000000000ull, 4096, 3000},
};

TEST(ShardedTable, AgreesWithAPlainMapThroughRandomChurn) {
    for (const KeyShape& shape : kShapes) {
        SCOPED_TRACE(shape.what);
        FlatKeyMap<uint32_t> flat;
        ShardedKeyTable<uint32_t, 4, 8> sharded;
        std::unordered_map<uint64_t, uint32_t> model;
        std::mt19937_64 rng(42);
        for (uint32_t step = 0; step < 200000; ++step) {
            const uint64_t key = shape.base + shape.stride * (rng() % shape.count);
            const bool present = model.count(key) != 0;
            switch (rng() % 3) {
                case 0: {
                    ASSERT_EQ(flat.Insert(key, step), !present) << step;
                    ASSERT_EQ(sharded.Insert(key, step), !present) << step;
                    model.emplace(key, step);
                    break;
                }
                case 1: {
                    uint32_t a = 0, b = 0;
                    ASSERT_EQ(flat.Erase(key, &a), present) << step;
                    ASSERT_EQ(sharded.Erase(key, &b), present) << step;
                    if (present) {
                        ASSERT_EQ(a, model[key]);
                        ASSERT_EQ(b, model[key]);
                        model.erase(key);
                    }
                    break;
                }
                default: {
                    uint32_t v = 0, w = 0;
                    ASSERT_EQ(flat.Find(key, &v), present) << step;
                    ASSERT_EQ(sharded.Find(key, &w), present) << step;
                    if (present) {
                        ASSERT_EQ(v, model[key]);
                        ASSERT_EQ(w, model[key]);
                    }
                }
            }
            ASSERT_EQ(flat.Count(), model.size());
        }
        EXPECT_EQ(sharded.Count(), model.size());
        std::unordered_map<uint64_t, uint32_t> seen;
        sharded.ForEach([&](uint64_t k, uint32_t v) { EXPECT_TRUE(seen.emplace(k, v).second) << k; });
        EXPECT_EQ(seen, model);
    }
}

TEST(ShardedTable, ReservedKeysAreNeverEntries) {
    FlatKeyMap<int> m;
    const uint64_t reserved[] = {FlatKeyMap<int>::kEmpty, FlatKeyMap<int>::kRemoved};
    for (uint64_t key : reserved) {
        EXPECT_FALSE(m.Insert(key, 1));
        EXPECT_FALSE(m.Find(key));
    }
    // A table holding live and removed slots still finds nothing under the reserved keys.
    for (uint64_t k = 2; k < 100; ++k)
        ASSERT_TRUE(m.Insert(k, 0));
    for (uint64_t k = 2; k < 100; k += 2)
        ASSERT_TRUE(m.Erase(k));
    for (uint64_t key : reserved) {
        EXPECT_FALSE(m.Find(key));
        EXPECT_FALSE(m.Erase(key));
    }
    EXPECT_EQ(m.Count(), 49u);
}

}  // namespace
