// The base visual unit ('vyvu'/'base'): its selector table, registration and dispatch entry. The routines
// are in base_unit_routines.cpp.
#include "render/visual/base_unit.h"

#include "host/components/dispatch.h"

namespace {

// clang-format off
constexpr SelectorEntry kBaseVUSelectors[] = {
    ROW(ComponentRemoveComponentPropertyListener, BaseVU_RemoveComponentPropertyListener),
    ROW(ComponentAddComponentPropertyListener, BaseVU_AddComponentPropertyListener),
    ROW(ComponentSetComponentProperty, BaseVU_SetComponentProperty),
    ROW(ComponentGetComponentProperty, BaseVU_GetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, BaseVU_GetComponentPropertyInfo),
    ROW(ComponentTarget, BaseVU_Target),
    ACCEPT(ComponentRegister),
    ROW(ComponentVersion, BaseVU_Version),
    CANDO,
    ROW(ComponentClose, BaseVU_Close),
    ROW(ComponentOpen, BaseVU_Open),
    ROW(VYVUInitialize, BaseVU_Initialize),
    ROW(VYVUSetOutputVisualContext, BaseVU_SetOutputVisualContext),
    ROW(VYVUGrabProcessingMutex, BaseVU_GrabProcessingMutex),
    ROW(VYVUReturnProcessingMutex, BaseVU_ReturnProcessingMutex),
    ROW(VYVUGrabConfiguringMutex, BaseVU_GrabConfiguringMutex),
    ROW(VYVUReturnConfiguringMutex, BaseVU_ReturnConfiguringMutex),
    ROW(VYVUNewImageAvailable, BaseVU_NewImageAvailable),
    ROW(VYVUGetOutputVisualContext, BaseVU_GetOutputVisualContext),
    ROW(VYVUSetPassThruVisualContext, BaseVU_SetPassThruVisualContext),
    ROW(VYVUAttributeChanged, BaseVU_AttributeChanged),
    ROW(VYVUGetAttribute, BaseVU_GetAttribute),
    ROW(VYVUSetAttributeChangedCallback, BaseVU_SetAttributeChangedCallback),
};
// clang-format on

// 0x00-0x17; the derived units' selectors hold the bad-selector marker here.
constexpr SelectorRange kBaseVURanges[] = {{0x18, kSelectorRefuse}};
// Held as a constexpr object with static storage because DispatchFromTable takes it as a template
// argument. The mapping is therefore fixed at compile time, and a new routine is reached only
// after it gets a row in the selector list above.
constexpr SelectorTable kBaseVUTable{kBaseVUSelectors, 15, kBaseVURanges};

}  // namespace

// constinit demands that this record be complete at compile time, so code running during static
// initialisation can already read it. The version is the constant that BaseVU_Version also
// returns, which keeps the registered and the reported number equal.
constinit const ComponentRegistration kBaseVisualUnitRegistration{
    .description = {kVYVisualUnitComponentType, kVYBaseVisualUnitSubType, kVistrelManufacturer, 0, 0},
    .entry = BaseVU_ComponentDispatch,
    .name = "Base Visual Unit",
    .info = "Wires a visual unit to its output context and its graph",
    .version = kBaseVisualUnitVersion,
    .sourceFolder = "render/visual",
};

// The registration's entry point. It holds no logic of its own: params names the selector and
// carries its arguments, storage stands for the instance's record, and the status of the routine
// picked from the table goes back as it is.
VYStatus BaseVU_ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kBaseVUTable>(params, storage);
}
