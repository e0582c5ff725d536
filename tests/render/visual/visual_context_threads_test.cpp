// Pixel-buffer contexts fed from decode threads: two contexts, each pulled on a thread of its own and
// drawing through its own OpenGL context, while a decoder thread hands them frames; every image is the
// frame byte for byte. Textures and OpenGL buffers are made and freed on all three threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "render/visual/pixel_buffer_context.h"
#include "tests/render/visual/context_fixtures.h"

namespace {

using namespace context_test;

// A producer another thread feeds: the newest frame it was given, handed out once.
struct SharedSource {
    // Guards next, which the decoder thread replaces while a puller's callbacks test and take it.
    std::mutex lock;
    FWImageBufferRef next = nullptr;
    // Takes the caller's reference. A frame nobody has picked up yet is released and lost, so a
    // slow puller skips frames instead of queueing them.
    void Set(FWImageBufferRef image) {
        std::lock_guard<std::mutex> hold(lock);
        FWBufferRelease(next);
        next = image;
    }
    ~SharedSource() { FWBufferRelease(next); }
    static Boolean IsNew(VYVisualContextRef, const VYVideoTimeStamp*, void* refCon) {
        auto* s = static_cast<SharedSource*>(refCon);
        std::lock_guard<std::mutex> hold(s->lock);
        return s->next != nullptr;
    }
    // With nothing waiting this answers a null image and still no error, so a puller has to accept
    // both together.
    static VYStatus Generate(VYVisualContextRef, BKAllocatorRef, const VYVideoTimeStamp*,
                             FWImageBufferRef* image, void* refCon) {
        auto* s = static_cast<SharedSource*>(refCon);
        std::lock_guard<std::mutex> hold(s->lock);
        *image = s->next;
        // The reference has moved to the caller; keeping the pointer would release the frame a
        // second time in Set or the destructor.
        s->next = nullptr;
        return kErrNone;
    }
};

TEST(PixelBufferContextThreads, DecodeThreadFeedsTwoDrawingContexts) {
    SettingsReset reset;
    visual_test::Bundle();
    ASSERT_TRUE(VYGLAvailable());
    VYSetDebugKey(nullptr, "PixelBufferContextPassThrough", "0");
    const Frame& f = Testsrc33();
    // The contexts keep pointers to these as their callbacks' refCon, so the sources must outlive
    // them; the contexts are released at the end of the test.
    SharedSource sources[2];
    VYVisualContextRef contexts[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(VYPixelBufferContextCreate(nullptr, nullptr, &contexts[i]), kErrNone);
        ASSERT_EQ(
            VYVisualContextSetIsNewImageAvailableCallback(contexts[i], SharedSource::IsNew, &sources[i]),
            kErrNone);
        ASSERT_EQ(VYVisualContextSetGenerateImageCallback(contexts[i], SharedSource::Generate, &sources[i]),
                  kErrNone);
    }
    std::atomic<bool> stop{false};
    // Atomic because both pullers may count into wrong at once. The threads only count, and the
    // checks are made after they have been joined.
    std::atomic<int> images[2] = {0, 0}, wrong{0};
    auto run = std::async(std::launch::async, [&] {
        std::thread decoder([&] {
            for (int n = 0; !stop; ++n) {
                FWPixelBufferRef b = BufferOf(f);
                // Even frames go to the first context, odd ones to the second. Set takes the
                // reference, so nothing is released here.
                sources[n % 2].Set(b);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        std::vector<std::thread> pullers;
        for (int i = 0; i < 2; ++i) {
            // The index is captured by value, since the loop moves on while the thread runs.
            pullers.emplace_back([&, i] {
                UInt64 t = 0;
                while (!stop) {
                    const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(++t);
                    FWImageBufferRef out = nullptr;
                    if (VYVisualContextCopyImageForTime(contexts[i], nullptr, &ts, &out) != kErrNone) ++wrong;
                    // No image just means that no new frame was waiting; it counts neither as
                    // wrong nor as delivered.
                    if (out != nullptr) {
                        if (!FirstDifference(Packed(out, f.width * 4), f.bytes, f.width * 4).empty()) ++wrong;
                        ++images[i];
                    }
                    FWBufferRelease(out);
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Ends all three loops; the joins must follow before this lambda returns, as the threads
        // use its variables by reference.
        stop = true;
        decoder.join();
        for (std::thread& t : pullers)
            t.join();
    });
    ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(wrong.load(), 0);
    // Without these two, a context that never delivered an image would pass with no wrong ones.
    EXPECT_GT(images[0].load(), 0);
    EXPECT_GT(images[1].load(), 0);
    for (VYVisualContextRef c : contexts)
        VYVisualContextRelease(c);
}

}  // namespace
