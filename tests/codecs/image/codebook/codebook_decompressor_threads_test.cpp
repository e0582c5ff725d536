// The codebook decompressor through the real image codec base: frames queued on a time base stepped by hand
// draw on the time base's callback thread while the caller begins later ones, and end as the frames drawn
// in turn do (strip slots carried from frame to frame). A component in front of the decompressor (made the
// base's target) sees every DrawBand's thread and checks that QueueStarting locks the remap table and
// QueueStopping unlocks it, in pairs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/codebook/codebook_decompressor.h"
#include "codecs/image/codebook/codebook_format.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/icm_pixels.h"
#include "host/icm/video_decode_task.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/timebase/timebase.h"
#include "tests/support/anim_fixtures.h"
#include "tests/support/base_test_codec.h"
#include "tests/support/counted_front_codec.h"
#include "tests/support/graphics_frames.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_data.h"

namespace {

using vistrel::test::BaseReports;
using vistrel::test::Bytes;
using vistrel::test::DrawGraphicsFrames;
using vistrel::test::ReadVideoSamples;
using vistrel::test::VideoSamples;
using vistrel::test::WaitUntil;

std::string Fixture(const std::string& name) {
    return TestDataPath("/codecs/codebook/", name);
}

using Front = vistrel::test::CountedFront<VQGlobals, kVQCodecType, &VQGlobals::remapLocked>;
vistrel::test::FrontCounts& gCounts = Front::Counts();

Component FrontComponent() {
    return Front::Register("Codebook counted");
}

void ExpectQueueCallsPaired() {
    gCounts.ExpectQueueCallsPaired();
}

TEST(CodebookDecompressorThreads, QueuedFramesOnAHandSteppedTimeBaseDrawAsInTurn) {
    const VideoSamples movie = ReadVideoSamples(Fixture("palette_32x24.mov"));
    ASSERT_EQ(movie.samples.size(), 2u);
    VYStatus status = kErrNone;
    const auto inTurn = DrawGraphicsFrames(movie, 32, 1, &status);
    ASSERT_EQ(status, kErrNone);
    Component front = FrontComponent();
    ASSERT_NE(front, nullptr);
    gCounts.Reset();
    TestClock& clock = TestClock::Get();
    clock.SetMicros(0);
    TimeBase tb = NewTimeBase();
    SetTimeBaseMasterClock(tb, clock.WithoutCallBacks(), nullptr);
    SetTimeBaseValue(tb, 0, 600);
    SetTimeBaseRate(tb, 0x10000);
    const int16_t w = movie.width, h = movie.height;
    const int32_t rowBytes = 4 * w;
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
    // The key and difference frame go round 20 times, two behind the caller.
    const int rounds = 20, frames = rounds * 2;
    BaseReports reports;
    std::vector<Bytes> data(frames);
    std::vector<ICMFrameTimeRecord> times(frames);
    auto step = [&](TimeValue t) { clock.SetMicros(int64_t{t} * 1000000 / 600 + 100); };
    for (int i = 1; i <= frames; ++i) {
        data[i - 1] = movie.samples[static_cast<size_t>(i - 1) % 2];
        ICMFrameTimeRecord& t = times[i - 1];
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
        if (i > 2) step(10 * (i - 2));
    }
    step(10 * frames + 10);
    ASSERT_TRUE(WaitUntil([&] { return reports.FinalCount() == frames; }));
    ASSERT_TRUE(WaitUntil([&] { return gCounts.stopping.load() >= 1 && gCounts.open.load() == 0; }));
    for (const auto& r : reports.Final())
        EXPECT_EQ(r.status, kErrNone) << "frame " << r.id;
    EXPECT_EQ(gCounts.draws.load(), frames);
    EXPECT_GT(gCounts.drawsElsewhere.load(), 0) << "no frame drew off the caller's thread";
    ExpectQueueCallsPaired();
    EXPECT_EQ(pixels, inTurn.back()) << "the last frame as drawn in turn";
    CloseComponent(codec);
    DisposeGWorld(world);
    DisposeHandle(desc);
    DisposeTimeBase(tb);
}

}  // namespace
