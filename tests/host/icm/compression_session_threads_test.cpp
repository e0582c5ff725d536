// Compression sessions across threads: frames encoded from several threads at once come out once each, in
// decode order, while other threads complete frames, read the session's properties and release the frames
// they were handed.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "host/core/status.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/compression_session.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "tests/support/compress_fixture.h"
#include "tests/support/test_compressors.h"

namespace {

using namespace vistrel::test;

constexpr int W = CompressFrames::kWidth, H = CompressFrames::kHeight;

// The output procedure hands each frame to a releasing thread.
struct Collected {
    std::mutex lock;
    std::vector<int64_t> decodeNumbers;
    std::vector<ICMEncodedFrameRef> toRelease;
    std::atomic<bool> encoded{false};  // every frame handed over: the completer stops
    std::atomic<bool> done{false};     // the session is gone: the releaser stops when nothing is left
};

VYStatus Collect(void* refCon, ICMCompressionSessionRef, VYStatus err, ICMEncodedFrameRef frame, void*) {
    auto* c = static_cast<Collected*>(refCon);
    EXPECT_EQ(err, kErrNone);
    std::lock_guard<std::mutex> hold(c->lock);
    c->decodeNumbers.push_back(ICMEncodedFrameGetDecodeNumber(frame));
    c->toRelease.push_back(ICMEncodedFrameRetain(frame));
    return kErrNone;
}

TEST(CompressionSessionThreads, FramesFromSeveralThreadsComeOutOnceInDecodeOrder) {
    ResetTestCompressors();
    GetMainDevice();
    RegisteredTestCompressors codecs;
    CompressFrames frames;
    ICMCompressionSessionOptionsRef options = nullptr;
    ASSERT_EQ(ICMCompressionSessionOptionsCreate(nullptr, &options), kErrNone);
    ICMCompressionSessionOptionsSetAllowTemporalCompression(options, true);
    ICMCompressionSessionOptionsSetDurationsNeeded(options, true);
    Collected collected;
    ICMEncodedFrameOutputRecord record{Collect, &collected, nullptr};
    ICMCompressionSessionRef session = nullptr;
    ASSERT_EQ(ICMCompressionSessionCreate(nullptr, W, H, kTemporalCodecType, 600, options, nullptr, &record,
                                          &session),
              kErrNone);
    ICMCompressionSessionOptionsRelease(options);

    constexpr int kThreads = 4, kFramesEach = 12;
    std::atomic<TimeValue64> clock{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kFramesEach; ++i) {
                FWPixelBufferRef pb = nullptr;
                const int f = (t + i) % CompressFrames::kCount;
                ASSERT_EQ(FWPixelBufferCreateWithBytes(nullptr, W, H, k32ARGBPixelFormat,
                                                       const_cast<uint8_t*>(frames.Frame(f)), W * 4, nullptr,
                                                       nullptr, nullptr, &pb),
                          kErrNone);
                EXPECT_EQ(ICMCompressionSessionEncodeFrame(session, pb, clock.fetch_add(10), 0,
                                                           kVYValidDisplayTimeStamp, nullptr,
                                                           nullptr, nullptr),
                          kErrNone);
                FWBufferRelease(pb);
            }
        });
    }
    // Beside them: completions up to the frames so far, property reads, and the frames let go of.
    std::thread completer([&] {
        while (!collected.encoded.load()) {
            ICMCompressionSessionCompleteFrames(session, false, clock.load() - 30, 0);
            ImageDescriptionHandle desc = nullptr;
            EXPECT_EQ(ICMCompressionSessionGetProperty(session, kVYCompressionSessionClass,
                                                       kVYCompressionSessionImageDesc,
                                                       sizeof desc, &desc, nullptr),
                      kErrNone);
            std::this_thread::yield();
        }
    });
    std::thread releaser([&] {
        for (;;) {
            // Read before the batch is taken: once the session is gone, every frame it handed out is
            // already in the list, so a batch taken after that sees them all.
            const bool sessionGone = collected.done.load();
            std::vector<ICMEncodedFrameRef> batch;
            {
                std::lock_guard<std::mutex> hold(collected.lock);
                batch.swap(collected.toRelease);
            }
            for (ICMEncodedFrameRef f : batch)
                ICMEncodedFrameRelease(f);
            if (batch.empty() && sessionGone) break;
            std::this_thread::yield();
        }
    });
    for (std::thread& t : threads)
        t.join();
    collected.encoded = true;
    completer.join();
    ICMCompressionSessionRelease(session);  // hands out the frames still held
    collected.done = true;
    releaser.join();

    ASSERT_EQ(collected.decodeNumbers.size(), static_cast<size_t>(kThreads * kFramesEach));
    for (size_t i = 0; i < collected.decodeNumbers.size(); ++i)
        EXPECT_EQ(collected.decodeNumbers[i], static_cast<int64_t>(i + 1));
    EXPECT_EQ(ICMLiveCompressionSequenceCount(), 0u);
    ResetTestCompressors();
}

}  // namespace
