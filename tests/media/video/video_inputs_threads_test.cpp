// Timed input frames are read by the host on the thread that decodes while the handler queues new
// ones and drops past ones on its own: a frame the host reads is never released under it, and
// every frame's completion comes exactly once.
#include <atomic>
#include <chrono>
#include <thread>

#include "host/atoms/atom_container.h"
#include "host/interfaces/generic_glue.h"
#include "tests/media/video/video_sequence_fixture.h"
#include "tests/support/input_maps.h"

namespace {

using vistrel::test::HandleOf;
using vistrel::test::kTestCopierSubType;

TEST_F(VideoSequenceTest, QueuedInputFramesAreReadOnTheDecodingThreadWhileTheHandlerDropsThem) {
    auto* g = MakeTrack<Video1Globals>({TestDescription(kTestCopierSubType)}, {1});
    ASSERT_NE(nullptr, g);
    vistrel::test::PixelWorld world(k32ARGBPixelFormat, kFrameSide, kFrameSide, 4 * kFrameSide);
    ASSERT_EQ(kErrNone, MediaGWorldChanged(mh_, world.world, nullptr));
    VYAtomContainer map = NewTrackInputMap({{1, FourCC("vide")}});
    ASSERT_NE(nullptr, map);
    ASSERT_EQ(kErrNone, MediaTrackInputMapChanged(mh_, map));
    ASSERT_EQ(kErrNone, Begin(g, 1));
    const ImageSequence seq = g->sequence;
    Handle desc = HandleOf(TestDescription(kTestCopierSubType, "input"));
    const VYTimeScale scale = GetMovieTimeScale(movie_);

    std::atomic<int> completions{0};
    const MediaSourceDataCompletion done{
        [](VYStatus, SInt16, RefConType refCon) { ++*reinterpret_cast<std::atomic<int>*>(refCon); },
        reinterpret_cast<RefConType>(&completions)};
    static const char kBytes[] = "frame";
    vistrel::test::TestCodecs().Clear();
    std::atomic<TimeValue> now{0};
    std::atomic<bool> stop{false};
    std::atomic<int> decodes{0};
    std::thread decoder([&] {
        std::vector<uint8_t> frame = TestFrame(0);
        while (!stop) {
            ICMFrameTimeRecord when{};
            when.value = now.load();
            when.scale = scale;
            when.base = GetMovieTimeBase(movie_);
            when.recordSize = kVYFrameTimeRecordBytes;
            DecompressSequenceFrameWhen(seq, reinterpret_cast<Ptr>(frame.data()), kFrameBytes, 0, nullptr,
                                        nullptr, &when);
        }
    });
    int queued = 0;
    for (TimeValue t = 0; t < 4000; t += 10) {
        ICMFrameTimeRecord when{};
        when.value = t;
        when.scale = scale;
        when.duration = 10;
        if (MediaQueueNonPrimarySourceData(mh_, 1, 1, desc, const_cast<char*>(kBytes), 5, &done, &when,
                                           nullptr, 0) == kErrNone)
            ++queued;
        // Every few frames the handler waits (a bounded while) for the decoding thread to go on.
        if (t % 50 == 0) {
            const int before = decodes.load();
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (decodes.load() < before + 2 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        }
        now = t > 100 ? t - 100 : 0;
        video::EmptyInputsSafeDuration(g, now.load(), 0);
    }
    stop = true;
    decoder.join();
    EXPECT_GT(queued, 30);
    // The decoding thread's codec saw the queued frames' bytes.
    int seen = 0;
    for (const auto& band : vistrel::test::TestCodecs().Bands())
        for (const auto& source : band.sources)
            if (std::string(source.bytes.begin(), source.bytes.end()) == "frame") ++seen;
    EXPECT_GT(seen, 0);
    ASSERT_EQ(kErrNone, MediaFlushNonPrimarySourceData(mh_, 1));
    EXPECT_EQ(completions.load(), queued);
    DisposeHandle(desc);
    video::DisposeAllSequences(g);
    ASSERT_EQ(kErrNone, MediaTrackInputMapChanged(mh_, nullptr));
    VYDisposeAtomContainer(map);
}

}  // namespace
