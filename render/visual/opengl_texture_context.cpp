// The OpenGL-texture visual context ('vyvc'/'oglt'): its selector table, registration and dispatch entry.
// The routines are in opengl_texture_context_routines.cpp; everything the table leaves open goes to the
// base context.
#include "render/visual/opengl_texture_context.h"

#include "host/components/dispatch.h"

namespace {

// clang-format off
constexpr SelectorEntry kOpenGLTVCSelectors[] = {
    ROW(ComponentTarget, OpenGLTVC_Target),
    ROW(ComponentVersion, OpenGLTVC_Version),
    CANDO,
    ROW(ComponentClose, OpenGLTVC_Close),
    ROW(ComponentOpen, OpenGLTVC_Open),
    ROW(VYVCInitialize, OpenGLTVC_Initialize),
    ROW(VYVCCopyDescription, OpenGLTVC_CopyDescription),
    ROW(VYVCGetExpectedReadAhead, OpenGLTVC_GetExpectedReadAhead),
    ROW(VYVCCopyImageForTime, OpenGLTVC_CopyImageForTime),
    ROW(VYVCTask, OpenGLTVC_Task),
    ROW(VYVCInitializeOpenGLTextureContext, OpenGLTVC_InitializeOpenGLTextureContext),
};
// clang-format on

constexpr SelectorRange kOpenGLTVCRanges[] = {{0x19}};
constexpr SelectorTable kOpenGLTVCTable{kOpenGLTVCSelectors, 6, kOpenGLTVCRanges};

}  // namespace

constinit const ComponentRegistration kOpenGLTextureVisualContextRegistration{
    .description = {kVYVisualContextComponentType, kVYOpenGLTextureVisualContextKind, kVistrelManufacturer, 0,
                    0},
    .entry = OpenGLTVC_ComponentDispatch,
    .name = "OpenGL Texture Visual Context",
    .info = "Hands a visual graph's images out as OpenGL textures for a client's context",
    .version = kOpenGLTextureVisualContextVersion,
    .sourceFolder = "render/visual",
};

VYStatus OpenGLTVC_ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kOpenGLTVCTable, &OpenGLTVCGlobals::base>(params, storage);
}
