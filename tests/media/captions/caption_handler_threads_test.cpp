// The caption media handler on three threads: idles, property sets and visual contexts set and
// cleared, each thread for a bounded time; no race, no deadlock (the run ends within its bound).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>

#include "bundle/bundle.h"
#include "host/interfaces/generic_glue.h"
#include "host/visual/visual_context.h"
#include "media/captions/caption_media.h"
#include "tests/support/caption_movies.h"
#include "tests/support/test_data.h"

namespace {

std::atomic<int> gEnqueued{0};
VYStatus Enqueue(void*, VYImageQueueRef, FWImageBufferRef, const TimeRecord*, uint32_t) {
    ++gEnqueued;
    return kErrNone;
}
VYStatus Flush(void*, VYImageQueueRef) { return kErrNone; }
void OnSubtitle(VYBKAttributedStringRef, void*) {}

TEST(CaptionHandlerThreads, IdlePropertiesAndVisualContexts) {
    VistrelInitialize();
    CaptionMovie movie(TestDataPath("/captions/styled.mp4"));
    ASSERT_TRUE(movie.IsOpen());
    ComponentInstance h = GetMediaHandler(movie.GetMedia());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(MediaSetDimensions(h, 320 << 16, 60 << 16), kErrNone);
    // The server table is a local that stays in scope past the release of both contexts at the end
    // of the test, so no reference held here outlives it.
    const VYImageQueueServer server{Enqueue, Flush};
    VYVisualContextRef contexts[2] = {};
    for (auto& c : contexts) ASSERT_EQ(VYVisualContextCreateForImageQueueServer(&server, nullptr, &c), kErrNone);

    // One deadline serves all three loops, and each tests it before a pass. A call that never
    // returned would leave its join waiting.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    const auto running = [until] { return std::chrono::steady_clock::now() < until; };
    std::thread idler([&] {
        // The first two subtitles (the third's underlined line is not this test's matter).
        for (SInt32 t = 0; running(); t = (t + 50) % 3400) {
            // t counts milliseconds in steps of 50 and wraps from 3350 to 0, so the handler also
            // meets a jump back in time.
            SInt32 out = 0;
            MediaIdle(h, static_cast<TimeValue>(movie.MediaTime(t / 1000.0)), 0, &out, nullptr);
        }
    });
    std::thread setter([&] {
        for (int i = 0; running(); ++i) {
            // Bit 0 of i switches display and bit 1 the callback, so four passes cover every
            // pairing: i = 2 gives display 0 with the callback set, i = 3 display 1 with it set.
            const UInt8 on = i & 1;
            VYSetComponentProperty(h, kSubtitleMediaType, kCaptionDisplayProperty, 1, &on);
            void* proc = (i & 2) ? reinterpret_cast<void*>(&OnSubtitle) : nullptr;
            UInt8 bytes[kCaptionRenderCallbackSize] = {};
            // The property travels as raw bytes: the pointer goes at the front and whatever
            // follows it stays zero.
            std::memcpy(bytes, &proc, sizeof proc);
            VYSetComponentProperty(h, kSubtitleMediaType, kCaptionRenderCallbackProperty, sizeof bytes, bytes);
        }
    });
    std::thread contexter([&] {
        for (int i = 0; running(); ++i) {
            // The cycle is first context, second context, none; the null case is taken before
            // index 2 could reach the two-element array.
            MediaGSetVisualContext(h, (i % 3) == 2 ? nullptr : contexts[i % 3]);
            std::this_thread::yield();
        }
    });
    idler.join();
    setter.join();
    contexter.join();
    // With the threads joined, this detaches whichever context the last pass left, before the test
    // drops its own references.
    EXPECT_EQ(MediaGSetVisualContext(h, nullptr), kErrNone);
    for (auto& c : contexts) VYVisualContextRelease(c);
}

}  // namespace
