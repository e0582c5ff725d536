// The base visual context ('vyvc'/'base'): its instance record and routines. It holds what every context
// has: the attributes, the graph, the five callbacks through which a producing unit serves the context and
// the last image handed out, and it implements the pull (CopyImageForTime).
#pragma once

#include <atomic>

#include "render/visual/visual_components.h"

// One record per open instance, allocated by Open and freed by Close. Close gives back the three
// references it owns: graph, attributes and currentImage. The visual context and the refCons are
// stored as plain pointers and never retained or released by these routines.
struct BaseVCGlobals {
    ComponentInstance self;
    // The routines send the is-new question, attribute changes and change notices through this
    // instance rather than calling themselves directly, so a derived context can step in.
    ComponentInstance target;             // initially self; replaced by a derived context's Target
    VYVisualContextRef visualContext;     // the host object served; first argument of every callback
    // Atomic because the locks read it before any mutex is held: the mutex belongs to the graph
    // itself.
    std::atomic<VYVisualGraphRef> graph;  // retained; set once
    BKMutableDictionaryRef attributes;    // made by Initialize
    FWImageBufferRef currentImage;        // retained; the last image the generate callback gave
    // Cleared once an image has been generated, so after a pull it means that nothing is left to
    // generate for lastHostTime, not what the callback said.
    Boolean lastAnswer;                   // the last answer of the is-new callback
    Boolean haveLastAnswer;               // lastAnswer and lastHostTime hold an answer
    // Key of a one-entry cache. Only the host time is compared; two stamps that differ in other
    // fields but share it count as the same moment.
    UInt64 lastHostTime;                  // the host time that answer was given for
    // The one callback that may be replaced while installed; the other four must be cleared first.
    VYVCImageAvailableProc imageAvailable;
    void* imageAvailableRefCon;
    // Asked only for keys that the attributes dictionary lacks. While it is installed, the pull
    // doesn't record the last image's movie time.
    VYVCGetAttributeProc getAttribute;
    void* getAttributeRefCon;
    VYVCAttributeChangedProc attributeChanged;
    void* attributeChangedRefCon;
    // With none installed the answer is false, so a pull generates nothing.
    VYVCIsNewImageAvailableProc isNewImageAvailable;
    void* isNewImageAvailableRefCon;
    // Hands over a reference with the image it stores: the record releases that image before the
    // next generate or at Close.
    VYVCGenerateImageProc generateImage;
    void* generateImageRefCon;
};

VYStatus BaseVC_Open(BaseVCGlobals* g, ComponentInstance self);
// Accepts a null record, so it can follow an Open that failed before making one.
VYStatus BaseVC_Close(BaseVCGlobals* g, ComponentInstance self);
VYStatus BaseVC_Version(BaseVCGlobals* g);
// A null target makes the instance its own target again.
VYStatus BaseVC_Target(BaseVCGlobals* g, ComponentInstance target);
VYStatus BaseVC_GetComponentPropertyInfo(BaseVCGlobals* g, ComponentPropertyClass propClass,
                                                ComponentPropertyID propID, ComponentValueType* outType,
                                                ByteCount* outSize, UInt32* outFlags);
VYStatus BaseVC_GetComponentProperty(BaseVCGlobals* g, ComponentPropertyClass propClass,
                                            ComponentPropertyID propID, ByteCount bufferSize, void* buffer,
                                            ByteCount* outSizeUsed);
VYStatus BaseVC_SetComponentProperty(BaseVCGlobals* g, ComponentPropertyClass propClass,
                                            ComponentPropertyID propID, ByteCount size, const void* value);
VYStatus BaseVC_AddComponentPropertyListener(BaseVCGlobals* g, ComponentPropertyClass propClass,
                                                    ComponentPropertyID propID,
                                                    ComponentPropertyListenerProc proc, void* refcon);
VYStatus BaseVC_RemoveComponentPropertyListener(BaseVCGlobals* g, ComponentPropertyClass propClass,
                                                       ComponentPropertyID propID,
                                                       ComponentPropertyListenerProc proc, void* refcon);
VYStatus BaseVC_Initialize(BaseVCGlobals* g, VYVisualContextRef context);
// The caller owns the string it gets and must release it.
VYStatus BaseVC_CopyDescription(BaseVCGlobals* g, BKStringRef* description);
VYStatus BaseVC_CopyPixelBufferOptions(BaseVCGlobals* g, BKAllocatorRef allocator,
                                              BKDictionaryRef* options);
VYStatus BaseVC_GetExpectedReadAhead(BaseVCGlobals* g, float* readAhead);
VYStatus BaseVC_NewImageAvailable(BaseVCGlobals* g, const VYVideoTimeStamp* timeStamp);
VYStatus BaseVC_SetIsNewImageAvailableCallback(BaseVCGlobals* g, VYVCIsNewImageAvailableProc proc,
                                                      void* refCon);
VYStatus BaseVC_SetGenerateImageCallback(BaseVCGlobals* g, VYVCGenerateImageProc proc, void* refCon);
VYStatus BaseVC_SetImageAvailableCallback(BaseVCGlobals* g, VYVCImageAvailableProc proc, void* refCon);
// Remembers the answer with its host time, which lets a CopyImageForTime for the same time skip
// the callback.
VYStatus BaseVC_IsNewImageAvailable(BaseVCGlobals* g, const VYVideoTimeStamp* timeStamp,
                                           Boolean* available);
// The image comes back with its own retain, which the caller must release. It may be the one from
// an earlier time if nothing new was available.
VYStatus BaseVC_CopyImageForTime(BaseVCGlobals* g, BKAllocatorRef allocator,
                                        const VYVideoTimeStamp* timeStamp, FWImageBufferRef* image);
VYStatus BaseVC_Task(BaseVCGlobals* g);
VYStatus BaseVC_AddVisualContextPropertyListener(BaseVCGlobals* g, ComponentPropertyClass propClass,
                                                        ComponentPropertyID propID,
                                                        ComponentPropertyListenerProc proc, void* refCon);
VYStatus BaseVC_RemoveVisualContextPropertyListener(BaseVCGlobals* g, ComponentPropertyClass propClass,
                                                           ComponentPropertyID propID,
                                                           ComponentPropertyListenerProc proc, void* refCon);
// Lends the graph without a retain; a caller that keeps it must retain it.
VYStatus BaseVC_GetVisualGraph(BaseVCGlobals* g, VYVisualGraphRef* graph);
// Works once per instance. The record takes its own reference, so the caller keeps the one it had.
VYStatus BaseVC_SetVisualGraph(BaseVCGlobals* g, VYVisualGraphRef graph);
VYStatus BaseVC_SetGetAttributeCallback(BaseVCGlobals* g, VYVCGetAttributeProc proc, void* refCon);
VYStatus BaseVC_GetAttribute(BaseVCGlobals* g, BKStringRef key, BKTypeRef* value);
// A null value removes the key.
VYStatus BaseVC_SetAttribute(BaseVCGlobals* g, BKStringRef key, BKTypeRef value);
VYStatus BaseVC_SetAttributeChangedCallback(BaseVCGlobals* g, VYVCAttributeChangedProc proc,
                                                   void* refCon);
VYStatus BaseVC_AttributeChanged(BaseVCGlobals* g, BKStringRef key);
