/*
 * Stands in for the panorama component by answering its selectors from the public fields of one
 * PanoramaDouble. The entry point is a free function, so it reaches that object through gDouble,
 * which the constructor sets and the destructor clears. A test first gets a view through the
 * instance request, then calls it; getters read the fields, setters write them, and each handled
 * call is appended to calls with its numbers.
 */
#include "tests/support/panorama_double.h"

#include <cstring>

#include "host/core/status.h"
#include "host/interfaces/panorama_glue.h"
#include "host/settings/settings.h"

namespace vistrel::test {
namespace {

// Null while no double lives; the dispatcher then refuses everything but open and close.
PanoramaDouble* gDouble = nullptr;

template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    // A parameter the caller did not pass reads as zero or null, so a short call never reads
    // beyond the given slots.
    return i < p->ParameterCount() ? FromComponentSlot<T>(p->params[i]) : T{};
}

VYStatus GetFloat(float value, float* out) {
    if (!out) return kErrParam;
    *out = value;
    return kErrNone;
}

VYStatus PanoramaDispatch(ComponentParameters* p, void* storage) {
    PanoramaDouble* d = gDouble;
    switch (p->what) {
        case kComponentOpenSelect:
            // The instance becomes its own storage, so the storage argument of later calls is the
            // instance itself, which the view request below hands back.
            SetComponentInstanceStorage(Arg<ComponentInstance>(p, 0), Arg<ComponentInstance>(p, 0));
            return kErrNone;
        case kComponentCloseSelect:
            return kErrNone;
        default:
            break;
    }
    if (!d) return kErrBadComponentSelector;
    if (p->what == kVYVRGetVYVRInstanceSelect) {
        d->askedTrack = Arg<Track>(p, 0);
        d->askedController = Arg<ComponentInstance>(p, 1);
        auto* out = Arg<ComponentInstance*>(p, 2);
        // A nonzero instanceStatus lets a test play a failing request: the caller gets null along
        // with that status.
        if (!out) return kErrParam;
        *out = d->instanceStatus ? nullptr : static_cast<ComponentInstance>(storage);
        return d->instanceStatus;
    }
    PanoramaCall call{p->what, {}};
    VYStatus result = kErrNone;
    switch (p->what) {
        case kVYVRGetViewingLimitsSelect: {
            const UInt16 kind = Arg<UInt16>(p, 0);
            call.values = {static_cast<double>(kind)};
            // Limits exist for kinds 0 to 2 only; a larger kind would index past the array. The
            // refused call is still recorded.
            if (kind > 2) {
                result = kErrParam;
                break;
            }
            // The minimum is written first, so it is already stored when a null maximum pointer
            // makes the call fail.
            if (VYStatus err = GetFloat(d->limits[kind][0], Arg<float*>(p, 1))) result = err;
            else result = GetFloat(d->limits[kind][1], Arg<float*>(p, 2));
            break;
        }
        case kVYVRGetPanAngleSelect: result = GetFloat(d->pan, Arg<float*>(p, 0)); break;
        case kVYVRGetTiltAngleSelect: result = GetFloat(d->tilt, Arg<float*>(p, 0)); break;
        case kVYVRGetFieldOfViewSelect: result = GetFloat(d->fieldOfView, Arg<float*>(p, 0)); break;
        // Setters store the value as given, without holding it to limits, so a test sees exactly
        // what its caller sent.
        case kVYVRSetPanAngleSelect: d->pan = Arg<float>(p, 0); call.values = {d->pan}; break;
        case kVYVRSetTiltAngleSelect: d->tilt = Arg<float>(p, 0); call.values = {d->tilt}; break;
        case kVYVRSetFieldOfViewSelect: d->fieldOfView = Arg<float>(p, 0); call.values = {d->fieldOfView}; break;
        // Recorded only; pan, tilt and field of view do not change.
        case kVYVRShowDefaultViewSelect: break;
        case kVYVRGetCurrentNodeIDSelect:
            if (auto* out = Arg<UInt32*>(p, 0)) *out = d->node;
            else result = kErrParam;
            break;
        case kVYVRGoToNodeIDSelect: d->node = Arg<UInt32>(p, 0); call.values = {static_cast<double>(d->node)}; break;
        case kVYVREnableHotSpotSelect: {
            const UInt32 kind = Arg<UInt32>(p, 0), id = Arg<UInt32>(p, 1);
            const bool on = Arg<Boolean>(p, 2) != 0;
            call.values = {static_cast<double>(kind), static_cast<double>(id), on ? 1.0 : 0.0};
            d->hotSpots[id] = on;
            break;
        }
        case kVYVRGetViewParameterSelect:
        case kVYVRSetViewParameterSelect: {
            const UInt32 which = Arg<UInt32>(p, 0);
            auto* value = Arg<void*>(p, 1);
            call.values = {static_cast<double>(which)};
            // Any other parameter number, or a null pointer, is an error, but the number is
            // recorded all the same.
            if (!value || (which != 512 && which != 260)) {
                result = kErrParam;
                break;
            }
            const bool set = p->what == kVYVRSetViewParameterSelect;
            // The value comes through an untyped pointer, so its size depends on the parameter:
            // one byte for 512, two floats for 260. Only a set records the value too: turning 512
            // on gives {512, 1}, while reading it gives {512}.
            if (which == 512) {
                Boolean b = d->flag512;
                if (set) std::memcpy(&b, value, 1), d->flag512 = b != 0;
                else std::memcpy(value, &b, 1);
                if (set) call.values.push_back(d->flag512 ? 1.0 : 0.0);
            } else {
                if (set) std::memcpy(d->pair260, value, sizeof d->pair260);
                else std::memcpy(value, d->pair260, sizeof d->pair260);
                if (set) call.values.insert(call.values.end(), {d->pair260[0], d->pair260[1]});
            }
            break;
        }
        case kVYVRGetViewStateCountSelect:
            if (auto* out = Arg<UInt16*>(p, 1)) *out = 1;
            break;
        case kVYVRGetViewStateSelect:
            // A state type that was never set reads as 0, and the lookup adds it to the map.
            if (auto* out = Arg<UInt16*>(p, 1)) *out = d->viewStates[Arg<UInt32>(p, 0)];
            break;
        case kVYVRSetViewStateSelect: {
            const UInt32 type = Arg<UInt32>(p, 0);
            const UInt16 state = Arg<UInt16>(p, 1);
            d->viewStates[type] = state;
            call.values = {static_cast<double>(type), static_cast<double>(state)};
            break;
        }
        default:
            // Returning here leaves unknown selectors out of calls.
            return kErrBadComponentSelector;
    }
    // Reached by failed calls as well, so calls shows what was asked and not only what succeeded.
    d->calls.push_back(std::move(call));
    return result;
}

}  // namespace

PanoramaDouble::PanoramaDouble() {
    ComponentRegistration reg{};
    reg.description = {FourCC("vyvr"), FourCC("test"), FourCC("test"), 0, 0};
    reg.entry = PanoramaDispatch;
    reg.name = "Panorama Double";
    component_ = RegisterComponentWithEntry(reg);
    gDouble = this;
    VYSetGestalt(FourCC("vyvr"), 1);
}

PanoramaDouble::~PanoramaDouble() {
    // Cleared before the component is unregistered, so the dispatcher can no longer reach an
    // object that is going away.
    gDouble = nullptr;
    if (component_) UnregisterComponent(component_);
    VYUndefineGestalt(FourCC("vyvr"));
}

}  // namespace vistrel::test
