// The visual compositor unit ('vyvu'/'vcmp'): a unit of any number of inputs, one port each, that draws
// every active port into one OpenGL buffer of the output's target size, in layer order, each through its
// matrix into the matte box, by its transfer mode (the fixed-function OpenGL combiner, or the image
// kernels of host/visual/filters when filters are in use), over a background that a clip matte may
// split between two colours. A single input whose mapped rectangle is exactly the matte box is handed
// through untouched. It stands on the base unit.
//
// Everything below is guarded by the graph's mutex (processing and configuring are one recursive mutex):
// pulls take it, and so do property changes, port creation and release and attribute changes.
#pragma once

#include <atomic>
#include <vector>

#include "host/colour/colour_space.h"
#include "host/components/component_properties.h"
#include "host/core/geometry.h"
#include "host/interfaces/visual_compositor.h"
#include "host/interfaces/visualcompositor_glue.h"
#include "host/pixelbuffer/texture_cache.h"
#include "host/visual/filters/image_filters.h"
#include "host/visual/filters/kernels.h"
#include "render/visual/visual_components.h"

struct VisualCompositorVUInstance;

struct VisualCompositorPort {
    VisualCompositorVUInstance* unit;
    VisualCompositorPort* next;
    VisualCompositorPort* previous;
    VYVisualContextRef inputContext;  // retained
    VYComponentPropertyListenersRef listeners;
    SInt32 trackID;                             // 'vtid'
    MatrixRecord matrix;                        // 'vmtx'
    Fixed width;                                // 'vwid'
    Fixed height;                               // 'vhit'
    SInt32 layer;                               // 'vlay'
    float opacity;                              // 'vopa'
    FWPixelBufferRef matte;                     // 'vmat', retained
    VisualCompositorTransferMode transferMode;  // 'vxfr'
    VisualCompositorTransferMode effectiveTransferMode;
    VisualCompositorActivation activation;  // 'vcia'
    Boolean currentlyActive;
    double widthF;
    double heightF;
    Boolean openGLPassThroughDisabled;
};

struct VisualCompositorVUInstance {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    VYComponentPropertyListenersRef listeners;
    Boolean drawingFailed;
    float poolWidth;
    float poolHeight;
    VisualCompositorPort ports;  // the list head: ports.next is the first port; empty when it is itself
    SInt32 targetWidth;
    SInt32 targetHeight;
    ZGLPixelFormatObj pixelFormat;
    ZGLContextObj glContext;
    FWOpenGLBufferPoolRef pool;
    FWOpenGLTextureCacheRef textureCache;
    Rect matteBox;                        // 'mbox'
    VisualCompositorColor background;     // 'bclr'
    VisualCompositorColor matteBoxColor;  // 'mbxc'
    Boolean drawMatteBox;                 // 'mbxd'
    FWPixelBufferRef clipMatte;           // 'mclp', retained
    PMContextRef plainContext;
    PMContextRef matchedContext;
    PMFilterRef clampFilter;
    Boolean affineTransformClassFound;  // this host's transform is a plain record: always there
    BKTypeRef outputColorSpace;         // retained
    Boolean colorSpacesChanged;
    Boolean announced;
    Boolean dirty;
    Boolean filtersAllowed;
    Boolean useFilters;          // 'vuci'
    Boolean passThroughAllowed;  // 'psth'
    Boolean parametricColorMatching;
    Boolean inlineAffineTransforms;
    Boolean singleInputNeedsProcessing;
    SInt32 singleInputWidth;
    SInt32 singleInputHeight;
    Boolean ditherEnabled;
    PMKernelImageRef noiseImage;
    SInt32 renderPath;
    Boolean softwareRenderer;
    SInt32 displayMask;
    SInt32 appliedDisplayMask;
    SInt32 virtualScreen;
    Boolean colorMatchingDisabled;
    BKTypeRef comparedOutputSpace;  // retained: the pair last compared by profile description
    BKTypeRef comparedFrameSpace;
    Boolean comparedDescriptionsEqual;
    SInt32 configurationDepth;
    FWImageBufferRef lastOutput;  // retained
    // The frame GenerateImage held for compositing a single input (retained), and its port.
    FWImageBufferRef heldFrame;
    VisualCompositorPort* heldPort;
    // Working colour space of the last update (retained; the output space is above).
    BKTypeRef workingColorSpace;
    BKTypeRef requestedOutputColorSpace;
    // The output worked in memory without drawing (visualCompositorVU_Composite): a copy port's rows and
    // the straight-alpha ports blended over them; kept between frames.
    std::vector<UInt32> copyRows;
};

VYStatus VisualCompositorVU_Open(VisualCompositorVUInstance* g, ComponentInstance self);
VYStatus VisualCompositorVU_Close(VisualCompositorVUInstance* g, ComponentInstance self);
VYStatus VisualCompositorVU_Version(VisualCompositorVUInstance* g);
VYStatus VisualCompositorVU_Register(VisualCompositorVUInstance* g);
VYStatus VisualCompositorVU_Target(VisualCompositorVUInstance* g, ComponentInstance target);
VYStatus VisualCompositorVU_GetComponentPropertyInfo(VisualCompositorVUInstance* g,
                                                            ComponentPropertyClass propClass,
                                                            ComponentPropertyID propID,
                                                            ComponentValueType* outType, ByteCount* outSize,
                                                            UInt32* outFlags);
VYStatus VisualCompositorVU_GetComponentProperty(VisualCompositorVUInstance* g,
                                                        ComponentPropertyClass propClass,
                                                        ComponentPropertyID propID, ByteCount bufferSize,
                                                        void* buffer, ByteCount* outSizeUsed);
VYStatus VisualCompositorVU_SetComponentProperty(VisualCompositorVUInstance* g,
                                                        ComponentPropertyClass propClass,
                                                        ComponentPropertyID propID, ByteCount size,
                                                        const void* value);
VYStatus VisualCompositorVU_AddComponentPropertyListener(VisualCompositorVUInstance* g,
                                                                ComponentPropertyClass propClass,
                                                                ComponentPropertyID propID,
                                                                ComponentPropertyListenerProc proc,
                                                                void* refcon);
VYStatus VisualCompositorVU_RemoveComponentPropertyListener(VisualCompositorVUInstance* g,
                                                                   ComponentPropertyClass propClass,
                                                                   ComponentPropertyID propID,
                                                                   ComponentPropertyListenerProc proc,
                                                                   void* refcon);
VYStatus VisualCompositorVU_Initialize(VisualCompositorVUInstance* g);
VYStatus VisualCompositorVU_CreateInputVisualContext(VisualCompositorVUInstance* g,
                                                            VYVisualContextRef* context);
VYStatus VisualCompositorVU_ReleaseInputVisualContext(VisualCompositorVUInstance* g,
                                                             VYVisualContextRef context);
VYStatus VisualCompositorVU_IsNewImageAvailable(VisualCompositorVUInstance* g,
                                                       const VYVideoTimeStamp* timeStamp, Boolean* available);
VYStatus VisualCompositorVU_GenerateImage(VisualCompositorVUInstance* g, BKAllocatorRef allocator,
                                                 const VYVideoTimeStamp* timeStamp, FWImageBufferRef* image);
VYStatus VisualCompositorVU_PortAddPropertyListener(VisualCompositorVUInstance* g,
                                                           VYVisualContextRef port,
                                                           ComponentPropertyClass propClass,
                                                           ComponentPropertyID propID,
                                                           ComponentPropertyListenerProc proc, void* refCon);
VYStatus VisualCompositorVU_PortRemovePropertyListener(
    VisualCompositorVUInstance* g, VYVisualContextRef port, ComponentPropertyClass propClass,
    ComponentPropertyID propID, ComponentPropertyListenerProc proc, void* refCon);
VYStatus VisualCompositorVU_PortGetPropertyInfo(VisualCompositorVUInstance* g, VYVisualContextRef port,
                                                       ComponentPropertyClass propClass,
                                                       ComponentPropertyID propID,
                                                       ComponentValueType* outType, ByteCount* outSize,
                                                       UInt32* outFlags);
VYStatus VisualCompositorVU_PortGetProperty(VisualCompositorVUInstance* g, VYVisualContextRef port,
                                                   ComponentPropertyClass propClass,
                                                   ComponentPropertyID propID, ByteCount bufferSize,
                                                   void* buffer, ByteCount* outSizeUsed);
VYStatus VisualCompositorVU_PortSetProperty(VisualCompositorVUInstance* g, VYVisualContextRef port,
                                                   ComponentPropertyClass propClass,
                                                   ComponentPropertyID propID, ByteCount size,
                                                   const void* value);
VYStatus VisualCompositorVU_AttributeChanged(VisualCompositorVUInstance* g, BKStringRef key);
VYStatus VisualCompositorVU_BeginConfiguration(VisualCompositorVUInstance* g);
VYStatus VisualCompositorVU_CommitConfiguration(VisualCompositorVUInstance* g);

// The attribute a port's context gets to stop (false: to allow again) OpenGL buffers handed through; the
// frame attachment asking for dithering; the value of "compositionOverride" that forces mode 258.
extern const BKStringRef kVisualCompositorDisableOpenGLPassThruKey;
extern const BKStringRef kVisualCompositorDitherAttachment;
extern const BKStringRef kVisualCompositorPreMulBlackValue;

// True when the frame is an OpenGL buffer handed through and the port's context has not been told to stop.
Boolean visualCompositorVU_IsOpenGLPassThru(const VisualCompositorPort* port, FWImageBufferRef frame);
// Marks the unit dirty once it has announced an image, and (outside a configuration) tells the output.
void visualCompositorVU_SetDirty(VisualCompositorVUInstance* g);
// Frees the drawing resources and drops the clip matte and the last output.
void visualCompositorVU_Dispose(VisualCompositorVUInstance* g);
// The compositing path of GenerateImage: all active ports drawn into one buffer of the pool (none, with
// status 0, when nothing could be drawn).
VYStatus visualCompositorVU_Composite(VisualCompositorVUInstance* g, BKAllocatorRef allocator,
                                      const VYVideoTimeStamp* timeStamp, FWImageBufferRef* image);
// The one source text of the seven kernels (applyMatte, straightAlphaToPreMulBlack, preMulWhiteToPreMulBlack,
// straightAlphaBlendToPreMulBlack, srcCopyToPreMulBlack, blendToPreMulBlack, applyDitheringNoise), and the
// 8192 bytes of the dithering noise (32 x 64 pixels of four channels, each 0 to 6).
const char* visualCompositorVU_KernelSource();
const UInt8* visualCompositorVU_NoiseData();
