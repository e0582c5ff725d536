// The list tween component: its selector table, registration and dispatch entry.
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/tween_glue.h"
#include "media/tween/components/tween_components.h"

namespace {

using namespace tweens;

// Routes the list tween's component calls to its List routines: the registration names the entry,
// the entry hands the call to the table, and the table picks the routine by selector, with version
// requests going on to the shared Version.
VYStatus ListVersion(ListTweenGlobals* g) { return Version(g); }

// clang-format off
constexpr SelectorEntry kListSelectors[] = {
    ROW(ComponentVersion, ListVersion),
    CANDO,
    ROW(ComponentClose, ListClose),
    ROW(ComponentOpen, ListOpen),
    ROW(TweenerInitialize, ListInitialize),
    ROW(TweenerDoTween, ListDoTween),
    ROW(TweenerReset, ListReset),
};
// clang-format on

constexpr SelectorRange kListRanges[] = {{0x04}};
// Must stay constexpr, as it is a template argument of the dispatcher.
constexpr SelectorTable kListTable{kListSelectors, 4, kListRanges};

}  // namespace

constinit const ComponentRegistration kListTweenRegistration{
    .description = {kTweenComponentType, kListTweenType, kVistrelManufacturer, 0, 0},
    .entry = ListTweenComponentDispatch,
    .name = "List Tween",
    .info = "Picks one of a list of values",
    .version = kTweenComponentVersion,
    .sourceFolder = "media/tween/components",
};

VYStatus ListTweenComponentDispatch(ComponentParameters* params, void* storage) {
    // Only the table is given: no member is named that could hold a base component for calls
    // without a row.
    return DispatchFromTable<kListTable>(params, storage);
}
