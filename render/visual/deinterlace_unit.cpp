// The deinterlacer ('vyvu'/'dint'): its selector table, registration and dispatch entry. The
// routines are in deinterlace_unit_routines.cpp; everything the table leaves open goes to the base
// unit.
#include "render/visual/deinterlace_unit.h"

#include "host/components/dispatch.h"

namespace {

// clang-format off
constexpr SelectorEntry kDeInterlaceVUSelectors[] = {
    ROW(ComponentRemoveComponentPropertyListener, DeInterlaceVU_RemoveComponentPropertyListener),
    ROW(ComponentAddComponentPropertyListener, DeInterlaceVU_AddComponentPropertyListener),
    ROW(ComponentSetComponentProperty, DeInterlaceVU_SetComponentProperty),
    ROW(ComponentGetComponentProperty, DeInterlaceVU_GetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, DeInterlaceVU_GetComponentPropertyInfo),
    ROW(ComponentTarget, DeInterlaceVU_Target),
    ROW(ComponentVersion, DeInterlaceVU_Version),
    CANDO,
    ROW(ComponentClose, DeInterlaceVU_Close),
    ROW(ComponentOpen, DeInterlaceVU_Open),
    ROW(VYVUInitialize, DeInterlaceVU_Initialize),
    ROW(VYVUCreateInputVisualContext, DeInterlaceVU_CreateInputVisualContext),
    ROW(VYVUReleaseInputVisualContext, DeInterlaceVU_ReleaseInputVisualContext),
    ROW(VYVUIsNewImageAvailable, DeInterlaceVU_IsNewImageAvailable),
    ROW(VYVUGenerateImage, DeInterlaceVU_GenerateImage),
    ROW(VYVUAttributeChanged, DeInterlaceVU_AttributeChanged),
};
// clang-format on

constexpr SelectorRange kDeInterlaceVURanges[] = {{0x13}};
// Has to stay a compile-time constant, because the dispatch entry below takes it as a template
// argument. A routine for another selector is added as a row in the selector list, not in the
// entry.
constexpr SelectorTable kDeInterlaceVUTable{kDeInterlaceVUSelectors, 15, kDeInterlaceVURanges};

}  // namespace

// constinit has the compiler refuse an initialiser that would need to run at startup, so the
// record is complete before any constructor of a static object runs and can be read from one.
constinit const ComponentRegistration kDeInterlaceUnitRegistration{
    .description = {kVYVisualUnitComponentType, kVYDeInterlaceUnitSubType, kVistrelManufacturer, 0, 0},
    .entry = DeInterlaceVU_ComponentDispatch,
    .name = "DeInterlace Visual Unit",
    .info = "Rebuilds interlaced frames from their fields and draws 4:2:0 textures as RGB",
    .version = kDeInterlaceUnitVersion,
    .sourceFolder = "render/visual",
};

// The one entry for all calls to this unit. The table picks the routine by the selector in params,
// and the member pointer tells the shared dispatcher where the globals keep the base unit, which
// gets the calls the table leaves open.
VYStatus DeInterlaceVU_ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kDeInterlaceVUTable, &DeInterlaceVUGlobals::base>(params, storage);
}
