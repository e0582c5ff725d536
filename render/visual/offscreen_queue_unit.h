// The offscreen image queue unit: a visual unit for producers that draw with the 2-D graphics layer. It
// owns an offscreen graphics world in a chosen pixel format; per frame it copies the world into a pixel
// buffer of its pool and enqueues that buffer into the image queue unit below it, which does the rest.
#pragma once

#include "host/graphics/graphics.h"
#include "render/visual/visual_components.h"

struct PWImageQueueVUGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;  // the image queue unit
    GWorldPtr offscreen;
    void* pixels;  // of the offscreen (C-library block)
    GWorldPtr previousOffscreen;
    void* previousPixels;
    FWPixelBufferPoolRef pool;
    OSType pixelFormat;
    SInt32 width;
    SInt32 height;
    SInt32 rowBytes;
    Boolean screenDevice;
    Boolean drawable;
    Boolean active;
};

VYStatus PWImageQueueVU_Open(PWImageQueueVUGlobals* g, ComponentInstance self);
VYStatus PWImageQueueVU_Close(PWImageQueueVUGlobals* g, ComponentInstance self);
VYStatus PWImageQueueVU_Version(PWImageQueueVUGlobals* g);
VYStatus PWImageQueueVU_Target(PWImageQueueVUGlobals* g, ComponentInstance target);
VYStatus PWImageQueueVU_Initialize(PWImageQueueVUGlobals* g);
VYStatus PWImageQueueVU_SetOutputVisualContext(PWImageQueueVUGlobals* g, VYVisualContextRef context);
VYStatus PWImageQueueVU_InitializeOffscreen(PWImageQueueVUGlobals* g, OSType pixelFormat, SInt32 width,
                                                   SInt32 height, SInt32 rowBytes, Boolean screenDevice,
                                                   Boolean* changed);
VYStatus PWImageQueueVU_GetGWorld(PWImageQueueVUGlobals* g, GWorldPtr* world);
VYStatus PWImageQueueVU_CopyAndEnqueue(PWImageQueueVUGlobals* g, const TimeRecord* time, UInt32 flags);
VYStatus PWImageQueueVU_Flush(PWImageQueueVUGlobals* g);
VYStatus PWImageQueueVU_ReleasePreviousOffscreen(PWImageQueueVUGlobals* g);
VYStatus PWImageQueueVU_EraseOffscreen(PWImageQueueVUGlobals* g);
VYStatus PWImageQueueVU_ActiveStateChanged(PWImageQueueVUGlobals* g, const TimeRecord* time,
                                                  Boolean active);
