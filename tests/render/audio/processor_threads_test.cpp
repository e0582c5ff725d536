// The processors under threads: a client that cannot take the sniffer's lock from a
// render gives up after half a second and changes nothing; ramps, flushes, resets,
// maximum-frame changes and the time-stamp generator changed from a client while a
// render thread pulls the input processor.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "render/audio/input_processor.h"
#include "tests/render/audio/engine_fixtures.h"

namespace {

using namespace engine_test;

struct Blocking {
    std::atomic<bool> inside{false}, release{false};
    std::atomic<int> calls{0}, disposals{0};
    static VYStatus Render(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                           AudioBufferList*, UInt32) {
        auto* b = static_cast<Blocking*>(refCon);
        ++b->calls;
        b->inside = true;
        while (!b->release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return kErrNone;
    }
    static void Dispose(void* refCon, Boolean) { ++static_cast<Blocking*>(refCon)->disposals; }
};

VYStatus Ones(void*, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 n,
              AudioBufferList* list) {
    for (UInt32 b = 0; b < list->mNumberBuffers; ++b)
        std::fill_n(static_cast<float*>(list->mBuffers[b].mData), n, 1.0f);
    return kErrNone;
}

TEST(ProcessorThreads, AClientThatCannotTakeTheSnifferLockGivesUpAndChangesNothing) {
    Blocking blocking, other;  // outlive the processor, whose sniffer calls them to the end
    TestChannel channel;
    auto* source = channel.Add<TestProcessor>(0, kAudioContextProcessorIsSource);
    source->layout = LayoutOf({kSonorelChannelLabel_Left, kSonorelChannelLabel_Right});
    source->format = Canonical(2, 48000);
    source->supplier = {kAudioContextSupplierSize, 0, &Ones, nullptr};
    ASSERT_EQ(source->Initialize(), kErrNone);
    ASSERT_EQ(source->Start(nullptr, nullptr), kErrNone);
    channel.SetRunning(true);
    AudioContextSnifferRecord first{&blocking,         0,       source->layout.get(), 0, 0,
                                    &Blocking::Render, nullptr, &Blocking::Dispose};
    ASSERT_EQ(source->ProcessorPropertyMessage(kAudioContextMessageSet, kAudioContextPropertySniffer, nullptr,
                                               &first),
              kErrNone);

    std::thread render([&] {
        Planar buffers(2, 256);
        const AudioTimeStamp ts = AtSample(0);
        SonorelUnitRenderActionFlags flags = 0;
        source->Render(&flags, &ts, 0, 256, buffers.List());  // observes, holding the lock
    });
    while (!blocking.inside)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    AudioContextSnifferRecord second{
        &other, 0, source->layout.get(), 0, 0, &Blocking::Render, nullptr, &Blocking::Dispose};
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(source->ProcessorPropertyMessage(kAudioContextMessageSet, kAudioContextPropertySniffer, nullptr,
                                               &second),
              kErrStateForbids);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(waited, 0.45);
    EXPECT_LT(waited, 5.0);
    EXPECT_EQ(blocking.disposals, 0);  // the installed sniffer was left as it was
    EXPECT_TRUE(source->SnifferInstalled());
    blocking.release = true;
    render.join();

    // With the lock free again the change goes through.
    other.release = true;
    EXPECT_EQ(source->ProcessorPropertyMessage(kAudioContextMessageSet, kAudioContextPropertySniffer, nullptr,
                                               &second),
              kErrNone);
    EXPECT_EQ(blocking.disposals, 1);
    Planar buffers(2, 64);
    const AudioTimeStamp ts = AtSample(0);
    SonorelUnitRenderActionFlags flags = 0;
    source->Render(&flags, &ts, 0, 64, buffers.List());
    EXPECT_EQ(other.calls, 1);
    EXPECT_EQ(blocking.calls, 1);
}

TEST(ProcessorThreads, TheInputProcessorChangesUnderARenderingThread) {
    TestChannel channel;
    ASSERT_EQ(channel.CreateProcessor(0, &kAudioContextProcessorInputProc), kErrNone);
    auto* in = static_cast<AudioContextProcessorInputProc*>(channel.ProcessorAt(0));
    const AudioStreamBasicDescription f = Canonical(2, 48000);
    in->SetFormat(kAudioContextScopeBoth, 0, &f);
    const AudioContextSupplier ones{kAudioContextSupplierSize, 0, &Ones, nullptr};
    in->SetSupplier(0, &ones);
    ASSERT_EQ(in->Initialize(), kErrNone);
    ASSERT_EQ(in->Reset(nullptr), kErrNone);
    ASSERT_EQ(in->Start(nullptr, nullptr), kErrNone);

    std::atomic<SInt64> now{0};
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread render([&] {
        Planar buffers(2, 512, 8);  // misaligned too: the alignment buffer is in use
        while (!done) {
            const SInt64 t = now.load();
            const AudioTimeStamp ts = AtSample(static_cast<Float64>(t));
            SonorelUnitRenderActionFlags flags = 0;
            in->Render(&flags, &ts, 0, 512, buffers.Reset());
            // Gains of ramps from 0 to 1 and of 1 (the ramp's vector form may round a hair below 0).
            for (float v : buffers.Channel(1))
                if (!(v >= -1e-6f && v <= 1.0f)) ++bad;
            now = t + 512;
        }
    });
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        SInt64 at = now.load() + static_cast<SInt64>(rng() % 2048);
        AudioContextRampPayload ramp{sizeof ramp, {}, 200 + static_cast<UInt32>(rng() % 800), 0.0f, 1.0f};
        ASSERT_EQ(in->ProcessorParameterMessage(kAudioContextMessageSet, kAudioContextParameterRampEvent, &at,
                                                nullptr, &ramp),
                  kErrNone);
        switch (i % 50) {
            case 10: {
                SInt64 zero = 0;  // what the sound handler sends while playing
                ASSERT_EQ(in->ProcessorParameterMessage(kAudioContextMessageSet, kAudioContextParameterFlush,
                                                        &zero, nullptr, nullptr),
                          kErrNone);
                break;
            }
            case 20: {
                SInt64 later = now.load() + 1000;
                in->ProcessorParameterMessage(kAudioContextMessageSet, kAudioContextParameterFlush, &later,
                                              nullptr, nullptr);
                break;
            }
            case 30:
                in->SetMaxRenderFrames(i % 100 == 30 ? 256 : 512);
                in->Reset(nullptr);  // a new coefficient array while the render uses the old
                break;
            case 40:
                if (i == 1040) {
                    UInt8 on = 1;
                    in->ProcessorPropertyMessage(kAudioContextMessageSet,
                                                 kAudioContextPropertyTimeStampGenerator, nullptr, &on);
                }
                break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    done = true;
    render.join();
    EXPECT_EQ(bad.load(), 0);
    in->Stop(nullptr);
}

// Each ramp is followed by a flush at time 0 while the render thread carries the ramps
// under way from cycle to cycle: every flush must reach the ramp it follows, wherever the
// render thread holds it when the flush comes; a ramp posted after the last flush stays.
TEST(ProcessorThreads, AFlushWhileRenderingReachesEveryRampPostedBeforeItAndNoLaterOne) {
    TestChannel channel;
    ASSERT_EQ(channel.CreateProcessor(0, &kAudioContextProcessorInputProc), kErrNone);
    auto* in = static_cast<AudioContextProcessorInputProc*>(channel.ProcessorAt(0));
    const AudioStreamBasicDescription f = Canonical(1, 48000);
    in->SetFormat(kAudioContextScopeBoth, 0, &f);
    const AudioContextSupplier ones{kAudioContextSupplierSize, 0, &Ones, nullptr};
    in->SetSupplier(0, &ones);
    ASSERT_EQ(in->Initialize(), kErrNone);
    ASSERT_EQ(in->Reset(nullptr), kErrNone);
    ASSERT_EQ(in->Start(nullptr, nullptr), kErrNone);

    std::atomic<SInt64> now{0};
    std::atomic<UInt64> cycles{0};
    std::atomic<bool> done{false};
    std::atomic<float> lastSample{0};
    std::thread render([&] {
        Planar buffers(1, 128);
        while (!done) {
            const SInt64 t = now.load();
            const AudioTimeStamp ts = AtSample(static_cast<Float64>(t));
            SonorelUnitRenderActionFlags flags = 0;
            in->Render(&flags, &ts, 0, 128, buffers.Reset());
            lastSample = buffers.Channel(0).back();
            now = t + 128;
            ++cycles;
        }
    });
    auto postRamp = [&] {
        SInt64 at = now.load();  // under way at once, and for far longer than the test
        AudioContextRampPayload ramp{sizeof ramp, {}, 0x7FFFFFFF, 0.5f, 0.5f};
        return in->ProcessorParameterMessage(kAudioContextMessageSet, kAudioContextParameterRampEvent, &at,
                                             nullptr, &ramp);
    };
    auto waitCycles = [&](UInt64 n) {
        const UInt64 until = cycles.load() + n;
        while (cycles.load() < until)
            std::this_thread::yield();
    };
    int outlived = 0;
    for (int i = 0; i < 4000; ++i) {
        ASSERT_EQ(postRamp(), kErrNone);
        if (i % 2) waitCycles(1);  // under way in the ramp lists, or still posted
        SInt64 zero = 0;
        ASSERT_EQ(in->ProcessorParameterMessage(kAudioContextMessageSet, kAudioContextParameterFlush, &zero,
                                                nullptr, nullptr),
                  kErrNone);
        waitCycles(2);  // a whole cycle after the flush
        if (lastSample.load() != 1.0f) ++outlived;
    }
    EXPECT_EQ(outlived, 0) << "ramps outlived the flush that followed them";
    ASSERT_EQ(postRamp(), kErrNone);
    waitCycles(3);
    EXPECT_EQ(lastSample.load(), 0.5f) << "the ramp posted after the last flush was cancelled";
    done = true;
    render.join();
    in->Stop(nullptr);
}

}  // namespace
