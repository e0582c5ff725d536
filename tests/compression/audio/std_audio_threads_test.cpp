// The standard audio compression component's listeners under threads: two threads add and remove
// listeners while a third sets properties, whose notifications reach whichever listeners are in
// place when the outermost set ends. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/compression/audio/std_audio_fill.h"

namespace {

using namespace stdaudio_test;

std::atomic<int> told{0};

void Listener(ComponentInstance, ComponentPropertyClass, ComponentPropertyID, void*) {
    told.fetch_add(1, std::memory_order_relaxed);
}

TEST(StdAudioThreads, ListenersComeAndGoWhileAThirdThreadSetsProperties) {
    StdAudio a;
    ASSERT_EQ(a.Set(FourCC("isbd"), Linear(44100, 2, 16, kSonorelFormatFlagIsBigEndian |
                                                             kSonorelFormatFlagIsSignedInteger)),
              kErrNone);
    // One listener stays throughout, so that every change is heard by someone.
    ASSERT_EQ(VYAddComponentPropertyListener(a.ci, kStdAudioPropertyClass, FourCC("qlty"), Listener, nullptr),
              kErrNone);
    std::atomic<bool> stop{false};
    std::atomic<int> added{0};
    auto churn = [&](OSType id, void* refCon) {
        while (!stop.load()) {
            if (VYAddComponentPropertyListener(a.ci, kStdAudioPropertyClass, id, Listener, refCon) == kErrNone) {
                added.fetch_add(1);
                EXPECT_EQ(VYRemoveComponentPropertyListener(a.ci, kStdAudioPropertyClass, id, Listener, refCon),
                          kErrNone);
            }
        }
    };
    int first = 1, second = 2;
    std::thread t1(churn, FourCC("qlty"), &first), t2(churn, FourCC("pref"), &second);
    const UInt32 qualities[] = {0x20, 0x40, 0x60, 0x7F};
    // At least 2000 sets, and on until both threads have come and gone at least once: on a busy
    // machine they may not have been scheduled before the first 2000 are done (bounded at 10 s).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < 2000 || (added.load() < 2 && std::chrono::steady_clock::now() < deadline); ++i) {
        ASSERT_EQ(a.Set(FourCC("qlty"), qualities[i % 4]), kErrNone);
        const UInt32 pref = static_cast<UInt32>(i);
        ASSERT_EQ(a.Set(FourCC("pref"), pref), kErrNone);
    }
    stop.store(true);
    t1.join();
    t2.join();
    EXPECT_GE(told.load(), 2000);
    EXPECT_GT(added.load(), 0);
    EXPECT_EQ(VYRemoveComponentPropertyListener(a.ci, kStdAudioPropertyClass, FourCC("qlty"), Listener, nullptr),
              kErrNone);
    // The last listener gone, the collection went with it: a later set tells nobody.
    const int before = told.load();
    ASSERT_EQ(a.Set(FourCC("qlty"), UInt32{0}), kErrNone);
    EXPECT_EQ(told.load(), before);
}

}  // namespace
