#include "host/components/component_kit.h"

VYStatus OpenBaseComponent(ComponentInstance self, OSType type, OSType subType, ComponentInstance* base) {
    *base = nullptr;
    ComponentInstance opened = nullptr;
    if (VYStatus err = OpenADefaultComponent(type, subType, &opened)) return err;
    if (!opened) return kErrCantOpenHandler;
    if (VYStatus err = StatusOf(CallComponentTarget(opened, self))) {
        CloseComponent(opened);
        return err;
    }
    *base = opened;
    return kErrNone;
}

VYStatus PassTargetOn(ComponentInstance self, ComponentInstance base, ComponentInstance* target,
                             ComponentInstance newTarget) {
    *target = newTarget ? newTarget : self;
    return base ? CallComponentTarget(base, *target) : kErrNone;
}
