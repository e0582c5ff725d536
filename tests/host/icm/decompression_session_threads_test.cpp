// Decompression sessions under threads: one thread decodes frames of every kind while another flushes, moves
// the non-scheduled display time and the clock, and releases the session; codec workers and the host's
// callback thread complete frames meanwhile. Every frame a decode accepted gets exactly one last call, and
// nothing is called back once the release has returned.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_session.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/timebase/timebase.h"
#include "tests/support/icm_support.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_decompressors.h"
#include "tests/support/test_visual_context.h"

namespace {

using namespace vistrel::test;

// Checks the decompression session's promises by racing two threads over one session. In each
// round the decoder thread submits numbered frames and notes the accepted ones, while the other
// thread changes timing, flushes and then releases. The session's callback tallies last calls in a
// ledger under the same frame numbers. Once both threads are joined, the two records are compared;
// after all rounds, global object counts show whether anything leaked.
constexpr int kW = 32;
constexpr int kH = 24;

struct Ledger {
    std::mutex lock;
    // Keyed by the number the decoder passes as the frame's reference; the lock guards it because
    // callbacks can arrive on several threads.
    std::map<intptr_t, int> lastCalls;
    std::atomic<bool> released{false};
    std::atomic<int> lateCalls{0};
    static void Proc(void* refCon, VYStatus, ICMDecompressionTrackingFlags flags, FWPixelBufferRef,
                     TimeValue64, TimeValue64, ICMValidTimeFlags, void*, void* frame) {
        auto* l = static_cast<Ledger*>(refCon);
        // Tested before the last-call filter, so a late call of any kind counts.
        if (l->released) ++l->lateCalls;
        if (!(flags & kVYDecodeTrackLastCall)) return;
        std::lock_guard<std::mutex> hold(l->lock);
        ++l->lastCalls[reinterpret_cast<intptr_t>(frame)];
    }
};

TEST(SessionThreads, DecodeWhileAnotherThreadFlushesAndReleases) {
    TestCodecs();
    VistrelInitialize();
    TestClock& clock = TestClock::Get();
    CGrafPtr port = nullptr;  // this thread's screen port and the main device live on
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    // Made before the baselines below are taken, so the lasting placeholder is already in
    // baseBuffers and doesn't look like a leak at the end.
    FWBufferRelease(VYCreateNullPixelBuffer());  // the placeholder lives as long as the process
    const size_t handles = LiveHandleCount();
    const size_t baseBuffers = FWLiveBufferCount();
    size_t framesAccepted = 0;
    std::vector<uint8_t> frame(size_t{kW} * kH * 4, 0x5A);
    TestQueueSetWorker(300);
    for (OSType codec : {kTestCopierSubType, kTestQueueSubType}) {
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE(round);
            clock.SetMicros(0);
            TimeBase tb = NewTimeBase();
            SetTimeBaseMasterClock(tb, clock.WithoutCallBacks(), nullptr);
            SetTimeBaseValue(tb, 0, 600);
            SetTimeBaseRate(tb, 0x10000);
            DescriptionSpec spec;
            spec.codecType = codec;
            spec.width = kW;
            spec.height = kH;
            spec.dataSize = static_cast<int32_t>(frame.size());
            Handle desc = HandleOf(DescriptionBytes(spec));
            // The callback record points at this ledger, so it must outlive the session and any
            // straggling call.
            Ledger ledger;
            TestVisualContext vc;
            const ICMDecompressionTrackingCallbackRecord rec{Ledger::Proc, &ledger};
            ICMDecompressionSessionRef session = nullptr;
            ASSERT_EQ(ICMDecompressionSessionCreateForVisualContext(
                          nullptr, reinterpret_cast<ImageDescriptionHandle>(desc), nullptr, vc.context(),
                          &rec, &session),
                      kErrNone);
            std::vector<intptr_t> accepted;
            std::thread decoder([&] {
                // Numbering starts at 1, so no frame has a null reference.
                for (intptr_t i = 1; i <= 400; ++i) {
                    ICMFrameTimeRecord t{};
                    t.value = 10 * i;
                    t.scale = 600;
                    t.duration = 10;
                    t.rate = 0x10000;
                    t.recordSize = kVYFrameTimeRecordBytes;
                    // The kinds rotate: frame 5 is kind 1, due at 50/600 on the time base; 6 is
                    // unscheduled, 7 is on the time base but not displayed, and 8 passes no time
                    // record at all.
                    const int kind = static_cast<int>(i % 4);
                    if (kind == 1) t.base = tb;
                    if (kind == 2) t.flags = kVYFrameTimeUnscheduled;
                    if (kind == 3) {
                        t.base = tb;
                        t.flags = kVYFrameTimeNoDisplay;
                    }
                    const VYStatus st = ICMDecompressionSessionDecodeFrame(
                        session, frame.data(), static_cast<ByteCount>(frame.size()), nullptr,
                        kind == 0 ? nullptr : &t, reinterpret_cast<void*>(i));
                    if (st == kErrParam) break;  // released
                    // A failure here returns from the lambda only, so both joins still run.
                    ASSERT_EQ(st, kErrNone);
                    accepted.push_back(i);
                }
            });
            std::thread other([&] {
                for (int k = 0; k < 6; ++k) {
                    // The pause grows from 300 microseconds in round 0 to 1400 in round 11, so the
                    // release lands at different points of the decoding.
                    std::this_thread::sleep_for(std::chrono::microseconds(300 + 100 * round));
                    clock.Advance(20000);
                    ICMDecompressionSessionSetNonScheduledDisplayTime(session, 40 * k, 600, 0);
                    // Flushes at k = 1, 3 and 5; the last is followed at once by the release.
                    if (k % 2 == 1) ICMDecompressionSessionFlush(session);
                }
                ICMDecompressionSessionRelease(session);
                // Set only after the release returns, since calls made during it are legitimate.
                ledger.released = true;
            });
            other.join();
            decoder.join();
            // Gives a stray callback time to show up while the ledger still exists.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(ledger.lateCalls.load(), 0) << "called back after the release";
            std::lock_guard<std::mutex> hold(ledger.lock);
            for (intptr_t i : accepted)
                EXPECT_EQ(ledger.lastCalls[i], 1) << "frame " << i;
            // Indexing above adds a zero entry for a missing frame, so a size mismatch here means
            // a last call came for a frame that was not accepted.
            EXPECT_EQ(ledger.lastCalls.size(), accepted.size());
            framesAccepted += accepted.size();
            DisposeHandle(desc);
            DisposeTimeBase(tb);
        }
    }
    TestQueueSetWorker(0);
    // Without an accepted frame the per-frame checks would pass without testing anything.
    EXPECT_GT(framesAccepted, 0u);
    EXPECT_EQ(ICMLiveDecompressionSessionCount(), 0u);
    EXPECT_EQ(ICMLiveSequenceCount(), 0u);
    EXPECT_EQ(VYLiveImageQueueCount(), 0u);
    EXPECT_EQ(LiveHandleCount(), handles);
    EXPECT_EQ(FWLiveBufferCount(), baseBuffers);
}

}  // namespace
