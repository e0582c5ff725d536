#include "host/atoms/framework_preferences.h"

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

#include <cstring>
#include <set>
#include <vector>

VYStatus GetVistrelPreferences(VYAtomContainer* prefs) {
    if (prefs == nullptr) return kErrParam;
    *prefs = nullptr;
    VYAtomContainer container = nullptr;
    if (VYStatus err = VYNewAtomContainer(&container)) return err;
    for (const auto& [type, value] : VYFrameworkPreferences()) {
        uint8_t bytes[4];
        StoreBE32(bytes, static_cast<uint32_t>(value));
        if (VYStatus err = VYInsertChild(container, kParentAtomIsContainer, type, 1, 0, 4, bytes, nullptr)) {
            VYDisposeAtomContainer(container);
            return err;
        }
    }
    for (const auto& [type, bytes] : VYFrameworkPreferenceData()) {
        if (VYStatus err = VYInsertChild(container, kParentAtomIsContainer, type, 1, 0,
                                         static_cast<int32_t>(bytes.size()), bytes.data(), nullptr)) {
            VYDisposeAtomContainer(container);
            return err;
        }
    }
    *prefs = container;
    return kErrNone;
}

namespace {

void SavePreferences(VYAtomContainer prefs) {
    std::set<OSType> dataTypes, seen;
    for (const auto& entry : VYFrameworkPreferenceData()) dataTypes.insert(entry.first);
    VYAtom atom = 0;
    while (VYNextChildAnyType(prefs, kParentAtomIsContainer, atom, &atom) == kErrNone && atom != 0) {
        VYAtomType type = 0;
        VYAtomID id = 0;
        int32_t size = 0;
        Ptr data = nullptr;
        if (VYGetAtomTypeAndID(prefs, atom, &type, &id) != kErrNone || id != 1) continue;
        if (VYGetAtomDataPtr(prefs, atom, &size, &data) != kErrNone || size < 0) continue;
        seen.insert(type);
        if (size == 4 && !dataTypes.count(type)) {
            VYSetFrameworkPreference(type, static_cast<SInt32>(LoadBE32(reinterpret_cast<uint8_t*>(data))));
        } else {
            VYRemoveFrameworkPreference(type);
            VYSetFrameworkPreferenceData(type, data, static_cast<size_t>(size));
        }
    }
    for (const auto& [type, value] : VYFrameworkPreferences())
        if (!seen.count(type)) VYRemoveFrameworkPreference(type);
    for (OSType type : dataTypes)
        if (!seen.count(type)) VYRemoveFrameworkPreferenceData(type);
}

}  // namespace

void ReleaseVistrelPreferences(VYAtomContainer prefs, Boolean save) {
    if (prefs && save == 1) SavePreferences(prefs);
    VYDisposeAtomContainer(prefs);
}

VYStatus GetVistrelPreference(OSType type, Handle* data) {
    if (data == nullptr) return kErrParam;
    *data = nullptr;
    for (const auto& [stored, bytes] : VYFrameworkPreferenceData()) {
        if (stored != type) continue;
        Handle copy = NewHandle(static_cast<Size>(bytes.size()));
        if (copy == nullptr) return kErrMemFull;
        if (!bytes.empty()) std::memcpy(*copy, bytes.data(), bytes.size());
        *data = copy;
        return kErrNone;
    }
    return kErrNone;
}

VYStatus SetVistrelPreference(OSType type, Handle data) {
    if (data == nullptr) {
        VYRemoveFrameworkPreferenceData(type);
        return kErrNone;
    }
    const Size size = GetHandleSize(data);
    if (size < 0) return kErrParam;
    HLock(data);
    VYSetFrameworkPreferenceData(type, *data, static_cast<size_t>(size));
    HUnlock(data);
    return kErrNone;
}

void VYResetVistrelPreferenceData() {
    for (const auto& entry : VYFrameworkPreferenceData()) VYRemoveFrameworkPreferenceData(entry.first);
}
