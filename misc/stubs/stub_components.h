// Two components that do no work of their own, under a component type of ours, 'vyno':
//  - the null component ('vyno' 'none'): it opens (a small record holding itself and its target),
//    takes a target, answers its version and closes;
//  - the Quiverly stub component ('vyno' 'qvly'): it answers Open, Close, CanDo and Version and
//    keeps no storage at all.
// Every other selector answers the bad-selector status, and CanDo 0 for it.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"

namespace misc {

inline constexpr OSType kVYNoWorkComponentType = FourCC("vyno");
inline constexpr OSType kVYNullComponentSubType = FourCC("none");
inline constexpr OSType kVYQuiverlyComponentSubType = FourCC("qvly");
inline constexpr UInt32 kVYNullComponentVersion = 0x00010006;
inline constexpr UInt32 kVYQuiverlyComponentVersion = 0x0001000A;

// The null component's instance record, allocated cleared in Open and freed in Close.
struct NullComponentGlobals {
    ComponentInstance self;
    ComponentInstance target;
};

}  // namespace misc

extern const ComponentRegistration kNullComponentRegistration;
extern const ComponentRegistration kQuiverlyComponentRegistration;
VYStatus NullComponentDispatch(ComponentParameters* params, void* storage);
VYStatus QuiverlyComponentDispatch(ComponentParameters* params, void* storage);
