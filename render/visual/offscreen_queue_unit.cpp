// The offscreen image queue unit ('vyvu'/'pwiq'): its selector table, registration and dispatch entry. The
// routines are in offscreen_queue_unit_routines.cpp; everything else goes to the image queue unit.
#include "render/visual/offscreen_queue_unit.h"

#include "host/components/dispatch.h"

namespace {

// clang-format off
constexpr SelectorEntry kPWImageQueueVUSelectors[] = {
    ROW(ComponentTarget, PWImageQueueVU_Target),
    ROW(ComponentVersion, PWImageQueueVU_Version),
    CANDO,
    ROW(ComponentClose, PWImageQueueVU_Close),
    ROW(ComponentOpen, PWImageQueueVU_Open),
    ROW(VYVUInitialize, PWImageQueueVU_Initialize),
    ROW(VYVUSetOutputVisualContext, PWImageQueueVU_SetOutputVisualContext),
    ROW(PWImageQueueVUInitializeOffscreen, PWImageQueueVU_InitializeOffscreen),
    ROW(PWImageQueueVUGetGWorld, PWImageQueueVU_GetGWorld),
    ROW(PWImageQueueVUCopyAndEnqueue, PWImageQueueVU_CopyAndEnqueue),
    ROW(PWImageQueueVUFlush, PWImageQueueVU_Flush),
    ROW(PWImageQueueVUReleasePreviousOffscreen, PWImageQueueVU_ReleasePreviousOffscreen),
    ROW(PWImageQueueVUEraseOffscreen, PWImageQueueVU_EraseOffscreen),
    ROW(PWImageQueueVUActiveStateChanged, PWImageQueueVU_ActiveStateChanged),
};
// clang-format on

constexpr SelectorRange kPWImageQueueVURanges[] = {{0x02}, {0x07}};
constexpr SelectorTable kPWImageQueueVUTable{kPWImageQueueVUSelectors, 6, kPWImageQueueVURanges};

}  // namespace

constinit const ComponentRegistration kOffscreenImageQueueUnitRegistration{
    .description = {kVYVisualUnitComponentType, kVYOffscreenImageQueueUnitSubType, kVistrelManufacturer, 0,
                    0},
    .entry = PWImageQueueVU_ComponentDispatch,
    .name = "Offscreen Image Queue Visual Unit",
    .info = "Copies a drawn offscreen into pixel buffers and queues them",
    .version = kOffscreenImageQueueUnitVersion,
    .sourceFolder = "render/visual",
};

VYStatus PWImageQueueVU_ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kPWImageQueueVUTable, &PWImageQueueVUGlobals::base>(params, storage);
}
