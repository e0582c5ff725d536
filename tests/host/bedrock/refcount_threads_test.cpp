#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkstring.h"

namespace {

BKStringRef S(const char* s) {
    return BKStringCreateWithCString(kBKAllocatorDefault, s, kBKStringEncodingUTF8);
}

TEST(References, RetainAndReleaseFromManyThreadsBalance) {
    BKStringRef s = S("shared");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([s] {
            for (int i = 0; i < 10000; ++i) {
                BKRetain(s);
                BKRelease(s);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(BKGetRetainCount(s), 1);
    EXPECT_EQ(BKRetain(nullptr), nullptr);
    BKRelease(nullptr);
    EXPECT_EQ(BKGetTypeID(nullptr), 0u);
    EXPECT_TRUE(BKBooleanGetValue(kBKBooleanTrue));
    BKRelease(kBKBooleanTrue);  // shared constants are not counted
    EXPECT_TRUE(BKBooleanGetValue(kBKBooleanTrue));
    BKRelease(s);
}

// The last release may happen on any thread: arrays dropped on worker threads free their shared value once.
TEST(References, LastReleaseOnAnotherThreadFreesOnce) {
    BKStringRef s = S("value");
    std::vector<BKMutableArrayRef> arrays;
    for (int i = 0; i < 8; ++i) {
        arrays.push_back(BKArrayCreateMutable(kBKAllocatorDefault, 0));
        BKArrayAppendValue(arrays.back(), s);
    }
    EXPECT_EQ(BKGetRetainCount(s), 9);
    BKRelease(s);  // from here on only the arrays hold it; whichever worker is last frees it
    std::vector<std::thread> threads;
    for (BKMutableArrayRef a : arrays)
        threads.emplace_back([a] { BKRelease(a); });
    for (auto& t : threads)
        t.join();
    // A lost or doubled count shows as a leak or a double free under the sanitizer builds.
}

}  // namespace
