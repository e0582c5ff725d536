// The visual adjustment unit ('vyvu'/'vadj'): a unit of one input that redraws each frame through the
// host's image filters (saturation, brightness and contrast; hue rotation; gamma correction; colour
// matching from the frame's colour space to the output's) into an OpenGL buffer of the frame's size, or
// hands it through untouched when nothing needs doing. It stands on the base unit.
//
// The frame state below is guarded by the graph's processing mutex (the configuring mutex is the same
// recursive mutex): pulls, property changes and attribute changes all take it.
#pragma once

#include <vector>

#include "host/colour/colour_space.h"
#include "host/components/component_properties.h"
#include "host/pixelbuffer/texture_cache.h"
#include "host/visual/filters/image_filters.h"
#include "render/visual/visual_components.h"

struct VisualAdjustmentVUGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    VYComponentPropertyListenersRef listeners;
    UInt32 poolWidth;
    UInt32 poolHeight;
    VYVisualContextRef inputContext;
    ZGLPixelFormatObj pixelFormat;
    ZGLContextObj glContext;
    FWOpenGLBufferPoolRef pool;
    FWOpenGLTextureCacheRef textureCache;
    PMContextRef plainContext;
    PMContextRef matchedContext;
    BKDictionaryRef imageOptions;
    PMFilterRef colorControls;
    PMFilterRef hueAdjust;
    PMFilterRef gammaAdjust;
    PMFilterRef affineClamp;
    BKTypeRef workingColorSpace;
    BKTypeRef outputColorSpace;
    BKTypeRef effectiveOutputColorSpace;
    Boolean colorSpacesChanged;
    Boolean outputSpacePresent;
    float hue;  // 'vhue', in units of pi
    float saturation;
    float brightness;
    float contrast;
    double desiredGamma;
    Boolean announced;
    Boolean dirty;
    Boolean filtersAllowed;
    Boolean useFilters;              // 'vuci'
    Boolean passThroughWhenNeutral;  // 'psth'
    Boolean parametricColorMatching;
    SInt32 renderPath;
    Boolean softwareRenderer;
    SInt32 displayMask;
    SInt32 appliedDisplayMask;
    SInt32 virtualScreen;
    Boolean colorMatchingDisabled;
    BKTypeRef comparedOutputSpace;  // retained: the pair last compared by profile description
    BKTypeRef comparedFrameSpace;
    Boolean comparedDescriptionsEqual;
    std::vector<UInt8> rows;  // a band of a frame's rows worked in memory
};

VYStatus VisualAdjustmentVU_Open(VisualAdjustmentVUGlobals* g, ComponentInstance self);
VYStatus VisualAdjustmentVU_Close(VisualAdjustmentVUGlobals* g, ComponentInstance self);
VYStatus VisualAdjustmentVU_Version(VisualAdjustmentVUGlobals* g);
VYStatus VisualAdjustmentVU_Target(VisualAdjustmentVUGlobals* g, ComponentInstance target);
VYStatus VisualAdjustmentVU_GetComponentPropertyInfo(VisualAdjustmentVUGlobals* g,
                                                            ComponentPropertyClass propClass,
                                                            ComponentPropertyID propID,
                                                            ComponentValueType* outType, ByteCount* outSize,
                                                            UInt32* outFlags);
VYStatus VisualAdjustmentVU_GetComponentProperty(VisualAdjustmentVUGlobals* g,
                                                        ComponentPropertyClass propClass,
                                                        ComponentPropertyID propID, ByteCount bufferSize,
                                                        void* buffer, ByteCount* outSizeUsed);
VYStatus VisualAdjustmentVU_SetComponentProperty(VisualAdjustmentVUGlobals* g,
                                                        ComponentPropertyClass propClass,
                                                        ComponentPropertyID propID, ByteCount size,
                                                        const void* value);
VYStatus VisualAdjustmentVU_AddComponentPropertyListener(VisualAdjustmentVUGlobals* g,
                                                                ComponentPropertyClass propClass,
                                                                ComponentPropertyID propID,
                                                                ComponentPropertyListenerProc proc,
                                                                void* refcon);
VYStatus VisualAdjustmentVU_RemoveComponentPropertyListener(VisualAdjustmentVUGlobals* g,
                                                                   ComponentPropertyClass propClass,
                                                                   ComponentPropertyID propID,
                                                                   ComponentPropertyListenerProc proc,
                                                                   void* refcon);
VYStatus VisualAdjustmentVU_Initialize(VisualAdjustmentVUGlobals* g);
VYStatus VisualAdjustmentVU_CreateInputVisualContext(VisualAdjustmentVUGlobals* g,
                                                            VYVisualContextRef* context);
VYStatus VisualAdjustmentVU_ReleaseInputVisualContext(VisualAdjustmentVUGlobals* g,
                                                             VYVisualContextRef context);
VYStatus VisualAdjustmentVU_IsNewImageAvailable(VisualAdjustmentVUGlobals* g,
                                                       const VYVideoTimeStamp* timeStamp, Boolean* available);
VYStatus VisualAdjustmentVU_GenerateImage(VisualAdjustmentVUGlobals* g, BKAllocatorRef allocator,
                                                 const VYVideoTimeStamp* timeStamp, FWImageBufferRef* image);
VYStatus VisualAdjustmentVU_AttributeChanged(VisualAdjustmentVUGlobals* g, BKStringRef key);

// Marks the unit dirty once it has announced an image, and tells the output a new one is available.
void visualAdjustmentVU_SetDirty(VisualAdjustmentVUGlobals* g);
