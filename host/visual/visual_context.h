// Visual contexts, visual graphs and image queues as the host keeps them.
//
// A visual context is served by a visual context component (type 'vyvc', opened by the context's kind):
// every context call below reaches the selector of the same name of that component (host/interfaces/
// visualcontext_glue.h) with the same arguments, and its status comes back unchanged. A context may also
// be made over an image-queue server, a table of procedures that receives each enqueue and flush of an
// image queue connected to it (for producers' tests); the component calls refuse such a context with
// kErrParam.
//
// A visual graph holds the two mutexes every context and unit of one pipeline shares. Both names take one
// recursive mutex: pulls take "processing" and then, through nested calls, "configuring" (the pull that
// records the last image's movie time as an attribute, a client pulling in its image-available callback),
// while setting an attribute takes "configuring" and then "processing" (its change notice): with two
// mutexes two such threads would each hold one and wait for the other. A grab blocks until the mutex is
// free or already held by the calling thread; each grab is matched by one return on that thread.
//
// An image queue connected to a component-served context feeds it through an image queue unit
// ('vyvu'/'ique') made by VYImageQueueConnect, whose output context is the context; Enqueue and Flush
// reach the unit's Enqueue and Flush, and the unit's drop reports reach the queue's tracking procedure.
//
// Every call may be made on any thread. After VYImageQueueDispose returns, its tracking procedure is never
// called again, and a server procedure that was under way has returned.
#pragma once

#include <cstdint>

#include "host/bedrock/bkdata.h"
#include "host/core/fourcc.h"
#include "host/core/timerecord.h"
#include "host/core/types.h"
#include "host/interfaces/visual_types.h"
#include "host/pixelbuffer/pixel_buffer.h"

inline constexpr OSType kVYVisualContextComponentType = FourCC("vyvc");
inline constexpr OSType kVYVisualUnitComponentType = FourCC("vyvu");
inline constexpr OSType kVYBaseVisualContextKind = FourCC("base");           // the base context
inline constexpr OSType kVYPixelBufferVisualContextKind = FourCC("pxbf");    // pixel buffers in memory
inline constexpr OSType kVYOpenGLTextureVisualContextKind = FourCC("oglt");  // textures for a client
inline constexpr OSType kVYBaseVisualUnitSubType = FourCC("base");

// The codec types a visual context cannot take: media holding them draw into worlds only (the
// video handler refuses a visual context for them, and a movie counts its tracks of them).
inline constexpr OSType kVYCodecTypesRefusingVisualContexts[] = {
    FourCC("pdf "), FourCC("IV41"), FourCC("raw "), FourCC("pwrw"), FourCC("DV10"), FourCC("DVOO"),
    FourCC("AVdv"), FourCC("AVUI"), FourCC("AVDJ"), FourCC("fire"), FourCC("clou"), FourCC("ripl")};
inline constexpr bool VYCodecTypeRefusesVisualContexts(OSType codecType) {
    for (OSType refused : kVYCodecTypesRefusingVisualContexts)
        if (codecType == refused) return true;
    return false;
}
inline constexpr OSType kVYImageQueueUnitSubType = FourCC("ique");

// ---- Keys and attachment names ---------------------------------------------------------------------

// Context attributes.
extern const BKStringRef kVYVisualContextLastImageBufferMovieTimeKey;  // the start-time record (below)
extern const BKStringRef kVYVisualContextPixelBufferAttributesKey;     // a dictionary
extern const BKStringRef kVYVisualContextTargetDimensionsKey;          // a dictionary of the two below
extern const BKStringRef kVYVisualContextInternalTargetDimensionsKey;
extern const BKStringRef kVYVisualContextTargetDimensions_WidthKey;
extern const BKStringRef kVYVisualContextTargetDimensions_HeightKey;
extern const BKStringRef kVYVisualContextWorkingColorSpaceKey;
extern const BKStringRef kVYVisualContextOutputColorSpaceKey;
// How a context draws: one of the three names below.
extern const BKStringRef kVYVisualContextRenderPathKey;
extern const BKStringRef kVYVisualContextRenderPath_ForceAccelerated;   // "ForceAccelerated"
extern const BKStringRef kVYVisualContextRenderPath_ForceConsistency;   // "ForceConsistency"
extern const BKStringRef kVYVisualContextRenderPath_PreferAccelerated;  // "PreferAccelerated"
// A pixel-buffer context's empty pulls: a boolean, and a dictionary of the four components (numbers in
// 0..1) of the colour it returns instead.
extern const BKStringRef kVYVisualContextReturnBackgroundForEmptyImagesKey;
extern const BKStringRef kVYVisualContextBackgroundColorKey;
extern const BKStringRef kVYVisualContextBackgroundColor_RedKey;
extern const BKStringRef kVYVisualContextBackgroundColor_GreenKey;
extern const BKStringRef kVYVisualContextBackgroundColor_BlueKey;
extern const BKStringRef kVYVisualContextBackgroundColor_AlphaKey;
// A boolean: the pulls tell the system the user is active (on systems that would otherwise idle-sleep
// during playback: 'sysv' 0x103F and older).
extern const BKStringRef kVYVisualContextKeepAwakeKey;
// An OpenGL-texture context's options and what it publishes.
extern const BKStringRef kVYVisualContextAllowHardwareDecode;       // a boolean
extern const BKStringRef kVYVisualContextAvoidUnneededUploadKey;    // present: buffers, not textures
extern const BKStringRef kVYVisualContextMaximumTextureSizeKey;     // a 32-bit integer
extern const BKStringRef kVYVisualContextFixColorMatrixInCodecKey;  // a boolean
extern const BKStringRef kVYVisualContextOpenGLDisplayMaskKey;      // a 32-bit integer

// Frame attachments.
extern const BKStringRef kVYImageStartTimeRecordAttachment;       // data: VYStartTimeRecord
extern const BKStringRef kVYImageStartHostTimeAttachment;         // signed 64-bit number
extern const BKStringRef kVYImageEndHostTimeAttachment;           // signed 64-bit number
extern const BKStringRef kVYBufferNotReadyAttachment;             // "VYBufferNotReady"
extern const BKStringRef kVYBufferCodecDroppedAttachment;         // "VYBufferCodecDropped"
extern const BKStringRef kVYUseChromaFilterConverterAttachment;   // "VYUseChromaFilterConverter"
extern const BKStringRef kVYOpenGLBufferTypeAttachment;           // "VYOpenGLBufferType"
extern const BKStringRef kVYOpenGLBufferExtWidthTypeAttachment;   // "VYOpenGLBufferExtWidthType"
extern const BKStringRef kVYOpenGLBufferExtHeightTypeAttachment;  // "VYOpenGLBufferExtHeightType"
extern const BKStringRef kVYOpenGLBufferDidPassThruAttachment;    // "VYOpenGLBufferDidPassThru"
extern const BKStringRef kVYCompositionOverrideAttachment;        // "compositionOverride"
// An OpenGL buffer holding a 4:2:0 frame in one texture: luma in the red channel of its first two thirds
// of rows, then a half-size chroma plane (Cb in green, Cr in blue) from the left edge of the rest.
extern const BKStringRef kVY420TextureTypeAttachment;  // "VY420TextureType"
// A boolean: the frame's pixels were converted from YCbCr through the BT.601 matrix.
extern const BKStringRef kVYFWBufferWasConvertedWith601MatrixKey;

// The 16 bytes of a frame's start-time record as the attachment holds them (native order): the time
// value, the scale and a time-base field that is always 0.
struct VYStartTimeRecord {
    int64_t value;
    int32_t scale;
    int32_t base;
};
static_assert(sizeof(VYStartTimeRecord) == 16);
// A new data object (the caller releases it), or null without memory.
BKDataRef VYCreateStartTimeRecordData(const TimeRecord& time);
// False when data is not such a record.
bool VYReadStartTimeRecordData(BKTypeRef data, VYStartTimeRecord* out);

// ---- Host time -------------------------------------------------------------------------------------

// The host clock: nanoseconds of the monotonic clock (as Microseconds() × 1000).
UInt64 VYGetCurrentHostTime();
double VYGetHostClockFrequency();  // host time units per second
// The host's time-base conversion as a fraction (numerator / denominator = nanoseconds per unit).
void VYGetHostTimeBaseInfo(UInt32* numerator, UInt32* denominator);
// For tests: the host clock reads this procedure instead (null: the monotonic clock again).
void VYSetHostTimeSource(UInt64 (*source)());
// A time stamp of that host time (flags kVYVideoTimeStampHostTimeValid).
VYVideoTimeStamp VYMakeVideoTimeStamp(UInt64 hostTime);

// ---- Visual graphs ---------------------------------------------------------------------------------

VYStatus VYVisualGraphCreate(VYVisualGraphRef* out);           // one reference
VYVisualGraphRef VYVisualGraphRetain(VYVisualGraphRef graph);  // null passes
void VYVisualGraphRelease(VYVisualGraphRef graph);             // null passes
// The graph's mutex (see above). A null graph passes: there is nothing to hold.
void VYVisualGraphGrabProcessingMutex(VYVisualGraphRef graph);
void VYVisualGraphReturnProcessingMutex(VYVisualGraphRef graph);
void VYVisualGraphGrabConfiguringMutex(VYVisualGraphRef graph);
void VYVisualGraphReturnConfiguringMutex(VYVisualGraphRef graph);

// ---- Visual contexts -------------------------------------------------------------------------------

// A new context served by a fresh component of type 'vyvc' and subtype kind, initialised with it and
// given a new graph unless its Initialize set one; attributes (may be null) are set one by one. One
// reference; the component's failure (or kErrBadComponentType... from the component manager) otherwise.
VYStatus VYVisualContextCreate(BKAllocatorRef allocator, OSType kind, BKDictionaryRef attributes,
                               VYVisualContextRef* out);
// A pixel-buffer context (kind kVYPixelBufferVisualContextKind) initialised with the attributes as its
// options (may be null). One reference, or the failure.
VYStatus VYPixelBufferContextCreate(BKAllocatorRef allocator, BKDictionaryRef attributes,
                                    VYVisualContextRef* out);
// An OpenGL-texture context (kind kVYOpenGLTextureVisualContextKind) for the client's OpenGL context and
// pixel format (not retained: they must outlive it), the attributes its options.
VYStatus VYOpenGLTextureContextCreate(BKAllocatorRef allocator, ZGLContextObj glContext,
                                      ZGLPixelFormatObj pixelFormat, BKDictionaryRef attributes,
                                      VYVisualContextRef* out);
// A unit's input context: served by a fresh component of that kind but given no graph, which the unit's
// pass-through call (VYVUSetPassThruVisualContext) sets to its output context's.
VYStatus VYVisualContextCreateForUnitInput(OSType kind, VYVisualContextRef* out);
VYVisualContextRef VYVisualContextRetain(VYVisualContextRef context);  // null passes
void VYVisualContextRelease(VYVisualContextRef context);               // null passes; the last closes it
// The serving component (not for calls that bypass the context), or null for a server context.
ComponentInstance VYVisualContextGetComponent(VYVisualContextRef context);

VYStatus VYVisualContextCopyImageForTime(VYVisualContextRef context, BKAllocatorRef allocator,
                                         const VYVideoTimeStamp* timeStamp, FWImageBufferRef* image);
VYStatus VYVisualContextIsNewImageAvailable(VYVisualContextRef context, const VYVideoTimeStamp* timeStamp,
                                            Boolean* available);
VYStatus VYVisualContextNewImageAvailable(VYVisualContextRef context, const VYVideoTimeStamp* timeStamp);
VYStatus VYVisualContextGetAttribute(VYVisualContextRef context, BKStringRef key, BKTypeRef* value);
VYStatus VYVisualContextSetAttribute(VYVisualContextRef context, BKStringRef key, BKTypeRef value);
VYStatus VYVisualContextAttributeChanged(VYVisualContextRef context, BKStringRef key);
VYStatus VYVisualContextGetVisualGraph(VYVisualContextRef context, VYVisualGraphRef* graph);
VYStatus VYVisualContextSetVisualGraph(VYVisualContextRef context, VYVisualGraphRef graph);
VYStatus VYVisualContextSetImageAvailableCallback(VYVisualContextRef context, VYVCImageAvailableProc proc,
                                                  void* refCon);
VYStatus VYVisualContextSetGetAttributeCallback(VYVisualContextRef context, VYVCGetAttributeProc proc,
                                                void* refCon);
VYStatus VYVisualContextSetAttributeChangedCallback(VYVisualContextRef context, VYVCAttributeChangedProc proc,
                                                    void* refCon);
VYStatus VYVisualContextSetIsNewImageAvailableCallback(VYVisualContextRef context,
                                                       VYVCIsNewImageAvailableProc proc, void* refCon);
VYStatus VYVisualContextSetGenerateImageCallback(VYVisualContextRef context, VYVCGenerateImageProc proc,
                                                 void* refCon);

// ---- Image-queue servers ---------------------------------------------------------------------------

// Tracking flags an image queue reports.
inline constexpr uint32_t kVYImageQueueTrackingDropped = 0x1;  // the queue dropped the frame

// What serves a server context's image queues. time is null for a frame without one. The statuses come
// back to the callers of VYImageQueueEnqueue and VYImageQueueFlush unchanged.
struct VYImageQueueServer {
    VYStatus (*enqueue)(void* refCon, VYImageQueueRef queue, FWImageBufferRef buffer, const TimeRecord* time,
                        uint32_t flags);
    VYStatus (*flush)(void* refCon, VYImageQueueRef queue);
};

// A context over a server (copied); returned with one reference. kErrParam for a missing server, out or
// procedure.
VYStatus VYVisualContextCreateForImageQueueServer(const VYImageQueueServer* server, void* refCon,
                                                  VYVisualContextRef* out);

// ---- Image queues ----------------------------------------------------------------------------------

using VYImageQueueTrackingProc = void (*)(FWImageBufferRef buffer, uint32_t flags, void* refCon);

// A queue not yet connected; proc (may be null) hears what the queue reports.
VYStatus VYImageQueueCreate(VYImageQueueTrackingProc proc, void* refCon, VYImageQueueRef* out);
// Connects the queue to a context (retained), or with null disconnects it. A component-served context gets
// a new image queue unit (the unit of an earlier connection is closed first); its failures are returned
// and leave the queue disconnected. The calls under way on the queue finish first, so the queue's own
// tracking procedure must not connect it.
VYStatus VYImageQueueConnect(VYImageQueueRef queue, VYVisualContextRef context);
// The buffer (retained by the server as it needs) and its time reach the context's server or unit.
// kErrParam for a bad queue or a null buffer; -1 for a queue that is not connected.
VYStatus VYImageQueueEnqueue(VYImageQueueRef queue, FWImageBufferRef buffer, const TimeRecord* time,
                             uint32_t flags);
VYStatus VYImageQueueFlush(VYImageQueueRef queue);
// Disconnects and frees the queue.
VYStatus VYImageQueueDispose(VYImageQueueRef queue);
// For servers: the queue's tracking procedure hears of buffer (nothing happens once the queue is being
// disposed).
void VYImageQueueReport(VYImageQueueRef queue, FWImageBufferRef buffer, uint32_t flags);
// The image queue unit of a queue connected to a component-served context (for its producer's property
// calls and for tests), or null.
ComponentInstance VYImageQueueGetUnit(VYImageQueueRef queue);

// The placeholder buffer of an empty frame (one distinguished buffer, retained for the caller) and the
// test for it.
FWImageBufferRef VYCreateNullPixelBuffer();
Boolean VYIsNullPixelBuffer(FWImageBufferRef buffer);

// Queues alive in this process (for tests that check nothing is left).
size_t VYLiveImageQueueCount();
