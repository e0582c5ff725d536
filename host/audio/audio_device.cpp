// Virtual audio devices and their property listeners (see audio_device.h).
#include "host/audio/audio_device.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/threads/time.h"

namespace {

constexpr const char* kDefaultDeviceUID = "VistrelVirtualOutput";
constexpr Float64 kDefaultSampleRate = 44100.0;
constexpr Float64 kHostTicksPerSecond = 1e9;

struct Device {
    AudioDeviceID id = 0;
    std::string uid;
    Float64 rate = kDefaultSampleRate;
    Float64 skew = 1.0;
    bool running = true;
    bool handStepped = false;
    // Free-running: the sample time at startHost. Hand-stepped: the current sample
    // and host time.
    UInt64 anchorHost = 0;
    Float64 anchorSample = 0;
};

enum class ListenerKind { kObject, kDevice, kHardware };

struct Listener {
    ListenerKind kind;
    AudioObjectID object;
    UInt32 selector;
    AudioObjectPropertyListenerProc objectProc = nullptr;
    AudioDevicePropertyListenerProc deviceProc = nullptr;
    AudioHardwarePropertyListenerProc hardwareProc = nullptr;
    void* clientData = nullptr;
    int busy = 0;  // calls running now (only ever on the notification thread)
    bool removed = false;
};

struct Notification {
    AudioObjectID object;
    UInt32 selector;
};

struct AudioState {
    std::mutex lock;
    std::condition_variable changed;  // listener finished, queue drained, work queued
    std::vector<Device> devices;
    AudioDeviceID nextID = 2;
    AudioDeviceID defaultOutput = 0;
    std::vector<std::shared_ptr<Listener>> listeners;
    std::deque<Notification> queue;
    UInt64 queued = 0;     // notifications ever queued
    UInt64 delivered = 0;  // notifications ever delivered
    bool threadStarted = false;
    std::thread::id notificationThread;
};

UInt64 HostNow() {
    return Microseconds() * 1000u;
}

void AddDefaultDevice(AudioState& s) {
    Device d;
    d.id = s.nextID++;
    d.uid = kDefaultDeviceUID;
    d.anchorHost = HostNow();
    s.devices.push_back(d);
    s.defaultOutput = d.id;
}

AudioState& State() {
    static AudioState* state = [] {
        auto* s = new AudioState;  // kept for the life of the process: the thread uses it
        AddDefaultDevice(*s);
        return s;
    }();
    return *state;
}

Device* FindDevice(AudioState& s, AudioDeviceID id) {
    for (Device& d : s.devices)
        if (d.id == id) return &d;
    return nullptr;
}

Float64 CurrentSample(const Device& d, UInt64 hostNow) {
    if (d.handStepped || !d.running) return d.anchorSample;
    const Float64 seconds = static_cast<Float64>(hostNow - d.anchorHost) / kHostTicksPerSecond;
    return d.anchorSample + seconds * d.rate * d.skew;
}

// Restarts the free-running clock from where it is now, before its rate or skew changes.
void Reanchor(Device& d) {
    if (d.handStepped || !d.running) return;
    const UInt64 now = HostNow();
    d.anchorSample = CurrentSample(d, now);
    d.anchorHost = now;
}

void NotificationLoop() {
    AudioState& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    for (;;) {
        s.changed.wait(hold, [&] { return !s.queue.empty(); });
        const Notification n = s.queue.front();
        s.queue.pop_front();
        std::vector<std::shared_ptr<Listener>> targets;
        for (const auto& l : s.listeners) {
            if (l->object != n.object || l->selector != n.selector) continue;
            if (l->kind == ListenerKind::kHardware && n.object != kAudioObjectSystemObject) continue;
            targets.push_back(l);
        }
        for (const auto& l : targets) {
            if (l->removed) continue;
            ++l->busy;
            hold.unlock();
            const AudioObjectPropertyAddress address{n.selector, kAudioObjectPropertyScopeGlobal,
                                                     kAudioObjectPropertyElementMaster};
            switch (l->kind) {
                case ListenerKind::kObject:
                    l->objectProc(n.object, 1, &address, l->clientData);
                    break;
                case ListenerKind::kDevice:
                    l->deviceProc(n.object, 0, false, n.selector, l->clientData);
                    break;
                case ListenerKind::kHardware:
                    l->hardwareProc(n.selector, l->clientData);
                    break;
            }
            hold.lock();
            --l->busy;
            s.changed.notify_all();
        }
        ++s.delivered;
        s.changed.notify_all();
    }
}

// Caller holds s.lock.
void Notify(AudioState& s, AudioObjectID object, UInt32 selector) {
    if (!s.threadStarted) {
        std::thread t(NotificationLoop);
        s.notificationThread = t.get_id();
        t.detach();
        s.threadStarted = true;
    }
    s.queue.push_back({object, selector});
    ++s.queued;
    s.changed.notify_all();
}

OSStatus AddListener(std::shared_ptr<Listener> listener) {
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    if (listener->object != kAudioObjectSystemObject && !FindDevice(s, listener->object))
        return kAudioHardwareBadDeviceError;
    for (const auto& l : s.listeners) {
        if (l->kind == listener->kind && l->object == listener->object && l->selector == listener->selector &&
            l->objectProc == listener->objectProc && l->deviceProc == listener->deviceProc &&
            l->hardwareProc == listener->hardwareProc && l->clientData == listener->clientData)
            return noErr;  // registered once, as the audio system does
    }
    s.listeners.push_back(std::move(listener));
    return noErr;
}

template <class Match>
OSStatus RemoveListener(Match match) {
    AudioState& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    for (auto it = s.listeners.begin(); it != s.listeners.end(); ++it) {
        if (!match(**it)) continue;
        std::shared_ptr<Listener> l = *it;
        l->removed = true;
        s.listeners.erase(it);
        if (std::this_thread::get_id() != s.notificationThread)
            s.changed.wait(hold, [&] { return l->busy == 0; });
        return noErr;
    }
    // Removing a listener that is not there is not an error for the audio system either.
    return noErr;
}

}  // namespace

// ---- Queries ---------------------------------------------------------------------

OSStatus AudioHardwareGetProperty(UInt32 propertyID, UInt32* ioSize, void* data) {
    if (ioSize == nullptr || data == nullptr) return kAudioHardwareIllegalOperationError;
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    switch (propertyID) {
        case kAudioHardwarePropertyDefaultOutputDevice:
            if (*ioSize < sizeof(AudioDeviceID)) return kAudioHardwareBadPropertySizeError;
            *static_cast<AudioDeviceID*>(data) = s.defaultOutput;
            *ioSize = sizeof(AudioDeviceID);
            return noErr;
        case kAudioHardwarePropertyDevices: {
            const size_t room = *ioSize / sizeof(AudioDeviceID);
            const size_t n = std::min(room, s.devices.size());
            for (size_t i = 0; i < n; ++i)
                static_cast<AudioDeviceID*>(data)[i] = s.devices[i].id;
            *ioSize = static_cast<UInt32>(n * sizeof(AudioDeviceID));
            return n < s.devices.size() ? kAudioHardwareBadPropertySizeError : noErr;
        }
        case kAudioHardwarePropertyDeviceForUID: {
            if (*ioSize < sizeof(AudioValueTranslation)) return kAudioHardwareBadPropertySizeError;
            auto* t = static_cast<AudioValueTranslation*>(data);
            if (t->mInputData == nullptr || t->mInputDataSize < sizeof(BKStringRef) ||
                t->mOutputData == nullptr || t->mOutputDataSize < sizeof(AudioDeviceID))
                return kAudioHardwareBadPropertySizeError;
            BKStringRef uid = *static_cast<BKStringRef*>(t->mInputData);
            AudioDeviceID found = kAudioObjectUnknown;
            char text[256];
            if (uid && BKStringGetCString(uid, text, sizeof text, kBKStringEncodingUTF8)) {
                for (const Device& d : s.devices)
                    if (d.uid == text) found = d.id;
            }
            *static_cast<AudioDeviceID*>(t->mOutputData) = found;
            t->mOutputDataSize = sizeof(AudioDeviceID);
            return noErr;
        }
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus AudioDeviceGetProperty(AudioDeviceID device, UInt32, Boolean, UInt32 propertyID, UInt32* ioSize,
                                void* data) {
    if (ioSize == nullptr || data == nullptr) return kAudioHardwareIllegalOperationError;
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    const Device* d = FindDevice(s, device);
    if (!d) return kAudioHardwareBadDeviceError;
    switch (propertyID) {
        case kAudioDevicePropertyDeviceIsRunning:
            if (*ioSize < sizeof(UInt32)) return kAudioHardwareBadPropertySizeError;
            *static_cast<UInt32*>(data) = d->running ? 1 : 0;
            *ioSize = sizeof(UInt32);
            return noErr;
        case kAudioDevicePropertyNominalSampleRate:
            if (*ioSize < sizeof(Float64)) return kAudioHardwareBadPropertySizeError;
            *static_cast<Float64*>(data) = d->rate;
            *ioSize = sizeof(Float64);
            return noErr;
        case kAudioDevicePropertyDeviceUID: {
            if (*ioSize < sizeof(BKStringRef)) return kAudioHardwareBadPropertySizeError;
            BKStringRef uid = BKStringCreateWithCString(nullptr, d->uid.c_str(), kBKStringEncodingUTF8);
            if (!uid) return kAudioHardwareIllegalOperationError;
            *static_cast<BKStringRef*>(data) = uid;
            *ioSize = sizeof(BKStringRef);
            return noErr;
        }
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus AudioDeviceGetCurrentTime(AudioDeviceID device, AudioTimeStamp* time) {
    if (time == nullptr) return kAudioHardwareIllegalOperationError;
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    const Device* d = FindDevice(s, device);
    if (!d) return kAudioHardwareBadDeviceError;
    if (!d->running) return kAudioHardwareNotRunningError;
    const UInt64 now = d->handStepped ? d->anchorHost : HostNow();
    std::memset(time, 0, sizeof *time);
    time->mSampleTime = CurrentSample(*d, now);
    time->mHostTime = now;
    time->mRateScalar = 1.0 / d->skew;
    time->mFlags =
        kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid | kAudioTimeStampRateScalarValid;
    return noErr;
}

Float64 AudioGetHostClockFrequency() {
    return kHostTicksPerSecond;
}

UInt64 AudioGetCurrentHostTime() {
    return HostNow();
}

// ---- Listeners -------------------------------------------------------------------

OSStatus AudioObjectAddPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                        AudioObjectPropertyListenerProc proc, void* clientData) {
    if (address == nullptr || proc == nullptr) return kAudioHardwareIllegalOperationError;
    auto l = std::make_shared<Listener>(Listener{ListenerKind::kObject, object, address->mSelector});
    l->objectProc = proc;
    l->clientData = clientData;
    return AddListener(std::move(l));
}

OSStatus AudioObjectRemovePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                           AudioObjectPropertyListenerProc proc, void* clientData) {
    if (address == nullptr || proc == nullptr) return kAudioHardwareIllegalOperationError;
    return RemoveListener([&](const Listener& l) {
        return l.kind == ListenerKind::kObject && l.object == object && l.selector == address->mSelector &&
               l.objectProc == proc && l.clientData == clientData;
    });
}

OSStatus AudioDeviceAddPropertyListener(AudioDeviceID device, UInt32, Boolean, UInt32 propertyID,
                                        AudioDevicePropertyListenerProc proc, void* clientData) {
    if (proc == nullptr) return kAudioHardwareIllegalOperationError;
    if (device == kAudioObjectSystemObject) return kAudioHardwareBadDeviceError;
    auto l = std::make_shared<Listener>(Listener{ListenerKind::kDevice, device, propertyID});
    l->deviceProc = proc;
    l->clientData = clientData;
    return AddListener(std::move(l));
}

OSStatus AudioDeviceRemovePropertyListener(AudioDeviceID device, UInt32, Boolean, UInt32 propertyID,
                                           AudioDevicePropertyListenerProc proc, void* clientData) {
    return RemoveListener([&](const Listener& l) {
        return l.kind == ListenerKind::kDevice && l.object == device && l.selector == propertyID &&
               l.deviceProc == proc && l.clientData == clientData;
    });
}

OSStatus AudioHardwareAddPropertyListener(UInt32 propertyID, AudioHardwarePropertyListenerProc proc,
                                          void* clientData) {
    if (proc == nullptr) return kAudioHardwareIllegalOperationError;
    auto l =
        std::make_shared<Listener>(Listener{ListenerKind::kHardware, kAudioObjectSystemObject, propertyID});
    l->hardwareProc = proc;
    l->clientData = clientData;
    return AddListener(std::move(l));
}

OSStatus AudioHardwareRemovePropertyListener(UInt32 propertyID, AudioHardwarePropertyListenerProc proc,
                                             void* clientData) {
    return RemoveListener([&](const Listener& l) {
        return l.kind == ListenerKind::kHardware && l.selector == propertyID && l.hardwareProc == proc &&
               l.clientData == clientData;
    });
}

// ---- Virtual devices -------------------------------------------------------------

void VYAudioResetDevices() {
    VYAudioWaitForNotifications();
    {
        AudioState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        const AudioDeviceID oldDefault = s.defaultOutput;
        s.devices.clear();
        AddDefaultDevice(s);
        if (s.defaultOutput != oldDefault)
            Notify(s, kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
    }
    VYAudioWaitForNotifications();
}

AudioDeviceID VYAudioAddDevice(const char* uid, Float64 nominalSampleRate) {
    if (uid == nullptr || !(nominalSampleRate > 0)) return 0;
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    for (const Device& d : s.devices)
        if (d.uid == uid) return 0;
    Device d;
    d.id = s.nextID++;
    d.uid = uid;
    d.rate = nominalSampleRate;
    d.anchorHost = HostNow();
    s.devices.push_back(d);
    Notify(s, kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
    return d.id;
}

OSStatus VYAudioRemoveDevice(AudioDeviceID device) {
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    for (auto it = s.devices.begin(); it != s.devices.end(); ++it) {
        if (it->id != device) continue;
        s.devices.erase(it);
        Notify(s, kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
        if (s.defaultOutput == device) {
            s.defaultOutput = s.devices.empty() ? kAudioObjectUnknown : s.devices.front().id;
            Notify(s, kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
        }
        return noErr;
    }
    return kAudioHardwareBadDeviceError;
}

OSStatus VYAudioSetDefaultOutputDevice(AudioDeviceID device) {
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!FindDevice(s, device)) return kAudioHardwareBadDeviceError;
    if (s.defaultOutput == device) return noErr;
    s.defaultOutput = device;
    Notify(s, kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
    return noErr;
}

OSStatus VYAudioDeviceSetRunning(AudioDeviceID device, bool running) {
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    Device* d = FindDevice(s, device);
    if (!d) return kAudioHardwareBadDeviceError;
    if (d->running == running) return noErr;
    d->running = running;
    if (running) {
        d->anchorSample = 0;
        d->anchorHost = HostNow();
    }
    Notify(s, device, kAudioDevicePropertyDeviceIsRunning);
    return noErr;
}

OSStatus VYAudioDeviceSetNominalSampleRate(AudioDeviceID device, Float64 rate) {
    if (!(rate > 0)) return kAudioHardwareIllegalOperationError;
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    Device* d = FindDevice(s, device);
    if (!d) return kAudioHardwareBadDeviceError;
    if (d->rate == rate) return noErr;
    Reanchor(*d);
    d->rate = rate;
    Notify(s, device, kAudioDevicePropertyNominalSampleRate);
    return noErr;
}

OSStatus VYAudioDeviceSetSkew(AudioDeviceID device, Float64 skew) {
    if (!(skew > 0)) return kAudioHardwareIllegalOperationError;
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    Device* d = FindDevice(s, device);
    if (!d) return kAudioHardwareBadDeviceError;
    Reanchor(*d);
    d->skew = skew;
    return noErr;
}

OSStatus VYAudioDeviceSetHandStepped(AudioDeviceID device, bool handStepped) {
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    Device* d = FindDevice(s, device);
    if (!d) return kAudioHardwareBadDeviceError;
    if (d->handStepped == handStepped) return noErr;
    const UInt64 now = HostNow();
    if (handStepped) {
        d->anchorSample = CurrentSample(*d, now);
        d->anchorHost = now;
        d->handStepped = true;
    } else {
        // Free-running again from the stepped sample time, on the real host clock.
        d->handStepped = false;
        d->anchorHost = now;
    }
    return noErr;
}

OSStatus VYAudioDeviceStep(AudioDeviceID device, Float64 samples) {
    if (!(samples >= 0)) return kAudioHardwareIllegalOperationError;
    AudioState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    Device* d = FindDevice(s, device);
    if (!d) return kAudioHardwareBadDeviceError;
    if (!d->handStepped) return kAudioHardwareIllegalOperationError;
    d->anchorSample += samples;
    d->anchorHost += static_cast<UInt64>(samples * kHostTicksPerSecond / (d->rate * d->skew) + 0.5);
    return noErr;
}

void VYAudioWaitForNotifications() {
    AudioState& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    if (std::this_thread::get_id() == s.notificationThread) return;  // it would wait for itself
    const UInt64 target = s.queued;
    s.changed.wait_for(hold, std::chrono::seconds(5), [&] { return s.delivered >= target; });
}
