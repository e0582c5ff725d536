// The audio-device clock: microseconds kept in step with an audio device's sample
// clock, following a device named by UID or the default output device. It
// re-synchronises at most every 0.1 s and never answers a smaller time than before.
// Callbacks and every selector it does not answer go to another clock of the bundle.
//
// Listeners. One procedure per kind serves every instance, told apart by its client
// data (the instance's record); nothing is generated at run time. The audio layer
// waits for a listener that is running when it is removed, and our listeners take
// the instance mutex, so listeners are never removed while that mutex is held:
// removals are collected under it and made after it is released. An instance counts
// the listener calls inside it, and Close waits for them to leave before it frees
// the record.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "datahandlers/clocks/clock_internal.h"
#include "datahandlers/clocks/clock_routines.h"
#include "datahandlers/clocks/clocks.h"
#include "host/audio/audio_device.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_kit.h"
#include "host/settings/settings.h"
#include "host/threads/time.h"

struct Registration {
    AudioObjectID object;  // a device, or the system object for 'dOut'
    UInt32 selector;
    bool operator==(const Registration&) const = default;
};

struct SonorelClockGlobals {
    ComponentInstance delegateClock;
    ComponentInstance self;
    bool running;           // the device reports that it runs
    BKStringRef deviceUID;  // retained; null follows the default output device
    bool uidSet;
    AudioDeviceID device;  // 0 = none
    Float64 nominalSampleRate;
    UInt64 lastReported;
    SInt32 offset;  // microseconds added to Microseconds between synchronisations
    UInt64 lastSync;
    UInt64 referenceTime;
    Float64 referenceSampleTime;
    VYMLMutex mutex;
    bool useOldListeners;
    // Listeners registered, and those to remove once the mutex is released.
    std::vector<Registration> registered;
    std::vector<Registration> toRemove;
    std::atomic<int> listenerCalls;  // listener procedures running for this instance
    bool closing;
};

namespace {

constexpr UInt64 kResyncInterval = 100000;  // microseconds
constexpr SInt32 kNewestOldListenerSystem = 0x1044;

OSStatus sonorelObjectPropertyListener(AudioObjectID object, UInt32 count,
                                       const AudioObjectPropertyAddress* addresses, void* clientData);
OSStatus sonorelClockDevicePropertyListener(AudioDeviceID device, UInt32 channel, Boolean isInput,
                                            UInt32 propertyID, void* clientData);
OSStatus sonorelClockHardwarePropertyListener(UInt32 propertyID, void* clientData);

// ---- Registrations (under the mutex) ---------------------------------------------

OSStatus Listen(SonorelClockGlobals* g, AudioObjectID object, UInt32 selector) {
    const Registration r{object, selector};
    if (auto it = std::find(g->toRemove.begin(), g->toRemove.end(), r); it != g->toRemove.end()) {
        g->toRemove.erase(it);  // still registered with the audio layer: keep it
        g->registered.push_back(r);
        return noErr;
    }
    if (std::find(g->registered.begin(), g->registered.end(), r) != g->registered.end()) return noErr;
    OSStatus err;
    if (!g->useOldListeners) {
        const AudioObjectPropertyAddress address{selector, kAudioObjectPropertyScopeGlobal,
                                                 kAudioObjectPropertyElementMaster};
        err = AudioObjectAddPropertyListener(object, &address, sonorelObjectPropertyListener, g);
    } else if (object == kAudioObjectSystemObject) {
        err = AudioHardwareAddPropertyListener(selector, sonorelClockHardwarePropertyListener, g);
    } else {
        err =
            AudioDeviceAddPropertyListener(object, 0, false, selector, sonorelClockDevicePropertyListener, g);
    }
    if (err == noErr) g->registered.push_back(r);
    return err;
}

void Unlisten(SonorelClockGlobals* g, AudioObjectID object, UInt32 selector) {
    const Registration r{object, selector};
    if (auto it = std::find(g->registered.begin(), g->registered.end(), r); it != g->registered.end()) {
        g->registered.erase(it);
        g->toRemove.push_back(r);
    }
}

// Called without the mutex.
void FlushRemovals(SonorelClockGlobals* g) {
    std::vector<Registration> removals;
    VYMLGrabMutex(g->mutex);
    removals.swap(g->toRemove);
    const bool old = g->useOldListeners;
    VYMLReturnMutex(g->mutex);
    for (const Registration& r : removals) {
        if (!old) {
            const AudioObjectPropertyAddress address{r.selector, kAudioObjectPropertyScopeGlobal,
                                                     kAudioObjectPropertyElementMaster};
            AudioObjectRemovePropertyListener(r.object, &address, sonorelObjectPropertyListener, g);
        } else if (r.object == kAudioObjectSystemObject) {
            AudioHardwareRemovePropertyListener(r.selector, sonorelClockHardwarePropertyListener, g);
        } else {
            AudioDeviceRemovePropertyListener(r.object, 0, false, r.selector,
                                              sonorelClockDevicePropertyListener, g);
        }
    }
}

void removeAllTracesOfDevice(SonorelClockGlobals* g, bool withUID) {
    if (withUID && g->uidSet && !g->deviceUID)
        Unlisten(g, kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
    if (g->device) {
        Unlisten(g, g->device, kAudioDevicePropertyDeviceIsRunning);
        Unlisten(g, g->device, kAudioDevicePropertyNominalSampleRate);
    }
    g->device = 0;
    g->running = false;
    g->nominalSampleRate = 0;
    if (withUID) {
        BKRelease(g->deviceUID);
        g->deviceUID = nullptr;
        g->uidSet = false;
    }
}

OSStatus ListenToDevice(SonorelClockGlobals* g) {
    OSStatus err = Listen(g, g->device, kAudioDevicePropertyDeviceIsRunning);
    if (err == noErr) err = Listen(g, g->device, kAudioDevicePropertyNominalSampleRate);
    return err;
}

// ---- Property changes (under the mutex) ------------------------------------------

OSStatus propertyListenerDispatch(SonorelClockGlobals* g, UInt32 selector) {
    switch (selector) {
        case kAudioDevicePropertyDeviceIsRunning: {
            UInt32 running = 0, size = sizeof running;
            if (OSStatus err = AudioDeviceGetProperty(g->device, 0, false, selector, &size, &running))
                return err;
            if (!running) {
                g->running = false;
                return noErr;
            }
            if (g->running) return noErr;
            AudioTimeStamp ts{};
            if (OSStatus err = AudioDeviceGetCurrentTime(g->device, &ts)) return err;
            if (!(ts.mFlags & kAudioTimeStampSampleTimeValid)) return noErr;
            Float64 rate = 0;
            size = sizeof rate;
            if (OSStatus err = AudioDeviceGetProperty(g->device, 0, false,
                                                      kAudioDevicePropertyNominalSampleRate, &size, &rate))
                return err;
            const UInt64 now = Microseconds();
            g->running = true;
            g->referenceTime = now + g->offset;
            g->referenceSampleTime = ts.mSampleTime;
            g->nominalSampleRate = rate;
            return noErr;
        }
        case kAudioDevicePropertyNominalSampleRate: {
            if (!g->running) return noErr;
            // Listen again from the start: the reference taken at the old rate is void.
            const AudioDeviceID device = g->device;
            removeAllTracesOfDevice(g, false);
            g->device = device;
            if (OSStatus err = ListenToDevice(g)) return err;
            return propertyListenerDispatch(g, kAudioDevicePropertyDeviceIsRunning);
        }
        case kAudioHardwarePropertyDefaultOutputDevice: {
            AudioDeviceID device = 0;
            UInt32 size = sizeof device;
            if (OSStatus err = AudioHardwareGetProperty(selector, &size, &device)) return err;
            if (device == kAudioObjectUnknown) return kErrParam;
            if (device == g->device) return noErr;
            removeAllTracesOfDevice(g, false);
            g->device = device;
            if (OSStatus err = ListenToDevice(g)) return err;
            return propertyListenerDispatch(g, kAudioDevicePropertyDeviceIsRunning);
        }
        default:
            return noErr;
    }
}

// The common body of the three listener procedures.
template <class Each>
OSStatus ListenerCall(SonorelClockGlobals* g, Each each) {
    g->listenerCalls.fetch_add(1);
    VYMLGrabMutex(g->mutex);
    if (!g->closing) each();
    VYMLReturnMutex(g->mutex);
    FlushRemovals(g);
    g->listenerCalls.fetch_sub(1);
    return noErr;
}

bool ForThisInstance(SonorelClockGlobals* g, AudioObjectID object, UInt32 selector) {
    if (selector == kAudioHardwarePropertyDefaultOutputDevice)
        return object == kAudioObjectSystemObject && g->uidSet && !g->deviceUID;
    return object != kAudioObjectUnknown && object == g->device;
}

OSStatus sonorelObjectPropertyListener(AudioObjectID object, UInt32 count,
                                       const AudioObjectPropertyAddress* addresses, void* clientData) {
    auto* g = static_cast<SonorelClockGlobals*>(clientData);
    return ListenerCall(g, [&] {
        for (UInt32 i = 0; i < count; ++i)
            if (ForThisInstance(g, object, addresses[i].mSelector))
                propertyListenerDispatch(g, addresses[i].mSelector);
    });
}

OSStatus sonorelClockDevicePropertyListener(AudioDeviceID device, UInt32, Boolean, UInt32 propertyID,
                                            void* clientData) {
    auto* g = static_cast<SonorelClockGlobals*>(clientData);
    return ListenerCall(g, [&] {
        if (ForThisInstance(g, device, propertyID)) propertyListenerDispatch(g, propertyID);
    });
}

OSStatus sonorelClockHardwarePropertyListener(UInt32 propertyID, void* clientData) {
    auto* g = static_cast<SonorelClockGlobals*>(clientData);
    return ListenerCall(g, [&] {
        if (ForThisInstance(g, kAudioObjectSystemObject, propertyID)) propertyListenerDispatch(g, propertyID);
    });
}

}  // namespace

ComponentInstance SonorelClockDelegate(void* storage) {
    return storage ? static_cast<SonorelClockGlobals*>(storage)->delegateClock : nullptr;
}

// ---- Selectors -------------------------------------------------------------------

ComponentResult SonorelClockOpen(SonorelClockGlobals*, ComponentInstance self) {
    SonorelClockGlobals* g = nullptr;
    if (OSErr err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    if (!(g->mutex = VYMLCreateMutex())) return kErrMemFull;
    if (OSErr err = clocks::OpenDelegateClock(self, &g->delegateClock)) return err;
    SInt32 version = 0;
    g->useOldListeners = !(Gestalt(FourCC("sysv"), &version) == noErr && version > kNewestOldListenerSystem);
    return noErr;
}

ComponentResult SonorelClockClose(SonorelClockGlobals* g, ComponentInstance self) {
    if (!g) return noErr;
    VYMLGrabMutex(g->mutex);
    g->closing = true;
    removeAllTracesOfDevice(g, true);
    VYMLReturnMutex(g->mutex);
    FlushRemovals(g);
    // No listener starts any more; let those still inside leave (they only finish up).
    for (int i = 0; g->listenerCalls.load() != 0 && i < 100000; ++i)
        usleep(50);
    if (g->listenerCalls.load() != 0) return noErr;  // never freed under a listener
    VYMLDestroyMutex(g->mutex);
    const OSErr err = CloseComponent(g->delegateClock);
    DisposeComponentGlobals(g, self);
    return err;
}

ComponentResult SonorelClockVersion(SonorelClockGlobals*) {
    return static_cast<ComponentResult>(kSonorelClockVersion);
}

ComponentResult SonorelClockGetTime(SonorelClockGlobals* g, TimeRecord* out) {
    if (!out) return kErrParam;
    VYMLGrabMutex(g->mutex);
    const UInt64 now = Microseconds();
    UInt64 t = now + g->offset;
    if (g->running && now - g->lastSync >= kResyncInterval) {
        AudioTimeStamp ts{};
        Float64 rate = 0;
        UInt32 size = sizeof rate;
        if (AudioDeviceGetCurrentTime(g->device, &ts) == noErr &&
            AudioDeviceGetProperty(g->device, 0, false, kAudioDevicePropertyNominalSampleRate, &size,
                                   &rate) == noErr &&
            rate == g->nominalSampleRate && rate > 0) {
            g->lastSync = now;
            if (ts.mSampleTime < g->referenceSampleTime) {
                // The device restarted its sample clock: take it up from here.
                g->referenceSampleTime = ts.mSampleTime;
                g->referenceTime = now + g->offset;
            }
            t = g->referenceTime +
                static_cast<UInt64>((ts.mSampleTime - g->referenceSampleTime + 0.5) * 1000000.0 / rate);
            g->offset = static_cast<SInt32>(static_cast<UInt32>(t - now));
        }
    }
    if (t < g->lastReported) t = g->lastReported;
    g->lastReported = t;
    VYMLReturnMutex(g->mutex);
    out->value = Int64ToWide(static_cast<SInt64>(t));
    out->scale = 1000000;
    out->base = nullptr;
    return noErr;
}

ComponentResult SonorelClockSetAudioDeviceUID(SonorelClockGlobals* g, BKStringRef uid) {
    VYMLGrabMutex(g->mutex);
    if (g->uidSet && (uid == g->deviceUID ||
                      (uid && g->deviceUID && BKStringCompare(uid, g->deviceUID, 0) == kBKCompareEqualTo))) {
        VYMLReturnMutex(g->mutex);
        return noErr;
    }
    removeAllTracesOfDevice(g, true);
    g->deviceUID = static_cast<BKStringRef>(BKRetain(uid));
    g->uidSet = true;
    OSStatus err;
    if (!uid) {
        err = Listen(g, kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
        if (err == noErr) err = propertyListenerDispatch(g, kAudioHardwarePropertyDefaultOutputDevice);
    } else {
        AudioDeviceID device = kAudioObjectUnknown;
        AudioValueTranslation t{&uid, sizeof uid, &device, sizeof device};
        UInt32 size = sizeof t;
        err = AudioHardwareGetProperty(kAudioHardwarePropertyDeviceForUID, &size, &t);
        if (err == noErr && device == kAudioObjectUnknown) err = kErrParam;
        if (err == noErr) {
            g->device = device;
            err = ListenToDevice(g);
        }
        if (err == noErr) err = propertyListenerDispatch(g, kAudioDevicePropertyDeviceIsRunning);
    }
    if (err != noErr) removeAllTracesOfDevice(g, true);
    VYMLReturnMutex(g->mutex);
    FlushRemovals(g);
    return err;
}
