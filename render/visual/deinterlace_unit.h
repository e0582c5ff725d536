// The deinterlacer ('vyvu'/'dint'): a unit of one input that redraws, on a private OpenGL context, the
// 4:2:0 OpenGL buffers it pulls ("VY420TextureType") into RGBA buffers through a pair of ARB programs,
// and, when enabled, rebuilds two-field frames from their fields: the first field stretched to full
// height, or both fields shifted a quarter field line apart and averaged, or (with the debug key
// "VYDeInterlaceShowBothFields") each field shown at its own time. Every other frame is handed through.
// It stands on the base unit.
//
// Everything below is guarded by the graph's processing mutex (the configuring mutex is the same recursive
// mutex): pulls, property changes and attribute changes all take it.
#pragma once

#include <vector>

#include "host/components/component_properties.h"
#include "host/pixelbuffer/texture_cache.h"
#include "render/visual/visual_components.h"

struct DeInterlaceVUGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    VYComponentPropertyListenersRef listeners;
    VYVisualContextRef inputContext;
    ZGLPixelFormatObj pixelFormat;
    ZGLContextObj glContext;
    FWOpenGLBufferPoolRef fullSizePool;
    double firstFieldOffset;
    double secondFieldOffset;
    FWOpenGLTextureCacheRef firstFieldCache;
    FWOpenGLTextureCacheRef secondFieldCache;
    FWOpenGLTextureCacheRef plainCache;
    SInt32 width;
    SInt32 height;
    GLenum enabledTarget0;
    GLenum enabledTarget1;
    Boolean drawingStateStale;
    FWOpenGLBufferPoolRef halfHeightPool;
    double fieldSourceStart[2];
    double fieldSourceEnd[2];
    float frameSize[2];
    BKStringRef fieldLayout;  // retained
    UInt64 pendingFieldTime;
    Boolean fieldPending;
    Boolean announced;
    Boolean failed;
    Boolean dirty;
    Boolean enabled;  // 'enbl'
    Boolean blend;    // 'blnd'
    Boolean showBothFields;
    Boolean programsLoaded;
    SInt32 renderPath;
    SInt32 displayMask;
    SInt32 appliedDisplayMask;
    SInt32 virtualScreen;
    UInt8 fieldRows[2];       // where each field's lines lie in a frame (a VYFieldRows value)
    UInt8 sourceLayout;       // 1 + the layout row the field caches were made for, 0 for none yet
    std::vector<UInt8> rows;  // a band of a frame's rows worked in memory
};

VYStatus DeInterlaceVU_Open(DeInterlaceVUGlobals* g, ComponentInstance self);
VYStatus DeInterlaceVU_Close(DeInterlaceVUGlobals* g, ComponentInstance self);
VYStatus DeInterlaceVU_Version(DeInterlaceVUGlobals* g);
VYStatus DeInterlaceVU_Target(DeInterlaceVUGlobals* g, ComponentInstance target);
VYStatus DeInterlaceVU_GetComponentPropertyInfo(DeInterlaceVUGlobals* g,
                                                       ComponentPropertyClass propClass,
                                                       ComponentPropertyID propID,
                                                       ComponentValueType* outType, ByteCount* outSize,
                                                       UInt32* outFlags);
VYStatus DeInterlaceVU_GetComponentProperty(DeInterlaceVUGlobals* g, ComponentPropertyClass propClass,
                                                   ComponentPropertyID propID, ByteCount bufferSize,
                                                   void* buffer, ByteCount* outSizeUsed);
VYStatus DeInterlaceVU_SetComponentProperty(DeInterlaceVUGlobals* g, ComponentPropertyClass propClass,
                                                   ComponentPropertyID propID, ByteCount size,
                                                   const void* value);
VYStatus DeInterlaceVU_AddComponentPropertyListener(DeInterlaceVUGlobals* g,
                                                           ComponentPropertyClass propClass,
                                                           ComponentPropertyID propID,
                                                           ComponentPropertyListenerProc proc, void* refcon);
VYStatus DeInterlaceVU_RemoveComponentPropertyListener(DeInterlaceVUGlobals* g,
                                                              ComponentPropertyClass propClass,
                                                              ComponentPropertyID propID,
                                                              ComponentPropertyListenerProc proc,
                                                              void* refcon);
VYStatus DeInterlaceVU_Initialize(DeInterlaceVUGlobals* g);
VYStatus DeInterlaceVU_CreateInputVisualContext(DeInterlaceVUGlobals* g, VYVisualContextRef* context);
VYStatus DeInterlaceVU_ReleaseInputVisualContext(DeInterlaceVUGlobals* g, VYVisualContextRef context);
VYStatus DeInterlaceVU_IsNewImageAvailable(DeInterlaceVUGlobals* g, const VYVideoTimeStamp* timeStamp,
                                                  Boolean* available);
VYStatus DeInterlaceVU_GenerateImage(DeInterlaceVUGlobals* g, BKAllocatorRef allocator,
                                            const VYVideoTimeStamp* timeStamp, FWImageBufferRef* image);
VYStatus DeInterlaceVU_AttributeChanged(DeInterlaceVUGlobals* g, BKStringRef key);

// Marks the unit dirty once it has announced an image, and tells the output a new one is available.
void deInterlaceVU_SetDirty(DeInterlaceVUGlobals* g);
// Builds the OpenGL resources for frames of that size and field layout (none: the stored one stays).
VYStatus deInterlaceVU_Update(DeInterlaceVUGlobals* g, const float size[2], BKStringRef layout);
// One field of an OpenGL buffer copied into a buffer of the half-height pool; *out its texture (retained).
VYStatus deInterlaceVU_CopyOpenGLBufferField(DeInterlaceVUGlobals* g, FWOpenGLBufferRef frame, int field,
                                             FWOpenGLTextureRef* out);
// Frees the OpenGL resources.
void deInterlaceVU_Dispose(DeInterlaceVUGlobals* g);
