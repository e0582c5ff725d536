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
    std::atomic<bool> removed{false};
    std::atomic<int> calls{0};
    static std::atomic<int> late;
    static OSStatus Notify(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                           AudioBufferList*) {
        auto* g = static_cast<Guarded*>(refCon);
        if (g->removed) ++late;
        ++g->calls;
        return noErr;
    }
    static OSStatus Source(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts,
                           UInt32 bus, UInt32 frames, AudioBufferList* list) {
        Notify(refCon, flags, ts, bus, frames, list);
        for (UInt32 c = 0; c < list->mNumberBuffers; ++c) {
            auto* out = static_cast<float*>(list->mBuffers[c].mData);
            for (UInt32 i = 0; i < frames; ++i)
                out[i] = 0.25f * static_cast<float>((i % 64)) / 64.0f;
        }
        return noErr;
    }
};
std::atomic<int> Guarded::late{0};

// The mixer's input: the shelf, rendered through its fast-dispatch procedure.
struct ShelfPull {
    AudioUnitRenderProc render;
    void* storage;
    static OSStatus Render(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32,
                           UInt32 frames, AudioBufferList* list) {
        auto* p = static_cast<ShelfPull*>(refCon);
        return p->render(p->storage, flags, ts, 0, frames, list);
    }
};

TEST(AudioUnitsThreads, RenderThreadWithParameterChangesNotificationsAndCallbacksComingAndGoing) {
    AudioUnit mixer = OpenUnit(kAudioUnitTypeMixer, kAudioUnitSubTypeMatrixMixer);
    AudioUnit shelf = OpenUnit(kAudioUnitTypeEffect, kAudioUnitSubTypeLowShelfFilter);
    ASSERT_EQ(SetFormat(shelf, kAudioUnitScopeInput, 0, Planar(48000, 2)), noErr);
    ASSERT_EQ(SetFormat(shelf, kAudioUnitScopeOutput, 0, Planar(48000, 2)), noErr);
    ASSERT_EQ(SetFormat(mixer, kAudioUnitScopeInput, 0, Planar(48000, 2)), noErr);
    ASSERT_EQ(SetFormat(mixer, kAudioUnitScopeOutput, 0, Planar(48000, 2)), noErr);
    auto* firstSource = new Guarded;
    ASSERT_EQ(SetCallback(shelf, 0, Guarded::Source, firstSource), noErr);
    ShelfPull pull{};
    UInt32 size = sizeof(void*);
    ASSERT_EQ(AudioUnitGetProperty(shelf, kAudioUnitPropertyFastDispatch, kAudioUnitScopeGlobal,
                                   kAudioUnitRenderSelect, &pull.render, &size),
              noErr);
    pull.storage = GetComponentInstanceStorage(shelf);
    ASSERT_EQ(SetCallback(mixer, 0, ShelfPull::Render, &pull), noErr);
    const UInt32 on = 1;
    ASSERT_EQ(AudioUnitSetProperty(mixer, kAudioUnitPropertyMeteringMode, kAudioUnitScopeOutput, 0, &on, 4),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(shelf), noErr);
    ASSERT_EQ(AudioUnitInitialize(mixer), noErr);

    std::atomic<bool> stop{false};
    std::atomic<int> renders{0};
    std::thread renderer([&] {
        PlanarBuffers out(2, 256);
        AudioTimeStamp ts{};
        ts.mFlags = kAudioTimeStampSampleTimeValid;
        while (!stop) {
            AudioUnitRenderActionFlags flags = 0;
            EXPECT_EQ(AudioUnitRender(mixer, &flags, &ts, 0, 256, out.Reset(256)), noErr);
            ts.mSampleTime += 256;
            ++renders;
        }
    });
    auto until = [&](int n) {
        const int target = renders + n;
        while (renders < target && !stop)
            std::this_thread::yield();
    };
    std::thread parameters([&] {
        for (int i = 0; !stop; ++i) {
            const float g = static_cast<float>(i % 100) / 100.0f;
            AudioUnitSetParameter(mixer, kMatrixMixerParamVolume, kAudioUnitScopeGlobal,
                                  MatrixMixerCrosspointElement(i % 2, (i / 2) % 2), g, 0);
            AudioUnitSetParameter(mixer, kMatrixMixerParamVolume, kAudioUnitScopeGlobal,
                                  kMatrixMixerMasterElement, 1.0f - g, 0);
            AudioUnitSetParameter(shelf, kShelfFilterParamCutoffFrequency, kAudioUnitScopeGlobal, 0,
                                  100.0f + i % 900, 0);
            AudioUnitSetParameter(shelf, kShelfFilterParamGain, kAudioUnitScopeGlobal, 0,
                                  static_cast<float>(i % 24), 0);
            AudioUnitParameterValue meter;
            AudioUnitGetParameter(mixer, kMatrixMixerParamPostAveragePower, kAudioUnitScopeOutput, 0, &meter);
        }
    });
    std::thread notifications([&] {
        for (int i = 0; i < 200 && !stop; ++i) {
            auto* g = new Guarded;
            AudioUnit unit = i % 2 ? mixer : shelf;
            ASSERT_EQ(AudioUnitAddRenderNotify(unit, Guarded::Notify, g), noErr);
            until(1);
            ASSERT_EQ(AudioUnitRemoveRenderNotify(unit, Guarded::Notify, g), noErr);
            g->removed = true;
            delete g;
        }
    });
    std::thread callbacks([&] {
        Guarded* current = firstSource;
        for (int i = 0; i < 200 && !stop; ++i) {
            auto* next = new Guarded;
            ASSERT_EQ(SetCallback(shelf, 0, Guarded::Source, next), noErr);
            current->removed = true;
            delete current;
            current = next;
            until(1);
        }
        ASSERT_EQ(SetCallback(shelf, 0, nullptr, nullptr), noErr);
        current->removed = true;
        delete current;
    });
    notifications.join();
    callbacks.join();
    stop = true;
    parameters.join();
    renderer.join();
    EXPECT_EQ(Guarded::late, 0);
    EXPECT_GT(renders, 200);
    CloseComponent(mixer);
    CloseComponent(shelf);
}

TEST(AudioUnitsThreads, OutputUnitOnAFreeRunningDeviceStartedStoppedAndReshapedByClients) {
    VYAudioResetDevices();
    const AudioDeviceID d = VYAudioAddDevice("busy", 48000);
    ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(d, 64), noErr);
    AudioUnit u = OpenUnit(kAudioUnitTypeOutput, kAudioUnitSubTypeHALOutput);
    ASSERT_EQ(AudioUnitSetProperty(u, kAudioOutputUnitPropertyCurrentDevice, kAudioUnitScopeGlobal, 0, &d, 4),
              noErr);
    auto* source = new Guarded;
    ASSERT_EQ(SetCallback(u, 0, Guarded::Source, source), noErr);
    ASSERT_EQ(AudioUnitInitialize(u), noErr);
    std::atomic<bool> stop{false};
    std::thread device([&] {
        for (int i = 0; !stop; ++i) {
            VYAudioDeviceSetBufferFrameSize(d, 32 + 16 * (i % 4));
            VYAudioDeviceSetChannelCount(d, 1 + i % 3);
            VYAudioDeviceRaiseOverload(d);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(AudioOutputUnitStart(u), noErr);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        UInt32 frames = 0, size = 4;
        AudioUnitGetProperty(u, kAudioDevicePropertyBufferFrameSize, kAudioUnitScopeGlobal, 0, &frames,
                             &size);
        ASSERT_EQ(AudioOutputUnitStop(u), noErr);
        const int calls = source->calls;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_EQ(source->calls, calls);  // stopped means not called
    }
    stop = true;
    device.join();
    CloseComponent(u);
    source->removed = true;
    delete source;
    EXPECT_EQ(Guarded::late, 0);
    VYAudioResetDevices();
}

struct IOCounter {
    std::atomic<bool> stopped{false};
    std::atomic<int> calls{0}, late{0};
    static OSStatus Proc(AudioDeviceID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                         AudioBufferList* out, const AudioTimeStamp*, void* client) {
        auto* c = static_cast<IOCounter*>(client);
        if (c->stopped) ++c->late;
        ++c->calls;
        static_cast<float*>(out->mBuffers[0].mData)[0] = 0.5f;
        return noErr;
    }
};

TEST(AudioUnitsThreads, DeviceIOProceduresAndSinksComeAndGoFromSeveralThreads) {
    VYAudioResetDevices();
    const AudioDeviceID free = VYAudioAddDevice("free", 48000);
    const AudioDeviceID stepped = VYAudioAddDevice("stepped", 48000);
    ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(free, 32), noErr);
    ASSERT_EQ(VYAudioDeviceSetHandStepped(stepped, true), noErr);
    ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(stepped, 32), noErr);
    std::atomic<bool> stop{false};
    std::atomic<int> late{0};
    auto client = [&](AudioDeviceID d) {
        for (int i = 0; i < 100; ++i) {
            auto* c = new IOCounter;
            AudioDeviceIOProcID id;
            ASSERT_EQ(AudioDeviceCreateIOProcID(d, IOCounter::Proc, c, &id), noErr);
            ASSERT_EQ(AudioDeviceStart(d, id), noErr);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ASSERT_EQ(i % 2 ? AudioDeviceStop(d, id) : AudioDeviceDestroyIOProcID(d, id), noErr);
            c->stopped = true;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            late += c->late;
            if (i % 2) { ASSERT_EQ(AudioDeviceDestroyIOProcID(d, id), noErr); }
            delete c;
        }
    };
    std::thread stepper([&] {
        while (!stop)
            VYAudioDeviceStep(stepped, 100);
    });
    std::thread sinks([&] {
        while (!stop) {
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
    static void Proc(void* refCon, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
        auto* l = static_cast<CountingListener*>(refCon);
        if (l->removed) ++l->late;
    }
};

TEST(AudioUnitsThreads, UnitListenersRemovedWhileTheNotificationThreadCallsThem) {
    VYAudioResetDevices();
    const AudioDeviceID d = VYAudioAddDevice("noisy", 44100);
    AudioUnit u = OpenUnit(kAudioUnitTypeOutput, kAudioUnitSubTypeHALOutput);
    ASSERT_EQ(AudioUnitSetProperty(u, kAudioOutputUnitPropertyCurrentDevice, kAudioUnitScopeGlobal, 0, &d, 4),
              noErr);
    std::atomic<bool> stop{false};
    std::thread raiser([&] {
        while (!stop) {
            VYAudioDeviceRaiseOverload(d);
            std::this_thread::yield();
        }
    });
    int late = 0;
    for (int i = 0; i < 300; ++i) {
        CountingListener l;
        ASSERT_EQ(AudioUnitAddPropertyListener(u, kAudioDevicePropertyProcessorOverload,
                                               CountingListener::Proc, &l),
                  noErr);
        std::this_thread::yield();
        ASSERT_EQ(AudioUnitRemovePropertyListener(u, kAudioDevicePropertyProcessorOverload,
                                                  CountingListener::Proc, &l),
                  noErr);
        l.removed = true;
        late += l.late;
    }
    stop = true;
    raiser.join();
    VYAudioWaitForNotifications();
    EXPECT_EQ(late, 0);
    CloseComponent(u);
    VYAudioResetDevices();
}

}  // namespace
