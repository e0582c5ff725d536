// Asynchronous sequence frames of the standard image compression component: their completions run on
// the host's sequence thread while the caller goes on, the frame record passes between the two, and key
// frame recompressions are left to the caller's idle calls. Ten runs, each a sequence of frames that
// change or repeat.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compression_sequence.h"
#include "host/interfaces/stdcompression_glue.h"
#include "tests/support/test_compressors.h"

namespace {

struct Completion {
    std::atomic<int> calls{0};
    std::atomic<VYStatus> status{1};
    std::atomic<std::thread::id> thread{};
};

void Done(VYStatus status, int16_t, RefConType refCon) {
    auto* c = reinterpret_cast<Completion*>(refCon);
    c->status = status;
    c->thread = std::this_thread::get_id();
    c->calls.fetch_add(1, std::memory_order_acq_rel);
}

TEST(StdCompressThreads, AsynchronousFramesCompleteOnTheHostsThread) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    vistrel::test::RegisteredTestCompressors compressors;
    constexpr int kRuns = 10, kFrames = 12, kSize = 32;
    for (int run = 0; run < kRuns; ++run) {
        vistrel::test::ResetTestCompressors();
        {
            std::lock_guard<std::mutex> hold(vistrel::test::TestCompressors().lock);
            vistrel::test::TestCompressors().behaviour.sleepMicroseconds = 200 * (run % 3);
        }
        ComponentInstance ci = nullptr;
        ASSERT_EQ(OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &ci), kErrNone);
        SCSpatialSettings spatial{vistrel::test::kTemporalCodecType, nullptr, 32, 0x200};
        SCTemporalSettings temporal{0x200, 25 << 16, 0};
        SCDataRateSettings rate{200000, 40, 0, 0};
        int32_t ksim = 128;  // frames more than half changed become key frames, through SCAsyncIdle
        int16_t codecFlags = kCodecFlagUpdatePrevious;
        ASSERT_EQ(SCSetInfo(ci, kSCSpatialSettingsType, &spatial), kErrNone);
        ASSERT_EQ(SCSetInfo(ci, kSCTemporalSettingsType, &temporal), kErrNone);
        ASSERT_EQ(SCSetInfo(ci, kSCDataRateSettingsType, &rate), kErrNone);
        ASSERT_EQ(SCSetInfo(ci, kSCKeyFrameSimilarityType, &ksim), kErrNone);
        ASSERT_EQ(SCSetInfo(ci, kSCCodecFlagsType, &codecFlags), kErrNone);
        ASSERT_EQ(SCSetCompressFlags(ci, 1), kErrNone);
        GWorldPtr world = nullptr;
        const Rect bounds{0, 0, kSize, kSize};
        ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
        PixMapHandle pm = GetGWorldPixMap(world);
        ASSERT_EQ(SCCompressSequenceBegin(ci, pm, nullptr, nullptr), kErrNone);

        std::vector<Completion> done(kFrames);
        std::vector<Handle> data(kFrames, nullptr);
        std::vector<int32_t> sizes(kFrames, -1);
        std::vector<int16_t> notSync(kFrames, -1);
        for (int i = 0; i < kFrames; ++i) {
            // Every third frame repeats the one before; the others change a number of rows.
            if (i % 3 != 2) {
                const int rows = (i * 7 + run) % kSize + 1;
                for (int v = 0; v < rows; ++v)
                    std::memset((*pm)->baseAddr + v * (*pm)->rowBytes, (i * 31 + run) & 0xFF, kSize * 4);
            }
            ICMCompletionProcRecord record{Done, reinterpret_cast<RefConType>(&done[i])};
            ASSERT_EQ(SCCompressSequenceFrameAsync(ci, pm, nullptr, &data[i], &sizes[i], &notSync[i], &record),
                      kErrNone);
            // The frame before is finished: its completion ran (once) before this call returned.
            if (i > 0) {
                EXPECT_EQ(done[i - 1].calls.load(std::memory_order_acquire), 1) << run << " " << i;
            }
            SCAsyncIdle(ci);
        }
        // The last frame: idle until it completes (a recompression needs the idle call).
        for (int spins = 0; done[kFrames - 1].calls.load(std::memory_order_acquire) == 0 && spins < 100000; ++spins) {
            SCAsyncIdle(ci);
            std::this_thread::yield();
        }
        for (int i = 0; i < kFrames; ++i) {
            EXPECT_EQ(done[i].calls.load(), 1) << run << " " << i;
            EXPECT_EQ(done[i].status.load(), kErrNone) << run << " " << i;
            EXPECT_NE(done[i].thread.load(), std::this_thread::get_id()) << run << " " << i;
            if (i % 3 == 2 && i > 0) {
                EXPECT_EQ(sizes[i], 0) << "an identical frame is dropped: run " << run << " frame " << i;
            } else {
                EXPECT_GT(sizes[i], 0) << run << " " << i;
            }
        }
        EXPECT_EQ(notSync[0], 0);
        EXPECT_EQ(SCCompressSequenceEnd(ci), kErrNone);
        CloseComponent(ci);
        DisposeGWorld(world);
    }
}

}  // namespace
