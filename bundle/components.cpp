// The bundle's component table. Each component family declares its dispatch entry
// (and its resources, when it has any) in its own folder; this table names them all
// so the host can register the whole bundle at start-up.
#include <vector>

#include "bundle/bundle.h"
#include "host/fourcc.h"
#include "host/host_init.h"
#include "host/status.h"

std::span<const ComponentRegistration> VistrelBundleComponents() {
    // Built on first use, after every component's own constant data exists.
    static const std::vector<ComponentRegistration> table = {
        // {{FourCC("type"), FourCC("subt"), FourCC("brnk"), flags, mask}, EntryPoint, "Name", "Info",
        // version},
    };
    return table;
}

OSErr VistrelRegisterBundleComponents() {
    for (const ComponentRegistration& registration : VistrelBundleComponents()) {
        OSErr err = noErr;
        if (!RegisterComponentWithEntry(registration, &err)) return err;
    }
    return noErr;
}

OSErr VistrelInitialize() {
    return VYHostInitialize(VistrelRegisterBundleComponents);
}
