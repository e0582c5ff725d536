// The visual compositor unit ('vyvu'/'vcmp'): its selector table, registration and dispatch entry. The
// routines are in compositor_unit_routines.cpp (ports, properties, pulls) and compositor_render.cpp (the
// drawing); everything the table leaves open goes to the base unit.
#include "render/visual/compositor_unit.h"
#include "host/components/dispatch.h"

namespace {

// clang-format off
constexpr SelectorEntry kVisualCompositorVUSelectors[] = {
    ROW(ComponentRemoveComponentPropertyListener, VisualCompositorVU_RemoveComponentPropertyListener),
    ROW(ComponentAddComponentPropertyListener, VisualCompositorVU_AddComponentPropertyListener),
    ROW(ComponentSetComponentProperty, VisualCompositorVU_SetComponentProperty),
    ROW(ComponentGetComponentProperty, VisualCompositorVU_GetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, VisualCompositorVU_GetComponentPropertyInfo),
    ROW(ComponentTarget, VisualCompositorVU_Target),
    ACCEPT(ComponentRegister),
    ROW(ComponentVersion, VisualCompositorVU_Version),
    CANDO,
    ROW(ComponentClose, VisualCompositorVU_Close),
    ROW(ComponentOpen, VisualCompositorVU_Open),
    ROW(VYVUInitialize, VisualCompositorVU_Initialize),
    ROW(VYVUCreateInputVisualContext, VisualCompositorVU_CreateInputVisualContext),
    ROW(VYVUReleaseInputVisualContext, VisualCompositorVU_ReleaseInputVisualContext),
    ROW(VYVUIsNewImageAvailable, VisualCompositorVU_IsNewImageAvailable),
    ROW(VYVUGenerateImage, VisualCompositorVU_GenerateImage),
    ROW(VYVUPortAddPropertyListener, VisualCompositorVU_PortAddPropertyListener),
    ROW(VYVUPortRemovePropertyListener, VisualCompositorVU_PortRemovePropertyListener),
    ROW(VYVUPortGetPropertyInfo, VisualCompositorVU_PortGetPropertyInfo),
    ROW(VYVUPortGetProperty, VisualCompositorVU_PortGetProperty),
    ROW(VYVUPortSetProperty, VisualCompositorVU_PortSetProperty),
    ROW(VYVUAttributeChanged, VisualCompositorVU_AttributeChanged),
    ROW(VisualCompositorVUBeginConfiguration, VisualCompositorVU_BeginConfiguration),
    ROW(VisualCompositorVUCommitConfiguration, VisualCompositorVU_CommitConfiguration),
};
// clang-format on

constexpr SelectorRange kVisualCompositorVURanges[] = {{0x13}, {0x02}};
constexpr SelectorTable kVisualCompositorVUTable{kVisualCompositorVUSelectors, 15, kVisualCompositorVURanges};

}  // namespace

constinit const ComponentRegistration kVisualCompositorUnitRegistration{
    .description = {kVYVisualUnitComponentType, kVYVisualCompositorUnitSubType, kVistrelManufacturer, 0, 0},
    .entry = VisualCompositorVU_ComponentDispatch,
    .name = "Visual Compositor Visual Unit",
    .info = "Composites the frames of several inputs by layer, matrix and transfer mode into one image",
    .version = kVisualCompositorUnitVersion,
    .sourceFolder = "render/visual",
};

VYStatus VisualCompositorVU_ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kVisualCompositorVUTable, &VisualCompositorVUInstance::base>(params, storage);
}
