// Pools and buffers shared by threads: buffers taken, attached to, handed across and given back at once
// from several threads, with the pool's last reference going while buffers are still out.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/bedrock/bknumber.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/pixelbuffer/pixel_buffer.h"

namespace {

BKDictionaryRef PoolAttributes(int64_t width, int64_t height, int64_t format) {
    BKMutableDictionaryRef d = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
    for (auto [key, value] :
         {std::pair{kFWPixelBufferWidthKey, width}, std::pair{kFWPixelBufferHeightKey, height},
          std::pair{kFWPixelBufferPixelFormatTypeKey, format}}) {
        BKNumberRef n = BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt64Type, &value);
        BKDictionarySetValue(d, key, n);
        BKRelease(n);
    }
    return d;
}

TEST(PixelBufferPoolThreads, TakeWriteAndGiveBackFromManyThreads) {
    BKDictionaryRef attributes = PoolAttributes(64, 4, 32);
    FWPixelBufferPoolRef pool = nullptr;
    ASSERT_EQ(FWPixelBufferPoolCreate(kBKAllocatorDefault, nullptr, attributes, &pool), kErrNone);
    BKRelease(attributes);
    constexpr int kThreads = 6, kRounds = 400;
    std::atomic<int> failures{0};
    // A buffer one thread filled is checked by another before it goes back to the pool.
    std::vector<std::atomic<FWPixelBufferRef>> mailbox(kThreads);
    for (auto& m : mailbox)
        m.store(nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        FWPixelBufferPoolRetain(pool);  // each thread's own reference, given back when it is done
        threads.emplace_back([&, t] {
            BKNumberRef mark = BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt32Type, &t);
            for (int i = 0; i < kRounds; ++i) {
                FWPixelBufferRef b = nullptr;
                if (FWPixelBufferPoolCreatePixelBuffer(kBKAllocatorDefault, pool, &b) != kErrNone) {
                    ++failures;
                    continue;
                }
                FWPixelBufferLockBaseAddress(b, 0);
                auto* p = static_cast<uint8_t*>(FWPixelBufferGetBaseAddress(b));
                std::fill(p, p + FWPixelBufferGetDataSize(b), static_cast<uint8_t>(t));
                FWPixelBufferUnlockBaseAddress(b, 0);
                FWBufferSetAttachment(b, kFWImageBufferGammaLevelKey, mark,
                                      kFWAttachmentMode_ShouldPropagate);
                // Hand it to the next thread, and check whatever the previous one left for us.
                FWPixelBufferRef old = mailbox[(t + 1) % kThreads].exchange(b);
                FWBufferRelease(old);
                FWPixelBufferRef got = mailbox[t].exchange(nullptr);
                if (got != nullptr) {
                    const auto* q = static_cast<const uint8_t*>(FWPixelBufferGetBaseAddress(got));
                    const uint8_t sender = q[0];
                    for (size_t k = 0; k < FWPixelBufferGetDataSize(got); ++k)
                        if (q[k] != sender) ++failures;
                    if (FWBufferGetAttachment(got, kFWImageBufferGammaLevelKey, nullptr) == nullptr)
                        ++failures;
                    FWBufferRelease(got);
                }
            }
            BKRelease(mark);
            FWPixelBufferPoolRelease(pool);
        });
    }
    // The creator's reference goes at once; the last thread's takes the pool while buffers are still out
    // in the mailboxes, which stay good until their own last release.
    FWPixelBufferPoolRelease(pool);
    for (std::thread& th : threads)
        th.join();
    for (auto& m : mailbox)
        FWBufferRelease(m.exchange(nullptr));
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
