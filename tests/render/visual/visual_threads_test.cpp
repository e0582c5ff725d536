// The graph's mutex under three threads at once: one pushes frames into an image queue unit, one pulls
// from its context (and pulls again from inside the context's image-available callback), one sets context
// attributes and the unit's properties. With the configuring mutex taken under the processing one (the
// pull recording the last movie time) and the reverse (an attribute's change notice), two mutexes would
// deadlock; the run must end within its time-out and leave no frame behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "tests/render/visual/visual_fixtures.h"

namespace {

using namespace visual_test;

TEST(VisualGraphThreads, PushPullAndAttributesDoNotDeadlock) {
    ASSERT_NO_FATAL_FAILURE(Bundle());
    ClockedTimeBase tb;
    QueueRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    std::atomic<bool> stop{false};
    std::atomic<int> pulls{0}, nested{0};
    struct Nested {
        std::atomic<int>* count;
    } nestedState{&nested};
    // A client that pulls from inside the image-available callback (under the processing mutex).
    ASSERT_EQ(VYVisualContextSetImageAvailableCallback(
                  rig.context,
                  [](VYVisualContextRef context, const VYVideoTimeStamp* ts, void* refCon) {
                      FWImageBufferRef image = nullptr;
                      VYVisualContextCopyImageForTime(context, nullptr, ts, &image);
                      FWBufferRelease(image);
                      ++*static_cast<Nested*>(refCon)->count;
                  },
                  &nestedState),
              kErrNone);
    std::vector<FWPixelBufferRef> frames;
    for (int i = 0; i < 8; ++i)
        frames.push_back(NewBuffer());

    auto run = std::async(std::launch::async, [&] {
        std::thread pusher([&] {
            for (int i = 0; !stop; ++i) {
                const TimeRecord t = tb.At(i);
                ImageQueueVUEnqueue(rig.unit, frames[i % frames.size()], &t,
                                    i % 17 == 0 ? kVYImageQueueEnqueueImmediate : 0);
                if (i % 50 == 0) ImageQueueVUFlush(rig.unit);
            }
        });
        std::thread puller([&] {
            while (!stop) {
                FWBufferRelease(rig.Pull(VYGetCurrentHostTime() + 5000000));
                ++pulls;
            }
        });
        std::thread configurer([&] {
            BKStringRef key = BKStringCreateWithCString(nullptr, "Setting", kBKStringEncodingASCII);
            for (int i = 0; !stop; ++i) {
                VYVisualContextSetAttribute(rig.context, key, i % 2 ? kBKBooleanTrue : nullptr);
                SetTimeBaseRate(tb.get(), i % 5 == 0 ? 0 : 0x10000);  // a standing clock discards frames
                const Boolean moving = i % 3 != 0;
                VYSetComponentProperty(rig.unit, kImageQueueUnitPropertyClass, kImageQueueUnitTimeMoving, 1,
                                       &moving);
                Boolean read = false;
                VYGetComponentProperty(rig.unit, kImageQueueUnitPropertyClass, kImageQueueUnitTimeMoving, 1,
                                       &read, nullptr);
                BKTypeRef value = nullptr;
                VYVisualContextGetAttribute(rig.context, kVYVisualContextLastImageBufferMovieTimeKey, &value);
            }
            BKRelease(key);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
        pusher.join();
        puller.join();
        configurer.join();
    });
    if (run.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "push, pull and configure deadlocked";
        std::abort();  // the threads cannot be joined
    }
    EXPECT_GT(pulls.load(), 0);
    EXPECT_GT(nested.load(), 0);
    CloseComponent(rig.unit);
    rig.unit = nullptr;
    VYVisualContextRelease(rig.context);
    rig.context = nullptr;
    for (FWPixelBufferRef f : frames) {
        EXPECT_EQ(FWBufferGetRetainCount(f), 1);
        FWBufferRelease(f);
    }
}

}  // namespace
