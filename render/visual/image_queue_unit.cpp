// The image queue unit ('vyvu'/'ique'): its selector table, registration and dispatch entry. The routines
// are in image_queue_unit_routines.cpp; everything the table leaves open goes to the base unit.
#include "render/visual/image_queue_unit.h"

#include "host/components/dispatch.h"

namespace {

// clang-format off
constexpr SelectorEntry kImageQueueVUSelectors[] = {
    ROW(ComponentRemoveComponentPropertyListener, ImageQueueVU_RemoveComponentPropertyListener),
    ROW(ComponentAddComponentPropertyListener, ImageQueueVU_AddComponentPropertyListener),
    ROW(ComponentSetComponentProperty, ImageQueueVU_SetComponentProperty),
    ROW(ComponentGetComponentProperty, ImageQueueVU_GetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, ImageQueueVU_GetComponentPropertyInfo),
    ROW(ComponentTarget, ImageQueueVU_Target),
    ROW(ComponentVersion, ImageQueueVU_Version),
    CANDO,
    ROW(ComponentClose, ImageQueueVU_Close),
    ROW(ComponentOpen, ImageQueueVU_Open),
    ROW(VYVUInitialize, ImageQueueVU_Initialize),
    ROW(VYVUSetOutputVisualContext, ImageQueueVU_SetOutputVisualContext),
    ROW(VYVUIsNewImageAvailable, ImageQueueVU_IsNewImageAvailable),
    ROW(VYVUGenerateImage, ImageQueueVU_GenerateImage),
    ROW(VYVUSetTrackingCallback, ImageQueueVU_SetTrackingCallback),
    ROW(VYVUGetTrackingCallback, ImageQueueVU_GetTrackingCallback),
    ROW(ImageQueueVUEnqueue, ImageQueueVU_Enqueue),
    ROW(ImageQueueVUFlush, ImageQueueVU_Flush),
};
// clang-format on

// 0x00-0x17 and 0x100-0x101.
constexpr SelectorRange kImageQueueVURanges[] = {{0x18}, {0x02}};
// The table is a template argument of DispatchFromTable below, so it has to stay a compile-time
// constant: a row or range worked out at run time would not build.
constexpr SelectorTable kImageQueueVUTable{kImageQueueVUSelectors, 15, kImageQueueVURanges};

}  // namespace

// constinit makes the build fail if the record would need code to run at startup, so it can be
// read before any dynamic initialiser has run. The version is the same constant that
// ImageQueueVU_Version returns, which keeps the two answers equal. The type is also the one
// ImageQueueVU_Open asks for when it opens the base unit; only the subtype differs.
constinit const ComponentRegistration kImageQueueUnitRegistration{
    .description = {kVYVisualUnitComponentType, kVYImageQueueUnitSubType, kVistrelManufacturer, 0, 0},
    .entry = ImageQueueVU_ComponentDispatch,
    .name = "Image Queue Visual Unit",
    .info = "Holds pushed frames until their display time and hands them to the pulls",
    .version = kImageQueueUnitVersion,
    .sourceFolder = "render/visual",
};

// The single entry for calls to an instance. The second template argument names the member that
// holds the base instance, which ImageQueueVU_Open fills, so a selector without a row can be
// passed on to it.
VYStatus ImageQueueVU_ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kImageQueueVUTable, &ImageQueueVUGlobals::base>(params, storage);
}
