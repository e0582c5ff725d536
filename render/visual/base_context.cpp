// The base visual context ('vyvc'/'base'): its selector table, registration and dispatch entry. The
// routines are in base_context_routines.cpp.
#include "render/visual/base_context.h"

#include "host/components/dispatch.h"

namespace {

// clang-format off
constexpr SelectorEntry kBaseVCSelectors[] = {
    ROW(ComponentRemoveComponentPropertyListener, BaseVC_RemoveComponentPropertyListener),
    ROW(ComponentAddComponentPropertyListener, BaseVC_AddComponentPropertyListener),
    ROW(ComponentSetComponentProperty, BaseVC_SetComponentProperty),
    ROW(ComponentGetComponentProperty, BaseVC_GetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, BaseVC_GetComponentPropertyInfo),
    ROW(ComponentTarget, BaseVC_Target),
    ACCEPT(ComponentRegister),
    ROW(ComponentVersion, BaseVC_Version),
    CANDO,
    ROW(ComponentClose, BaseVC_Close),
    ROW(ComponentOpen, BaseVC_Open),
    ROW(VYVCInitialize, BaseVC_Initialize),
    ROW(VYVCCopyDescription, BaseVC_CopyDescription),
    ROW(VYVCCopyPixelBufferOptions, BaseVC_CopyPixelBufferOptions),
    ROW(VYVCGetExpectedReadAhead, BaseVC_GetExpectedReadAhead),
    ROW(VYVCNewImageAvailable, BaseVC_NewImageAvailable),
    ROW(VYVCSetIsNewImageAvailableCallback, BaseVC_SetIsNewImageAvailableCallback),
    ROW(VYVCSetGenerateImageCallback, BaseVC_SetGenerateImageCallback),
    ROW(VYVCSetImageAvailableCallback, BaseVC_SetImageAvailableCallback),
    ROW(VYVCIsNewImageAvailable, BaseVC_IsNewImageAvailable),
    ROW(VYVCCopyImageForTime, BaseVC_CopyImageForTime),
    ROW(VYVCTask, BaseVC_Task),
    ROW(VYVCAddVisualContextPropertyListener, BaseVC_AddVisualContextPropertyListener),
    ROW(VYVCRemoveVisualContextPropertyListener, BaseVC_RemoveVisualContextPropertyListener),
    ROW(VYVCGetVisualGraph, BaseVC_GetVisualGraph),
    ROW(VYVCSetVisualGraph, BaseVC_SetVisualGraph),
    ROW(VYVCSetGetAttributeCallback, BaseVC_SetGetAttributeCallback),
    ROW(VYVCGetAttribute, BaseVC_GetAttribute),
    ROW(VYVCSetAttribute, BaseVC_SetAttribute),
    ROW(VYVCSetAttributeChangedCallback, BaseVC_SetAttributeChangedCallback),
    ROW(VYVCAttributeChanged, BaseVC_AttributeChanged),
    REFUSE(VYVCInitializeOpenGLTextureContext),
    REFUSE(VYVCInitializePixelBufferContext),
};
// clang-format on

// 0x00-0x18: the derived contexts' 0x14 and 0x15 and the three after them hold the bad-selector marker.
constexpr SelectorRange kBaseVCRanges[] = {{0x19, kSelectorRefuse}};
// Ties the rows and the range to one compile-time constant, which is what allows the table to be
// the template argument in BaseVC_ComponentDispatch. A selector added to the rows needs a routine
// whose first parameter is the instance record, like the others declared in base_context.h.
constexpr SelectorTable kBaseVCTable{kBaseVCSelectors, 15, kBaseVCRanges};

}  // namespace

// Being constinit, the record is filled before any dynamic initializer runs, so code that
// registers components during static initialization can't find it half built. Its version is the
// same constant that BaseVC_Version returns, so the registered number and the one an open instance
// reports change together.
constinit const ComponentRegistration kBaseVisualContextRegistration{
    .description = {kVYVisualContextComponentType, kVYBaseVisualContextKind, kVistrelManufacturer, 0, 0},
    .entry = BaseVC_ComponentDispatch,
    .name = "Base Visual Context",
    .info = "Attributes, graph, callbacks and the pull of every visual context",
    .version = kBaseVisualContextVersion,
    .sourceFolder = "render/visual",
};

// Single entry for every call on this component. The storage pointer reaches the routines as their
// BaseVCGlobals argument. No record exists until Open has made one, which is why BaseVC_Open
// ignores that argument and works from the instance instead.
VYStatus BaseVC_ComponentDispatch(ComponentParameters* params, void* storage) {
    // The routine's status is passed back unchanged. It isn't always an error code: for the
    // version selector it is the version number.
    return DispatchFromTable<kBaseVCTable>(params, storage);
}
