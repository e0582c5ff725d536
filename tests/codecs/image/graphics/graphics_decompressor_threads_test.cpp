// The graphics decompressor through the real image codec base: frames queued on a time base stepped by hand
// draw on the time base's callback thread while the caller begins later ones, and frames into a pool of
// pixel buffers draw on the video decode task. A component in front of the decompressor (made the base's
// target) sees every DrawBand's thread and checks that QueueStarting locks the remap table and
// QueueStopping unlocks it, in pairs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/bedrock/bkdictionary.h"
#include "codecs/image/graphics/graphics_decompressor.h"
#include "codecs/image/graphics/graphics_format.h"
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
#include "tests/support/queued_frames_check.h"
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
    return TestDataPath("/codecs/graphics/", name);
}

using Front = vistrel::test::CountedFront<SMCGlobals, kSMCCodecType, &SMCGlobals::remapTableLocked>;
vistrel::test::FrontCounts& gCounts = Front::Counts();

Component FrontComponent() {
    return Front::Register("Graphics counted");
}

void ExpectQueueCallsPaired() {
    gCounts.ExpectQueueCallsPaired();
}

TEST(GraphicsDecompressorThreads, QueuedFramesOnAHandSteppedTimeBaseDrawAsInTurn) {
    // The twelve frames go round 10 times.
    vistrel::test::ExpectQueuedFramesDrawAsInTurn<Front>(Fixture("testsrc2_64x48.mov"), 12, 10, "Graphics counted");
}

// A destination with a pool of pixel buffers: the base hands each DrawBand to the video decode task. The
// codec, which does not draw into pool buffers itself, draws into the destination it is given (the host
// makes it a world over each buffer; here one world), frame after frame, difference frames too.
TEST(GraphicsDecompressorThreads, FramesForAPoolDrawOnTheVideoDecodeTask) {
    const VideoSamples movie = ReadVideoSamples(Fixture("testsrc2_64x48.mov"));
    ASSERT_EQ(movie.samples.size(), 12u);
    VYStatus status = kErrNone;
    const auto inTurn = DrawGraphicsFrames(movie, 32, 1, &status);
    ASSERT_EQ(status, kErrNone);
    Component front = FrontComponent();
    gCounts.Reset();
    const int16_t w = movie.width, h = movie.height;
    BKDictionaryRef wanted = nullptr;
    ASSERT_EQ(ICMCreateUsablePixelBufferAttributes(nullptr, w, h, nullptr, nullptr, &wanted), kErrNone);
    FWPixelBufferPoolRef pool = nullptr;
    ASSERT_EQ(FWPixelBufferPoolCreate(nullptr, nullptr, wanted, &pool), kErrNone);
    BKRelease(wanted);
    Handle desc = NewHandle(static_cast<Size>(movie.description.size()));
    std::memcpy(*desc, movie.description.data(), movie.description.size());
    const int32_t rowBytes = 4 * w;
    Bytes pixels(static_cast<size_t>(rowBytes) * h, 0);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, h, w};
    ASSERT_EQ(VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                                 reinterpret_cast<Ptr>(pixels.data()), rowBytes),
              kErrNone);
    ComponentInstance codec = nullptr;
    ASSERT_EQ(OpenAComponent(front, &codec), kErrNone);
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    p.imageDescription = desc;
    p.capabilities = &caps;
    p.dstPixMap = **GetGWorldPixMap(world);
    p.srcRect = bounds;
    p.dstRect = bounds;
    p.destinationBufferPool = pool;
    p.destinationPoolPixelFormat = k32ARGBPixelFormat;
    p.matrixFlags = kCodecMatrixSameSize;
    ASSERT_EQ(ImageCodecPreDecompress(codec, &p), kErrNone);
    TimeBase tb = NewTimeBase();
    SetTimeBaseValue(tb, 0, 1000);
    SetTimeBaseRate(tb, 0x10000);
    const int frames = 4 * 12;
    BaseReports reports;
    std::vector<Bytes> data(frames);
    for (int i = 1; i <= frames; ++i) {
        while (i - reports.FinalCount() > 6)
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        data[i - 1] = movie.samples[static_cast<size_t>(i - 1) % 12];
        ICMFrameTimeRecord t{};
        t.value = GetTimeBaseTime(tb, 1000, nullptr) + 2;
        t.scale = 1000;
        t.base = tb;
        t.duration = 1;
        t.rate = 0x10000;
        t.recordSize = kVYFrameTimeRecordBytes;
        t.frameNumber = i;
        p.data = reinterpret_cast<Ptr>(data[i - 1].data());
        p.bufferSize = static_cast<int32_t>(data[i - 1].size());
        p.startLine = 0;
        p.stopLine = h;
        p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand |
                           (i == 1 ? kCodecConditionFirstFrame | kCodecConditionNewDestination : 0);
        p.completionProcRecord = reports.For(i);
        p.frameTime = &t;
        ASSERT_EQ(ImageCodecBandDecompress(codec, &p), kErrNone) << i;
    }
    ASSERT_TRUE(WaitUntil([&] { return reports.FinalCount() == frames; }, 20000));
    ASSERT_TRUE(WaitUntil([&] { return gCounts.open.load() == 0; }));
    for (const auto& r : reports.Final())
        EXPECT_EQ(r.status, kErrNone) << "frame " << r.id;
    EXPECT_EQ(gCounts.draws.load(), frames);
    EXPECT_GT(gCounts.drawsOnVideoTask.load(), 0) << "drawn on the video decode task";
    ExpectQueueCallsPaired();
    EXPECT_EQ(pixels, inTurn.back()) << "the last frame as drawn in turn";
    CloseComponent(codec);
    DisposeTimeBase(tb);
    DisposeGWorld(world);
    DisposeHandle(desc);
    FWPixelBufferPoolRelease(pool);
}

}  // namespace
