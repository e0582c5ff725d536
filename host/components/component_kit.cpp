#include "host/components/component_kit.h"

OSErr OpenBaseComponent(ComponentInstance self, OSType type, OSType subType, ComponentInstance* base) {
    *base = nullptr;
    ComponentInstance opened = nullptr;
    if (OSErr err = OpenADefaultComponent(type, subType, &opened)) return err;
    if (!opened) return kErrCantOpenHandler;
    if (OSErr err = StatusOf(CallComponentTarget(opened, self))) {
        CloseComponent(opened);
        return err;
    }
    *base = opened;
    return noErr;
}

ComponentResult PassTargetOn(ComponentInstance self, ComponentInstance base, ComponentInstance* target,
                             ComponentInstance newTarget) {
    *target = newTarget ? newTarget : self;
    return base ? CallComponentTarget(base, *target) : noErr;
}
