// The path tween component, registered under each of its six subtypes: its selector table,
// registrations and dispatch entry.
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/tween_glue.h"
#include "media/tween/components/tween_components.h"

namespace {

using namespace tweens;

// Connects the six path tween subtypes to one shared set of Path routines. The dispatch entry
// passes a call's parameters and storage to DispatchFromTable, instantiated on a constant selector
// table. The six registrations differ just in subtype and name and share that entry, so the entry
// itself does not tell the subtypes apart.
VYStatus PathVersion(PathTweenGlobals* g) { return Version(g); }

// clang-format off
constexpr SelectorEntry kPathSelectors[] = {
    ROW(ComponentVersion, PathVersion),
    CANDO,
    ROW(ComponentClose, PathClose),
    ROW(ComponentOpen, PathOpen),
    ROW(TweenerInitialize, PathInitialize),
    ROW(TweenerDoTween, PathDoTween),
    ROW(TweenerReset, PathReset),
};
// clang-format on

constexpr SelectorRange kPathRanges[] = {{0x04}};
constexpr SelectorTable kPathTable{kPathSelectors, 4, kPathRanges};

constexpr ComponentRegistration PathRow(OSType subtype, const char* name) {
    return ComponentRegistration{
        .description = {kTweenComponentType, subtype, kVistrelManufacturer, 0, 0},
        .entry = PathTweenComponentDispatch,
        .name = name,
        .info = "Follows a path",
        .version = kTweenComponentVersion,
        .sourceFolder = "media/tween/components",
    };
}

}  // namespace

// constinit makes the build fail unless the array can be built at compile time, so it is ready
// before any dynamic initialiser runs. Its extent must match the extern declaration in the header.
constinit const ComponentRegistration kPathTweenRegistrations[6] = {
    PathRow(kPathMatrixTranslation, "Path Tween (matrix, translation)"),
    PathRow(kPathMatrixRotationTranslation, "Path Tween (matrix, rotation and translation)"),
    PathRow(kPathMatrixRotation, "Path Tween (matrix, rotation)"),
    PathRow(kPathPoint, "Path Tween (point)"),
    PathRow(kPathYFromX, "Path Tween (y from x)"),
    PathRow(kPathXFromY, "Path Tween (x from y)"),
};

VYStatus PathTweenComponentDispatch(ComponentParameters* params, void* storage) {
    // The table is a template argument, so it has to stay constexpr.
    return DispatchFromTable<kPathTable>(params, storage);
}
