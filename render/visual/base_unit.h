// The base visual unit ('vyvu'/'base'): its instance record and routines, and the plain functions the
// units share. The base unit wires a unit to its output context (the context's is-new, generate and
// attribute-changed questions come back as the unit selectors 0x8, 0x9 and 0x12 on the unit's target),
// declares input contexts pass-through, and exposes the graph's mutexes as unit selectors.
#pragma once

#include <atomic>

#include "render/visual/visual_components.h"

struct BaseVUGlobals {
    ComponentInstance self;
    ComponentInstance target;             // initially self
    std::atomic<VYVisualGraphRef> graph;  // retained; adopted from the first output context
    VYVisualContextRef outputContext;     // retained
    VYVUAttributeChangedProc attributeChanged;
    void* attributeChangedRefCon;
};

VYStatus BaseVU_Open(BaseVUGlobals* g, ComponentInstance self);
VYStatus BaseVU_Close(BaseVUGlobals* g, ComponentInstance self);
VYStatus BaseVU_Version(BaseVUGlobals* g);
VYStatus BaseVU_Target(BaseVUGlobals* g, ComponentInstance target);
VYStatus BaseVU_GetComponentPropertyInfo(BaseVUGlobals* g, ComponentPropertyClass propClass,
                                                ComponentPropertyID propID, ComponentValueType* outType,
                                                ByteCount* outSize, UInt32* outFlags);
VYStatus BaseVU_GetComponentProperty(BaseVUGlobals* g, ComponentPropertyClass propClass,
                                            ComponentPropertyID propID, ByteCount bufferSize, void* buffer,
                                            ByteCount* outSizeUsed);
VYStatus BaseVU_SetComponentProperty(BaseVUGlobals* g, ComponentPropertyClass propClass,
                                            ComponentPropertyID propID, ByteCount size, const void* value);
VYStatus BaseVU_AddComponentPropertyListener(BaseVUGlobals* g, ComponentPropertyClass propClass,
                                                    ComponentPropertyID propID,
                                                    ComponentPropertyListenerProc proc, void* refcon);
VYStatus BaseVU_RemoveComponentPropertyListener(BaseVUGlobals* g, ComponentPropertyClass propClass,
                                                       ComponentPropertyID propID,
                                                       ComponentPropertyListenerProc proc, void* refcon);
VYStatus BaseVU_Initialize(BaseVUGlobals* g);
VYStatus BaseVU_SetOutputVisualContext(BaseVUGlobals* g, VYVisualContextRef context);
VYStatus BaseVU_GrabProcessingMutex(BaseVUGlobals* g);
VYStatus BaseVU_ReturnProcessingMutex(BaseVUGlobals* g);
VYStatus BaseVU_GrabConfiguringMutex(BaseVUGlobals* g);
VYStatus BaseVU_ReturnConfiguringMutex(BaseVUGlobals* g);
VYStatus BaseVU_NewImageAvailable(BaseVUGlobals* g, const VYVideoTimeStamp* timeStamp);
VYStatus BaseVU_GetOutputVisualContext(BaseVUGlobals* g, VYVisualContextRef* context);
VYStatus BaseVU_SetPassThruVisualContext(BaseVUGlobals* g, VYVisualContextRef inputContext);
VYStatus BaseVU_AttributeChanged(BaseVUGlobals* g, BKStringRef key);
VYStatus BaseVU_GetAttribute(BaseVUGlobals* g, BKStringRef key, BKTypeRef* value);
VYStatus BaseVU_SetAttributeChangedCallback(BaseVUGlobals* g, VYVUAttributeChangedProc proc,
                                                   void* refCon);

// ---- Shared functions of the units ----

// The first virtual screen of an OpenGL pixel format whose display mask shares a bit with displayMask;
// 0 when none does or a read fails.
SInt32 VUDisplayMask2VirtualScreen(void* openGLPixelFormat, UInt32 displayMask);
// The object runtime's first-use set-up, once per process (this host has no runtime to start).
void VUInitializeObjectRuntime();
// Whether the window server answers: there is no window-server connection function in this process, and
// without one the server counts as available.
Boolean VUIsWindowServerAvailable();
// The image-filter library's marker for "no colour management" (a process-wide object, never released).
BKTypeRef VUNullColorSpace();
// Target dimensions of the unit's output context: kVYVisualContextTargetDimensionsKey, else the internal
// one; width and height 0 when missing.
VYStatus VUGetTargetDimensions(ComponentInstance unit, SInt32* width, SInt32* height);
// The unit's colour spaces from its attributes: working and output (retained for the caller, the null
// marker when neither is set, the one set when only one is), effective (output, else working; retained),
// whether an output space was given, and the gamma of its pixel-buffer attributes (0 without one). The
// three spaces given in are released first. outputGiven and gamma may be null.
VYStatus VUUpdateColorSpaces(ComponentInstance unit, BKTypeRef* working, BKTypeRef* output,
                             BKTypeRef* effective, Boolean* outputGiven, double* gamma);
// A pool of OpenGL buffers of the target dimensions, made again only when they changed.
VYStatus VURebuildBufferPool(ComponentInstance unit, FWOpenGLBufferPoolRef* pool, SInt32* width,
                             SInt32* height);
// True when the buffer carries "VYOpenGLBufferType" and the unit's attribute "DisableOpenGLBufferPassThru"
// is not the boolean true.
Boolean isOpenGLPassThru(ComponentInstance unit, FWImageBufferRef buffer);
