// The polygon tween component: its selector table, registration and dispatch entry.
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/tween_glue.h"
#include "media/tween/components/tween_components.h"

namespace {

using namespace tweens;

// Routes calls on the polygon tween component: the dispatch entry passes its parameters and
// storage to DispatchFromTable, instantiated on the constant selector table, and the registration
// ties that entry to the component's type and subtype.
VYStatus PolygonVersion(PolygonTweenGlobals* g) { return Version(g); }

// clang-format off
constexpr SelectorEntry kPolygonSelectors[] = {
    ROW(ComponentVersion, PolygonVersion),
    CANDO,
    ROW(ComponentClose, PolygonClose),
    ROW(ComponentOpen, PolygonOpen),
    ROW(TweenerInitialize, PolygonInitialize),
    ROW(TweenerDoTween, PolygonDoTween),
    ROW(TweenerReset, PolygonReset),
};
// clang-format on

constexpr SelectorRange kPolygonRanges[] = {{0x04}};
constexpr SelectorTable kPolygonTable{kPolygonSelectors, 4, kPolygonRanges};

}  // namespace

// A const object at namespace scope has internal linkage unless it was first declared extern, so
// other sources can link to this one only because the header's declaration is included above.
constinit const ComponentRegistration kPolygonTweenRegistration{
    .description = {kTweenComponentType, kPolygonTweenType, kVistrelManufacturer, 0, 0},
    .entry = PolygonTweenComponentDispatch,
    .name = "Polygon Tween",
    .info = "Maps a quadrilateral onto a moving one",
    .version = kTweenComponentVersion,
    .sourceFolder = "media/tween/components",
};

VYStatus PolygonTweenComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kPolygonTable>(params, storage);
}
