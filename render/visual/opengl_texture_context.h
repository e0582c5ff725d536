// The OpenGL-texture visual context ('vyvc'/'oglt'): hands the graph's images out as textures of a
// texture cache for a client's OpenGL context (or, when the client asks to avoid uploads, as the image
// buffers themselves). Its initialiser publishes facts about the client's renderer as attributes for the
// units to read. It opens the base context and passes it everything else.
#pragma once

#include "host/pixelbuffer/texture_cache.h"
#include "render/visual/visual_components.h"

struct OpenGLTVCGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    VYVisualContextRef visualContext;
    float expectedReadAhead;
    ZGLContextObj glContext;               // the client's, not owned
    ZGLPixelFormatObj pixelFormat;         // the client's, not owned
    FWOpenGLTextureCacheRef textureCache;  // none when uploads are avoided
    int renderPath;
    Boolean avoidUpload;
    GLint lastVirtualScreen;
};

VYStatus OpenGLTVC_Open(OpenGLTVCGlobals* g, ComponentInstance self);
VYStatus OpenGLTVC_Close(OpenGLTVCGlobals* g, ComponentInstance self);
VYStatus OpenGLTVC_Version(OpenGLTVCGlobals* g);
VYStatus OpenGLTVC_Target(OpenGLTVCGlobals* g, ComponentInstance target);
VYStatus OpenGLTVC_Initialize(OpenGLTVCGlobals* g, VYVisualContextRef context);
VYStatus OpenGLTVC_CopyDescription(OpenGLTVCGlobals* g, BKStringRef* description);
VYStatus OpenGLTVC_GetExpectedReadAhead(OpenGLTVCGlobals* g, float* readAhead);
VYStatus OpenGLTVC_CopyImageForTime(OpenGLTVCGlobals* g, BKAllocatorRef allocator,
                                           const VYVideoTimeStamp* timeStamp, FWImageBufferRef* texture);
VYStatus OpenGLTVC_Task(OpenGLTVCGlobals* g);
VYStatus OpenGLTVC_InitializeOpenGLTextureContext(OpenGLTVCGlobals* g, ZGLContextObj glContext,
                                                         ZGLPixelFormatObj pixelFormat,
                                                         BKDictionaryRef options);
