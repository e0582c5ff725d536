// Audio units under threads: a render thread pulling a mixer over a shelf filter while
// clients change parameters, add and remove render notifications and swap the render
// callback (a removed one must never run again: its object is freed at once); an
// output unit on a free-running device started, stopped and reconfigured from clients;
// unit listeners removed while the notification thread calls them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/audio/audio_capture.h"
#include "host/audio/audio_device.h"
#include "host/interfaces/audio_unit_glue.h"
#include "tests/host/audio/unit_test_helpers.h"

namespace {

using namespace unit_test;

// Heap-allocated, freed right after it is removed: a call afterwards is a failure here
// and a use after free for the sanitizers.
struct Guarded {
    // Set by the owning thread once the removing call has returned and just before the delete, so
    // any call that still finds the object alive sees it and counts as late.
    std::atomic<bool> removed{false};
    std::atomic<int> calls{0};
    // Shared by all instances, because each object is freed straight after its removal and a
    // counter of its own would be lost with it.
    static std::atomic<int> late;
    static VYStatus Notify(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                           AudioBufferList*) {
        auto* g = static_cast<Guarded*>(refCon);
        if (g->removed) ++late;
        ++g->calls;
        return kErrNone;
    }
    // Goes through Notify first, so a render callback gets the same late check and call count as a
    // render notification.
    static VYStatus Source(void* refCon, SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* ts,
                           UInt32 bus, UInt32 frames, AudioBufferList* list) {
        Notify(refCon, flags, ts, bus, frames, list);
        // Writes one float per frame into each buffer: a ramp that starts again every 64 frames,
        // so frame 32 gets 0.25 x 32 / 64 = 0.125.
        for (UInt32 c = 0; c < list->mNumberBuffers; ++c) {
            auto* out = static_cast<float*>(list->mBuffers[c].mData);
            for (UInt32 i = 0; i < frames; ++i)
                out[i] = 0.25f * static_cast<float>((i % 64)) / 64.0f;
        }
        return kErrNone;
    }
};
std::atomic<int> Guarded::late{0};

// The mixer's input: the shelf, rendered through its fast-dispatch procedure.
struct ShelfPull {
    // The procedure and the storage belong together: the first is fetched from the shelf as a
    // property, the second is the instance pointer it takes as its first argument.
    SonorelUnitRenderProc render;
    void* storage;
    static VYStatus Render(void* refCon, SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32,
                           UInt32 frames, AudioBufferList* list) {
        auto* p = static_cast<ShelfPull*>(refCon);
        // The mixer's flags, time stamp and buffer list go straight on to the shelf, and the bus
        // is always 0.
        return p->render(p->storage, flags, ts, 0, frames, list);
    }
};

// One thread renders and one sets parameters until told to stop, while two others do 200 rounds
// each of adding and removing, paced by the render count. What is being checked is that removing
// or replacing a callback returns only when the old one can no longer be called.
TEST(SonorelUnitsThreads, RenderThreadWithParameterChangesNotificationsAndCallbacksComingAndGoing) {
    SonorelUnit mixer = OpenUnit(kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer);
    SonorelUnit shelf = OpenUnit(kSonorelUnitTypeEffect, kSonorelUnitSubTypeLowShelfFilter);
    ASSERT_EQ(SetFormat(shelf, kSonorelUnitScopeInput, 0, Planar(48000, 2)), kErrNone);
    ASSERT_EQ(SetFormat(shelf, kSonorelUnitScopeOutput, 0, Planar(48000, 2)), kErrNone);
    ASSERT_EQ(SetFormat(mixer, kSonorelUnitScopeInput, 0, Planar(48000, 2)), kErrNone);
    ASSERT_EQ(SetFormat(mixer, kSonorelUnitScopeOutput, 0, Planar(48000, 2)), kErrNone);
    // Ownership passes to the callbacks thread below, which frees it after the first swap.
    auto* firstSource = new Guarded;
    ASSERT_EQ(SetCallback(shelf, 0, Guarded::Source, firstSource), kErrNone);
    ShelfPull pull{};
    UInt32 size = sizeof(void*);
    ASSERT_EQ(SonorelUnitGetProperty(shelf, kSonorelUnitPropertyFastDispatch, kSonorelUnitScopeGlobal,
                                   kSonorelUnitRenderSelect, &pull.render, &size),
              kErrNone);
    pull.storage = GetComponentInstanceStorage(shelf);
    // The mixer keeps a pointer to this local, so the renderer has to be joined before the test
    // returns.
    ASSERT_EQ(SetCallback(mixer, 0, ShelfPull::Render, &pull), kErrNone);
    // Metering is turned on so that the parameters thread can read a meter while rendering updates
    // it.
    const UInt32 on = 1;
    ASSERT_EQ(SonorelUnitSetProperty(mixer, kSonorelUnitPropertyMeteringMode, kSonorelUnitScopeOutput, 0, &on, 4),
              kErrNone);
    ASSERT_EQ(SonorelUnitInitialize(shelf), kErrNone);
    ASSERT_EQ(SonorelUnitInitialize(mixer), kErrNone);

    std::atomic<bool> stop{false};
    std::atomic<int> renders{0};
    std::thread renderer([&] {
        PlanarBuffers out(2, 256);
        AudioTimeStamp ts{};
        ts.mFlags = kSonorelTimeStampSampleTimeValid;
        while (!stop) {
            SonorelUnitRenderActionFlags flags = 0;
            // EXPECT and not ASSERT: a failed ASSERT would leave this lambda, the render count
            // would stand still and the waiting threads would spin in until, since stop is set
            // only after they are joined.
            EXPECT_EQ(SonorelUnitRender(mixer, &flags, &ts, 0, 256, out.Reset(256)), kErrNone);
            ts.mSampleTime += 256;
            ++renders;
        }
    });
    // Waits until n more renders have finished, counted from the call. A render already under way
    // can be the first of them, because the count goes up after each render.
    auto until = [&](int n) {
        const int target = renders + n;
        while (renders < target && !stop)
            std::this_thread::yield();
    };
    std::thread parameters([&] {
        for (int i = 0; !stop; ++i) {
            const float g = static_cast<float>(i % 100) / 100.0f;
            // Four turns visit the four crosspoints in the order (0,0), (1,0), (0,1), (1,1).
            SonorelUnitSetParameter(mixer, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                  MatrixMixerCrosspointElement(i % 2, (i / 2) % 2), g, 0);
            SonorelUnitSetParameter(mixer, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                  kMatrixMixerMasterElement, 1.0f - g, 0);
            // The cutoff sweeps from 100 to 999 and the gain from 0 to 23, so the filter's
            // settings change continually under the render.
            SonorelUnitSetParameter(shelf, kShelfFilterParamCutoffFrequency, kSonorelUnitScopeGlobal, 0,
                                  100.0f + i % 900, 0);
            SonorelUnitSetParameter(shelf, kShelfFilterParamGain, kSonorelUnitScopeGlobal, 0,
                                  static_cast<float>(i % 24), 0);
            SonorelUnitParameterValue meter;
            SonorelUnitGetParameter(mixer, kMatrixMixerParamPostAveragePower, kSonorelUnitScopeOutput, 0, &meter);
        }
    });
    std::thread notifications([&] {
        for (int i = 0; i < 200 && !stop; ++i) {
            auto* g = new Guarded;
            // Even rounds use the shelf and odd ones the mixer, so both the directly rendered unit
            // and the one pulled through fast dispatch have their notification lists changed.
            SonorelUnit unit = i % 2 ? mixer : shelf;
            ASSERT_EQ(SonorelUnitAddRenderNotify(unit, Guarded::Notify, g), kErrNone);
            until(1);
            // The order matters: remove, then mark, then free. Nothing waits in between, so the
            // removal itself has to guarantee that no call is still running with g.
            ASSERT_EQ(SonorelUnitRemoveRenderNotify(unit, Guarded::Notify, g), kErrNone);
            g->removed = true;
            delete g;
        }
    });
    std::thread callbacks([&] {
        Guarded* current = firstSource;
        for (int i = 0; i < 200 && !stop; ++i) {
            auto* next = new Guarded;
            // The new source is installed before the old one is freed, so the shelf has a live
            // callback throughout the loop.
            ASSERT_EQ(SetCallback(shelf, 0, Guarded::Source, next), kErrNone);
            current->removed = true;
            delete current;
            current = next;
            until(1);
        }
        // The last source is taken out before it is freed. The renderer goes on without one and
        // still expects kErrNone from the mixer.
        ASSERT_EQ(SetCallback(shelf, 0, nullptr, nullptr), kErrNone);
        current->removed = true;
        delete current;
    });
    notifications.join();
    callbacks.join();
    // Set only after both counted loops are joined: they wait for renders, so the renderer has to
    // outlive them.
    stop = true;
    parameters.join();
    renderer.join();
    EXPECT_EQ(Guarded::late, 0);
    EXPECT_GT(renders, 200);
    // The mixer goes first because its callback reaches into the shelf's storage.
    CloseComponent(mixer);
    CloseComponent(shelf);
}

// The main thread starts and stops the unit 50 times while another thread changes the device's
// buffer size and channel count and raises overloads.
TEST(SonorelUnitsThreads, OutputUnitOnAFreeRunningDeviceStartedStoppedAndReshapedByClients) {
    VYAudioResetDevices();
    const SonorelDeviceID d = VYAudioAddDevice("busy", 48000);
    ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(d, 64), kErrNone);
    SonorelUnit u = OpenUnit(kSonorelUnitTypeOutput, kSonorelUnitSubTypeHALOutput);
    ASSERT_EQ(SonorelUnitSetProperty(u, kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0, &d, 4),
              kErrNone);
    auto* source = new Guarded;
    ASSERT_EQ(SetCallback(u, 0, Guarded::Source, source), kErrNone);
    ASSERT_EQ(SonorelUnitInitialize(u), kErrNone);
    std::atomic<bool> stop{false};
    std::thread device([&] {
        for (int i = 0; !stop; ++i) {
            // Sizes cycle through 32, 48, 64 and 80 frames and channel counts through 1, 2 and 3,
            // so the twelve combinations come round every twelve turns.
            VYAudioDeviceSetBufferFrameSize(d, 32 + 16 * (i % 4));
            VYAudioDeviceSetChannelCount(d, 1 + i % 3);
            VYAudioDeviceRaiseOverload(d);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(AudioOutputUnitStart(u), kErrNone);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        UInt32 frames = 0, size = 4;
        // Read only to race with the device thread's changes; neither the answer nor the value is
        // checked, as the size may change at any moment.
        SonorelUnitGetProperty(u, kSonorelDevicePropertyBufferFrameSize, kSonorelUnitScopeGlobal, 0, &frames,
                             &size);
        ASSERT_EQ(AudioOutputUnitStop(u), kErrNone);
        // Taken after the stop has returned. A callback still running or started later would raise
        // the count during the sleep.
        const int calls = source->calls;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_EQ(source->calls, calls);  // stopped means not called
    }
    stop = true;
    device.join();
    // The unit is closed before its source is freed, and the device thread has already ended.
    CloseComponent(u);
    source->removed = true;
    delete source;
    EXPECT_EQ(Guarded::late, 0);
    VYAudioResetDevices();
}

// Unlike Guarded, this object is kept for a while after it is stopped, so it can hold its own late
// count and be read before the delete.
struct IOCounter {
    std::atomic<bool> stopped{false};
    std::atomic<int> calls{0}, late{0};
    static VYStatus Proc(SonorelDeviceID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                         AudioBufferList* out, const AudioTimeStamp*, void* client) {
        auto* c = static_cast<IOCounter*>(client);
        if (c->stopped) ++c->late;
        ++c->calls;
        static_cast<float*>(out->mBuffers[0].mData)[0] = 0.5f;
        return kErrNone;
    }
};

// Two clients share the free-running device and one uses the hand-stepped one, while other threads
// step it and replace the capture sinks.
TEST(SonorelUnitsThreads, DeviceIOProceduresAndSinksComeAndGoFromSeveralThreads) {
    VYAudioResetDevices();
    const SonorelDeviceID free = VYAudioAddDevice("free", 48000);
    const SonorelDeviceID stepped = VYAudioAddDevice("stepped", 48000);
    ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(free, 32), kErrNone);
    ASSERT_EQ(VYAudioDeviceSetHandStepped(stepped, true), kErrNone);
    ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(stepped, 32), kErrNone);
    std::atomic<bool> stop{false};
    std::atomic<int> late{0};
    auto client = [&](SonorelDeviceID d) {
        for (int i = 0; i < 100; ++i) {
            auto* c = new IOCounter;
            SonorelDeviceIOProcID id;
            ASSERT_EQ(SonorelDeviceCreateIOProcID(d, IOCounter::Proc, c, &id), kErrNone);
            ASSERT_EQ(SonorelDeviceStart(d, id), kErrNone);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            // Odd rounds stop the procedure and destroy it later; even rounds destroy it while it
            // runs, which has to end the calls just as a stop does.
            ASSERT_EQ(i % 2 ? SonorelDeviceStop(d, id) : SonorelDeviceDestroyIOProcID(d, id), kErrNone);
            c->stopped = true;
            // Leaves time for a stray call to arrive and be counted while c is still alive.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            late += c->late;
            if (i % 2) { ASSERT_EQ(SonorelDeviceDestroyIOProcID(d, id), kErrNone); }
            delete c;
        }
    };
    std::thread stepper([&] {
        // Steps of 100 frames do not divide into the 32-frame buffer (3 x 32 = 96), so steps and
        // buffers do not line up.
        while (!stop)
            VYAudioDeviceStep(stepped, 100);
    });
    std::thread sinks([&] {
        while (!stop) {
            // No reference to the sink is kept here, so the device's side alone decides how long a
            // replaced sink lives.
            VYAudioDeviceSetCaptureSink(free, std::make_shared<MemoryCaptureSink>(4096));
            VYAudioDeviceSetCaptureSink(stepped, std::make_shared<MemoryCaptureSink>(4096));
            VYAudioDeviceSetBufferFrameSize(free, 16 + 16 * (std::rand() % 4));
            std::this_thread::yield();
        }
    });
    std::thread a(client, free), b(client, stepped), c(client, free);
    a.join();
    b.join();
    c.join();
    stop = true;
    stepper.join();
    sinks.join();
    EXPECT_EQ(late, 0);
    VYAudioResetDevices();
}

struct CountingListener {
    std::atomic<bool> removed{false};
    std::atomic<int> late{0};
    static void Proc(void* refCon, SonorelUnit, SonorelUnitPropertyID, SonorelUnitScope, SonorelUnitElement) {
        auto* l = static_cast<CountingListener*>(refCon);
        if (l->removed) ++l->late;
    }
};

TEST(SonorelUnitsThreads, UnitListenersRemovedWhileTheNotificationThreadCallsThem) {
    VYAudioResetDevices();
    const SonorelDeviceID d = VYAudioAddDevice("noisy", 44100);
    SonorelUnit u = OpenUnit(kSonorelUnitTypeOutput, kSonorelUnitSubTypeHALOutput);
    ASSERT_EQ(SonorelUnitSetProperty(u, kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0, &d, 4),
              kErrNone);
    std::atomic<bool> stop{false};
    std::thread raiser([&] {
        while (!stop) {
            VYAudioDeviceRaiseOverload(d);
            std::this_thread::yield();
        }
    });
    int late = 0;
    for (int i = 0; i < 300; ++i) {
        // On the stack and gone at the end of each round, so the removal must not return while a
        // notification is still using it.
        CountingListener l;
        ASSERT_EQ(SonorelUnitAddPropertyListener(u, kSonorelDevicePropertyProcessorOverload,
                                               CountingListener::Proc, &l),
                  kErrNone);
        std::this_thread::yield();
        ASSERT_EQ(SonorelUnitRemovePropertyListener(u, kSonorelDevicePropertyProcessorOverload,
                                                  CountingListener::Proc, &l),
                  kErrNone);
        l.removed = true;
        late += l.late;
    }
    stop = true;
    raiser.join();
    // With the raiser joined no new overloads come from this test, and those already raised are
    // waited for before the unit is closed.
    VYAudioWaitForNotifications();
    EXPECT_EQ(late, 0);
    CloseComponent(u);
    VYAudioResetDevices();
}

}  // namespace
