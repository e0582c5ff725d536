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

// One listener as the audio layer knows it: the object listened to and the property. Listen and
// Unlisten look entries up with std::find through the defaulted comparison, so two entries are the
// same listener when both fields match.
struct Registration {
    SonorelObjectID object;  // a device, or the system object for 'dOut'
    UInt32 selector;
    bool operator==(const Registration&) const = default;
};

// One instance's record, also the client data of its listeners. The mutex guards the fields that
// change after Open, except listenerCalls, which is atomic because ListenerCall raises it before
// taking the mutex and Close reads it without.
struct SonorelClockGlobals {
    ComponentInstance delegateClock;
    ComponentInstance self;
    bool running;           // the device reports that it runs
    BKStringRef deviceUID;  // retained; null follows the default output device
    bool uidSet;
    SonorelDeviceID device;  // 0 = none
    Float64 nominalSampleRate;
    // The floor for the next answer; SonorelClockGetTime never returns less than this.
    UInt64 lastReported;
    // Signed, because the device may run behind Microseconds as well as ahead of it.
    SInt32 offset;  // microseconds added to Microseconds between synchronisations
    // The Microseconds reading at the last successful synchronisation, without the offset.
    UInt64 lastSync;
    // With referenceSampleTime this forms one pair: the clock's time at the moment the device
    // stood at that sample. Both must be changed together, or every later synchronisation is
    // shifted.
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
// The last 'sysv' value for which the older per-device and hardware listener calls are used.
constexpr SInt32 kNewestOldListenerSystem = 0x1044;

VYStatus sonorelObjectPropertyListener(SonorelObjectID object, UInt32 count,
                                       const SonorelObjectPropertyAddress* addresses, void* clientData);
VYStatus sonorelClockDevicePropertyListener(SonorelDeviceID device, UInt32 channel, Boolean isInput,
                                            UInt32 propertyID, void* clientData);
VYStatus sonorelClockHardwarePropertyListener(UInt32 propertyID, void* clientData);

// ---- Registrations (under the mutex) ---------------------------------------------

VYStatus Listen(SonorelClockGlobals* g, SonorelObjectID object, UInt32 selector) {
    // Three cases, in this order: a listener whose removal is still pending is taken back, one
    // already registered is left alone, and anything else is added with the audio layer. After a
    // change of nominal rate, for instance, the same two device listeners are dropped and asked
    // for again, and both are taken back from toRemove without a call to the audio layer.
    const Registration r{object, selector};
    if (auto it = std::find(g->toRemove.begin(), g->toRemove.end(), r); it != g->toRemove.end()) {
        g->toRemove.erase(it);  // still registered with the audio layer: keep it
        g->registered.push_back(r);
        return kErrNone;
    }
    if (std::find(g->registered.begin(), g->registered.end(), r) != g->registered.end()) return kErrNone;
    VYStatus err;
    // FlushRemovals makes the same three-way choice, because a listener has to be removed through
    // the family of calls, the procedure and the client data it was added with.
    if (!g->useOldListeners) {
        const SonorelObjectPropertyAddress address{selector, kSonorelObjectPropertyScopeGlobal,
                                                 kSonorelObjectPropertyElementMaster};
        err = AudioObjectAddPropertyListener(object, &address, sonorelObjectPropertyListener, g);
    } else if (object == kSonorelObjectSystemObject) {
        err = AudioHardwareAddPropertyListener(selector, sonorelClockHardwarePropertyListener, g);
    } else {
        err =
            AudioDeviceAddPropertyListener(object, 0, false, selector, sonorelClockDevicePropertyListener, g);
    }
    // Recorded only on success, so Unlisten never queues the removal of a listener that was not
    // added.
    if (err == kErrNone) g->registered.push_back(r);
    return err;
}

void Unlisten(SonorelClockGlobals* g, SonorelObjectID object, UInt32 selector) {
    // Only moves the entry from one list to the other; the audio layer is not called here, since
    // the mutex is held. A pair that is not registered is ignored, so callers need not know which
    // listeners were really added.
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
    // The swap empties the shared list while the mutex is held, so two threads flushing at once
    // never remove the same entry twice.
    removals.swap(g->toRemove);
    const bool old = g->useOldListeners;
    VYMLReturnMutex(g->mutex);
    for (const Registration& r : removals) {
        if (!old) {
            const SonorelObjectPropertyAddress address{r.selector, kSonorelObjectPropertyScopeGlobal,
                                                     kSonorelObjectPropertyElementMaster};
            AudioObjectRemovePropertyListener(r.object, &address, sonorelObjectPropertyListener, g);
        } else if (r.object == kSonorelObjectSystemObject) {
            AudioHardwareRemovePropertyListener(r.selector, sonorelClockHardwarePropertyListener, g);
        } else {
            AudioDeviceRemovePropertyListener(r.object, 0, false, r.selector,
                                              sonorelClockDevicePropertyListener, g);
        }
    }
}

// Forgets the device and queues the removal of its listeners. With withUID false the choice of
// device (a UID, or following the default output) and the default-output listener survive, as
// needed when only the device behind that choice changes. The caller must run FlushRemovals once
// the mutex is released.
void removeAllTracesOfDevice(SonorelClockGlobals* g, bool withUID) {
    // Tested before uidSet is cleared below: the default-output listener exists only while a null
    // UID is in force.
    if (withUID && g->uidSet && !g->deviceUID)
        Unlisten(g, kSonorelObjectSystemObject, kSonorelHardwarePropertyDefaultOutputDevice);
    if (g->device) {
        Unlisten(g, g->device, kSonorelDevicePropertyDeviceIsRunning);
        Unlisten(g, g->device, kSonorelDevicePropertyNominalSampleRate);
    }
    // From here ForThisInstance turns away calls for the old device that arrive before its
    // listeners are really removed.
    g->device = 0;
    g->running = false;
    g->nominalSampleRate = 0;
    if (withUID) {
        BKRelease(g->deviceUID);
        g->deviceUID = nullptr;
        g->uidSet = false;
    }
}

VYStatus ListenToDevice(SonorelClockGlobals* g) {
    // Stops at the first failure, which can leave the first listener registered;
    // removeAllTracesOfDevice finds it in the list and takes it out.
    VYStatus err = Listen(g, g->device, kSonorelDevicePropertyDeviceIsRunning);
    if (err == kErrNone) err = Listen(g, g->device, kSonorelDevicePropertyNominalSampleRate);
    return err;
}

// ---- Property changes (under the mutex) ------------------------------------------

VYStatus propertyListenerDispatch(SonorelClockGlobals* g, UInt32 selector) {
    // Reads the new state from the audio layer rather than from the listener call, so
    // SonorelClockSetAudioDeviceUID can also call it directly to pick up the present state.
    switch (selector) {
        case kSonorelDevicePropertyDeviceIsRunning: {
            UInt32 running = 0, size = sizeof running;
            if (VYStatus err = AudioDeviceGetProperty(g->device, 0, false, selector, &size, &running))
                return err;
            if (!running) {
                g->running = false;
                return kErrNone;
            }
            // A second report of a running device must not move the reference pair, which would
            // throw away the time measured since the start.
            if (g->running) return kErrNone;
            AudioTimeStamp ts{};
            if (VYStatus err = AudioDeviceGetCurrentTime(g->device, &ts)) return err;
            // Without a valid sample time the instance stays marked as not running, and the time
            // goes on from Microseconds and the last offset.
            if (!(ts.mFlags & kSonorelTimeStampSampleTimeValid)) return kErrNone;
            Float64 rate = 0;
            size = sizeof rate;
            if (VYStatus err = AudioDeviceGetProperty(g->device, 0, false,
                                                      kSonorelDevicePropertyNominalSampleRate, &size, &rate))
                return err;
            const UInt64 now = Microseconds();
            g->running = true;
            // The offset is included so that the time carries on without a jump when the device
            // starts. With now 5000000 and offset 200 the reference is 5000200, the very value
            // SonorelClockGetTime would have given at that moment.
            g->referenceTime = now + g->offset;
            g->referenceSampleTime = ts.mSampleTime;
            g->nominalSampleRate = rate;
            return kErrNone;
        }
        case kSonorelDevicePropertyNominalSampleRate: {
            // A stopped device needs nothing here: its rate is read afresh when it starts.
            if (!g->running) return kErrNone;
            // Listen again from the start: the reference taken at the old rate is void.
            const SonorelDeviceID device = g->device;
            // This clears g->device and g->running. The device is therefore saved before and put
            // back after, and the dispatch below finds running false and takes a new reference at
            // the new rate.
            removeAllTracesOfDevice(g, false);
            g->device = device;
            if (VYStatus err = ListenToDevice(g)) return err;
            return propertyListenerDispatch(g, kSonorelDevicePropertyDeviceIsRunning);
        }
        case kSonorelHardwarePropertyDefaultOutputDevice: {
            SonorelDeviceID device = 0;
            UInt32 size = sizeof device;
            if (VYStatus err = AudioHardwareGetProperty(selector, &size, &device)) return err;
            if (device == kSonorelObjectUnknown) return kErrParam;
            // The same device again keeps its reference pair and its listeners.
            if (device == g->device) return kErrNone;
            // False keeps the default-output listener, so the next change of default device is
            // still noticed.
            removeAllTracesOfDevice(g, false);
            g->device = device;
            if (VYStatus err = ListenToDevice(g)) return err;
            return propertyListenerDispatch(g, kSonorelDevicePropertyDeviceIsRunning);
        }
        default:
            return kErrNone;
    }
}

// The common body of the three listener procedures.
template <class Each>
VYStatus ListenerCall(SonorelClockGlobals* g, Each each) {
    // Counted before waiting for the mutex, so Close also sees a listener that is still blocked on
    // it.
    g->listenerCalls.fetch_add(1);
    VYMLGrabMutex(g->mutex);
    // Close sets this under the mutex; a listener that gets the mutex afterwards changes nothing.
    if (!g->closing) each();
    VYMLReturnMutex(g->mutex);
    FlushRemovals(g);
    // The last touch of the record: as soon as the count reaches 0, Close may free it.
    g->listenerCalls.fetch_sub(1);
    return kErrNone;
}

// Calls can arrive late, for a device already replaced or for the default output after a UID was
// set. Only those matching the present choice are acted on.
bool ForThisInstance(SonorelClockGlobals* g, SonorelObjectID object, UInt32 selector) {
    if (selector == kSonorelHardwarePropertyDefaultOutputDevice)
        return object == kSonorelObjectSystemObject && g->uidSet && !g->deviceUID;
    return object != kSonorelObjectUnknown && object == g->device;
}

VYStatus sonorelObjectPropertyListener(SonorelObjectID object, UInt32 count,
                                       const SonorelObjectPropertyAddress* addresses, void* clientData) {
    auto* g = static_cast<SonorelClockGlobals*>(clientData);
    return ListenerCall(g, [&] {
        // Each address is checked just before it is used, because handling an earlier one may have
        // changed the device.
        for (UInt32 i = 0; i < count; ++i)
            if (ForThisInstance(g, object, addresses[i].mSelector))
                propertyListenerDispatch(g, addresses[i].mSelector);
    });
}

VYStatus sonorelClockDevicePropertyListener(SonorelDeviceID device, UInt32, Boolean, UInt32 propertyID,
                                            void* clientData) {
    auto* g = static_cast<SonorelClockGlobals*>(clientData);
    return ListenerCall(g, [&] {
        if (ForThisInstance(g, device, propertyID)) propertyListenerDispatch(g, propertyID);
    });
}

VYStatus sonorelClockHardwarePropertyListener(UInt32 propertyID, void* clientData) {
    auto* g = static_cast<SonorelClockGlobals*>(clientData);
    return ListenerCall(g, [&] {
        // The older hardware call carries no object, so the system object is supplied for the
        // check.
        if (ForThisInstance(g, kSonorelObjectSystemObject, propertyID)) propertyListenerDispatch(g, propertyID);
    });
}

}  // namespace

ComponentInstance SonorelClockDelegate(void* storage) {
    return storage ? static_cast<SonorelClockGlobals*>(storage)->delegateClock : nullptr;
}

// ---- Selectors -------------------------------------------------------------------

VYStatus SonorelClockOpen(SonorelClockGlobals*, ComponentInstance self) {
    SonorelClockGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    if (!(g->mutex = VYMLCreateMutex())) return kErrMemFull;
    if (VYStatus err = clocks::OpenDelegateClock(self, &g->delegateClock)) return err;
    SInt32 version = 0;
    // A failing Gestalt call also selects the older listener calls.
    g->useOldListeners = !(Gestalt(FourCC("sysv"), &version) == kErrNone && version > kNewestOldListenerSystem);
    return kErrNone;
}

VYStatus SonorelClockClose(SonorelClockGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    VYMLGrabMutex(g->mutex);
    // Set in the same hold of the mutex that drops the listeners, so no listener can come between
    // and register new ones.
    g->closing = true;
    removeAllTracesOfDevice(g, true);
    VYMLReturnMutex(g->mutex);
    // Must follow the release of the mutex: removal waits for a running listener, and that
    // listener may be waiting for this mutex.
    FlushRemovals(g);
    // No listener starts any more; let those still inside leave (they only finish up).
    for (int i = 0; g->listenerCalls.load() != 0 && i < 100000; ++i)
        usleep(50);
    // The wait gives up after 100000 naps of 50 microseconds, at least 5 seconds. The record, its
    // mutex and the delegate clock are then left in place, and the call still reports success.
    if (g->listenerCalls.load() != 0) return kErrNone;  // never freed under a listener
    VYMLDestroyMutex(g->mutex);
    const VYStatus err = CloseComponent(g->delegateClock);
    DisposeComponentGlobals(g, self);
    return err;
}

VYStatus SonorelClockVersion(SonorelClockGlobals*) {
    return static_cast<VYStatus>(kSonorelClockVersion);
}

// Between synchronisations the answer is Microseconds plus the offset. When the device runs and
// 0.1 s has passed, the time is worked out from the device's sample count instead and the offset
// is set to match.
VYStatus SonorelClockGetTime(SonorelClockGlobals* g, TimeRecord* out) {
    if (!out) return kErrParam;
    VYMLGrabMutex(g->mutex);
    const UInt64 now = Microseconds();
    UInt64 t = now + g->offset;
    if (g->running && now - g->lastSync >= kResyncInterval) {
        AudioTimeStamp ts{};
        Float64 rate = 0;
        UInt32 size = sizeof rate;
        // If a device call fails, or the rate no longer equals the one the reference was taken at,
        // the offset time is used. lastSync is not moved then, so the next call tries again.
        if (AudioDeviceGetCurrentTime(g->device, &ts) == kErrNone &&
            AudioDeviceGetProperty(g->device, 0, false, kSonorelDevicePropertyNominalSampleRate, &size,
                                   &rate) == kErrNone &&
            rate == g->nominalSampleRate && rate > 0) {
            g->lastSync = now;
            if (ts.mSampleTime < g->referenceSampleTime) {
                // The device restarted its sample clock: take it up from here.
                g->referenceSampleTime = ts.mSampleTime;
                g->referenceTime = now + g->offset;
            }
            // The samples since the reference, plus half a sample, turned into microseconds. At
            // 44100 Hz, 44100 samples after a reference of 5000000 give 44100.5 * 1000000 / 44100,
            // cut to 1000011, so t is 6000011.
            t = g->referenceTime +
                static_cast<UInt64>((ts.mSampleTime - g->referenceSampleTime + 0.5) * 1000000.0 / rate);
            // Going through UInt32 keeps the sign of the difference: t 30 microseconds behind now
            // gives 0xFFFFFFE2, which is -30.
            g->offset = static_cast<SInt32>(static_cast<UInt32>(t - now));
        }
    }
    // A synchronisation can move the time back when the device runs slower than Microseconds; the
    // clock then stands still until the time catches up.
    if (t < g->lastReported) t = g->lastReported;
    g->lastReported = t;
    VYMLReturnMutex(g->mutex);
    out->value = Int64ToWide(static_cast<SInt64>(t));
    out->scale = 1000000;
    out->base = nullptr;
    return kErrNone;
}

VYStatus SonorelClockSetAudioDeviceUID(SonorelClockGlobals* g, BKStringRef uid) {
    VYMLGrabMutex(g->mutex);
    // Choosing the same device again is a no-op that keeps the reference. uidSet tells a null UID
    // that was chosen (follow the default output) from no choice at all.
    if (g->uidSet && (uid == g->deviceUID ||
                      (uid && g->deviceUID && BKStringCompare(uid, g->deviceUID, 0) == kBKCompareEqualTo))) {
        VYMLReturnMutex(g->mutex);
        return kErrNone;
    }
    removeAllTracesOfDevice(g, true);
    g->deviceUID = static_cast<BKStringRef>(BKRetain(uid));
    g->uidSet = true;
    VYStatus err;
    if (!uid) {
        // The listener goes in before the present device is read, so a change between the two
        // steps is not missed.
        err = Listen(g, kSonorelObjectSystemObject, kSonorelHardwarePropertyDefaultOutputDevice);
        if (err == kErrNone) err = propertyListenerDispatch(g, kSonorelHardwarePropertyDefaultOutputDevice);
    } else {
        SonorelDeviceID device = kSonorelObjectUnknown;
        SonorelValueTranslation t{&uid, sizeof uid, &device, sizeof device};
        UInt32 size = sizeof t;
        err = AudioHardwareGetProperty(kSonorelHardwarePropertyDeviceForUID, &size, &t);
        // An unknown UID can come back as success with no device, so the device is checked as well
        // as the error.
        if (err == kErrNone && device == kSonorelObjectUnknown) err = kErrParam;
        if (err == kErrNone) {
            g->device = device;
            err = ListenToDevice(g);
        }
        if (err == kErrNone) err = propertyListenerDispatch(g, kSonorelDevicePropertyDeviceIsRunning);
    }
    // Clearing the choice too means that a retry with the same UID is not mistaken for a repeat of
    // a choice already in force.
    if (err != kErrNone) removeAllTracesOfDevice(g, true);
    VYMLReturnMutex(g->mutex);
    FlushRemovals(g);
    return err;
}
