// Sound output components, one registered per audio device on first request.
#include "host/audio/sound_output.h"

#include <map>
#include <mutex>

#include "host/bedrock/bkstring.h"
#include "host/core/status.h"
#include "host/interfaces/sound_component_glue.h"

namespace {

// Held across both the lookup and the registration, so two threads asking for the same new device
// cannot each register a component for it.
std::mutex gLock;
// Filled only after a registration succeeds and never erased, so later requests for a device ID
// get the same component back.
std::map<SonorelDeviceID, Component> gComponents;

// The instance's storage holds its device (the component's refcon).
VYStatus SoundOutputEntry(ComponentParameters* p, void* storage) {
    switch (p->what) {
        case kComponentOpenSelect: {
            auto self = FromComponentSlot<ComponentInstance>(p->params[0]);
            // The storage pointer is the device ID itself, not an address: it must not be
            // dereferenced, and close has nothing to free.
            SetComponentInstanceStorage(self, reinterpret_cast<void*>(GetComponentRefcon(self)));
            return kErrNone;
        }
        case kComponentCloseSelect:
            return kErrNone;
        case kSoundComponentGetInfoSelect: {
            const auto selector = FromComponentSlot<OSType>(p->params[1]);
            auto* info = FromComponentSlot<void*>(p->params[2]);
            if (!info) return kErrParam;
            if (selector != kSoundOutputInfoDeviceUID && selector != kSoundOutputInfoQueryUID)
                return kErrPropertyNotSupported;
            const auto device = static_cast<SonorelDeviceID>(reinterpret_cast<RefConType>(storage));
            BKStringRef uid = nullptr;
            UInt32 size = sizeof uid;
            // A failed query and a null UID both end in kErrParam with *info untouched. On success
            // the string is not released here, since the reference passes to the caller.
            if (AudioDeviceGetProperty(device, 0, false, kSonorelDevicePropertyDeviceUID, &size, &uid) !=
                    kErrNone ||
                !uid)
                return kErrParam;
            *static_cast<BKStringRef*>(info) = uid;
            return kErrNone;
        }
        default:
            return kErrBadComponentSelector;
    }
}

}  // namespace

VYStatus VYSoundOutputComponentForDevice(SonorelDeviceID device, Component* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    std::lock_guard<std::mutex> l(gLock);
    auto it = gComponents.find(device);
    if (it != gComponents.end()) {
        *out = it->second;
        return kErrNone;
    }
    ComponentRegistration r{};
    r.description = {kSoundOutputDeviceType, kSoundOutputDeviceSubType, kVistrelManufacturer, 0, 0};
    r.entry = SoundOutputEntry;
    r.name = "Sound Output Device";
    r.info = "Plays to one audio device";
    r.version = 0x00010000;
    r.sourceFolder = "host/audio";
    VYStatus err = kErrNone;
    Component c = RegisterComponentWithEntry(r, &err);
    // A null component with err still kErrNone becomes kErrMemFull, so failure never reads as
    // success; nothing is cached, and the next request tries again.
    if (!c) return err ? err : kErrMemFull;
    // Open copies the refcon into the instance, so it has to be set before the component is handed
    // out.
    SetComponentRefcon(c, static_cast<RefConType>(device));
    gComponents[device] = c;
    *out = c;
    return kErrNone;
}

VYStatus GetSoundOutputInfo(ComponentInstance component, OSType selector, void* info) {
    if (!component) return kErrParam;
    return static_cast<VYStatus>(SoundComponentGetInfo(component, 0, selector, info));
}
