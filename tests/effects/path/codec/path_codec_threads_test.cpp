// The vector path codec across threads: a frame begun for an 8-bit destination draws with the inverse
// table it was begun with while later frames, begun on another thread, refresh the instance's remap
// table; and two decompression sequences on two threads, each with its frames queued ahead through a
// completion procedure, draw what one frame alone draws. These run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "effects/path/codec/path_codec.h"
#include "effects/path/model/path_model.h"
#include "effects/path/stream/vector_stream.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/icm_support.h"

namespace {

using namespace vistrel::test;

// Both worlds and streams use this size, so a row is 40 bytes at 8 bits a pixel and 4 * 40 = 160
// bytes at 32.
constexpr int16_t kW = 40, kH = 24;

// A stream of a star filled in one colour, then framed in the same colour, smoothed unless told.
std::vector<uint8_t> StarStream(uint16_t red, uint16_t blue, bool smooth = true) {
    Handle star = NewPath();
    // The points are listed in drawing order, skipping across the figure, so the edges cross one
    // another as a five-pointed star.
    const double pts[5][2] = {{20, 1}, {31, 22}, {3, 8}, {37, 8}, {9, 22}};
    for (int i = 0; i < 5; ++i) {
        // Fixed holds 16 fraction bits, so x = 20 becomes 20 * 65536 = 1310720.
        const FixedPoint p{static_cast<Fixed>(pts[i][0] * 65536), static_cast<Fixed>(pts[i][1] * 65536)};
        InsertPointIntoPath(&p, star, 0, i, true);
    }
    Handle s = CreateVectorStream();
    // The atom goes in ahead of both paths, so neither the fill nor the frame is smoothed.
    if (!smooth) {
        const uint8_t off[4] = {0, 0, 0, 0};
        CurveAddAtomToVectorStream(kVYStreamAtomAntiAlias, 4, off, s);
    }
    // Four big-endian 16-bit components: alpha at full, red, a constant green of 0x4000, then
    // blue. Callers vary only red and blue.
    uint8_t argb[8];
    StoreBE16(argb, 0xFFFF);
    StoreBE16(argb + 2, red);
    StoreBE16(argb + 4, 0x4000);
    StoreBE16(argb + 6, blue);
    CurveAddAtomToVectorStream(kVYStreamAtomColor, 8, argb, s);
    AddPathAtomToVectorStream(star, s);
    // The same star is added on either side of this atom, which is what turns the second drawing
    // from a fill into a frame. Its place between the two paths matters.
    uint8_t two[4];
    StoreBE32(two, 2);
    CurveAddAtomToVectorStream(kVYStreamAtomFill, 4, two, s);
    AddPathAtomToVectorStream(star, s);
    AddZeroAtomToVectorStream(s);
    // The bytes are copied out while the handle is still alive; the returned vector owns its own
    // storage.
    std::vector<uint8_t> out(reinterpret_cast<uint8_t*>(*s), reinterpret_cast<uint8_t*>(*s) + GetHandleSize(s));
    DisposeHandle(s);
    DisposeHandle(star);
    return out;
}

// The caller owns the returned handle and disposes of it. The last field carries the stream's
// length in bytes.
Handle Description(size_t bytes) {
    return HandleOf(DescriptionBytes({kVYPathCodecSubType, kW, kH, 32, -1, static_cast<int32_t>(bytes)}));
}

// What one frame alone draws.
std::vector<uint8_t> Alone(const std::vector<uint8_t>& stream, OSType format, int32_t rowBytes) {
    PixelWorld dst(format, kW, kH, rowBytes);
    // Declared after dst so that it is destroyed first, while the world it refers to still exists.
    CurrentWorld current(dst.world);
    Handle desc = Description(stream.size());
    // The decompressor takes a non-const pointer, so it is given a private copy of the stream.
    std::vector<uint8_t> data = stream;
    EXPECT_EQ(FDecompressImage(reinterpret_cast<Ptr>(data.data()), reinterpret_cast<ImageDescriptionHandle>(desc),
                               dst.pm(), nullptr, nullptr, kSrcCopyMode, nullptr, nullptr, nullptr,
                               kCodecNormalQuality, nullptr, static_cast<int32_t>(data.size()), nullptr, nullptr),
              kErrNone);
    DisposeHandle(desc);
    return dst.bytes;
}

// One frame's records, data and destination, kept together so that several frames can be open on
// one instance at once. After Begin, p and band point into this object's own members, so it must
// stay in place, neither copied nor moved, until its Draw has returned.
struct Begun {
    CurveBandRecord storage{};
    BaseCodecBandRecord band{};
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    std::vector<uint8_t> data;
    PixelWorld dst{k8IndexedPixelFormat, kW, kH, kW};

    VYStatus Begin(ComponentInstance ci, Handle desc, const std::vector<uint8_t>& stream) {
        data = stream;
        p.imageDescription = reinterpret_cast<ImageDescriptionHandle>(desc);
        p.data = reinterpret_cast<Ptr>(data.data());
        p.bufferSize = static_cast<int32_t>(data.size());
        p.stopLine = kH;
        p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand | kCodecConditionNewColorTable |
                           kCodecConditionNewDepth;
        p.capabilities = &caps;
        p.dstPixMap = **dst.pm();
        p.srcRect = p.dstRect = Rect{0, 0, kH, kW};
        band.codecData = p.data;
        band.frameStorage = &storage;
        return ImageCodecBeginBand(ci, &p, &band, 0);
    }
    // Needs an earlier successful Begin on the same object, since the band record is all it passes
    // on.
    VYStatus Draw(ComponentInstance ci) { return ImageCodecDrawBand(ci, &band); }
};

TEST(PathCodecThreads, AFrameDrawsWhileLaterFramesRefreshTheRemapTable) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const std::vector<uint8_t> stream = StarStream(0xFFFF, 0x1000);
    PixelWorld screen(k8IndexedPixelFormat, kW, kH, kW);
    CurrentWorld current(screen.world);
    const std::vector<uint8_t> alone = Alone(stream, k8IndexedPixelFormat, kW);
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kVYPathCodecSubType, &ci), kErrNone);
    Handle desc = Description(stream.size());
    CodecDecompressParams pre{};
    CodecCapabilities caps{};
    pre.imageDescription = reinterpret_cast<ImageDescriptionHandle>(desc);
    pre.capabilities = &caps;
    pre.dstPixMap = **screen.pm();
    ASSERT_EQ(ImageCodecPreflight(ci, &pre), kErrNone);
    // The base keeps its frame records (and so their slots) from frame to frame: these three too.
    Begun first, second, third;
    for (int round = 0; round < 3; ++round) {
        // Cleared each round so that pixels left by the last one can neither pass for a fresh
        // drawing nor blend into it.
        for (Begun* b : {&first, &second, &third}) std::fill(b->dst.bytes.begin(), b->dst.bytes.end(), 0);
        // Begun before the drawing thread starts, so first's records are complete when that thread
        // reads them.
        ASSERT_EQ(first.Begin(ci, desc, stream), kErrNone);
        ImageCodecQueueStarting(ci);
        std::thread drawer([&] { EXPECT_EQ(first.Draw(ci), kErrNone); });
        // These are EXPECT, not ASSERT: an early return here would destroy a joinable std::thread
        // and end the process. Nothing is drawn from third; it is begun so that second, too, has a
        // later frame begun before it draws.
        EXPECT_EQ(second.Begin(ci, desc, stream), kErrNone);
        EXPECT_EQ(third.Begin(ci, desc, stream), kErrNone);
        // The join must come before first's pixels are compared, as the drawer writes them until
        // then.
        drawer.join();
        ImageCodecQueueStopping(ci);
        EXPECT_TRUE(first.dst.bytes == alone) << "round " << round;
        EXPECT_EQ(second.Draw(ci), kErrNone);
        EXPECT_TRUE(second.dst.bytes == alone) << "round " << round;
    }
    CloseComponent(ci);
    DisposeHandle(desc);
}

TEST(PathCodecThreads, TwoSequencesOnTwoThreadsWithFramesQueuedAhead) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    // Unsmoothed, so that every frame drawn over the one before leaves the same pixels.
    const std::vector<uint8_t> streams[2] = {StarStream(0xFFFF, 0, false), StarStream(0, 0xFFFF, false)};
    std::vector<uint8_t> alone[2];
    for (int i = 0; i < 2; ++i) alone[i] = Alone(streams[i], k32ARGBPixelFormat, 4 * kW);
    // If both streams drew alike, a mix-up between the sequences would go unnoticed.
    ASSERT_FALSE(alone[0] == alone[1]);
    std::atomic<int> completed[2] = {0, 0};
    std::atomic<int> failed{0};
    struct Ref {
        std::atomic<int>* count;
        std::atomic<int>* failed;
    };
    // Runs once on each thread with its own world, description and sequence; only the counters and
    // the read-only streams and references are shared. An ASSERT here leaves this lambda alone, so
    // both threads can still be joined.
    auto run = [&](int which) {
        PixelWorld dst(k32ARGBPixelFormat, kW, kH, 4 * kW);
        CurrentWorld current(dst.world);
        Handle desc = Description(streams[which].size());
        ImageSequence seq = 0;
        ASSERT_EQ(DecompressSequenceBegin(&seq, reinterpret_cast<ImageDescriptionHandle>(desc), dst.world, nullptr,
                                          nullptr, nullptr, kSrcCopyMode, nullptr, 0, kCodecNormalQuality, nullptr),
                  kErrNone);
        constexpr int kFrames = 24;
        // Each queued frame has its own buffer, which, like ref and done, must outlive the frame's
        // decompression.
        std::vector<std::vector<uint8_t>> frames(kFrames, streams[which]);
        Ref ref{&completed[which], &failed};
        // The lambda captures nothing, so that it converts to a plain procedure pointer; its state
        // arrives through refCon.
        ICMCompletionProcRecord done{[](VYStatus err, int16_t flags, RefConType refCon) {
                                         auto* r = reinterpret_cast<Ref*>(refCon);
                                         // Calls without the destination flag are passed over, so
                                         // a frame reported in several steps is counted once.
                                         if (!(flags & kVYDoneDestination)) return;
                                         r->count->fetch_add(1);
                                         if (err != kErrNone) r->failed->fetch_add(1);
                                     },
                                     reinterpret_cast<RefConType>(&ref)};
        for (auto& f : frames)
            EXPECT_EQ(DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(f.data()), static_cast<int32_t>(f.size()),
                                               0, nullptr, &done),
                      kErrNone);
        // Ending the sequence comes before the comparison and before the buffers go out of scope,
        // so the test relies on no queued frame still being at work once it returns.
        EXPECT_EQ(CDSequenceEnd(seq), kErrNone);
        EXPECT_TRUE(dst.bytes == alone[which]) << "sequence " << which;
        DisposeHandle(desc);
    };
    std::thread one(run, 0), two(run, 1);
    one.join();
    two.join();
    // 24 is kFrames, which is local to the lambda; change the two together.
    EXPECT_EQ(completed[0].load(), 24);
    EXPECT_EQ(completed[1].load(), 24);
    EXPECT_EQ(failed.load(), 0);
}

}  // namespace
