// The multi-matrix tween component: its selector table, registration and dispatch entry.
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/tween_glue.h"
#include "media/tween/components/tween_components.h"

namespace {

using namespace tweens;

// Routes the multi-matrix tween's component calls to its MultiMatrix routines: the registration
// names the entry, the entry hands the call to the table, and the table picks the routine by
// selector, with version requests going on to the shared Version.
VYStatus MultiMatrixVersion(MultiMatrixTweenGlobals* g) { return Version(g); }

// clang-format off
constexpr SelectorEntry kMultiMatrixSelectors[] = {
    ROW(ComponentVersion, MultiMatrixVersion),
    CANDO,
    ROW(ComponentClose, MultiMatrixClose),
    ROW(ComponentOpen, MultiMatrixOpen),
    ROW(TweenerInitialize, MultiMatrixInitialize),
    ROW(TweenerDoTween, MultiMatrixDoTween),
    ROW(TweenerReset, MultiMatrixReset),
};
// clang-format on

constexpr SelectorRange kMultiMatrixRanges[] = {{0x04}};
// Must stay constexpr, as it is a template argument of the dispatcher.
constexpr SelectorTable kMultiMatrixTable{kMultiMatrixSelectors, 4, kMultiMatrixRanges};

}  // namespace

// Filled in at compile time through constinit, so it is ready before any dynamic initialiser runs.
constinit const ComponentRegistration kMultiMatrixTweenRegistration{
    .description = {kTweenComponentType, kMultiMatrixTweenType, kVistrelManufacturer, 0, 0},
    .entry = MultiMatrixTweenComponentDispatch,
    .name = "Multi-Matrix Tween",
    .info = "Combines the matrices of several tweens",
    .version = kTweenComponentVersion,
    .sourceFolder = "media/tween/components",
};

VYStatus MultiMatrixTweenComponentDispatch(ComponentParameters* params, void* storage) {
    // No member for a base component is named, so the table alone says what this tween handles.
    return DispatchFromTable<kMultiMatrixTable>(params, storage);
}
