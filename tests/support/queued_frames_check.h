// The queued-frames check of an image decompressor through the real image codec base: the movie's frames,
// queued `rounds` times over on a time base stepped by hand two frames behind the caller, draw on the
// time base's callback thread while the caller begins later ones, and end as the same frames drawn in
// turn do. `Front` is the decompressor's counted front (tests/support/counted_front_codec.h), which sees
// every DrawBand's thread and checks that QueueStarting and QueueStopping lock and unlock the remap
// table, in pairs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/timebase/timebase.h"
#include "tests/support/anim_fixtures.h"
#include "tests/support/base_test_codec.h"
#include "tests/support/counted_front_codec.h"
#include "tests/support/graphics_frames.h"
#include "tests/support/test_clock.h"

namespace vistrel::test {

// Draws the movie once frame by frame as the reference, then queues it repeatedly on a time base
// whose clock moves only when the test steps it. The caller keeps two frames ahead of the clock,
// so drawing and queuing overlap. The test then waits for the completion reports and for the queue
// to close before it reads any counts or pixels. Both `rounds` and `sampleCount` must be at least
// 1.
template <class Front>
void ExpectQueuedFramesDrawAsInTurn(const std::string& moviePath, size_t sampleCount, int rounds,
                                    const char* frontName) {
    const VideoSamples movie = ReadVideoSamples(moviePath);
    ASSERT_EQ(movie.samples.size(), sampleCount);
    VYStatus status = kErrNone;
    const auto inTurn = DrawGraphicsFrames(movie, 32, 1, &status);
    ASSERT_EQ(status, kErrNone);
    Component front = Front::Register(frontName);
    ASSERT_NE(front, nullptr);
    FrontCounts& counts = Front::Counts();
    // Cleared before the codec is opened, so the totals checked at the end belong to this run.
    counts.Reset();
    TestClock& clock = TestClock::Get();
    clock.SetMicros(0);
    TimeBase tb = NewTimeBase();
    SetTimeBaseMasterClock(tb, clock.WithoutCallBacks(), nullptr);
    SetTimeBaseValue(tb, 0, 600);
    SetTimeBaseRate(tb, 0x10000);
    const int16_t w = movie.width, h = movie.height;
    const int32_t rowBytes = 4 * w;
    // The world draws straight into this buffer. Its rows have no padding, so it can be compared
    // whole with the reference frame.
    Bytes pixels(static_cast<size_t>(rowBytes) * h, 0);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, h, w};
    ASSERT_EQ(VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                                 reinterpret_cast<Ptr>(pixels.data()), rowBytes),
              kErrNone);
    Handle desc = NewHandle(static_cast<Size>(movie.description.size()));
    std::memcpy(*desc, movie.description.data(), movie.description.size());
    ComponentInstance codec = nullptr;
    ASSERT_EQ(OpenAComponent(front, &codec), kErrNone);
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    p.imageDescription = desc;
    p.capabilities = &caps;
    p.dstPixMap = **GetGWorldPixMap(world);
    p.dstRect = p.dstPixMap.bounds;
    p.srcRect = p.dstRect;
    p.matrixFlags = kCodecMatrixSameSize;
    p.accuracy = kCodecNormalQuality;
    p.stopLine = h;
    ASSERT_EQ(ImageCodecPreDecompress(codec, &p), kErrNone);
    const int frames = rounds * static_cast<int>(sampleCount);
    BaseReports reports;
    // Each queued frame gets its own data and time record, since it may be drawn after the call
    // that queued it returns. Both vectors are sized up front, so the pointers handed out stay
    // valid.
    std::vector<Bytes> data(frames);
    std::vector<ICMFrameTimeRecord> times(frames);
    // The extra 100 microseconds make up for the integer division: tick 10 is 16666.67, which
    // would be cut to 16666, just short of it. A tick lasts about 1667, so the next one isn't
    // reached.
    auto step = [&](TimeValue t) { clock.SetMicros(int64_t{t} * 1000000 / 600 + 100); };
    for (int i = 1; i <= frames; ++i) {
        data[i - 1] = movie.samples[static_cast<size_t>(i - 1) % sampleCount];
        ICMFrameTimeRecord& t = times[i - 1];
        // Frame 1 is due at tick 10, not 0, so nothing is due while the clock still stands at its
        // start.
        t.value = 10 * i;
        t.scale = 600;
        t.base = tb;
        t.duration = 10;
        t.rate = 0x10000;
        t.recordSize = kVYFrameTimeRecordBytes;
        t.frameNumber = i;
        p.data = reinterpret_cast<Ptr>(data[i - 1].data());
        p.bufferSize = static_cast<int32_t>(data[i - 1].size());
        p.frameNumber = i;
        p.frameTime = &t;
        p.completionProcRecord = reports.For(i);
        p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand |
                           (i == 1 ? kCodecConditionFirstFrame | kCodecConditionNewDestination : 0);
        ASSERT_EQ(ImageCodecBandDecompress(codec, &p), kErrNone) << i;
        // Once frame 3 is queued the clock reaches tick 10, when frame 1 falls due with two later
        // frames already waiting.
        if (i > 2) step(10 * (i - 2));
    }
    // Goes one frame duration past the last frame's time, so that every frame left is due.
    step(10 * frames + 10);
    ASSERT_TRUE(WaitUntil([&] { return reports.FinalCount() == frames; }));
    ASSERT_TRUE(WaitUntil([&] { return counts.stopping.load() >= 1 && counts.open.load() == 0; }));
    for (const auto& r : reports.Final())
        EXPECT_EQ(r.status, kErrNone) << "frame " << r.id;
    EXPECT_EQ(counts.draws.load(), frames);
    EXPECT_GT(counts.drawsElsewhere.load(), 0) << "no frame drew off the caller's thread";
    counts.ExpectQueueCallsPaired();
    // Whole rounds end on the movie's last sample: with 3 samples and 2 rounds, frame 6 takes
    // index 5 % 3 = 2. That is why the last reference frame is the one to match.
    EXPECT_EQ(pixels, inTurn.back()) << "the last frame as drawn in turn";
    CloseComponent(codec);
    DisposeGWorld(world);
    DisposeHandle(desc);
    DisposeTimeBase(tb);
}

}  // namespace vistrel::test
