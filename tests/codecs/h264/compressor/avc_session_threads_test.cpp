// The H.264 compressor's sessions under threads, each coding three slices on the library's pool: two
// sessions on two threads code what one alone codes, and a session fed from one thread while another
// completes its frames gives every frame once, in decode order; ten runs each.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "tests/codecs/h264/compressor/avc_session_support.h"

namespace {

using namespace avc_session_test;

// Keeps only each frame's payload, in the order the run emitted it, so comparing two results
// checks frame count, order and content at once, while timestamps stay out of the comparison.
std::vector<std::vector<uint8_t>> Bytes(const SessionRun& run) {
    std::vector<std::vector<uint8_t>> out;
    for (const Emitted& e : run.frames) out.push_back(e.data);
    return out;
}

TEST(AVCCompressorSessionThreads, TwoSessionsOnTwoThreadsCodeAsOneAlone) {
    Options o;
    o.frames = 8;
    o.codec = OpenWithOptions("-34 3");
    ASSERT_NE(o.codec, nullptr);
    // The reference run finishes before any thread starts, and its status and its 8 frames are
    // checked first, so that the later comparisons cannot pass on two equally empty results.
    const SessionRun alone = Encode(o);
    ASSERT_EQ(alone.encoded, kErrNone);
    ASSERT_EQ(alone.frames.size(), 8u);
    for (int round = 0; round < 10; ++round) {
        SessionRun runs[2];
        // Copying o also copies its codec handle, so both copies must get an instance of their own
        // before the threads start; otherwise the two sessions would share one component.
        Options mine[2] = {o, o};
        mine[0].codec = OpenWithOptions("-34 3");
        mine[1].codec = OpenWithOptions("-34 3");
        std::thread a([&] { runs[0] = Encode(mine[0]); });
        std::thread b([&] { runs[1] = Encode(mine[1]); });
        // Both joins come before the components are closed and the results read: the threads use
        // mine and write runs by reference, each touching its own element only.
        a.join();
        b.join();
        CloseComponent(mine[0].codec);
        CloseComponent(mine[1].codec);
        for (const SessionRun& r : runs) {
            ASSERT_EQ(r.encoded, kErrNone) << round;
            ASSERT_EQ(r.completed, kErrNone) << round;
            EXPECT_EQ(Bytes(r), Bytes(alone)) << round;
        }
    }
    CloseComponent(o.codec);
}

TEST(AVCCompressorSessionThreads, FedOnOneThreadCompletedOnAnother) {
    VistrelInitialize();
    constexpr int kFrames = 12;
    for (int round = 0; round < 10; ++round) {
        SessionRun run;
        Tracking tracking{&run, {}};
        ICMCompressionSessionOptionsRef options = nullptr;
        ASSERT_EQ(ICMCompressionSessionOptionsCreate(nullptr, &options), kErrNone);
        ICMCompressionSessionOptionsSetAllowTemporalCompression(options, true);
        ICMCompressionSessionOptionsSetAllowFrameReordering(options, true);
        ComponentInstance ci = OpenWithOptions("-34 3");
        ASSERT_NE(ci, nullptr);
        const auto codec = reinterpret_cast<CompressorComponent>(ci);
        ICMCompressionSessionOptionsSetProperty(options, kVYSessionOptionsClass,
                                                kVYSessionOptionCompressor,
                                                sizeof codec, &codec);
        BKDictionaryRef attributes = YuvAttributes();
        ICMEncodedFrameOutputRecord record{&Output, &run, nullptr};
        ICMCompressionSessionRef session = nullptr;
        ASSERT_EQ(ICMCompressionSessionCreate(nullptr, 64, 48, kAVCCompressorSubType, kScale, options, attributes,
                                              &record, &session),
                  kErrNone);
        ICMCompressionSessionOptionsRelease(options);
        BKRelease(attributes);
        // The one variable both threads touch while running, hence atomic. The two status values
        // below are plain because each is used by a single thread until the joins.
        std::atomic<bool> fed{false};
        VYStatus feeding = kErrNone, completing = kErrNone;
        std::thread feeder([&] {
            ICMSourceTrackingCallbackRecord trackingRecord{&Track, &tracking};
            // Stops at the first failed encode, leaving its status for the check after the joins.
            for (int i = 0; i < kFrames && feeding == kErrNone; ++i) {
                std::vector<uint8_t> px = Picture(64, 48, i);
                FWPixelBufferRef buffer = nullptr;
                // A row is 128 bytes: 64 pixels at 2 bytes each in this 4:2:2 format.
                FWPixelBufferCreateWithBytes(nullptr, 64, 48, FourCC("2vuy"), px.data(), 128, nullptr, nullptr,
                                             nullptr, &buffer);
                // The index i serves as display time, with duration 1, and as the source
                // reference, so the checks below can expect exactly 0 to 11 for both.
                feeding = ICMCompressionSessionEncodeFrame(
                    session, buffer, i, 1,
                    kVYValidDisplayTimeStamp | kVYValidDisplayDuration, nullptr,
                    &trackingRecord, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
                FWBufferRelease(buffer);
            }
            // Set even when feeding failed, as the completer would otherwise keep looping and its
            // join would never return.
            fed.store(true);
        });
        std::thread completer([&] {
            // Time 12 lies past the last frame's 11, so each call covers whatever has been fed so
            // far. How many calls happen depends on scheduling, and there may be none if the
            // feeder finishes first.
            while (!fed.load() && completing == kErrNone)
                completing = ICMCompressionSessionCompleteFrames(session, false, kFrames, 0);
        });
        feeder.join();
        completer.join();
        ASSERT_EQ(feeding, kErrNone) << round;
        ASSERT_EQ(completing, kErrNone) << round;
        // With both threads gone, this drains the frames still pending, for instance those fed
        // after the completer's last call.
        ASSERT_EQ(ICMCompressionSessionCompleteFrames(session, true, 0, 0), kErrNone);
        ICMCompressionSessionRelease(session);
        CloseComponent(ci);
        ASSERT_EQ(run.frames.size(), static_cast<size_t>(kFrames)) << round;
        std::vector<int> sources = run.encodedSources;
        // Sorted because only the set matters here: with 12 entries, a source reported twice, say
        // 3, would put 3 at index 4 and fail.
        std::sort(sources.begin(), sources.end());
        for (int i = 0; i < kFrames; ++i) EXPECT_EQ(sources[static_cast<size_t>(i)], i) << round;
        std::vector<TimeValue64> shown;
        for (size_t i = 0; i < run.frames.size(); ++i) {
            EXPECT_GE(run.frames[i].offset, 0);
            // The first frame has no predecessor, and i - 1 would wrap around at 0.
            if (i > 0) {
                EXPECT_GT(run.frames[i].decode, run.frames[i - 1].decode);
            }
            shown.push_back(run.frames[i].display);
        }
        // Reordering is allowed, so display times may arrive out of order; once sorted they must
        // be 0 to 11 with no gap or repeat.
        std::sort(shown.begin(), shown.end());
        for (int i = 0; i < kFrames; ++i) EXPECT_EQ(shown[static_cast<size_t>(i)], i) << round;
    }
}

}  // namespace
