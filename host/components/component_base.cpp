#include "host/components/component_base.h"

VYStatus ComponentBase::ComponentEntryDispatch(ComponentParameters* params, ComponentBase* object) {
    if (!params) return kErrParam;
    if (!object) return params->what == kComponentCloseSelect ? kErrNone : kErrParam;
    switch (params->what) {
        case kComponentVersionSelect:
            return object->Version();
        case kComponentCloseSelect: {
            const ComponentInstance self = object->GetComponentInstance();
            delete object;
            SetComponentInstanceStorage(self, nullptr);
            return kErrNone;
        }
        default:
            return kErrBadComponentSelector;
    }
}
