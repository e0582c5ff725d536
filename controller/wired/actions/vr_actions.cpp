// Panorama actions (0x1000-0x100D) on the view the panorama services give for the target track:
// pan, tilt and field of view bound by the view's own limits, the default view, nodes, hot spots,
// two view parameters and view states. The services are a component of type 'vyvr', opened for
// the action and closed after it; this host registers none.
#include "controller/wired/actions/media_track_actions.h"
#include "host/components/components.h"
#include "host/interfaces/panorama_glue.h"

namespace {

// Carries out panorama actions by opening a services component, asking it for the view of the
// target track, and applying one change to that view. The entry point owns the component instance
// and closes it after the action, whatever the result. Changes that depend on the present state
// read it first and hand it to the parameter fetch, which works out the new value. The view is
// written after every parameter has been read, so a failed fetch leaves it unchanged.
constexpr OSType kPanoramaServicesType = FourCC("vyvr");
constexpr UInt32 kViewParameterFlag = 512;     // a Boolean
constexpr UInt32 kViewParameterTwoFloats = 260;  // two floats
constexpr UInt32 kHotSpotByID = 0;

// The bounds and the current value are untyped, so each must point to the same kind of variable as
// result. They are null where the action takes the parameter as it is.
VYStatus Fetch(const WiredFamilyCall& call, SInt32 index, SInt32 type, UInt32 flags, const void* lower,
               const void* upper, const void* current, void* result) {
    return fetchParameterAs(call.r, call.container, call.action, index, type, flags, lower, upper, current, result,
                            false);
}

// Pan, tilt or field of view: the new value (relative to the current one, wrapped or clamped
// between the view's limits of that kind).
VYStatus SetAngle(const WiredFamilyCall& call, ComponentInstance vr, UInt16 kind) {
    // kind is 0 for pan, 1 for tilt and anything else for field of view. The same test picks the
    // getter and the setter, so the two chains must stay in step.
    float lower = 0, upper = 0, current = 0, value = 0;
    // The limits must come from the same kind as the angle, since the fetch uses them together
    // with the current value.
    if (VYStatus err = VYVRGetViewingLimits(vr, kind, &lower, &upper)) return err;
    VYStatus err = kind == 0 ? VYVRGetPanAngle(vr, &current)
                   : kind == 1 ? VYVRGetTiltAngle(vr, &current)
                               : VYVRGetFieldOfView(vr, &current);
    if (err) return err;
    if ((err = Fetch(call, 1, kWiredTypeFloat, kWiredParamRelative | kWiredParamWrap, &lower, &upper, &current,
                     &value)))
        return err;
    return kind == 0 ? VYVRSetPanAngle(vr, value) : kind == 1 ? VYVRSetTiltAngle(vr, value)
                                                              : VYVRSetFieldOfView(vr, value);
}

VYStatus Perform(const WiredFamilyCall& call, ComponentInstance vr) {
    switch (call.code) {
        case 0x1000:
        case 0x1001:
        case 0x1002:
            // The code's distance from 0x1000 is the kind: 0x1001 gives 1, the tilt angle.
            return SetAngle(call, vr, static_cast<UInt16>(call.code - 0x1000));
        case 0x1003:
            return VYVRShowDefaultView(vr);
        case 0x1004: {
            SInt32 node = 0;
            if (VYStatus err = Fetch(call, 1, kWiredTypeLong, 0, nullptr, nullptr, nullptr, &node)) return err;
            return VYVRGoToNodeID(vr, static_cast<UInt32>(node));
        }
        case 0x1005: {
            SInt32 hotSpot = 0;
            Boolean enable = false;
            if (VYStatus err = Fetch(call, 1, kWiredTypeLong, 0, nullptr, nullptr, nullptr, &hotSpot)) return err;
            if (VYStatus err = Fetch(call, 2, kWiredTypeBoolean, 0, nullptr, nullptr, nullptr, &enable)) return err;
            // The hot spot is addressed by its number; the constant says how that number is to be
            // understood.
            return VYVREnableHotSpot(vr, kHotSpotByID, static_cast<UInt32>(hotSpot), enable);
        }
        case 0x1006: {
            Boolean current = false, value = false;
            // Read first because the toggle form of the parameter needs the current state to
            // reverse.
            if (VYStatus err = VYVRGetViewParameter(vr, kViewParameterFlag, &current)) return err;
            if (VYStatus err = Fetch(call, 1, kWiredTypeBoolean, kWiredParamToggle, nullptr, nullptr, &current, &value))
                return err;
            return VYVRSetViewParameter(vr, kViewParameterFlag, &value);
        }
        case 0x1007: {
            float current[2] = {}, value[2] = {};
            if (VYStatus err = VYVRGetViewParameter(vr, kViewParameterTwoFloats, current)) return err;
            // Parameters are counted from 1 and the arrays from 0. Each float is relative to its
            // own current value, and the pair is written once after both fetches, so a failure on
            // the second does not leave a half-changed view.
            for (SInt32 i = 0; i < 2; ++i)
                if (VYStatus err = Fetch(call, i + 1, kWiredTypeFloat, kWiredParamRelative, nullptr, nullptr,
                                         &current[i], &value[i]))
                    return err;
            return VYVRSetViewParameter(vr, kViewParameterTwoFloats, value);
        }
        case 0x100D: {
            SInt32 type = 0;
            SInt16 state = 0;
            if (VYStatus err = Fetch(call, 1, kWiredTypeLong, 0, nullptr, nullptr, nullptr, &type)) return err;
            if (VYStatus err = Fetch(call, 2, kWiredTypeShort, 0, nullptr, nullptr, nullptr, &state)) return err;
            return VYVRSetViewState(vr, static_cast<UInt32>(type), static_cast<UInt16>(state));
        }
        default:
            // Codes 0x1008 to 0x100C end here too, as they have no case above.
            return kErrParam;
    }
}

}  // namespace

VYStatus performVYVRAction(const WiredFamilyCall& call) {
    // The zero fields act as wildcards in the component search, so the first component of this
    // type is taken whatever its subtype or maker.
    ComponentDescription look{kPanoramaServicesType, 0, 0, 0, 0};
    Component comp = FindNextComponent(nullptr, &look);
    if (!comp) return kErrCantFindHandler;
    ComponentInstance services = nullptr;
    if (OpenAComponent(comp, &services) != kErrNone || !services) return kErrCantOpenHandler;
    ComponentInstance vr = nullptr;
    // The target's own controller is preferred; without one the acting controller stands in.
    VYStatus err = VYVRGetVYVRInstance(services, call.track, call.controller ? call.controller : call.r->target, &vr);
    // A call that succeeds without giving a view is turned into an error, so Perform can rely on a
    // non-null instance.
    if (!err && !vr) err = kErrCantFindHandler;
    if (!err) err = Perform(call, vr);
    // The returns inside Perform come back to this point. An early return added between opening
    // and here would leave the services open.
    CloseComponent(services);
    return err;
}
