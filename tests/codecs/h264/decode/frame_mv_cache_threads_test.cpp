// The shared chunk allocator under slice jobs on several threads: every thread's
// allocator takes and gives back chunks at once, no chunk is handed to two threads, and
// what each thread writes into its slots stays its own; several instances' worker pools,
// each with its frames' motion-vector stores, share one allocator the same way.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "codecs/h264/decode/frame_mv_cache.h"
#include "codecs/h264/decode/threaded_batch.h"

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

// Threads that find the allocator empty at the same moment make one block between them:
// eight threads taking a chunk each at once leave it holding one block of eight chunks.
TEST(DescriptorAllocatorThreads, ThreadsMeetingAnEmptyAllocatorMakeOneBlock) {
    constexpr int kThreads = 8, kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        DescriptorAllocator* allocator = DescriptorAllocator::New();
        ASSERT_NE(allocator, nullptr);
        std::atomic<int> ready{0};
        std::atomic<int> nulls{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                ready.fetch_add(1);
                while (ready.load() < kThreads) {
                }
                if (allocator->Get(4096) == nullptr) ++nulls;
            });
        }
        for (auto& th : threads)
            th.join();
        EXPECT_EQ(nulls.load(), 0);
        {
            std::lock_guard<std::mutex> lock(allocator->freeLock);
            EXPECT_EQ(allocator->blockCount, 1u) << "round " << round;
        }
        allocator->Dispose();
        if (HasFailure()) break;
    }
}

// One slice job: rows [firstRow, lastRow) of a picture, every macroblock stored as inter
// with 1 to 4 partitions whose vectors name the instance, the picture and the macroblock.
struct StoreJob {
    FrameMotionVectorCache* cache;
    BiPartSrcDescriptor** grid;
    uint32_t widthInMbs, firstRow, lastRow, thread;
    int instance, picture;
    std::atomic<int>* failures;
};

BiPartSrcDescriptor Named(int instance, int picture, uint32_t mbAddr, unsigned part) {
    BiPartSrcDescriptor d{};
    d.mvL0[0] = static_cast<int16_t>(instance);
    d.mvL0[1] = static_cast<int16_t>(picture);
    d.mvL1[0] = static_cast<int16_t>(mbAddr);
    d.mvL1[1] = static_cast<int16_t>(part);
    return d;
}

void StoreRows(void* arg) {
    StoreJob* j = static_cast<StoreJob*>(arg);
    for (uint32_t y = j->firstRow; y < j->lastRow; ++y) {
        for (uint32_t x = 0; x < j->widthInMbs; ++x) {
            const uint32_t a = y * j->widthInMbs + x;
            const unsigned numParts = 1 + a % 4;
            BiPartSrcDescriptor parts[4];
            for (unsigned p = 0; p < numParts; ++p)
                parts[p] = Named(j->instance, j->picture, a, p);
            if (j->cache->SetAsInter_DirectCacheAccess(a, x, y, j->thread, parts, numParts, j->grid, 0) ==
                nullptr)
                ++*j->failures;
        }
    }
}

// Three instances decode pictures at once, each on its own pool of three threads, each
// picture's slice jobs storing into the picture's store through their own thread
// allocators, all fed by one chunk allocator. Every stored descriptor keeps what its job
// wrote, and recycled pictures give their chunks back: the allocator ends no larger than
// the three instances' pictures need at once.
TEST(DescriptorAllocatorThreads, InstancePoolsShareOneAllocator) {
    constexpr uint32_t kWidthInMbs = 20, kHeightInMbs = 15, kThreads = 3;
    constexpr int kInstances = 3, kPictures = 60;
    DescriptorAllocator* allocator = DescriptorAllocator::New();
    ASSERT_NE(allocator, nullptr);
    std::atomic<int> failures{0}, mismatches{0};

    // What one picture takes, alone.
    uint32_t blocksForOnePicture = 0;
    {
        DescriptorAllocator* alone = DescriptorAllocator::New();
        ASSERT_NE(alone, nullptr);
        FrameMotionVectorCache cache;
        ASSERT_EQ(0, cache.New(16 * kWidthInMbs, 16 * kHeightInMbs, kThreads, 0, alone));
        std::vector<BiPartSrcDescriptor*> grid(16 * kWidthInMbs * kHeightInMbs);
        for (uint32_t t = 0; t < kThreads; ++t) {
            StoreJob job{&cache,
                         grid.data(),
                         kWidthInMbs,
                         t * kHeightInMbs / kThreads,
                         (t + 1) * kHeightInMbs / kThreads,
                         t,
                         0,
                         0,
                         &failures};
            StoreRows(&job);
        }
        blocksForOnePicture = alone->blockCount;
        cache.Dispose();
        alone->Dispose();
    }
    ASSERT_GT(blocksForOnePicture, 0u);

    std::vector<std::thread> instances;
    for (int i = 0; i < kInstances; ++i) {
        instances.emplace_back([&, i] {
            ThreadedBatch* pool = ThreadedBatchNew(kThreads);
            if (pool == nullptr) {
                ++failures;
                return;
            }
            // Two pictures in turn, as a decoder keeps a reference while it decodes the next.
            FrameMotionVectorCache caches[2];
            std::vector<BiPartSrcDescriptor*> grid(16 * kWidthInMbs * kHeightInMbs);
            for (FrameMotionVectorCache& c : caches)
                if (c.New(16 * kWidthInMbs, 16 * kHeightInMbs, kThreads, 0, allocator) != 0) ++failures;
            for (int picture = 0; picture < kPictures && failures.load() == 0; ++picture) {
                FrameMotionVectorCache& cache = caches[picture % 2];
                cache.Invalidate();
                StoreJob jobs[kThreads];
                ThreadedBatchJob batch[kThreads];
                for (uint32_t t = 0; t < kThreads; ++t) {
                    jobs[t] = StoreJob{&cache,
                                       grid.data(),
                                       kWidthInMbs,
                                       t * kHeightInMbs / kThreads,
                                       (t + 1) * kHeightInMbs / kThreads,
                                       t,
                                       i,
                                       picture,
                                       &failures};
                    batch[t] = ThreadedBatchJob{StoreRows, &jobs[t]};
                }
                ThreadedBatchProcess(pool, batch, static_cast<int32_t>(kThreads));
                for (int back = 0; back < 2 && back <= picture; ++back) {
                    const FrameMotionVectorCache& c = caches[(picture - back) % 2];
                    for (uint32_t a = 0; a < kWidthInMbs * kHeightInMbs; ++a) {
                        const BiPartSrcDescriptor* d = c.mbParts[a];
                        for (unsigned p = 0; p < 1 + a % 4; ++p) {
                            const BiPartSrcDescriptor want = Named(i, picture - back, a, p);
                            if (std::memcmp(d[p].mvL0, want.mvL0, sizeof want.mvL0) != 0 ||
                                std::memcmp(d[p].mvL1, want.mvL1, sizeof want.mvL1) != 0)
                                ++mismatches;
                        }
                    }
                }
            }
            for (FrameMotionVectorCache& c : caches)
                c.Dispose();
            ThreadedBatchDispose(pool);
        });
    }
    for (auto& th : instances)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
    {
        std::lock_guard<std::mutex> lock(allocator->freeLock);
        EXPECT_LE(allocator->blockCount, 2 * kInstances * blocksForOnePicture + kInstances);
    }
    allocator->Dispose();
}

}  // namespace
