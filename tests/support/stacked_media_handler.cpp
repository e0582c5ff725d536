/*
 * Runs a test's media handler as a layer over the base media handler, and can take a bundled
 * handler out of the registry for a while. Open, close and target calls are answered here and do
 * not reach the hook; the others go to the hook and, if it declines, to the base. What calls share
 * is one globals block, allocated at open, kept as the instance's storage and freed at close, so
 * open has to come first.
 */
#include "tests/support/stacked_media_handler.h"

#include "bundle/bundle.h"
#include "host/interfaces/media_types.h"

#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"

VYStatus StackedMediaDispatch(ComponentParameters* p, void* storage, StackedMediaHook hook) {
    auto* g = static_cast<StackedMediaGlobals*>(storage);
    switch (p->what) {
        case kComponentOpenSelect: {
            auto* fresh = reinterpret_cast<StackedMediaGlobals*>(NewPtrClear(sizeof(StackedMediaGlobals)));
            if (!fresh) return kErrMemFull;
            fresh->self = fresh->target = FromComponentSlot<ComponentInstance>(p->params[0]);
            // Stored before the base is opened, so the block can be reached from the instance even
            // when that open fails.
            SetComponentInstanceStorage(fresh->self, fresh);
            if (VYStatus err =
                    OpenADefaultComponent(kMediaHandlerComponentType, kBaseMediaHandlerSubType, &fresh->base))
                return err;
            CallComponentTarget(fresh->base, fresh->self);
            return kErrNone;
        }
        case kComponentCloseSelect:
            // Missing globals and a null base are both accepted. The storage is cleared before the
            // block it points to is freed.
            if (g) {
                if (g->base) CloseComponent(g->base);
                SetComponentInstanceStorage(g->self, nullptr);
                DisposePtr(reinterpret_cast<Ptr>(g));
            }
            return kErrNone;
        case kComponentTargetSelect:
            g->target = FromComponentSlot<ComponentInstance>(p->params[0]);
            // The base has to learn the new target too, or it would keep this instance as its
            // target after another handler is stacked on top.
            return CallComponentTarget(g->base, g->target);
        default:
            break;
    }
    if (hook) {
        // Any status the hook returns ends the call, errors included; only nullopt lets it go on
        // to the base.
        if (std::optional<VYStatus> result = hook(g, p)) return *result;
    }
    return DelegateComponentCall(p, g->base);
}

ComponentInstance StackedMediaBase(ComponentInstance handler) {
    auto* g = static_cast<StackedMediaGlobals*>(GetComponentInstanceStorage(handler));
    return g ? g->base : nullptr;
}

HiddenBundleMediaHandler::HiddenBundleMediaHandler(OSType mediaType) {
    for (const ComponentRegistration& r : VistrelBundleComponents()) {
        // Only the first bundle entry of this media type is considered. If no registered component
        // matches it, registration_ stays null and the destructor registers nothing.
        if (r.description.componentType != kMediaHandlerComponentType ||
            r.description.componentSubType != mediaType)
            continue;
        ComponentDescription looking = r.description;
        if (Component c = FindNextComponent(nullptr, &looking)) {
            UnregisterComponent(c);
            // The entry's address is kept, not a copy, so the bundle's list has to outlive this
            // object.
            registration_ = &r;
        }
        return;
    }
}

HiddenBundleMediaHandler::~HiddenBundleMediaHandler() {
    if (registration_) RegisterComponentWithEntry(*registration_);
}
