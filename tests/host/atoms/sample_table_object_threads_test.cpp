#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/atoms/metadata.h"
#include "host/atoms/sample_table_object.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace {

// Tables and metadata objects are handed between components on different threads: while
// nobody edits them, lookups from many threads at once must agree, and the last release,
// from whichever thread, frees the object once.
TEST(SampleTableObjectThreads, SharedReadersRetainAndRelease) {
    VYMutableSampleTableRef table = nullptr;
    ASSERT_EQ(VYSampleTableCreateMutable(nullptr, 600, &table), kErrNone);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(VYSampleTableAddEntry(table, i * 100, 100, 1 + i % 3, i % 2, 1 + i % 4, 0), kErrNone);
    VYMetaDataRef meta = nullptr;
    ASSERT_EQ(VYMetaDataCreate(&meta), kErrNone);

    constexpr int kThreads = 8;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        VYSampleTableRetain(table);
        VYMetaDataRetain(meta);
        threads.emplace_back([table, meta, t, &mismatches] {
            const int64_t samples = VYSampleTableGetNumberOfSamples(table);
            for (int64_t s = 1 + t; s <= samples; s += kThreads) {
                int64_t time = 0;
                VYSampleNumber back = 0;
                if (VYSampleTableSampleNumToDecodeTime(table, s, &time, nullptr, nullptr) != kErrNone ||
                    VYSampleTableDecodeTimeToSampleNum(table, time, &back, nullptr, nullptr) != kErrNone ||
                    back != s)
                    ++mismatches;
            }
            VYMetaDataItem item;
            if (VYMetaDataGetItemWithPersistentID(meta, kVYMetaDataStorageFormatMdta, 1, &item) !=
                kErrAtomNotFound)
                ++mismatches;
            VYMetaDataRelease(meta);
            VYSampleTableRelease(table);
        });
    }
    VYSampleTableRelease(table);  // the threads hold the last references
    VYMetaDataRelease(meta);
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
