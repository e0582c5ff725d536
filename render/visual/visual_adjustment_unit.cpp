// The visual adjustment unit ('vyvu'/'vadj'): its selector table, registration and dispatch entry. The
// routines are in visual_adjustment_unit_routines.cpp; everything the table leaves open goes to the base
// unit.
#include "render/visual/visual_adjustment_unit.h"

#include "host/components/dispatch.h"

namespace {

// clang-format off
constexpr SelectorEntry kVisualAdjustmentVUSelectors[] = {
    ROW(ComponentRemoveComponentPropertyListener, VisualAdjustmentVU_RemoveComponentPropertyListener),
    ROW(ComponentAddComponentPropertyListener, VisualAdjustmentVU_AddComponentPropertyListener),
    ROW(ComponentSetComponentProperty, VisualAdjustmentVU_SetComponentProperty),
    ROW(ComponentGetComponentProperty, VisualAdjustmentVU_GetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, VisualAdjustmentVU_GetComponentPropertyInfo),
    ROW(ComponentTarget, VisualAdjustmentVU_Target),
    ROW(ComponentVersion, VisualAdjustmentVU_Version),
    CANDO,
    ROW(ComponentClose, VisualAdjustmentVU_Close),
    ROW(ComponentOpen, VisualAdjustmentVU_Open),
    ROW(VYVUInitialize, VisualAdjustmentVU_Initialize),
    ROW(VYVUCreateInputVisualContext, VisualAdjustmentVU_CreateInputVisualContext),
    ROW(VYVUReleaseInputVisualContext, VisualAdjustmentVU_ReleaseInputVisualContext),
    ROW(VYVUIsNewImageAvailable, VisualAdjustmentVU_IsNewImageAvailable),
    ROW(VYVUGenerateImage, VisualAdjustmentVU_GenerateImage),
    ROW(VYVUAttributeChanged, VisualAdjustmentVU_AttributeChanged),
};
// clang-format on

constexpr SelectorRange kVisualAdjustmentVURanges[] = {{0x13}};
// The dispatch entry below passes this table as a template argument, so its contents have to be
// fixed at compile time and no row can be added while the program runs.
constexpr SelectorTable kVisualAdjustmentVUTable{kVisualAdjustmentVUSelectors, 15, kVisualAdjustmentVURanges};

}  // namespace

// Being constinit, the record is filled in before any dynamic initialiser runs, so code that reads
// it during start-up in another source file finds it complete, whatever the link order. A member
// given a value that needs run-time work would stop it compiling.
constinit const ComponentRegistration kVisualAdjustmentUnitRegistration{
    .description = {kVYVisualUnitComponentType, kVYVisualAdjustmentUnitSubType, kVistrelManufacturer, 0, 0},
    .entry = VisualAdjustmentVU_ComponentDispatch,
    .name = "Visual Adjustment Visual Unit",
    .info = "Redraws frames with saturation, brightness, contrast, hue, gamma and colour matching",
    .version = kVisualAdjustmentUnitVersion,
    .sourceFolder = "render/visual",
};

VYStatus VisualAdjustmentVU_ComponentDispatch(ComponentParameters* params, void* storage) {
    // The member pointer tells the shared dispatcher where this unit's globals keep the base
    // instance, which takes the calls that have no row. For example, VYVUGenerateImage has a row
    // and reaches VisualAdjustmentVU_GenerateImage, while a selector without one is left to the
    // instance in `base`.
    return DispatchFromTable<kVisualAdjustmentVUTable, &VisualAdjustmentVUGlobals::base>(params, storage);
}
