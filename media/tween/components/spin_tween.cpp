// The spin tween component: its selector table, registration and dispatch entry.
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/tween_glue.h"
#include "media/tween/components/tween_components.h"

namespace {

using namespace tweens;

// Routes calls on the spin tween component: the registration ties the component's type and subtype
// to the dispatch entry, which passes its parameters and storage to DispatchFromTable,
// instantiated on the constant selector table.
VYStatus SpinVersion(SpinTweenGlobals* g) { return Version(g); }

// clang-format off
constexpr SelectorEntry kSpinSelectors[] = {
    ROW(ComponentVersion, SpinVersion),
    CANDO,
    ROW(ComponentClose, SpinClose),
    ROW(ComponentOpen, SpinOpen),
    ROW(TweenerInitialize, SpinInitialize),
    ROW(TweenerDoTween, SpinDoTween),
    ROW(TweenerReset, SpinReset),
};
// clang-format on

constexpr SelectorRange kSpinRanges[] = {{0x04}};
constexpr SelectorTable kSpinTable{kSpinSelectors, 4, kSpinRanges};

}  // namespace

// The designated initialisers must keep the order in which the struct declares its fields; C++
// rejects any other order.
constinit const ComponentRegistration kSpinTweenRegistration{
    .description = {kTweenComponentType, kSpinTweenType, kVistrelManufacturer, 0, 0},
    .entry = SpinTweenComponentDispatch,
    .name = "Spin Tween",
    .info = "Rotates over turns",
    .version = kTweenComponentVersion,
    .sourceFolder = "media/tween/components",
};

VYStatus SpinTweenComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSpinTable>(params, storage);
}
