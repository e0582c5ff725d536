// The animation decompressor through the real image codec base: frames queued on a hand-stepped time base,
// all begun before the first draws, with the clip mask changed between them. Each frame draws through the
// run mask it began with, so the last picture is the one the same frames make drawn one at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/animation/animation_format.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/timebase/timebase.h"
#include "tests/support/anim_fixtures.h"
#include "tests/support/base_test_codec.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_data.h"

namespace {

using vistrel::test::BaseReports;
using vistrel::test::Bytes;
using vistrel::test::ReadVideoSamples;
using vistrel::test::VideoSamples;
using vistrel::test::WaitUntil;

// A 1-bit clip bitmap over the image: stripes of 8 rows on and off, starting with `firstOn`.
struct ClipMask {
    Bytes bits;
    PixMap map{};
    ClipMask(int w, int h, bool firstOn) : bits(static_cast<size_t>((w + 31) / 32 * 4) * h, 0) {
        const int rowBytes = (w + 31) / 32 * 4;
        for (int y = 0; y < h; ++y)
            if (((y / 8) % 2 == 0) == firstOn)
                for (int x = 0; x < w; ++x)
                    bits[static_cast<size_t>(y) * rowBytes + x / 8] |= static_cast<UInt8>(0x80 >> (x % 8));
        map.baseAddr = reinterpret_cast<Ptr>(bits.data());
        map.rowBytes = static_cast<int16_t>(rowBytes);
        map.bounds = Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        map.pixelSize = 1;
    }
};

// The movie's frames through one instance, the mask changed at frame `change` (from 1); queued frames on a
// time base held still until all are begun, else drawn as each call comes.
Bytes DrawWithMasks(const VideoSamples& movie, int change, bool queued) {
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
    EXPECT_EQ(VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                                 reinterpret_cast<Ptr>(pixels.data()), rowBytes),
              kErrNone);
    Handle desc = NewHandle(static_cast<Size>(movie.description.size()));
    std::memcpy(*desc, movie.description.data(), movie.description.size());
    ComponentInstance codec = nullptr;
    EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kRLECodecType, &codec), kErrNone);
    ClipMask a(w, h, true), b(w, h, false);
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
    p.maskBits = &a.map;
    EXPECT_EQ(ImageCodecPreDecompress(codec, &p), kErrNone);
    EXPECT_TRUE(caps.flags & kCodecCanMask) << "16-bit images clip";
    const int frames = static_cast<int>(movie.samples.size());
    BaseReports reports;
    std::vector<Bytes> data(movie.samples);
    std::vector<ICMFrameTimeRecord> times(static_cast<size_t>(frames));
    for (int i = 1; i <= frames; ++i) {
        ICMFrameTimeRecord& t = times[static_cast<size_t>(i - 1)];
        t.value = 10 * i;
        t.scale = 600;
        t.base = tb;
        t.duration = 10;
        t.rate = 0x10000;
        t.recordSize = kVYFrameTimeRecordBytes;
        t.frameNumber = i;
        p.data = reinterpret_cast<Ptr>(data[static_cast<size_t>(i - 1)].data());
        p.bufferSize = static_cast<int32_t>(data[static_cast<size_t>(i - 1)].size());
        p.frameNumber = i;
        p.frameTime = queued ? &t : nullptr;
        p.completionProcRecord = reports.For(i);
        if (i == change) p.maskBits = &b.map;
        p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand |
                           (i == 1 ? kCodecConditionFirstFrame | kCodecConditionNewDestination : 0) |
                           (i == change ? 0x40 : 0);
        EXPECT_EQ(ImageCodecBandDecompress(codec, &p), kErrNone) << i;
    }
    clock.SetMicros(int64_t{10} * (frames + 2) * 1000000 / 600);
    EXPECT_TRUE(WaitUntil([&] { return reports.FinalCount() == frames; }));
    for (const auto& r : reports.Final())
        EXPECT_EQ(r.status, kErrNone) << "frame " << r.id;
    CloseComponent(codec);
    DisposeGWorld(world);
    DisposeHandle(desc);
    DisposeTimeBase(tb);
    return pixels;
}

TEST(AnimationDecompressorThreads, QueuedFramesDrawThroughTheMaskTheyBeganWith) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const VideoSamples movie =
        ReadVideoSamples(TestDataPath("/codecs/animation/", "testsrc2_rgb555be_64x48.mov"));
    ASSERT_EQ(movie.samples.size(), 12u);
    const size_t handles = LiveHandleCount();
    const Bytes inTurn = DrawWithMasks(movie, 7, false);
    const Bytes queued = DrawWithMasks(movie, 7, true);
    EXPECT_TRUE(queued == inTurn) << "a queued frame drew through another frame's mask";
    // The masks told apart: with one mask throughout, the picture is another.
    EXPECT_FALSE(DrawWithMasks(movie, 99, false) == inTurn);
    EXPECT_EQ(LiveHandleCount(), handles) << "every run mask freed after its last frame";
}

}  // namespace
