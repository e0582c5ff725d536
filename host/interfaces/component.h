// Calls every component may answer: the standard selectors. Wrappers for each
// component type's own selectors live beside this file, one header per type.
//
// A wrapper is one line: the typed signature of the operation, then CallComponent
// with the selector and the parameters in their natural order.
#pragma once

#include "host/components/components.h"

inline ComponentResult CallComponentOpen(ComponentInstance ci, ComponentInstance self) {
    return CallComponent(ci, kComponentOpenSelect, self);
}
inline ComponentResult CallComponentClose(ComponentInstance ci, ComponentInstance self) {
    return CallComponent(ci, kComponentCloseSelect, self);
}
inline ComponentResult CallComponentVersion(ComponentInstance ci) {
    return CallComponent(ci, kComponentVersionSelect);
}
inline ComponentResult CallComponentRegister(ComponentInstance ci) {
    return CallComponent(ci, kComponentRegisterSelect);
}
inline ComponentResult CallComponentUnregister(ComponentInstance ci) {
    return CallComponent(ci, kComponentUnregisterSelect);
}
inline ComponentResult CallComponentGetPublicResource(ComponentInstance ci, OSType type, SInt16 id,
                                                      Handle* resource) {
    return CallComponent(ci, kComponentGetPublicResourceSelect, type, id, resource);
}
