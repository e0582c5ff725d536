// The Quiverly stub component ('vyno' 'qvly'): Open, Close, CanDo and Version, no storage.
#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "host/interfaces/component_types.h"
#include "misc/stubs/stub_components.h"

namespace misc {
namespace {

// The component keeps no record: its routines see no storage.
struct QuiverlyNothing {};

VYStatus QuiverlyOpen(QuiverlyNothing*, ComponentInstance) {
    return kErrNone;
}

VYStatus QuiverlyClose(QuiverlyNothing*, ComponentInstance) {
    return kErrNone;
}

VYStatus QuiverlyVersion(QuiverlyNothing*) {
    return static_cast<VYStatus>(kVYQuiverlyComponentVersion);
}

constexpr SelectorEntry kQuiverlySelectors[] = {
    ROW(ComponentVersion, QuiverlyVersion),
    CANDO,
    ROW(ComponentClose, QuiverlyClose),
    ROW(ComponentOpen, QuiverlyOpen),
};
// The negative range alone.
constexpr SelectorTable kQuiverlyTable{kQuiverlySelectors, 4, {}};

}  // namespace
}  // namespace misc

constinit const ComponentRegistration kQuiverlyComponentRegistration{
    .description = {misc::kVYNoWorkComponentType, misc::kVYQuiverlyComponentSubType, kVistrelManufacturer, 0, 0},
    .entry = QuiverlyComponentDispatch,
    .name = "Quiverly Component",
    .info = "A stub that opens, answers its version and closes",
    .version = misc::kVYQuiverlyComponentVersion,
    .sourceFolder = "misc/stubs",
};

VYStatus QuiverlyComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<misc::kQuiverlyTable>(params, storage);
}
