// The pixel-buffer visual context ('vyvc'/'pxbf'): hands the graph's images out as pixel buffers in main
// memory that satisfy the context's pixel-buffer attributes. A pixel buffer passes through untouched when
// allowed; anything else is drawn through a private OpenGL context into a 32-bit ARGB buffer; a buffer
// that does not match the attributes is converted. It opens the base context and passes it everything
// else.
#pragma once

#include "host/icm/decompression_session.h"
#include "host/pixelbuffer/texture_cache.h"
#include "render/visual/visual_components.h"

struct PixelBufferVCGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    VYVisualContextRef visualContext;
    float expectedReadAhead;
    BKDictionaryRef pixelBufferAttributes;  // retained
    SInt32 requestedWidth;
    SInt32 requestedHeight;
    Boolean passThroughAllowed;
    // Drawing: made on the first image that needs it.
    ZGLPixelFormatObj pixelFormat;
    ZGLContextObj glContext;
    FWOpenGLBufferPoolRef glBufferPool;
    FWOpenGLTextureCacheRef textureCache;
    FWPixelBufferPoolRef argbPool;
    SInt32 lastWidth;
    SInt32 lastHeight;
    GLenum lastTarget;
    // The final conversion.
    FWPixelBufferPoolRef conversionPool;
    ICMPixelConversionHelperRef conversionHelper;
    OSType helperSource;
    OSType helperDestination;
    SInt32 conversionWidth;
    SInt32 conversionHeight;
    // Empty pulls.
    Boolean returnBackground;
    float backgroundRed;
    float backgroundGreen;
    float backgroundBlue;
    float backgroundAlpha;
    VYStatus setupStatus;  // once non-zero, every later drawing request returns it
    Boolean keepAwake;
    UInt64 nextKeepAwakeTime;
    UInt64 keepAwakeInterval;
    int renderPath;
};

VYStatus PixelBufferVC_Open(PixelBufferVCGlobals* g, ComponentInstance self);
VYStatus PixelBufferVC_Close(PixelBufferVCGlobals* g, ComponentInstance self);
VYStatus PixelBufferVC_Version(PixelBufferVCGlobals* g);
VYStatus PixelBufferVC_Target(PixelBufferVCGlobals* g, ComponentInstance target);
VYStatus PixelBufferVC_Initialize(PixelBufferVCGlobals* g, VYVisualContextRef context);
VYStatus PixelBufferVC_CopyDescription(PixelBufferVCGlobals* g, BKStringRef* description);
VYStatus PixelBufferVC_CopyPixelBufferOptions(PixelBufferVCGlobals* g, BKAllocatorRef allocator,
                                                     BKDictionaryRef* options);
VYStatus PixelBufferVC_GetExpectedReadAhead(PixelBufferVCGlobals* g, float* readAhead);
VYStatus PixelBufferVC_CopyImageForTime(PixelBufferVCGlobals* g, BKAllocatorRef allocator,
                                               const VYVideoTimeStamp* timeStamp, FWImageBufferRef* image);
VYStatus PixelBufferVC_Task(PixelBufferVCGlobals* g);
VYStatus PixelBufferVC_InitializePixelBufferContext(PixelBufferVCGlobals* g, BKDictionaryRef options);

// Shared with the OpenGL-texture context: every entry of the options set as an attribute on the target,
// and the render path from the debug key "RenderPath" or the attribute (a name matched sets the
// attribute). The status of the first failing set is returned.
VYStatus VYVCSetOptionsAsAttributes(ComponentInstance target, BKDictionaryRef options);
// 0, 1 or 2 for the three render-path names; -1 for anything else.
int VYVCRenderPathForName(BKTypeRef name);
BKStringRef VYVCRenderPathName(int path);
