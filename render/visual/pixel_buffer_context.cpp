// The pixel-buffer visual context ('vyvc'/'pxbf'): its selector table, registration and dispatch entry.
// The routines are in pixel_buffer_context_routines.cpp; everything the table leaves open goes to the
// base context.
#include "render/visual/pixel_buffer_context.h"

#include "host/components/dispatch.h"

namespace {

// clang-format off
constexpr SelectorEntry kPixelBufferVCSelectors[] = {
    ROW(ComponentTarget, PixelBufferVC_Target),
    ROW(ComponentVersion, PixelBufferVC_Version),
    CANDO,
    ROW(ComponentClose, PixelBufferVC_Close),
    ROW(ComponentOpen, PixelBufferVC_Open),
    ROW(VYVCInitialize, PixelBufferVC_Initialize),
    ROW(VYVCCopyDescription, PixelBufferVC_CopyDescription),
    ROW(VYVCCopyPixelBufferOptions, PixelBufferVC_CopyPixelBufferOptions),
    ROW(VYVCGetExpectedReadAhead, PixelBufferVC_GetExpectedReadAhead),
    ROW(VYVCCopyImageForTime, PixelBufferVC_CopyImageForTime),
    ROW(VYVCTask, PixelBufferVC_Task),
    ROW(VYVCInitializePixelBufferContext, PixelBufferVC_InitializePixelBufferContext),
};
// clang-format on

constexpr SelectorRange kPixelBufferVCRanges[] = {{0x19}};
// This has to remain a constant expression, because the dispatch entry below passes it as a
// template argument.
constexpr SelectorTable kPixelBufferVCTable{kPixelBufferVCSelectors, 6, kPixelBufferVCRanges};

}  // namespace

// constinit makes the compiler refuse an initialiser that would have to run at start-up, so the
// record is complete before any dynamic initialisation can read it.
constinit const ComponentRegistration kPixelBufferVisualContextRegistration{
    .description = {kVYVisualContextComponentType, kVYPixelBufferVisualContextKind, kVistrelManufacturer, 0,
                    0},
    .entry = PixelBufferVC_ComponentDispatch,
    .name = "PixelBuffer Visual Context",
    .info = "Hands a visual graph's images out as pixel buffers in memory",
    .version = kPixelBufferVisualContextVersion,
    .sourceFolder = "render/visual",
};

// The table and the member pointer are fixed at compile time; storage carries the instance's
// globals. The member pointer names the field holding the component that gets the selectors
// without a row, so Open must have filled g->base before such a call can be passed on.
VYStatus PixelBufferVC_ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kPixelBufferVCTable, &PixelBufferVCGlobals::base>(params, storage);
}
