#include "host/atoms/framework_preferences.h"

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/settings/settings.h"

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
    *prefs = container;
    return kErrNone;
}

void ReleaseVistrelPreferences(VYAtomContainer prefs) {
    VYDisposeAtomContainer(prefs);
}
