// The null component ('vyno' 'none'): its selector table (the standard selectors and an empty
// range 0), its routines, registration and dispatch entry.
#include <cstdlib>

#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "host/interfaces/component_types.h"
#include "host/memory/memory.h"
#include "misc/stubs/stub_components.h"

namespace misc {
namespace {

using NullG = NullComponentGlobals;

// The record is a plain heap pointer rather than a relocatable handle, so Close must release it
// with free. If the allocation fails, its status is returned and no storage is set.
VYStatus NullOpen(NullG*, ComponentInstance self) {
    VYStatus err = kErrNone;
    auto* g = static_cast<NullG*>(VYCallocWithError(1, sizeof(NullG), &err));
    if (!g) return err;
    SetComponentInstanceStorage(self, g);
    // The instance is its own target until NullTarget names another.
    g->self = g->target = self;
    return kErrNone;
}

// A null record means Open never got as far as storing one, so there is nothing to release.
VYStatus NullClose(NullG* g, ComponentInstance self) {
    if (!g) return kErrNone;
    // Cleared before the free, so the instance is not left pointing at released memory.
    SetComponentInstanceStorage(self, nullptr);
    std::free(g);
    return kErrNone;
}

VYStatus NullVersion(NullG*) {
    return static_cast<VYStatus>(kVYNullComponentVersion);
}

// Writes straight into the record, so it relies on a successful Open. The target is only stored,
// not owned: Close frees the record and leaves the target alone.
VYStatus NullTarget(NullG* g, ComponentInstance target) {
    g->target = target;
    return kErrNone;
}

constexpr SelectorEntry kNullSelectors[] = {
    ROW(ComponentTarget, NullTarget),
    ROW(ComponentVersion, NullVersion),
    CANDO,
    ROW(ComponentClose, NullClose),
    ROW(ComponentOpen, NullOpen),
};
// Range 0 is there but empty.
constexpr SelectorRange kNullRanges[] = {{0x00}};
constexpr SelectorTable kNullTable{kNullSelectors, 6, kNullRanges};

}  // namespace
}  // namespace misc

constinit const ComponentRegistration kNullComponentRegistration{
    .description = {misc::kVYNoWorkComponentType, misc::kVYNullComponentSubType, kVistrelManufacturer, 0, 0},
    .entry = NullComponentDispatch,
    .name = "Null Component",
    .info = "Opens, takes a target and closes; does nothing else",
    .version = misc::kVYNullComponentVersion,
    .sourceFolder = "misc/stubs",
};

VYStatus NullComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<misc::kNullTable>(params, storage);
}
